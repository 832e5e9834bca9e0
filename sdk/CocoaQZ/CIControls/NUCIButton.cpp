/*
 * Builds and draws the buttons declared in NUCIButton.h. Naming a button (setButtonImageName) runs
 * setButtonCellImages, which makes an off face and an on face at the widget's current size, a
 * filter for each state and a crop filter, and keeps them in members. Each repaint (drawRect)
 * first makes any faces that are still missing, then sends the state's face through its filter and
 * the crop into Core Image, and falls back to the cell's own drawing when that fails. The
 * constructors clear the cell's own drawing attributes before each class sets its own, so the
 * faces are all the cell shows.
 */
#include "NUCIButton.h"

#include "NUCICoreImage.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

#include <QMetaObject>
#include <QResizeEvent>

// Registers the ten button classes with NS_REGISTER_CLASS, one line each.
NS_REGISTER_CLASS(NUCIButton);
NS_REGISTER_CLASS(NUCIRoundButton);
NS_REGISTER_CLASS(NUCIRoundRectButton);
NS_REGISTER_CLASS(NUCIRoundGradientButton);
NS_REGISTER_CLASS(NUCIRoundRectGradientButton);
NS_REGISTER_CLASS(NU70sHardwareSquareButton);
NS_REGISTER_CLASS(NU70sHardwareSquareButtonWithGreenLED);
NS_REGISTER_CLASS(NU70sHardwareRoundButton);
NS_REGISTER_CLASS(NU70sHardwareRecordButton);
NS_REGISTER_CLASS(NU70sHardwareRecordButtonWithSquareLight);

NUCIButton::NUCIButton(QWidget *parent) : NUCISquishyButton(parent) {
    setFocusPolicy(Qt::TabFocus);  // no focus ring on a click
    clearButtonCellAttributes(cell());
    NUCIButton::setButtonCellAttributes();
}

NUCIButton::~NUCIButton() = default;

// Makes a throwaway face of the button's face class just to ask it for the state's filter; null
// when the class or the face is null.
CIFilterRef NUCIButton::filterWithDefaultsForState(int state) const {
    const NUCIButtonImageClass cls = buttonImageClass();
    const std::shared_ptr<NUCIButtonImage> face = cls != nullptr ? cls() : nullptr;
    return face != nullptr ? face->filterWithDefaultsForState(state) : nullptr;
}

// An empty stored name never matches, so naming an unnamed button always goes on to
// setButtonCellImages.
bool NUCIButton::isButtonNamed(const QString &name) const {
    return !mButtonName.isEmpty() && mButtonName.compare(name, Qt::CaseInsensitive) == 0;
}

void NUCIButton::setButtonImageName(const QString &name) {
    // The call returns at once off the main thread; the rename runs later on the thread of this
    // widget, so a caller must not expect the faces to exist when it returns.
    if (!NSIsMainThread()) {
        QMetaObject::invokeMethod(this, [this, name] { setButtonImageName(name); }, Qt::QueuedConnection);
        return;
    }
    // Compared without case: renaming "Play" to "play" keeps the faces and the stored spelling
    // "Play".
    if (isButtonNamed(name)) return;
    // Faces are made before the name is stored; makeMissingFaces depends on a stored name with a
    // null off face.
    setButtonCellImages(name);
    mButtonName = name;
    update();
}

void NUCIButton::setImage(const std::shared_ptr<NSImage> &image) {
    // Faces are drawn from a name, not from the image's pixels, so an image without a name cannot
    // rename them.
    if (image == nullptr || image->name().isEmpty()) return;
    setButtonImageName(image->name());
}

// Clears every attribute through which the cell would draw or highlight by itself, so only the
// Core Image face shows.
bool NUCIButton::clearButtonCellAttributes(NSButtonCell *cell) {
    if (!VERIFY_TEXT(cell != nullptr, "buttonCell")) return false;
    cell->setBezelStyle(NSShadowlessSquareBezelStyle);
    cell->setImagePosition(NSImageOnly);
    cell->setBezeled(false);
    cell->setBordered(false);
    cell->setTitle(QString());
    cell->setHighlightsBy(NSNoCellMask);
    cell->setShowsStateBy(NSNoCellMask);
    cell->setCellAttribute(NSCellLightsByBackground, 0);
    cell->setCellAttribute(NSCellLightsByGray, 0);
    cell->setCellAttribute(NSCellLightsByContents, 0);
    return true;
}

// Turns lights-by-contents back on after clearButtonCellAttributes turned it off, and adds
// changes-contents.
void NUCIButton::setButtonCellAttributes() {
    cell()->setCellAttribute(NSCellLightsByContents, 1);
    cell()->setCellAttribute(NSCellChangesContents, 1);
}

void NUCIButton::setButtonCellImages(const QString &name) {
    if (!VERIFY_TEXT(!name.isEmpty(), "imageName")) return;
    // The widget's size in points is used as the faces' pixel size: a 48 x 48 button gets 48 x 48
    // faces and a crop rectangle of (0, 0, 48, 48).
    const NSSize frame{CGFloat(width()), CGFloat(height())};
    const NUCIButtonImageClass cls = buttonImageClass();
    mButtonOffImage = NUCIButtonImage::imageNamed(cls, name, frame, 0);
    cell()->setImage(mButtonOffImage);
    mButtonOffStateFilter = filterWithDefaultsForState(0);
    mButtonOnImage = NUCIButtonImage::imageNamed(cls, name, frame, 1);
    cell()->setAlternateImage(mButtonOnImage);
    mButtonOnStateFilter = filterWithDefaultsForState(1);
    mButtonCropFilter = cropFilterForSize(CGSizeMake(frame.width, frame.height));
    const std::shared_ptr<NUCIButtonImage> face = cls != nullptr ? cls() : nullptr;
    // The squishiness comes from a fresh face of the class, not from either stored face.
    if (face != nullptr) setSquishyAmountNormal(float(face->recommendedSquishiness()));
}

CIImageRef NUCIButton::coreImageWithNSImage(const NSImage &image) { return NUCICoreImageWithNSImage(image); }

CIImageRef NUCIButton::buttonImageForState(int state) const {
    // Any state other than 1 gets the off face.
    const std::shared_ptr<NUCIButtonImage> &face = state == 1 ? mButtonOnImage : mButtonOffImage;
    return face != nullptr ? coreImageWithNSImage(*face) : nullptr;
}

CIImageRef NUCIButton::filteredButtonImageForState(int state) const {
    CIImageRef image = buttonImageForState(state);
    const CIFilterRef &filter = state == 1 ? mButtonOnStateFilter : mButtonOffStateFilter;
    // Without a filter the face is returned uncropped; a filter with no output gives null.
    if (image == nullptr || filter == nullptr) return image;
    // The filter objects are shared members, so every call overwrites their input image.
    filter->setValue(image, kCIInputImageKey);
    CIImageRef filtered = filter->outputImage();
    // Core Image filters such as blooms can produce output larger than their input; the crop keeps
    // the result to the face's rectangle.
    if (filtered == nullptr || mButtonCropFilter == nullptr) return filtered;
    mButtonCropFilter->setValue(filtered, kCIInputImageKey);
    return mButtonCropFilter->outputImage();
}

CIFilterRef NUCIButton::cropFilterForSize(CGSize size) {
    CIFilterRef crop = CIFilter::filterWithName("CICrop");
    if (crop == nullptr) return nullptr;
    crop->setDefaults();
    // The vector holds x, y, width, height.
    crop->setValue(CIVector::vectorWithX(0, 0, size.width, size.height), "inputRectangle");
    return crop;
}

void NUCIButton::makeMissingFaces() {
    // A button named before it had any area could make no face then.
    if (!mButtonName.isEmpty() && mButtonOffImage == nullptr && width() >= 1 && height() >= 1)
        setButtonCellImages(mButtonName);
}

void NUCIButton::drawRect(CGRect dirtyRect) {
    makeMissingFaces();
    // The face through Core Image; the cell's own picture when Core Image cannot draw it.
    if (!NUCIDrawCIImageInRect(filteredButtonImageForState(state() == 1 ? 1 : 0), bounds())) drawCell();
    // The squishy overlay is drawn only while a button-down image exists.
    if (buttonDownImage() != nullptr) drawSquishyImageInRect(bounds());
    (void)dirtyRect;
}

void NUCIButton::resizeEvent(QResizeEvent *event) {
    NUCISquishyButton::resizeEvent(event);
    // A button named while it had no area gets its faces at its first real size; the button-down
    // filter's inputs are then applied again.
    makeMissingFaces();
    setButtonDownFilterInputValues(buttonDownFilter());
}

NU70sHardwareSquareButton::NU70sHardwareSquareButton(QWidget *parent) : NUCIButton(parent) {
    // The base constructor has already applied NUCIButton's attributes; these are applied on top
    // of them.
    NU70sHardwareSquareButton::setButtonCellAttributes();
}

void NU70sHardwareSquareButton::setButtonCellAttributes() {
    // A momentary change button: the alternate image while pressed, no state shown.
    cell()->setButtonType(NSMomentaryChangeButton);
    // The contents change while the button is pressed, and no state is shown, so it never stays
    // on.
    cell()->setHighlightsBy(NSContentsCellMask);
    cell()->setShowsStateBy(NSNoCellMask);
}
