/*
 * Renders a gradient composition offscreen and keeps the frame. setRendererInputs runs the base's
 * delegate step, then writes the unit's type, colours and points to the renderer.
 * renderOutputImage renders at time zero, snapshots a CGImage and wraps it as a Core Image image,
 * stored as both preview and output. outputImage re-renders only once an output exists, so
 * renderOutputImage must have succeeded first. The colours and images share the base's property
 * lock; the type and points are atomics read without it.
 */
#include <CocoaQZ/QuartzCore/QTZImageGradientUnit.h>

#include <CoreFoundation/CFHolder.h>
#include <Foundation/NSException.h>

// Clears through the setters, so each member is reset under the property lock, and the CGImage
// reference is released after its setter drops the lock.
QTZImageGradientUnit::~QTZImageGradientUnit() {
    setInputColor1(std::nullopt);
    setInputColor2(std::nullopt);
    setCachedPreviewImage(nullptr);
    setCachedOutputImage(nullptr);
    setCachedOutputImageRef(nullptr);
}

bool QTZImageGradientUnit::setRendererInputs() {
    try {
        // The base runs first, so for the keys written below the unit's own values replace
        // whatever the delegate set. The base's answer is returned even when false, after the
        // values are written.
        const bool answer = QTZImageRenderUnit::setRendererInputs();
        if (const std::shared_ptr<QCRenderer> renderer = qcrenderer()) {
            renderer->setValue(QCValue(double(inputGradientType())), "inputGradientType");
            if (const auto color = inputColor1()) renderer->setValue(QCValue(*color), "inputColor1");
            if (const auto color = inputColor2()) renderer->setValue(QCValue(*color), "inputColor2");
            renderer->setValue(QCValue(double(input_x0_normal())), "input_X0_normal");
            renderer->setValue(QCValue(double(input_y0_normal())), "input_Y0_normal");
            renderer->setValue(QCValue(double(input_x1_normal())), "input_X1_normal");
            renderer->setValue(QCValue(double(input_y1_normal())), "input_Y1_normal");
        }
        return answer;
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("QTZImageGradientUnit::setRendererInputs:exception:%1\n").arg(exception.description()));
        return false;
    }
}

void QTZImageGradientUnit::renderOutputImage() {
    try {
        if (!setRendererInputs()) return;
        const std::shared_ptr<QCRenderer> renderer = qcrenderer();
        if (!renderer || !composition() || !renderer->renderAtTime(0)) return;
        // adopt takes the reference the snapshot call created; setCachedOutputImageRef retains its
        // own, so this holder's release at the end of the block leaves the unit's copy alive.
        const auto image = CFHolder<CGImageRef>::adopt(renderer->createSnapshotCGImage());
        if (!image) return;
        setCachedOutputImageRef(image.get());
        CIImageRef preview = CIImage::imageWithCGImage(image.get());
        setCachedPreviewImage(preview);
        setCachedOutputImage(std::move(preview));
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("QTZImageGradientUnit::outputImage exception:%1\n").arg(exception.description()));
    }
}

CIImageRef QTZImageGradientUnit::outputImage() {
    // Returns null until renderOutputImage has stored a frame; afterwards each call renders again
    // and, when that fails, answers the previous frame.
    if (!cachedOutputImage()) return nullptr;
    renderOutputImage();
    return cachedOutputImage();
}

std::optional<CIColor> QTZImageGradientUnit::inputColor1() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mInputColor1;
}

void QTZImageGradientUnit::setInputColor1(std::optional<CIColor> color) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mInputColor1 = color;
}

std::optional<CIColor> QTZImageGradientUnit::inputColor2() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mInputColor2;
}

void QTZImageGradientUnit::setInputColor2(std::optional<CIColor> color) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mInputColor2 = color;
}

CIImageRef QTZImageGradientUnit::cachedPreviewImage() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mCachedPreviewImage;
}

void QTZImageGradientUnit::setCachedPreviewImage(CIImageRef image) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mCachedPreviewImage = std::move(image);
}

CIImageRef QTZImageGradientUnit::cachedOutputImage() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mCachedOutputImage;
}

void QTZImageGradientUnit::setCachedOutputImage(CIImageRef image) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mCachedOutputImage = std::move(image);
}

CGImageRef QTZImageGradientUnit::cachedOutputImageRef() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mCachedOutputImageRef.get();
}

void QTZImageGradientUnit::setCachedOutputImageRef(CGImageRef image) {
    CFHolder<CGImageRef> old;  // let go after the lock
    std::lock_guard<std::mutex> guard(mPropertyLock);
    old = std::exchange(mCachedOutputImageRef, CFHolder<CGImageRef>::retain(image));
}
