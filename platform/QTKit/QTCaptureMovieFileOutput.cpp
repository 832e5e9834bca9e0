/*
 * Records delivered frames through a MovieFileWriter held in a shared Recording, which
 * recordToOutputFileURL swaps in and out under mLock. On the capture thread, deliverFrame holds
 * its own reference and the recording's writing mutex while it opens the writer at the first frame
 * and writes. It then makes the delegate's start calls with no lock held. Ending a recording first
 * detaches it from mRecording, then finishes the writer under the writing mutex, so a frame in
 * progress completes first. mLock is only taken inside the writing mutex, never the reverse.
 */
#include <QTKit/QTCaptureMovieFileOutput.h>

#include "MovieFileWriter.h"

#include <QuickTime/MacMemory.h>
#include <QuickTime/Movies.h>

#include <syslog.h>

struct QTCaptureMovieFileOutput::Recording {
    QString path;
    lumora::qtkit::MovieFileWriter writer;
    bool opened = false;
    std::mutex writing;  // the frame being written (the capture thread) against the finish
};

namespace {
// dupFNErr gets its own message; any other status is shown by number.
QTCaptureError WriterError(OSErr err, const QString &path) {
    QTCaptureError error;
    error.code = err;
    error.localizedDescription = err == dupFNErr ? QStringLiteral("The file \"%1\" already exists.").arg(path)
                                                 : QStringLiteral("The movie \"%1\" could not be written (%2).").arg(path).arg(err);
    return error;
}
}  // namespace

QTCaptureMovieFileOutput::QTCaptureMovieFileOutput() = default;

// The delegate is cleared first, so finishing here makes no delegate calls.
QTCaptureMovieFileOutput::~QTCaptureMovieFileOutput() {
    std::shared_ptr<Recording> recording;
    {
        std::lock_guard guard(mLock);
        recording = std::move(mRecording);
        mDelegate = nullptr;
    }
    if (recording) {
        std::lock_guard writing(recording->writing);
        if (recording->opened) recording->writer.Finish();
    }
}

QString QTCaptureMovieFileOutput::outputFileURL() const {
    std::lock_guard guard(mLock);
    return mRecording ? mRecording->path : QString();
}

protocol_QTCaptureFileOutputDelegate *QTCaptureMovieFileOutput::delegate() const {
    std::lock_guard guard(mLock);
    return mDelegate;
}

void QTCaptureMovieFileOutput::setDelegate(protocol_QTCaptureFileOutputDelegate *delegate) {
    std::lock_guard guard(mLock);
    mDelegate = delegate;
}

// Asks the session for 8-bit 4:2:2 YCbCr buffers, whose rows deliverFrame hands to the writer.
uint32_t QTCaptureMovieFileOutput::wantedPixelFormat() const { return kCVPixelFormatType_422YpCbCr8; }

// The old recording is finished after mLock is released, with no error, and its delegate calls run
// on this thread.
void QTCaptureMovieFileOutput::recordToOutputFileURL(const QString &path) {
    std::shared_ptr<Recording> previous;
    {
        std::lock_guard guard(mLock);
        previous = std::move(mRecording);
        if (!path.isEmpty()) {
            mRecording = std::make_shared<Recording>();
            mRecording->path = path;
        }
    }
    if (previous) finish(std::move(previous), {});
}

void QTCaptureMovieFileOutput::sessionStopped() { recordToOutputFileURL(QString()); }

// The incoming error, if any, stands and Finish is skipped. Otherwise Finish's status decides the
// error, and a recording that never got a frame reports noMovieFound. The delegate is read again
// before each call.
void QTCaptureMovieFileOutput::finish(std::shared_ptr<Recording> recording, QTCaptureError error) {
    protocol_QTCaptureFileOutputDelegate *target = delegate();
    if (target != nullptr) target->captureOutputWillFinishRecordingToOutputFileAtURL(this, recording->path, error);
    {
        std::lock_guard writing(recording->writing);
        if (!error) {
            const OSErr err = recording->opened ? recording->writer.Finish() : OSErr(noMovieFound);
            if (err != noErr) error = WriterError(err, recording->path);
        }
    }
    if (error) syslog(LOG_WARNING, "QTCaptureMovieFileOutput: %s", error.localizedDescription.toUtf8().constData());
    target = delegate();
    if (target != nullptr) target->captureOutputDidFinishRecordingToOutputFileAtURL(this, recording->path, error);
}

void QTCaptureMovieFileOutput::deliverFrame(CVPixelBufferRef buffer, const QTSampleBuffer &sample,
                                            QTCaptureConnection *connection) {
    std::shared_ptr<Recording> recording;
    {
        std::lock_guard guard(mLock);
        recording = mRecording;
        if (!recording) return;
    }
    // Rechecking mRecording after taking the writing mutex catches a recording that ended while
    // this thread waited, so no frame reaches a finished writer.
    std::unique_lock writing(recording->writing);
    {
        std::lock_guard guard(mLock);
        if (mRecording != recording) return;  // ended meanwhile
    }
    bool started = false;
    OSErr err = noErr;
    // The file's size is taken from the first frame. A failed open leaves opened false.
    if (!recording->opened) {
        err = recording->writer.Open(recording->path.toStdString(), int(CVPixelBufferGetWidth(buffer)),
                                     int(CVPixelBufferGetHeight(buffer)));
        recording->opened = err == noErr;
        started = recording->opened;
    }
    if (err == noErr) {
        // The base address is valid only while the buffer is locked.
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        err = recording->writer.Write(static_cast<const uint8_t *>(CVPixelBufferGetBaseAddress(buffer)),
                                      CVPixelBufferGetBytesPerRow(buffer), sample.captureMicroseconds);
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    }
    const QString path = recording->path;
    // Released before the delegate calls, so a delegate that ends the recording inside them can
    // take the writing mutex.
    writing.unlock();
    if (started) {
        protocol_QTCaptureFileOutputDelegate *target = delegate();
        const std::vector<QTCaptureConnection *> connections{connection};
        if (target != nullptr) {
            target->captureOutputWillStartRecordingToOutputFileAtURL(this, path, connections);
            target->captureOutputDidStartRecordingToOutputFileAtURL(this, path, connections);
        }
    }
    // Only the thread that still finds this recording current takes it out, so it is finished
    // once. The error passed to finish keeps finish from calling Finish again.
    if (err != noErr) {
        std::shared_ptr<Recording> failed;
        {
            std::lock_guard guard(mLock);
            if (mRecording == recording) failed = std::move(mRecording);
        }
        if (failed) {
            QTCaptureError error = WriterError(err, path);
            // What was written up to the failure is kept, complete, under its name.
            if (failed->opened && failed->writer.framesWritten() > 0 && failed->writer.Finish() == noErr)
                error.recordingSuccessfullyFinished = true;
            failed->opened = false;
            finish(std::move(failed), error);
        }
    }
}
