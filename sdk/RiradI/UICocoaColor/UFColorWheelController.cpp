/*
 * Keeps the colour wheel's slices, selected slice and hue marks, turns them into the three scheme
 * colours, and draws the wheel. Changing the slice count, the selection or the colour scheme goes
 * through queueColorWheelChanged, which runs actionColorWheelChanged on the main queue. That
 * method picks the update for the hue combination. Each update first sets the dominant hue from
 * the selected slice, then derives marks 1 and 2 from its angle, and pushes the colours into the
 * attached scheme controller when there is one. The delegate is called on a later main-queue turn
 * and colorChangedCount goes up by one. Drawing reads the same slices and marks, so it shows what
 * the last recomputation left.
 */
#include "UFColorWheelController.h"

#include "UFColorSchemeController.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <cmath>

NS_REGISTER_CLASS(UFColorWheelController);

namespace {

constexpr float kPi = 3.1415927f;

// Radii of the hue marks, and how far out they sit.
constexpr CGFloat kDominantMarkRadius = 6.6666;
constexpr CGFloat kOtherMarkRadius = 3.3333;
constexpr float kMarkDistance = 0.333f;

float Clamp(float value, float low, float high) { return std::clamp(value, low, high); }

// The hue of a colour as a value in [0, 1]; greys have hue 0.
float HueComponent(const QColor &color) { return Clamp(static_cast<float>(color.hsvHueF()), 0.0f, 1.0f); }

// Qt wants a hue below a whole turn.
QColor HsbColor(float hue, float saturation, float brightness, float alpha) {
    // A hue of exactly 1.0 becomes 0.0, the same red, instead of being passed on as a whole turn.
    return QColor::fromHsvF(std::fmod(Clamp(hue, 0.0f, 1.0f), 1.0f), saturation, brightness, alpha);
}

}  // namespace

UFColorWheelController::UFColorWheelController(QObject *parent) : NSObject(parent) {
    // This also queues a first recomputation. With no slice selected yet, it builds the scheme
    // around angle 0.
    setNumberOfSlices(6);
    resetHueSelectionArray();
}

UFColorWheelController::~UFColorWheelController() = default;

UFColorSchemeController *UFColorWheelController::outletColorSchemeController() const { return mColorScheme.data(); }

void UFColorWheelController::setOutletColorSchemeController(UFColorSchemeController *controller) {
    mColorScheme = controller;
}

void UFColorWheelController::queueColorWheelChanged() {
    // The guard lets the queued block do nothing if the controller is destroyed before the main
    // queue runs it.
    QPointer<UFColorWheelController> guarded(this);
    dispatch_async(dispatch_get_main_queue(), [guarded] {
        if (!guarded.isNull()) guarded->actionColorWheelChanged(guarded.data());
    });
}

// ---- Slices -------------------------------------------------------------------------------

void UFColorWheelController::setNumberOfSlices(uint n) {
    // Fewer than three slices are raised to three: 2 gives 3 and 0 gives 3.
    const uint count = std::max(n, 3u);
    std::vector<UFColorWheelHueSlice> slices;
    slices.reserve(count);
    // Slice k runs from (k−1)·2π/count to k·2π/count at the rim radius 0.5. With six slices, slice
    // index 0 spans 0 to 1.047 and has its centre at 0.524, which is hue 0.083.
    for (uint k = 1; k <= count; ++k)
        slices.push_back(UFColorWheelHueSlice::hueSliceFromPolar(
            {0.5f, static_cast<float>(k - 1) * kUFColorWheelTwoPi / static_cast<float>(count)},
            {0.5f, static_cast<float>(k) * kUFColorWheelTwoPi / static_cast<float>(count)}));
    setHueSlices(std::move(slices));
    queueColorWheelChanged();
}

void UFColorWheelController::setHueSlices(std::vector<UFColorWheelHueSlice> slices) {
    mHueSlices = std::move(slices);
    emit hueSlicesChanged();
}

float UFColorWheelController::hueSliceWidthRadians() const {
    return kUFColorWheelTwoPi / static_cast<float>(numberOfSlices());
}

// ---- Selection ----------------------------------------------------------------------------

void UFColorWheelController::setSelectedSliceIndex(uint index) {
    if (index != mSelectedSliceIndex) {
        mSelectedSliceIndex = index;
        emit selectedSliceIndexChanged();
    }
    // The recomputation is queued even when the index is unchanged, so clicking the already
    // selected slice still refreshes the colours and the delegate.
    queueColorWheelChanged();
}

const UFColorWheelHueSlice *UFColorWheelController::selectedSlice() const {
    // kNoSelectedSlice, and any index left past the end after the slice count shrinks, both read
    // as no selection.
    if (mSelectedSliceIndex == kNoSelectedSlice || mSelectedSliceIndex >= mHueSlices.size()) return nullptr;
    return &mHueSlices[mSelectedSliceIndex];
}

float UFColorWheelController::selectedColorHueAngleRadians() const {
    const UFColorWheelHueSlice *slice = selectedSlice();
    return slice != nullptr ? slice->centerAngleRadians() : 0.0f;
}

// ---- Recomputing the colours --------------------------------------------------------------

void UFColorWheelController::actionColorWheelChanged(QObject *) {
    // An unknown combination leaves the colours and marks as they are, but the delegate is still
    // told and the count still rises.
    switch (mHueCombination) {
    case kHueCombinationAnalogous: updateAnalagousColorHueSelection(); break;
    case kHueCombinationTriadic: updateTriadicColorHueSelection(); break;
    case kHueCombinationComplementary: updateComplementaryColorHueSelection(); break;
    case kHueCombinationSplitComplementary: updateSplitComplementaryColorHueSelection(); break;
    case kHueCombinationBlackAndWhite: updateBlackAndWhiteColorHueSelection(); break;
    default: break;
    }
    if (QObject *delegate = mDelegate.data();
        delegate != nullptr && ::respondsToSelector(delegate, "colorWheelControllerDidChange")) {
        QPointer<QObject> guardedDelegate(delegate);
        QPointer<UFColorWheelController> guarded(this);
        // Both the delegate and the controller may go away before this later turn, so each is
        // checked again inside the block.
        dispatch_async(dispatch_get_main_queue(), [guardedDelegate, guarded] {
            if (guardedDelegate.isNull() || guarded.isNull()) return;
            ::performSelector(guardedDelegate.data(), "colorWheelControllerDidChange",
                            QVariant::fromValue<QObject *>(guarded.data()));
        });
    }
    // This always adds one, so observers of colorChangedCount see every recomputation even when
    // none of the colours changed.
    setColorChangedCount(mColorChangedCount + 1);
}

void UFColorWheelController::updateSelectedDominantColorHue() {
    // The marks are reset to three zeros first because setCenterAngleRadians only writes marks
    // that exist. A two-colour scheme earlier erased mark 2, and without this reset a tertiary
    // angle would be lost.
    resetHueSelectionArray();
    const float angle = selectedColorHueAngleRadians();
    mSelectedHues[0] = angle;
    // The dominant mark keeps the raw angle, while the colour uses the angle wrapped into a hue in
    // [0, 1).
    if (mColorScheme) mColorScheme->setDominantColor(dominantHueColorWithHueNormalValue(hueValueFromHueColorAngleRadians(angle)));
}

void UFColorWheelController::updateSecondaryColorAngleRadians(float angle) {
    setCenterAngleRadians(angle, 1);
    if (mColorScheme)
        mColorScheme->setSecondaryColor(secondaryHueColorWithHueNormalValue(hueValueFromHueColorAngleRadians(angle)));
}

void UFColorWheelController::updateTertiaryColorAngleRadians(float angle) {
    setCenterAngleRadians(angle, 2);
    if (mColorScheme)
        mColorScheme->setTertiaryColor(secondaryHueColorWithHueNormalValue(hueValueFromHueColorAngleRadians(angle)));
}

void UFColorWheelController::updateAnalagousColorHueSelection() {
    updateSelectedDominantColorHue();
    const float theta = selectedColorHueAngleRadians();
    const float width = hueSliceWidthRadians();
    // With six slices and slice 0 selected, θ is 0.524 and the width is 1.047. The secondary angle
    // is −0.524, which gives hue 0.917; the tertiary angle is 1.571, which gives hue 0.25.
    updateSecondaryColorAngleRadians(theta - width);
    updateTertiaryColorAngleRadians(theta + width);
}

void UFColorWheelController::updateTriadicColorHueSelection() {
    updateSelectedDominantColorHue();
    const float theta = selectedColorHueAngleRadians();
    // With θ at 0.524, the secondary angle is −1.571, which wraps to hue 0.75, and the tertiary
    // angle is 2.618, which gives hue 0.417.
    updateSecondaryColorAngleRadians(theta - kThirdOfATurn);
    updateTertiaryColorAngleRadians(theta + kThirdOfATurn);
}

void UFColorWheelController::updateComplementaryColorHueSelection() {
    updateSelectedDominantColorHue();
    // The secondary hue is directly opposite the dominant one.
    updateSecondaryColorAngleRadians(selectedColorHueAngleRadians() - kPi);
    // Dropping mark 2 leaves two dots on the wheel; the third colour is the grey from the grey
    // level, not a hue.
    if (mSelectedHues.size() > 2) mSelectedHues.erase(mSelectedHues.begin() + 2);
    if (mColorScheme) mColorScheme->setTertiaryColor(userSelectedHueComplementaryColorForTwoColorSchemes());
}

void UFColorWheelController::updateSplitComplementaryColorHueSelection() {
    updateSelectedDominantColorHue();
    const float theta = selectedColorHueAngleRadians();
    const float width = hueSliceWidthRadians();
    // Two hues sit either side of the opposite point, one slice width apart. With θ at 0.524 and
    // width 1.047, the secondary angle is 2.618 (hue 0.417) and the tertiary angle is 4.712 (hue
    // 0.75).
    updateSecondaryColorAngleRadians(theta + kPi - width);
    updateTertiaryColorAngleRadians(theta + kPi + width);
}

void UFColorWheelController::updateBlackAndWhiteColorHueSelection() {
    updateSelectedDominantColorHue();
    updateSecondaryColorAngleRadians(selectedColorHueAngleRadians() - kPi);
    // As in the complementary scheme, only two marks remain and the third colour is the grey
    // level. Here the first two colours also pass through the black-and-white transform.
    if (mSelectedHues.size() > 2) mSelectedHues.erase(mSelectedHues.begin() + 2);
    if (mColorScheme) mColorScheme->setTertiaryColor(userSelectedHueComplementaryColorForTwoColorSchemes());
}

// ---- Marks --------------------------------------------------------------------------------

void UFColorWheelController::setCenterAngleRadians(float angle, uint index) {
    // Writes to index 3 and above are ignored, as are writes to marks that were erased.
    if (index <= 2 && index < mSelectedHues.size()) mSelectedHues[index] = angle;
}

void UFColorWheelController::resetHueSelectionArray() { mSelectedHues.assign(3, 0.0f); }

// ---- Colours ------------------------------------------------------------------------------

float UFColorWheelController::hueValueFromHueColorAngleRadians(float angle) {
    // The angle is wrapped only once: −0.524 becomes 5.760 (hue 0.917) and 7.0 becomes 0.717 (hue
    // 0.114). Angles further than one turn outside the range stay outside [0, 2π).
    if (angle < 0.0f)
        angle += kUFColorWheelTwoPi;
    else if (angle >= kUFColorWheelTwoPi)
        angle -= kUFColorWheelTwoPi;
    return angle / kUFColorWheelTwoPi;
}

float UFColorWheelController::colorBrightness() const { return Clamp(1.0f - mContrast, 0.0f, 1.0f); }

float UFColorWheelController::colorSaturation() const { return Clamp(mContrast, 0.0f, 1.0f); }

QColor UFColorWheelController::dominantHueColorWithHueNormalValue(float hue) const {
    // The dominant colour adds 0.5 to both values; the secondary colour subtracts them from 1.5.
    // At contrast 0.5 both colours come out at 1.0 and 1.0. At contrast 0.8 the dominant colour
    // has saturation 1.0 and brightness 0.7, and the secondary colour has saturation 0.7 and
    // brightness 1.0. Neither value ever drops below 0.33.
    const float saturation = Clamp(colorSaturation() + 0.5f, 0.33f, 1.0f);
    const float brightness = Clamp(colorBrightness() + 0.5f, 0.33f, 1.0f);
    return transformColorBlackAndWhite(HsbColor(hue, saturation, brightness, 1.0f));
}

QColor UFColorWheelController::secondaryHueColorWithHueNormalValue(float hue) const {
    const float saturation = Clamp(1.5f - colorSaturation(), 0.33f, 1.0f);
    const float brightness = Clamp(1.5f - colorBrightness(), 0.33f, 1.0f);
    return transformColorBlackAndWhite(HsbColor(hue, saturation, brightness, 1.0f));
}

QColor UFColorWheelController::transformColorBlackAndWhite(const QColor &color) const {
    if (mHueCombination != kHueCombinationBlackAndWhite) return color;
    // In this scheme a colour of hue 0.25 becomes a grey of brightness 0.25, and its alpha is
    // kept.
    return QColor::fromHsvF(0.0f, 0.01f, HueComponent(color), color.alphaF());
}

QColor UFColorWheelController::userSelectedHueComplementaryColorForTwoColorSchemes() const {
    return QColor::fromHsvF(0.0f, 0.0f, Clamp(mGreyLevel, 0.0f, 1.0f), 1.0f);
}

// ---- The scheme ---------------------------------------------------------------------------

void UFColorWheelController::setHueCombination(uint combination) {
    if (combination == mHueCombination) return;
    mHueCombination = combination;
    emit hueCombinationChanged();
}

void UFColorWheelController::setColorScheme(uint scheme) {
    setHueCombination(scheme);
    // setHueCombination on its own does not recompute the colours; this setter adds the queued
    // recomputation.
    queueColorWheelChanged();
}

QString UFColorWheelController::schemeSummary() const {
    switch (mHueCombination) {
    case kHueCombinationAnalogous: return QStringLiteral("Analogous");
    case kHueCombinationTriadic: return QStringLiteral("Triadic");
    case kHueCombinationComplementary: return QStringLiteral("Complementary");
    case kHueCombinationSplitComplementary: return QStringLiteral("Split");
    case kHueCombinationBlackAndWhite: return QStringLiteral("Black & White");
    // Any value outside the five combinations is summarised as "ColorWheel".
    default: return QStringLiteral("ColorWheel");
    }
}

bool UFColorWheelController::needsDesaturatedColorWheel() const {
    return mHueCombination == kHueCombinationBlackAndWhite;
}

bool UFColorWheelController::needsBlackWhiteGreyControl() const {
    return mHueCombination == kHueCombinationComplementary || mHueCombination == kHueCombinationBlackAndWhite;
}

bool UFColorWheelController::needsColorContrastControl() const {
    return mHueCombination != kHueCombinationBlackAndWhite;
}

QSet<QString> UFColorWheelController::keyPathsForValuesAffectingValueForKey(const QString &key) const {
    // The three needs* flags are derived from hueCombination, so observers of any of them are told
    // when the combination changes. Every other key is left to NSObject.
    if (key == QLatin1String("needsDesaturatedColorWheel") || key == QLatin1String("needsBlackWhiteGreyControl") ||
        key == QLatin1String("needsColorContrastControl"))
        return {QStringLiteral("hueCombination")};
    return NSObject::keyPathsForValuesAffectingValueForKey(key);
}

void UFColorWheelController::setColorSchemeContrastNormalValue(float value) {
    if (value == mContrast) return;
    // Changing the contrast, or the grey level below, does not queue a recomputation. The scheme
    // colours pick up the new value at the next actionColorWheelChanged.
    mContrast = value;
    emit colorSchemeContrastNormalValueChanged();
}

void UFColorWheelController::setColorSchemeGreyLevelNormalValue(float value) {
    if (value == mGreyLevel) return;
    mGreyLevel = value;
    emit colorSchemeGreyLevelNormalValueChanged();
}

void UFColorWheelController::setColorChangedCount(uint count) {
    if (count == mColorChangedCount) return;
    mColorChangedCount = count;
    emit colorChangedCountChanged();
}

// ---- Hit testing and drawing --------------------------------------------------------------

uint UFColorWheelController::sliceIndexFromHitTestAtUnitPolarPoint(UFPolarPoint point) const {
    for (std::size_t i = 0; i < mHueSlices.size(); ++i)
        if (mHueSlices[i].hitTestWithUnitPolarPoint(point)) return static_cast<uint>(i);
    return kNoSelectedSlice;
}

void UFColorWheelController::drawIntoDestinationRect(CGContextRef context, CGRect rect) const {
    drawWithSelectionChrome(true, context, rect);
}

void UFColorWheelController::drawWithSelectionChrome(bool chrome, CGContextRef context, CGRect rect) const {
    if (context == nullptr) return;
    const bool desaturated = needsDesaturatedColorWheel();
    for (std::size_t i = 0; i < mHueSlices.size(); ++i) {
        const UFColorWheelHueSlice &slice = mHueSlices[i];
        // When no slice is selected the index is kNoSelectedSlice, which no i equals, so no slice
        // is enlarged.
        const UFPath path = slice.bezierPathWithinRect(rect, chrome && i == mSelectedSliceIndex);
        const QColor color = (desaturated ? slice.desaturatedColorHue() : slice.colorHue()).toRgb();
        CGContextSetRGBFillColor(context, color.redF(), color.greenF(), color.blueF(), color.alphaF());
        CGContextAddPath(context, path.get());
        CGContextFillPath(context);
    }
    // The marks are drawn after the slices so they sit on top, and only while a slice is selected.
    if (chrome && selectedSlice() != nullptr) {
        const UFPath marks = bezierPathForSelectedHuesWithinRect(rect);
        CGContextSetRGBFillColor(context, 0, 0, 0, 1);
        CGContextAddPath(context, marks.get());
        CGContextFillPath(context);
    }
}

UFPath UFColorWheelController::bezierPathForSelectedHuesWithinRect(CGRect rect) const {
    CGMutablePathRef path = CGPathCreateMutable();
    for (std::size_t i = 0; i < mSelectedHues.size(); ++i) {
        const float angle = mSelectedHues[i];
        const CGPoint centre = UFColorWheelHueSlice::translateUnitPoint(
            CGPointMake(kMarkDistance * std::sin(angle), kMarkDistance * std::cos(angle)), rect);
        // The dot radii are in the rectangle's coordinates, not unit coordinates, so the dots keep
        // their size whatever size the wheel is drawn at.
        const CGFloat radius = i == 0 ? kDominantMarkRadius : kOtherMarkRadius;
        // A whole round dot; the arc's angles are radians.
        CGPathMoveToPoint(path, nullptr, centre.x + radius, centre.y);
        CGPathAddArc(path, nullptr, centre.x, centre.y, radius, 0, 2 * M_PI, false);
        CGPathCloseSubpath(path);
    }
    // The returned holder takes ownership of the path created above.
    return UFPath::adopt(path);
}
