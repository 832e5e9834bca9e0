// Asynchronous still-frame movie compression: rendered images become a movie without
// holding up the frame loop.
//
// 1. The frame loop gives the image to the recorder's frame queue (CGImageFrameQueue) as the
//    pending frame and asks the grabber to capture; when every reader is out, the frame is
//    dropped.
// 2. The captured reader is wrapped in a QAsyncCapturedFrame and handed to the exporter.
//    The readers take the pending image on the caller's thread (CGImageFrame is
//    synchronous), so a frame is with the exporter when addFrameImageRef returns, and
//    endRecordingMovie writes every frame handed in before it however far behind the
//    exporter is; no frame waits in a reader's queue or the filled queue at the end.
// 3. The exporter (a QAsyncFrameCompressor) takes the frame's pixels on its serial queue
//    "QAsyncFrameCompressor", one frame at a time in arrival order;
// 4. and its QMovieFrameWriter encodes and appends it on the writer's serial queue
//    "QMovieFrameWriter" (the QTKit layer's movie file writer: FFmpeg's encoder for the
//    settings' codec, then the QuickTime muxer). The movie is complete, under its name,
//    after endRecordingMovie. It is written in fragments of one second, each flushed to
//    the disk, so a kill or a power cut loses at most the last second (the recording
//    controller recovers the leftover at the next start). A write that fails (a full disk)
//    stops the movie at its last whole fragment; movieWriteError says so.
//
// Codec, quality, frame rate, size and time scale come from a copy of the compression
// settings made when recording begins. A frame that fails (an exception while encoding)
// is logged, its reader given back to the pool and the frame dropped; recording goes on.
//
// Locks: the compressor's mutex, then the writer's (which waits on the writer's queue).
#pragma once

#include <CocoaGL/AsyncFrameGrabber.h>
#include <CocoaQZ/QTKit/QMovieFrameRecorderProtocol.h>
#include <Foundation/NSObject.h>
#include <QuickTime/ImageCompression.h>
#include <dispatch/dispatch.h>

#include <QByteArray>
#include <QString>

#include <atomic>

#include <cstdint>
#include <memory>
#include <mutex>

class QImageCompressionSettings;

namespace lumora::qtkit {
class MovieFileWriter;
}

// What the compressor takes: a frame that gives its pixels once and its time stamp, and is
// given back to its source when done.
class QAsyncEncoderFrameProtocol {
public:
    virtual ~QAsyncEncoderFrameProtocol() = default;
    virtual CVPixelBufferRef copyFramePixelBuffer() = 0;  // the caller's, or null
    virtual double frameTimeStamp() = 0;                  // seconds
    virtual void reclaimFrameResources() = 0;
};

class QAsyncCapturedFrame : public QAsyncEncoderFrameProtocol {
public:
    static std::shared_ptr<QAsyncCapturedFrame> frameWithAsyncFrameSource(std::shared_ptr<AsyncFrameSourceProtocol> source);
    explicit QAsyncCapturedFrame(std::shared_ptr<AsyncFrameSourceProtocol> source);
    ~QAsyncCapturedFrame() override;  // reclaims
    CVPixelBufferRef copyFramePixelBuffer() override;
    double frameTimeStamp() override;
    // Gives the source back to the capture loop, at most once.
    void reclaimFrameResources() override;
    std::shared_ptr<AsyncFrameSourceProtocol> frameSource();

private:
    std::mutex mMutex;
    std::shared_ptr<AsyncFrameSourceProtocol> mFrameSource;
};

// The movie file on its own serial queue.
class QMovieFrameWriter {
public:
    static int defaultMovieTimeScale() { return 600; }  // the compression settings' default
    // `mark`: what the movie carries right after its header (MovieFileWriter::Format::mark).
    QMovieFrameWriter(const QString &path, uint32_t pixelsWide, uint32_t pixelsHigh, int movieTimeScale,
                      CodecType codec, CodecQ quality, const QByteArray &mark = {});
    ~QMovieFrameWriter();  // closes the movie
    QMovieFrameWriter(const QMovieFrameWriter &) = delete;
    QMovieFrameWriter &operator=(const QMovieFrameWriter &) = delete;

    // Whether the movie file could be started (frames are dropped otherwise).
    bool isOpen() const { return mOpenError == noErr; }
    OSErr openError() const { return mOpenError; }
    // A 'BGRA' frame of the movie's size at `time` for `duration` units; frames of no
    // duration are skipped.
    bool writeFrameToEndOfMovie(CVPixelBufferRef pixels, int64_t time, int64_t duration);
    // Completes the movie under its name; noErr also when there was nothing to close.
    OSErr closeMovie();
    // The error that stopped the movie (a full disk): what was written before it is kept.
    OSErr writeError() const { return mWriteError.load(); }
    // After closeMovie: where the complete movie was kept when it could not take its name.
    QString keptPath() const { return mKeptPath; }
    // After closeMovie: the frames the movie left holds (MovieFileWriter::finishedFrames).
    int64_t finishedFrames() const { return mFinishedFrames; }
    uint32_t pixelsWide() const { return mPixelsWide; }
    uint32_t pixelsHigh() const { return mPixelsHigh; }
    dispatch_queue_t queue() const { return mQueue; }

private:
    std::mutex mMutex;
    uint32_t mPixelsWide;
    uint32_t mPixelsHigh;
    dispatch_queue_t mQueue;
    std::unique_ptr<lumora::qtkit::MovieFileWriter> mMovie;
    OSErr mOpenError = noErr;
    std::atomic<OSErr> mWriteError{noErr};
    QString mKeptPath;
    int64_t mFinishedFrames = 0;
};

class QAsyncFrameCompressor {
public:
    explicit QAsyncFrameCompressor(QImageCompressionSettings &settings);
    virtual ~QAsyncFrameCompressor();  // waits for queued frames
    QAsyncFrameCompressor(const QAsyncFrameCompressor &) = delete;
    QAsyncFrameCompressor &operator=(const QAsyncFrameCompressor &) = delete;

    // Queues the frame for compression; true (a null frame queues nothing).
    bool compressInputFrameAsynchronous(std::shared_ptr<QAsyncEncoderFrameProtocol> frame);
    // On the queue: compresses the frame; an exception is logged and the frame reclaimed.
    void compressFrameInBackgroundWithAutoreleasePool(const std::shared_ptr<QAsyncEncoderFrameProtocol> &frame);
    // Waits until every queued frame has been compressed.
    bool flushImageCompressionQueue();
    double frameDuration() const { return mFrameDuration; }
    int timeScale() const { return mTimeScale; }
    dispatch_queue_t queue() const { return mQueue; }

protected:
    virtual void compressFrameOnCurrentThread(const std::shared_ptr<QAsyncEncoderFrameProtocol> &frame);
    // One frame's pixels at its time and duration in the time scale; the exporter writes it.
    virtual bool compressionCompleteOutputFrame(CVPixelBufferRef /*pixels*/, int64_t /*time*/, int64_t /*duration*/) {
        return false;
    }

    std::recursive_mutex mMutex;

private:
    double mFrameDuration;
    int mTimeScale;
    dispatch_queue_t mQueue;
    int64_t mLastSlot = -1;  // the frame period of the last frame written (under mMutex)
};

class QAsyncMovieExporter : public QAsyncFrameCompressor {
public:
    QAsyncMovieExporter(const QString &path, QImageCompressionSettings &settings, const QByteArray &mark = {});
    ~QAsyncMovieExporter() override;  // writes and closes the movie

    bool isOpen() const;
    // Why the movie could not be started (dskFulErr: no room for its header), noErr when open.
    OSErr openError() const;
    // The error that stopped the movie (a full disk), noErr while it is written.
    OSErr writeError() const { return mWriteError.load(); }
    bool exportFrame(std::shared_ptr<QAsyncEncoderFrameProtocol> frame) { return compressInputFrameAsynchronous(std::move(frame)); }
    // Compresses what is queued, then completes the movie.
    void writeAndCloseMovie();
    // After writeAndCloseMovie: where the complete movie was kept when it could not take its name.
    QString keptPath() const { return mKeptPath; }
    int64_t finishedFrames() const { return mFinishedFrames; }

protected:
    bool compressionCompleteOutputFrame(CVPixelBufferRef pixels, int64_t time, int64_t duration) override;

private:
    std::unique_ptr<QMovieFrameWriter> mFrameWriter;
    std::atomic<OSErr> mWriteError{noErr};
    QString mKeptPath;
    int64_t mFinishedFrames = 0;
};

class QAsyncStillFrameMovieRecorder : public NSObject, public AsyncBaseGrabber, public QMovieFrameRecorderProtocol {
    Q_OBJECT
public:
    Q_INVOKABLE explicit QAsyncStillFrameMovieRecorder(QObject *parent = nullptr);
    ~QAsyncStillFrameMovieRecorder() override;

    QImageCompressionSettings *outletCompressionSettings = nullptr;

    // False, starting nothing, without settings, without a frame size, when a recording is
    // under way, or when the movie cannot be started at the URL.
    bool beginRecordingMovieFileURL(const QUrl &url) override;
    // The next movie begun carries the recording's token (QRecordingFiles::TokenMark).
    bool setRecordingToken(const QByteArray &token) override;
    // The movie to begin takes a copy of the settings and the frame size (null as begin refuses);
    // opening it starts its file and writes its header, on the thread that opens it.
    std::shared_ptr<MovieToBegin> movieToBegin() override;
    bool beginRecordingMovie(const std::shared_ptr<MovieToBegin> &movie) override;
    // False when no recording is under way. The duration is not used: frames are timed by
    // their capture.
    bool addFrameImageRef(CGImageRef image, double frameDurationInSeconds) override;
    double getFrameDurationNow() override;
    bool isRecordingMovie() override;
    bool endRecordingMovie() override;
    // The movie is written out and closed on a global queue (however long its disk takes to
    // answer), `done` then run on the main queue; the recorder may begin the next movie at once.
    void endRecordingMovieThen(std::function<void(const Ending &)> done) override;
    OSErr movieWriteError() override;
    QString keptMoviePath() override { return mLastKeptPath; }
    int64_t framesInLastMovie() override { return mLastFrames; }

    double frameRate() const { return mFrameRate; }
    void setFrameRate(double framesPerSecond) { mFrameRate = framesPerSecond; }
    void setImageSizePixels(CGSize size) override;
    void capturedFrameReady(const std::shared_ptr<AsyncBaseReader> &reader) override;
    std::shared_ptr<QAsyncMovieExporter> frameExporter();

private:
    class OpenedMovie;
    // Not recording from here: the exporter of the movie under way, taken out (null when none).
    std::shared_ptr<QAsyncMovieExporter> takeExporter();

    std::mutex mExporterMutex;
    std::shared_ptr<QAsyncMovieExporter> mFrameExporter;
    std::atomic<OSErr> mLastWriteError{noErr};  // of the movie last ended, or last refused
    QByteArray mNextMark;  // what the next movie begun carries (main thread)
    QString mLastKeptPath;  // of the movie last ended, when it could not take its name (main thread)
    int64_t mLastFrames = 0;  // in the movie last ended (main thread)
    double mFrameRate = 30.0;
};
