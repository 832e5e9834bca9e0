// Asynchronous still-frame movies: refusals that start nothing, a recording through the
// frame pool and the compressor queue (which gives FFmpeg nothing to warn about), frames
// handed in faster than the frame rate, a frame whose compression throws, and recordings
// stopped before the writer got to their frames, or before any frame reached it.
#include <CocoaQZ/QTKit/QMovieRecorderController.h>
#include <QCam/QAsyncStillFrameMovieRecorder.h>
#include <QCam/QImageCompressionSettings.h>

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <Foundation/NSException.h>
#include <QTKit/MovieFlattener.h>
#include <QuickTime/QuickTime.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>
#include <dispatch/dispatch.h>

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "support/OpenedMovie.h"
#include "support/SyslogCapture.h"
#include "support/TestFolders.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

CGImageRef GreyImage(int width, int height, uint8_t value) {
    auto *bytes = new std::vector<uint8_t>(size_t(width) * height * 4, value);
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        bytes, bytes->data(), bytes->size(),
        [](void *info, const void *, size_t) { delete static_cast<std::vector<uint8_t> *>(info); });
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(size_t(width), size_t(height), 8, 32, size_t(width) * 4, space,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider,
                                     nullptr, false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}

QUrl FileURL(const lumora::test::ScopedFolder &folder, const char *name) {
    return QUrl::fromLocalFile(QString::fromStdString(folder.file(name)));
}

TEST(AsyncStillFrameMovieRecorder, RefusesToBeginWhatItCannotRecord) {
    lumora::test::ScopedFolder folder("async-refusals");
    QAsyncStillFrameMovieRecorder recorder;
    recorder.setImageSizePixels(CGSize{64, 48});
    CGImageRef image = GreyImage(64, 48, 10);
    // No settings: no movie could ever be written, so begin must not answer yes (the caller
    // would start the microphone and never stop it).
    EXPECT_FALSE(recorder.beginRecordingMovieFileURL(FileURL(folder, "a.mov")));
    EXPECT_FALSE(recorder.isRecordingMovie());
    EXPECT_FALSE(recorder.addFrameImageRef(image, 0.1)) << "no recording under way";
    QImageCompressionSettings settings;
    recorder.outletCompressionSettings = &settings;
    recorder.setImageSizePixels(CGSize{64, 48});
    EXPECT_EQ(settings.outputFrameSize(), QSizeF(64, 48));
    // A taken file name.
    ASSERT_TRUE(lumora::test::WriteFile(folder.file("taken.mov"), "mine"));
    EXPECT_FALSE(recorder.beginRecordingMovieFileURL(FileURL(folder, "taken.mov")));
    EXPECT_EQ(lumora::test::ReadFile(folder.file("taken.mov")), "mine");
    EXPECT_FALSE(recorder.endRecordingMovie());
    settings.setFrameRate(25);
    ASSERT_TRUE(recorder.beginRecordingMovieFileURL(FileURL(folder, "b.mov")));
    EXPECT_DOUBLE_EQ(recorder.getFrameDurationNow(), 0.04);
    EXPECT_FALSE(recorder.beginRecordingMovieFileURL(FileURL(folder, "c.mov"))) << "already recording";
    EXPECT_TRUE(recorder.endRecordingMovie());
    CGImageRelease(image);
}

TEST(AsyncStillFrameMovieRecorder, FramesPassThroughThePoolIntoTheMovie) {
    lumora::test::ScopedFolder folder("async-movie");
    QImageCompressionSettings settings;
    settings.setFrameRate(30);
    QAsyncStillFrameMovieRecorder recorder;
    recorder.outletCompressionSettings = &settings;
    recorder.setImageSizePixels(CGSize{128, 96});
    ASSERT_TRUE(recorder.beginRecordingMovieFileURL(FileURL(folder, "async.mov")));
    EXPECT_TRUE(recorder.isRecordingMovie());
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 12; ++n) {
        CGImageRef image = GreyImage(128, 96, uint8_t(20 * n));
        EXPECT_TRUE(recorder.addFrameImageRef(image, 1 / 30.0));
        CGImageRelease(image);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(33 * (n + 1)));
    }
    EXPECT_TRUE(recorder.endRecordingMovie());
    EXPECT_FALSE(recorder.isRecordingMovie());
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(folder.file("async.mov"), info), noErr);
    EXPECT_EQ(info.videoCodec, "qtrle");
    EXPECT_EQ(info.width, 128);
    EXPECT_GE(info.videoFrames, 2);
    EXPECT_LE(info.videoFrames, 12);
    // Frames are timed by their capture: 12 frames 33 ms apart plus one frame's duration.
    EXPECT_GT(info.videoSeconds, 0.3);
    EXPECT_LT(info.videoSeconds, 5.0);
    // The movie layer plays it, for as long as its frames last.
    const lumora::test::OpenedMovie played(folder.file("async.mov"));
    ASSERT_EQ(played.reference, noErr);
    EXPECT_EQ(played.opened, noErr);
    ASSERT_NE(played.movie, nullptr);
    EXPECT_NEAR(double(GetMovieDuration(played.movie)) / GetMovieTimeScale(played.movie), info.videoSeconds, 1 / 30.0);
}

TEST(AsyncStillFrameMovieRecorder, ARecordingGivesFFmpegNothingToWarnAbout) {
    lumora::test::ScopedFolder folder("async-quiet");
    QImageCompressionSettings settings;  // the recorder's own time scale
    settings.setFrameRate(30);
    QAsyncStillFrameMovieRecorder recorder;
    recorder.outletCompressionSettings = &settings;
    recorder.setImageSizePixels(CGSize{64, 48});
    const std::string logged = lumora::test::StandardErrorDuring(
        [&] {
            ASSERT_TRUE(recorder.beginRecordingMovieFileURL(FileURL(folder, "quiet.mov")));
            for (int n = 0; n < 6; ++n) {
                CGImageRef image = GreyImage(64, 48, uint8_t(40 * n));
                EXPECT_TRUE(recorder.addFrameImageRef(image, 1 / 30.0));
                CGImageRelease(image);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
            EXPECT_TRUE(recorder.endRecordingMovie());
            // Ends the capture: shows the log was still copied to it.
            av_log(nullptr, AV_LOG_WARNING, "recording ended\n");
        },
        "async-quiet");
    EXPECT_EQ(logged, "async-quiet: FFmpeg: recording ended\n") << "nothing else, at any level";
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(folder.file("quiet.mov"), info), noErr);
    EXPECT_GE(info.videoFrames, 2);
}

// The times (seconds) of the video samples of a movie, in the order they are stored.
std::vector<double> SampleTimes(const std::string &path) {
    std::vector<double> times;
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return times;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        AVPacket *packet = av_packet_alloc();
        while (packet != nullptr && av_read_frame(context, packet) >= 0) {
            const AVStream *stream = context->streams[packet->stream_index];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packet->pts != AV_NOPTS_VALUE)
                times.push_back(double(packet->pts) * av_q2d(stream->time_base));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&context);
    return times;
}

TEST(AsyncStillFrameMovieRecorder, FramesHandedInFasterThanTheFrameRateAreWrittenAPeriodApart) {
    // The frame loop hands in frames in groups: several read back at once, or one at each tick
    // of a render timer faster than the camera. A group comes at once, the next a period later.
    struct Case {
        const char *what;
        int perPeriod;
    };
    for (const Case c : {Case{"two read back together", 2}, Case{"a render timer at four times the rate", 4}}) {
        SCOPED_TRACE(c.what);
        lumora::test::ScopedFolder folder("async-rate");
        QImageCompressionSettings settings;
        settings.setFrameRate(30);
        QAsyncStillFrameMovieRecorder recorder;
        recorder.outletCompressionSettings = &settings;
        recorder.setImageSizePixels(CGSize{64, 48});
        ASSERT_TRUE(recorder.beginRecordingMovieFileURL(FileURL(folder, "rate.mov")));
        const auto start = std::chrono::steady_clock::now();
        constexpr int kPeriods = 15;
        for (int period = 0; period < kPeriods; ++period) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * period));
            for (int n = 0; n < c.perPeriod; ++n) {
                CGImageRef image = GreyImage(64, 48, uint8_t(period * 16 + n));
                EXPECT_TRUE(recorder.addFrameImageRef(image, 1 / 30.0));
                CGImageRelease(image);
            }
        }
        EXPECT_TRUE(recorder.endRecordingMovie());
        // Frames are stamped as they are handed in, which a busy machine spreads past the periods
        // the loop meant (a group split across a half period, a late last group): the movie is
        // held to the time the handing in took.
        const double handingIn = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::vector<double> times = SampleTimes(folder.file("rate.mov"));
        ASSERT_GE(times.size(), 2u);
        EXPECT_LE(times.back() - times.front(), handingIn + 1.0 / 30)
            << times.size() << " frames: later frames were pushed a period on rather than left out";
        for (size_t n = 1; n < times.size(); ++n) {
            EXPECT_GE(times[n] - times[n - 1], 0.5 / 30) << "frame " << n << " at " << times[n] << " s after one at "
                                                         << times[n - 1] << " s";
            // On the frame rate's grid, as a player that takes the rate for the movie's expects.
            EXPECT_NEAR(std::remainder((times[n] - times[0]) * 30, 1.0), 0.0, 1e-6) << "frame " << n << " at " << times[n];
        }
    }
}

// A compressor whose encoding throws for every frame.
class ThrowingCompressor : public QAsyncFrameCompressor {
public:
    using QAsyncFrameCompressor::QAsyncFrameCompressor;

protected:
    void compressFrameOnCurrentThread(const std::shared_ptr<QAsyncEncoderFrameProtocol> &) override {
        NSException::raise(NSGenericException, QStringLiteral("the encoder failed"));
    }
};

TEST(AsyncStillFrameMovieRecorder, AFrameThatThrowsIsDroppedAndItsReaderReturns) {
    QImageCompressionSettings settings;
    ThrowingCompressor compressor(settings);
    CGImageFrameQueue queue(AsyncBaseGrabber::defaultReaderQueueSize(), 16, 16);
    CGImageRef image = GreyImage(16, 16, 1);
    for (int n = 0; n < 20; ++n) {
        std::shared_ptr<AsyncBaseReader> reader = queue.copyAndRemoveOldestItemFromFreeQ();
        ASSERT_NE(reader, nullptr) << "frame " << n << ": the pool shrank";
        queue.setPendingFrame(image);
        reader->asyncBeginCaptureFrameWithSequenceStartTime(AsyncGrabberTimeNow());
        ASSERT_EQ(queue.copyAndRemoveOldestItemFromFilledQ(), reader);
        EXPECT_TRUE(compressor.compressInputFrameAsynchronous(QAsyncCapturedFrame::frameWithAsyncFrameSource(reader)));
        reader.reset();
        compressor.flushImageCompressionQueue();
    }
    EXPECT_EQ(queue.freeQ()->numberOfObjectsInQueue(), 9u) << "every reader came back";
    EXPECT_TRUE(compressor.compressInputFrameAsynchronous(nullptr));
    CGImageRelease(image);
}

class MessagesController : public QMovieRecorderController {
public:
    std::vector<QString> messages;
    void recordingMessage(const QString &message) override { messages.push_back(message); }
};

TEST(AsyncStillFrameMovieRecorder, ARecordingKeepsEveryFrameHandedInBeforeItsStopAndOneWithoutFramesSaysItRecordedNothing) {
    // A loaded machine: the writer has not got to any frame when Stop comes (its queue held
    // until then), or the frame loop has handed in none (the user saw "The recording could not
    // be written; nothing of it could be kept." of a recording that had nothing to write).
    // A frame's reader takes it on the frame loop's thread as it is handed in, so the last
    // frame, or the only one, is with the compressor at the Stop: a reader that took it later
    // would leave it in the filled queue, and a one-frame recording without a movie.
    struct Case {
        const char *what;
        int frames;
        QStringList left;
        std::vector<QString> messages;
    };
    const Case cases[] = {
        {"five frames, the writer held up until the stop", 5, {"Lumora 0000.mov"}, {}},
        {"one frame, the writer held up until the stop", 1, {"Lumora 0000.mov"}, {}},
        {"no frame handed in", 0, {}, {"The recording was stopped before any picture reached it: nothing was recorded."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lumora::test::ScopedFolder folder("async-stopped");
        std::unique_ptr<USandboxUserFolder> movies(
            USandboxUserFolder::sandboxPrefsFolderWithFolderURL(QUrl::fromLocalFile(QString::fromStdString(folder.path()))));
        QImageCompressionSettings settings;
        settings.setFrameRate(30);
        QAsyncStillFrameMovieRecorder recorder;
        recorder.outletCompressionSettings = &settings;
        recorder.setImageSizePixels(CGSize{64, 48});
        MessagesController controller;
        controller.outletMoviesFolder = movies.get();
        controller.outletStillFrameRecorder = &recorder;
        std::vector<std::pair<QString, bool>> finished;
        QObject::connect(&controller, &QMovieRecorderController::recordingFinished,
                         [&](const QString &movie, bool made) { finished.emplace_back(movie, made); });
        controller.startRecording();
        ASSERT_TRUE(controller.isRecording());
        // The compressor's queue waits for the stop: every frame is still queued when it comes.
        std::atomic<bool> stopping{false};
        QObject::connect(&controller, &QMovieRecorderController::recordingWillStop, [&] { stopping = true; });
        dispatch_async(recorder.frameExporter()->queue(), [&] {
            while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        for (int n = 0; n < c.frames; ++n) {
            // A period apart at least (frames are stamped as they are handed in): none is
            // left out as a second frame of its period.
            if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
            CGImageRef image = GreyImage(64, 48, uint8_t(40 * n));
            controller.addFrameImageRef(image, 1 / 30.0, 0);
            CGImageRelease(image);
        }
        controller.stopRecording();
        dispatch_main_queue_drain();  // the joining is queued
        controller.waitUntilFlatteningsFinished();
        dispatch_main_queue_drain();  // and tells its end
        const QString movie = QString::fromStdString(folder.file("Lumora 0000.mov"));
        EXPECT_EQ(finished, (std::vector<std::pair<QString, bool>>{{movie, c.frames > 0}}));
        EXPECT_EQ(controller.messages, c.messages);
        EXPECT_EQ(QDir(QString::fromStdString(folder.path())).entryList(QDir::Files | QDir::Hidden, QDir::Name), c.left);
        if (c.frames == 0) continue;
        lumora::qtkit::MovieFileInfo info;
        ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(folder.file("Lumora 0000.mov"), info), noErr);
        EXPECT_EQ(info.videoFrames, c.frames);
    }
}

}  // namespace
