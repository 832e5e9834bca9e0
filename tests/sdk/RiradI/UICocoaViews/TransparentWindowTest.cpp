// The transparent overlay window without a display: its set-up, the overlay view's showing and
// hiding, and what is reported when it has no underlay.
#include <RiradI/UICocoaViews/NSUITransparentWindow.h>

#include <gtest/gtest.h>

#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"
#include "sdk/RiradI/RiradITestApplication.h"

namespace {

// Qt keeps a window's opacity in steps of 1/255.
constexpr double kOpacityStep = 1.0 / 255;

// The debug log collects the VERIFY failures that the tests compare line for line.
class TransparentWindowTest : public corex_test::DebugLogFileTest, public riradi_test::WithApplication {};

TEST_F(TransparentWindowTest, IsABorderlessClearFloatingWindowWithoutShadow) {
    // The style mask passed in does not give the window a frame: the flags stay frameless and on
    // top.
    NSUITransparentWindow window(QRect(10, 20, 300, 200), 15 /* titled, closable, ... */);
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window.hasShadow());
    // A new window is fully opaque; only the show and hide calls below move it to 0.99 or 0.1.
    EXPECT_EQ(window.windowOpacity(), 1.0);
    EXPECT_TRUE(window.canBecomeKeyWindow());
}

TEST_F(TransparentWindowTest, ShowingAndHidingTheOverlayViewKeepsTheWindowAtSmoothShowOpacity) {
    NSUITransparentWindow window(QRect(10, 20, 300, 200));
    // The overlay view is a child of the window, which deletes it.
    auto *view = new NSUITransparentWindowView(&window);
    window.setOverlayView(view);
    window.show();
    // Hiding the overlay view hides only the view. The window stays shown, at the 0.99 opacity it
    // takes when shown smoothly.
    window.hideOverlayView();
    EXPECT_TRUE(view->isHidden());
    EXPECT_TRUE(window.isVisible());
    EXPECT_NEAR(window.windowOpacity(), 0.99, kOpacityStep);
    window.showOverlayView();
    EXPECT_FALSE(view->isHidden());
    EXPECT_NEAR(window.windowOpacity(), 0.99, kOpacityStep);
    // A smooth hide lowers the window to 0.1 without hiding it, and ensuring the overlay is hidden
    // brings it back to 0.99.
    window.smoothHideWindow();
    EXPECT_NEAR(window.windowOpacity(), 0.1, kOpacityStep);
    view->ensureOverlayHidden();
    EXPECT_TRUE(view->isHidden());
    EXPECT_NEAR(window.windowOpacity(), 0.99, kOpacityStep);
    view->ensureOverlayVisible();
    EXPECT_FALSE(view->isHidden());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(LogText(), "");
}

TEST_F(TransparentWindowTest, WithoutAnUnderlayEachStepIsReportedAndNothingChanges) {
    NSUITransparentWindow window(QRect(10, 20, 300, 200));
    // With no underlay, each of these three calls logs one VERIFY line, in call order, and the
    // geometry stays as built.
    window.bindToUnderlayWindow();
    window.syncronizeWindowSizes();
    window.syncronizeWindowPositions();
    window.awakeFromNib();  // no outlet: nothing to bind, nothing reported
    EXPECT_EQ(window.geometry(), QRect(10, 20, 300, 200));
    const char *file = "/Code/sdk/RiradI/UICocoaViews/NSUITransparentWindow";
    EXPECT_EQ(LogText(), std::string("VERIFY FAILED:  code : mUnderlayWindow in ") + file +
                             ":109 (-[NSUITransparentWindow bindToUnderlayWindow])\n"
                             "VERIFY FAILED:  code : mUnderlayWindow in " + file +
                             ":60 (-[NSUITransparentWindow syncronizeWindowSizes])\n"
                             "VERIFY FAILED:  code : mUnderlayWindow in " + file +
                             ":51 (-[NSUITransparentWindow syncronizeWindowPositions])\n");
}

TEST_F(TransparentWindowTest, AViewIsNoUnderlay) {
    NSUITransparentWindow window(QRect(10, 20, 300, 200));
    QWidget other;
    QWidget view(&other);
    // A widget with a parent is not a window, so it is refused, as is null. Each refusal logs the
    // same line once, and the underlay stays null.
    window.setUnderlayWindowObject(&view);
    window.setUnderlayWindowObject(nullptr);
    EXPECT_EQ(window.underlayWindow(), nullptr);
    const std::string line = "VERIFY FAILED:  code : [sender isKindOfClass:[NSWindow class]] in "
                             "/Code/sdk/RiradI/UICocoaViews/NSUITransparentWindow:118 "
                             "(-[NSUITransparentWindow setUnderlayWindowObject:])\n";
    EXPECT_EQ(LogText(), line + line);
    // A parentless widget counts as a window and is accepted.
    window.setUnderlayWindowObject(&other);
    EXPECT_EQ(window.underlayWindow(), &other);
}

}  // namespace
