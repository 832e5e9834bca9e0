/*
 * Runs a capture session with one selectable camera. It keeps the device list in step with connect
 * and disconnect notifications, records to numbered movies in the temporary folder, and drives
 * tape transport through a device attribute. captureSessionBegin builds the session in a fixed
 * order and registers its observers once. Device changes and every selection schedule a refresh on
 * the main queue, which rebuilds the list and deselects a camera that vanished. Property changes
 * are announced in will/did pairs, and movie-output callbacks are forwarded to the main queue with
 * a guard against deletion.
 */
#include "QVTRControllerVideo.h"

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreNumberedFilename.h>
#include <Foundation/NSException.h>
#include <dispatch/dispatch.h>

#include <QDir>
#include <QPointer>

#include <algorithm>

namespace {

// The speeds written by setDevicePlaying and the wind setters, and compared by isDevicePlaying.
constexpr long kPlaySpeed = 10000;
constexpr long kWindSpeed = 13000;

// Compares pointers, so it finds the same device object, not a device with an equal name.
bool Contains(const std::vector<QTCaptureDevice *> &devices, const QTCaptureDevice *device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

}  // namespace

QVTRControllerVideo::QVTRControllerVideo(QObject *parent) : NSObject(parent) {}

// Observers are removed only if captureSessionBegin registered them. The delegate is cleared
// before the output is released so that no recording callback reaches a half-destroyed object.
QVTRControllerVideo::~QVTRControllerVideo() {
    if (mObserving) NSNotificationCenter::defaultCenter().removeObserver(this);
    if (mSession) mSession->stopRunning();
    if (mMovieFileOutput) mMovieFileOutput->setDelegate(nullptr);
    mVideoDeviceInput.reset();
    mMovieFileOutput.reset();
    mVideoCaptureOutput.reset();
    mSession.reset();
}

// Lets observers of the derived properties hear of changes to the selections they are computed
// from; other keys use the base rules.
QSet<QString> QVTRControllerVideo::keyPathsForValuesAffectingValueForKey(const QString &key) const {
    if (key == QLatin1String("hasRecordingDevice") || key == QLatin1String("mediaFormatSummary"))
        return {QStringLiteral("selectedVideoDevice"), QStringLiteral("selectedAudioDevice")};
    if (key == QLatin1String("controllableDevice") || key == QLatin1String("selectedVideoDeviceProvidesAudio"))
        return {QStringLiteral("selectedVideoDevice")};
    return NSObject::keyPathsForValuesAffectingValueForKey(key);
}

// ---- The session ---------------------------------------------------------------------------------

void QVTRControllerVideo::captureSessionBegin(QObject *) {
    // A second begin first ends the previous session, deselecting its camera, and then replaces
    // it.
    if (mSession) captureSessionEnd(nullptr);
    mSession = std::make_unique<QTCaptureSession>();
    // Outputs are attached before the default camera is selected and the session started, so the
    // first frames already have somewhere to go.
    captureSessionAttachPreviewConnections();
    captureSessionAttachOutputConnections();
    captureSessionSelectDefaultDevices();
    mSession->startRunning();
    // The flag stops repeated begin calls from registering the same observers again.
    if (!mObserving) {
        NSNotificationCenter &centre = NSNotificationCenter::defaultCenter();
        centre.addObserver(this, "devicesDidChange", QTCaptureDeviceWasConnectedNotification, nullptr);
        centre.addObserver(this, "devicesDidChange", QTCaptureDeviceWasDisconnectedNotification, nullptr);
        centre.addObserver(this, "connectionFormatWillChange", QTCaptureConnectionFormatDescriptionWillChangeNotification,
                           nullptr);
        centre.addObserver(this, "connectionFormatDidChange", QTCaptureConnectionFormatDescriptionDidChangeNotification,
                           nullptr);
        centre.addObserver(this, "deviceAttributeWillChange", QTCaptureDeviceAttributeWillChangeNotification, nullptr);
        centre.addObserver(this, "deviceAttributeDidChange", QTCaptureDeviceAttributeDidChangeNotification, nullptr);
        mObserving = true;
    }
}

void QVTRControllerVideo::captureSessionEnd(QObject *) {
    // Deselecting closes the camera input before the session stops, through the virtual close so
    // subclasses can react. The session object and the observers remain.
    setSelectedVideoDevice(nullptr);
    if (mSession) mSession->stopRunning();
}

void QVTRControllerVideo::captureSessionAttachOutputConnections() {
    auto output = std::make_shared<QTCaptureMovieFileOutput>();
    output->setDelegate(this);
    // The output is kept only if the session accepts it; otherwise setRecording does nothing.
    if (mSession->addOutput(output)) mMovieFileOutput = output;
}

void QVTRControllerVideo::captureSessionSelectDefaultDevices() {
    const std::vector<QTCaptureDevice *> devices = videoDevices();
    // The first device in the name-sorted list becomes the default. With no camera, nothing is
    // selected.
    if (!devices.empty()) setSelectedVideoDevice(devices.front());
}

// ---- Devices ---------------------------------------------------------------------------------------

std::vector<QTCaptureDevice *> QVTRControllerVideo::availableVideoInputDevicesNotIncludingNoCamera() {
    std::vector<QTCaptureDevice *> devices = QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeVideo);
    // Muxed devices also carry video. Any already listed as a video device is skipped.
    for (QTCaptureDevice *device : QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeMuxed))
        if (!Contains(devices, device)) devices.push_back(device);
    // The sort is stable, so devices with equal names keep the order in which the queries returned
    // them.
    std::stable_sort(devices.begin(), devices.end(), [](QTCaptureDevice *a, QTCaptureDevice *b) {
        return a->localizedDisplayName() < b->localizedDisplayName();
    });
    return devices;
}

void QVTRControllerVideo::refreshAudioVideoInputDevices() {
    const std::vector<QTCaptureDevice *> devices = availableVideoInputDevicesNotIncludingNoCamera();
    // After the first fetch, an unchanged list returns early. This also ends the chain in which a
    // deselection schedules another refresh.
    if (mHasDeviceList && devices == mVideoInputDevices) return;
    // The will and did calls nest in reverse order so that each property's announcements are
    // balanced.
    willChangeValueForKey(QStringLiteral("videoDevicesLocalizedNames"));
    willChangeValueForKey(QStringLiteral("videoDevices"));
    mVideoInputDevices = devices;
    mHasDeviceList = true;
    didChangeValueForKey(QStringLiteral("videoDevices"));
    didChangeValueForKey(QStringLiteral("videoDevicesLocalizedNames"));
    QTCaptureDevice *selected = selectedVideoDevice();
    // A selected camera missing from the new list was unplugged, so it is deselected, which closes
    // its input.
    if (selected != nullptr && !Contains(mVideoInputDevices, selected)) {
        NSLog(QStringLiteral("QVTRControllerVideo: camera \"%1\" was disconnected; no camera selected")
                  .arg(selected->localizedDisplayName()));
        setSelectedVideoDevice(nullptr);
    }
}

void QVTRControllerVideo::scheduleRefresh() {
    // The guard makes a block that runs after the object was deleted do nothing.
    QPointer<QVTRControllerVideo> self(this);
    dispatch_async(dispatch_get_main_queue(), [self] {
        if (self) self->refreshAudioVideoInputDevices();
    });
}

void QVTRControllerVideo::devicesDidChange(const NSNotification &) { scheduleRefresh(); }

std::vector<QTCaptureDevice *> QVTRControllerVideo::videoDevices() {
    // The list is filled on first use; later calls return the cached list until a refresh changes
    // it.
    if (!mHasDeviceList) refreshAudioVideoInputDevices();
    VERIFY_TEXT(mHasDeviceList, " code : self.videoInputDevices");
    return mVideoInputDevices;
}

QStringList QVTRControllerVideo::videoDevicesLocalizedNames() {
    // Index 0 is always "None", so the names are offset by one from videoDevices. The device list
    // is queried afresh here rather than taken from the cache.
    QStringList names{QStringLiteral("None")};
    for (QTCaptureDevice *device : availableVideoInputDevicesNotIncludingNoCamera())
        names << device->localizedDisplayName();
    return names;
}

QTCaptureDevice *QVTRControllerVideo::selectedVideoDevice() const {
    return mVideoDeviceInput ? mVideoDeviceInput->device() : nullptr;
}

QString QVTRControllerVideo::selectedVideoDeviceLocalizedName() const {
    QTCaptureDevice *device = selectedVideoDevice();
    return device != nullptr ? device->localizedDisplayName() : QStringLiteral("None");
}

void QVTRControllerVideo::setSelectedVideoDeviceLocalizedName(const QString &name) {
    QTCaptureDevice *chosen = nullptr;
    // The first match in name order wins. A name with no device, such as "None", deselects.
    for (QTCaptureDevice *device : availableVideoInputDevicesNotIncludingNoCamera())
        if (device->localizedDisplayName() == name) {
            chosen = device;
            break;
        }
    setSelectedVideoDevice(chosen);
}

void QVTRControllerVideo::closeVideoDeviceInput() {
    if (!mVideoDeviceInput) return;
    // The device is taken before the input is released, and closed only after the input has left
    // the session.
    QTCaptureDevice *device = mVideoDeviceInput->device();
    if (mSession) mSession->removeInput(mVideoDeviceInput);
    mVideoDeviceInput.reset();
    device->close();
}

void QVTRControllerVideo::setSelectedVideoDevice(QTCaptureDevice *device) {
    // Both properties are announced around the whole change, even when the selection fails.
    willChangeValueForKey(QStringLiteral("selectedVideoDevice"));
    willChangeValueForKey(QStringLiteral("selectedVideoDeviceLocalizedName"));
    // The old input is always closed first, even when the same device is chosen again.
    closeVideoDeviceInput();
    if (device != nullptr) {
        QTCaptureError error;
        std::shared_ptr<QTCaptureDeviceInput> input;
        // Each step runs only if the previous one succeeded. Without a session the add step fails
        // without filling the error.
        bool ok = device->open(&error);
        if (ok) ok = (input = QTCaptureDeviceInput::deviceInputWithDevice(device, &error)) != nullptr;
        if (ok) ok = mSession && mSession->addInput(input, &error);
        if (ok) {
            mVideoDeviceInput = input;
            // A camera that supplies sound itself clears the separate audio selection.
            if (selectedVideoDeviceProvidesAudio()) setSelectedAudioDevice(nullptr);
        } else {
            // An error left empty, as when there is no session, is given a parameter error code
            // and text before the delegate hears of it.
            if (!error) {
                error.code = paramErr;
                error.localizedDescription = QStringLiteral("There is no capture session.");
            }
            closeVideoDeviceInput();
            // The device is closed again so that a failed selection leaves it closed.
            device->close();
            if (mDelegate != nullptr) mDelegate->captureSessionError(error);
        }
    }
    didChangeValueForKey(QStringLiteral("selectedVideoDeviceLocalizedName"));
    didChangeValueForKey(QStringLiteral("selectedVideoDevice"));
    // Every selection is followed by a refresh, so the list reflects any change the selection
    // caused.
    scheduleRefresh();
}

bool QVTRControllerVideo::selectedVideoDeviceProvidesAudio() const {
    QTCaptureDevice *device = selectedVideoDevice();
    // Either muxed or sound media counts as audio.
    return device != nullptr && (device->hasMediaType(QTMediaTypeMuxed) || device->hasMediaType(QTMediaTypeSound));
}

// ---- Formats and recording ----------------------------------------------------------------------

QString QVTRControllerVideo::mediaFormatSummary() const {
    QString summary;
    getVideoMediaFormatSummary(summary);
    return summary;
}

bool QVTRControllerVideo::getVideoMediaFormatSummary(QString &summary) const {
    // With no camera the summary stays empty. The result is true in every case.
    if (!mVideoDeviceInput) return true;
    for (QTCaptureConnection *connection : mVideoDeviceInput->connections())
        summary += connection->formatDescription().localizedFormatSummary() + QLatin1Char('\n');
    return true;
}

bool QVTRControllerVideo::isRecording() const {
    // Recording is read from the output's file URL, which is non-empty while a movie is being
    // written.
    return mMovieFileOutput && !mMovieFileOutput->outputFileURL().isEmpty();
}

void QVTRControllerVideo::setRecording(bool recording) {
    // Does nothing when already in the requested state or when there is no movie file output, as
    // under the grabber subclass.
    if (recording == isRecording() || !mMovieFileOutput) return;
    if (!recording) {
        // An empty URL stops the current movie.
        mMovieFileOutput->recordToOutputFileURL(QString());
        return;
    }
    CoreNumberedFilename numberedFileName;
    VERIFY_TEXT(numberedFileName.Construct(QDir::tempPath().toUtf8().constData()),
                " code : numberedFileName.Construct([NSTemporaryDirectory() fileSystemRepresentation])");
    char path[CoreNumberedFilename::kPathBufferSize];
    // Names follow the pattern with a three-digit zero-padded number and the mov extension. When
    // no free name is found, recording does not start.
    if (!numberedFileName.FindFirstAvailableNamedPath(path, "Lumora_%03d", "mov")) return;
    // The claimed name is given back: the movie appears under it only once it is complete.
    CoreNumberedFilename::ReleaseClaimedPath(path);
    mMovieFileOutput->recordToOutputFileURL(QString::fromUtf8(path));
}

void QVTRControllerVideo::captureOutputWillStartRecordingToOutputFileAtURL(QTCaptureMovieFileOutput *, const QString &url,
                                                                          const std::vector<QTCaptureConnection *> &) {
    NSLog(QStringLiteral("Will start recording to %1").arg(url));
}

void QVTRControllerVideo::captureOutputDidStartRecordingToOutputFileAtURL(QTCaptureMovieFileOutput *, const QString &url,
                                                                         const std::vector<QTCaptureConnection *> &) {
    NSLog(QStringLiteral("Did start recording to %1").arg(url));
}

bool QVTRControllerVideo::captureOutputShouldChangeOutputFileAtURL(QTCaptureMovieFileOutput *, const QString &,
                                                                   const QTCaptureError &error) {
    NSLog(QStringLiteral("Should change file due to error %1").arg(error.localizedDescription));
    // Always agrees to change the file after an error.
    return true;
}

void QVTRControllerVideo::captureOutputMustChangeOutputFileAtURL(QTCaptureMovieFileOutput *, const QString &,
                                                                 const QTCaptureError &error) {
    NSLog(QStringLiteral("Must change file due to error %1").arg(error.localizedDescription));
}

void QVTRControllerVideo::captureOutputWillFinishRecordingToOutputFileAtURL(QTCaptureMovieFileOutput *, const QString &url,
                                                                           const QTCaptureError &error) {
    NSLog(QStringLiteral("Will finish recording to %1 due to error %2").arg(url, error.localizedDescription));
    // The will half is posted to the main queue like the did half below. The main queue runs them
    // in order, so each pair is balanced there.
    QPointer<QVTRControllerVideo> self(this);
    dispatch_async(dispatch_get_main_queue(), [self] {
        if (self) self->willChangeValueForKey(QStringLiteral("recording"));
    });
}

void QVTRControllerVideo::captureOutputDidFinishRecordingToOutputFileAtURL(QTCaptureMovieFileOutput *, const QString &url,
                                                                          const QTCaptureError &error) {
    QPointer<QVTRControllerVideo> self(this);
    // The URL and error are copied into the block because it runs later.
    dispatch_async(dispatch_get_main_queue(), [self, url, error] {
        if (!self) return;
        self->didChangeValueForKey(QStringLiteral("recording"));
        if (self->mDelegate == nullptr) return;
        // An error that still reports a finished recording is treated as a normal end, and the
        // delegate gets the URL.
        if (error && !error.recordingSuccessfullyFinished)
            self->mDelegate->captureSessionError(error);
        else
            self->mDelegate->captureSessionEnded(url);
    });
}

// ---- Transport -------------------------------------------------------------------------------------

QTCaptureDevice *QVTRControllerVideo::controllableDevice() const {
    QTCaptureDevice *device = selectedVideoDevice();
    if (device == nullptr) return nullptr;
    // A device counts as controllable only if it reports the transport attribute and lets it be
    // written.
    if (!device->attributeForKey(QTCaptureDeviceAVCTransportControlsAttribute).isValid() ||
        device->attributeIsReadOnly(QTCaptureDeviceAVCTransportControlsAttribute))
        return nullptr;
    return device;
}

bool QVTRControllerVideo::transport(long &speed, long &playbackMode) const {
    QTCaptureDevice *device = controllableDevice();
    // Without a controllable device the outputs are left unchanged, so callers start them at 0.
    if (device == nullptr) return false;
    // The speed is read as signed and the playback mode as unsigned, matching how setTransport
    // writes them.
    const QVariantMap controls = device->attributeForKey(QTCaptureDeviceAVCTransportControlsAttribute).toMap();
    speed = long(controls.value(QTCaptureDeviceAVCTransportControlsSpeedKey).toLongLong());
    playbackMode = long(controls.value(QTCaptureDeviceAVCTransportControlsPlaybackModeKey).toULongLong());
    return true;
}

void QVTRControllerVideo::setTransport(long speed, long playbackMode) {
    QTCaptureDevice *device = controllableDevice();
    if (device == nullptr) return;
    device->setAttribute(QVariantMap{{QTCaptureDeviceAVCTransportControlsSpeedKey, qlonglong(speed)},
                                     {QTCaptureDeviceAVCTransportControlsPlaybackModeKey, qulonglong(playbackMode)}},
                         QTCaptureDeviceAVCTransportControlsAttribute);
}

bool QVTRControllerVideo::isDevicePlaying() const {
    long speed = 0, mode = 0;
    // Only mode 1 at exactly kPlaySpeed counts as playing.
    return transport(speed, mode) && mode == 1 && speed == kPlaySpeed;
}

// Stopping play keeps mode 1 with speed 0, whereas stopDevice writes mode 0.
void QVTRControllerVideo::setDevicePlaying(bool playing) { setTransport(playing ? kPlaySpeed : 0, 1); }

bool QVTRControllerVideo::isDeviceRewinding() const {
    long speed = 0, mode = 0;
    if (!transport(speed, mode)) return false;
    // Any of these negative speeds counts as rewinding.
    for (long s : {-1000L, -4000L, -7000L, -10000L, -13000L, -16000L, -19000L})
        if (speed == s) return true;
    return false;
}

void QVTRControllerVideo::setDeviceRewinding(bool rewinding) {
    long speed = 0, mode = 0;
    // Keeps the current playback mode and changes only the speed; false writes speed 0.
    if (transport(speed, mode)) setTransport(rewinding ? -kWindSpeed : 0, mode);
}

bool QVTRControllerVideo::isDeviceFastforwarding() const {
    long speed = 0, mode = 0;
    if (!transport(speed, mode)) return false;
    // 10000, the play speed, is not among these, so a playing device is not reported as fast
    // forwarding.
    for (long s : {1000L, 4000L, 7000L, 13000L, 16000L, 19000L})
        if (speed == s) return true;
    return false;
}

void QVTRControllerVideo::setDeviceFastforwarding(bool fastforwarding) {
    long speed = 0, mode = 0;
    if (transport(speed, mode)) setTransport(fastforwarding ? kWindSpeed : 0, mode);
}

void QVTRControllerVideo::stopDevice(QObject *) { setTransport(0, 0); }

// ---- Notifications -----------------------------------------------------------------------------

namespace {
// True only for a notification from the controllable device about its transport attribute.
bool IsTransportOf(const NSNotification &notification, QTCaptureDevice *controllable) {
    return controllable != nullptr && notification.object() == controllable &&
           notification.userInfo().value(QTCaptureDeviceChangedAttributeKey).toString() ==
               QTCaptureDeviceAVCTransportControlsAttribute;
}
}  // namespace

void QVTRControllerVideo::deviceAttributeWillChange(const NSNotification &notification) {
    if (!IsTransportOf(notification, controllableDevice())) return;
    // All three transport properties are announced together because one attribute change can move
    // any of them.
    for (const char *key : {"devicePlaying", "deviceFastforwarding", "deviceRewinding"})
        willChangeValueForKey(QString::fromLatin1(key));
}

void QVTRControllerVideo::deviceAttributeDidChange(const NSNotification &notification) {
    if (!IsTransportOf(notification, controllableDevice())) return;
    for (const char *key : {"devicePlaying", "deviceFastforwarding", "deviceRewinding"})
        didChangeValueForKey(QString::fromLatin1(key));
}

void QVTRControllerVideo::connectionFormatWillChange(const NSNotification &notification) {
    auto *connection = qobject_cast<QTCaptureConnection *>(notification.object());
    // Only connections owned by the current camera input affect the summary.
    if (connection != nullptr && mVideoDeviceInput && connection->owner() == mVideoDeviceInput.get())
        willChangeValueForKey(QStringLiteral("mediaFormatSummary"));
}

void QVTRControllerVideo::connectionFormatDidChange(const NSNotification &notification) {
    auto *connection = qobject_cast<QTCaptureConnection *>(notification.object());
    if (connection != nullptr && mVideoDeviceInput && connection->owner() == mVideoDeviceInput.get())
        didChangeValueForKey(QStringLiteral("mediaFormatSummary"));
}
