// Retina names and the built-in NeXT-look pictures on a screen of two pixels a point.
#include <RiradI/CocoaGraphics/NSImage_NSNextRetinaImage.h>
#include <RiradI/CocoaGraphics/NSImage_RetinaDisplays.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <cstdlib>

namespace {

QScreen *DoubleScaleScreen() {
    // The static initialiser makes the application once per process. The environment is set first
    // because Qt reads the platform and scale factor when the application starts: offscreen needs
    // no display, and a scale factor of 2 makes the primary screen report two pixels a point. argc
    // and argv are static because QApplication keeps referring to them while it lives.
    static QApplication *application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_SCALE_FACTOR", "2", 1);
        static int argc = 1;
        static char name[] = "RetinaTests";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    return QGuiApplication::primaryScreen();
}

TEST(RetinaNames, DoubleScaleScreenNamesTheTwoTimesVariant) {
    QScreen *screen = DoubleScaleScreen();
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    EXPECT_EQ(NSImage_RetinaDisplays::imageNamedForResolutionOfScreen("knob.png", screen), "knob@2x.png");
    EXPECT_EQ(NSImage_RetinaDisplays::imageNamedForResolutionOfScreen("knob", screen), "knob@2x");
}

// The bar has a 2X entry, used at 8 pixels but shown at the plain image's 4 points. The knob has
// no 2X entry, so its 16-pixel plain entry is enlarged to 32 points. Scaling the bar for the
// screen instead makes it 8 points wide.
TEST(NextRetinaImageOnDoubleScale, VariantAtPlainSizeOrPlainEnlarged) {
    QScreen *screen = DoubleScaleScreen();
    auto bar = NSImage_NSNextRetinaImage::nextImageNamedLoadedForScreen("NSNeXTSliderBarColor", screen);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->representations().front()->pixelsWide(), 8);  // the 2X entry
    EXPECT_EQ(bar->size().width, 4);                               // at the plain image's size
    EXPECT_EQ(bar->size().height, 4);

    auto knob = NSImage_NSNextRetinaImage::nextImageNamedLoadedForScreen("NSNeXTSliderKnob", screen);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->representations().front()->pixelsWide(), 16);  // no 2X entry: the plain one
    EXPECT_EQ(knob->size().width, 32);                               // enlarged
    EXPECT_EQ(NSImage_NSNextRetinaImage::nextImageNamedScaledForScreen("NSNeXTSliderBarColor", screen)->size().width, 8);
}

}  // namespace
