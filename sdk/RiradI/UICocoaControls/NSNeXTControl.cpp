/*
 * Turns a NeXT-look picture's first bitmap into a new Core Graphics image with its rows reversed.
 * The bitmap is drawn once into a fresh premultiplied ARGB context of the same pixel size under a
 * vertical flip, and the context's contents come back as an image the caller owns; a missing
 * bitmap or context gives null.
 */
#include "NSNeXTControl.h"

#include <AppKit/NSGraphicsContext.h>
#include <RiradI/CocoaGraphics/NSImage_NSNextRetinaImage.h>
#include <CoreFoundation/CFHolder.h>

CGImageRef NSNeXTControl::controlImageNamedCreate(const QString &name) {
    const std::shared_ptr<NSImage> image = NSImage_NSNextRetinaImage::nextRetinaImageNamed(name);
    return controlImageCreate(image.get());
}

CGImageRef NSNeXTControl::controlImageCreate(const NSImage *image) {
    if (image == nullptr || image->representations().empty()) return nullptr;
    const auto source = CFHolder<CGImageRef>::adopt(NSBitmapImageRepCreateCGImage(image->representations().front()));
    if (!source) return nullptr;
    const size_t width = CGImageGetWidth(source.get()), height = CGImageGetHeight(source.get());
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
    const auto context = CFHolder<CGContextRef>::adopt(CGBitmapContextCreate(
        nullptr, width, height, 8, 0, space.get(), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big));
    if (!context) return nullptr;
    CGContextConcatCTM(context.get(), CGAffineTransformMake(1, 0, 0, -1, 0, CGFloat(height)));
    // Copy mode writes the source's pixels, alpha included, instead of compositing them over the
    // context.
    CGContextSetBlendMode(context.get(), kCGBlendModeCopy);
    CGContextDrawImage(context.get(), CGRectMake(0, 0, CGFloat(width), CGFloat(height)), source.get());
    return CGBitmapContextCreateImage(context.get());
}
