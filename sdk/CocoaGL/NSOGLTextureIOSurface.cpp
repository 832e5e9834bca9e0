/*
 * Creates BGRA IOSurfaces and wraps one in a rectangle texture whose storage is that surface. The
 * static format getters feed two places: surfaceProperties, which seeds the creation dictionary,
 * and textureUpdateWithSurface, which binds the surface with the matching GL format and type. The
 * surface lives in mSurface behind a recursive mutex. Readers that work on it take a retained copy
 * through surfaceCopy, so a concurrent setSurface cannot free it mid-use. The use-count switch has
 * to be set before a surface is stored.
 */
#include "NSOGLTextureIOSurface.h"

#include "UIOSurfaceAPI.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr OSType kBGRAPixelFormat = 0x42475241u;  // 'BGRA'

// Sets an integer number under a key.
void SetNumber(CFMutableDictionaryRef dictionary, CFStringRef key, int32_t value) {
    // The number is adopted so the holder drops the creation reference, and the dictionary keeps
    // its own retain through its value callbacks. If CFNumberCreate fails, the key is simply left
    // out.
    const auto number = CFHolder<CFNumberRef>::adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
    if (number) CFDictionarySetValue(dictionary, key, number.get());
}

}  // namespace

// ---- the surface format -------------------------------------------------------------------

OSType NSOGLTextureIOSurface::surfaceCVPixelBufferPixelFormatType() { return kBGRAPixelFormat; }

uint32_t NSOGLTextureIOSurface::surfaceCVPixelBufferPixelFormatTypeBytesPerElement() { return 4; }

GLenum NSOGLTextureIOSurface::textureTexImageIOSurface2D_internal_format() { return GL_RGBA; }

GLenum NSOGLTextureIOSurface::textureTexImageIOSurface2D_format() { return GL_BGRA; }

GLenum NSOGLTextureIOSurface::textureTexImageIOSurface2D_type() { return GL_UNSIGNED_INT_8_8_8_8_REV; }

// ---- surfaces -----------------------------------------------------------------------------

CFMutableDictionaryRef NSOGLTextureIOSurface::surfaceProperties() {
    CFMutableDictionaryRef properties = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                  &kCFTypeDictionaryValueCallBacks);
    if (properties == nullptr) return nullptr;
    SetNumber(properties, kIOSurfacePixelFormat, static_cast<int32_t>(surfaceCVPixelBufferPixelFormatType()));
    SetNumber(properties, kIOSurfaceBytesPerElement,
              static_cast<int32_t>(surfaceCVPixelBufferPixelFormatTypeBytesPerElement()));
    return properties;
}

IOSurfaceRef NSOGLTextureIOSurface::surfaceWithSurfaceWidth(uint32_t width, uint32_t height, bool globalShared) {
    // Adopted, so the dictionary is released on every return path; only the created surface goes
    // to the caller.
    const auto properties = CFHolder<CFMutableDictionaryRef>::adopt(surfaceProperties());
    if (!properties) return nullptr;
    SetNumber(properties.get(), kIOSurfaceWidth, static_cast<int32_t>(width));
    SetNumber(properties.get(), kIOSurfaceHeight, static_cast<int32_t>(height));
    CFDictionarySetValue(properties.get(), kIOSurfaceIsGlobal, globalShared ? kCFBooleanTrue : kCFBooleanFalse);
    return IOSurfaceCreate(properties.get());
}

IOSurfaceRef NSOGLTextureIOSurface::surfaceWithSurfaceWidth(uint32_t width, uint32_t height) {
    return surfaceWithSurfaceWidth(width, height, false);
}

// ---- textures -----------------------------------------------------------------------------

std::shared_ptr<NSOGLTextureIOSurface> NSOGLTextureIOSurface::textureWithIOSurface(IOSurfaceRef surface) {
    // A null surface yields no texture rather than an empty object left behind by
    // initWithIOSurface.
    if (surface == nullptr) return nullptr;
    auto texture = std::make_shared<NSOGLTextureIOSurface>();
    texture->initWithIOSurface(surface, false);
    return texture;
}

std::shared_ptr<NSOGLTextureIOSurface>
NSOGLTextureIOSurface::copyTextureWithIOSurfaceWithManagedUseCount(IOSurfaceRef surface) {
    if (surface == nullptr) return nullptr;
    auto texture = std::make_shared<NSOGLTextureIOSurface>();
    // True here makes setSurface raise the surface's use count when it is stored, and lower it
    // when the texture gives it up.
    texture->initWithIOSurface(surface, true);
    return texture;
}

NSOGLTextureIOSurface::NSOGLTextureIOSurface() = default;

NSOGLTextureIOSurface::~NSOGLTextureIOSurface() {
    // The OpenGL layer may keep the last frame drawn only in the texture, which the base class
    // deletes: a syncing lock writes it into the surface first, for whoever holds the surface
    // after this texture.
    if (const auto surface = CFHolder<IOSurfaceRef>::adopt(surfaceCopy())) {
        if (IOSurfaceLock(surface.get(), kIOSurfaceLockReadOnly, nullptr) == kIOReturnSuccess)
            IOSurfaceUnlock(surface.get(), kIOSurfaceLockReadOnly, nullptr);
    }
    // Lets the stored surface go, lowering its use count first when the switch is on.
    setSurface(nullptr);
}

void NSOGLTextureIOSurface::initWithIOSurface(IOSurfaceRef surface) {
    if (surface == nullptr) return;
    // Stored before the texture object is made, since textureUpdateWithSurface finds the surface
    // only through surfaceCopy. The texture takes the surface's width and height.
    setSurface(surface);
    initWithTextureTarget(GL_TEXTURE_RECTANGLE_EXT, static_cast<GLuint>(IOSurfaceGetWidth(surface)),
                          static_cast<GLuint>(IOSurfaceGetHeight(surface)));
}

void NSOGLTextureIOSurface::initWithIOSurface(IOSurfaceRef surface, bool manageUseCount) {
    // Set before the surface is stored, because setSurface reads it. Flipping it afterwards would
    // make a later release lower a count that was never raised.
    mManageSurfaceUseCount = manageUseCount;
    initWithIOSurface(surface);
}

void NSOGLTextureIOSurface::initTextureProperties() {
    NSOGLTextureBase::initTextureProperties();
    textureUpdateWithSurface();
}

bool NSOGLTextureIOSurface::textureUpdateWithSurface() {
    // A retained copy keeps the surface alive through the bind, even if another thread swaps it
    // meanwhile.
    const auto held = CFHolder<IOSurfaceRef>::adopt(surfaceCopy());
    IOSurfaceRef surface = held.get();
    if (surface == nullptr) return false;
    bool bound = false;
    if (CGLContextObj context = CGLGetCurrentContext(); context != nullptr) {
        bound = CGLTexImageIOSurface2D(context, textureTarget(), textureTexImageIOSurface2D_internal_format(),
                                       static_cast<GLsizei>(textureWidth()), static_cast<GLsizei>(textureHeight()),
                                       textureTexImageIOSurface2D_format(), textureTexImageIOSurface2D_type(),
                                       surface, 0) == kCGLNoError;
        // Clears any GL error the bind raised so that later error checks do not report it.
        OpenGL::DiscardGLErrors();
    }
    return bound;
}

bool NSOGLTextureIOSurface::textureUpdate() {
    setTextureUpdateNeeded(false);
    return true;
}

void NSOGLTextureIOSurface::setSurface(IOSurfaceRef surface) {
    std::lock_guard<std::recursive_mutex> lock(mSurfaceLock);
    // The new surface is taken before the old one is let go: they may be the same.
    auto held = CFHolder<IOSurfaceRef>::retain(surface);
    if (held && mManageSurfaceUseCount) UIOSurfaceAPI::surfaceIncrementUseCount(surface);
    mSurface.swap(held);
    // After the swap, held owns the old surface: its count drops here and its reference goes when
    // held leaves scope, still under the lock. Setting the same surface S with the switch on
    // raises and then lowers S's count, leaving it as it was.
    if (held && mManageSurfaceUseCount) UIOSurfaceAPI::surfaceDecrementUseCount(held.get());
}

IOSurfaceRef NSOGLTextureIOSurface::surface() const {
    std::lock_guard<std::recursive_mutex> lock(mSurfaceLock);
    // Not retained, so the pointer is valid only while this texture keeps the surface; a
    // concurrent setSurface can release it.
    return mSurface.get();
}

IOSurfaceRef NSOGLTextureIOSurface::surfaceCopy() const {
    std::lock_guard<std::recursive_mutex> lock(mSurfaceLock);
    // Copying the holder retains the surface, and release hands that reference to the caller.
    return CFHolder<IOSurfaceRef>(mSurface).release();
}

bool NSOGLTextureIOSurface::setSurfacePixelsValue(uint8_t value, bool /*withSyncLock*/) {
    const auto held = CFHolder<IOSurfaceRef>::adopt(surfaceCopy());
    IOSurfaceRef surface = held.get();
    if (surface == nullptr) return false;
    bool filled = false;
    // Options 0 is a plain write lock. If it fails, the memory is untouched and false is returned.
    if (IOSurfaceLock(surface, 0, nullptr) == kIOReturnSuccess) {
        if (void *base = IOSurfaceGetBaseAddress(surface); base != nullptr) {
            // Writes the whole allocation, row padding included, not only width times four bytes
            // per row.
            std::memset(base, value, IOSurfaceGetAllocSize(surface));
            filled = true;
        }
        IOSurfaceUnlock(surface, 0, nullptr);
    }
    return filled;
}

bool NSOGLTextureIOSurface::setSurfacePixelsInitialValue(uint8_t value) { return setSurfacePixelsValue(value, false); }

std::string NSOGLTextureIOSurface::description() const {
    char head[96];
    // The head carries the surface pointer in hex and the switch as 0 or 1; the base description
    // is then wrapped by the closing braces.
    std::snprintf(head, sizeof head, "NSOGLTextureIOSurface{%" PRIxPTR ",manageUseCount:%d {",
                  reinterpret_cast<uintptr_t>(surface()), mManageSurfaceUseCount ? 1 : 0);
    return head + NSOGLTextureBase::description() + "}}";
}
