/*
 * Records sound from a capture session into a QAudioEffectFileWriter, bounded by the first video
 * frame and by a stop time. A start opens the session on the chosen device or the default one,
 * then makes the writer for the file. The session's thread hands each buffer to captureOutput,
 * which works under the one recursive lock: it tracks the input format, creates the file on the
 * first buffer while recording, may write silence up to the first video frame, and writes buffers
 * stamped from the first video frame up to the stop. A stop closes the session first, outside the
 * lock, then the writer, keeping where its file ended up.
 */
#include <CocoaQZ/Audio/QAudioFileRecorder.h>

#include <CoreX/CoreMachDebugLog.h>
#include <dispatch/dispatch.h>

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include <time.h>

namespace {

// Silence is written in pieces of at most this many frames.
constexpr UInt32 kZeroFillChunkFrames = 48000;

// Seconds on the host clock (CLOCK_MONOTONIC), which stamps the capture's buffers.
double HostSeconds() {
    // Example: tv_sec 12 and tv_nsec 500000000 give 12.5 seconds.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Guards the presenter shared by every recorder in the process; the presenter is a function-local
// static, so it exists before first use.
std::mutex gPresenterLock;
std::function<void(const QString &)> &Presenter() {
    static std::function<void(const QString &)> presenter;
    return presenter;
}

// The log line is always written. The alert is queued to the application object only when the
// instance is a QApplication, so a QCoreApplication or no application gets the log line alone. The
// lambda holds its own copy of the text.
void DefaultPresentError(const QString &error) {
    fprintf(stderr, "QAudioFileRecorder: %s\n", error.toUtf8().constData());
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application, [error] { QMessageBox::warning(nullptr, QStringLiteral("Sound Recording"), error); },
        Qt::QueuedConnection);
}

} // namespace

std::shared_ptr<QAudioFileRecorder> QAudioFileRecorder::audioFileRecorder() {
    // The constructor is private, so the factory calls new itself. Owning the result with a shared
    // pointer is what lets stopRecordingSessionAfterMicroseconds call shared_from_this.
    return std::shared_ptr<QAudioFileRecorder>(new QAudioFileRecorder);
}

std::shared_ptr<QAudioFileRecorder> QAudioFileRecorder::audioFileRecorderWithOutputFileURL(const QUrl &url) {
    std::shared_ptr<QAudioFileRecorder> recorder = audioFileRecorder();
    // A URL that is not a local file, or one with an empty path, leaves the recorder unstarted.
    // The start's answer is dropped: failure shows only through presentError and
    // hasAudioEffectFileWriter.
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
        recorder->startRecordingSession(url, false);
    return recorder;
}

std::shared_ptr<QAudioFileRecorder> QAudioFileRecorder::audioFileRecorderWithOutputFileName(const QString &path) {
    // An empty path becomes an empty QUrl, which the local-file test above rejects.
    return audioFileRecorderWithOutputFileURL(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
}

// Stops at once, on the destroying thread. A delayed stop still pending holds its own shared
// pointer, so the destructor cannot run before that stop does.
QAudioFileRecorder::~QAudioFileRecorder() { stopRecordingSession(); }

void QAudioFileRecorder::setErrorPresenter(std::function<void(const QString &)> presenter) {
    std::lock_guard<std::mutex> locked(gPresenterLock);
    Presenter() = std::move(presenter);
}

void QAudioFileRecorder::presentError(const QString &error) {
    std::function<void(const QString &)> presenter;
    {
        std::lock_guard<std::mutex> locked(gPresenterLock);
        // The presenter is copied under the lock and called outside it, so a presenter that
        // replaces itself or blocks does not hold gPresenterLock.
        presenter = Presenter();
    }
    if (presenter)
        presenter(error);
    else
        DefaultPresentError(error);
}

bool QAudioFileRecorder::hasCaptureSession() const {
    std::lock_guard<std::recursive_mutex> locked(mLock);
    return mCaptureSession != nullptr;
}

bool QAudioFileRecorder::hasAudioEffectFileWriter() const {
    std::lock_guard<std::recursive_mutex> locked(mLock);
    return mAudioEffectFileWriter != nullptr;
}

bool QAudioFileRecorder::openCaptureSession(QString *outError) {
    // Cleared before opening, so buffers from the new session create no file until a capture start
    // sets it again.
    mRecording = false;
    std::string deviceID = mAudioDeviceID.empty() ? AudioCaptureDefaultInputDeviceID() : mAudioDeviceID;
    std::string error;
    // Opened without the lock; only storing the session takes it.
    std::unique_ptr<AudioCaptureSession> session = AudioCaptureSession::Open(deviceID, &error);
    if (!VERIFY_TEXT(session != nullptr, " code : [self.audioDevice open:outError]")) {
        if (outError)
            *outError = QString::fromStdString(error);
        return false;
    }
    std::lock_guard<std::recursive_mutex> locked(mLock);
    mCaptureSession = std::move(session);
    return true;
}

bool QAudioFileRecorder::startRecordingSession(const QUrl &fileURL, bool startAudioCapture, const QByteArray &applicationChunk) {
    QString error;
    // Success needs both a true answer and no error text.
    if (openCaptureSession(&error) && error.isEmpty()) {
        std::unique_ptr<QAudioEffectFileWriter> writer = QAudioEffectFileWriter::audioFileWriterWithOutputFileURL(fileURL);
        // A writer that cannot be made leaves error empty, so the cleanup below runs without an
        // alert.
        if (writer) {
            writer->setApplicationChunk(applicationChunk);
            {
                std::lock_guard<std::recursive_mutex> locked(mLock);
                mAudioEffectFileWriter = std::move(writer);
                // Set together with the writer under the lock, so the delayed stop can read it
                // without taking the lock.
                mHasWriter = true;
            }
            if (startAudioCapture)
                startCapturingAudio();
            return true;
        }
    }
    // Undoes a partial start: the session may already be open when only the writer failed.
    closeCaptureSession();
    closeAudioEffectUnit();
    if (!error.isEmpty())
        presentError(error);
    return false;
}

void QAudioFileRecorder::startCapturingAudioWithFirstVideoFrameHostTime(double firstVideoFrameHostTime) {
    std::lock_guard<std::recursive_mutex> locked(mLock);
    if (!mCaptureSession)
        return;
    // With 0.0 (startCapturingAudio), no silence is written and every buffer passes the
    // first-frame test in captureOutput.
    mFirstVideoFrameHostTime = firstVideoFrameHostTime;
    // Clearing the first-sample time makes this run compute its silence afresh.
    mFirstSamplePresentationTime = QTTime{};
    mRecording = true;
    // The callback holds this without ownership. Each close path stops the session before
    // releasing it, and the destructor closes it as well.
    mCaptureSession->startRunning([this](const AudioCaptureSampleBuffer &buffer) {
        // Nothing may leave the capture thread: a fault in one buffer loses that buffer only.
        try {
            captureOutput(buffer);
        } catch (const std::exception &exception) {
            fprintf(stderr, "QAudioFileRecorder::captureOutput exception:%s\n", exception.what());
        } catch (...) {
            fprintf(stderr, "QAudioFileRecorder::captureOutput exception:unknown\n");
        }
    });
}

void QAudioFileRecorder::closeCaptureSession() {
    std::unique_ptr<AudioCaptureSession> session;
    {
        std::lock_guard<std::recursive_mutex> locked(mLock);
        // Taken out under the lock, so a second close running at the same time finds nothing and
        // does nothing.
        session = std::move(mCaptureSession);
    }
    // Joined outside the lock: the capture thread may be waiting for it.
    if (session)
        session->stopRunning();
    session.reset();
    // Forgetting the format makes the next session's first buffer initialise the effect unit
    // again, even when its format is unchanged.
    setAudioInputFormat(nullptr);
}

void QAudioFileRecorder::closeAudioEffectUnit() {
    std::lock_guard<std::recursive_mutex> locked(mLock);
    if (mAudioEffectFileWriter) {
        // Closed before reading recordedFile, so the name is the one the file has after closing. A
        // close with no writer keeps the name from the previous close.
        mAudioEffectFileWriter->closeAllAndDispose();
        mRecordedFile = mAudioEffectFileWriter->recordedFile();
        mAudioEffectFileWriter.reset();
    }
    mHasWriter = false;
}

QString QAudioFileRecorder::recordedFile() const {
    std::lock_guard<std::recursive_mutex> locked(mLock);
    return mRecordedFile;
}

void QAudioFileRecorder::stopCapturingAudio() {
    // Only the session closes; the writer and its file stay open until closeAudioEffectUnit.
    closeCaptureSession();
    mRecording = false;
}

bool QAudioFileRecorder::stopRecordingSessionAfterMicroseconds(uint32_t microseconds, std::function<void()> completion) {
    // Not under the lock: the capture thread holds it while its buffer is written, which a disk
    // that does not answer holds up. The sound ends at the stop's time, however long the
    // buffers before it take to be written; the session is closed (its thread joined) off the
    // calling thread.
    const bool hadWriter = mHasWriter.load();
    // Example: host clock at 100.0 s and 250000 µs give 100.25. captureOutput drops buffers
    // stamped at 100.25 or later.
    mStopHostTime.store(HostSeconds() + double(microseconds) / 1e6);
    // The queued work owns a reference, so the recorder outlives it even if the caller drops its
    // own.
    std::shared_ptr<QAudioFileRecorder> self = shared_from_this();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [self, completion, microseconds] {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        // The session closes once the stop time has passed, and the writer closes one second after
        // that.
        self->closeCaptureSession();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        self->closeAudioEffectUnit();
        dispatch_async(dispatch_get_main_queue(), [self, completion] {
            // Cleared on the main queue before the completion runs, so the completion sees
            // recording() false.
            self->mRecording = false;
            if (completion)
                completion();
        });
    });
    return hadWriter;
}

bool QAudioFileRecorder::stopRecordingSession() {
    // Read before closing, since closeAudioEffectUnit drops the writer.
    const bool hadWriter = hasAudioEffectFileWriter();
    closeCaptureSession();
    closeAudioEffectUnit();
    mRecording = false;
    return hadWriter;
}

void QAudioFileRecorder::setAudioInputFormat(const AudioStreamBasicDescription *description) {
    std::lock_guard<std::recursive_mutex> locked(mLock);
    if (description)
        mInputFormat = *description;
    else
        mInputFormat.reset();
}

bool QAudioFileRecorder::sameAudioInputFormat(const AudioStreamBasicDescription &description) const {
    std::lock_guard<std::recursive_mutex> locked(mLock);
    // Only the channel count and sample rate are compared. Example: 48000 Hz stereo after 44100 Hz
    // stereo counts as a change, while a change in sample layout alone does not.
    return mInputFormat && mInputFormat->mChannelsPerFrame == description.mChannelsPerFrame &&
           mInputFormat->mSampleRate == description.mSampleRate;
}

void QAudioFileRecorder::handleAudioInputFormatChange(const AudioCaptureFormatDescription &formatDescription) {
    // Called from captureOutput, which already holds the lock; the lock is recursive, so the
    // nested calls can take it again.
    std::lock_guard<std::recursive_mutex> locked(mLock);
    const AudioStreamBasicDescription &description = formatDescription.streamDescription;
    if (sameAudioInputFormat(description))
        return;
    // The format is kept only after the effect unit accepts it (answer 0). Otherwise, or with no
    // writer, it is cleared, so every later buffer tries again.
    if (mAudioEffectFileWriter && mAudioEffectFileWriter->initializeAudioEffectUnit(description) == 0)
        setAudioInputFormat(&description);
    else
        setAudioInputFormat(nullptr);
}

void QAudioFileRecorder::captureOutput(const AudioCaptureSampleBuffer &sampleBuffer) {
    // Buffers without a format description are dropped before the lock is taken.
    if (!sampleBuffer.formatDescription)
        return;
    std::lock_guard<std::recursive_mutex> locked(mLock);
    handleAudioInputFormatChange(*sampleBuffer.formatDescription);
    QAudioEffectFileWriter *writer = mAudioEffectFileWriter.get();
    if (!writer)
        return;
    // The file is created lazily, on the first buffer after a capture start, in that buffer's
    // format.
    if (mRecording && !writer->hasExtAudioFile())
        writer->createAudioFileRecordingWithFormatDescription(*sampleBuffer.formatDescription);
    // Before the file exists, buffers are dropped.
    if (!writer->hasExtAudioFile() || !sampleBuffer.bufferList)
        return;
    const double t = sampleBuffer.presentationTimeSeconds;
    const double firstVideoFrame = mFirstVideoFrameHostTime.load();
    // A timeValue of 0 means no first sample yet, so the fill happens once per capture start. The
    // first sample's time is stored in nanoseconds.
    if (mZeroFillToFirstVideoFrame && mFirstSamplePresentationTime.timeValue == 0) {
        mFirstSamplePresentationTime = QTTime{std::llround(t * 1e9), 1000000000, 0};
        // Silence is added only when the first video frame is known and sound starts after it.
        // Sound that starts earlier is trimmed by the first-frame test below instead.
        if (firstVideoFrame != 0.0 && t > firstVideoFrame) {
            const AudioStreamBasicDescription &format = writer->inputASBD();
            // Example: sound at 12.5 s, first frame at 10.0 s, 48000 Hz gives 120000 frames,
            // written as chunks of 48000, 48000 and 24000.
            double frames = std::trunc((t - firstVideoFrame) * format.mSampleRate);
            AudioBufferList *zeros = QAudioEffectFileWriter::createOutputABLWithInputASBD(
                format, UInt32(std::min<double>(frames, kZeroFillChunkFrames)));
            if (VERIFY(zeros != nullptr)) {
                while (frames > 0) {
                    // The last chunk may be shorter, so each buffer's byte size is reset for every
                    // chunk.
                    const UInt32 count = UInt32(std::min<double>(frames, kZeroFillChunkFrames));
                    for (UInt32 c = 0; c < zeros->mNumberBuffers; ++c)
                        zeros->mBuffers[c].mDataByteSize = count * format.mBytesPerFrame;
                    // A failed write abandons the rest of the silence; the sound buffer itself is
                    // still written below.
                    if (writer->writeInputABL(zeros, count, true) != 0)
                        break;
                    frames -= count;
                }
                QAudioEffectFileWriter::destroyOutputABL(zeros, format);
            }
        }
    }
    // Nothing from the stop on (buffers the capture thread could not write while the disk did
    // not answer, delivered late).
    const double stop = mStopHostTime.load();
    if (stop > 0.0 && t >= stop)
        return;
    // Buffers stamped before the first video frame are dropped; with a first frame of 0, every
    // buffer passes.
    if (t >= firstVideoFrame)
        writer->writeInputABL(sampleBuffer.bufferList, sampleBuffer.numberOfSamples, true);
}
