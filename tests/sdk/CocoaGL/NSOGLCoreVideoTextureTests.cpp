// Core Video textures: a pixel buffer made into a texture through the cache of the root
// sharing context (name, size, flips and coordinates in pixels, the pixels themselves), the
// flips changing the coordinates, and updates that fail keeping the previous texture.
#include <CocoaGL/NSOGLCoreVideoTexture.h>
#include <CocoaGL/NSOGLSharingContext.h>

#include <CoreFoundation/CFString.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A 'BGRA' pixel buffer in memory filled with one B,G,R,A value (released by the caller).
CVPixelBufferRef NewBuffer(size_t width, size_t height, uint32_t bgra) {
    // Starts as null so that a failed create, already recorded by the EXPECT, is caught below and
    // returns null.
    CVPixelBufferRef buffer = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(nullptr, width, height, kCVPixelFormatType_32BGRA, nullptr, &buffer),
              kCVReturnSuccess);
    if (buffer == nullptr) return nullptr;
    // The base address is locked only while the bytes are written.
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto *bytes = static_cast<uint8_t *>(CVPixelBufferGetBaseAddress(buffer));
    // Rows step by CVPixelBufferGetBytesPerRow, which may exceed width x 4.
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            std::memcpy(bytes + y * CVPixelBufferGetBytesPerRow(buffer) + x * 4, &bgra, 4);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return buffer;
}

// The defaulted equality compares the four floats exactly, which is what EXPECT_EQ uses.
struct Coords {
    float sMin, sMax, tMin, tMax;
    bool operator==(const Coords &) const = default;
};

Coords CoordsOf(const NSOGLCoreVideoTexture &texture) {
    return {texture.textureCoordSMin(), texture.textureCoordSMax(), texture.textureCoordTMin(),
            texture.textureCoordTMax()};
}

// Google Test picks this up to print Coords in failure messages.
void PrintTo(const Coords &c, std::ostream *os) {
    *os << "S " << c.sMin << ".." << c.sMax << " T " << c.tMin << ".." << c.tMax;
}

TEST(NSOGLCoreVideoTexture, PixelBufferBecomesAnUprightTextureOfItsSize) {
    auto texture = NSOGLCVTextureCacheTexture::textureWithDefaultSharedContext();
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(texture->isTextureValid());  // no texture yet

    CVPixelBufferRef buffer = NewBuffer(640, 480, 0x80402010u);
    // The buffer is released right after the update, and the checks that follow still find the
    // texture valid and its pixels readable.
    ASSERT_TRUE(texture->updateTextureWithPixelBuffer(buffer));
    CVPixelBufferRelease(buffer);
    EXPECT_TRUE(texture->isTextureValid());
    EXPECT_EQ(texture->textureWidth(), 640u);
    EXPECT_EQ(texture->textureHeight(), 480u);
    EXPECT_EQ(texture->textureTarget(), GLenum(GL_TEXTURE_RECTANGLE_EXT));
    EXPECT_NE(texture->textureName(), 0u);
    // textureUpdate answers false and no update is pending: the texture comes only from
    // updateTextureWithPixelBuffer.
    EXPECT_FALSE(texture->textureUpdate());
    EXPECT_FALSE(texture->textureUpdateNeeded());

    // The cache's textures have the image's top row in row 0: drawn flipped, so upright.
    EXPECT_TRUE(texture->flipVertical());
    EXPECT_FALSE(texture->upsideDown());
    // Coordinates on a rectangle target are in pixels: S runs 0..640, and with the vertical flip T
    // runs 480..0.
    EXPECT_EQ(CoordsOf(*texture), (Coords{0, 640, 480, 0}));
    texture->setFlipVertical(false);
    EXPECT_TRUE(texture->upsideDown());
    // Unflipped, T runs 0..480 and the texture counts as upside down.
    EXPECT_EQ(CoordsOf(*texture), (Coords{0, 640, 0, 480}));
    texture->setFlipHorizontal(true);
    // The horizontal flip swaps S to 640..0 and leaves T as it was.
    EXPECT_EQ(CoordsOf(*texture), (Coords{640, 0, 0, 480}));

    // The pixels, read in the root's share group.
    OpenGL::CGLContextStateLock scope(NSOGLSharingContext::rootSharingContext()->CGLContextObj());
    std::vector<uint32_t> pixels(640 * 480, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, texture->textureName());
    glGetTexImage(GL_TEXTURE_RECTANGLE_EXT, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, 0);
    // The first and last pixels hold the word the buffer was filled with.
    EXPECT_EQ(pixels.front(), 0x80402010u);
    EXPECT_EQ(pixels.back(), 0x80402010u);
    // Leaves no context current once the test ends.
    CGLSetCurrentContext(nullptr);
}

TEST(NSOGLCoreVideoTexture, FailedUpdatesKeepThePreviousTexture) {
    auto texture = NSOGLCVTextureCacheTexture::textureWithDefaultSharedContext();
    ASSERT_NE(texture, nullptr);
    CVPixelBufferRef buffer = NewBuffer(32, 16, 0xFF0000FFu);
    ASSERT_TRUE(texture->updateTextureWithPixelBuffer(buffer, false));
    CVPixelBufferRelease(buffer);
    // A copy the test owns, released with CVOpenGLTextureRelease at the end.
    CVOpenGLTextureRef kept = texture->textureCopy();
    ASSERT_NE(kept, nullptr);

    // A null buffer and a CFString that is not a pixel buffer are both refused; the kept texture
    // and its width of 32 stay as they were.
    EXPECT_FALSE(texture->updateTextureWithPixelBuffer(nullptr));
    EXPECT_FALSE(texture->updateTextureWithPixelBuffer(CFSTR("not a pixel buffer")));
    EXPECT_EQ(texture->texture(), kept);
    EXPECT_EQ(texture->textureWidth(), 32u);

    // Without a cache nothing can be made.
    NSOGLCVTextureCacheTexture cacheless;
    buffer = NewBuffer(8, 8, 0);
    // A default-constructed texture has no cache, so even a good buffer produces no texture.
    EXPECT_FALSE(cacheless.updateTextureWithPixelBuffer(buffer));
    EXPECT_FALSE(cacheless.isTextureValid());
    CVPixelBufferRelease(buffer);
    CVOpenGLTextureRelease(kept);

    // A null context produces no texture, and no cache is made for the root context when the
    // second argument is null.
    EXPECT_EQ(NSOGLCVTextureCacheTexture::textureWithOpenGLContext(nullptr, nullptr), nullptr);
    EXPECT_EQ(NSOGLCVTextureCacheTexture::createTextureCacheWithOpenGLContext(
                  NSOGLSharingContext::rootSharingContext().get(), nullptr),
              nullptr);
}

TEST(NSOGLCoreVideoTexture, TextureMatrixNilLoadsTheIdentity) {
    OpenGL::CGLContextStateLock scope(NSOGLSharingContext::rootSharingContext()->CGLContextObj());
    NSOGLCoreVideoTexture texture;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Scaling by 2 first makes loading the identity visible: m[0] drops from 2 to 1.
    glScalef(2, 2, 2);
    texture.textureWithMatrix(nullptr);
    GLfloat m[16] = {};
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_EQ(m[0], 1.0f);
    // Puts the matrix mode back to model-view before the context is released.
    glMatrixMode(GL_MODELVIEW);
    CGLSetCurrentContext(nullptr);
}

}  // namespace
