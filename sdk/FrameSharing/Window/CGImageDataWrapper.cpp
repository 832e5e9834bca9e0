/*
 * Encodes a byte buffer as the pixels of a grey 32-bit CGImage and decodes it again. The image
 * size comes from the byte count through calculatedPixelSize. Each byte fills all four bytes of
 * one pixel, and the pixels are laid out row by row from the bottom row up. createPreparedImage
 * brings a received image that is a whole multiple of that size back to it, ready for readBytes.
 */
#include <CoreFoundation/CFHolder.h>
#include <FrameSharing/Window/CGImageDataWrapper.h>
#include <FrameSharing/Window/IOSurfaceMessagePacket.h>

#include <CoreFoundation/CFData.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr CGBitmapInfo kLayout = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little;

void FreePixels(void *, const void *data, size_t) { std::free(const_cast<void *>(data)); }

// The floating-point estimate is corrected in both directions so the result is the exact floor
// square root; for example, 17 gives 4.
size_t IntegerSquareRoot(size_t n) {
    size_t root = size_t(std::sqrt(double(n)));
    while (root * root > n) --root;
    while ((root + 1) * (root + 1) <= n) ++root;
    return root;
}

bool IsRGB8888(CGImageRef image) {
    return image != nullptr && CGImageGetBitsPerComponent(image) == 8 && CGImageGetBitsPerPixel(image) == 32 &&
           CGColorSpaceGetModel(CGImageGetColorSpace(image)) == kCGColorSpaceModelRGB;
}

}  // namespace

// Width is four times the integer root and height is twice n modulo that width. For n = 100 that
// gives root 10, width 40, height 2·20 = 40. A zero remainder (n = 16 gives width 16 and 16 % 16 =
// 0) or an area not above n is rejected and leaves both sizes 0.
bool CGImageDataWrapper::calculatedPixelSize(size_t n, size_t &width, size_t &height) {
    width = height = 0;
    if (n == 0 || n > kMaxBytes) return false;
    const size_t w = 4 * IntegerSquareRoot(n);
    const size_t h = 2 * (n % w);
    if (h == 0 || w * h <= n) return false;
    width = w, height = h;
    return true;
}

CGImageDataWrapper::CGImageDataWrapper(size_t rawDataSizeBytes) : mRawDataSizeBytes(rawDataSizeBytes) {
    if (calculatedPixelSize(rawDataSizeBytes, mWidth, mHeight)) mPixelCount = mWidth * mHeight;
}

CGImageDataWrapper &CGImageDataWrapper::sharedPacketWrapper() {
    static CGImageDataWrapper wrapper(kIOSurfaceMessagePacketSize);
    return wrapper;
}

CGImageRef CGImageDataWrapper::createImageWithBytes(const void *bytes, size_t length) const {
    // length must be below mPixelCount so every byte gets a pixel; the pixels left over stay zero
    // from calloc.
    if (bytes == nullptr || !isValid() || length >= mPixelCount) return nullptr;
    const size_t rowBytes = mWidth * 4;
    auto *pixels = static_cast<uint8_t *>(std::calloc(mPixelCount, 4));
    if (pixels == nullptr) return nullptr;
    const auto *in = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < length; ++i) {
        // Byte i goes to column i % mWidth of row mHeight-1-i/mWidth; with width 40, byte 45 lands
        // in the second row from the bottom, column 5.
        uint8_t *pixel = pixels + (mHeight - 1 - i / mWidth) * rowBytes + (i % mWidth) * 4;
        std::memset(pixel, in[i], 4);
    }
    const auto provider =
        CFHolder<CGDataProviderRef>::adopt(CGDataProviderCreateWithData(nullptr, pixels, mPixelCount * 4, FreePixels));
    if (!provider) {
        std::free(pixels);
        return nullptr;
    }
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
    if (!space) return nullptr;
    return CGImageCreate(mWidth, mHeight, 8, 32, rowBytes, space.get(), kLayout, provider.get(), nullptr, false,
                         kCGRenderingIntentDefault);
}

CGImageRef CGImageDataWrapper::createPreparedImage(CGImageRef image) const {
    if (image == nullptr || !isValid()) return nullptr;
    const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    // Only whole multiples of the wrapper's size pass: for a 40x40 wrapper, an 80x80 image is
    // accepted and an 80x40 one is not.
    if (w == 0 || w % mWidth != 0 || h != (w / mWidth) * mHeight) return nullptr;
    // An image already at the wrapper's size and in 8-bit, 32-bit-per-pixel RGB is returned
    // without redrawing.
    if (w == mWidth && IsRGB8888(image)) return CFHolder<CGImageRef>::retain(image).release();
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
    const auto holder = CFHolder<CGContextRef>::adopt(
        CGBitmapContextCreate(nullptr, mWidth, mHeight, 8, mWidth * 4, space.get(), kLayout));
    CGContextRef context = holder.get();
    if (context == nullptr) return nullptr;
    const CGRect all = CGRectMake(0, 0, CGFloat(mWidth), CGFloat(mHeight));
    CGContextClearRect(context, all);
    CGContextSetAlpha(context, 1.0);
    // No interpolation and the copy blend mode keep the downscale from blending neighbouring
    // pixels, so each pixel's grey value survives.
    CGContextSetInterpolationQuality(context, kCGInterpolationNone);
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    CGContextDrawImage(context, all, image);
    return CGBitmapContextCreateImage(context);
}

bool CGImageDataWrapper::readBytes(CGImageRef image, void *buffer, size_t length) const {
    if (buffer == nullptr) return false;
    // Zeroing first means the buffer holds zeros on every early failure below.
    std::memset(buffer, 0, length);
    if (!isValid() || length >= mPixelCount || !IsRGB8888(image)) return false;
    if (CGImageGetWidth(image) != mWidth || CGImageGetHeight(image) != mHeight) return false;
    const size_t rowBytes = CGImageGetBytesPerRow(image);
    if (rowBytes < mWidth * 4) return false;
    const auto data = CFHolder<CFDataRef>::adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
    if (!data) return false;
    // The last row needs only mWidth*4 bytes, not a full rowBytes, so this is the smallest data
    // length that covers every pixel read.
    bool ok = size_t(CFDataGetLength(data.get())) >= rowBytes * (mHeight - 1) + mWidth * 4;
    const uint8_t *pixels = CFDataGetBytePtr(data.get());
    auto *out = static_cast<uint8_t *>(buffer);
    for (size_t i = 0; ok && i < length; ++i) {
        const uint8_t *pixel = pixels + (mHeight - 1 - i / mWidth) * rowBytes + (i % mWidth) * 4;
        // A pixel whose second and third bytes differ is not one createImageWithBytes could have
        // written, so the whole read fails and the buffer is zeroed.
        if (pixel[1] != pixel[2]) ok = false;
        else out[i] = pixel[1];
    }
    if (!ok) std::memset(buffer, 0, length);
    return ok;
}
