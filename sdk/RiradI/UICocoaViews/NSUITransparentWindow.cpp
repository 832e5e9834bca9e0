/*
 * Makes a frameless, always-on-top, translucent window that follows another window, its underlay.
 * bindToUnderlayWindow installs this object as an event filter on the underlay. The underlay's
 * Resize and Move events are turned into did-resize and did-move notifications, which copy its
 * frame geometry or position onto the overlay. mBoundWindow records which window carries the
 * filter, so rebinding moves the filter from the old window to the new. The show and hide calls
 * change the overlay view's visibility and the window's opacity. The view paints itself fully
 * transparent.
 */
#include "NSUITransparentWindow.h"

#include <CoreX/CoreMachDebugLog.h>

#include <QEvent>
#include <QPainter>

// Names for the notifications built by the event filter. The handlers check only the
// notification's object.
inline constexpr char NSWindowDidResizeNotification[] = "NSWindowDidResizeNotification";
inline constexpr char NSWindowDidMoveNotification[] = "NSWindowDidMoveNotification";

namespace {

constexpr char kFile[] = "/Code/sdk/RiradI/UICocoaViews/NSUITransparentWindow";

// Returns whether an underlay is set, and reports when it is not.
bool CheckUnderlay(const QWidget *underlay, const char *function, int line) {
    if (underlay != nullptr) return true;
    _CoreMachDebugVerifyBody(function, kFile, line, " code : mUnderlayWindow");
    return false;
}

}  // namespace

// Style mask, backing and defer are ignored. An empty or invalid rectangle leaves Qt's default
// geometry.
NSUITransparentWindow::NSUITransparentWindow(const QRect &contentRect, unsigned, int, bool, QWidget *parent)
    : QWidget(parent) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    setWindowOpacity(1.0);
    if (contentRect.isValid()) setGeometry(contentRect);
}

NSUITransparentWindow::~NSUITransparentWindow() { unbind(); }

void NSUITransparentWindow::awakeFromNib() {
    // An underlay set through the outlet property before this point is already bound, and binding
    // it again changes nothing.
    if (mUnderlayWindow) bindToUnderlayWindow();
}

void NSUITransparentWindow::setUnderlayWindow(QWidget *window) {
    mUnderlayWindow = window;
    if (window != nullptr) bindToUnderlayWindow();
}

void NSUITransparentWindow::setUnderlayWindowObject(QObject *sender) {
    auto *window = qobject_cast<QWidget *>(sender);
    // Only a top-level widget is accepted. A child widget or a non-widget sender is reported and
    // ignored.
    if (window == nullptr || !window->isWindow()) {
        _CoreMachDebugVerifyBody("-[NSUITransparentWindow setUnderlayWindowObject:]", kFile, 118,
                                 " code : [sender isKindOfClass:[NSWindow class]]");
        return;
    }
    setUnderlayWindow(window);
}

void NSUITransparentWindow::unbind() {
    // The QPointer is null once the bound window has been destroyed, so removing the filter is
    // skipped.
    if (mBoundWindow) mBoundWindow->removeEventFilter(this);
    mBoundWindow = nullptr;
}

void NSUITransparentWindow::bindToUnderlayWindow() {
    if (!CheckUnderlay(mUnderlayWindow, "-[NSUITransparentWindow bindToUnderlayWindow]", 109)) return;
    // Setting the same underlay again returns here without touching the filter.
    if (mBoundWindow == mUnderlayWindow) return;
    // The previous underlay loses the filter first, so only the current one moves the overlay.
    unbind();
    mBoundWindow = mUnderlayWindow;
    mBoundWindow->installEventFilter(this);
}

bool NSUITransparentWindow::eventFilter(QObject *watched, QEvent *event) {
    // Reacts only to the bound window. It always returns false, so the underlay still receives
    // every event itself.
    if (watched == mBoundWindow) {
        if (event->type() == QEvent::Resize)
            windowDidResize(NSNotification(NSWindowDidResizeNotification, watched));
        else if (event->type() == QEvent::Move)
            windowDidMove(NSNotification(NSWindowDidMoveNotification, watched));
    }
    return false;
}

void NSUITransparentWindow::windowDidResize(const NSNotification &notification) {
    // A notification from a window other than the current underlay is ignored.
    if (mUnderlayWindow && notification.object() == mUnderlayWindow) syncronizeWindowSizes();
}

void NSUITransparentWindow::windowDidMove(const NSNotification &notification) {
    if (mUnderlayWindow && notification.object() == mUnderlayWindow) syncronizeWindowPositions();
}

void NSUITransparentWindow::windowWillMove(const NSNotification &notification) {
    if (mUnderlayWindow && notification.object() == mUnderlayWindow) syncronizeWindowPositions();
}

void NSUITransparentWindow::syncronizeWindowSizes() {
    if (!CheckUnderlay(mUnderlayWindow, "-[NSUITransparentWindow syncronizeWindowSizes]", 60)) return;
    // The frame geometry includes the underlay's title bar, so the frameless overlay covers the
    // whole window.
    setGeometry(mUnderlayWindow->frameGeometry());
    update();
}

void NSUITransparentWindow::syncronizeWindowPositions() {
    if (!CheckUnderlay(mUnderlayWindow, "-[NSUITransparentWindow syncronizeWindowPositions]", 51)) return;
    // Moves the overlay only; its size is left as it is.
    move(mUnderlayWindow->frameGeometry().topLeft());
}

void NSUITransparentWindow::syncOverlayPositionFromUnderlayPosition() { syncronizeWindowPositions(); }

void NSUITransparentWindow::syncUnderlayWindowSizePosition(QObject *) {
    syncronizeWindowSizes();
    syncronizeWindowPositions();
}

void NSUITransparentWindow::showOverlayView(QObject *sender) {
    setHasShadow(false);
    if (mUIOverlayView) mUIOverlayView->show();
    smoothShowWindow(sender);
}

void NSUITransparentWindow::hideOverlayView(QObject *sender) {
    setHasShadow(false);
    if (mUIOverlayView) mUIOverlayView->hide();
    smoothShowWindow(sender);
}

void NSUITransparentWindow::setSmoothShowHideWindowOpacity(double opacity) { setWindowOpacity(opacity); }

void NSUITransparentWindow::smoothShowWindow(QObject *) { setSmoothShowHideWindowOpacity(0.99); }

void NSUITransparentWindow::smoothHideWindow(QObject *) { setSmoothShowHideWindowOpacity(0.1); }

bool NSUITransparentWindow::hasShadow() const { return !windowFlags().testFlag(Qt::NoDropShadowWindowHint); }

void NSUITransparentWindow::setHasShadow(bool shadow) {
    // When the shadow is already in the wanted state, the flag is not touched and the window is
    // not hidden and reshown.
    if (hasShadow() == shadow) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::NoDropShadowWindowHint, !shadow);
    if (visible) show();
}

NSUITransparentWindowView::NSUITransparentWindowView(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
}

void NSUITransparentWindowView::awakeFromNib() { update(); }

void NSUITransparentWindowView::ensureOverlayVisible(QObject *sender) {
    if (auto *window = qobject_cast<NSUITransparentWindow *>(this->window())) window->smoothShowWindow(sender);
    if (isHidden()) show();
}

void NSUITransparentWindowView::ensureOverlayHidden(QObject *sender) {
    if (auto *window = qobject_cast<NSUITransparentWindow *>(this->window())) window->smoothShowWindow(sender);
    if (!isHidden()) hide();
}

void NSUITransparentWindowView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Source mode writes transparent pixels over the whole view instead of blending onto what was
    // there, so nothing earlier shows through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
}
