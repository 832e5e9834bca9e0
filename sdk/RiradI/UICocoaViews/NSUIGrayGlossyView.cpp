/*
 * A glossy view whose default colour is the platform's grey, registered so a .ui file can make it
 * by name.
 */
#include "NSUIGrayGlossyView.h"

#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIGrayGlossyView);

NSUIGrayGlossyView::NSUIGrayGlossyView(QWidget *parent)
    : NSUIGlossetteGlossyView(defaultGlossyColor(), parent) {}

// Hides the base's static; the constructor above resolves the unqualified name to this one.
QColor NSUIGrayGlossyView::defaultGlossyColor() { return PlatformColors::gray(); }
