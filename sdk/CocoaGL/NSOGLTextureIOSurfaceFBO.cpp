/*
 * Adds a framebuffer to the IOSurface texture so that rendering lands in the surface. Begin, end
 * and the name query all delegate to the fbocat functions working on mFbo, and the framebuffer is
 * built only after the surface is bound as storage.
 */
#include "NSOGLTextureIOSurfaceFBO.h"

#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <OpenGL/CGLIOSurface.h>

namespace fbocat = category_NSOGLTextureFBOState;

std::shared_ptr<NSOGLTextureIOSurfaceFBO> NSOGLTextureIOSurfaceFBO::textureWithIOSurface(IOSurfaceRef surface) {
    if (surface == nullptr) return nullptr;
    auto texture = std::make_shared<NSOGLTextureIOSurfaceFBO>();
    texture->initWithIOSurface(surface, false);
    return texture;
}

NSOGLTextureIOSurfaceFBO::NSOGLTextureIOSurfaceFBO() = default;

NSOGLTextureIOSurfaceFBO::~NSOGLTextureIOSurfaceFBO() { fbocat::destructFrameBufferObjectInTextureContext(this, &mFbo); }

void NSOGLTextureIOSurfaceFBO::initTextureProperties() {
    // The base runs first so the texture already has the surface as storage when the framebuffer
    // is made over it.
    NSOGLTextureIOSurface::initTextureProperties();
    fbocat::constructFrameBufferObject(this, &mFbo);
}

bool NSOGLTextureIOSurfaceFBO::beginRenderToFrameBuffer() {
    return fbocat::beginRenderToFrameBufferObject(this, &mFbo);
}

bool NSOGLTextureIOSurfaceFBO::isRenderingToFrameBuffer() const {
    return fbocat::isRenderingToFrameBufferObject(this, &mFbo);
}

bool NSOGLTextureIOSurfaceFBO::endRenderToFrameBuffer(bool flush) {
    // Read before ending, since ending changes whether it is rendering.
    const bool wasRendering = fbocat::isRenderingToFrameBufferObject(this, &mFbo);
    const bool ended = fbocat::endRenderToFrameBufferObject(this, &mFbo, flush);
    // A flushing end flushed with the framebuffer still bound, which the OpenGL layer reads
    // back by itself; otherwise the layer is told.
    if (wasRendering && !flush) {
        if (CGLContextObj context = CGLGetCurrentContext(); context != nullptr) {
            // Reached only when this end actually stopped a render without flushing, and only with
            // a context current.
            CGLSetIOSurfaceTextureRendered(context, textureName());
            OpenGL::DiscardGLErrors();
        }
    }
    return ended;
}

GLint NSOGLTextureIOSurfaceFBO::frameBufferObject() const { return NSOGLFrameBufferObjectState::FrameBufferName(&mFbo); }
