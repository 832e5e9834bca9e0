#include "LumoraScreenPlace.h"

#include <AppKit/NSWindow.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace LumoraScreenPlace {

const QMainWindow *cameraWindow() {
    for (const QWidget *widget : QApplication::topLevelWidgets())
        if (const auto *window = qobject_cast<const QMainWindow *>(widget); window != nullptr && window->isVisible())
            return window;
    return nullptr;
}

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

QRect availableArea(const QRect &frame) {
    if (!frame.isNull()) {
        QList<QRect> areas;
        for (const QScreen *screen : QGuiApplication::screens()) areas << screen->availableGeometry();
        if (const QRect most = areaHoldingMost(areas, frame); !most.isNull()) return most;
    }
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

QList<QRect> cameraControls() {
    const QMainWindow *camera = cameraWindow();
    if (camera == nullptr) return {};
    const QRect frame = camera->frameGeometry();
    const QWidget *picture = camera->findChild<QWidget *>(QStringLiteral("cameraFrame"));
    if (picture == nullptr || !picture->isVisible()) return {frame};
    const QRect shown(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    return {QRect(QPoint(frame.left(), frame.top()), QPoint(frame.right(), shown.top() - 1)),
            QRect(QPoint(frame.left(), shown.bottom() + 1), frame.bottomRight())};
}

namespace {

// The decorations the window manager reports for the window (_NET_FRAME_EXTENTS), on X11;
// none before it has framed it, nor while it reports none (openbox clears them when the window
// is hidden). Qt's own frame margins come from the frame window's size while the window is
// being framed, which can lack the bottom border, and are kept until the window is framed
// again: the property is read each time instead.
xcb_connection_t *X11Connection() {
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_atom_t ExtentsAtom(xcb_connection_t *connection) {
    static const xcb_atom_t extents = InternAtom(connection, "_NET_FRAME_EXTENTS");
    return extents;
}

std::optional<QMargins> FrameExtents(const QWidget *window) {
    xcb_connection_t *connection = X11Connection();
    if (connection == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const xcb_atom_t extents = ExtentsAtom(connection);
    if (extents == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window->winId()), extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QMargins> margins;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        // Left, right, top, bottom.
        const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        if (value[0] != 0 || value[1] != 0 || value[2] != 0 || value[3] != 0)
            margins = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
    }
    std::free(reply);
    return margins;
}

xcb_window_t RootWindow(xcb_connection_t *connection) { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }

// Whether an EWMH window manager runs: it names its check window on the root
// (_NET_SUPPORTING_WM_CHECK). Openbox answers _NET_REQUEST_FRAME_EXTENTS without listing it in
// _NET_SUPPORTED, so that list does not tell.
bool WindowManagerRuns(xcb_connection_t *connection) {
    const xcb_atom_t check = InternAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, RootWindow(connection), check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    return runs;
}

QMargins OwnDecorations(const QWidget *window) {
    if (const std::optional<QMargins> reported = FrameExtents(window)) return *reported;
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

}  // namespace

void requestFrameExtents(const QWidget *window) {
    xcb_connection_t *connection = X11Connection();
    if (connection == nullptr || !window->testAttribute(Qt::WA_WState_Created) || FrameExtents(window)) return;
    // A window manager that left a request unanswered is not waited for again.
    static bool unanswered = false;
    const xcb_atom_t request = InternAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (unanswered || request == XCB_ATOM_NONE || !WindowManagerRuns(connection)) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = request;
    xcb_send_event(connection, 0, RootWindow(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    // The window manager answers at once; one that does not answer within the wait leaves the
    // window placed again once it is framed.
    QElapsedTimer waited;
    waited.start();
    while (!FrameExtents(window) && waited.elapsed() < kFrameExtentsWaitMs) QThread::msleep(2);
    unanswered = !FrameExtents(window);
}

bool framed(const QWidget *window) {
    if (window == nullptr || !window->isVisible()) return false;
    if (qApp->nativeInterface<QNativeInterface::QX11Application>() != nullptr) return FrameExtents(window).has_value();
    return window->frameGeometry() != window->geometry();
}

namespace {

// The start of a length `length` put inside [low, end): as near `at` as it goes, at `low` when
// it is longer than the room.
int Within(int at, int length, int low, int end) { return std::max(low, std::min(at, end - length)); }

// The application's other windows on the screen (not menus or tips), by their frames.
QList<QRect> OtherWindows(const QWidget *window) {
    QList<QRect> frames;
    const QMainWindow *camera = cameraWindow();
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget == window || widget == camera || !widget->isVisible() ||
            (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool))
            continue;
        frames << frameOf(widget);
    }
    return frames;
}

}  // namespace

QMargins decorations(const QWidget *window) {
    if (window != nullptr && FrameExtents(window)) return *FrameExtents(window);
    if (window != nullptr && window->isVisible() && !OwnDecorations(window).isNull()) return OwnDecorations(window);
    const QMainWindow *camera = cameraWindow();
    return camera != nullptr && camera != window ? OwnDecorations(camera) : QMargins();
}

QRect frameOf(const QWidget *window) { return window->geometry().marginsAdded(decorations(window)); }

QRect fitFrame(const QRect &frame, const QRect &area, const QRect &bar, const QSize &least) {
    if (area.isEmpty()) return frame;
    // Inside the area: as small as it where larger (but for the least size), then moved in.
    QRect inside(frame.topLeft(), frame.size().boundedTo(area.size()).expandedTo(least));
    inside.moveLeft(Within(inside.left(), inside.width(), area.left(), area.right() + 1));
    inside.moveTop(Within(inside.top(), inside.height(), area.top(), area.bottom() + 1));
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
    return {inside.left(), Within(bar.bottom() + 1, height, area.top(), area.bottom() + 1), inside.width(), height};
}

QRect freeSpot(const QSize &frame, const QRect &area, const QList<QRect> &avoid, const QPoint &near) {
    // Every free spot has a left edge at the area's or an obstacle's edge, and so has its top.
    std::vector<int> lefts{area.left(), area.right() + 1 - frame.width()}, tops{area.top(), area.bottom() + 1 - frame.height()};
    for (const QRect &r : avoid) {
        lefts.insert(lefts.end(), {r.right() + 1, r.left() - frame.width()});
        tops.insert(tops.end(), {r.bottom() + 1, r.top() - frame.height()});
    }
    QRect best;
    qint64 nearest = LLONG_MAX;
    for (const int left : lefts)
        for (const int top : tops) {
            const QRect spot(QPoint(left, top), frame);
            if (!area.contains(spot) ||
                std::any_of(avoid.begin(), avoid.end(), [&spot](const QRect &r) { return r.intersects(spot); }))
                continue;
            const qint64 distance = qint64(std::abs(left - near.x())) + std::abs(top - near.y());
            if (distance < nearest) {
                best = spot;
                nearest = distance;
            }
        }
    return best;
}

QRect freeFrame(const QWidget *window, const QSize &frame) {
    const QMainWindow *camera = cameraWindow();
    if (camera == nullptr) return {};
    const QRect area = availableArea();
    const QRect cameraFrame = camera->frameGeometry();
    const QPoint near(cameraFrame.right() + 1, cameraFrame.top());
    const QList<QRect> others = OtherWindows(window);
    // Covering nothing; else only the camera window's picture.
    for (const QList<QRect> &avoid : {others + QList<QRect>{cameraFrame}, others + cameraControls()})
        if (const QRect spot = freeSpot(frame, area, avoid, near); !spot.isNull()) return spot;
    return {};
}

QRect besideCameraWindow(const QSize &frame) {
    const QRect area = availableArea();
    const QRect bar = menuBarArea();
    const QMainWindow *camera = cameraWindow();
    if (camera == nullptr) return fitFrame(QRect(area.topLeft(), frame), area, bar);
    const QRect cameraFrame = camera->frameGeometry();
    const auto fits = [&](const QPoint &point) { return area.contains(QRect(point, frame)); };
    const QPoint right(cameraFrame.right() + 1, cameraFrame.top()), below(cameraFrame.left(), cameraFrame.bottom() + 1);
    const int underBar = bar.isEmpty() ? camera->geometry().top() : bar.bottom() + 1;
    const QPoint at = fits(right) ? right : fits(below) ? below : QPoint(area.right() + 1 - frame.width(), underBar);
    return fitFrame(QRect(at, frame), area, bar);
}

QRect newFrame(const QWidget *window, const QSize &frame) {
    const QRect spot = freeFrame(window, frame);
    return spot.isNull() ? besideCameraWindow(frame) : spot;
}

void setFrame(QWidget *window, const QRect &frame, const QMargins &margins) {
    NSWindow::notePlacedFrame(window, frame.marginsRemoved(margins));
    window->setGeometry(frame.marginsRemoved(margins));
    NSWindow::notePlacedFrame(window, window->geometry());
}

}  // namespace LumoraScreenPlace

namespace {

// The window manager's reports of new frame extents (a property change on the window), which
// Qt passes on to no widget: the window is placed again by them.
class FrameExtentsWatcher : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "xcb_generic_event_t") return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        xcb_connection_t *connection = LumoraScreenPlace::X11Connection();
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY || connection == nullptr) return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->atom != LumoraScreenPlace::ExtentsAtom(connection)) return false;
        for (const QPointer<LumoraWindowPlace> &place : places)
            if (place != nullptr && place->window() != nullptr && place->window()->testAttribute(Qt::WA_WState_Created) &&
                xcb_window_t(place->window()->winId()) == notify->window)
                QMetaObject::invokeMethod(place, [place] { if (place) place->frameReported(); }, Qt::QueuedConnection);
        return false;
    }
    QList<QPointer<LumoraWindowPlace>> places;
};

FrameExtentsWatcher *Watcher() {
    static FrameExtentsWatcher *watcher = [] {
        auto *created = new FrameExtentsWatcher;
        qApp->installNativeEventFilter(created);
        return created;
    }();
    return watcher;
}

}  // namespace

LumoraWindowPlace::LumoraWindowPlace(QWidget *window) : QObject(window), mWindow(window) {
    if (window != nullptr) window->installEventFilter(this);
    if (LumoraScreenPlace::X11Connection() != nullptr) Watcher()->places.append(this);
}

LumoraWindowPlace::~LumoraWindowPlace() {
    if (LumoraScreenPlace::X11Connection() != nullptr) Watcher()->places.removeAll(this);
}

QWidget *LumoraWindowPlace::window() const { return mWindow.data(); }

void LumoraWindowPlace::frameReported() {
    if (mWindow != nullptr && mWindow->isVisible() && LumoraScreenPlace::framed(mWindow)) {
        mAwaitingFrame = false;
        place(LumoraScreenPlace::decorations(mWindow));
    }
}

void LumoraWindowPlace::place(const QMargins &margins) {
    QWidget *window = mWindow.data();
    const QRect frame = window->geometry().marginsAdded(margins);
    const bool camera = qobject_cast<QMainWindow *>(window) != nullptr;
    const QRect placed = LumoraScreenPlace::fitFrame(frame, LumoraScreenPlace::availableArea(frame),
                                                     camera ? QRect() : LumoraScreenPlace::menuBarArea(),
                                                     window->minimumSize().grownBy(margins));
    if (placed != frame) LumoraScreenPlace::setFrame(window, placed, margins);
}

bool LumoraWindowPlace::eventFilter(QObject *watched, QEvent *event) {
    QWidget *window = mWindow.data();
    if (window == nullptr) return false;
    if (watched == window && window->isWindow()) {
        switch (event->type()) {
        case QEvent::Show: {
            // Before the window is mapped: a place set now is where it opens. A window with no
            // place of its own opens where new windows do; the camera window then where the
            // window manager puts it.
            LumoraScreenPlace::requestFrameExtents(window);
            const QMargins margins = LumoraScreenPlace::decorations(window);
            if (window->testAttribute(Qt::WA_Moved)) {
                place(margins);
            } else if (qobject_cast<QMainWindow *>(window) == nullptr) {
                const QSize frame = window->size().grownBy(margins);
                LumoraScreenPlace::setFrame(window, LumoraScreenPlace::newFrame(window, frame), margins);
            }
            mAwaitingFrame = true;
            if (QWindow *handle = window->windowHandle()) handle->installEventFilter(this);
            break;
        }
        case QEvent::Hide:
            mAwaitingFrame = false;
            break;
        default:
            break;
        }
        return false;
    }
    // Once the window manager has framed the window: placed again by its own frame.
    if (mAwaitingFrame && watched == window->windowHandle() &&
        (event->type() == QEvent::Expose || event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        LumoraScreenPlace::framed(window)) {
        mAwaitingFrame = false;
        place(LumoraScreenPlace::decorations(window));
    }
    return false;
}
