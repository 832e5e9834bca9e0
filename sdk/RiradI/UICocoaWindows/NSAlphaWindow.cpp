/*
 * Sets up see-through windows shared by four classes. Each constructor makes the window frameless
 * (a tool window for the panels), applies the translucent properties and the class's shadow, and
 * each event() override forwards to alphaWindowEvent so the subclass hook runs once, at the first
 * polish. Shadow changes go through a window flag, so a visible window is shown again after the
 * change. The panels send every left press into the move loop of category_NSWindow_MouseMoveSize.
 */
#include "NSAlphaWindow.h"

#include <CoreX/CoreMachDebugLog.h>

#include <QEvent>
#include <QMouseEvent>

namespace {

// Borderless whatever the style mask asks; a panel is a tool window.
void MakeBorderless(QWidget *window, const QRect &contentRect, bool panel) {
    // setWindowFlags replaces all flags at once, so the window kind and the frameless hint are set
    // together; a default (invalid) rect keeps Qt's own geometry.
    window->setWindowFlags((panel ? Qt::Tool : Qt::Window) | Qt::FramelessWindowHint);
    if (contentRect.isValid()) window->setGeometry(contentRect);
}

// A press anywhere moves the panel (the hit region is worked out, then region 0 is used).
void PanelMouseDown(category_NSWindow_MouseMoveSize &moveSize, QMouseEvent *event) {
    // Non-left presses are ignored, so Qt may pass them on instead of starting a move.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    (void)moveSize.windowMouseMoveSize_MouseHitTest(*event, QSizeF(32, 32));
    moveSize.windowMouseMoveSize_FromHitRegion(*event, NSWindow_MouseMoveSize::kHitNone);
    event->accept();
}

}  // namespace

void NSUIAlphaWindow::NSAlphaWindow_setProperties(bool shadow) {
    mAlphaWindow->setAttribute(Qt::WA_TranslucentBackground, true);
    mAlphaWindow->setAttribute(Qt::WA_NoSystemBackground, true);
    mAlphaWindow->setAutoFillBackground(false);
    // Clears the stay-on-top flag, which keeps the window at the normal level.
    mAlphaWindow->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    mAlphaWindow->setWindowOpacity(1.0);
    setHasShadow(shadow);
}

bool NSUIAlphaWindow::hasShadow() const { return !mAlphaWindow->windowFlags().testFlag(Qt::NoDropShadowWindowHint); }

void NSUIAlphaWindow::setHasShadow(bool shadow) {
    // Returning early skips the flag change, which would otherwise hide the window for nothing.
    if (hasShadow() == shadow) return;
    // Visibility is read before the flag changes, because changing the flag hides the window.
    const bool visible = mAlphaWindow->isVisible();
    mAlphaWindow->setWindowFlag(Qt::NoDropShadowWindowHint, !shadow);
    if (visible) mAlphaWindow->show();
}

void NSUIAlphaWindow::alphaWindowEvent(QEvent *event) {
    // The flag guards against later polishes, so the hook runs only once per window.
    if (event->type() != QEvent::Polish || mSubclassInitialised) return;
    mSubclassInitialised = true;
    NSAlphaWindow_initSubclass();
}

// styleMask, backing and defer are accepted and ignored; all four classes behave the same way.
NSAlphaWindowWithShadow::NSAlphaWindowWithShadow(const QRect &contentRect, unsigned, int, bool, QWidget *parent)
    : QWidget(parent), NSUIAlphaWindow(this) {
    MakeBorderless(this, contentRect, false);
    NSAlphaWindow_setProperties(true);
}

bool NSAlphaWindowWithShadow::event(QEvent *event) {
    alphaWindowEvent(event);
    return QWidget::event(event);
}

NSAlphaWindowWithoutShadow::NSAlphaWindowWithoutShadow(const QRect &contentRect, unsigned, int, bool, QWidget *parent)
    : QWidget(parent), NSUIAlphaWindow(this) {
    MakeBorderless(this, contentRect, false);
    NSAlphaWindow_setProperties(false);
}

bool NSAlphaWindowWithoutShadow::event(QEvent *event) {
    alphaWindowEvent(event);
    return QWidget::event(event);
}

NSAlphaPanelWithShadow::NSAlphaPanelWithShadow(const QRect &contentRect, unsigned, int, bool, QWidget *parent)
    : QWidget(parent), NSUIAlphaWindow(this), category_NSWindow_MouseMoveSize(this) {
    MakeBorderless(this, contentRect, true);
    NSAlphaWindow_setProperties(true);
}

// NSUIFirstClickApp finds this Q_INVOKABLE method through the meta-object, so an inactive panel
// takes its activating click.
bool NSAlphaPanelWithShadow::acceptsFirstMouse(QMouseEvent *) const { return true; }

bool NSAlphaPanelWithShadow::event(QEvent *event) {
    alphaWindowEvent(event);
    return QWidget::event(event);
}

void NSAlphaPanelWithShadow::mousePressEvent(QMouseEvent *event) { PanelMouseDown(*this, event); }

NSAlphaPanelWithoutShadow::NSAlphaPanelWithoutShadow(const QRect &contentRect, unsigned, int, bool, QWidget *parent)
    : QWidget(parent), NSUIAlphaWindow(this), category_NSWindow_MouseMoveSize(this) {
    MakeBorderless(this, contentRect, true);
    NSAlphaWindow_setProperties(false);
}

bool NSAlphaPanelWithoutShadow::acceptsFirstMouse(QMouseEvent *) const { return true; }

bool NSAlphaPanelWithoutShadow::event(QEvent *event) {
    alphaWindowEvent(event);
    return QWidget::event(event);
}

void NSAlphaPanelWithoutShadow::mousePressEvent(QMouseEvent *event) { PanelMouseDown(*this, event); }
