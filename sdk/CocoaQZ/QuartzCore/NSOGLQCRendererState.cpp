/*
 * Holds the open composition as a QCRenderer built on the delegate's context, together with a
 * snapshot of its input keys and the render arguments, each behind one mutex and swapped as shared
 * pointers. Opening runs close, a forced clear through the delegate, then openCompositionObject,
 * which builds the renderer and calls rendererInitialize to cache the keys and let the delegate
 * render once. Any failure, or an NSException caught by the path and composition opens, ends in
 * closeComposition. Setting values is gated by the cached keys, and rendering uses a renderer
 * fetched under the lock.
 */
#include <CocoaQZ/QuartzCore/NSOGLQCRendererState.h>

#include <CoreFoundation/CFHolder.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSException.h>

#include <algorithm>
#include <memory>

NSOGLQCRendererState::NSOGLQCRendererState(NSOGLQCRendererStateDelegate *delegate) : mDelegate(delegate) {}

NSOGLQCRendererState::~NSOGLQCRendererState() { closeComposition(); }

bool NSOGLQCRendererState::openCompositionObject(QCCompositionRef composition) {
    // Keys are cleared first, so hasInputKey refuses every key while the renderer is being
    // replaced.
    setRendererInputKeys(nullptr);
    // Released on every path, also when the delegate's first render raises.
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
    CGColorSpaceRef colorSpace = space.get();
    NSOGLQCRendererStateDelegate *const target = delegate();
    const std::shared_ptr<NSOpenGLContext> context = target ? target->rendererOpenGLContext() : nullptr;
    const std::shared_ptr<NSOpenGLPixelFormat> pixelFormat = target ? target->rendererOpenGLPixelFormat() : nullptr;
    // With no delegate or no context the CGL context is null and no renderer is made; a null pixel
    // format is passed on as it is.
    CGLContextObj cglContext = context ? context->CGLContextObj() : nullptr;
    CGLPixelFormatObj cglPixelFormat = pixelFormat ? pixelFormat->CGLPixelFormatObj() : nullptr;
    bool opened = false;
    if (colorSpace && cglContext) {
        std::shared_ptr<QCRenderer> renderer =
            QCRenderer::rendererWithCGLContext(cglContext, cglPixelFormat, colorSpace, std::move(composition));
        const bool made = renderer != nullptr;
        // Stored before rendererInitialize, which reads the renderer back through renderer().
        setRenderer(std::move(renderer));
        opened = made && rendererInitialize();
    }
    // Whatever was open before is not left behind without its input keys.
    if (!opened) closeComposition();
    return opened;
}

bool NSOGLQCRendererState::openCompositionComposition(QCCompositionRef composition) {
    // A null composition, such as data that did not parse, returns the current open status and
    // leaves the open composition in place.
    if (!composition) return isCompositionOpen();
    closeComposition();
    clearDrawablePixels(true);
    try {
        openCompositionObject(std::move(composition));
    } catch (const NSException &) {
        closeComposition();
    }
    return isCompositionOpen();
}

bool NSOGLQCRendererState::openCompositionData(CFDataRef data) {
    return openCompositionComposition(data ? QCComposition::compositionWithData(data) : nullptr);
}

bool NSOGLQCRendererState::openCompositionPath(const std::string &path) {
    closeComposition();
    clearDrawablePixels(true);
    try {
        setRendererInputKeys(nullptr);
        // A raise from reading the file or from the delegate's first render is caught here and
        // logged with its description, and the state is left closed.
        openCompositionObject(QCComposition::compositionWithFile(path));
    } catch (const NSException &exception) {
        closeComposition();
        NSLog(QStringLiteral("NSOGLQCRendererState::openCompositionPath: exception:%1\n").arg(exception.description()));
    }
    return isCompositionOpen();
}

void NSOGLQCRendererState::closeComposition() {
    // Keys go first, so between the two steps a reader already sees no keys and hasInputKey
    // refuses even while the old renderer is still set.
    setRendererInputKeys(nullptr);
    setRenderer(nullptr);
}

bool NSOGLQCRendererState::isCompositionOpen() const { return renderer() != nullptr; }

bool NSOGLQCRendererState::rendererInitialize() {
    const std::shared_ptr<QCRenderer> current = renderer();
    if (!current) return false;
    // Copies the renderer's keys once into an immutable shared vector; readers take the pointer
    // under the lock and search their own snapshot.
    setRendererInputKeys(std::make_shared<const std::vector<std::string>>(current->inputKeys()));
    // The delegate is told with flag true; with no delegate the first render is skipped but the
    // open still succeeds.
    if (NSOGLQCRendererStateDelegate *const target = delegate()) target->rendererStateRendererInitialize(this, true);
    return true;
}

bool NSOGLQCRendererState::hasInputKey(const std::string &key) const {
    if (!isCompositionOpen()) return false;
    const NSOGLQCRendererInputKeys keys = rendererInputKeys();
    // Searches the cached list linearly rather than asking the renderer.
    return keys && std::find(keys->begin(), keys->end(), key) != keys->end();
}

bool NSOGLQCRendererState::setValue(const QCValue &value, const std::string &key) {
    // Unpublished keys are refused before the renderer is touched; a close between the check and
    // the fetch is caught by the null test.
    if (!hasInputKey(key)) return false;
    const std::shared_ptr<QCRenderer> current = renderer();
    if (!current) return false;
    try {
        return current->setValue(value, key);
    } catch (const NSException &exception) {
        // Logs the value as text, the key and the exception's description.
        NSLog(QStringLiteral("NSOGLQCRendererState::setValue:%1 forInputKey:%2\nexception:%3")
                  .arg(QString::fromStdString(value.stringValue()), QString::fromStdString(key),
                       exception.description()));
        return false;
    }
}

bool NSOGLQCRendererState::renderStateForTime(double seconds) {
    const std::shared_ptr<QCRenderer> current = renderer();
    // The arguments are read under the lock for each render, so a setRendererArguments from
    // another thread takes effect at the next render.
    return current && current->renderAtTime(seconds, rendererArguments());
}

void NSOGLQCRendererState::clearDrawablePixels(bool force) {
    if (NSOGLQCRendererStateDelegate *const target = delegate()) target->rendererStateClearDrawablePixels(this, force);
}

std::shared_ptr<QCRenderer> NSOGLQCRendererState::renderer() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mRenderer;
}

void NSOGLQCRendererState::setRenderer(std::shared_ptr<QCRenderer> renderer) {
    std::shared_ptr<QCRenderer> old;
    {
        std::lock_guard<std::mutex> guard(mPropertyLock);
        old = std::exchange(mRenderer, std::move(renderer));
    }
    // The old renderer is released outside the lock (it makes its context current to go).
}

NSOGLQCRendererInputKeys NSOGLQCRendererState::rendererInputKeys() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mRendererInputKeys;
}

void NSOGLQCRendererState::setRendererInputKeys(NSOGLQCRendererInputKeys keys) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mRendererInputKeys = std::move(keys);
}

QCRenderArguments NSOGLQCRendererState::rendererArguments() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mRendererArguments;
}

void NSOGLQCRendererState::setRendererArguments(const QCRenderArguments &arguments) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mRendererArguments = arguments;
}
