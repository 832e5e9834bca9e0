/*
 * A gradient view filled from the platform's dark grey at the bottom edge to its light grey at the
 * top, registered by name.
 */
#include "NSUIGradientDarkGrayToLightGrayView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIGradientDarkGrayToLightGrayView);

// Unqualified names here find this class's own statics, which hide the base's.
NSUIGradientDarkGrayToLightGrayView::NSUIGradientDarkGrayToLightGrayView(QWidget *parent)
    : NSUIGradientView(gradientStartingColor(), gradientEndingColor(), parent) {}

QColor NSUIGradientDarkGrayToLightGrayView::gradientStartingColor() { return PlatformColors::darkGray(); }
QColor NSUIGradientDarkGrayToLightGrayView::gradientEndingColor() { return PlatformColors::lightGray(); }
