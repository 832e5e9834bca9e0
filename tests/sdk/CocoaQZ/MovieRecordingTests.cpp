// Movie recording end to end: numbered frames through the still-frame recorder and the
// recording controller into "Lumora NNNN.mov", read back with the movie layer; with a test
// microphone, without one, stopping and starting at once, a flatten that fails, a start that
// fails, and what earlier recordings left beside the next.
#include <CocoaQZ/QTKit/QAudioFileRecorderLink.h>
#include <CocoaQZ/QTKit/QMovieRecorderController.h>
#include <CocoaQZ/QTKit/QStillFrameMovieRecorder.h>

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <QTKit/MovieFlattener.h>
#include <QuickTime/QuickTime.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>
#include <dispatch/dispatch.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "support/FatFolder.h"
#include "support/NumberedMovies.h"
#include "support/TestFolders.h"

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;

// The number the movie shows at `time` (1/600 s); also its duration.
int64_t NumberAt(const QString &path, TimeValue time, TimeValue *duration = nullptr) {
    return lumora::test::MovieNumberAt(path.toStdString(), kWidth, kHeight, time, duration);
}
using lumora::test::AiffBytes;

// A BGRA image whose top eighth shows `number` as 32 white or black cells (the test
// camera's frame numbering).
CGImageRef NumberedImage(uint32_t number, int width = kWidth) {
    // The pixels live on the heap and are handed to the data provider as its info pointer; the
    // provider's release callback deletes them, so they outlast this function for as long as the
    // image needs them. Every byte starts at 0x80, so rows below the numbered band are mid grey.
    auto *bytes = new std::vector<uint8_t>(size_t(width) * kHeight * 4, 0x80);
    for (int y = 0; y < kHeight / 8; ++y)
        for (int x = 0; x < width; ++x) {
            // The width is split into 32 cells and cell c shows bit 31 − c, most significant bit
            // leftmost: with width 128 and x = 4, 32 × 4 / 128 = 1, so the pixel shows bit 30. An
            // odd width still gives 32 cells, only uneven ones.
            const uint8_t value = ((number >> (31 - 32 * x / width)) & 1u) != 0 ? 255 : 0;
            // Only the top kHeight / 8 = 12 rows are written; the offset is (y × width + x) × 4
            // bytes into the tightly packed rows.
            uint8_t *p = &(*bytes)[(size_t(y) * width + x) * 4];
            // With alpha first and 32-bit little-endian order, the bytes in memory are B, G, R, A;
            // equal colour bytes make each cell pure white or black, fully opaque.
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
        }
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        bytes, bytes->data(), bytes->size(),
        [](void *info, const void *, size_t) { delete static_cast<std::vector<uint8_t> *>(info); });
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // The same row stride, width × 4, is used to fill and to describe the bytes, so the two must
    // change together.
    CGImageRef image = CGImageCreate(size_t(width), kHeight, 8, 32, size_t(width) * 4, space,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider,
                                     nullptr, false, kCGRenderingIntentDefault);
    // The image keeps its own references to the colour space and the provider, so these releases
    // leave it as the only owner; every caller here releases the returned image.
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}

// A test microphone: the sound file holds what was "heard" between the first video frame
// and the stop, and the recording's token as the real one writes it; the stop completes on the
// main queue after a delay, as the real one does.
class TestMicrophone : public QAudioFileRecorderProtocol {
public:
    // When set, a session never opens and no state changes, as with a microphone that cannot open.
    bool openFails = false;
    // Read at the moment of the stop, not at the start, so changing it after a stop changes only
    // later recordings.
    double secondsPerStop = 0.5;  // what each recording hears (0: no buffer ever written)
    // How long after the stop the sound file is written and the completion is queued.
    std::chrono::milliseconds closeDelay{100};
    // Counts every stop call, including those that find no open session.
    int stops = 0;

    // Opening a session remembers the file, resets the first-frame time and moves the pending
    // token into this session's token, leaving none pending for the next recording.
    bool startRecordingSession(const QUrl &url, bool startAudioCapture) override {
        if (openFails) return false;
        mUrl = url;
        // Capture begins now only if the caller asks for it; otherwise it waits for the first
        // video frame.
        mRecording = startAudioCapture;
        mFirst = 0.0;
        mSessionToken = std::exchange(mToken, QByteArray());
        return true;
    }
    // Kept until the next session start takes it.
    void setRecordingToken(const QByteArray &token) override { mToken = token; }
    void startCapturingAudioWithFirstVideoFrameHostTime(double hostTime) override {
        // Without an open session, a first frame starts nothing.
        if (mUrl.isEmpty()) return;
        mRecording = true;
        mFirst = hostTime;
    }
    bool recording() const override { return mRecording; }
    double firstVideoFrameHostTime() const override { return mFirst; }
    void setFirstVideoFrameHostTime(double hostTime) override { mFirst = hostTime; }
    // The file is taken out of the session, so a second stop finds none and answers false; the
    // sound length and token mark are fixed now for the delayed write.
    bool stopRecordingSessionAfterMicroseconds(uint32_t, std::function<void()> completion) override {
        ++stops;
        const QUrl url = std::exchange(mUrl, QUrl());
        const bool had = !url.isEmpty();
        mRecording = false;
        const double seconds = secondsPerStop;
        const std::string mark = QRecordingFiles::TokenMark(mSessionToken).toStdString();
        // closeDelay is in milliseconds and dispatch_time wants nanoseconds: 100 ms becomes
        // 100,000,000. The block runs on the main queue, so it runs only when a test drains that
        // queue.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(closeDelay.count()) * 1000000),
                       dispatch_get_main_queue(), [url, had, seconds, mark, completion] {
                           // The sound file is written only when a session was open, but the
                           // completion runs either way.
                           if (had) lumora::test::WriteFile(url.toLocalFile().toStdString(), AiffBytes(seconds, mark));
                           completion();
                       });
        return had;
    }

private:
    // Empty means no session is open.
    QUrl mUrl;
    bool mRecording = false;
    double mFirst = 0.0;
    // mToken waits for the next session; mSessionToken belongs to the open one and marks its sound
    // file.
    QByteArray mToken, mSessionToken;
};

// Records what the controller reports instead of showing it, so tests can check each outcome.
class TestController : public QMovieRecorderController {
public:
    // Paths of finished movies, in the order they were reported.
    std::vector<QString> opened;
    // Video and sound paths of recordings whose movie could not be made; the error code is not
    // kept.
    std::vector<std::pair<QString, QString>> kept;
    // The user-facing messages, in order.
    std::vector<QString> messages;
    void openFinalMovieFilePathName(const QString &path) override { opened.push_back(path); }
    void recordingMessage(const QString &message) override { messages.push_back(message); }
    void recordingKeptFiles(const QString &video, const QString &audio, OSErr) override { kept.emplace_back(video, audio); }
};

// A movies folder with the writer, microphone and controller wired to it, plus the frame numbering
// and host clock the tests drive.
struct Studio {
    // Declared before root because members are built in declaration order, and root's initialiser
    // reads folder.path().
    lumora::test::ScopedFolder folder{"Movies"};
    std::string root;  // the movies folder: `folder`, or one given
    // A sandbox folder made from root's URL; the controller holds a plain pointer to it.
    std::unique_ptr<USandboxUserFolder> movies;
    QStillFrameMovieRecorder writer;
    TestMicrophone microphone;
    // Declared after movies, writer and microphone, so it is destroyed before the objects its
    // outlets point at.
    TestController controller;
    uint32_t nextNumber = 0;
    // Nanoseconds: 5,000,000,000 is 5.0 s, which is what the microphone is expected to receive as
    // the first frame's host time.
    uint64_t hostTime = 5'000'000'000;

    explicit Studio(bool withMicrophone, const std::string &moviesFolder = {})
        : root(moviesFolder.empty() ? folder.path() : moviesFolder),
          movies(USandboxUserFolder::sandboxPrefsFolderWithFolderURL(QUrl::fromLocalFile(QString::fromStdString(root)))) {
        controller.outletMoviesFolder = movies.get();
        controller.outletStillFrameRecorder = &writer;
        // With no microphone the controller gets a null outlet and makes the movie from video
        // alone.
        controller.outletAudioFileRecorder = withMicrophone ? &microphone : nullptr;
    }
    // Joins root and a file name with "/"; root has no trailing slash.
    QString path(const char *name) const { return QString::fromStdString(root + "/" + name); }
    // `count` frames of 1/30 s numbered from `first`.
    void frames(uint32_t first, int count) {
        // Each frame lasts 1/30 s and the host clock moves 33,333,333 ns, so 30 frames make about
        // one second of movie; each frame must be accepted.
        for (int n = 0; n < count; ++n) {
            CGImageRef image = NumberedImage(first + uint32_t(n));
            EXPECT_TRUE(controller.addFrameImageRef(image, 1.0 / 30.0, hostTime));
            // The studio drops its own reference right after handing the image over.
            CGImageRelease(image);
            hostTime += 33'333'333;
        }
    }
    // Runs the main queue until `count` recordings have been reported.
    bool waitForRecordings(size_t count) {
        // A 20 s limit turns a recording that never finishes into a failed assertion rather than a
        // hung test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A recording counts once it has either opened a movie or kept its files.
        while (controller.opened.size() + controller.kept.size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Runs queued main-queue work, such as the microphone's delayed stop, which never runs
            // while the test thread only sleeps.
            dispatch_main_queue_drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    QStringList files() const {
        // Hidden files are included so any left-over temporary shows up; entries are sorted by
        // name, so comparisons with a list must give the names in that order.
        return QDir(QString::fromStdString(root)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

// The state folder (XDG_STATE_HOME, where the recordings' notes go) as it was, back when the
// object goes.
struct StateHomeRestored {
    // An unset variable is saved as an empty string.
    std::string state = std::getenv("XDG_STATE_HOME") != nullptr ? std::getenv("XDG_STATE_HOME") : "";
    // Restores by setting, so a variable that was unset comes back set to empty.
    ~StateHomeRestored() { setenv("XDG_STATE_HOME", state.c_str(), 1); }
};

lumora::qtkit::MovieFileInfo Info(const QString &path) {
    // On failure the info keeps its default values and the failed expectation names the path.
    lumora::qtkit::MovieFileInfo info;
    EXPECT_EQ(lumora::qtkit::GetMovieFileInfo(path.toStdString(), info), noErr) << path.toStdString();
    return info;
}

TEST(StillFrameMovieRecorder, DurationsAreRoundedInDoublePrecision) {
    struct Case {
        double seconds;
        int32_t units;
    };
    // Seconds become 1/600 units, and never fewer than one: 1/30 gives 20, 0.0334 gives 20.04 and
    // so 20, 0.04 gives 24, 1/1800 gives 0.33 and so 1, and 0 or −1 give 1.
    for (const Case &c : {Case{0.0, 1}, Case{1.0 / 30.0, 20}, Case{0.0334, 20}, Case{1.0, 600}, Case{1.0 / 600 / 3, 1},
                          Case{-1.0, 1}, Case{0.04, 24}})
        EXPECT_EQ(QStillFrameMovieRecorder::calculateElapsedFramesWithFrameDurationSeconds(c.seconds), c.units)
            << c.seconds;
}

TEST(StillFrameMovieRecorder, ThirtyFramesOfAThirtiethMakeOneSecondOfMovie) {
    // The test movies are 128 × 96, the size NumberAt reads.
    lumora::test::ScopedFolder folder("stills");
    const QString path = QString::fromStdString(folder.file("one second.qt"));
    QStillFrameMovieRecorder recorder;
    CGImageRef early = NumberedImage(1);
    // A frame before any movie has begun is refused.
    EXPECT_FALSE(recorder.addFrameImageRef(early, 0.1)) << "not recording yet";
    CGImageRelease(early);
    // Ending with no movie open answers false.
    EXPECT_FALSE(recorder.endRecordingMovie());
    ASSERT_TRUE(recorder.beginRecordingMovieFile(path));
    EXPECT_FALSE(recorder.beginRecordingMovieFile(path)) << "already recording";
    // The frame attributes name the codec and quality the writer asks for; the codec is checked
    // again when the file is read back.
    EXPECT_EQ(recorder.addFrameAttributes().value("QTAddImageCodecType").toString(), "rle ");
    EXPECT_EQ(recorder.addFrameAttributes().value("QTAddImageCodecQuality").toInt(), 1024);
    for (int n = 0; n < 30; ++n) {
        CGImageRef image = NumberedImage(uint32_t(200 + n));
        EXPECT_TRUE(recorder.addFrameImageRef(image, 1.0 / 30.0));
        CGImageRelease(image);
    }
    // A null image is refused and adds no time, so the duration stays 30 × 20 = 600.
    EXPECT_FALSE(recorder.addFrameImageRef(nullptr, 1.0 / 30.0));
    EXPECT_EQ(recorder.movieDuration(), 600);
    EXPECT_TRUE(recorder.endRecordingMovie());
    EXPECT_FALSE(recorder.isRecordingMovie());
    EXPECT_FALSE(recorder.endRecordingMovie()) << "the second end finds nothing";
    TimeValue duration = 0;
    // Time 0 is inside the first frame, numbered 200.
    EXPECT_EQ(NumberAt(path, 0, &duration), 200);
    EXPECT_NEAR(duration, 600, 20) << "within a frame of one second";
    // Time 303 falls in frame 15, which covers 300 to 319, so it shows 200 + 15.
    EXPECT_EQ(NumberAt(path, 15 * 20 + 3), 215);
    // Time 599 is inside the last frame, 580 to 599, numbered 229.
    EXPECT_EQ(NumberAt(path, 599), 229);
    EXPECT_EQ(Info(path).videoCodec, "qtrle");
}

TEST(StillFrameMovieRecorder, AnswersWhetherTheFrameWasAppended) {
    lumora::test::ScopedFolder folder("refused");
    QStillFrameMovieRecorder recorder;
    // A taken name is refused at once and left alone.
    ASSERT_TRUE(lumora::test::WriteFile(folder.file("taken.qt"), "mine"));
    // An existing file is never opened for recording: begin answers false at once.
    EXPECT_FALSE(recorder.beginRecordingMovieFile(QString::fromStdString(folder.file("taken.qt"))));
    EXPECT_EQ(lumora::test::ReadFile(folder.file("taken.qt")), "mine");
    // An image the movie cannot take (odd width) is not reported as added.
    ASSERT_TRUE(recorder.beginRecordingMovieFile(QString::fromStdString(folder.file("odd.qt"))));
    // Width 129 is the odd width the movie cannot take.
    CGImageRef odd = NumberedImage(1, kWidth + 1);
    EXPECT_FALSE(recorder.addFrameImageRef(odd, 0.1));
    CGImageRelease(odd);
    // The movie that did begin still ends cleanly although its only frame was refused.
    EXPECT_TRUE(recorder.endRecordingMovie());
}

TEST(MovieRecorderController, WithoutAMicrophoneTheMovieIsMadeFromTheVideo) {
    // With false the studio has no microphone, so openFails below has no effect; with true a
    // microphone is wired but cannot open.
    for (const bool microphoneFails : {false, true}) {
        SCOPED_TRACE(microphoneFails ? "microphone cannot open" : "no microphone");
        Studio studio(microphoneFails);
        studio.microphone.openFails = true;
        studio.controller.startRecording();
        // Starting does not complete inside startRecording; every test waits here before checking
        // the state or giving frames.
        studio.controller.waitUntilStarted();
        ASSERT_TRUE(studio.controller.isRecording());
        // All of a recording's names share its number, 0000 for the first in an empty folder, and
        // differ only by extension.
        EXPECT_EQ(studio.controller.movieFileName(), studio.path("Lumora 0000.mov"));
        EXPECT_EQ(studio.controller.videoFileName(), studio.path("Lumora 0000.qt"));
        EXPECT_EQ(studio.controller.audioFileName(), studio.path("Lumora 0000.aiff"));
        EXPECT_EQ(studio.controller.flattenerFileURL().toLocalFile(), studio.path("Lumora 0000.MooV"));
        studio.frames(300, 30);
        studio.controller.stopRecording();
        EXPECT_FALSE(studio.controller.isRecording());
        // A second stop has nothing to stop and reports nothing more.
        studio.controller.stopRecording();  // nothing the second time
        ASSERT_TRUE(studio.waitForRecordings(1));
        ASSERT_EQ(studio.controller.opened.size(), 1u);
        EXPECT_EQ(studio.controller.opened[0], studio.path("Lumora 0000.mov"));
        // The video, sound and flattener files are all gone once the movie is made.
        EXPECT_EQ(studio.files(), QStringList{"Lumora 0000.mov"}) << "no temporary is left";
        const auto info = Info(studio.path("Lumora 0000.mov"));
        EXPECT_FALSE(info.hasAudio);
        EXPECT_NEAR(info.videoSeconds, 1.0, 1 / 30.0);
        EXPECT_EQ(info.copyright, "Made with Lum@ra");
        EXPECT_EQ(NumberAt(studio.path("Lumora 0000.mov"), 0), 300);
        // 29 × 20 + 1 = 581 lies in the 30th frame, numbered 329.
        EXPECT_EQ(NumberAt(studio.path("Lumora 0000.mov"), 29 * 20 + 1), 329);
    }
}

TEST(MovieRecorderController, TheMicrophoneStartsAtTheFirstFrameAndItsSoundJoinsTheMovie) {
    struct Case {
        const char *name;
        double heard;
        bool soundTrack;
    };
    // A stop that hears 0 s writes a sound file but no sound track reaches the movie.
    for (const Case &c : {Case{"sound", 1.0, true}, Case{"no buffer written", 0.0, false}}) {
        SCOPED_TRACE(c.name);
        Studio studio(true);
        studio.microphone.secondsPerStop = c.heard;
        studio.controller.startRecording();
        studio.controller.waitUntilStarted();
        // The microphone's session is open, but capture waits for the first video frame.
        EXPECT_FALSE(studio.microphone.recording()) << "no capture before the first frame";
        studio.frames(10, 1);
        EXPECT_TRUE(studio.microphone.recording());
        // The studio's first host time, 5,000,000,000 ns, arrives as 5.0 s.
        EXPECT_DOUBLE_EQ(studio.microphone.firstVideoFrameHostTime(), 5.0);
        studio.frames(11, 29);
        studio.controller.stopRecording();
        ASSERT_TRUE(studio.waitForRecordings(1));
        ASSERT_EQ(studio.controller.opened.size(), 1u);
        EXPECT_EQ(studio.files(), QStringList{"Lumora 0000.mov"});
        const auto info = Info(studio.path("Lumora 0000.mov"));
        EXPECT_EQ(info.hasAudio, c.soundTrack);
        if (c.soundTrack) {
            EXPECT_NEAR(info.audioSeconds, c.heard, 0.01);
        }
        EXPECT_NEAR(info.videoSeconds, 1.0, 1 / 30.0);
    }
}

TEST(MovieRecorderController, StoppingAndStartingAtOnceMakesTwoSeparateMovies) {
    Studio studio(true);
    // 300 ms keeps the first sound file unwritten until after the second recording has started.
    studio.microphone.closeDelay = std::chrono::milliseconds(300);
    studio.controller.startRecording();
    studio.controller.waitUntilStarted();
    studio.frames(1000, 15);
    studio.controller.stopRecording();
    // The first recording's length, 0.5 s, was fixed at its stop, so this 0.25 s goes only to the
    // second recording's sound.
    studio.microphone.secondsPerStop = 0.25;
    studio.controller.startRecording();  // before the first sound file is closed
    studio.controller.waitUntilStarted();
    ASSERT_TRUE(studio.controller.isRecording());
    // The next number is taken even though the first recording is still being finished.
    EXPECT_EQ(studio.controller.movieFileName(), studio.path("Lumora 0001.mov"));
    studio.frames(2000, 30);
    studio.controller.stopRecording();
    ASSERT_TRUE(studio.waitForRecordings(2));
    ASSERT_EQ(studio.controller.opened.size(), 2u);
    EXPECT_EQ(studio.files(), (QStringList{"Lumora 0000.mov", "Lumora 0001.mov"}));
    const auto first = Info(studio.path("Lumora 0000.mov"));
    const auto second = Info(studio.path("Lumora 0001.mov"));
    // 15 frames of 1/30 s make half a second.
    EXPECT_NEAR(first.videoSeconds, 0.5, 1 / 30.0);
    EXPECT_NEAR(second.videoSeconds, 1.0, 1 / 30.0);
    EXPECT_NEAR(first.audioSeconds, 0.5, 0.01);
    EXPECT_NEAR(second.audioSeconds, 0.25, 0.01);
    EXPECT_EQ(NumberAt(studio.path("Lumora 0000.mov"), 0), 1000);
    EXPECT_EQ(NumberAt(studio.path("Lumora 0001.mov"), 0), 2000);
}

TEST(MovieRecorderController, AFilePutAtARecordingsNameWhileItRecordsStaysAndTheRecordingIsKept) {
    // Something else writes a file at the claimed movie name (the movie cannot take it: the
    // video and the sound are kept and the user told where), or at the video's name (the
    // video, kept beside it under a name the user sees, still makes the movie), or at both.
    struct Case {
        // Each case names the files written over the recording's names, where its picture ends up,
        // and the whole folder afterwards.
        const char *name;
        std::vector<const char *> put;
        const char *picture;  // where the picture is, the movie or the video kept
        QStringList files;
    };
    for (const Case &c :
         {Case{"at the movie's name", {"Lumora 0000.mov"}, "Lumora 0000.qt", {"Lumora 0000.aiff", "Lumora 0000.mov", "Lumora 0000.qt"}},
          Case{"at the video's name", {"Lumora 0000.qt"}, "Lumora 0000.mov", {"Lumora 0000.mov", "Lumora 0000.qt"}},
          Case{"at both",
               {"Lumora 0000.mov", "Lumora 0000.qt"},
               "Lumora 0000 video.qt",
               {"Lumora 0000 video.qt", "Lumora 0000.aiff", "Lumora 0000.mov", "Lumora 0000.qt"}}}) {
        SCOPED_TRACE(c.name);
        Studio studio(true);
        studio.controller.startRecording();
        studio.controller.waitUntilStarted();
        studio.frames(40, 10);
        // Written after the frames and before the stop, while the recording holds those names.
        for (const char *put : c.put) ASSERT_TRUE(lumora::test::WriteFile(studio.folder.file(put), "other"));
        studio.controller.stopRecording();
        ASSERT_TRUE(studio.waitForRecordings(1));
        // Whatever was written at the recording's names keeps its content.
        for (const char *put : c.put) EXPECT_EQ(lumora::test::ReadFile(studio.folder.file(put)), "other");
        EXPECT_EQ(studio.files(), c.files) << "the reference movie is gone, nothing is left at a hidden name";
        const QString picture = studio.path(c.picture);
        // A .mov picture means the movie was made and opened; any other suffix means the video and
        // sound were kept instead.
        if (QFileInfo(picture).suffix() == QStringLiteral("mov")) {
            EXPECT_EQ(studio.controller.opened, std::vector<QString>{picture});
            EXPECT_NEAR(Info(picture).audioSeconds, 0.5, 0.01);
        } else {
            ASSERT_EQ(studio.controller.kept.size(), 1u);
            EXPECT_EQ(studio.controller.kept[0].first, picture);
            EXPECT_EQ(studio.controller.kept[0].second, studio.path("Lumora 0000.aiff"));
            EXPECT_NEAR(Info(studio.path("Lumora 0000.aiff")).audioSeconds, 0.5, 0.01);
        }
        EXPECT_EQ(NumberAt(picture, 0), 40);
        // The next recording takes the next number.
        studio.controller.startRecording();
        studio.controller.waitUntilStarted();
        EXPECT_EQ(studio.controller.movieFileName(), studio.path("Lumora 0001.mov"));
        studio.controller.stopRecording();
    }
}

TEST(MovieRecorderController, ARecordingOnADiskWithoutHardLinksComesOutWhole) {
    // A memory card or a USB stick (FAT or exFAT through FUSE: no hard links, no
    // RENAME_NOREPLACE), holding the movies folder and the notes folder both.
    lumora::test::OnEachFatKind([&](const lumora::test::FatKind &, lumora::test::FatFolder &fat) {
        // Restores the state folder after each kind of disk.
        const StateHomeRestored restore;
        // The notes go to the same FAT disk as the movies.
        setenv("XDG_STATE_HOME", fat.file("state").c_str(), 1);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(fat.file("Movies"))));
        Studio studio(true, fat.file("Movies"));
        for (uint32_t take = 0; take < 2; ++take) {
            studio.controller.startRecording();
            studio.controller.waitUntilStarted();
            ASSERT_TRUE(studio.controller.isRecording());
            studio.frames(300 + 100 * take, 30);
            studio.controller.stopRecording();
            // waitForRecordings counts all reports so far, so the second take waits for two.
            ASSERT_TRUE(studio.waitForRecordings(take + 1));
        }
        EXPECT_EQ(studio.controller.opened, (std::vector<QString>{studio.path("Lumora 0000.mov"), studio.path("Lumora 0001.mov")}));
        EXPECT_TRUE(studio.controller.kept.empty());
        EXPECT_TRUE(studio.controller.messages.empty()) << studio.controller.messages.front().toStdString();
        EXPECT_EQ(studio.files(), (QStringList{"Lumora 0000.mov", "Lumora 0001.mov"}));
        for (const uint32_t take : {0u, 1u}) {
            const QString movie = studio.path(take == 0 ? "Lumora 0000.mov" : "Lumora 0001.mov");
            const auto info = Info(movie);
            EXPECT_NEAR(info.videoSeconds, 1.0, 1 / 30.0);
            EXPECT_NEAR(info.audioSeconds, 0.5, 0.01);
            // 581 lies in the last frame: 329 for the first take, 429 for the second.
            EXPECT_EQ(NumberAt(movie, 29 * 20 + 1), 329 + 100 * take);
        }
        // Notes may be written during a recording, but none remain after it is finished.
        EXPECT_TRUE(QDir(QString::fromStdString(fat.file("state/Lumora/Recordings")))
                        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty())
            << "the notes were written and dropped";
    });
}

TEST(MovieRecorderController, AJoiningThatCannotTakeItsVideosLockLeavesItToTheHolder) {
    // Another instance's recovery (no note named this recording) holds the finished video from
    // between the end of its writing and the joining: the joining is its, done once.
    Studio studio(true);
    studio.controller.startRecording();
    studio.controller.waitUntilStarted();
    studio.frames(90, 15);
    studio.controller.stopRecording();
    const std::string video = studio.folder.file("Lumora 0000.qt");
    // Opened while the recording is being finished; the assertion checks that the video is already
    // written.
    const int holder = open(video.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0) << "the video is written and waits for its joining";
    // An exclusive, non-blocking lock on the video, held across the wait below.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for any outcome at all: a message, an opened movie or kept files, or the 20 s
    // deadline.
    while (studio.controller.messages.empty() && studio.controller.opened.empty() && studio.controller.kept.empty() &&
           std::chrono::steady_clock::now() < deadline) {
        dispatch_main_queue_drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Flattenings must have finished before the lock is released, or the controller could still
    // join the video afterwards.
    studio.controller.waitUntilFlatteningsFinished();
    // Closing the descriptor releases the lock.
    close(holder);
    EXPECT_EQ(studio.controller.messages,
              std::vector<QString>{QStringLiteral("Another process is finishing the recording (it holds \u201c%1\u201d); it is left to it.")
                                       .arg(studio.path("Lumora 0000.qt"))});
    EXPECT_TRUE(studio.controller.opened.empty());
    EXPECT_TRUE(studio.controller.kept.empty());
    EXPECT_EQ(studio.files(), (QStringList{"Lumora 0000.aiff", "Lumora 0000.mov", "Lumora 0000.qt"})) << "nothing joined or removed";
    // The movie name stays claimed by an empty file.
    EXPECT_EQ(QFileInfo(studio.path("Lumora 0000.mov")).size(), 0) << "the claim stays for the holder";
    EXPECT_EQ(NumberAt(studio.path("Lumora 0000.qt"), 0), 90);
}

// A frame writer that refuses every movie, as one on a disk without room does.
class RefusingWriter : public QMovieFrameRecorderProtocol {
public:
    // Every movie is refused, and the write error reports a full disk.
    bool beginRecordingMovieFileURL(const QUrl &) override { return false; }
    bool addFrameImageRef(CGImageRef, double) override { return false; }
    double getFrameDurationNow() override { return 1.0 / 30; }
    bool isRecordingMovie() override { return false; }
    bool endRecordingMovie() override { return false; }
    OSErr movieWriteError() override { return dskFulErr; }
};

TEST(MovieRecorderController, ARecordingThatCannotStartSaysSoAndStartsNothing) {
    Studio studio(true);
    // With no movies folder the start fails before anything else.
    studio.controller.outletMoviesFolder = nullptr;
    studio.controller.startRecording();
    studio.controller.waitUntilStarted();
    EXPECT_FALSE(studio.controller.isRecording());
    studio.controller.outletMoviesFolder = studio.movies.get();
    RefusingWriter refusing;
    // The folder is back, but the frame writer now refuses to begin.
    studio.controller.outletStillFrameRecorder = &refusing;
    studio.controller.startRecording();
    studio.controller.waitUntilStarted();
    EXPECT_FALSE(studio.controller.isRecording());
    EXPECT_FALSE(studio.microphone.recording());
    // The movie name claimed for the failed start is released, leaving no file.
    EXPECT_TRUE(studio.files().isEmpty()) << "the claimed movie name is given back";
    EXPECT_EQ(studio.controller.messages,
              (std::vector<QString>{QStringLiteral("The recording could not start: there is no movies folder."),
                                    QStringLiteral("The recording could not start: the disk holding \u201c%1\u201d is full.")
                                        .arg(QString::fromStdString(studio.folder.path()))}));
    studio.controller.outletStillFrameRecorder = &studio.writer;
    // Frames given while idle are refused.
    EXPECT_FALSE(studio.controller.addFrameImageRef(nullptr, 0.1, 1));
    EXPECT_FALSE(studio.microphone.recording()) << "frames while idle start no microphone";
}

// The studio's writer on a disk that fills after `room` frames: the movie then answers a full
// disk (what was written stays whole), and no movie can begin.
class FillingWriter : public QMovieFrameRecorderProtocol {
public:
    FillingWriter(QMovieFrameRecorderProtocol &writer, int room) : mWriter(writer), mRoom(room) {}
    // With no room left, no movie can begin; otherwise the studio's writer decides.
    bool beginRecordingMovieFileURL(const QUrl &url) override { return mRoom > 0 && mWriter.beginRecordingMovieFileURL(url); }
    bool addFrameImageRef(CGImageRef image, double seconds) override {
        // Each frame uses one unit of room; once none is left, frames are refused without reaching
        // the studio's writer.
        if (mRoom == 0) return false;
        --mRoom;
        return mWriter.addFrameImageRef(image, seconds);
    }
    double getFrameDurationNow() override { return mWriter.getFrameDurationNow(); }
    bool isRecordingMovie() override { return mWriter.isRecordingMovie(); }
    bool endRecordingMovie() override { return mWriter.endRecordingMovie(); }
    // With room 20, the 20th frame still goes through, but mRoom is then 0, so the error is a full
    // disk from that frame on.
    OSErr movieWriteError() override { return mRoom == 0 ? OSErr(dskFulErr) : mWriter.movieWriteError(); }

private:
    QMovieFrameRecorderProtocol &mWriter;
    int mRoom;
};

TEST(MovieRecorderController, ThePressAfterAFullDiskStoppedTheRecordingIsItsStop) {
    // The button still shows Stop while the recording the disk stopped is being finished: the
    // user's press stops nothing and starts nothing; a press after it is a Record, refused with
    // where the cut-off recording is.
    Studio studio(true);
    // Room for exactly the 20 frames given below.
    FillingWriter filling(studio.writer, 20);
    studio.controller.outletStillFrameRecorder = &filling;
    // The same press starts and stops; here it starts.
    studio.controller.startStopRecording();
    studio.controller.waitUntilStarted();
    ASSERT_TRUE(studio.controller.isRecording());
    studio.frames(10, 20);
    // The error the writer gives after the 20th frame stops the recording with no press.
    EXPECT_FALSE(studio.controller.isRecording()) << "the recording stopped itself";
    // A press while the cut-off recording is still being finished acts as its stop: nothing is
    // started.
    studio.controller.startStopRecording();
    EXPECT_FALSE(studio.controller.isRecording());
    ASSERT_TRUE(studio.waitForRecordings(1));
    const QString stopped = QStringLiteral("The disk is full, so the recording was stopped. What was recorded is in \u201cLumora 0000.mov\u201d.");
    EXPECT_EQ(studio.controller.messages, std::vector<QString>{stopped});
    EXPECT_EQ(studio.controller.opened, std::vector<QString>{studio.path("Lumora 0000.mov")});
    // This press is a Record, refused because no movie can begin on the full disk.
    studio.controller.startStopRecording();
    studio.controller.waitUntilStarted();
    EXPECT_FALSE(studio.controller.isRecording());
    EXPECT_EQ(studio.controller.messages,
              (std::vector<QString>{stopped, QStringLiteral("The recording could not start: the disk holding \u201c%1\u201d is full. "
                                                            "The recording that was cut off is in \u201cLumora 0000.mov\u201d.")
                                                 .arg(QString::fromStdString(studio.folder.path()))}));
    // Only the movie is left; the sound went into it.
    EXPECT_EQ(studio.files(), QStringList{"Lumora 0000.mov"}) << "the sound is in the movie";
}

TEST(MovieRecorderController, AMoviesFolderRemovedWhileRunningIsMadeAgainOnlyWhenItIsTheUsersOwnElseRecordSaysWhy) {
    // The folder goes after the recorder was set up on it (the user removes it while Lumora
    // runs); a file may take its place.
    struct Case {
        const char *name;
        // usersOwn selects the user's own movies folder, which a start may make again, instead of
        // the studio's folder.
        bool usersOwn;  // the user's Videos folder (a start makes it), else one the user chose
        bool fileInItsPlace;
        const char *why;  // "": it records
    };
    for (const Case &c : {Case{"the user's own folder", true, false, ""},
                          Case{"a folder the user chose", false, false, "is missing"},
                          Case{"a file where the user's own folder was", true, true, "is not a folder"},
                          Case{"a file where the chosen folder was", false, true, "is not a folder"}}) {
        SCOPED_TRACE(c.name);
        // Declared before the studio, so it is destroyed after the controller that points at it.
        std::unique_ptr<USandboxUserFolder> own;  // outlives the recorder that uses it
        Studio studio(false);
        if (c.usersOwn) {
            own = std::make_unique<USandboxMoviesFolder>();
            studio.controller.outletMoviesFolder = own.get();
        }
        // The folder the controller will record into, whichever case it is.
        const QString folder = studio.controller.outletMoviesFolder->folderPath();
        ASSERT_TRUE(QFileInfo(folder).isDir());
        ASSERT_TRUE(QDir(folder).removeRecursively());
        if (c.fileInItsPlace) {
            // A file at the folder's path in place of the folder.
            ASSERT_TRUE(lumora::test::WriteFile(folder.toStdString(), "a file"));
        }
        studio.controller.startRecording();
        studio.controller.waitUntilStarted();
        // An empty reason means the start is expected to succeed.
        if (*c.why == 0) {
            ASSERT_TRUE(studio.controller.isRecording());
            studio.frames(500, 10);
            studio.controller.stopRecording();
            ASSERT_TRUE(studio.waitForRecordings(1));
            EXPECT_EQ(studio.controller.opened, std::vector<QString>{folder + "/Lumora 0000.mov"});
            EXPECT_TRUE(studio.controller.messages.empty());
        } else {
            EXPECT_FALSE(studio.controller.isRecording());
            EXPECT_EQ(studio.controller.messages,
                      std::vector<QString>{QStringLiteral("The recording could not start: the movies folder \u201c%1\u201d %2.")
                                               .arg(folder, QString::fromLatin1(c.why))});
            if (c.fileInItsPlace) {
                EXPECT_EQ(lumora::test::ReadFile(folder.toStdString()), "a file");
            } else {
                EXPECT_FALSE(QFileInfo::exists(folder)) << "a folder the user chose is not made";
            }
        }
        if (c.usersOwn) {
            // The user's own folder is not under the scratch folder, so the test removes what it
            // made there.
            ASSERT_TRUE(c.fileInItsPlace ? QFile::remove(folder) : QDir(folder).removeRecursively());
        }
    }
}

TEST(MovieRecorderController, WhatAnEarlierRecordingLeftNeverStopsTheNextOne) {
    // Each of the names a recording writes, left by an earlier one (kept after a failure, or
    // still being written by another instance), or under which one of its files was kept in
    // sight, passes its number by; nothing left is touched.
    for (const char *left : {"Lumora 0000.qt", "Lumora 0000.aiff", "Lumora 0000.MooV", ".Lumora 0000.qt.AbC123",
                             ".Lumora 0000.aiff.AbC123", "Lumora 0000 sound.aiff", "Lumora 0000 sound 2.aiff",
                             "Lumora 0000 video.qt"}) {
        SCOPED_TRACE(left);
        Studio studio(true);
        // One left-over file at a 0000 name plus a movie at 0001, so the first free number is
        // 0002.
        ASSERT_TRUE(lumora::test::WriteFile(studio.folder.file(left), "earlier"));
        ASSERT_TRUE(lumora::test::WriteFile(studio.folder.file("Lumora 0001.mov"), "a movie"));
        studio.controller.startRecording();
        studio.controller.waitUntilStarted();
        ASSERT_TRUE(studio.controller.isRecording());
        EXPECT_EQ(studio.controller.movieFileName(), studio.path("Lumora 0002.mov"));
        studio.frames(60, 10);
        studio.controller.stopRecording();
        ASSERT_TRUE(studio.waitForRecordings(1));
        ASSERT_EQ(studio.controller.opened, std::vector<QString>{studio.path("Lumora 0002.mov")});
        EXPECT_TRUE(studio.controller.messages.empty());
        // Sorted by name, the left-over name comes first in every case.
        EXPECT_EQ(studio.files(), (QStringList{QString::fromLatin1(left), "Lumora 0001.mov", "Lumora 0002.mov"}));
        EXPECT_EQ(lumora::test::ReadFile(studio.folder.file(left)), "earlier");
        EXPECT_EQ(NumberAt(studio.path("Lumora 0002.mov"), 0), 60);
    }
}

// The recorder's sound comes from the sound layer's test microphone (a tone paced by the
// clock), frames from the frame loop's clock: host times on CLOCK_MONOTONIC.
struct TestMicrophoneEnvironment {
    TestMicrophoneEnvironment(const char *microphone, const char *device) {
        // Only the variables given are set; the destructor unsets both either way.
        if (microphone != nullptr) setenv("LUMORA_TEST_MICROPHONE", microphone, 1);
        if (device != nullptr) setenv("LUMORA_SOUND_INPUT_DEVICE", device, 1);
        // Errors the sound layer reports are collected instead of shown.
        QAudioFileRecorder::setErrorPresenter([this](const QString &error) { errors.push_back(error); });
    }
    ~TestMicrophoneEnvironment() {
        unsetenv("LUMORA_TEST_MICROPHONE");
        unsetenv("LUMORA_SOUND_INPUT_DEVICE");
        // Clears the presenter, since the captured this is about to go.
        QAudioFileRecorder::setErrorPresenter(nullptr);
    }
    std::vector<QString> errors;
};

uint64_t HostNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become one count: 12 s and 5 ns give 12,000,000,005.
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// `count` frames of 1/30 s, given at the frame loop's pace.
void LiveFrames(QMovieRecorderController &controller, uint32_t first, int count) {
    // Each frame waits for start + n × 33,333 µs, so lateness in one frame does not build up over
    // later ones.
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < count; ++n) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * n));
        CGImageRef image = NumberedImage(first + uint32_t(n));
        EXPECT_TRUE(controller.addFrameImageRef(image, 1.0 / 30.0, HostNanoseconds()));
        CGImageRelease(image);
    }
    // The last wait makes the frames cover count × 1/30 s in real time, so 15 frames take 0.5 s
    // before the stop.
    std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * count));
}

TEST(MovieRecorderController, TheTestMicrophoneGivesEachOfTwoQuickRecordingsItsOwnSound) {
    // "1" selects the sound layer's test microphone.
    TestMicrophoneEnvironment environment("1", nullptr);
    Studio studio(false);
    QAudioFileRecorderLink microphone;
    studio.controller.outletAudioFileRecorder = &microphone;
    studio.controller.startRecording();
    studio.controller.waitUntilStarted();
    LiveFrames(studio.controller, 700, 15);
    studio.controller.stopRecording();
    // Started while the first sound file is still being closed.
    studio.controller.startRecording();  // while the first sound file is still being closed
    studio.controller.waitUntilStarted();
    // 60 frames make 2 s, well past the first file's delayed close.
    LiveFrames(studio.controller, 800, 60);  // well past the first sound file's delayed close
    studio.controller.stopRecording();
    ASSERT_TRUE(studio.waitForRecordings(2));
    ASSERT_EQ(studio.controller.opened.size(), 2u);
    EXPECT_EQ(studio.files(), (QStringList{"Lumora 0000.mov", "Lumora 0001.mov"}));
    struct Expect {
        const char *name;
        double seconds;
        int64_t firstNumber;
    };
    for (const Expect &e : {Expect{"Lumora 0000.mov", 0.5, 700}, Expect{"Lumora 0001.mov", 2.0, 800}}) {
        SCOPED_TRACE(e.name);
        const auto info = Info(studio.path(e.name));
        EXPECT_NEAR(info.videoSeconds, e.seconds, 1 / 30.0);
        ASSERT_TRUE(info.hasAudio);
        // The sound runs from the first frame to the stop: the video's length, give or take
        // the stop's delay and the frame loop's scheduling.
        EXPECT_NEAR(info.audioSeconds, e.seconds, 0.15);
        EXPECT_EQ(NumberAt(studio.path(e.name), 0), e.firstNumber);
    }
    EXPECT_TRUE(environment.errors.empty());
}

TEST(MovieRecorderController, AUsersFilePutAtTheSoundsNameDuringARecordingStays) {
    // A sound of the user's arrives at "Lumora 0000.aiff" while the recording runs (a folder
    // synchronised from another machine): the recording's sound is kept beside it, joins the
    // movie and goes; the user's file stays as it is. In a plain folder, on FAT and on exFAT.
    TestMicrophoneEnvironment environment("1", nullptr);
    // A 6 s sound, so it cannot be mistaken for the recording's own 1.5 s.
    const std::string users = AiffBytes(6.0);
    const auto record = [&](const std::string &folder) {
        Studio studio(false, folder);
        QAudioFileRecorderLink microphone;
        studio.controller.outletAudioFileRecorder = &microphone;
        studio.controller.startRecording();
        studio.controller.waitUntilStarted();
        ASSERT_TRUE(studio.controller.isRecording());
        LiveFrames(studio.controller, 500, 30);
        // Written after the first second of frames, while the sound file is still being recorded.
        ASSERT_TRUE(lumora::test::WriteFile(folder + "/Lumora 0000.aiff", users));
        // 15 more frames bring the recording to 1.5 s.
        LiveFrames(studio.controller, 530, 15);
        studio.controller.stopRecording();
        ASSERT_TRUE(studio.waitForRecordings(1));
        // The user's file keeps its exact bytes.
        EXPECT_EQ(lumora::test::ReadFile(folder + "/Lumora 0000.aiff"), users) << "the user's file stays as it was";
        EXPECT_EQ(studio.files(), (QStringList{"Lumora 0000.aiff", "Lumora 0000.mov"}));
        ASSERT_EQ(studio.controller.opened, std::vector<QString>{studio.path("Lumora 0000.mov")});
        const auto info = Info(studio.path("Lumora 0000.mov"));
        ASSERT_TRUE(info.hasAudio);
        // The recording's own sound (1.5 s, give or take the test microphone's pace on a busy
        // machine), not the user's 6 s.
        EXPECT_GT(info.audioSeconds, 1.0);
        EXPECT_LT(info.audioSeconds, 2.5);
    };
    {
        SCOPED_TRACE("a plain folder");
        lumora::test::ScopedFolder movies("Movies");
        record(movies.path());
    }
    lumora::test::OnEachFatKind([&](const lumora::test::FatKind &, lumora::test::FatFolder &fat) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(fat.file("Movies"))));
        record(fat.file("Movies"));
    });
    EXPECT_TRUE(environment.errors.empty());
}

TEST(MovieRecorderController, AMissingSoundDeviceStillGivesAVideoOnlyMovie) {
    // No test microphone, and an input device that does not exist.
    TestMicrophoneEnvironment environment(nullptr, "hw:CARD=NoSuchCard");
    Studio studio(false);
    QAudioFileRecorderLink microphone;
    studio.controller.outletAudioFileRecorder = &microphone;
    studio.controller.startRecording();
    studio.controller.waitUntilStarted();
    ASSERT_TRUE(studio.controller.isRecording());
    // The missing device is reported at start, yet the recording still runs.
    EXPECT_FALSE(environment.errors.empty()) << "the missing device was reported";
    studio.frames(900, 10);
    studio.controller.stopRecording();
    ASSERT_TRUE(studio.waitForRecordings(1));
    ASSERT_EQ(studio.controller.opened.size(), 1u);
    EXPECT_EQ(studio.files(), QStringList{"Lumora 0000.mov"});
    const auto info = Info(studio.path("Lumora 0000.mov"));
    EXPECT_FALSE(info.hasAudio);
    // 10 frames of 1/30 s make about a third of a second.
    EXPECT_NEAR(info.videoSeconds, 10 / 30.0, 1 / 30.0);
}

}  // namespace

TEST(MovieRecorderController, ARecordingThatCannotBeNotedIsMadeAndThatIsSaidOnce) {
    // A file where the notes folder, or the state folder itself, should be.
    const StateHomeRestored restore;
    // With false the notes folder itself is a file; with true the state folder is.
    for (const bool stateFolderIsAFile : {false, true}) {
        SCOPED_TRACE(stateFolderIsAFile ? "the state folder is a file" : "the notes folder is a file");
        lumora::test::ScopedFolder scratch("state");
        const std::string home = stateFolderIsAFile ? scratch.file("state-file") : scratch.path();
        // The path where a file is put so that the notes folder cannot be made.
        const std::string blocked = stateFolderIsAFile ? home : home + "/Lumora/Recordings";
        // Makes the blocked path's parent so the file can be written there.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(blocked)).path()));
        ASSERT_TRUE(lumora::test::WriteFile(blocked, "not a folder"));
        // Set before the studio is built; StateHomeRestored puts it back after both cases.
        setenv("XDG_STATE_HOME", home.c_str(), 1);
        Studio studio(false);
        for (uint32_t take = 0; take < 2; ++take) {
            studio.controller.startRecording();
            studio.controller.waitUntilStarted();
            ASSERT_TRUE(studio.controller.isRecording());
            studio.frames(100 * take, 10);
            studio.controller.stopRecording();
            // Both takes must still make movies.
            ASSERT_TRUE(studio.waitForRecordings(take + 1));
        }
        EXPECT_EQ(studio.controller.opened, (std::vector<QString>{studio.path("Lumora 0000.mov"), studio.path("Lumora 0001.mov")}));
        // Two recordings, but the problem is said only once.
        ASSERT_EQ(studio.controller.messages.size(), 1u) << "said once";
        EXPECT_EQ(studio.controller.messages[0],
                  QStringLiteral("Recordings cannot be noted: \u201c%1/Lumora/Recordings\u201d cannot be made (Not a directory). A "
                                 "recording that is cut off can then be recovered only from the movies folder.")
                      .arg(QString::fromStdString(home)));
    }
}
