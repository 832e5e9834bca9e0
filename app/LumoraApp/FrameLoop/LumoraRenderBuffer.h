// LumoraRenderBuffer: renders the current effect composition into an offscreen 640 x 480 pixel
// buffer whose texture (in the root sharing context's share group) the camera view draws,
// shares and records.
//
// The composition is played by a composition texture layer (NSOGLQuartzTextureLayer), made at
// the first open and kept for every later composition. Each frame the buffer feeds it:
//
//     textureUpdateWithTime(t)             (the camera view, under the buffer's lock)
//       setTimeBasedInputKeys(t)           tweening master time, then the published inputs:
//                                          "inputEffectAmount", "inputEffectTime",
//                                          "advancedInputEffectFrequency", the 1-D filter images
//                                          "advancedInputEffectTexture1DY"/"...1DX" and their
//                                          "...Amount"s: each only when the composition
//                                          publishes it (flags computed once per open)
//       renderSceneForTime(t)              camera image -> "cameraImage", renderer arguments
//                                          (mouse), the composition rendered; then the layer's
//                                          scene drawn straight into the buffer (not into the
//                                          layer's own pixel buffer, to be drawn again here)
//       the texture handed out             (NSOGLPBufferRendererBase)
//
// When the layer's scene would be the composition's frame as it is (drawn one to one, no
// background picture, and a frame the composition knows to be opaque: QCRenderer::
// lastFrameOpaque), nothing is drawn into the buffer: the composition's pixel buffer is the
// frame (framePixelBuffer). Both ways give the pixels the layer's own pixel buffer drawn over
// the buffer's clear (0, 0, 0, 0.001) gave: that clear is stored as transparent black in 8
// bits, and a premultiplied picture over transparent black is itself.
//
// The texture handed out (textureName) is the frame's pixel buffer's own, the buffer's or the
// composition's: nothing is copied per frame. Every reader draws it under the buffer's lock (the
// camera view's copy for the display link, sharing, recorder and snapshots, all on the main
// thread), and the buffer renders only under that lock, so no reader sees a frame half drawn. A reader takes the name again at each draw: it changes
// when the frame changes between the buffer's pixel buffer and the composition's.
//
// The camera image is, in this order of choice: the camera frame's picture (its Core Graphics
// image, else its Core Image image), the Core Image image, the Core Graphics image. Without
// any of them the layer is not rendered again: the buffer draws its last picture.
//
// Picture inputs. pictureInputsGeneration tells the camera view whether anything the buffer
// feeds the composition besides the camera picture may have changed since it last asked: every
// setter of the buffer (composition opened or closed, mouse, 1-D amounts, camera image, outlets)
// moves it on, and so does a difference in what is read each frame (the tweening values of the
// published inputs, the 1-D filter images, the layer panel's switches, colour and matrix). The
// automatic effect time on a composition that publishes "inputEffectTime", and a background
// picture on the layer panel (whose texture is updated in place), count as a change every time.
// compositionReadsTime tells whether the composition's own frames change with time alone.
//
// Failures: data that does not open as a composition, and exceptions of the composition (open,
// camera update, renderer arguments, draw) are logged ("LumoraRenderBuffer::openCompositionData
// exception:%@\n", ...) and never leave the buffer; a failed open keeps the composition, the
// flags and the picture of before, and the buffer goes on rendering.
//
// Threads. The camera view opens compositions and updates the buffer on the main thread under
// its composition lock and the buffer's lock (lock / unlock, the render lock); the sharing
// draws the texture, and the camera view copies it for the display link, under the buffer's
// lock. The display-link thread never reads it. The camera image and frame
// may be handed over from another thread: the Core Graphics image under the buffer's monitor,
// the other properties under their own lock.
#pragma once

#include <LumoraApp/CameraSources/CamInputFrame.h>
#include <LumoraApp/EffectPacks/LumoraInterpolationController.h>
#include "NSOGLTextureLayerPBuffer.h"
#include "NSOGLTextureLayerViewNibbler.h"

#include <CocoaGL/NSOGL1DTextureView.h>
#include <CocoaGL/NSOGLPBufferRendererBase.h>

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>
#include <CoreImage/CIImage.h>
#include <Foundation/NSObject.h>

#include <QMouseEvent>
#include <QPointer>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class LumoraRenderBuffer : public NSObject, public NSOGLPBufferRendererBase {
    Q_OBJECT
    Q_PROPERTY(QObject *outletLumoraRebroadcastControl MEMBER outletLumoraRebroadcastControl)
    Q_PROPERTY(QObject *outletLumoraLayerController READ layerControllerObject WRITE setLayerControllerObject)
    Q_PROPERTY(QObject *outletInterpolationController READ interpolationControllerObject WRITE setInterpolationControllerObject)
    Q_PROPERTY(QObject *outletY1DTextureView READ y1DTextureViewObject WRITE setY1DTextureViewObject)
    Q_PROPERTY(QObject *outletX1DTextureView READ x1DTextureViewObject WRITE setX1DTextureViewObject)
    Q_PROPERTY(QVariant inputEffectTex1DXAmount READ inputEffectTex1DXAmount WRITE setInputEffectTex1DXAmount)
    Q_PROPERTY(QVariant inputEffectTex1DYAmount READ inputEffectTex1DYAmount WRITE setInputEffectTex1DYAmount)

public:
    static constexpr GLuint kBufferWidth = 640, kBufferHeight = 480;

    // The buffer of 640 x 480 on the rectangle target in the root sharing context, nothing
    // cleared, both 1-D amounts 0.5 (see init()).
    Q_INVOKABLE explicit LumoraRenderBuffer(QObject *parent = nullptr);
    // closeComposition, then the layer, the camera frame and images and the mouse let go.
    ~LumoraRenderBuffer() override;

    // True when the pixel buffer was made.
    bool isInitialized() const { return mInitialized; }
    // mSharedCameraBufferNumber = 0.
    Q_INVOKABLE void awakeFromNib();

    // ---- Outlets ---------------------------------------------------------------------------
    QPointer<QObject> outletLumoraRebroadcastControl;  // not used by the render path
    NSOGLTextureLayerViewNibbler *layerController() const { return mLayerController.data(); }
    void setLayerController(NSOGLTextureLayerViewNibbler *controller) {
        mLayerController = controller;
        inputsChanged();
    }
    LumoraInterpolationController *interpolationController() const { return mInterpolationController.data(); }
    void setInterpolationController(LumoraInterpolationController *controller) {
        mInterpolationController = controller;
        inputsChanged();
    }
    NSOGLTexture1DViewNibbler *y1DTextureView() const { return mY1DTextureView.data(); }
    void setY1DTextureView(NSOGLTexture1DViewNibbler *view) {
        mY1DTextureView = view;
        inputsChanged();
    }
    NSOGLTexture1DViewNibbler *x1DTextureView() const { return mX1DTextureView.data(); }
    void setX1DTextureView(NSOGLTexture1DViewNibbler *view) {
        mX1DTextureView = view;
        inputsChanged();
    }

    int32_t sharedCameraBufferNumber() const { return mSharedCameraBufferNumber; }

    // ---- The composition -------------------------------------------------------------------

    // openCompositionData with the file's bytes (a file that cannot be read is logged).
    void openCompositionPath(const std::string &path);
    // See the top of the file: the layer made at the first call (with the root sharing
    // context current), the data opened in it, the layer's controller set, the published
    // inputs read and pushed.
    void openCompositionData(CFDataRef data);
    bool isCompositionOpen() const;
    // The layer's composition closed and the published-input flags cleared.
    void closeComposition();
    std::shared_ptr<NSOGLQuartzTextureLayer> cameraLayerTexture() const;

    // ---- Rendering -------------------------------------------------------------------------

    // setTimeBasedInputKeys, the base's update, lastUpdateTime = t; the base's answer.
    bool textureUpdateWithTime(double seconds) override;
    // The camera image pushed and the layer rendered, then the layer drawn into the buffer.
    bool renderSceneForTime(double seconds) override;
    double lastUpdateTime() const { return mLastUpdateTime; }
    // The composition's pixel buffer when the last frame was the composition's as it is (the
    // layer's scene would have copied it), else the buffer's own.
    std::shared_ptr<NSOpenGLPixelBuffer> framePixelBuffer() const override;
    // The texture of framePixelBuffer (see the top of the file).
    GLuint textureName() const override;
    // Its readers draw it under the buffer's lock, which every render holds (see the top).
    bool rendererSamplesPixelBuffer() const override { return true; }

    // ---- Picture inputs (see the top of the file; main thread) -------------------------------
    uint64_t pictureInputsGeneration();
    // The open composition reads the time (QCComposition::readsTime); true when it cannot be
    // told, false without an open composition.
    bool compositionReadsTime() const;

    // ---- The camera image ------------------------------------------------------------------

    CamInputFrameRef inputCameraFrame() const;
    // `opaque`: every pixel of the frame's picture has alpha 1 (the camera view knows it of
    // an input stack it covered with an opaque picture), so the composition may copy it
    // where it would draw it over something.
    void setInputCameraFrame(CamInputFrameRef frame, bool opaque = false);
    CIImageRef inputCameraImage() const;
    void setInputCameraImage(CIImageRef image);
    // Under the buffer's monitor: borrowed / retained (the caller releases) / the old one
    // released and the new one retained.
    CGImageRef inputCameraImageRef() const;
    CGImageRef inputCameraImageRefCopy() const;
    void setInputCameraImageRef(CGImageRef image);
    // See the top of the file.
    bool hasCameraImageForInputPublishedPort() const;
    CIImageRef cameraImageForInputPublishedPort() const;

    // ---- The mouse -------------------------------------------------------------------------

    // The point (0..1, origin bottom-left) stored as mousePointValue, x mirrored (1 - x) when
    // the layer controller says the layer is flipped horizontally.
    void setMousePointNormalizedCoordinates(CGPoint point);
    std::optional<CGPoint> mousePointValue() const;
    void setMousePointValue(std::optional<CGPoint> point);
    // A copy of the event is kept (null forgets it).
    void setMouseEvent(const QMouseEvent *event);
    bool hasMouseEvent() const;

    // ---- The 1-D filter strengths ----------------------------------------------------------

    // Numbers (key paths of the presets); nil stores 0.
    QVariant inputEffectTex1DXAmount() const { return double(mInputEffectTex1DXAmountNormal.load()); }
    void setInputEffectTex1DXAmount(const QVariant &amount);
    QVariant inputEffectTex1DYAmount() const { return double(mInputEffectTex1DYAmountNormal.load()); }
    void setInputEffectTex1DYAmount(const QVariant &amount);

    // ---- Published inputs ------------------------------------------------------------------

    bool hasInputEffectAmount() const { return mHasInputEffectAmount; }
    bool hasInputEffectTime() const { return mHasInputEffectTime; }
    bool hasInputEffectParameter() const { return mHasInputEffectParameter; }
    bool hasInputEffectTex1DX() const { return mHasInputEffectTex1DX; }
    bool hasInputEffectTex1DXAmount() const { return mHasInputEffectTex1DXAmount; }
    bool hasInputEffectTex1DY() const { return mHasInputEffectTex1DY; }
    bool hasInputEffectTex1DYAmount() const { return mHasInputEffectTex1DYAmount; }

    // Each sets its input on the layer, only when the composition publishes it.
    void setCompositionInputEffectAmount(float value);
    void setCompositionInputEffectTime(float value);
    void setCompositionInputEffectParameter(float value);
    void setCompositionInputEffectTex1DYParameter(CGImageRef image);
    void setCompositionInputEffectTex1DXParameter(CGImageRef image);
    void setCompositionInputEffectTex1DYAmount(const QVariant &amount);
    void setCompositionInputEffectTex1DXAmount(const QVariant &amount);
    // The tweening master time, then every published per-frame input.
    void setTimeBasedInputKeys(double seconds);

private:
    QObject *layerControllerObject() const { return mLayerController.data(); }
    void setLayerControllerObject(QObject *object) {
        setLayerController(qobject_cast<NSOGLTextureLayerViewNibbler *>(object));
    }
    QObject *interpolationControllerObject() const { return mInterpolationController.data(); }
    void setInterpolationControllerObject(QObject *object) {
        setInterpolationController(qobject_cast<LumoraInterpolationController *>(object));
    }
    QObject *y1DTextureViewObject() const { return mY1DTextureView.data(); }
    void setY1DTextureViewObject(QObject *object) { setY1DTextureView(qobject_cast<NSOGLTexture1DViewNibbler *>(object)); }
    QObject *x1DTextureViewObject() const { return mX1DTextureView.data(); }
    void setX1DTextureViewObject(QObject *object) { setX1DTextureView(qobject_cast<NSOGLTexture1DViewNibbler *>(object)); }

    void openCompositionTextureLayer(NSOGLQuartzTextureLayer &layer);
    void inputsChanged() { mInputsGeneration.fetch_add(1, std::memory_order_relaxed); }

    // What is read each frame (see the top of the file); `always` when it cannot be compared.
    struct FrameInputs {
        bool always = false;
        std::vector<double> values;
        std::vector<std::shared_ptr<const void>> objects;
        bool operator==(const FrameInputs &other) const = default;
    };
    FrameInputs frameInputs() const;
    void clearPublishedInputFlags();
    void updateCameraLayerTextureForTime(double seconds);
    void setQCRendererArguments();
    void renderSceneWithComposition(double seconds);
    bool setLayerValue(bool published, const QCValue &value, const char *key);

    bool mInitialized = false;
    QPointer<NSOGLTextureLayerViewNibbler> mLayerController;
    QPointer<LumoraInterpolationController> mInterpolationController;
    QPointer<NSOGLTexture1DViewNibbler> mY1DTextureView;
    QPointer<NSOGLTexture1DViewNibbler> mX1DTextureView;

    std::shared_ptr<NSOGLQuartzTextureLayer> mCameraLayerTexture;  // main thread (composition lock)
    int32_t mSharedCameraBufferNumber = 0;
    bool mHasInputEffectTime = false, mHasInputEffectAmount = false, mHasInputEffectParameter = false;
    bool mHasInputEffectTex1DX = false, mHasInputEffectTex1DXAmount = false;
    bool mHasInputEffectTex1DY = false, mHasInputEffectTex1DYAmount = false;
    std::atomic<float> mInputEffectTex1DXAmountNormal{0.5f};
    std::atomic<float> mInputEffectTex1DYAmountNormal{0.5f};
    double mLastUpdateTime = 0;
    std::atomic<uint64_t> mInputsGeneration{1};
    std::optional<FrameInputs> mLastFrameInputs;  // main thread

    mutable std::mutex mPropertyLock;  // the frame, the Core Image image, the mouse
    std::unique_ptr<QMouseEvent> mMouseEvent;
    std::optional<CGPoint> mMousePointValue;
    CIImageRef mInputCameraImage;
    CamInputFrameRef mInputCameraFrame;
    bool mInputCameraFrameOpaque = false;  // see setInputCameraFrame
    std::shared_ptr<NSOpenGLPixelBuffer> mFramePixelBuffer;  // see framePixelBuffer
    std::atomic<GLuint> mCompositionTextureName{0};         // its texture, when it is the composition's
    mutable std::recursive_mutex mMonitor;  // the Core Graphics image (@synchronized(self))
    CFHolder<CGImageRef> mInputCameraImageRef;
};
