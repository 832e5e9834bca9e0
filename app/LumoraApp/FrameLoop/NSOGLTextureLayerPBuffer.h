// NSOGLTextureLayerPBuffer: a pixel-buffer renderer that draws one picture, the layer's
// texture, over a background, through the quad matrix of the layer's panel (its controller,
// set by the owner):
//
//     renderSceneForTime: unit cube begun; the background (colour or picture), which gives the
//     alpha of the scene; the layer texture, blended premultiplied over an opaque background
//     and with source alpha otherwise; the cube ended.
//
// NSOGLQuartzTextureLayer is such a layer whose texture is a composition rendered into a pixel
// buffer of its own (NSOGLQCRendererPBuffer) at each update.
//
// A layer without controller clears to the transparent background and draws no texture. It
// renders on its owner's thread (NSOGLPBufferRendererBase's locks).
#pragma once

#include "NSOGLTextureLayerViewNibbler.h"

#include <CocoaGL/NSOGLPBufferRendererBase.h>
#include <CocoaGL/protocol_NSOGLDrawable.h>
#include <CocoaQZ/QuartzCore/NSOGLQCRendererPBuffer.h>

#include <QPointer>

#include <memory>
#include <mutex>

// A renderer's texture seen as a texture object for the drawing functions, for the length of a
// draw: the name is borrowed, never deleted.
class NSOGLBorrowedRendererTexture : public NSOGLTextureBase {
public:
    explicit NSOGLBorrowedRendererTexture(const NSOGLPBufferRendererBase &renderer);
    ~NSOGLBorrowedRendererTexture() override;
};

class NSOGLTextureLayerPBuffer : public NSOGLPBufferRendererBase {
public:
    NSOGLTextureLayerPBuffer();
    ~NSOGLTextureLayerPBuffer() override;

    // The base initialiser (NSOGLPBufferRendererBase), on the root sharing context.
    virtual bool initWithTextureTarget(GLenum target, GLuint width, GLuint height);

    NSOGLTextureLayerViewNibbler *controller() const { return mController.data(); }
    void setController(NSOGLTextureLayerViewNibbler *controller) { mController = controller; }

    // See the top of the file. True (a frame was drawn); an exception of a step ends the scene.
    bool renderSceneForTime(double seconds) override;
    // The same scene drawn into another drawable's framebuffer of the same size, with that
    // drawable's context: what a reader that would only copy the layer's pixels draws instead of
    // them (the render buffer), a pass and a clear fewer.
    void drawSceneIntoDrawable(protocol_NSOGLDrawable *target, double seconds);
    // Whether the scene is the layer texture's pixels as they are: the texture on, drawn one to
    // one (no flips, the identity matrices), no background picture, and the texture opaque
    // everywhere (`textureOpaque`: the caller knows it), so that no background and no blending
    // shows. A reader may then copy the texture instead of the scene.
    bool sceneIsTextureAsItIs(bool textureOpaque);
    // Whether the layer texture is drawn into `target` one texel to one pixel: the texture on
    // (a rectangle texture of the target's size), the identity matrices, flipped or not (a
    // flip mirrors the texels). Leaves the texture with the flips the scene sets.
    bool textureDrawnOneToOne(const protocol_NSOGLDrawable *target);
    // With a render context: clears to (0, 0, 0, 0.001), or to the colour well's colour when
    // the background colour is on (an alpha under 0.01 becomes 0.001), stores that alpha in
    // `alpha`, then draws the background picture when it is on and there is one.
    void layerDrawBackgroundRect(NSOGLDrawableRect rect, float *alpha);
    void layerDrawBackgroundRect(protocol_NSOGLDrawable *target, NSOGLDrawableRect rect, float *alpha);
    // With a controller, the layer texture on and a texture object: the texture's flips from
    // the controller, then the masked-quad step without mask; drawn one to one over the whole
    // target (textureDrawnOneToOne), with nearest filtering (the same pixels), the texture's
    // filters put back after, and, for a texture opaque everywhere (textureObjectOpaque),
    // without blending (the same pixels again: alpha 1 over any background).
    void layerDrawTextureRect(NSOGLDrawableRect rect, double seconds, float alpha);
    void layerDrawTextureRect(protocol_NSOGLDrawable *target, NSOGLDrawableRect rect, double seconds, float alpha);
    // Nothing without a texture. Blending on; with a mask asked for and given: source alpha,
    // one minus source alpha, the masked quad; otherwise one, one minus source alpha over an
    // opaque background (the texture is premultiplied), source alpha otherwise, the textured
    // quad. Blending restored to source alpha and turned off.
    void layerDrawMaskedQuad(NSOGLDrawableRect rect, NSOGLPBufferRendererBase *texture,
                             NSOGLQuadMatrixProtocol *quadMatrix, float alpha, bool enableMask,
                             const NSOGLTextureBase *maskTexture, const NSOGLNormalMatrix *maskTextureMatrix);
    void layerDrawMaskedQuad(protocol_NSOGLDrawable *target, NSOGLDrawableRect rect, NSOGLPBufferRendererBase *texture,
                             NSOGLQuadMatrixProtocol *quadMatrix, float alpha, bool enableMask,
                             const NSOGLTextureBase *maskTexture, const NSOGLNormalMatrix *maskTextureMatrix);
    // The controller's answer; false without one.
    bool sceneHasOpaqueBackgroundWithAlpha(float alpha) const;
    // The layer's texture: the renderer itself (its texture name).
    virtual NSOGLPBufferRendererBase *textureObject();
    // Every pixel of the texture object's last frame has alpha 1 (known by its maker); false
    // when not known.
    virtual bool textureObjectOpaque() { return false; }
    // Its one reader, the render buffer, draws it on the thread that renders it, between its
    // frames: the pixel buffer's own texture is handed out, and a frame costs no copy.
    bool rendererSamplesPixelBuffer() const override { return true; }

private:
    QPointer<NSOGLTextureLayerViewNibbler> mController;
};

class NSOGLQuartzTextureLayer : public NSOGLTextureLayerPBuffer {
public:
    NSOGLQuartzTextureLayer();
    ~NSOGLQuartzTextureLayer() override;

    // The layer, then a composition renderer of the same target and size; false when either
    // initialiser refused.
    bool initWithTextureTarget(GLenum target, GLuint width, GLuint height) override;
    // The same, then the composition file opened (and rendered once at time 0); false when the
    // layer could not be made (a file that does not open leaves the composition closed).
    bool initWithCompositionPath(const std::string &path, GLenum target, GLuint width, GLuint height);

    std::shared_ptr<NSOGLQCRendererPBuffer> composition() const;
    void setComposition(std::shared_ptr<NSOGLQCRendererPBuffer> composition);
    QCRenderArguments rendererArguments() const;
    void setRendererArguments(const QCRenderArguments &arguments);

    // Passed to the composition renderer; false (or nothing) without one.
    bool openCompositionPath(const std::string &path);
    bool openCompositionData(CFDataRef data);
    bool openComposition(QCCompositionRef composition);
    bool isCompositionOpen() const;
    // Also forgets the arguments.
    void closeComposition();
    bool setValue(const QCValue &value, const std::string &key);
    bool hasInputKey(const std::string &key) const;

    // The composition renders at the time with the arguments, then the layer's scene.
    bool textureUpdateWithTime(double seconds) override;
    // The composition alone renders at the time with the arguments (for a reader that draws the
    // layer's scene itself, drawSceneIntoDrawable); false when it drew nothing.
    bool updateCompositionWithTime(double seconds);
    // sceneIsTextureAsItIs for the composition's last frame.
    bool sceneIsCompositionAsItIs();
    // The composition renderer.
    NSOGLPBufferRendererBase *textureObject() override;
    // The composition's last frame is opaque (NSOGLQCRendererPBuffer::lastFrameOpaque).
    bool textureObjectOpaque() override;

private:
    mutable std::mutex mCompositionLock;
    std::shared_ptr<NSOGLQCRendererPBuffer> mComposition;
    QCRenderArguments mRendererArguments;
};
