/*
 * Keeps the latest capture frame behind a recursive lock. The delegate callback on the capture
 * thread stores each frame through setVideoFrame, and readers either borrow it or take a retained
 * copy. When the camera input closes, the frame is replaced with a black buffer built from the
 * current pixel-buffer attributes. The output attached to the session comes from a factory
 * function pointer, which defaults to the preview output, and it receives those attributes and
 * this object as its delegate.
 */
#include "QVTRControllerCVGrabber.h"

#include <CoreFoundation/CFHolder.h>
#include <cstring>

namespace {
std::shared_ptr<QTCaptureDecompressedVideoOutput> MakeDecompressedOutput() {
    return std::make_shared<QTCaptureDecompressedVideoOutput>();
}
// The return converts to the decompressed-output pointer type, which compiles only because the
// preview output derives from it.
std::shared_ptr<QTCaptureDecompressedVideoOutput> MakePreviewOutput() {
    return std::make_shared<QTCaptureVideoPreviewOutput>();
}
}  // namespace

void QVTRFillBlack(CVPixelBufferRef buffer) {
    // If the base address cannot be locked, the buffer is left as it is.
    if (buffer == nullptr || CVPixelBufferLockBaseAddress(buffer, 0) != kCVReturnSuccess) return;
    auto *base = static_cast<uint8_t *>(CVPixelBufferGetBaseAddress(buffer));
    const size_t rowBytes = CVPixelBufferGetBytesPerRow(buffer);
    const size_t width = CVPixelBufferGetWidth(buffer);
    const size_t height = CVPixelBufferGetHeight(buffer);
    uint8_t pattern[4];
    size_t patternPixels = 1;
    switch (CVPixelBufferGetPixelFormatType(buffer)) {
    case kCVPixelFormatType_422YpCbCr8:  // Cb Y0 Cr Y1: video-range black
        pattern[0] = 128, pattern[1] = 16, pattern[2] = 128, pattern[3] = 16;
        patternPixels = 2;
        break;
    case kCVPixelFormatType_32BGRA:
        pattern[0] = 0, pattern[1] = 0, pattern[2] = 0, pattern[3] = 255;
        break;
    default:  // 32 ARGB
        pattern[0] = 255, pattern[1] = 0, pattern[2] = 0, pattern[3] = 0;
        break;
    }
    // Rounds up so that an odd width is covered. For example, 641 '2vuy' pixels make 321 groups of
    // 4 bytes, or 1284 bytes per row.
    const size_t groups = (width + patternPixels - 1) / patternPixels;
    for (size_t y = 0; y < height; ++y) {
        // Each row starts at a multiple of the stride rather than of width times 4, so row padding
        // is skipped.
        uint8_t *row = base + y * rowBytes;
        for (size_t g = 0; g < groups; ++g) std::memcpy(row + g * 4, pattern, 4);
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
}

QVTRControllerCVGrabber::QVTRControllerCVGrabber(QObject *parent)
    : QVTRControllerVideo(parent), mPixelBufferAttributes(defaultVideoFrameFormat()),
      mVideoOutputClass(defaultVideoOutputClass()) {
    defaultVideoFrameSize(mVideoFrameWidth, mVideoFrameHeight);
}

QVTRControllerCVGrabber::~QVTRControllerCVGrabber() {
    // The output stops calling back before the frame goes.
    if (mSession) mSession->stopRunning();
    // The cast succeeds for both factory outputs, so the delegate pointer to this object is
    // cleared whichever output was made.
    if (auto output = std::dynamic_pointer_cast<QTCaptureDecompressedVideoOutput>(mVideoCaptureOutput))
        output->setDelegate(nullptr);
    std::lock_guard guard(mFrameLock);
    mVideoFrame.reset();
}

CVPixelBufferRef QVTRControllerCVGrabber::videoFrame() const {
    std::lock_guard guard(mFrameLock);
    // The lock guards only the read. It does not keep the buffer alive after return, so the buffer
    // can go at the next setVideoFrame.
    return mVideoFrame.get();
}

CVPixelBufferRef QVTRControllerCVGrabber::videoFrameCopy() const {
    std::lock_guard guard(mFrameLock);
    // A temporary holder shares the stored frame, and release() hands its reference to the caller
    // instead of dropping it.
    return CFHolder<CVPixelBufferRef>(mVideoFrame).release();
}

void QVTRControllerCVGrabber::setVideoFrame(CVPixelBufferRef frame) {
    {
        std::lock_guard guard(mFrameLock);
        // Assigning the holder retains the new frame and lets the old one go. The lock ends before
        // videoFrameChanged, so the hook runs unlocked.
        mVideoFrame = CFHolder<CVPixelBufferRef>::retain(frame);
    }
    videoFrameChanged();
}

void QVTRControllerCVGrabber::videoFrameSize(float &width, float &height) const {
    width = mVideoFrameWidth;
    height = mVideoFrameHeight;
}

void QVTRControllerCVGrabber::setVideoFrameSize(float width, float height) {
    mVideoFrameWidth = width;
    mVideoFrameHeight = height;
    // The attributes are replaced as a whole, so custom keys set earlier are dropped.
    setPixelBufferAttributes(defaultVideoFrameFormatWithFrameSize(width, height));
}

QVariantMap QVTRControllerCVGrabber::pixelBufferAttributes() const {
    std::lock_guard guard(mFrameLock);
    return mPixelBufferAttributes;
}

void QVTRControllerCVGrabber::setPixelBufferAttributes(const QVariantMap &attributes) {
    std::lock_guard guard(mFrameLock);
    mPixelBufferAttributes = attributes;
}

void QVTRControllerCVGrabber::setVideoOutputClassQTCaptureDecompressedVideoOutput() {
    mVideoOutputClass = MakeDecompressedOutput;
}

void QVTRControllerCVGrabber::setVideoOutputClassQTCaptureVideoPreviewOutput() { mVideoOutputClass = MakePreviewOutput; }

void QVTRControllerCVGrabber::defaultVideoFrameSize(float &width, float &height) {
    width = 640;
    height = 480;
}

uint32_t QVTRControllerCVGrabber::defaultPixelBufferFormat() { return kCVPixelFormatType_422YpCbCr8; }

QVariantMap QVTRControllerCVGrabber::defaultVideoFrameFormat() {
    return {{QTPixelBufferPixelFormatTypeKey, uint(defaultPixelBufferFormat())},
            {QTPixelBufferIOSurfacePropertiesKey, defaultIOSurfaceProperties()}};
}

QVariantMap QVTRControllerCVGrabber::defaultVideoFrameFormatWithFrameSize(float width, float height) {
    QVariantMap attributes = defaultVideoFrameFormat();
    attributes.insert(QTPixelBufferWidthKey, double(width));
    attributes.insert(QTPixelBufferHeightKey, double(height));
    return attributes;
}

QVTRControllerCVGrabber::OutputClass QVTRControllerCVGrabber::defaultVideoOutputClass() { return MakePreviewOutput; }

CVPixelBufferRef QVTRControllerCVGrabber::createEmptyBlackVideoFramePixelBuffer() const {
    // Example: the constructor's default attributes have the '2vuy' format and no size, so this
    // gives a 640 x 480 '2vuy' black frame. Only a map with no keys at all gives null.
    const QVariantMap attributes = pixelBufferAttributes();
    if (attributes.isEmpty()) return nullptr;
    int width = attributes.value(QTPixelBufferWidthKey).toInt();
    int height = attributes.value(QTPixelBufferHeightKey).toInt();
    uint32_t format = attributes.value(QTPixelBufferPixelFormatTypeKey).toUInt();
    if (width <= 0) width = 640;
    if (height <= 0) height = 480;
    if (format == 0) format = kCVPixelFormatType_32BGRA;
    CVPixelBufferRef buffer = nullptr;
    // No creation attributes are passed, so the row layout is chosen by Core Video; the fill
    // follows the actual stride.
    if (CVPixelBufferCreate(nullptr, size_t(width), size_t(height), format, nullptr, &buffer) != kCVReturnSuccess)
        return nullptr;
    QVTRFillBlack(buffer);
    return buffer;
}

void QVTRControllerCVGrabber::captureSessionAttachOutputConnections() {
    if (mVideoOutputClass == nullptr) return;
    // Replaces the base step, so this controller adds no movie file output of its own.
    std::shared_ptr<QTCaptureDecompressedVideoOutput> output = mVideoOutputClass();
    if (!output) return;
    const QVariantMap attributes = pixelBufferAttributes();
    // The attributes and delegate are set before the output joins the session, and the output is
    // kept only if the session accepts it.
    if (output->acceptsPixelBufferAttributes() && !attributes.isEmpty()) output->setPixelBufferAttributes(attributes);
    if (output->acceptsDelegate()) output->setDelegate(this);
    if (mSession->addOutput(output)) mVideoCaptureOutput = output;
}

void QVTRControllerCVGrabber::closeVideoDeviceInput() {
    // Checked before the base call resets the input, so a black frame is published only when a
    // camera was actually closed.
    const bool hadInput = mVideoDeviceInput != nullptr;
    QVTRControllerVideo::closeVideoDeviceInput();
    if (!hadInput) return;
    // The new buffer is adopted, so its creation reference is dropped when this holder goes, after
    // setVideoFrame has retained its own. A failed creation stores null.
    const auto black = CFHolder<CVPixelBufferRef>::adopt(createEmptyBlackVideoFramePixelBuffer());
    setVideoFrame(black.get());
}

void QVTRControllerCVGrabber::captureOutputDidOutputVideoFrame(QTCaptureOutput *, CVImageBufferRef videoFrame,
                                                               const QTSampleBuffer &, QTCaptureConnection *) {
    // Runs on the capture thread; the lock inside setVideoFrame keeps readers on the main thread
    // consistent.
    setVideoFrame(videoFrame);
}
