/*
 * Implements the reset box. awakeFromNib adds the reset button, whose action asks the box or its
 * target to reset the controls. Change notices and the target action take similar routes to the
 * target through the main thread.
 */
#include "NSUIResetBox.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

// Made by name when a .ui file names the class.
NS_REGISTER_CLASS(NSUIResetBox);

namespace {
// File, function and check text passed to the debug verifier when the target action cannot be
// sent.
constexpr const char *kFile = "/Code/sdk/RiradI/UICocoaViews/NSUIResetBox";
constexpr const char *kResetSelector = "resetBoxControls:";
constexpr const char *kChangedSelector = "changedBoxControls:";
}  // namespace

NSUIResetBox::NSUIResetBox(QWidget *parent) : NSUIRetroBox(parent) { NSUIResetBox::initBoxAttributes(); }

NSUIResetBox::~NSUIResetBox() = default;

// Clears target and action before the base's attributes are set; the constructor's qualified call
// runs this version.
void NSUIResetBox::initBoxAttributes() {
    mTarget = nullptr;
    mAction.clear();
    NSUIRetroBox::initBoxAttributes();
}

void NSUIResetBox::awakeFromNib() {
    NSUIRetroBox::awakeFromNib();
    addPushButton(boxImageNamed(QStringLiteral("ResetButton")), boxImageNamed(QStringLiteral("ResetButtonDown")),
                  "buttonResetBoxControls:");
    update();
}

void NSUIResetBox::buttonResetBoxControls(QObject *sender) {
    // A subclass's own handler takes the request at once with the button as argument, and the
    // target is then not asked.
    if (respondsToSelector(this, kResetSelector)) {
        performSelector(this, kResetSelector, QVariant::fromValue(sender));
        return;
    }
    QObject *receiver = target();
    // The target gets the box, not the sender, and the call is queued without waiting.
    if (respondsToSelector(receiver, kResetSelector))
        performSelectorOnMainThread(receiver, kResetSelector, QVariant::fromValue<QObject *>(this), false);
}

void NSUIResetBox::performChangedBoxControlsNotification(const QVariant &object) {
    if (respondsToSelector(this, kChangedSelector)) {
        performSelector(this, kChangedSelector, object);
        return;
    }
    QObject *receiver = target();
    // Here the target call waits, and the target again receives the box rather than the object.
    if (respondsToSelector(receiver, kChangedSelector))
        performSelectorOnMainThread(receiver, kChangedSelector, QVariant::fromValue<QObject *>(this), true);
}

void NSUIResetBox::performTargetActionWithObject(const QVariant &object) {
    static constexpr const char *kFunction = "-[NSUIResetBox performTargetActionWithObject:]";
    QObject *receiver = target();
    if (receiver == nullptr) {
        _CoreMachDebugVerifyBody(kFunction, kFile, 70, " code : [self target]");
        return;
    }
    if (mAction.isEmpty()) {
        _CoreMachDebugVerifyBody(kFunction, kFile, 70, " code : [self action]");
        return;
    }
    performSelectorOnMainThread(receiver, mAction, object, true);
}
