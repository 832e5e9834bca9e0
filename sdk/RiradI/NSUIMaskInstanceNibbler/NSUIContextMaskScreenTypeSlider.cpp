/*
 * A mask designer slider for the screen type. awakeFromNib sets its ticks and maximum, and
 * screenType clamps the value, so 25 reads as 19 and -3 reads as 0.
 */
#include "NSUIContextMaskScreenTypeSlider.h"

#include <Foundation/NSObjCRuntime.h>

#include <algorithm>

NS_REGISTER_CLASS(NSUIContextMaskScreenTypeSlider);

NSUIContextMaskScreenTypeSlider::NSUIContextMaskScreenTypeSlider(QWidget *parent) : NSUIGraphiteSlider(parent) {}

NSUIContextMaskScreenTypeSlider::~NSUIContextMaskScreenTypeSlider() = default;

void NSUIContextMaskScreenTypeSlider::awakeFromNib() {
    setNumberOfTickMarks(kTickMarks);
    setMaxValue(kMaximum);
}

int NSUIContextMaskScreenTypeSlider::screenType() const {
    return std::clamp(intValue(), 0, kMaximum);
}
