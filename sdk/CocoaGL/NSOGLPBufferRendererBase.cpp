/*
 * Renders into a private pixel buffer through a CGL context of its own that shares objects with a
 * given context, then makes each frame available as a texture in that sharing context.
 * initWithTextureTarget checks the target and size, makes the render lock, the pixel format, the
 * shared context, the pixel buffer and the texture name. textureUpdate draws a frame into the
 * pixel buffer and marks it as waiting; updateTextureInTextureSharingContext then consumes that
 * mark and either hands out the pixel buffer's own texture or copies the frame into the renderer's
 * texture. Locks are always taken in the same order: a context's CGL lock outside, the render lock
 * inside. Properties are read and swapped under a separate mutex, so each caller works on its own
 * reference.
 */
#include <CocoaGL/NSOGLPBufferRendererBase.h>

#include <CocoaGL/NSOGLSharingContext.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <OpenGL/CGLHolder.h>

#include <OpenGL/glext.h>

#include <utility>

namespace {

// Holds a render lock (none: nothing) for a scope.
class RenderLockScope {
public:
    // The lock is kept by shared pointer, so a concurrent setRenderLock(nullptr) cannot destroy it
    // while this scope holds it.
    explicit RenderLockScope(std::shared_ptr<NSOGLRecursiveLock> lock) : mLock(std::move(lock)) {
        if (mLock != nullptr) mLock->lock();
    }
    ~RenderLockScope() {
        if (mLock != nullptr) mLock->unlock();
    }
    RenderLockScope(const RenderLockScope &) = delete;
    RenderLockScope &operator=(const RenderLockScope &) = delete;

private:
    std::shared_ptr<NSOGLRecursiveLock> mLock;
};

// Only these two targets pass; initWithTextureTarget fails for any other.
bool IsAcceptedTarget(GLenum target) { return target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE_ARB; }

// Any target other than GL_TEXTURE_2D queries the rectangle binding, so callers pass only the
// accepted targets.
GLenum BindingQuery(GLenum target) {
    return target == GL_TEXTURE_2D ? GLenum(GL_TEXTURE_BINDING_2D) : GLenum(GL_TEXTURE_BINDING_RECTANGLE_ARB);
}

}  // namespace

NSOGLPBufferRendererBase::NSOGLPBufferRendererBase() = default;

NSOGLPBufferRendererBase::~NSOGLPBufferRendererBase() {
    // Copies are taken before the properties are cleared, so the context and the lock outlive the
    // scope below.
    const std::shared_ptr<NSOpenGLContext> sharing = sharingContext();
    const std::shared_ptr<NSOGLRecursiveLock> renderLock = this->renderLock();
    {
        const OpenGL::CGLContextStateLock scope(sharing.get());
        const RenderLockScope guard(renderLock);
        // The context lets go of the pixel buffer only when the renderer's clear-drawable flag is
        // set.
        if (const auto context = pixelBufferContext(); context != nullptr && mRendererClearDrawable)
            context->clearDrawable();
        setPixelBufferContext(nullptr);
        mSampledTextureName = 0;
        setPrivatePixelBuffer(nullptr);
        setPixelFormat(nullptr);
        setSharingContext(nullptr);
        // The texture is deleted only if a sharing context existed and some context is current;
        // otherwise the name is dropped with no GL call.
        if (mTextureName != 0 && sharing != nullptr && CGLGetCurrentContext() != nullptr) {
            glDeleteTextures(1, &mTextureName);
            OpenGL::DiscardGLErrors();
        }
        mTextureName = 0;
    }
    // The render lock is cleared only after the guard has unlocked it.
    setRenderLock(nullptr);
}

// ---- Creation ------------------------------------------------------------------------------

bool NSOGLPBufferRendererBase::initWithTextureTarget(GLenum target, GLuint width, GLuint height,
                                                     std::shared_ptr<NSOpenGLContext> openGLContext) {
    const OpenGL::CGLContextStateLock scope(openGLContext.get());
    // Leftover errors are discarded so they are not taken for errors of the calls that follow.
    if (openGLContext != nullptr && CGLGetCurrentContext() != nullptr) OpenGL::DiscardGLErrors();
    // Checked before any state is set: a 15-pixel width, a GL_TEXTURE_3D target or a null context
    // returns false and leaves the object untouched.
    if (!IsAcceptedTarget(target) || width < 16 || height < 16 || openGLContext == nullptr) return false;

    setRenderLock(std::make_shared<NSOGLRecursiveLock>());
    mRendererClearDrawable = false;
    mTextureTarget = target;
    mTextureUpdateNeeded = true;

    const std::shared_ptr<NSOpenGLPixelFormat> format = defaultSharedPixelFormat();
    setPixelFormat(format);
    setSharingContext(openGLContext);
    // Without a pixel format the call still succeeds, but there is no pixel buffer context, so
    // later updates return false.
    if (format == nullptr) return true;

    CFHolder<CGLContextObj> context;
    // A context that cannot be created also ends in success with no pixel buffer context.
    if (CGLCreateContext(format->CGLPixelFormatObj(), openGLContext->CGLContextObj(), context.put()) != kCGLNoError ||
        !context)
        return true;
    setPixelBufferContext(std::make_shared<NSOpenGLContext>(context.get()));  // it holds its own reference

    // The texture name is made only when the pixel buffer exists and a context is current;
    // otherwise it stays 0 and initTextureParameters does nothing.
    if (createOrUpdatePixelBuffer(NSMakeSize(width, height)) && CGLGetCurrentContext() != nullptr) {
        glGenTextures(1, &mTextureName);
        OpenGL::DiscardGLErrors();
        initTextureParameters();
    }
    // Forced, because the clear-drawable flag was just set to false and would otherwise skip the
    // first clear.
    clearDrawablePixels(true);
    return true;
}

bool NSOGLPBufferRendererBase::initWithTextureTarget(GLenum target, GLuint width, GLuint height) {
    return initWithTextureTarget(target, width, height, sharingTextureContext());
}

std::shared_ptr<NSOpenGLContext> NSOGLPBufferRendererBase::sharingTextureContext() {
    return NSOGLSharingContext::rootSharingContext();
}

// The pixel format shared by the class, taken from the sharing context's defaults.
std::shared_ptr<NSOpenGLPixelFormat> NSOGLPBufferRendererBase::classDefaultSharedPixelFormat() {
    return NSOGLSharingContext::defaultSharedPixelFormat(true);
}

// The per-object format that initWithTextureTarget uses; here it is the class default.
std::shared_ptr<NSOpenGLPixelFormat> NSOGLPBufferRendererBase::defaultSharedPixelFormat() const {
    return classDefaultSharedPixelFormat();
}

// ---- Hooks ---------------------------------------------------------------------------------

bool NSOGLPBufferRendererBase::renderSceneForTime(double) {
    // The base scene only clears (when the clear-drawable flag is set) and still reports a frame,
    // so the update chain copies it.
    clearDrawablePixels();
    return true;
}

void NSOGLPBufferRendererBase::clearDrawablePixels() { clearDrawablePixels(false); }

void NSOGLPBufferRendererBase::clearDrawablePixels(bool force) {
    // Without force this clears only when the renderer's clear-drawable flag is set.
    if (!mRendererClearDrawable && !force) return;
    const std::shared_ptr<NSOpenGLContext> context = pixelBufferContext();
    if (context == nullptr) return;
    const OpenGL::CGLContextStateLock scope(context.get());
    const RenderLockScope guard(renderLock());
    // Clears only when the pixel buffer context is the one now current, so no other context's
    // drawable is cleared.
    if (privatePixelBuffer() == nullptr || CGLGetCurrentContext() != context->CGLContextObj()) return;
    GLfloat saved[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, saved);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The caller's clear colour is restored, so the transparent black stays local to this call.
    glClearColor(saved[0], saved[1], saved[2], saved[3]);
    OpenGL::DiscardGLErrors();
}

// ---- Update chain --------------------------------------------------------------------------

bool NSOGLPBufferRendererBase::textureUpdateWithTime(double seconds) { return textureUpdate(QVariant(seconds)); }

bool NSOGLPBufferRendererBase::updateTexture(double seconds) { return textureUpdate(QVariant(seconds)); }

bool NSOGLPBufferRendererBase::textureUpdate() { return textureUpdate(QVariant()); }

bool NSOGLPBufferRendererBase::textureUpdate(const QVariant &time) {
    // An invalid or null time renders at 0 seconds.
    const double seconds = time.isValid() && !time.isNull() ? time.toDouble() : 0.0;
    bool rendered = false;
    {
        const std::shared_ptr<NSOpenGLContext> context = pixelBufferContext();
        // The context's CGL lock first, the render lock inside it (given back first). Both,
        // and the previous context, are given back when the scene throws.
        const OpenGL::CGLContextStateLock scope(context.get());
        const RenderLockScope guard(renderLock());
        // Reset before the checks, so a frame still waiting is dropped when this call returns
        // false.
        mTextureUpdateNeeded = false;
        if (context == nullptr || CGLGetCurrentContext() != context->CGLContextObj()) return false;
        // After the sharing context moves to another virtual screen, a new pixel buffer of the
        // same size is made; setPixelBuffer attaches it on the sharing context's current screen.
        if (!pixelBufferContextHasSameVirtualScreenAsSharingContext()) {
            if (const auto old = privatePixelBuffer(); old != nullptr)
                createOrUpdatePixelBuffer(NSMakeSize(old->pixelsWide(), old->pixelsHigh()));
        }
        // The scene runs only once the two contexts are on the same screen.
        if (privatePixelBuffer() != nullptr && pixelBufferContextHasSameVirtualScreenAsSharingContext()) {
            rendered = renderSceneForTime(seconds);
            if (rendered) {
                // Flushes the frame into the pixel buffer before it is marked as waiting for the
                // texture update.
                glFlushRenderAPPLE();
                OpenGL::DiscardGLErrors();
                mTextureUpdateNeeded = true;
            }
        }
    }
    // The frame is copied after the render lock has been given back; the update takes it
    // again and copies whatever frame waits then (this one or a newer one of another thread).
    if (rendered) updateTextureInTextureSharingContext();
    return rendered;
}

bool NSOGLPBufferRendererBase::updateTextureInTextureSharingContext() {
    const std::shared_ptr<NSOpenGLContext> sharing = sharingContext();
    if (sharing == nullptr) return false;
    const OpenGL::CGLContextStateLock scope(sharing.get());
    const RenderLockScope guard(renderLock());
    // Cleared before the copy, under the lock: a frame drawn after this point sets it again
    // and is copied by the update that follows its rendering.
    if (!mTextureUpdateNeeded.exchange(false)) return false;
    // With another context current the waiting frame is consumed without being copied.
    if (CGLGetCurrentContext() != sharing->CGLContextObj()) return false;
    const std::shared_ptr<NSOpenGLPixelBuffer> pixelBuffer = privatePixelBuffer();
    // Only when the renderer samples the pixel buffer directly and the buffer has no mipmap levels
    // above 0.
    if (rendererSamplesPixelBuffer() && pixelBuffer != nullptr && pixelBuffer->textureMaxMipMapLevel() == 0) {
        // The frame is in the pixel buffer's texture already: it is handed out as it is, with
        // the sampling parameters of the renderer's own texture.
        const GLuint texture = sharing->textureOfPixelBuffer(pixelBuffer.get());
        if (texture != 0) {
            // Parameters are set only when the handed-out texture name changes, not on every
            // frame.
            if (mSampledTextureName.exchange(texture) != texture) initTextureParameters(texture);
            return true;
        }
    }
    // Copy path: the current binding is saved, the renderer's texture is bound as the target, and
    // the old binding is restored afterwards.
    GLint previous = 0;
    if (mTextureTarget != 0) {
        glGetIntegerv(BindingQuery(mTextureTarget), &previous);
        glBindTexture(mTextureTarget, mTextureName);
    }
    const std::shared_ptr<NSOpenGLPixelBuffer> frame = framePixelBuffer();
    const bool copied = frame != nullptr && sharing->setTextureImageToPixelBuffer(frame.get(), GL_FRONT_LEFT);
    OpenGL::DiscardGLErrors();
    if (mTextureTarget != 0) {
        glBindTexture(mTextureTarget, GLuint(previous));
        OpenGL::DiscardGLErrors();
    }
    return copied;
}

// ---- Pixel buffer --------------------------------------------------------------------------

bool NSOGLPBufferRendererBase::createOrUpdatePixelBuffer(NSSize size) {
    // Each side must be within 1 to 16384; NaN fails every comparison and is rejected, and a width
    // of 100.7 becomes 100 in the cast.
    if (!(size.width >= 1 && size.height >= 1 && size.width <= 16384 && size.height <= 16384)) return false;
    auto made = NSOpenGLPixelBuffer::initWithTextureTarget(mTextureTarget, GL_RGBA, 0, GLsizei(size.width),
                                                           GLsizei(size.height));
    if (made == nullptr) return false;
    setPixelBuffer(std::move(made));
    return true;
}

void NSOGLPBufferRendererBase::setPixelBuffer(std::shared_ptr<NSOpenGLPixelBuffer> pixelBuffer) {
    // Swapping under the render lock keeps the buffer from changing while a frame is rendered or
    // copied.
    const RenderLockScope guard(renderLock());
    mSampledTextureName = 0;  // the old pixel buffer's texture goes with it
    const std::shared_ptr<NSOpenGLContext> context = pixelBufferContext();
    // Detaches the old buffer from the context before the new one is stored, when the
    // clear-drawable flag is set.
    if (context != nullptr && mRendererClearDrawable) context->clearDrawable();
    setPrivatePixelBuffer(pixelBuffer);
    if (pixelBuffer != nullptr && context != nullptr) {
        const std::shared_ptr<NSOpenGLContext> sharing = sharingContext();
        // Attached at face 0, level 0, on the sharing context's current screen, or screen 0
        // without a sharing context; a null buffer is only stored, never attached.
        context->setPixelBuffer(pixelBuffer, 0, 0, sharing != nullptr ? sharing->currentVirtualScreen() : 0);
        if (CGLGetCurrentContext() != nullptr) OpenGL::DiscardGLErrors();
    }
}

void NSOGLPBufferRendererBase::initTextureParameters() { initTextureParameters(mTextureName); }

// Sets linear filtering; rectangle textures clamp to a transparent black border, 2D textures
// repeat. The previous binding is restored, and nothing happens without a sharing context or for
// texture 0.
void NSOGLPBufferRendererBase::initTextureParameters(GLuint texture) {
    const std::shared_ptr<NSOpenGLContext> sharing = sharingContext();
    if (sharing == nullptr || texture == 0) return;
    const OpenGL::CGLContextStateLock scope(sharing.get());
    GLint previous = 0;
    glGetIntegerv(BindingQuery(mTextureTarget), &previous);
    glBindTexture(mTextureTarget, texture);
    glTexParameteri(mTextureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(mTextureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (mTextureTarget == GL_TEXTURE_RECTANGLE_ARB) {
        const GLfloat border[4] = {0, 0, 0, 0};
        glTexParameterfv(mTextureTarget, GL_TEXTURE_BORDER_COLOR, border);
        glTexParameteri(mTextureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(mTextureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    } else {
        glTexParameteri(mTextureTarget, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(mTextureTarget, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glBindTexture(mTextureTarget, GLuint(previous));
    OpenGL::DiscardGLErrors();
}

// ---- Locking -------------------------------------------------------------------------------

void NSOGLPBufferRendererBase::lock() {
    // Each lock needs a matching unlock on the same render lock; without a render lock both do
    // nothing.
    if (const auto renderLock = this->renderLock(); renderLock != nullptr) renderLock->lock();
}

void NSOGLPBufferRendererBase::unlock() {
    if (const auto renderLock = this->renderLock(); renderLock != nullptr) renderLock->unlock();
}

// ---- Queries -------------------------------------------------------------------------------

GLuint NSOGLPBufferRendererBase::pixelsWide() const {
    // 0 without a pixel buffer, as for the height and renderBounds.
    const auto pixelBuffer = privatePixelBuffer();
    return pixelBuffer != nullptr ? GLuint(pixelBuffer->pixelsWide()) : 0;
}

GLuint NSOGLPBufferRendererBase::pixelsHigh() const {
    const auto pixelBuffer = privatePixelBuffer();
    return pixelBuffer != nullptr ? GLuint(pixelBuffer->pixelsHigh()) : 0;
}

CGLContextObj NSOGLPBufferRendererBase::renderContext() const {
    const auto context = pixelBufferContext();
    return context != nullptr ? context->CGLContextObj() : nullptr;
}

CGLContextObj NSOGLPBufferRendererBase::textureUpdateContextObj() const {
    const auto context = sharingContext();
    return context != nullptr ? context->CGLContextObj() : nullptr;
}

CGRect NSOGLPBufferRendererBase::renderBounds() const {
    const auto pixelBuffer = privatePixelBuffer();
    if (pixelBuffer == nullptr) return CGRectMake(0, 0, 0, 0);
    return CGRectMake(0, 0, pixelBuffer->pixelsWide(), pixelBuffer->pixelsHigh());
}

float NSOGLPBufferRendererBase::_textureCoordSMax() const {
    // Rectangle textures are addressed in pixels and 2D textures in normalised units: a
    // 640-pixel-wide rectangle buffer gives 640, a 2D one gives 1.
    return mTextureTarget == GL_TEXTURE_RECTANGLE_ARB ? float(pixelsWide()) : 1.0f;
}

float NSOGLPBufferRendererBase::_textureCoordTMax() const {
    return mTextureTarget == GL_TEXTURE_RECTANGLE_ARB ? float(pixelsHigh()) : 1.0f;
}

float NSOGLPBufferRendererBase::textureCoordSMin() const {
    // A flip swaps the ends of the range, so textureCoordSMin returns the largest S coordinate.
    return mFlipHorizontal ? _textureCoordSMax() : _textureCoordSMin();
}

float NSOGLPBufferRendererBase::textureCoordSMax() const {
    return mFlipHorizontal ? _textureCoordSMin() : _textureCoordSMax();
}

float NSOGLPBufferRendererBase::textureCoordTMin() const {
    return mFlipVertical ? _textureCoordTMax() : _textureCoordTMin();
}

float NSOGLPBufferRendererBase::textureCoordTMax() const {
    return mFlipVertical ? _textureCoordTMin() : _textureCoordTMax();
}

void NSOGLPBufferRendererBase::textureWithMatrix(NSOGLQuadMatrixProtocol *matrix) const {
    // With no matrix, the identity is loaded into whatever matrix mode is current, and only when a
    // context is current.
    if (matrix == nullptr) {
        if (CGLGetCurrentContext() == nullptr) return;
        glLoadIdentity();
        OpenGL::DiscardGLErrors();
        return;
    }
    matrix->applyTextureMatrix(this);
}

bool NSOGLPBufferRendererBase::pixelBufferContextHasSameVirtualScreenAsSharingContext() const {
    const auto context = pixelBufferContext();
    const auto sharing = sharingContext();
    // False when either context is missing, which makes textureUpdate recreate the pixel buffer
    // and skip rendering.
    return context != nullptr && sharing != nullptr &&
           context->currentVirtualScreen() == sharing->currentVirtualScreen();
}

// ---- Properties ----------------------------------------------------------------------------

std::shared_ptr<NSOpenGLPixelFormat> NSOGLPBufferRendererBase::pixelFormat() const {
    // Returns a copy made under the mutex, so the caller keeps the object even if it is swapped
    // out right after.
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mPixelFormat;
}

void NSOGLPBufferRendererBase::setPixelFormat(std::shared_ptr<NSOpenGLPixelFormat> pixelFormat) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mPixelFormat.swap(pixelFormat);  // the old one goes outside the lock
}

std::shared_ptr<NSOpenGLContext> NSOGLPBufferRendererBase::pixelBufferContext() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mPixelBufferContext;
}

void NSOGLPBufferRendererBase::setPixelBufferContext(std::shared_ptr<NSOpenGLContext> pixelBufferContext) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mPixelBufferContext.swap(pixelBufferContext);
}

std::shared_ptr<NSOpenGLPixelBuffer> NSOGLPBufferRendererBase::privatePixelBuffer() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mPrivatePixelBuffer;
}

void NSOGLPBufferRendererBase::setPrivatePixelBuffer(std::shared_ptr<NSOpenGLPixelBuffer> privatePixelBuffer) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mPrivatePixelBuffer.swap(privatePixelBuffer);
}

std::shared_ptr<NSOpenGLContext> NSOGLPBufferRendererBase::sharingContext() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mSharingContext;
}

void NSOGLPBufferRendererBase::setSharingContext(std::shared_ptr<NSOpenGLContext> sharingContext) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mSharingContext.swap(sharingContext);
}

std::shared_ptr<NSOGLRecursiveLock> NSOGLPBufferRendererBase::renderLock() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mRenderLock;
}

void NSOGLPBufferRendererBase::setRenderLock(std::shared_ptr<NSOGLRecursiveLock> renderLock) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mRenderLock.swap(renderLock);
}
