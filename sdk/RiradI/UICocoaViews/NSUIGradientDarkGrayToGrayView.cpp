/*
 * A gradient view filled from the platform's dark grey at the bottom edge to its grey at the top,
 * registered by name.
 */
#include "NSUIGradientDarkGrayToGrayView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIGradientDarkGrayToGrayView);

// Unqualified names here find this class's own statics, which hide the base's.
NSUIGradientDarkGrayToGrayView::NSUIGradientDarkGrayToGrayView(QWidget *parent)
    : NSUIGradientView(gradientStartingColor(), gradientEndingColor(), parent) {}

QColor NSUIGradientDarkGrayToGrayView::gradientStartingColor() { return PlatformColors::darkGray(); }
QColor NSUIGradientDarkGrayToGrayView::gradientEndingColor() { return PlatformColors::gray(); }
