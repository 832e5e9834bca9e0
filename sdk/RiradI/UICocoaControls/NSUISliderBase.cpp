/*
 * Keeps the style's palette from construction and builds the shown palette from it on each tint
 * change, so the highlight follows only the latest tint.
 */
#include "NSUISliderBase.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUISliderBase);

NSUISliderBase::NSUISliderBase(QWidget *parent) : NSSlider(parent), mStylePalette(palette()) {
    initCellAttributes();
}

NSUISliderBase::~NSUISliderBase() = default;

bool NSUISliderBase::acceptsFirstMouse(QMouseEvent *) const { return true; }

QColor NSUISliderBase::highlightForTint(int tint) {
    switch (tint) {
    case NSBlueControlTint: return QColor(0, 122, 255);
    case NSGraphiteControlTint: return QColor(142, 142, 147);
    case NSClearControlTint: return QColor(0, 0, 0, 0);
    default: return QColor();
    }
}

void NSUISliderBase::setControlTint(int tint) {
    mControlTint = tint;
    // The copy starts from the style's palette each time, so going back to the default tint (an
    // invalid colour) restores the style's own highlight.
    QPalette shown = mStylePalette;
    if (const QColor highlight = highlightForTint(tint); highlight.isValid()) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            shown.setColor(group, QPalette::Highlight, highlight);
    }
    setPalette(shown);
    update();
}
