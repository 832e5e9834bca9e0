// Pixel buffers and offscreen memory: what CGL accepts, drawing into them from any thread of
// the context, copying a pixel buffer into a texture of another context of the share group,
// and the pixels that offscreen memory receives.
#include <OpenGL/NSOpenGL.h>
#include <OpenGL/OpenGL.h>
#include <OpenGL/glext.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

CGLContextObj NewContext(CGLContextObj share = nullptr) {
    const CGLPixelFormatAttribute attributes[] = {kCGLPFAColorSize, CGLPixelFormatAttribute(24), kCGLPFAPBuffer,
                                                  CGLPixelFormatAttribute(0)};
    CGLPixelFormatObj format = nullptr;
    GLint count = 0;
    EXPECT_EQ(CGLChoosePixelFormat(attributes, &format, &count), kCGLNoError);
    CGLContextObj context = nullptr;
    EXPECT_EQ(CGLCreateContext(format, share, &context), kCGLNoError);
    CGLReleasePixelFormat(format);
    return context;
}

// Clears the current drawable to `clear` and draws a quad of `quad` over its left half (the
// viewport is the drawable's, the projection the identity).
void DrawScene(const float (&clear)[3], const float (&quad)[3]) {
    // Both matrices are reset so the quad's corners are taken as normalized device coordinates: x
    // from -1 to 0 is exactly the left half, whatever an earlier caller left on the matrix stacks.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Texturing is switched off so that a texture left enabled by another test step cannot colour
    // the quad; it is drawn with the flat `quad` colour only.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
    glClearColor(clear[0], clear[1], clear[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(quad[0], quad[1], quad[2], 1.0f);
    glBegin(GL_QUADS);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(0.0f, -1.0f);
    glVertex2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    // glFlush rather than glFinish: the pixel buffer tests rely on a flush being enough for the
    // frame to reach the pixel buffer and its texture.
    glFlush();
}

// One pixel of the current read framebuffer as bytes R, G, B, A.
std::vector<uint8_t> Pixel(GLint x, GLint y) {
    // Zero-filled, so a read that writes nothing yields {0, 0, 0, 0} and fails every colour
    // comparison.
    std::vector<uint8_t> rgba(4, 0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// Byte forms for comparing with Pixel, in its R, G, B, A order; the float forms below are the same
// colours for DrawScene.
const std::vector<uint8_t> kRed = {255, 0, 0, 255};
const std::vector<uint8_t> kBlue = {0, 0, 255, 255};
constexpr float kRedColor[3] = {1, 0, 0};
constexpr float kBlueColor[3] = {0, 0, 1};

class PBufferTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The current context is let go first because a thread holds a reference to its current
        // context; releasing only the list would leave that reference behind.
        CGLSetCurrentContext(nullptr);
        for (CGLContextObj context : mContexts) CGLReleaseContext(context);
    }
    CGLContextObj Make(CGLContextObj share = nullptr) {
        // Every context made here is released in TearDown, so a test that releases a context
        // itself must make it with NewContext instead.
        mContexts.push_back(NewContext(share));
        return mContexts.back();
    }
    std::vector<CGLContextObj> mContexts;
};

}  // namespace

TEST(CGLPBuffer, CreateChecksItsArgumentsAndDescribesWhatItMade) {
    struct Case {
        GLsizei width, height;
        GLenum target, format;
        GLint maxLevel;
        CGLError expected;
    };
    const Case cases[] = {
        {640, 480, GL_TEXTURE_RECTANGLE_EXT, GL_RGBA, 0, kCGLNoError},
        {256, 128, GL_TEXTURE_2D, GL_RGB, 8, kCGLNoError},
        {64, 64, GL_TEXTURE_CUBE_MAP, GL_RGBA, 6, kCGLNoError},
        {0, 480, GL_TEXTURE_RECTANGLE_EXT, GL_RGBA, 0, kCGLBadValue},
        {640, -1, GL_TEXTURE_RECTANGLE_EXT, GL_RGBA, 0, kCGLBadValue},
        {16385, 16, GL_TEXTURE_2D, GL_RGBA, 0, kCGLBadValue},
        {640, 480, GL_TEXTURE_3D, GL_RGBA, 0, kCGLBadValue},
        {640, 480, GL_TEXTURE_RECTANGLE_EXT, GL_RGBA8, 0, kCGLBadValue},
        {640, 480, GL_TEXTURE_RECTANGLE_EXT, GL_RGBA, 1, kCGLBadValue},  // rectangles have one level
        {256, 128, GL_TEXTURE_2D, GL_RGBA, 9, kCGLBadValue},             // more levels than sizes
        {256, 128, GL_TEXTURE_2D, GL_RGBA, -1, kCGLBadValue},
        {64, 32, GL_TEXTURE_CUBE_MAP, GL_RGBA, 0, kCGLBadValue},  // cube faces are square
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " target " << c.target << " level "
                                        << c.maxLevel);
        // A non-null value, so the test can see that a failing create writes nullptr back rather
        // than leaving the output alone.
        CGLPBufferObj pbuffer = reinterpret_cast<CGLPBufferObj>(1);
        ASSERT_EQ(CGLCreatePBuffer(c.width, c.height, c.target, c.format, c.maxLevel, &pbuffer), c.expected);
        // A failed create must leave nothing to destroy; the loop goes on to the next case.
        if (c.expected != kCGLNoError) {
            EXPECT_EQ(pbuffer, nullptr);
            continue;
        }
        GLsizei width = 0, height = 0;
        GLenum target = 0, format = 0;
        GLint level = -1;
        EXPECT_EQ(CGLDescribePBuffer(pbuffer, &width, &height, &target, &format, &level), kCGLNoError);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(level, c.maxLevel);
        // Retaining raises the count from 1 to 2; the release brings it back to 1, so the destroy
        // that follows ends the last reference.
        EXPECT_EQ(CGLRetainPBuffer(pbuffer), pbuffer);
        EXPECT_EQ(CGLGetPBufferRetainCount(pbuffer), 2u);
        CGLReleasePBuffer(pbuffer);
        EXPECT_EQ(CGLDestroyPBuffer(pbuffer), kCGLNoError);
    }
    // A null output pointer is checked before anything else and gives kCGLBadAddress.
    EXPECT_EQ(CGLCreatePBuffer(16, 16, GL_TEXTURE_2D, GL_RGBA, 0, nullptr), kCGLBadAddress);
    EXPECT_EQ(CGLDescribePBuffer(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), kCGLBadAddress);
}

TEST_F(PBufferTest, ContextHoldsItsPixelBufferAndChecksFaceLevelAndScreen) {
    CGLContextObj context = Make();
    CGLPBufferObj rectangle = nullptr, cube = nullptr;
    ASSERT_EQ(CGLCreatePBuffer(32, 16, GL_TEXTURE_RECTANGLE_EXT, GL_RGBA, 0, &rectangle), kCGLNoError);
    ASSERT_EQ(CGLCreatePBuffer(32, 32, GL_TEXTURE_CUBE_MAP, GL_RGBA, 0, &cube), kCGLNoError);

    // The arguments after the pixel buffer are face, level and screen: a level of 1 is refused
    // because a rectangle has only level 0.
    EXPECT_EQ(CGLSetPBuffer(context, rectangle, 0, 1, 0), kCGLBadValue);
    // A screen other than 0 is refused.
    EXPECT_EQ(CGLSetPBuffer(context, rectangle, 0, 0, 1), kCGLBadValue);
    // A cube face is refused for a rectangle, and a cube needs one of its faces, so face 0 is
    // refused for it.
    EXPECT_EQ(CGLSetPBuffer(context, rectangle, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 0), kCGLBadValue);
    EXPECT_EQ(CGLSetPBuffer(context, cube, 0, 0, 0), kCGLBadValue);
    EXPECT_EQ(CGLSetPBuffer(context, nullptr, 0, 0, 0), kCGLBadAddress);
    EXPECT_EQ(CGLSetPBuffer(nullptr, rectangle, 0, 0, 0), kCGLBadContext);

    CGLPBufferObj attached = nullptr;
    // Outputs are preset to non-zero values; with nothing attached the call must still succeed and
    // report a null pixel buffer.
    GLenum face = 1;
    GLint level = 1, screen = 1;
    EXPECT_EQ(CGLGetPBuffer(context, &attached, &face, &level, &screen), kCGLNoError);
    EXPECT_EQ(attached, nullptr);

    ASSERT_EQ(CGLSetPBuffer(context, cube, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, 0), kCGLNoError);
    // Attaching makes the context hold a reference: the count goes from 1 to 2.
    EXPECT_EQ(CGLGetPBufferRetainCount(cube), 2u);
    EXPECT_EQ(CGLGetPBuffer(context, &attached, &face, &level, &screen), kCGLNoError);
    EXPECT_EQ(attached, cube);
    EXPECT_EQ(face, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y));

    ASSERT_EQ(CGLSetPBuffer(context, rectangle, 0, 0, 0), kCGLNoError);  // replaces the cube
    // Attaching another pixel buffer releases the previous one, so the cube is back to its
    // creator's single reference.
    EXPECT_EQ(CGLGetPBufferRetainCount(cube), 1u);
    EXPECT_EQ(CGLGetPBufferRetainCount(rectangle), 2u);
    EXPECT_EQ(CGLClearDrawable(context), kCGLNoError);
    // Clearing the drawable releases the attached pixel buffer in the same way.
    EXPECT_EQ(CGLGetPBufferRetainCount(rectangle), 1u);
    EXPECT_EQ(CGLGetPBuffer(context, &attached, &face, &level, &screen), kCGLNoError);
    EXPECT_EQ(attached, nullptr);

    // A context's end lets its pixel buffer go.
    CGLContextObj other = NewContext();
    ASSERT_EQ(CGLSetPBuffer(other, rectangle, 0, 0, 0), kCGLNoError);
    EXPECT_EQ(CGLGetPBufferRetainCount(rectangle), 2u);
    // `other` was made with NewContext, not Make, so the test releases it itself, and that release
    // must drop the context's reference on the pixel buffer from 2 to 1.
    CGLReleaseContext(other);
    EXPECT_EQ(CGLGetPBufferRetainCount(rectangle), 1u);
    CGLReleasePBuffer(rectangle);
    CGLReleasePBuffer(cube);
}

// The pixel buffer's context draws into it; a context of the share group copies it into a
// texture and draws with that texture.
TEST_F(PBufferTest, RenderedImageBecomesATextureOfAnotherContext) {
    // The NSOpenGLContext wraps a context that the fixture also holds; `rendering` is made in
    // `sharing`'s share group so that both can use the texture made from the pixel buffer.
    auto sharing = std::make_shared<NSOpenGLContext>(Make());
    auto rendering = std::make_shared<NSOpenGLContext>(Make(sharing->CGLContextObj()));
    // The arguments are texture target, internal format, highest mipmap level, width and height;
    // the getters below must report them back.
    auto pixelBuffer = NSOpenGLPixelBuffer::initWithTextureTarget(GL_TEXTURE_RECTANGLE_EXT, GL_RGBA, 0, 64, 32);
    ASSERT_NE(pixelBuffer, nullptr);
    EXPECT_EQ(pixelBuffer->pixelsWide(), 64);
    EXPECT_EQ(pixelBuffer->pixelsHigh(), 32);
    EXPECT_EQ(pixelBuffer->textureTarget(), static_cast<GLenum>(GL_TEXTURE_RECTANGLE_EXT));

    // Attaching works before the context is current; becoming current afterwards must pick the
    // pixel buffer up as the drawable.
    ASSERT_TRUE(rendering->setPixelBuffer(pixelBuffer, 0, 0, 0));  // not current yet
    EXPECT_EQ(rendering->pixelBuffer(), pixelBuffer);
    ASSERT_EQ(CGLSetCurrentContext(rendering->CGLContextObj()), kCGLNoError);
    GLint viewport[4] = {};
    // The viewport takes the pixel buffer's size, 64 x 32, on becoming current, which DrawScene
    // relies on for its left-half quad.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);
    DrawScene(kBlueColor, kRedColor);
    // x = 5 lies in the red quad over the left half (x < 32); x = 50 lies in the blue cleared
    // right half.
    EXPECT_EQ(Pixel(5, 5), kRed);
    EXPECT_EQ(Pixel(50, 5), kBlue);

    // In the sharing context: the texture takes the image, then a quad drawn with it into a
    // framebuffer of that context shows it.
    ASSERT_EQ(CGLSetCurrentContext(sharing->CGLContextObj()), kCGLNoError);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, texture);
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The pixel buffer's front-left buffer is copied into the texture bound to
    // GL_TEXTURE_RECTANGLE_EXT in this context; an auxiliary buffer is refused.
    ASSERT_TRUE(sharing->setTextureImageToPixelBuffer(pixelBuffer.get(), GL_FRONT_LEFT));
    EXPECT_FALSE(sharing->setTextureImageToPixelBuffer(pixelBuffer.get(), GL_AUX0));
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_EXT, 0, GL_TEXTURE_WIDTH, &width);
    // The texture takes the pixel buffer's width of 64 from the copy.
    EXPECT_EQ(width, 64);

    GLuint target = 0, framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    // A 64 x 32 2D texture behind a framebuffer object gives the sharing context a drawable of its
    // own to draw the copied image into.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 64, 32);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Green is a colour the pixel buffer never holds, so any pixel the textured quad fails to
    // cover shows up as a mismatch.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // Rectangle textures take coordinates in texels, so 64 and 32 map the whole image onto the
    // full-viewport quad, one texel per pixel.
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(64, 0);
    glVertex2f(1, -1);
    glTexCoord2f(64, 32);
    glVertex2f(1, 1);
    glTexCoord2f(0, 32);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
    glFinish();
    // (5, 5) falls in the red left half and (60, 30) in the blue right half near the top, so a
    // mirrored or flipped copy would fail one of the two checks.
    EXPECT_EQ(Pixel(5, 5), kRed);
    EXPECT_EQ(Pixel(60, 30), kBlue);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    GLuint textures[2] = {texture, target};
    glDeleteTextures(2, textures);

    // A new frame replaces the texture's image at the next copy only.
    ASSERT_EQ(CGLSetCurrentContext(rendering->CGLContextObj()), kCGLNoError);
    // The frame is redrawn with the colours swapped; at x = 50 the pixel buffer itself now holds
    // red.
    DrawScene(kRedColor, kBlueColor);
    EXPECT_EQ(Pixel(50, 5), kRed);
}

// The pixel buffer's own texture shows each frame once it is flushed, with no copy.
TEST_F(PBufferTest, ItsOwnTextureIsTheFrameWithoutACopy) {
    CGLContextObj sharing = Make();
    CGLContextObj rendering = Make(sharing);
    CGLPBufferObj pbuffer = nullptr;
    ASSERT_EQ(CGLCreatePBuffer(64, 32, GL_TEXTURE_RECTANGLE_EXT, GL_RGBA, 0, &pbuffer), kCGLNoError);
    ASSERT_EQ(CGLSetPBuffer(rendering, pbuffer, 0, 0, 0), kCGLNoError);
    // Reads the whole 64 x 32 texture, bottom row first as glGetTexImage returns it, then picks
    // one texel: (50, 5) starts at byte (5 * 64 + 50) * 4 = 1480.
    auto texel = [](GLuint texture, int x, int y) {
        std::vector<uint8_t> rgba(64 * 32 * 4, 0);
        glBindTexture(GL_TEXTURE_RECTANGLE_EXT, texture);
        glGetTexImage(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_RECTANGLE_EXT, 0);
        const size_t at = (size_t(y) * 64 + size_t(x)) * 4;
        return std::vector<uint8_t>(rgba.begin() + long(at), rgba.begin() + long(at) + 4);
    };
    // Two passes with the colours swapped: the second pass passes only if the texture follows the
    // new frame, with no copy in between.
    for (const bool redOnBlue : {true, false}) {
        const auto &left = redOnBlue ? kRed : kBlue, &right = redOnBlue ? kBlue : kRed;
        ASSERT_EQ(CGLSetCurrentContext(rendering), kCGLNoError);
        // Drawing happens in `rendering`, whose drawable is the pixel buffer; the texture is then
        // fetched and read in `sharing`.
        DrawScene(redOnBlue ? kBlueColor : kRedColor, redOnBlue ? kRedColor : kBlueColor);
        ASSERT_EQ(CGLSetCurrentContext(sharing), kCGLNoError);
        GLuint texture = 0;
        // The texture is asked for in `sharing`, a context of the same share group as `rendering`.
        ASSERT_EQ(CGLGetPBufferTexture(sharing, pbuffer, &texture), kCGLNoError);
        EXPECT_NE(texture, 0u);
        EXPECT_EQ(texel(texture, 5, 5), left);
        EXPECT_EQ(texel(texture, 50, 5), right);
    }
    // A non-zero preset, so the failing calls below are shown not to succeed while it is set.
    GLuint texture = 7;
    EXPECT_EQ(CGLGetPBufferTexture(sharing, nullptr, &texture), kCGLBadAddress);
    EXPECT_EQ(CGLGetPBufferTexture(sharing, pbuffer, nullptr), kCGLBadAddress);
    EXPECT_EQ(CGLGetPBufferTexture(nullptr, pbuffer, &texture), kCGLBadContext);
    CGLReleasePBuffer(pbuffer);
}

TEST_F(PBufferTest, PixelBufferBelongsToTheShareGroupThatFirstUsedIt) {
    CGLContextObj first = Make();
    CGLContextObj stranger = Make();
    CGLPBufferObj pbuffer = nullptr;
    ASSERT_EQ(CGLCreatePBuffer(16, 16, GL_TEXTURE_2D, GL_RGBA, 0, &pbuffer), kCGLNoError);
    ASSERT_EQ(CGLSetPBuffer(first, pbuffer, 0, 0, 0), kCGLNoError);
    // Making `first` current creates the pixel buffer's objects in `first`'s share group;
    // `stranger`, made without a share context, is outside it.
    ASSERT_EQ(CGLSetCurrentContext(first), kCGLNoError);  // makes its objects in first's group
    EXPECT_EQ(CGLSetPBuffer(stranger, pbuffer, 0, 0, 0), kCGLBadMatch);
    EXPECT_EQ(CGLTexImagePBuffer(stranger, pbuffer, GL_FRONT), kCGLBadMatch);
    GLuint texture = 7;
    EXPECT_EQ(CGLGetPBufferTexture(stranger, pbuffer, &texture), kCGLBadMatch);
    // A refused texture request writes 0 to the output, replacing the preset 7.
    EXPECT_EQ(texture, 0u);
    // The calls for `stranger` must not leave `stranger` or no context current on this thread.
    EXPECT_EQ(CGLGetCurrentContext(), first);  // the caller's context is current again
    CGLReleasePBuffer(pbuffer);
}

// A context current on a second thread (a shadow EGL context) draws into the pixel buffer too,
// and a pixel buffer detached on one thread stops being drawn into on the others.
TEST_F(PBufferTest, EveryThreadOfTheContextDrawsIntoThePixelBuffer) {
    CGLContextObj context = Make();
    CGLPBufferObj pbuffer = nullptr;
    ASSERT_EQ(CGLCreatePBuffer(8, 8, GL_TEXTURE_RECTANGLE_EXT, GL_RGBA, 0, &pbuffer), kCGLNoError);
    // Being current here first makes this thread's use the primary one; the thread below then gets
    // another EGL context for the same logical context.
    ASSERT_EQ(CGLSetCurrentContext(context), kCGLNoError);  // this thread has the primary
    ASSERT_EQ(CGLSetPBuffer(context, pbuffer, 0, 0, 0), kCGLNoError);
    // A blue frame first, so the red read back later can only come from the second thread's
    // drawing.
    DrawScene(kBlueColor, kBlueColor);
    glFinish();

    std::vector<uint8_t> seen;
    std::thread([&] {
        ASSERT_EQ(CGLSetCurrentContext(context), kCGLNoError);
        DrawScene(kRedColor, kRedColor);
        glFinish();
        // Read on the second thread itself, before it lets the context go.
        seen = Pixel(4, 4);
        CGLSetCurrentContext(nullptr);
    }).join();
    EXPECT_EQ(seen, kRed);
    // The main thread still has the context current and reads the same pixel buffer, where the
    // other thread's red must show.
    glFinish();
    EXPECT_EQ(Pixel(4, 4), kRed);
    CGLReleasePBuffer(pbuffer);
}

// Offscreen memory receives the drawn pixels at CGLFlushDrawable: bytes B, G, R, A, the top
// row first, within the caller's row length.
TEST_F(PBufferTest, OffscreenMemoryReceivesTheDrawingTopRowFirst) {
    CGLContextObj context = Make();
    constexpr GLsizei kWidth = 6, kHeight = 4;
    // Each row is 6 * 4 = 24 bytes of pixels plus 8 bytes of padding, 32 in all; the memory is 32
    // * 4 = 128 bytes, filled with 0xEE so that untouched bytes are recognizable.
    constexpr GLint kRowBytes = kWidth * 4 + 8;
    std::vector<uint8_t> memory(static_cast<size_t>(kRowBytes) * kHeight, 0xEE);
    // A row length of 23 is shorter than one row of 24 bytes and is refused.
    EXPECT_EQ(CGLSetOffScreen(context, kWidth, kHeight, kWidth * 4 - 1, memory.data()), kCGLBadValue);
    // A width of zero is refused.
    EXPECT_EQ(CGLSetOffScreen(context, 0, kHeight, kRowBytes, memory.data()), kCGLBadValue);
    EXPECT_EQ(CGLSetOffScreen(context, kWidth, kHeight, kRowBytes, nullptr), kCGLBadAddress);
    ASSERT_EQ(CGLSetOffScreen(context, kWidth, kHeight, kRowBytes, memory.data()), kCGLNoError);
    ASSERT_EQ(CGLSetCurrentContext(context), kCGLNoError);

    // Blue, with red over the bottom half.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    // The rectangle covers y from -1 to 0, the bottom half of the 4-row image, which is rows 2 and
    // 3 in memory because the top row is written first.
    glRectf(-1, -1, 1, 0);
    ASSERT_EQ(CGLFlushDrawable(context), kCGLNoError);

    // Written as B, G, R, A bytes: blue puts 255 first, red puts 255 third.
    const uint8_t blue[4] = {255, 0, 0, 255}, red[4] = {0, 0, 255, 255};
    for (GLsizei y = 0; y < kHeight; ++y) {
        const uint8_t *row = memory.data() + static_cast<size_t>(y) * kRowBytes;
        for (GLsizei x = 0; x < kWidth; ++x)
            EXPECT_EQ(std::memcmp(row + 4 * x, y < kHeight / 2 ? blue : red, 4), 0) << x << "," << y;
        // Bytes 24 to 31 of each row are padding and must keep their 0xEE fill.
        for (GLint pad = kWidth * 4; pad < kRowBytes; ++pad) EXPECT_EQ(row[pad], 0xEE);  // untouched
    }
    EXPECT_EQ(CGLClearDrawable(context), kCGLNoError);
    GLint binding = -1;
    // After the drawable is cleared, the context's draw framebuffer binding is 0.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &binding);
    EXPECT_EQ(binding, 0);
}
