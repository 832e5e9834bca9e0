/*
 * Supplies the platform's black as a new view's glossy colour and registers the class by name.
 */
#include "NSUIBlackGlossyView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIBlackGlossyView);

NSUIBlackGlossyView::NSUIBlackGlossyView(QWidget *parent)
    : NSUIGlossetteGlossyView(defaultGlossyColor(), parent) {}

QColor NSUIBlackGlossyView::defaultGlossyColor() { return PlatformColors::black(); }
