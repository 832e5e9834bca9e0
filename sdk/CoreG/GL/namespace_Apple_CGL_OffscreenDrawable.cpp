/*
 * Offscreen OpenGL drawing over a retained CGL context, plus a variant that renders into a
 * framebuffer object with 24-bit depth and RGBA8 colour renderbuffers. Construct sets the pixel
 * size and creates the context. BeginDrawing makes it current (the variant also binds its
 * framebuffer), Viewport maps one unit to one pixel, and FlushAndUnlock flushes and unlocks. The
 * variant's Flush unbinds to framebuffer 0 after flushing, which DeleteBuffers relies on before
 * deleting the framebuffer. GL errors are discarded after each group of calls. SharedContext hands
 * out the context of one process-wide 256 x 256 framebuffer drawable.
 */
#include <CoreG/GL/namespace_Apple_CGL_OffscreenDrawable.h>

#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <OpenGL/glu.h>

namespace Apple_CGL {

namespace {

// A size in whole pixels: truncated, negative and NaN giving 0, kept within GLsizei.
uint32_t Pixels(float size) {
    // The negated test also catches NaN; 0.5 and NaN both give 0.
    if (!(size >= 1.0f)) return 0;
    // For example, 3e9 gives 0x7FFFFFFF.
    if (size >= 2147483647.0f) return 0x7FFFFFFFu;
    return static_cast<uint32_t>(size);
}

}  // namespace

// ---- OffscreenDrawable ----------------------------------------------------------------------

OffscreenDrawable::~OffscreenDrawable() { ReleaseContext(); }

void OffscreenDrawable::SetContext(CGLContextObj context) {
    auto held = CFHolder<CGLContextObj>::retain(context);  // first, in case it is the held one
    // When the old context is current on this thread, it stops being current before its reference
    // is replaced.
    if (mContext && CGLGetCurrentContext() == mContext.get()) CGLSetCurrentContext(nullptr);
    mContext = std::move(held);
}

bool OffscreenDrawable::Construct(float width, float height, CGLContextObj share, CGLPixelFormatObj pixelFormat) {
    mWidth = Pixels(width);
    mHeight = Pixels(height);
    // The size is kept even when this fails. A missing format falls back to PixelFormatWindow, and
    // when that is null too the answer is false.
    if (pixelFormat == nullptr) pixelFormat = PixelFormatWindow();
    CFHolder<CGLContextObj> context;
    if (pixelFormat == nullptr || CGLCreateContext(pixelFormat, share, context.put()) != kCGLNoError) return false;
    SetContext(context.get());  // the drawable holds its own reference
    return bool(mContext);
}

// The answer is false without a context, or when CGLSetCurrentContext fails.
bool OffscreenDrawable::MakeCurrent() {
    return mContext && CGLSetCurrentContext(mContext.get()) == kCGLNoError;
}

bool OffscreenDrawable::BeginDrawing(bool clear) {
    if (!mContext) return false;
    const bool current = MakeCurrent();
    if (current && clear) Clear(0.0f, 0.0f, 0.0f, 1.0f);
    return current;
}

// Nothing is flushed unless a flush is asked for and this context is current on the calling
// thread.
bool OffscreenDrawable::Flush(bool flush) {
    if (!flush || !mContext || CGLGetCurrentContext() != mContext.get()) return false;
    glFlush();
    OpenGL::DiscardGLErrors();
    return true;
}

void OffscreenDrawable::Clear(float red, float green, float blue, float alpha) {
    glClearColor(red, green, blue, alpha);
    OpenGL::DiscardGLErrors();
    glClear(GL_COLOR_BUFFER_BIT);
    OpenGL::DiscardGLErrors();
    // The depth buffer is cleared as well, to the context's current clear depth.
    glClear(GL_DEPTH_BUFFER_BIT);
    OpenGL::DiscardGLErrors();
}

void OffscreenDrawable::Viewport(bool clear) {
    // This does nothing unless the context is current. For 640 x 480, x runs 0..640 and y 0..480,
    // origin at the bottom left.
    if (!mContext || CGLGetCurrentContext() != mContext.get()) return;
    const auto width = static_cast<GLsizei>(mWidth);
    const auto height = static_cast<GLsizei>(mHeight);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    OpenGL::DiscardGLErrors();
    if (clear) Clear(0.0f, 0.0f, 0.0f, 1.0f);
}

bool OffscreenDrawable::FlushAndUnlock(bool flush) {
    const bool flushed = Flush(flush);
    // The context is unlocked even when nothing was flushed; the answer is Flush's.
    if (mContext) CGLUnlockContext(mContext.get());
    return flushed;
}

// ---- OffscreenDrawableFBO -------------------------------------------------------------------

OffscreenDrawableFBO::OffscreenDrawableFBO(float width, float height) { Construct(width, height, nullptr, nullptr); }

// The buffers go first because DeleteBuffers needs mContext to make the context current.
OffscreenDrawableFBO::~OffscreenDrawableFBO() {
    DeleteBuffers();
    ReleaseContext();
}

// The renderbuffers are deleted, then the framebuffer is unbound through Flush, then the
// framebuffer is deleted. The names are reset so that a later construction or the destructor does
// not delete them again.
void OffscreenDrawableFBO::DeleteBuffers() {
    if (!mContext) return;
    const OpenGL::CGLContextState scope(mContext.get());  // the caller's context comes back after
    if (mColorBuffer != kNone) glDeleteRenderbuffersEXT(1, &mColorBuffer);
    if (mDepthBuffer != kNone) glDeleteRenderbuffersEXT(1, &mDepthBuffer);
    OpenGL::DiscardGLErrors();
    Flush(true);  // binds the window system's framebuffer
    if (mFramebuffer != kNone) glDeleteFramebuffersEXT(1, &mFramebuffer);
    OpenGL::DiscardGLErrors();
    mFramebuffer = mColorBuffer = mDepthBuffer = kNone;
}

bool OffscreenDrawableFBO::Construct(float width, float height, CGLContextObj share, CGLPixelFormatObj pixelFormat) {
    DeleteBuffers();  // of an earlier construction
    if (!OffscreenDrawable::Construct(width, height, share, pixelFormat)) return false;
    // The GL calls below go to the new context.
    MakeCurrent();
    const auto pixelsWide = static_cast<GLsizei>(mWidth);
    const auto pixelsHigh = static_cast<GLsizei>(mHeight);

    glGenRenderbuffersEXT(1, &mDepthBuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, mDepthBuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, pixelsWide, pixelsHigh);
    OpenGL::DiscardGLErrors();

    glGenRenderbuffersEXT(1, &mColorBuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, mColorBuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, pixelsWide, pixelsHigh);
    OpenGL::DiscardGLErrors();

    glGenFramebuffersEXT(1, &mFramebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, mFramebuffer);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, mColorBuffer);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, mDepthBuffer);
    OpenGL::DiscardGLErrors();

    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    OpenGL::DiscardGLErrors();
    // An incomplete framebuffer answers false. Its names stay set and are deleted by the next
    // Construct or by the destructor.
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) return false;
    if (!BeginDrawing(false)) return false;
    Viewport(true);
    return true;
}

bool OffscreenDrawableFBO::BeginDrawing(bool clear) {
    // The base is called without clearing so that any clear happens after the bind, on the
    // framebuffer object rather than the window's.
    if (!OffscreenDrawable::BeginDrawing(false)) return false;
    if (mFramebuffer == kNone) return false;  // binding an unused name would make a new, empty one
    // Earlier errors are discarded so that glGetError below reflects only the bind.
    OpenGL::DiscardGLErrors();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, mFramebuffer);
    const bool bound = glGetError() == GL_NO_ERROR;
    OpenGL::DiscardGLErrors();
    if (clear) Clear(0.0f, 0.0f, 0.0f, 1.0f);
    return bound;
}

bool OffscreenDrawableFBO::Flush(bool flush) {
    // This can leave this context current in place of the caller's. Unbinding afterwards sends
    // later drawing to the default framebuffer.
    if (mContext && CGLGetCurrentContext() != mContext.get()) MakeCurrent();
    const bool flushed = OffscreenDrawable::Flush(flush);
    if (mContext && CGLGetCurrentContext() == mContext.get()) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        OpenGL::DiscardGLErrors();
    }
    return flushed;
}

CGLContextObj OffscreenDrawableFBO::SharedContext() {
    // Made once, by the first caller (a thread-safe static), and never destroyed, like the
    // EGL display: its destructor would make the context current from the exit handlers,
    // after the thread's own GL teardown. The process's end frees what it holds.
    static OffscreenDrawableFBO *const drawable = new OffscreenDrawableFBO;
    // The lambda runs once. Construct makes the new context current, so the caller's context is
    // saved and restored; a failure is never retried, and nullptr is returned from then on.
    static const bool constructed = [] {
        const auto previous = CFHolder<CGLContextObj>::retain(CGLGetCurrentContext());
        const bool made = drawable->Construct(256.0f, 256.0f, nullptr, nullptr);
        CGLSetCurrentContext(previous.get());
        return made;
    }();
    return constructed ? drawable->GetContext() : nullptr;
}

bool OffscreenDrawableFBO::HasFramebufferObjectExtension() {
    // Without a usable answer from glGetString (as when no context is current) the answer is
    // false.
    const GLubyte *extensions = glGetString(GL_EXTENSIONS);
    OpenGL::DiscardGLErrors();
    return extensions != nullptr &&
           gluCheckExtension(reinterpret_cast<const GLubyte *>("GL_EXT_framebuffer_object"), extensions);
}

}  // namespace Apple_CGL
