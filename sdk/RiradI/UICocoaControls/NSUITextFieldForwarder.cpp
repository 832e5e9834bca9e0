/*
 * Relays a text field's own action to its own target each time the field takes a value from
 * another object. Each take...ValueFrom override first lets NSTextField store the value, then
 * calls forwardActionEventFrom. That method reads target and action once, stops when either is
 * missing or the target lacks the selector, and otherwise performs the action on the main thread
 * with this field as the argument, waiting until it has run.
 */
#include "NSUITextFieldForwarder.h"

#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUITextFieldForwarder);

NSUITextFieldForwarder::NSUITextFieldForwarder(QWidget *parent) : NSTextField(parent) {}

NSUITextFieldForwarder::~NSUITextFieldForwarder() = default;

void NSUITextFieldForwarder::forwardActionEventFrom(QObject *) {
    QObject *messageTarget = target();
    // Copied once, so the selector that is checked is the same one that is sent.
    const QByteArray messageAction = action();
    if (messageTarget == nullptr || messageAction.isEmpty()) return;
    // A target without this selector gets no message at all.
    if (!respondsToSelector(messageTarget, messageAction)) return;
    // The argument is this field, not the sender, so the target reads the new value from the
    // field; true makes the call wait.
    performSelectorOnMainThread(messageTarget, messageAction, NSKeyValueCoding::variantFromObject(this), true);
}

void NSUITextFieldForwarder::takeDoubleValueFrom(QObject *sender) {
    // The value is stored before forwarding, so the target sees the updated field.
    NSTextField::takeDoubleValueFrom(sender);
    forwardActionEventFrom(sender);
}

void NSUITextFieldForwarder::takeFloatValueFrom(QObject *sender) {
    NSTextField::takeFloatValueFrom(sender);
    forwardActionEventFrom(sender);
}

void NSUITextFieldForwarder::takeIntValueFrom(QObject *sender) {
    NSTextField::takeIntValueFrom(sender);
    forwardActionEventFrom(sender);
}

void NSUITextFieldForwarder::takeObjectValueFrom(QObject *sender) {
    NSTextField::takeObjectValueFrom(sender);
    forwardActionEventFrom(sender);
}

void NSUITextFieldForwarder::takeStringValueFrom(QObject *sender) {
    NSTextField::takeStringValueFrom(sender);
    forwardActionEventFrom(sender);
}
