// Asynchronous still-frame movies: refusals that start nothing, a recording through the
// frame pool and the compressor queue (which gives FFmpeg nothing to warn about), frames
// handed in faster than the frame rate, a frame whose compression throws, recordings
// stopped before the writer got to their frames, or before any frame reached it, and
// recordings on a disk that stops answering or goes away under them.
#include <CocoaQZ/QTKit/QAudioFileRecorderLink.h>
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "support/FatFolder.h"
#include "support/OpenedMovie.h"
#include "support/SyslogCapture.h"
#include "support/TestFolders.h"
#include "support/media/TestMedia.h"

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
        controller.waitUntilStarted();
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

// MARK: a disk that fails under a recording
//
// The application's recording chain (the recording controller, the asynchronous still-frame
// recorder, the sound layer's test microphone) on an exFAT stick whose FUSE server (exfat-fuse)
// is stopped under it, as a stalled USB disk or a network share is, or killed, as a disk pulled
// is.

using Clock = std::chrono::steady_clock;

uint64_t HostNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// A stick of the kind whose server is the test's, with the movies folder "Movies" on it (made
// when mounted); the test microphone on and the recordings' notes in a state folder of the
// test's own on this machine's disk, both as they were when the object goes.
struct Stick {
    explicit Stick(const lumora::test::FatKind &kind) : fat(kind, 64, true) {
        setenv("LUMORA_TEST_MICROPHONE", "1", 1);
        setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        if (fat.mounted()) QDir().mkpath(folder);
    }
    ~Stick() {
        unsetenv("LUMORA_TEST_MICROPHONE");
        setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    }
    std::string stateHome = std::getenv("XDG_STATE_HOME") != nullptr ? std::getenv("XDG_STATE_HOME") : "";
    lumora::test::ScopedFolder state{"state"};
    lumora::test::FatFolder fat;
    const QString folder = QString::fromStdString(fat.file("Movies"));
    const QString notes = QString::fromStdString(state.file("Lumora/Recordings"));
};


// Continues the stopped server `seconds` after it is started, whatever the test's thread is
// doing (held up itself, it could not), and at its end at the latest.
class Waker {
public:
    Waker(lumora::test::FatFolder &fat, std::chrono::milliseconds after)
        : mThread([this, &fat, after] {
              std::unique_lock<std::mutex> lock(mMutex);
              mWake.wait_for(lock, after, [this] { return mEnding; });
              fat.continueServer();
          }) {}
    ~Waker() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEnding = true;
        }
        mWake.notify_all();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mEnding = false;
    std::thread mThread;
};

// The interface thread's calls, each timed: the longest is how long the window was held.
struct InterfaceThread {
    std::chrono::milliseconds longest{0};
    template <typename Call>
    void run(Call &&call) {
        const auto start = Clock::now();
        call();
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
    }
};

// The chain on a movies folder on the stick, its events gathered.
struct Chain {
    std::unique_ptr<USandboxUserFolder> movies;
    QImageCompressionSettings settings;
    QAsyncStillFrameMovieRecorder recorder;
    QAudioFileRecorderLink microphone;
    MessagesController controller;
    std::vector<bool> finished;
    std::vector<QString> recovered;
    InterfaceThread interface;

    explicit Chain(const QString &folder)
        : movies(USandboxUserFolder::sandboxPrefsFolderWithFolderURL(QUrl::fromLocalFile(folder))) {
        settings.setFrameRate(30);
        recorder.outletCompressionSettings = &settings;
        recorder.setImageSizePixels(CGSize{64, 48});
        controller.outletMoviesFolder = movies.get();
        controller.outletStillFrameRecorder = &recorder;
        controller.outletAudioFileRecorder = &microphone;
        QObject::connect(&controller, &QMovieRecorderController::recordingFinished,
                         [this](const QString &, bool made) { finished.push_back(made); });
        QObject::connect(&controller, &QMovieRecorderController::recordingRecovered,
                         [this](const QString &movie) { recovered.push_back(movie); });
    }
    // `count` frames at 30 a second from the frame loop (the interface thread), which runs the
    // main queue between them.
    void frames(int count) {
        const auto start = Clock::now();
        for (int n = 0; n < count; ++n) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * n));
            CGImageRef image = GreyImage(64, 48, uint8_t(n));
            interface.run([&] { controller.addFrameImageRef(image, 1 / 30.0, HostNanoseconds()); });
            CGImageRelease(image);
            interface.run([] { dispatch_main_queue_drain(); });
        }
    }
    // Runs the main queue until `done`, or for good after 30 s; whether it is done.
    template <typename Done>
    bool until(Done &&done) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!done() && Clock::now() < deadline) {
            interface.run([] { dispatch_main_queue_drain(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};

TEST(FailingDiskRecording, StopIsAnsweredAtOnceOnADiskThatDoesNotAnswerAndTheMovieEndsItsPictureAndSoundTogether) {
    // 2 s recorded, then the disk stops answering for 6 s: frames go on being handed in for
    // 0.5 s, then Stop. The window is never held (no call of the interface thread waits on the
    // disk), Stop is answered at once and the user told the disk is not answering; the movie
    // is finished once the disk answers, its picture and its sound ending within a second of
    // each other (the sound stops at the Stop, not when the disk took its last buffer).
    Stick stick(lumora::test::kExFat);
    lumora::test::FatFolder &fat = stick.fat;
    if (fat.noDevice()) GTEST_SKIP() << fat.whyNot();
    ASSERT_TRUE(fat.mounted()) << fat.whyNot();
    const QString &folder = stick.folder;
    Chain chain(folder);
    chain.controller.startRecording();
    chain.controller.waitUntilStarted();
    ASSERT_TRUE(chain.controller.isRecording());
    chain.frames(60);
    chain.interface.longest = {};  // the stall's waits only
    ASSERT_TRUE(fat.stopServer());
    const auto stalled = Clock::now();
    {
        Waker waker(fat, std::chrono::milliseconds(6000));
        chain.frames(15);
        chain.interface.run([&] { chain.controller.stopRecording(); });
        EXPECT_FALSE(chain.controller.isRecording());
        // The window goes on while the disk does not answer.
        chain.until([&] { return Clock::now() - stalled > std::chrono::milliseconds(4000); });
        EXPECT_TRUE(chain.finished.empty()) << "finished only once the disk answers";
        EXPECT_EQ(chain.controller.messages,
                  std::vector<QString>{QStringLiteral("The disk holding \u201c%1\u201d is not answering. The recording is stopped, "
                                                      "and \u201cLumora 0000.mov\u201d will be finished once the disk answers.")
                                           .arg(folder)});
    }
    RecordProperty("interface_thread_longest_wait_ms", std::to_string(chain.interface.longest.count()));
    EXPECT_LT(chain.interface.longest, std::chrono::milliseconds(500)) << "the window was held";
    ASSERT_TRUE(chain.until([&] { return !chain.finished.empty(); }));
    chain.controller.waitUntilFlatteningsFinished();
    dispatch_main_queue_drain();
    EXPECT_EQ(chain.finished, std::vector<bool>{true});
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(fat.file("Movies/Lumora 0000.mov"), info), noErr);
    ASSERT_TRUE(info.hasAudio);
    RecordProperty("picture_seconds", std::to_string(info.videoSeconds));
    RecordProperty("sound_seconds", std::to_string(info.audioSeconds));
    EXPECT_GT(info.videoSeconds, 1.5);
    EXPECT_NEAR(info.audioSeconds, info.videoSeconds, 1.0) << "picture " << info.videoSeconds << " s, sound " << info.audioSeconds << " s";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Lumora 0000.mov"});
    lumora::test::Sound sound;
    ASSERT_TRUE(lumora::test::ReadSound(fat.file("Movies/Lumora 0000.mov"), sound));
    EXPECT_EQ(lumora::test::FirstSampleOffTheTestTone(sound, 480), 480u) << "the sound starts with the tone";
}

TEST(FailingDiskRecording, RecordPressedOnADiskThatDoesNotAnswerNeverHoldsTheWindow) {
    // The stick's server stopped, then Record: the recording's name, its note and its video's
    // header wait for the disk off the interface thread; the window shows the recording starting,
    // says after 2 s that the disk is not answering, and goes on (frames handed in meanwhile are
    // left out). The disk answers after 3 s. Stopped once it answers, the recording is a whole
    // movie; stopped while it is still starting, nothing of it is left.
    struct Case {
        const char *name;
        bool stopWhileStarting;
    };
    for (const Case &c : {Case{"stopped after the disk answered", false}, Case{"stopped while starting", true}}) {
        SCOPED_TRACE(c.name);
        Stick stick(lumora::test::kExFat);
        lumora::test::FatFolder &fat = stick.fat;
        if (fat.noDevice()) GTEST_SKIP() << fat.whyNot();
        ASSERT_TRUE(fat.mounted()) << fat.whyNot();
        const QString &folder = stick.folder, &notes = stick.notes;
        Chain chain(folder);
        const QString notAnswering =
            QStringLiteral("The disk holding \u201c%1\u201d is not answering. The recording starts once the disk answers.").arg(folder);
        ASSERT_TRUE(fat.stopServer());
        const auto stalled = Clock::now();
        {
            Waker waker(fat, std::chrono::milliseconds(3000));
            chain.interface.run([&] { chain.controller.startStopRecording(); });
            EXPECT_TRUE(chain.controller.isRecording()) << "the recording shows as starting";
            chain.frames(75);  // 2.5 s
            EXPECT_EQ(chain.controller.messages, std::vector<QString>{notAnswering});
            if (c.stopWhileStarting) chain.interface.run([&] { chain.controller.startStopRecording(); });
            chain.until([&] { return Clock::now() - stalled > std::chrono::milliseconds(3500); });
        }
        RecordProperty(std::string(c.stopWhileStarting ? "stopped_" : "") + "interface_thread_longest_wait_ms",
                       std::to_string(chain.interface.longest.count()));
        EXPECT_LT(chain.interface.longest, std::chrono::milliseconds(100)) << "the window was held";
        if (c.stopWhileStarting) {
            EXPECT_FALSE(chain.controller.isRecording());
            ASSERT_TRUE(chain.until([&] { return !chain.finished.empty(); }));
            chain.controller.waitUntilFlatteningsFinished();
            dispatch_main_queue_drain();
            EXPECT_EQ(chain.finished, std::vector<bool>{false});
            EXPECT_EQ(chain.controller.messages,
                      (std::vector<QString>{notAnswering, QStringLiteral("The recording was stopped before any picture reached "
                                                                         "it: nothing was recorded.")}));
            EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing of it is left";
            EXPECT_TRUE(QDir(notes).entryList(QDir::Files).isEmpty()) << "nor its note";
            continue;
        }
        ASSERT_TRUE(chain.controller.isRecording());
        chain.frames(60);
        chain.controller.startStopRecording();
        ASSERT_TRUE(chain.until([&] { return !chain.finished.empty(); }));
        chain.controller.waitUntilFlatteningsFinished();
        dispatch_main_queue_drain();
        EXPECT_EQ(chain.finished, std::vector<bool>{true});
        EXPECT_EQ(chain.controller.messages, std::vector<QString>{notAnswering});
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Lumora 0000.mov"});
        lumora::qtkit::MovieFileInfo info;
        ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(fat.file("Movies/Lumora 0000.mov"), info), noErr);
        ASSERT_TRUE(info.hasAudio);
        RecordProperty("picture_seconds", std::to_string(info.videoSeconds));
        RecordProperty("sound_seconds", std::to_string(info.audioSeconds));
        EXPECT_GT(info.videoSeconds, 1.5);
        EXPECT_NEAR(info.audioSeconds, info.videoSeconds, 1.0);
    }
}

TEST(FailingDiskRecording, ADiskThatStopsAnsweringAsTheWritersCloseNeverHoldsTheWindow) {
    // Recorded (with 2 s of picture, or Stopped before any frame), Stop, and the writers close
    // their files while the disk answers; then the disk stops answering for 3 s, right as the
    // recording is finished: whether its folder is still there, whether it holds a sound, its
    // withdrawal, are asked of the disk off the interface thread. The window goes on, says the
    // disk is not answering, and the recording ends as it would have once the disk answers.
    struct Case {
        const char *name;
        int frames;
        bool made;
        const char *told;  // after the disk's not answering
        QStringList left;
    };
    const Case cases[] = {
        {"with a picture", 60, true, nullptr, {"Lumora 0000.mov"}},
        {"without a picture", 0, false, "The recording was stopped before any picture reached it: nothing was recorded.", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stick stick(lumora::test::kExFat);
        lumora::test::FatFolder &fat = stick.fat;
        if (fat.noDevice()) GTEST_SKIP() << fat.whyNot();
        ASSERT_TRUE(fat.mounted()) << fat.whyNot();
        const QString &folder = stick.folder, &notes = stick.notes;
        Chain chain(folder);
        chain.controller.startRecording();
        chain.controller.waitUntilStarted();
        ASSERT_TRUE(chain.controller.isRecording());
        chain.frames(c.frames);
        chain.interface.run([&] { chain.controller.stopRecording(); });
        // The writers close their files meanwhile (their ends wait on the main queue), and the
        // disk's cached answers about the folder run out.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        chain.interface.longest = {};  // the stall's waits only
        ASSERT_TRUE(fat.stopServer());
        const auto stalled = Clock::now();
        {
            Waker waker(fat, std::chrono::milliseconds(3000));
            chain.until([&] { return Clock::now() - stalled > std::chrono::milliseconds(2500); });
            EXPECT_TRUE(chain.finished.empty()) << "finished only once the disk answers";
        }
        RecordProperty(std::string(c.frames > 0 ? "" : "no_picture_") + "interface_thread_longest_wait_ms",
                       std::to_string(chain.interface.longest.count()));
        EXPECT_LT(chain.interface.longest, std::chrono::milliseconds(500)) << "the window was held";
        ASSERT_TRUE(chain.until([&] { return !chain.finished.empty(); }));
        chain.controller.waitUntilFlatteningsFinished();
        dispatch_main_queue_drain();
        EXPECT_EQ(chain.finished, std::vector<bool>{c.made});
        std::vector<QString> told{QStringLiteral("The disk holding \u201c%1\u201d is not answering. The recording is stopped, and "
                                                 "\u201cLumora 0000.mov\u201d will be finished once the disk answers.")
                                      .arg(folder)};
        if (c.told != nullptr) told.emplace_back(QString::fromUtf8(c.told));
        EXPECT_EQ(chain.controller.messages, told);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), c.left);
        EXPECT_TRUE(QDir(notes).entryList(QDir::Files).isEmpty()) << "its note went";
    }
}

// The message of a recording kept on a disk that went away.
QString WentAway(const QString &folder) {
    return QStringLiteral("The disk holding \u201c%1\u201d went away during the recording. What was recorded stays on it, and "
                          "\u201cLumora 0000.mov\u201d will be recovered once the disk is back (when Lumora starts).")
        .arg(folder);
}

// The next start on the folder (the stick back) recovers its recording as "Lumora 0000.mov",
// nothing beside it, the note gone; its picture and sound lengths (0 without sound).
void ExpectRecoveredUnderItsOwnNumber(const QString &folder, const QString &notes, double *picture, double *sound) {
    Chain next(folder);
    next.controller.recoverInterruptedRecordings();
    ASSERT_TRUE(next.until([&] { return !next.recovered.empty(); }))
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString() << "; "
        << QStringList(next.controller.messages.begin(), next.controller.messages.end()).join(" | ").toStdString();
    next.controller.waitUntilFlatteningsFinished();
    dispatch_main_queue_drain();
    EXPECT_EQ(next.recovered, std::vector<QString>{folder + "/Lumora 0000.mov"});
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Lumora 0000.mov"}) << "nothing is left beside it";
    EXPECT_TRUE(QDir(notes).entryList(QDir::Files).isEmpty()) << "the note went with the recovery";
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo((folder + "/Lumora 0000.mov").toStdString(), info), noErr);
    *picture = info.videoSeconds;
    *sound = info.hasAudio ? info.audioSeconds : 0.0;
}

TEST(FailingDiskRecording, ARecordingWhoseDiskIsPulledIsKeptAndComesBackUnderItsOwnNumber) {
    // A FAT or exFAT stick unmounted lazily 2 s into a recording: the movies folder's path leads
    // into its empty mount point while the writers go on through their open files. Stopped 1 s
    // later, the recording is told as kept for the disk's return, not as nothing; its note
    // stays (in the state folder, on this machine's disk), and with the stick back the next
    // start recovers it under its own number with nothing beside it.
    for (const lumora::test::FatKind &kind : lumora::test::kFatKinds) {
        SCOPED_TRACE(kind.name);
        Stick stick(kind);
        lumora::test::FatFolder &fat = stick.fat;
        if (fat.noDevice()) GTEST_SKIP() << fat.whyNot();
        ASSERT_TRUE(fat.mounted()) << fat.whyNot();
        const QString &folder = stick.folder, &notes = stick.notes;
        {
            Chain chain(folder);
            chain.controller.startRecording();
            chain.controller.waitUntilStarted();
            ASSERT_TRUE(chain.controller.isRecording());
            chain.frames(60);
            ASSERT_TRUE(fat.vanish());
            chain.frames(30);
            chain.controller.stopRecording();
            ASSERT_TRUE(chain.until([&] { return !chain.finished.empty(); }));
            EXPECT_EQ(chain.controller.messages, std::vector<QString>{WentAway(folder)});
            EXPECT_EQ(chain.finished, std::vector<bool>{false});
            EXPECT_EQ(QDir(notes).entryList(QDir::Files).size(), 1) << "the note stays";
        }
        ASSERT_TRUE(fat.mountAgain()) << fat.whyNot();
        double picture = 0, sound = 0;
        ExpectRecoveredUnderItsOwnNumber(folder, notes, &picture, &sound);
        RecordProperty(std::string(kind.name) + "_picture_seconds", std::to_string(picture));
        RecordProperty(std::string(kind.name) + "_sound_seconds", std::to_string(sound));
        EXPECT_GE(picture, 2.4);
        EXPECT_NEAR(sound, 3.0, 0.2);
        lumora::test::Sound heard;
        ASSERT_TRUE(lumora::test::ReadSound(fat.file("Movies/Lumora 0000.mov"), heard));
        const size_t tone = lumora::test::FirstSampleOffTheTestTone(heard, 480);
        RecordProperty(std::string(kind.name) + "_first_sample_off_the_tone", std::to_string(tone));
        // On fusefat the sound's header lands among its samples (FatKind::writeLimit).
        if (kind.writeLimit == nullptr) {
            EXPECT_EQ(tone, 480u) << "the sound starts with the microphone's tone";
        }
    }
}

TEST(FailingDiskRecording, ARecordingWhoseDiskServerIsKilledIsToldAsGoneAndComesBackUnderItsOwnNumber) {
    // The stick's server killed 2.5 s into a recording (two fragments of the picture and the
    // sound up to then on it): the writer's next write fails and the recording stops itself.
    // It is told as kept for the disk's return (never as not started), its note stays, and the
    // user's Stop press after it is its Stop (no Record, refused). With the stick back, the
    // next start recovers it under its own number with nothing beside it.
    Stick stick(lumora::test::kExFat);
    lumora::test::FatFolder &fat = stick.fat;
    if (fat.noDevice()) GTEST_SKIP() << fat.whyNot();
    ASSERT_TRUE(fat.mounted()) << fat.whyNot();
    const QString &folder = stick.folder, &notes = stick.notes;
    {
        Chain chain(folder);
        chain.controller.startRecording();
        chain.controller.waitUntilStarted();
        ASSERT_TRUE(chain.controller.isRecording());
        chain.frames(75);
        ASSERT_TRUE(fat.killServer());
        const auto killed = Clock::now();
        while (chain.controller.isRecording() && Clock::now() - killed < std::chrono::seconds(10)) chain.frames(1);
        EXPECT_FALSE(chain.controller.isRecording()) << "the recording stopped itself";
        chain.until([&] { return !chain.controller.messages.empty(); });
        chain.controller.startStopRecording();  // the user's Stop
        EXPECT_FALSE(chain.controller.isRecording());
        chain.controller.waitUntilFlatteningsFinished();
        dispatch_main_queue_drain();
        EXPECT_EQ(chain.controller.messages, std::vector<QString>{WentAway(folder)});
        EXPECT_TRUE(chain.finished.empty()) << "its button shows Stop until the user's press";
        EXPECT_EQ(QDir(notes).entryList(QDir::Files).size(), 1) << "the note stays";
    }
    ASSERT_TRUE(fat.mountAgain()) << fat.whyNot();
    double picture = 0, sound = 0;
    ExpectRecoveredUnderItsOwnNumber(folder, notes, &picture, &sound);
    // The picture's whole fragments (each flushed as it was cut) are on the stick; what the
    // sound had on it depends on what the driver wrote out before it was killed.
    EXPECT_GE(picture, 1.9);
    RecordProperty("picture_seconds", std::to_string(picture));
    RecordProperty("sound_seconds", std::to_string(sound));
}

}  // namespace
