/*
 * Records a movie from still CGImages handed in one at a time. addFrameImageRef leaves an image
 * pending on the frame queue and asks for a capture. Each captured reader arrives in
 * capturedFrameReady, is wrapped as a QAsyncCapturedFrame and passed to the current exporter.
 * QAsyncFrameCompressor's serial queue copies out the frame's pixels, gives the reader back, snaps
 * the time to the frame-rate grid and writes the frame through QMovieFrameWriter on that writer's
 * own serial queue. A recording starts with movieToBegin, open and beginRecordingMovie, which
 * beginRecordingMovieFileURL does in one call, and ends through endRecordingMovie or
 * endRecordingMovieThen, which detach the exporter, flush and close it, and report its error, kept
 * path and frame count.
 */
#include "QAsyncStillFrameMovieRecorder.h"

#include "QImageCompressionSettings.h"
#include "QStandardCompressionComponent.h"

#include <CocoaQZ/QTKit/QRecordingFiles.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>
#include <QTKit/MovieFileWriter.h>
#include <QuickTime/Movies.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Seconds as units of the time scale, truncated; negative times are 0.
int64_t TimeValueOf(double seconds, int scale) {
    // NaN, infinite and negative seconds give 0; other values truncate, so 1.999 s at scale 600
    // gives 1199.
    if (!std::isfinite(seconds) || seconds < 0.0) return 0;
    return int64_t(seconds * scale);
}

// The spatial quality the settings' component reports, or codecHighQuality when there is no
// component or it reports none.
CodecQ QualityOf(QImageCompressionSettings &settings) {
    SCSpatialSettings spatial{};
    if (settings.component() != nullptr && settings.component()->getSpatialSettings(&spatial))
        return spatial.spatialQuality;
    return codecHighQuality;
}

}  // namespace

// MARK: captured frame

std::shared_ptr<QAsyncCapturedFrame> QAsyncCapturedFrame::frameWithAsyncFrameSource(
    std::shared_ptr<AsyncFrameSourceProtocol> source) {
    return std::make_shared<QAsyncCapturedFrame>(std::move(source));
}

QAsyncCapturedFrame::QAsyncCapturedFrame(std::shared_ptr<AsyncFrameSourceProtocol> source)
    : mFrameSource(std::move(source)) {}

// A frame dropped while still holding its source gives that source back on destruction.
QAsyncCapturedFrame::~QAsyncCapturedFrame() { reclaimFrameResources(); }

std::shared_ptr<AsyncFrameSourceProtocol> QAsyncCapturedFrame::frameSource() {
    // The lock guards mFrameSource against a concurrent reclaim, and the copy keeps the source
    // alive after the lock is released.
    std::lock_guard<std::mutex> lock(mMutex);
    return mFrameSource;
}

CVPixelBufferRef QAsyncCapturedFrame::copyFramePixelBuffer() {
    const std::shared_ptr<AsyncFrameSourceProtocol> source = frameSource();
    // After a reclaim the source is gone, so this gives nullptr, and frameTimeStamp gives 0.0.
    return source ? source->asyncEndCaptureFrameCopyPixelBuffer() : nullptr;
}

double QAsyncCapturedFrame::frameTimeStamp() {
    const std::shared_ptr<AsyncFrameSourceProtocol> source = frameSource();
    return source ? source->captureFrameTimeStamp() : 0.0;
}

void QAsyncCapturedFrame::reclaimFrameResources() {
    std::shared_ptr<AsyncFrameSourceProtocol> source;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Moving the source out under the lock makes the give-back happen once; a later call, such
        // as the destructor's, finds null. The callback runs outside the lock.
        source = std::move(mFrameSource);
        mFrameSource.reset();
    }
    if (source) source->asyncReuseCaptureFrame();
}

// MARK: movie writer

QMovieFrameWriter::QMovieFrameWriter(const QString &path, uint32_t pixelsWide, uint32_t pixelsHigh,
                                     int movieTimeScale, CodecType codec, CodecQ quality, const QByteArray &mark)
    : mPixelsWide(pixelsWide), mPixelsHigh(pixelsHigh), mQueue(dispatch_queue_create("QMovieFrameWriter", nullptr)) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The movie is opened synchronously on the writer's serial queue, as every later
    // MovieFileWriter call is. mMovie is set only on success; on failure mOpenError keeps the
    // code.
    dispatch_sync(mQueue, [&] {
        auto movie = std::make_unique<lumora::qtkit::MovieFileWriter>();
        lumora::qtkit::MovieFileWriter::Format format;
        // Must match the check in writeFrameToEndOfMovie, which refuses buffers of any other pixel
        // format.
        format.pixelFormat = 'BGRA';
        format.codec = codec;
        // A time scale of 0 or less takes the default.
        format.timeScale = movieTimeScale > 0 ? movieTimeScale : defaultMovieTimeScale();
        format.quality = quality;
        format.fragmentSeconds = 1.0;
        format.mark = mark.toStdString();
        mOpenError = movie->Open(path.toStdString(), int(pixelsWide), int(pixelsHigh), format);
        if (mOpenError == noErr) mMovie = std::move(movie);
        else CoreMachDebugLog("QMovieFrameWriter: the movie %s cannot be made (%d)\n", qPrintable(path), int(mOpenError));
    });
}

QMovieFrameWriter::~QMovieFrameWriter() {
    // Closing still uses the queue, so the queue is released only afterwards.
    closeMovie();
    dispatch_release(mQueue);
}

bool QMovieFrameWriter::writeFrameToEndOfMovie(CVPixelBufferRef pixels, int64_t time, int64_t duration) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Refused before anything is written: no open movie, null pixels, a duration of 0 or less, or
    // a buffer whose format or size differs from the movie's.
    if (!mMovie || pixels == nullptr || duration <= 0) return false;
    if (CVPixelBufferGetPixelFormatType(pixels) != 'BGRA' || CVPixelBufferGetWidth(pixels) != mPixelsWide ||
        CVPixelBufferGetHeight(pixels) != mPixelsHigh)
        return false;
    bool written = false;
    dispatch_sync(mQueue, [&] {
        // The base address is valid only while the buffer is locked; the lock is read-only because
        // the writer only reads the pixels.
        CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
        const OSErr err = mMovie->WriteFrame(static_cast<const uint8_t *>(CVPixelBufferGetBaseAddress(pixels)),
                                             CVPixelBufferGetBytesPerRow(pixels), time, duration);
        CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
        if (err != noErr) CoreMachDebugLog(" code : AddMediaSampleFromEncodedFrame(mMedia, frame, NULL) %d\n", int(err));
        // mWriteError is assigned only a nonzero code, so once set it stays set.
        if (mMovie->writeError() != noErr) mWriteError = mMovie->writeError();
        written = err == noErr;
    });
    return written;
}

OSErr QMovieFrameWriter::closeMovie() {
    std::lock_guard<std::mutex> lock(mMutex);
    // A second close finds mMovie reset and returns noErr.
    if (!mMovie) return noErr;
    OSErr err = noErr;
    dispatch_sync(mQueue, [&] {
        err = mMovie->Finish();
        // The kept path and frame count are read before mMovie is reset, so they outlive the
        // writer. noMovieFound is returned but not logged.
        mKeptPath = QString::fromStdString(mMovie->keptPath());
        mFinishedFrames = mMovie->finishedFrames();
        if (mMovie->writeError() != noErr) mWriteError = mMovie->writeError();
        if (err != noErr && err != noMovieFound) CoreMachDebugLog(" code : CloseMovieStorage(mDataHandler) %d\n", int(err));
        mMovie.reset();
    });
    return err;
}

// MARK: compressor

QAsyncFrameCompressor::QAsyncFrameCompressor(QImageCompressionSettings &settings)
    : mFrameDuration(settings.frameRate() > 0.0 ? 1.0 / settings.frameRate() : 1.0 / 30.0),
      mTimeScale(settings.timeScale() > 0 ? settings.timeScale() : QMovieFrameWriter::defaultMovieTimeScale()),
      mQueue(dispatch_queue_create("QAsyncFrameCompressor", nullptr)) {}

QAsyncFrameCompressor::~QAsyncFrameCompressor() {
    // An empty synchronous block waits for every queued frame to finish, since queued blocks hold
    // this and must not run after destruction.
    dispatch_sync(mQueue, [] {});
    dispatch_release(mQueue);
}

bool QAsyncFrameCompressor::compressInputFrameAsynchronous(std::shared_ptr<QAsyncEncoderFrameProtocol> frame) {
    // A null frame is ignored. The result is true in every case.
    if (!frame) return true;
    // Frames run one at a time, in order, on the serial queue. The captured shared_ptr keeps each
    // frame alive until it runs.
    dispatch_async(mQueue, [this, frame] { compressFrameInBackgroundWithAutoreleasePool(frame); });
    return true;
}

void QAsyncFrameCompressor::compressFrameInBackgroundWithAutoreleasePool(
    const std::shared_ptr<QAsyncEncoderFrameProtocol> &frame) {
    // NSException and std::exception are caught; an exception of any other type still leaves the
    // block.
    try {
        compressFrameOnCurrentThread(frame);
    } catch (const NSException &exception) {
        // One bad frame must not end the process: logged, its reader given back, dropped.
        NSLog(QStringLiteral("QAsyncFrameCompressor::compressFrameInBackgroundWithAutoreleasePool: exception:%1")
                  .arg(exception.description()));
        frame->reclaimFrameResources();
    } catch (const std::exception &exception) {
        NSLog(QStringLiteral("QAsyncFrameCompressor::compressFrameInBackgroundWithAutoreleasePool: exception:%1")
                  .arg(QString::fromUtf8(exception.what())));
        frame->reclaimFrameResources();
    }
}

void QAsyncFrameCompressor::compressFrameOnCurrentThread(const std::shared_ptr<QAsyncEncoderFrameProtocol> &frame) {
    // The same recursive mutex writeAndCloseMovie takes, so a close does not overlap a frame being
    // written.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const auto pixels = CFHolder<CVPixelBufferRef>::adopt(frame->copyFramePixelBuffer());
    // A frame without pixels is given back and nothing is written; mLastSlot stays as it was.
    if (!pixels) {
        frame->reclaimFrameResources();
        return;
    }
    // Read before the reclaim: for a QAsyncCapturedFrame, frameTimeStamp gives 0.0 once its source
    // is gone.
    const double timeStamp = frame->frameTimeStamp();
    // The pixels are copied out of the reader's image, so the reader returns to the pool at
    // once; the encoder works from the pixel buffer.
    frame->reclaimFrameResources();
    const int64_t time = TimeValueOf(timeStamp, mTimeScale);
    // At least one unit: 25 fps at scale 600 gives 24, while 1000 fps at 600 truncates to 0 and is
    // raised to 1.
    const int64_t period = std::max<int64_t>(1, TimeValueOf(mFrameDuration, mTimeScale));
    // One frame per frame period, on the grid of the frame rate: the frame loop may hand in
    // several within one period (its render timer ticks faster than the camera, and frames read
    // back together are grabbed at one time). A frame less than half a period after the last
    // one written is not written; any other takes the period nearest its time, or the one after
    // the last frame's when that is taken. So the movie's times are whole periods, rise by at
    // least one, and stay within half a period of the grabbed times (the sound's clock).
    int64_t slot = (time + period / 2) / period;
    // With period 24: time 100 takes slot 4 (written at 96). Time 105 is dropped, being below 96 +
    // 12 = 108. Time 110 takes slot 5 (120). Time 125 is dropped, being below 132.
    if (mLastSlot >= 0) {
        if (time < mLastSlot * period + (period + 1) / 2) return;
        slot = std::max(slot, mLastSlot + 1);
    }
    // mLastSlot moves only when the write succeeds, so after a failed write the next frame is
    // measured against the last slot actually written.
    if (compressionCompleteOutputFrame(pixels.get(), slot * period, period)) mLastSlot = slot;
}

bool QAsyncFrameCompressor::flushImageCompressionQueue() {
    // Waits for every frame queued before this call. The result is always true.
    dispatch_sync(mQueue, [] {});
    return true;
}

// MARK: exporter

QAsyncMovieExporter::QAsyncMovieExporter(const QString &path, QImageCompressionSettings &settings, const QByteArray &mark)
    : QAsyncFrameCompressor(settings),
      mFrameWriter(std::make_unique<QMovieFrameWriter>(path, settings.outputFrameWidth(), settings.outputFrameHeight(),
                                                       timeScale(), settings.codecType(), QualityOf(settings), mark)) {}

// Dropping the last reference still flushes and closes the movie.
QAsyncMovieExporter::~QAsyncMovieExporter() { writeAndCloseMovie(); }

// Also false once writeAndCloseMovie has reset the writer.
bool QAsyncMovieExporter::isOpen() const { return mFrameWriter && mFrameWriter->isOpen(); }

// paramErr once the writer is gone.
OSErr QAsyncMovieExporter::openError() const { return mFrameWriter ? mFrameWriter->openError() : OSErr(paramErr); }

bool QAsyncMovieExporter::compressionCompleteOutputFrame(CVPixelBufferRef pixels, int64_t time, int64_t duration) {
    if (!mFrameWriter) return false;
    // Runs on the compressor's queue under mMutex. The writer's error is copied here so it can
    // still be read after the writer is reset.
    const bool written = mFrameWriter->writeFrameToEndOfMovie(pixels, time, duration);
    if (mFrameWriter->writeError() != noErr) mWriteError = mFrameWriter->writeError();
    return written;
}

void QAsyncMovieExporter::writeAndCloseMovie() {
    // Flushed before locking, because queued frames take mMutex themselves; holding it while
    // waiting on the queue would leave both waiting on each other.
    flushImageCompressionQueue();
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // A second call finds mFrameWriter reset and only flushes.
    if (mFrameWriter) {
        mFrameWriter->closeMovie();
        mKeptPath = mFrameWriter->keptPath();
        mFinishedFrames = mFrameWriter->finishedFrames();
        if (mFrameWriter->writeError() != noErr) mWriteError = mFrameWriter->writeError();
        mFrameWriter.reset();
    }
}

// MARK: recorder

QAsyncStillFrameMovieRecorder::QAsyncStillFrameMovieRecorder(QObject *parent) : NSObject(parent) {}

// Destruction ends any recording synchronously, closing its file.
QAsyncStillFrameMovieRecorder::~QAsyncStillFrameMovieRecorder() { endRecordingMovie(); }

std::shared_ptr<QAsyncMovieExporter> QAsyncStillFrameMovieRecorder::frameExporter() {
    // The mutex guards mFrameExporter for callers on any thread; the copy returned keeps the
    // exporter alive while it is used.
    std::lock_guard<std::mutex> lock(mExporterMutex);
    return mFrameExporter;
}

void QAsyncStillFrameMovieRecorder::setImageSizePixels(CGSize size) {
    // The compression settings' input and output sizes follow the grab size, so the next movie
    // requested uses it.
    AsyncBaseGrabber::setImageSizePixels(size);
    if (outletCompressionSettings != nullptr) {
        outletCompressionSettings->setInputFrameSize(QSizeF(size.width, size.height));
        outletCompressionSettings->setOutputFrameSize(QSizeF(size.width, size.height));
    }
}

// A movie to begin: the settings and the frame size taken when it was asked for, and its
// exporter (the movie's file, its header written) once it is opened.
class QAsyncStillFrameMovieRecorder::OpenedMovie : public MovieToBegin {
public:
    OpenedMovie(std::unique_ptr<QImageCompressionSettings> movieSettings, int pixelsWide, int pixelsHigh, QByteArray movieMark)
        : settings(std::move(movieSettings)), width(pixelsWide), height(pixelsHigh), mark(std::move(movieMark)) {}
    // The URL is kept even when refused. A second open, or a URL that is not a local file, is
    // refused. On failure the exporter's open error is stored and exporter stays null.
    bool open(const QUrl &movieURL) override {
        url = movieURL;
        if (exporter || !url.isLocalFile()) return false;
        auto opened = std::make_shared<QAsyncMovieExporter>(url.toLocalFile(), *settings, mark);
        if (!opened->isOpen()) {
            openError = opened->openError();
            return false;
        }
        exporter = std::move(opened);
        return true;
    }
    // Width and height are fixed when the movie is requested, so later size changes do not alter
    // the frame queue made for it.
    const std::unique_ptr<QImageCompressionSettings> settings;
    const int width;
    const int height;
    const QByteArray mark;  // the recording's token, written into the movie (QRecordingFiles::TokenMark)
    std::shared_ptr<QAsyncMovieExporter> exporter;
};

std::shared_ptr<QMovieFrameRecorderProtocol::MovieToBegin> QAsyncStillFrameMovieRecorder::movieToBegin() {
    // Without settings there is nothing to write with: refusing here keeps the caller from
    // starting a microphone for a movie that will never exist.
    if (outletCompressionSettings == nullptr) return nullptr;
    // Sizes are truncated to int, so 639.9 becomes 639; a side below 1 yields no movie.
    const CGSize size = imageSizePixels();
    const int width = int(size.width);
    const int height = int(size.height);
    if (width <= 0 || height <= 0) return nullptr;
    // The movie gets its own copy of the settings, sized to this frame, independent of later
    // changes to the outlet.
    std::unique_ptr<QImageCompressionSettings> settings =
        outletCompressionSettings->compressionSettingsWithOutputFrameSize(QSizeF(width, height));
    if (!settings) return nullptr;
    // std::exchange hands the pending token mark to this movie and clears it, so each token marks
    // at most one movie.
    return std::make_shared<OpenedMovie>(std::move(settings), width, height, std::exchange(mNextMark, {}));
}

bool QAsyncStillFrameMovieRecorder::beginRecordingMovie(const std::shared_ptr<MovieToBegin> &movie) {
    auto *opened = dynamic_cast<OpenedMovie *>(movie.get());
    // Only an opened movie from movieToBegin is taken, and only while no recording is running.
    if (opened == nullptr || !opened->exporter || isRecordingMovie()) return false;
    // Rate and frame queue are set before the exporter is published and grabbing starts, so the
    // first frame finds a queue of this movie's size.
    setFrameRate(opened->settings->frameRate());
    setFrameQueueController(std::make_shared<CGImageFrameQueue>(defaultReaderQueueSize(), opened->width, opened->height));
    {
        std::lock_guard<std::mutex> lock(mExporterMutex);
        // Publishing the exporter is what makes isRecordingMovie true.
        mFrameExporter = std::move(opened->exporter);
    }
    startGrabbering();
    return true;
}

bool QAsyncStillFrameMovieRecorder::setRecordingToken(const QByteArray &token) {
    // An empty token clears the pending mark and returns false; any other token's mark waits for
    // the next movieToBegin.
    mNextMark = token.isEmpty() ? QByteArray() : QRecordingFiles::TokenMark(token);
    return !token.isEmpty();
}

bool QAsyncStillFrameMovieRecorder::beginRecordingMovieFileURL(const QUrl &url) {
    if (isRecordingMovie() || !url.isLocalFile()) return false;
    const std::shared_ptr<MovieToBegin> movie = movieToBegin();
    if (!movie) return false;
    if (!movie->open(url)) {
        // Kept so movieWriteError reports the open failure while no exporter exists.
        mLastWriteError = movie->openError;
        return false;
    }
    return beginRecordingMovie(movie);
}

bool QAsyncStillFrameMovieRecorder::addFrameImageRef(CGImageRef image, double /*frameDurationInSeconds*/) {
    const std::shared_ptr<AsyncFrameQueueController> controller = frameQueueController();
    // With no frame queue there is no recording, and the image is refused.
    if (!controller) return false;
    // The static_cast takes the controller to be the CGImageFrameQueue that beginRecordingMovie
    // installs. The duration argument plays no part.
    static_cast<CGImageFrameQueue *>(controller.get())->setPendingFrame(image);
    captureFramesWithUnlimitedFrameRate();
    return true;
}

void QAsyncStillFrameMovieRecorder::capturedFrameReady(const std::shared_ptr<AsyncBaseReader> &reader) {
    const std::shared_ptr<QAsyncMovieExporter> exporter = frameExporter();
    if (!reader) return;
    // With no exporter, the reader goes straight back for reuse.
    if (!exporter) {
        reader->asyncReuseCaptureFrame();
        return;
    }
    // Wrapped, the reader returns when the frame is reclaimed or destroyed.
    exporter->exportFrame(QAsyncCapturedFrame::frameWithAsyncFrameSource(reader));
}

// A rate of 0 or less gives a duration of 0.
double QAsyncStillFrameMovieRecorder::getFrameDurationNow() { return mFrameRate > 0.0 ? 1.0 / mFrameRate : 0.0; }

bool QAsyncStillFrameMovieRecorder::isRecordingMovie() { return frameExporter() != nullptr; }

OSErr QAsyncStillFrameMovieRecorder::movieWriteError() {
    const std::shared_ptr<QAsyncMovieExporter> exporter = frameExporter();
    // While recording, the exporter's error; otherwise the one kept from the last ended or failed
    // movie.
    return exporter ? exporter->writeError() : mLastWriteError.load();
}

std::shared_ptr<QAsyncMovieExporter> QAsyncStillFrameMovieRecorder::takeExporter() {
    // Grabbing stops before the exporter is detached. Frames captured after that find no exporter
    // and are given back.
    stopGrabbering();
    std::shared_ptr<QAsyncMovieExporter> exporter;
    {
        std::lock_guard<std::mutex> lock(mExporterMutex);
        exporter = std::move(mFrameExporter);
        mFrameExporter.reset();
    }
    return exporter;
}

void QAsyncStillFrameMovieRecorder::endRecordingMovieThen(std::function<void(const Ending &)> done) {
    std::shared_ptr<QAsyncMovieExporter> exporter = takeExporter();
    // Every frame handed in is with the exporter already. The frame queue lives on with the
    // closing, whose frames give their readers back to it.
    std::shared_ptr<AsyncFrameQueueController> frames = frameQueueController();
    // Detached from the recorder, but held in frames until the close ends, so readers returning
    // during the close still have their queue.
    setFrameQueueController(nullptr);
    if (!exporter) {
        // Without a recording, done runs at once on the calling thread with the last kept results.
        done(Ending{mLastWriteError.load(), mLastKeptPath, mLastFrames});
        return;
    }
    // The close runs on a global queue so the caller is not blocked; done then runs on the main
    // queue.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [exporter = std::move(exporter), frames = std::move(frames), done = std::move(done)]() mutable {
                       exporter->writeAndCloseMovie();
                       const Ending ending{exporter->writeError(), exporter->keptPath(), exporter->finishedFrames()};
                       // The exporter goes before the frame queue, so any frames it still holds
                       // give their readers back first.
                       exporter.reset();
                       frames.reset();
                       dispatch_async(dispatch_get_main_queue(), [ending, done] { done(ending); });
                   });
}

bool QAsyncStillFrameMovieRecorder::endRecordingMovie() {
    std::shared_ptr<QAsyncMovieExporter> exporter = takeExporter();
    if (exporter) {
        // Closes on the calling thread and keeps the results for movieWriteError and for a later
        // endRecordingMovieThen with nothing to close.
        exporter->writeAndCloseMovie();
        mLastWriteError = exporter->writeError();
        mLastKeptPath = exporter->keptPath();
        mLastFrames = exporter->finishedFrames();
    }
    setFrameQueueController(nullptr);
    // True only when a recording was actually ended.
    return exporter != nullptr;
}
