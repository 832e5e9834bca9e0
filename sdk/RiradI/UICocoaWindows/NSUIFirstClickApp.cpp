/*
 * Makes the click that activates the application act on a view that accepts it. The constructor
 * installs this object as an application-wide event filter, whose eventFilter defers to sendEvent.
 * ApplicationActivate sent to the application triggers firstClick, which hit-tests the pointer,
 * asks the view through the meta-object and sends a made press to the window. mMadeClickWindow and
 * mMadeClickTime are set after that press so that sendEvent can swallow one real press arriving
 * soon after for the same window; a real release disarms them.
 */
#include "NSUIFirstClickApp.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWindow>

// The application object must already exist, since it is dereferenced here.
NSUIFirstClickApp::NSUIFirstClickApp() { QCoreApplication::instance()->installEventFilter(this); }

NSUIFirstClickApp::~NSUIFirstClickApp() {
    // The application may already be gone during teardown, hence the check.
    if (QCoreApplication *application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool NSUIFirstClickApp::eventFilter(QObject *watched, QEvent *event) { return sendEvent(watched, event); }

bool NSUIFirstClickApp::viewAcceptsFirstMouse(QWidget *view, QMouseEvent *event) {
    if (view == nullptr) return false;
    const QMetaObject *meta = view->metaObject();
    // The signature must match exactly; if invokeMethod fails, accepts stays false.
    if (meta->indexOfMethod("acceptsFirstMouse(QMouseEvent*)") < 0) return false;
    bool accepts = false;
    QMetaObject::invokeMethod(view, "acceptsFirstMouse", Qt::DirectConnection, Q_RETURN_ARG(bool, accepts),
                              Q_ARG(QMouseEvent *, event));
    return accepts;
}

bool NSUIFirstClickApp::sendEvent(QObject *receiver, QEvent *event) {
    switch (event->type()) {
    case QEvent::ApplicationActivate:
        if (receiver == QCoreApplication::instance()) firstClick(event);
        // The activation itself still reaches Qt, which keeps its active-window state by it.
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The activating click passed through after a made one: the same click, once.
        if (!mMadeClickWindow || !receiver->isWidgetType() || !event->spontaneous()) return false;
        auto *press = static_cast<QMouseEvent *>(event);
        auto *widget = static_cast<QWidget *>(receiver);
        // With a 400 ms interval, a left press in the same window 150 ms after the made click is
        // swallowed; at 500 ms, or with a right press, it passes through.
        const bool sameClick = press->button() == Qt::LeftButton && widget->window() == mMadeClickWindow &&
                               mMadeClickTime.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval();
        // Disarmed after the first press either way, so at most one press is ever swallowed.
        mMadeClickWindow = nullptr;
        return sameClick;
    }
    case QEvent::MouseButtonRelease:
        // A real release also disarms, so a later press is not mistaken for the activating click.
        if (event->spontaneous()) mMadeClickWindow = nullptr;
        return false;
    default:
        return false;
    }
}

bool NSUIFirstClickApp::firstClick(QEvent *) {
    // Cleared first, so an attempt that fails leaves nothing armed.
    mMadeClickWindow = nullptr;
    // Linux has passed the click through already.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) return false;

    const QPoint global = QCursor::pos();
    QWidget *window = nullptr;
    QWidget *view = nullptr;
    // Returns the deepest child under the pointer, or the window itself; null when the candidate
    // is hidden or the pointer lies outside it.
    auto hitTest = [&global](QWidget *candidate) -> QWidget * {
        if (candidate == nullptr || !candidate->isVisible()) return nullptr;
        const QPoint local = candidate->mapFromGlobal(global);
        if (!candidate->rect().contains(local)) return nullptr;
        QWidget *child = candidate->childAt(local);
        return child != nullptr ? child : candidate;
    };
    // With an active window, only that window is tried; if the pointer is not over it, view stays
    // null and nothing is made.
    if (QWidget *active = QApplication::activeWindow()) {
        window = active;
        view = hitTest(active);
    } else {
        // The first visible top-level widget containing the pointer wins, in the order Qt lists
        // them.
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if ((view = hitTest(candidate)) != nullptr) {
                window = candidate;
                break;
            }
        }
    }
    if (window == nullptr || view == nullptr || window->windowHandle() == nullptr) return false;

    const QPointF inWindow = window->mapFromGlobal(QPointF(global));
    // Sent to the window's QWindow, so both of its positions are relative to the window.
    QMouseEvent click(QEvent::MouseButtonPress, inWindow, inWindow, QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, QGuiApplication::keyboardModifiers());
    // This event carries the view-local position and is used only to ask acceptsFirstMouse.
    QMouseEvent ask(QEvent::MouseButtonPress, view->mapFromGlobal(QPointF(global)), inWindow, QPointF(global),
                    Qt::LeftButton, Qt::LeftButton, QGuiApplication::keyboardModifiers());
    if (!viewAcceptsFirstMouse(view, &ask)) return false;

    window->raise();
    window->activateWindow();
    // A QPointer, so if the window is destroyed while the press is delivered, the armed pointer
    // becomes null.
    QPointer<QWidget> clicked(window);
    QCoreApplication::sendEvent(window->windowHandle(), &click);
    // Armed only now: Qt hands the made press on to the view as a spontaneous event too.
    mMadeClickWindow = clicked;
    mMadeClickTime.start();
    return true;
}
