/*
 * Registers NSUIMaskReference by name so nibs can create it; construction only passes the parent
 * on.
 */
#include "NSUIMaskReference.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIMaskReference);

NSUIMaskReference::NSUIMaskReference(QWidget *parent) : NSUIMaskControllerMaskReference(parent) {}

NSUIMaskReference::~NSUIMaskReference() = default;
