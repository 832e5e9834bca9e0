// Retina image names, named images with their high-resolution variants, and the built-in
// pictures of the NeXT-look controls on a screen of one pixel a point.
#include <RiradI/CocoaGraphics/NSImage_NSNextRetinaImage.h>
#include <RiradI/CocoaGraphics/NSImage_RetinaDisplays.h>

#include "../RiradITestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QScreen>

#include <optional>

namespace {

// scale is empty for a screen with no backing scale factor, in which case the name comes back
// unchanged.
struct NameCase {
    const char *name;
    std::optional<double> scale;
    const char *expected;
};

TEST(RetinaDisplays, NameForScaleFactor) {
    const NameCase cases[] = {
        {"knob.png", 2.0, "knob@2x.png"},
        {"knob", 2.0, "knob@2x"},
        {"knob.png", 1.0, "knob@1x.png"},
        {"knob.png", 2.7, "knob@2x.png"},      // truncated
        {"knob.png", std::nullopt, "knob.png"},  // a screen without a scale factor
        {"dir.d/knob", 2.0, "dir.d/knob@2x"},  // a dot in a folder name is no extension
        {".hidden", 2.0, ".hidden@2x"},
        {"knob.", 2.0, "knob@2x"},             // an empty extension is not put back
        {"knob.tar.gz", 3.0, "knob.tar@3x.gz"},
        {"knob.png", 0.5, "knob.png"},         // no whole pixel a point
        {"", 2.0, "@2x"},
    };
    for (const NameCase &c : cases) {
        EXPECT_EQ(NSImage_RetinaDisplays::imageNamedForBackingScaleFactor(QString::fromUtf8(c.name), c.scale),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST(RetinaDisplays, NameForScreen) {
    riradi_test::Application();
    // With no screen the plain name comes back. The test primary screen shows one pixel a point,
    // so it names the @1x variant.
    EXPECT_EQ(NSImage_RetinaDisplays::imageNamedForResolutionOfScreen("knob.png", nullptr), "knob.png");
    EXPECT_EQ(NSImage_RetinaDisplays::imageNamedForResolutionOfScreen("knob.png", QGuiApplication::primaryScreen()),
              "knob@1x.png");
}

// Pictures beside the test program: a program outside a bundle is its own main bundle, whose
// resources are its folder.
class RetinaResources : public ::testing::Test {
protected:
    void SetUp() override {
        riradi_test::Application();
        mFolder = QCoreApplication::applicationDirPath();
    }
    void TearDown() override {
        for (const QString &file : mWritten) QFile::remove(file);
    }
    // Fills a picture of the given size with red and saves it as PNG in the program folder. The
    // path is recorded only after the save succeeds, so TearDown removes just the files this test
    // wrote.
    void Write(const QString &name, int width, int height) {
        QImage picture(width, height, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        const QString path = QDir(mFolder).filePath(name);
        ASSERT_TRUE(picture.save(path, "PNG"));
        mWritten.append(path);
    }
    QString mFolder;
    QStringList mWritten;
};

TEST_F(RetinaResources, VariantOrPlainImage) {
    Write("RetinaTestBoth.png", 10, 6);
    Write("RetinaTestBoth@1x.png", 12, 8);
    Write("RetinaTestPlain.png", 10, 6);
    QScreen *screen = QGuiApplication::primaryScreen();

    // The @1x variant, 12 wide, wins over the plain 10-wide file. For a name with no variant the
    // plain file is used at its own size.
    auto both = NSImage_RetinaDisplays::imageForScreenResolution(screen, "RetinaTestBoth.png");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->size().width, 12);  // the variant, at one pixel a point
    auto plain = NSImage_RetinaDisplays::imageForScreenResolution(screen, "RetinaTestPlain.png");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->size().width, 10);
    // Without an extension the usual ones are tried.
    auto bare = NSImage_RetinaDisplays::retinaImageNamed("RetinaTestPlain");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->size().height, 6);
    // A missing name gives no image, and so does a name that reaches outside the resource folder
    // with "..".
    EXPECT_EQ(NSImage_RetinaDisplays::retinaImageNamed("RetinaTestMissing.png"), nullptr);
    EXPECT_EQ(NSImage_RetinaDisplays::retinaImageNamed("../RetinaTestPlain.png"), nullptr);
}

// These are the nine built-in names checked below, including the 2X entry used on two-pixel
// screens.
const char *const kBuiltInNames[] = {"NSNeXTOKButtonDown",      "NSNeXTSliderBarColor2X",  "NSNeXTOKButton",
                                     "NSNeXTSliderBarColor",    "NSNeXTSliderKnob",        "NSNeXTSliderKnobCapLeft",
                                     "NSNeXTSliderKnobCapRight", "NSNeXTSliderKnobLarge",  "NSNeXTSliderKnobThumb"};

TEST(NextRetinaImage, TableEntriesAreTIFFPictures) {
    riradi_test::Application();
    for (const char *name : kBuiltInNames) {
        const QByteArray data = NSImage_NSNextRetinaImage::nextImageDataNamed(name);
        ASSERT_FALSE(data.isEmpty()) << name;
        // TIFF data starts with II* for little-endian or MM for big-endian byte order. Decoding it
        // with QImage shows the whole entry is a readable picture.
        EXPECT_TRUE(data.startsWith("II*") || data.startsWith("MM")) << name;
        EXPECT_FALSE(QImage::fromData(data, "TIFF").isNull()) << name;
    }
    EXPECT_TRUE(NSImage_NSNextRetinaImage::nextImageDataNamed("NSNeXTNothing").isEmpty());
    // Names are matched exactly: an unknown name, or a built-in name with a .tiff suffix, has no
    // data, and no image is made for it.
    EXPECT_TRUE(NSImage_NSNextRetinaImage::nextImageDataNamed("NSNeXTSliderKnob.tiff").isEmpty());
    EXPECT_EQ(NSImage_NSNextRetinaImage::nextImageNamed("NSNeXTNothing"), nullptr);
}

TEST(NextRetinaImage, OneToOneScreenGivesPlainImagesAtTheirSize) {
    riradi_test::Application();
    QScreen *screen = QGuiApplication::primaryScreen();
    // On a one-pixel-a-point screen, the plain 4-pixel bar entry is used at its own size. Resizing
    // with no screen, or with no image to match, fails.
    auto bar = NSImage_NSNextRetinaImage::nextImageNamedLoadedForScreen("NSNeXTSliderBarColor", screen);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->size().width, 4);
    EXPECT_EQ(bar->representations().front()->pixelsWide(), 4);
    auto knob = NSImage_NSNextRetinaImage::nextImageNamedScaledForScreen("NSNeXTSliderKnob", screen);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->size().width, 16);
    EXPECT_EQ(NSImage_NSNextRetinaImage::nextImageNamedLoadedForScreen("NSNeXTNothing", screen), nullptr);
    EXPECT_FALSE(NSImage_NSNextRetinaImage::nextImageResizeForScreen(knob.get(), nullptr));
    EXPECT_FALSE(NSImage_NSNextRetinaImage::nextImageResizeToMatchImageSize(knob.get(), nullptr));
}

TEST(NextRetinaImage, SecondLookUpAnswersTheCachedImage) {
    riradi_test::Application();
    auto first = NSImage_NSNextRetinaImage::nextRetinaImageNamed("NSNeXTSliderKnobThumb");
    ASSERT_NE(first, nullptr);
    // Comparing the returned pointers shows that the second lookup hands back the same cached
    // object.
    EXPECT_EQ(NSImage_NSNextRetinaImage::nextRetinaImageNamed("NSNeXTSliderKnobThumb"), first);
    EXPECT_EQ(NSImage_NSNextRetinaImage::nextRetinaImageNamed("NSNeXTNothing"), nullptr);
}

TEST(NextRetinaImage, KnobIsTheKnobGrey) {
    riradi_test::Application();
    const QImage knob = NSImage_NSNextRetinaImage::nextImageNamed("NSNeXTSliderKnob")->representations().front()->toQImage();
    // The sample is taken inside the face, away from the edges, and is an opaque grey of about
    // 0.667. The left column is lit and the right column shaded.
    const QColor face = knob.pixelColor(3, 3);
    EXPECT_NEAR(face.redF(), 0.667, 0.01);
    EXPECT_EQ(face.alpha(), 255);
    EXPECT_GT(knob.pixelColor(0, 1).red(), 240);               // lit left edge
    EXPECT_LT(knob.pixelColor(15, 8).red(), 100);               // shaded right edge
}

}  // namespace
