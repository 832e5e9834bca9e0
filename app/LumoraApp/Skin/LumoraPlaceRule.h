// Where a window goes: the placing rule as plain geometry (screen coordinates, frames with the
// window manager's decorations). Nothing here asks Qt or the X server; LumoraScreenPlace.h
// gathers what the rule needs (the work area, the camera window, the other windows) and
// LumoraX11Frames.h asks the window manager.
//
// 1. A window that has a place (the user's, or one the program gave it) keeps it as long as its
//    whole frame lies in the work area of the screen that holds most of it, even over the camera
//    window's menu bar: `keptFrame`.
// 2. Else it is fitted: `fitFrame` moves it by the least it takes into the work area, made as
//    small as the area where larger but never below its least size, and out from over the
//    camera window's menu bar (panels and viewers; not the camera window itself). A window larger
//    than the work area may cover the screen's margins (openbox's) rather than run off the
//    screen's edge.
// 3. A new window (a panel with no place of its own, a snapshot viewer) opens by `newFrame`, the
//    nearest to the camera window's right, at the first of:
//    a. a free spot: covering no other window of the application nor the camera window; at its
//       own size, else shortened to its least height (panels scroll);
//    b. a spot covering the camera window's picture only, not its controls (the frame above
//       the picture, with the title bar and the menu bar, and the frame below it, with the
//       control bar);
//    c. a cascade step (a grid of title-bar heights) that covers neither the camera window's
//       controls nor any other window's title bar;
//    d. a cascade step that covers neither the controls nor the left end of another window's
//       title bar (a square of a title bar's height: never where another window is); then one
//       that covers the controls only not where another window is;
//    e. a cascade step that covers no other window's title bar nor the menu bar;
//    f. a cascade step that covers neither the left end of another window's title bar nor the
//       menu bar;
//    g. a cascade step clear of the menu bar where no other window is;
//    h. beside the camera window, fitted by rule 2.
//    The other windows are all the application's windows shown or placed and about to be shown
//    (a burst of viewers is placed before the window manager has mapped any of them).
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace LumoraScreenPlace {

// Of the areas, the one that holds most of the frame; null when none holds any of it.
QRect areaHoldingMost(const QList<QRect> &areas, const QRect &frame);

// Rule 1: the frame as it is when whole in `area` (and not below `least`), else fitted by rule 2.
QRect keptFrame(const QRect &frame, const QRect &area, const QRect &bar, const QSize &least = QSize(),
                const QRect &screen = QRect());

// Rule 2: the frame moved, and made smaller where it is larger than the area (never below
// `least`), so that it lies inside `area` and does not meet `bar`: the smallest move that does
// it, else under the bar and cut to the room there (not below `least`, moved up over the bar as
// far as needed). A frame larger than the area goes as near the area as `screen` (the whole
// screen, margins included) keeps it whole on it.
QRect fitFrame(const QRect &frame, const QRect &area, const QRect &bar, const QSize &least = QSize(),
               const QRect &screen = QRect());

// A frame of that size inside the area meeting none of `avoid`, the nearest to `near`; null
// when there is none.
QRect freeSpot(const QSize &frame, const QRect &area, const QList<QRect> &avoid, const QPoint &near);

// A cascade step for a frame of that size: a point of the grid of `step` from the area's
// top-left, the frame inside the area, meeting none of `avoid` and not at one of the `taken`
// points, the nearest to `near`; null when there is none.
QRect cascadeSpot(const QSize &frame, const QRect &area, const QList<QRect> &avoid, const QPoint &near, int step,
                  const QList<QPoint> &taken = {});

// What rule 3 looks at.
struct Surroundings {
    QRect area;                // the work area
    QRect screen;              // the whole screen, margins included
    QRect camera;              // the camera window's frame; null without one
    QList<QRect> controls;     // the camera window's controls: its frame above and below the picture
    QRect bar;                 // the camera window's menu bar
    QList<QRect> others;       // the frames of the application's other windows
    int titleBar = 24;         // the height of a title bar: the cascade's step
};

// The title bar of a frame: its top `titleBar` rows.
QRect titleBarOf(const QRect &frame, int titleBar);

// Rule 3: where a new window's frame of that size (made no smaller than `least`) opens.
QRect newFrame(const QSize &frame, const QSize &least, const Surroundings &around);

}  // namespace LumoraScreenPlace
