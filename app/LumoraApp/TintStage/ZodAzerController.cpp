/*
 * Builds and caches the stage's four 640 x 480 tint images (gradient, colour, sampled, default)
 * from the panel's outlets, which are held as QPointer and read through typed casts or generic
 * properties. zodAzerControllerChanged rebuilds the cache of one type, redisplays its view, then
 * runs updateViewsDependentOnTintType and sends the target action, so the target always sees the
 * new image. setDefaultValues makes the gradient unit and fills every cache; awakeFromNib calls it
 * before turning on mObservingColors. Signals from the colour scheme controller reach
 * gradientColorsDidChange, which rebuilds the current type only once that flag is set.
 */
#include "ZodAzerController.h"

#include "TheOffscreenRenderer.h"

#include <AppKit/NSImageView.h>
#include <AppKit/NSSegmentedControl.h>
#include <CocoaQZ/CIControls/CIImageMouseDragView.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>
#include <RiradI/UICocoaColor/UFColorSchemeController.h>
#include <RiradI/UICocoaControls/NSSlider.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>

NS_REGISTER_CLASS(ZodAzerController);

namespace {

// The origin is (0, 0) so that colour images share the extent of the renderer's output, which is
// also (0, 0, width, height).
CGRect TintBounds() {
    return CGRectMake(0, 0, ZodAzerController::kTintWidthPixels, ZodAzerController::kTintHeightPixels);
}

// An invalid colour, such as colorOne without a colour scheme controller, gives nullopt rather
// than a colour; toRgb converts HSV or CMYK specs so redF and the others read real RGB components.
std::optional<CIColor> CIColorOf(const QColor &color) {
    if (!color.isValid()) return std::nullopt;
    const QColor rgb = color.toRgb();
    return CIColor::colorWithRed(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

}  // namespace

ZodAzerController::ZodAzerController(QWidget *parent) : NSUITargetActionView(parent) {}

// The signals are disconnected first so that a late colour change cannot run a lambda on a
// half-destroyed controller; the unit's delegate is cleared before the pointer is dropped because
// the shared unit can outlive this object through gradientRenderer().
ZodAzerController::~ZodAzerController() {
    disconnect(mDominantObserver);
    disconnect(mSecondaryObserver);
    mCachedTintImage.reset();
    mCachedColorImage.reset();
    mCachedGradientImage.reset();
    mCachedDefaultImage.reset();
    if (mGradientRenderer != nullptr) mGradientRenderer->setDelegate(nullptr);
    mGradientRenderer.reset();
}

// ---- Outlets -----------------------------------------------------------------------------------

QObject *ZodAzerController::colorSchemeController() const { return mColorSchemeController.data(); }

// Old connections are dropped before the pointer is replaced, so at most one pair is live; an
// object that is not a UFColorSchemeController leaves the pointer null and connects nothing.
void ZodAzerController::setColorSchemeController(QObject *controller) {
    disconnect(mDominantObserver);
    disconnect(mSecondaryObserver);
    mColorSchemeController = qobject_cast<UFColorSchemeController *>(controller);
    if (mColorSchemeController == nullptr) return;
    mDominantObserver = connect(mColorSchemeController.data(), &UFColorSchemeController::dominantColorChanged, this,
                                [this] {
                                    // Each lambda emits its own property's notify signal and then
                                    // the shared gradient notification that both colours feed.
                                    emit colorOneChanged();
                                    gradientColorsDidChange();
                                });
    mSecondaryObserver = connect(mColorSchemeController.data(), &UFColorSchemeController::secondaryColorChanged, this,
                                 [this] {
                                     emit colorTwoChanged();
                                     gradientColorsDidChange();
                                 });
}

QObject *ZodAzerController::imageView() const { return mImageView.data(); }

QObject *ZodAzerController::gradientView() const { return mGradientView.data(); }

CIImageMouseDragView *ZodAzerController::gradientDragView() const {
    return qobject_cast<CIImageMouseDragView *>(mGradientView.data());
}

// An unchanged value returns early and emits nothing; a change only notifies and leaves the cached
// gradient as it is until the next rebuild.
void ZodAzerController::setSwapGradientColors(bool swap) {
    if (swap == mSwapGradientColors) return;
    mSwapGradientColors = swap;
    emit gradientColorsChanged();
}

void ZodAzerController::gradientColorsDidChange() {
    emit gradientColorsChanged();
    // Observed from awakeFromNib on: a new colour rebuilds the tint of the present type.
    if (mObservingColors) zodAzerControllerChanged(tintType());
}

// ---- Settings ----------------------------------------------------------------------------------

int ZodAzerController::tintType() const {
    // A typed segmented control is read directly; any other outlet is read through its
    // "selectedSegment" property; with no outlet the type reads as 0, the gradient.
    if (auto *segments = qobject_cast<NSSegmentedControl *>(mTintTypeSelected.data())) return segments->selectedSegment();
    if (mTintTypeSelected != nullptr) return mTintTypeSelected->property("selectedSegment").toInt();
    return 0;
}

// Only the views are updated here; no tint image is rebuilt for the new type.
void ZodAzerController::setTintType(int type) {
    if (auto *segments = qobject_cast<NSSegmentedControl *>(mTintTypeSelected.data()))
        segments->setSelectedSegment(type);
    else if (mTintTypeSelected != nullptr)
        mTintTypeSelected->setProperty("selectedSegment", type);
    updateViewsDependentOnTintType();
}

int ZodAzerController::gradientType() const {
    if (auto *popUp = qobject_cast<QComboBox *>(mGradientType.data())) return popUp->currentIndex();
    return 0;
}

// Without the pop-up this does nothing; the unit picks the value up at the next
// renderGradientImage.
void ZodAzerController::setGradientType(int type) {
    if (auto *popUp = qobject_cast<QComboBox *>(mGradientType.data())) popUp->setCurrentIndex(type);
}

QColor ZodAzerController::colorOne() const {
    return mColorSchemeController != nullptr ? mColorSchemeController->dominantColor() : QColor();
}

// The views are updated even when there is no colour scheme controller to take the colour.
void ZodAzerController::setColorOne(const QColor &color) {
    if (mColorSchemeController != nullptr) mColorSchemeController->setDominantColor(color);
    updateViewsDependentOnTintType();
}

QColor ZodAzerController::colorTwo() const {
    return mColorSchemeController != nullptr ? mColorSchemeController->secondaryColor() : QColor();
}

void ZodAzerController::setColorTwo(const QColor &color) {
    if (mColorSchemeController != nullptr) mColorSchemeController->setSecondaryColor(color);
    updateViewsDependentOnTintType();
}

QColor ZodAzerController::gradientColorOne() const { return mSwapGradientColors ? colorTwo() : colorOne(); }

QColor ZodAzerController::gradientColorTwo() const { return mSwapGradientColors ? colorOne() : colorTwo(); }

// Without the well the result is transparent black (0, 0, 0, 0).
CIColor ZodAzerController::tintColor() const {
    auto *well = qobject_cast<NSColorWell *>(mColorWellOne.data());
    if (well == nullptr) return CIColor::colorWithRed(0, 0, 0, 0);
    const color_4D color = well->getColor4D();
    return CIColor::colorWithRed(color.red, color.green, color.blue, color.alpha);
}

double ZodAzerController::tintAmount() const {
    if (auto *slider = qobject_cast<NSSlider *>(mTintAmountSlider.data())) return slider->doubleValue();
    if (mTintAmountSlider != nullptr) return mTintAmountSlider->property("doubleValue").toDouble();
    return 0;
}

// ---- Tint images -------------------------------------------------------------------------------

CIImageRef ZodAzerController::tintColorImageSizedToConfiguration() const {
    return CIImage::imageWithColor(tintColor())->imageByCroppingToRect(TintBounds());
}

// Static, because the default image depends on no controller state.
CIImageRef ZodAzerController::tintDefaultImageSizedToConfiguration() {
    return CIImage::imageWithColor(CIColor::colorWithRed(0.01, 0.01, 0.01, 0.01))->imageByCroppingToRect(TintBounds());
}

CIImageRef ZodAzerController::imageWellImageSizedToConfiguration() const {
    auto *view = qobject_cast<NSImageView *>(mImageView.data());
    if (view == nullptr) return nullptr;
    return NSImageView_CIImage::imageWithSizePixels(*view, float(kTintWidthPixels), float(kTintHeightPixels));
}

// Every call pushes the present settings into the unit, so the unit always holds the last values
// sent; the points are pushed only when the gradient view is a CIImageMouseDragView, and otherwise
// the unit keeps its earlier points.
CIImageRef ZodAzerController::renderGradientImage() {
    CIImageRef image;
    try {
        if (mGradientRenderer != nullptr) {
            QTZImageGradientUnit &unit = *mGradientRenderer;
            unit.setInputGradientType(gradientType());
            unit.setInputColor1(CIColorOf(gradientColorOne()));
            unit.setInputColor2(CIColorOf(gradientColorTwo()));
            if (CIImageMouseDragView *view = gradientDragView()) {
                const QPointF p0 = view->p0(), p1 = view->p1();
                unit.setInput_x0_normal(float(p0.x()));
                unit.setInput_y0_normal(float(p0.y()));
                unit.setInput_x1_normal(float(p1.x()));
                unit.setInput_y1_normal(float(p1.y()));
            }
            unit.renderOutputImage();
            image = unit.cachedOutputImage();
        }
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("ZodAzerController::renderGradientImage:exception:%1\n").arg(exception.description()));
    }
    // A null result, from no unit, a failed render or a caught exception, falls back to the colour
    // image.
    if (image == nullptr) image = tintColorImageSizedToConfiguration();
    return image;
}

// The gradient is rendered lazily and only for type 0; the colour type shows a fresh colour image
// each time and caches nothing.
CIImageRef ZodAzerController::currentGradientViewImage() {
    if (!isTintGradient()) return tintColorImageSizedToConfiguration();
    if (mCachedGradientImage == nullptr) mCachedGradientImage = renderGradientImage();
    return mCachedGradientImage;
}

// For example, type 2 with an empty image well leaves mCachedTintImage null, so the default image
// is returned; a type of 3 or -1 also gives the default.
CIImageRef ZodAzerController::selectedTintImage() const {
    CIImageRef image;
    switch (tintType()) {
        case 0: image = mCachedGradientImage; break;
        case 1: image = mCachedColorImage; break;
        case 2: image = mCachedTintImage; break;
        default: break;
    }
    return image != nullptr ? image : mCachedDefaultImage;
}

CIImageRef ZodAzerController::tintImage() const {
    return mCachedTintImage != nullptr ? mCachedTintImage : mCachedDefaultImage;
}

// The cache is filled before updateViewsDependentOnTintType, because that call reads
// currentGradientViewImage, and before the action, so the target reads the new image. The colour
// case redisplays the gradient view because that view shows the colour.
void ZodAzerController::zodAzerControllerChanged(int type) {
    switch (type) {
        case 2:
            mCachedTintImage = imageWellImageSizedToConfiguration();
            if (auto *view = qobject_cast<QWidget *>(mImageView.data())) view->update();
            break;
        case 1:
            mCachedColorImage = tintColorImageSizedToConfiguration();
            if (auto *view = qobject_cast<QWidget *>(mGradientView.data())) view->update();
            break;
        case 0:
            mCachedGradientImage = renderGradientImage();
            if (auto *view = qobject_cast<QWidget *>(mGradientView.data())) view->update();
            break;
        default: break;
    }
    updateViewsDependentOnTintType();
    performTargetActionWithObject(static_cast<QObject *>(this));
}

// A type outside 0 to 2 leaves all visibility as it is but still emits tintTypeChanged.
void ZodAzerController::updateViewsDependentOnTintType() {
    const int type = tintType();
    auto *imageWell = qobject_cast<QWidget *>(mImageView.data());
    CIImageMouseDragView *gradient = gradientDragView();
    if (type == 0 || type == 1) {
        if (gradient != nullptr) {
            // For the colour type the gradient view stays visible to show the plain colour, but
            // its point sliders and the four separate slider widgets are hidden.
            gradient->setSlidersHidden(type != 0);
            gradient->setImage(currentGradientViewImage());
            gradient->setHidden(false);
            for (QWidget *slider : {static_cast<QWidget *>(gradient->sliderX0()), static_cast<QWidget *>(gradient->sliderY0()),
                                    static_cast<QWidget *>(gradient->sliderX1()), static_cast<QWidget *>(gradient->sliderY1())})
                if (slider != nullptr) slider->setHidden(type != 0);
        }
        if (imageWell != nullptr) imageWell->setHidden(true);
    } else if (type == 2) {
        if (gradient != nullptr) {
            gradient->setHidden(true);
            for (QWidget *slider : {static_cast<QWidget *>(gradient->sliderX0()), static_cast<QWidget *>(gradient->sliderY0()),
                                    static_cast<QWidget *>(gradient->sliderX1()), static_cast<QWidget *>(gradient->sliderY1())})
                if (slider != nullptr) slider->setHidden(true);
        }
        if (imageWell != nullptr) imageWell->setHidden(false);
    }
    emit tintTypeChanged();
}

// The old unit loses its delegate before it is replaced. The new unit exists before setColorOne
// and setColorTwo, whose view update may render a gradient through currentGradientViewImage.
void ZodAzerController::setDefaultValues() {
    try {
        setSwapGradientColors(false);
        if (mGradientRenderer != nullptr) mGradientRenderer->setDelegate(nullptr);
        mGradientRenderer = QTZImageRenderUnit::defaultImageRenderUnitWithDelegate<QTZImageGradientUnit>(this);
        setColorOne(QColor(Qt::blue));
        setColorTwo(QColor(Qt::green));
        if (CIImageMouseDragView *view = gradientDragView()) {
            view->setP0(QPointF(0.25, 0.25));
            view->setP1(QPointF(0.75, 0.75));
        }
        if (mGradientRenderer != nullptr) {
            // The caches are filled only when a unit was made; controllerChanged then rebuilds the
            // current type once more and sends the action.
            mCachedDefaultImage = tintDefaultImageSizedToConfiguration();
            mCachedColorImage = tintColorImageSizedToConfiguration();
            mCachedTintImage = imageWellImageSizedToConfiguration();
            mCachedGradientImage = renderGradientImage();
            controllerChanged(this);
        }
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("ZodAzerController::awakeFromNib:exception:%1\n").arg(exception.description()));
    }
}

// Accepting every render lets the unit go ahead with no settings from the delegate.
bool ZodAzerController::qtzImageRenderUnit(QTZImageRenderUnit *, QCRenderer *) { return true; }

// ---- Actions -----------------------------------------------------------------------------------

void ZodAzerController::awakeFromNib() {
    // The defaults are set before the flag, so colour-scheme signals raised by setColorOne and
    // setColorTwo during setup do not trigger a second rebuild.
    setDefaultValues();
    mObservingColors = true;
}

void ZodAzerController::controllerChanged(QObject *) { zodAzerControllerChanged(tintType()); }

void ZodAzerController::controllerColorChanged(QObject *) { zodAzerControllerChanged(tintType()); }

void ZodAzerController::controllerImageChanged(QObject *) { zodAzerControllerChanged(tintType()); }

// This always rebuilds the gradient cache, whatever tint type is showing.
void ZodAzerController::controllerGradientChanged(QObject *) { zodAzerControllerChanged(0); }

// The index comes from the first QMenu associated with the action; an action that is in no menu
// gives -1 and nothing changes.
void ZodAzerController::setGradientTypeBySelectedIndexOfSender(QObject *sender) {
    auto *item = qobject_cast<QAction *>(sender);
    if (item == nullptr) return;
    int index = -1;
    const QList<QObject *> holders = item->associatedObjects();
    for (QObject *holder : holders) {
        if (auto *menu = qobject_cast<QMenu *>(holder)) {
            index = int(menu->actions().indexOf(item));
            break;
        }
    }
    if (index < 0) return;
    if (mGradientRenderer != nullptr) mGradientRenderer->setInputGradientType(index);
    controllerGradientChanged(sender);
}

void ZodAzerController::updateTintController() {
    // The drag view is told its controls changed before the rebuild, so renderGradientImage reads
    // the updated points.
    if (CIImageMouseDragView *view = gradientDragView()) view->viewControlsWereUpdated();
    zodAzerControllerChanged(tintType());
}

void ZodAzerController::resetDefaultValues(QObject *) { setDefaultValues(); }
