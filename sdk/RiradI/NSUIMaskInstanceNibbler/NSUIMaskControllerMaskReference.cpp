/*
 * Lets a mask controller drive a composite set from outside. With none set, compositeMask falls
 * back to the shared null composite, so each pixel operation reports and refuses instead of
 * touching a null pointer.
 */
#include "NSUIMaskControllerMaskReference.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIMaskControllerMaskReference);

NSUIMaskControllerMaskReference::NSUIMaskControllerMaskReference(QWidget *parent) : NSUIMaskController(parent) {}

NSUIMaskControllerMaskReference::~NSUIMaskControllerMaskReference() = default;

CoreGraphics::CompositeMask *NSUIMaskControllerMaskReference::compositeMask() {
    return _CompositeMaskPtr != nullptr ? _CompositeMaskPtr : &sharedNullCompositeMask();
}

void NSUIMaskControllerMaskReference::awakeFromNib() {
    NSUIMaskController::awakeFromNib();
    isContextConstructed();
}
