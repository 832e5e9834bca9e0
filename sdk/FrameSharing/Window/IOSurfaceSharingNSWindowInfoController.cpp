/*
 * Keeps a window image and the packet decoded from it, and serves each as a string or number
 * property for an inspector panel. setWindowImage stores the image under the recursive lock.
 * updateShownValues then decodes it through messageConstruct inside one will/did change bracket.
 * That call comes from setWindowImage when live updates are on, and from the one-second timer when
 * they are off. Every getter takes the same lock, so a reader never sees a half-replaced image or
 * packet. The nibbler hands out its nib's controller when that is of this class, else one it
 * creates and parents to itself.
 */
#include <CoreFoundation/CFHolder.h>
#include <FrameSharing/Window/IOSurfaceSharingNSWindowInfoController.h>
#include <FrameSharing/Window/IOSurfaceSharingNSWindowServer.h>

#include <RiradI/CocoaFoundation/NSObject_MultipleKVO.h>
#include <Foundation/NSObjCRuntime.h>

#include <CoreFoundation/CFData.h>
#include <CoreGraphics/CGDataProvider.h>

#include <cstring>

NS_REGISTER_CLASS(IOSurfaceSharingNSWindowInfoController);
NS_REGISTER_CLASS(IOSurfaceSharingNSWindowViewNibbler);

namespace {

// The image as a QImage (8/32-bit images; null for others).
QImage QImageOf(CGImageRef image) {
    // Only 8 bits per component in 32-bit pixels are copied as is; any other layout yields a null
    // QImage rather than a wrong reading.
    if (image == nullptr || CGImageGetBitsPerComponent(image) != 8 || CGImageGetBitsPerPixel(image) != 32)
        return QImage();
    const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image), row = CGImageGetBytesPerRow(image);
    const auto data = CFHolder<CFDataRef>::adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
    if (!data) return QImage();
    QImage result;
    // The data must cover every row at its stride, and the size must not be zero. For a width of 3
    // and a stride of 16, each row copies 12 bytes and skips the 4 bytes of padding.
    if (size_t(CFDataGetLength(data.get())) >= row * height && width > 0 && height > 0) {
        result = QImage(int(width), int(height), QImage::Format_RGB32);
        for (size_t y = 0; y < height; ++y)
            std::memcpy(result.scanLine(int(y)), CFDataGetBytePtr(data.get()) + y * row, width * 4);
    }
    return result;
}

}  // namespace

IOSurfaceSharingNSWindowInfoController::IOSurfaceSharingNSWindowInfoController(QObject *parent) : QObject(parent) {
    // Until the first decoding the shown packet size reads 0.
    mMessage.sizeofIOSurfaceMessagePacket = 0;
    mTimer.setInterval(1000);
    // The lambda runs on this object's thread, and the connection ends with the object.
    connect(&mTimer, &QTimer::timeout, this, [this] { timerFired(); });
    mTimer.start();
}

IOSurfaceSharingNSWindowInfoController::~IOSurfaceSharingNSWindowInfoController() {
    // The timer is stopped first so that no decoding starts while the image is being let go.
    mTimer.stop();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mWindowImage.reset();
}

QSet<QString> IOSurfaceSharingNSWindowInfoController::shownKeys() {
    return {"globalWindowName",      "globalWindowOwnerName",   "windowID",
            "imageRefHexValue",      "imageSizePixels",         "messageChecksumVerify",
            "messageChecksumHexValue", "sizeofMessagePacket",   "messageSequenceNumber",
            "messageSurfaceID"};
}

void IOSurfaceSharingNSWindowInfoController::setWindowImage(CGImageRef image, uint32_t windowID, const QString &name,
                                                            const QString &ownerName) {
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // Retained, so the caller may release its own reference right after the call.
        mWindowImage = CFHolder<CGImageRef>::retain(image);
        mWindowID = windowID;
        mWindowName = name;
        mWindowOwnerName = ownerName;
    }
    // The lock is dropped first; updateShownValues takes it again only for short copies, and
    // observers are told outside it.
    if (liveUpdates()) updateShownValues();
}

bool IOSurfaceSharingNSWindowInfoController::messageConstruct(CGImageRef image) {
    IOSurfaceMessagePacketBytes bytes{};
    // Decoding runs before the lock is taken, so getters are not held up by it. On failure the
    // bytes come back all zero, and the packet below is decoded from zeros.
    const bool valid = IOSurfaceSharingNSWindowDecodeImage(image, bytes);
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // The packet, its validity and the image are set under one lock, so a reader never pairs a new
    // packet with an old image.
    mMessage = IOSurfaceMessagePacketDecode(bytes);
    mMessageValid = valid;
    mImage = QImageOf(image);
    return valid;
}

void IOSurfaceSharingNSWindowInfoController::updateShownValues() {
    const QSet<QString> keys = shownKeys();
    // Every shown key is announced as changing before the decode and as changed after it, so
    // observers refresh once per decoding.
    MultipleKVO::willChangeValueForMultipleKeys(this, keys);
    CFHolder<CGImageRef> image;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // Copying the holder keeps this image retained during decoding, even if setWindowImage
        // replaces the member meanwhile.
        image = mWindowImage;
    }
    messageConstruct(image.get());
    MultipleKVO::didChangeValueForMultipleKeys(this, keys);
}

void IOSurfaceSharingNSWindowInfoController::timerFired() {
    // With live updates on, each new image already triggers a decode, so the timer only serves the
    // off state.
    if (!liveUpdates()) updateShownValues();
}

bool IOSurfaceSharingNSWindowInfoController::liveUpdates() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mLiveUpdates;
}

void IOSurfaceSharingNSWindowInfoController::setLiveUpdates(bool live) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mLiveUpdates = live;
}

QString IOSurfaceSharingNSWindowInfoController::globalWindowName() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mWindowName;
}

QString IOSurfaceSharingNSWindowInfoController::globalWindowOwnerName() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mWindowOwnerName;
}

QString IOSurfaceSharingNSWindowInfoController::windowDescription() const {
    return QStringLiteral("%1 (%2)").arg(globalWindowName(), globalWindowOwnerName());
}

uint IOSurfaceSharingNSWindowInfoController::windowID() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mWindowID;
}

QString IOSurfaceSharingNSWindowInfoController::imageRefHexValue() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // The value shown is the pointer itself, padded to at least 8 hex digits.
    if (!mWindowImage) return QStringLiteral("CGImageRef(NULL)");
    return QString::asprintf("CGImageRef(0x%08llX)",
                             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(mWindowImage.get())));
}

QString IOSurfaceSharingNSWindowInfoController::imageSizePixels() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mWindowImage) return QStringLiteral("CGSize(0,0)");
    return QString::asprintf("CGSize(%d,%d)", int(CGImageGetWidth(mWindowImage.get())),
                             int(CGImageGetHeight(mWindowImage.get())));
}

bool IOSurfaceSharingNSWindowInfoController::messageChecksumVerify() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mMessageValid;
}

QString IOSurfaceSharingNSWindowInfoController::messageChecksumHexValue() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return QString::asprintf("%08lX", static_cast<unsigned long>(mMessage.messageChecksum));
}

uint IOSurfaceSharingNSWindowInfoController::sizeofMessagePacket() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mMessage.sizeofIOSurfaceMessagePacket;
}

uint IOSurfaceSharingNSWindowInfoController::messageSequenceNumber() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mMessage.sequenceNumber;
}

qulonglong IOSurfaceSharingNSWindowInfoController::messageSurfaceID() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mMessage.surfaceID;
}

QImage IOSurfaceSharingNSWindowInfoController::image() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mImage;
}

// ---- IOSurfaceSharingNSWindowViewNibbler ------------------------------------------------------

IOSurfaceSharingNSWindowViewNibbler::IOSurfaceSharingNSWindowViewNibbler(QWidget *parent) : NSUIViewNibbler(parent) {}

IOSurfaceSharingNSWindowInfoController *IOSurfaceSharingNSWindowViewNibbler::windowInfoController() {
    // A controller from the nib wins whenever it is of this class; otherwise one is created lazily
    // and parented to the panel. The QPointer turns null if that controller is deleted, and the
    // next call creates a new one.
    if (auto *controller = qobject_cast<IOSurfaceSharingNSWindowInfoController *>(nibblerController())) return controller;
    if (mOwnController == nullptr) mOwnController = new IOSurfaceSharingNSWindowInfoController(this);
    return mOwnController.data();
}
