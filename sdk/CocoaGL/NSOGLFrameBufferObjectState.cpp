/*
 * Builds and drives framebuffer objects through the EXT framebuffer extension in two kinds: one
 * rendering into a caller's texture with a depth renderbuffer, and one owning both a colour and a
 * depth renderbuffer. State structs carry the names, size, completeness status and a recursion
 * flag, with kNoName marking unset names. A state goes through Construct, then pairs of
 * BeginRender and EndRender, then Destruct, all with the context that made the names current. GL
 * errors are discarded after nearly every call so that one step's failure does not show up later;
 * success is judged by the completeness status and by glGetError after binding and deleting.
 */
#include "NSOGLFrameBufferObjectState.h"

#include <Foundation/NSException.h>
#include <OpenGL/glext.h>

#include <QString>

namespace NSOGLFrameBufferObjectState {
namespace {

// All bits set; Reset uses it as the unset marker, kept apart from 0, which names no GL object.
constexpr uint32_t kNoName = ~0u;

using OpenGL::DiscardGLErrors;

// A name that refers to a GL object (neither unset nor 0).
bool HoldsName(uint32_t name) { return name != kNoName && name != 0; }

// Only forgets names; no GL object is deleted, so callers delete first.
void Reset(NSOGLTextureFBOState *state) {
    state->mDrawableWidth = 0;
    state->mDrawableHeight = 0;
    state->mFrameBufferName = kNoName;
    state->mDepthBufferName = kNoName;
    state->mIsComplete = 0;
    state->mRecursionBlocker = 0;
}

void Reset(NSOGLDrawableFBOState *state) {
    Reset(static_cast<NSOGLTextureFBOState *>(state));
    state->mRenderBufferName = kNoName;
}

// Stores the completeness status of the bound framebuffer; anything but complete is logged.
bool CheckIsComplete(NSOGLTextureFBOState *state) {
    // Checks whatever framebuffer is bound, so the new one must be bound before this is called.
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    DiscardGLErrors();
    state->mIsComplete = status;
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT) return true;
    NSLog(QStringLiteral("NSOGLFrameBufferObjectState::CheckIsComplete\n%1=glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT)\n")
              .arg(static_cast<int>(status)));
    return false;
}

// Deletes one name with `deleteNames` (glDeleteRenderbuffersEXT or glDeleteFramebuffersEXT);
// false when the deletion raised a GL error.
template <typename DeleteNames>
bool DeleteName(uint32_t name, DeleteNames deleteNames) {
    // Unset or zero names succeed without a GL call.
    if (!HoldsName(name)) return true;
    // Earlier errors are cleared so that glGetError below reports only this deletion.
    DiscardGLErrors();
    deleteNames(1, &name);
    const bool fine = glGetError() == GL_NO_ERROR;
    DiscardGLErrors();
    return fine;
}

bool DeleteRenderbuffer(uint32_t name) {
    return DeleteName(name, [](GLsizei n, const GLuint *names) { glDeleteRenderbuffersEXT(n, names); });
}

bool DeleteFramebuffer(uint32_t name) {
    return DeleteName(name, [](GLsizei n, const GLuint *names) { glDeleteFramebuffersEXT(n, names); });
}

// A renderbuffer of the storage and size, left unbound; 0 when none could be made.
GLuint NewRenderbuffer(GLenum storage, uint32_t width, uint32_t height) {
    // If generation fails the name stays 0; binding and storage then act on 0, their errors are
    // discarded, and 0 is returned.
    GLuint name = 0;
    glGenRenderbuffersEXT(1, &name);
    DiscardGLErrors();
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
    DiscardGLErrors();
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, storage, static_cast<GLsizei>(width),
                             static_cast<GLsizei>(height));
    DiscardGLErrors();
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    DiscardGLErrors();
    return name;
}

// Clears the bound framebuffer to opaque black, colour then depth, keeping the caller's
// clear colour.
void ClearToOpaqueBlack() {
    GLfloat clearColor[4] = {0, 0, 0, 0};
    // The caller's clear colour is saved; the alpha of 1 below makes the cleared colour opaque.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    DiscardGLErrors();
    glClearColor(0, 0, 0, 1);
    DiscardGLErrors();
    glClear(GL_COLOR_BUFFER_BIT);
    DiscardGLErrors();
    // Depth is cleared with the caller's depth clear value, which is left unchanged.
    glClear(GL_DEPTH_BUFFER_BIT);
    DiscardGLErrors();
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    DiscardGLErrors();
}

// The reshape of a drawable framebuffer: cleared, viewport and projection for its size.
void ReshapeWithClearing(const NSOGLDrawableFBOState *state) {
    ClearToOpaqueBlack();
    const auto width = static_cast<GLsizei>(state->mDrawableWidth);
    const auto height = static_cast<GLsizei>(state->mDrawableHeight);
    // Example: 640 by 480 gives a viewport over the whole buffer and an orthographic projection of
    // one unit per pixel, origin bottom left, z from -1 to 1.
    glViewport(0, 0, width, height);
    DiscardGLErrors();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    DiscardGLErrors();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    DiscardGLErrors();
}

// The renderbuffer binding, which building changes.
GLuint RenderbufferBinding() {
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &bound);
    DiscardGLErrors();
    return static_cast<GLuint>(bound);
}

}  // namespace

// Only a successful Construct stores the complete status with a non-zero size and a framebuffer
// name, so any other state is invalid.
bool IsValid(const NSOGLTextureFBOState *state) {
    return state != nullptr && state->mDrawableWidth != 0 && state->mDrawableHeight != 0 &&
           state->mIsComplete == GL_FRAMEBUFFER_COMPLETE_EXT && state->mFrameBufferName != kNoName;
}

// ---- texture framebuffer --------------------------------------------------------------------

bool Construct(NSOGLTextureFBOState *state, GLenum textureTarget, GLuint textureName,
               uint32_t width, uint32_t height) {
    if (state == nullptr) return false;
    // Objects of an earlier construction are freed before the names are reset.
    if (HoldsName(state->mFrameBufferName) || HoldsName(state->mDepthBufferName)) Destruct(state);
    Reset(state);
    DiscardGLErrors();
    tagOpenGL_FBOState saved;
    // The saved framebuffer state is restored at the end, on success and on failure alike.
    saved.Save();
    const GLuint savedRenderbuffer = RenderbufferBinding();

    glBindTexture(textureTarget, 0);
    DiscardGLErrors();
    GLuint framebuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    DiscardGLErrors();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    DiscardGLErrors();
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, textureTarget, textureName, 0);
    DiscardGLErrors();
    // Unsized GL_DEPTH_COMPONENT lets the implementation choose the depth precision, unlike the
    // 24-bit depth of the drawable kind.
    const GLuint depth = NewRenderbuffer(GL_DEPTH_COMPONENT, width, height);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
    DiscardGLErrors();

    // With no framebuffer or a zero size the status is not even checked, mIsComplete stays 0, and
    // IsValid stays false.
    const bool complete = framebuffer != 0 && width != 0 && height != 0 && CheckIsComplete(state);
    if (complete) {
        state->mFrameBufferName = framebuffer;
        state->mDepthBufferName = depth;
        state->mDrawableWidth = width;
        state->mDrawableHeight = height;
        // The clear happens while the new framebuffer is still bound, so the texture starts opaque
        // black.
        ClearToOpaqueBlack();
    }

    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, savedRenderbuffer);
    DiscardGLErrors();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    DiscardGLErrors();
    if (!complete) {
        DeleteRenderbuffer(depth);
        DeleteFramebuffer(framebuffer);
    }
    saved.Restore();
    return complete;
}

bool BeginRender(NSOGLTextureFBOState *state) {
    // The flag makes a nested BeginRender on the same state fail instead of overwriting mStateFBO.
    if (!IsValid(state) || state->mRecursionBlocker != 0) return false;
    state->mRecursionBlocker = 1;
    state->mStateFBO.Save();
    DiscardGLErrors();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, state->mFrameBufferName);
    // On a binding error false is returned but the flag stays set, so EndRender is still needed to
    // restore the saved state.
    const bool bound = glGetError() == GL_NO_ERROR;
    DiscardGLErrors();
    return bound;
}

bool IsRendering(const NSOGLTextureFBOState *state) {
    return IsValid(state) && state->mRecursionBlocker != 0;
}

GLint FrameBufferName(const NSOGLTextureFBOState *state) {
    // -1 stands for invalid because 0 names the window-system framebuffer.
    return IsValid(state) ? static_cast<GLint>(state->mFrameBufferName) : -1;
}

bool EndRender(NSOGLTextureFBOState *state, bool flush) {
    if (!IsValid(state)) return false;
    // Ending without a begin succeeds and restores nothing.
    if (state->mRecursionBlocker == 0) return true;
    state->mRecursionBlocker = 0;
    if (flush) {
        glFlushRenderAPPLE();
        DiscardGLErrors();
    }
    state->mStateFBO.Restore();
    return true;
}

bool Destruct(NSOGLTextureFBOState *state) {
    if (!IsValid(state)) return false;
    // A render in progress is ended without flushing, restoring the saved framebuffer before its
    // names are deleted.
    EndRender(state, false);
    const bool depthDeleted = DeleteRenderbuffer(state->mDepthBufferName);
    const bool framebufferDeleted = DeleteFramebuffer(state->mFrameBufferName);
    // Names are forgotten even when a deletion raised an error.
    Reset(state);
    return depthDeleted && framebufferDeleted;
}

// ---- drawable framebuffer -------------------------------------------------------------------

bool Construct(NSOGLDrawableFBOState *state, uint32_t width, uint32_t height) {
    if (state == nullptr) return false;
    if (HoldsName(state->mFrameBufferName) || HoldsName(state->mDepthBufferName) ||
        HoldsName(state->mRenderBufferName))
        Destruct(state);
    DiscardGLErrors();
    tagOpenGL_FBOState saved;
    saved.Save();
    Reset(state);
    const GLuint savedRenderbuffer = RenderbufferBinding();

    // A 24-bit depth and an RGBA8 colour renderbuffer of the same size are attached to one new
    // framebuffer.
    const GLuint depth = NewRenderbuffer(GL_DEPTH_COMPONENT24, width, height);
    const GLuint colour = NewRenderbuffer(GL_RGBA8, width, height);
    GLuint framebuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    DiscardGLErrors();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    DiscardGLErrors();
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
    DiscardGLErrors();
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
    DiscardGLErrors();

    const bool complete = framebuffer != 0 && width != 0 && height != 0 && CheckIsComplete(state);
    if (complete) {
        state->mFrameBufferName = framebuffer;
        state->mDepthBufferName = depth;
        state->mRenderBufferName = colour;
        state->mDrawableWidth = width;
        state->mDrawableHeight = height;
        // Runs with the new framebuffer still bound: it is cleared, and the viewport and matrices
        // are set for its size.
        ReshapeWithClearing(state);
    }

    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, savedRenderbuffer);
    DiscardGLErrors();
    if (!complete) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        DiscardGLErrors();
        DeleteRenderbuffer(depth);
        DeleteRenderbuffer(colour);
        DeleteFramebuffer(framebuffer);
    }
    saved.Restore();
    return complete;
}

bool BeginRenderAndSetup(NSOGLDrawableFBOState *state) {
    // Reshaping after each bind starts every pass cleared to opaque black with a
    // one-unit-per-pixel projection.
    if (!BeginRender(state)) return false;
    ReshapeWithClearing(state);
    return true;
}

bool EndRender(NSOGLDrawableFBOState *state, bool flush) {
    return EndRender(static_cast<NSOGLTextureFBOState *>(state), flush);
}

bool Destruct(NSOGLDrawableFBOState *state) {
    if (!IsValid(state)) return false;
    const bool depthDeleted = DeleteRenderbuffer(state->mDepthBufferName);
    const bool colourDeleted = DeleteRenderbuffer(state->mRenderBufferName);
    // The window-system framebuffer is bound before the framebuffer object is deleted.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    DiscardGLErrors();
    const bool framebufferDeleted = DeleteFramebuffer(state->mFrameBufferName);
    Reset(state);
    return depthDeleted && colourDeleted && framebufferDeleted;
}

}  // namespace NSOGLFrameBufferObjectState
