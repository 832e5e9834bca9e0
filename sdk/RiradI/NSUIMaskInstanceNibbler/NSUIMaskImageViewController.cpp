/*
 * Keeps a grey mask built from the image view's picture and remaps it through a table set by the
 * sliders and the invert button. Each action makes sure a mask context covers the present image
 * view, rebuilds the mask, remaps it, gives the view the result and then sends the target action
 * with the controller. Source changes and resets first return the controls to their defaults.
 */
#include "NSUIMaskImageViewController.h"

#include <AppKit/NSButton.h>
#include <RiradI/CocoaGraphics/NSCGMaskContextFromImageView.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaControls/NSControl_NormalValue.h>
#include <RiradI/UICocoaMenus/mutex_NSMenu.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>

NS_REGISTER_CLASS(NSUIMaskImageViewController);

namespace {

constexpr char kFile[] = "/Code/sdk/RiradI/NSUIMaskInstanceNibbler/NSUIMaskImageViewController";

void Report(const char *function, int line, const char *text) { _CoreMachDebugVerifyBody(function, kFile, line, text); }

// A normal value kept in 0..1 (NaN is 0).
float Clamped(double value) { return std::isnan(value) ? 0.0f : std::clamp(float(value), 0.0f, 1.0f); }

}  // namespace

// The ranges are set here so the default slider values come out as 1/3 and 1/6, each of which
// gives a factor of 1.
NSUIMaskImageViewController::NSUIMaskImageViewController(QWidget *parent) : NSUITargetActionView(parent) {
    // initTargetActionView
    setBrightnessRange(3.0f);
    setContrastRange(6.0f);
}

NSUIMaskImageViewController::~NSUIMaskImageViewController() = default;

double NSUIMaskImageViewController::brightnessDefaultValue() const {
    // A range of 3 gives 1/3, and 1/3 × 3 = 1. The fallback keeps a zero or negative range from
    // being divided into.
    return _brightnessRangeValue > 0 ? 1.0 / _brightnessRangeValue : 1.0 / 3.0;
}

double NSUIMaskImageViewController::contrastDefaultValue() const {
    return _contrastRangeValue > 0 ? 1.0 / _contrastRangeValue : 1.0 / 6.0;
}

double NSUIMaskImageViewController::brightness() const {
    return _brightnessSlider ? NormalValue::normalValue(_brightnessSlider.data()) : brightnessDefaultValue();
}

double NSUIMaskImageViewController::contrast() const {
    return _contrastSlider ? NormalValue::normalValue(_contrastSlider.data()) : contrastDefaultValue();
}

void NSUIMaskImageViewController::setBrightness(double value) {
    if (_brightnessSlider) NormalValue::setNormalValue(_brightnessSlider.data(), value);
}

void NSUIMaskImageViewController::setContrast(double value) {
    if (_contrastSlider) NormalValue::setNormalValue(_contrastSlider.data(), value);
}

bool NSUIMaskImageViewController::maskInverted() const {
    if (_invertButton.isNull()) {
        Report("-[NSUIMaskImageViewController maskInverted]", 120, " code : _invertButton");
        return false;
    }
    // Only state 1 counts as inverted. Any other NSButton state reads as false, and so does an
    // outlet of another class, with no report.
    if (auto *button = qobject_cast<NSButton *>(_invertButton.data())) return button->state() == 1;
    if (auto *button = qobject_cast<QAbstractButton *>(_invertButton.data())) return button->isChecked();
    return false;
}

void NSUIMaskImageViewController::setMaskInverted(bool inverted) {
    if (_invertButton.isNull()) {
        Report("-[NSUIMaskImageViewController setMaskInverted:]", 127, " code : _invertButton");
        return;
    }
    if (auto *button = qobject_cast<NSButton *>(_invertButton.data()))
        button->setState(inverted ? 1 : 0);
    else if (auto *button = qobject_cast<QAbstractButton *>(_invertButton.data()))
        button->setChecked(inverted);
}

void NSUIMaskImageViewController::setDefaultValues() {
    setContrast(contrastDefaultValue());
    setBrightness(brightnessDefaultValue());
    setMaskInverted(false);
}

void NSUIMaskImageViewController::awakeFromNib() {
    // A context made earlier through setMaskSizePixels is kept; only a missing one is created at
    // the default size.
    if (_maskContextFromImageView == nullptr) setMaskSizePixels(defaultMaskSizePixels());
    setDefaultValues();
}

void NSUIMaskImageViewController::setMaskSizePixels(NSSize size) {
    // A side that is not finite, is negative, or is 65536 or more becomes 0; 320.7 becomes 320.
    const auto side = [](double v) { return std::isfinite(v) && v >= 0 && v < 65536 ? unsigned(v) : 0u; };
    // The old context is destroyed, so any pointer taken earlier from mask() or maskContext() no
    // longer holds.
    _maskContextFromImageView =
        std::make_unique<NSCGMaskContextFromImageView>(_imageView.data(), side(size.width), side(size.height));
}

CoreGraphics::MaskContext *NSUIMaskImageViewController::mask() const {
    return _maskContextFromImageView ? &_maskContextFromImageView->mask() : nullptr;
}

void NSUIMaskImageViewController::ensureMaskContext() {
    // The image view outlet may be set after the context was made, so an existing context is
    // rebound rather than rebuilt.
    if (_maskContextFromImageView == nullptr) setMaskSizePixels(defaultMaskSizePixels());
    else if (_maskContextFromImageView->imageView() != _imageView.data())
        _maskContextFromImageView->setImageView(_imageView.data());
}

void NSUIMaskImageViewController::imageChanged(QObject *) {
    ensureMaskContext();
    // The mask is marked dirty and rebuilt from the picture before remapping, because the remap
    // changes the mask in place.
    _maskContextFromImageView->setDirty(true);
    _maskContextFromImageView->maskUpdate();
    applyMaskGreyRemapping();
    performTargetActionWithObject(static_cast<QObject *>(this));
}

void NSUIMaskImageViewController::imageSourceChanged(QObject *sender) {
    setDefaultValues();
    // The old mask image is dropped so the view stops showing the previous picture's mask.
    if (_imageView) _imageView->clearMaskImageRef();
    imageChanged(sender);
}

void NSUIMaskImageViewController::maskControlsReset(QObject *sender) {
    setDefaultValues();
    imageChanged(sender);
}

bool NSUIMaskImageViewController::setImageNamed(const QString &name) {
    if (name.isEmpty()) {
        Report("-[NSUIMaskImageViewController setImageNamed:]", 180, " code : imageName");
        return false;
    }
    std::shared_ptr<NSImage> image = NSImage::imageNamed(name);
    if (image == nullptr) {
        Report("-[NSUIMaskImageViewController setImageNamed:]", 185, " code : imageNamed");
        return false;
    }
    if (_imageView) _imageView->setImage(std::move(image));
    return true;
}

void NSUIMaskImageViewController::setImageNamedByStringValue(QObject *sender) {
    // A null sender or a missing property gives an empty name, which setImageNamed reports and
    // which is reported again here.
    const QString name = sender ? sender->property("stringValue").toString() : QString();
    if (setImageNamed(name))
        imageSourceChanged(sender);
    else
        Report("-[NSUIMaskImageViewController setImageNamedByStringValue:]", 196, " code : setImageNamed");
}

void NSUIMaskImageViewController::setImageNamedBySenderTitle(QAction *item) {
    if (item == nullptr) return;
    // The item is selected before the image is tried, so it stays selected even when loading
    // fails.
    mutex_NSMenu::selectExclusive(item);
    if (setImageNamed(item->text()))
        imageSourceChanged(item);
    else
        Report("-[NSUIMaskImageViewController setImageNamedBySenderTitle:]", 205, " code : setImageNamed");
}

void NSUIMaskImageViewController::setPresetsMenuResourceFileNames(const QStringList &names) {
    if (_imageView) _imageView->setPresetsMenuResourceFileNames(names);
}

NSUIMaskGreyRemapTable NSUIMaskImageViewController::maskGreyRemapTable() const {
    NSUIMaskGreyRemapTable table;
    // For example, contrast at normal 0.5 gives 0.5 × 6 = 3, and brightness at 1/3 gives 1/3 × 3 =
    // 1. A normal value of 1.2 is clamped to 1, so 6 is the largest contrast factor.
    table.Build(Clamped(contrast()) * _contrastRangeValue, Clamped(brightness()) * _brightnessRangeValue);
    if (maskInverted()) table.Reverse();
    return table;
}

void NSUIMaskImageViewController::applyMaskGreyRemapping() {
    const float c = Clamped(contrast()), b = Clamped(brightness());
    const bool inverted = maskInverted();
    // Compared as the single-precision values the sliders hold.
    if (c == float(contrastDefaultValue()) && b == float(brightnessDefaultValue()) && !inverted) {
        if (_imageView) _imageView->clearMaskImageRef();
        return;
    }
    CoreGraphics::MaskContext *maskContext = mask();
    // Without a mask, any earlier mask image is dropped, so the view falls back to showing the
    // picture.
    if (maskContext == nullptr) {
        Report("-[NSUIMaskImageViewController applyMaskGreyRemapping]", 236, " code : mask");
        if (_imageView) _imageView->clearMaskImageRef();
        return;
    }
    maskGreyRemapTable().MapMask(*maskContext);
    // The copy's reference is adopted here and released at the end of scope; the view keeps a
    // reference of its own.
    const auto image = CFHolder<CGImageRef>::adopt(_maskContextFromImageView->copyMaskImageRef());
    if (_imageView) _imageView->setMaskImageRef(image.get());
}
