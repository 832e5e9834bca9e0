/*
 * Creates pixel buffers over one of four memories: their own aligned, zeroed allocation, caller
 * bytes with a release callback, an IOSurface, or plane 0 of a frame record. Each creator checks
 * format and size through CheckSize and fills a __CVBuffer. The destructor then frees or hands
 * back that memory. Getters return 0 or null for objects that are not pixel buffers. Base-address
 * locks are per-mode counters, forwarded to the surface's own lock when there is one. Attachments
 * are a retained key/value list, guarded by the same mutex as the counters.
 */
#include <CoreVideo/CVPixelBuffer.h>
#include <CoreVideo/CVFrame.h>
#include <CoreVideo/CVImageBuffer.h>

#include <CoreFoundation/CFInternal.h>
#include <CoreFoundation/CFRuntime.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Upper bounds of a buffer: no side past 65536 and at most 1 GiB.
constexpr size_t kMaxSide = 65536;
// Compared as bytesPerRow > kMaxDataSize / height, so the product is never formed and cannot
// overflow. For example, height 65536 allows at most 16384 bytes per row.
constexpr size_t kMaxDataSize = size_t(1) << 30;
constexpr size_t kRowAlignment = 64;

// The bytes one row of the format needs, or 0 for a format other than the three.
size_t MinimumRowBytes(OSType format, size_t width) {
    switch (format) {
    case kCVPixelFormatType_32ARGB:
    case kCVPixelFormatType_32BGRA: return width * 4;
    case kCVPixelFormatType_422YpCbCr8: return (width + 1) / 2 * 4;
    default: return 0;
    }
}

// At width 1 only the three formats give a nonzero count.
bool IsKnownFormat(OSType format) { return MinimumRowBytes(format, 1) != 0; }

LUMORA_CF_CONSTANT_STRING(gKeyPixelFormatType, "PixelFormatType");
LUMORA_CF_CONSTANT_STRING(gKeyIOSurfaceProperties, "IOSurfaceProperties");
LUMORA_CF_CONSTANT_STRING(gKeyOpenGLCompatibility, "OpenGLCompatibility");
LUMORA_CF_CONSTANT_STRING(gKeyIOSurfaceOpenGLTextureCompatibility, "IOSurfaceOpenGLTextureCompatibility");
LUMORA_CF_CONSTANT_STRING(gKeyIOSurfaceOpenGLFBOCompatibility, "IOSurfaceOpenGLFBOCompatibility");
// This key and the two values below are the Y'CbCr matrix attachment used by CVYCbCr's tag
// functions.
LUMORA_CF_CONSTANT_STRING(gKeyYCbCrMatrix, "CVImageBufferYCbCrMatrix");
LUMORA_CF_CONSTANT_STRING(gYCbCrMatrix709, "ITU_R_709_2");
LUMORA_CF_CONSTANT_STRING(gYCbCrMatrix601, "ITU_R_601_4");

}  // namespace

const CFStringRef kCVPixelBufferPixelFormatTypeKey = &gKeyPixelFormatType.object;
const CFStringRef kCVPixelBufferIOSurfacePropertiesKey = &gKeyIOSurfaceProperties.object;
const CFStringRef kCVPixelBufferOpenGLCompatibilityKey = &gKeyOpenGLCompatibility.object;
const CFStringRef kCVPixelBufferIOSurfaceOpenGLTextureCompatibilityKey = &gKeyIOSurfaceOpenGLTextureCompatibility.object;
const CFStringRef kCVPixelBufferIOSurfaceOpenGLFBOCompatibilityKey = &gKeyIOSurfaceOpenGLFBOCompatibility.object;
const CFStringRef kCVImageBufferYCbCrMatrixKey = &gKeyYCbCrMatrix.object;
const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_709_2 = &gYCbCrMatrix709.object;
const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_601_4 = &gYCbCrMatrix601.object;

// Its memory comes from exactly one source. It is freed when ownsMemory is set, handed to
// releaseCallback, or kept alive by the retained surface or frame. Which source applies is fixed
// by the creator that built the buffer.
struct __CVBuffer final : cf::Object {
    __CVBuffer() : cf::Object(CVPixelBufferGetTypeID()) {}
    ~__CVBuffer() override {
        if (surface != nullptr) CFRelease(surface);
        if (frame != nullptr) CFRelease(frame);
        for (const Attachment &a : attachments) {
            CFRelease(a.key);
            CFRelease(a.value);
        }
        if (ownsMemory) std::free(base);
        // The callback gets the refcon and the base address after everything else is released.
        // CVPixelBufferCreate sets ownsMemory without a callback, and CreateWithBytes sets a
        // callback without ownsMemory, so a buffer is never both freed and handed back.
        if (releaseCallback != nullptr) releaseCallback(releaseRefCon, base);
    }

    size_t width = 0;
    size_t height = 0;
    size_t bytesPerRow = 0;
    OSType format = 0;
    // For a surface, read once from IOSurfaceGetBaseAddress at creation.
    void *base = nullptr;
    bool ownsMemory = false;
    IOSurfaceRef surface = nullptr;
    CVFrameRef frame = nullptr;  // the frame record whose memory this is (retained)
    CVPixelBufferReleaseBytesCallback releaseCallback = nullptr;
    void *releaseRefCon = nullptr;

    struct Attachment {
        CFStringRef key;
        CFTypeRef value;
        CVAttachmentMode mode;
    };
    std::vector<Attachment> attachments;  // under lockMutex

    // Guards both lock counters and the attachments.
    std::mutex lockMutex;
    // Nested locks are counted per mode. The counts only balance lock and unlock calls; they
    // neither block nor check the other mode.
    uint32_t readLocks = 0;
    uint32_t writeLocks = 0;
};

namespace {

__CVBuffer *BufferOf(CVBufferRef buffer) { return cf::As<__CVBuffer>(buffer, CVPixelBufferGetTypeID()); }

// The format is checked first, so an unknown format with zero size reports the format.
// minimumRowBytes is written only on success.
CVReturn CheckSize(size_t width, size_t height, OSType format, size_t &minimumRowBytes) {
    if (!IsKnownFormat(format)) return kCVReturnInvalidPixelFormat;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return kCVReturnInvalidSize;
    minimumRowBytes = MinimumRowBytes(format, width);
    return kCVReturnSuccess;
}

}  // namespace

CFTypeID CVPixelBufferGetTypeID(void) {
    static const CFTypeID type = cf::RegisterType("CVPixelBuffer");
    return type;
}

// Works on any CF object. Textures are retained and released through here as well.
CVBufferRef CVBufferRetain(CVBufferRef buffer) {
    if (buffer != nullptr) CFRetain(buffer);
    return buffer;
}

void CVBufferRelease(CVBufferRef buffer) {
    if (buffer != nullptr) CFRelease(buffer);
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef pixelBuffer) { return CVBufferRetain(pixelBuffer); }
void CVPixelBufferRelease(CVPixelBufferRef pixelBuffer) { CVBufferRelease(pixelBuffer); }

// The allocator and attributes are ignored. For example, BGRA at width 100 needs 400 bytes,
// rounded up to 448; at height 1000 the buffer is 448000 zeroed bytes. '2vuy' at width 1 needs 4
// bytes, rounded up to 64.
CVReturn CVPixelBufferCreate(CFAllocatorRef, size_t width, size_t height, OSType pixelFormatType, CFDictionaryRef,
                             CVPixelBufferRef *pixelBufferOut) {
    if (pixelBufferOut == nullptr) return kCVReturnInvalidArgument;
    *pixelBufferOut = nullptr;
    size_t minimum = 0;
    if (const CVReturn result = CheckSize(width, height, pixelFormatType, minimum); result != kCVReturnSuccess)
        return result;
    const size_t bytesPerRow = (minimum + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    if (bytesPerRow > kMaxDataSize / height) return kCVReturnInvalidSize;
    // aligned_alloc needs a size that is a multiple of the alignment, and bytesPerRow is a
    // multiple of 64, so the product is too.
    void *memory = std::aligned_alloc(kRowAlignment, bytesPerRow * height);
    if (memory == nullptr) return kCVReturnAllocationFailed;
    std::memset(memory, 0, bytesPerRow * height);
    auto *buffer = new __CVBuffer;
    buffer->width = width;
    buffer->height = height;
    buffer->bytesPerRow = bytesPerRow;
    buffer->format = pixelFormatType;
    buffer->base = memory;
    buffer->ownsMemory = true;
    *pixelBufferOut = buffer;
    return kCVReturnSuccess;
}

// The bytes are not copied, and bytesPerRow may be any value at or above the minimum, aligned or
// not. On any failure no buffer is made and releaseCallback is not called, so the caller keeps its
// bytes.
CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef, size_t width, size_t height, OSType pixelFormatType,
                                      void *baseAddress, size_t bytesPerRow,
                                      CVPixelBufferReleaseBytesCallback releaseCallback, void *releaseRefCon,
                                      CFDictionaryRef, CVPixelBufferRef *pixelBufferOut) {
    if (pixelBufferOut == nullptr) return kCVReturnInvalidArgument;
    *pixelBufferOut = nullptr;
    if (baseAddress == nullptr) return kCVReturnInvalidArgument;
    size_t minimum = 0;
    if (const CVReturn result = CheckSize(width, height, pixelFormatType, minimum); result != kCVReturnSuccess)
        return result;
    if (bytesPerRow < minimum) return kCVReturnInvalidArgument;
    if (bytesPerRow > kMaxDataSize / height) return kCVReturnInvalidSize;
    auto *buffer = new __CVBuffer;
    buffer->width = width;
    buffer->height = height;
    buffer->bytesPerRow = bytesPerRow;
    buffer->format = pixelFormatType;
    buffer->base = baseAddress;
    buffer->releaseCallback = releaseCallback;
    buffer->releaseRefCon = releaseRefCon;
    *pixelBufferOut = buffer;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferCreateWithIOSurface(CFAllocatorRef, IOSurfaceRef surface, CFDictionaryRef,
                                          CVPixelBufferRef *pixelBufferOut) {
    if (pixelBufferOut == nullptr) return kCVReturnInvalidArgument;
    *pixelBufferOut = nullptr;
    // Format, size and stride all come from the surface. Locks on the buffer are forwarded to the
    // surface.
    if (surface == nullptr || CFGetTypeID(surface) != IOSurfaceGetTypeID()) return kCVReturnInvalidArgument;
    const OSType format = IOSurfaceGetPixelFormat(surface);
    const size_t width = IOSurfaceGetWidth(surface);
    const size_t height = IOSurfaceGetHeight(surface);
    size_t minimum = 0;
    if (const CVReturn result = CheckSize(width, height, format, minimum); result != kCVReturnSuccess) return result;
    // The surface's elements must hold the format's pixels.
    if (IOSurfaceGetBytesPerRow(surface) < minimum) return kCVReturnInvalidPixelBufferAttributes;
    auto *buffer = new __CVBuffer;
    buffer->width = width;
    buffer->height = height;
    buffer->bytesPerRow = IOSurfaceGetBytesPerRow(surface);
    buffer->format = format;
    buffer->base = IOSurfaceGetBaseAddress(surface);
    buffer->surface = static_cast<IOSurfaceRef>(const_cast<void *>(CFRetain(surface)));
    *pixelBufferOut = buffer;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferCreateWithFrame(CFAllocatorRef, CVFrameRef frame, CFDictionaryRef,
                                      CVPixelBufferRef *pixelBufferOut) {
    if (pixelBufferOut == nullptr) return kCVReturnInvalidArgument;
    *pixelBufferOut = nullptr;
    if (frame == nullptr || CFGetTypeID(frame) != CVFrameGetTypeID()) return kCVReturnInvalidArgument;
    const OSType format = CVFrameGetPixelFormatType(frame);
    const size_t width = CVFrameGetWidth(frame);
    const size_t height = CVFrameGetHeight(frame);
    // Only plane 0 of the frame is used.
    const size_t bytesPerRow = CVFrameGetBytesPerRowOfPlane(frame, 0);
    size_t minimum = 0;
    if (const CVReturn result = CheckSize(width, height, format, minimum); result != kCVReturnSuccess) return result;
    // Every row must be in the frame's memory.
    if (bytesPerRow < minimum || bytesPerRow > CVFrameGetDataSize(frame) / height) return kCVReturnInvalidSize;
    auto *buffer = new __CVBuffer;
    buffer->width = width;
    buffer->height = height;
    buffer->bytesPerRow = bytesPerRow;
    buffer->format = format;
    buffer->base = CVFrameGetBaseAddressOfPlane(frame, 0);
    buffer->frame = static_cast<CVFrameRef>(const_cast<void *>(CFRetain(frame)));
    *pixelBufferOut = buffer;
    // The attachment can carry only the matrix. CVYCbCr::TagOfImageBuffer reads the range back
    // from the frame this buffer retains.
    if (format == kCVPixelFormatType_422YpCbCr8) CVYCbCr::SetTagOfImageBuffer(buffer, CVFrameGetTag(frame));
    return kCVReturnSuccess;
}

CVFrameRef CVPixelBufferGetFrame(CVPixelBufferRef pixelBuffer) {
    const __CVBuffer *buffer = BufferOf(pixelBuffer);
    return buffer ? buffer->frame : nullptr;
}

IOSurfaceRef CVPixelBufferGetIOSurface(CVPixelBufferRef pixelBuffer) {
    const __CVBuffer *buffer = BufferOf(pixelBuffer);
    return buffer ? buffer->surface : nullptr;
}

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixelBuffer, CVPixelBufferLockFlags lockFlags) {
    __CVBuffer *buffer = BufferOf(pixelBuffer);
    // Any flag other than ReadOnly is rejected.
    if (buffer == nullptr || (lockFlags & ~CVPixelBufferLockFlags(kCVPixelBufferLock_ReadOnly)) != 0)
        return kCVReturnInvalidArgument;
    const bool readOnly = (lockFlags & kCVPixelBufferLock_ReadOnly) != 0;
    // If the surface lock fails, nothing is counted, so no unlock is owed.
    if (buffer->surface != nullptr &&
        IOSurfaceLock(buffer->surface, readOnly ? IOSurfaceLockOptions(kIOSurfaceLockReadOnly) : IOSurfaceLockOptions(0), nullptr) != kIOReturnSuccess)
        return kCVReturnError;
    std::lock_guard<std::mutex> lock(buffer->lockMutex);
    ++(readOnly ? buffer->readLocks : buffer->writeLocks);
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixelBuffer, CVPixelBufferLockFlags unlockFlags) {
    __CVBuffer *buffer = BufferOf(pixelBuffer);
    if (buffer == nullptr || (unlockFlags & ~CVPixelBufferLockFlags(kCVPixelBufferLock_ReadOnly)) != 0)
        return kCVReturnInvalidArgument;
    const bool readOnly = (unlockFlags & kCVPixelBufferLock_ReadOnly) != 0;
    {
        std::lock_guard<std::mutex> lock(buffer->lockMutex);
        uint32_t &count = readOnly ? buffer->readLocks : buffer->writeLocks;
        // An unmatched unlock fails without touching the surface.
        if (count == 0) return kCVReturnError;
        --count;
    }
    if (buffer->surface != nullptr &&
        IOSurfaceUnlock(buffer->surface, readOnly ? IOSurfaceLockOptions(kIOSurfaceLockReadOnly) : IOSurfaceLockOptions(0), nullptr) != kIOReturnSuccess)
        return kCVReturnError;
    return kCVReturnSuccess;
}

size_t CVPixelBufferGetWidth(CVPixelBufferRef pixelBuffer) {
    const __CVBuffer *buffer = BufferOf(pixelBuffer);
    return buffer ? buffer->width : 0;
}

size_t CVPixelBufferGetHeight(CVPixelBufferRef pixelBuffer) {
    const __CVBuffer *buffer = BufferOf(pixelBuffer);
    return buffer ? buffer->height : 0;
}

size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef pixelBuffer) {
    const __CVBuffer *buffer = BufferOf(pixelBuffer);
    return buffer ? buffer->bytesPerRow : 0;
}

OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef pixelBuffer) {
    const __CVBuffer *buffer = BufferOf(pixelBuffer);
    return buffer ? buffer->format : 0;
}

size_t CVPixelBufferGetDataSize(CVPixelBufferRef pixelBuffer) {
    const __CVBuffer *buffer = BufferOf(pixelBuffer);
    return buffer ? buffer->bytesPerRow * buffer->height : 0;
}

void *CVPixelBufferGetBaseAddress(CVPixelBufferRef pixelBuffer) {
    const __CVBuffer *buffer = BufferOf(pixelBuffer);
    return buffer ? buffer->base : nullptr;
}

// Linear search by CFEqual under the lock. The value is not retained, and mode is written only
// when the key is found.
CFTypeRef CVBufferGetAttachment(CVBufferRef buffer, CFStringRef key, CVAttachmentMode *mode) {
    __CVBuffer *b = BufferOf(buffer);
    if (b == nullptr || key == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(b->lockMutex);
    for (const __CVBuffer::Attachment &a : b->attachments) {
        if (!CFEqual(a.key, key)) continue;
        if (mode != nullptr) *mode = a.mode;
        return a.value;
    }
    return nullptr;
}

// The value is retained before taking the lock. A replacement keeps the stored key. A null value
// removes the entry and releases both its key and its old value. A null value for a missing key
// does nothing.
void CVBufferSetAttachment(CVBufferRef buffer, CFStringRef key, CFTypeRef value, CVAttachmentMode mode) {
    __CVBuffer *b = BufferOf(buffer);
    if (b == nullptr || key == nullptr) return;
    if (value != nullptr) CFRetain(value);
    CFTypeRef old = nullptr;
    CFStringRef oldKey = nullptr;
    {
        std::lock_guard<std::mutex> guard(b->lockMutex);
        auto it = b->attachments.begin();
        while (it != b->attachments.end() && !CFEqual(it->key, key)) ++it;
        if (it != b->attachments.end()) {
            old = it->value;
            if (value != nullptr) {
                it->value = value;
                it->mode = mode;
            } else {
                oldKey = it->key;
                b->attachments.erase(it);
            }
        } else if (value != nullptr) {
            // The key is retained only when it is first inserted; replacements reuse it.
            b->attachments.push_back({static_cast<CFStringRef>(CFRetain(key)), value, mode});
        }
    }
    // Released outside the lock: a value's release may run code of its own.
    if (old != nullptr) CFRelease(old);
    if (oldKey != nullptr) CFRelease(oldKey);
}
