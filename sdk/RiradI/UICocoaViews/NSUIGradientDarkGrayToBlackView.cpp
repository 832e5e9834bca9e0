/*
 * A gradient view filled from the platform's dark grey at the bottom edge to its black at the top,
 * registered by name.
 */
#include "NSUIGradientDarkGrayToBlackView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIGradientDarkGrayToBlackView);

// Unqualified names here find this class's own statics, which hide the base's.
NSUIGradientDarkGrayToBlackView::NSUIGradientDarkGrayToBlackView(QWidget *parent)
    : NSUIGradientView(gradientStartingColor(), gradientEndingColor(), parent) {}

QColor NSUIGradientDarkGrayToBlackView::gradientStartingColor() { return PlatformColors::darkGray(); }
QColor NSUIGradientDarkGrayToBlackView::gradientEndingColor() { return PlatformColors::black(); }
