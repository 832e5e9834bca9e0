/*
 * Sends a view's action to its target with an object. The target and action are read from the view
 * through selectors; both must be present, and a nil target or empty action is reported. The
 * message then runs either at once on the calling thread or is queued to the main thread without
 * waiting.
 */
#include "category_NSViewControlTarget.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

namespace category_NSViewControlTarget {

void targetActionWithObject(QObject *view, const QVariant &object, bool waitUntilDone) {
    // Both selectors are checked before either is sent, so a view lacking one is skipped silently,
    // without the reports below.
    if (!respondsToSelector(view, "action") || !respondsToSelector(view, "target")) return;
    QObject *message_target = NSKeyValueCoding::objectFromVariant(performSelector(view, "target"));
    const QByteArray message_action = performSelector(view, "action").toByteArray();
    if (!VERIFY_TEXT(message_target != nullptr, " code : message_target")) return;
    if (!VERIFY_TEXT(!message_action.isEmpty(), " code : message_action")) return;
    if (waitUntilDone)
        performSelector(message_target, message_action, object);
    else
        performSelectorOnMainThread(message_target, message_action, object, false);
}

void performTargetActionWithObject(QObject *view, const QVariant &object) {
    targetActionWithObject(view, object, true);
}

void queueTargetActionWithObject(QObject *view, const QVariant &object) {
    targetActionWithObject(view, object, false);
}

}  // namespace category_NSViewControlTarget
