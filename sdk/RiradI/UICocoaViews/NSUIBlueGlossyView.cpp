/*
 * Supplies the platform's blue as a new view's glossy colour and registers the class by name.
 */
#include "NSUIBlueGlossyView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIBlueGlossyView);

NSUIBlueGlossyView::NSUIBlueGlossyView(QWidget *parent)
    : NSUIGlossetteGlossyView(defaultGlossyColor(), parent) {}

QColor NSUIBlueGlossyView::defaultGlossyColor() { return PlatformColors::blue(); }
