/*
 * Derives a frame Format from a CGImage's size, row bytes and bitmap layout, and keeps a private
 * copy of an image's bytes guarded by mDataLock. CopyImageData swaps a fresh copy into mData,
 * CopyData hands out a retained reference to it, and Release empties it. In each of these, the
 * CFData that was replaced lands in a local holder and is released only when that holder goes out
 * of scope, after the spin lock is dropped. The CGImageBuffer destructor clears the image through
 * CGImageDataWrapper before it drops the frame data, the bytes and the held image reference.
 */
#include <VDig/FrameBuffer/UVideoFrameBuffer_CGImageBuffer.h>

#include <VDig/FrameBuffer/CGImageDataWrapper.h>

namespace UVideoFrameBuffer {

bool T_CGImageRef::GetBufferFormat(CGImageRef image, Format &format) {
    if (image == nullptr) {
        format.Empty();
        return false;
    }
    format.mPixelWidth = SInt32(CGImageGetWidth(image));
    format.mPixelHeight = SInt32(CGImageGetHeight(image));
    format.mPixelRowBytes = SInt32(CGImageGetBytesPerRow(image));
    format.mPixelFormat = GetBufferPixelFormat(CGImageGetBitsPerComponent(image), CGImageGetBitsPerPixel(image),
                                               CGImageGetBitmapInfo(image));
    return true;
}

OSType T_CGImageRef::GetBufferPixelFormat(size_t bitsPerComponent, size_t bitsPerPixel, CGBitmapInfo bitmapInfo) {
    // Only 8-bit integer components packed into 32-bit pixels have a code. For example, 16 bits
    // per component or float components give kPixelFormat_None.
    if (bitsPerComponent != 8 || bitsPerPixel != 32 || (bitmapInfo & kCGBitmapFloatComponents) != 0)
        return kPixelFormat_None;
    bool little;
    switch (bitmapInfo & kCGBitmapByteOrderMask) {
    case kCGBitmapByteOrderDefault:
    case kCGBitmapByteOrder32Big:
        little = false;
        break;
    case kCGBitmapByteOrder32Little:
        little = true;
        break;
    default:  // 16-bit orders do not describe 32-bit pixels
        return kPixelFormat_None;
    }
    // Example: kCGImageAlphaPremultipliedFirst with kCGBitmapByteOrder32Little stores B G R A in
    // memory and answers kPixelFormat_BGRA; with the default order it answers kPixelFormat_ARGB.
    // kCGImageAlphaNone and kCGImageAlphaOnly fall to the default case and get no code.
    switch (bitmapInfo & kCGBitmapAlphaInfoMask) {
    case kCGImageAlphaPremultipliedFirst:
    case kCGImageAlphaFirst:
    case kCGImageAlphaNoneSkipFirst:
        return little ? kPixelFormat_BGRA : kPixelFormat_ARGB;
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaLast:
    case kCGImageAlphaNoneSkipLast:
        return little ? kPixelFormat_ABGR : kPixelFormat_RGBA;
    default:
        return kPixelFormat_None;
    }
}

bool T_CGImageRef::CopyImageData(CGImageRef image) {
    CGDataProviderRef provider = image != nullptr ? CGImageGetDataProvider(image) : nullptr;
    // A null image, or a provider that yields no data, leaves `copy` empty, so the swap below
    // empties mData and the answer is false.
    auto copy = CFHolder<CFDataRef>::adopt(provider != nullptr ? CGDataProviderCopyData(provider) : nullptr);
    const bool copied = bool(copy);
    OSSpinLockLock(&mDataLock);
    mData.swap(copy);
    OSSpinLockUnlock(&mDataLock);
    return copied;  // the bytes replaced go with `copy`, after the lock
}

CFDataRef T_CGImageRef::CopyData() {
    OSSpinLockLock(&mDataLock);
    // The temporary holder is taken from mData, and release() gives its reference to the caller,
    // who owns that retain. mData keeps its own reference.
    CFDataRef data = CFHolder<CFDataRef>(mData).release();
    OSSpinLockUnlock(&mDataLock);
    return data;
}

void T_CGImageRef::Release() {
    OSSpinLockLock(&mDataLock);
    CFHolder<CFDataRef> released;  // let go after the lock
    mData.swap(released);
    OSSpinLockUnlock(&mDataLock);
}

CGImageBuffer::~CGImageBuffer() {
    // The image goes first, through the wrapper, before the frame data and the bytes it was taken
    // from are dropped.
    CGImageDataWrapper::SetCGImageBufferImage(*this, nullptr);
    DestructData();
    mCFTypeRefData.Release();
    ReleaseCFTypeRef();
}

}  // namespace UVideoFrameBuffer
