/*
 * Static helpers for hand-drawn sliders: orientation tests, the knob rectangle computed from a
 * cell's value, and a capsule background and centred label text drawn into the current graphics
 * context. They also make offscreen images and turn images about their centre. The drawing methods
 * fetch the port through CurrentPort, return without drawing when there is none, and save and
 * restore the graphics state around their changes. rotateImage draws into an offscreen context
 * from beginNewImageWithLockedFocus at the screen's scale. rotateImageWithBitmapDataTransform
 * instead turns the first bitmap with coreGraphicsImageCreateRotated and copies the result into a
 * new bitmap representation.
 */
#include "NSSliderCell_Labeling.h"

#include <AppKit/NSGraphicsContext.h>
#include <CoreFoundation/CFHolder.h>
#include <RiradI/UICocoaViews/NSUILozengeView.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreText.h>

#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// Null when there is no current NSGraphicsContext; each drawing helper below checks this before
// touching the port.
CGContextRef CurrentPort() {
    const std::shared_ptr<NSGraphicsContext> context = NSGraphicsContext::currentContext();
    return context != nullptr ? context->graphicsPort() : nullptr;
}

// Exact comparisons: only 90 and -90 swap the sides, so 270 or 89.9 keep the original width and
// height.
bool IsQuarterTurn(double degrees) { return degrees == 90.0 || degrees == -90.0; }

}  // namespace

bool NSSliderCell_Labeling::isVertical(CGRect rect) { return rect.size.height > rect.size.width; }

bool NSSliderCell_Labeling::isHorizontal(CGRect rect) { return rect.size.width > rect.size.height; }

CGRect NSSliderCell_Labeling::alwaysHorizontalFrame(CGRect rect) {
    // Only the size is swapped and the origin stays: a 20 by 100 frame becomes 100 by 20 at the
    // same origin.
    if (rect.size.height > rect.size.width) std::swap(rect.size.width, rect.size.height);
    return rect;
}

CGRect NSSliderCell_Labeling::calculateKnobRectForCellFrame(const NSSliderCell &cell, CGRect frame, bool flipped) {
    const double span = cell.maxValue() - cell.minValue();
    // Example: range 0 to 10 and value 2.5 give t = 0.25; an empty range gives 0 instead of
    // dividing by zero.
    double t = span != 0 ? (cell.doubleValue() - cell.minValue()) / span : 0.0;
    // A NaN t (from a NaN value) becomes 0, and values outside the range pin the knob at the
    // nearer end.
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    CGRect knob = frame;
    const CGFloat w = frame.size.width, h = frame.size.height;
    // A square frame matches neither branch, so the knob is the whole frame.
    if (h > w) {
        knob.size.height = w;
        // Example: frame y 0, height 100, width 20, t 0.25: unflipped y = 80 * 0.25 = 20; flipped
        // y = 80 * 0.75 = 60. In both cases the knob sits a quarter of the way up from the bottom.
        knob.origin.y = flipped ? frame.origin.y + (h - w) * (1.0 - t) : frame.origin.y + (h - w) * t;
    } else if (w > h) {
        knob.size.width = h;
        knob.origin.x = frame.origin.x + (w - h) * t;
    }
    return knob;
}

void NSSliderCell_Labeling::drawLozengeBackground(CGRect rect) {
    // The inset shrinks a 100 by 20 rectangle to 98 by 18, moved 1 right and 1 up.
    drawLozengeBackground(CGRectInset(rect, 1.0, 1.0), 0.9f, 0.1f);
}

void NSSliderCell_Labeling::drawLozengeBackground(CGRect rect, float grey, float alpha) {
    CGContextRef port = CurrentPort();
    if (port == nullptr) return;
    // The state is saved so that whatever DrawLozenge sets on the port stays inside this call.
    CGContextSaveGState(port);
    DrawLozenge(port, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height, grey, grey, grey, alpha);
    CGContextRestoreGState(port);
}

void NSSliderCell_Labeling::drawTextInRect(CGRect rect, const QString &text, CGFloat textSize,
                                           const QColor &textColor) {
    CGContextRef port = CurrentPort();
    // Writing the size test as !(textSize > 0) also rejects a NaN size.
    if (port == nullptr || text.isEmpty() || CGRectIsEmpty(rect) || !(textSize > 0)) return;
    const QByteArray utf8 = text.toUtf8();
    const auto string =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, utf8.constData(), kCFStringEncodingUTF8));
    if (!string) return;
    const auto font = CFHolder<CTFontRef>::adopt(CTFontCreateWithName(nullptr, textSize, nullptr));
    // Taking the foreground colour from the context makes the line use the fill colour set on the
    // port below, so the colour is not stored in the attributes.
    const void *keys[] = {kCTFontAttributeName, kCTForegroundColorFromContextAttributeName};
    const void *values[] = {font.get(), kCFBooleanTrue};
    const auto attributes = CFHolder<CFDictionaryRef>::adopt(
        CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    const auto attributed =
        CFHolder<CFAttributedStringRef>::adopt(CFAttributedStringCreate(nullptr, string.get(), attributes.get()));
    const auto line =
        CFHolder<CTLineRef>::adopt(attributed ? CTLineCreateWithAttributedString(attributed.get()) : nullptr);
    if (line) {
        CGFloat ascent = 0, descent = 0, leading = 0;
        // The width is used to centre the line, and the ascent to drop the baseline below the top
        // edge.
        const double width = CTLineGetTypographicBounds(line.get(), &ascent, &descent, &leading);
        CGContextSaveGState(port);
        CGContextClipToRect(port, rect);
        const CGFloat red = textColor.redF(), green = textColor.greenF(), blue = textColor.blueF();
        const CGFloat alpha = textColor.alphaF();
        CGContextSetRGBFillColor(port, red, green, blue, alpha);
        CGContextSetRGBStrokeColor(port, red, green, blue, alpha);
        // The sans-serif face made bold by outlining its letters in their own colour.
        CGContextSetLineWidth(port, textSize / 16.0);
        CGContextSetTextDrawingMode(port, kCGTextFillStroke);
        // Reset so a text matrix left by earlier drawing cannot scale or skew the glyphs.
        CGContextSetTextMatrix(port, CGAffineTransformIdentity);
        // The first line of the text starts at the top of the rectangle (y up).
        CGContextSetTextPosition(port, CGRectGetMidX(rect) - width / 2, CGRectGetMaxY(rect) - ascent);
        CTLineDraw(line.get(), port);
        CGContextRestoreGState(port);
    }
}

std::unique_ptr<UFOffscreenBitmapGraphicsContext> NSSliderCell_Labeling::beginNewImageWithLockedFocus(CGRect rect,
                                                                                                     double scale) {
    // A zero, negative, NaN or infinite scale falls back to 1.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    // Example: 10.2 by 20 points at scale 2 gives ceil(20.4) = 21 by 40 pixels.
    const double width = std::ceil(rect.size.width * scale), height = std::ceil(rect.size.height * scale);
    // Written so that a NaN size also fails the test and returns null.
    if (!(width >= 1 && height >= 1)) return nullptr;
    auto offscreen = std::make_unique<UFOffscreenBitmapGraphicsContext>(NSMakeSize(width, height));
    // On a null result the function returns null, and the unique_ptr destroys the offscreen
    // context.
    if (offscreen->lockFocusAndEraseTransparent(true) == nullptr) return nullptr;
    // Scaling the user space lets callers draw in points while the bitmap is counted in pixels.
    CGContextScaleCTM(offscreen->graphicsContext(), scale, scale);
    return offscreen;
}

double NSSliderCell_Labeling::scaleForRetinaDisplay(const QScreen *screen) {
    return UFOffscreenBitmapGraphicsContext::scaleForRetinaDisplay(screen);
}

std::shared_ptr<NSImage> NSSliderCell_Labeling::rotateImage(const std::shared_ptr<NSImage> &image,
                                                            const QScreen *screen, double degrees) {
    return rotateImageWithOffscreenContext(image, screen, degrees);
}

std::shared_ptr<NSImage> NSSliderCell_Labeling::rotateImageWithOffscreenContext(const std::shared_ptr<NSImage> &image,
                                                                                const QScreen *screen,
                                                                                double degrees) {
    if (image == nullptr) return nullptr;
    // A zero angle returns the same shared image rather than a copy, so changing the result
    // changes the original.
    if (degrees == 0) return image;
    const NSSize size = image->size();
    // This check comes after the zero case, so an empty image at 0 degrees still comes back as
    // itself.
    if (!(size.width > 0 && size.height > 0) || !std::isfinite(degrees)) return nullptr;
    // Angles other than quarter turns keep the original size, so the corners of, for example, a
    // 45-degree turn are cut off.
    const CGFloat width = IsQuarterTurn(degrees) ? size.height : size.width;
    const CGFloat height = IsQuarterTurn(degrees) ? size.width : size.height;
    const double scale = scaleForRetinaDisplay(screen);
    std::unique_ptr<UFOffscreenBitmapGraphicsContext> offscreen =
        beginNewImageWithLockedFocus(CGRectMake(0, 0, width, height), scale);
    if (offscreen == nullptr) return nullptr;
    CGContextRef port = offscreen->graphicsContext();
    // With no interpolation, quarter turns move pixels one for one without blurring them.
    CGContextSetInterpolationQuality(port, kCGInterpolationNone);
    // These three steps move the origin to the new centre, rotate, and then shift back by half the
    // old size. Example: 40 by 10 at 90 degrees uses a 10 by 40 canvas, translates to (5, 20),
    // rotates, then shifts by (-20, -5).
    CGContextTranslateCTM(port, width / 2, height / 2);
    CGContextRotateCTM(port, degrees * M_PI / 180.0);
    CGContextTranslateCTM(port, -size.width / 2, -size.height / 2);
    NSImageDrawInRect(*image, CGRectMake(0, 0, size.width, size.height), CGRectMake(0, 0, size.width, size.height),
                      NSCompositingOperationCopy, 1.0);
    // Focus is unlocked before image() is read.
    offscreen->unlockFocus();
    std::shared_ptr<NSImage> turned = offscreen->image();
    // The point size is set to the unrounded width and height, while the bitmap itself was rounded
    // up in pixels.
    if (turned != nullptr) turned->setSize(NSMakeSize(width, height));
    return turned;
}

std::shared_ptr<NSImage> NSSliderCell_Labeling::rotateImageWithBitmapDataTransform(const NSImage &image,
                                                                                   double degrees) {
    auto turned = std::make_shared<NSImage>();
    // Every failure path returns an empty image with no representation, never null.
    if (image.representations().empty()) return turned;
    // Only the first representation is turned; any others on the source image are not carried
    // over.
    const auto source = CFHolder<CGImageRef>::adopt(NSBitmapImageRepCreateCGImage(image.representations().front()));
    if (!source) return turned;
    const auto rotated = CFHolder<CGImageRef>::adopt(coreGraphicsImageCreateRotated(source.get(), degrees));
    if (!rotated) return turned;
    // The bitmap takes the rotated image's pixel size: 8 bits per sample, 4 samples with alpha, 32
    // bits per pixel, and 0 for the bytes per row.
    auto bitmap = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, long(CGImageGetWidth(rotated.get())),
                                                             long(CGImageGetHeight(rotated.get())), 8, 4, true, false,
                                                             NSDeviceRGBColorSpace, NSAlphaFirstBitmapFormat, 0, 32);
    const std::shared_ptr<NSGraphicsContext> context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
    if (context != nullptr) {
        // Copy mode replaces the pixels, so transparent areas stay transparent instead of blending
        // with the blank bitmap.
        CGContextSetBlendMode(context->graphicsPort(), kCGBlendModeCopy);
        CGContextDrawImage(context->graphicsPort(),
                           CGRectMake(0, 0, CGFloat(bitmap->pixelsWide()), CGFloat(bitmap->pixelsHigh())),
                           rotated.get());
        // The image is flushed before the bitmap is added; with no context the image is returned
        // without a representation.
        context->flushGraphics();
        turned->addRepresentation(bitmap);
    }
    return turned;
}

CGImageRef NSSliderCell_Labeling::coreGraphicsImageCreateRotated(CGImageRef image, double degrees) {
    // A non-finite angle would give a meaningless size and transform, so it returns null.
    if (image == nullptr || !std::isfinite(degrees)) return nullptr;
    const CGFloat w = CGFloat(CGImageGetWidth(image)), h = CGFloat(CGImageGetHeight(image));
    const CGFloat width = IsQuarterTurn(degrees) ? h : w, height = IsQuarterTurn(degrees) ? w : h;
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
    const auto holder = CFHolder<CGContextRef>::adopt(CGBitmapContextCreate(
        nullptr, size_t(width), size_t(height), 8, 0, space.get(), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big));
    CGContextRef context = holder.get();
    if (context == nullptr) return nullptr;
    CGContextSetInterpolationQuality(context, kCGInterpolationNone);
    CGContextTranslateCTM(context, width / 2, height / 2);
    CGContextRotateCTM(context, degrees * M_PI / 180.0);
    CGContextTranslateCTM(context, -w / 2, -h / 2);
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    CGContextDrawImage(context, CGRectMake(0, 0, w, h), image);
    // The holder owns only the context; the image created here is returned for the caller to
    // release.
    return CGBitmapContextCreateImage(context);
}
