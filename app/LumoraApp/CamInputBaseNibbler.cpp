/*
 * Gives camera-input nibblers their shared behaviour by forwarding launch, terminate, timer ticks
 * and image requests to the nibbler's controller, when that controller implements
 * protocol_CamInputViewController. With no such controller, it serves a still image read once from
 * the main bundle's "cameraImage.png" resource. A timer tick records the host time before passing
 * the tick on, and cameraInputFrame packs the current image, that time and a sequence number into
 * one frame.
 */
#include "CamInputBaseNibbler.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFURL.h>
#include <ImageIO/CGImageSource.h>

#include <QFile>

#include <climits>

namespace {
// Resource files larger than 64 MiB are refused before any bytes are read.
constexpr qint64 kMaximumResourceBytes = 64 * 1024 * 1024;
}

CamInputBaseNibbler::CamInputBaseNibbler(QWidget *parent) : NSUIViewNibbler(parent) {}

CamInputBaseNibbler::~CamInputBaseNibbler() = default;

CIImageRef CamInputBaseNibbler::resourceImage(const QString &name, const QString &type) {
    CFStringRef cfName = CFStringCreateWithCString(nullptr, name.toUtf8().constData(), kCFStringEncodingUTF8);
    CFStringRef cfType = CFStringCreateWithCString(nullptr, type.toUtf8().constData(), kCFStringEncodingUTF8);
    CFURLRef url = cfName && cfType ? CFBundleCopyResourceURL(CFBundleGetMainBundle(), cfName, cfType, nullptr) : nullptr;
    // Both strings are released on every path. If either could not be made, the lookup is skipped
    // and null is returned.
    if (cfName) CFRelease(cfName);
    if (cfType) CFRelease(cfType);
    if (url == nullptr) return nullptr;
    char path[PATH_MAX];
    const bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(path), sizeof path);
    CFRelease(url);
    // A path that cannot be written into the PATH_MAX buffer also ends here with null.
    if (!ok) return nullptr;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumResourceBytes) return nullptr;
    const QByteArray bytes = file.readAll();
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.constData()), CFIndex(bytes.size()));
    if (data == nullptr) return nullptr;
    CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    CFRelease(data);
    if (source == nullptr) return nullptr;
    // Only the first image of a multi-image file is used.
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    CFRelease(source);
    if (image == nullptr) return nullptr;
    CIImageRef result = CIImage::imageWithCGImage(image);
    CGImageRelease(image);
    return result;
}

protocol_CamInputViewController *CamInputBaseNibbler::viewController() const {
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
    // The time is stamped before the controller's tick, so the next frame carries the time of this
    // tick. Without a controller, the stamp keeps its last value.
    mFrameInputHostTime = CamInputFrame::currentFrameHostTimeStamp();
    controller->cameraTimerTick(sender);
}

CIImageRef CamInputBaseNibbler::cameraCIImage() {
    if (protocol_CamInputViewController *controller = viewController()) return controller->cameraCIImage();
    if (mResourceImage == nullptr) {
        mResourceImage = resourceImage(QStringLiteral("cameraImage"), QStringLiteral("png"));
        // One sequence number is drawn per loaded still, so every frame of the fallback still
        // shares it. A failed load leaves the sequence at 0 and is retried on the next call.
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
    // Without a controller, the still's number is used, which is 0 when no still has loaded.
    frame->setFrameSequence(controller != nullptr ? sequence : mResourceSequence);
    return frame;
}
