/*
 * A mask designer slider for the shape type. awakeFromNib sets its ticks and maximum, and
 * shapeType clamps the value, so 30 reads as 18 and -3 reads as 0.
 */
#include "NSUIContextMaskShapeTypeSlider.h"

#include <Foundation/NSObjCRuntime.h>

#include <algorithm>

NS_REGISTER_CLASS(NSUIContextMaskShapeTypeSlider);

NSUIContextMaskShapeTypeSlider::NSUIContextMaskShapeTypeSlider(QWidget *parent) : NSUIGraphiteSlider(parent) {}

NSUIContextMaskShapeTypeSlider::~NSUIContextMaskShapeTypeSlider() = default;

void NSUIContextMaskShapeTypeSlider::awakeFromNib() {
    setNumberOfTickMarks(kTickMarks);
    setMaxValue(kMaximum);
}

int NSUIContextMaskShapeTypeSlider::shapeType() const {
    return std::clamp(intValue(), 0, kMaximum);
}
