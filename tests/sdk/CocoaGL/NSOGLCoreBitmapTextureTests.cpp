// Bitmap textures: each bitmap layout uploads (or is refused) with its pixels exactly, rows
// padded beyond width x 4 included; drawing done through the bitmap's CGContext shows; the
// mask texture's parameters; bitmaps the initialiser refuses.
#include <CocoaGL/NSOGLCoreBitmapTexture.h>

#include <CoreGraphics/CGContext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdk/CoreG/GLTestSupport.h"

namespace {

using CoreGraphics::BitmapContext;

// Fixture for the bitmap-texture tests: the GL context comes from the base class, and mLog holds
// the debug-log text so a test can look for the verify-failure report that an update writes.
class NSOGLCoreBitmapTextureTest : public coreg_test::GLContextTest {
protected:
    // Level 0 as 0xAARRGGBB words, texture row 0 first.
    static std::vector<uint32_t> ReadBack(const NSOGLTextureBase &texture) {
        // The buffer is filled with 0xEEEEEEEE so that any word the read-back leaves unwritten
        // shows up as a mismatch. Width x height words are enough because 4-byte pixels keep the
        // read rows packed under the default pack alignment of 4.
        std::vector<uint32_t> pixels(std::size_t(texture.textureWidth()) * texture.textureHeight(), 0xEEEEEEEEu);
        glBindTexture(texture.textureTarget(), texture.textureName());
        // BGRA with 8_8_8_8_REV puts alpha in the top byte of each host word, so each pixel reads
        // as 0xAARRGGBB.
        glGetTexImage(texture.textureTarget(), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        glBindTexture(texture.textureTarget(), 0);
        return pixels;
    }

    // Cleared just before an update whose report is checked, so only that update's text is
    // searched.
    coreg_test::DebugLogCapture mLog;
};

// A distinct value for each pixel and byte.
uint8_t ByteOf(int x, int y, int byte) { return uint8_t(x * 7 + y * 31 + byte * 61 + 1); }

// Each case fills a 13 x 5 bitmap through its real row stride, uploads it into a rectangle texture
// and compares every read-back pixel with the bytes written. The first mismatch ends the whole
// test, not just the case.
TEST_F(NSOGLCoreBitmapTextureTest, EachLayoutUploadsItsPixelsExactlyWhateverTheRowBytes) {
    struct Case {
        CoreGraphics::BitmapType type;
        unsigned long rowBytes;  // 0: packed
        // Whether textureUpdate is expected to answer true for this layout.
        bool uploaded;
    };
    // The odd width makes packed rows 52 bytes long for the 32-bit layouts and 13 bytes long for
    // Gray8. The padded strides are 72, 116 and 16 bytes.
    const Case cases[] = {
        {CoreGraphics::kBitmapType_ARGB32, 0, true},
        {CoreGraphics::kBitmapType_ARGB32, 13 * 4 + 20, true},  // padded rows
        {CoreGraphics::kBitmapType_XRGB32, 13 * 4 + 64, true},
        {CoreGraphics::kBitmapType_Gray8, 0, true},
        {CoreGraphics::kBitmapType_Gray8, 13 + 3, true},
        {CoreGraphics::kBitmapType_RGBX32, 0, false},  // not a layout of the texture
    };
    constexpr int kWidth = 13, kHeight = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " row bytes " << c.rowBytes);
        BitmapContext bitmap;
        ASSERT_TRUE(bitmap.Construct(kWidth, kHeight, c.type, c.rowBytes));
        // 4 for the 32-bit layouts, 1 for Gray8.
        const int bytesPerPixel = int(bitmap.mImageBitsPerPixel / 8);
        // Only the first width x bytesPerPixel bytes of each row are written, and the padding is
        // left as Construct made it, so an upload that used the wrong stride would pick up padding
        // bytes. Example: for ARGB pixel (2, 1), byte 3 is 14 + 31 + 183 + 1 = 229.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int b = 0; b < bytesPerPixel; ++b)
                    bitmap.mImageDataBytes[std::size_t(y) * bitmap.mImageRowBytes + std::size_t(x * bytesPerPixel + b)] =
                        ByteOf(x, y, b);
        bitmap.DidWritePixels();

        NSOGLCoreBitmapTexture texture;
        // Initialisation succeeds in each case, the refused RGBX32 layout included; the refusal
        // shows only in the update's answer.
        ASSERT_TRUE(texture.initWithBitmapContext(&bitmap, GL_TEXTURE_RECTANGLE_EXT));
        EXPECT_EQ(texture.textureWidth(), GLuint(kWidth));
        EXPECT_EQ(texture.textureHeight(), GLuint(kHeight));
        EXPECT_EQ(texture.textureUpdate(), c.uploaded);
        if (!c.uploaded) continue;
        // After a successful update no further upload is pending.
        EXPECT_FALSE(texture.textureUpdateNeeded());
        const std::vector<uint32_t> pixels = ReadBack(texture);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                uint32_t expected = 0;
                // A grey byte v becomes an opaque pixel with v in red, green and blue; v = 1 at
                // (0, 0) gives 0xFF010101.
                if (c.type == CoreGraphics::kBitmapType_Gray8) {
                    const uint32_t v = ByteOf(x, y, 0);
                    expected = 0xFF000000u | v << 16 | v << 8 | v;
                } else {  // A,R,G,B bytes (X in place of A)
                    // Memory bytes A, R, G, B read back as 0xAARRGGBB, and for XRGB32 the X byte
                    // comes back unchanged as alpha. At (0, 0) the bytes 1, 62, 123 and 184 give
                    // 0x013E7BB8.
                    expected = uint32_t(ByteOf(x, y, 0)) << 24 | uint32_t(ByteOf(x, y, 1)) << 16 |
                               uint32_t(ByteOf(x, y, 2)) << 8 | ByteOf(x, y, 3);
                }
                // Read-back rows are packed, so the index steps by kWidth rather than by the
                // bitmap's row bytes.
                ASSERT_EQ(pixels[std::size_t(y) * kWidth + std::size_t(x)], expected) << "at " << x << ", " << y;
            }
        }
    }
}

TEST_F(NSOGLCoreBitmapTextureTest, DrawingThroughTheBitmapContextShowsAtTheNextUpdate) {
    BitmapContext bitmap;
    // Rows of 64 bytes, 32 of them padding.
    ASSERT_TRUE(bitmap.Construct(8, 4, CoreGraphics::kBitmapType_ARGB32, 8 * 4 + 32));
    auto texture = NSOGLCoreBitmapTexture::textureWithBitmapContext(&bitmap, GL_TEXTURE_2D);
    ASSERT_NE(texture, nullptr);
    // The first pixel reads 0 just after creation.
    EXPECT_EQ(ReadBack(*texture)[0], 0u);  // a new bitmap is transparent

    // Opaque red is drawn over the whole 8 x 4 bitmap through its CGContext, without touching the
    // texture.
    CGContextSetRGBFillColor(bitmap.mContext.get(), 1, 0, 0, 1);
    CGContextFillRect(bitmap.mContext.get(), CGRectMake(0, 0, 8, 4));
    // The next update re-reads the bitmap, so each pixel becomes 0xFFFF0000, which is opaque red
    // as AARRGGBB.
    ASSERT_TRUE(texture->textureUpdate());
    for (uint32_t pixel : ReadBack(*texture)) ASSERT_EQ(pixel, 0xFFFF0000u);
}

TEST_F(NSOGLCoreBitmapTextureTest, RefusesBitmapsAndPixelsItCannotUpload) {
    // Neither a null context nor a BitmapContext that was never constructed produces a texture.
    EXPECT_EQ(NSOGLCoreBitmapTexture::textureWithBitmapContext(nullptr, GL_TEXTURE_2D), nullptr);
    BitmapContext empty;
    EXPECT_EQ(NSOGLCoreBitmapTexture::textureWithBitmapContext(&empty, GL_TEXTURE_2D), nullptr);

    // Without a bitmap the update is reported.
    NSOGLCoreBitmapTexture bare;
    // A 4 x 4 texture with no bitmap behind it.
    bare.initWithTextureTarget(GL_TEXTURE_2D, 4, 4);
    mLog.Clear();
    EXPECT_FALSE(bare.textureUpdate());
    EXPECT_NE(mLog.Text().find("VERIFY FAILED:  code : _bitmapContext in NSOGLCoreBitmapTexture"), std::string::npos)
        << mLog.Text();

    // Row bytes that cannot hold a row, or are not whole pixels, are refused.
    const std::vector<uint8_t> pixels(4 * 4 * 4 + 64, 0x80);
    // A null pointer is refused.
    EXPECT_FALSE(bare.textureUpdateFrom_ARGB_PixelData(nullptr, 16, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8));
    // With a width of 4 pixels a row needs 16 bytes. Row bytes of 0 and 12 are too short, 18 holds
    // a row but is not a whole number of 4-byte pixels, and only 16 is accepted. The 128-byte
    // buffer is larger than the 64 bytes that four rows need.
    EXPECT_FALSE(bare.textureUpdateFrom_ARGB_PixelData(pixels.data(), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8));
    EXPECT_FALSE(bare.textureUpdateFrom_ARGB_PixelData(pixels.data(), 12, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8));
    EXPECT_FALSE(bare.textureUpdateFrom_ARGB_PixelData(pixels.data(), 18, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8));
    EXPECT_TRUE(bare.textureUpdateFrom_ARGB_PixelData(pixels.data(), 16, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8));
}

TEST_F(NSOGLCoreBitmapTextureTest, MaskTextureClampsAndFiltersLinearly) {
    struct Case {
        GLenum target;
        GLint wrap;
    };
    // The rectangle target expects clamping to the edge and the 2D target clamping to the border;
    // both expect linear minification and magnification.
    for (const Case &c : {Case{GL_TEXTURE_RECTANGLE_EXT, GL_CLAMP_TO_EDGE}, Case{GL_TEXTURE_2D, GL_CLAMP_TO_BORDER}}) {
        BitmapContext bitmap;
        ASSERT_TRUE(bitmap.Construct(4, 4, CoreGraphics::kBitmapType_Gray8));
        auto mask = NSOGLCoreBitmapMaskTexture::textureWithBitmapContext(&bitmap, c.target);
        ASSERT_NE(mask, nullptr);
        // glGetTexParameteriv reads the texture bound to the target, so the mask's name is bound
        // first and unbound at the end.
        glBindTexture(c.target, mask->textureName());
        GLint value = 0;
        glGetTexParameteriv(c.target, GL_TEXTURE_WRAP_S, &value);
        EXPECT_EQ(value, c.wrap);
        glGetTexParameteriv(c.target, GL_TEXTURE_WRAP_T, &value);
        EXPECT_EQ(value, c.wrap);
        glGetTexParameteriv(c.target, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(value, GL_LINEAR);
        glGetTexParameteriv(c.target, GL_TEXTURE_MAG_FILTER, &value);
        EXPECT_EQ(value, GL_LINEAR);
        glBindTexture(c.target, 0);
    }
}

}  // namespace
