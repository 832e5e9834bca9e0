/*
 * Plays a Quartz Composer composition on the camera image into an offscreen buffer of fixed size,
 * and feeds it the effect inputs the composition publishes. openCompositionData creates the camera
 * texture layer once in the root sharing context, opens the composition in it and records which
 * input keys it publishes; the setters after that write only to keys so recorded. Each frame,
 * textureUpdateWithTime pushes the time-driven inputs before the base class's update.
 * renderSceneForTime hands the layer the camera image and then either draws the scene into this
 * buffer or exposes the composition's own pixel buffer and texture. State shared between callers
 * sits behind mPropertyLock or mMonitor, and a change that can alter the picture calls
 * inputsChanged.
 */
#include "LumoraRenderBuffer.h"

#include <CocoaGL/NSOGLSharingContext.h>
#include <CocoaGL/NSOGLTextureMatrixController.h>
#include <CocoaQZ/QuartzCore/NSOGLQCRendererPBuffer.h>
#include <CoreFoundation/CFHolder.h>
#include <QuartzComposer/QCRenderer.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <Foundation/NSException.h>
#include <OpenGL/glext.h>

#include <QFile>

#include <exception>
#include <utility>

namespace {

// These are the names of the published input ports a composition may offer. Each one is probed
// when a composition opens.
constexpr char kInputEffectAmount[] = "inputEffectAmount";
constexpr char kInputEffectTime[] = "inputEffectTime";
constexpr char kInputEffectFrequency[] = "advancedInputEffectFrequency";
constexpr char kInputEffectTex1DY[] = "advancedInputEffectTexture1DY";
constexpr char kInputEffectTex1DYAmount[] = "advancedInputEffectTexture1DYAmount";
constexpr char kInputEffectTex1DX[] = "advancedInputEffectTexture1DX";
constexpr char kInputEffectTex1DXAmount[] = "advancedInputEffectTexture1DXAmount";
// This is the key the camera image is written under before each update of the composition.
constexpr char kCameraImage[] = "cameraImage";

// The largest composition file read (the engine's own bound).
constexpr qint64 kMaximumCompositionBytes = 64 * 1024 * 1024;

// The text of a caught exception for the log lines.
QString Describe(const std::exception &exception) {
    // An NSException gives its description. Any other exception falls back to what(), read as
    // UTF-8.
    if (const auto *ns = dynamic_cast<const NSException *>(&exception)) return ns->description();
    return QString::fromUtf8(exception.what());
}

void LogException(const char *place, const std::exception &exception) {
    NSLog(QStringLiteral("LumoraRenderBuffer::%1 exception:%2\n").arg(QLatin1String(place), Describe(exception)));
}

// A number's float value: 0 for nil and for what holds no number.
float FloatValue(const QVariant &value) {
    // Examples: nil and "abc" give 0, and "0.25" gives 0.25. The result is narrowed from double to
    // float.
    if (NSKeyValueCoding::isNil(value)) return 0.0f;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? float(number) : 0.0f;
}

// A null image passes through as a null CIImage.
CIImageRef ImageOf(CGImageRef image) { return image != nullptr ? CIImage::imageWithCGImage(image) : nullptr; }

}  // namespace

LumoraRenderBuffer::LumoraRenderBuffer(QObject *parent) : NSObject(parent) {
    // GL_TEXTURE_RECTANGLE_ARB addresses texels in pixels rather than in 0 to 1, at the fixed
    // buffer size.
    mInitialized = initWithTextureTarget(GL_TEXTURE_RECTANGLE_ARB, kBufferWidth, kBufferHeight);
    // The composition pass clears the buffer; the base's clearing stays off.
    setRendererClearDrawable(false);
    // Both 1-D amounts start midway, at 0.5, until setInputEffectTex1DXAmount or
    // setInputEffectTex1DYAmount changes them.
    mInputEffectTex1DXAmountNormal = 0.5f;
    mInputEffectTex1DYAmountNormal = 0.5f;
}

LumoraRenderBuffer::~LumoraRenderBuffer() {
    // The composition is closed through the layer, so this must run before the layer is released
    // on the next line.
    closeComposition();
    mCameraLayerTexture.reset();
    setInputCameraFrame(nullptr);
    setInputCameraImage(nullptr);
    setInputCameraImageRef(nullptr);
    mInputEffectTex1DXAmountNormal = 0.0f;
    mInputEffectTex1DYAmountNormal = 0.0f;
    setMouseEvent(nullptr);
}

void LumoraRenderBuffer::awakeFromNib() { mSharedCameraBufferNumber = 0; }

// ---- The composition ---------------------------------------------------------------------------

void LumoraRenderBuffer::openCompositionPath(const std::string &path) {
    // A file that cannot be opened, or that is larger than 64 MiB, is logged and ignored, and the
    // open composition stays. Otherwise the whole file is read into memory and handed on as
    // CFData.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumCompositionBytes) {
        NSLog(QStringLiteral("LumoraRenderBuffer::openCompositionPath cannot read %1\n").arg(file.fileName()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // CFDataCreate copies the bytes, and adopt takes over the create reference, so the data is
    // released when data goes out of scope.
    const auto data = CFHolder<CFDataRef>::adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.constData()), CFIndex(bytes.size())));
    openCompositionData(data.get());
}

void LumoraRenderBuffer::openCompositionData(CFDataRef data) {
    // The inputs are marked changed first, so even an open that fails counts as a change.
    inputsChanged();
    // The layer is made lazily, with the root sharing context current. If its init fails, the
    // member stays null, this call returns, and the next call tries again.
    if (mCameraLayerTexture == nullptr) {
        const OpenGL::CGLContextStateLock scope(NSOGLSharingContext::rootSharingContext().get());
        auto layer = std::make_shared<NSOGLQuartzTextureLayer>();
        if (layer->initWithTextureTarget(GL_TEXTURE_RECTANGLE_ARB, kBufferWidth, kBufferHeight))
            mCameraLayerTexture = std::move(layer);
    }
    // The local shared_ptr keeps the layer alive for the rest of the call, even if the member is
    // reset meanwhile.
    const std::shared_ptr<NSOGLQuartzTextureLayer> layer = mCameraLayerTexture;
    if (layer == nullptr) return;
    try {
        // The engine answers data that is no composition with null, not an exception: it is
        // reported the same way, and the composition of before stays.
        std::string error;
        // Null data does not reach the engine; it raises the same error with "no data" as its
        // text.
        QCCompositionRef composition = data != nullptr ? QCComposition::compositionWithData(data, &error) : nullptr;
        if (composition == nullptr)
            NSException::raise(NSInvalidArgumentException,
                               QStringLiteral("the data does not open as a composition: %1")
                                   .arg(QString::fromStdString(data != nullptr ? error : "no data")));
        // A false answer is turned into an exception so that it is logged the same way as the
        // engine's own failures.
        if (!layer->openComposition(std::move(composition)))
            NSException::raise(NSInternalInconsistencyException, QStringLiteral("the composition cannot be played"));
        layer->setController(mLayerController.data());
        // The inputs are probed only when the layer reports the composition open.
        if (layer->isCompositionOpen()) openCompositionTextureLayer(*layer);
    } catch (const std::exception &exception) {
        LogException("openCompositionData", exception);
    }
}

bool LumoraRenderBuffer::isCompositionOpen() const {
    return mCameraLayerTexture != nullptr && mCameraLayerTexture->isCompositionOpen();
}

void LumoraRenderBuffer::closeComposition() {
    // The flags are cleared after the close, so every published-input setter does nothing until
    // the next open.
    inputsChanged();
    if (mCameraLayerTexture != nullptr) mCameraLayerTexture->closeComposition();
    clearPublishedInputFlags();
}

std::shared_ptr<NSOGLQuartzTextureLayer> LumoraRenderBuffer::cameraLayerTexture() const { return mCameraLayerTexture; }

// There are seven flags, one per published key. With all of them false, every setter returns
// early.
void LumoraRenderBuffer::clearPublishedInputFlags() {
    mHasInputEffectTime = mHasInputEffectAmount = mHasInputEffectParameter = false;
    mHasInputEffectTex1DX = mHasInputEffectTex1DXAmount = false;
    mHasInputEffectTex1DY = mHasInputEffectTex1DYAmount = false;
}

void LumoraRenderBuffer::openCompositionTextureLayer(NSOGLQuartzTextureLayer &layer) {
    // Resets for the new composition: the last update time becomes 0, the flags are cleared and
    // the mouse goes to the centre, (0.5, 0.5). Each key is then probed and, when present, given
    // its current value at once.
    mLastUpdateTime = 0;
    clearPublishedInputFlags();
    setMousePointValue(CGPointMake(0.5, 0.5));
    LumoraInterpolationController *tweening = interpolationController();

    mHasInputEffectAmount = layer.hasInputKey(kInputEffectAmount);
    if (mHasInputEffectAmount && tweening != nullptr)
        setCompositionInputEffectAmount(float(tweening->inputEffectAmountNormal()));
    mHasInputEffectTime = layer.hasInputKey(kInputEffectTime);
    if (mHasInputEffectTime && tweening != nullptr) setCompositionInputEffectTime(float(tweening->inputEffectTimeNormal()));
    // The parameter flag follows the "advancedInputEffectFrequency" port.
    mHasInputEffectParameter = layer.hasInputKey(kInputEffectFrequency);
    if (mHasInputEffectParameter && tweening != nullptr)
        setCompositionInputEffectParameter(float(tweening->inputEffectParameterNormal()));
    mHasInputEffectTex1DY = layer.hasInputKey(kInputEffectTex1DY);
    if (mHasInputEffectTex1DY && y1DTextureView() != nullptr)
        setCompositionInputEffectTex1DYParameter(y1DTextureView()->textureImage1D());
    mHasInputEffectTex1DYAmount = layer.hasInputKey(kInputEffectTex1DYAmount);
    // The 1-D amounts are written whenever their key exists, whether or not a texture view exists.
    if (mHasInputEffectTex1DYAmount) setCompositionInputEffectTex1DYAmount(inputEffectTex1DYAmount());
    mHasInputEffectTex1DX = layer.hasInputKey(kInputEffectTex1DX);
    if (mHasInputEffectTex1DX && x1DTextureView() != nullptr)
        setCompositionInputEffectTex1DXParameter(x1DTextureView()->textureImage1D());
    mHasInputEffectTex1DXAmount = layer.hasInputKey(kInputEffectTex1DXAmount);
    if (mHasInputEffectTex1DXAmount) setCompositionInputEffectTex1DXAmount(inputEffectTex1DXAmount());
}

// ---- Published inputs --------------------------------------------------------------------------

bool LumoraRenderBuffer::setLayerValue(bool published, const QCValue &value, const char *key) {
    // Every published-input setter comes through here. Nothing is written when the key was not
    // found at open time or when there is no layer. The setters ignore the answer.
    if (!published || mCameraLayerTexture == nullptr) return false;
    return mCameraLayerTexture->setValue(value, key);
}

void LumoraRenderBuffer::setCompositionInputEffectAmount(float value) {
    setLayerValue(mHasInputEffectAmount, QCValue(double(value)), kInputEffectAmount);
}

void LumoraRenderBuffer::setCompositionInputEffectTime(float value) {
    setLayerValue(mHasInputEffectTime, QCValue(double(value)), kInputEffectTime);
}

void LumoraRenderBuffer::setCompositionInputEffectParameter(float value) {
    setLayerValue(mHasInputEffectParameter, QCValue(double(value)), kInputEffectFrequency);
}

void LumoraRenderBuffer::setCompositionInputEffectTex1DYParameter(CGImageRef image) {
    // The flag is tested before the image is wrapped, so no CIImage is made for a composition
    // without the port.
    if (mHasInputEffectTex1DY) setLayerValue(true, QCValue(ImageOf(image)), kInputEffectTex1DY);
}

void LumoraRenderBuffer::setCompositionInputEffectTex1DXParameter(CGImageRef image) {
    if (mHasInputEffectTex1DX) setLayerValue(true, QCValue(ImageOf(image)), kInputEffectTex1DX);
}

void LumoraRenderBuffer::setCompositionInputEffectTex1DYAmount(const QVariant &amount) {
    setLayerValue(mHasInputEffectTex1DYAmount, QCValue(double(FloatValue(amount))), kInputEffectTex1DYAmount);
}

void LumoraRenderBuffer::setCompositionInputEffectTex1DXAmount(const QVariant &amount) {
    setLayerValue(mHasInputEffectTex1DXAmount, QCValue(double(FloatValue(amount))), kInputEffectTex1DXAmount);
}

// The interpolation controller is moved to the frame time first, so the three tweened values read
// after it belong to that time. The 1-D images and amounts are written on each call, with or
// without a controller.
void LumoraRenderBuffer::setTimeBasedInputKeys(double seconds) {
    LumoraInterpolationController *tweening = interpolationController();
    if (tweening != nullptr) {
        tweening->setMasterTimeSeconds(seconds);
        if (mHasInputEffectAmount) setCompositionInputEffectAmount(float(tweening->inputEffectAmountNormal()));
        if (mHasInputEffectTime) setCompositionInputEffectTime(float(tweening->inputEffectTimeNormal()));
        if (mHasInputEffectParameter) setCompositionInputEffectParameter(float(tweening->inputEffectParameterNormal()));
    }
    if (mHasInputEffectTex1DY && y1DTextureView() != nullptr)
        setCompositionInputEffectTex1DYParameter(y1DTextureView()->textureImage1D());
    if (mHasInputEffectTex1DYAmount) setCompositionInputEffectTex1DYAmount(inputEffectTex1DYAmount());
    if (mHasInputEffectTex1DX && x1DTextureView() != nullptr)
        setCompositionInputEffectTex1DXParameter(x1DTextureView()->textureImage1D());
    if (mHasInputEffectTex1DXAmount) setCompositionInputEffectTex1DXAmount(inputEffectTex1DXAmount());
}

void LumoraRenderBuffer::setInputEffectTex1DXAmount(const QVariant &amount) {
    // Only the stored normal changes, and the inputs are marked changed. Nothing is written to the
    // composition in this call.
    mInputEffectTex1DXAmountNormal = FloatValue(amount);
    inputsChanged();
}

void LumoraRenderBuffer::setInputEffectTex1DYAmount(const QVariant &amount) {
    mInputEffectTex1DYAmountNormal = FloatValue(amount);
    inputsChanged();
}

// ---- Picture inputs ----------------------------------------------------------------------------

LumoraRenderBuffer::FrameInputs LumoraRenderBuffer::frameInputs() const {
    // Collects, in a fixed order, the values besides the camera image that the picture depends on.
    // Two snapshots then compare equal only when none of them changed. "always" marks states that
    // change the picture every frame by themselves.
    FrameInputs inputs;
    if (const LumoraInterpolationController *tweening = mInterpolationController.data()) {
        if (mHasInputEffectAmount) inputs.values.push_back(tweening->inputEffectAmountNormal());
        if (mHasInputEffectParameter) inputs.values.push_back(tweening->inputEffectParameterNormal());
        if (mHasInputEffectTime) {
            // The automatic time sweeps on with the render time.
            if (tweening->automaticEffectTime()) inputs.always = true;
            inputs.values.push_back(tweening->inputEffectTimeNormal());
        }
    }
    // The 1-D images are made anew when their filter changes: compared by identity (kept, so
    // an address is never reused while compared).
    const auto keep = [&inputs](CGImageRef image) {
        // A null image still takes a slot, so an image that appears or vanishes changes the list.
        // The aliasing constructor stores the raw image pointer for comparison while owning a
        // retained holder.
        if (image == nullptr) inputs.objects.push_back(nullptr);
        else inputs.objects.push_back(std::shared_ptr<const void>(
                 std::make_shared<CFHolder<CGImageRef>>(CFHolder<CGImageRef>::retain(image)), image));
    };
    if (mHasInputEffectTex1DY && mY1DTextureView != nullptr) keep(mY1DTextureView->textureImage1D());
    if (mHasInputEffectTex1DX && mX1DTextureView != nullptr) keep(mX1DTextureView->textureImage1D());
    // Both 1-D amounts are always included, even when the composition lacks their ports.
    inputs.values.push_back(double(mInputEffectTex1DXAmountNormal.load()));
    inputs.values.push_back(double(mInputEffectTex1DYAmountNormal.load()));
    if (const NSOGLTextureLayerViewNibbler *panel = mLayerController.data()) {
        // What the composition layer reads of its panel when it draws.
        if (panel->layerBackgroundImageEnabled()) inputs.always = true;
        const QColor colour = panel->layerBackgroundColorInNSCalibratedRGBColorSpace();
        inputs.values.insert(inputs.values.end(),
                             {panel->layerTextureEnabled() ? 1.0 : 0.0, panel->layerFlippedHorizontal() ? 1.0 : 0.0,
                              panel->layerFlippedVertical() ? 1.0 : 0.0, panel->layerBackgroundEnabled() ? 1.0 : 0.0,
                              colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()});
        NSOGLNormalMatrix record;
        // A matrix controller of another kind leaves the record as it was constructed, so its
        // values still fill the seven slots.
        if (const auto *matrix = dynamic_cast<const NSOGLTextureMatrixController *>(panel->layerMatrixController()))
            matrix->getNormalTextureMatrix(&record);
        // Each value is narrowed to float before it is widened again, so differences below float
        // precision do not count as a change.
        for (const NSOGLNormalValue &value : {record.angle_z, record.angle_x, record.angle_y, record.scale,
                                              record.translate_x, record.translate_y, record.translate_z})
            inputs.values.push_back(double(float(value)));
    }
    return inputs;
}

uint64_t LumoraRenderBuffer::pictureInputsGeneration() {
    // Example: on two frames with equal snapshots and no "always", the generation stays as it was.
    // The first call, with no earlier snapshot, always marks a change. The snapshot is replaced on
    // every call.
    FrameInputs inputs = frameInputs();
    if (inputs.always || !mLastFrameInputs.has_value() || !(inputs == *mLastFrameInputs)) inputsChanged();
    mLastFrameInputs = std::move(inputs);
    // The relaxed load gives the caller a counter to compare; no other data is published with it.
    return mInputsGeneration.load(std::memory_order_relaxed);
}

// With no open composition the answer is false. When the renderer cannot be reached, the answer is
// true: an unknown composition is treated as reading time.
bool LumoraRenderBuffer::compositionReadsTime() const {
    const std::shared_ptr<NSOGLQuartzTextureLayer> layer = mCameraLayerTexture;
    if (layer == nullptr || !layer->isCompositionOpen()) return false;
    const std::shared_ptr<NSOGLQCRendererPBuffer> composition = layer->composition();
    const std::shared_ptr<QCRenderer> renderer = composition != nullptr ? composition->renderer() : nullptr;
    return renderer == nullptr || renderer->composition().readsTime();
}

// ---- Rendering ---------------------------------------------------------------------------------

bool LumoraRenderBuffer::textureUpdateWithTime(double seconds) {
    // The inputs are pushed before the base update so that the update renders with them.
    // mLastUpdateTime is set afterwards, whether or not anything was updated.
    setTimeBasedInputKeys(seconds);
    const bool updated = NSOGLPBufferRendererBase::textureUpdateWithTime(seconds);
    mLastUpdateTime = seconds;
    return updated;
}

bool LumoraRenderBuffer::renderSceneForTime(double seconds) {
    // With no render context nothing is drawn, and false tells the caller so. GL errors are
    // discarded after each stage, so an error from one stage does not show up in the next stage's
    // checks.
    const CGLContextObj context = renderContext();
    if (context == nullptr) return false;
    const OpenGL::CGLContextStateLock scope(context);
    updateCameraLayerTextureForTime(seconds);
    OpenGL::DiscardGLErrors();
    renderSceneWithComposition(seconds);
    OpenGL::DiscardGLErrors();
    return true;
}

// Each early return keeps the layer's previous image and scene: there is no layer, no camera image
// or no render context.
void LumoraRenderBuffer::updateCameraLayerTextureForTime(double seconds) {
    const std::shared_ptr<NSOGLQuartzTextureLayer> layer = mCameraLayerTexture;
    if (layer == nullptr) return;
    const CIImageRef image = cameraImageForInputPublishedPort();
    if (image == nullptr) return;
    const CGLContextObj context = renderContext();
    if (context == nullptr) return;
    const OpenGL::CGLContextStateLock scope(context);
    try {
        layer->setValue(QCValue(image), kCameraImage);
        // The mouse arguments are set after the image and before the update, so the update sees
        // both.
        setQCRendererArguments();
        // The layer's scene is drawn into the buffer itself (renderSceneWithComposition).
        layer->updateCompositionWithTime(seconds);
        OpenGL::DiscardGLErrors();
    } catch (const std::exception &exception) {
        LogException("updateCameraLayerTextureForTime:", exception);
    }
}

void LumoraRenderBuffer::setQCRendererArguments() {
    const std::shared_ptr<NSOGLQuartzTextureLayer> layer = mCameraLayerTexture;
    if (layer == nullptr) return;
    try {
        // The layer's current arguments are copied and only the mouse fields are changed. This is
        // done under mPropertyLock, the lock the mouse setters take.
        QCRenderArguments arguments = layer->rendererArguments();
        std::lock_guard<std::mutex> guard(mPropertyLock);
        // Without a stored event, the button state keeps the layer's value. Without a point, the
        // location fields keep theirs.
        if (mMouseEvent != nullptr) arguments.leftButtonDown = (mMouseEvent->buttons() & Qt::LeftButton) != 0;
        if (mMousePointValue.has_value()) {
            arguments.hasMouseLocation = true;
            arguments.mouseLocation = *mMousePointValue;
        }
        layer->setRendererArguments(arguments);
    } catch (const std::exception &exception) {
        LogException("setQCRendererArguments", exception);
    }
}

void LumoraRenderBuffer::renderSceneWithComposition(double seconds) {
    const std::shared_ptr<NSOGLQuartzTextureLayer> layer = mCameraLayerTexture;
    const std::shared_ptr<NSOGLQCRendererPBuffer> composition = layer != nullptr ? layer->composition() : nullptr;
    // The shortcut needs the composition's buffer to be exactly this buffer's size. A composition
    // of another size falls through to drawing.
    const std::shared_ptr<NSOpenGLPixelBuffer> compositionPixels =
        composition != nullptr ? composition->pixelBuffer() : nullptr;
    // The layer's scene would be the composition's opaque frame as it is: that frame is the
    // buffer's, copied into the texture straight from the composition's pixel buffer.
    if (compositionPixels != nullptr && compositionPixels->pixelsWide() == GLsizei(pixelsWide()) &&
        compositionPixels->pixelsHigh() == GLsizei(pixelsHigh()) && layer->sceneIsCompositionAsItIs()) {
        // framePixelBuffer reads this buffer under the same lock, and textureName reads the atomic
        // name.
        std::lock_guard<std::mutex> guard(mPropertyLock);
        mFramePixelBuffer = compositionPixels;
        mCompositionTextureName = composition->textureName();
        return;
    }
    {
        // Both values are cleared, so the two accessors fall back to the base class's buffer and
        // texture.
        std::lock_guard<std::mutex> guard(mPropertyLock);
        mFramePixelBuffer.reset();
        mCompositionTextureName = 0;
    }
    OpenGL::DiscardGLErrors();
    glDisable(GL_BLEND);
    // All four channels must be writable for the colour clear to reach them.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.001f);
    // The layer's scene begins with a clear of its own: the buffer was cleared only when there
    // was no layer. Drawn here rather than into the layer's pixel buffer and then over this
    // clear: (0, 0, 0, 0.001) is stored as 0 in 8 bits, and a premultiplied picture blended
    // over transparent black is that picture, so the pixels are the same, a pass fewer.
    glClear(layer != nullptr ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT
                             : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    OpenGL::DiscardGLErrors();
    if (layer == nullptr) return;
    // The blend factors are saved before the draw and put back after it, so the draw leaves the
    // factors it found. Blending ends off either way.
    GLint source = GL_ONE, destination = GL_ZERO;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    try {
        layer->drawSceneIntoDrawable(this, seconds);
        OpenGL::DiscardGLErrors();
    } catch (const std::exception &exception) {
        NSLog(QStringLiteral("NSOGLTextureLayer::renderSceneForTime exception:%1\n").arg(Describe(exception)));
    }
    glBlendFunc(GLenum(source), GLenum(destination));
    glDisable(GL_BLEND);
}

// Answers the composition's pixel buffer when the last render took the shortcut, and the base
// class's buffer otherwise.
std::shared_ptr<NSOpenGLPixelBuffer> LumoraRenderBuffer::framePixelBuffer() const {
    {
        std::lock_guard<std::mutex> guard(mPropertyLock);
        if (mFramePixelBuffer != nullptr) return mFramePixelBuffer;
    }
    return NSOGLPBufferRendererBase::framePixelBuffer();
}

GLuint LumoraRenderBuffer::textureName() const {
    // 0 means there is no composition texture, so the base class's texture is used.
    const GLuint composition = mCompositionTextureName.load();
    return composition != 0 ? composition : NSOGLPBufferRendererBase::textureName();
}

// ---- The camera image --------------------------------------------------------------------------

CamInputFrameRef LumoraRenderBuffer::inputCameraFrame() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mInputCameraFrame;
}

void LumoraRenderBuffer::setInputCameraFrame(CamInputFrameRef frame, bool opaque) {
    // The old frame moves into this local, which is declared before the guard and so destroyed
    // after the lock is released. The opaque flag holds only with a frame: a null frame always
    // clears it.
    CamInputFrameRef previous;
    std::lock_guard<std::mutex> guard(mPropertyLock);
    previous = std::exchange(mInputCameraFrame, std::move(frame));
    mInputCameraFrameOpaque = opaque && mInputCameraFrame != nullptr;
}

CIImageRef LumoraRenderBuffer::inputCameraImage() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mInputCameraImage;
}

void LumoraRenderBuffer::setInputCameraImage(CIImageRef image) {
    inputsChanged();
    // As with the frame, the old image is released only after the lock is released.
    CIImageRef previous;
    std::lock_guard<std::mutex> guard(mPropertyLock);
    previous = std::exchange(mInputCameraImage, std::move(image));
}

CGImageRef LumoraRenderBuffer::inputCameraImageRef() const {
    // This image is guarded by the recursive mMonitor, not by mPropertyLock. The pointer returned
    // is not retained; inputCameraImageRefCopy answers a reference the caller owns.
    std::lock_guard<std::recursive_mutex> guard(mMonitor);
    return mInputCameraImageRef.get();
}

CGImageRef LumoraRenderBuffer::inputCameraImageRefCopy() const {
    std::lock_guard<std::recursive_mutex> guard(mMonitor);
    // The holder copy retains the image, and release hands that reference to the caller, who must
    // release it. cameraImageForInputPublishedPort adopts it for this.
    return CFHolder<CGImageRef>(mInputCameraImageRef).release();
}

void LumoraRenderBuffer::setInputCameraImageRef(CGImageRef image) {
    inputsChanged();
    std::lock_guard<std::recursive_mutex> guard(mMonitor);
    mInputCameraImageRef = CFHolder<CGImageRef>::retain(image);
}

// Checks the frame, then the CIImage, then the CGImage; any one of them is enough.
bool LumoraRenderBuffer::hasCameraImageForInputPublishedPort() const {
    const CamInputFrameRef frame = inputCameraFrame();
    if (frame != nullptr && frame->hasFrameImage()) return true;
    if (inputCameraImage() != nullptr) return true;
    return inputCameraImageRef() != nullptr;
}

// The first source present wins: the frame's bitmap, the frame's CIImage, the stored CIImage, then
// the stored CGImage. The frame and its opaque flag are read together under the lock, so the flag
// matches the frame.
CIImageRef LumoraRenderBuffer::cameraImageForInputPublishedPort() const {
    bool opaque = false;
    CamInputFrameRef frame;
    {
        std::lock_guard<std::mutex> guard(mPropertyLock);
        frame = mInputCameraFrame;
        opaque = mInputCameraFrameOpaque;
    }
    if (frame != nullptr) {
        // adopt takes the copy's reference, which is released at the end of scope, after the
        // CIImage has been made from it.
        if (const auto bitmap = CFHolder<CGImageRef>::adopt(frame->frameImageRefCopy()))
            return CIImage::imageWithCGImage(bitmap.get(), opaque);
        if (CIImageRef image = frame->frameImage()) return image;
    }
    if (CIImageRef image = inputCameraImage()) return image;
    const auto bitmap = CFHolder<CGImageRef>::adopt(inputCameraImageRefCopy());
    if (!bitmap) return nullptr;
    return CIImage::imageWithCGImage(bitmap.get());
}

// ---- The mouse ---------------------------------------------------------------------------------

void LumoraRenderBuffer::setMousePointNormalizedCoordinates(CGPoint point) {
    NSOGLTextureLayerViewNibbler *controller = layerController();
    // On a horizontally flipped layer, x is mirrored so the composition gets the point the user
    // sees: x 0.2 becomes 0.8. y is unchanged.
    if (controller != nullptr && controller->layerFlippedHorizontal()) point.x = 1.0 - point.x;
    setMousePointValue(point);
}

std::optional<CGPoint> LumoraRenderBuffer::mousePointValue() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mMousePointValue;
}

void LumoraRenderBuffer::setMousePointValue(std::optional<CGPoint> point) {
    inputsChanged();
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mMousePointValue = point;
}

void LumoraRenderBuffer::setMouseEvent(const QMouseEvent *event) {
    inputsChanged();
    // The event is cloned outside the lock. After the swap, copy holds the old event, which is
    // deleted once the guard has released the lock.
    std::unique_ptr<QMouseEvent> copy(event != nullptr ? static_cast<QMouseEvent *>(event->clone()) : nullptr);
    std::lock_guard<std::mutex> guard(mPropertyLock);
    std::swap(mMouseEvent, copy);
}

bool LumoraRenderBuffer::hasMouseEvent() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mMouseEvent != nullptr;
}
