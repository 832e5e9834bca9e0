/*
 * A gradient view filled from the platform's grey at the bottom edge to its light grey at the top,
 * registered by name.
 */
#include "NSUIGradientGrayToLightGrayView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIGradientGrayToLightGrayView);

// Unqualified names here find this class's own statics, which hide the base's.
NSUIGradientGrayToLightGrayView::NSUIGradientGrayToLightGrayView(QWidget *parent)
    : NSUIGradientView(gradientStartingColor(), gradientEndingColor(), parent) {}

QColor NSUIGradientGrayToLightGrayView::gradientStartingColor() { return PlatformColors::gray(); }
QColor NSUIGradientGrayToLightGrayView::gradientEndingColor() { return PlatformColors::lightGray(); }
