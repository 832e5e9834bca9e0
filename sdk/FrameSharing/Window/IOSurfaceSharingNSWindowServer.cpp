/*
 * Carries frame announcements through the pixels of a small window. The server fills a packet with
 * the surface's identifier and time, stamps the next sequence number and seals it. It encodes the
 * packet to bytes, wraps those as an image and hands it to an NSWindowExactBytes. Optional panels
 * then get the view's own reading and the window server's capture of that window. A client in
 * another process finds the window by its title and captures it. It then decodes the packet with
 * IOSurfaceSharingNSWindowDecodeImage and passes on each packet whose checksum changed. Both ends
 * build the title with the same mangling, so they only meet when name and number agree.
 */
#include <CoreFoundation/CFHolder.h>
#include <FrameSharing/Mach/IOSurfaceMachConnection.h>
#include <FrameSharing/Window/CGImageDataWrapper.h>
#include <FrameSharing/Window/IOSurfaceSharingNSWindowInfoController.h>
#include <FrameSharing/Window/IOSurfaceSharingNSWindowServer.h>

#include <IOSurface/IOSurface.h>

#include <QApplication>

// ---- IOSurfaceSharingNSWindow -----------------------------------------------------------------

QString IOSurfaceSharingNSWindow::mangledServerPortNameWithPublishedPortName(const QString &name, uint32_t number) {
    // No name gives no title: the null string leads nowhere.
    if (name.isNull()) return QString();
    // For example "cam" with number 0 gives "cam.NSWindow", and with number 3 gives
    // "cam:3.NSWindow".
    if (number == 0) return QStringLiteral("%1.%2").arg(name, QStringLiteral("NSWindow"));
    return QStringLiteral("%1:%2.%3").arg(name).arg(number).arg(QStringLiteral("NSWindow"));
}

IOSurfaceSharingNSWindow::IOSurfaceSharingNSWindow(const QVariant &connectionID) {
    // The variant must hold exactly this type; a value of another type that merely converts to it
    // is not kept, and the port name stays null.
    if (connectionID.canConvert<IOSurfaceSharingConnectionID>() &&
        connectionID.metaType() == QMetaType::fromType<IOSurfaceSharingConnectionID>())
        mConnectionID = connectionID.value<IOSurfaceSharingConnectionID>();
}

QString IOSurfaceSharingNSWindow::mangledPublishedPortName() const {
    return mangledServerPortNameWithPublishedPortName(serverPublishedPortName(), serverPublishedPortNumber());
}

QString IOSurfaceSharingNSWindow::serverPublishedPortName() const {
    return mConnectionID ? mConnectionID->portName() : QString();
}

uint32_t IOSurfaceSharingNSWindow::serverPublishedPortNumber() const {
    return mConnectionID ? mConnectionID->unsignedPortNumber() : 0;
}

// ---- IOSurfaceSharingNSWindowServer -----------------------------------------------------------

std::shared_ptr<IOSurfaceSharingNSWindowServer> IOSurfaceSharingNSWindowServer::serverOutputWithConnectionID(
    const QVariant &connectionID) {
    return std::make_shared<IOSurfaceSharingNSWindowServer>(connectionID);
}

IOSurfaceSharingNSWindowServer::IOSurfaceSharingNSWindowServer(const QVariant &connectionID)
    : IOSurfaceSharingNSWindow(connectionID) {
    // A window needs the application object of a widget program, on X11 (where readers find
    // it through the window list) or the offscreen platform; elsewhere (Wayland, say) it would
    // be an ordinary window on the desktop, so there is no channel (hasServerConnection
    // answers NO).
    const QString platform = QGuiApplication::platformName();
    // Without a QApplication, or on any other platform, mWindow stays null. Every send then
    // returns false and hasServerConnection reports no channel.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr &&
        (platform == QLatin1String("xcb") || platform == QLatin1String("offscreen"))) {
        mWindow = std::make_unique<NSWindowExactBytes>(uint32_t(kIOSurfaceMessagePacketSize));
        mWindow->setAbstractWindowName(mangledPublishedPortName());
    }
    // The packet restarts from its default value, so sequence numbers count from this server's
    // first send.
    mMessage = tagIOSurfaceMessagePacket();
}

// Lets go of the kept capture before the window is destroyed.
IOSurfaceSharingNSWindowServer::~IOSurfaceSharingNSWindowServer() { setWindowImageGlobal(nullptr); }

bool IOSurfaceSharingNSWindowServer::broadcastSurfaceWithSurfaceTime(IOSurfaceRef surface, uint64_t surfaceTime) {
    if (mWindow == nullptr) return false;
    return sendMessageSurface(surface, surfaceTime);
}

bool IOSurfaceSharingNSWindowServer::broadcastSurface(IOSurfaceRef surface) {
    return broadcastSurfaceWithSurfaceTime(surface, IOSurfaceMachConnection::currentHostGetSurfaceTimeStamp());
}

bool IOSurfaceSharingNSWindowServer::sendMessageSurface(IOSurfaceRef surface, uint64_t surfaceTime) {
    // These checks come before any field changes, so a rejected surface does not use up a sequence
    // number.
    if (surface == nullptr || IOSurfaceGetID(surface) == 0 || mWindow == nullptr) return false;
    mMessage.sizeofIOSurfaceMessagePacket = uint32_t(kIOSurfaceMessagePacketSize);
    mMessage.sequenceNumber += 1;
    mMessage.surfaceID = IOSurfaceGetID(surface);
    mMessage.surfaceTime = surfaceTime;
    // The packet is sealed only after every field is set, so the checksum covers the new sequence
    // number, identifier and time.
    IOSurfaceMessagePacketSeal(mMessage);
    const IOSurfaceMessagePacketBytes bytes = IOSurfaceMessagePacketEncode(mMessage);
    const auto image = CFHolder<CGImageRef>::adopt(
        CGImageDataWrapper::sharedPacketWrapper().createImageWithBytes(bytes.data(), bytes.size()));
    if (!image) return false;
    // The return value only tells that the view took the image; it is painted at the next paint,
    // not here.
    const bool shown = mWindow->writeImageData(image.get());
    if (IOSurfaceSharingNSWindowViewNibbler *panel = mSentImageInfo.data()) {
        // The view's own rendering of its pixels, so the panel shows what was drawn, before the
        // window server is asked.
        const auto read = CFHolder<CGImageRef>::adopt(mWindow->copyWindowViewImage());
        panel->windowInfoController()->setWindowImage(read.get(), mWindow->quartzWindowID(), QStringLiteral("n/a"),
                                                      QString());
    }
    // The global panel is fed only once the window is found in the window list, and it triggers a
    // fresh capture on every send.
    if (IOSurfaceSharingNSWindowViewNibbler *panel = mGlobalImageInfo.data(); panel != nullptr && findServerPublishedPortName())
        panel->windowInfoController()->setWindowImage(windowImageGlobalCached(), mGlobalWindowID,
                                                      mWindow->abstractWindowName(), QString());
    return shown;
}

bool IOSurfaceSharingNSWindowServer::findServerPublishedPortName() {
    // The lookup is repeated only while the identifier is 0; once found it is kept for the
    // server's life.
    if (mGlobalWindowID == 0 && mWindow != nullptr)
        mGlobalWindowID = NSWindowExactBytes::findGlobalWindowWithName(mWindow->abstractWindowName());
    return mGlobalWindowID != 0;
}

CGImageRef IOSurfaceSharingNSWindowServer::windowImageGlobalCached() {
    if (findServerPublishedPortName()) {
        // Each call captures anew and replaces the kept image, and the holder's reference is
        // dropped once the member has retained it.
        const auto image = CFHolder<CGImageRef>::adopt(NSWindowExactBytes::createWindowImageWithWindowID(mGlobalWindowID));
        setWindowImageGlobal(image.get());
    }
    // Not retained for the caller: the pointer is valid until the next capture or
    // setWindowImageGlobal.
    return windowImageGlobal();
}

CGImageRef IOSurfaceSharingNSWindowServer::windowImageGlobal() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mWindowImageGlobal.get();
}

CGImageRef IOSurfaceSharingNSWindowServer::windowImageGlobalCopy() const {
    std::lock_guard<std::mutex> lock(mLock);
    // The copied holder adds a reference, and release hands it to the caller, who must release it.
    return CFHolder<CGImageRef>(mWindowImageGlobal).release();
}

void IOSurfaceSharingNSWindowServer::setWindowImageGlobal(CGImageRef image) {
    std::lock_guard<std::mutex> lock(mLock);
    mWindowImageGlobal = CFHolder<CGImageRef>::retain(image);
}

bool IOSurfaceSharingNSWindowServer::verifyMessage(CGImageRef image, bool andReleaseImage) {
    // Asked to, the check takes the caller's reference over and lets it go when done.
    const auto taken = andReleaseImage ? CFHolder<CGImageRef>::adopt(image) : CFHolder<CGImageRef>();
    IOSurfaceMessagePacketBytes bytes{};
    return IOSurfaceSharingNSWindowDecodeImage(image, bytes);
}

bool IOSurfaceSharingNSWindowDecodeImage(CGImageRef image, IOSurfaceMessagePacketBytes &bytes) {
    // Zeroed first and again on failure, so a caller never sees bytes from a partial read.
    bytes.fill(0);
    const CGImageDataWrapper &wrapper = CGImageDataWrapper::sharedPacketWrapper();
    const auto prepared = CFHolder<CGImageRef>::adopt(wrapper.createPreparedImage(image));
    if (!prepared) return false;
    const bool valid =
        wrapper.readBytes(prepared.get(), bytes.data(), bytes.size()) && IOSurfaceMessagePacketIsValid(bytes);
    if (!valid) bytes.fill(0);
    return valid;
}

// ---- IOSurfaceSharingNSWindowClient -----------------------------------------------------------

IOSurfaceSharingNSWindowClient::IOSurfaceSharingNSWindowClient(const QString &portName, uint32_t portNumber,
                                                               Callback callback, const QString &ownerName)
    : mTitle(IOSurfaceSharingNSWindow::mangledServerPortNameWithPublishedPortName(portName, portNumber)),
      mOwnerName(ownerName), mCallback(std::move(callback)) {}

bool IOSurfaceSharingNSWindowClient::poll() {
    // The title, and the owner when one was given, is looked up only while no identifier is known.
    if (mWindowID == 0) mWindowID = NSWindowExactBytes::findGlobalWindowWithName(mTitle, mOwnerName);
    if (mWindowID == 0) return false;
    const auto image = CFHolder<CGImageRef>::adopt(NSWindowExactBytes::createWindowImageWithWindowID(mWindowID));
    if (!image) {
        // Clearing the identifier makes the next poll search by title again, which finds a window
        // re-created under a new identifier.
        mWindowID = 0;  // gone, or not shown: look again next time
        return false;
    }
    IOSurfaceMessagePacketBytes bytes{};
    // A capture that does not decode keeps the identifier, so the same window is tried again next
    // time.
    if (!IOSurfaceSharingNSWindowDecodeImage(image.get(), bytes)) return false;
    const tagIOSurfaceMessagePacket packet = IOSurfaceMessagePacketDecode(bytes);
    // mLastChecksum starts empty, so the first valid packet is always reported. After that, only a
    // change of checksum counts as a new frame, and a repeated capture of an unchanged window
    // reports nothing.
    if (mLastChecksum == packet.messageChecksum) return false;
    mLastChecksum = packet.messageChecksum;
    if (mCallback) mCallback(packet);
    return true;
}
