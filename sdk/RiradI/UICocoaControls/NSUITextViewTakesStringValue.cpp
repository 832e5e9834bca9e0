/*
 * Lets a text view take a string from any sender by reading the sender's stringValue through a
 * selector call and replacing its whole text.
 */
#include "NSUITextViewTakesStringValue.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUITextViewTakesStringValue);

NSUITextViewTakesStringValue::NSUITextViewTakesStringValue(QWidget *parent) : NSTextView(parent) {}

NSUITextViewTakesStringValue::~NSUITextViewTakesStringValue() = default;

void NSUITextViewTakesStringValue::takeStringValueFrom(QObject *sender) {
    setStringValue(performSelector(sender, "stringValue").toString());
}
