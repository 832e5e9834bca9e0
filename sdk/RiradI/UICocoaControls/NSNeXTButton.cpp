/*
 * An NSButton subclass with no members beyond its constructor and destructor.
 */
#include "NSNeXTButton.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSNeXTButton);

NSNeXTButton::NSNeXTButton(QWidget *parent) : NSButton(parent) {}
NSNeXTButton::~NSNeXTButton() = default;
