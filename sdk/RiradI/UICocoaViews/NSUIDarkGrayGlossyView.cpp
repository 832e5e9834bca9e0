/*
 * Supplies the platform's dark grey as a new view's glossy colour and registers the class by name.
 */
#include "NSUIDarkGrayGlossyView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIDarkGrayGlossyView);

NSUIDarkGrayGlossyView::NSUIDarkGrayGlossyView(QWidget *parent)
    : NSUIGlossetteGlossyView(defaultGlossyColor(), parent) {}

QColor NSUIDarkGrayGlossyView::defaultGlossyColor() { return PlatformColors::darkGray(); }
