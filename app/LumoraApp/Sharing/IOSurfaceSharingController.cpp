/*
 * Builds the server side of frame sharing. A process-wide table maps texture-class names to
 * factories. IOSurfaceServerTextureQueue turns one class into a fixed ring of textures, each on
 * its own global IOSurface. IOSurfaceSharingController owns one such ring and a set of server
 * outputs. publishServerWithTextureClass has to run first: it builds the three-texture ring and
 * connects the outputs. After that, each broadcastNextSurface call takes the ring's next texture,
 * may have the delegate draw into it, and hands its surface to the outputs. GL objects are made
 * and destroyed with the root sharing context current, and no context is left current afterwards
 * if none was current before.
 */
#include <CoreFoundation/CFHolder.h>
#include <LumoraApp/Sharing/IOSurfaceSharingController.h>

#include <CocoaGL/NSOGLSharingContext.h>
#include <CocoaGL/NSOGLTextureIOSurface.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <FrameSharing/Mach/IOSurfaceIPC.h>
#include <FrameSharing/Outputs/IOSurfaceSharingServerOutput.h>
#include <FrameSharing/Window/IOSurfaceSharingNSWindowServer.h>

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSObjCRuntime.h>

#include <QHash>

NS_REGISTER_CLASS(IOSurfaceSharingController);

namespace {

// Guards the class table below; registration and lookup both take it, so classes may be registered
// from any thread.
std::mutex &ClassesLock() {
    static std::mutex lock;
    return lock;
}

QHash<QString, std::function<IOSurfaceSharingTextureRef(IOSurfaceRef)>> &Classes() {
    static QHash<QString, std::function<IOSurfaceSharingTextureRef(IOSurfaceRef)>> classes;
    return classes;
}

}  // namespace

// ---- IOSurfaceServerTextureQueue --------------------------------------------------------------

void IOSurfaceServerTextureQueue::registerTextureClass(
    const QString &name, std::function<IOSurfaceSharingTextureRef(IOSurfaceRef)> textureWithIOSurface) {
    std::lock_guard<std::mutex> lock(ClassesLock());
    Classes().insert(name, std::move(textureWithIOSurface));
}

// An unregistered name gives a class with an empty factory (QHash::value's default), so
// answersTextureWithIOSurface is false and the queue makes no textures.
IOSurfaceSharingTextureClass IOSurfaceServerTextureQueue::textureClassNamed(const QString &name) {
    std::lock_guard<std::mutex> lock(ClassesLock());
    return IOSurfaceSharingTextureClass{name, Classes().value(name)};
}

IOSurfaceServerTextureQueue::IOSurfaceServerTextureQueue(const IOSurfaceSharingTextureClass &textureClass,
                                                         uint32_t queueCount, float width, float height,
                                                         uint32_t surfacePixelFormat)
    : mQueueCount(queueCount), mTextureClass(textureClass), mSurfaceWidth(width), mSurfaceHeight(height),
      mSurfacePixelFormat(surfacePixelFormat) {
    // A zero count leaves the queue empty, so textureWithIndex returns null and nothing is
    // broadcast.
    if (queueCount == 0) return;
    mQueueArray.reserve(queueCount);
    const std::shared_ptr<NSOpenGLContext> root = NSOGLSharingContext::rootSharingContext();
    createQueueSurfacesWithSharedOpenGlContext(root.get());
}

IOSurfaceServerTextureQueue::~IOSurfaceServerTextureQueue() {
    std::vector<IOSurfaceSharingTextureRef> textures;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        // Swapped out under the lock so the textures are released outside it, with the GL context
        // current.
        textures.swap(mQueueArray);
    }
    if (textures.empty()) return;
    // The textures give their GL objects up on the context they were made on.
    const std::shared_ptr<NSOpenGLContext> root = NSOGLSharingContext::rootSharingContext();
    const bool hadNone = CGLGetCurrentContext() == nullptr;
    {
        OpenGL::CGLContextState current(root.get());
        // The queue's references are dropped here, so textures held nowhere else are destroyed
        // with the root context current.
        textures.clear();
    }
    // If no context was current on entry, none is left current on return.
    if (hadNone) CGLSetCurrentContext(nullptr);
}

std::unique_ptr<IOSurfaceServerTextureQueue> IOSurfaceServerTextureQueue::doubleBufferedQueueWithTextureClass(
    const IOSurfaceSharingTextureClass &textureClass, float width, float height, uint32_t surfacePixelFormat) {
    return std::make_unique<IOSurfaceServerTextureQueue>(textureClass, 2, width, height, surfacePixelFormat);
}

std::unique_ptr<IOSurfaceServerTextureQueue> IOSurfaceServerTextureQueue::bufferedOutputQueueWithTextureClass(
    const IOSurfaceSharingTextureClass &textureClass, float width, float height, uint32_t surfacePixelFormat) {
    // Three slots: with the controller's rotation, each texture is drawn into again only every
    // third frame.
    return std::make_unique<IOSurfaceServerTextureQueue>(textureClass, 3, width, height, surfacePixelFormat);
}

void IOSurfaceServerTextureQueue::createQueueSurfacesWithSharedOpenGlContext(NSOpenGLContext *context) {
    for (uint32_t i = 0; i < mQueueCount; ++i) {
        // adopt takes ownership of the returned reference, which is released when held goes out of
        // scope at the end of this iteration.
        const auto held = CFHolder<IOSurfaceRef>::adopt(
            IOSurfaceIPC::globalSurfaceWithSizePixels(mSurfaceWidth, mSurfaceHeight, mSurfacePixelFormat));
        IOSurfaceRef surface = held.get();
        // A failed surface skips the slot; if the second of three fails, the queue holds two
        // textures and the rotation runs modulo 2.
        if (surface == nullptr) continue;
        if (mTextureClass.answersTextureWithIOSurface()) {
            const bool hadNone = CGLGetCurrentContext() == nullptr;
            {
                OpenGL::CGLContextState current(context);
                IOSurfaceSharingTextureRef texture = mTextureClass.textureWithIOSurface(surface);
                // Appended, not put at the slot's index: a slot left out before it leaves no gap.
                if (texture != nullptr) {
                    std::lock_guard<std::mutex> lock(mQueueLock);
                    mQueueArray.push_back(std::move(texture));
                }
            }
            if (hadNone) CGLSetCurrentContext(nullptr);
        }
    }
}

IOSurfaceSharingTextureRef IOSurfaceServerTextureQueue::textureWithIndex(uint32_t index) const {
    std::lock_guard<std::mutex> lock(mQueueLock);
    if (mQueueArray.empty()) return nullptr;
    // Taken modulo the count held, so an ever-growing counter wraps: index 7 with three textures
    // gives slot 1.
    return mQueueArray[index % mQueueArray.size()];
}

std::vector<IOSurfaceSharingTextureRef> IOSurfaceServerTextureQueue::surfaceTextures() const {
    std::lock_guard<std::mutex> lock(mQueueLock);
    // Returned as a copy so callers can iterate without holding the lock.
    return mQueueArray;
}

size_t IOSurfaceServerTextureQueue::textureCount() const {
    std::lock_guard<std::mutex> lock(mQueueLock);
    return mQueueArray.size();
}

// ---- IOSurfaceSharingController ---------------------------------------------------------------

IOSurfaceSharingController::IOSurfaceSharingController(QObject *parent)
    : QObject(parent), mServerOutputs(IOSurfaceSharingServerOutputSet::serverOutputSet()) {}

IOSurfaceSharingController::~IOSurfaceSharingController() {
    // The outputs are let go first, then the queue, whose destructor frees the textures on the
    // root context.
    mServerOutputs.reset();
    mSurfaceTextures.reset();
}

bool IOSurfaceSharingController::publishServerWithTextureClass(const QString &textureClassName) {
    return publishServerWithTextureClass(IOSurfaceServerTextureQueue::textureClassNamed(textureClassName));
}

bool IOSurfaceSharingController::publishServerWithTextureClass(const IOSurfaceSharingTextureClass &textureClass) {
    // Only the first call does anything; later calls return the first call's result, even when
    // they name a different class.
    if (mPublished) return mPublishedConnected;
    mPublished = true;
    mSurfaceTextures = IOSurfaceServerTextureQueue::bufferedOutputQueueWithTextureClass(
        textureClass, kSurfaceWidth, kSurfaceHeight, kSurfacePixelFormat);
    // Without an output set, the queue still exists but nothing is published.
    if (mServerOutputs == nullptr) return false;
    const QString service = QString::fromLatin1(kServiceName);
    // Three outputs are added: one by service name, one by UDP port, and one by the pair of both.
    mServerOutputs->addServerOutputWithConnectionID(service);
    mServerOutputs->addServerOutputWithConnectionID(QVariant::fromValue(uint32_t(kUDPPortNumber)));
    mServerOutputs->addServerOutputWithConnectionID(
        QVariant::fromValue(IOSurfaceSharingConnectionID(service, uint32_t(kUDPPortNumber))));
    mPublishedConnected = mServerOutputs->outputConnect();
    return mPublishedConnected;
}

bool IOSurfaceSharingController::broadcastNextSurface(bool broadcast, bool render) {
    // The user's rebroadcast switch: off, the frame stays in this process.
    if (!broadcast) return false;
    const IOSurfaceSharingTextureRef texture =
        mSurfaceTextures != nullptr ? mSurfaceTextures->textureWithIndex(mNextSurfaceIndex) : nullptr;
    // Drawing happens when a reader exists, or when there is no texture (the delegate is then
    // called with a null surface). A frame without a reader is not drawn but is still broadcast
    // below.
    if (render && (texture == nullptr || hasSurfaceReaders())) delegatedRenderSurface(texture);
    if (mServerOutputs == nullptr || texture == nullptr) return false;
    // surfaceCopy hands over a reference that adopt releases after the broadcast.
    const auto surface = CFHolder<IOSurfaceRef>::adopt(texture->surfaceCopy());
    if (!surface) return false;
    mServerOutputs->broadcastSurface(surface.get());
    // Advanced only after a successful handoff, so a frame that failed leaves the next call on the
    // same slot.
    mNextSurfaceIndex += 1;
    return true;
}

bool IOSurfaceSharingController::hasSurfaceReaders() const {
    if (mServerOutputs != nullptr && mServerOutputs->hasSurfaceReaders()) return true;
    if (mSurfaceTextures == nullptr) return false;
    // A surface counts as read when IOSurfaceReadElsewhereWithin answers true for it within
    // kSurfaceReadRecently (2.0); one such surface is enough.
    for (const IOSurfaceSharingTextureRef &texture : mSurfaceTextures->surfaceTextures()) {
        const auto surface = CFHolder<IOSurfaceRef>::adopt(texture->surfaceCopy());
        if (surface && IOSurfaceReadElsewhereWithin(surface.get(), kSurfaceReadRecently)) return true;
    }
    return false;
}

void IOSurfaceSharingController::applicationWillTerminate(const NSNotification &) {
    // Only the outputs are disconnected; the queue and its textures stay until destruction.
    if (mServerOutputs != nullptr) mServerOutputs->outputDisconnect();
}

void IOSurfaceSharingController::delegatedRenderSurface(const IOSurfaceSharingTextureRef &texture) {
    if (mDelegate == nullptr) return;
    // dynamic_cast gives null when the texture is null or is not also a
    // protocol_IOSurfaceSharingSurface, and the delegate receives that null.
    mDelegate->surfaceSharingRenderSurface(this, dynamic_cast<protocol_IOSurfaceSharingSurface *>(texture.get()));
}
