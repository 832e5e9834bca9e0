/*
 * A gradient view filled from the platform's light grey at the bottom edge to its dark grey at the
 * top, registered by name.
 */
#include "NSUIGradientLightGrayToDarkGrayView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIGradientLightGrayToDarkGrayView);

// Unqualified names here find this class's own statics, which hide the base's.
NSUIGradientLightGrayToDarkGrayView::NSUIGradientLightGrayToDarkGrayView(QWidget *parent)
    : NSUIGradientView(gradientStartingColor(), gradientEndingColor(), parent) {}

QColor NSUIGradientLightGrayToDarkGrayView::gradientStartingColor() { return PlatformColors::lightGray(); }
QColor NSUIGradientLightGrayToDarkGrayView::gradientEndingColor() { return PlatformColors::darkGray(); }
