/*
 * Fixes the movie recorder to 640 x 480 at 30 frames per second. The values go into the
 * compression settings at nib load and into the still-frame recorder before each start or stop,
 * and the base controller then does the work. Finished movies open in a snapshot viewer, and
 * recording messages are also posted to the window.
 */
#include <LumoraApp/Snapshots/LumoraRecorder.h>

#include <LumoraApp/Skin/LumoraWindowMessages.h>
#include <LumoraApp/Snapshots/SnapViewWindowController.h>

#include <CocoaGL/AsyncFrameGrabber.h>

#include <Foundation/NSObjCRuntime.h>

#include <QSize>
#include <QSizeF>
#include <QVariant>

NS_REGISTER_CLASS(LumoraRecorder);

LumoraRecorder::LumoraRecorder(QObject *parent) : QMovieRecorderController(parent) {}
LumoraRecorder::~LumoraRecorder() = default;

void LumoraRecorder::awakeFromNib() {
    // The sizes are written before the base's awakeFromNib runs.
    if (QObject *settings = outletCompressionSettings.data()) {
        settings->setProperty("inputFrameSize", QSizeF(kWidth, kHeight));
        settings->setProperty("outputFrameSize", QSizeF(kWidth, kHeight));
        settings->setProperty("frameRate", kFrameRate);
    }
    QMovieRecorderController::awakeFromNib();
}

void LumoraRecorder::startStopRecording(QObject *sender) {
    // The frame writer refuses to start without a frame size.
    if (auto *frames = dynamic_cast<AsyncBaseGrabber *>(outletAsyncStillFrameMovieRecorder.data()))
        frames->setImageSizePixels(CGSizeMake(kWidth, kHeight));
    else if (QObject *recorder = outletAsyncStillFrameMovieRecorder.data())
        recorder->setProperty("imageSize", QSize(kWidth, kHeight));
    QMovieRecorderController::startStopRecording(sender);
}

void LumoraRecorder::openFinalMovieFilePathName(const QString &path) {
    SnapViewWindowController::snapViewForMediaPath(path);
}

void LumoraRecorder::recordingMessage(const QString &message) {
    QMovieRecorderController::recordingMessage(message);
    LumoraWindowMessages::post(message);
}

void LumoraRecorder::actionOpenCodecOptions(QObject *sender) {
    if (QObject *settings = outletCompressionSettings.data())
        QMetaObject::invokeMethod(settings, "actionDisplaySettingsDialog", Qt::DirectConnection, Q_ARG(QObject *, sender));
}
