/*
 * Registers the class by name; construction goes straight to the base class.
 */
#include "NSUIMaskInstance.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIMaskInstance);

NSUIMaskInstance::NSUIMaskInstance(QWidget *parent) : NSUIMaskControllerMaskInstance(parent) {}

NSUIMaskInstance::~NSUIMaskInstance() = default;
