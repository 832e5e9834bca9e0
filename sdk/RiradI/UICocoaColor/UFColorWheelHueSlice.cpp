/*
 * Models one wedge of the colour wheel by its two polar end points, and derives from them the
 * wedge's hue, its greyscale variant, a hit test and a drawable path. Every geometric result goes
 * through the same sin/cos mapping and is placed in a rectangle by translateUnitPoint, so hit
 * testing, colour and drawing agree on where angle 0 lies.
 */
#include "UFColorWheelHueSlice.h"

#include <algorithm>
#include <cmath>

namespace {

CGPoint UnitPointOfPolar(float r, float theta) {
    return CGPointMake(static_cast<CGFloat>(r * std::sin(theta)), static_cast<CGFloat>(r * std::cos(theta)));
}

}  // namespace

CGPoint UFColorWheelHueSlice::from() const { return UnitPointOfPolar(mFrom.r, mFrom.theta); }
CGPoint UFColorWheelHueSlice::to() const { return UnitPointOfPolar(mTo.r, mTo.theta); }

// For a slice from 0 to 1.047 this gives 0.524, and colorHueNormalValue then gives 0.083.
float UFColorWheelHueSlice::centerAngleRadians() const { return (mFrom.theta + mTo.theta) * 0.5f; }

float UFColorWheelHueSlice::colorHueNormalValue() const { return centerAngleRadians() / kUFColorWheelTwoPi; }

QColor UFColorWheelHueSlice::colorHue() const { return colorHueWithBrightness(1.0f, 1.0f); }

QColor UFColorWheelHueSlice::colorHueWithBrightness(float brightness, float saturation) const {
    // Qt wants every component in [0, 1]; a hue of a whole turn is the hue 0.
    const float hue = std::fmod(std::clamp(colorHueNormalValue(), 0.0f, 1.0f), 1.0f);
    return QColor::fromHsvF(hue, std::clamp(saturation, 0.0f, 1.0f), std::clamp(brightness, 0.0f, 1.0f), 1.0f);
}

QColor UFColorWheelHueSlice::desaturatedColorHue() const {
    // Slices later round the wheel get brighter greys: with six slices, the last slice's centre at
    // 5.760 gives 0.917.
    return QColor::fromHsvF(0.0f, 0.0f, std::clamp(colorHueNormalValue(), 0.0f, 1.0f), 1.0f);
}

float UFColorWheelHueSlice::hitTestAngleNormal() const { return mTo.theta / kUFColorWheelTwoPi; }

bool UFColorWheelHueSlice::hitTestWithUnitPolarPoint(UFPolarPoint point) const {
    // Only the angle is compared; a point beyond the rim still hits.
    return point.theta / kUFColorWheelTwoPi < hitTestAngleNormal();
}

CGPoint UFColorWheelHueSlice::translateUnitPoint(CGPoint unit, CGRect rect) {
    return CGPointMake((unit.x + 0.5) * rect.size.width + rect.origin.x,
                       (unit.y + 0.5) * rect.size.height + rect.origin.y);
}

UFPath UFColorWheelHueSlice::bezierPathWithinRect(CGRect rect, bool selected) const {
    // The selected wedge's radius grows from 0.5 to 0.525, so it stands slightly proud of its
    // neighbours.
    const float scale = selected ? 1.05f : 1.0f;
    // Unit (0, 0) maps to the middle of the rectangle.
    const CGPoint centre = translateUnitPoint(CGPointMake(0, 0), rect);
    const CGPoint from = translateUnitPoint(UnitPointOfPolar(mFrom.r * scale, mFrom.theta), rect);
    const CGPoint to = translateUnitPoint(UnitPointOfPolar(mTo.r * scale, mTo.theta), rect);
    CGMutablePathRef path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, centre.x, centre.y);
    CGPathAddLineToPoint(path, nullptr, from.x, from.y);
    CGPathAddLineToPoint(path, nullptr, to.x, to.y);
    CGPathAddLineToPoint(path, nullptr, centre.x, centre.y);
    CGPathCloseSubpath(path);
    return UFPath::adopt(path);
}
