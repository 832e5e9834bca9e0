/*
 * Implements the bitmap. Construct picks the channel count and alpha info from the type, sizes the
 * rows and the whole block in 64 bits, then gets a colour space, zeroed memory and a Quartz
 * context in that order. It copies them into the fields only once all three exist. Destruct
 * releases in reverse order and Empty zeroes the fields. Images are made over the same memory
 * through data providers that have no release callback. Sampling and noise filling address pixels
 * through the row bytes and channel count.
 */
#include <CoreG/Drawing/namespace_CoreGraphics_BitmapContext.h>

#include <cmath>
#include <cstdlib>

#include <CoreG/Drawing/namespace_CoreGeometry_PerlinNoise.h>
#include <CoreX/CoreMachDebugLog.h>

#include <CoreG/Masks/namespace_CoreGraphics_MaskPixels.h>

namespace CoreGraphics {

namespace {

// Every layout uses 8 bits per component.
constexpr size_t kBitsPerComponent = 8;

using maskpixels::ClampedFraction;
using maskpixels::ClampedIndex;
using maskpixels::LowByteOfTruncated;

}  // namespace

const SharedColorSpaces &SharedColorSpaces::Get() {
    // Built once, on first call; the four spaces are never released.
    static const SharedColorSpaces sSpaces = {
        CGColorSpaceCreateWithName(kCGColorSpaceGenericRGBLinear),
        CGColorSpaceCreateWithName(kCGColorSpaceSRGB),
        CGColorSpaceCreateWithName(kCGColorSpaceSRGB),
        CGColorSpaceCreateWithName(kCGColorSpaceAdobeRGB1998),
    };
    return sSpaces;
}

BitmapContext::~BitmapContext() {
    if (IsConstructed()) Destruct();
}

void BitmapContext::Empty() {
    mContext = nullptr;
    mImageType = static_cast<BitmapType>(0);
    mImageWidth = 0;
    mImageHeight = 0;
    mImageBitsPerPixel = 0;
    mImageChannels = 0;
    mImageRowBytes = 0;
    mImageDataSize = 0;
    mImageBitmapInfo = 0;
    mImageColorspace = nullptr;
    mImageDataBytes = nullptr;
}

void BitmapContext::ReleaseResources() {
    mContext.reset();  // before the pixels it draws into
    mImageColorspace.reset();
    if (mImageDataBytes != nullptr) DeleteImageData(mImageDataBytes);
    mImageDataBytes = nullptr;
}

void BitmapContext::Destruct() {
    // Empty still runs after a partial state, so every field ends zeroed.
    if (IsConstructed()) ReleaseResources();
    Empty();
}

uint8_t *BitmapContext::CreateImageData(unsigned long size) {
    // calloc zeroes the block, so a new ARGB bitmap starts fully transparent black.
    return static_cast<uint8_t *>(std::calloc(size, 1));
}

void BitmapContext::DeleteImageData(uint8_t *data) {
    if (data != nullptr) std::free(data);
}

bool BitmapContext::ConstructSelf() { return true; }

bool BitmapContext::Construct(int width, int height, BitmapType type, unsigned long rowBytes,
                              CGColorSpaceRef space) {
    Empty();
    // The three 32-bit layouts keep 4 channels; only grey changes it.
    uint32_t channels = 4;
    uint32_t bitmapInfo = 0;
    switch (type) {
    case kBitmapType_Gray8:
        channels = 1;
        bitmapInfo = kCGImageAlphaNone;
        break;
    case kBitmapType_ARGB32: bitmapInfo = kCGImageAlphaPremultipliedFirst; break;
    case kBitmapType_XRGB32: bitmapInfo = kCGImageAlphaNoneSkipFirst; break;
    case kBitmapType_RGBX32: bitmapInfo = kCGImageAlphaNoneSkipLast; break;
    default: return false;
    }
    if (width < 1 || height < 1) return false;
    // Rows are computed in 64 bits. Width 100 in ARGB gives 400; a rowBytes of 512 raises that to
    // 512, while 0 or 300 leaves it at 400.
    uint64_t row = uint64_t(channels) * uint64_t(width);
    if (rowBytes > row) row = rowBytes;
    const uint64_t size = row * uint64_t(height);  // wraps only for rows above 4 GiB, refused too
    // The fields are 32-bit, so rows or blocks that do not fit are refused.
    if (row > UINT32_MAX || size > UINT32_MAX) return false;

    auto colorspace = type == kBitmapType_Gray8 ? CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceGray())
                      : space != nullptr        ? CFHolder<CGColorSpaceRef>::retain(space)
                                                : CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
    if (!colorspace) return false;
    // If this fails, the colour space holder goes out of scope and releases what was obtained.
    uint8_t *bytes = CreateImageData(static_cast<unsigned long>(size));
    if (bytes == nullptr) return false;
    auto context = CFHolder<CGContextRef>::adopt(CGBitmapContextCreate(
        bytes, size_t(width), size_t(height), kBitsPerComponent, size_t(row), colorspace.get(), bitmapInfo));
    if (!context) {
        // The context did not take the memory, so it is freed here; the colour space holder
        // releases itself.
        DeleteImageData(bytes);
        return false;
    }

    // Fields are set only after all three resources exist, so any earlier return leaves the object
    // as Empty left it.
    mImageType = type;
    mImageWidth = uint32_t(width);
    mImageHeight = uint32_t(height);
    mImageChannels = channels;
    mImageBitsPerPixel = 8 * channels;
    mImageRowBytes = uint32_t(row);
    mImageDataSize = uint32_t(size);
    mImageBitmapInfo = bitmapInfo;
    mImageColorspace = std::move(colorspace);
    mImageDataBytes = bytes;
    mContext = std::move(context);
    // A false result here leaves every field set, so the bitmap stays constructed.
    return ConstructSelf();
}

CGImageRef BitmapContext::ConstructCGImage(CGColorSpaceRef space) {
    if (!IsConstructed()) return nullptr;
    // The null release callback means the image reads mImageDataBytes in place and never frees it.
    const auto provider = CFHolder<CGDataProviderRef>::adopt(
        CGDataProviderCreateWithData(nullptr, mImageDataBytes, mImageDataSize, nullptr));
    if (!provider) return nullptr;
    return CGImageCreate(mImageWidth, mImageHeight, kBitsPerComponent, mImageBitsPerPixel, mImageRowBytes,
                         space != nullptr ? space : mImageColorspace.get(), mImageBitmapInfo, provider.get(), nullptr,
                         true, kCGRenderingIntentDefault);
}

CGImageRef BitmapContext::ConstructCGImageWithManagedColor(CGColorSpaceRef space) {
    return ConstructCGImage(space != nullptr ? space : SharedColorSpaces::Get().sSRGBColorSpace);
}

CGImageRef BitmapContext::GetCroppedImageRef(const CGRect &crop, CGColorSpaceRef space) {
    if (!IsConstructed()) return nullptr;
    const double width = mImageWidth, height = mImageHeight;
    if (crop.origin.x == 0 && crop.origin.y == 0 && crop.size.width == width && crop.size.height == height)
        return ConstructCGImage(space);

    // y-up crop to memory rows; every comparison is false for NaN, so such crops are refused.
    const double firstRow = std::trunc(height - (crop.origin.y + crop.size.height));
    const double firstColumn = std::trunc(crop.origin.x);
    const double cropWidth = std::trunc(crop.size.width);
    const double cropHeight = std::trunc(crop.size.height);
    if (!(firstRow >= 0 && firstColumn >= 0 && cropWidth >= 1 && cropHeight >= 1 &&
          firstColumn + cropWidth <= width && firstRow + cropHeight <= height))
        return nullptr;

    const size_t row = size_t(firstRow), column = size_t(firstColumn);
    const size_t columns = size_t(cropWidth), rows = size_t(cropHeight);
    const size_t offset = row * mImageRowBytes + column * mImageChannels;
    // The length ends at the last pixel of the last row. For 3 rows of 5 pixels with 400-byte rows
    // it is 2 x 400 + 20 = 820, while the stride stays mImageRowBytes.
    const size_t length = (rows - 1) * mImageRowBytes + columns * mImageChannels;
    const auto provider = CFHolder<CGDataProviderRef>::adopt(
        CGDataProviderCreateWithData(nullptr, mImageDataBytes + offset, length, nullptr));
    if (!provider) return nullptr;
    return CGImageCreate(columns, rows, kBitsPerComponent, mImageBitsPerPixel, mImageRowBytes,
                         space != nullptr ? space : mImageColorspace.get(), mImageBitmapInfo, provider.get(), nullptr,
                         true, kCGRenderingIntentDefault);
}

uint32_t BitmapContext::SafeGetPixel_BilinearInterpolatedSample8888(double x, double y) const {
    if (!IsConstructed() || mImageChannels != 4) return 0;
    // Brings the memory up to date with pending drawing before it is read.
    WillAccessPixels();
    const uint32_t lastColumn = mImageWidth - 1, lastRow = mImageHeight - 1;
    const uint32_t c0 = ClampedIndex(std::trunc(x), lastColumn);
    // At the last column the neighbour is the pixel itself, so the edge mixes a pixel with itself.
    const uint32_t c1 = c0 < lastColumn ? c0 + 1 : c0;
    const uint32_t r0 = ClampedIndex(std::trunc(y), lastRow);
    const uint32_t r1 = r0 < lastRow ? r0 + 1 : r0;
    const double fx = ClampedFraction(x - c0), fy = ClampedFraction(y - r0);

    const uint8_t *p00 = mImageDataBytes + size_t(r0) * mImageRowBytes + size_t(c0) * 4;
    const uint8_t *p01 = mImageDataBytes + size_t(r0) * mImageRowBytes + size_t(c1) * 4;
    const uint8_t *p10 = mImageDataBytes + size_t(r1) * mImageRowBytes + size_t(c0) * 4;
    const uint8_t *p11 = mImageDataBytes + size_t(r1) * mImageRowBytes + size_t(c1) * 4;
    uint32_t mixed[4];
    for (int b = 0; b < 4; ++b) {
        // With fx 0.25 and fy 0, each byte is 0.75 of p00 plus 0.25 of p01.
        const double v = (p00[b] * (1.0 - fx) + p01[b] * fx) * (1.0 - fy) + (p10[b] * (1.0 - fx) + p11[b] * fx) * fy;
        // Values are capped at 255 and truncated, never rounded.
        mixed[b] = v >= 255.0 ? 255u : static_cast<uint32_t>(v);
    }
    return (mixed[0] << 24) | mixed[1] | (mixed[2] << 8) | (mixed[3] << 16);
}

void BitmapContext::FillPerlinNoise(int octave, float amplitude) {
    uint32_t channels;
    // The type is checked before IsConstructed, so an empty object (type 0) reports a failed
    // check.
    switch (mImageType) {
    case kBitmapType_Gray8: channels = 1; break;
    case kBitmapType_ARGB32:
    case kBitmapType_XRGB32:
    case kBitmapType_RGBX32: channels = 4; break;
    default:
        _CoreMachDebugVerifyBody("FillPerlinNoise", "/Code/sdk/CoreG/namespace_CoreGraphics_BitmapContext", 252,
                                 " code : false");
        return;
    }
    if (!IsConstructed()) return;
    // octave 0 or below gives single-pixel blocks; 64 and above gives 64.
    const int block = octave <= 0 ? 1 : octave >= 64 ? 64 : octave;
    const CoreGeometry::PerlinNoise &noise = CoreGeometry::PerlinNoise::Singleton();
    const float width = static_cast<float>(mImageWidth), height = static_cast<float>(mImageHeight);
    for (uint32_t r = 0; r < mImageHeight; ++r) {
        uint8_t *pixel = mImageDataBytes + size_t(r) * mImageRowBytes;
        // The row snaps down to its block's first row, then scales so the full height spans 256
        // cells. Block 8, row 13 and height 480 give 8 / 480 x 256 ≈ 4.27.
        const float ny = static_cast<float>(int(r) / block * block) / height * 256.0f;
        for (uint32_t c = 0; c < mImageWidth; ++c, pixel += channels) {
            const float nx = static_cast<float>(int(c) / block * block) / width * 256.0f;
            // Values outside 0..255 wrap rather than clamp, since only the low byte is kept.
            const uint8_t q = LowByteOfTruncated(noise.Noise2(nx, ny) * amplitude * 255.0f);
            if (channels == 1) {
                pixel[0] = q;
            } else {
                // Byte 0 is alpha in ARGB, padding in XRGB and red in RGBX.
                pixel[0] = 255;
                pixel[1] = pixel[2] = pixel[3] = q;
            }
        }
    }
    DidWritePixels();  // every pixel was written: nothing to catch up on before
}

}  // namespace CoreGraphics
