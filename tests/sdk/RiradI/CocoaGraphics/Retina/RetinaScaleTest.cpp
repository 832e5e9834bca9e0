// Offscreen contexts sized in points on a screen that shows two pixels per point.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <cstdlib>

#include <RiradI/CocoaGraphics/UFOffscreenBitmapGraphicsContext.h>

namespace {

QApplication *DoubleScaleApplication() {
    // These are set before the single application is made, since Qt reads them at start-up.
    // Together they make the offscreen primary screen two pixels a point.
    static QApplication *application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_SCALE_FACTOR", "2", 1);
        static int argc = 1;
        static char name[] = "RetinaTests";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
}

TEST(RetinaScale, PointsBecomeTwiceAsManyPixels) {
    DoubleScaleApplication();
    EXPECT_EQ(UFOffscreenBitmapGraphicsContext::scaleForRetinaDisplay(QGuiApplication::primaryScreen()), 2.0);
    // A size given in points is multiplied by the screen scale, so 100 by 50 points give a 200 by
    // 100 pixel bitmap.
    auto context = UFOffscreenBitmapGraphicsContext::offscreenBitmapContextWithSizePoints(NSMakeSize(100, 50));
    ASSERT_NE(context->bitmapImageRep(), nullptr);
    EXPECT_EQ(context->bitmapImageRep()->pixelsWide(), 200);
    EXPECT_EQ(context->bitmapImageRep()->pixelsHigh(), 100);
}

}  // namespace
