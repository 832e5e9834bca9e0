/*
 * A gradient view filled from the platform's grey at the bottom edge to its dark grey at the top,
 * registered by name.
 */
#include "NSUIGradientGrayToDarkGrayView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIGradientGrayToDarkGrayView);

// Unqualified names here find this class's own statics, which hide the base's.
NSUIGradientGrayToDarkGrayView::NSUIGradientGrayToDarkGrayView(QWidget *parent)
    : NSUIGradientView(gradientStartingColor(), gradientEndingColor(), parent) {}

QColor NSUIGradientGrayToDarkGrayView::gradientStartingColor() { return PlatformColors::gray(); }
QColor NSUIGradientGrayToDarkGrayView::gradientEndingColor() { return PlatformColors::darkGray(); }
