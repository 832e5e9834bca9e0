/*
 * Keeps one lazily made offscreen Core Image context for every control and converts NSImage
 * bitmaps and QImages into Core Image images. It renders those images either into a Core Graphics
 * context or into a new QImage. Both rendering paths first check the image's extent with
 * UsableExtent and only then ask NUCICoreImageContext for the renderer. After
 * NUCICoreImageContextRelease, the next call simply makes a fresh context.
 */
#include "NUCICoreImage.h"

#include <AppKit/NSGraphicsContext.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreGraphics/CoreGraphics.h>

#include <QImage>

#include <cmath>

namespace {

// Never destroyed: a static context would be released by an exit handler, after the GL layer
// has stopped working for the process (see NUCICoreImageContextRelease).
struct ControlsContext {
    // Records that making the context was tried, so a null result from offscreenContext is kept
    // and not retried until a release resets this flag.
    bool made = false;
    CIContextRef context;
};
ControlsContext &TheControlsContext() {
    static ControlsContext *const held = new ControlsContext;
    return *held;
}

}  // namespace

CIContextRef NUCICoreImageContext() {
    ControlsContext &held = TheControlsContext();
    if (!held.made) {
        held.context = CIContext::offscreenContext();
        held.made = true;
    }
    return held.context;
}

void NUCICoreImageContextRelease() {
    ControlsContext &held = TheControlsContext();
    // Drops this holder's reference; with made cleared, the next NUCICoreImageContext call makes a
    // new context.
    held.context.reset();
    held.made = false;
}

CIImageRef NUCICoreImageWithNSImage(const NSImage &image) {
    if (image.representations().empty()) return nullptr;
    // Only the first representation is used. adopt takes ownership of the created image, so it is
    // released when picture goes out of scope.
    const auto picture = CFHolder<CGImageRef>::adopt(NSBitmapImageRepCreateCGImage(image.representations().front()));
    if (!picture) return nullptr;
    return CIImage::imageWithCGImage(picture.get());
}

CIImageRef NUCICoreImageWithQImage(const QImage &image) {
    if (image.isNull()) return nullptr;
    // Qt's premultiplied ARGB32 is B, G, R, A in memory on this little-endian machine.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // CFDataCreate copies the converted bytes, so the Core Image image does not depend on the
    // lifetime of the temporary QImage.
    const auto data = CFHolder<CFDataRef>::adopt(CFDataCreate(nullptr, pixels.constBits(), CFIndex(pixels.sizeInBytes())));
    if (!data) return nullptr;
    return CIImage::imageWithBitmapData(data.get(), size_t(pixels.bytesPerLine()),
                                        CGSizeMake(pixels.width(), pixels.height()), kCIFormatBGRA8);
}

namespace {

bool UsableExtent(const CIImageRef &image, CGRect &extent) {
    if (image == nullptr) return false;
    // Rounds out to whole pixels: an extent of (0.5, 0.5, 10, 10) becomes (0, 0, 11, 11).
    extent = CGRectIntegral(image->extent());
    // Null or infinite extents, extents under one pixel, and extents over 16384 on a side are
    // refused before any rendering is attempted.
    return !CGRectIsNull(extent) && !CIRectIsInfinite(extent) && extent.size.width >= 1 && extent.size.height >= 1 &&
           extent.size.width <= 16384 && extent.size.height <= 16384;
}

}  // namespace

bool NUCIDrawCIImageInRect(const CIImageRef &image, CGRect rect) {
    const std::shared_ptr<NSGraphicsContext> context = NSGraphicsContext::currentContext();
    return context != nullptr && NUCIDrawCIImageInContext(context->graphicsPort(), context->isFlipped(), image, rect);
}

bool NUCIDrawCIImageInContext(CGContextRef port, bool flipped, const CIImageRef &image, CGRect rect) {
    CGRect extent;
    if (port == nullptr || !UsableExtent(image, extent)) return false;
    const CIContextRef renderer = NUCICoreImageContext();
    if (renderer == nullptr) return false;
    const auto picture = CFHolder<CGImageRef>::adopt(renderer->createCGImage(image, extent));
    if (!picture) return false;
    // Saving and restoring the state keeps the flip transform from affecting the caller's later
    // drawing.
    CGContextSaveGState(port);
    if (flipped) {
        // Mirrors about the rect's middle so the image lands upright in the same rect. For a rect
        // spanning y 10 to 30, y' = 40 - y maps 10 to 30 and 30 to 10.
        CGContextTranslateCTM(port, 0, CGRectGetMinY(rect) + CGRectGetMaxY(rect));
        CGContextScaleCTM(port, 1, -1);
    }
    CGContextDrawImage(port, rect, picture.get());
    CGContextRestoreGState(port);
    return true;
}

QImage NUCIRenderCIImage(const CIImageRef &image) {
    CGRect extent;
    if (!UsableExtent(image, extent)) return QImage();
    const CIContextRef renderer = NUCICoreImageContext();
    if (renderer == nullptr) return QImage();
    // The size comes from the integral extent, so it is at most 16384 by 16384.
    QImage picture(int(extent.size.width), int(extent.size.height), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return QImage();
    // Writes BGRA8 rows at the picture's own stride. If rendering fails, a null picture is
    // returned rather than a partly filled one.
    if (!renderer->render(image, picture.bits(), size_t(picture.bytesPerLine()), extent, kCIFormatBGRA8))
        return QImage();
    return picture;
}
