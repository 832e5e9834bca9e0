// Where the application's windows go on the screen. One rule places every panel and viewer:
// its whole frame, the window manager's decorations included, inside the available area of the
// camera window's screen, and never over the camera window's menu bar, where the user reaches
// the menus. A window larger than the area is made as small as the area (as far as its
// least size allows).
//
// Decorations: until the window manager has framed a window, Qt knows no frame for it; the
// camera window's decorations (the same window manager frames it, and it is shown first) stand
// in for them.
//
// LumoraPanelPlace keeps a panel to the rule: each time the panel is shown (before it is
// mapped) a position of its own, restored or left by the user, is placed by the rule; a panel
// with none yet opens beside the camera window, as a viewer does. It knows whether the panel
// was shown in this run: a panel never shown has no place of its own to keep, so its stored
// frame is left as it was. Main thread.
#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

class QMainWindow;
class QWidget;

namespace LumoraScreenPlace {

// The camera window: the application's visible main window (the one with the menu bar).
const QMainWindow *cameraWindow();
// The available area of the camera window's screen (else of the primary screen); empty
// without a screen.
QRect availableArea();
// The camera window's menu bar in screen coordinates; empty without one.
QRect menuBarArea();
// The window manager's decorations around the window: its own once framed, else the camera
// window's, else none.
QMargins decorations(const QWidget *window);
// The frame moved, and made smaller where it is larger than the area, so that it lies inside
// `area` and does not meet `bar`: the smallest move that does it, else under the bar and cut
// to the room there.
QRect fitFrame(const QRect &frame, const QRect &area, const QRect &bar);
// Where a frame of that size opens by default: beside the camera window (to its right, else
// below it), else at the area's right edge under the menu bar; then placed by the rule.
QRect besideCameraWindow(const QSize &frame);
// The window's geometry (without decorations) whose frame is `geometry`'s placed by the rule.
QRect placedGeometry(const QWidget *window, const QRect &geometry);

}  // namespace LumoraScreenPlace

class LumoraPanelPlace : public QObject {
    Q_OBJECT
public:
    // Watches the panel (and goes with it).
    explicit LumoraPanelPlace(QWidget *panel);

    // Whether the panel was shown in this run.
    bool shownThisRun() const { return mShown; }
    // The panel's frame into the user defaults under the key (NSWindow's text), only when the
    // panel was shown in this run.
    void saveFrame(const QString &key) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> mPanel;
    bool mShown = false;
};
