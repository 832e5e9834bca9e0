// NSOGLTextureIOSurface(CGContextTexture): CGImages of the texture's surface.
#include "NSOGLTextureIOSurface.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreGraphics/CGDataProvider.h>
#include <IOSurface/IOSurface.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr OSType kBGRAPixelFormat = 0x42475241u;  // 'BGRA'
constexpr OSType k32ARGBPixelFormat = 0x00000020u;

CGBitmapInfo BitmapInfoOfPixelFormat(OSType pixelFormat) {
    switch (pixelFormat) {
    case kBGRAPixelFormat:
        return kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
    case k32ARGBPixelFormat:
        return kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big;
    default:
        return kCGImageAlphaNoneSkipLast;
    }
}

CGImageRef CreateImage(IOSurfaceRef surface, CGColorSpaceRef colorSpace, CGDataProviderRef provider) {
    return CGImageCreate(IOSurfaceGetWidth(surface), IOSurfaceGetHeight(surface), 8, 32,
                         IOSurfaceGetBytesPerRow(surface), colorSpace,
                         BitmapInfoOfPixelFormat(IOSurfaceGetPixelFormat(surface)), provider, nullptr, true,
                         kCGRenderingIntentDefault);
}

void FreeCopiedPixels(void * /*info*/, const void *data, size_t /*size*/) { std::free(const_cast<void *>(data)); }

// The end of an image over a locked surface: the read-only lock and the reference go.
void UnlockAndReleaseSurface(void *info, const void * /*data*/, size_t /*size*/) {
    const auto surface = CFHolder<IOSurfaceRef>::adopt(static_cast<IOSurfaceRef>(info));
    IOSurfaceUnlock(surface.get(), kIOSurfaceLockReadOnly | kIOSurfaceLockAvoidSync, nullptr);
}

// Before the image's bytes are read: a lock that syncs brings the surface's memory up to the
// texture drawn into it (the OpenGL layer may have left the read-back for then).
void SyncSurfaceMemory(void *info) {
    auto surface = static_cast<IOSurfaceRef>(info);
    if (IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr) == kIOReturnSuccess)
        IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
}

// Calls `make` with the colour space of the name, released after.
template <typename Make>
CGImageRef WithNamedColorSpace(CFStringRef colorSpaceName, Make make) {
    const auto colorSpace = CFHolder<CGColorSpaceRef>::adopt(
        colorSpaceName != nullptr ? CGColorSpaceCreateWithName(colorSpaceName) : nullptr);
    return make(colorSpace.get());
}

}  // namespace

CGImageRef NSOGLTextureIOSurface::createSurfaceImageByCopyingPixelsWithColorSpaceName(CFStringRef colorSpaceName) const {
    return WithNamedColorSpace(colorSpaceName, [this](CGColorSpaceRef colorSpace) {
        return createSurfaceImageByCopyingPixelsWithColorSpace(colorSpace);
    });
}

CGImageRef NSOGLTextureIOSurface::createSurfaceImageLockingSurfaceWithColorSpaceName(CFStringRef colorSpaceName) const {
    return WithNamedColorSpace(colorSpaceName, [this](CGColorSpaceRef colorSpace) {
        return createSurfaceImageLockingSurfaceWithColorSpace(colorSpace);
    });
}

CGImageRef NSOGLTextureIOSurface::createSurfaceImageByCopyingPixelsWithColorSpace(CGColorSpaceRef colorSpace) const {
    if (colorSpace == nullptr) return nullptr;
    const auto held = CFHolder<IOSurfaceRef>::adopt(surfaceCopy());
    IOSurfaceRef surface = held.get();
    if (surface == nullptr) return nullptr;
    CGImageRef image = nullptr;
    const size_t size = IOSurfaceGetBytesPerRow(surface) * IOSurfaceGetHeight(surface);
    void *pixels = size != 0 ? std::malloc(size) : nullptr;
    const auto provider =
        CFHolder<CGDataProviderRef>::adopt(CGDataProviderCreateWithData(nullptr, pixels, size, FreeCopiedPixels));
    if (!provider) {
        std::free(pixels);
    } else if (IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr) == kIOReturnSuccess) {
        if (const void *base = IOSurfaceGetBaseAddress(surface); base != nullptr) {
            std::memcpy(pixels, base, size);
            image = CreateImage(surface, colorSpace, provider.get());
        }
        IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
    }
    return image;
}

CGImageRef NSOGLTextureIOSurface::createSurfaceImageLockingSurfaceWithColorSpace(CGColorSpaceRef colorSpace) const {
    if (colorSpace == nullptr) return nullptr;
    auto held = CFHolder<IOSurfaceRef>::adopt(surfaceCopy());  // the provider's, given up by its callback
    IOSurfaceRef surface = held.get();
    if (surface == nullptr) return nullptr;
    // The lock that the image holds does not sync: the memory is brought up to date only when
    // the image's bytes are read (SyncSurfaceMemory), and a layer that reads the surface
    // itself (Core Image samples its texture) never needs them.
    if (IOSurfaceLock(surface, kIOSurfaceLockReadOnly | kIOSurfaceLockAvoidSync, nullptr) != kIOReturnSuccess)
        return nullptr;
    const void *base = IOSurfaceGetBaseAddress(surface);
    const auto provider = CFHolder<CGDataProviderRef>::adopt(
        base != nullptr ? CGDataProviderCreateWithBackedData(
                              surface, base, IOSurfaceGetBytesPerRow(surface) * IOSurfaceGetHeight(surface), surface,
                              SyncSurfaceMemory, UnlockAndReleaseSurface)
                        : nullptr);
    if (!provider) {
        IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly | kIOSurfaceLockAvoidSync, nullptr);
        return nullptr;
    }
    (void)held.release();  // the provider's callback unlocks and lets the surface go
    // Without an image the provider goes here, and its callback with it.
    return CreateImage(surface, colorSpace, provider.get());
}
