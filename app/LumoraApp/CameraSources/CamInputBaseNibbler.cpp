/*
 * Adapts a view controller to the camera input source interface. Lifecycle notifications and timer
 * ticks are forwarded when the nibbler's controller implements protocol_CamInputViewController,
 * and frames are built from that controller's picture and sequence. With no such controller,
 * frames fall back to a bundled PNG that is loaded once and given one sequence number. The host
 * time stored at each tick is what later frames carry, so cameraTimerTick is expected before
 * cameraInputFrame.
 */
#include "CamInputBaseNibbler.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFURL.h>
#include <ImageIO/CGImageSource.h>

#include <QFile>

#include <climits>

namespace {
// Resources larger than 64 MiB (67,108,864 bytes) are refused before any of their bytes are read.
constexpr qint64 kMaximumResourceBytes = 64 * 1024 * 1024;
}

CamInputBaseNibbler::CamInputBaseNibbler(QWidget *parent) : NSUIViewNibbler(parent) {}

CamInputBaseNibbler::~CamInputBaseNibbler() = default;

CIImageRef CamInputBaseNibbler::resourceImage(const QString &name, const QString &type) {
    const auto cfName = CFHolder<CFStringRef>::adopt(
        CFStringCreateWithCString(nullptr, name.toUtf8().constData(), kCFStringEncodingUTF8));
    const auto cfType = CFHolder<CFStringRef>::adopt(
        CFStringCreateWithCString(nullptr, type.toUtf8().constData(), kCFStringEncodingUTF8));
    // If either name conversion failed, the lookup is skipped and the null URL ends the load.
    const auto url = CFHolder<CFURLRef>::adopt(
        cfName && cfType ? CFBundleCopyResourceURL(CFBundleGetMainBundle(), cfName.get(), cfType.get(), nullptr)
                         : nullptr);
    if (!url) return nullptr;
    char path[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(url.get(), true, reinterpret_cast<UInt8 *>(path), sizeof path)) return nullptr;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumResourceBytes) return nullptr;
    const QByteArray bytes = file.readAll();
    const auto data = CFHolder<CFDataRef>::adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.constData()), CFIndex(bytes.size())));
    if (!data) return nullptr;
    const auto source = CFHolder<CGImageSourceRef>::adopt(CGImageSourceCreateWithData(data.get(), nullptr));
    if (!source) return nullptr;
    // Only the first image of the source is decoded, so a multi-image file gives its index 0.
    const auto image = CFHolder<CGImageRef>::adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
    if (!image) return nullptr;
    return CIImage::imageWithCGImage(image.get());
}

protocol_CamInputViewController *CamInputBaseNibbler::viewController() const {
    // dynamic_cast answers null when the controller does not implement the interface, and every
    // caller treats that as having no controller.
    return dynamic_cast<protocol_CamInputViewController *>(nibblerController());
}

void CamInputBaseNibbler::applicationDidFinishLaunching(const NSNotification &notification) {
    if (protocol_CamInputViewController *controller = viewController())
        controller->applicationDidFinishLaunching(notification);
}

void CamInputBaseNibbler::applicationWillTerminate(const NSNotification &notification) {
    if (protocol_CamInputViewController *controller = viewController()) controller->applicationWillTerminate(notification);
}

void CamInputBaseNibbler::cameraTimerTick(QObject *sender) {
    protocol_CamInputViewController *controller = viewController();
    if (controller == nullptr) return;
    // The time is stamped only when a controller takes the tick; without one it keeps its last
    // value, initially 0.
    mFrameInputHostTime = CamInputFrame::currentFrameHostTimeStamp();
    controller->cameraTimerTick(sender);
}

CIImageRef CamInputBaseNibbler::cameraCIImage() {
    if (protocol_CamInputViewController *controller = viewController()) return controller->cameraCIImage();
    // The resource is loaded once and kept; a failed load leaves it null, so the next call tries
    // again.
    if (mResourceImage == nullptr) {
        mResourceImage = resourceImage(QStringLiteral("cameraImage"), QStringLiteral("png"));
        // One sequence is drawn per loaded picture, so every frame of the unchanging resource
        // repeats it and the view can skip recomposing; it is 0 when nothing loaded.
        mResourceSequence = mResourceImage != nullptr ? CamInputFrame::nextFrameSequence() : 0;
    }
    return mResourceImage;
}

CamInputFrameRef CamInputBaseNibbler::cameraInputFrame() {
    // The sequence is read with the picture: a controller's picture and number belong together.
    protocol_CamInputViewController *controller = viewController();
    const uint64_t sequence = controller != nullptr ? controller->cameraFrameSequence() : 0;
    CamInputFrameRef frame =
        CamInputFrame::camInputFrameWithFrameImageFrameHostTimeStamp(cameraCIImage(), mFrameInputHostTime);
    // Without a controller the cached resource sequence is used, which stays 0 until the resource
    // has loaded.
    frame->setFrameSequence(controller != nullptr ? sequence : mResourceSequence);
    return frame;
}
