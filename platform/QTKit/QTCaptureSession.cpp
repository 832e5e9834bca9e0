/*
 * Reads frames from opened capture devices on one session-owned thread and hands each frame to
 * every output as a converted pixel buffer. startRunning configures and starts each input's device
 * source, then spawns captureLoop, which sleeps on a condition variable until a source's notifier
 * calls wakeForFrame. Each wake runs captureOnce: it snapshots inputs and outputs under the
 * session lock, then drains every streaming input's frames and delivers them to the outputs
 * without that lock held. stopRunning sets the stop flag, joins the thread, then stops the
 * sources. Observers hear of start, stop and per-device failures outside the session lock.
 */
#include <QTKit/QTCaptureSession.h>

#include "FrameConverter.h"

#include <Foundation/NSNotification.h>
#include <QuickTime/CaptureDevices.h>
#include <QuickTime/ImageCompression.h>
#include <QuickTime/MacMemory.h>
#include <QuickTime/QuickDraw.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include <syslog.h>

using lumora::qt::CaptureFormat;
using lumora::qt::CapturedFrame;

const QString QTCaptureConnectionFormatDescriptionWillChangeNotification =
    QStringLiteral("QTCaptureConnectionFormatDescriptionWillChangeNotification");
const QString QTCaptureConnectionFormatDescriptionDidChangeNotification =
    QStringLiteral("QTCaptureConnectionFormatDescriptionDidChangeNotification");
const QString QTPixelBufferPixelFormatTypeKey = QStringLiteral("PixelFormatType");
const QString QTPixelBufferWidthKey = QStringLiteral("Width");
const QString QTPixelBufferHeightKey = QStringLiteral("Height");
const QString QTPixelBufferIOSurfacePropertiesKey = QStringLiteral("IOSurfaceProperties");

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kMaximumSide = 8192;

// The monotonic clock in whole nanoseconds: tv_sec 2 and tv_nsec 500 give 2000000500. It becomes
// the sample buffer's host time.
uint64_t HostNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// Emits the four bytes of the code most significant first, each as one character, so a code packed
// as 'a','b','c','d' reads back "abcd".
QString FourCC(uint32_t code) {
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) text += QChar(char((code >> shift) & 0xff));
    return text;
}

}  // namespace

// ---- Format descriptions ---------------------------------------------------------------------

QString QTFormatDescription::localizedFormatSummary() const {
    // Media types other than video are shown as their own text, and JPEG gets a spelled-out label
    // instead of its four characters.
    if (!isValid()) return {};
    const QString kind = mMediaType == QTMediaTypeVideo ? QStringLiteral("Video") : mMediaType;
    const QString format = mFormatType == kJPEGCodecType ? QStringLiteral("Photo - JPEG") : FourCC(mFormatType);
    return QStringLiteral("%1, %2, %3 x %4").arg(kind, format).arg(mWidth).arg(mHeight);
}

// ---- Connections and inputs --------------------------------------------------------------------

QTCaptureConnection::QTCaptureConnection(QTCaptureDeviceInput *owner, QString mediaType)
    : mOwner(owner), mMediaType(std::move(mediaType)) {}

QTFormatDescription QTCaptureConnection::formatDescription() const {
    std::lock_guard guard(mLock);
    return mFormat;
}

// Only the format type, width and height are compared, so a description that differs only in media
// type posts nothing. The lock is dropped before each notification, so an observer can call
// formatDescription() from the handler without blocking on this non-recursive mutex.
void QTCaptureConnection::setFormatDescription(const QTFormatDescription &description) {
    {
        std::lock_guard guard(mLock);
        if (mFormat.formatType() == description.formatType() && mFormat.width() == description.width() &&
            mFormat.height() == description.height())
            return;
    }
    NSNotificationCenter &centre = NSNotificationCenter::defaultCenter();
    centre.postNotificationName(QTCaptureConnectionFormatDescriptionWillChangeNotification, this);
    {
        std::lock_guard guard(mLock);
        mFormat = description;
    }
    centre.postNotificationName(QTCaptureConnectionFormatDescriptionDidChangeNotification, this);
}

QTCaptureDeviceInput::QTCaptureDeviceInput(QTCaptureDevice *device)
    : mDevice(device), mConnection(std::make_unique<QTCaptureConnection>(this, QTMediaTypeVideo)) {}

QTCaptureDeviceInput::~QTCaptureDeviceInput() = default;

// The constructor is private, so the shared pointer is built from a plain new rather than
// make_shared. A null or closed device yields null with paramErr.
std::shared_ptr<QTCaptureDeviceInput> QTCaptureDeviceInput::deviceInputWithDevice(QTCaptureDevice *device,
                                                                                 QTCaptureError *error) {
    if (device == nullptr || !device->isOpen()) {
        if (error != nullptr) {
            error->code = paramErr;
            error->localizedDescription = QStringLiteral("The device is not open.");
        }
        return nullptr;
    }
    return std::shared_ptr<QTCaptureDeviceInput>(new QTCaptureDeviceInput(device));
}

// ---- Outputs -------------------------------------------------------------------------------------

std::vector<QTCaptureConnection *> QTCaptureOutput::connections() const {
    return mSession != nullptr ? mSession->connectionsOf(this) : std::vector<QTCaptureConnection *>{};
}

// Zero for both means no size is asked for; startInput then tries the next output.
void QTCaptureOutput::wantedFrameSize(int &width, int &height) const { width = height = 0; }

QTCaptureDecompressedVideoOutput::QTCaptureDecompressedVideoOutput() = default;

QTCaptureDecompressedVideoOutput::~QTCaptureDecompressedVideoOutput() = default;

QVariantMap QTCaptureDecompressedVideoOutput::pixelBufferAttributes() const {
    std::lock_guard guard(mLock);
    return mAttributes;
}

void QTCaptureDecompressedVideoOutput::setPixelBufferAttributes(const QVariantMap &attributes) {
    std::lock_guard guard(mLock);
    mAttributes = attributes;
}

protocol_QTCaptureDecompressedVideoOutputDelegate *QTCaptureDecompressedVideoOutput::delegate() const {
    std::lock_guard guard(mLock);
    return mDelegate;
}

void QTCaptureDecompressedVideoOutput::setDelegate(protocol_QTCaptureDecompressedVideoOutputDelegate *delegate) {
    // Taken before mLock, the same order deliverFrame uses, so the two cannot deadlock. Because it
    // waits for a running callback, a delegate must not call setDelegate from inside its own
    // callback: this mutex is not recursive.
    std::lock_guard delivery(mDeliveryLock);  // a delivery in progress ends first
    std::lock_guard guard(mLock);
    mDelegate = delegate;
}

uint32_t QTCaptureDecompressedVideoOutput::wantedPixelFormat() const {
    std::lock_guard guard(mLock);
    // An absent key reads as 0, so with no attribute, or any value other than the two 32-bit
    // formats, the output gets '2vuy'.
    const uint32_t format = mAttributes.value(QTPixelBufferPixelFormatTypeKey).toUInt();
    return format == kCVPixelFormatType_32BGRA || format == kCVPixelFormatType_32ARGB ? format
                                                                                       : uint32_t(kCVPixelFormatType_422YpCbCr8);
}

void QTCaptureDecompressedVideoOutput::wantedFrameSize(int &width, int &height) const {
    std::lock_guard guard(mLock);
    width = mAttributes.value(QTPixelBufferWidthKey).toInt();
    height = mAttributes.value(QTPixelBufferHeightKey).toInt();
    // Any non-positive or over-8192 side drops both to 0. For example, Width 10000 and Height 720
    // give 0 x 0.
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide) width = height = 0;
}

void QTCaptureDecompressedVideoOutput::deliverFrame(CVPixelBufferRef buffer, const QTSampleBuffer &sample,
                                                    QTCaptureConnection *connection) {
    // Held across the callback, so a concurrent setDelegate returns only after this delivery ends.
    std::lock_guard delivery(mDeliveryLock);
    protocol_QTCaptureDecompressedVideoOutputDelegate *target = delegate();
    if (target != nullptr) target->captureOutputDidOutputVideoFrame(this, buffer, sample, connection);
}

// ---- The session ---------------------------------------------------------------------------------

QTCaptureSession::QTCaptureSession() : mConverter(std::make_unique<lumora::qtkit::FrameConverter>()) {}

// Clearing each output's back pointer afterwards makes its connections() return an empty list and
// lets it be added to another session.
QTCaptureSession::~QTCaptureSession() {
    stopRunning();
    std::lock_guard guard(mLock);
    for (auto &output : mOutputs) output->mSession = nullptr;
}

// Rejects a null input, one whose device is closed, or one already in this session's list. On a
// running session the device is started before the push, so an input whose start fails is never
// added.
bool QTCaptureSession::addInput(const std::shared_ptr<QTCaptureDeviceInput> &input, QTCaptureError *error) {
    std::lock_guard guard(mLock);
    if (!input || !input->device()->isOpen() ||
        std::find(mInputs.begin(), mInputs.end(), input) != mInputs.end()) {
        if (error != nullptr) {
            error->code = paramErr;
            error->localizedDescription = QStringLiteral("The input cannot be added to the session.");
        }
        return false;
    }
    if (mRunning.load() && !startInput(*input, error)) return false;
    mInputs.push_back(input);
    return true;
}

void QTCaptureSession::removeInput(const std::shared_ptr<QTCaptureDeviceInput> &input) {
    std::lock_guard guard(mLock);
    const auto found = std::find(mInputs.begin(), mInputs.end(), input);
    if (found == mInputs.end()) return;
    stopInput(**found);
    mInputs.erase(found);
}

std::vector<std::shared_ptr<QTCaptureDeviceInput>> QTCaptureSession::inputs() const {
    std::lock_guard guard(mLock);
    return mInputs;
}

bool QTCaptureSession::addOutput(const std::shared_ptr<QTCaptureOutput> &output, QTCaptureError *error) {
    std::lock_guard guard(mLock);
    // A non-null mSession means the output already belongs to some session, this one or another.
    if (!output || output->mSession != nullptr) {
        if (error != nullptr) {
            error->code = paramErr;
            error->localizedDescription = QStringLiteral("The output cannot be added to the session.");
        }
        return false;
    }
    output->mSession = this;
    mOutputs.push_back(output);
    if (mRunning.load()) output->sessionStarted();
    return true;
}

void QTCaptureSession::removeOutput(const std::shared_ptr<QTCaptureOutput> &output) {
    std::lock_guard guard(mLock);
    const auto found = std::find(mOutputs.begin(), mOutputs.end(), output);
    if (found == mOutputs.end()) return;
    // sessionStopped is sent only when sessionStarted was sent, keeping the two paired.
    if (mRunning.load()) output->sessionStopped();
    output->mSession = nullptr;
    mOutputs.erase(found);
}

std::vector<std::shared_ptr<QTCaptureOutput>> QTCaptureSession::outputs() const {
    std::lock_guard guard(mLock);
    return mOutputs;
}

std::vector<QTCaptureConnection *> QTCaptureSession::connectionsOf(const QTCaptureOutput *output) const {
    std::lock_guard guard(mLock);
    std::vector<QTCaptureConnection *> connections;
    // An output not in this session gets no connections. One that is gets the single video
    // connection of every input.
    if (std::none_of(mOutputs.begin(), mOutputs.end(), [&](const auto &o) { return o.get() == output; }))
        return connections;
    for (const auto &input : mInputs) connections.push_back(input->mConnection.get());
    return connections;
}

// Called with mLock held, from addInput and startRunning. The size comes from the first output
// that asks for one. For example, a preview with no Width followed by an output asking 1280 x 720
// gives 1280 x 720. If no output asks, the size is 640 x 480.
bool QTCaptureSession::startInput(QTCaptureDeviceInput &input, QTCaptureError *error) {
    int width = 0, height = 0;
    for (const auto &output : mOutputs) {
        output->wantedFrameSize(width, height);
        if (width > 0) break;
    }
    if (width <= 0) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    CaptureFormat format;
    OSErr err = noErr;
    {
        auto deviceLock = input.mDevice->lockSource();
        lumora::qt::CaptureSource *source = input.mDevice->source();
        // Each later step runs only if the one before succeeded, so a null source stops here with
        // noDeviceForChannel.
        if (source == nullptr) err = noDeviceForChannel;
        if (err == noErr) err = source->Configure(0, width, height, 0.0, format);
        // The source's capture thread wakes the session's loop when a frame waits.
        if (err == noErr) source->SetFrameNotifier([this] { wakeForFrame(); });
        if (err == noErr) err = source->Start();
        // Clearing mDead lets a restart revive an input that earlier stopped delivering.
        if (err == noErr) {
            input.mFormat = std::make_shared<CaptureFormat>(format);
            input.mStreaming = true;
            input.mDead = false;
        }
    }
    if (err != noErr) {
        if (error != nullptr) {
            error->code = err;
            error->localizedDescription = QStringLiteral("The device \"%1\" cannot capture (%2).")
                                              .arg(input.mDevice->localizedDisplayName())
                                              .arg(err);
        }
        return false;
    }
    // Posted after the device lock is released, so notification handlers do not run under it.
    input.mConnection->setFormatDescription(QTFormatDescription(QTMediaTypeVideo, format.type, format.width, format.height));
    return true;
}

void QTCaptureSession::stopInput(QTCaptureDeviceInput &input) {
    auto deviceLock = input.mDevice->lockSource();
    // An input that never started, or whose source has gone, is only marked not streaming.
    if (input.mStreaming && input.mDevice->source() != nullptr) {
        input.mDevice->source()->Stop();
        input.mDevice->source()->SetFrameNotifier({});  // the source may outlive this session
    }
    input.mStreaming = false;
}

void QTCaptureSession::setObserver(protocol_QTCaptureSessionObserver *observer) {
    std::lock_guard guard(mObserverLock);
    mObserver = observer;
}

void QTCaptureSession::tellObserver(const std::function<void(protocol_QTCaptureSessionObserver &)> &call) {
    std::lock_guard guard(mObserverLock);
    if (mObserver != nullptr) call(*mObserver);
}

void QTCaptureSession::startRunning() {
    std::vector<QTCaptureError> errors;
    {
        std::lock_guard guard(mLock);
        if (mRunning.load()) return;
        // Paired with releaseMonitor in stopRunning.
        QTCaptureDevice::retainMonitor();
        for (auto it = mInputs.begin(); it != mInputs.end(); ++it) {
            QTCaptureError error;
            // A failed input stays in mInputs with mStreaming false. captureOnce skips it, and the
            // session runs on with the rest.
            if (!startInput(**it, &error)) {
                syslog(LOG_WARNING, "QTCaptureSession: %s", error.localizedDescription.toUtf8().constData());
                errors.push_back(error);
            }
        }
        for (auto &output : mOutputs) output->sessionStarted();
        mRunning = true;
        {
            std::lock_guard wake(mWakeLock);
            // Reset under mWakeLock before the thread exists, so a previous stopRunning's flag
            // cannot end the new loop at once.
            mStop = false;
        }
        mThread = std::thread([this] { captureLoop(); });
    }
    // Told outside the lock: an observer may ask the session about its inputs.
    tellObserver([this](protocol_QTCaptureSessionObserver &observer) { observer.captureSessionDidStartRunning(this); });
    for (const QTCaptureError &error : errors)
        tellObserver([&](protocol_QTCaptureSessionObserver &observer) { observer.captureSessionRuntimeError(this, error); });
}

// mRunning stays true until the thread has joined, so a concurrent startRunning returns early
// instead of starting a second loop.
void QTCaptureSession::stopRunning() {
    std::thread finished;
    {
        std::lock_guard guard(mLock);
        if (!mRunning.load()) return;
        {
            std::lock_guard wake(mWakeLock);
            mStop = true;
        }
        mWake.notify_all();
        finished = std::move(mThread);
    }
    // Joined outside mLock because the capture thread takes mLock in captureOnce to snapshot.
    // Holding it here would deadlock across the two threads.
    if (finished.joinable()) finished.join();
    {
        std::lock_guard guard(mLock);
        // Sources are stopped only after the loop has ended, so none is drained while being
        // stopped.
        for (auto &input : mInputs) stopInput(*input);
        for (auto &output : mOutputs) output->sessionStopped();
        mRunning = false;
        QTCaptureDevice::releaseMonitor();
    }
    tellObserver([this](protocol_QTCaptureSessionObserver &observer) { observer.captureSessionDidStopRunning(this); });
}

// Setting the flag under mWakeLock means a wake that arrives between the loop's predicate check
// and its wait is not lost.
void QTCaptureSession::wakeForFrame() {
    {
        std::lock_guard wake(mWakeLock);
        mFrameWaiting = true;
    }
    mWake.notify_all();
}

void QTCaptureSession::captureLoop() {
    // Sleeps until a source's capture thread says a frame (or a failure) waits: no polling.
    std::unique_lock lock(mWakeLock);
    mFrameWaiting = true;  // whatever arrived before the loop started
    while (!mStop) {
        mWake.wait(lock, [this] { return mStop || mFrameWaiting; });
        if (mStop) break;
        // Several wakes during one captureOnce collapse into one more pass. That is enough because
        // each pass drains every input's waiting frames.
        mFrameWaiting = false;
        // Unlocked while capturing, so source threads calling wakeForFrame are not blocked by a
        // long delivery.
        lock.unlock();
        captureOnce();
        lock.lock();
    }
}

// Returns true when at least one frame was taken from any input, even if no output accepted a
// buffer.
bool QTCaptureSession::captureOnce() {
    std::vector<std::shared_ptr<QTCaptureDeviceInput>> inputs;
    std::vector<std::shared_ptr<QTCaptureOutput>> outputs;
    {
        // The shared pointers keep inputs and outputs alive even if they are removed during
        // delivery. No session lock is held while delegates run, so they may call session methods.
        std::lock_guard guard(mLock);
        inputs = mInputs;
        outputs = mOutputs;
    }
    bool delivered = false;
    for (const auto &input : inputs) {
        QTCaptureDevice *device = input->mDevice;
        OSErr status = noErr;
        {
            auto deviceLock = device->lockSource();
            lumora::qt::CaptureSource *source = device->source();
            // Skips inputs with no source, that are not streaming, or that have failed.
            if (source == nullptr || !input->mStreaming || input->mDead) continue;
            if (!input->mFormat) continue;
            // Copied while the device lock is held, since startInput replaces mFormat under that
            // lock.
            const CaptureFormat format = *input->mFormat;
            status = source->TakeFrames([&](const CapturedFrame &frame) -> OSErr {
                const QTSampleBuffer sample{frame.microseconds, HostNanoseconds()};
                for (const auto &output : outputs) {
                    int width = 0, height = 0;
                    output->wantedFrameSize(width, height);
                    CVPixelBufferRef buffer =
                        mConverter->make(output.get(), output->wantedPixelFormat(), width, height, format, frame);
                    // A null buffer means no buffer was made for that output. The frame still goes
                    // to the remaining outputs.
                    if (buffer == nullptr) continue;
                    output->deliverFrame(buffer, sample, input->mConnection.get());
                    // Drops the session's own reference. A delegate that retained the buffer keeps
                    // it alive.
                    CVPixelBufferRelease(buffer);
                }
                delivered = true;
                return noErr;
            });
            if (status != noErr) {
                // Marked dead and stopped while the device lock is still held, so the next pass
                // skips it without touching the source.
                input->mDead = true;
                source->Stop();
            }
        }
        // Logging, the device's disconnection and the observer call happen after the device lock
        // is released.
        if (status != noErr) {
            const QString name = device->localizedDisplayName();
            syslog(LOG_WARNING, "QTCaptureSession: device \"%s\" stopped delivering frames (%d)",
                   name.toUtf8().constData(), int(status));
            device->deviceStoppedDelivering();
            QTCaptureError error;
            error.code = status;
            error.localizedDescription = QStringLiteral("The device \"%1\" stopped delivering frames (%2).").arg(name).arg(status);
            tellObserver([&](protocol_QTCaptureSessionObserver &observer) { observer.captureSessionRuntimeError(this, error); });
        }
    }
    return delivered;
}
