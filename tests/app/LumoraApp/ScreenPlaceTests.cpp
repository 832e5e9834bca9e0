// The placing rule of windows: a frame is moved, by the least it takes, whole into the area of
// the screen that holds most of it and clear of the menu bar, made as small as the area where
// larger but never below its least size; new windows go to a free spot.
#include <LumoraApp/Skin/LumoraScreenPlace.h>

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
