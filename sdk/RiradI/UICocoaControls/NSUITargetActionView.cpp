/*
 * Routes every overload to one performTargetActionWithObject. That method reads the virtual
 * target() and action() at call time, then either calls the target at once or posts the call to
 * the main thread. The QObject overloads wrap their object into a variant first, and the
 * updateViewControls variants run the hook before delivering.
 */
#include "NSUITargetActionView.h"

#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

NSUITargetActionView::NSUITargetActionView(QWidget *parent) : QWidget(parent) {}

NSUITargetActionView::~NSUITargetActionView() = default;

void NSUITargetActionView::updateViewControls() {}

bool NSUITargetActionView::acceptsFirstMouse(QMouseEvent *) const { return true; }

void NSUITargetActionView::performTargetActionWithObject(const QVariant &object, bool waitUntilDone) {
    // Read through the virtual getters, so a subclass that answers a delegate gets the action sent
    // there.
    QObject *messageTarget = target();
    const QByteArray messageAction = action();
    if (messageTarget == nullptr || messageAction.isEmpty()) return;
    if (waitUntilDone)
        performSelector(messageTarget, messageAction, object);
    else
        performSelectorOnMainThread(messageTarget, messageAction, object, false);
}

void NSUITargetActionView::performTargetActionWithObject(QObject *object) {
    performTargetActionWithObject(NSKeyValueCoding::variantFromObject(object), true);
}

void NSUITargetActionView::queueTargetActionWithObject(QObject *object) {
    performTargetActionWithObject(NSKeyValueCoding::variantFromObject(object), false);
}

void NSUITargetActionView::updateViewControlsPerformAction(const QVariant &object) {
    // The inner controls are brought into line first, so a target that reads them during the
    // action sees them updated.
    updateViewControls();
    performTargetActionWithObject(object, true);
}

void NSUITargetActionView::updateViewControlsPerformAction(QObject *object) {
    updateViewControlsPerformAction(NSKeyValueCoding::variantFromObject(object));
}

void NSUITargetActionView::updateViewControlsQueueAction(const QVariant &object) {
    updateViewControls();
    performTargetActionWithObject(object, false);
}

void NSUITargetActionView::updateViewControlsQueueAction(QObject *object) {
    updateViewControlsQueueAction(NSKeyValueCoding::variantFromObject(object));
}
