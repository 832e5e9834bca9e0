/*
 * Runs each input picture through up to three Core Image steps (chroma tint, stencil, drawn mask),
 * each picked by the five check boxes and read at the moment outputImage is called. The mask
 * pictures are cached. FilterMaskControllerView rebuilds its image of the composite mask whenever
 * the mask or its context changes, and the nibbler rebuilds the stencil image from the sampled
 * mask controller. installNibblerSubView sizes both masks and only then calls makeStageFilters, so
 * until it has run every step passes the picture through unchanged. As the composition unit's
 * delegate, the nibbler also feeds that unit its mask and tint inputs in qtzImageRenderUnit.
 */
#include "ZodAzerMaskViewNibbler.h"

#include "ZodAzerMaskImages.h"

#include <AppKit/NSButton.h>
#include <RiradI/CocoaGraphics/NSCGMaskContextFromImageView.h>
#include <CocoaQZ/CIControls/CIImageMouseDragView.h>
#include <CocoaQZ/CoreImage/QCIBorrowChromaFilter.h>
#include <CocoaQZ/CoreImage/QCIInvertGreyAlphaMask.h>
#include <CocoaQZ/CoreImage/QCIMakeGreyAlphaMask.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskCompositeLayers.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskController.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskImageViewController.h>
#include <QuartzComposer/QCRenderer.h>

#include <QAbstractButton>

NS_REGISTER_CLASS(ZodAzerMaskViewNibbler);
NS_REGISTER_CLASS(FilterMaskControllerView);
NS_REGISTER_CLASS(ZodAzerMaskInstanceController);
NS_REGISTER_CLASS(ZodAzerMaskInstance);
NS_REGISTER_CLASS(ZodAzerMultiViewPopUpBox);

namespace {

// Pixel size handed to both mask controllers in installNibblerSubView; it is well inside the 16384
// side limit of imageOfGreyBytes.
constexpr double kStageWidthPixels = 640;
constexpr double kStageHeightPixels = 480;

// A check box's state: NSButton's, a Qt button's check state, else the "state" property.
int SwitchState(QObject *box) {
    if (box == nullptr) return 0;
    if (auto *button = qobject_cast<NSButton *>(box)) return button->state();
    if (auto *button = qobject_cast<QAbstractButton *>(box)) return button->isChecked() ? 1 : 0;
    return box->property("state").toInt();
}

// Mirrors SwitchState's three cases, so after this call switchOn reads false for the box, whatever
// its kind.
void SwitchOff(QObject *box) {
    if (box == nullptr) return;
    if (auto *button = qobject_cast<NSButton *>(box))
        button->setState(0);
    else if (auto *button = qobject_cast<QAbstractButton *>(box))
        button->setChecked(false);
    else
        box->setProperty("state", 0);
}

// The filter's output for the inputs; the image itself without a filter (a step whose filter
// is not made yet is off).
CIImageRef Apply(const CIFilterRef &filter, const char *imageKey, const CIImageRef &image, const char *otherKey,
                 const CIImageRef &other) {
    // Steps whose filter is not made yet (before makeStageFilters) hand back their input as it is.
    if (filter == nullptr) return image;
    // The filter object is reused from frame to frame; these two calls overwrite whatever inputs
    // the previous call left on it.
    filter->setValue(image, imageKey);
    filter->setValue(other, otherKey);
    return filter->outputImage();
}

}  // namespace

// ---- FilterMaskControllerView ------------------------------------------------------------------

FilterMaskControllerView::FilterMaskControllerView(QWidget *parent) : NSUIMaskControllerView(parent) {}

FilterMaskControllerView::~FilterMaskControllerView() { mMaskCIImage.reset(); }

void FilterMaskControllerView::onMaskChanged(QObject *sender) {
    // The base handles the change first, so the composite mask already holds the change when
    // updateMaskCIImage copies its bytes.
    NSUIMaskControllerView::onMaskChanged(sender);
    updateMaskCIImage();
}

void FilterMaskControllerView::maskContextChanged(QObject *sender) {
    NSUIMaskControllerView::maskContextChanged(sender);
    updateMaskCIImage();
}

// Any missing piece (no controller, private null context, composite not built, zero size, too few
// bytes) returns early and leaves the previous image in place.
void FilterMaskControllerView::updateMaskCIImage() {
    NSUIMaskController *controller = maskController();
    if (controller == nullptr || controller->isPrivateNullContext()) return;
    CoreGraphics::CompositeMask *composite = controller->compositeMask();
    if (composite == nullptr || !NSUIMaskCompositeLayers::IsConstructed(*composite)) return;
    const CGSize size = NSUIMaskCompositeLayers::Dimensions(*composite);
    const std::vector<uint8_t> bytes = NSUIMaskCompositeLayers::Bytes(*composite, NSUIMaskCompositeLayers::Layer::Composite);
    const size_t width = size_t(size.width), height = size_t(size.height);
    // Requiring at least width x height bytes makes bytes.size() / height at least width, so
    // imageOfGreyBytes never rejects the row length. For example, 640 x 480 with 491520 bytes
    // gives rows of 1024 bytes.
    if (width == 0 || height == 0 || bytes.size() < width * height) return;
    // Only a non-null image replaces the cached one, so a failed build keeps the last good mask.
    if (CIImageRef image = ZodAzerMaskImages::imageOfGreyBytes(bytes.data(), width, height, bytes.size() / height))
        mMaskCIImage = std::move(image);
}

// ---- ZodAzerMaskViewNibbler --------------------------------------------------------------------

ZodAzerMaskViewNibbler::ZodAzerMaskViewNibbler(QWidget *parent) : NSUIViewNibbler(parent) {}

ZodAzerMaskViewNibbler::~ZodAzerMaskViewNibbler() {
    // The unit's delegate is this nibbler (set in makeStageFilters), so it is detached before the
    // pointer is released, in case anything else still holds the unit.
    if (mQuartzImageFilter != nullptr) mQuartzImageFilter->setDelegate(nullptr);
    mQuartzImageFilter.reset();
    mInputCIImage.reset();
    mStencilCIImage.reset();
    mSampleBlendMultiply.reset();
    mSampleMaskFilter.reset();
    mInvertColorsFilter.reset();
    mTintBlendMultiply.reset();
    mTintMaskFilter.reset();
    mTintImageFilter.reset();
}

QObject *ZodAzerMaskViewNibbler::filterMaskControllerObject() const { return mFilterMaskController.data(); }

void ZodAzerMaskViewNibbler::setFilterMaskController(QObject *controller) {
    // qobject_cast yields null for an object of another type, and then every use of this
    // controller is skipped.
    mFilterMaskController = qobject_cast<NSUIMaskController *>(controller);
}

void ZodAzerMaskViewNibbler::setSampledMaskController(QObject *controller) {
    mSampledMaskController = qobject_cast<NSUIMaskImageViewController *>(controller);
}

void ZodAzerMaskViewNibbler::setQuartzImageFilter(std::shared_ptr<QTZImageFilterUnit> unit) {
    // Only a different unit detaches the old one; setting the same unit again keeps its delegate.
    if (mQuartzImageFilter != nullptr && mQuartzImageFilter != unit) mQuartzImageFilter->setDelegate(nullptr);
    mQuartzImageFilter = std::move(unit);
}

// ---- protocol_QTZTintMaskFilter ----------------------------------------------------------------

void ZodAzerMaskViewNibbler::setInputImage(CIImageRef image) { mInputCIImage = std::move(image); }

void ZodAzerMaskViewNibbler::setInputImage(CGImageRef image) {
    try {
        // If imageWithCGImage raises, the assignment never happens and the previous input image
        // stays.
        mInputCIImage = image != nullptr ? CIImage::imageWithCGImage(image) : nullptr;
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("ZodAzerMaskViewNibbler::setInputImage:inputImage:%1\nexception%2\n")
                  .arg(QStringLiteral("CGImage"), exception.description()));
    }
}

// Fixed order: tint, then stencil, then drawn mask, each feeding the next. Each step decides from
// the switches and filters as they are at this call.
CIImageRef ZodAzerMaskViewNibbler::outputImage() {
    CIImageRef result;
    if (mInputCIImage != nullptr) {
        ZodAzerController *tint = tintController();
        // With no tint controller the tint image is null, and the tint step passes the picture
        // through.
        result = imageByApplyingTintingOperation(mInputCIImage, tint != nullptr ? tint->selectedTintImage() : nullptr);
        result = imageByApplyingSampleFilterOperation(result, mStencilCIImage);
        result = imageByApplyingMaskFilterOperation(result, filterMaskCIImage());
    }
    if (!VERIFY_TEXT(result != nullptr, " code : outputImage")) return nullptr;
    return result;
}

void ZodAzerMaskViewNibbler::resetDefaultValues(QObject *sender) {
    // Every switch is turned off first, then the tint, sampled mask and filter mask controllers
    // each reset their own controls.
    for (QPointer<QObject> &box : mSwitches) SwitchOff(box.data());
    if (ZodAzerController *tint = tintController()) tint->resetDefaultValues(sender);
    if (mSampledMaskController != nullptr) mSampledMaskController->maskControlsReset(sender);
    if (mFilterMaskController != nullptr) mFilterMaskController->resetAllControls(sender);
}

void ZodAzerMaskViewNibbler::updateNibblerChanged(QObject *) {
    // The stencil image is rebuilt before the controllers are told, so it is already current when
    // they react.
    updateCachedStencilMaskImage();
    if (mFilterMaskController != nullptr) mFilterMaskController->updateMaskContext();
    if (mSampledMaskController != nullptr) mSampledMaskController->imageChanged(this);
    if (ZodAzerController *tint = tintController()) tint->updateTintController();
}

QObject *ZodAzerMaskViewNibbler::imageTintController() const {
    QObject *controller = nibblerController();
    // The check only reports a failure; the controller is returned whether or not it is a
    // ZodAzerController.
    VERIFY_TEXT(qobject_cast<ZodAzerController *>(controller) != nullptr, " code : self.nibblerController");
    return controller;
}

QObject *ZodAzerMaskViewNibbler::sampledMaskController() const { return mSampledMaskController.data(); }

NSUIMaskController *ZodAzerMaskViewNibbler::filterMaskController() const { return mFilterMaskController.data(); }

QList<QObject *> ZodAzerMaskViewNibbler::tintGradientPointControls() const {
    ZodAzerController *tint = tintController();
    CIImageMouseDragView *view = tint != nullptr ? tint->gradientDragView() : nullptr;
    if (view == nullptr) return {};
    // Order is x0, y0, x1, y1.
    return {view->sliderX0(), view->sliderY0(), view->sliderX1(), view->sliderY1()};
}

std::optional<QTZTintMaskFilterState> ZodAzerMaskViewNibbler::tintMaskFilterState() const {
    // Everything outputImage reads besides its input.
    QTZTintMaskFilterState state;
    // values[0..4] are the switches in mSwitches order as 1.0 or 0.0, and values[5] is the tint
    // amount (0.0 without a controller).
    for (int i = 0; i < 5; ++i) state.values.push_back(switchOn(i) ? 1.0 : 0.0);
    ZodAzerController *tint = tintController();
    state.values.push_back(tint != nullptr ? tint->tintAmount() : 0.0);
    state.objects = {tint != nullptr ? tint->selectedTintImage() : nullptr, mStencilCIImage, filterMaskCIImage(),
                     mTintImageFilter, mSampleMaskFilter, mSampleBlendMultiply, mTintMaskFilter, mInvertColorsFilter,
                     mTintBlendMultiply};
    return state;
}

// ---- The stage ---------------------------------------------------------------------------------

ZodAzerController *ZodAzerMaskViewNibbler::tintController() const {
    return qobject_cast<ZodAzerController *>(nibblerController());
}

// index must be 0 to 4, the size of mSwitches.
bool ZodAzerMaskViewNibbler::switchOn(int index) const { return SwitchState(mSwitches[index].data()) != 0; }
// Indices follow the mSwitches order: filterMask, filterAlpha, sampleMask, sampleAlpha,
// chromaTint.
bool ZodAzerMaskViewNibbler::applyFilterMaskDuringTintOperation() const { return switchOn(0); }
bool ZodAzerMaskViewNibbler::createAlphaDuringFilterMaskOperation() const { return switchOn(1); }
bool ZodAzerMaskViewNibbler::applySampleMaskOperation() const { return switchOn(2); }
bool ZodAzerMaskViewNibbler::createAlphaDuringSampleMaskOperation() const { return switchOn(3); }
bool ZodAzerMaskViewNibbler::applyChromaTintDuringMaskOperation() const { return switchOn(4); }

CIImageRef ZodAzerMaskViewNibbler::imageByApplyingTintingOperation(const CIImageRef &image,
                                                                   const CIImageRef &tintImage) const {
    // The tint step needs an input, a tint filter, the chroma tint switch and a tint image;
    // without any one of them the input is returned.
    if (image == nullptr || mTintImageFilter == nullptr || !applyChromaTintDuringMaskOperation()) return image;
    if (tintImage == nullptr) return image;
    ZodAzerController *tint = tintController();
    mTintImageFilter->setValue(image, kCIInputImageKey);
    mTintImageFilter->setValue(tintImage, "inputMaskImage");
    // With no tint controller the amount is 0.0.
    mTintImageFilter->setValue(tint != nullptr ? tint->tintAmount() : 0.0, "inputAmountNormal");
    return mTintImageFilter->outputImage();
}

CIImageRef ZodAzerMaskViewNibbler::imageByApplyingSampleFilterOperation(const CIImageRef &image,
                                                                        const CIImageRef &maskImage) const {
    if (image == nullptr) return nullptr;
    if (!applySampleMaskOperation() || maskImage == nullptr) return image;
    // With the sample alpha switch on, the stencil becomes an alpha mask. Otherwise the picture is
    // multiplied by the stencil, so a stencil value of 0 turns the pixel black and 1 keeps it.
    if (createAlphaDuringSampleMaskOperation())
        return Apply(mSampleMaskFilter, kCIInputImageKey, image, "inputMaskImage", maskImage);
    return Apply(mSampleBlendMultiply, kCIInputImageKey, image, "inputBackgroundImage", maskImage);
}

CIImageRef ZodAzerMaskViewNibbler::imageByApplyingMaskFilterOperation(const CIImageRef &image,
                                                                      const CIImageRef &maskImage) const {
    if (image == nullptr || mTintMaskFilter == nullptr || !applyFilterMaskDuringTintOperation()) return image;
    if (maskImage == nullptr) return image;
    if (createAlphaDuringFilterMaskOperation())
        return Apply(mTintMaskFilter, kCIInputImageKey, image, "inputMaskImage", maskImage);
    // The non-alpha path needs both the invert and multiply filters; lacking either, the picture
    // is returned.
    if (mInvertColorsFilter == nullptr || mTintBlendMultiply == nullptr) return image;
    // The mask is inverted before multiplying: a mask value of 1 becomes 0 and blacks out the
    // pixel, while 0 becomes 1 and leaves it unchanged.
    mInvertColorsFilter->setValue(maskImage, kCIInputImageKey);
    return Apply(mTintBlendMultiply, kCIInputImageKey, image, "inputBackgroundImage", mInvertColorsFilter->outputImage());
}

// The mask and tint arguments are not read here; qtzImageRenderUnit supplies the composition's
// mask and tint inputs.
CIImageRef ZodAzerMaskViewNibbler::tintMaskWithQuartzComposition(const CIImageRef &image, const CIImageRef &,
                                                                 const CIImageRef &) {
    if (mQuartzImageFilter == nullptr) return image;
    mQuartzImageFilter->setInputImage(image);
    return mQuartzImageFilter->outputImage();
}

bool ZodAzerMaskViewNibbler::qtzImageRenderUnit(QTZImageRenderUnit *, QCRenderer *renderer) {
    try {
        if (renderer == nullptr) return false;
        ZodAzerController *tint = tintController();
        const CIImageRef mask = filterMaskCIImage();
        const CIImageRef tintImage = tint != nullptr ? tint->selectedTintImage() : nullptr;
        // Without both pictures nothing is set on the renderer.
        if (mask == nullptr || tintImage == nullptr) return false;
        renderer->setValue(mask, "inputMaskImage");
        // The mask is always applied at full amount.
        renderer->setValue(1.0, "inputMaskAmount");
        if (tint != nullptr) {
            renderer->setValue(tintImage, "inputTintImage");
            renderer->setValue(tint->tintAmount(), "inputTintAmount");
            renderer->setValue(applyChromaTintDuringMaskOperation(), "inputTintEnabled");
            renderer->setValue(applyFilterMaskDuringTintOperation(), "inputMaskEnabled");
            return true;
        }
        renderer->setValue(0.0, "inputTintAmount");
        return false;
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("ZodAzerMaskViewNibbler::qtzImageRenderUnit:%1 setRenderInputs:%2\nexception:%3")
                  .arg(QStringLiteral("QTZImageRenderUnit"), QStringLiteral("QCRenderer"), exception.description()));
        return false;
    }
}

CIImageRef ZodAzerMaskViewNibbler::filterMaskCIImage() const {
    // Null without the view, so the mask step passes the picture through.
    return mFilterMaskControllerView != nullptr ? mFilterMaskControllerView->maskCIImage() : nullptr;
}

void ZodAzerMaskViewNibbler::updateCachedStencilMaskImage() {
    if (mSampledMaskController == nullptr) return;
    // A null image (no context or no pixel memory) leaves the previous stencil in place.
    if (CIImageRef image = ZodAzerMaskImages::imageOfMaskContext(mSampledMaskController->maskContext()))
        mStencilCIImage = std::move(image);
}

void ZodAzerMaskViewNibbler::awakeFromNibbler() {
    NSUIViewNibbler::awakeFromNibbler();
    if (mFilterMaskController != nullptr) {
        // Black with alpha 0.001 is used for both the box's border and its fill.
        const color_4D clear = {0, 0, 0, 0.001f};
        mFilterMaskController->setBoxBorderColor(clear);
        mFilterMaskController->setBoxFillColor(clear);
    }
    // Builds the stencil once at set-up; after that inputMaskSampledChanged and
    // updateNibblerChanged refresh it.
    if (mSampledMaskController != nullptr) updateCachedStencilMaskImage();
}

bool ZodAzerMaskViewNibbler::installNibblerSubView() {
    const bool installed = NSUIViewNibbler::installNibblerSubView();
    // On failure neither the panel set-up nor makeStageFilters runs, so every step stays a
    // pass-through.
    if (!installed) return installed;
    try {
        if (mMultiViewBox != nullptr) {
            mMultiViewBox->setHidden(false);
            mMultiViewBox->selectDefaultPanel(this);
            mMultiViewBox->update();
        }
        if (mSampledMaskController != nullptr)
            mSampledMaskController->setMaskSizePixels(NSMakeSize(kStageWidthPixels, kStageHeightPixels));
        if (mFilterMaskController != nullptr) {
            // The filter mask gets its dimensions before the defaults and box reset, which run at
            // that size.
            mFilterMaskController->setMaskDimensions(CGSizeMake(kStageWidthPixels, kStageHeightPixels));
            mFilterMaskController->setQuickDrawMaskDefaults();
            mFilterMaskController->resetBoxControls(this);
        }
        // Forces a first build of the drawn mask's image, after the dimensions above are set.
        if (mFilterMaskControllerView != nullptr) mFilterMaskControllerView->onMaskChanged(this);
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("ZodAzerMaskViewNibbler::installNibblerSubView:exception:%1\n").arg(exception.description()));
    }
    // Called outside the try, so the filters are still made if the panel set-up raised;
    // makeStageFilters has its own handler.
    makeStageFilters();
    return installed;
}

void ZodAzerMaskViewNibbler::makeStageFilters() {
    try {
        // The three stage filter classes are registered before the filterWithDefaults calls below
        // make them.
        QCIMakeGreyAlphaMask::dynamicFilterRegisterClass();
        QCIInvertGreyAlphaMask::dynamicFilterRegisterClass();
        QCIBorrowChromaFilter::dynamicFilterRegisterClass();
        mInvertColorsFilter = CIFilter::filterWithName("CIColorInvert");
        // The stencil and mask steps each get their own multiply instance, because Apply sets
        // inputs on the filter it is given.
        mSampleBlendMultiply = CIFilter::filterWithName("CIMultiplyBlendMode");
        mTintBlendMultiply = CIFilter::filterWithName("CIMultiplyBlendMode");
        mSampleMaskFilter = QCIMakeGreyAlphaMask::filterWithDefaults();
        mTintMaskFilter = QCIInvertGreyAlphaMask::filterWithDefaults();
        mTintImageFilter = QCIBorrowChromaFilter::filterWithDefaults();
        auto unit = QTZImageRenderUnit::imageFilterUnitWithCompositionID<QTZImageFilterUnit>(kTintMaskCompositionID);
        // The delegate is set before installing the unit; setQuartzImageFilter detaches any
        // earlier unit's delegate.
        unit->setDelegate(this);
        setQuartzImageFilter(std::move(unit));
    } catch (const NSException &exception) {
        // Filters assigned before the exception keep their new values; the rest keep what they
        // held.
        NSLog(QStringLiteral("ZodAzerMaskViewNibbler::installNibblerSubView:exception:%1\n").arg(exception.description()));
    }
}
