#include "LumoraScreenPlace.h"

#include <AppKit/NSWindow.h>
#include <Foundation/NSUserDefaults.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace LumoraScreenPlace {

const QMainWindow *cameraWindow() {
    for (const QWidget *widget : QApplication::topLevelWidgets())
        if (const auto *window = qobject_cast<const QMainWindow *>(widget); window != nullptr && window->isVisible())
            return window;
    return nullptr;
}

QRect availableArea() {
    const QMainWindow *camera = cameraWindow();
    const QScreen *screen = camera != nullptr ? camera->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QRect menuBarArea() {
    const QMainWindow *camera = cameraWindow();
    const QWidget *bar = camera != nullptr ? camera->menuWidget() : nullptr;
    if (bar == nullptr || !bar->isVisible()) return {};
    return {bar->mapToGlobal(QPoint(0, 0)), bar->size()};
}

namespace {

QMargins OwnDecorations(const QWidget *window) {
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

}  // namespace

QMargins decorations(const QWidget *window) {
    if (window != nullptr && window->isVisible() && !OwnDecorations(window).isNull()) return OwnDecorations(window);
    const QMainWindow *camera = cameraWindow();
    return camera != nullptr && camera != window ? OwnDecorations(camera) : QMargins();
}

QRect fitFrame(const QRect &frame, const QRect &area, const QRect &bar) {
    if (area.isEmpty()) return frame;
    // Inside the area: as small as it where larger, then moved in.
    QRect inside(frame.topLeft(), frame.size().boundedTo(area.size()));
    inside.moveLeft(std::clamp(inside.left(), area.left(), area.right() + 1 - inside.width()));
    inside.moveTop(std::clamp(inside.top(), area.top(), area.bottom() + 1 - inside.height()));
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
    // No room beside the bar: under it, cut to the room left there.
    QRect under(inside.left(), bar.bottom() + 1, inside.width(), area.bottom() - bar.bottom());
    return under.height() > 0 ? under : inside;
}

QRect besideCameraWindow(const QSize &frame) {
    const QRect area = availableArea();
    const QRect bar = menuBarArea();
    QPoint at = area.topLeft();
    if (const QMainWindow *camera = cameraWindow()) {
        const QRect cameraFrame = camera->frameGeometry();
        const auto fits = [&](const QPoint &point) { return area.contains(QRect(point, frame)); };
        const QPoint right(cameraFrame.right() + 1, cameraFrame.top());
        const QPoint below(cameraFrame.left(), cameraFrame.bottom() + 1);
        const int underBar = bar.isEmpty() ? camera->geometry().top() : bar.bottom() + 1;
        at = fits(right) ? right : fits(below) ? below : QPoint(area.right() + 1 - frame.width(), underBar);
    }
    return fitFrame(QRect(at, frame), area, bar);
}

QRect placedGeometry(const QWidget *window, const QRect &geometry) {
    const QMargins margins = decorations(window);
    const QRect frame = fitFrame(geometry.marginsAdded(margins), availableArea(), menuBarArea());
    return frame.marginsRemoved(margins);
}

}  // namespace LumoraScreenPlace

LumoraPanelPlace::LumoraPanelPlace(QWidget *panel) : QObject(panel), mPanel(panel) {
    if (panel != nullptr) panel->installEventFilter(this);
}

void LumoraPanelPlace::saveFrame(const QString &key) const {
    if (mShown) NSWindow::saveFrameUsingName(mPanel.data(), key);
}

bool LumoraPanelPlace::eventFilter(QObject *watched, QEvent *event) {
    // The show event comes before the window is mapped: a place set now is where it opens.
    if (watched == mPanel && event->type() == QEvent::Show && mPanel->isWindow()) {
        mShown = true;
        QWidget *panel = mPanel.data();
        const QRect geometry = panel->geometry();
        if (panel->testAttribute(Qt::WA_Moved)) {
            panel->setGeometry(LumoraScreenPlace::placedGeometry(panel, geometry));
        } else {
            const QMargins margins = LumoraScreenPlace::decorations(panel);
            const QRect frame = LumoraScreenPlace::besideCameraWindow(geometry.marginsAdded(margins).size());
            panel->setGeometry(frame.marginsRemoved(margins));
        }
    }
    return QObject::eventFilter(watched, event);
}
