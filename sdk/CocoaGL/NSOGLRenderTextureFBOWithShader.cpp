/*
 * Renders a source texture through a GLSL program into the framebuffer of an IOSurface-backed
 * texture, on a CGL context chosen per render. renderSceneWithCGLContextObj takes the context's
 * CGL lock and then the texture's lock, makes the context current and saves the framebuffer
 * binding and viewport. It then runs renderSceneBegin, renderSceneSelf and renderSceneEnd in that
 * order. A delegate may draw at each step; when there is none, or its renderScene answers false,
 * the source is drawn as a quad through the program. Properties sit behind one recursive mutex,
 * and NSException thrown while rendering is logged rather than passed on.
 */
#include <CocoaGL/NSOGLRenderTextureFBOWithShader.h>

#include <CocoaGL/NSOGLCoreVideoTexture.h>
#include <CocoaGL/NSOGLCurrentContextScope.h>
#include <CocoaGL/NSOGLNormalMatrix.h>
#include <CocoaGL/NSOGLSharingContext.h>

#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <Foundation/NSException.h>
#include <OpenGL/glext.h>

#include <QString>

namespace {

// The quad through a program, on the current context (the drawable categories draw kit
// textures only; a source here may be any dynamic texture).

// The target of a texture of the kit; textures of other kinds (renderers) are rectangles.
GLenum TargetOf(const protocol_NSOGLDynamicTexture *texture) {
    // Kit textures and Core Video textures report their own target; every other dynamic texture is
    // taken to be a rectangle texture.
    if (const auto *base = dynamic_cast<const NSOGLTextureBase *>(texture)) return base->textureTarget();
    if (const auto *video = dynamic_cast<const NSOGLCoreVideoTexture *>(texture)) return video->textureTarget();
    return GL_TEXTURE_RECTANGLE_EXT;
}

GLenum BindingQueryOf(GLenum target) {
    // Any target other than the rectangle one is queried as a 2D binding.
    return target == GL_TEXTURE_RECTANGLE_EXT ? GL_TEXTURE_BINDING_RECTANGLE_EXT : GL_TEXTURE_BINDING_2D;
}

void Quad(const CGRect &rect, const protocol_NSOGLDynamicTexture *texture) {
    const float x = float(rect.origin.x), y = float(rect.origin.y);
    const float w = float(rect.size.width), h = float(rect.size.height);
    // A null texture gives all four coordinates 0, so every corner samples the same texel;
    // DrawColorQuad relies on this.
    const float sMin = texture != nullptr ? texture->textureCoordSMin() : 0;
    const float sMax = texture != nullptr ? texture->textureCoordSMax() : 0;
    const float tMin = texture != nullptr ? texture->textureCoordTMin() : 0;
    const float tMax = texture != nullptr ? texture->textureCoordTMax() : 0;
    // Corners run counter-clockwise from (x, y). For the usual drawable rect (-0.5, -0.5, 1, 1)
    // they are (-0.5,-0.5), (0.5,-0.5), (0.5,0.5), (-0.5,0.5).
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(sMin, tMin);
    glVertex3f(x, y, 0);
    glTexCoord2f(sMax, tMin);
    glVertex3f(x + w, y, 0);
    glTexCoord2f(sMax, tMax);
    glVertex3f(x + w, y + h, 0);
    glTexCoord2f(sMin, tMax);
    glVertex3f(x, y + h, 0);
    glEnd();
}

// A quad in one colour (what stands for a texture that cannot be drawn).
void DrawColorQuad(const CGRect &rect, float r, float g, float b, float a) {
    glColor4f(r, g, b, a);
    // Leaves the rectangle target enabled with name 0 bound, and leaves the colour set. Neither is
    // put back.
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, 0);
    Quad(rect, nullptr);
    OpenGL::DiscardGLErrors();
}

// The texture on unit 0 drawn as the rectangle through the program, under the quad matrix's
// model-view and texture matrices; a blue quad without texture or a program that can be
// enabled.
void DrawQuadThroughProgram(const CGRect &rect, const protocol_NSOGLDynamicTexture *texture,
                            NSOGLQuadMatrixProtocol *matrix, NSOGLSLShaderProgram &program) {
    // A missing source or a program that cannot be enabled draws an opaque blue quad instead.
    if (texture == nullptr || !program.shaderCanBeEnabled()) {
        DrawColorQuad(rect, 0, 0, 1, 1);
        return;
    }
    const GLenum target = TargetOf(texture);
    program.enable();
    // disable gives the program's lock back, also when a quad matrix raises.
    struct Enabled {
        NSOGLSLShaderProgram &program;
        ~Enabled() { program.disable(); }
    } enabled{program};
    GLint matrixMode = GL_MODELVIEW;
    // Saved so the caller's matrix mode is restored at the end.
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (matrix != nullptr) {
        matrix->applyModelViewMatrix();
    } else {
        glLoadIdentity();
    }
    // The source is always bound on unit 0, whatever unit was active before.
    glActiveTexture(GL_TEXTURE0);
    glEnable(target);
    GLint savedBinding = 0;
    // Saved here and rebound after the quad, so the caller's binding on this target survives.
    glGetIntegerv(BindingQueryOf(target), &savedBinding);
    glBindTexture(target, texture->textureName());
    // Outside the texture is transparent.
    const GLfloat border[4] = {0, 0, 0, 0};
    // These parameters are set on the source texture itself and are not restored. They stay in
    // effect for its other users.
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    // The texture matrix starts from identity; only a quad matrix adds a transform for this
    // source.
    glLoadIdentity();
    if (matrix != nullptr) matrix->applyTextureMatrix(texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    OpenGL::DiscardGLErrors();

    Quad(rect, texture);

    // Undoes the setup in reverse: binding, target enable, texture matrix, model-view matrix, then
    // matrix mode.
    glBindTexture(target, GLuint(savedBinding));
    glDisable(target);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GLenum(matrixMode));
    OpenGL::DiscardGLErrors();
}

void LogException(const QString &text) { NSLog(text); }

// The CGL lock of the render context, then the texture's lock; given back in the reverse order
// on every path.
class RenderLocks {
public:
    // Order matters: the CGL lock first, then the texture's lock, then the current context is
    // published. The destructor clears currentRenderContextObj before unlocking, so it is non-null
    // only while a render holds both locks.
    RenderLocks(CGLContextObj context, NSOGLRenderTextureFBOWithShader &texture) : mContext(context), mTexture(texture) {
        CGLLockContext(mContext);
        mTexture.lock();
        mTexture.setCurrentRenderContextObj(mContext);
    }
    ~RenderLocks() {
        mTexture.setCurrentRenderContextObj(nullptr);
        mTexture.unlock();
        CGLUnlockContext(mContext);
    }
    RenderLocks(const RenderLocks &) = delete;
    RenderLocks &operator=(const RenderLocks &) = delete;

private:
    CGLContextObj mContext;
    NSOGLRenderTextureFBOWithShader &mTexture;
};

// The framebuffer binding and viewport of the render context, put back at the end of the scope.
class FramebufferViewportScope {
public:
    // Captures the framebuffer binding and viewport at construction and restores them in the
    // destructor, also when the scene throws.
    FramebufferViewportScope() { mState.Save(); }
    ~FramebufferViewportScope() {
        mState.Restore();
        OpenGL::DiscardGLErrors();
    }
    FramebufferViewportScope(const FramebufferViewportScope &) = delete;
    FramebufferViewportScope &operator=(const FramebufferViewportScope &) = delete;

private:
    tagOpenGL_FBOState mState;
};

}  // namespace

// ---- delegate -------------------------------------------------------------------------------

bool NSOGLRenderTextureFBOWithShaderDelegate::renderBeginScene(NSOGLRenderTextureFBOWithShader *, CGRect) {
    // The default hooks do nothing and answer false. Only renderScene's answer is read: false
    // makes renderSceneSelf draw the program quad itself.
    return false;
}
bool NSOGLRenderTextureFBOWithShaderDelegate::renderScene(NSOGLRenderTextureFBOWithShader *, CGRect) { return false; }
bool NSOGLRenderTextureFBOWithShaderDelegate::renderEndScene(NSOGLRenderTextureFBOWithShader *, CGRect) {
    return false;
}

// ---- making -----------------------------------------------------------------------------------

IOSurfaceRef NSOGLRenderTextureFBOWithShader::surfaceWithWidth(uint32_t width, uint32_t height) {
    // The third argument is always false here.
    return surfaceWithSurfaceWidth(width, height, false);
}

std::shared_ptr<NSOGLRenderTextureFBOWithShader> NSOGLRenderTextureFBOWithShader::textureWithShaderName(
    const std::string &shaderName, uint32_t textureWidth, uint32_t textureHeight) {
    // A null source class makes initWithIOSurface load the program by resource name alone.
    return textureWithShaderSourceClass(nullptr, shaderName, textureWidth, textureHeight);
}

std::shared_ptr<NSOGLRenderTextureFBOWithShader> NSOGLRenderTextureFBOWithShader::textureWithShaderSourceClass(
    NSOGLShaderSourceCodeClassRef sourceClass, const std::string &shaderName, uint32_t textureWidth,
    uint32_t textureHeight) {
    return makeWithShader<NSOGLRenderTextureFBOWithShader>(sourceClass, shaderName, textureWidth, textureHeight);
}

NSOGLRenderTextureFBOWithShader::NSOGLRenderTextureFBOWithShader() = default;

NSOGLRenderTextureFBOWithShader::~NSOGLRenderTextureFBOWithShader() = default;

void NSOGLRenderTextureFBOWithShader::initWithIOSurface(IOSurfaceRef surface, const std::string &shaderName,
                                                        NSOGLShaderSourceCodeClassRef sourceClass) {
    // Fetched once: it is both the fallback current context for the setup below and the stored
    // default render context.
    std::shared_ptr<NSOpenGLContext> poolContext = NSOGLSharingContext::offscreenPoolContext();
    {
        // The texture, its framebuffer and a program of its own are made with the current
        // context, or with the pool context when no context is current.
        CGLContextObj current = CGLGetCurrentContext();
        // With neither a current context nor a pool context, the scope is given null.
        if (current == nullptr && poolContext != nullptr) current = poolContext->CGLContextObj();
        NSOGLCurrentContextScope scope(current, true);
        NSOGLTextureIOSurfaceFBO::initWithIOSurface(surface, false);
        // Taken after the base initialisation, so only the property assignments run under the
        // property lock. Each property is reset: no delegate, no source, identity matrix, clearing
        // on and no erase colour.
        std::lock_guard<std::recursive_mutex> guard(mProperties);
        mDelegate = nullptr;
        mSourceTexture.reset();
        mTextureMatrix = NSOGLNormalQuadMatrixBase::identityMatrix();
        mClearContextBeforeRendering = true;
        mEraseColor.reset();
        mDefaultRenderContext = poolContext;
        mShaderProgram = sourceClass != nullptr
                             ? NSOGLSLShaderProgram::shaderProgramWithResourceName(shaderName, sourceClass)
                             : NSOGLSLShaderProgram::shaderProgramWithResourceName(shaderName);
    }
    // Initial pixels are written only when the base initialisation produced a surface.
    if (this->surface() != nullptr) setSurfacePixelsInitialValue(0);
}

// ---- rendering --------------------------------------------------------------------------------

void NSOGLRenderTextureFBOWithShader::renderSceneWithDefaultContextAndFlush(bool flush) {
    // The pool context stored at init, or the current context when that default is null.
    renderSceneWithCGLContextObj(defaultRenderContextObj(), flush);
}

void NSOGLRenderTextureFBOWithShader::renderSceneWithContext(const NSOpenGLContext *context, bool renderContextFlush) {
    // A null context falls back to the current one; with neither, nothing is rendered.
    CGLContextObj cglContext = context != nullptr ? context->CGLContextObj() : CGLGetCurrentContext();
    if (cglContext == nullptr) return;
    renderSceneWithCGLContextObj(cglContext, renderContextFlush);
}

void NSOGLRenderTextureFBOWithShader::renderSceneWithCGLContextObj(CGLContextObj context, bool renderContextFlush) {
    if (context == nullptr) context = CGLGetCurrentContext();
    if (context == nullptr) return;
    // Declared before the try, so both locks are released only after the inner scopes have
    // restored the framebuffer and the previous context.
    RenderLocks locks(context, *this);
    const auto log = [this](const NSException &exception) {
        LogException(QString("%1::renderSceneWithCGLContextObj::exception:%2\n")
                         .arg(QString::fromLatin1(className()), exception.description()));
    };
    try {
        NSOGLCurrentContextScope scope(context, false);
        FramebufferViewportScope framebuffer;
        // An exception thrown here skips both the scene and renderSceneEnd; the outer catch only
        // logs it.
        renderSceneBegin();
        // The scene is ended whatever the drawing raised: the framebuffer is released and the
        // matrices popped, so the next render begins afresh.
        try {
            // Only the drawing is caught here, so renderSceneEnd still releases the framebuffer
            // and pops the view.
            renderSceneSelf();
        } catch (const NSException &exception) {
            log(exception);
        }
        renderSceneEnd(renderContextFlush);
    } catch (const NSException &exception) {
        log(exception);
    }
}

void NSOGLRenderTextureFBOWithShader::renderSceneBegin() {
    // The viewport covers the whole texture. Projection is reset to identity; the model-view
    // matrix is left as it was, with its mode selected.
    glViewport(0, 0, GLsizei(textureWidth()), GLsizei(textureHeight()));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    OpenGL::DiscardGLErrors();
    beginRenderToFrameBuffer();
    try {
        // With bounds (0, 0, 640, 480) the delegate receives (-0.5, -0.5, 1, 1).
        const CGRect rect = drawableRectFromRenderBoundsRect(renderBounds());
        if (NSOGLRenderTextureFBOWithShaderDelegate *target = delegate()) target->renderBeginScene(this, rect);
    } catch (const NSException &exception) {
        LogException(QString("%1::%2\n").arg(QString::fromLatin1(className()), exception.description()));
    }
    // The flag goes to drawableOrthoCubeViewBegin. Only when it is false does this code erase
    // itself, with eraseColor or else transparent black.
    const bool clear = clearContextBeforeRendering();
    category_protocol_NSOGLDrawable::drawableOrthoCubeViewBegin(this, clear);
    if (!clear) {
        if (const std::optional<QColor> color = eraseColor()) {
            category_protocol_NSOGLDrawable::drawableEraseColor(this, *color);
        } else {
            category_protocol_NSOGLDrawable::drawableErase_R(this, 0, 0, 0, 0);
        }
    }
}

void NSOGLRenderTextureFBOWithShader::renderSceneSelf() {
    // Without a source nothing is drawn, and the delegate's renderScene is not called either.
    if (sourceTexture() == nullptr) return;
    const CGRect rect = drawableRectFromRenderBoundsRect(renderBounds());
    NSOGLRenderTextureFBOWithShaderDelegate *target = delegate();
    if (target == nullptr || !target->renderScene(this, rect)) renderSceneNilDelegate(rect);
}

void NSOGLRenderTextureFBOWithShader::renderSceneNilDelegate(CGRect drawableRect) {
    // The source is read again and checked, because it may have been cleared since renderSceneSelf
    // checked it. The shared_ptr copy keeps it alive through the draw.
    const std::shared_ptr<protocol_NSOGLDynamicTexture> source = sourceTexture();
    const std::shared_ptr<NSOGLSLShaderProgram> program = shaderProgram();
    // Without a program nothing is drawn. A program that exists but cannot be enabled gets the
    // blue quad.
    if (source == nullptr || program == nullptr) return;
    const std::shared_ptr<NSOGLQuadMatrixProtocol> matrix = textureMatrix();
    // Blending is off so the program's output replaces the pixels. It is always turned back on
    // afterwards, whatever its state before.
    glDisable(GL_BLEND);
    DrawQuadThroughProgram(drawableRect, source.get(), matrix.get(), *program);
    glEnable(GL_BLEND);
    OpenGL::DiscardGLErrors();
}

bool NSOGLRenderTextureFBOWithShader::renderSceneEnd(bool flush) {
    try {
        const CGRect rect = drawableRectFromRenderBoundsRect(renderBounds());
        // The delegate ends its scene before the ortho view is closed and the framebuffer is
        // released.
        if (NSOGLRenderTextureFBOWithShaderDelegate *target = delegate()) target->renderEndScene(this, rect);
    } catch (const NSException &exception) {
        LogException(QString("%1::%2 exception:%3\n")
                         .arg(QString::fromLatin1(className()),
                              QStringLiteral("-[NSOGLRenderTextureFBOWithShader renderSceneEnd:]"),
                              exception.description()));
    }
    category_protocol_NSOGLDrawable::drawableOrthoCubeViewEnd(this);
    // Without a flush of its own: the texture is marked as drawn, and a flushing render
    // finishes at a sync point of the OpenGL layer, so the surface holds the frame on return.
    const bool ended = endRenderToFrameBuffer(false);
    if (flush) glFinishRenderAPPLE();
    OpenGL::DiscardGLErrors();
    // Returns endRenderToFrameBuffer's answer; renderSceneWithCGLContextObj ignores it.
    return ended;
}

CGRect NSOGLRenderTextureFBOWithShader::drawableRectFromRenderBoundsRect(CGRect rect) const {
    const CGRect bounds = renderBounds();
    // Maps the bounds' centre to 0 and its size to 1. Example: with bounds (0, 0, 640, 480), rect
    // (320, 240, 160, 120) becomes (0, 0, 0.25, 0.25). A zero width or height returns rect
    // unchanged.
    if (bounds.size.width == 0 || bounds.size.height == 0) return rect;
    return CGRectMake((rect.origin.x - (bounds.origin.x + bounds.size.width / 2)) / bounds.size.width,
                      (rect.origin.y - (bounds.origin.y + bounds.size.height / 2)) / bounds.size.height,
                      rect.size.width / bounds.size.width, rect.size.height / bounds.size.height);
}

// ---- contexts -----------------------------------------------------------------------------------

CGLContextObj NSOGLRenderTextureFBOWithShader::defaultRenderContextObj() const {
    const std::shared_ptr<NSOpenGLContext> context = defaultRenderContextNilMeansUseCurrentContext();
    // This may still be null; renderSceneWithCGLContextObj then renders nothing.
    return context != nullptr ? context->CGLContextObj() : CGLGetCurrentContext();
}

CGLContextObj NSOGLRenderTextureFBOWithShader::currentRenderContextObj() const {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    return mCurrentRenderContextObj;
}

void NSOGLRenderTextureFBOWithShader::setCurrentRenderContextObj(CGLContextObj context) {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    // Each non-null value is wrapped in a new NSOpenGLContext, and null clears the wrapper.
    // setCurrentRenderContext below changes only the wrapper, not the CGL object.
    mCurrentRenderContext.reset();
    mCurrentRenderContextObj = context;
    if (context != nullptr) mCurrentRenderContext = std::make_shared<NSOpenGLContext>(context);
}

std::shared_ptr<NSOpenGLContext> NSOGLRenderTextureFBOWithShader::currentRenderContext() const {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    return mCurrentRenderContext;
}

void NSOGLRenderTextureFBOWithShader::setCurrentRenderContext(std::shared_ptr<NSOpenGLContext> context) {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    mCurrentRenderContext = std::move(context);
}

std::shared_ptr<NSOpenGLContext> NSOGLRenderTextureFBOWithShader::glSharingContext() {
    return NSOGLSharingContext::rootSharingContext();
}

CGRect NSOGLRenderTextureFBOWithShader::renderBounds() const {
    // The origin is always 0, so the drawable rect of these bounds is always (-0.5, -0.5, 1, 1)
    // when both sides are non-zero.
    return CGRectMake(0, 0, textureWidth(), textureHeight());
}

// ---- properties ---------------------------------------------------------------------------------

NSOGLRenderTextureFBOWithShaderDelegate *NSOGLRenderTextureFBOWithShader::delegate() const {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    // A raw pointer, not owned by the texture; it is cleared to null by initWithIOSurface.
    return mDelegate;
}

void NSOGLRenderTextureFBOWithShader::setDelegate(NSOGLRenderTextureFBOWithShaderDelegate *delegate) {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    mDelegate = delegate;
}

std::shared_ptr<NSOGLSLShaderProgram> NSOGLRenderTextureFBOWithShader::shaderProgram() const {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    return mShaderProgram;
}

void NSOGLRenderTextureFBOWithShader::setShaderProgram(std::shared_ptr<NSOGLSLShaderProgram> program) {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    mShaderProgram = std::move(program);
}

std::shared_ptr<protocol_NSOGLDynamicTexture> NSOGLRenderTextureFBOWithShader::sourceTexture() const {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    return mSourceTexture;
}

void NSOGLRenderTextureFBOWithShader::setSourceTexture(std::shared_ptr<protocol_NSOGLDynamicTexture> texture) {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    mSourceTexture = std::move(texture);
}

std::optional<QColor> NSOGLRenderTextureFBOWithShader::eraseColor() const {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    // An empty value makes an unclearing render erase to transparent black.
    return mEraseColor;
}

void NSOGLRenderTextureFBOWithShader::setEraseColor(std::optional<QColor> color) {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    mEraseColor = std::move(color);
}

std::shared_ptr<NSOGLQuadMatrixProtocol> NSOGLRenderTextureFBOWithShader::textureMatrix() const {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    return mTextureMatrix;
}

void NSOGLRenderTextureFBOWithShader::setTextureMatrix(std::shared_ptr<NSOGLQuadMatrixProtocol> matrix) {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    mTextureMatrix = std::move(matrix);
}

bool NSOGLRenderTextureFBOWithShader::clearContextBeforeRendering() const {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    return mClearContextBeforeRendering;
}

void NSOGLRenderTextureFBOWithShader::setClearContextBeforeRendering(bool clear) {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    mClearContextBeforeRendering = clear;
}

std::shared_ptr<NSOpenGLContext> NSOGLRenderTextureFBOWithShader::defaultRenderContextNilMeansUseCurrentContext() const {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    // Null here means renderSceneWithDefaultContextAndFlush uses the context current at call time.
    return mDefaultRenderContext;
}

void NSOGLRenderTextureFBOWithShader::setDefaultRenderContextNilMeansUseCurrentContext(
    std::shared_ptr<NSOpenGLContext> context) {
    std::lock_guard<std::recursive_mutex> guard(mProperties);
    mDefaultRenderContext = std::move(context);
}
