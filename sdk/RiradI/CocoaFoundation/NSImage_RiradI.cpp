/*
 * Reads an image's pixel dimensions through its first representation. sizePixels of an image asks
 * firstBitmapImageRep for the front of the representation list and measures it with the bitmap
 * overload. An image with no representations gives (0, 0) after a debug-log verification report.
 */
#include "NSImage_RiradI.h"

#include <CoreX/CoreMachDebugLog.h>

namespace RiradI {

namespace {
constexpr const char *kFile = "/Code/sdk/RiradI/CocoaFoundation/NSImage(RiradI)";
}

NSSize sizePixels(const NSBitmapImageRep &bitmap) {
    return NSSize{double(bitmap.pixelsWide()), double(bitmap.pixelsHigh())};
}

std::shared_ptr<NSBitmapImageRep> firstBitmapImageRep(const NSImage &image) {
    // Every representation is a bitmap.
    const auto &representations = image.representations();
    return representations.empty() ? nullptr : representations.front();
}

NSSize sizePixels(const NSImage &image) {
    const std::shared_ptr<NSBitmapImageRep> bitmap = firstBitmapImageRep(image);
    if (!bitmap) {
        _CoreMachDebugVerifyBody("-[NSImage(RiradI) sizePixels]", kFile, 63, " code : firstBitmapImageRep");
        return NSSize{0, 0};
    }
    return sizePixels(*bitmap);
}

}  // namespace RiradI
