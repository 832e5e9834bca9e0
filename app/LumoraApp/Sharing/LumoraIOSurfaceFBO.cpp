/*
 * Draws the camera view's render buffer into a shared IOSurface as the texture class the sharing
 * queue builds for each surface. textureWithIOSurface makes and initialises a texture, and
 * initWithIOSurface ties it to the root sharing context. renderScene takes that context, locks it
 * with CGL, makes it current and runs the three steps: Begin binds the framebuffer, clears it and
 * sets up the view; Self draws the buffer as a quad; End closes the view and flushes. The context
 * pointer is read and replaced under its own mutex, and exceptions raised while drawing are
 * logged, not passed on.
 */
#include <LumoraApp/Sharing/LumoraIOSurfaceFBO.h>

#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>
#include <LumoraApp/FrameLoop/NSOGLTextureLayerPBuffer.h>
#include <LumoraApp/FrameLoop/NSUILumoraView.h>

#include <CocoaGL/NSOGLSharingContext.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <OpenGL/gl.h>

namespace drawable = category_protocol_NSOGLDrawable;

namespace {

// The CGL lock of a context for a scope, given back on every path.
class ContextLock {
public:
    // The lock is taken here and released in the destructor, so it is given back even when an
    // exception leaves renderScene's scope; copying is deleted so one lock is never released
    // twice.
    explicit ContextLock(CGLContextObj context) : mContext(context) { CGLLockContext(mContext); }
    ~ContextLock() { CGLUnlockContext(mContext); }
    ContextLock(const ContextLock &) = delete;
    ContextLock &operator=(const ContextLock &) = delete;

private:
    CGLContextObj mContext;
};

}  // namespace

std::shared_ptr<LumoraIOSurfaceFBO> LumoraIOSurfaceFBO::textureWithIOSurface(IOSurfaceRef surface) {
    if (surface == nullptr) return nullptr;
    auto texture = std::make_shared<LumoraIOSurfaceFBO>();
    texture->initWithIOSurface(surface);
    // The base initialiser can leave no surface or a zero texture name; such a texture is dropped
    // and the caller gets null instead of a texture that cannot render.
    if (texture->surface() == nullptr || texture->textureName() == 0) return nullptr;
    return texture;
}

void LumoraIOSurfaceFBO::registerTextureClass() {
    // The queue's factory goes through textureWithIOSurface, so a failed build reaches the queue
    // as null too.
    IOSurfaceServerTextureQueue::registerTextureClass(
        QString::fromLatin1(kTextureClassName),
        [](IOSurfaceRef surface) -> IOSurfaceSharingTextureRef { return textureWithIOSurface(surface); });
}

namespace {
// Registered when the program starts, so a sharing queue can name the class before launch.
[[maybe_unused]] const bool kTextureClassRegistered = (LumoraIOSurfaceFBO::registerTextureClass(), true);
}  // namespace

LumoraIOSurfaceFBO::LumoraIOSurfaceFBO() = default;
LumoraIOSurfaceFBO::~LumoraIOSurfaceFBO() = default;

void LumoraIOSurfaceFBO::initWithIOSurface(IOSurfaceRef surface) {
    NSOGLTextureIOSurfaceFBO::initWithIOSurface(surface, false);
    mShaderProgram.reset();
    setGlContext(glSharingContext());
    // Clearing is done only when the base initialiser kept a surface.
    if (this->surface() != nullptr) setSurfacePixelsInitialValue(0);
}

std::shared_ptr<NSOpenGLContext> LumoraIOSurfaceFBO::glContext() const {
    // The mutex guards only the pointer; the caller gets its own shared_ptr and keeps the context
    // alive after the lock is released.
    std::lock_guard<std::mutex> lock(mContextLock);
    return mGlContext;
}

void LumoraIOSurfaceFBO::setGlContext(std::shared_ptr<NSOpenGLContext> context) {
    std::lock_guard<std::mutex> lock(mContextLock);
    mGlContext = std::move(context);
}

std::shared_ptr<NSOpenGLContext> LumoraIOSurfaceFBO::glSharingContext() { return NSOGLSharingContext::rootSharingContext(); }

CGLContextObj LumoraIOSurfaceFBO::renderContext() const {
    const std::shared_ptr<NSOpenGLContext> context = glContext();
    return context ? context->CGLContextObj() : nullptr;
}

CGRect LumoraIOSurfaceFBO::renderBounds() const { return CGRectMake(0, 0, textureWidth(), textureHeight()); }

void LumoraIOSurfaceFBO::renderScene(bool flush) {
    // The context is held for the whole render, so it outlives a change of glContext meanwhile.
    const std::shared_ptr<NSOpenGLContext> context = glContext();
    CGLContextObj cgl = context ? context->CGLContextObj() : nullptr;
    // With no context, nothing is rendered and the surface keeps its previous pixels.
    if (cgl == nullptr) return;
    ContextLock locked(cgl);
    // Whether this thread had no current context beforehand; if so, the current context is cleared
    // again after the render, so the render context is not left current on it.
    const bool hadNone = CGLGetCurrentContext() == nullptr;
    {
        OpenGL::CGLContextState current(cgl);
        // Nested so that an exception from renderSceneSelf still lets renderSceneEnd unbind and
        // flush the framebuffer; one from Begin or End skips the remaining steps and is only
        // logged.
        try {
            renderSceneBegin();
            try {
                renderSceneSelf();
            } catch (const NSException &exception) {
                NSLog(QStringLiteral("LumoraIOSurfaceFBO::renderSceneSelf exception:%1").arg(exception.description()));
            }
            renderSceneEnd(flush);
        } catch (const NSException &exception) {
            NSLog(QStringLiteral("LumoraIOSurfaceFBO::renderScene exception:%1").arg(exception.description()));
        }
    }
    if (hadNone) CGLSetCurrentContext(nullptr);
}

void LumoraIOSurfaceFBO::renderSceneBegin() {
    beginRenderToFrameBuffer();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // The viewport covers the whole texture: a 1280 by 720 texture gives (0, 0, 1280, 720).
    glViewport(0, 0, GLsizei(textureWidth()), GLsizei(textureHeight()));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // Errors left by the setup are discarded so the ortho view starts with none pending.
    OpenGL::DiscardGLErrors();
    drawable::drawableOrthoCubeViewBegin(this, false);
}

void LumoraIOSurfaceFBO::renderSceneSelf() {
    NSUILumoraView *view = NSUILumoraView::sharedSingleton();
    LumoraRenderBuffer *buffer = view != nullptr ? view->lumoraBuffer() : nullptr;
    // With no view or no buffer, Begin and End still run, so the surface is cleared to transparent
    // black and flushed.
    if (buffer == nullptr) return;
    buffer->lock();
    // Unlocks on every exit from the draw, including an exception, which renderScene then logs.
    struct Unlock {
        LumoraRenderBuffer *buffer;
        ~Unlock() { buffer->unlock(); }
    } unlock{buffer};
    const NSOGLDrawableRect rect = drawable::drawableRectFromRenderBoundsRect(this, renderBounds());
    const NSOGLBorrowedRendererTexture texture(*buffer);
    drawable::drawableDrawQuadTexture(this, rect, &texture);
}

bool LumoraIOSurfaceFBO::renderSceneEnd(bool flush) {
    // The ortho view is closed before the framebuffer is ended, the reverse of the order in
    // renderSceneBegin.
    drawable::drawableOrthoCubeViewEnd(this);
    const bool ended = endRenderToFrameBuffer(flush);
    if (flush) glFlush();
    OpenGL::DiscardGLErrors();
    return ended;
}
