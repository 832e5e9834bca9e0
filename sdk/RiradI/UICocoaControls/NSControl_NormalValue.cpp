/*
 * Maps controls to and from a normal value in [0, 1]. Sliders convert linearly between their
 * minimum and maximum; other controls are reached through their own normalValue methods, through
 * performSelector, or through key-value coding. The inverse and param variants are built on
 * normalValue and setNormalValue, so every path ends in the same clamping and slider conversion.
 */
#include "NSControl_NormalValue.h"

#include "NSSlider.h"

#include <RiradI/CocoaFoundation/NSStringNumberValues.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

#include <cmath>

double NSControl_ClampNormalValue(double normalValue) {
    // Narrowing to float comes first, so a double beyond float range becomes infinity and then
    // clamps to 1.0.
    const float narrowed = static_cast<float>(normalValue);
    // NaN fails every comparison, so it lands here and becomes 0.
    if (!(narrowed >= 0.0f)) return 0.0;  // below 0, and NaN
    if (narrowed > 1.0f) return 1.0;
    return narrowed;
}

double NSSlider_NormalValueFromValue(const NSSlider *slider, double value) {
    const double minValue = slider->minValue();
    const double maxValue = slider->maxValue();
    const double range = maxValue - minValue;
    // An empty range, where minimum equals maximum, returns 0 instead of dividing by zero.
    if (range == 0.0) return 0.0;
    // With minimum 10 and maximum 30, a value of 15 gives 0.25. Values outside the range are not
    // clamped here.
    double normalValue = (value - minValue) / range;
    // A range wider than the largest double: the same quotient of halves.
    if (!std::isfinite(range)) normalValue = (value / 2 - minValue / 2) / (maxValue / 2 - minValue / 2);
    // A quotient that still comes out infinite or NaN is reported as 0.
    return std::isfinite(normalValue) ? normalValue : 0.0;
}

void NSSlider_SetNormalValue(QObject *control, double normalValue) {
    auto *slider = qobject_cast<NSSlider *>(control);
    // Anything that is not a slider is rejected without changing a value.
    if (!VERIFY_TEXT(slider != nullptr, " code : slider")) return;
    const double n = NSControl_ClampNormalValue(normalValue);
    const double minValue = slider->minValue();
    const double maxValue = slider->maxValue();
    // With minimum 10 and maximum 30, n of 0.25 sets 15. Because n is clamped first, the value
    // never leaves the slider's range.
    double value = (maxValue - minValue) * n + minValue;
    // A range wider than the largest double: the same point, weighted from both ends.
    if (!std::isfinite(value)) value = minValue * (1.0 - n) + maxValue * n;
    slider->setDoubleValue(value);
}

double NSSlider_GetNormalValue(QObject *control) {
    auto *slider = qobject_cast<NSSlider *>(control);
    // A non-slider reads as the midpoint, 0.5.
    if (!VERIFY_TEXT(slider != nullptr, " code : slider")) return 0.5;
    return NSSlider_NormalValueFromValue(slider, slider->doubleValue());
}

namespace NormalValue {

double normalValue(QObject *control) {
    if (auto *slider = qobject_cast<NSSlider *>(control)) return slider->normalValue();
    // A result that does not convert to a number reads as 0.
    return performSelector(control, "normalValue").toDouble();
}

void setNormalValue(QObject *control, double normalValue) {
    if (auto *slider = qobject_cast<NSSlider *>(control)) {
        slider->setNormalValue(normalValue);
        return;
    }
    // This null check sits after the slider cast, which already returns null for a null control.
    if (control == nullptr) return;
    if (respondsToSelector(control, "setNormalValue")) {
        performSelector(control, "setNormalValue", normalValue);
        return;
    }
    // The last resort sets "normalValue" by key-value coding.
    NSKeyValueCoding::setValueForKey(control, normalValue, QStringLiteral("normalValue"));
}

void takeNormalValueFrom(QObject *control, QObject *sender) {
    if (sender == nullptr) return;
    // The sender is tried as a normal-value source first, then as doubleValue, then as floatValue.
    // A sender with none of these leaves the control unchanged.
    if (qobject_cast<NSSlider *>(sender) != nullptr || respondsToSelector(sender, "normalValue"))
        setNormalValue(control, normalValue(sender));
    else if (respondsToSelector(sender, "doubleValue"))
        setNormalValue(control, performSelector(sender, "doubleValue").toDouble());
    else if (respondsToSelector(sender, "floatValue"))
        setNormalValue(control, performSelector(sender, "floatValue").toFloat());
}

// A control at 0.25 reads as 0.75.
double inverseNormalValue(QObject *control) { return 1.0 - normalValue(control); }

void setInverseNormalValue(QObject *control, double inverseNormalValue) {
    setNormalValue(control, 1.0 - inverseNormalValue);
}

QVariant normalParam(QObject *control) {
    const float value = static_cast<float>(normalValue(control));
    // The value is narrowed to float, and a non-finite result is reported as 0.
    return QVariant(std::isfinite(value) ? value : 0.0f);
}

void setNormalParam(QObject *control, const QVariant &normalParam) {
    // A nil param sets the control to 0.
    const float value = NSKeyValueCoding::isNil(normalParam)
                            ? 0.0f
                            : static_cast<float>(NSStringNumberValues::variantDoubleValue(normalParam));
    setNormalValue(control, value);
}

}  // namespace NormalValue

namespace RadialSliderDeltaValue {

double radialSliderOffsetDegrees(QObject *control) {
    if (auto *slider = qobject_cast<NSSlider *>(control)) return slider->radialSliderOffsetDegrees();
    if (respondsToSelector(control, "radialSliderOffsetDegrees"))
        return performSelector(control, "radialSliderOffsetDegrees").toDouble();
    // A control that answers neither call has an offset of 0.
    return 0.0;
}

}  // namespace RadialSliderDeltaValue
