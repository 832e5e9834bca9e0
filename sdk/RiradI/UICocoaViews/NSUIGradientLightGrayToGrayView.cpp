/*
 * A gradient view filled from the platform's light grey at the bottom edge to its grey at the top,
 * registered by name.
 */
#include "NSUIGradientLightGrayToGrayView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIGradientLightGrayToGrayView);

// Unqualified names here find this class's own statics, which hide the base's.
NSUIGradientLightGrayToGrayView::NSUIGradientLightGrayToGrayView(QWidget *parent)
    : NSUIGradientView(gradientStartingColor(), gradientEndingColor(), parent) {}

QColor NSUIGradientLightGrayToGrayView::gradientStartingColor() { return PlatformColors::lightGray(); }
QColor NSUIGradientLightGrayToGrayView::gradientEndingColor() { return PlatformColors::gray(); }
