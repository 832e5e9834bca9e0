/*
 * Registers the class and answers 640 × 480 pixels as the default composite size; everything else
 * is inherited from NSUIMaskInstance.
 */
#include "NSUIMaskInstance640x480.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIMaskInstance640x480);

NSUIMaskInstance640x480::NSUIMaskInstance640x480(QWidget *parent) : NSUIMaskInstance(parent) {}

NSUIMaskInstance640x480::~NSUIMaskInstance640x480() = default;

CGSize NSUIMaskInstance640x480::defaultMaskInstanceSizePixels() const { return CGSizeMake(640, 480); }
