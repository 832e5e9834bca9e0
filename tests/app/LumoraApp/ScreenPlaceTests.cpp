// The placing rule of windows (LumoraPlaceRule.h): a place that is whole in the work area is
// kept; else the frame is moved, by the least it takes, whole into the area of the screen that
// holds most of it and clear of the menu bar, made as small as the area where larger but never
// below its least size, covering a screen margin rather than running off the screen; new
// windows go to a free spot, else over the picture, else down a cascade that leaves the camera
// window's controls and every title bar in sight.
#include <LumoraApp/Skin/LumoraPlaceRule.h>

#include <gtest/gtest.h>

#include <QRect>

TEST(ScreenPlace, AFrameGoesWholeIntoTheAreaAndClearOfTheMenuBarByTheLeastMove) {
    const QRect area(0, 0, 1280, 1000);
    const QRect bar(0, 30, 640, 24);  // a camera window's menu bar at the screen's top-left
    const QRect lowBar(134, 499, 1012, 20);  // a camera window low on the screen, across most of it
    const struct {
        const char *name;
        QRect frame, bar;
        QSize least;
        QRect placed;
    } cases[] = {
        {"inside and clear: kept", {700, 100, 400, 300}, bar, {}, {700, 100, 400, 300}},
        {"over the bar's left end: moved under it", {0, 0, 400, 300}, bar, {}, {0, 54, 400, 300}},
        {"over the bar's right end: moved beside it", {630, 0, 400, 300}, bar, {}, {640, 0, 400, 300}},
        {"off the top-left: moved in, then under the bar", {-400, -300, 400, 300}, bar, {}, {0, 54, 400, 300}},
        {"off the bottom-right: moved in", {1200, 950, 400, 300}, bar, {}, {880, 700, 400, 300}},
        {"taller than the room under the bar and beside it: cut to the room", {0, 0, 1280, 1000}, bar, {}, {0, 54, 1280, 946}},
        {"larger than the area: made as small", {100, 100, 2000, 1500}, bar, {}, {0, 54, 1280, 946}},
        {"larger than the area, least size too: made as small as the least", {100, 100, 2000, 1500}, QRect(), {1400, 1100},
         {0, 0, 1400, 1100}},
        {"a low bar with less room under it than the least height: not cut below it, whole on the screen",
         {100, 480, 400, 541}, lowBar, {400, 523}, {100, 477, 400, 523}},
        {"a low bar with room for the least height: cut to the room", {100, 480, 400, 541}, lowBar, {400, 450},
         {100, 519, 400, 481}},
    };
    for (const auto &c : cases) EXPECT_EQ(LumoraScreenPlace::fitFrame(c.frame, area, c.bar, c.least), c.placed) << c.name;
    // Without a menu bar only the area counts; without an area nothing moves.
    EXPECT_EQ(LumoraScreenPlace::fitFrame({0, 0, 400, 300}, area, QRect()), QRect(0, 0, 400, 300));
    EXPECT_EQ(LumoraScreenPlace::fitFrame({-50, 0, 400, 300}, QRect(), bar), QRect(-50, 0, 400, 300));
}

TEST(ScreenPlace, AFrameGoesToTheScreenHoldingMostOfIt) {
    // Two screens side by side, the right one smaller and lower.
    const QList<QRect> areas{QRect(0, 0, 1280, 1000), QRect(1280, 200, 1024, 740)};
    const struct {
        const char *name;
        QRect frame, area;
    } cases[] = {
        {"on the left one", {100, 100, 400, 300}, areas[0]},
        {"across both, mostly on the right one", {1100, 300, 600, 300}, areas[1]},
        {"across both, mostly on the left one", {1000, 300, 400, 300}, areas[0]},
        {"on none: none", {5000, 5000, 400, 300}, QRect()},
        {"over the right one's gap only: none", {1400, 0, 400, 150}, QRect()},
    };
    for (const auto &c : cases) EXPECT_EQ(LumoraScreenPlace::areaHoldingMost(areas, c.frame), c.area) << c.name;
}

TEST(ScreenPlace, ANewFrameGoesToTheNearestSpotThatCoversNothing) {
    const QRect area(0, 0, 1280, 1000);
    const QRect camera(0, 0, 660, 600);
    const QPoint near(660, 0);  // the camera window's right
    const struct {
        const char *name;
        QList<QRect> avoid;
        QSize frame;
        QRect spot;
    } cases[] = {
        {"beside the camera window", {camera}, {400, 500}, {660, 0, 400, 500}},
        {"under the panel already beside it", {camera, {660, 0, 400, 500}}, {400, 400}, {660, 500, 400, 400}},
        {"right of it where it is too tall to go under",
         {camera, {660, 0, 400, 500}}, {200, 600}, {1060, 0, 200, 600}},
        {"under the camera window when the right is full", {camera, {660, 0, 620, 1000}}, {500, 300}, {160, 600, 500, 300}},
        {"no room: none", {camera, {660, 0, 620, 1000}, {0, 600, 660, 400}}, {300, 300}, QRect()},
        {"larger than the area: none", {}, {1300, 300}, QRect()},
    };
    for (const auto &c : cases) EXPECT_EQ(LumoraScreenPlace::freeSpot(c.frame, area, c.avoid, near), c.spot) << c.name;
}

TEST(ScreenPlace, APlaceWholeInTheAreaIsKeptEvenOverTheMenuBarElseFitted) {
    const QRect area(0, 0, 1280, 1000);
    const QRect bar(0, 30, 640, 24);
    const struct {
        const char *name;
        QRect frame, placed;
    } cases[] = {
        {"whole, over the menu bar: kept", {100, 20, 420, 745}, {100, 20, 420, 745}},
        {"whole, clear of it: kept", {700, 100, 400, 300}, {700, 100, 400, 300}},
        {"off the bottom: moved up, clear of the bar", {100, 400, 420, 745}, {100, 255, 420, 745}},
        {"off the top-left: moved in, under the bar", {-50, -10, 400, 300}, {0, 54, 400, 300}},
    };
    for (const auto &c : cases) EXPECT_EQ(LumoraScreenPlace::keptFrame(c.frame, area, bar), c.placed) << c.name;
    EXPECT_EQ(LumoraScreenPlace::keptFrame({-50, 0, 400, 300}, QRect(), bar), QRect(-50, 0, 400, 300)) << "no area: as it is";
}

// Openbox's screen margins leave a work area smaller than the screen: a window larger than it
// covers the margin rather than run off the screen's edge.
TEST(ScreenPlace, AFrameLargerThanTheWorkAreaCoversTheMarginRatherThanLeaveTheScreen) {
    const QRect screen(0, 0, 800, 600);
    const struct {
        const char *name;
        QRect area, frame;
        QSize least;
        QRect placed;
    } cases[] = {
        {"a left margin, wider than the area", {100, 0, 700, 600}, {300, 50, 750, 400}, {750, 400}, {50, 50, 750, 400}},
        {"a top margin, taller than the area", {0, 40, 800, 560}, {0, 100, 400, 580}, {400, 580}, {0, 20, 400, 580}},
        {"taller than the screen too: from its top", {0, 40, 800, 560}, {0, 100, 400, 650}, {400, 650}, {0, 0, 400, 650}},
        {"fits the area: inside it", {100, 0, 700, 600}, {0, 50, 600, 400}, {600, 400}, {100, 50, 600, 400}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LumoraScreenPlace::fitFrame(c.frame, c.area, QRect(), c.least, screen), c.placed) << c.name;
}

TEST(ScreenPlace, ACascadeStepCoversNothingAvoidedTheNearestOnTheGrid) {
    const QRect area(0, 0, 1000, 800);
    const QRect titleBar(600, 0, 400, 24);  // another window's title bar
    const struct {
        const char *name;
        QList<QRect> avoid;
        QSize frame;
        QRect spot;
    } cases[] = {
        {"nothing avoided: at the point", {}, {400, 300}, {600, 0, 400, 300}},
        {"under the other's title bar", {titleBar}, {400, 300}, {600, 24, 400, 300}},
        {"too tall to go under it: beside it", {titleBar}, {400, 790}, {200, 0, 400, 790}},
        {"no room at all: none", {QRect(0, 0, 1000, 24)}, {400, 790}, QRect()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LumoraScreenPlace::cascadeSpot(c.frame, area, c.avoid, {600, 0}, 24), c.spot) << c.name;
}

// New panels and viewers opened one after another on the screens people have: each whole in
// the work area, covering neither the camera window's controls nor any title bar; covering no
// window at all while the screen has room for it (shortened down to its least height). Then a
// burst of viewers beyond the room: never over the controls nor where another window is.
TEST(ScreenPlace, NewWindowsLeaveTheControlsAndEveryTitleBarInSight) {
    struct Window {
        QSize frame, least;
    };
    // The four panels at their size and least size (frames), then viewers.
    const QList<Window> panels{{{430, 745}, {430, 300}}, {{530, 420}, {530, 250}}, {{377, 547}, {377, 300}}, {{486, 740}, {486, 300}}};
    const Window viewer{{490, 440}, {490, 440}};
    const struct {
        const char *name;
        QRect screen, area, camera;
        int windows;  // panels, then viewers
        bool roomOverThePicture = true;  // for a viewer between the controls
    } cases[] = {
        {"1280x1024 under icewm, a camera window 1010 px wide", {0, 0, 1280, 1024}, {0, 0, 1280, 999}, {0, 0, 1022, 618}, 6, false},
        {"1280x1024 under openbox, a narrow camera window", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, {0, 0, 662, 560}, 10},
        {"1366x768 under icewm, a narrow camera window", {0, 0, 1366, 768}, {0, 0, 1366, 742}, {0, 0, 662, 560}, 10},
        {"800x600, a narrow camera window", {0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0, 662, 560}, 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LumoraScreenPlace::Surroundings around;
        around.area = c.area;
        around.screen = c.screen;
        around.camera = c.camera;
        // Title and menu bar above the picture, the control bar below it.
        around.controls = {QRect(c.camera.left(), c.camera.top(), c.camera.width(), 54),
                           QRect(c.camera.left(), c.camera.bottom() - 83, c.camera.width(), 84)};
        around.bar = QRect(c.camera.left() + 1, c.camera.top() + 24, c.camera.width() - 2, 24);
        around.titleBar = 24;
        for (int i = 0; i < c.windows; ++i) {
            const Window &w = i < panels.size() ? panels[i] : viewer;
            const QRect frame = LumoraScreenPlace::newFrame(w.frame, w.least, around);
            SCOPED_TRACE("window " + std::to_string(i) + " at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) +
                         " " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()));
            EXPECT_TRUE(c.area.contains(frame)) << "whole in the work area";
            EXPECT_GE(frame.height(), w.least.height());
            for (const QRect &control : around.controls) EXPECT_FALSE(frame.intersects(control)) << "over the controls";
            for (const QRect &other : around.others) {
                EXPECT_FALSE(frame.intersects(LumoraScreenPlace::titleBarOf(other, 24))) << "over a title bar";
                EXPECT_NE(frame.topLeft(), other.topLeft()) << "where another window is";
            }
            // Covering nothing while the screen has room for it at its least height.
            const QList<QRect> everything = around.others + QList<QRect>{c.camera};
            if (!LumoraScreenPlace::freeSpot(w.least, c.area, everything, {}).isNull()) {
                for (const QRect &other : everything) EXPECT_FALSE(frame.intersects(other)) << "over a window with room left";
            }
            around.others << frame;
        }
        for (int i = 0; i < 20; ++i) {
            const QRect frame = LumoraScreenPlace::newFrame(viewer.frame, viewer.least, around);
            SCOPED_TRACE("burst viewer " + std::to_string(i) + " at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()));
            EXPECT_TRUE(c.area.contains(frame)) << "whole in the work area";
            if (c.roomOverThePicture) {
                for (const QRect &control : around.controls) EXPECT_FALSE(frame.intersects(control)) << "over the controls";
            } else {
                EXPECT_FALSE(frame.intersects(around.bar)) << "over the menu bar";
            }
            for (const QRect &other : around.others) EXPECT_NE(frame.topLeft(), other.topLeft()) << "where another window is";
            around.others << frame;
        }
    }
}
