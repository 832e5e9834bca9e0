/*
 * Wires NSOGLTextureFBO to the framebuffer helpers. The factory constructs a texture and then
 * initialises it as a rectangle texture. The base's texture creation calls the overridden
 * initTextureProperties, which allocates empty storage and builds the framebuffer in mFbo. The
 * render calls pass this and mFbo to the category functions, and the destructor tears the
 * framebuffer down before the base releases the texture.
 */
#include "NSOGLTextureFBO.h"

namespace fbocat = category_NSOGLTextureFBOState;

std::shared_ptr<NSOGLTextureFBO> NSOGLTextureFBO::textureWithTextureWidth(GLuint width, GLuint height) {
    auto texture = std::make_shared<NSOGLTextureFBO>();
    texture->initWithTextureWidth(width, height);
    return texture;
}

NSOGLTextureFBO::NSOGLTextureFBO() = default;

NSOGLTextureFBO::~NSOGLTextureFBO() { fbocat::destructFrameBufferObjectInTextureContext(this, &mFbo); }

void NSOGLTextureFBO::initWithTextureWidth(GLuint width, GLuint height) {
    initWithTextureTarget(GL_TEXTURE_RECTANGLE_ARB, width, height);
}

void NSOGLTextureFBO::initTextureProperties() {
    NSOGLTextureBase::initTextureProperties();
    textureUpdateNull();
    fbocat::constructFrameBufferObject(this, &mFbo);
}

// Answers true without the base chain, so the default transparent upload never overwrites the
// rendered contents, including the one the initialiser triggers.
bool NSOGLTextureFBO::textureUpdate() { return true; }

bool NSOGLTextureFBO::beginRenderToFrameBuffer() { return fbocat::beginRenderToFrameBufferObject(this, &mFbo); }

bool NSOGLTextureFBO::isRenderingToFrameBuffer() const { return fbocat::isRenderingToFrameBufferObject(this, &mFbo); }

bool NSOGLTextureFBO::endRenderToFrameBuffer(bool flush) {
    return fbocat::endRenderToFrameBufferObject(this, &mFbo, flush);
}

GLint NSOGLTextureFBO::frameBufferObject() const { return NSOGLFrameBufferObjectState::FrameBufferName(&mFbo); }
