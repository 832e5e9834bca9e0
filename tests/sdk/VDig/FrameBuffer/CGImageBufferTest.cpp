/*
 * Checks that CGImageBuffer holds a CGImage with balanced retains and keeps its own copy of the
 * image's bytes, and that T_CGImageRef maps bitmap layouts to pixel-format codes. Test images are
 * built over counting byte patterns and passed to the buffer through
 * CGImageDataWrapper::SetCGImageBufferImage. Retain counts of the source images and of the
 * buffer's CFData are read before and after each replacement. The helpers turn provider data and
 * the buffer's copy into std::string so byte comparisons print readably, and Code spells an OSType
 * as its four characters. The format tests pair every byte order with every alpha placement, then
 * read real images, a mask and null.
 */
#include <VDig/FrameBuffer/CGImageDataWrapper.h>
#include <VDig/FrameBuffer/UVideoFrameBuffer_CGImageBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using UVideoFrameBuffer::CGImageBuffer;
using UVideoFrameBuffer::Format;
using UVideoFrameBuffer::T_CGImageRef;

// An image over a CFData of `rowBytes` x `height` bytes counting up from `first`.
CGImageRef MakeImage(size_t width, size_t height, size_t bitsPerPixel, size_t rowBytes, CGBitmapInfo info,
                     unsigned char first = 0, bool grey = false) {
    // Every byte up to rowBytes times height is filled, row padding included. For the 4x3 image at
    // 16 row bytes, the data is the 48 values 0 to 47; values wrap past 255.
    std::vector<UInt8> bytes(rowBytes * height);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = UInt8(first + i);
    // CFDataCreate copies the vector and the provider retains the data, so the local releases
    // below leave the returned image as the owner.
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    CGColorSpaceRef space = grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(width, height, 8, bitsPerPixel, rowBytes, space, info, provider, nullptr, false,
                                     kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    CFRelease(data);
    return image;
}

std::string Bytes(CFDataRef data) {
    // A null copy prints as "(null)", which can never equal the bytes of a real image.
    if (data == nullptr) return "(null)";
    return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
}

std::string ImageBytes(CGImageRef image) {
    // CGDataProviderCopyData follows the Create rule, hence the release below.
    CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
    std::string bytes = Bytes(data);
    CFRelease(data);
    return bytes;
}

std::string HeldBytes(CGImageBuffer &buffer) {
    CFDataRef data = buffer.mCFTypeRefData.CopyData();
    std::string bytes = Bytes(data);
    // CopyData may yield null, which must not reach CFRelease.
    if (data != nullptr) CFRelease(data);
    return bytes;
}

std::string Code(OSType code) {
    // The high byte goes first, so the code reads in its written order; the trailing zero ends the
    // C string.
    const char text[] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return text;
}

TEST(CGImageBuffer, StartsEmpty) {
    CGImageBuffer buffer;
    EXPECT_EQ(buffer.mCFTypeRef.get(), nullptr);
    EXPECT_EQ(buffer.mCFTypeRefData.mData.get(), nullptr);
    EXPECT_EQ(buffer.mFrameBufferData, nullptr);
    EXPECT_EQ(buffer.mFrameBufferDataSizeBytes, 0);
    EXPECT_EQ(buffer.mFrameBufferFormat.mPixelFormat, UVideoFrameBuffer::kPixelFormat_None);
    // The frame mutex exists from construction, before any image is held.
    EXPECT_TRUE(buffer.mFrameBufferMutexCreated);
}

// Holding, replacing and dropping images: each is retained once while held and released
// when replaced, dropped or destroyed with the buffer; the bytes follow the held image.
TEST(CGImageBuffer, HoldsReplacesAndCopiesTheImage) {
    CGImageRef first = MakeImage(4, 3, 32, 16, kCGImageAlphaPremultipliedFirst, 0);
    // Two pixels take 8 bytes of each 12-byte row, so this image carries 4 padding bytes a row,
    // with its count starting at 100.
    CGImageRef second = MakeImage(2, 2, 32, 12, kCGImageAlphaNoneSkipLast, 100);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    {
        CGImageBuffer buffer;
        EXPECT_TRUE(CGImageDataWrapper::SetCGImageBufferImage(buffer, first));
        EXPECT_EQ(buffer.mCFTypeRef.get(), first);
        // One count comes from the create call and one is held by the buffer.
        EXPECT_EQ(CFGetRetainCount(first), 2);
        EXPECT_EQ(HeldBytes(buffer), ImageBytes(first));
        // The copied bytes include row padding: 16 row bytes times 3 rows.
        EXPECT_EQ(HeldBytes(buffer).size(), 48u);

        // The same image again: not retained twice, its bytes copied afresh.
        CFDataRef before = buffer.mCFTypeRefData.CopyData();
        EXPECT_TRUE(CGImageDataWrapper::SetCGImageBufferImage(buffer, first));
        EXPECT_EQ(CFGetRetainCount(first), 2);
        EXPECT_NE(buffer.mCFTypeRefData.mData.get(), before);
        // The reference CopyData handed to the test is now the only one.
        EXPECT_EQ(CFGetRetainCount(before), 1);  // the buffer let the old copy go
        CFRelease(before);
        EXPECT_EQ(HeldBytes(buffer), ImageBytes(first));

        // A different one: the first is released.
        EXPECT_TRUE(CGImageDataWrapper::SetCGImageBufferImage(buffer, second));
        EXPECT_EQ(buffer.mCFTypeRef.get(), second);
        // Back to the single count from its creation.
        EXPECT_EQ(CFGetRetainCount(first), 1);
        EXPECT_EQ(CFGetRetainCount(second), 2);
        EXPECT_EQ(HeldBytes(buffer), ImageBytes(second));

        // None: nothing held, no bytes.
        EXPECT_FALSE(CGImageDataWrapper::SetCGImageBufferImage(buffer, nullptr));
        EXPECT_EQ(buffer.mCFTypeRef.get(), nullptr);
        EXPECT_EQ(buffer.mCFTypeRefData.mData.get(), nullptr);
        EXPECT_EQ(CFGetRetainCount(second), 1);
        // A second null on an empty buffer is still false and releases nothing.
        EXPECT_FALSE(CGImageDataWrapper::SetCGImageBufferImage(buffer, nullptr));

        // Held when the buffer goes.
        EXPECT_TRUE(CGImageDataWrapper::SetCGImageBufferImage(buffer, second));
        unsigned char frame[4] = {};
        // Constructing frame data over a local array leaves the held image retained.
        buffer.ConstructData(Format(), frame, sizeof frame);
        EXPECT_EQ(CFGetRetainCount(second), 2);
    }
    // Destroying the buffer released the image it held.
    EXPECT_EQ(CFGetRetainCount(second), 1);
    {
        CGImageBuffer never;  // destroyed holding nothing: nothing is released
    }
    // Only the create counts remain, balanced by the two releases below.
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFGetRetainCount(second), 1);
    CGImageRelease(first);
    CGImageRelease(second);
}

// The bytes are a copy: drawing into the source later does not change them.
TEST(CGImageBuffer, BytesAreAPrivateCopy) {
    std::vector<UInt8> pixels(8 * 2, 7);
    // With no release callback, the provider reads the vector in place, so later writes to the
    // vector show through the image. The buffer's bytes staying 7 shows they were copied when set.
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size(), nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(2, 2, 8, 32, 8, space, kCGImageAlphaNoneSkipFirst, provider, nullptr, false,
                                     kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    ASSERT_NE(image, nullptr);
    CGImageBuffer buffer;
    ASSERT_TRUE(CGImageDataWrapper::SetCGImageBufferImage(buffer, image));
    pixels.assign(pixels.size(), 9);
    EXPECT_EQ(HeldBytes(buffer), std::string(16, char(7)));
    // The buffer drops its reference first, so the image's last release happens on the next line
    // while the pixels it reads still exist.
    CGImageDataWrapper::SetCGImageBufferImage(buffer, nullptr);
    CGImageRelease(image);
}

// The code of every layout: the alpha information and the byte order together.
TEST(CGImageBufferFormat, CodeOfEveryLayout) {
    struct Order {
        CGBitmapInfo order;
        const char *first;  // alpha or skipped byte first
        const char *last;   // alpha or skipped byte last
    };
    // A little-endian 32-bit order reverses the four bytes, so ARGB becomes BGRA and RGBA becomes
    // ABGR. The 16-bit orders have no code.
    const Order orders[] = {
        {kCGBitmapByteOrderDefault, "ARGB", "RGBA"},
        {kCGBitmapByteOrder32Big, "ARGB", "RGBA"},
        {kCGBitmapByteOrder32Little, "BGRA", "ABGR"},
        {kCGBitmapByteOrder16Little, "none", "none"},
        {kCGBitmapByteOrder16Big, "none", "none"},
    };
    struct Alpha {
        CGImageAlphaInfo info;
        int place;  // 0 none, 1 first, 2 last
    };
    const Alpha alphas[] = {
        {kCGImageAlphaNone, 0},           {kCGImageAlphaPremultipliedLast, 2}, {kCGImageAlphaPremultipliedFirst, 1},
        {kCGImageAlphaLast, 2},           {kCGImageAlphaFirst, 1},             {kCGImageAlphaNoneSkipLast, 2},
        {kCGImageAlphaNoneSkipFirst, 1},  {kCGImageAlphaOnly, 0},              {CGImageAlphaInfo(8), 0},
    };
    for (const Order &order : orders)
        for (const Alpha &alpha : alphas) {
            // Byte order and alpha info occupy separate bit fields of CGBitmapInfo, so OR-ing them
            // builds each combination.
            const CGBitmapInfo info = order.order | alpha.info;
            // For example, 32Little with PremultipliedFirst has place 1 and expects "BGRA", while
            // None and Only expect "none" in every order.
            const char *expected = alpha.place == 1 ? order.first : alpha.place == 2 ? order.last : "none";
            // The hex info in the message names the failing combination.
            EXPECT_EQ(Code(T_CGImageRef::GetBufferPixelFormat(8, 32, info)), expected) << std::hex << info;
            // Any other size of pixel or component, or float components, has no code.
            EXPECT_EQ(Code(T_CGImageRef::GetBufferPixelFormat(8, 24, info)), "none") << std::hex << info;
            EXPECT_EQ(Code(T_CGImageRef::GetBufferPixelFormat(16, 64, info)), "none") << std::hex << info;
            EXPECT_EQ(Code(T_CGImageRef::GetBufferPixelFormat(8, 8, info)), "none") << std::hex << info;
            EXPECT_EQ(Code(T_CGImageRef::GetBufferPixelFormat(8, 32, info | kCGBitmapFloatComponents)), "none");
        }
}

// The format of real images: their width, height and row bytes whatever the code.
TEST(CGImageBufferFormat, FormatOfImages) {
    struct Case {
        const char *name;
        size_t bitsPerPixel, rowBytes;
        CGBitmapInfo info;
        bool grey;
        const char *code;
    };
    // Row bytes exceed width times bytes per pixel in every case. Five 4-byte pixels fill 20 of 24
    // or 28 bytes, 24-bit pixels fill 15 of 20, and grey fills 5 of 8, so the format must report
    // the image's own padded row bytes.
    const Case cases[] = {
        {"RGBA premultiplied last", 32, 24, kCGImageAlphaPremultipliedLast, false, "RGBA"},
        {"ARGB skip first", 32, 24, kCGImageAlphaNoneSkipFirst, false, "ARGB"},
        {"BGRA little-endian premultiplied first", 32, 28, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
         false, "BGRA"},
        {"ABGR little-endian skip last", 32, 24, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little, false, "ABGR"},
        {"RGB 24", 24, 20, kCGImageAlphaNone, false, "none"},
        {"grey 8", 8, 8, kCGImageAlphaNone, true, "none"},
    };
    for (const Case &c : cases) {
        CGImageRef image = MakeImage(5, 3, c.bitsPerPixel, c.rowBytes, c.info, 0, c.grey);
        ASSERT_NE(image, nullptr) << c.name;
        Format format;
        // GetBufferFormat still returns true when no code fits, and fills the size fields anyway.
        EXPECT_TRUE(T_CGImageRef::GetBufferFormat(image, format)) << c.name;
        EXPECT_EQ(format.mPixelWidth, 5) << c.name;
        EXPECT_EQ(format.mPixelHeight, 3) << c.name;
        EXPECT_EQ(format.mPixelRowBytes, SInt32(c.rowBytes)) << c.name;
        EXPECT_EQ(Code(format.mPixelFormat), c.code) << c.name;
        CGImageRelease(image);
    }

    // An image mask (alpha only, one byte a pixel).
    std::vector<UInt8> bytes(6 * 2, 0x80);
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
    // Five one-byte pixels in rows of 6 bytes, two rows, over the 12 bytes of 0x80.
    CGImageRef mask = CGImageMaskCreate(5, 2, 8, 8, 6, provider, nullptr, false);
    CGDataProviderRelease(provider);
    ASSERT_NE(mask, nullptr);
    Format format;
    EXPECT_TRUE(T_CGImageRef::GetBufferFormat(mask, format));
    EXPECT_EQ(format.mPixelWidth, 5);
    EXPECT_EQ(format.mPixelHeight, 2);
    EXPECT_EQ(format.mPixelRowBytes, 6);
    EXPECT_EQ(Code(format.mPixelFormat), "none");
    CGImageRelease(mask);

    // No image: false and the format emptied.
    format.mPixelWidth = 9;
    format.mPixelHeight = 9;
    format.mPixelRowBytes = 36;
    format.mPixelFormat = UVideoFrameBuffer::kPixelFormat_ARGB;
    EXPECT_FALSE(T_CGImageRef::GetBufferFormat(nullptr, format));
    EXPECT_EQ(format.mPixelWidth, 0);
    EXPECT_EQ(format.mPixelHeight, 0);
    EXPECT_EQ(format.mPixelRowBytes, 0);
    EXPECT_EQ(Code(format.mPixelFormat), "none");
}

}  // namespace
