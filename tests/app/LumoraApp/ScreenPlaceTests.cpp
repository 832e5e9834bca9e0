// The placing rule of panels and viewers: a frame is moved, by the least it takes, whole into
// the screen's area and clear of the menu bar, and made as small as the area where larger.
#include <LumoraApp/Skin/LumoraScreenPlace.h>

#include <gtest/gtest.h>

#include <QRect>

TEST(ScreenPlace, AFrameGoesWholeIntoTheAreaAndClearOfTheMenuBarByTheLeastMove) {
    const QRect area(0, 0, 1280, 1000);
    const QRect bar(0, 30, 640, 24);  // a camera window's menu bar at the screen's top-left
    const struct {
        const char *name;
        QRect frame, placed;
    } cases[] = {
        {"inside and clear: kept", {700, 100, 400, 300}, {700, 100, 400, 300}},
        {"over the bar's left end: moved under it", {0, 0, 400, 300}, {0, 54, 400, 300}},
        {"over the bar's right end: moved beside it", {630, 0, 400, 300}, {640, 0, 400, 300}},
        {"off the top-left: moved in, then under the bar", {-400, -300, 400, 300}, {0, 54, 400, 300}},
        {"off the bottom-right: moved in", {1200, 950, 400, 300}, {880, 700, 400, 300}},
        {"taller than the room under the bar and beside it: cut to the room", {0, 0, 1280, 1000}, {0, 54, 1280, 946}},
        {"larger than the area: made as small", {100, 100, 2000, 1500}, {0, 54, 1280, 946}},
    };
    for (const auto &c : cases) EXPECT_EQ(LumoraScreenPlace::fitFrame(c.frame, area, bar), c.placed) << c.name;
    // Without a menu bar only the area counts; without an area nothing moves.
    EXPECT_EQ(LumoraScreenPlace::fitFrame({0, 0, 400, 300}, area, QRect()), QRect(0, 0, 400, 300));
    EXPECT_EQ(LumoraScreenPlace::fitFrame({-50, 0, 400, 300}, QRect(), bar), QRect(-50, 0, 400, 300));
}
