/*
 * Forwards every composition call to a shared NSOGLQCRendererState fetched under a lock, so each
 * call works on one snapshot of the state even if another thread swaps it; a missing state answers
 * false, null or default arguments. The renderer is the state's delegate: the state asks it for
 * the pixel-buffer context and pixel format, and calls back to clear and to render the first frame
 * through textureUpdateWithTime. Rendering runs under a scoped current-context switch, and
 * textureImage wraps the pixel buffer's texture for Core Image. An initialiser must run before any
 * call does more than answer false.
 */
#include <CocoaQZ/QuartzCore/NSOGLQCRendererPBuffer.h>

#include <CocoaGL/NSOGLSharingContext.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>

#include <CoreGraphics/CGColorSpace.h>
#include <OpenGL/glext.h>

NSOGLQCRendererPBuffer::NSOGLQCRendererPBuffer() = default;

// The state is shared and may outlive this object through copies handed out by rendererState, so
// the composition is closed and the delegate pointer cleared before the reference is dropped;
// without clearing it, a later open or clear on that state would call back into a destroyed
// renderer.
NSOGLQCRendererPBuffer::~NSOGLQCRendererPBuffer() {
    closeComposition(true);
    if (const auto state = rendererState()) state->setDelegate(nullptr);
    setRendererState(nullptr);
}

// ---- Creation ------------------------------------------------------------------------------

bool NSOGLQCRendererPBuffer::initWithTextureTarget(GLenum target, GLuint width, GLuint height,
                                                   std::shared_ptr<NSOpenGLContext> openGLContext) {
    // The context is moved into the base, which holds it from here; the state is made only after
    // the base accepts the arguments, so a refused init leaves no state and every later call
    // answers false.
    if (!NSOGLPBufferRendererBase::initWithTextureTarget(target, width, height, std::move(openGLContext))) return false;
    setRendererState(std::make_shared<NSOGLQCRendererState>(this));
    // Starts from cleared pixels, so the texture shows nothing until a composition opens and
    // renders.
    clearDrawablePixels();
    return true;
}

bool NSOGLQCRendererPBuffer::initWithCompositionPath(const std::string &path, GLenum target, GLuint width,
                                                     GLuint height, std::shared_ptr<NSOpenGLContext> openGLContext) {
    // A failed open does not fail the init: the result of openCompositionPath is dropped and only
    // the base's answer counts.
    if (!initWithTextureTarget(target, width, height, std::move(openGLContext))) return false;
    if (!path.empty()) openCompositionPath(path);
    return true;
}

bool NSOGLQCRendererPBuffer::initWithTextureTarget(GLenum target, GLuint width, GLuint height) {
    // Both short forms use the root sharing context, so the texture can be drawn by any context
    // that shares with it.
    return initWithTextureTarget(target, width, height, NSOGLSharingContext::rootSharingContext());
}

bool NSOGLQCRendererPBuffer::initWithCompositionPath(const std::string &path, GLenum target, GLuint width,
                                                     GLuint height) {
    return initWithCompositionPath(path, target, width, height, NSOGLSharingContext::rootSharingContext());
}

// ---- The composition -----------------------------------------------------------------------

bool NSOGLQCRendererPBuffer::openCompositionObject(QCCompositionRef composition) {
    const auto state = rendererState();
    return state && state->openCompositionObject(std::move(composition));
}

bool NSOGLQCRendererPBuffer::openCompositionComposition(QCCompositionRef composition) {
    const auto state = rendererState();
    return state && state->openCompositionComposition(std::move(composition));
}

bool NSOGLQCRendererPBuffer::openCompositionData(CFDataRef data) {
    // Null data and data that does not parse both reach the state as a null composition, which the
    // state answers with its current open status without closing anything.
    return openCompositionComposition(data ? QCComposition::compositionWithData(data) : nullptr);
}

bool NSOGLQCRendererPBuffer::openCompositionPath(const std::string &path) {
    // Closes and clears here before the state's own open, which closes and force-clears again
    // before reading the file.
    closeComposition(false);
    clearDrawablePixels();
    const auto state = rendererState();
    return state && state->openCompositionPath(path);
}

void NSOGLQCRendererPBuffer::closeComposition() { closeComposition(true); }

void NSOGLQCRendererPBuffer::closeComposition(bool) {
    if (const auto state = rendererState()) state->closeComposition();
}

bool NSOGLQCRendererPBuffer::isCompositionOpen() const {
    const auto state = rendererState();
    return state && state->isCompositionOpen();
}

bool NSOGLQCRendererPBuffer::hasInputKey(const std::string &key) const {
    const auto state = rendererState();
    return state && state->hasInputKey(key);
}

bool NSOGLQCRendererPBuffer::setValue(const QCValue &value, const std::string &key) {
    const auto state = rendererState();
    return state && state->setValue(value, key);
}

std::shared_ptr<QCRenderer> NSOGLQCRendererPBuffer::renderer() const {
    const auto state = rendererState();
    return state ? state->renderer() : nullptr;
}

NSOGLQCRendererInputKeys NSOGLQCRendererPBuffer::rendererInputKeys() const {
    const auto state = rendererState();
    return state ? state->rendererInputKeys() : nullptr;
}

QCRenderArguments NSOGLQCRendererPBuffer::rendererArguments() const {
    const auto state = rendererState();
    return state ? state->rendererArguments() : QCRenderArguments();
}

void NSOGLQCRendererPBuffer::setRendererArguments(const QCRenderArguments &arguments) {
    if (const auto state = rendererState()) state->setRendererArguments(arguments);
}

std::shared_ptr<NSOGLQCRendererState> NSOGLQCRendererPBuffer::rendererState() const {
    // Returns a copy of the shared pointer taken under the lock, so the caller keeps the state
    // alive for the whole call even if setRendererState replaces it meanwhile.
    std::lock_guard<std::mutex> guard(mStateLock);
    return mRendererState;
}

void NSOGLQCRendererPBuffer::setRendererState(std::shared_ptr<NSOGLQCRendererState> rendererState) {
    std::shared_ptr<NSOGLQCRendererState> old;
    {
        std::lock_guard<std::mutex> guard(mStateLock);
        // The previous state is held in old until the function returns, so its destructor, which
        // closes its composition, runs after the lock is released.
        old = std::exchange(mRendererState, std::move(rendererState));
    }
}

// ---- Rendering -----------------------------------------------------------------------------

bool NSOGLQCRendererPBuffer::renderSceneForTime(double seconds) {
    const auto state = rendererState();
    // Fails before touching any context when no state exists or no composition is open.
    if (!state || !state->isCompositionOpen()) return false;
    const std::shared_ptr<NSOpenGLContext> context = pixelBufferContext();
    if (!context) return false;
    // Makes the pixel-buffer context current for this scope and puts the caller's context back
    // when the scope ends, also when an exception passes.
    const OpenGL::CGLContextState scope(context.get());
    // A render on whatever else is current would draw somewhere else, or nowhere.
    if (CGLGetCurrentContext() != context->CGLContextObj()) return false;
    // Clears only when rendererClearDrawable asks for it; otherwise the new frame is drawn over
    // the previous pixels.
    if (rendererClearDrawable()) clearDrawablePixels();
    return state->renderStateForTime(seconds);
}

CIImageRef NSOGLQCRendererPBuffer::textureImage() {
    const GLuint width = textureWidth(), height = textureHeight();
    // Made with a Create call and adopted, so the color space is released on every return.
    const auto colorSpace = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGBLinear));
    if (!colorSpace) return nullptr;
    CIImageRef image;
    // Core Image reads rectangle textures only.
    if (textureName() != 0 && width > 0 && height > 0 && textureTarget() == GL_TEXTURE_RECTANGLE_ARB) {
        const std::shared_ptr<NSOpenGLContext> sharing = sharingContext();
        // The image is made with the sharing context current, so it belongs to the share group
        // that readers draw from.
        const OpenGL::CGLContextState scope(sharing.get());
        image = CIImage::imageWithTexture(textureName(), CGSizeMake(width, height), flipVertical(), colorSpace.get());
    }
    return image;
}

bool NSOGLQCRendererPBuffer::lastFrameOpaque() const {
    // The renderer comes through the locked state snapshot; no state or no open composition gives
    // false.
    const std::shared_ptr<QCRenderer> composition = renderer();
    return composition != nullptr && composition->lastFrameOpaque();
}

// ---- NSOGLQCRendererStateDelegate ----------------------------------------------------------

std::shared_ptr<NSOpenGLContext> NSOGLQCRendererPBuffer::rendererOpenGLContext() { return pixelBufferContext(); }

std::shared_ptr<NSOpenGLPixelFormat> NSOGLQCRendererPBuffer::rendererOpenGLPixelFormat() { return pixelFormat(); }

void NSOGLQCRendererPBuffer::rendererStateRendererInitialize(NSOGLQCRendererState *, bool flag) {
    // Called by the state once a composition has opened: clears with the state's flag (true from
    // rendererInitialize), then textureUpdateWithTime(0.0) renders at time zero, so the texture
    // holds a first frame before any update.
    clearDrawablePixels(flag);
    textureUpdateWithTime(0.0);
}

void NSOGLQCRendererPBuffer::rendererStateClearDrawablePixels(NSOGLQCRendererState *, bool force) {
    clearDrawablePixels(force);
}
