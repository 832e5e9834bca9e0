// Cocoa mask contexts: a new mask, the grey bytes each picture layout gives (alpha honoured),
// scaling to the mask's size, the default update and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <RiradI/CocoaGraphics/NSCGMaskContextBase.h>
#include <CoreG/Masks/namespace_CoreGraphics_MaskContext.h>

#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rebuilds the exact line the debug log holds for a failed verify in NSCGMaskContextBase: the
// check's text, the source path with the given line, and the method's selector. The tests compare
// whole logs, so any change in wording, line or selector changes the expected strings.
std::string Report(int line, const char *method, const char *text) {
    return std::string("VERIFY FAILED: ") + text + " in /Code/sdk/RiradI/CocoaGraphics/NSCGMaskContextBase:" +
           std::to_string(line) + " (-[NSCGMaskContextBase " + method + "])\n";
}

// WillAccessPixels is called before reading. Each row copies only mImageWidth bytes and then steps
// by mImageRowBytes, so row padding is dropped. The result holds one grey byte per pixel, width ×
// height in all, row 0 first.
Bytes MaskBytes(NSCGMaskContextBase &context) {
    CoreGraphics::MaskContext &mask = context.mask();
    mask.WillAccessPixels();
    Bytes bytes;
    for (uint32_t row = 0; row < mask.mImageHeight; ++row) {
        const uint8_t *start = mask.mImageDataBytes + size_t(row) * mask.mImageRowBytes;
        bytes.insert(bytes.end(), start, start + mask.mImageWidth);
    }
    return bytes;
}

void FillMask(NSCGMaskContextBase &context, uint8_t value) {
    CoreGraphics::MaskContext &mask = context.mask();
    // Every byte of the buffer, padding included, is overwritten. DidWritePixels then reports the
    // change to the mask. The tests use this to prove that an update replaces what was there
    // before.
    std::memset(mask.mImageDataBytes, value, mask.mImageDataSize);
    mask.DidWritePixels();
}

// A bitmap of its own bytes, filled row after row from `pixels` (whole rows).
std::shared_ptr<NSBitmapImageRep> Bitmap(long width, long height, long samples, bool alpha, NSBitmapFormat format,
                                         long bitsPerPixel, const Bytes &pixels, long bitsPerSample = 8) {
    // With null planes the bitmap allocates its own storage, and a row-bytes value of 0 leaves the
    // row length to it. The copy is capped at dataSize. An empty pixels vector leaves the buffer
    // as allocated.
    auto bitmap = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, width, height, bitsPerSample, samples, alpha,
                                                             false, NSDeviceRGBColorSpace, format, 0, bitsPerPixel);
    if (bitmap && !pixels.empty()) std::memcpy(bitmap->bitmapData(), pixels.data(), std::min(pixels.size(), bitmap->dataSize()));
    return bitmap;
}

// LogText() comes from the DebugLogFileTest base. Each test ends by asserting the exact verify
// failures that were logged, or that none were.
class MaskContextsTest : public corex_test::DebugLogFileTest {};

TEST_F(MaskContextsTest, NewMaskIsOpaqueAndNotDirty) {
    NSCGMaskContextBase context;
    EXPECT_TRUE(NSEqualSizes(context.sizePixels(), NSMakeSize(640, 480)));
    // A default mask is 640 × 480 with every byte at 255.
    EXPECT_EQ(MaskBytes(context), Bytes(640 * 480, 255));
    EXPECT_FALSE(context.isDirty());
    context.setDirty(true);
    EXPECT_TRUE(context.isDirty());

    NSCGMaskContextBase small(3, 2);
    EXPECT_TRUE(NSEqualSizes(small.sizePixels(), NSMakeSize(3, 2)));
    // The caller owns the copied image. 8 bits per pixel means a single grey channel.
    CGImageRef image = small.copyMaskImageRef();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 3u);
    EXPECT_EQ(CGImageGetBitsPerPixel(image), 8u);
    CGImageRelease(image);
    EXPECT_EQ(LogText(), "");
}

TEST_F(MaskContextsTest, PicturesBecomeGreyWithTheirAlphaOverAnOpaqueMask) {
    const auto first = NSAlphaFirstBitmapFormat, straight = NSAlphaNonpremultipliedBitmapFormat;
    const auto none = NSBitmapFormat(0);
    // Two pixels a case. Black at alpha 128 leaves 255 x 127 / 255 = 127 of the opaque mask;
    // premultiplied 64 at alpha 128 adds 64 to it. Red is Rec. 601 luma: 77.
    const struct {
        const char *name;
        long samples;
        bool alpha;
        NSBitmapFormat format;
        long bitsPerPixel;
        Bytes pixels;
        Bytes grey;
    } cases[] = {
        {"grey", 1, false, none, 8, {0, 77}, {0, 77}},
        {"RGB", 3, false, none, 24, {255, 255, 255, 10, 10, 10}, {255, 10}},
        {"RGB, skipped byte last", 3, false, none, 32, {0, 0, 0, 0x55, 255, 0, 0, 0x55}, {0, 77}},
        {"RGB, skipped byte first", 3, false, first, 32, {0x55, 0, 0, 0, 0x55, 255, 0, 0}, {0, 77}},
        {"RGBA straight, white and black opaque", 4, true, straight, 32, {255, 255, 255, 255, 0, 0, 0, 255},
         {255, 0}},
        {"RGBA straight, transparent", 4, true, straight, 32, {0, 0, 0, 0, 255, 0, 0, 0}, {255, 255}},
        {"RGBA straight, half black", 4, true, straight, 32, {0, 0, 0, 128, 255, 0, 0, 255}, {127, 77}},
        {"ARGB straight", 4, true, first | straight, 32, {128, 0, 0, 0, 0, 0, 0, 0}, {127, 255}},
        {"ARGB straight, opaque red", 4, true, first | straight, 32, {255, 255, 0, 0, 255, 0, 0, 0}, {77, 0}},
        {"RGBA premultiplied", 4, true, none, 32, {64, 64, 64, 128, 0, 0, 0, 0}, {191, 255}},
        {"ARGB premultiplied", 4, true, first, 32, {128, 64, 64, 64, 255, 255, 255, 255}, {191, 255}},
    };
    // Each case runs on a fresh 2 × 1 mask.
    for (const auto &c : cases) {
        NSCGMaskContextBase context(2, 1);
        FillMask(context, 33);  // every update starts from an opaque mask
        auto bitmap = Bitmap(2, 1, c.samples, c.alpha, c.format, c.bitsPerPixel, c.pixels);
        ASSERT_TRUE(bitmap) << c.name;
        EXPECT_TRUE(context.maskUpdateFromBitmapData(bitmap.get())) << c.name;
        // Tracing "RGBA premultiplied": (64, 64, 64, 128) gives 255 × 127 / 255 + 64 = 191, and
        // the pixel at alpha 0 leaves 255. In the skipped-byte cases the 0x55 byte is ignored, so
        // the first pixel is black (0) and the second is red (77).
        EXPECT_EQ(MaskBytes(context), c.grey) << c.name;
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(MaskContextsTest, RawPixelBuffersNameTheirLayout) {
    NSCGMaskContextBase context(2, 2);
    // Rows of 12 bytes: two A, R, G, B pixels and 4 bytes of padding, straight alpha.
    const Bytes world{0, 9, 9, 9, 255, 255, 255, 255, 7, 7, 7, 7, 255, 0, 0, 0, 128, 0, 0, 0, 7, 7, 7, 7};
    // The arguments are 12 row bytes, 32 bits per pixel, 4 samples, alpha present, and straight
    // alpha-first order.
    EXPECT_TRUE(context.maskUpdateFromPixelData(world.data(), 12, 32, 4, true,
                                                NSAlphaFirstBitmapFormat | NSAlphaNonpremultipliedBitmapFormat));
    // Trace: pixel (0, 0) has alpha 0, so its 9s are ignored and it stays 255. Pixel (1, 0) is
    // opaque white, giving 255. Pixel (0, 1) is opaque black, giving 0. Pixel (1, 1) is black at
    // alpha 128, giving 127. The 7s in the padding are never read.
    EXPECT_EQ(MaskBytes(context), (Bytes{255, 255, 0, 127}));
    EXPECT_EQ(LogText(), "");
}

TEST_F(MaskContextsTest, SameSizeKeepsPixelsAndOtherSizesAreScaledToFill) {
    // Black, white / white, black; row 0 is the top.
    const Bytes quadrants{0, 255, 255, 0};
    auto bitmap = Bitmap(2, 2, 1, false, NSBitmapFormat(0), 8, quadrants);
    NSCGMaskContextBase same(2, 2);
    ASSERT_TRUE(same.maskUpdateFromBitmapData(bitmap.get()));
    // A picture the size of the mask is copied byte for byte.
    EXPECT_EQ(MaskBytes(same), quadrants);

    NSCGMaskContextBase larger(64, 48);
    ASSERT_TRUE(larger.maskUpdateFromBitmapData(bitmap.get()));
    const Bytes bytes = MaskBytes(larger);
    // 2 × 2 stretched to 64 × 48 makes each source pixel cover a 32 × 24 quadrant. The probes at
    // 8/56 and 8/40 sit well inside their quadrants, away from the edges between them.
    auto at = [&](int x, int y) { return bytes[size_t(y) * 64 + size_t(x)]; };
    EXPECT_EQ(at(8, 8), 0);
    EXPECT_EQ(at(56, 8), 255);
    EXPECT_EQ(at(8, 40), 255);
    EXPECT_EQ(at(56, 40), 0);

    // A one-pixel picture covers the whole mask, edges included; a larger one shrinks.
    auto grey = Bitmap(1, 1, 1, false, NSBitmapFormat(0), 8, {128});
    ASSERT_TRUE(larger.maskUpdateFromBitmapData(grey.get()));
    // Every byte becomes 128, the first and last rows and columns included.
    EXPECT_EQ(MaskBytes(larger), Bytes(64 * 48, 128));
    auto big = Bitmap(300, 200, 4, true, NSAlphaNonpremultipliedBitmapFormat, 32, Bytes(300 * 200 * 4, 0));
    ASSERT_TRUE(larger.maskUpdateFromBitmapData(big.get()));  // transparent
    // The transparent picture leaves the mask opaque, replacing the earlier 128s as well.
    EXPECT_EQ(MaskBytes(larger), Bytes(64 * 48, 255));
    EXPECT_EQ(LogText(), "");
}

TEST_F(MaskContextsTest, DefaultUpdateLeavesTheMaskOpaque) {
    NSCGMaskContextBase context(5, 4);
    FillMask(context, 0);
    // With no source, the update resets a mask of zeros to all 255.
    EXPECT_TRUE(context.maskUpdate());
    EXPECT_EQ(MaskBytes(context), Bytes(20, 255));
    EXPECT_EQ(LogText(), "");
}

TEST_F(MaskContextsTest, UnusableInputIsRefusedAndTheMaskKept) {
    NSCGMaskContextBase context(2, 1);
    FillMask(context, 40);
    // The pixels are left empty because these bitmaps are refused before their contents matter.
    auto floating = Bitmap(2, 1, 1, false, NSFloatingPointSamplesBitmapFormat, 32, {}, 32);
    auto wide = Bitmap(2, 1, 4, true, NSBitmapFormat(0), 64, {}, 16);
    auto greyAndAlpha = Bitmap(2, 1, 2, true, NSBitmapFormat(0), 16, {});
    ASSERT_TRUE(floating && wide && greyAndAlpha);
    // Each refusal returns false and leaves the 40s in place.
    EXPECT_FALSE(context.maskUpdateFromBitmapData(nullptr));
    EXPECT_FALSE(context.maskUpdateFromBitmapDataSameSize(floating.get()));
    EXPECT_FALSE(context.maskUpdateFromBitmapDataSameSize(wide.get()));
    EXPECT_FALSE(context.maskUpdateFromBitmapData(greyAndAlpha.get()));
    EXPECT_FALSE(context.maskUpdateFromPixelData(nullptr, 8, 32, 4, true, NSBitmapFormat(0)));
    const Bytes pixels(8, 0);
    EXPECT_FALSE(context.maskUpdateFromPixelData(pixels.data(), 0, 32, 4, true, NSBitmapFormat(0)));
    EXPECT_FALSE(context.maskDrawCGImage(nullptr));
    EXPECT_EQ(MaskBytes(context), Bytes(2, 40));
    const char *pixelMethod = "maskUpdateFromPixelData:rowBytes:bitsPerPixel:samplesPerPixel:hasAlpha:";
    // Entries appear in call order, one per refused call. The floating bitmap fails only its first
    // check, even though its 32-bit samples would also fail the next one. The grey-and-alpha
    // bitmap is reported from the pixel-drawing method. maskDrawCGImage(nullptr) returns false
    // without logging.
    EXPECT_EQ(LogText(),
              Report(189, "maskUpdateFromBitmapData:", " code : inBitmapImageRep") +
                  Report(144, "maskUpdateFromBitmapDataSameSize:", " code : fFloatingPoint==false") +
                  Report(145, "maskUpdateFromBitmapDataSameSize:", " code : bitsPerSample==8") +
                  Report(109, "maskDrawFromPixelData:rowBytes:bitsPerPixel:samplesPerPixel:hasAlpha:",
                         " code : imageRef") +
                  Report(126, pixelMethod, " code : pixelData!=NULL && rowBytes!=0") +
                  Report(126, pixelMethod, " code : pixelData!=NULL && rowBytes!=0"));
}

}  // namespace
