#include "LumoraPlaceRule.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace LumoraScreenPlace {

namespace {

// The start of a length `length` put inside [low, end): as near `at` as it goes, at `low` when
// it is longer than the room; then, when it is longer, moved back over [screenLow, low) as far
// as it takes to end inside [screenLow, screenEnd) (a screen's margin covered rather than the
// window run off the screen's edge).
int Within(int at, int length, int low, int end, int screenLow = INT_MAX, int screenEnd = INT_MIN) {
    const int start = std::max(low, std::min(at, end - length));
    if (length <= end - low || screenLow > screenEnd) return start;
    return std::max(screenLow, std::min(start, screenEnd - length));
}

bool MeetsAny(const QRect &spot, const QList<QRect> &avoid) {
    return std::any_of(avoid.begin(), avoid.end(), [&spot](const QRect &r) { return r.intersects(spot); });
}

qint64 Distance(const QPoint &a, const QPoint &b) { return qint64(std::abs(a.x() - b.x())) + std::abs(a.y() - b.y()); }

// Of the frames at those lefts and tops, the one inside the area meeting none of `avoid` the
// nearest to `near`.
QRect NearestSpot(const QSize &frame, const QRect &area, const QList<QRect> &avoid, const QPoint &near,
                  const std::vector<int> &lefts, const std::vector<int> &tops, const QList<QPoint> &taken = {}) {
    QRect best;
    qint64 nearest = LLONG_MAX;
    for (const int top : tops)
        for (const int left : lefts) {
            const QRect spot(QPoint(left, top), frame);
            const qint64 distance = Distance(spot.topLeft(), near);
            if (distance >= nearest || !area.contains(spot) || MeetsAny(spot, avoid) || taken.contains(spot.topLeft())) continue;
            best = spot;
            nearest = distance;
        }
    return best;
}

}  // namespace

QRect areaHoldingMost(const QList<QRect> &areas, const QRect &frame) {
    QRect most;
    qint64 largest = 0;
    for (const QRect &area : areas) {
        const QRect common = area.intersected(frame);
        const qint64 size = qint64(common.width()) * common.height();
        if (!common.isEmpty() && size > largest) {
            most = area;
            largest = size;
        }
    }
    return most;
}

QRect keptFrame(const QRect &frame, const QRect &area, const QRect &bar, const QSize &least, const QRect &screen) {
    if (area.isEmpty() || area.contains(frame)) return frame;
    return fitFrame(frame, area, bar, least, screen);
}

QRect fitFrame(const QRect &frame, const QRect &area, const QRect &bar, const QSize &least, const QRect &screen) {
    if (area.isEmpty()) return frame;
    const QRect whole = screen.isEmpty() ? area : screen;
    // Inside the area: as small as it where larger (but for the least size), then moved in.
    QRect inside(frame.topLeft(), frame.size().boundedTo(area.size()).expandedTo(least));
    inside.moveLeft(Within(inside.left(), inside.width(), area.left(), area.right() + 1, whole.left(), whole.right() + 1));
    inside.moveTop(Within(inside.top(), inside.height(), area.top(), area.bottom() + 1, whole.top(), whole.bottom() + 1));
    if (bar.isEmpty() || !inside.intersects(bar)) return inside;
    // Clear of the bar: under it, above it, to its right or to its left, whichever is the
    // smallest move that keeps the frame inside the area.
    const QPoint moves[] = {{inside.left(), bar.bottom() + 1},
                            {inside.left(), bar.top() - inside.height()},
                            {bar.right() + 1, inside.top()},
                            {bar.left() - inside.width(), inside.top()}};
    QRect best;
    int shortest = INT_MAX;
    for (const QPoint &to : moves) {
        const QRect moved(to, inside.size());
        const int distance = std::abs(to.x() - inside.left()) + std::abs(to.y() - inside.top());
        if (area.contains(moved) && !moved.intersects(bar) && distance < shortest) {
            best = moved;
            shortest = distance;
        }
    }
    if (!best.isNull()) return best;
    // No room beside the bar: under it, cut to the room left there but not below the least
    // size, which then goes up over the bar only as far as the area's bottom makes it.
    const int height = std::min(inside.height(), std::max(area.bottom() - bar.bottom(), least.height()));
    if (height <= 0) return inside;
    return {inside.left(), Within(bar.bottom() + 1, height, area.top(), area.bottom() + 1, whole.top(), whole.bottom() + 1),
            inside.width(), height};
}

QRect freeSpot(const QSize &frame, const QRect &area, const QList<QRect> &avoid, const QPoint &near) {
    // Every free spot has a left edge at the area's or an obstacle's edge, and so has its top.
    std::vector<int> lefts{area.left(), area.right() + 1 - frame.width()}, tops{area.top(), area.bottom() + 1 - frame.height()};
    for (const QRect &r : avoid) {
        lefts.insert(lefts.end(), {r.right() + 1, r.left() - frame.width()});
        tops.insert(tops.end(), {r.bottom() + 1, r.top() - frame.height()});
    }
    return NearestSpot(frame, area, avoid, near, lefts, tops);
}

QRect cascadeSpot(const QSize &frame, const QRect &area, const QList<QRect> &avoid, const QPoint &near, int step,
                  const QList<QPoint> &taken) {
    if (step <= 0 || area.isEmpty()) return {};
    // The grid, and the edges of what is avoided (under another window's title bar, beside it).
    std::vector<int> lefts, tops;
    for (int x = area.left(); x + frame.width() <= area.right() + 1; x += step) lefts.push_back(x);
    for (int y = area.top(); y + frame.height() <= area.bottom() + 1; y += step) tops.push_back(y);
    lefts.push_back(area.right() + 1 - frame.width());
    tops.push_back(area.bottom() + 1 - frame.height());
    for (const QRect &r : avoid) {
        lefts.insert(lefts.end(), {r.left(), r.right() + 1, r.left() - frame.width()});
        tops.insert(tops.end(), {r.top(), r.bottom() + 1, r.top() - frame.height()});
    }
    return NearestSpot(frame, area, avoid, near, lefts, tops, taken);
}

QRect titleBarOf(const QRect &frame, int titleBar) {
    return {frame.left(), frame.top(), frame.width(), std::min(titleBar, frame.height())};
}

QRect newFrame(const QSize &frame, const QSize &least, const Surroundings &around) {
    const QRect &area = around.area;
    const QPoint near = around.camera.isNull() ? area.topLeft() : QPoint(around.camera.right() + 1, around.camera.top());
    const int step = std::max(1, around.titleBar);
    // Its own size, then shorter by title bars down to its least height.
    QList<QSize> sizes{frame};
    for (int height = frame.height() - step; height > least.height(); height -= step) sizes << QSize(frame.width(), height);
    if (least.height() > 0 && least.height() < frame.height()) sizes << QSize(frame.width(), least.height());
    // a, b: free, else over the picture only.
    QList<QRect> coverNothing = around.others, coverThePictureOnly = around.others;
    if (!around.camera.isNull()) coverNothing << around.camera;
    coverThePictureOnly << around.controls;
    for (const QList<QRect> &avoid : {coverNothing, coverThePictureOnly})
        for (const QSize &size : sizes)
            if (const QRect spot = freeSpot(size, area, avoid, near); !spot.isNull()) return spot;
    // c to f: a cascade step showing every title bar, else the left end of every title bar.
    QList<QRect> titleBars, titleBarEnds;
    for (const QRect &other : around.others) {
        titleBars << titleBarOf(other, around.titleBar);
        titleBarEnds << QRect(other.topLeft(), QSize(step, step)).intersected(other);
    }
    QList<QRect> keepTheControls = titleBars + around.controls, keepTheControlsAndEnds = titleBarEnds + around.controls,
                 keepTheMenuBar = titleBars, keepTheMenuBarAndEnds = titleBarEnds;
    for (QList<QRect> *avoid : {&keepTheMenuBar, &keepTheMenuBarAndEnds}) {
        if (!around.bar.isEmpty()) *avoid << around.bar;
        if (!around.camera.isNull()) *avoid << titleBarOf(around.camera, around.titleBar);
    }
    QList<QPoint> taken;
    for (const QRect &other : around.others) taken << other.topLeft();
    for (const QList<QRect> &avoid : {keepTheControls, keepTheControlsAndEnds})
        for (const QSize &size : {frame, sizes.last()})
            if (const QRect spot = cascadeSpot(size, area, avoid, near, step); !spot.isNull()) return spot;
    // Then clear of the controls where no other window is, before covering them.
    for (const QSize &size : {frame, sizes.last()})
        if (const QRect spot = cascadeSpot(size, area, around.controls, near, step, taken); !spot.isNull()) return spot;
    for (const QList<QRect> &avoid : {keepTheMenuBar, keepTheMenuBarAndEnds})
        for (const QSize &size : {frame, sizes.last()})
            if (const QRect spot = cascadeSpot(size, area, avoid, near, step); !spot.isNull()) return spot;
    // g: a cascade step clear of the menu bar where no other window is.
    QList<QRect> theMenuBar;
    if (!around.bar.isEmpty()) theMenuBar << around.bar;
    if (!around.camera.isNull()) theMenuBar << titleBarOf(around.camera, around.titleBar);
    if (const QRect spot = cascadeSpot(frame, area, theMenuBar, near, step, taken); !spot.isNull()) return spot;
    // h: beside the camera window (to its right, else below it), else at the area's right edge
    // under the menu bar.
    const QRect &camera = around.camera;
    if (camera.isNull()) return fitFrame(QRect(area.topLeft(), frame), area, around.bar, least, around.screen);
    const auto fits = [&](const QPoint &point) { return area.contains(QRect(point, frame)); };
    const QPoint right(camera.right() + 1, camera.top()), below(camera.left(), camera.bottom() + 1);
    const int underBar = around.bar.isEmpty() ? camera.top() : around.bar.bottom() + 1;
    const QPoint at = fits(right) ? right : fits(below) ? below : QPoint(area.right() + 1 - frame.width(), underBar);
    return fitFrame(QRect(at, frame), area, around.bar, least, around.screen);
}

}  // namespace LumoraScreenPlace
