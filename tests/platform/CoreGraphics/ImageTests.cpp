// Images, image masks, data providers, crops and clipping to masks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "CGTestSupport.h"

using cgtest::Bitmap;
using cgtest::Holder;

namespace {

// Premultiplied alpha first with no byte-order flag; the layout cases below show its bytes in
// memory are A, R, G, B.
constexpr uint32_t kARGB = kCGImageAlphaPremultipliedFirst;

// An image over a vector of exactly the bytes it needs (so that AddressSanitizer sees any
// read past them).
struct TestImage {
    // Shared so that a TestImage can be copied or returned while the provider still points into
    // the same vector; the provider has no release callback, so this pointer is what keeps the
    // bytes alive.
    std::shared_ptr<std::vector<uint8_t>> bytes;
    Holder<CGImageRef> image;
};

// Builds an 8-bit-per-component image over bytes with rows packed tightly (width * bytesPerPixel
// bytes apart), using device grey for one byte per pixel and device RGB otherwise. With mask set
// it makes an 8-bit image mask instead, and bytesPerPixel and info go unused. A failed creation
// leaves image empty, which tests check before drawing.
TestImage MakeImage(size_t width, size_t height, size_t bytesPerPixel, uint32_t info, std::vector<uint8_t> bytes,
                    bool mask = false) {
    TestImage made;
    made.bytes = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    // The holder gives back the test's provider reference on return; the image keeps its own, as
    // the DataProvider tests show by releasing a provider before the image is drawn.
    Holder<CGDataProviderRef> provider(
        CGDataProviderCreateWithData(nullptr, made.bytes->data(), made.bytes->size(), nullptr));
    if (mask) {
        made.image.reset(CGImageMaskCreate(width, height, 8, 8, width, provider, nullptr, true));
    } else {
        Holder<CGColorSpaceRef> space(bytesPerPixel == 1 ? CGColorSpaceCreateDeviceGray()
                                                         : CGColorSpaceCreateDeviceRGB());
        made.image.reset(CGImageCreate(width, height, 8, bytesPerPixel * 8, width * bytesPerPixel, space, info,
                                       provider, nullptr, true, kCGRenderingIntentDefault));
    }
    return made;
}

// Copies one memory row, width * bytesPerPixel bytes from its first pixel; memory row 0 is the top
// of the picture, so user y 0 lands in the last row.
std::vector<uint8_t> Row(const Bitmap &b, size_t row) {
    return std::vector<uint8_t>(b.at(0, row), b.at(0, row) + b.width * b.bytesPerPixel);
}

// With interpolation off, each source pixel becomes a 2 x 2 block, and the image's first row lands
// in memory rows 0 and 1 even though user space counts y upwards.
TEST(Image, DrawnScaledWithItsFirstRowAtTheTop) {
    // 2 x 2 grey image: top row 10, 20; bottom row 30, 40.
    TestImage source = MakeImage(2, 2, 1, kCGImageAlphaNone, {10, 20, 30, 40});
    ASSERT_TRUE(source.image);
    Bitmap bitmap = Bitmap::Make(4, 4, kCGImageAlphaNone, true);
    CGContextSetInterpolationQuality(bitmap.context, kCGInterpolationNone);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 4, 4), source.image);
    EXPECT_EQ(Row(bitmap, 0), (std::vector<uint8_t>{10, 10, 20, 20}));
    EXPECT_EQ(Row(bitmap, 1), (std::vector<uint8_t>{10, 10, 20, 20}));
    EXPECT_EQ(Row(bitmap, 2), (std::vector<uint8_t>{30, 30, 40, 40}));
    EXPECT_EQ(Row(bitmap, 3), (std::vector<uint8_t>{30, 30, 40, 40}));
}

// The rect starts at user x 2, y 0 and is one unit tall, so it covers the two rightmost pixels of
// memory row 3, the bottom one; the 1 x 1 source is stretched over both and everything else stays
// 0.
TEST(Image, DrawnIntoAPartOfTheContext) {
    TestImage source = MakeImage(1, 1, 4, kARGB, {255, 0, 255, 0});
    Bitmap bitmap = Bitmap::Make(4, 4, kARGB);
    CGContextDrawImage(bitmap.context, CGRectMake(2, 0, 2, 1), source.image);
    EXPECT_EQ(Row(bitmap, 3), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0}));
    for (size_t row = 0; row < 3; ++row)
        for (uint8_t b : Row(bitmap, row)) EXPECT_EQ(b, 0);
}

// One source pixel layout: its bytes, the flags that describe them to CGImageCreate, and the A, R,
// G, B bytes they must become.
struct ImageLayoutCase {
    const char *name;
    size_t bytesPerPixel;
    uint32_t info;
    std::vector<uint8_t> pixel;
    std::vector<uint8_t> drawn;  // in a premultiplied ARGB context cleared to 0
};

class ImageLayout : public testing::TestWithParam<ImageLayoutCase> {};

TEST_P(ImageLayout, DrawsAsPremultipliedARGB) {
    const ImageLayoutCase &c = GetParam();
    TestImage source = MakeImage(1, 1, c.bytesPerPixel, c.info, c.pixel);
    ASSERT_TRUE(source.image);
    Bitmap bitmap = Bitmap::Make(1, 1, kARGB);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 1, 1), source.image);
    EXPECT_EQ(bitmap.pixel(0, 0), c.drawn);
}

// Non-premultiplied cases hold alpha 128 with R 255, G 100, B 0, which premultiply to 128, 100 *
// 128 / 255 = 50 and 0. Little-endian cases store the same 32-bit value with its bytes reversed,
// so {0, 50, 100, 128} reads as A 128, R 100, G 50, B 0. Layouts without alpha draw opaque, and a
// grey value is copied into R, G and B.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageLayout,
    testing::Values(ImageLayoutCase{"PremultipliedFirst", 4, kARGB, {128, 100, 50, 0}, {128, 100, 50, 0}},
                    ImageLayoutCase{"PremultipliedFirstLittle", 4, kARGB | kCGBitmapByteOrder32Little,
                                    {0, 50, 100, 128}, {128, 100, 50, 0}},
                    ImageLayoutCase{"NotPremultipliedFirst", 4, kCGImageAlphaFirst, {128, 255, 100, 0}, {128, 128, 50, 0}},
                    ImageLayoutCase{"NotPremultipliedLittle", 4, kCGImageAlphaFirst | kCGBitmapByteOrder32Little,
                                    {0, 100, 255, 128}, {128, 128, 50, 0}},
                    ImageLayoutCase{"NotPremultipliedLast", 4, kCGImageAlphaLast, {255, 100, 0, 128}, {128, 128, 50, 0}},
                    ImageLayoutCase{"SkipLast", 4, kCGImageAlphaNoneSkipLast, {1, 2, 3, 0}, {255, 1, 2, 3}},
                    ImageLayoutCase{"RGB24", 3, kCGImageAlphaNone, {1, 2, 3}, {255, 1, 2, 3}},
                    ImageLayoutCase{"Grey", 1, kCGImageAlphaNone, {9}, {255, 9, 9, 9}}),
    [](const testing::TestParamInfo<ImageLayoutCase> &info) { return std::string(info.param.name); });

// The provider holds 64 bytes, exactly a 4 x 4 image of 4-byte pixels in 16-byte rows, so each
// refused case asks for more bytes than exist or for a description the reader does not take.
TEST(Image, CreateRefusesWhatItCannotReadSafely) {
    std::vector<uint8_t> bytes(4 * 4 * 4);
    Holder<CGDataProviderRef> provider(CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr));
    Holder<CGColorSpaceRef> rgb(CGColorSpaceCreateDeviceRGB());
    Holder<CGColorSpaceRef> grey(CGColorSpaceCreateDeviceGray());
    // An inverted (1, 0) pair for each of four components; the only case that passes it must be
    // refused.
    const CGFloat decode[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    // Creates over the shared 64-byte provider at 8 bits per component and reports only whether an
    // image came back; the holder releases it at once.
    auto create = [&](size_t w, size_t h, size_t bpp, size_t bpr, CGColorSpaceRef space, uint32_t info,
                      const CGFloat *dec = nullptr) {
        Holder<CGImageRef> image(CGImageCreate(w, h, 8, bpp, bpr, space, info, provider, dec, true,
                                               kCGRenderingIntentDefault));
        return bool(image);
    };
    EXPECT_TRUE(create(4, 4, 32, 16, rgb, kARGB));
    // Five rows of 16 bytes would need 80 bytes.
    EXPECT_FALSE(create(4, 5, 32, 16, rgb, kARGB));  // one row more than the provider holds
    // The last row would start at 3 * 17 = 51 and end at 67, past the 64 bytes.
    EXPECT_FALSE(create(4, 4, 32, 17, rgb, kARGB));  // rows too far apart for the last one
    EXPECT_TRUE(create(4, 4, 8, 4, grey, kCGImageAlphaNone));
    EXPECT_FALSE(create(4, 4, 8, 4, rgb, kCGImageAlphaNone));  // one byte is not RGB
    // Four 4-byte pixels need 16 bytes, twice the 8 given.
    EXPECT_FALSE(create(4, 4, 32, 8, rgb, kARGB));            // rows shorter than the pixels
    // Each of these four keeps the layout of the first, accepted case and changes one thing: alpha
    // only, a decode array, no colour space, zero width.
    EXPECT_FALSE(create(4, 4, 32, 16, rgb, kCGImageAlphaOnly));
    EXPECT_FALSE(create(4, 4, 32, 16, rgb, kARGB, decode));
    EXPECT_FALSE(create(4, 4, 32, 16, nullptr, kARGB));
    EXPECT_FALSE(create(0, 4, 32, 16, rgb, kARGB));
    Holder<CGImageRef> mask(CGImageMaskCreate(4, 4, 1, 1, 1, provider, nullptr, true));
    EXPECT_FALSE(mask);  // 1-bit masks are not read
}

// The accessors give back what was passed in: 3 pixels of 32 bits make 12-byte rows, and an image
// mask from MakeImage has no colour space.
TEST(Image, AccessorsDescribeTheImage) {
    TestImage made = MakeImage(3, 2, 4, kCGImageAlphaNoneSkipFirst, std::vector<uint8_t>(24));
    EXPECT_EQ(CGImageGetWidth(made.image), 3u);
    EXPECT_EQ(CGImageGetHeight(made.image), 2u);
    EXPECT_EQ(CGImageGetBitsPerComponent(made.image), 8u);
    EXPECT_EQ(CGImageGetBitsPerPixel(made.image), 32u);
    EXPECT_EQ(CGImageGetBytesPerRow(made.image), 12u);
    EXPECT_EQ(CGImageGetAlphaInfo(made.image), kCGImageAlphaNoneSkipFirst);
    EXPECT_EQ(CGColorSpaceGetModel(CGImageGetColorSpace(made.image)), kCGColorSpaceModelRGB);
    EXPECT_FALSE(CGImageIsMask(made.image));
    EXPECT_EQ(CFGetTypeID(made.image), CGImageGetTypeID());
    TestImage mask = MakeImage(3, 2, 1, 0, std::vector<uint8_t>(6), true);
    EXPECT_TRUE(CGImageIsMask(mask.image));
    EXPECT_EQ(CGImageGetColorSpace(mask.image), nullptr);
}

// rect is in image pixels with y counted down from the first row, as the expected values 10 * y +
// x show; made says whether a part must come back at all.
struct CropCase {
    const char *name;
    CGRect rect;
    bool made;
    size_t x, y, width, height;  // the part of the 5 x 4 image it holds
};

class Crop : public testing::TestWithParam<CropCase> {};

TEST_P(Crop, HoldsThePartInsideTheImage) {
    const CropCase &c = GetParam();
    // A 5 x 4 grey image whose pixel (x, y) is 10 * y + x.
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) bytes.push_back(uint8_t(10 * y + x));
    TestImage source = MakeImage(5, 4, 1, kCGImageAlphaNone, bytes);
    // The rect is clipped to the image and widened to whole pixels before the part is made.
    Holder<CGImageRef> part(CGImageCreateWithImageInRect(source.image, c.rect));
    ASSERT_EQ(bool(part), c.made);
    if (!part) return;
    ASSERT_EQ(CGImageGetWidth(part), c.width);
    ASSERT_EQ(CGImageGetHeight(part), c.height);
    // Drawn, every byte of the part is read (AddressSanitizer checks none beyond the image).
    Bitmap bitmap = Bitmap::Make(c.width, c.height, kCGImageAlphaNone, true);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, CGFloat(c.width), CGFloat(c.height)), part);
    for (size_t y = 0; y < c.height; ++y)
        for (size_t x = 0; x < c.width; ++x)
            EXPECT_EQ(bitmap.at(x, y)[0], 10 * (c.y + y) + (c.x + x)) << x << "," << y;
    Holder<CFDataRef> data(CGDataProviderCopyData(CGImageGetDataProvider(part)));
    // The part's provider covers only its own span of the parent's rows, which stay 5 bytes apart:
    // for Inside, (2 - 1) * 5 + 2 = 7 bytes.
    EXPECT_EQ(size_t(CFDataGetLength(data)), (c.height - 1) * 5 + c.width);
}

// PastRightAndBottom keeps x 3..5 and y 2..4; BeforeTheOrigin, x -2..2 by y -1..2, keeps 0..2 by
// 0..2; Fractional, 0.5..1.5, widens to 0..2. A rect that misses the image, has no area, is null
// or holds NaN gives no part.
INSTANTIATE_TEST_SUITE_P(
    Rects, Crop,
    testing::Values(CropCase{"Inside", CGRectMake(1, 1, 2, 2), true, 1, 1, 2, 2},
                    CropCase{"Whole", CGRectMake(0, 0, 5, 4), true, 0, 0, 5, 4},
                    CropCase{"BottomRightCorner", CGRectMake(3, 2, 2, 2), true, 3, 2, 2, 2},
                    CropCase{"PastRightAndBottom", CGRectMake(3, 2, 10, 10), true, 3, 2, 2, 2},
                    CropCase{"BeforeTheOrigin", CGRectMake(-2, -1, 4, 3), true, 0, 0, 2, 2},
                    CropCase{"Fractional", CGRectMake(0.5, 0.5, 1, 1), true, 0, 0, 2, 2},
                    CropCase{"OutsideRight", CGRectMake(5, 0, 2, 2), false, 0, 0, 0, 0},
                    CropCase{"OutsideBelow", CGRectMake(0, 4, 2, 2), false, 0, 0, 0, 0},
                    CropCase{"Empty", CGRectMake(1, 1, 0, 0), false, 0, 0, 0, 0},
                    CropCase{"Null", CGRectNull, false, 0, 0, 0, 0},
                    CropCase{"NotFinite", CGRectMake(0, 0, NAN, 2), false, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<CropCase> &info) { return std::string(info.param.name); });

// ---- data providers

struct ReleaseCount {
    // Counted atomically so increments from any thread add up; data and size keep the arguments of
    // the latest call.
    std::atomic<int> calls{0};
    const void *data = nullptr;
    size_t size = 0;
};

// Release callback whose info is a ReleaseCount.
void CountRelease(void *info, const void *data, size_t size) {
    auto *count = static_cast<ReleaseCount *>(info);
    ++count->calls;
    count->data = data;
    count->size = size;
}

// The provider and the whole image go first; the cropped part still keeps the bytes in use, so the
// callback waits for the part and then runs once with the pointer and size the provider was made
// with.
TEST(DataProvider, ReleaseCallbackRunsOnceWhenTheLastUserGoes) {
    std::vector<uint8_t> bytes(4 * 4, 7);
    ReleaseCount count;
    CGDataProviderRef provider = CGDataProviderCreateWithData(&count, bytes.data(), bytes.size(), CountRelease);
    ASSERT_NE(provider, nullptr);
    Holder<CGColorSpaceRef> grey(CGColorSpaceCreateDeviceGray());
    CGImageRef image =
        CGImageCreate(4, 4, 8, 8, 4, grey, kCGImageAlphaNone, provider, nullptr, true, kCGRenderingIntentDefault);
    CGImageRef part = CGImageCreateWithImageInRect(image, CGRectMake(1, 1, 2, 2));
    ASSERT_NE(part, nullptr);
    CGDataProviderRelease(provider);
    CGImageRelease(image);
    EXPECT_EQ(count.calls, 0);  // the part still reads the bytes
    Bitmap bitmap = Bitmap::Make(2, 2, kCGImageAlphaNone, true);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 2, 2), part);
    EXPECT_EQ(bitmap.bytes()[0], 7);
    CGImageRelease(part);
    EXPECT_EQ(count.calls, 1);
    EXPECT_EQ(count.data, bytes.data());
    EXPECT_EQ(count.size, bytes.size());
}

// Bytes whose newest version waits elsewhere (a surface's texture): the prepare callback
// writes them before every read through the provider, also through a part of the image.
void PrepareBytes(void *info) {
    auto *bytes = static_cast<std::vector<uint8_t> *>(info);
    (*bytes)[0] = uint8_t((*bytes)[0] + 1);
}

// PrepareBytes adds one to the first byte on each read, so that byte counts reads: 1 after drawing
// the image, 2 after copying the provider's data, 3 after drawing a part.
TEST(DataProvider, BackedDataIsBroughtUpToDateBeforeEveryRead) {
    std::vector<uint8_t> bytes = {0, 1, 2, 3};  // grey 2 x 2, the counter in the first pixel
    // An empty CFData serves only as the backing object whose retain count is watched.
    CFDataRef backing = CFDataCreate(nullptr, nullptr, 0);
    const CFIndex before = CFGetRetainCount(backing);
    CGDataProviderRef provider =
        CGDataProviderCreateWithBackedData(&bytes, bytes.data(), bytes.size(), backing, PrepareBytes, nullptr);
    ASSERT_NE(provider, nullptr);
    // The provider takes its own reference to the backing object.
    EXPECT_EQ(CFGetRetainCount(backing), before + 1);
    Holder<CGColorSpaceRef> grey(CGColorSpaceCreateDeviceGray());
    Holder<CGImageRef> image(
        CGImageCreate(2, 2, 8, 8, 2, grey, kCGImageAlphaNone, provider, nullptr, true, kCGRenderingIntentDefault));
    ASSERT_TRUE(image);
    EXPECT_EQ(bytes[0], 0) << "made without reading";
    EXPECT_EQ(CGImageGetBackingObject(image), backing);

    Bitmap bitmap = Bitmap::Make(2, 2, kCGImageAlphaNone, true);
    CGContextSetInterpolationQuality(bitmap.context, kCGInterpolationNone);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 2, 2), image);
    EXPECT_EQ(bitmap.bytes()[0], 1);
    Holder<CFDataRef> copy(CGDataProviderCopyData(provider));
    EXPECT_EQ(CFDataGetBytePtr(copy)[0], 2);

    // A part reads its parent's bytes, brought up to date the same way, and has no backing
    // object (its bytes start inside the object's).
    Holder<CGImageRef> part(CGImageCreateWithImageInRect(image, CGRectMake(0, 0, 1, 1)));
    ASSERT_TRUE(part);
    EXPECT_EQ(CGImageGetBackingObject(part), nullptr);
    Bitmap one = Bitmap::Make(1, 1, kCGImageAlphaNone, true);
    CGContextDrawImage(one.context, CGRectMake(0, 0, 1, 1), part);
    EXPECT_EQ(one.bytes()[0], 3);

    // A plain provider has none; the backing object goes with the provider's last user.
    TestImage plain = MakeImage(1, 1, 1, kCGImageAlphaNone, {5});
    EXPECT_EQ(CGImageGetBackingObject(plain.image), nullptr);
    EXPECT_EQ(CGImageGetBackingObject(nullptr), nullptr);
    CGDataProviderRelease(provider);
    image.reset();
    part.reset();
    // Only once the provider, the image and the part are all released is the backing object back
    // at its starting count.
    EXPECT_EQ(CFGetRetainCount(backing), before);
    CFRelease(backing);
}

// Null data with a nonzero size gives no provider, and the release callback is not run for a
// provider that was never made; a null CFData gives none either.
TEST(DataProvider, NullDataIsRefusedAndKeepsTheCallbackUncalled) {
    ReleaseCount count;
    EXPECT_EQ(CGDataProviderCreateWithData(&count, nullptr, 16, CountRelease), nullptr);
    EXPECT_EQ(count.calls, 0);
    EXPECT_EQ(CGDataProviderCreateWithCFData(nullptr), nullptr);
}

// The CFData wraps a stack array without copying it and never frees it, so a change made after the
// image exists shows when the image is drawn. The provider retains the data, and
// CGDataProviderCopyData returns separate storage holding the current bytes.
TEST(DataProvider, OverCFDataWithoutCopying) {
    UInt8 bytes[4] = {255, 1, 2, 3};
    CFDataRef data = CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, bytes, 4, kCFAllocatorNull);
    const CFIndex before = CFGetRetainCount(data);
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    EXPECT_EQ(CFGetRetainCount(data), before + 1);
    Holder<CGColorSpaceRef> rgb(CGColorSpaceCreateDeviceRGB());
    Holder<CGImageRef> image(CGImageCreate(1, 1, 8, 32, 4, rgb, kARGB, provider, nullptr, true,
                                           kCGRenderingIntentDefault));
    bytes[1] = 9;  // read when drawn, not when made
    Bitmap bitmap = Bitmap::Make(1, 1, kARGB);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 1, 1), image);
    EXPECT_EQ(bitmap.pixel(0, 0), (std::vector<uint8_t>{255, 9, 2, 3}));
    Holder<CFDataRef> copy(CGDataProviderCopyData(provider));
    ASSERT_EQ(CFDataGetLength(copy), 4);
    EXPECT_EQ(CFDataGetBytePtr(copy)[1], 9);
    EXPECT_NE(CFDataGetBytePtr(copy), bytes);
    CGDataProviderRelease(provider);
    image.reset();
    EXPECT_EQ(CFGetRetainCount(data), before);
    CFRelease(data);
}

// ---- masks

TEST(Mask, ImageMaskLetsPaintThroughWhereItsSampleIsZero) {
    // An image mask lets paint through where its sample is 0 and blocks it at 255, with 128
    // letting about half through: white over a bitmap starting at 0 gives 255, 0, about 127, 255.
    TestImage mask = MakeImage(4, 1, 1, 0, {0, 255, 128, 0}, true);
    ASSERT_TRUE(mask.image);
    Bitmap bitmap = Bitmap::Make(4, 1, kCGImageAlphaNone, true, 0);
    CGContextClipToMask(bitmap.context, CGRectMake(0, 0, 4, 1), mask.image);
    CGContextSetGrayFillColor(bitmap.context, 1, 1);
    CGContextFillRect(bitmap.context, CGRectMake(0, 0, 4, 1));
    EXPECT_EQ(bitmap.bytes()[0], 255);
    EXPECT_EQ(bitmap.bytes()[1], 0);
    EXPECT_NEAR(bitmap.bytes()[2], 127, 1);
    EXPECT_EQ(bitmap.bytes()[3], 255);
}

// A grey image used as a mask works the other way round, its value being coverage: 255 paints and
// 0 blocks; byte 0 of each pixel is alpha in kARGB.
TEST(Mask, GreyImageIsCoverage) {
    TestImage grey = MakeImage(4, 1, 1, kCGImageAlphaNone, {0, 255, 128, 0});
    Bitmap bitmap = Bitmap::Make(4, 1, kARGB);
    CGContextClipToMask(bitmap.context, CGRectMake(0, 0, 4, 1), grey.image);
    CGContextSetRGBFillColor(bitmap.context, 1, 1, 1, 1);
    CGContextFillRect(bitmap.context, CGRectMake(0, 0, 4, 1));
    EXPECT_EQ(bitmap.at(0, 0)[0], 0);
    EXPECT_EQ(bitmap.at(1, 0)[0], 255);
    EXPECT_NEAR(bitmap.at(2, 0)[0], 128, 1);
    EXPECT_EQ(bitmap.at(3, 0)[0], 0);
}

TEST(Mask, ClipsOnlyInsideItsRectAndStacks) {
    // Two masks over different halves: only where both let paint through is painted.
    TestImage left = MakeImage(2, 1, 1, 0, {0, 255}, true);   // paints the left half
    TestImage top = MakeImage(1, 2, 1, 0, {0, 255}, true);    // paints the top half
    // The bitmap starts at 10 so unpainted pixels can be told from black.
    Bitmap bitmap = Bitmap::Make(6, 4, kCGImageAlphaNone, true, 10);
    CGContextSetInterpolationQuality(bitmap.context, kCGInterpolationNone);
    CGContextClipToMask(bitmap.context, CGRectMake(0, 0, 4, 4), left.image);
    CGContextClipToMask(bitmap.context, CGRectMake(0, 0, 4, 4), top.image);
    CGContextSetGrayFillColor(bitmap.context, 1, 1);
    CGContextFillRect(bitmap.context, CGRectMake(0, 0, 6, 4));
    // Columns 4 and 5 lie outside both mask rects and stay unpainted; only rows 0 and 1 of columns
    // 0 and 1 are open in both masks, and '?' flags any other value, such as a blend at an edge.
    const std::vector<std::string> expected = {"##....", "##....", "......", "......"};
    for (size_t y = 0; y < 4; ++y) {
        std::string row;
        for (size_t x = 0; x < 6; ++x) row += bitmap.at(x, y)[0] == 255 ? '#' : bitmap.at(x, y)[0] == 10 ? '.' : '?';
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

TEST(Mask, WorksWithEveryDrawingCallAndEndsWithTheState) {
    TestImage mask = MakeImage(2, 1, 1, 0, {255, 0}, true);  // paints the right half
    TestImage picture = MakeImage(1, 1, 1, kCGImageAlphaNone, {200});
    Bitmap bitmap = Bitmap::Make(4, 3, kCGImageAlphaNone, true);
    CGContextSetInterpolationQuality(bitmap.context, kCGInterpolationNone);
    // Saved before clipping so that the restore drops the mask for the final fill.
    CGContextSaveGState(bitmap.context);
    CGContextClipToMask(bitmap.context, CGRectMake(0, 0, 4, 3), mask.image);
    CGContextSetGrayStrokeColor(bitmap.context, 1, 1);
    CGContextSetLineWidth(bitmap.context, 1);
    // A 1-unit line centred on y 2.5 covers exactly user y 2 to 3, the top memory row of the 3-row
    // bitmap, with no half-covered pixels.
    const CGPoint line[2] = {{0, 2.5}, {4, 2.5}};
    CGContextStrokeLineSegments(bitmap.context, line, 2);  // memory row 0
    CGContextDrawImage(bitmap.context, CGRectMake(0, 1, 4, 1), picture.image);  // memory row 1
    CGContextRestoreGState(bitmap.context);
    CGContextSetGrayFillColor(bitmap.context, 0.2, 1);
    CGContextFillRect(bitmap.context, CGRectMake(0, 0, 4, 1));  // memory row 2, no clip
    EXPECT_EQ(Row(bitmap, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(Row(bitmap, 1), (std::vector<uint8_t>{0, 0, 200, 200}));
    // 0.2 grey is 0.2 * 255 = 51 on all four pixels, so the restored state has no clip left.
    EXPECT_EQ(Row(bitmap, 2), (std::vector<uint8_t>{51, 51, 51, 51}));
}

// A colour image is not taken as coverage here: the fill reaches no pixel and the bitmap stays 0.
TEST(Mask, ColourImageClipsEverything) {
    TestImage colour = MakeImage(1, 1, 4, kARGB, {255, 255, 255, 255});
    Bitmap bitmap = Bitmap::Make(2, 2, kARGB);
    CGContextClipToMask(bitmap.context, CGRectMake(0, 0, 2, 2), colour.image);
    CGContextSetRGBFillColor(bitmap.context, 1, 1, 1, 1);
    CGContextFillRect(bitmap.context, CGRectMake(0, 0, 2, 2));
    for (uint8_t b : bitmap.bytes()) EXPECT_EQ(b, 0);
}

// Drawing an image mask paints the fill colour where the sample is 0, so opaque green becomes A
// 255, R 0, G 255, B 0 on the left, while the 255 sample leaves the right pixel cleared.
TEST(Mask, DrawnImageMaskPaintsTheFillColour) {
    TestImage mask = MakeImage(2, 1, 1, 0, {0, 255}, true);
    Bitmap bitmap = Bitmap::Make(2, 1, kARGB);
    CGContextSetRGBFillColor(bitmap.context, 0, 1, 0, 1);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 2, 1), mask.image);
    EXPECT_EQ(bitmap.pixel(0, 0), (std::vector<uint8_t>{255, 0, 255, 0}));
    EXPECT_EQ(bitmap.pixel(1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// The provider points straight at maskBitmap's bytes, and the mask is made before the fill; the
// draw still sees the fill's 0 in the right pixel, so the samples are read at drawing time.
TEST(Mask, MaskOverLiveBitmapFollowsLaterDrawing) {
    // An image mask over a grey bitmap's own bytes sees what is drawn into it afterwards.
    Bitmap maskBitmap = Bitmap::Make(2, 1, kCGImageAlphaNone, true, 255);
    Holder<CGDataProviderRef> provider(
        CGDataProviderCreateWithData(nullptr, maskBitmap.bytes().data(), maskBitmap.bytes().size(), nullptr));
    Holder<CGImageRef> mask(CGImageMaskCreate(2, 1, 8, 8, 2, provider, nullptr, true));
    CGContextSetGrayFillColor(maskBitmap.context, 0, 1);
    CGContextFillRect(maskBitmap.context, CGRectMake(1, 0, 1, 1));  // opens the right pixel
    Bitmap bitmap = Bitmap::Make(2, 1, kCGImageAlphaNone, true);
    CGContextSetGrayFillColor(bitmap.context, 1, 1);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 2, 1), mask);
    // The left sample, still 255, blocks the white fill, and the right one, now 0, lets it
    // through.
    EXPECT_EQ(bitmap.bytes(), (std::vector<uint8_t>{0, 255}));
}

}  // namespace
