/*
 * Answers a texture layer's per-frame questions (texture enabled, flips, quad matrix, background
 * colour and picture) by reading the panel's outlets and an optional NSOGLTextureMatrixController.
 * It also owns the background picture's texture. Panel actions and launch call
 * updateBackgroundTexture, which builds the texture in the root sharing context once the delegate
 * has usable bounds, then re-uploads it in the offscreen pool context. The renderer reaches the
 * texture through layerBackgroundTextureUpdateIfDirty. mTextureLock guards only the shared_ptr
 * itself, so a caller keeps its own reference while drawing.
 */
#include "NSOGLTextureLayerViewNibbler.h"

#include <CocoaGL/NSOGLTextureMatrixController.h>

#include <AppKit/NSButton.h>
#include <AppKit/NSImageView.h>
#include <CocoaGL/NSOGLSharingContext.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>

#include <QAbstractButton>

#include <cmath>

NS_REGISTER_CLASS(NSOGLTextureLayerViewNibbler);

namespace {

// The recursive lock held for a scope.
class RenderLockScope {
public:
    // Locks in the constructor and unlocks in the destructor, so every exit from
    // updateBackgroundTexture gives the render lock back. Copying is deleted so one lock is never
    // released twice.
    explicit RenderLockScope(NSOGLTextureLayerViewNibbler &nibbler) : mNibbler(nibbler) { mNibbler.lock(); }
    ~RenderLockScope() { mNibbler.unlock(); }
    RenderLockScope(const RenderLockScope &) = delete;
    RenderLockScope &operator=(const RenderLockScope &) = delete;

private:
    NSOGLTextureLayerViewNibbler &mNibbler;
};

// A side of the bounds as a whole number of pixels; 0 when not finite or out of range.
GLuint Side(double value) { return std::isfinite(value) && value >= 1 && value <= 16384 ? GLuint(value) : 0u; }

// The object when it has the invokable method of that signature; null otherwise.
QObject *Implementing(QObject *object, const char *signature) {
    // indexOfMethod takes a normalized signature such as
    // "applicationWillTerminate(NSNotification)" and gives -1 for anything not invokable. In that
    // case the call is skipped rather than failing inside invokeMethod.
    return object != nullptr && object->metaObject()->indexOfMethod(signature) >= 0 ? object : nullptr;
}

}  // namespace

NSOGLTextureLayerViewNibbler::NSOGLTextureLayerViewNibbler(QWidget *parent) : NSUIViewNibbler(parent) {}

NSOGLTextureLayerViewNibbler::~NSOGLTextureLayerViewNibbler() {
    // The texture's name goes with the context that made it (NSOGLTextureBase).
    std::lock_guard<std::mutex> guard(mTextureLock);
    // Reset under mTextureLock so that a thread copying the pointer in backgroundTexture() sees
    // either the old texture or null. The object itself lives on while any such copy does.
    mBackgroundTexture.reset();
}

QObject *NSOGLTextureLayerViewNibbler::layerMatrixController() const { return mMatrixController.data(); }
void NSOGLTextureLayerViewNibbler::setLayerMatrixController(QObject *controller) { mMatrixController = controller; }

namespace {
// A button is on: an NSButton's state is not 0, a Qt button is checked, another object's
// "state" property is not 0; false for null.
bool NSOGLButtonIsOn(const QObject *button) {
    // The NSButton test comes first. An object that is neither kind falls back to a dynamic
    // "state" property; a missing property gives an invalid QVariant, whose toInt() is 0, so off.
    // A null button fails both casts and then the null test.
    if (auto *ns = qobject_cast<const NSButton *>(button)) return ns->state() != 0;
    if (auto *qt = qobject_cast<const QAbstractButton *>(button)) return qt->isChecked();
    return button != nullptr && button->property("state").toInt() != 0;
}
} // namespace

NSOGLTextureMatrixController *NSOGLTextureLayerViewNibbler::matrixController() const {
    // Null when the outlet is unset, its QPointer was cleared by destruction, or it holds another
    // class. The queries below then fall back to their defaults.
    return qobject_cast<NSOGLTextureMatrixController *>(mMatrixController.data());
}

bool NSOGLTextureLayerViewNibbler::layerTextureEnabled() const {
    const NSOGLTextureMatrixController *controller = matrixController();
    return controller != nullptr && controller->textureEnabled();
}

bool NSOGLTextureLayerViewNibbler::layerFlippedHorizontal() const {
    const NSOGLTextureMatrixController *controller = matrixController();
    // An OR, not a toggle: the quick flip and the controller's flip both on still flip once.
    return NSOGLButtonIsOn(outletLayerQuickFlipX.data()) || (controller != nullptr && controller->textureFlippedX());
}

bool NSOGLTextureLayerViewNibbler::layerFlippedVertical() const {
    const NSOGLTextureMatrixController *controller = matrixController();
    return NSOGLButtonIsOn(outletLayerQuickFlipY.data()) || (controller != nullptr && controller->textureFlippedY());
}

std::shared_ptr<NSOGLNormalQuadMatrix> NSOGLTextureLayerViewNibbler::layerQuadMatrix() const {
    NSOGLNormalMatrix record;
    // Without a controller the record keeps its default-constructed values.
    if (const NSOGLTextureMatrixController *controller = matrixController()) controller->getNormalTextureMatrix(&record);
    std::shared_ptr<NSOGLNormalQuadMatrix> matrix = NSOGLNormalQuadMatrix::matrixWithTextureMatrix(&record);
    matrix->setTextureMatrixApplyTranslate(true);
    return matrix;
}

bool NSOGLTextureLayerViewNibbler::layerBackgroundEnabled() const {
    return NSOGLButtonIsOn(outletBackgroundColorDraw.data());
}

bool NSOGLTextureLayerViewNibbler::layerBackgroundImageEnabled() const {
    return NSOGLButtonIsOn(outletBackgroundImageDraw.data());
}

QColor NSOGLTextureLayerViewNibbler::layerBackgroundColorInNSCalibratedRGBColorSpace() const {
    const auto *well = qobject_cast<const NSColorWell *>(outletBackgroundColorWell.data());
    const QColor colour = well ? well->color() : QColor();
    // An invalid colour becomes transparent black (0,0,0,0) rather than an invalid QColor. toRgb
    // converts a colour given in another spec, such as HSV, to RGB.
    if (!colour.isValid()) return QColor(0, 0, 0, 0);
    return colour.toRgb();
}

bool NSOGLTextureLayerViewNibbler::layerHasOpaqueBackgroundWithAlpha(float alpha) const {
    // With the picture off and the colour on, alpha 0.0005 gives false and 0.5 gives true. With
    // the picture on, alpha does not matter.
    return layerBackgroundImageEnabled() || (layerBackgroundEnabled() && alpha > 0.001f);
}

std::shared_ptr<NSOGLImageViewTexture> NSOGLTextureLayerViewNibbler::backgroundTexture() const {
    std::lock_guard<std::mutex> guard(mTextureLock);
    // Returns a copy taken under the lock, so the caller's texture stays alive even if
    // setBackgroundTexture replaces it meanwhile.
    return mBackgroundTexture;
}

void NSOGLTextureLayerViewNibbler::setBackgroundTexture(std::shared_ptr<NSOGLImageViewTexture> texture) {
    std::lock_guard<std::mutex> guard(mTextureLock);
    mBackgroundTexture = std::move(texture);
}

std::shared_ptr<NSOGLImageViewTexture> NSOGLTextureLayerViewNibbler::layerBackgroundTextureUpdateIfDirty() {
    std::shared_ptr<NSOGLImageViewTexture> texture = backgroundTexture();
    if (texture == nullptr) {
        updateBackgroundTexture();
        // Can still be null: the build needs an image view and bounds of at least one pixel a
        // side.
        return backgroundTexture();
    }
    if (texture->textureUpdateNeeded()) {
        // The upload runs with the offscreen pool context current for the lock's scope.
        const OpenGL::CGLContextStateLock scope(NSOGLSharingContext::offscreenPoolContext().get());
        texture->textureUpdate();
    }
    return texture;
}

void NSOGLTextureLayerViewNibbler::updateBackgroundTexture() {
    RenderLockScope locked(*this);
    auto *imageView = qobject_cast<NSImageView *>(outletBackgroundImageView.data());
    // An existing texture is never rebuilt here, even for a new image view; it is only uploaded
    // again below.
    if (backgroundTexture() == nullptr && imageView != nullptr) {
        std::lock_guard<std::mutex> synchronized(mSynchronized);
        const CGRect bounds = delegateBounds();
        // Side truncates: bounds of 640.7 by 0.5 give 640 and 0, so no texture is made. NaN,
        // infinity and values above 16384 also give 0.
        const GLuint width = Side(bounds.size.width), height = Side(bounds.size.height);
        if (width != 0 && height != 0) {
            // Made in the root sharing context so that the layer's context, in the same share
            // group, can draw the texture's name.
            const OpenGL::CGLContextStateLock scope(delegateSharingContext().get());
            auto texture = std::make_shared<NSOGLImageViewTexture>();
            texture->initWithImageView(imageView, GL_TEXTURE_RECTANGLE_ARB, width, height);
            setBackgroundTexture(std::move(texture));
        }
    }
    if (std::shared_ptr<NSOGLImageViewTexture> texture = backgroundTexture()) {
        const OpenGL::CGLContextStateLock scope(NSOGLSharingContext::offscreenPoolContext().get());
        // Marking the texture dirty forces the upload even when it did not flag itself, so a
        // parameter change always reaches the texture.
        texture->setTextureUpdateNeeded(true);
        texture->textureUpdate();
    }
}

void NSOGLTextureLayerViewNibbler::backgroundImageParamChanged(QObject *) { updateBackgroundTexture(); }

void NSOGLTextureLayerViewNibbler::backgroundImageViewChanged(QObject *) {
    updateBackgroundTexture();
    // The image view is repainted after the texture is refreshed.
    if (auto *view = qobject_cast<QWidget *>(outletBackgroundImageView.data())) view->update();
}

void NSOGLTextureLayerViewNibbler::layerTextureMatrixChanged(QObject *) {}
void NSOGLTextureLayerViewNibbler::layerMaskTextureChanged(QObject *) {}

void NSOGLTextureLayerViewNibbler::applicationDidFinishLaunching(const NSNotification &notification) {
    // The controller gets the notification before the background texture is first built.
    if (QObject *controller = Implementing(mMatrixController.data(), "applicationDidFinishLaunching(NSNotification)"))
        QMetaObject::invokeMethod(controller, "applicationDidFinishLaunching", Qt::DirectConnection,
                                  Q_ARG(NSNotification, notification));
    updateBackgroundTexture();
}

void NSOGLTextureLayerViewNibbler::applicationWillTerminate(const NSNotification &notification) {
    if (QObject *controller = Implementing(mMatrixController.data(), "applicationWillTerminate(NSNotification)"))
        QMetaObject::invokeMethod(controller, "applicationWillTerminate", Qt::DirectConnection,
                                  Q_ARG(NSNotification, notification));
}

protocol_NSOGLDrawable *NSOGLTextureLayerViewNibbler::delegateDrawable() const {
    // Null when the delegate is not a protocol_NSOGLDrawable. Then the context is null and the
    // bounds are zero, so no background texture is made.
    return dynamic_cast<protocol_NSOGLDrawable *>(delegate());
}

CGLContextObj NSOGLTextureLayerViewNibbler::delegateContext() const {
    const protocol_NSOGLDrawable *drawable = delegateDrawable();
    return drawable ? drawable->renderContext() : nullptr;
}

std::shared_ptr<NSOpenGLContext> NSOGLTextureLayerViewNibbler::delegateSharingContext() {
    // Static, so it ignores the delegate: every texture goes into the root context's share group.
    return NSOGLSharingContext::rootSharingContext();
}

CGRect NSOGLTextureLayerViewNibbler::delegateBounds() const {
    const protocol_NSOGLDrawable *drawable = delegateDrawable();
    // The zero rect makes Side return 0 for both sides.
    return drawable ? drawable->renderBounds() : CGRectMake(0, 0, 0, 0);
}
