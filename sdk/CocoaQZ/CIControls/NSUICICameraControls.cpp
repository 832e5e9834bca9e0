/*
 * Builds a fixed chain of Core Image filters (white point, exposure, colour controls), then a
 * mirror transform and a crop, and keeps that chain in step with slider, check box and colour well
 * outlets. The constructor makes each filter and sets its named inputs to identity values.
 * updateFilterStackState copies the outlets' current values into the filters and rebuilds the
 * mirror transform, and filteredImage runs an image through that stored state. resetDefaults and
 * preferencesLoadDefaults set the outlets first and then call updateFilterStackState, so the
 * filters only see new values after that call. preferencesSaveDefaults writes the outlets to the
 * standard user defaults under the outlets' names.
 */
#include "NSUICICameraControls.h"

#include "NSColorWell_CoreImage.h"

#include <CoreImage/CIPlugIn.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UIParamMapping/NSUIParamMapping.h>
#include <AppKit/NSButton.h>

#include <cmath>
#include <mutex>

NS_REGISTER_CLASS(NSUICICameraControls);

namespace {

constexpr CGFloat kFrameWidth = 640, kFrameHeight = 480;

// An NSButton's state is compared with 1 rather than read through isChecked, and any other button
// falls back to isChecked. A null box counts as off, so a detached outlet leaves white balance or
// mirroring disabled.
bool BoxIsOn(const QAbstractButton *box) {
    if (box == nullptr) return false;
    if (const auto *button = qobject_cast<const NSButton *>(box)) return button->state() == 1;
    return box->isChecked();
}

// An NSButton gets the integer as it is, while any other button is checked for any non-zero state;
// a null box is ignored.
void SetBox(QAbstractButton *box, int state) {
    if (box == nullptr) return;
    if (auto *button = qobject_cast<NSButton *>(box))
        button->setState(state);
    else
        box->setChecked(state != 0);
}

// Returns null when no filter has that name; every later use of a filter checks for null first.
CIFilterRef MakeFilter(const char *name) {
    CIFilterRef filter = CIFilter::filterWithName(name);
    if (filter != nullptr) filter->setDefaults();
    return filter;
}

// A missing filter or a missing image passes the image through unchanged, which is how the chain
// skips filters that could not be made.
CIImageRef Through(const CIFilterRef &filter, CIImageRef image) {
    if (filter == nullptr || image == nullptr) return image;
    filter->setValue(image, kCIInputImageKey);
    return filter->outputImage();
}

// The slider's value as text, the way the defaults keep it.
QString SliderText(const NSSlider &slider) { return QString::number(slider.doubleValue(), 'g', 9); }

}  // namespace

NSUICICameraControls::NSUICICameraControls(QObject *parent) : NSObject(parent) {
    // Plug-ins are loaded before the first filterWithName call, so filters supplied by plug-ins
    // can be found.
    loadCoreImagePlugIns();
    mWhitePointAdjust = MakeFilter("CIWhitePointAdjust");
    // Each named input moves from the filter's default to its identity value, and it stays there
    // until updateFilterStackState runs.
    setDefaultIdentity(mWhitePointAdjust, "inputColor");
    mExposure = MakeFilter("CIExposureAdjust");
    setDefaultIdentity(mExposure, "inputEV");
    mColor = MakeFilter("CIColorControls");
    setDefaultIdentity(mColor, "inputSaturation");
    setDefaultIdentity(mColor, "inputBrightness");
    setDefaultIdentity(mColor, "inputContrast");
    mCrop = MakeFilter("CICrop");
    // Sets the 640 x 480 rectangle on the crop filter, which callers reach through crop().
    if (mCrop != nullptr)
        mCrop->setValue(CIVector::vectorWithX(0, 0, kFrameWidth, kFrameHeight), "inputRectangle");
}

NSUICICameraControls::~NSUICICameraControls() = default;

void NSUICICameraControls::loadCoreImagePlugIns() {
    // call_once means that concurrent first constructions still load the plug-ins only once per
    // process.
    static std::once_flag once;
    std::call_once(once, [] { CIPlugIn::loadAllPlugIns(); });
}

// Looks the input up in the filter's attributes, and an unknown key does nothing. An input with a
// declared identity gets that value. An input without one whose class is CIColor gets opaque
// white. Any other input keeps the value setDefaults gave it.
void NSUICICameraControls::setDefaultIdentity(const CIFilterRef &filter, const std::string &key) {
    if (filter == nullptr) return;
    const CIFilterAttributes attributes = filter->attributes();
    const CIInputAttributes *input = attributes.input(key);
    if (input == nullptr) return;
    if (input->identity.has_value())
        filter->setValue(*input->identity, key);
    else if (input->className == "CIColor")
        filter->setValue(defaultWhiteBalanceCIColor(), key);
}

// The mirror transform maps a 640 x 480 frame back onto the same rectangle, so the crop afterwards
// keeps the whole frame; e.g. with mirror X on, x = 100 lands at 540.
CIImageRef NSUICICameraControls::filteredImage(const CIImageRef &image) const {
    if (image == nullptr) return nullptr;
    CIImageRef result = Through(mWhitePointAdjust, image);
    result = Through(mExposure, result);
    result = Through(mColor, result);
    // A filter that gives no output image ends the chain with null before the transform is
    // applied.
    if (result == nullptr) return nullptr;
    result = result->imageByApplyingTransform(mMirrorTransform);
    return result->imageByCroppingToRect(CGRectMake(0, 0, kFrameWidth, kFrameHeight));
}

void NSUICICameraControls::updateFilterStackState(QObject *) {
    if (mWhitePointAdjust != nullptr) {
        // White balance applies only when the box is on and a well is attached. The well's alpha
        // is dropped, so the white point is always opaque; otherwise opaque white is set.
        const CIColor white = BoxIsOn(_whiteBalanceEnable) && _whiteBalanceColor != nullptr
                                  ? NSColorWell_CoreImage::getCIColorOpaque(*_whiteBalanceColor)
                                  : defaultWhiteBalanceCIColor();
        mWhitePointAdjust->setValue(white, "inputColor");
    }
    // A detached slider leaves its filter input at the value it had before.
    if (mExposure != nullptr && _exposureSlider != nullptr)
        mExposure->setValue(_exposureSlider->doubleValue(), "inputEV");
    if (mColor != nullptr) {
        if (_brightnessSlider != nullptr) mColor->setValue(_brightnessSlider->doubleValue(), "inputBrightness");
        if (_contrastSlider != nullptr) mColor->setValue(_contrastSlider->doubleValue(), "inputContrast");
        if (_saturationSlider != nullptr) mColor->setValue(_saturationSlider->doubleValue(), "inputSaturation");
    }
    // The transform is rebuilt from identity on every call. Translating and then scaling maps x to
    // 640 - x, and the Y step likewise maps y to 480 - y. With both boxes on, the result is a half
    // turn within the same rectangle.
    CGAffineTransform mirror = CGAffineTransformIdentity;
    if (BoxIsOn(_mirrorImageX)) {
        mirror = CGAffineTransformTranslate(mirror, kFrameWidth, 0);
        mirror = CGAffineTransformScale(mirror, -1, 1);
    }
    if (BoxIsOn(_mirrorImageY)) {
        mirror = CGAffineTransformTranslate(mirror, 0, kFrameHeight);
        mirror = CGAffineTransformScale(mirror, 1, -1);
    }
    mMirrorTransform = mirror;
}

// Exposure and brightness at 0 and contrast and saturation at 1 are the neutral settings of those
// Core Image filters; updateFilterStackState then carries them into the chain.
void NSUICICameraControls::resetDefaults(QObject *sender) {
    if (_whiteBalanceColor != nullptr) _whiteBalanceColor->setColor(defaultWhiteBalanceColor());
    SetBox(_whiteBalanceEnable, 0);
    SetBox(_mirrorImageX, 0);
    SetBox(_mirrorImageY, 0);
    if (_exposureSlider != nullptr) _exposureSlider->setDoubleValue(0.0);
    if (_brightnessSlider != nullptr) _brightnessSlider->setDoubleValue(0.0);
    if (_contrastSlider != nullptr) _contrastSlider->setDoubleValue(1.0);
    if (_saturationSlider != nullptr) _saturationSlider->setDoubleValue(1.0);
    updateFilterStackState(sender);
}

void NSUICICameraControls::preferencesSaveDefaults(QObject *) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // The keys are the outlet names that preferencesLoadDefaults reads back. A null outlet skips
    // its key, so the value stored before stays.
    const std::pair<const char *, NSSlider *> sliders[] = {{"_exposureSlider", _exposureSlider},
                                                           {"_brightnessSlider", _brightnessSlider},
                                                           {"_contrastSlider", _contrastSlider},
                                                           {"_saturationSlider", _saturationSlider}};
    for (const auto &[key, slider] : sliders)
        if (VERIFY_TEXT(slider != nullptr, "inObject")) defaults.setObject(SliderText(*slider), key);
    const std::pair<const char *, QAbstractButton *> boxes[] = {{"_mirrorImageX", _mirrorImageX},
                                                                {"_mirrorImageY", _mirrorImageY},
                                                                {"_whiteBalanceEnable", _whiteBalanceEnable}};
    for (const auto &[key, box] : boxes)
        if (VERIFY_TEXT(box != nullptr, "inObject")) defaults.setInteger(BoxIsOn(box) ? 1 : 0, key);
    // The colour is taken through the well's color4DParam getter, the text that setColor4DParam:
    // is given on load.
    if (VERIFY_TEXT(_whiteBalanceColor != nullptr, "inObject"))
        defaults.setObject(NSParamMapping::sendGetter(_whiteBalanceColor, "color4DParam"), "_whiteBalanceColor");
}

void NSUICICameraControls::preferencesLoadDefaults(QObject *sender) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // An empty stored string, as for a missing key, falls back to the given text.
    auto text = [&](const char *key, const char *fallback) {
        const QString stored = defaults.stringForKey(key);
        return stored.isEmpty() ? QString::fromLatin1(fallback) : stored;
    };
    // A value that does not parse, or that parses to infinity or NaN, also falls back; e.g. a
    // stored "abc" for contrast reads as 1.0.
    auto number = [&](const char *key, const char *fallback) {
        bool ok = false;
        const double value = text(key, fallback).toDouble(&ok);
        return ok && std::isfinite(value) ? value : QString::fromLatin1(fallback).toDouble();
    };
    if (_exposureSlider != nullptr) _exposureSlider->setDoubleValue(number("_exposureSlider", "0.0"));
    if (_brightnessSlider != nullptr) _brightnessSlider->setDoubleValue(number("_brightnessSlider", "0.0"));
    if (_contrastSlider != nullptr) _contrastSlider->setDoubleValue(number("_contrastSlider", "1.0"));
    if (_saturationSlider != nullptr) _saturationSlider->setDoubleValue(number("_saturationSlider", "1.0"));
    // Each stored integer goes to SetBox, so any non-zero value checks a plain button.
    SetBox(_mirrorImageX, int(defaults.integerForKey("_mirrorImageX")));
    SetBox(_mirrorImageY, int(defaults.integerForKey("_mirrorImageY")));
    SetBox(_whiteBalanceEnable, int(defaults.integerForKey("_whiteBalanceEnable")));
    // When nothing is stored, the well is set from opaque-white text, matching resetDefaults.
    if (_whiteBalanceColor != nullptr)
        NSParamMapping::sendSetter(_whiteBalanceColor, "setColor4DParam:",
                                   text("_whiteBalanceColor", "rgba(1.0f,1.0f,1.0f,1.0f)"));
    // Only at this call do the filters and the mirror transform pick up the loaded values.
    updateFilterStackState(sender);
}
