// Where the application's windows go on the screen. One rule places every window, the camera
// window, the panels and the viewers, each time it is shown: its whole frame, the window
// manager's decorations included, inside the available area (the work area) of the screen that
// holds most of it, made as small as that area where larger but never smaller than the window's
// least size. Panels and viewers also keep clear of the camera window's menu bar, where the user
// reaches the menus: beside or under it by the least move; where no such place has room for the
// window at its least size, it goes under the bar over the camera window, and covers the bar only
// as far as the screen forces it.
//
// Decorations: until the window manager has framed a window, Qt knows no frame for it. Before
// the window is mapped, the window manager is asked the frame it will give it
// (_NET_REQUEST_FRAME_EXTENTS) and the window is placed by its answer, so that it opens where it
// is placed: a move made once the window is framed is now and then undone (openbox and icewm, on
// a busy machine, put the window back where it was mapped, and Qt hears nothing of it). Without an
// answer the camera window's decorations (the same window manager frames it) stand in. The
// window is placed again by its own frame, as the window manager reports it
// (_NET_FRAME_EXTENTS), once it is framed and each time the report changes.
//
// New windows: a panel with no place of its own and a viewer open at a free spot, covering no
// other window of the application and neither the camera window's controls (its frame above and
// below the picture: title bar, menu bar, control bar, notices), the nearest to the camera
// window's right; where the screen has no such room, covering the picture but not the controls;
// else beside the camera window.
//
// LumoraWindowPlace keeps a window to the rule; the frames placed are noted as the program's
// (NSWindow::notePlacedFrame), so that only frames the user made are saved. Main thread.
#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

class QMainWindow;
class QWidget;

namespace LumoraScreenPlace {

// The camera window: the application's visible main window (the one with the menu bar).
const QMainWindow *cameraWindow();
// The available area of the screen that holds most of the frame; of the camera window's screen
// (else of the primary screen) when no screen holds any of it, or for a null frame; empty
// without a screen.
QRect availableArea(const QRect &frame = QRect());
// Of the areas, the one that holds most of the frame; null when none holds any of it.
QRect areaHoldingMost(const QList<QRect> &areas, const QRect &frame);
// The camera window's menu bar in screen coordinates; empty without one.
QRect menuBarArea();
// The camera window's controls in screen coordinates: its frame above its picture and below it.
QList<QRect> cameraControls();
// The window manager's decorations around the window: its own once framed, else the camera
// window's, else none.
QMargins decorations(const QWidget *window);
// Asks the window manager of an X11 display (an EWMH one) the decorations it will give the
// window, not yet mapped, when it does not report them yet, and waits for its answer up to
// kFrameExtentsWaitMs (not again once one went unanswered).
constexpr int kFrameExtentsWaitMs = 500;
void requestFrameExtents(const QWidget *window);
// Whether the window manager has framed the shown window: it reports its decorations
// (_NET_FRAME_EXTENTS) on X11; elsewhere Qt knows a frame for it.
bool framed(const QWidget *window);
// The window's frame: its geometry with those decorations.
QRect frameOf(const QWidget *window);
// The frame moved, and made smaller where it is larger than the area (never below `least`), so
// that it lies inside `area` and does not meet `bar`: the smallest move that does it, else under
// the bar and cut to the room there (not below `least`, moved up over the bar as far as needed).
QRect fitFrame(const QRect &frame, const QRect &area, const QRect &bar, const QSize &least = QSize());
// A frame of that size inside the area meeting none of `avoid`, the nearest to `near`; null
// when there is none.
QRect freeSpot(const QSize &frame, const QRect &area, const QList<QRect> &avoid, const QPoint &near);
// A free spot for a new window's frame of that size (see above), `window` itself not avoided;
// null when the screen has no room.
QRect freeFrame(const QWidget *window, const QSize &frame);
// Beside the camera window (to its right, else below it), else at the area's right edge under
// the menu bar; then placed by the rule.
QRect besideCameraWindow(const QSize &frame);
// Where a new window's frame of that size opens: a free spot, else beside the camera window.
QRect newFrame(const QWidget *window, const QSize &frame);
// The window moved (and sized) so that its frame, with those decorations, is `frame`; noted as
// placed by the program.
void setFrame(QWidget *window, const QRect &frame, const QMargins &margins);

}  // namespace LumoraScreenPlace

class LumoraWindowPlace : public QObject {
    Q_OBJECT
public:
    // Watches the window (and goes with it).
    explicit LumoraWindowPlace(QWidget *window);
    ~LumoraWindowPlace() override;

    QWidget *window() const;
    // The window manager reported the window's frame anew: placed by it.
    void frameReported();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window's frame placed by the rule with those decorations.
    void place(const QMargins &margins);

    QPointer<QWidget> mWindow;
    bool mAwaitingFrame = false;  // shown, not yet placed by its own frame
};
