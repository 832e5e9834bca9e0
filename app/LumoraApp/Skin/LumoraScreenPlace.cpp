#include "LumoraScreenPlace.h"

#include "LumoraX11Frames.h"

#include <AppKit/NSWindow.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMainWindow>
#include <QMenuBar>
#include <QPair>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace LumoraScreenPlace {

namespace {

// The camera window, shown or not.
QMainWindow *AnyCameraWindow() {
    QMainWindow *hidden = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<QMainWindow *>(widget)) {
            if (window->isVisible()) return window;
            if (hidden == nullptr) hidden = window;
        }
    return hidden;
}

// The screen that holds most of the frame; the camera window's (else the primary one) when none
// does, or for a null frame.
const QScreen *ScreenOf(const QRect &frame) {
    if (!frame.isNull()) {
        QList<QRect> areas;
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (const QScreen *screen : screens) areas << screen->availableGeometry();
        if (const QRect most = areaHoldingMost(areas, frame); !most.isNull())
            return screens.at(int(areas.indexOf(most)));
    }
    const QMainWindow *camera = cameraWindow();
    return camera != nullptr ? camera->screen() : QGuiApplication::primaryScreen();
}

// The last decorations the window manager answered for a window of each kind (Qt::WindowType),
// by the window manager that answered (its check window, or 0).
QHash<QPair<uint32_t, int>, QMargins> &Answered() {
    static QHash<QPair<uint32_t, int>, QMargins> answers;
    return answers;
}

QMargins OwnDecorations(const QWidget *window) {
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// The decorations reported for the window, an all-zero report counting for a shown window only
// (openbox clears them when the window is hidden).
std::optional<QMargins> Reported(const QWidget *window) {
    const std::optional<QMargins> reported = LumoraX11Frames::reported(window);
    if (!reported || (reported->isNull() && !window->isVisible())) return std::nullopt;
    return reported;
}

// The frames the program gave windows shown and not yet framed: the window manager has not
// mapped them yet, and Qt's geometry follows what it hears from it.
struct Placed {
    QRect inner, frame;
};
QHash<const QWidget *, Placed> &PlacedFrames() {
    static QHash<const QWidget *, Placed> placed;
    return placed;
}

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

const QMainWindow *cameraWindow() {
    for (const QWidget *widget : QApplication::topLevelWidgets())
        if (const auto *window = qobject_cast<const QMainWindow *>(widget); window != nullptr && window->isVisible())
            return window;
    return nullptr;
}

QRect availableArea(const QRect &frame) {
    const QScreen *screen = ScreenOf(frame);
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QRect screenArea(const QRect &frame) {
    const QScreen *screen = ScreenOf(frame);
    return screen != nullptr ? screen->geometry() : QRect();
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
    const QRect frame = frameOf(camera);
    const QWidget *picture = camera->findChild<QWidget *>(QStringLiteral("cameraFrame"));
    if (picture == nullptr || !picture->isVisible()) return {frame};
    const QRect shown(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    return {QRect(QPoint(frame.left(), frame.top()), QPoint(frame.right(), shown.top() - 1)),
            QRect(QPoint(frame.left(), shown.bottom() + 1), frame.bottomRight())};
}

QMargins decorations(const QWidget *window) {
    if (window == nullptr) return {};
    const QPair<uint32_t, int> kind(LumoraX11Frames::windowManager(), int(window->windowType()));
    if (const std::optional<QMargins> reported = Reported(window)) {
        if (window->isVisible()) Answered().insert(kind, *reported);
        return *reported;
    }
    if (!LumoraX11Frames::onX11() && window->isVisible() && !OwnDecorations(window).isNull()) return OwnDecorations(window);
    if (const auto answer = Answered().constFind(kind); answer != Answered().cend()) return *answer;
    const QMainWindow *camera = cameraWindow();
    if (camera != nullptr && camera != window) {
        if (const std::optional<QMargins> reported = Reported(camera)) return *reported;
        if (!LumoraX11Frames::onX11() && !OwnDecorations(camera).isNull()) return OwnDecorations(camera);
    }
    return kind.first != 0 ? kUnansweredDecorations : QMargins();
}

bool framed(const QWidget *window) {
    if (window == nullptr || !window->isVisible()) return false;
    if (LumoraX11Frames::onX11()) {
        const std::optional<QMargins> reported = LumoraX11Frames::reported(window);
        return reported && !reported->isNull();
    }
    return window->frameGeometry() != window->geometry();
}

QRect frameOf(const QWidget *window) {
    if (const auto placed = PlacedFrames().constFind(window);
        placed != PlacedFrames().cend() && !framed(window) && placed->inner == window->geometry())
        return placed->frame;
    return window->geometry().marginsAdded(decorations(window));
}

Surroundings surroundings(const QWidget *window) {
    Surroundings around;
    around.area = availableArea();
    around.screen = screenArea();
    if (const QMainWindow *camera = cameraWindow()) around.camera = frameOf(camera);
    around.controls = cameraControls();
    around.bar = menuBarArea();
    around.others = OtherWindows(window);
    around.titleBar = std::max(decorations(window).top(), 24);
    return around;
}

QRect newFrame(const QWidget *window, const QSize &frame, const QSize &least) {
    return LumoraScreenPlace::newFrame(frame, least, surroundings(window));
}

void setFrame(QWidget *window, const QRect &frame, const QMargins &margins) {
    NSWindow::notePlacedFrame(window, frame.marginsRemoved(margins));
    window->setGeometry(frame.marginsRemoved(margins));
    NSWindow::notePlacedFrame(window, window->geometry());
    if (!framed(window)) PlacedFrames().insert(window, {window->geometry(), window->geometry().marginsAdded(margins)});
}

}  // namespace LumoraScreenPlace

namespace {

// Every window kept to the rule.
QList<QPointer<LumoraWindowPlace>> &Places() {
    static QList<QPointer<LumoraWindowPlace>> places;
    return places;
}

// The window manager's reports of new frame extents (a property change on the window), which
// Qt passes on to no widget: the window is placed again by them.
class FrameExtentsWatcher : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "xcb_generic_event_t") return false;
        const std::optional<uint32_t> changed = LumoraX11Frames::extentsChangeOf(message);
        if (!changed) return false;
        for (const QPointer<LumoraWindowPlace> &place : Places())
            if (place != nullptr && place->window() != nullptr && place->window()->testAttribute(Qt::WA_WState_Created) &&
                uint32_t(place->window()->winId()) == *changed)
                QMetaObject::invokeMethod(place, [place] { if (place) place->frameReported(); }, Qt::QueuedConnection);
        return false;
    }
};

// Watches the window manager's reports (X11) and every screen's work area, once.
void Watch() {
    static const bool watching = [] {
        if (LumoraX11Frames::onX11()) {
            // Lives as long as the program (it takes itself out of the application as it goes).
            static FrameExtentsWatcher watcher;
            qApp->installNativeEventFilter(&watcher);
        }
        const auto watchScreen = [](QScreen *screen) {
            QObject::connect(screen, &QScreen::availableGeometryChanged, qApp, [] {
                for (const QPointer<LumoraWindowPlace> &place : Places())
                    if (place != nullptr) place->workAreaChanged();
            });
        };
        for (QScreen *screen : QGuiApplication::screens()) watchScreen(screen);
        QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, watchScreen);
        return true;
    }();
    (void)watching;
}

// Panels and dialogs are transient for the camera window, made native for it when it is not
// yet; Qt writes it to the window (WM_TRANSIENT_FOR on X11) as it maps it.
void MakeTransientForTheCameraWindow(QWidget *window) {
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Tool && type != Qt::Dialog) return;
    QMainWindow *camera = LumoraScreenPlace::AnyCameraWindow();
    QWindow *handle = window->windowHandle();
    if (camera == nullptr || camera == window || handle == nullptr) return;
    // A dialog of another window stays that window's.
    if (const QWidget *parent = window->parentWidget(); parent != nullptr && parent->window() != camera) return;
    camera->winId();
    if (camera->windowHandle() != nullptr && handle->transientParent() != camera->windowHandle())
        handle->setTransientParent(camera->windowHandle());
}

}  // namespace

LumoraWindowPlace::LumoraWindowPlace(QWidget *window) : QObject(window), mWindow(window) {
    if (window != nullptr) window->installEventFilter(this);
    Watch();
    Places().append(this);
}

LumoraWindowPlace::~LumoraWindowPlace() {
    Places().removeAll(this);
    LumoraScreenPlace::PlacedFrames().remove(mWindow.data());
}

QWidget *LumoraWindowPlace::window() const { return mWindow.data(); }

void LumoraWindowPlace::frameReported() {
    if (mWindow == nullptr || !mWindow->isVisible() || !LumoraX11Frames::reported(mWindow)) return;
    if (LumoraScreenPlace::framed(mWindow)) {
        mAwaitingFrame = false;
        LumoraScreenPlace::PlacedFrames().remove(mWindow.data());
    }
    place(LumoraScreenPlace::decorations(mWindow));
}

void LumoraWindowPlace::workAreaChanged() {
    if (mWindow != nullptr && mWindow->isVisible()) place(LumoraScreenPlace::decorations(mWindow));
}

void LumoraWindowPlace::place(const QMargins &margins) {
    QWidget *window = mWindow.data();
    const QRect frame = window->geometry().marginsAdded(margins);
    const bool camera = qobject_cast<QMainWindow *>(window) != nullptr;
    const QRect placed = LumoraScreenPlace::keptFrame(frame, LumoraScreenPlace::availableArea(frame),
                                                      camera ? QRect() : LumoraScreenPlace::menuBarArea(),
                                                      window->minimumSize().grownBy(margins), LumoraScreenPlace::screenArea(frame));
    if (placed != frame) LumoraScreenPlace::setFrame(window, placed, margins);
}

bool LumoraWindowPlace::eventFilter(QObject *watched, QEvent *event) {
    QWidget *window = mWindow.data();
    if (window == nullptr) return false;
    if (watched == window && window->isWindow()) {
        switch (event->type()) {
        case QEvent::Show: {
            // Before the window is mapped: a place set now is where it opens. A window with no
            // place of its own opens where new windows do; the camera window then at the work
            // area's top-left (a place of its own, so that the panels opening just after it are
            // placed beside it, not where the window manager would have put it once they are).
            MakeTransientForTheCameraWindow(window);
            LumoraX11Frames::request(window);
            const QMargins margins = LumoraScreenPlace::decorations(window);
            if (window->testAttribute(Qt::WA_Moved)) {
                place(margins);
            } else if (qobject_cast<QMainWindow *>(window) != nullptr) {
                const QRect area = LumoraScreenPlace::availableArea();
                if (!area.isEmpty())
                    LumoraScreenPlace::setFrame(window,
                                                LumoraScreenPlace::fitFrame(QRect(area.topLeft(), window->size().grownBy(margins)), area,
                                                                            QRect(), window->minimumSize().grownBy(margins),
                                                                            LumoraScreenPlace::screenArea()),
                                                margins);
            } else {
                const QSize frame = window->size().grownBy(margins);
                const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize()).boundedTo(window->size());
                LumoraScreenPlace::setFrame(window, LumoraScreenPlace::newFrame(window, frame, least.grownBy(margins)), margins);
                mNew = true;
            }
            mAwaitingFrame = true;
            if (QWindow *handle = window->windowHandle()) handle->installEventFilter(this);
            break;
        }
        case QEvent::Hide:
            mAwaitingFrame = false;
            mNew = false;
            LumoraScreenPlace::PlacedFrames().remove(window);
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
        LumoraScreenPlace::PlacedFrames().remove(window);
        const QMargins margins = LumoraScreenPlace::decorations(window);
        const QMainWindow *camera = LumoraScreenPlace::cameraWindow();
        if (std::exchange(mNew, false) && camera != nullptr && LumoraScreenPlace::framed(camera)) {
            // A new window was placed knowing the camera window's frame only as it was about to
            // be mapped (the panels open at launch, just after it): placed anew by its frame now.
            const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize()).boundedTo(window->size());
            LumoraScreenPlace::setFrame(window,
                                        LumoraScreenPlace::newFrame(window, window->size().grownBy(margins), least.grownBy(margins)),
                                        margins);
        }
        place(margins);
    }
    return false;
}
