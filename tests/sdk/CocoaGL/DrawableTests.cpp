// The drawable categories: rectangles of the bounds in the unit cube, erasing, textured quads
// (coordinates, flips, quad matrices), the masked quad through the mask program, quads through
// a program, the stand-in colours of textures that cannot be drawn, the missing context, and
// reading the viewport back as ARGB rows. Everything is drawn into a small framebuffer of the
// test's own and read back pixel by pixel.
#include <CocoaGL/protocol_NSOGLDrawable.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sdk/CoreG/GLTestSupport.h"

namespace {

using namespace category_protocol_NSOGLDrawable;
using coreg_test::PixelAt;

// A 4 x 2 target is small enough to compare every pixel one by one, and it is not square, so a
// swap of the two axes would show up.
constexpr int kWidth = 4;
constexpr int kHeight = 2;
// The rectangle that covers the whole unit cube from -0.5 to 0.5 on both axes, so a quad drawn
// with it fills the whole viewport.
constexpr NSOGLDrawableRect kWhole{-0.5f, -0.5f, 1.0f, 1.0f};

// 0xAABBGGRR, as PixelAt answers and as R, G, B, A bytes are in memory.
constexpr uint32_t RGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    // Red goes in the low byte. For example, RGBA(40, 30, 90) is 0xFF5A1E28.
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Each channel within one step.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected) {
    // The loop takes the four bytes in turn. 0x80 against 0x7F passes, but 0x80 against 0x7E
    // fails, so rounding by the driver is allowed and real colour errors are not.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 1)
        {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08X is not 0x%08X", unsigned(actual), unsigned(expected));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// A drawable whose context and bounds the tests set directly. The category functions reach it only
// through renderContext() and renderBounds().
class TestDrawable : public protocol_NSOGLDrawable {
public:
    CGLContextObj renderContext() const override { return mContext; }
    CGRect renderBounds() const override { return mBounds; }

    // It stays null until SetUp copies in the test's context. A TestDrawable that is left like
    // this is how the tests check the path where there is no context.
    CGLContextObj mContext = nullptr;
    // By default the bounds match the framebuffer, so a rectangle of the bounds maps one to one
    // onto framebuffer pixels.
    CGRect mBounds = CGRectMake(0, 0, kWidth, kHeight);
};

// A program that records its use and draws nothing of its own.
struct FakeProgram {
    // When this is false, shaderCanBeEnabled() answers no. The tests then expect the draw to give
    // up without calling enable().
    bool canBeEnabled = true;
    int enabled = 0;
    int disabled = 0;
    bool shaderCanBeEnabled() const { return canBeEnabled; }
    void enable() { ++enabled; }
    void disable() { ++disabled; }
};

// A framebuffer of kWidth x kHeight bound in the test's context, with the viewport over it.
class DrawableTest : public coreg_test::GLContextTest {
protected:
    // Each test starts with the framebuffer of the fixture bound in the current context, mContext.
    // PixelAt reads from this framebuffer, and the category draws into it.
    void SetUp() override {
        GLContextTest::SetUp();
        mDrawable.mContext = mContext;
        glGenTextures(1, &mTarget);
        glBindTexture(GL_TEXTURE_2D, mTarget);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &mFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTarget, 0);
        // If the attachment is incomplete, every later pixel check would mean nothing, so the test
        // stops here.
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // The viewport has to match the texture size. Otherwise the unit cube would not map onto
        // exactly these 8 pixels.
        glViewport(0, 0, kWidth, kHeight);
    }
    // The framebuffer is unbound before anything is deleted, and the GL objects are freed before
    // the base class tears the context down.
    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &mFramebuffer);
        glDeleteTextures(1, &mTarget);
        GLContextTest::TearDown();
    }

    // A texture of the size and target with the pixels (0xAABBGGRR, texture row 0 first).
    static std::unique_ptr<NSOGLTextureBase> Texture(int width, int height, const std::vector<uint32_t> &pixels,
                                                     GLenum target = GL_TEXTURE_RECTANGLE_EXT) {
        // The caller owns the returned texture. If the upload fails, only an expectation fails, so
        // the test still gets a texture to draw with.
        auto texture = std::make_unique<NSOGLTextureBase>();
        texture->initWithTextureTarget(target, GLuint(width), GLuint(height));
        EXPECT_TRUE(texture->textureUpdateFromPixelData(pixels.data(), std::size_t(width) * 4, 32, 4, true));
        return texture;
    }
    // The 4 x 2 picture used by most tests: every pixel different.
    static std::vector<uint32_t> Picture() {
        // Red depends on the column (40, 100, 160, 220) and green on the row (30, 180). Blue is
        // always 90, so every pixel shows where it came from: pixel (2, 1) is RGBA(160, 180, 90).
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels.push_back(RGBA(uint32_t(40 + 60 * x), uint32_t(30 + 150 * y), 90));
        return pixels;
    }
    // Every pixel of the framebuffer, bottom row first.
    static std::vector<uint32_t> Framebuffer() {
        // Index i holds pixel (i % kWidth, i / kWidth), which is the same layout that Picture()
        // and the expected vectors use.
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels.push_back(PixelAt(x, y));
        return pixels;
    }
    // Only expected.size() pixels are compared. Every caller passes all kWidth * kHeight of them.
    void ExpectFramebuffer(const std::vector<uint32_t> &expected) {
        const std::vector<uint32_t> actual = Framebuffer();
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(Near(actual[i], expected[i])) << "pixel (" << i % kWidth << ", " << i / kWidth << ")";
    }
    void ExpectEverywhere(uint32_t expected) { ExpectFramebuffer(std::vector<uint32_t>(kWidth * kHeight, expected)); }

    // Begins the unit cube erased to transparent black, without blending (so the pixels are
    // what was drawn).
    void Begin() {
        // Pixels that the quad does not reach read as 0, which tells them apart from any drawn
        // colour.
        const QColor clear(0, 0, 0, 0);
        drawableOrthoCubeViewBeginEraseColor(&mDrawable, true, &clear);
        glDisable(GL_BLEND);
    }
    void End() { drawableOrthoCubeViewEnd(&mDrawable); }

    TestDrawable mDrawable;
    GLuint mFramebuffer = 0;
    GLuint mTarget = 0;
    // The log text that tests clear and then search for VERIFY FAILED and OpenGL error messages.
    coreg_test::DebugLogCapture mLog;
};

TEST(DrawableCoordinates, RectanglesOfTheBoundsInTheUnitCube) {
    struct Case {
        CGRect bounds;
        CGRect rect;
        NSOGLDrawableRect expected;
    };
    // Each position is the offset from the bounds' origin divided by the bounds' size, minus 0.5.
    // For (320, 240, 160, 120) in 640 x 480 this gives x = 320/640 - 0.5 = 0 and width = 160/640 =
    // 0.25.
    const Case cases[] = {
        {CGRectMake(0, 0, 640, 480), CGRectMake(0, 0, 640, 480), {-0.5f, -0.5f, 1, 1}},
        {CGRectMake(0, 0, 640, 480), CGRectMake(320, 240, 160, 120), {0, 0, 0.25f, 0.25f}},
        {CGRectMake(100, 50, 200, 100), CGRectMake(100, 50, 100, 100), {-0.5f, -0.5f, 0.5f, 1}},
        // Bounds without area have no unit cube: the rectangle stays as it is.
        {CGRectMake(0, 0, 0, 480), CGRectMake(1, 2, 3, 4), {1, 2, 3, 4}},
    };
    TestDrawable drawable;
    for (const Case &c : cases) {
        drawable.mBounds = c.bounds;
        const NSOGLDrawableRect r = drawableRectFromRenderBoundsRect(&drawable, c.rect);
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.width, c.expected.width);
        EXPECT_FLOAT_EQ(r.height, c.expected.height);
    }
    // An object that is no drawable keeps the rectangle.
    const NSOGLDrawableRect r = drawableRectFromRenderBoundsRect(nullptr, CGRectMake(5, 6, 7, 8));
    // A null drawable gets the input rectangle back unchanged, just like bounds that have no area.
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.height, 8);
}

// Each case starts from the same distinct colour, so a case passes only if its erase really
// overwrote every pixel.
TEST_F(DrawableTest, ErasingColours) {
    struct Case {
        const char *name;
        void (*erase)(const protocol_NSOGLDrawable *);
        uint32_t expected;
    };
    const Case cases[] = {
        {"black", [](const protocol_NSOGLDrawable *d) { drawableEraseBlack(d); }, RGBA(0, 0, 0, 255)},
        // 0.001 of alpha is no step of an 8-bit buffer.
        {"transparent", [](const protocol_NSOGLDrawable *d) { drawableEraseTransparent(d); }, RGBA(0, 0, 0, 0)},
        {"colour", [](const protocol_NSOGLDrawable *d) { drawableEraseColor(d, QColor(255, 128, 0, 64)); },
         RGBA(255, 128, 0, 64)},
        {"invalid colour", [](const protocol_NSOGLDrawable *d) { drawableEraseColor(d, QColor()); },
         RGBA(0, 0, 0, 255)},
        {"components", [](const protocol_NSOGLDrawable *d) { drawableErase_R(d, 0, 1, 0, 1); }, RGBA(0, 255, 0)},
        {"cube, black", [](const protocol_NSOGLDrawable *d) { drawableOrthoCubeViewBegin(d); }, RGBA(0, 0, 0, 255)},
        {"cube, no colour",
         [](const protocol_NSOGLDrawable *d) { drawableOrthoCubeViewBeginEraseColor(d, true, nullptr); },
         RGBA(0, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This fills the target with a known colour that no case expects.
        drawableErase_R(&mDrawable, 0.2f, 0.4f, 0.6f, 0.8f);
        c.erase(&mDrawable);
        ExpectEverywhere(c.expected);
        GLint depth = 0;
        // The cube-view cases push the projection matrix. Checking the stack depth tells which
        // cases must be closed with End() before the next case begins.
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
        if (depth > 1) End();
    }
    // Beginning without erasing keeps the pixels.
    drawableEraseColor(&mDrawable, QColor(10, 20, 30));
    // Passing false for the erase flag sets up the unit cube but leaves the earlier colour in
    // place.
    drawableOrthoCubeViewBegin(&mDrawable, false);
    ExpectEverywhere(RGBA(10, 20, 30));
    End();
}

// In an 8-bit target a transparent erase rounds to 0. A float target shows the small alpha that
// the erase really writes.
TEST_F(DrawableTest, TransparentKeepsATraceOfAlphaInAFloatBuffer) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // With read clamping off, glReadPixels returns the stored float value as it is.
    glClampColor(GL_CLAMP_READ_COLOR, GL_FALSE);
    drawableEraseTransparent(&mDrawable);
    float pixel[4] = {1, 1, 1, 1};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
    EXPECT_EQ(pixel[0], 0.0f);
    // The alpha is about 0.001 but strictly above zero, which separates a transparent erase from a
    // plain clear to 0.
    EXPECT_NEAR(pixel[3], 0.001f, 1e-6);
    EXPECT_GT(pixel[3], 0.0f);
    glDeleteTextures(1, &texture);
}

// Begin and End must be a balanced pair. Begin turns blending on, pushes the matrices and erases.
// End restores the stacks and the modes exactly as they were.
TEST_F(DrawableTest, UnitCubeSetsUpAndPutsBack) {
    GLint projectionDepth = 0, modelViewDepth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelViewDepth);
    drawableOrthoCubeViewBegin(&mDrawable, true);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint value = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &value);
    EXPECT_EQ(value, projectionDepth + 1);
    float projection[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_FLOAT_EQ(projection[0], 2.0f);    // -0.5..0.5 onto -1..1
    EXPECT_FLOAT_EQ(projection[10], -2.0f);  // depth too
    // A colour quad over the right half.
    drawableDrawQuadColor_R(&mDrawable, {0, -0.5f, 0.5f, 1}, 0, 0, 1, 1);
    // Everything after End checks state that was put back, not state from inside the cube view.
    End();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &value);
    EXPECT_EQ(value, projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &value);
    EXPECT_EQ(value, modelViewDepth);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    // The quad spans x from 0 to 0.5, which is the right half of the viewport. So column 0 keeps
    // the black from the erase, and column 3 is blue.
    EXPECT_TRUE(Near(PixelAt(0, 0), RGBA(0, 0, 0, 255)));
    EXPECT_TRUE(Near(PixelAt(3, 1), RGBA(0, 0, 255, 255)));
}

// Each case uploads the picture, draws it over the whole cube and compares against the picture
// mirrored on the flipped axes.
TEST_F(DrawableTest, TexturedQuadCoordinatesAndFlips) {
    const std::vector<uint32_t> picture = Picture();
    auto at = [&](int x, int y) { return picture[std::size_t(y * kWidth + x)]; };
    struct Case {
        GLenum target;
        bool flipHorizontal, flipVertical;
    };
    const Case cases[] = {
        {GL_TEXTURE_RECTANGLE_EXT, false, false}, {GL_TEXTURE_RECTANGLE_EXT, true, false},
        {GL_TEXTURE_RECTANGLE_EXT, false, true},  {GL_TEXTURE_RECTANGLE_EXT, true, true},
        {GL_TEXTURE_2D, false, false},            {GL_TEXTURE_2D, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.target << " flipH " << c.flipHorizontal << " flipV "
                                        << c.flipVertical);
        const auto texture = Texture(kWidth, kHeight, picture, c.target);
        texture->setFlipHorizontal(c.flipHorizontal);
        texture->setFlipVertical(c.flipVertical);
        Begin();
        drawableDrawQuadTexture(&mDrawable, kWhole, texture.get());
        End();
        std::vector<uint32_t> expected;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                expected.push_back(at(c.flipHorizontal ? kWidth - 1 - x : x, c.flipVertical ? kHeight - 1 - y : y));
        // A horizontal flip reads column kWidth-1-x, and a vertical flip reads row kHeight-1-y.
        // With both flips, pixel (0, 0) shows picture pixel (3, 1).
        ExpectFramebuffer(expected);
        // The binding and the target's enable are put back.
        GLint bound = -1;
        // The texture supplies its own binding query for its target, so the same check works for
        // both rectangle and 2-D textures.
        glGetIntegerv(texture->textureBindingQuery(), &bound);
        EXPECT_EQ(bound, 0);
        EXPECT_FALSE(glIsEnabled(c.target));
    }
}

// The 2 x 1 texture is stretched over a 2 x 1 area of the framebuffer. So each texel covers
// exactly one pixel, and the rest stays transparent.
TEST_F(DrawableTest, TexturedQuadInARectangleOfTheBounds) {
    const uint32_t left = RGBA(200, 10, 10), right = RGBA(10, 200, 10);
    const auto texture = Texture(2, 1, {left, right});
    Begin();
    // Pixels (2, 1) and (3, 1): the top right quarter.
    drawableDrawQuadTexture(&mDrawable, drawableRectFromRenderBoundsRect(&mDrawable, CGRectMake(2, 1, 2, 1)),
                            texture.get());
    End();
    const uint32_t none = RGBA(0, 0, 0, 0);
    // The rectangle (2, 1, 2, 1) maps to x = 2/4 - 0.5 = 0 and y = 1/2 - 0.5 = 0, each with size
    // 0.5. In the bottom-row-first layout that is indices 6 and 7.
    ExpectFramebuffer({none, none, none, none, none, none, left, right});
}

TEST_F(DrawableTest, QuadMatricesAreApplied) {
    const std::vector<uint32_t> picture = Picture();
    // Reversing the whole bottom-row-first vector maps index y*W+x to (W-1-x, H-1-y). That is a
    // rotation by 180 degrees.
    std::vector<uint32_t> turned(picture.rbegin(), picture.rend());  // half a turn: (x, y) from (W-1-x, H-1-y)
    NSOGLNormalMatrix halfTurn;
    halfTurn.angle_z = 0.5f;
    struct Case {
        const char *name;
        std::shared_ptr<NSOGLQuadMatrixProtocol> matrix;
        std::vector<uint32_t> expected;
    };
    // A null matrix and the identity must give the same picture. A half turn on either the
    // model-view or the texture matrix must rotate it.
    const Case cases[] = {
        {"none", nullptr, picture},
        {"identity", NSOGLNormalQuadMatrix::identityMatrix(), picture},
        {"model-view half turn", NSOGLNormalQuadMatrix::matrixWithModelViewMatrix(&halfTurn), turned},
        {"texture half turn", NSOGLNormalQuadMatrix::matrixWithTextureMatrix(&halfTurn), turned},
    };
    const auto texture = Texture(kWidth, kHeight, picture);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GLint modelViewDepth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelViewDepth);
        Begin();
        drawableDrawQuadTextureQuadMatrix(&mDrawable, kWhole, texture.get(), c.matrix.get());
        // The quad's matrices are its own: the caller's are back.
        float modelView[16] = {};
        // These reads happen before End, while the cube view is still set up. A diagonal of 1
        // shows that any rotation the quad applied has already been undone.
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        EXPECT_FLOAT_EQ(modelView[0], 1.0f);
        float textureMatrix[16] = {};
        glGetFloatv(GL_TEXTURE_MATRIX, textureMatrix);
        EXPECT_FLOAT_EQ(textureMatrix[0], 1.0f);
        End();
        ExpectFramebuffer(c.expected);
        // The model-view stack depth after End equals the depth before Begin, so the quad's push
        // is popped even when there is no matrix.
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, modelViewDepth);
    }
}

// Draws that cannot use their texture still fill the quad. Single-texture draws fill it red, while
// masked draws and draws through a program fill it blue.
TEST_F(DrawableTest, TexturesThatCannotBeDrawnShowAColour) {
    const auto good = Texture(kWidth, kHeight, Picture());
    auto cube = Texture(kWidth, kHeight, Picture(), GL_TEXTURE_2D);
    // The texture object exists and holds pixels, but its target is changed to one the quad cannot
    // draw from.
    cube->setTextureTarget(GL_TEXTURE_CUBE_MAP);
    NSOGLTextureBase never;  // no texture object
    const uint32_t red = RGBA(255, 0, 0), blue = RGBA(0, 0, 255);
    FakeProgram program;
    // Aggregate initialisation sets only the first member, canBeEnabled, to false.
    FakeProgram disabled{false};
    struct Case {
        const char *name;
        std::function<void()> draw;
        uint32_t expected;
    };
    const Case cases[] = {
        {"null", [&] { drawableDrawQuadTexture(&mDrawable, kWhole, nullptr); }, red},
        {"never made", [&] { drawableDrawQuadTexture(&mDrawable, kWhole, &never); }, red},
        {"cube map", [&] { drawableDrawQuadTexture(&mDrawable, kWhole, cube.get()); }, red},
        {"masked, null", [&] { drawableDrawQuadTextureMaskTexture(&mDrawable, kWhole, nullptr, good.get()); }, blue},
        {"masked, cube map",
         [&] { drawableDrawQuadTextureMaskTexture(&mDrawable, kWhole, cube.get(), good.get()); }, blue},
        {"masked, no mask", [&] { drawableDrawQuadTextureMaskTexture(&mDrawable, kWhole, good.get(), nullptr); },
         blue},
        {"program, null texture",
         [&] {
             category_protocol_NSOGLDrawable_NSOGLSLShaderProgram::drawableDrawQuadTextureTextureMatrixShaderProgram(
                 &mDrawable, kWhole, nullptr, nullptr, &program);
         },
         blue},
        {"program cannot be enabled",
         [&] {
             category_protocol_NSOGLDrawable_NSOGLSLShaderProgram::drawableDrawQuadTextureQuadMatrixShaderProgram(
                 &mDrawable, kWhole, good.get(), nullptr, &disabled);
         },
         blue},
        {"no program",
         [&] {
             category_protocol_NSOGLDrawable_NSOGLSLShaderProgram::drawableDrawQuadTextureQuadMatrixShaderProgram(
                 &mDrawable, kWhole, good.get(), nullptr, static_cast<FakeProgram *>(nullptr));
         },
         blue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        c.draw();
        End();
        ExpectEverywhere(c.expected);
    }
    // Neither program is ever enabled: not with a null texture, and not when it refuses to be
    // enabled.
    EXPECT_EQ(program.enabled, 0);
    EXPECT_EQ(disabled.enabled, 0);
}

// Each quad is blended over opaque white. This shows both the colour and the alpha that the quad
// used.
TEST_F(DrawableTest, ColourQuadsAndTheirDefault) {
    struct Case {
        const char *name;
        std::optional<QColor> color;
        uint32_t expected;  // over opaque white, blended by the source's alpha
    };
    // With no colour or an invalid one, the quad uses black at half alpha. Blending gives 0*0.5 +
    // 255*0.5 = 127.5, which rounds to 128 per channel, and for alpha 0.5*0.5 + 1*0.5 = 0.75,
    // which is 191.
    const Case cases[] = {
        {"colour", QColor(0, 255, 0), RGBA(0, 255, 0)},
        {"none: half black", std::nullopt, RGBA(128, 128, 128, 191)},
        {"invalid: half black", QColor(), RGBA(128, 128, 128, 191)},
    };
    const QColor white(255, 255, 255);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drawableOrthoCubeViewBeginEraseColor(&mDrawable, true, &white);
        // An empty optional becomes a null pointer, which is the path for a missing colour.
        drawableDrawQuadColor(&mDrawable, kWhole, c.color ? &*c.color : nullptr);
        End();
        ExpectEverywhere(c.expected);
    }
}

TEST_F(DrawableTest, TwoDimensionalTextureAfterAColourQuad) {
    // A colour quad leaves the rectangle target enabled with no texture; it outranks the 2-D
    // target and would switch texturing off for the 2-D texture drawn next.
    const auto texture = Texture(kWidth, kHeight, Picture(), GL_TEXTURE_2D);
    Begin();
    drawableDrawQuadColor_R(&mDrawable, kWhole, 1, 0, 0, 1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_RECTANGLE_EXT));
    drawableDrawQuadTexture(&mDrawable, kWhole, texture.get());
    // The rectangle target is still enabled after the 2-D draw. The picture must appear anyway, so
    // the texture draw itself has to deal with the rectangle target taking precedence.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_RECTANGLE_EXT));
    End();
    ExpectFramebuffer(Picture());
}

// Each output channel is the image channel multiplied by the mask's red, and alpha becomes the
// mask's red. The mask is 255 in blue to show that blue is ignored.
TEST_F(DrawableTest, MaskMultipliesEveryChannelByTheMasksRed) {
    const uint32_t image = RGBA(200, 100, 50, 255);
    const auto texture = Texture(kWidth, kHeight, std::vector<uint32_t>(kWidth * kHeight, image));
    // Red varies by column; green and blue must not matter.
    const uint32_t reds[kWidth] = {255, 128, 0, 64};
    std::vector<uint32_t> maskPixels;
    for (int y = 0; y < kHeight; ++y)
        for (uint32_t red : reds) maskPixels.push_back(RGBA(red, 0, 255, 255));
    const auto mask = Texture(kWidth, kHeight, maskPixels);
    auto expected = [&](bool turned) {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t r = reds[turned ? kWidth - 1 - x : x];
                // For a red of 128: 200*128/255 = 100, 100*128/255 = 50, 50*128/255 = 25 and alpha
                // 128. Integer truncation stays within the one step that Near allows.
                pixels.push_back(RGBA(200 * r / 255, 100 * r / 255, 50 * r / 255, r));
            }
        return pixels;
    };
    NSOGLNormalMatrix halfTurn;
    halfTurn.angle_z = 0.5f;
    struct Case {
        const char *name;
        const NSOGLNormalMatrix *maskMatrix;
        bool turned;
    };
    // The first masked quad of this context's share group makes the program and draws
    // through it at once.
    const Case cases[] = {{"first", nullptr, false}, {"again", nullptr, false}, {"mask turned", &halfTurn, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        // The image is the same everywhere, so only the mask's own matrix can turn the result.
        drawableDrawQuadTextureMaskTextureMaskMatrix(&mDrawable, kWhole, texture.get(), mask.get(), c.maskMatrix);
        // After drawing, the mask program is switched off and unit 0 is active again, so later
        // single-texture draws are not affected.
        EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
        GLint unit = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        EXPECT_EQ(unit, GL_TEXTURE0);
        End();
        ExpectFramebuffer(expected(c.turned));
    }
    // No case may log anything, including the first one, which also makes the program.
    EXPECT_EQ(mLog.Text(), "");
}

// The mask program is made once for each share group. Later enables bind the same object again
// instead of making a new one.
TEST_F(DrawableTest, MaskProgramIsMadeOnceAndBoundAfter) {
    GLint first = 0, second = 0;
    drawableEnableMaskFragmentShader(&mDrawable);
    EXPECT_TRUE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &first);
    EXPECT_TRUE(glIsProgramARB(GLuint(first)));
    // Unbinding and disabling here makes the second call do the bind and enable itself.
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    drawableEnableMaskFragmentShader(&mDrawable);
    EXPECT_TRUE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &second);
    EXPECT_EQ(second, first);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);

    // Another share group makes its own.
    CGLContextObj other = coreg_test::NewContext();
    // This drawable answers with a context of its own share group, not the current one.
    TestDrawable drawable;
    drawable.mContext = other;
    drawableEnableMaskFragmentShader(&drawable);
    // The call works in the drawable's context and then makes the caller's context current again.
    ASSERT_EQ(CGLGetCurrentContext(), mContext);
    CGLSetCurrentContext(other);
    GLint bound = 0;
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
    EXPECT_TRUE(glIsProgramARB(GLuint(bound)));
    GLint native = 0;
    // The count of instructions is greater than zero, which shows the program bound in the other
    // context was really loaded.
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB, &native);
    EXPECT_GT(native, 0);
    CGLSetCurrentContext(mContext);
    CGLReleaseContext(other);
}

// The creator takes the program text. It returns kNoMaskFragmentProgram and logs the cause when
// the text is missing or refused.
TEST_F(DrawableTest, CreatingAMaskProgram) {
    struct Case {
        const char *name;
        const char *text;
        bool made;
        const char *logged;
    };
    // The last text is refused when it is loaded as a fragment program, which gives an OpenGL
    // error instead of a failed check.
    const Case cases[] = {
        {"kit's text", kNSOGLDrawableMaskFragmentProgramText, true, nullptr},
        {"no text", nullptr, false, "VERIFY FAILED:  code : shaderProgramText in "},
        {"refused text", "!!ARBvp1.0\r\nEND\r\n", false, "OpenGL Error: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mLog.Clear();
        const GLuint program = drawableCreateMaskFragmentShader(&mDrawable, c.text);
        // Any value other than kNoMaskFragmentProgram counts as success, and a program that was
        // made is left bound.
        EXPECT_EQ(program != kNoMaskFragmentProgram, c.made);
        if (c.made) {
            EXPECT_TRUE(glIsProgramARB(program));
            GLint bound = 0;
            glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
            EXPECT_EQ(GLuint(bound), program);
            // Each program made here is deleted, so the cases stay independent.
            glDeleteProgramsARB(1, &program);
        }
        if (c.logged != nullptr)
            EXPECT_NE(mLog.Text().find(c.logged), std::string::npos) << mLog.Text();
        else
            EXPECT_EQ(mLog.Text(), "");
    }
}

// The program is enabled once around the draw and disabled once after it. The pixels must be the
// picture itself, because the program draws nothing.
TEST_F(DrawableTest, QuadThroughAProgram) {
    const auto texture = Texture(kWidth, kHeight, Picture());
    FakeProgram program;
    Begin();
    category_protocol_NSOGLDrawable_NSOGLSLShaderProgram::drawableDrawQuadTextureTextureMatrixShaderProgram(
        &mDrawable, kWhole, texture.get(), nullptr, &program);
    End();
    EXPECT_EQ(program.enabled, 1);
    EXPECT_EQ(program.disabled, 1);
    ExpectFramebuffer(Picture());
    // The texture target is switched off again after a draw through a program.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_EXT));
}

// Each operation is run twice: once with a drawable that has no context, and once with no
// drawable. Each run must log the missing-context check and then do nothing.
TEST_F(DrawableTest, WithoutAContextNothingIsDrawn) {
    const auto texture = Texture(kWidth, kHeight, Picture());
    drawableEraseColor(&mDrawable, QColor(10, 20, 30));
    TestDrawable none;  // answers no context
    FakeProgram program;
    // This fill value is compared afterwards, which proves the read-back never wrote into the
    // buffer.
    std::vector<uint32_t> buffer(kWidth * kHeight, 0xEEEEEEEE);
    const std::function<void(const protocol_NSOGLDrawable *)> operations[] = {
        [](const protocol_NSOGLDrawable *d) { drawableEraseBlack(d); },
        [](const protocol_NSOGLDrawable *d) { drawableOrthoCubeViewBegin(d); },
        [](const protocol_NSOGLDrawable *d) { drawableOrthoCubeViewEnd(d); },
        [](const protocol_NSOGLDrawable *d) { drawableDrawQuadColor_R(d, kWhole, 1, 1, 1, 1); },
        [&](const protocol_NSOGLDrawable *d) { drawableDrawQuadTexture(d, kWhole, texture.get()); },
        [&](const protocol_NSOGLDrawable *d) { drawableDrawQuadTexture(d, kWhole, nullptr); },
        [&](const protocol_NSOGLDrawable *d) {
            drawableDrawQuadTextureMaskTexture(d, kWhole, texture.get(), texture.get());
        },
        [&](const protocol_NSOGLDrawable *d) {
            category_protocol_NSOGLDrawable_NSOGLSLShaderProgram::drawableDrawQuadTextureQuadMatrixShaderProgram(
                d, kWhole, texture.get(), nullptr, &program);
        },
        [](const protocol_NSOGLDrawable *d) { drawableEnableMaskFragmentShader(d); },
        [&](const protocol_NSOGLDrawable *d) {
            EXPECT_FALSE(category_protocol_NSOGLDrawable_NSOGLReadPixels::
                             drawableGrabOpenGLViewportContentsTo_ARGB_BufferSize(
                                 d, NSMakeSize(kWidth, kHeight), buffer.data(), kWidth * 4, false));
        },
    };
    // A null drawable and a drawable without a context must behave the same way.
    for (const protocol_NSOGLDrawable *drawable : {static_cast<const protocol_NSOGLDrawable *>(&none),
                                                   static_cast<const protocol_NSOGLDrawable *>(nullptr)}) {
        for (std::size_t i = 0; i < std::size(operations); ++i) {
            SCOPED_TRACE(testing::Message() << "operation " << i << (drawable ? "" : ", no drawable"));
            mLog.Clear();
            operations[i](drawable);
            // The current context stays the caller's, so nothing was switched before the early
            // return.
            EXPECT_NE(mLog.Text().find("VERIFY FAILED:  code : cgl_ctx!=NULL in "), std::string::npos);
            EXPECT_EQ(CGLGetCurrentContext(), mContext);
        }
    }
    EXPECT_EQ(program.enabled, 0);
    EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
    // The framebuffer still holds the erase from before, which shows no operation drew.
    EXPECT_EQ(buffer, std::vector<uint32_t>(kWidth * kHeight, 0xEEEEEEEE));
    ExpectEverywhere(RGBA(10, 20, 30));
}

// Drawing switches to the drawable's context, then makes the caller's context current again.
TEST_F(DrawableTest, DrawingUsesTheDrawablesContextAndPutsTheCallersBack) {
    // The test's framebuffer belongs to mContext; another context is current when drawing.
    CGLContextObj other = coreg_test::NewContext();
    ASSERT_EQ(CGLSetCurrentContext(other), kCGLNoError);
    drawableEraseColor(&mDrawable, QColor(0, 0, 255));
    // The caller's context is current again after the draw.
    EXPECT_EQ(CGLGetCurrentContext(), other);
    CGLSetCurrentContext(mContext);
    ExpectEverywhere(RGBA(0, 0, 255));
    CGLReleaseContext(other);
}

// ---- Reading back ------------------------------------------------------------------------------

using category_protocol_NSOGLDrawable_NSOGLReadPixels::drawableGrabOpenGLViewportContentsTo_ARGB_BufferSize;

// A, R, G, B bytes of a pixel given as 0xAABBGGRR.
std::vector<uint8_t> ARGB(uint32_t rgba) {
    // Channels are reordered from memory RGBA to A, R, G, B. For example, RGBA(40, 30, 90) gives
    // {255, 40, 30, 90}.
    return {uint8_t(rgba >> 24), uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16)};
}

// Rows come back top first in A, R, G, B byte order. Each row starts at row * rowBytes, can be
// mirrored horizontally, and leaves its padding untouched.
TEST_F(DrawableTest, ReadingTheViewportBackAsARGBRows) {
    const std::vector<uint32_t> picture = Picture();  // bottom row first
    const auto texture = Texture(kWidth, kHeight, picture);
    Begin();
    drawableDrawQuadTexture(&mDrawable, kWhole, texture.get());
    End();
    struct Case {
        std::size_t rowBytes;
        bool flipHorizontal;
    };
    // The cases use tight rows, rows with 8 spare bytes, and rows with 3 spare bytes. Three spare
    // bytes give a stride that is not a multiple of 4.
    const Case cases[] = {{kWidth * 4, false}, {kWidth * 4, true}, {kWidth * 4 + 8, false}, {kWidth * 4 + 3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row bytes " << c.rowBytes << " flip " << c.flipHorizontal);
        std::vector<uint8_t> buffer(c.rowBytes * kHeight, 0xEE);
        ASSERT_TRUE(drawableGrabOpenGLViewportContentsTo_ARGB_BufferSize(&mDrawable, NSMakeSize(kWidth, kHeight),
                                                                          buffer.data(), c.rowBytes,
                                                                          c.flipHorizontal));
        for (int row = 0; row < kHeight; ++row) {
            // Row 0 is the top of the viewport.
            const int y = kHeight - 1 - row;
            for (int x = 0; x < kWidth; ++x) {
                const int source = c.flipHorizontal ? kWidth - 1 - x : x;
                std::vector<uint8_t> expected = ARGB(picture[std::size_t(y * kWidth + source)]);
                if (c.flipHorizontal) expected[0] = 255;
                // Pixel x of a row is at byte x * 4 after the row's start, whatever the stride.
                const uint8_t *at = buffer.data() + std::size_t(row) * c.rowBytes + std::size_t(x) * 4;
                EXPECT_EQ(std::vector<uint8_t>(at, at + 4), expected) << "row " << row << " x " << x;
            }
            // The padding is the caller's.
            for (std::size_t pad = kWidth * 4; pad < c.rowBytes; ++pad)
                EXPECT_EQ(buffer[std::size_t(row) * c.rowBytes + pad], 0xEE);
        }
    }
}

// The requested size must equal the viewport exactly, with a buffer and a row length. Only rows
// that are too short log a failed check. The buffer is never touched.
TEST_F(DrawableTest, ReadingBackRefusesWhatDoesNotFit) {
    drawableEraseColor(&mDrawable, QColor(1, 2, 3));
    std::vector<uint8_t> buffer(kWidth * 4 * kHeight + 64, 0xEE);
    const std::vector<uint8_t> untouched = buffer;
    struct Case {
        const char *name;
        NSSize size;
        void *data;
        std::size_t rowBytes;
        bool reported;
    };
    const Case cases[] = {
        {"one pixel wider", NSMakeSize(kWidth + 1, kHeight), buffer.data(), (kWidth + 1) * 4, false},
        {"one pixel lower", NSMakeSize(kWidth, kHeight - 1), buffer.data(), kWidth * 4, false},
        {"no buffer", NSMakeSize(kWidth, kHeight), nullptr, kWidth * 4, false},
        {"no row bytes", NSMakeSize(kWidth, kHeight), buffer.data(), 0, false},
        {"rows too short", NSMakeSize(kWidth, kHeight), buffer.data(), kWidth * 4 - 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mLog.Clear();
        EXPECT_FALSE(drawableGrabOpenGLViewportContentsTo_ARGB_BufferSize(&mDrawable, c.size, c.data, c.rowBytes,
                                                                           false));
        // Even a refused call must not write a single byte.
        EXPECT_EQ(buffer, untouched);
        EXPECT_EQ(mLog.Text().find("VERIFY FAILED") != std::string::npos, c.reported) << mLog.Text();
    }
}

// Only the viewport's area is read, and the caller's pack buffer and pack settings come back as
// they were.
TEST_F(DrawableTest, ReadingBackTakesTheViewportsOwnPixelsAndKeepsThePackState) {
    drawableEraseColor(&mDrawable, QColor(255, 0, 0));
    // After the first erase the left half is red. The second erase, limited by scissor, makes the
    // right half green, so reading from the viewport's origin gives only green.
    glViewport(2, 0, 2, 2);
    glEnable(GL_SCISSOR_TEST);
    glScissor(2, 0, 2, 2);
    drawableEraseColor(&mDrawable, QColor(0, 255, 0));
    glDisable(GL_SCISSOR_TEST);
    // A pack buffer and pack state of the caller's.
    GLuint pack = 0;
    glGenBuffers(1, &pack);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
    glBufferData(GL_PIXEL_PACK_BUFFER, 1024, nullptr, GL_STREAM_READ);
    // An alignment of 8 and a row length of 7 would put the read data in the wrong places if the
    // read used them. A bound pack buffer would send the read into that buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 7);
    std::vector<uint8_t> buffer(2 * 4 * 2, 0);
    // The four pixels must all be green and be packed 8 bytes per row, as requested.
    ASSERT_TRUE(
        drawableGrabOpenGLViewportContentsTo_ARGB_BufferSize(&mDrawable, NSMakeSize(2, 2), buffer.data(), 8, false));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + i * 4, buffer.begin() + i * 4 + 4), ARGB(RGBA(0, 255, 0)));
    GLint value = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), pack);
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &value);
    EXPECT_EQ(value, 7);
    // The pack state is reset to GL's defaults, so the next test starts with plain settings.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glDeleteBuffers(1, &pack);
}

}  // namespace
