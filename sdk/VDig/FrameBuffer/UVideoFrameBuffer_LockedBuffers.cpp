/*
 * Supplies the per-buffer steps that LockedBuffer_T combines, for both IOSurfaces and Core Video
 * pixel buffers. For each kind it reads a Format, locks and unlocks the memory read-only, and
 * gives the base address and byte size. LockedBuffer_T calls GetBufferFormat before locking, then
 * LockBufferHandle, then GetBaseAddress and GetDataSize to build the frame. Each successful lock
 * must be paired with an UnlockBufferHandle. Core Video lock and unlock failures are logged
 * through CoreVideoRequiredBody; IOSurface results are only returned.
 */
#include <VDig/FrameBuffer/UVideoFrameBuffer_LockedBuffers.h>

#include <VDig/Component/RequiredCoreLog.h>

namespace UVideoFrameBuffer {

bool T_IOSurfaceRef::GetBufferFormat(IOSurfaceRef surface, Format &format) {
    if (surface == nullptr) {
        format.Empty();
        return false;
    }
    const size_t width = IOSurfaceGetWidth(surface), height = IOSurfaceGetHeight(surface);
    const size_t rowBytes = IOSurfaceGetBytesPerRow(surface);
    // Values beyond the SInt32 range become -1 rather than wrapping to some other positive size.
    format.mPixelWidth = width <= 0x7FFFFFFF ? SInt32(width) : -1;
    format.mPixelHeight = height <= 0x7FFFFFFF ? SInt32(height) : -1;
    format.mPixelRowBytes = rowBytes <= 0x7FFFFFFF ? SInt32(rowBytes) : -1;
    format.mPixelFormat = IOSurfaceGetPixelFormat(surface);
    // Example: a '2VUY' surface 1920 wide is described as '2vuy' 3840 wide. A width over
    // 0x3FFFFFFF would overflow when doubled, so it becomes -1, as does a width that is already
    // -1.
    if (format.mPixelFormat == kPixelFormat_2VUY) {
        format.mPixelFormat = kPixelFormat_2vuy;
        format.mPixelWidth = format.mPixelWidth >= 0 && format.mPixelWidth <= 0x3FFFFFFF ? format.mPixelWidth * 2 : -1;
    } else if (format.mPixelFormat == 0) {
        format.mPixelFormat = kPixelFormat_BGRA;
    }
    return true;
}

bool T_IOSurfaceRef::LockBufferHandle(IOSurfaceRef surface) {
    // Locking is read-only, and the null seed pointer means the surface's modification seed is not
    // returned.
    return IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr) == kIOReturnSuccess;
}

bool T_IOSurfaceRef::UnlockBufferHandle(IOSurfaceRef surface) {
    return IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr) == kIOReturnSuccess;
}

void *T_IOSurfaceRef::GetBaseAddress(IOSurfaceRef surface) { return IOSurfaceGetBaseAddress(surface); }

size_t T_IOSurfaceRef::GetDataSize(IOSurfaceRef surface) { return IOSurfaceGetAllocSize(surface); }

bool T_CVPixelBufferRef::GetBufferFormat(CVPixelBufferRef buffer, Format &format) {
    if (buffer == nullptr) {
        format.Empty();
        return false;
    }
    const size_t width = CVPixelBufferGetWidth(buffer), height = CVPixelBufferGetHeight(buffer);
    const size_t rowBytes = CVPixelBufferGetBytesPerRow(buffer);
    // The same clamp as for surfaces: sizes beyond the SInt32 range become -1.
    format.mPixelWidth = width <= 0x7FFFFFFF ? SInt32(width) : -1;
    format.mPixelHeight = height <= 0x7FFFFFFF ? SInt32(height) : -1;
    format.mPixelFormat = CVPixelBufferGetPixelFormatType(buffer);
    if (format.mPixelFormat == 0) format.mPixelFormat = kPixelFormat_BGRA;
    format.mPixelRowBytes = rowBytes <= 0x7FFFFFFF ? SInt32(rowBytes) : -1;
    return true;
}

bool T_CVPixelBufferRef::LockBufferHandle(CVPixelBufferRef inBufferHandle) {
    // Lock and unlock pass the same read-only flag, since Core Video requires the unlock flags to
    // match those of the lock.
    const CVPixelBufferLockFlags kPixelBufferLockingFlags = kCVPixelBufferLock_ReadOnly;
    const CVReturn result = CVPixelBufferLockBaseAddress(inBufferHandle, kPixelBufferLockingFlags);
    // A failure is logged with the call's text and its code. The answer is the same success test
    // either way.
    if (result != kCVReturnSuccess)
        CoreVideoRequiredBody(result, "LockBufferHandle", __FILE__, __LINE__,
                              "SRC>>CVPixelBufferLockBaseAddress(inBufferHandle,kPixelBufferLockingFlags)");
    return result == kCVReturnSuccess;
}

bool T_CVPixelBufferRef::UnlockBufferHandle(CVPixelBufferRef inBufferHandle) {
    const CVPixelBufferLockFlags kPixelBufferLockingFlags = kCVPixelBufferLock_ReadOnly;
    const CVReturn result = CVPixelBufferUnlockBaseAddress(inBufferHandle, kPixelBufferLockingFlags);
    if (result != kCVReturnSuccess)
        CoreVideoRequiredBody(result, "UnlockBufferHandle", __FILE__, __LINE__,
                              "SRC>>CVPixelBufferUnlockBaseAddress(inBufferHandle,kPixelBufferLockingFlags)");
    return result == kCVReturnSuccess;
}

void *T_CVPixelBufferRef::GetBaseAddress(CVPixelBufferRef buffer) { return CVPixelBufferGetBaseAddress(buffer); }

size_t T_CVPixelBufferRef::GetDataSize(CVPixelBufferRef buffer) { return CVPixelBufferGetDataSize(buffer); }

}  // namespace UVideoFrameBuffer
