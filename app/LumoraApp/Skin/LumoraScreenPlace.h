// Where the application's windows go on the screen: the rule (LumoraPlaceRule.h, plain
// geometry) applied to the windows of the day. This file gathers what the rule looks at: the
// work area of the screen that holds most of a window, the camera window (its frame, its
// controls, its menu bar), the other windows of the application and the decorations the window
// manager gives each (LumoraX11Frames.h on X11).
//
// LumoraWindowPlace keeps a window to the rule each time it is shown, before it is mapped (a
// move made once the window manager has framed it is now and then undone: openbox and icewm, on
// a busy machine, put the window back where it was mapped, and Qt hears nothing of it), again
// once the window manager reports its frame, and again whenever the work area changes (a window
// manager or task bar that starts after the program). The frames it places are noted as the
// program's (NSWindow::notePlacedFrame), so that only frames the user made are saved.
//
// Decorations: until the window manager has framed a window, Qt knows no frame for it. It is
// asked the frame it will give the window (_NET_REQUEST_FRAME_EXTENTS) as the window is shown,
// without waiting: its answer places the window again where it would not be whole. Meanwhile the
// last answer for a window of the same kind under the same window manager stands in, else the
// camera window's, else, under a window manager, a frame larger than any it gives (so that the
// window is mapped whole on the screen).
//
// Panels (tool windows and dialogs) are transient for the camera window itself, so that the
// window manager keeps them above it. Main thread.
#pragma once

#include "LumoraPlaceRule.h"

#include <QMargins>
#include <QObject>
#include <QPointer>

class QMainWindow;
class QWidget;

namespace LumoraScreenPlace {

// The camera window: the application's visible main window (the one with the menu bar).
const QMainWindow *cameraWindow();
// The available area of the screen that holds most of the frame; of the camera window's screen
// (else of the primary screen) when no screen holds any of it, or for a null frame; empty
// without a screen.
QRect availableArea(const QRect &frame = QRect());
// The whole of that screen, margins and task bars included.
QRect screenArea(const QRect &frame = QRect());
// The camera window's menu bar in screen coordinates; empty without one.
QRect menuBarArea();
// The camera window's controls in screen coordinates: its frame above its picture and below it.
QList<QRect> cameraControls();
// The decorations the window manager gives the window (see above).
QMargins decorations(const QWidget *window);
// A frame larger than any a window manager gives, standing in before one has answered.
constexpr QMargins kUnansweredDecorations(10, 40, 10, 10);
// Whether the window manager has framed the shown window: it reports decorations for it
// (_NET_FRAME_EXTENTS) on X11; elsewhere Qt knows a frame for it.
bool framed(const QWidget *window);
// The window's frame: its geometry with those decorations; the frame placed for a window shown
// and not yet framed.
QRect frameOf(const QWidget *window);
// What the rule looks at for a new window (`window` itself not among the others).
Surroundings surroundings(const QWidget *window);
// Where a new window's frame of that size opens (rule 3), no smaller than `least`.
QRect newFrame(const QWidget *window, const QSize &frame, const QSize &least);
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
    // The work area changed: placed in the new one.
    void workAreaChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window's frame placed by the rule with those decorations.
    void place(const QMargins &margins);

    QPointer<QWidget> mWindow;
    bool mAwaitingFrame = false;  // shown, not yet placed by its own frame
    bool mNew = false;            // shown with no place of its own, placed by rule 3
};
