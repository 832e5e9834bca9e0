/*
 * A gradient view filled from the platform's black at the bottom edge to its dark grey at the top,
 * registered by name.
 */
#include "NSUIGradientBlackToDarkGrayView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIGradientBlackToDarkGrayView);

// Unqualified names here find this class's own statics, which hide the base's.
NSUIGradientBlackToDarkGrayView::NSUIGradientBlackToDarkGrayView(QWidget *parent)
    : NSUIGradientView(gradientStartingColor(), gradientEndingColor(), parent) {}

QColor NSUIGradientBlackToDarkGrayView::gradientStartingColor() { return PlatformColors::black(); }
QColor NSUIGradientBlackToDarkGrayView::gradientEndingColor() { return PlatformColors::darkGray(); }
