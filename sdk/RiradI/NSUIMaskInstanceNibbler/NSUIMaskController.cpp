/*
 * Turns slider readings into shape, screen and combiner settings for a composite mask, compares
 * them with what the composite already holds, repaints only the layers that differ, and then
 * merges them. A slider action attaches the big controls to the moved slider, sets one dirty flag
 * and calls updateMaskContext. That call runs the three change tests, repaints, merges, and
 * announces the merge through onMaskContextChanged. Every pixel access goes through the virtual
 * compositeMask, so the base class, which answers the shared null composite, refuses each pixel
 * operation, while subclasses supply a real composite. Actions and resets set the dirty flags;
 * repaints and resizes clear them.
 */
#include "NSUIMaskController.h"

#include "NSUIContextMaskOperatorTypeSlider.h"
#include "NSUIContextMaskScreenTypeSlider.h"
#include "NSUIContextMaskShapeTypeSlider.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreMachDebugLog.h>
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UICocoaControls/NSUIBigControlsView.h>
#include <RiradI/UICocoaControls/NSUIBigLinearSliderPanel.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UIParamMapping/NSUIParamMapping.h>

#include <algorithm>
#include <cmath>

NS_REGISTER_CLASS(NSUIMaskController);

namespace {

// The selector that onMaskContextChanged sends, looked up first on the controller and then on its
// target.
constexpr const char *kMaskContextChanged = "maskContextChanged:";

// A nib marks a slider that turns (an angle) with the property sliderType = 1, the circular
// slider type; it is lent the big dial rather than the big linear slider.
constexpr const char *kSliderTypeProperty = "sliderType";
constexpr int kCircularSlider = 1;

// previewBorderColor also serves these components, so callers can match the stroke that
// drawPreview uses.
constexpr CGFloat kPreviewBorderColor[4] = {0.25, 0.25, 0.25, 0.75};

// The painters read every parameter of a shape (shapes 16 to 18 use all four) and the three
// parameters of a screen that the screen sliders set, so the change tests compare them all.
constexpr int kShapeParamsCompared = 4;
constexpr int kScreenParamsCompared = 3;

// A missing outlet reads 0, so every reading below still works with a partial nib; e.g. with no
// angle slider, shapeAngleDegrees is 0 x mult + add.
double SliderValue(const NSSlider *slider) { return slider != nullptr ? slider->doubleValue() : 0.0; }

// Parameters and opacities are held in 0..1, so 1.3 becomes 1 and -0.2 becomes 0. Angles do not
// pass through here and are not clamped.
float Clamped01(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

}  // namespace

NSUIMaskController::NSUIMaskController(QWidget *parent) : NSUIResetBox(parent) {}

NSUIMaskController::~NSUIMaskController() = default;

// Every controller without a composite gets this same object, so comparing addresses with it is
// how the code below detects that no composite is present.
CoreGraphics::CompositeMask &NSUIMaskController::sharedNullCompositeMask() {
    return NSUIMaskCompositeLayers::SharedNull();
}

const CGFloat *NSUIMaskController::previewBorderColor() { return kPreviewBorderColor; }

CoreGraphics::CompositeMask *NSUIMaskController::compositeMask() { return &sharedNullCompositeMask(); }

bool NSUIMaskController::isPrivateNullContext() { return compositeMask() == &sharedNullCompositeMask(); }

bool NSUIMaskController::isContextConstructed() {
    CoreGraphics::CompositeMask *mask = compositeMask();
    if (!VERIFY_TEXT(mask != &sharedNullCompositeMask(), " code : &sCompositeMask!=&_CompositeMask")) return false;
    return NSUIMaskCompositeLayers::IsConstructed(*mask);
}

// Answers a fixed size instead of failing, so a view that sizes itself from this value still gets
// a usable frame for the null composite.
CGSize NSUIMaskController::maskDimensions() {
    CoreGraphics::CompositeMask *mask = compositeMask();
    if (mask == &sharedNullCompositeMask()) return CGSizeMake(kNullMaskWidth, kNullMaskHeight);
    return NSUIMaskCompositeLayers::Dimensions(*mask);
}

// Only the flags are cleared. The change tests still compare the slider readings with the rebuilt
// composite, so the next update repaints any layer whose sliders differ.
bool NSUIMaskController::setMaskDimensions(CGSize size) {
    CoreGraphics::CompositeMask *mask = compositeMask();
    if (mask == &sharedNullCompositeMask()) return false;
    if (!NSUIMaskCompositeLayers::SetDimensions(*mask, size)) return false;
    setMaskDirty(false);
    return true;
}

// Type 0 means the layer is off; hasEitherMaskEnabled and addControlParamsForPrefix read it that
// way.
int NSUIMaskController::currentShapeType() const {
    return shapeTypeSlider() != nullptr ? shapeTypeSlider()->shapeType() : 0;
}

int NSUIMaskController::currentScreenType() const {
    return screenTypeSlider() != nullptr ? screenTypeSlider()->screenType() : 0;
}

bool NSUIMaskController::hasEitherMaskEnabled() const { return currentShapeType() != 0 || currentScreenType() != 0; }

// Worked number: a slider at 30 reads -30 after setQuickDrawMaskDefaults (30 x -1 + 0) and 210
// after setCoreGraphicsMaskDefaults (30 x 1 + 180).
float NSUIMaskController::shapeAngleDegrees() const {
    return static_cast<float>(SliderValue(shapeAngleSlider())) * _ShapeRotationMultConst + _ShapeRotationAddConst;
}

void NSUIMaskController::setQuickDrawMaskDefaults() {
    _ShapeRotationAddConst = 0;
    _ShapeRotationMultConst = -1;
}

void NSUIMaskController::setCoreGraphicsMaskDefaults() {
    _ShapeRotationMultConst = 1;
    _ShapeRotationAddConst = 180;
}

// maskControlsReset calls this with true so that both layers repaint and merge; setMaskDimensions
// calls it with false after a resize.
void NSUIMaskController::setMaskDirty(bool dirty) {
    _MaskShapeDirty = dirty;
    _MaskScreenDirty = dirty;
    _MaskOperatorDirty = dirty;
}

NSUIMaskLayerSettings NSUIMaskController::shapeSettingsFromSliders() const {
    NSUIMaskLayerSettings settings;
    settings.type = currentShapeType();
    const NSSlider *sliders[4] = {shapeParam0Slider(), shapeParam1Slider(), shapeParam2Slider(), shapeParam3Slider()};
    for (int index = 0; index < 4; ++index) settings.params[index] = Clamped01(SliderValue(sliders[index]));
    settings.angleDegrees = shapeAngleDegrees();
    return settings;
}

// The fourth slot is set to 0 explicitly, and the screen angle is taken raw, without the rotation
// constants that the shape angle goes through.
NSUIMaskLayerSettings NSUIMaskController::screenSettingsFromSliders() const {
    NSUIMaskLayerSettings settings;
    settings.type = currentScreenType();
    const NSSlider *sliders[3] = {screenParam0Slider(), screenParam1Slider(), screenParam2Slider()};
    for (int index = 0; index < 3; ++index) settings.params[index] = Clamped01(SliderValue(sliders[index]));
    settings.params[3] = 0;
    settings.angleDegrees = static_cast<float>(SliderValue(screenAngleSlider()));
    return settings;
}

float NSUIMaskController::shapeOpacityFromSlider() const { return Clamped01(SliderValue(shapeOpacitySlider())); }

float NSUIMaskController::screenOpacityFromSlider() const { return Clamped01(SliderValue(screenOpacitySlider())); }

// Without a constructed composite there is nothing to compare against, so the flag alone answers.
// Otherwise a set flag, or ShapeDiffers finding the slider settings unlike the composite's shape
// layer over four parameters, makes the shape dirty.
bool NSUIMaskController::isMaskShapeDirty() {
    if (!VERIFY_TEXT(isContextConstructed(), " code : [self isContextConstructed]")) return _MaskShapeDirty;
    return _MaskShapeDirty ||
           NSUIMaskCompositeLayers::ShapeDiffers(*compositeMask(), shapeSettingsFromSliders(), kShapeParamsCompared);
}

bool NSUIMaskController::isMaskScreenDirty() {
    if (!VERIFY_TEXT(isContextConstructed(), " code : [self isContextConstructed]")) return _MaskScreenDirty;
    return _MaskScreenDirty || NSUIMaskCompositeLayers::ScreenDiffers(*compositeMask(), screenSettingsFromSliders(),
                                                                      kScreenParamsCompared);
}

bool NSUIMaskController::isMaskOperatorDirty() {
    if (!VERIFY_TEXT(isContextConstructed(), " code : [self isContextConstructed]")) return _MaskOperatorDirty;
    // A missing operator slider reads as operator 0.
    const int op = combineOperatorSlider() != nullptr ? combineOperatorSlider()->operatorType() : 0;
    return NSUIMaskCompositeLayers::CombinerDiffers(*compositeMask(), shapeOpacityFromSlider(),
                                                    screenOpacityFromSlider(), op);
}

bool NSUIMaskController::isMaskDirty() {
    // Every test runs (each reports on its own without a composite).
    const bool shape = isMaskShapeDirty();
    const bool screen = isMaskScreenDirty();
    const bool combiner = isMaskOperatorDirty();
    return shape || screen || combiner;
}

// All three tests run before anything is written. Each repaint brings the composite in line with
// the sliders, so a test taken afterwards would see no difference.
bool NSUIMaskController::updateMaskContext(bool force) {
    if (!VERIFY_TEXT(isContextConstructed(), " code : [self isContextConstructed]")) return false;
    const bool shapeChanged = isMaskShapeDirty();
    const bool screenChanged = isMaskScreenDirty();
    const bool operatorChanged = isMaskOperatorDirty();
    CoreGraphics::CompositeMask &mask = *compositeMask();

    // force repaints both layers even when nothing changed; e.g. updateMaskContext(true) on an
    // unchanged mask repaints the shape and the screen, then merges.
    const bool repaintShape = shapeChanged || force;
    if (repaintShape) {
        NSUIMaskCompositeLayers::RepaintShape(mask, shapeSettingsFromSliders());
        _MaskShapeDirty = false;
    }
    const bool repaintScreen = screenChanged || force;
    if (repaintScreen) {
        NSUIMaskCompositeLayers::RepaintScreen(mask, screenSettingsFromSliders());
        _MaskScreenDirty = false;
    }
    // The merge is skipped only when no layer was repainted and the combiner readings match. Any
    // repaint ends in a merge, because the merged result depends on both layers.
    if (!(repaintShape || operatorChanged || repaintScreen)) return false;
    const int op = combineOperatorSlider() != nullptr ? combineOperatorSlider()->intValue() : 0;
    // _MaskInverted is used only here, so setMaskInverted on its own changes nothing until some
    // change or a forced update leads to a merge.
    NSUIMaskCompositeLayers::Merge(mask, shapeOpacityFromSlider(), screenOpacityFromSlider(), op, _MaskInverted);
    _MaskOperatorDirty = false;
    return true;
}

void NSUIMaskController::updateMaskContext() {
    if (updateMaskContext(false)) onMaskContextChanged();
}

// The return after the call on the controller itself means the target is not told when the
// controller handles the selector.
void NSUIMaskController::onMaskContextChanged() {
    const QVariant self = QVariant::fromValue<QObject *>(this);
    if (respondsToSelector(this, kMaskContextChanged)) {
        performSelector(this, kMaskContextChanged, self);
        return;
    }
    QObject *receiver = target();
    if (respondsToSelector(receiver, kMaskContextChanged))
        performSelectorOnMainThread(receiver, kMaskContextChanged, self, true);
}

// Each action keeps the same order: attach the big control to the moved slider, set its layer's
// flag so updateMaskContext repaints it without depending on the comparison, then update.
void NSUIMaskController::maskShapeChanged(QObject *sender) {
    attachSliderControl(sender);
    setMaskShapeDirty(true);
    updateMaskContext();
}

void NSUIMaskController::maskShapeAngleChanged(QObject *sender) {
    attachSliderControl(sender);
    setMaskShapeDirty(true);
    updateMaskContext();
}

void NSUIMaskController::maskScreenChanged(QObject *sender) {
    attachSliderControl(sender);
    setMaskScreenDirty(true);
    updateMaskContext();
}

void NSUIMaskController::maskCombinerChanged(QObject *sender) {
    attachSliderControl(sender);
    setMaskOperatorDirty(true);
    updateMaskContext();
}

// A sender that is not an NSSlider, null included, gets no big control, but the calling action
// still marks its layer and updates.
void NSUIMaskController::attachSliderControl(QObject *sender) {
    auto *slider = qobject_cast<NSSlider *>(sender);
    if (slider == nullptr) return;
    if (slider->property(kSliderTypeProperty).toInt() == kCircularSlider)
        NSUIBigControlsView::attachRadial(slider);
    else
        NSUIBigLinearSliderPanel::attachSlider(slider);
}

// The sender is unused, and both reset entry points below route here. The values are set without
// actions, so setMaskDirty(true) is what makes the following update repaint both layers and merge.
void NSUIMaskController::maskControlsReset(QObject *) {
    if (combineOperatorSlider() != nullptr) combineOperatorSlider()->setOperatorType(0);
    if (screenOpacitySlider() != nullptr) screenOpacitySlider()->setDoubleValue(1.0);
    if (shapeOpacitySlider() != nullptr) shapeOpacitySlider()->setDoubleValue(1.0);
    if (shapeTypeSlider() != nullptr) shapeTypeSlider()->setIntValue(0);
    if (shapeAngleSlider() != nullptr) shapeAngleSlider()->setDoubleValue(0.0);
    if (shapeParam0Slider() != nullptr) shapeParam0Slider()->setDoubleValue(0.5);
    if (shapeParam1Slider() != nullptr) shapeParam1Slider()->setDoubleValue(0.5);
    if (screenTypeSlider() != nullptr) screenTypeSlider()->setIntValue(0);
    if (screenAngleSlider() != nullptr) screenAngleSlider()->setDoubleValue(0.0);
    if (screenParam0Slider() != nullptr) screenParam0Slider()->setDoubleValue(0.5);
    if (screenParam1Slider() != nullptr) screenParam1Slider()->setDoubleValue(0.5);
    if (screenParam2Slider() != nullptr) screenParam2Slider()->setDoubleValue(0.5);
    setMaskDirty(true);
    updateMaskContext();
}

void NSUIMaskController::resetBoxControls(QObject *sender) { maskControlsReset(sender); }

void NSUIMaskController::resetAllControls(QObject *sender) { maskControlsReset(sender); }

// A mult constant of 0 would pin every shape angle to the add constant, so a nib that writes 0
// gets 1 instead.
void NSUIMaskController::awakeFromNib() {
    NSUIResetBox::awakeFromNib();
    if (_ShapeRotationMultConst == 0) _ShapeRotationMultConst = 1;
    if (shapeTypeSlider() != nullptr) shapeTypeSlider()->awakeFromNib();
    if (screenTypeSlider() != nullptr) screenTypeSlider()->awakeFromNib();
}

// updateMaskContext runs first, so values set without an action reach the composite before it is
// drawn.
void NSUIMaskController::drawPreview(CGContextRef context, CGRect rect) {
    updateMaskContext();
    CoreGraphics::CompositeMask *mask = compositeMask();
    // The composite is checked again here because updateMaskContext only reports a missing
    // composite and returns.
    if (context == nullptr || mask == &sharedNullCompositeMask() || !NSUIMaskCompositeLayers::IsConstructed(*mask))
        return;
    const CGSize size = NSUIMaskCompositeLayers::Dimensions(*mask);
    CGContextSetAlpha(context, 1.0);
    CGContextSetRGBFillColor(context, 0, 0, 0, 1);
    CGContextFillRect(context, rect);
    // If CreateImageMask yields null, no clip is set and the following white fill covers the whole
    // rect. Otherwise white shows only through the mask, which is placed at the origin at the
    // composite's own size.
    if (const auto image = CFHolder<CGImageRef>::adopt(NSUIMaskCompositeLayers::CreateImageMask(*mask)))
        CGContextClipToMask(context, CGRectMake(0, 0, size.width, size.height), image.get());
    CGContextSetRGBFillColor(context, 1, 1, 1, 1);
    CGContextFillRect(context, rect);
    CGContextSaveGState(context);
    CGContextSetLineWidth(context, 1.0);
    CGContextSetRGBStrokeColor(context, kPreviewBorderColor[0], kPreviewBorderColor[1], kPreviewBorderColor[2],
                               kPreviewBorderColor[3]);
    CGContextStrokeRect(context, rect);
    CGContextRestoreGState(context);
}

// The types are always written. Each layer's parameters are written only when its type is
// non-zero, and the operator's when either type is; e.g. screen 0 and shape 2, without
// includeAllParameters, add the "shape." and "operator" keys but no "screen." keys.
void NSUIMaskController::addControlParamsForPrefix(const ParamMapping &mapping, QVariantMap &settings,
                                                   const QString &namePrefix, bool includeAllParameters) {
    const int screenType = currentScreenType();
    const int shapeType = currentShapeType();
    settings.insert(namePrefix + QStringLiteral("refines"), QStringLiteral("defaults"));
    settings.insert(namePrefix + QStringLiteral("screen.type"), screenType);
    settings.insert(namePrefix + QStringLiteral("shape.type"), shapeType);
    if (screenType != 0 || includeAllParameters)
        mapping.AddParamsWithPrefixToDictionary(&settings, namePrefix + QStringLiteral("screen."));
    if (shapeType != 0 || includeAllParameters)
        mapping.AddParamsWithPrefixToDictionary(&settings, namePrefix + QStringLiteral("shape."));
    if (screenType != 0 || shapeType != 0 || includeAllParameters)
        mapping.AddParamsWithPrefixToDictionary(&settings, namePrefix + QStringLiteral("operator"));
}
