/*
 * Keeps one grey mask built on CoreGraphics::MaskContext and fills it from bitmaps, raw pixel
 * buffers or CGImages. Every fill ends in maskDrawCGImage, which makes the mask opaque and draws
 * the picture over it. A bitmap of another size is first drawn, stretched, into an offscreen
 * ARGB32 picture. A bitmap of the mask's size is checked for 8-bit integer samples, and its bytes
 * are then wrapped, without copying, in a CGImage. Failed checks are written to the debug log
 * through Report and the method returns false. An NSException thrown while drawing offscreen
 * becomes false with no report.
 */
#include "NSCGMaskContextBase.h"

#include <CoreFoundation/CFHolder.h>
#include <Foundation/NSException.h>

#include <CoreG/Drawing/namespace_CoreGraphics_BitmapContext.h>
#include <CoreG/Masks/namespace_CoreGraphics_MaskContext.h>
#include <CoreX/CoreMachDebugLog.h>

#include <CoreGraphics/CoreGraphics.h>

namespace {

constexpr const char *kFile = "/Code/sdk/RiradI/CocoaGraphics/NSCGMaskContextBase";
// Size used by the one-argument constructor.
constexpr unsigned kDefaultMaskWidth = 640;
constexpr unsigned kDefaultMaskHeight = 480;

// Sends the method name, this file's source path, the given number and the text to the debug
// verify log.
inline void Report(const char *function, int line, const char *text) {
    _CoreMachDebugVerifyBody(function, kFile, line, text);
}

// The 8-bit layouts an image over the pixels can describe: grey 8, RGB in 24 or 32 bits, RGBA
// in 32 bits.
bool LayoutIsDrawable(long bitsPerPixel, long samplesPerPixel, bool hasAlpha) {
    // Examples: 3 samples, no alpha, 32 bits gives true (RGB plus a skipped byte). 4 samples
    // without alpha gives false, and so does 2 samples (grey plus alpha).
    if (samplesPerPixel == 1) return !hasAlpha && bitsPerPixel == 8;
    if (samplesPerPixel == 3) return !hasAlpha && (bitsPerPixel == 24 || bitsPerPixel == 32);
    if (samplesPerPixel == 4) return hasAlpha && bitsPerPixel == 32;
    return false;
}

// Where alpha (or the skipped byte) is and whether colour is premultiplied, from the format.
CGBitmapInfo BitmapInfoFor(long bitsPerPixel, bool hasAlpha, NSBitmapFormat format) {
    // The floating-point flag of the format is carried over whatever the bit depth.
    const CGBitmapInfo floating = (format & NSFloatingPointSamplesBitmapFormat) ? kCGBitmapFloatComponents : 0;
    // 8- and 24-bit pixels have no spare byte, so they are described without alpha whatever the
    // format says.
    if (bitsPerPixel < 32) return floating | kCGImageAlphaNone;
    const bool first = (format & NSAlphaFirstBitmapFormat) != 0;
    const bool straight = (format & NSAlphaNonpremultipliedBitmapFormat) != 0;
    CGImageAlphaInfo alpha;
    // Example: 32 bits with alpha, NSAlphaFirstBitmapFormat set and nonpremultiplied clear gives
    // kCGImageAlphaPremultipliedFirst.
    if (hasAlpha) {
        alpha = first ? (straight ? kCGImageAlphaFirst : kCGImageAlphaPremultipliedFirst)
                      : (straight ? kCGImageAlphaLast : kCGImageAlphaPremultipliedLast);
    } else {
        alpha = first ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaNoneSkipLast;
    }
    return floating | alpha;
}

// The step of making an image over pixels that failed.
enum class ImageStep { kMade, kColorSpace, kProvider, kImage };

// An image over `length` bytes of pixels in the layout given (nothing is copied: the bytes
// must outlive the image).
CGImageRef CreateImageOverPixels(const void *data, size_t length, long width, long height, long rowBytes,
                                 long bitsPerPixel, long samplesPerPixel, bool hasAlpha, NSBitmapFormat format,
                                 ImageStep &failed) {
    // One sample per pixel means grey; any other count is treated as RGB.
    const auto colorSpace = CFHolder<CGColorSpaceRef>::adopt(
        samplesPerPixel == 1 ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB());
    if (!colorSpace) {
        failed = ImageStep::kColorSpace;
        return nullptr;
    }
    // The release callback is null, so the provider never frees the bytes; this is why the caller
    // must keep them alive.
    const auto dataProvider =
        CFHolder<CGDataProviderRef>::adopt(CGDataProviderCreateWithData(nullptr, data, length, nullptr));
    if (!dataProvider) {
        failed = ImageStep::kProvider;
        return nullptr;
    }
    CGImageRef image = nullptr;
    // A layout LayoutIsDrawable refuses skips CGImageCreate and is reported as kImage, like a
    // CGImageCreate failure. Components are always declared as 8 bits.
    if (LayoutIsDrawable(bitsPerPixel, samplesPerPixel, hasAlpha))
        image = CGImageCreate(size_t(width), size_t(height), 8, size_t(bitsPerPixel), size_t(rowBytes),
                              colorSpace.get(), BitmapInfoFor(bitsPerPixel, hasAlpha, format), dataProvider.get(),
                              nullptr, true, kCGRenderingIntentDefault);
    // `failed` is set on every return path, so callers can switch on it without initialising it.
    failed = image != nullptr ? ImageStep::kMade : ImageStep::kImage;
    return image;
}

// An offscreen picture of the mask's size: A, R, G, B premultiplied, cleared, drawn into by
// `draw`, then its bytes taken as a bitmap (valid while `picture` lives).
template <typename Draw>
std::shared_ptr<NSBitmapImageRep> CaptureOffscreen(CoreGraphics::BitmapContext &picture, long width, long height,
                                                   Draw draw) {
    // If Construct fails, `draw` is never called and null is returned.
    if (!picture.Construct(int(width), int(height), CoreGraphics::kBitmapType_ARGB32)) return nullptr;
    draw(picture.mContext.get());
    picture.WillAccessPixels();  // the bytes are read directly from here on
    // The rep describes the context's own ARGB32 layout: 4 interleaved 8-bit samples with alpha
    // first, using the context's row bytes, so the same-size checks accept it.
    return NSBitmapImageRep::initWithBitmapDataPlanes(picture.mImageDataBytes, width, height, 8, 4, true, false,
                                                      NSDeviceRGBColorSpace, NSAlphaFirstBitmapFormat,
                                                      long(picture.mImageRowBytes), 32);
}

}  // namespace

// Delegates with 640 x 480.
NSCGMaskContextBase::NSCGMaskContextBase(QObject *parent)
    : NSCGMaskContextBase(kDefaultMaskWidth, kDefaultMaskHeight, parent) {}

NSCGMaskContextBase::NSCGMaskContextBase(unsigned maskWidth, unsigned maskHeight, QObject *parent)
    : NSObject(parent), _maskContext(std::make_unique<CoreGraphics::MaskContext>()) {
    // A side above 32767, or a failed Construct, leaves the mask unconstructed. The IsConstructed
    // checks then make later draws and image copies fail. MakeOpaque runs only on a constructed
    // mask.
    if (maskWidth <= 32767 && maskHeight <= 32767 && _maskContext->Construct(int(maskWidth), int(maskHeight)))
        _maskContext->MakeOpaque();
}

// Defined here, where MaskContext is a complete type, because destroying a unique_ptr needs the
// complete type.
NSCGMaskContextBase::~NSCGMaskContextBase() = default;

NSSize NSCGMaskContextBase::sizePixels() const {
    // Example: the default mask gives {640.0, 480.0}.
    return NSSize{double(_maskContext->mImageWidth), double(_maskContext->mImageHeight)};
}

CGImageRef NSCGMaskContextBase::copyMaskImageRef() {
    // An unconstructed mask gives null without calling CreateMaskImage. Null from either source is
    // reported.
    CGImageRef maskImageRef = _maskContext->IsConstructed() ? _maskContext->CreateMaskImage() : nullptr;
    if (maskImageRef == nullptr) Report("-[NSCGMaskContextBase copyMaskImageRef]", 47, " code : maskImageRef");
    return maskImageRef;
}

// Subclasses override this with their own source; the base falls back to the clear picture.
bool NSCGMaskContextBase::maskUpdate() { return maskUpdateDefault(); }

bool NSCGMaskContextBase::maskUpdateDefault() {
    static constexpr const char *kFunction = "-[NSCGMaskContextBase maskUpdateDefault]";
    try {
        const long width = _maskContext->mImageWidth, height = _maskContext->mImageHeight;
        // Declared before the bitmap so that it outlives the rep, which points into its bytes.
        CoreGraphics::BitmapContext image;
        // A zero-sized mask is refused before any offscreen context is built.
        if (width < 1 || height < 1) {
            Report(kFunction, 206, "image");
            return false;
        }
        // Nothing is drawn: the picture stays fully clear.
        const auto bitmap = CaptureOffscreen(image, width, height, [](CGContextRef) {});
        if (!bitmap) {
            Report(kFunction, 213, " code : bitmap");
            return false;
        }
        // The capture has the mask's size, so it goes straight to the same-size path. Its alpha is
        // 0 everywhere, so drawing it leaves the opaque mask at 255.
        const bool updated = maskUpdateFromBitmapDataSameSize(bitmap.get());
        if (!updated) Report(kFunction, 222, " code : maskUpdateFromBitmapDataSameSize(bitmap)");
        return updated;
    } catch (const NSException &) {
        return false;
    }
}

bool NSCGMaskContextBase::maskUpdateFromBitmapData(const NSBitmapImageRep *bitmap) {
    if (bitmap == nullptr) {
        Report("-[NSCGMaskContextBase maskUpdateFromBitmapData:]", 189, " code : inBitmapImageRep");
        return false;
    }
    // Example: for a 640 x 480 mask, a 640 x 480 bitmap goes to the same-size path, and 320 x 240
    // or 640 x 481 is resized.
    if (bitmap->pixelsWide() == long(_maskContext->mImageWidth) &&
        bitmap->pixelsHigh() == long(_maskContext->mImageHeight))
        return maskUpdateFromBitmapDataSameSize(bitmap);
    return maskUpdateFromBitmapDataResize(*bitmap);
}

bool NSCGMaskContextBase::maskUpdateFromBitmapDataResize(const NSBitmapImageRep &bitmap) {
    static constexpr const char *kFunction = "-[NSCGMaskContextBase maskUpdateFromBitmapDataResize:]";
    try {
        ImageStep failed;
        // The image reads the bitmap's own bytes (dataSize of them) for as long as it is drawn.
        const auto image = CFHolder<CGImageRef>::adopt(CreateImageOverPixels(
            bitmap.bitmapData(), bitmap.dataSize(), bitmap.pixelsWide(), bitmap.pixelsHigh(), bitmap.bytesPerRow(),
            bitmap.bitsPerPixel(), bitmap.samplesPerPixel(), bitmap.hasAlpha(), bitmap.bitmapFormat(), failed));
        // 16-bit samples are refused here too, because the image always declares 8-bit components.
        if (!image || bitmap.bitsPerSample() != 8) {
            Report(kFunction, 158, " code : image");
            return false;
        }
        const long width = _maskContext->mImageWidth, height = _maskContext->mImageHeight;
        // Must outlive `scaled`, whose pixels are its bytes.
        CoreGraphics::BitmapContext picture;
        // Stretched to fill the mask: 320 x 240 into 640 x 480 doubles both axes, and 100 x 100 is
        // scaled by 6.4 across and 4.8 down.
        const auto scaled = CaptureOffscreen(picture, width, height, [&](CGContextRef context) {
            CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
            CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(width), CGFloat(height)), image.get());
        });
        if (!scaled) {
            Report(kFunction, 168, " code : bitmapImageRep");
            return false;
        }
        const bool updated = maskUpdateFromBitmapDataSameSize(scaled.get());
        if (!updated) Report(kFunction, 177, " code : maskUpdateFromBitmapDataSameSize(bitmapImageRep)");
        return updated;
    } catch (const NSException &) {
        return false;
    }
}

bool NSCGMaskContextBase::maskUpdateFromBitmapDataSameSize(const NSBitmapImageRep *bitmap) {
    static constexpr const char *kFunction = "-[NSCGMaskContextBase maskUpdateFromBitmapDataSameSize:]";
    if (bitmap == nullptr) {
        Report(kFunction, 136, " code : inBitmapImageRep");
        return false;
    }
    // The checks also guard direct callers, which skip maskUpdateFromBitmapData's size dispatch.
    const bool fFloatingPoint = (bitmap->bitmapFormat() & NSFloatingPointSamplesBitmapFormat) != 0;
    if (fFloatingPoint) {
        Report(kFunction, 144, " code : fFloatingPoint==false");
        return false;
    }
    if (bitmap->bitsPerSample() != 8) {
        Report(kFunction, 145, " code : bitsPerSample==8");
        return false;
    }
    // The pixel data must cover the mask.
    if (bitmap->pixelsWide() != long(_maskContext->mImageWidth) ||
        bitmap->pixelsHigh() != long(_maskContext->mImageHeight)) {
        Report(kFunction, 146, " code : sameSize");
        return false;
    }
    // Only bytesPerRow and the layout go on; the width and height used for drawing come from the
    // mask.
    return maskUpdateFromPixelData(bitmap->bitmapData(), bitmap->bytesPerRow(), bitmap->bitsPerPixel(),
                                   bitmap->samplesPerPixel(), bitmap->hasAlpha(), bitmap->bitmapFormat());
}

bool NSCGMaskContextBase::maskUpdateFromPixelData(const void *data, long rowBytes, long bitsPerPixel,
                                                  long samplesPerPixel, bool hasAlpha, NSBitmapFormat bitmapFormat) {
    // A negative row byte count is refused as well as zero.
    if (data == nullptr || rowBytes <= 0) {
        Report("-[NSCGMaskContextBase maskUpdateFromPixelData:rowBytes:bitsPerPixel:samplesPerPixel:hasAlpha:]", 126,
               " code : pixelData!=NULL && rowBytes!=0");
        return false;
    }
    return maskDrawFromPixelData(data, rowBytes, bitsPerPixel, samplesPerPixel, hasAlpha, bitmapFormat);
}

bool NSCGMaskContextBase::maskDrawFromPixelData(const void *data, long rowBytes, long bitsPerPixel,
                                                long samplesPerPixel, bool hasAlpha, NSBitmapFormat bitmapFormat) {
    static constexpr const char *kFunction =
        "-[NSCGMaskContextBase maskDrawFromPixelData:rowBytes:bitsPerPixel:samplesPerPixel:hasAlpha:]";
    // Repeated because this method is public and can be called on its own.
    if (data == nullptr || rowBytes <= 0) {
        Report(kFunction, 90, " code : pixelData!=NULL && rowBytes!=0");
        return false;
    }
    if (!_maskContext->IsConstructed()) {
        Report(kFunction, 91, " code : _maskContext.IsConstructed()");
        return false;
    }
    const long width = _maskContext->mImageWidth, height = _maskContext->mImageHeight;
    ImageStep failed;
    // Bytes covered = rowBytes x mask height. Example: RGBA 640 x 480 with 2560 row bytes covers
    // 1,228,800 bytes, so the buffer must be at least that long.
    const auto image = CFHolder<CGImageRef>::adopt(CreateImageOverPixels(
        data, size_t(rowBytes) * size_t(height), width, height, rowBytes, bitsPerPixel, samplesPerPixel, hasAlpha,
        bitmapFormat, failed));
    // Turns the failed step into its own report.
    switch (failed) {
    case ImageStep::kColorSpace: Report(kFunction, 93, " code : colorSpace"); return false;
    case ImageStep::kProvider: Report(kFunction, 97, " code : dataProvider"); return false;
    case ImageStep::kImage: Report(kFunction, 109, " code : imageRef"); return false;
    case ImageStep::kMade: break;
    }
    return maskDrawCGImage(image.get());
}

bool NSCGMaskContextBase::maskDrawCGImage(CGImageRef image) {
    if (!_maskContext->IsConstructed() || image == nullptr) return false;
    // Resets every pixel to 255 first, so transparent parts of the picture show opaque rather than
    // the previous mask.
    _maskContext->MakeOpaque();
    const CGRect maskRect = CGRectMake(0, 0, CGFloat(_maskContext->mImageWidth), CGFloat(_maskContext->mImageHeight));
    // Drawn into the full mask rectangle, so an image of another size is stretched to fit.
    CGContextDrawImage(_maskContext->mContext.get(), maskRect, image);
    return true;
}
