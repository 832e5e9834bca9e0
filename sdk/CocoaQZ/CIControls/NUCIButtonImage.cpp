// No QtGui here: the mask brings in the QuickTime library (see the header).
#include "NUCIButtonImage.h"

#include <AppKit/NSGraphicsContext.h>
#include <RiradI/CocoaGraphics/UFOffscreenBitmapGraphicsContext.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreG/Drawing/namespace_CoreGraphics_QuartzDrawing.h>
#include <CoreG/Masks/namespace_CoreGraphics_MaskContext.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>

#include <algorithm>
#include <cmath>

namespace {

// Null without a current graphics context; each caller returns early on null.
CGContextRef CurrentPort() {
    const auto context = NSGraphicsContext::currentContext();
    return context != nullptr ? context->graphicsPort() : nullptr;
}

CGFloat SmallerSide(CGRect rect) { return std::min(rect.size.width, rect.size.height); }

// An image mask over the part of the mask's bytes under `rect` (pixels, origin bottom-left),
// grown to whole pixels and kept inside the mask; the rectangle it covers goes to `covered`.
CGImageRef CreateCroppedImageMask(CoreGraphics::MaskContext &mask, CGRect rect, CGRect &covered) {
    // Example: a 100 x 80 mask and the rectangle (10.4, 5.6, 20, 30) give x0 10, y0 5, x1 31, y1
    // 36, so 21 columns by 31 rows.
    if (!mask.IsConstructed()) return nullptr;
    const double width = mask.mImageWidth, height = mask.mImageHeight;
    const double x0 = std::clamp(std::floor(CGRectGetMinX(rect)), 0.0, width);
    const double y0 = std::clamp(std::floor(CGRectGetMinY(rect)), 0.0, height);
    const double x1 = std::clamp(std::ceil(CGRectGetMaxX(rect)), 0.0, width);
    const double y1 = std::clamp(std::ceil(CGRectGetMaxY(rect)), 0.0, height);
    // Nothing is made when less than one whole pixel is left in either direction, as for a
    // rectangle wholly outside the mask.
    if (!(x1 - x0 >= 1 && y1 - y0 >= 1)) return nullptr;
    // The bytes are read only after WillAccessPixels, in the same order as in
    // createMaskImageFromMaskContext.
    mask.WillAccessPixels();
    // The bytes run from the top row down while the rectangle's origin is bottom-left, so the
    // first row is height minus y1: 80 - 36 = 44 in the example. Each pixel is one byte, so the
    // column offsets the row directly.
    const size_t firstRow = size_t(height - y1), column = size_t(x0);
    const size_t columns = size_t(x1 - x0), rows = size_t(y1 - y0);
    const size_t offset = firstRow * mask.mImageRowBytes + column;
    // Runs to the last wanted byte of the last row, not to the end of that row.
    const size_t length = (rows - 1) * mask.mImageRowBytes + columns;
    const auto provider = CFHolder<CGDataProviderRef>::adopt(
        CGDataProviderCreateWithData(nullptr, mask.mImageDataBytes + offset, length, nullptr));
    if (!provider) return nullptr;
    CGImageRef image = CGImageMaskCreate(columns, rows, 8, 8, mask.mImageRowBytes, provider.get(), nullptr, true);
    covered = CGRectMake(x0, y0, x1 - x0, y1 - y0);
    return image;
}

}  // namespace

// ---- NUCIMaskedImage

NUCIMaskedImage::NUCIMaskedImage() = default;
NUCIMaskedImage::~NUCIMaskedImage() = default;

bool NUCIMaskedImage::initMaskWithSize(NSSize sizePixels) {
    // Each side must lie from 1 to 16384; a NaN fails too, because every comparison with it is
    // false.
    if (!(sizePixels.width >= 1 && sizePixels.height >= 1 && sizePixels.width <= 16384 && sizePixels.height <= 16384))
        return false;
    auto mask = std::make_unique<CoreGraphics::MaskContext>();
    if (!mask->Construct(int(sizePixels.width), int(sizePixels.height)) || !mask->MakeOpaque()) return false;
    // The new mask replaces the old one only once it is built and opaque; on failure the old mask
    // and size stay and false is returned.
    mMask = std::move(mask);
    setSize(sizePixels);
    return true;
}

// The context belongs to the mask; null until initMaskWithSize has succeeded.
CGContextRef NUCIMaskedImage::maskGraphicsContext() const { return mMask != nullptr ? mMask->mContext.get() : nullptr; }

CGImageRef NUCIMaskedImage::createMaskImageFromMaskContext() const {
    if (mMask == nullptr) return nullptr;
    mMask->WillAccessPixels();
    return mMask->ConstructCGImage(nullptr);
}

void NUCIMaskedImage::drawImageNamed(const QString &name, CGRect rect) {
    if (name.isEmpty()) return;
    // A PDF resource of that name in the main bundle is preferred; otherwise the bundle image of
    // that name is drawn.
    if (const auto url =
            CFHolder<CFURLRef>::adopt(CoreGraphics::CopyMainBundleResourceURL(name.toUtf8().constData(), CFSTR("pdf")))) {
        drawPDFImageNamedURL(url.get(), rect);
        return;
    }
    drawBundleImageNamed(name, rect);
}

void NUCIMaskedImage::drawPDFImageNamedURL(CFURLRef url, CGRect rect) {
    CGContextRef port = CurrentPort();
    if (port == nullptr || url == nullptr) return;
    // Saving and restoring the state keeps the PDF's drawing settings from reaching the later
    // steps.
    CGContextSaveGState(port);
    CoreGraphics::DrawPDFPageInRect(port, url, rect, 1.0f, 1.0f);
    CGContextRestoreGState(port);
}

bool NUCIMaskedImage::drawBundleImageNamed(const QString &name, CGRect rect) {
    const std::shared_ptr<NSImage> image = NSImage::imageNamed(name);
    if (image == nullptr) return false;
    const NSSize size = image->size();
    // Drawn at the image's own size from the rectangle's origin, not scaled to it. Source-in keeps
    // the image only where the destination already has pixels, so the symbol shows only over the
    // background already drawn.
    return NSImageDrawInRect(*image, CGRectMake(rect.origin.x, rect.origin.y, size.width, size.height), CGRectNull,
                             NSCompositingOperationSourceIn, 1.0);
}

// ---- NUCIButtonImage

NUCIButtonImage::NUCIButtonImage() = default;
NUCIButtonImage::~NUCIButtonImage() = default;

std::shared_ptr<NUCIButtonImage> NUCIButtonImage::imageNamed(NUCIButtonImageClass cls, const QString &name,
                                                             NSSize sizePixels, int state) {
    std::shared_ptr<NUCIButtonImage> image = cls != nullptr ? cls() : nullptr;
    // Null for a null class or a size the face rejects; the result of drawing is ignored, so a
    // face whose drawing failed is still returned.
    if (image == nullptr || !image->initWithSize(sizePixels)) return nullptr;
    image->drawnImageNamed(name, state);
    return image;
}

bool NUCIButtonImage::drawnImageNamed(const QString &name, int state) {
    const NSSize pixels = size();
    // The offscreen bitmap matches the face's pixel size and is erased transparent before drawing.
    UFOffscreenBitmapGraphicsContext offscreen(pixels);
    if (offscreen.bitmapImageRep() == nullptr) return false;
    const std::shared_ptr<NSGraphicsContext> context = offscreen.lockFocusAndEraseTransparent(true);
    if (context == nullptr) return false;
    CGContextRef port = context->graphicsPort();
    try {
        const CGFloat margin = transparentMarginWidthPixels();
        // Example with 48 x 48 pixels and a margin of 2: the opaque bounds are (2, 2, 44, 44), the
        // shape square is 41.16 wide at 3.42, and the symbol square is 37.044 wide at 5.478.
        const CGRect opaque = opaqueBoundsWithinButtonRect(CGRectMake(0, 0, pixels.width, pixels.height), margin);
        const CGRect shape = drawBackgroundRect(opaque, state, margin);
        const CGRect symbol = imageRectWithinBackgroundShapeRect(shape);
        // The state's opacity applies only to the symbol; the alpha is set back to 1 after it.
        CGContextSetAlpha(port, backgroundImageOpacityForState(state));
        drawImageNamed(name, symbol);
        CGContextSetAlpha(port, 1.0);
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NUCIButtonImage::drawnImageNamed:%1 exception:%2\n").arg(name, exception.description()));
    }
    // Focus is released before the bitmap is added, so the face receives the finished drawing,
    // even one cut short by an exception.
    offscreen.unlockFocus();
    addRepresentation(offscreen.bitmapImageRep());
    return true;
}

NUCIRGBA NUCIButtonImage::backgroundFillColorForState(int state) const {
    // The on state uses the control tint at full alpha; every other state uses the grey at 0.9
    // alpha.
    if (state == 1) {
        NUCIRGBA tint = NUCIControlTintColor();
        tint.alpha = 1.0;
        return tint;
    }
    const CGFloat g = backgroundGreyChannelValue();
    return {g, g, g, 0.9};
}

NUCIRGBA NUCIButtonImage::backgroundEraseColor() const {
    const CGFloat g = backgroundGreyChannelValue();
    return {g, g, g, 1.0};
}

CGRect NUCIButtonImage::imageRectWithinBackgroundShapeRect(CGRect shapeRect) const {
    return centredSquare(shapeRect, 0.9);
}

std::pair<CGFloat, CGFloat> NUCIButtonImage::defaultGradientRangeForState(int state) const {
    // State 0 spans 0.28 to 0.52; any other state 0.35 to 0.65. These become the ends of the
    // gradient in drawGradientMaskShape.
    return state == 0 ? std::pair<CGFloat, CGFloat>{0.28, 0.52} : std::pair<CGFloat, CGFloat>{0.35, 0.65};
}

CIFilterRef NUCIButtonImage::glowingButtonsFilterWithDefaultsForState(int state) {
    // Only the on state gets a glow: a bloom of radius 1.1 and intensity 0.9.
    if (state != 1) return nullptr;
    CIFilterRef bloom = CIFilter::filterWithName("CIBloom");
    if (bloom == nullptr) return nullptr;
    bloom->setDefaults();
    bloom->setValue(1.1, "inputRadius");
    bloom->setValue(0.9, "inputIntensity");
    return bloom;
}

CGRect NUCIButtonImage::rectWithMargin(CGRect rect, CGFloat margin) {
    // Half the margin on each side, so the total shrink is the margin: (0, 0, 40, 40) with a
    // margin of 4 gives (2, 2, 36, 36). opaqueBoundsWithinButtonRect removes the whole margin from
    // each side instead.
    return CGRectMake(rect.origin.x + margin / 2, rect.origin.y + margin / 2, rect.size.width - margin,
                      rect.size.height - margin);
}

CGRect NUCIButtonImage::opaqueBoundsWithinButtonRect(CGRect rect, CGFloat margin) {
    return CGRectInset(rect, margin, margin);
}

CGRect NUCIButtonImage::centredSquare(CGRect rect, CGFloat fraction) {
    // The side is the fraction of the smaller side, centred: a 60 x 40 rectangle at 0.5 gives a
    // 20-wide square moved in by 20 and 10.
    const CGFloat side = fraction * SmallerSide(rect);
    return CGRectMake(rect.origin.x + (rect.size.width - side) / 2, rect.origin.y + (rect.size.height - side) / 2, side,
                      side);
}

void NUCIButtonImage::setFillColor(CGContextRef context, const NUCIRGBA &c) {
    CGContextSetRGBFillColor(context, c.red, c.green, c.blue, c.alpha);
}

void NUCIButtonImage::setStrokeColor(CGContextRef context, const NUCIRGBA &c) {
    CGContextSetRGBStrokeColor(context, c.red, c.green, c.blue, c.alpha);
}

CGRect NUCIButtonImage::drawBackgroundRect(CGRect opaqueBounds, int state, CGFloat margin) {
    CGContextRef port = CurrentPort();
    // Without a current context nothing is drawn and CGRectNull is returned.
    if (port == nullptr) return CGRectNull;
    CGContextSaveGState(port);
    setFillColor(port, backgroundFillColorForState(state));
    setStrokeColor(port, backgroundStrokeColorForState(state));
    // The line width is 12.5 times the state's stroke width.
    CGContextSetLineWidth(port, 12.5 * backgroundStrokeWidthForState(state));
    const CGRect square = centredSquare(rectWithMargin(opaqueBounds, margin), 0.98);
    drawBackgroundShape(port, square, state);
    CGContextRestoreGState(port);
    // The returned square is the rectangle the symbol is later fitted into.
    return square;
}

// The plain face is a filled square with no outline.
void NUCIButtonImage::drawBackgroundShape(CGContextRef context, CGRect rect, int) { CGContextFillRect(context, rect); }

void NUCIButtonImage::eraseBackgroundShape(CGContextRef context, CGRect rect) {
    CGContextSaveGState(context);
    setFillColor(context, backgroundEraseColor());
    CGContextFillRect(context, rect);
    CGContextRestoreGState(context);
}

bool NUCIButtonImage::drawGradientMaskShape(CGContextRef context, CGRect rect, int state, CGFloat insetPixels) {
    if (maskContext() == nullptr || context == nullptr) return false;
    // Only a positive inset shrinks the rectangle.
    if (insetPixels > 0) rect = CGRectInset(rect, insetPixels, insetPixels);
    // The mask is the face's size: the part under the rectangle is taken, so that the
    // outline drawn into it lies where it was drawn.
    CGRect covered = CGRectNull;
    const auto mask = CFHolder<CGImageRef>::adopt(CreateCroppedImageMask(*maskContext(), rect, covered));
    if (!mask) return false;
    const auto range = defaultGradientRangeForState(state);
    return CoreGraphics::DrawLinearGradientShading(context, covered, mask.get(), float(range.first),
                                                   float(range.second));
}

NUCIRGBA NUCIButtonImage::lightEmittingDiodeColorForState(int state) const {
    // On is opaque green; any other state is half-transparent dark grey.
    return state == 1 ? NUCIRGBA{0.1, 0.85, 0.1, 1.0} : NUCIRGBA{0.3, 0.3, 0.3, 0.5};
}

// 16 % of the smaller side, centred.
CGRect NUCIButtonImage::lightEmittingDiodePositionForRect(CGRect rect) const { return centredSquare(rect, 0.16); }

void NUCIButtonImage::drawLightEmittingDiodeShape(CGContextRef context, CGRect lightRect) {
    CGContextFillEllipseInRect(context, lightRect);
    CGContextStrokeEllipseInRect(context, lightRect);
}

void NUCIButtonImage::drawLightEmittingDiode(CGContextRef context, CGRect rect, int state) {
    CGContextSaveGState(context);
    setFillColor(context, lightEmittingDiodeColorForState(state));
    // The LED's outline is half-white when on and faint black otherwise, at half a unit wide.
    if (state == 1)
        CGContextSetGrayStrokeColor(context, 1.0, 0.5);
    else
        CGContextSetGrayStrokeColor(context, 0.0, 0.3);
    CGContextSetLineWidth(context, 0.5);
    drawLightEmittingDiodeShape(context, lightEmittingDiodePositionForRect(rect));
    CGContextRestoreGState(context);
}

// ---- round and rounded-square faces

void NUCIRoundButtonImage::drawBackgroundShape(CGContextRef context, CGRect rect, int) {
    // Filled, then outlined in the stroke colour and width set by drawBackgroundRect.
    CGContextFillEllipseInRect(context, rect);
    CGContextStrokeEllipseInRect(context, rect);
}

void NUCIRoundButtonImage::eraseBackgroundShape(CGContextRef context, CGRect rect) {
    CGContextSaveGState(context);
    setFillColor(context, backgroundEraseColor());
    CGContextFillEllipseInRect(context, rect);
    CGContextRestoreGState(context);
}

CGFloat NUCIRoundRectButtonImage::roundRectCornerRadiusForButtonSizePixels(CGSize size) {
    // 8 up to a smaller side of 64, else 12: a 64-wide square gets 8, a 65-wide one 12.
    return std::min(size.width, size.height) <= 64 ? 8.0 : 12.0;
}

void NUCIRoundRectButtonImage::drawBackgroundShape(CGContextRef context, CGRect rect, int state) {
    // The state's stroke width goes to the rounded path; the erase below passes 0.
    CoreGraphics::FillRoundedRectPath(context, float(rect.origin.x), float(rect.origin.y), float(rect.size.width),
                                      float(rect.size.height), float(backgroundStrokeWidthForState(state)),
                                      float(roundRectCornerRadiusForButtonSizePixels(rect.size)));
}

void NUCIRoundRectButtonImage::eraseBackgroundShape(CGContextRef context, CGRect rect) {
    CGContextSaveGState(context);
    setFillColor(context, backgroundEraseColor());
    CoreGraphics::FillRoundedRectPath(context, float(rect.origin.x), float(rect.origin.y), float(rect.size.width),
                                      float(rect.size.height), 0.0f,
                                      float(roundRectCornerRadiusForButtonSizePixels(rect.size)));
    CGContextRestoreGState(context);
}

namespace {

// The gradient faces' off state: the mask outline is already drawn; erase the shape, outline
// it with an all but clear fill, and paint the gradient through the mask.
template <class Base>
void DrawGradientBody(Base &image, CGContextRef context, CGRect rect, int state) {
    image.eraseBackgroundShape(context, rect);
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, 0.0001, 0.0001, 0.0001, 0.0001);
    // The qualified call reaches the base shape, not the gradient override, which would call this
    // function again.
    image.Base::drawBackgroundShape(context, rect, state);
    CGContextRestoreGState(context);
    image.drawGradientMaskShape(context, rect, state);
}

}  // namespace

void NUCIRoundGradientButtonImage::drawBackgroundShape(CGContextRef context, CGRect rect, int state) {
    // The on face is the plain round shape; only the off face is shaded.
    if (state == 1) {
        NUCIRoundButtonImage::drawBackgroundShape(context, rect, state);
        return;
    }
    if (CGContextRef mask = maskGraphicsContext()) {
        CGContextSaveGState(mask);
        CGContextSetGrayFillColor(mask, 0.0, 1.0);
        // The ellipse, at 99.5 % of the square, is filled into the mask in opaque black before the
        // body is drawn.
        CGContextFillEllipseInRect(mask, centredSquare(rect, 0.995));
        CGContextRestoreGState(mask);
    }
    DrawGradientBody<NUCIRoundButtonImage>(*this, context, rect, state);
}

void NUCIRoundRectGradientButtonImage::drawBackgroundShape(CGContextRef context, CGRect rect, int state) {
    if (state == 1) {
        NUCIRoundRectButtonImage::drawBackgroundShape(context, rect, state);
        return;
    }
    if (CGContextRef mask = maskGraphicsContext()) {
        // The mask's rounded square is 98.5 % of the shape, moved by 0.75 in x and in y.
        const CGRect square = CGRectOffset(centredSquare(rect, 0.985), 0.75, 0.75);
        CGContextSaveGState(mask);
        CGContextSetGrayFillColor(mask, 0.0, 1.0);
        CoreGraphics::FillRoundedRectPath(mask, float(square.origin.x), float(square.origin.y),
                                          float(square.size.width), float(square.size.height), 0.0f,
                                          float(roundRectCornerRadiusForButtonSizePixels(square.size)));
        CGContextRestoreGState(mask);
    }
    DrawGradientBody<NUCIRoundRectButtonImage>(*this, context, rect, state);
}

// ---- the 70s hardware family

CIFilterRef NU70sHardwareButtonImage::filterWithDefaultsForState(int state) const {
    // The off face has no filter; the on face gets the bloom.
    return state == 0 ? nullptr : glowingButtonsFilterWithDefaultsForState(state);
}

void NU70sHardwareButtonImage::drawBackgroundShape(CGContextRef context, CGRect rect, int) {
    // Always drawn with state 0, so both faces share the shaded body; they differ in what is drawn
    // after it and in the on state's bloom.
    NUCIRoundRectGradientButtonImage::drawBackgroundShape(context, rect, 0);
}

CGRect NU70sHardwareButtonImageWithGreenLED::lightEmittingDiodePositionForRect(CGRect rect) const {
    CGRect light = NU70sHardwareButtonImage::lightEmittingDiodePositionForRect(rect);
    const CGFloat side = light.size.width;
    // Moves the LED to the top right corner, a quarter of its side in from each edge: a 50-wide
    // rectangle with an 8-wide LED places it from 40 to 48.
    light.origin = CGPointMake(rect.origin.x + rect.size.width - 1.25 * side,
                               rect.origin.y + rect.size.height - 1.25 * side);
    return light;
}

void NU70sHardwareButtonImageWithGreenLED::drawBackgroundShape(CGContextRef context, CGRect rect, int state) {
    // The body keeps its off look in both states; only the LED shows the state.
    NU70sHardwareButtonImage::drawBackgroundShape(context, rect, 0);
    drawLightEmittingDiode(context, rect, state);
}

NUCIRGBA NU70sHardwareRecordButtonImage::lightEmittingDiodeColorForState(int state) const {
    // Red when on; every other state uses the round face's LED colour.
    return state == 1 ? NUCIRGBA{0.85, 0.1, 0.1, 1.0} : NU70sHardwareRoundButtonImage::lightEmittingDiodeColorForState(state);
}

CGRect NU70sHardwareRecordButtonImage::lightEmittingDiodePositionForRect(CGRect rect) const {
    // A larger light: 40 % of the smaller side, centred.
    return centredSquare(rect, 0.4);
}

void NU70sHardwareRecordButtonImage::drawBackgroundShape(CGContextRef context, CGRect rect, int state) {
    // The round body in its off look, then the LED that shows the state.
    NU70sHardwareRoundButtonImage::drawBackgroundShape(context, rect, 0);
    drawLightEmittingDiode(context, rect, state);
}

void NU70sHardwareRecordButtonImageWithSquareLED::drawLightEmittingDiodeShape(CGContextRef context, CGRect lightRect) {
    // A filled square with no outline, instead of the filled and outlined ellipse.
    CGContextFillRect(context, lightRect);
}
