/*
 * Drives a QuickTime sequence grabber that records one video channel into a frame buffer supplied
 * by subclasses through virtual hooks. OpenInitialize creates the frame buffer, opens the
 * component and then the channel. StartRecord sets up decompression from the channel's sample
 * description into the frame buffer before recording. mVideoChannel and mComponent are the shared
 * state every step checks: stopping disposes the channel, and Idle reopens a lost camera or
 * channel at a paced interval. Switching cameras walks the device list's inputs, stops, reopens
 * the whole component with the chosen input and records again.
 */
#include <CoreQ/QCameraGrabberBase.h>

#include <climits>
#include <cmath>
#include <cstring>

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CorePString.h>

// Pacing starts on with a 1-second interval, and the pacing clock starts at construction. Idle
// retries a lost camera at most that often until SetFramePacing changes it.
QCameraGrabberBase::QCameraGrabberBase()
    : mVDIGRequestRect{0, 0, 0, 0}, mFrameBufferRect{0, 0, 0, 0}, mFrameBufferPixelFormat(0),
      mVideoChannel(nullptr), mPaceOpen(true), mPaceSeconds(1.0f), mLastPaceTime(CurrentMicroseconds()) {}

// The channel is disposed before CloseIF closes the component it belongs to, the same order
// OpenInitialize keeps.
QCameraGrabberBase::~QCameraGrabberBase() {
    CloseVideoChannel();
    mCameraImageDesc.Dispose();
    CloseIF();
}

double QCameraGrabberBase::CurrentMicroseconds() {
    UnsignedWide now = {};
    Microseconds(&now);
    // UnsignedWide splits a 64-bit count into 32-bit halves: hi 1 and lo 5 give 4294967301
    // microseconds. A double holds integers exactly up to 2^53.
    return double(now.hi) * 4294967296.0 + double(now.lo);
}

// Frames ------------------------------------------------------------------------------------

OSErr QCameraGrabberBase::OnThisDataProc(SGChannel, Ptr data, long dataSize, long *, long, TimeValue, short,
                                         CVFrameRef frame) {
    // The grabber's data callback passes only the data and the frame on. A failure from
    // DefaultDataProc is reported before it is returned.
    return OSErr(VERIFY_OSERR(DefaultDataProc(data, dataSize, frame)));
}

OSErr QCameraGrabberBase::DefaultDataProc(Ptr, long, CVFrameRef) { return noErr; }

OSErr QCameraGrabberBase::BeginDecompression(const QImageDescription &, const Rect &, const Rect &) { return noErr; }

// The frame buffer (provided by subclasses) --------------------------------------------------

bool QCameraGrabberBase::IsFrameBufferConstructed() { return GetFrameBufferGWorldPtr() != nullptr; }

// With these defaults there is no frame buffer, so IsFrameBufferConstructed is false and Idle
// skips its reopen retries.
GWorldPtr QCameraGrabberBase::GetFrameBufferGWorldPtr() { return nullptr; }

bool QCameraGrabberBase::GetFrameBufferImageDescription(QImageDescription &) { return false; }

void QCameraGrabberBase::OnGrabberStateChanged(int) {}

// Called once in OpenInitialize and again while the channel is set up, so an override runs twice
// per open. The default only runs the OnFrameBufferCreated hook.
bool QCameraGrabberBase::CreateFrameBuffer(const Rect &, OSType) { return OnFrameBufferCreated(); }

bool QCameraGrabberBase::OnFrameBufferCreated() { return true; }

OSErr QCameraGrabberBase::OnChannelPrepared() { return noErr; }

// Opening -----------------------------------------------------------------------------------

OSErr QCameraGrabberBase::OpenInitialize(const Rect &frameRect, OSType frameBufferPixelFormat,
                                         const CameraInput *cameraInput) {
    if (!VERIFY(CreateFrameBuffer(frameRect, frameBufferPixelFormat))) return paramErr;
    // An empty request rect (right == left and bottom == top) takes the frame rect. One set
    // earlier is kept, so the digitizer can be asked for bounds other than the frame's.
    if (mVDIGRequestRect.right == mVDIGRequestRect.left && mVDIGRequestRect.bottom == mVDIGRequestRect.top)
        mVDIGRequestRect = frameRect;
    // The channel belongs to the component about to be closed: dispose of it while its
    // component is still open, rather than hand a dead channel to the new component.
    CloseVideoChannel();
    // A failure opening the component or setting the data reference returns before any channel
    // exists. seqGrabDontMakeMovie has the grabber deliver data without writing a movie.
    OSErr err = QSequenceGrabber::OpenInitialize();
    if (err != noErr) return err;
    err = SetDataRef(nullptr, 0, seqGrabDontMakeMovie);
    if (err != noErr) return err;
    return OpenVideoChannel(frameRect, frameBufferPixelFormat, cameraInput);
}

OSErr QCameraGrabberBase::OpenVideoChannel(const Rect &frameRect, OSType frameBufferPixelFormat,
                                           const CameraInput *cameraInput) {
    // Any previous channel is disposed first, so the object holds at most one channel.
    if (mVideoChannel != nullptr) CloseVideoChannel();
    OSErr err = noErr;
    SGChannel channel = nullptr;
    if (!VERIFY(mComponent != nullptr)) {
        err = paramErr;
    } else {
        err = OSErr(VERIFY_OSERR(SGNewChannel(mComponent, VideoMediaType, &channel)));
        // A component that answers success without a channel has not opened one.
        if (err == noErr && !VERIFY(channel != nullptr)) err = paramErr;
        if (err == noErr) {
            OnGrabberStateChanged(kGrabberState_ChannelCreated);
            err = InitializeVideoChannel(channel, cameraInput);
            if (err == noErr) {
                // The channel is recorded before setup because SetChannelBounds and
                // SetChannelUsage work on mVideoChannel. From here on a failure returns with the
                // channel kept, for CloseVideoChannel to dispose.
                mVideoChannel = channel;
                err = InitializeSequenceGrabToOffscreenWorld(frameRect, frameBufferPixelFormat);
                if (err != noErr) return err;
                err = Prepare();
                if (err != noErr) return err;
                err = OnChannelPrepared();
                if (err != noErr) return err;
                OnGrabberStateChanged(kGrabberState_ChannelPrepared);
                return noErr;
            }
        }
    }
    // Reached only when no channel was recorded: a missing component, a failed SGNewChannel, or a
    // failed InitializeVideoChannel. Subclasses then hear kGrabberState_NoCamera, after
    // kGrabberState_ChannelCreated if a channel had been made.
    if (mVideoChannel == nullptr) {
        // A channel made but never recorded would otherwise live on in the component.
        if (channel != nullptr) DisposeChannel(channel);
        OnGrabberStateChanged(kGrabberState_NoCamera);
    }
    return err;
}

OSErr QCameraGrabberBase::CloseVideoChannel() {
    OSErr err = noErr;
    // The pointer is cleared even when DisposeChannel fails, so no later call disposes it again;
    // the error is still returned.
    if (mVideoChannel != nullptr) err = DisposeChannel(mVideoChannel);
    mVideoChannel = nullptr;
    return err;
}

OSErr QCameraGrabberBase::InitializeVideoChannel(SGChannel channel, const CameraInput *cameraInput) {
    // Without an input the channel keeps its default device.
    if (cameraInput == nullptr) return noErr;
    // Each step is tried whatever the one before answered (each reports its own error):
    // a device that cannot be selected leaves the channel on its default device.
    BeginChannelSettingsChange(channel);
    Str255 deviceName;
    std::memcpy(deviceName, cameraInput->deviceName, sizeof(cameraInput->deviceName));
    // The copied name is a Pascal string. A length byte claiming more characters than the source
    // array holds is cut to that array's size less the length byte, so the name read stays within
    // the copied bytes.
    if (deviceName[0] > sizeof(cameraInput->deviceName) - 1) deviceName[0] = sizeof(cameraInput->deviceName) - 1;
    SetChannelDevice(channel, deviceName);
    SetChannelDeviceInput(channel, cameraInput->input);
    ChannelChangedSource(channel);
    EndChannelSettingsChange(channel);
    return noErr;
}

OSErr QCameraGrabberBase::InitializeSequenceGrabToOffscreenWorld(const Rect &bounds, OSType frameBufferPixelFormat) {
    if (!VERIFY(CreateFrameBuffer(bounds, frameBufferPixelFormat))) return paramErr;
    // The channel bounds come from the digitizer request rect. The bounds argument only sizes the
    // frame buffer.
    OSErr err = SetChannelBounds(mVDIGRequestRect);
    if (err == noErr) err = SetGWorld(GetFrameBufferGWorldPtr(), GetMainDevice());
    // The bounds again, now that the world is set.
    if (err == noErr) err = SetChannelBounds(mVDIGRequestRect);
    if (err == noErr) err = SetChannelUsage(mVideoChannel, seqGrabRecord);
    // Each step runs only if every step before it succeeded, and the first error is reported and
    // returned.
    if (err == noErr) err = SetThisDataProc();
    return OSErr(VERIFY_OSERR(err));
}

// Recording ---------------------------------------------------------------------------------

OSErr QCameraGrabberBase::StartRecord() {
    OSErr err = OSErr(VERIFY_OSERR(InitializeDecompressionToOffscreenWorld()));
    if (err != noErr) return err;
    return QSequenceGrabber::StartRecord();
}

OSErr QCameraGrabberBase::InitializeDecompressionToOffscreenWorld() {
    const OSErr err = OSErr(VERIFY_OSERR(GetVideoSampleDescription(mCameraImageDesc)));
    if (err != noErr) return err;
    // Rect fields run top, left, bottom, right, so a 640 x 480 camera image gives {0, 0, 480,
    // 640}. That image is decompressed into mFrameBufferRect.
    const Rect sourceRect = {0, 0, mCameraImageDesc.GetHeight(), mCameraImageDesc.GetWidth()};
    return BeginDecompression(mCameraImageDesc, sourceRect, mFrameBufferRect);
}

OSErr QCameraGrabberBase::StopRecord() {
    // With no channel there is nothing recording, and paramErr is answered without a report, so
    // StopCamera on a stopped grabber quietly answers false.
    if (mVideoChannel == nullptr) return paramErr;
    if (!VERIFY(mComponent != nullptr)) return paramErr;
    const OSErr err = Stop();
    if (err != noErr) return err;
    // Stopping also disposes the channel. A missing channel is how Idle and ReopenCamera know the
    // camera must be reopened.
    return CloseVideoChannel();
}

bool QCameraGrabberBase::StopCamera() { return StopRecord() == noErr; }

OSErr QCameraGrabberBase::Close() {
    // CloseIF closes the component, and the channel is forgotten without a DisposeChannel of its
    // own.
    const OSErr err = CloseIF();
    mVideoChannel = nullptr;
    return err;
}

OSErr QCameraGrabberBase::GetVideoSampleDescription(QImageDescription &description) {
    if (!VERIFY(mVideoChannel != nullptr && mComponent != nullptr)) return paramErr;
    Handle sampleDescription = NewHandle(0);
    if (!VERIFY(sampleDescription != nullptr)) return memFullErr;
    OSErr err = GetChannelSampleDescription(mVideoChannel, sampleDescription);
    // Only a whole description is read as one.
    if (err == noErr && !VERIFY(GetHandleSize(sampleDescription) >= Size(sizeof(ImageDescription))))
        err = badImageDescription;
    if (err == noErr &&
        !description.Construct(reinterpret_cast<ImageDescriptionHandle>(sampleDescription), true))
        err = paramErr;
    // The handle is disposed here only on failure; after a successful Construct it is left to
    // description.
    if (err != noErr) DisposeHandle(sampleDescription);
    return err;
}

OSErr QCameraGrabberBase::SetChannelBounds(const Rect &bounds) {
    if (!VERIFY(mComponent != nullptr && mVideoChannel != nullptr)) return paramErr;
    return QSequenceGrabber::SetChannelBounds(mVideoChannel, bounds);
}

// Idling and pacing -------------------------------------------------------------------------

void QCameraGrabberBase::SetFramePacing(bool retryOpen, float retryIntervalSeconds) {
    mPaceOpen = retryOpen;
    // A NaN, infinite or negative interval is reported and ignored, keeping the previous one. The
    // pacing clock restarts either way.
    if (VERIFY(std::isfinite(retryIntervalSeconds) && retryIntervalSeconds >= 0.0f))
        mPaceSeconds = retryIntervalSeconds;
    mLastPaceTime = CurrentMicroseconds();
}

OSErr QCameraGrabberBase::Idle() {
    // A working channel just idles the grabber; the retry below runs only for a lost camera or
    // channel.
    if (mVideoChannel != nullptr && mComponent != nullptr) return QSequenceGrabber::Idle();
    if (!IsFrameBufferConstructed() || !mPaceOpen) return noErr;
    const double now = CurrentMicroseconds();
    // Microseconds become seconds: 2,500,000 elapsed gives 2.5, past the default 1.0, so the
    // camera is reopened and the clock restarts.
    const double elapsedSeconds = (now - mLastPaceTime) / 1000.0 / 1000.0;
    // The test is written as a negation so a NaN elapsed time also waits. With an interval of 0,
    // any positive elapsed time retries.
    if (!(elapsedSeconds > double(mPaceSeconds))) return noErr;
    mLastPaceTime = now;
    // The clock was reset before the attempt, so a failed reopen is returned and tried again only
    // after another interval.
    const OSErr err = ReopenCamera(nullptr);
    if (err != noErr) return err;
    return QSequenceGrabber::Idle();
}

OSErr QCameraGrabberBase::ReopenCamera(const CameraInput *cameraInput) {
    // There are three cases. No component reopens everything, and no channel reopens just the
    // channel; both record again afterwards. With both present, only a given input causes a
    // switch.
    if (mComponent == nullptr) {
        // A camera opened again records again, as it does below when only the channel
        // was missing.
        const OSErr err = OpenInitialize(mFrameBufferRect, mFrameBufferPixelFormat, cameraInput);
        if (err != noErr) return err;
        return StartRecord();
    }
    if (mVideoChannel == nullptr) {
        const OSErr err = OpenVideoChannel(mFrameBufferRect, mFrameBufferPixelFormat, cameraInput);
        if (err != noErr) return err;
        return StartRecord();
    }
    if (cameraInput != nullptr) return SwitchToCamera(*cameraInput);
    return noErr;
}

// Cameras -----------------------------------------------------------------------------------

bool QCameraGrabberBase::GetActiveCameraDeviceList(QSGDeviceList &list) {
    // Reads mVideoChannel's devices with their inputs. A list with no device names counts as a
    // failure and is reported.
    if (GetChannelDeviceList(mVideoChannel, sgDeviceListIncludeInputs, list) != noErr) return false;
    short deviceCount = 0;
    return list.GetDeviceNameCount(deviceCount) && VERIFY(deviceCount>0);
}

bool QCameraGrabberBase::GetCameraInputList(QSGDeviceList &list) {
    // Without a channel, a temporary one is opened on the component just to read the list and then
    // disposed. On failure the list is left empty.
    if (mVideoChannel != nullptr) return GetActiveCameraDeviceList(list);
    list.Dispose();
    if (!VERIFY(mComponent != nullptr)) return false;
    SGChannel channel = nullptr;
    const OSErr err = OSErr(VERIFY_OSERR(SGNewChannel(mComponent, VideoMediaType, &channel)));
    if (err != noErr || !VERIFY(channel != nullptr)) return false;
    short deviceCount = 0;
    const bool ok = GetChannelDeviceList(channel, sgDeviceListIncludeInputs, list) == noErr &&
                    list.GetDeviceNameCount(deviceCount) && VERIFY(deviceCount>0);
    DisposeChannel(channel);
    if (!ok) list.Dispose();
    return ok;
}

short QCameraGrabberBase::CountCameras() {
    // Through the same walk as UseNextCamera and UsePrevCamera take.
    short count = 0;
    CameraInput position;
    // Counting stops at SHRT_MAX so the short cannot overflow if GetNextCamera keeps answering
    // true.
    for (bool found = GetFirstCamera(position); found && count < SHRT_MAX; found = GetNextCamera(position)) ++count;
    return count;
}

bool QCameraGrabberBase::IsThisTheCurrentCamera(const CameraInput &cameraInput) {
    CameraInput current;
    if (!VERIFY(GetCurrentCamera(current))) return false;
    return current.IsSame(cameraInput);
}

bool QCameraGrabberBase::GetCurrentCamera(CameraInput &cameraInput) {
    cameraInput.Clear();
    if (mVideoChannel == nullptr || mComponent == nullptr) return false;
    QSGDeviceList list;
    if (!VERIFY(GetActiveCameraDeviceList(list))) return false;
    Str255 deviceName = {0};
    Str255 inputName = {0};
    short inputNumber = 0;
    if (GetChannelDeviceAndInputNames(mVideoChannel, deviceName, inputName, &inputNumber) != noErr) return false;
    // An empty device name is reported and answered false, leaving the cleared input.
    if (!VERIFY_TEXT(deviceName[0] > 0, " code : deviceName.strlen()>0")) return false;
    // The channel's device among the devices, its input among that device's inputs.
    return VERIFY(list.FindDeviceInputNamed(deviceName, inputName, cameraInput));
}

bool QCameraGrabberBase::FindCameraNamed(CameraInput &cameraInput, const char *inputName) {
    cameraInput.Clear();
    if (!VERIFY(inputName != nullptr)) return false;
    // The C string becomes a Pascal string for the list's search.
    const CorePString name(inputName);
    QSGDeviceList list;
    if (!GetActiveCameraDeviceList(list)) return false;
    return list.FindInputNamed(name.p_str(), cameraInput);
}

bool QCameraGrabberBase::GetFirstCamera(CameraInput &cameraInput) {
    QSGDeviceList list;
    if (!VERIFY(GetActiveCameraDeviceList(list))) {
        cameraInput.Clear();
        return false;
    }
    return VERIFY(list.GetFirstInput(cameraInput));
}

bool QCameraGrabberBase::GetLastCamera(CameraInput &cameraInput) {
    QSGDeviceList list;
    if (!VERIFY(GetActiveCameraDeviceList(list))) {
        cameraInput.Clear();
        return false;
    }
    return VERIFY(list.GetLastInput(cameraInput));
}

bool QCameraGrabberBase::GetNextCamera(CameraInput &cameraInput) {
    QSGDeviceList list;
    // Unlike GetFirstCamera, a missing list is not reported here: it just ends a walk such as
    // CountCameras's.
    if (!GetActiveCameraDeviceList(list)) return false;
    return list.GetNextInput(cameraInput);
}

bool QCameraGrabberBase::GetPrevCamera(CameraInput &cameraInput) {
    QSGDeviceList list;
    if (!GetActiveCameraDeviceList(list)) return false;
    return list.GetPrevInput(cameraInput);
}

OSErr QCameraGrabberBase::SwitchToCamera(const CameraInput &cameraInput) {
    // Asking for the camera already in use answers paramErr without stopping anything.
    if (IsThisTheCurrentCamera(cameraInput)) return paramErr;
    {
        // Only for the checks: disposed before the component is closed and opened again.
        QSGDeviceList list;
        // A missing list, an input the list does not hold, or an input with no device each answer
        // paramErr before recording stops.
        if (!GetActiveCameraDeviceList(list)) return paramErr;
        if (!VERIFY(list.IsValidDeviceInput(cameraInput))) return paramErr;
        if (!VERIFY(!cameraInput.IsDeviceEmpty())) return paramErr;
    }
    // StopRecord disposes the channel. The check below confirms it is gone before the component is
    // opened again with the chosen input.
    OSErr err = OSErr(VERIFY_OSERR(StopRecord()));
    if (err != noErr) return err;
    if (!VERIFY(mVideoChannel == nullptr || mComponent == nullptr)) return paramErr;
    err = OSErr(VERIFY_OSERR(OpenInitialize(mFrameBufferRect, mFrameBufferPixelFormat, &cameraInput)));
    if (err != noErr) {
        cameraInput.Log("QCameraGrabberBase::SwitchCameraInputTo ERROR SWITCHING");
        return err;
    }
    return OSErr(VERIFY_OSERR(StartRecord()));
}

bool QCameraGrabberBase::UseNextCamera() {
    // With fewer than two cameras there is nothing to switch to.
    if (CountCameras() < 2) return false;
    CameraInput camera;
    // Without a current camera, the walk starts from the last camera and GetNextCamera moves on
    // from there.
    if (!GetCurrentCamera(camera) && !GetLastCamera(camera)) return false;
    if (!GetNextCamera(camera)) return false;
    return VERIFY_OSERR(SwitchToCamera(camera)) == noErr;
}

bool QCameraGrabberBase::UsePrevCamera() {
    if (CountCameras() < 2) return false;
    CameraInput camera;
    // Without a current camera, the walk starts from the first camera and GetPrevCamera moves back
    // from there.
    if (!GetCurrentCamera(camera) && !GetFirstCamera(camera)) return false;
    if (!GetPrevCamera(camera)) return false;
    return VERIFY_OSERR(SwitchToCamera(camera)) == noErr;
}
