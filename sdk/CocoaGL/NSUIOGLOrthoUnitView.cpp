/*
 * Implements the ortho unit view's render hooks on top of the base view. Reshape sets the viewport
 * from the truncated bounds inside a state lock on the render context, then renders once. Begin
 * runs the base begin, starts the unit cube with the erase settings and turns on blending; self
 * hands the bounds' drawable rectangle to the delegate; end closes the cube before the base end
 * flushes. The quad helpers forward to the drawable category functions, and the erase colour has
 * its own mutex because renders may run on any thread.
 */
#include <CocoaGL/NSUIOGLOrthoUnitView.h>

#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>

#include <Foundation/NSObjCRuntime.h>
#include <OpenGL/gl.h>

#include <cmath>

NS_REGISTER_CLASS(NSUIOGLOrthoUnitView);

using namespace category_protocol_NSOGLDrawable;

NSUIOGLOrthoUnitView::NSUIOGLOrthoUnitView(QWidget *parent) : NSUIOGLCGContextView(parent) {}

NSUIOGLOrthoUnitView::~NSUIOGLOrthoUnitView() = default;

void NSUIOGLOrthoUnitView::renderSceneReshape() {
    // Without a context there is no viewport to set, and the render would do nothing anyway.
    const CGLContextObj context = renderContext();
    if (context == nullptr) return;
    const CGRect bounds = renderBounds();
    // The viewport takes whole pixels, so fractions are cut: a width of 640.7 gives 640.
    const double width = std::trunc(bounds.size.width);
    const double height = std::trunc(bounds.size.height);
    // Read before the lock so that a thread that had no current context is left with none once the
    // scope ends.
    const bool hadNone = CGLGetCurrentContext() == nullptr;
    {
        // The viewport, the render and the error discard all run inside this scope on the render
        // context. A truncated size outside 1..65535, such as a 0-wide view, leaves the previous
        // viewport in place.
        OpenGL::CGLContextStateLock current(context);
        // update: the window surface follows the window's size by itself.
        if (width >= 1 && height >= 1 && width <= 65535 && height <= 65535)
            glViewport(0, 0, GLsizei(width), GLsizei(height));
        // The render itself does nothing until the window surface exists, so a reshape before the
        // first paint only sets the viewport.
        renderScene();
        // GL errors raised by the viewport or the render are dropped so they are not left pending
        // for the next caller.
        OpenGL::DiscardGLErrors();
    }
    if (hadNone) CGLSetCurrentContext(nullptr);
}

void NSUIOGLOrthoUnitView::renderSceneBegin() {
    // Without a context the base begin, the erase and the blend setup are all skipped.
    if (renderContext() == nullptr) return;
    NSUIOGLCGContextView::renderSceneBegin();
    // The colour is copied once under its lock. The copy's address is passed, or null when no
    // colour is set.
    const auto color = clearDrawableColor();
    drawableOrthoCubeViewBeginEraseColor(this, clearDrawableBeforeRender(), color ? &*color : nullptr);
    // Blending is set on every render, after the cube begins, so the delegate draws with it
    // whatever state an earlier render left.
    renderSceneBlend();
}

void NSUIOGLOrthoUnitView::renderSceneBlend() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void NSUIOGLOrthoUnitView::renderSceneSelf() {
    // The delegate is loaded once from the atomic, so a concurrent setter cannot swap it between
    // the check and the call.
    protocol_NSUIOGLRenderSceneDelegate *delegate = renderSceneDelegate();
    if (delegate == nullptr) return;
    const CGRect bounds = renderBounds();
    // Bounds without area have no unit cube: there is no rectangle to hand out.
    if (!(bounds.size.width > 0 && bounds.size.height > 0)) return;
    delegate->renderScene(this, drawableRectFromRenderBoundsRect(this, bounds));
}

bool NSUIOGLOrthoUnitView::renderSceneEnd(bool flush) {
    if (const CGLContextObj context = renderContext()) {
        // The context is made current so the cube ends in this context. This happens before the
        // base end, so the cube's end lands in the frame that is flushed.
        CGLSetCurrentContext(context);
        drawableOrthoCubeViewEnd(this);
    }
    // The base end runs even without a context, and the flag it answers is passed back.
    return NSUIOGLCGContextView::renderSceneEnd(flush);
}

// Uses the same mapping that renderSceneSelf applies to the bounds before handing them to the
// delegate.
NSOGLDrawableRect NSUIOGLOrthoUnitView::renderCoordsFrom(CGRect rect) const {
    return drawableRectFromRenderBoundsRect(this, rect);
}

void NSUIOGLOrthoUnitView::renderDrawQuad(NSOGLDrawableRect rect, const NSOGLTextureBase *texture) {
    drawableDrawQuadTextureQuadMatrix(this, rect, texture, nullptr);
}

void NSUIOGLOrthoUnitView::renderDrawQuadQuadMatrix(NSOGLDrawableRect rect, const NSOGLTextureBase *texture,
                                                    NSOGLQuadMatrixProtocol *quadMatrix) {
    drawableDrawQuadTextureQuadMatrix(this, rect, texture, quadMatrix);
}

void NSUIOGLOrthoUnitView::renderDrawQuadTextureMatrix(NSOGLDrawableRect rect, const NSOGLTextureBase *texture,
                                                       NSOGLQuadMatrixProtocol *textureMatrix) {
    drawableDrawQuadTextureQuadMatrix(this, rect, texture, textureMatrix);
}

void NSUIOGLOrthoUnitView::renderDrawQuadMaskTexture(NSOGLDrawableRect rect, const NSOGLTextureBase *texture,
                                                     const NSOGLTextureBase *maskTexture) {
    drawableDrawQuadTextureQuadMatrixMaskTextureMaskMatrix(this, rect, texture, nullptr, maskTexture, nullptr);
}

void NSUIOGLOrthoUnitView::renderDrawQuadMaskTextureMaskMatrix(NSOGLDrawableRect rect, const NSOGLTextureBase *texture,
                                                               const NSOGLTextureBase *maskTexture,
                                                               const NSOGLNormalMatrix *maskMatrix) {
    drawableDrawQuadTextureQuadMatrixMaskTextureMaskMatrix(this, rect, texture, nullptr, maskTexture, maskMatrix);
}

void NSUIOGLOrthoUnitView::renderDrawQuadTextureMatrixMaskTextureMaskMatrix(
    NSOGLDrawableRect rect, const NSOGLTextureBase *texture, NSOGLQuadMatrixProtocol *textureMatrix,
    const NSOGLTextureBase *maskTexture, const NSOGLNormalMatrix *maskMatrix) {
    drawableDrawQuadTextureQuadMatrixMaskTextureMaskMatrix(this, rect, texture, textureMatrix, maskTexture,
                                                           maskMatrix);
}

void NSUIOGLOrthoUnitView::renderDrawQuadColor(NSOGLDrawableRect rect, const QColor *color) {
    drawableDrawQuadColor(this, rect, color);
}

// A copy is returned under the lock, so a render on another thread never sees a half-written
// colour.
std::optional<QColor> NSUIOGLOrthoUnitView::clearDrawableColor() const {
    std::lock_guard lock(mColorLock);
    return mClearDrawableColor;
}

// The new value is moved in under the same lock that the reader takes.
void NSUIOGLOrthoUnitView::setClearDrawableColor(std::optional<QColor> color) {
    std::lock_guard lock(mColorLock);
    mClearDrawableColor = std::move(color);
}
