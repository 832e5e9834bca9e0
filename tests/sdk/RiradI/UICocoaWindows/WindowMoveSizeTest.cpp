// Moving and sizing borderless windows without a display: the corner hit test, the frames a
// corner drag gives under size limits, and the set-up of the alpha windows and panels.
#include <RiradI/UICocoaWindows/NSAlphaWindow.h>
#include <RiradI/UICocoaWindows/category_NSWindow_MouseMoveSize.h>

#include <gtest/gtest.h>

#include "sdk/RiradI/RiradITestApplication.h"

namespace {

using R = NSWindow_MouseMoveSize;

TEST(WindowMouseHitTest, CornersInOrderAndHalfOpen) {
    struct Case {
        QSizeF area;
        QPointF point;
        int region;
    };
    // Every corner region is a 32x32 square.
    const QSizeF corner(32, 32);
    for (const Case &c : {
             // The regions are half-open. 31.5 is inside the top-left square and 32 is outside.
             // The right corner starts at 200 - 32 = 168 and the bottom corner at 100 - 32 = 68,
             // both inclusive. 200 on the right edge hits nothing.
             Case{{200, 100}, {0, 0}, R::kHitTopLeft},
             Case{{200, 100}, {31.5, 31.5}, R::kHitTopLeft},
             Case{{200, 100}, {32, 10}, R::kHitNone},  // the far edge is outside
             Case{{200, 100}, {168, 0}, R::kHitTopRight},
             Case{{200, 100}, {10, 68}, R::kHitBottomLeft},
             Case{{200, 100}, {199, 99}, R::kHitBottomRight},
             Case{{200, 100}, {100, 50}, R::kHitNone},
             Case{{200, 100}, {200, 50}, R::kHitNone},
             // Corners overlap in a small window: the lower number wins.
             Case{{40, 40}, {20, 20}, R::kHitTopLeft},
             Case{{40, 40}, {35, 35}, R::kHitBottomRight},
             Case{{40, 40}, {35, 20}, R::kHitTopRight},
         }) {
        // The hit test is static and needs no window: only the area, the point and the corner
        // size.
        EXPECT_EQ(category_NSWindow_MouseMoveSize::windowMouseMoveSize_HitRegion(c.area, c.point, corner), c.region)
            << c.point.x() << "," << c.point.y() << " in " << c.area.width() << "x" << c.area.height();
    }
}

// A window whose aspect-ratio hook keeps it square, to show the hook runs last.
class SizingWindow : public QWidget, public category_NSWindow_MouseMoveSize {
public:
    SizingWindow() : category_NSWindow_MouseMoveSize(this) {}
    bool square = false;
    // Runs on the size after the minimum and maximum limits are applied. Keeping the smaller side
    // makes 120x250 into 120x120.
    QSizeF windowMouseMoveSize_ConstrainAspectRatio(QSizeF size) override {
        if (!square) return size;
        const double side = std::min(size.width(), size.height());
        return {side, side};
    }
};

class WindowResizeFrames : public ::testing::Test, public riradi_test::WithApplication {
protected:
    // Builds a resize record without a window system. The start frame is 100,100,200,150, and the
    // mouse starts at 500,500 and moves by delta. Left and top say which edges the grabbed corner
    // moves.
    QRectF Resized(int mode, QPointF delta) {
        // The press's global position, 500,500, matches downLocation below.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(), QPointF(500, 500), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        R record(press);
        record.startFrame = QRectF(100, 100, 200, 150);
        record.downLocation = QPointF(500, 500);
        record.location = record.downLocation + delta;
        record.mode = mode;
        const bool left = mode == R::kModeSizeTopLeft || mode == R::kModeSizeBottomLeft;
        const bool top = mode == R::kModeSizeTopLeft || mode == R::kModeSizeTopRight;
        return window.windowMouseMoveSize_ResizedFrame(record, left, top);
    }
    SizingWindow window;
};

TEST_F(WindowResizeFrames, TheGrabbedCornerFollowsTheMouse) {
    struct Case {
        int mode;
        QPointF delta;
        QRectF frame;
    };
    // The limits apply to every case below: width 50 to 400, height 40 to 300.
    window.setMinimumSize(50, 40);
    window.setMaximumSize(400, 300);
    for (const Case &c : {
             // Bottom-right by 30,20: width 200+30 = 230 and height 150+20 = 170, with the origin
             // fixed. Bottom-left: the left edge goes to 130 and the width to 200-30 = 170.
             // Top-right: the top goes to 120 and the height to 150-20 = 130.
             Case{R::kModeSizeBottomRight, {30, 20}, {100, 100, 230, 170}},
             Case{R::kModeSizeBottomLeft, {30, 20}, {130, 100, 170, 170}},
             Case{R::kModeSizeTopRight, {30, 20}, {100, 120, 230, 130}},
             Case{R::kModeSizeTopLeft, {-30, -20}, {70, 80, 230, 170}},
             // Past the minimum width to the left: the whole window moves left, its right edge
             // (x + width) staying under the mouse at 300 - 190 = 110.
             Case{R::kModeSizeBottomRight, {-190, 0}, {60, 100, 50, 150}},
             // Past the minimum from the left corner: the left edge stays under the mouse.
             Case{R::kModeSizeTopLeft, {190, 130}, {290, 230, 50, 40}},
             // Past the maximum: the opposite corner moves.
             Case{R::kModeSizeBottomRight, {300, 300}, {200, 250, 400, 300}},
         }) {
        EXPECT_EQ(Resized(c.mode, c.delta), c.frame) << "mode " << c.mode << " by " << c.delta.x() << "," << c.delta.y();
    }
}

TEST_F(WindowResizeFrames, TheMaximumWinsOverALargerMinimumAndTheAspectHookRunsLast) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    R record(press);
    // The minimum width of 150 is set above the maximum of 120 to test which one wins.
    window.setMaximumSize(120, 300);
    window.setMinimumSize(150, 20);
    QSizeF size(100, 250);
    // windowConstrainSize changes the size in place. Width 100 rises toward 150 but ends at the
    // maximum of 120. Height 250 is within range.
    window.windowConstrainSize(record, size);
    EXPECT_EQ(size, QSizeF(window.maximumWidth(), 250));
    window.square = true;
    size = QSizeF(100, 250);
    window.windowConstrainSize(record, size);
    // With squaring on, 120x250 becomes 120x120. The hook therefore sees the size after the
    // limits, not the raw 100x250.
    EXPECT_EQ(size, QSizeF(window.maximumWidth(), window.maximumWidth()));
}

// The subclass hook of the alpha windows, counted.
class CountingPanel : public NSAlphaPanelWithShadow {
public:
    using NSAlphaPanelWithShadow::NSAlphaPanelWithShadow;
    // Counts calls of the hook to check that it runs only once.
    int initialised = 0;
    void NSAlphaWindow_initSubclass() override { ++initialised; }
};

class AlphaWindows : public ::testing::Test, public riradi_test::WithApplication {};

TEST_F(AlphaWindows, AllAreBorderlessAndClearWithTheirClassesShadow) {
    const QRect rect(10, 20, 120, 80);
    // The same style value goes to all four constructors; each window must still come out
    // frameless.
    const unsigned titled = 15;
    NSAlphaWindowWithShadow windowWith(rect, titled);
    NSAlphaWindowWithoutShadow windowWithout(rect, titled);
    NSAlphaPanelWithShadow panelWith(rect, titled);
    NSAlphaPanelWithoutShadow panelWithout(rect, titled);
    struct Case {
        QWidget *window;
        NSUIAlphaWindow *alpha;
        bool shadow;
        bool panel;
    };
    // Each case refers to one object twice: once as a QWidget for Qt's window checks, and once as
    // an NSUIAlphaWindow for its shadow.
    for (const Case &c : {Case{&windowWith, &windowWith, true, false}, Case{&windowWithout, &windowWithout, false, false},
                          Case{&panelWith, &panelWith, true, true}, Case{&panelWithout, &panelWithout, false, true}}) {
        SCOPED_TRACE(c.window->metaObject()->className());
        EXPECT_TRUE(c.window->isWindow());
        EXPECT_TRUE(c.window->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_FALSE(c.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Only the two panels are Qt::Tool windows.
        EXPECT_EQ(c.window->windowType() == Qt::Tool, c.panel);
        EXPECT_TRUE(c.window->testAttribute(Qt::WA_TranslucentBackground));
        // The clear look comes from the translucent-background attribute; the window opacity stays
        // at 1.
        EXPECT_EQ(c.window->windowOpacity(), 1.0);
        EXPECT_EQ(c.alpha->hasShadow(), c.shadow);
        EXPECT_EQ(c.window->geometry(), rect);
    }
    // Beyond the shared checks, both panels accept the first mouse.
    EXPECT_TRUE(panelWith.acceptsFirstMouse(nullptr));
    EXPECT_TRUE(panelWithout.acceptsFirstMouse(nullptr));
}

// The hook runs at the first show, not at construction, and hiding then showing again does not
// rerun it.
TEST_F(AlphaWindows, TheSubclassHookRunsOnceBeforeTheFirstShow) {
    CountingPanel panel(QRect(10, 20, 120, 80));
    EXPECT_EQ(panel.initialised, 0);
    panel.show();
    EXPECT_EQ(panel.initialised, 1);
    panel.hide();
    panel.show();
    EXPECT_EQ(panel.initialised, 1);
}

TEST_F(AlphaWindows, ChangingTheShadowOfAShownWindowKeepsItShown) {
    NSAlphaWindowWithoutShadow window(QRect(10, 20, 120, 80));
    window.show();
    // Qt's setWindowFlags hides a visible widget. The visibility check covers a shadow change that
    // would leave the window hidden that way.
    window.setHasShadow(true);
    EXPECT_TRUE(window.hasShadow());
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
