/*
 * Keeps a pair of frame buffers filled from a capture session on one camera and hands the current
 * one to the digitizer host. The session controller opens the chosen device and runs a session
 * whose decompressed output delivers frames on the capture thread. Once the host's GetFrame has
 * called idleCaptureSession, each delivered frame goes to FrameArrived, which resamples it into
 * the back buffer and makes that buffer current. GetFrame restarts or drops the session as needed,
 * returns the frame the host still holds, then locks and hands out the current buffer until
 * ReleaseCompressBuffer or the next GetFrame. mSwapLock guards which buffer is current, and
 * mControllerLock guards the controller pointer and the counters.
 */
#include "QTCoreVideo_cam_device.h"

#include <QTKit/QTCaptureDevice.h>
#include <QTKit/QTCaptureSession.h>
#include <Foundation/NSNotification.h>
#include <VDig/Component/RequiredCoreLog.h>
#include <VDig/FrameBuffer/UVideoFrameBuffer_LockedBuffers.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>

using namespace UVideoFrameBuffer;

// ---- Copy rule -------------------------------------------------------------------------------

bool TryToResampleVideoFrameRequestedFormat(Data &dst, Memory &scratch, const Data &src) {
    // Returns false and leaves dst as it was whenever it cannot produce a frame: either side has
    // no buffer, the pixel formats differ, or a region cannot be made.
    if (dst.IsEmpty() || src.IsEmpty()) return false;
    const Format &d = dst.mFrameBufferFormat;
    const Format &s = src.mFrameBufferFormat;
    if (d.mPixelFormat != s.mPixelFormat) return false;
    const bool sameLayout =
        d.mPixelWidth == s.mPixelWidth && d.mPixelHeight == s.mPixelHeight && d.mPixelRowBytes == s.mPixelRowBytes;
    // Identical geometry, or only a scale between frames of the same aspect ratio, needs no
    // cropping, so the whole source is copied or resampled.
    if (sameLayout || d.HasSameFrameAspectRatio(s)) return XXXX_CopyOrBilinearResample_XXXX(dst, scratch, src);
    if (d.mPixelHeight == s.mPixelHeight) {
        // A camera of the frame's height and another shape (1280 x 720 into 960 x 720): its
        // centred full-height region 640 pixels wide, resampled to the frame (an even offset
        // keeps 4:2:2 pixel pairs whole).
        constexpr SInt32 kRegionWidth = 640;
        // For a 1280-wide source the offset is (1280 - 640) / 2 = 320. For a 1270-wide source it
        // is 315, and clearing the low bit makes it 314.
        const SInt32 x = ((s.mPixelWidth - kRegionWidth) / 2) & ~1;
        Data region;
        if (!region.ConstructWithBufferRegion(src, CGRectMake(x, 0, kRegionWidth, s.mPixelHeight))) return false;
        return XXXX_CopyOrBilinearResample_XXXX(dst, scratch, region);
    }
    Data region;
    // Any other shape is cut to a centred region of 4:3 aspect ratio before the resample.
    if (!region.ConstructWithBufferRegionHavingFrameAspectRatio(src, 1.3333334)) return false;
    return XXXX_CopyOrBilinearResample_XXXX(dst, scratch, region);
}

// ---- Session controller ----------------------------------------------------------------------

// Runs the capture session of one device and hands its frames to the camera device. It
// watches its session (start, stop and errors are logged; an error goes to the device as a
// recording error) and the devices coming and going: a selected device that is no longer
// listed is deselected at the next idle (the notice may come on the session's own capture
// thread, which cannot stop its session).
class AvistorSessionController10001 : public protocol_QTCaptureDecompressedVideoOutputDelegate,
                                      public protocol_QTCaptureSessionObserver {
public:
    // Registers for device connect and disconnect notices. The lambdas capture this, so the tokens
    // are kept in mObservers and removed in the destructor before the object goes away.
    explicit AvistorSessionController10001(QTCoreVideo_cam_device *device) : mDevice(device) {
        NSNotificationCenter &centre = NSNotificationCenter::defaultCenter();
        for (const QString &name : {QTCaptureDeviceWasConnectedNotification, QTCaptureDeviceWasDisconnectedNotification})
            mObservers.push_back(
                centre.addObserverForName(name, nullptr, [this](const NSNotification &) { refreshDevices(); }));
    }
    ~AvistorSessionController10001() override {
        for (const auto &token : mObservers) NSNotificationCenter::defaultCenter().removeObserver(token);
        // Stops the session after the observers are removed, so a late device notice can no longer
        // reach refreshDevices on this object.
        endCaptureSession();
    }

    // Heads the name list and is returned as the selection when no device is selected, so it is
    // both a choice and the "nothing" value.
    static constexpr const char *kNoCamera = "No Camera";

    // "No Camera", then the name of each video device.
    static std::vector<std::string> videoDeviceNames() {
        // Index 0 is always kNoCamera, so a device's name sits at its list index plus one.
        std::vector<std::string> names{kNoCamera};
        for (QTCaptureDevice *device : QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeVideo))
            names.push_back(device->localizedDisplayName().toStdString());
        return names;
    }
    // "No Camera" deselects (the session ends); another name starts a session on the first
    // device of that name, or deselects when no device has it. True when a session runs.
    bool setSelectedVideoDeviceName(const std::string &name) {
        // When several devices share a name, the first listed wins. An unknown name falls through
        // and ends the session exactly as kNoCamera does.
        if (name != kNoCamera) {
            for (QTCaptureDevice *device : QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeVideo))
                if (device->localizedDisplayName().toStdString() == name) return beginCaptureSessionWithDevice(device);
        }
        endCaptureSession();
        return false;
    }
    std::string selectedVideoDeviceName() {
        std::lock_guard<std::mutex> guard(mLock);
        return mCaptureDevice != nullptr ? mCaptureDevice->localizedDisplayName().toStdString() : kNoCamera;
    }

    // The video devices, then the muxed ones.
    static std::vector<QTCaptureDevice *> availableDevices() {
        // Muxed devices that are already in the video list are skipped, so a device appears only
        // once and indices stay stable within one listing.
        std::vector<QTCaptureDevice *> devices = QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeVideo);
        for (QTCaptureDevice *muxed : QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeMuxed))
            if (std::find(devices.begin(), devices.end(), muxed) == devices.end()) devices.push_back(muxed);
        return devices;
    }
    static QTCaptureDevice *availableCaptureDeviceAtIndex(long n) {
        const std::vector<QTCaptureDevice *> devices = availableDevices();
        // Out-of-range and negative indices give nullptr instead of touching the vector.
        return n >= 0 && size_t(n) < devices.size() ? devices[size_t(n)] : nullptr;
    }

    bool beginCaptureSessionWithDevice(QTCaptureDevice *device) {
        // The old session is ended before mLock is taken: endCaptureSession locks mLock itself,
        // and std::mutex cannot be locked twice by one thread.
        endCaptureSession();
        if (device == nullptr) return false;
        std::lock_guard<std::mutex> guard(mLock);
        // Records whether this controller did the opening, so endCaptureSession closes only a
        // device it opened itself and leaves open one that was already open.
        mOpenedDevice = !device->isOpen();
        QTCaptureError error;
        if (!device->open(&error)) {
            CFRequiredPrintf("AvistorSessionController::beginCaptureSession: %s\n",
                             error.localizedDescription.toUtf8().constData());
            return false;
        }
        auto input = QTCaptureDeviceInput::deviceInputWithDevice(device, &error);
        auto output = std::make_shared<QTCaptureDecompressedVideoOutput>();
        // Asks the output for 960 x 720 '2vuy' frames whatever the camera's native size;
        // TryToResampleVideoFrameRequestedFormat then fits them into the device's own frame.
        output->setPixelBufferAttributes({{QTPixelBufferPixelFormatTypeKey, uint(MakeFourCharCode("2vuy"))},
                                          {QTPixelBufferWidthKey, 960},
                                          {QTPixelBufferHeightKey, 720}});
        output->setDelegate(this);
        auto session = std::make_unique<QTCaptureSession>();
        // On failure the delegate is cleared and the device is closed only if it was opened here.
        // mCaptureDevice and mSession stay unset, so the controller reports no session.
        if (input == nullptr || !session->addInput(input, &error) || !session->addOutput(output, &error)) {
            output->setDelegate(nullptr);
            if (mOpenedDevice) device->close();
            return false;
        }
        // Cleared before the session starts, so a gone flag left by the previous device cannot
        // make the new session look unready.
        mDeviceGone = false;
        session->setObserver(this);
        session->startRunning();
        mCaptureDevice = device;
        mInput = input;
        mOutput = output;
        mSession = std::move(session);
        // Frames are ignored until the host's next GetFrame finds the session ready and sets this
        // flag again.
        mAttributesSet = false;
        return mSession->isRunning();
    }

    // A running session whose device is still there.
    bool isCaptureSessionReady() {
        std::lock_guard<std::mutex> guard(mLock);
        // All three are read under one lock, so a session that is running but whose device was
        // reported gone counts as not ready.
        return mSession != nullptr && mSession->isRunning() && !mDeviceGone;
    }

    // Ends the session of a device that is no longer listed (on the host's thread).
    void deselectGoneDevice() {
        bool gone;
        {
            std::lock_guard<std::mutex> guard(mLock);
            // The state is sampled under the lock, but endCaptureSession runs after the lock is
            // released because it takes the lock itself.
            gone = mDeviceGone && mSession != nullptr;
        }
        if (gone) endCaptureSession();
    }

    // The output's own settings ('2vuy' at 960 x 720) always suit the capture: they become
    // the session's at the first idle, after which frames are taken.
    void idleCaptureSession() { mAttributesSet = true; }

    void endCaptureSession() {
        std::unique_ptr<QTCaptureSession> session;
        std::shared_ptr<QTCaptureDecompressedVideoOutput> output;
        QTCaptureDevice *device = nullptr;
        bool close = false;
        {
            // Every member is moved out under the lock. The calls that can wait, such as clearing
            // the delegate and stopping the session, then run with mLock released.
            std::lock_guard<std::mutex> guard(mLock);
            session = std::move(mSession);
            output = std::move(mOutput);
            mInput.reset();
            device = mCaptureDevice;
            mCaptureDevice = nullptr;
            close = mOpenedDevice;
            mAttributesSet = false;
        }
        if (output != nullptr) output->setDelegate(nullptr);  // waits for a delivery under way
        if (session != nullptr) {
            session->stopRunning();  // told to the observer
            session->setObserver(nullptr);
        }
        session.reset();
        // The device is closed last, after the session that used it has been destroyed.
        if (device != nullptr && close) device->close();
    }

    void captureOutputDidOutputVideoFrame(QTCaptureOutput *, CVImageBufferRef videoFrame, const QTSampleBuffer &,
                                          QTCaptureConnection *) override {
        // Runs on the capture thread. It reads only atomics and the device pointer, and it takes
        // no controller lock.
        if (mDevice != nullptr && mAttributesSet && videoFrame != nullptr) mDevice->FrameArrived(videoFrame);
    }

    void captureSessionDidStartRunning(QTCaptureSession *) override {
        CFRequiredPrintf("AvistorSessionController: did start running\n");
    }
    void captureSessionDidStopRunning(QTCaptureSession *) override {
        CFRequiredPrintf("AvistorSessionController: did stop running\n");
    }
    void captureSessionRuntimeError(QTCaptureSession *, const QTCaptureError &error) override {
        // The session's only input has stopped: nothing more comes from it.
        mDeviceGone = true;
        // Forwards the error code and text to the device, which logs them and counts them under
        // its own lock.
        if (mDevice != nullptr) mDevice->RecordingError(error.code, error.localizedDescription.toStdString());
    }

private:
    // The device lists changed: a selected device that is gone is deselected.
    void refreshDevices() {
        // The device list is fetched before the lock is taken; only the comparison with
        // mCaptureDevice happens under it.
        const std::vector<QTCaptureDevice *> devices = availableDevices();  // not under the lock: it looks at /dev
        std::lock_guard<std::mutex> guard(mLock);
        if (mCaptureDevice == nullptr) return;
        // Only marks the device gone. The session is ended later by deselectGoneDevice on the
        // host's thread.
        if (std::find(devices.begin(), devices.end(), mCaptureDevice) == devices.end()) mDeviceGone = true;
    }

    // Not owned. The device's destructor ends the session before the device is destroyed.
    QTCoreVideo_cam_device *mDevice;
    std::mutex mLock;
    std::unique_ptr<QTCaptureSession> mSession;
    std::shared_ptr<QTCaptureDeviceInput> mInput;
    std::shared_ptr<QTCaptureDecompressedVideoOutput> mOutput;
    QTCaptureDevice *mCaptureDevice = nullptr;
    bool mOpenedDevice = false;
    // Written on the host's thread and read on the capture thread, hence atomic.
    std::atomic<bool> mAttributesSet{false};
    // Set from notification and session error callbacks and read under mLock by the host's thread.
    // Being atomic lets the error callback set it without the lock.
    std::atomic<bool> mDeviceGone{false};
    std::vector<NSNotificationCenter::ObserverToken> mObservers;
};

// ---- Device ----------------------------------------------------------------------------------

QTCoreVideo_cam_device::QTCoreVideo_cam_device() : T_config_VDIG_device(kConfiguration) {
    // Both halves take the configured width, height, pixel format and row bytes. The resample
    // fills them to that format and nothing else.
    mFrames.Construct(Format(SInt32(kConfiguration.kFrameWidthPixels), SInt32(kConfiguration.kFrameHeightPixels),
                             kConfiguration.kPixelFormat, SInt32(kConfiguration.kFrameRowBytes)));
    // Both halves start with defined contents, so a GetFrame before any camera frame still hands
    // out a full buffer.
    for (Memory &half : mFrames.mBuffers) half.ErasePixelDataWithValue(0x80);
    try {
        // If the controller cannot be made, mController stays null; every method that uses it
        // copies the pointer and checks it first.
        mController = std::make_shared<AvistorSessionController10001>(this);
    } catch (const std::exception &e) {
        CFRequiredPrintf("Exception:%s\n", e.what());
    }
}

QTCoreVideo_cam_device::~QTCoreVideo_cam_device() {
    std::shared_ptr<AvistorSessionController10001> controller;
    {
        std::lock_guard<std::mutex> guard(mControllerLock);
        // The controller is taken out under the lock, so later calls see null, and its session is
        // then stopped without the lock held.
        controller = std::move(mController);
    }
    if (controller != nullptr) controller->endCaptureSession();
    // A frame still held by the host is unlocked before the buffers are destroyed.
    if (mLockedData != nullptr) ReleaseCompressBuffer(static_cast<Ptr>(mLockedData));
}

bool QTCoreVideo_cam_device::Connect() { return T_config_VDIG_device::Connect(); }

void QTCoreVideo_cam_device::Disconnect() {
    // The drop count is reported against mFramesDelivered, the number of frames GetFrame has
    // handed out.
    const uint32_t dropped = FramesDropped();
    if (dropped != 0)
        CFRequiredPrintf("QTCoreVideo_cam_device dropped %lu of %lu frames.\n", (unsigned long)dropped,
                         (unsigned long)mFramesDelivered);
    std::shared_ptr<AvistorSessionController10001> controller;
    {
        std::lock_guard<std::mutex> guard(mControllerLock);
        controller = mController;
    }
    // The pointer is copied under the lock but used outside it, so endCaptureSession's waiting
    // does not hold mControllerLock.
    if (controller != nullptr && controller->isCaptureSessionReady()) controller->endCaptureSession();
    // The base Disconnect runs under mControllerLock, so it cannot interleave with a controller
    // swap or a counter update.
    std::lock_guard<std::mutex> guard(mControllerLock);
    T_config_VDIG_device::Disconnect();
}

uint32_t QTCoreVideo_cam_device::FramesDropped() const {
    std::lock_guard<std::mutex> guard(mControllerLock);
    return mFramesDropped;
}

long QTCoreVideo_cam_device::GetNumberOfInputs() {
    try {
        return long(AvistorSessionController10001::availableDevices().size());
    } catch (const std::exception &e) {
        CFRequiredPrintf("Exception:%s\n", e.what());
        // On an exception the host is told there is one input, which gives it something to select.
        return 1;
    }
}

void QTCoreVideo_cam_device::SetCurrentInputNumber(long n) {
    std::shared_ptr<AvistorSessionController10001> controller;
    {
        std::lock_guard<std::mutex> guard(mControllerLock);
        controller = mController;
    }
    if (controller == nullptr) return;
    try {
        // A running session on the same input is left alone. Any other case, including a session
        // that stopped, is retried, which is how GetFrame restarts a lost camera.
        if (controller->isCaptureSessionReady() && n == mCurrentInput) return;
        QTCaptureDevice *device = AvistorSessionController10001::availableCaptureDeviceAtIndex(n);
        // mCurrentInput changes only when the new session starts, so a failed switch keeps the old
        // number for later retries.
        if (device != nullptr && controller->beginCaptureSessionWithDevice(device)) mCurrentInput = n;
    } catch (const std::exception &e) {
        CFRequiredPrintf("Exception:%s\n", e.what());
    }
}

std::string QTCoreVideo_cam_device::InputName(const char *prefix, long n) {
    char text[512];
    QTCaptureDevice *device = AvistorSessionController10001::availableCaptureDeviceAtIndex(n);
    if (device == nullptr) {
        // With prefix "Cam" and index 2, a missing device gives "Cam #2 (No Camera)", and a device
        // named "Front" gives "Cam #2 Front".
        std::snprintf(text, sizeof text, "%s #%d (No Camera)", prefix, int(n));
    } else {
        const QByteArray name = device->localizedDisplayName().toUtf8();
        if (name.isEmpty()) std::snprintf(text, sizeof text, "%s #%d", prefix, int(n));
        else std::snprintf(text, sizeof text, "%s #%d %s", prefix, int(n), name.constData());
    }
    std::string result = text;
    // The result becomes a Pascal string whose length is one byte, so text over 255 characters
    // falls back to the bare prefix.
    if (result.size() > 255) result = prefix;
    return result;
}

ComponentResult QTCoreVideo_cam_device::GetDeviceName(StringPtr name, long n) {
    if (name == nullptr) return paramErr;
    std::string text;
    try {
        text = InputName(mDeviceNamePrefix, n);
    } catch (const std::exception &e) {
        CFRequiredPrintf("Exception:%s\n", e.what());
        text = mDeviceNamePrefix;
    }
    // Fills a length-prefixed string: the length byte first, then the characters, without a
    // terminating zero.
    name[0] = UInt8(text.size());
    std::memcpy(name + 1, text.data(), text.size());
    return noErr;
}

std::vector<std::string> QTCoreVideo_cam_device::VideoDeviceNames() {
    return AvistorSessionController10001::videoDeviceNames();
}

bool QTCoreVideo_cam_device::SetSelectedVideoDeviceName(const std::string &name) {
    std::shared_ptr<AvistorSessionController10001> controller;
    {
        std::lock_guard<std::mutex> guard(mControllerLock);
        controller = mController;
    }
    return controller != nullptr && controller->setSelectedVideoDeviceName(name);
}

std::string QTCoreVideo_cam_device::SelectedVideoDeviceName() {
    std::shared_ptr<AvistorSessionController10001> controller;
    {
        std::lock_guard<std::mutex> guard(mControllerLock);
        controller = mController;
    }
    return controller != nullptr ? controller->selectedVideoDeviceName() : AvistorSessionController10001::kNoCamera;
}

void QTCoreVideo_cam_device::RecordingError(long code, const std::string &description) {
    CFRequiredPrintf("QTCoreVideo_cam_device recording error %ld: %s\n", code, description.c_str());
    std::lock_guard<std::mutex> guard(mControllerLock);
    // Counted under mControllerLock, the same lock RecordingErrors reads it with.
    ++mRecordingErrors;
}

uint32_t QTCoreVideo_cam_device::RecordingErrors() const {
    std::lock_guard<std::mutex> guard(mControllerLock);
    return mRecordingErrors;
}

void QTCoreVideo_cam_device::FrameArrived(CVPixelBufferRef buffer) {
    int back;
    {
        std::lock_guard<std::mutex> guard(mSwapLock);
        // The back half is the one the host is not being given. With current 0 the frame goes into
        // half 1, and half 1 becomes current after the copy.
        back = 1 - mFrames.mCurrentBuffer;
    }
    Memory &half = mFrames.mBuffers[size_t(back)];
    if (half.IsEmpty()) return;
    // The back half is still locked when the host holds it, which happens after a swap made the
    // host's held half the back half. The frame is then dropped and counted rather than waited
    // for.
    if (!half.TryLockFrameBuffer()) {
        std::lock_guard<std::mutex> guard(mControllerLock);
        ++mFramesDropped;
        return;
    }
    mFrameReceived = true;
    {
        LockedCVPixelBuffer view;
        // If the pixel buffer cannot be viewed or the resample fails, the half keeps its old
        // pixels but is still made current below.
        if (view.Construct(buffer)) TryToResampleVideoFrameRequestedFormat(half, mScratch, view);
    }
    {
        std::lock_guard<std::mutex> guard(mSwapLock);
        // The swap happens only after the pixels are written, so GetFrame never hands out a half
        // that is partly filled.
        mFrames.SetCurrentBuffer(back);
    }
    // Unlocked after the swap, so the half cannot be taken for writing again while it is becoming
    // current.
    half.UnlockFrameBuffer();
}

ComponentResult QTCoreVideo_cam_device::GetFrame(UInt8 *count, Ptr *data, long *size) {
    // All three outputs are cleared first, so on failure the host sees no frame: a count of 0 with
    // null data.
    if (count == nullptr || data == nullptr || size == nullptr) return paramErr;
    *count = 0;
    *data = nullptr;
    *size = 0;
    std::shared_ptr<AvistorSessionController10001> controller;
    {
        std::lock_guard<std::mutex> guard(mControllerLock);
        controller = mController;
    }
    try {
        if (controller != nullptr) {
            // The session is housekept on the host's thread: a gone device is dropped, and a ready
            // session is allowed to deliver frames. Otherwise the current input is tried again.
            controller->deselectGoneDevice();
            if (controller->isCaptureSessionReady()) controller->idleCaptureSession();
            else SetCurrentInputNumber(mCurrentInput);
        }
    } catch (const std::exception &e) {
        CFRequiredPrintf("Exception:%s\n", e.what());
    }
    // A frame still held by the host goes back before the next is handed out.
    if (mLockedData != nullptr) ReleaseCompressBuffer(static_cast<Ptr>(mLockedData));
    // Held until return, so FrameArrived cannot swap the current half between the lookup and the
    // lock.
    std::lock_guard<std::mutex> guard(mSwapLock);
    Memory &current = mFrames.CurrentBuffer();
    if (current.IsEmpty()) return paramErr;
    // The half stays locked while the host holds it, so FrameArrived drops frames rather than
    // writing into it.
    current.LockFrameBuffer();
    mLockedData = current.mFrameBufferData;
    *count = 1;
    *data = static_cast<Ptr>(current.mFrameBufferData);
    *size = current.mFrameBufferDataSizeBytes;
    ++mFramesDelivered;
    return noErr;
}

ComponentResult QTCoreVideo_cam_device::ReleaseCompressBuffer(Ptr data) {
    // Only the frame handed out is unlocked; any other pointer is ignored.
    if (data == nullptr || data != mLockedData) return noErr;
    // Unlocks the half whose pixel data starts at this pointer, which lets FrameArrived write into
    // it again.
    mFrames.UnlockFrameBufferWithPixelDataPtr(data);
    mLockedData = nullptr;
    return noErr;
}
