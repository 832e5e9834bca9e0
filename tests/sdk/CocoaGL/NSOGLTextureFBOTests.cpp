// Textures with a framebuffer: a plain rectangle texture rendered into, its framebuffer state
// through the texture, and the framebuffer given back with the texture, in the texture's own
// context whatever context is current at the end.
#include <CocoaGL/NSOGLTextureFBO.h>

#include <gtest/gtest.h>

#include <memory>

#include "FramebufferTestSupport.h"

namespace {

using fbo_test::BoundFramebuffer;
using fbo_test::CurrentViewport;
using fbo_test::Viewport;

// The tests expect the base fixture to leave mContext current.
class NSOGLTextureFBOTest : public fbo_test::GLContextTest {};

TEST_F(NSOGLTextureFBOTest, RendersIntoItsRectangleTextureAndRestoresTheCaller) {
    // An unusual viewport lets the test see whether the texture's own GL work restores the
    // caller's viewport.
    glViewport(3, 4, 5, 6);
    // The factory builds a rectangle texture at the requested size, with a framebuffer attached,
    // in the current context.
    const auto texture = NSOGLTextureFBO::textureWithTextureWidth(64, 48);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->textureTarget(), GLenum(GL_TEXTURE_RECTANGLE_ARB));
    EXPECT_EQ(texture->textureWidth(), 64u);
    EXPECT_EQ(texture->textureHeight(), 48u);
    ASSERT_NE(texture->textureName(), NSOGLTextureBase::kNoTextureName);
    // A framebuffer that was built reports a positive number. Without one, the value is -1, as the
    // no-context test shows.
    const GLint framebuffer = texture->frameBufferObject();
    ASSERT_GT(framebuffer, 0);
    // An update must leave no framebuffer bound, leave the caller's viewport in place, and leave
    // nothing bound on the rectangle target.
    EXPECT_TRUE(texture->textureUpdate());
    EXPECT_EQ(BoundFramebuffer(), 0);
    EXPECT_EQ(CurrentViewport(), (Viewport{3, 4, 5, 6}));
    GLint boundTexture = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &boundTexture);
    EXPECT_EQ(boundTexture, 0);

    for (uint32_t pixel : fbo_test::TexturePixels(GL_TEXTURE_RECTANGLE_ARB, texture->textureName(), 64, 48))
        ASSERT_EQ(pixel, 0xFF000000u) << "built cleared to opaque black";

    // Beginning binds the texture's framebuffer. A second begin while rendering is refused.
    ASSERT_TRUE(texture->beginRenderToFrameBuffer());
    EXPECT_TRUE(texture->isRenderingToFrameBuffer());
    EXPECT_FALSE(texture->beginRenderToFrameBuffer()) << "nested";
    EXPECT_EQ(BoundFramebuffer(), framebuffer);
    // The viewport and orthographic projection match the 64x48 texels one to one, so FillRect from
    // y=24 to y=48 covers rows 24 through 47, the upper half.
    glViewport(0, 0, 64, 48);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 64, 0, 48, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    fbo_test::FillRect(0, 24, 64, 48, 0, 1, 0);
    // Ending (with true) unbinds the framebuffer and puts back the 3,4,5,6 viewport that was
    // current before begin.
    ASSERT_TRUE(texture->endRenderToFrameBuffer(true));
    EXPECT_FALSE(texture->isRenderingToFrameBuffer());
    EXPECT_EQ(BoundFramebuffer(), 0);
    EXPECT_EQ(CurrentViewport(), (Viewport{3, 4, 5, 6}));

    const auto pixels = fbo_test::TexturePixels(GL_TEXTURE_RECTANGLE_ARB, texture->textureName(), 64, 48);
    // Pixels are indexed as row*64+column. Row 30, column 10 lies inside rows 24..47, so it is
    // green, while row 10 is below the fill and stays black.
    EXPECT_EQ(pixels[30 * 64 + 10], 0xFF00FF00u) << "green in the upper half";
    EXPECT_EQ(pixels[10 * 64 + 10], 0xFF000000u);
}

// The framebuffer goes with the texture, deleted in the texture's context even when another
// context (or none) is current at the end; the caller's context stays current.
TEST_F(NSOGLTextureFBOTest, FramebufferIsDeletedWithTheTextureInItsContext) {
    CGLContextObj other = fbo_test::NewContext();
    ASSERT_NE(other, nullptr);
    // The three rounds cover the texture's own context, an unrelated context, and no context at
    // all, at the moment of destruction.
    for (CGLContextObj currentAtEnd : {mContext, other, static_cast<CGLContextObj>(nullptr)}) {
        SCOPED_TRACE(currentAtEnd == mContext ? "own context" : currentAtEnd == other ? "other context" : "none");
        // Each round builds its texture in mContext, so the framebuffer always belongs there.
        ASSERT_EQ(CGLSetCurrentContext(mContext), kCGLNoError);
        auto texture = NSOGLTextureFBO::textureWithTextureWidth(8, 8);
        const GLint framebuffer = texture->frameBufferObject();
        ASSERT_GT(framebuffer, 0);
        // The current context is switched only after the texture is built and before it is
        // destroyed.
        ASSERT_EQ(CGLSetCurrentContext(currentAtEnd), kCGLNoError);
        texture.reset();
        EXPECT_EQ(CGLGetCurrentContext(), currentAtEnd);
        ASSERT_EQ(CGLSetCurrentContext(mContext), kCGLNoError);
        // Framebuffer names belong to a context, so the deletion is checked in mContext, where the
        // framebuffer was made.
        EXPECT_FALSE(glIsFramebufferEXT(GLuint(framebuffer)));
    }
    // mContext is made current before the other context is released, so the released context is
    // not current.
    CGLSetCurrentContext(mContext);
    CGLReleaseContext(other);
}

TEST_F(NSOGLTextureFBOTest, WithoutContextThereIsNoTextureAndNoFramebuffer) {
    // With no context current, the factory still returns an object, but it holds no GL resources.
    CGLSetCurrentContext(nullptr);
    const auto texture = NSOGLTextureFBO::textureWithTextureWidth(8, 8);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->textureName(), NSOGLTextureBase::kNoTextureName);
    // With no framebuffer, the value is -1, and both begin and end refuse to run.
    EXPECT_EQ(texture->frameBufferObject(), -1);
    EXPECT_FALSE(texture->beginRenderToFrameBuffer());
    EXPECT_FALSE(texture->endRenderToFrameBuffer(false));
    EXPECT_FALSE(texture->isRenderingToFrameBuffer());

    // Building a framebuffer needs a texture that has a name: the nameless texture and a null
    // texture are both refused.
    NSOGLTextureFBOState fbo;
    EXPECT_FALSE(category_NSOGLTextureFBOState::constructFrameBufferObject(texture.get(), &fbo)) << "no name";
    EXPECT_FALSE(category_NSOGLTextureFBOState::constructFrameBufferObject(nullptr, &fbo));
}

}  // namespace
