/*
 * Scopes that make a CGL context current and put the earlier one back, a subclass that also holds
 * the context's CGL lock, a save and restore of the framebuffer binding and viewport, and the
 * cached pixel formats of the main display. Construct retains the previously current context
 * before switching, and Destruct switches back to it. The lock scope ends any scope it already
 * holds, unlocking, before it begins a new one, and it locks only a context it made current. Each
 * pixel format is chosen once, at its first call, and kept for the life of the process.
 */
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>

#include <vector>

namespace OpenGL {

void DiscardGLErrors() {
    // Bounded: a lost context may keep answering an error.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// ---- CGLContextState ------------------------------------------------------------------------

CGLContextState::CGLContextState() { CGLContextState::Construct(CGLGetCurrentContext()); }

CGLContextState::CGLContextState(CGLContextObj context) { CGLContextState::Construct(context); }

CGLContextState::CGLContextState(NSOpenGLContext *context) {
    CGLContextState::Construct(context != nullptr ? context->CGLContextObj() : nullptr);
}

// In a CGLContextStateLock its own destructor has already run Destruct, so this call finds
// mPrevious empty and changes nothing.
CGLContextState::~CGLContextState() { CGLContextState::Destruct(); }

void CGLContextState::Construct(CGLContextObj context) {
    // Starting a new scope on a live one first restores that scope's previous context, so a later
    // Destruct unwinds to the original current context rather than the intermediate one.
    if (mContext != nullptr) CGLContextState::Destruct();
    mContext = nullptr;
    mPrevious.reset();
    if (context == nullptr) return;
    // Held: the thread's own reference goes when another context becomes current, and it may
    // be the last one (an owner let the context go while it was current here).
    mPrevious = CFHolder<CGLContextObj>::retain(CGLGetCurrentContext());
    mContext = context;
    CGLSetCurrentContext(context);
}

void CGLContextState::Destruct() {
    // Only a held previous context is set; CGLSetCurrentContext is never called with null here.
    if (mPrevious) CGLSetCurrentContext(mPrevious.get());
    mContext = nullptr;
    mPrevious.reset();
}

// ---- CGLContextStateLock --------------------------------------------------------------------

CGLContextStateLock::CGLContextStateLock() : CGLContextState(Deferred{}) {
    // The Deferred base constructor does nothing, so the context is made current once, by this
    // class's Construct, and locked.
    CGLContextStateLock::Construct(CGLGetCurrentContext());
}

CGLContextStateLock::CGLContextStateLock(CGLContextObj context) : CGLContextState(Deferred{}) {
    CGLContextStateLock::Construct(context);
}

CGLContextStateLock::CGLContextStateLock(NSOpenGLContext *context) : CGLContextState(Deferred{}) {
    CGLContextStateLock::Construct(context != nullptr ? context->CGLContextObj() : nullptr);
}

CGLContextStateLock::~CGLContextStateLock() { CGLContextStateLock::Destruct(); }

void CGLContextStateLock::Construct(CGLContextObj context) {
    CGLContextStateLock::Destruct();  // a scope already held ends first, unlocking
    CGLContextState::Construct(context);
    // mLocked records whether the lock was taken, so Destruct unlocks only after a success; a
    // failed lock leaves the context current but unlocked.
    if (mContext != nullptr) mLocked = CGLLockContext(mContext) == kCGLNoError;
}

void CGLContextStateLock::Destruct() {
    // Unlocks while mContext still names the context; the base Destruct clears it.
    if (mLocked && mContext != nullptr) CGLUnlockContext(mContext);
    mLocked = false;
    CGLContextState::Destruct();
}

}  // namespace OpenGL

// ---- tagOpenGL_FBOState ---------------------------------------------------------------------

void tagOpenGL_FBOState::Save() {
    // Zeroed first: a failed query writes nothing, and 0 then restores the window system's
    // framebuffer.
    mSaveFrameBufferObject = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &mSaveFrameBufferObject);
    OpenGL::DiscardGLErrors();
    glGetIntegerv(GL_VIEWPORT, mSaveViewPort);
    OpenGL::DiscardGLErrors();
}

void tagOpenGL_FBOState::Restore() const {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(mSaveFrameBufferObject));
    OpenGL::DiscardGLErrors();
    glViewport(mSaveViewPort[0], mSaveViewPort[1], mSaveViewPort[2], mSaveViewPort[3]);
    OpenGL::DiscardGLErrors();
}

namespace Apple_CGL {

CGLPixelFormatObj ChoosePixelFormat(CGDirectDisplayID display, int kind) {
    std::vector<CGLPixelFormatAttribute> attributes = {
        kCGLPFANoRecovery, kCGLPFAAccelerated, kCGLPFADoubleBuffer, kCGLPFABackingStore,
        kCGLPFAColorSize,  CGLPixelFormatAttribute(24), kCGLPFAAlphaSize, CGLPixelFormatAttribute(8),
        kCGLPFADepthSize,  CGLPixelFormatAttribute(8)};
    // Kind 0 (window) gets no display mask; kinds 2 and 3 limit the format to the renderers of the
    // given display.
    if (kind != kPixelFormatWindow) {
        attributes.push_back(kCGLPFADisplayMask);
        attributes.push_back(static_cast<CGLPixelFormatAttribute>(CGDisplayIDToOpenGLDisplayMask(display)));
    }
    if (kind == kPixelFormatPBuffer) attributes.push_back(kCGLPFAPBuffer);
    // The attribute list ends with a zero entry, which CGLChoosePixelFormat requires.
    attributes.push_back(static_cast<CGLPixelFormatAttribute>(0));

    CGLPixelFormatObj format = nullptr;
    GLint count = 0;
    // The returned error and the count are not used: a failed or unmatched choice leaves format
    // null.
    CGLChoosePixelFormat(attributes.data(), &format, &count);
    return format;
}

CGLPixelFormatObj PixelFormatWindow() {
    // A function-local static, initialised once even when threads race and never released; a null
    // result is kept too, so a failed choice is not retried.
    static const CGLPixelFormatObj format = ChoosePixelFormat(CGMainDisplayID(), kPixelFormatWindow);
    return format;
}

CGLPixelFormatObj PixelFormatDisplay() {
    static const CGLPixelFormatObj format = ChoosePixelFormat(CGMainDisplayID(), kPixelFormatDisplay);
    return format;
}

CGLPixelFormatObj PixelFormatPBuffer() {
    static const CGLPixelFormatObj format = ChoosePixelFormat(CGMainDisplayID(), kPixelFormatPBuffer);
    return format;
}

}  // namespace Apple_CGL
