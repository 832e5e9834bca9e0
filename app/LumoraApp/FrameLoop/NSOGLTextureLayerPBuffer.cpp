/*
 * Draws a layer's scene, a background and then one texture, either into the layer's own pixel
 * buffer or into another drawable of the same size. drawSceneIntoDrawable opens an ortho cube
 * view, clears to the background and draws its picture, which yields the alpha that the texture
 * step uses to choose a blend mode, and then draws the texture. The texture step takes a faster
 * path when the texture maps one texel to one pixel over the whole target: it uses nearest
 * sampling, and for an opaque texture it also skips blending. Otherwise it falls back to the
 * blended masked-quad step. NSOGLQuartzTextureLayer supplies a composition renderer as the
 * texture, held with its render arguments under one mutex, and renders that composition before
 * each scene.
 */
#include "NSOGLTextureLayerPBuffer.h"

#include <CoreX/CoreMachDebugLog.h>
#include <OpenGL/glext.h>

#include <exception>

namespace {

// Both 0 and kNoTextureName mean the renderer holds no texture to draw.
bool IsRealName(GLuint name) { return name != 0 && name != NSOGLTextureBase::kNoTextureName; }

// A sampler reading the nearest texel, for the share group (samplers are shared like textures),
// made on first use with a context current. Bound to a context's texture unit it overrides the
// texture's own filters for that context alone; 0 (the texture's filters) if it cannot be made.
GLuint NearestSampler() {
    // The lambda runs once, on the first call, and C++ guarantees a single initialisation even
    // across threads, so every later call returns the same name. If glGenSamplers fails, `made`
    // stays 0, the errors from the parameter calls are discarded below, and 0 is returned; binding
    // 0 leaves the texture's own filters.
    static const GLuint sampler = [] {
        GLuint made = 0;
        glGenSamplers(1, &made);
        glSamplerParameteri(made, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(made, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // As the quad's texture: clamped to a transparent border (the sampler's default colour).
        glSamplerParameteri(made, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glSamplerParameteri(made, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        OpenGL::DiscardGLErrors();
        return made;
    }();
    return sampler;
}

}  // namespace

// ---- NSOGLBorrowedRendererTexture ---------------------------------------------------------------

NSOGLBorrowedRendererTexture::NSOGLBorrowedRendererTexture(const NSOGLPBufferRendererBase &renderer) {
    // The renderer's target, size, flips and name are copied as they stand now, so the flips must
    // already be set before this object is built.
    setTextureTarget(renderer.textureTarget());
    setTextureWidth(renderer.textureWidth());
    setTextureHeight(renderer.textureHeight());
    setFlipVertical(renderer.flipVertical());
    setFlipHorizontal(renderer.flipHorizontal());
    setTextureName(renderer.textureName());
}

// The share context and name are dropped before the base destructor runs, so the base is left
// holding the no-texture name rather than the renderer's.
NSOGLBorrowedRendererTexture::~NSOGLBorrowedRendererTexture() {
    setTextureShareContext(nullptr);
    setTextureName(kNoTextureName);
}

// ---- NSOGLTextureLayerPBuffer ------------------------------------------------------------------

NSOGLTextureLayerPBuffer::NSOGLTextureLayerPBuffer() = default;
NSOGLTextureLayerPBuffer::~NSOGLTextureLayerPBuffer() = default;

bool NSOGLTextureLayerPBuffer::initWithTextureTarget(GLenum target, GLuint width, GLuint height) {
    // Forwarded so that NSOGLQuartzTextureLayer can override the initialiser and add its
    // composition after the base is set up.
    return NSOGLPBufferRendererBase::initWithTextureTarget(target, width, height);
}

bool NSOGLTextureLayerPBuffer::renderSceneForTime(double seconds) {
    // The layer is its own drawable here. The result is true even when a step of the scene threw.
    drawSceneIntoDrawable(this, seconds);
    return true;
}

void NSOGLTextureLayerPBuffer::drawSceneIntoDrawable(protocol_NSOGLDrawable *target, double seconds) {
    using namespace category_protocol_NSOGLDrawable;
    drawableOrthoCubeViewBegin(target, false);
    // Exceptions are caught so that drawableOrthoCubeViewEnd always runs after the begin. A throw
    // skips only the remaining steps, for example the texture when the background step threw.
    try {
        const NSOGLDrawableRect rect = drawableRectFromRenderBoundsRect(target, target->renderBounds());
        // Stays 1 only when the target has no render context, because the background step then
        // returns before it writes the alpha.
        float alpha = 1.0f;
        layerDrawBackgroundRect(target, rect, &alpha);
        layerDrawTextureRect(target, rect, seconds, alpha);
    } catch (const std::exception &error) {
        CoreMachDebugLog("NSOGLTextureLayerPBuffer renderSceneForTime: %s", error.what());
    } catch (...) {
        CoreMachDebugLog("NSOGLTextureLayerPBuffer renderSceneForTime: exception");
    }
    drawableOrthoCubeViewEnd(target);
}

bool NSOGLTextureLayerPBuffer::sceneIsTextureAsItIs(bool textureOpaque) {
    NSOGLTextureLayerViewNibbler *panel = controller();
    // The mutating textureDrawnOneToOne runs last, only once the cheaper checks on the panel have
    // passed.
    return textureOpaque && panel != nullptr && !panel->layerBackgroundImageEnabled() &&
           !panel->layerFlippedHorizontal() && !panel->layerFlippedVertical() && textureDrawnOneToOne(this);
}

bool NSOGLTextureLayerPBuffer::textureDrawnOneToOne(const protocol_NSOGLDrawable *target) {
    NSOGLTextureLayerViewNibbler *panel = controller();
    if (panel == nullptr || !panel->layerTextureEnabled()) return false;
    NSOGLPBufferRendererBase *texture = textureObject();
    const CGRect bounds = target->renderBounds();
    // Only a rectangle texture placed at the origin at exactly the bounds' size qualifies: a
    // 1920×1080 texture needs bounds (0, 0, 1920, 1080), and a GL_TEXTURE_2D texture of any size
    // gives false.
    if (texture == nullptr || !IsRealName(texture->textureName()) || texture->textureTarget() != GL_TEXTURE_RECTANGLE_ARB ||
        bounds.origin.x != 0 || bounds.origin.y != 0 || bounds.size.width != double(texture->textureWidth()) ||
        bounds.size.height != double(texture->textureHeight()))
        return false;
    // The matrices are worked out without the flips, which only swap the quad's texture
    // coordinates end for end: a mirrored texel centre is a texel centre. The flips the scene
    // would set are put back.
    texture->setFlipVertical(false);
    texture->setFlipHorizontal(false);
    const std::shared_ptr<NSOGLNormalQuadMatrix> matrix = panel->layerQuadMatrix();
    const NSOGLMatrix4 identity = NSOGLMatrix4::identity();
    // The comparison is exact, so any scale or offset in either matrix, however small, sends the
    // draw down the filtered path.
    const bool oneToOne = matrix != nullptr && matrix->textureMatrixFor(texture).m == identity.m &&
                          matrix->modelViewMatrix().m == identity.m;
    // The flips are set from the panel rather than restored to their values before the call, so
    // the texture always ends with the scene's flips.
    texture->setFlipVertical(panel->layerFlippedVertical());
    texture->setFlipHorizontal(panel->layerFlippedHorizontal());
    return oneToOne;
}

void NSOGLTextureLayerPBuffer::layerDrawBackgroundRect(NSOGLDrawableRect rect, float *alpha) {
    layerDrawBackgroundRect(this, rect, alpha);
}

void NSOGLTextureLayerPBuffer::layerDrawBackgroundRect(protocol_NSOGLDrawable *target, NSOGLDrawableRect rect,
                                                       float *alpha) {
    const CGLContextObj context = target->renderContext();
    if (context == nullptr) return;
    NSOGLTextureLayerViewNibbler *panel = controller();
    // Without a panel, or with the background colour off, the clear is black at alpha 0.001.
    float red = 0, green = 0, blue = 0, clearAlpha = 0.001f;
    if (panel != nullptr && panel->layerBackgroundEnabled()) {
        const QColor colour = panel->layerBackgroundColorInNSCalibratedRGBColorSpace();
        red = float(colour.redF());
        green = float(colour.greenF());
        blue = float(colour.blueF());
        clearAlpha = float(colour.alphaF());
    }
    // A colour alpha of 0 or 0.005 becomes 0.001, while 0.01 is kept, so the alpha handed on is
    // never below 0.001.
    if (clearAlpha < 0.01f) clearAlpha = 0.001f;
    {
        const OpenGL::CGLContextState scope(context);
        glClearColor(red, green, blue, clearAlpha);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The alpha is reported from the clear alone; the background picture drawn after it does not
    // change the value.
    if (alpha != nullptr) *alpha = clearAlpha;
    // The picture over the colour, when there is one: an empty picture draws nothing (its
    // texture holds no picture's pixels).
    if (panel != nullptr && panel->layerBackgroundImageEnabled()) {
        std::shared_ptr<NSOGLImageViewTexture> background = panel->layerBackgroundTextureUpdateIfDirty();
        if (background != nullptr && background->holdsPicture())
            category_protocol_NSOGLDrawable::drawableDrawQuadTexture(target, rect, background.get());
    }
}

void NSOGLTextureLayerPBuffer::layerDrawTextureRect(NSOGLDrawableRect rect, double seconds, float alpha) {
    layerDrawTextureRect(this, rect, seconds, alpha);
}

// The time is unnamed because the texture step does not depend on it.
void NSOGLTextureLayerPBuffer::layerDrawTextureRect(protocol_NSOGLDrawable *target, NSOGLDrawableRect rect, double,
                                                    float alpha) {
    NSOGLTextureLayerViewNibbler *panel = controller();
    // These early returns come before any state changes, so when one is taken the texture's flips
    // and the GL state are left untouched.
    if (panel == nullptr || !panel->layerTextureEnabled()) return;
    NSOGLPBufferRendererBase *texture = textureObject();
    if (texture == nullptr || !IsRealName(texture->textureName())) return;
    const CGLContextObj context = target->renderContext();
    if (context == nullptr) return;
    const OpenGL::CGLContextState scope(context);
    // Drawn one to one, every pixel centre falls on a texel centre, where linear filtering
    // reads that texel alone: nearest reads give the same pixels, and llvmpipe draws them at
    // about half the cost. A sampler bound for the draw leaves the texture's own filters, which
    // other contexts read, as they are.
    const NSOGLDrawableRect whole =
        category_protocol_NSOGLDrawable::drawableRectFromRenderBoundsRect(target, target->renderBounds());
    // The drawn rect must equal the whole target's rect exactly; a smaller rect is drawn through
    // the masked quad with the texture's own filters.
    const bool oneToOne = rect.x == whole.x && rect.y == whole.y && rect.width == whole.width &&
                          rect.height == whole.height && textureDrawnOneToOne(target);
    // The flips must be set before either branch builds an NSOGLBorrowedRendererTexture, because
    // that object copies the flips at construction.
    texture->setFlipVertical(panel->layerFlippedVertical());
    texture->setFlipHorizontal(panel->layerFlippedHorizontal());
    const std::shared_ptr<NSOGLNormalQuadMatrix> matrix = panel->layerQuadMatrix();
    // The quad reads the texture on unit 0; no sampler stays bound between draws (Core Image
    // puts its own back), so 0 is put back after.
    if (oneToOne) glBindSampler(0, NearestSampler());
    if (oneToOne && textureObjectOpaque()) {
        // Every pixel gets a texel of alpha 1, which blending over any background leaves as it
        // is: the same pixels, drawn without reading the background back.
        const NSOGLBorrowedRendererTexture borrowed(*texture);
        // Blending is turned off for this draw, and the blend function is then reset to source
        // alpha, so this path leaves the same state as layerDrawMaskedQuad: blending off with
        // source-alpha factors.
        glDisable(GL_BLEND);
        category_protocol_NSOGLDrawable::drawableDrawQuadTextureQuadMatrix(target, rect, &borrowed, matrix.get());
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        // enableMask is false, so the unmasked branch always runs here, and it picks its blend
        // function from the background's alpha.
        layerDrawMaskedQuad(target, rect, texture, matrix.get(), alpha, false, nullptr, nullptr);
    }
    if (oneToOne) {
        // Unbinding the sampler restores the texture's own filters for this context. The discard
        // also drops any error that the draw itself left.
        glBindSampler(0, 0);
        OpenGL::DiscardGLErrors();
    }
}

void NSOGLTextureLayerPBuffer::layerDrawMaskedQuad(NSOGLDrawableRect rect, NSOGLPBufferRendererBase *texture,
                                                   NSOGLQuadMatrixProtocol *quadMatrix, float alpha, bool enableMask,
                                                   const NSOGLTextureBase *maskTexture,
                                                   const NSOGLNormalMatrix *maskTextureMatrix) {
    layerDrawMaskedQuad(this, rect, texture, quadMatrix, alpha, enableMask, maskTexture, maskTextureMatrix);
}

void NSOGLTextureLayerPBuffer::layerDrawMaskedQuad(protocol_NSOGLDrawable *target, NSOGLDrawableRect rect,
                                                   NSOGLPBufferRendererBase *texture,
                                                   NSOGLQuadMatrixProtocol *quadMatrix, float alpha, bool enableMask,
                                                   const NSOGLTextureBase *maskTexture,
                                                   const NSOGLNormalMatrix *maskTextureMatrix) {
    using namespace category_protocol_NSOGLDrawable;
    if (texture == nullptr) return;
    const CGLContextObj context = target->renderContext();
    if (context == nullptr) return;
    const OpenGL::CGLContextState scope(context);
    // The borrowed texture copies the renderer's name and the flips the caller has set at this
    // moment.
    const NSOGLBorrowedRendererTexture borrowed(*texture);
    glEnable(GL_BLEND);
    if (enableMask && maskTexture != nullptr) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawableDrawQuadTextureQuadMatrixMaskTextureMaskMatrix(target, rect, &borrowed, quadMatrix, maskTexture,
                                                               maskTextureMatrix);
    } else {
        // Over an opaque background the premultiplied texel is added as it is: texel (0.5, 0, 0,
        // 0.5) over blue (0, 0, 1) gives (0.5, 0, 0.5), whereas source-alpha blending would give
        // (0.25, 0, 0.5).
        if (sceneHasOpaqueBackgroundWithAlpha(alpha)) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawableDrawQuadTextureQuadMatrix(target, rect, &borrowed, quadMatrix);
    }
    // Both branches end with source-alpha factors and blending off, the state the opaque path in
    // layerDrawTextureRect leaves as well.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
}

bool NSOGLTextureLayerPBuffer::sceneHasOpaqueBackgroundWithAlpha(float alpha) const {
    const NSOGLTextureLayerViewNibbler *panel = controller();
    return panel != nullptr && panel->layerHasOpaqueBackgroundWithAlpha(alpha);
}

// The base layer draws its own pixel buffer's texture.
NSOGLPBufferRendererBase *NSOGLTextureLayerPBuffer::textureObject() { return this; }

// ---- NSOGLQuartzTextureLayer -------------------------------------------------------------------

NSOGLQuartzTextureLayer::NSOGLQuartzTextureLayer() = default;

NSOGLQuartzTextureLayer::~NSOGLQuartzTextureLayer() = default;

bool NSOGLQuartzTextureLayer::initWithTextureTarget(GLenum target, GLuint width, GLuint height) {
    // If the composition initialiser refuses, the layer stays initialised but no composition is
    // set, so textureObject stays null and the texture step draws nothing.
    if (!NSOGLTextureLayerPBuffer::initWithTextureTarget(target, width, height)) return false;
    auto composition = std::make_shared<NSOGLQCRendererPBuffer>();
    if (!composition->initWithTextureTarget(target, width, height)) return false;
    setComposition(std::move(composition));
    setRendererArguments({});
    return true;
}

bool NSOGLQuartzTextureLayer::initWithCompositionPath(const std::string &path, GLenum target, GLuint width,
                                                      GLuint height) {
    // The result of opening the file is ignored, so true means only that the layer was made.
    if (!initWithTextureTarget(target, width, height)) return false;
    openCompositionPath(path);
    return true;
}

// A copy of the pointer is returned under the lock, so the caller keeps the renderer alive even if
// setComposition replaces it meanwhile. Every forwarding method calls the renderer on that copy,
// outside the lock.
std::shared_ptr<NSOGLQCRendererPBuffer> NSOGLQuartzTextureLayer::composition() const {
    std::lock_guard<std::mutex> guard(mCompositionLock);
    return mComposition;
}

void NSOGLQuartzTextureLayer::setComposition(std::shared_ptr<NSOGLQCRendererPBuffer> composition) {
    std::lock_guard<std::mutex> guard(mCompositionLock);
    mComposition = std::move(composition);
}

QCRenderArguments NSOGLQuartzTextureLayer::rendererArguments() const {
    std::lock_guard<std::mutex> guard(mCompositionLock);
    return mRendererArguments;
}

void NSOGLQuartzTextureLayer::setRendererArguments(const QCRenderArguments &arguments) {
    std::lock_guard<std::mutex> guard(mCompositionLock);
    mRendererArguments = arguments;
}

bool NSOGLQuartzTextureLayer::openCompositionPath(const std::string &path) {
    const auto renderer = composition();
    return renderer != nullptr && renderer->openCompositionPath(path);
}

bool NSOGLQuartzTextureLayer::openCompositionData(CFDataRef data) {
    const auto renderer = composition();
    return renderer != nullptr && renderer->openCompositionData(data);
}

bool NSOGLQuartzTextureLayer::openComposition(QCCompositionRef composition) {
    // this-> is written because the parameter's name hides the member function.
    const auto renderer = this->composition();
    return renderer != nullptr && renderer->openCompositionComposition(std::move(composition));
}

bool NSOGLQuartzTextureLayer::isCompositionOpen() const {
    const auto renderer = composition();
    return renderer != nullptr && renderer->isCompositionOpen();
}

void NSOGLQuartzTextureLayer::closeComposition() {
    // The arguments are cleared even when there is no composition.
    if (const auto renderer = composition()) renderer->closeComposition();
    setRendererArguments({});
}

bool NSOGLQuartzTextureLayer::setValue(const QCValue &value, const std::string &key) {
    const auto renderer = composition();
    return renderer != nullptr && renderer->setValue(value, key);
}

bool NSOGLQuartzTextureLayer::hasInputKey(const std::string &key) const {
    const auto renderer = composition();
    return renderer != nullptr && renderer->hasInputKey(key);
}

bool NSOGLQuartzTextureLayer::textureUpdateWithTime(double seconds) {
    // The composition renders first so that the layer's scene draws its new frame. The
    // composition's result is ignored, and the base update decides the return value.
    updateCompositionWithTime(seconds);
    return NSOGLTextureLayerPBuffer::textureUpdateWithTime(seconds);
}

bool NSOGLQuartzTextureLayer::updateCompositionWithTime(double seconds) {
    const auto renderer = composition();
    if (renderer == nullptr) return false;
    // The arguments are handed over at every update, so a setRendererArguments call takes effect
    // at the next frame.
    renderer->setRendererArguments(rendererArguments());
    return renderer->textureUpdateWithTime(seconds);
}

bool NSOGLQuartzTextureLayer::sceneIsCompositionAsItIs() {
    const auto renderer = composition();
    // The composition's last-frame opacity serves as the caller's knowledge that the texture is
    // opaque.
    return renderer != nullptr && sceneIsTextureAsItIs(renderer->lastFrameOpaque());
}

// The result is null when no composition is set, which makes the texture steps return without
// drawing.
NSOGLPBufferRendererBase *NSOGLQuartzTextureLayer::textureObject() { return composition().get(); }

bool NSOGLQuartzTextureLayer::textureObjectOpaque() {
    const auto renderer = composition();
    return renderer != nullptr && renderer->lastFrameOpaque();
}
