// Recordings that end the hard way, in a recording process of their own (RecordingProcess):
// killed with SIGKILL, the leftovers become a playable movie, with the sound the microphone
// had recorded, at the next start of a recorder (and a recording still under way in another
// process is left alone), also when the recorder starts on another movies folder or under
// another home folder (the recording's note in the state folder says where it was), and
// leftovers without a note once the movies folder the settings remember is set; a note
// that cannot be used goes with a message (one for all of them), one whose folder is not there
// waits for it; files under a recording's names that no recording wrote are left as they are;
// a sound whose picture held nothing is kept under a visible name; on a full disk (a tiny
// tmpfs in a private mount namespace) the recording stops by itself, keeps what it has as a
// playable movie of the user's file mode and says so; a recording that cannot write a second
// of itself (or nothing, on a read-only disk) does not start, leaves nothing and says why,
// still naming where the recording the full disk cut off is; and a cut-off recording with no
// room to be joined becomes the movie as it was recorded, said once.
#include <CocoaQZ/QTKit/QMovieRecorderController.h>
#include <CocoaQZ/QTKit/QRecordingFiles.h>
#include <CocoaQZ/QTKit/QStillFrameMovieRecorder.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <QTKit/MovieFlattener.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>
#include <dispatch/dispatch.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTKit/MovieFileWriter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/FatFolder.h"
#include "support/NumberedMovies.h"
#include "support/TestFolders.h"
#include "support/media/TestMedia.h"

extern char **environ;

namespace {

// Run once, right after a lock is taken on a file whose name holds gLockedName, when as many
// such locks as gLocksToPass have been taken before it: the test's hand between a recovery's
// judging of a file and what it does with it.
std::function<void(const std::string &path)> gAfterLock;
std::string gLockedName;
int gLocksToPass = 0;
std::atomic<bool> gArmed{false};

// Run once, right before a call that acts on a file by its name (link, rename, renameat2 or
// unlink) names as its source a file whose path holds gActedName: the test's hand between a
// recovery's last look at a name and what it does to the file there (it may arm itself again).
std::function<void()> gBeforeAct;
std::string gActedName;
std::atomic<bool> gActArmed{false};

void BeforeActingOn(const char *path) {
    if (path != nullptr && gActArmed.load() && std::string_view(path).find(gActedName) != std::string_view::npos &&
        gActArmed.exchange(false))
        gBeforeAct();
}

// A file a case puts in the movies folder before a start.
struct File {
    std::string name;
    std::string content;
};

}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    const int result = real(fd, operation);
    if (result == 0 && (operation & LOCK_EX) != 0 && gArmed.load()) {
        const std::string path = lumora::test::PathOfDescriptor(fd);
        if (path.find(gLockedName) != std::string::npos && gLocksToPass-- == 0 && gArmed.exchange(false)) gAfterLock(path);
    }
    return result;
}

template <typename Function>
Function Real(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

extern "C" int unlink(const char *path) noexcept {
    BeforeActingOn(path);
    static const auto real = Real<int (*)(const char *)>("unlink");
    return real(path);
}

extern "C" int link(const char *from, const char *to) noexcept {
    BeforeActingOn(from);
    static const auto real = Real<int (*)(const char *, const char *)>("link");
    return real(from, to);
}

extern "C" int rename(const char *from, const char *to) noexcept {
    BeforeActingOn(from);
    static const auto real = Real<int (*)(const char *, const char *)>("rename");
    return real(from, to);
}

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags) noexcept {
    BeforeActingOn(from);
    static const auto real = Real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320;  // the recording process's frames
constexpr int kHeight = 240;

// A program run with its standard output read line by line (and its standard input written
// when asked for).
class Process {
public:
    explicit Process(const std::vector<std::string> &arguments, bool withInput = false) {
        int pipeFds[2], inputFds[2] = {-1, -1};
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        if (withInput && pipe2(inputFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        if (withInput) posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
        std::vector<char *> argv;
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        mOut = pipeFds[0];
        if (withInput) {
            close(inputFds[0]);
            mIn = inputFds[1];
        }
    }
    ~Process() {
        if (mIn >= 0) close(mIn);
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            wait();
        }
        if (mOut >= 0) close(mOut);
    }
    bool started() const { return mPid > 0; }
    // The next line, or "" at the end of the output or after the time.
    std::string line(std::chrono::seconds time) {
        const auto deadline = std::chrono::steady_clock::now() + time;
        for (;;) {
            if (const size_t end = mBuffer.find('\n'); end != std::string::npos) {
                std::string line = mBuffer.substr(0, end);
                mBuffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{mOut, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) return {};
            char bytes[512];
            const ssize_t got = read(mOut, bytes, sizeof bytes);
            if (got <= 0) return {};
            mBuffer.append(bytes, size_t(got));
        }
    }
    void killHard() { kill(mPid, SIGKILL); }
    bool say(const std::string &line) { return mIn >= 0 && write(mIn, (line + "\n").data(), line.size() + 1) == ssize_t(line.size() + 1); }
    int wait() {
        int status = 0;
        if (mPid > 0 && waitpid(mPid, &status, 0) == mPid) mPid = -1;
        return status;
    }

private:
    pid_t mPid = -1;
    int mOut = -1;
    int mIn = -1;
    std::string mBuffer;
};

QStringList Files(const std::string &folder) {
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

off_t SizeOf(const std::string &path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The hidden video a recording writes, "" when there is none.
std::string HiddenVideo(const std::string &folder) {
    for (const QString &name : Files(folder))
        if (name.startsWith(QLatin1String(".Lumora 0000.qt."))) return folder + "/" + name.toStdString();
    return {};
}

// The hidden sound file a recording writes, "" when there is none.
std::string HiddenSound(const std::string &folder) {
    for (const QString &name : Files(folder))
        if (name.startsWith(QLatin1String(".Lumora 0000.aiff."))) return folder + "/" + name.toStdString();
    return {};
}

// Waits until the recording in `folder` has written `bytes` of fragments.
bool WaitForFragments(const std::string &folder, off_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string video = HiddenVideo(folder);
        if (!video.empty() && SizeOf(video) >= bytes) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A recording made in `folder` by a process of its own ("record-sound": with the test
// microphone), killed (SIGKILL) once more than one fragment of its video is on the disk. Call it
// under ASSERT_NO_FATAL_FAILURE.
void RecordAndKill(const std::string &folder, const char *mode = "record") {
    Process recording({LUMORA_RECORDING_PROCESS, mode, folder});
    ASSERT_TRUE(recording.started());
    ASSERT_EQ(recording.line(60s), "recording");
    ASSERT_TRUE(WaitForFragments(folder, 8 << 20));
    recording.killHard();
    recording.wait();
}

class RecoveringController : public QMovieRecorderController {
public:
    std::vector<QString> messages;
    void recordingMessage(const QString &message) override { messages.push_back(message); }
};

// A recorder starting up on the folder: its recovery pass, run to the end (with the notes it
// marks once its messages have been shown).
struct Restart {
    std::unique_ptr<USandboxUserFolder> folder;
    RecoveringController controller;
    std::vector<QString> recovered;

    explicit Restart(const std::string &path)
        : folder(USandboxUserFolder::sandboxPrefsFolderWithFolderURL(QUrl::fromLocalFile(QString::fromStdString(path)))) {
        controller.outletMoviesFolder = folder.get();
        QObject::connect(&controller, &QMovieRecorderController::recordingRecovered,
                         [this](const QString &movie) { recovered.push_back(movie); });
        controller.awakeFromNib();
        controller.waitUntilFlatteningsFinished();
        dispatch_main_queue_drain();
        controller.waitUntilFlatteningsFinished();
    }
};

// The frame number a movie of the recording process shows at `time` (its own time scale).
int64_t NumberAt(const std::string &path, TimeValue time) {
    return lumora::test::MovieNumberAt(path, kWidth, kHeight, time);
}

// What the recorder's video holds before its first fragment: its header, written before any
// frame.
std::string RecorderVideoHeader() {
    lumora::test::ScopedFolder scratch("header");
    lumora::qtkit::MovieFileWriter writer;
    lumora::qtkit::MovieFileWriter::Format format;
    format.pixelFormat = 'BGRA';
    format.codec = kAnimationCodecType;
    format.fragmentSeconds = 1.0;
    if (writer.Open(scratch.file("Lumora 0000.qt"), 64, 48, format) != noErr) return {};
    return lumora::test::ReadFile(writer.temporaryPath());
}

// A video the recorder wrote until it was killed: its header and `frames` numbered frames in
// fragments of a tenth of a second; carrying the recording's `mark` when given.
std::string RecorderVideo(int frames, const std::string &mark = {}) {
    constexpr int kSmallWidth = 64, kSmallHeight = 48;
    lumora::test::ScopedFolder scratch("video");
    lumora::qtkit::MovieFileWriter writer;
    lumora::qtkit::MovieFileWriter::Format format;
    format.pixelFormat = 'BGRA';
    format.codec = kAnimationCodecType;
    format.fragmentSeconds = 0.1;
    format.mark = mark;
    if (writer.Open(scratch.file("Lumora 0000.qt"), kSmallWidth, kSmallHeight, format) != noErr) return {};
    std::vector<uint8_t> pixels(size_t(kSmallWidth) * kSmallHeight * 4);
    for (int n = 0; n < frames; ++n) {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + size_t(n) * 13);
        if (writer.WriteFrame(pixels.data(), size_t(kSmallWidth) * 4, n * 20, 20) != noErr) return {};
    }
    return lumora::test::ReadFile(writer.temporaryPath());
}

std::string PngBytes() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data().toStdString();
}

// A file ffmpeg makes with these arguments (its output format among them); "" when it cannot.
std::string MadeByFfmpeg(const std::string &arguments) {
    lumora::test::ScopedFolder scratch("ffmpeg");
    const std::string made = scratch.file("made");
    if (std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " \"" + made + "\"").c_str()) != 0) return {};
    return lumora::test::ReadFile(made);
}

// A user's AIFF: a second of a 440 Hz tone, 16-bit at 8 kHz.
std::string UsersSound() {
    return MadeByFfmpeg("-f lavfi -i sine=frequency=440:duration=1:sample_rate=8000 -c:a pcm_s16be -f aiff");
}

// A user's AIFF of 16-bit sound with a tag after its sound ('ID3 ' after 'SSND').
std::string TaggedAiff() {
    return MadeByFfmpeg("-f lavfi -i sine=frequency=440:duration=0.5:sample_rate=8000 -c:a pcm_s16be -write_id3v2 1 "
                        "-metadata title=mine -f aiff");
}

// The message naming the files left as they are.
QString StrangersMessage(const QStringList &paths) {
    QStringList quoted;
    for (const QString &path : paths) quoted << QStringLiteral("\u201c%1\u201d").arg(path);
    return paths.size() == 1
               ? QStringLiteral("A file has the name of a recording's file, but no recording wrote it; it is left as it was: %1.").arg(quoted[0])
               : QStringLiteral("Files have the name of a recording's file, but no recording wrote them; they are left as they were: %1.")
                     .arg(quoted.join(QStringLiteral(", ")));
}

TEST(RecordingSurvival, AKilledRecordingBecomesAPlayableMovieAtTheNextStart) {
    lumora::test::ScopedFolder movies("Movies");
    Process recording({LUMORA_RECORDING_PROCESS, "record", movies.path()});
    ASSERT_TRUE(recording.started());
    ASSERT_EQ(recording.line(60s), "recording");
    // More than one fragment of noise frames (each about 230 KB, 30 a fragment) is on the disk.
    ASSERT_TRUE(WaitForFragments(movies.path(), 8 << 20));

    // A recorder starting meanwhile leaves the recording under way alone.
    {
        Restart meanwhile(movies.path());
        EXPECT_TRUE(meanwhile.recovered.empty());
        EXPECT_TRUE(meanwhile.controller.messages.empty());
        EXPECT_FALSE(HiddenVideo(movies.path()).empty());
    }

    recording.killHard();
    recording.wait();
    // What the kill leaves: the hidden video, and the movie's claimed name, empty.
    const std::string video = HiddenVideo(movies.path());
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(SizeOf(movies.file("Lumora 0000.mov")), 0);

    Restart next(movies.path());
    ASSERT_EQ(next.recovered.size(), 1u);
    EXPECT_EQ(next.recovered[0], QString::fromStdString(movies.file("Lumora 0000.mov")));
    ASSERT_EQ(next.controller.messages.size(), 1u);
    EXPECT_TRUE(next.controller.messages[0].contains(QStringLiteral("recovered as \u201cLumora 0000.mov\u201d")))
        << next.controller.messages[0].toStdString();
    EXPECT_EQ(Files(movies.path()), QStringList{"Lumora 0000.mov"}) << "no leftover stays";
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movies.file("Lumora 0000.mov"), info), noErr);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_GE(info.videoSeconds, 0.9);
    // Its frames decode, first to last, in the order they were recorded.
    TimeValue duration = 0;
    EXPECT_EQ(lumora::test::MovieNumberAt(movies.file("Lumora 0000.mov"), kWidth, kHeight, 0, &duration), 0);
    const int64_t last = NumberAt(movies.file("Lumora 0000.mov"), duration - 1);
    EXPECT_GE(last, 25);

    // A second start finds nothing more to do.
    Restart again(movies.path());
    EXPECT_TRUE(again.recovered.empty());
    EXPECT_EQ(Files(movies.path()), QStringList{"Lumora 0000.mov"});
}

// The frequency of a channel's tone, from its zero crossings, and its peak.
struct Tone {
    double hertz = 0.0;
    float peak = 0.0f;
};
Tone ToneOf(const lumora::test::Sound &sound, int channel) {
    Tone tone;
    int crossings = 0;
    const size_t frames = sound.samples.size() / size_t(sound.channels);
    for (size_t i = 0; i < frames; ++i) {
        const float value = sound.samples[i * size_t(sound.channels) + size_t(channel)];
        tone.peak = std::max(tone.peak, std::abs(value));
        if (i > 0 && (value >= 0.0f) != (sound.samples[(i - 1) * size_t(sound.channels) + size_t(channel)] >= 0.0f))
            ++crossings;
    }
    if (frames > 0) tone.hertz = crossings / 2.0 / (double(frames) / sound.rate);
    return tone;
}

TEST(RecordingSurvival, AKilledRecordingKeepsItsSoundInTheRecoveredMovie) {
    lumora::test::ScopedFolder movies("Movies");
    Process recording({LUMORA_RECORDING_PROCESS, "record-sound", movies.path()});
    ASSERT_TRUE(recording.started());
    ASSERT_EQ(recording.line(60s), "recording");
    // The test microphone: 48 kHz stereo, 16-bit in the file. Two and a half seconds of it
    // are on the disk (and so are the video's first fragments).
    constexpr off_t kBytesPerSecond = 48000 * 2 * 2;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (SizeOf(HiddenSound(movies.path())) < kBytesPerSecond * 5 / 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(SizeOf(HiddenSound(movies.path())), kBytesPerSecond * 5 / 2);
    ASSERT_TRUE(WaitForFragments(movies.path(), 8 << 20));

    recording.killHard();
    recording.wait();
    ASSERT_FALSE(HiddenVideo(movies.path()).empty());
    ASSERT_FALSE(HiddenSound(movies.path()).empty());
    // What the microphone had written when it was killed (less its header, a few dozen bytes).
    const double heard = double(SizeOf(HiddenSound(movies.path()))) / kBytesPerSecond;

    Restart next(movies.path());
    ASSERT_EQ(next.recovered.size(), 1u);
    ASSERT_EQ(next.controller.messages.size(), 1u);
    EXPECT_EQ(next.controller.messages[0], QStringLiteral("A recording that was cut off has been recovered as \u201cLumora 0000.mov\u201d."));
    EXPECT_EQ(Files(movies.path()), QStringList{"Lumora 0000.mov"}) << "the sound is in the movie; nothing hidden stays";
    const std::string movie = movies.file("Lumora 0000.mov");
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movie, info), noErr);
    ASSERT_TRUE(info.hasVideo);
    ASSERT_TRUE(info.hasAudio);
    // The sound runs as long as what was recorded before the kill (the video keeps its whole
    // fragments: how far they are behind the sound depends on how busy the machine was).
    EXPECT_GE(info.audioSeconds, 2.4);
    EXPECT_NEAR(info.audioSeconds, heard, 0.05);

    // It plays back as the microphone heard it: 1 kHz, 0.25 on the left, 0.125 on the right.
    lumora::test::Sound sound;
    ASSERT_TRUE(lumora::test::ReadSound(movie, sound));
    ASSERT_EQ(sound.rate, 48000);
    ASSERT_EQ(sound.channels, 2);
    EXPECT_NEAR(double(sound.samples.size()) / 2 / 48000, info.audioSeconds, 0.01);
    const Tone left = ToneOf(sound, 0), right = ToneOf(sound, 1);
    EXPECT_NEAR(left.hertz, 1000.0, 2.0);
    EXPECT_NEAR(left.peak, 0.25f, 0.002f);
    EXPECT_NEAR(right.hertz, 1000.0, 2.0);
    EXPECT_NEAR(right.peak, 0.125f, 0.002f);
}

// The folder of the notes of recordings under way, and the notes in it by name.
std::string NotesFolder() { return std::string(std::getenv("XDG_STATE_HOME")) + "/Lumora/Recordings"; }
QStringList Notes() { return Files(NotesFolder()); }

TEST(RecordingSurvival, AKilledRecordingIsRecoveredWhereverItWasMade) {
    // The recorder starts on another movies folder than the one the recording was made in (the
    // folder the settings remembered is not known yet, or the home folder changed meanwhile).
    struct Case {
        const char *name;
        std::vector<std::string> environment;  // of the recording process
    };
    const Case cases[] = {
        {"another movies folder", {}},
        {"another home folder", {"HOME=" + lumora::test::HomeFolder() + "/another-home"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder old("OldVideos"), movies("Videos");
        std::vector<std::string> arguments{"env"};
        arguments.insert(arguments.end(), c.environment.begin(), c.environment.end());
        arguments.insert(arguments.end(), {LUMORA_RECORDING_PROCESS, "record-sound", old.path()});
        Process recording(arguments);
        ASSERT_TRUE(recording.started());
        ASSERT_EQ(recording.line(60s), "recording");
        EXPECT_EQ(Notes().size(), 1u) << "the recording is noted while it runs";
        // Five seconds of the test microphone, and the video's first fragments, are on the disk.
        constexpr off_t kBytesPerSecond = 48000 * 2 * 2;
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (SizeOf(HiddenSound(old.path())) < kBytesPerSecond * 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_GE(SizeOf(HiddenSound(old.path())), kBytesPerSecond * 5);
        ASSERT_TRUE(WaitForFragments(old.path(), 8 << 20));
        recording.killHard();
        recording.wait();
        ASSERT_FALSE(HiddenVideo(old.path()).empty());
        ASSERT_EQ(SizeOf(old.file("Lumora 0000.mov")), 0);

        Restart next(movies.path());
        const QString movie = QString::fromStdString(old.file("Lumora 0000.mov"));
        ASSERT_EQ(next.recovered, std::vector<QString>{movie});
        ASSERT_EQ(next.controller.messages.size(), 1u);
        EXPECT_EQ(next.controller.messages[0],
                  QStringLiteral("A recording that was cut off has been recovered as \u201c%1\u201d.").arg(movie));
        EXPECT_EQ(Files(old.path()), QStringList{"Lumora 0000.mov"}) << "nothing hidden stays beside it";
        EXPECT_TRUE(Files(movies.path()).empty());
        EXPECT_TRUE(Notes().empty()) << "the note goes with its recording";
        lumora::qtkit::MovieFileInfo info;
        ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(old.file("Lumora 0000.mov"), info), noErr);
        EXPECT_TRUE(info.hasVideo);
        EXPECT_TRUE(info.hasAudio);
        EXPECT_GE(info.audioSeconds, 4.9);

        // The next recording in that folder takes the next name.
        Restart again(movies.path());
        EXPECT_TRUE(again.recovered.empty());
        EXPECT_TRUE(again.controller.messages.empty());
    }
}

TEST(RecordingSurvival, ARecordingStoppingWhileAnotherInstanceStartsIsMadeIntoItsOwnMovie) {
    // Between the sound's closing and its joining, a stopped recording's finished
    // "Lumora 0000.qt" and "Lumora 0000.aiff" wait unlocked beside the empty claim of its movie's
    // name, as a killed recording's would. The recording process holds that moment until another
    // instance has started and searched the folder: the recording is its own.
    lumora::test::ScopedFolder movies("Videos");
    Process take({LUMORA_RECORDING_PROCESS, "take", movies.path()}, true);
    ASSERT_TRUE(take.started());
    ASSERT_EQ(take.line(60s), "recording");
    ASSERT_EQ(take.line(120s), "stopped");
    const QStringList waiting{"Lumora 0000.aiff", "Lumora 0000.mov", "Lumora 0000.qt"};
    ASSERT_EQ(Files(movies.path()), waiting);
    for (const std::string name : {"Lumora 0000.aiff", "Lumora 0000.qt"}) {
        const int fd = open(movies.file(name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << name << " is not locked by its writer";
        close(fd);
    }
    {
        Restart meanwhile(movies.path());
        EXPECT_TRUE(meanwhile.recovered.empty());
        EXPECT_TRUE(meanwhile.controller.messages.empty());
        EXPECT_EQ(Files(movies.path()), waiting);
    }
    ASSERT_TRUE(take.say("go"));
    EXPECT_EQ(take.line(60s), "finished: " + movies.path() + "/Lumora 0000.mov 1");
    EXPECT_EQ(take.wait(), 0);
    EXPECT_EQ(Files(movies.path()), QStringList{"Lumora 0000.mov"});
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movies.file("Lumora 0000.mov"), info), noErr);
    EXPECT_TRUE(info.hasAudio);
}

TEST(RecordingSurvival, AUsersFileSwappedInAtAStoppedRecordingsNameBeforeItsJoiningIsLeftAsItIs) {
    // Between the sound's closing and its joining, a user's AIFF takes the place of the finished
    // "Lumora 0000.aiff", or a movie an earlier recording made that of "Lumora 0000.qt" (the
    // recording's own moved aside). It carries no token of the recording's: it is neither joined
    // nor removed, and stays where it was put, as it was.
    const std::string usersSound = UsersSound(), usersMovie = RecorderVideo(12);
    ASSERT_FALSE(usersSound.empty() || usersMovie.empty());
    struct Case {
        const char *name;
        std::string swapped;
        const std::string &users;
        bool made;  // a movie is made (of the recording's video, without sound)
    };
    const Case cases[] = {{"the sound", "Lumora 0000.aiff", usersSound, true}, {"the video", "Lumora 0000.qt", usersMovie, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder movies("Videos");
        Process take({LUMORA_RECORDING_PROCESS, "take", movies.path()}, true);
        ASSERT_TRUE(take.started());
        ASSERT_EQ(take.line(60s), "recording");
        ASSERT_EQ(take.line(120s), "stopped");
        const std::string at = movies.file(c.swapped), put = movies.file("put");
        ASSERT_EQ(rename(at.c_str(), movies.file("recorded aside").c_str()), 0);
        ASSERT_TRUE(lumora::test::WriteFile(put, c.users));
        ASSERT_EQ(rename(put.c_str(), at.c_str()), 0);
        ASSERT_TRUE(take.say("go"));
        for (std::string line = take.line(60s); !line.starts_with("finished: "); line = take.line(60s)) ASSERT_FALSE(line.empty());
        EXPECT_EQ(take.wait(), 0);
        EXPECT_TRUE(lumora::test::ReadFile(at) == c.users) << "the user's file is where it was put, as it was";
        lumora::qtkit::MovieFileInfo info;
        ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movies.file("Lumora 0000.mov"), info) == noErr, c.made);
        if (c.made) {
            EXPECT_EQ(info.width, kWidth) << "the recording's own picture";
            EXPECT_FALSE(info.hasAudio) << "the user's sound is not in it";
        }
    }
}

TEST(RecordingSurvival, AKilledRecordingWhoseClaimCameBackWithAnotherInodeTakesItsOwnName) {
    // The disk came back with other inode numbers (a FAT disk mounted again, a copy): the empty
    // file at the claimed name is its claim still, by its name and modification time. The
    // recording takes it, and no empty claim stays for good.
    lumora::test::ScopedFolder movies("Movies");
    ASSERT_NO_FATAL_FAILURE(RecordAndKill(movies.path()));
    const std::string claim = movies.file("Lumora 0000.mov"), copy = movies.file("claim copy");
    struct stat claimed{};
    ASSERT_EQ(stat(claim.c_str(), &claimed), 0);
    ASSERT_TRUE(lumora::test::WriteFile(copy, ""));
    const timespec times[2] = {claimed.st_atim, claimed.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    ASSERT_EQ(rename(copy.c_str(), claim.c_str()), 0);
    Restart next(movies.path());
    EXPECT_EQ(next.recovered, std::vector<QString>{QString::fromStdString(claim)});
    EXPECT_EQ(Files(movies.path()), QStringList{"Lumora 0000.mov"}) << "no empty claim stays";
    EXPECT_TRUE(Notes().empty());
}

TEST(RecordingSurvival, LeftoversWithoutANoteAreFoundWhenTheMoviesFolderIsSet) {
    // What a killed recording of a version that wrote no notes left in the folder the settings
    // remember: the recorder starts on the default folder, then the remembered one is set.
    lumora::test::ScopedFolder remembered("Remembered"), movies("Videos");
    ASSERT_NO_FATAL_FAILURE(RecordAndKill(remembered.path()));
    for (const QString &note : Notes()) std::remove((NotesFolder() + "/" + note.toStdString()).c_str());
    Restart next(movies.path());
    EXPECT_TRUE(next.recovered.empty());
    next.folder->setSandboxBookmarkData(
        USandboxUserFolder::sandboxBookmarkDataWithFolderURL(QUrl::fromLocalFile(QString::fromStdString(remembered.path()))));
    next.controller.waitUntilFlatteningsFinished();
    dispatch_main_queue_drain();
    // Without its note, the empty file at the name it claimed cannot be told from a user's: it
    // stays, and the movie takes a name of its own.
    EXPECT_EQ(next.recovered, std::vector<QString>{QString::fromStdString(remembered.file("Lumora 0001.mov"))});
    ASSERT_EQ(next.controller.messages.size(), 1u);
    EXPECT_EQ(next.controller.messages[0], QStringLiteral("A recording that was cut off has been recovered as \u201cLumora 0001.mov\u201d."));
    EXPECT_EQ(Files(remembered.path()), (QStringList{"Lumora 0000.mov", "Lumora 0001.mov"}));
    EXPECT_EQ(SizeOf(remembered.file("Lumora 0000.mov")), 0);
}

// A note's text naming the movie; with the claim of an empty file there when `claimedFile` is
// given (its inode, moved on by `otherInode` to name another file).
std::string NoteText(const std::string &movie, const std::string &claimedFile = {}, int otherInode = 0,
                     const std::string &referenceFile = {}) {
    std::string claim;
    struct stat info{};
    // The reference file its joining made, as the joining takes it down.
    if (!referenceFile.empty() && stat(referenceFile.c_str(), &info) == 0)
        claim += "<key>referenceDevice</key><integer>" + std::to_string(info.st_dev) + "</integer><key>referenceInode</key><integer>" +
                 std::to_string(info.st_ino) + "</integer>";
    if (!claimedFile.empty() && stat(claimedFile.c_str(), &info) == 0)
        claim += "<key>claimInode</key><integer>" + std::to_string(info.st_ino + otherInode) + "</integer><key>claimTime</key><integer>" +
                std::to_string(int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec) + "</integer>";
    // The folder it was made in, as a recording notes it.
    std::string folder;
    if (stat(std::filesystem::path(movie).parent_path().c_str(), &info) == 0 && S_ISDIR(info.st_mode) && movie.starts_with('/'))
        folder = "<key>folderDevice</key><integer>" + std::to_string(info.st_dev) + "</integer><key>folderInode</key><integer>" +
                 std::to_string(info.st_ino) + "</integer>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>movie</key><string>" + movie +
           "</string>" + claim + folder + "</dict></plist>\n";
}

TEST(RecordingSurvival, ARecoveryKilledWhileItJoinsIsFinishedAtTheNextStart) {
    // The recovery joining a leftover is killed as the joined movie is to take its name, leaving
    // its reference file ("Lumora NNNN.MooV") and the empty claim. A leftover no note names (a
    // version that wrote none) is joined into a name of its own; a noted one into the name its
    // recording claimed. The next start finishes it under that name, and nothing else is left.
    struct Case {
        const char *what;
        bool noted;
        QStringList killed;  // what the kill left
        QString movie;
        QStringList left;
    };
    const Case cases[] = {
        {"a leftover without a note", false,
         {".Lumora 0000.qt.Ab12Cd", "Lumora 0000.mov", "Lumora 0001.MooV", "Lumora 0001.mov"}, "Lumora 0001.mov",
         {"Lumora 0000.mov", "Lumora 0001.mov"}},  // the empty file no note accounts for stays
        {"a noted recording", true, {".Lumora 0000.qt.Ab12Cd", "Lumora 0000.MooV", "Lumora 0000.mov"}, "Lumora 0000.mov",
         {"Lumora 0000.mov"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lumora::test::ScopedFolder movies("Movies");
        ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.qt.Ab12Cd"), RecorderVideo(12)));
        ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0000.mov"), ""));
        if (c.noted) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(NotesFolder())));
            ASSERT_TRUE(lumora::test::WriteFile(NotesFolder() + "/Recording-Ab12Cd.plist",
                                                NoteText(movies.file("Lumora 0000.mov"), movies.file("Lumora 0000.mov"))));
        }
        {
            Process recovery({LUMORA_RECORDING_PROCESS, "restart-held", movies.path()});
            ASSERT_TRUE(recovery.started());
            ASSERT_EQ(recovery.line(60s), "joining");
            recovery.killHard();
            recovery.wait();
        }
        ASSERT_EQ(Files(movies.path()), c.killed);
        Restart next(movies.path());
        EXPECT_EQ(next.recovered, std::vector<QString>{QString::fromStdString(movies.file(c.movie.toStdString()))});
        EXPECT_EQ(next.controller.messages,
                  std::vector<QString>{QStringLiteral("A recording that was cut off has been recovered as \u201c%1\u201d.").arg(c.movie)});
        EXPECT_EQ(Files(movies.path()), c.left);
        EXPECT_TRUE(Notes().empty());
        lumora::qtkit::MovieFileInfo info;
        ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movies.file(c.movie.toStdString()), info), noErr);
        EXPECT_GE(info.videoFrames, 9);
    }
}

TEST(RecordingSurvival, AUsersMovieGivenTheInodeOfAKilledJoiningsReferenceFileStays) {
    // A recovery's joining of a noted recording is killed; its reference file is removed, and a
    // movie of the user's saved at that name is given the same inode number (ext4 gives a freed
    // one at once). The next start leaves the user's movie as it is: the recording is joined
    // under a number of its own.
    const std::string users = RecorderVideo(3);
    lumora::test::ScopedFolder movies("Movies");
    ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.qt.Ab12Cd"), RecorderVideo(12)));
    ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0000.mov"), ""));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(NotesFolder())));
    ASSERT_TRUE(lumora::test::WriteFile(NotesFolder() + "/Recording-Ab12Cd.plist",
                                        NoteText(movies.file("Lumora 0000.mov"), movies.file("Lumora 0000.mov"))));
    {
        Process recovery({LUMORA_RECORDING_PROCESS, "restart-held", movies.path()});
        ASSERT_TRUE(recovery.started());
        ASSERT_EQ(recovery.line(60s), "joining");
        recovery.killHard();
        recovery.wait();
    }
    const std::string reference = movies.file("Lumora 0000.MooV");
    struct stat made{}, saved{};
    ASSERT_EQ(stat(reference.c_str(), &made), 0);
    ASSERT_EQ(unlink(reference.c_str()), 0);
    // Saved until it has the inode: ext4 gives a new file the lowest free inode number of its
    // group, so the files that have other numbers are kept until one has it.
    std::vector<std::string> others;
    std::string saving;
    for (int attempt = 0; attempt < 2000 && saved.st_ino != made.st_ino; ++attempt) {
        if (!saving.empty()) others.push_back(saving);
        saving = movies.file("saving " + std::to_string(attempt));
        ASSERT_TRUE(lumora::test::WriteFile(saving, users));
        ASSERT_EQ(stat(saving.c_str(), &saved), 0);
    }
    for (const std::string &other : others) unlink(other.c_str());
    if (saved.st_ino != made.st_ino) GTEST_SKIP() << "the test folder's file system gives no freed inode number again";
    ASSERT_EQ(rename(saving.c_str(), reference.c_str()), 0);
    Restart next(movies.path());
    EXPECT_EQ(lumora::test::ReadFile(reference), users) << "the user's movie stays as it is";
    EXPECT_EQ(next.recovered, std::vector<QString>{QString::fromStdString(movies.file("Lumora 0001.mov"))});
    EXPECT_EQ(Files(movies.path()), (QStringList{"Lumora 0000.MooV", "Lumora 0001.mov"}));
    EXPECT_TRUE(Notes().empty());
}

TEST(RecordingSurvival, ANotedRecordingTakesOnlyTheFilesThatCarryItsToken) {
    // A note with its recording's token; at its hidden names a video and a sound, each carrying
    // that token or another recording's (a file of a recording on another stick, or copied).
    const QByteArray token = QByteArray(16, 'a'), other = QByteArray(16, 'b');
    const auto mark = [](const QByteArray &carried) { return QRecordingFiles::TokenMark(carried).toStdString(); };
    struct Case {
        const char *name;
        QByteArray video, sound;  // the tokens they carry
        QStringList left;         // besides the movie, when one is made
        bool withSound;
        const char *stranger;     // named, "" for none
    };
    const Case cases[] = {
        {"both its own", token, token, {}, true, ""},
        {"another recording's sound", token, other, {".Lumora 0000.aiff.Ef34Gh"}, false, ".Lumora 0000.aiff.Ef34Gh"},
        {"another recording's video", other, token, {".Lumora 0000.qt.Ab12Cd", "Lumora 0000 sound.aiff"}, false,
         ".Lumora 0000.qt.Ab12Cd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder movies("Movies");
        const std::string movie = movies.file("Lumora 0000.mov");
        ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.qt.Ab12Cd"), RecorderVideo(12, mark(c.video))));
        ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.aiff.Ef34Gh"), lumora::test::AiffBytes(0.4, mark(c.sound))));
        ASSERT_TRUE(lumora::test::WriteFile(movie, ""));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(NotesFolder())));
        std::string note = NoteText(movie, movie);
        note.insert(note.find("</dict>"), "<key>token</key><string>" + token.toHex().toStdString() + "</string>");
        ASSERT_TRUE(lumora::test::WriteFile(NotesFolder() + "/Recording-Ab12Cd.plist", note));
        Restart next(movies.path());
        const bool made = c.video == token;
        EXPECT_EQ(next.recovered, made ? std::vector<QString>{QString::fromStdString(movie)} : std::vector<QString>{});
        QStringList left = c.left;
        if (made) left << "Lumora 0000.mov";
        left.sort();
        EXPECT_EQ(Files(movies.path()), left);
        if (made) {
            lumora::qtkit::MovieFileInfo info;
            ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movie, info), noErr);
            EXPECT_EQ(info.hasAudio, c.withSound);
        }
        if (*c.stranger != 0) {
            const QString named = StrangersMessage({QString::fromStdString(movies.file(c.stranger))});
            EXPECT_NE(std::find(next.controller.messages.begin(), next.controller.messages.end(), named), next.controller.messages.end());
        }
        EXPECT_TRUE(Notes().empty());
    }
}

TEST(RecordingSurvival, ANoteThatCannotBeUsedGoesWithAMessageAndALiveOneStays) {
    const std::string notes = NotesFolder();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(notes)));
    lumora::test::ScopedFolder movies("Videos"), finished("Finished"), empty("Empty"), elsewhere("Elsewhere");
    const auto note = [](const std::string &movie) { return NoteText(movie); };
    ASSERT_TRUE(lumora::test::WriteFile(finished.file("Lumora 0004.mov"), "a finished movie"));
    ASSERT_TRUE(lumora::test::WriteFile(empty.file("Lumora 0002.mov"), ""));
    // A folder a note leads to: an empty file the user made at the name it names, a leftover of
    // another recording and a user's file at the name of a video.
    const std::string header = RecorderVideoHeader();
    ASSERT_FALSE(header.empty());
    const QStringList elsewhereFiles{".Lumora 0008.qt.Ab12Cd", "Lumora 0007.mov", "Lumora 0007.qt", "Lumora 0009.mov"};
    ASSERT_TRUE(lumora::test::WriteFile(elsewhere.file(".Lumora 0008.qt.Ab12Cd"), header));
    ASSERT_TRUE(lumora::test::WriteFile(elsewhere.file("Lumora 0007.mov"), ""));
    ASSERT_TRUE(lumora::test::WriteFile(elsewhere.file("Lumora 0007.qt"), "the user's"));
    ASSERT_TRUE(lumora::test::WriteFile(elsewhere.file("Lumora 0009.mov"), ""));
    struct Case {
        const char *name;
        std::string content;
        QString message;  // "" for none; %1 is the note
    };
    // The note's path is put in for %1 once it is known.
    const auto unreadable = [](const QString &why) {
        return QStringLiteral("A note of a recording that was cut off could not be read and was removed (\u201c%1\u201d: ") + why +
               QStringLiteral(").");
    };
    const Case cases[] = {
        {"no property list", "garbage\x01\x02", unreadable("it is no property list")},
        {"no dictionary", "<plist version=\"1.0\"><string>x</string></plist>", unreadable("it holds no dictionary")},
        {"no movie", "<plist version=\"1.0\"><dict><key>film</key><string>/x/Lumora 0000.mov</string></dict></plist>",
         unreadable("it names no movie")},
        {"a relative path", note("Videos/Lumora 0000.mov"), unreadable(QStringLiteral("\u201cVideos/Lumora 0000.mov\u201d is no recording's movie"))},
        {"not a recording", note("/etc/passwd"), unreadable(QStringLiteral("\u201c/etc/passwd\u201d is no recording's movie"))},
        {"files that are gone", note(movies.file("Lumora 0001.mov")),
         QStringLiteral("A recording that was cut off could not be recovered: nothing of \u201c%1\u201d is left.")
             .arg(QString::fromStdString(movies.file("Lumora 0001.mov")))},
        {"killed before anything was written", NoteText(empty.file("Lumora 0002.mov"), empty.file("Lumora 0002.mov")), {}},
        {"killed after its movie was made", note(finished.file("Lumora 0004.mov")), {}},
        // Its claim went, and the user made an empty file at the name since.
        {"an empty file put at its name since", NoteText(elsewhere.file("Lumora 0009.mov"), elsewhere.file("Lumora 0009.mov"), 1),
         StrangersMessage({QString::fromStdString(elsewhere.file("Lumora 0009.mov"))})},
        {"an empty file at its name, no claim noted", note(elsewhere.file("Lumora 0009.mov")),
         StrangersMessage({QString::fromStdString(elsewhere.file("Lumora 0009.mov"))})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = notes + "/Recording-Ab12Cd.plist";
        ASSERT_TRUE(lumora::test::WriteFile(path, c.content));
        // Beside it: a note a writer left before it was in place, and the note of a recording
        // under way in another process (locked).
        ASSERT_TRUE(lumora::test::WriteFile(notes + "/.Recording-Zz99Yy", note(movies.file("Lumora 0003.mov"))));
        ASSERT_TRUE(lumora::test::WriteFile(notes + "/Recording-Li5eOn.plist", note(movies.file("Lumora 0003.mov"))));
        ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0003.mov"), ""));
        const int live = open((notes + "/Recording-Li5eOn.plist").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(live, 0);
        ASSERT_EQ(flock(live, LOCK_EX), 0);
        Restart next(movies.path());
        close(live);
        EXPECT_TRUE(next.recovered.empty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(next.controller.messages.empty()) << next.controller.messages[0].toStdString();
        } else {
            ASSERT_EQ(next.controller.messages.size(), 1u);
            EXPECT_EQ(next.controller.messages[0], QString(c.message).replace("%1", QString::fromStdString(path)));
        }
        EXPECT_EQ(Notes(), QStringList{"Recording-Li5eOn.plist"}) << "only the live note stays";
        EXPECT_EQ(Files(movies.path()), QStringList{"Lumora 0003.mov"}) << "the live recording's claim stays";
        EXPECT_EQ(Files(elsewhere.path()), elsewhereFiles) << "a note reaches nothing but its own recording's files";
        std::remove((notes + "/Recording-Li5eOn.plist").c_str());
    }
    EXPECT_EQ(Files(empty.path()), QStringList{}) << "the empty claim of a recording that wrote nothing is given back";
    EXPECT_EQ(lumora::test::ReadFile(finished.file("Lumora 0004.mov")), "a finished movie");
}

TEST(RecordingSurvival, ManyUnusableNotesAreToldInOneMessage) {
    const std::string notes = NotesFolder();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(notes)));
    lumora::test::ScopedFolder movies("Videos");
    constexpr int kUnreadable = 6000, kNothingLeft = 4000;
    const auto name = [](int n) {
        std::string code = "Recording-";
        for (int digit = 0; digit < 6; ++digit, n /= 36) code += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
        return code + ".plist";
    };
    for (int n = 0; n < kUnreadable + kNothingLeft; ++n) {
        const std::string movie = movies.file("Lumora " + std::to_string(1000 + n) + ".mov");
        ASSERT_TRUE(lumora::test::WriteFile(notes + "/" + name(n), n < kUnreadable ? std::string("garbage") : NoteText(movie)));
    }
    // Standard error, for the pass: a line for the message, not one for each note.
    std::fflush(stderr);
    const std::string log = movies.file("stderr");
    const int saved = dup(STDERR_FILENO);
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
    auto next = std::make_unique<Restart>(movies.path());
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    const std::string written = lumora::test::ReadFile(log);
    EXPECT_LE(std::count(written.begin(), written.end(), '\n'), 2) << written.substr(0, 2000);
    ASSERT_EQ(next->controller.messages.size(), 1u);
    const QString message = next->controller.messages[0];
    EXPECT_TRUE(message.startsWith(QStringLiteral(
        "10000 notes of recordings that were cut off could not be used and were removed: 6000 could not be read (the first, \u201c")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("\u201d: it is no property list); 4000 named recordings of which nothing is left (the first, \u201c")))
        << message.toStdString();
    EXPECT_TRUE(Notes().isEmpty());
}

TEST(RecordingSurvival, ANoteWhoseFolderIsNotThereWaitsForItAndThatIsSaidOnce) {
    // The recording was made on a disk that is not mounted at the next starts: its folder is not
    // there, an empty mount point is left at its path, or the user put another folder there
    // holding a movie of their own under the recording's name; or the note does not say which
    // folder it was made in (written before notes did) and an empty folder is at its path.
    struct Case {
        const char *name;
        bool folderLeft;
        const char *usersMovie;  // in the folder left, or nullptr
        bool noteSaysNoFolder;
    };
    for (const Case &c : {Case{"no folder", false, nullptr, false}, Case{"an empty mount point", true, nullptr, false},
                          Case{"another folder with the user's movie of the name", true, "Lumora 0000.mov", false},
                          Case{"a note without its folder before an empty folder", true, nullptr, true}}) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder disk("Disk"), movies("Videos");
        const std::string unmounted = disk.path() + "-unmounted";
        ASSERT_NO_FATAL_FAILURE(RecordAndKill(disk.path()));
        ASSERT_EQ(Notes().size(), 1u);
        if (c.noteSaysNoFolder) {
            const std::string note = NotesFolder() + "/" + Notes()[0].toStdString();
            std::string content = lumora::test::ReadFile(note);
            for (const char *key : {"folderDevice", "folderInode"}) {
                const size_t at = content.find(std::string("<key>") + key + "</key>");
                ASSERT_NE(at, std::string::npos) << key;
                content.erase(at, content.find("</integer>", at) + 10 - at);
            }
            ASSERT_TRUE(lumora::test::WriteFile(note, content));
        }
        ASSERT_EQ(rename(disk.path().c_str(), unmounted.c_str()), 0);
        if (c.folderLeft) {
            ASSERT_EQ(mkdir(disk.path().c_str(), 0700), 0);
        }
        if (c.usersMovie != nullptr) {
            ASSERT_TRUE(lumora::test::WriteFile(disk.file(c.usersMovie), "the user's movie"));
        }
        {
            Restart first(movies.path());
            EXPECT_TRUE(first.recovered.empty());
            ASSERT_EQ(first.controller.messages.size(), 1u);
            EXPECT_EQ(first.controller.messages[0],
                      (c.folderLeft ? QStringLiteral("A recording that was cut off cannot be recovered yet: the folder at \u201c%1\u201d "
                                                     "holds nothing of it, and may not be the one it was made in (a disk not "
                                                     "mounted?). It will be recovered at a later start, once its folder is back.")
                                    : QStringLiteral("A recording that was cut off cannot be recovered yet: its folder \u201c%1\u201d is "
                                                     "not there. It will be recovered at a later start, once the folder is back."))
                          .arg(QString::fromStdString(disk.path())));
            EXPECT_EQ(Notes().size(), 1u) << "the note stays";
        }
        {
            Restart again(movies.path());
            EXPECT_TRUE(again.recovered.empty());
            EXPECT_TRUE(again.controller.messages.empty()) << "said once";
            EXPECT_EQ(Notes().size(), 1u);
        }
        if (c.usersMovie != nullptr) {
            EXPECT_EQ(lumora::test::ReadFile(disk.file(c.usersMovie)), "the user's movie");
            ASSERT_EQ(unlink(disk.file(c.usersMovie).c_str()), 0);
        }
        if (c.folderLeft) {
            ASSERT_EQ(rmdir(disk.path().c_str()), 0);
        }
        ASSERT_EQ(rename(unmounted.c_str(), disk.path().c_str()), 0);
        Restart back(movies.path());
        EXPECT_EQ(back.recovered, std::vector<QString>{QString::fromStdString(disk.file("Lumora 0000.mov"))});
        EXPECT_EQ(Files(disk.path()), QStringList{"Lumora 0000.mov"});
        EXPECT_TRUE(Notes().empty());
    }
}

TEST(RecordingSurvival, AnotherStickAtTheSameMountPointIsNotTakenForTheRecordingsFolder) {
    // A recording cut off on a FAT or exFAT stick; another stick is mounted at the same path
    // (through FUSE: the same device number, and the root's inode 1). Its note waits, the user
    // told, and the recording comes back under its own number once its own stick is back.
    lumora::test::ScopedFolder place("media");
    const std::string stick = place.file("stick");
    ASSERT_EQ(mkdir(stick.c_str(), 0700), 0);
    for (const lumora::test::FatKind &kind : lumora::test::kFatKinds) {
        SCOPED_TRACE(kind.name);
        lumora::test::FatFolder own(kind, 64, false, stick);
        if (own.noDevice()) GTEST_SKIP() << own.whyNot();
        ASSERT_TRUE(own.mounted()) << own.whyNot();
        const std::string movie = own.file("Lumora 0000.mov");
        ASSERT_TRUE(lumora::test::WriteFile(own.file(".Lumora 0000.qt.Ab12Cd"), RecorderVideo(12)));
        ASSERT_TRUE(lumora::test::WriteFile(movie, ""));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(NotesFolder())));
        ASSERT_TRUE(lumora::test::WriteFile(NotesFolder() + "/Recording-Ab12Cd.plist", NoteText(movie, movie)));
        struct stat ownRoot{}, otherRoot{};
        ASSERT_EQ(stat(stick.c_str(), &ownRoot), 0);
        own.unmount();
        {
            lumora::test::FatFolder other(kind, 64, false, stick);
            ASSERT_TRUE(other.mounted()) << other.whyNot();
            ASSERT_EQ(stat(stick.c_str(), &otherRoot), 0);
            EXPECT_TRUE(ownRoot.st_dev == otherRoot.st_dev && ownRoot.st_ino == otherRoot.st_ino)
                << "the other stick's root has the identity of the first's";
            Restart next(stick);
            EXPECT_TRUE(next.recovered.empty());
            ASSERT_EQ(next.controller.messages.size(), 1u);
            EXPECT_TRUE(next.controller.messages[0].startsWith(QStringLiteral("A recording that was cut off cannot be recovered yet")))
                << next.controller.messages[0].toStdString();
            EXPECT_EQ(Notes().size(), 1u) << "the note waits";
            EXPECT_TRUE(Files(stick).isEmpty());
        }
        ASSERT_TRUE(own.mount()) << own.whyNot();
        Restart back(stick);
        EXPECT_EQ(back.recovered, std::vector<QString>{QString::fromStdString(movie)});
        EXPECT_EQ(Files(stick), QStringList{"Lumora 0000.mov"});
        EXPECT_TRUE(Notes().isEmpty());
        for (const QString &note : Notes()) unlink((NotesFolder() + "/" + note.toStdString()).c_str());
    }
}

TEST(RecordingSurvival, NotesWaitingForTheirFoldersAreAllCountedAndMarkedOnlyOnceTheUserIsTold) {
    // Three recordings made on two disks that are not mounted at the next starts.
    lumora::test::ScopedFolder movies("Videos"), disks("Disks");
    const std::string first = disks.file("first"), second = disks.file("second");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(NotesFolder())));
    const std::vector<std::string> notes{NotesFolder() + "/Recording-Wait01.plist", NotesFolder() + "/Recording-Wait02.plist",
                                         NotesFolder() + "/Recording-Wait03.plist"};
    ASSERT_TRUE(lumora::test::WriteFile(notes[0], NoteText(first + "/Lumora 0000.mov")));
    ASSERT_TRUE(lumora::test::WriteFile(notes[1], NoteText(first + "/Lumora 0001.mov")));
    ASSERT_TRUE(lumora::test::WriteFile(notes[2], NoteText(second + "/Lumora 0000.mov")));
    // The notes marked waiting (by their name or by what they say).
    const auto marked = [] {
        int count = 0;
        for (const QString &name : Notes()) {
            const std::string note = NotesFolder() + "/" + name.toStdString();
            count += name.contains(QLatin1String(".waiting.")) || lumora::test::ReadFile(note).find("<key>waiting</key>") != std::string::npos;
        }
        return count;
    };
    {
        // A start quit before its message could be shown.
        std::unique_ptr<USandboxUserFolder> folder(
            USandboxUserFolder::sandboxPrefsFolderWithFolderURL(QUrl::fromLocalFile(QString::fromStdString(movies.path()))));
        RecoveringController quitting;
        quitting.outletMoviesFolder = folder.get();
        quitting.awakeFromNib();
        quitting.waitUntilFlatteningsFinished();
    }
    dispatch_main_queue_drain();
    EXPECT_EQ(marked(), 0) << "the user was not told of them";
    {
        Restart next(movies.path());
        ASSERT_EQ(next.controller.messages.size(), 1u);
        const QString message = next.controller.messages[0];
        EXPECT_TRUE(message.startsWith(QStringLiteral("3 recordings that were cut off cannot be recovered yet: 2 of their folders (the first, \u201c")))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("\u201d) are not there. They will be recovered at a later start, once the folders are back.")))
            << message.toStdString();
    }
    EXPECT_EQ(marked(), 3);
    Restart again(movies.path());
    EXPECT_TRUE(again.controller.messages.empty()) << "said once";
    EXPECT_EQ(Notes().size(), 3);
}

// A grey frame of the size.
CGImageRef GreyFrame(int width, int height) {
    auto *bytes = new std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 0x80);
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        bytes, bytes->data(), bytes->size(), [](void *info, const void *, size_t) { delete static_cast<std::vector<uint8_t> *>(info); });
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(size_t(width), size_t(height), 8, 32, size_t(width) * 4, space,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider, nullptr, false,
                                     kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}

TEST(RecordingSurvival, ARecordingsJoiningNeverWaitsBehindTheStartsRecovery) {
    // The start's recovery is held, once it holds a cut-off recording's video for its joining,
    // until a recording made meanwhile has been joined into its movie.
    lumora::test::ScopedFolder movies("Movies");
    ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.qt.Ab12Cd"), RecorderVideo(12)));
    std::atomic<bool> joined{false};
    bool joinedWhileHeld = false;
    gAfterLock = [&](const std::string &) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!joined && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        joinedWhileHeld = joined;
    };
    gLockedName = "/.Lumora 0000.qt.";
    gLocksToPass = 1;
    gArmed = true;
    std::unique_ptr<USandboxUserFolder> folder(
        USandboxUserFolder::sandboxPrefsFolderWithFolderURL(QUrl::fromLocalFile(QString::fromStdString(movies.path()))));
    QStillFrameMovieRecorder frames;
    RecoveringController controller;
    controller.outletMoviesFolder = folder.get();
    controller.outletStillFrameRecorder = &frames;
    QString made;
    std::vector<QString> recovered;
    QObject::connect(&controller, &QMovieRecorderController::recordingFinished, [&](const QString &movie, bool succeeded) {
        made = movie;
        joined = succeeded;
    });
    QObject::connect(&controller, &QMovieRecorderController::recordingRecovered,
                     [&](const QString &movie) { recovered.push_back(movie); });
    controller.awakeFromNib();
    controller.startRecording();
    controller.waitUntilStarted();
    ASSERT_TRUE(controller.isRecording());
    for (int n = 0; n < 10; ++n) {
        CGImageRef image = GreyFrame(64, 48);
        controller.addFrameImageRef(image, 1.0 / 30.0, uint64_t(n) * 33'333'333);
        CGImageRelease(image);
    }
    controller.stopRecording();
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!joined && std::chrono::steady_clock::now() < deadline) {
        dispatch_main_queue_drain();
        std::this_thread::sleep_for(5ms);
    }
    controller.waitUntilFlatteningsFinished();
    dispatch_main_queue_drain();
    gArmed = false;
    EXPECT_TRUE(joinedWhileHeld) << "the recording was joined while the recovery was held";
    EXPECT_EQ(made, QString::fromStdString(movies.file("Lumora 0001.mov")));
    EXPECT_EQ(recovered, std::vector<QString>{QString::fromStdString(movies.file("Lumora 0002.mov"))});
}

TEST(RecordingSurvival, FilesUnderARecordingsNamesThatNoRecordingWroteAreLeftAsTheyAre) {
    const std::string text = "the user's notes\n", png = PngBytes(), tagged = TaggedAiff();
    ASSERT_FALSE(png.empty());
    ASSERT_NE(tagged.find("ID3 "), std::string::npos);
    struct Case {
        const char *name;
        std::vector<File> files;
        QStringList strangers;  // named in the message
        QStringList left;       // the folder's files after the start
        QString before;         // a message before it, "" for none
    };
    const Case cases[] = {
        {"a text as a video beside an empty movie name", {{"Lumora 0004.qt", text}, {"Lumora 0004.mov", ""}}, {"Lumora 0004.qt"},
         {"Lumora 0004.mov", "Lumora 0004.qt"}, {}},
        {"a picture as a video beside an empty movie name", {{"Lumora 0005.qt", png}, {"Lumora 0005.mov", ""}}, {"Lumora 0005.qt"},
         {"Lumora 0005.mov", "Lumora 0005.qt"}, {}},
        {"a text as a hidden sound", {{".Lumora 0010.aiff.Ab12Cd", text}}, {".Lumora 0010.aiff.Ab12Cd"}, {".Lumora 0010.aiff.Ab12Cd"}, {}},
        {"a picture as a hidden sound", {{".Lumora 0011.aiff.Ab12Cd", png}}, {".Lumora 0011.aiff.Ab12Cd"}, {".Lumora 0011.aiff.Ab12Cd"}, {}},
        {"a picture as a hidden video", {{".Lumora 0013.qt.Ab12Cd", png}, {"Lumora 0013.mov", ""}}, {".Lumora 0013.qt.Ab12Cd"},
         {".Lumora 0013.qt.Ab12Cd", "Lumora 0013.mov"}, {}},
        {"a text as the video of a recorded sound",
         {{".Lumora 0012.qt.Ab12Cd", text}, {".Lumora 0012.aiff.Ef34Gh", lumora::test::AiffBytes(1.5)}},
         {".Lumora 0012.qt.Ab12Cd"},
         {".Lumora 0012.qt.Ab12Cd", "Lumora 0012 sound.aiff"},
         "A recording that was cut off had no picture left to recover; its sound is kept in \u201cLumora 0012 sound.aiff\u201d."},
        {"a text as the sound of a recorded video", {{".Lumora 0014.qt.Ab12Cd", RecorderVideoHeader()}, {"Lumora 0014.aiff", text}},
         {"Lumora 0014.aiff"}, {"Lumora 0014.aiff"}, {}},
        {"a tagged sound as a hidden sound", {{".Lumora 0016.aiff.Ab12Cd", tagged}}, {".Lumora 0016.aiff.Ab12Cd"},
         {".Lumora 0016.aiff.Ab12Cd"}, {}},
        {"a tagged sound beside a recorded video",
         {{".Lumora 0017.qt.Ab12Cd", RecorderVideoHeader()}, {".Lumora 0017.aiff.Ab12Cd", tagged}},
         {".Lumora 0017.aiff.Ab12Cd"},
         {".Lumora 0017.aiff.Ab12Cd"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder movies("Videos");
        for (const File &file : c.files) ASSERT_TRUE(lumora::test::WriteFile(movies.file(file.name), file.content));
        Restart next(movies.path());
        EXPECT_TRUE(next.recovered.empty());
        EXPECT_EQ(Files(movies.path()), c.left);
        for (const File &file : c.files) {
            if (c.strangers.contains(QString::fromStdString(file.name))) {
                EXPECT_EQ(lumora::test::ReadFile(movies.file(file.name)), file.content) << file.name;
            }
        }
        QStringList paths;
        for (const QString &stranger : c.strangers) paths << QString::fromStdString(movies.file(stranger.toStdString()));
        std::vector<QString> expected;
        if (!c.before.isEmpty()) expected.push_back(c.before);
        expected.push_back(StrangersMessage(paths));
        EXPECT_EQ(next.controller.messages, expected);
    }
}

TEST(RecordingSurvival, OnlyTheFileJudgedIsJoinedRenamedOrRemoved) {
    // Another program puts a user's sound at the name of a leftover's file once the recovery has
    // judged that file and holds it for its joining (the second lock on it: the search judged it
    // first). The user's file stays as it is, where it was put.
    const std::string video = RecorderVideo(12), users = MadeByFfmpeg(
        "-f lavfi -i sine=frequency=440:duration=1:sample_rate=8000 -c:a pcm_s16be -f aiff");
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(users.empty());
    struct Case {
        const char *name;
        std::vector<File> files;
        std::string swapped;  // the file the user's sound takes the place of
    };
    const Case cases[] = {
        {"the video", {{".Lumora 0000.qt.Ab12Cd", video}}, ".Lumora 0000.qt.Ab12Cd"},
        {"the sound beside its video",
         {{".Lumora 0000.qt.Ab12Cd", video}, {".Lumora 0000.aiff.Ef34Gh", lumora::test::AiffBytes(0.4)}},
         ".Lumora 0000.aiff.Ef34Gh"},
        {"a sound alone", {{".Lumora 0000.aiff.Ef34Gh", lumora::test::AiffBytes(0.4)}}, ".Lumora 0000.aiff.Ef34Gh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder movies("Movies");
        for (const File &file : c.files) ASSERT_TRUE(lumora::test::WriteFile(movies.file(file.name), file.content));
        const std::string target = movies.file(c.swapped);
        bool swapped = false;
        gAfterLock = [&](const std::string &) {
            const std::string put = movies.file("put");
            swapped = lumora::test::WriteFile(put, users) && rename(put.c_str(), target.c_str()) == 0;
        };
        gLockedName = "/" + c.swapped;
        gLocksToPass = 1;
        gArmed = true;
        Restart next(movies.path());
        gArmed = false;
        ASSERT_TRUE(swapped);
        EXPECT_EQ(lumora::test::ReadFile(target), users) << "the user's file is where it was put, as it was";
        // What was judged is what is joined: the recorder's sound, not the user's 1 s.
        for (const QString &movie : next.recovered) {
            lumora::qtkit::MovieFileInfo info;
            ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movie.toStdString(), info), noErr);
            if (info.hasAudio) {
                EXPECT_NEAR(info.audioSeconds, 0.4, 0.05) << movie.toStdString();
            }
        }
        for (const QString &name : Files(movies.path())) {
            if (name.toStdString() != c.swapped) {
                EXPECT_NE(lumora::test::ReadFile(movies.file(name.toStdString())), users) << name.toStdString();
            }
        }
    }
}

TEST(RecordingSurvival, AFileSwappedInRightBeforeItIsRemovedOrRenamedIsLeftWhereItWasPut) {
    // The last look at the name is behind the recovery when the user's sound is put there: the
    // file moved is looked at after the move, and put back when it is not the one judged; beside
    // its name when another file was put there too before it is moved back.
    const std::string users = MadeByFfmpeg("-f lavfi -i sine=frequency=440:duration=1:sample_rate=8000 -c:a pcm_s16be -f aiff");
    ASSERT_FALSE(users.empty());
    struct Case {
        const char *name;
        std::string sound;  // at ".Lumora 0000.aiff.Ef34Gh", alone
        const char *movedFrom;  // the name the user's file is moved back from, when another takes its name first
    };
    for (const Case &c : {Case{"a sound with nothing to hear, removed", lumora::test::AiffBytes(0.0), nullptr},
                          Case{"a sound alone, shown under a visible name", lumora::test::AiffBytes(0.4), nullptr},
                          Case{"removed, its name taken again", lumora::test::AiffBytes(0.0), "/.lumora-removing."},
                          Case{"shown, its name taken again", lumora::test::AiffBytes(0.4), "/Lumora 0000 sound.aiff"}}) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder movies("Movies");
        const std::string target = movies.file(".Lumora 0000.aiff.Ef34Gh");
        ASSERT_TRUE(lumora::test::WriteFile(target, c.sound));
        bool swapped = false, takenAgain = false;
        static const auto realRename = Real<int (*)(const char *, const char *)>("rename");
        gBeforeAct = [&] {
            const std::string put = movies.file("put");
            if (swapped) {
                takenAgain = lumora::test::WriteFile(put, "again") && realRename(put.c_str(), target.c_str()) == 0;
                return;
            }
            swapped = lumora::test::WriteFile(put, users) && realRename(put.c_str(), target.c_str()) == 0;
            if (c.movedFrom != nullptr) {
                gActedName = c.movedFrom;
                gActArmed = true;
            }
        };
        gActedName = "/.Lumora 0000.aiff.Ef34Gh";
        gActArmed = true;
        Restart next(movies.path());
        gActArmed = false;
        ASSERT_TRUE(swapped);
        ASSERT_EQ(takenAgain, c.movedFrom != nullptr);
        const std::string usersAt = takenAgain ? target + " 2" : target;
        EXPECT_EQ(lumora::test::ReadFile(usersAt), users) << "the user's file is where it was put, as it was, or beside it";
        EXPECT_EQ(Files(movies.path()), takenAgain ? (QStringList{".Lumora 0000.aiff.Ef34Gh", ".Lumora 0000.aiff.Ef34Gh 2"})
                                                   : QStringList{".Lumora 0000.aiff.Ef34Gh"});
        for (const QString &message : next.controller.messages) EXPECT_FALSE(message.contains("sound is kept")) << message.toStdString();
    }
}

// A racer of the test's own: it watches the folder (inotify) and, the first time a file whose
// name begins with `prefix` is opened, moves that file aside ("<name> aside") and puts the
// user's file `users` at its name.
class Racer {
public:
    Racer(const std::string &folder, const std::string &prefix, const std::string &users)
        : mFolder(folder), mPrefix(prefix), mUsers(users), mInotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (mInotify >= 0 && inotify_add_watch(mInotify, folder.c_str(), IN_OPEN) >= 0) mThread = std::thread([this] { run(); });
    }
    ~Racer() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
        if (mInotify >= 0) close(mInotify);
    }
    bool watching() const { return mThread.joinable(); }
    // Waits until it has swapped (a while at most); whether it has.
    bool waitForSwap() const {
        for (int wait = 0; wait < 500 && !mSwapped; ++wait) std::this_thread::sleep_for(10ms);
        return mSwapped;
    }
    bool swapped() const { return mSwapped; }
    std::string swappedName() const { return mName; }

private:
    void run() {
        alignas(inotify_event) char events[4096];
        while (!mStop && !mSwapped) {
            pollfd fd{mInotify, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) continue;
            const ssize_t got = read(mInotify, events, sizeof events);
            for (ssize_t at = 0; got > 0 && at < got && !mSwapped;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len == 0 || !std::string_view(event->name).starts_with(mPrefix)) continue;
                const std::string name = event->name, path = mFolder + "/" + name;
                if (rename(path.c_str(), (path + " aside").c_str()) == 0 && rename(mUsers.c_str(), path.c_str()) == 0) {
                    mName = name;
                    mSwapped = true;
                }
            }
        }
    }
    std::string mFolder, mPrefix, mUsers, mName;
    int mInotify;
    std::atomic<bool> mStop{false}, mSwapped{false};
    std::thread mThread;
};

TEST(RecordingSurvival, AUsersFileSwappedInAtAHiddenNameRightBeforeTheRecoveryIsLeftAsItIs) {
    // A recording with sound killed, on a folder of the disk and on FAT sticks. When the start's
    // recovery opens the recording's hidden sound (or video) to judge it, a racer swaps a user's
    // AIFF (or a movie an earlier recording made) in at its name; the recovery is held after its
    // first judgement until the racer has swapped. The user's file is no file of this recording:
    // it is left at the hidden name as it was, and named.
    const std::string usersSound = UsersSound(), usersMovie = RecorderVideo(12);
    ASSERT_FALSE(usersSound.empty() || usersMovie.empty());
    struct Swap {
        const char *name;
        std::string prefix;  // of the hidden name swapped
        const std::string &users;
    };
    const Swap swaps[] = {{"a user's sound", ".Lumora 0000.aiff.", usersSound}, {"a user's movie", ".Lumora 0000.qt.", usersMovie}};
    const auto race = [&](const std::string &folder) {
        for (const Swap &swap : swaps) {
            SCOPED_TRACE(swap.name);
            for (const QString &name : Files(folder)) std::remove((folder + "/" + name.toStdString()).c_str());
            ASSERT_NO_FATAL_FAILURE(RecordAndKill(folder, "record-sound"));
            ASSERT_FALSE(HiddenSound(folder).empty());
            const std::string users = folder + "/users";
            ASSERT_TRUE(lumora::test::WriteFile(users, swap.users));
            Racer racer(folder, swap.prefix, users);
            ASSERT_TRUE(racer.watching());
            gAfterLock = [&](const std::string &) { racer.waitForSwap(); };
            gLockedName = "/" + swap.prefix;
            gLocksToPass = 0;
            gArmed = true;
            Restart next(folder);
            gArmed = false;
            ASSERT_TRUE(racer.swapped());
            const std::string at = folder + "/" + racer.swappedName();
            EXPECT_TRUE(lumora::test::ReadFile(at) == swap.users) << "the user's file is where it was put, as it was";
            const QString named = StrangersMessage({QString::fromStdString(at)});
            EXPECT_TRUE(std::find(next.controller.messages.begin(), next.controller.messages.end(), named) !=
                        next.controller.messages.end())
                << "the user's file is named";
            for (const QString &movie : next.recovered) {
                lumora::qtkit::MovieFileInfo info;
                ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movie.toStdString(), info), noErr);
                EXPECT_NE(info.width, 64) << "the user's movie is not in it";
                if (info.hasAudio) {
                    lumora::test::Sound sound;
                    ASSERT_TRUE(lumora::test::ReadSound(movie.toStdString(), sound));
                    EXPECT_NE(sound.rate, 8000) << "the user's sound is not in it";
                }
            }
            for (const QString &note : Notes()) unlink((NotesFolder() + "/" + note.toStdString()).c_str());
        }
    };
    {
        SCOPED_TRACE("a folder of the disk");
        lumora::test::ScopedFolder movies("Movies");
        race(movies.path());
    }
    for (const lumora::test::FatKind &kind : lumora::test::kFatKinds) {
        SCOPED_TRACE(kind.name);
        lumora::test::FatFolder fat(kind, 96);
        if (fat.noDevice()) GTEST_SKIP() << fat.whyNot();
        ASSERT_TRUE(fat.mounted()) << fat.whyNot();
        race(fat.path());
    }
}

TEST(RecordingSurvival, ASoundLinkedUnderAnotherNameOrWithBytesAfterItsFormIsNoRecordersSound) {
    // A user's sound with a tag after its form (as an MP3's ID3v1 tag is appended, or an 'ID3 '
    // chunk after the form) or a chunk no recorder writes inside it, hard-linked at a hidden
    // recorder name, or there alone, or at a
    // finished sound's name beside a recording's video.
    const std::string tagged = lumora::test::AiffBytes(0.4) + "TAG" + std::string(125, 'x');
    const std::string tagChunk = std::string("ID3 \0\0\0\x0b", 8) + std::string(11, 'y') + '\0';
    const std::string chunkTagged = lumora::test::AiffBytes(0.4) + tagChunk;
    // Chunks no recorder writes inside the form, before the sound: a tag, another program's
    // application chunk.
    std::string tagInside = lumora::test::AiffBytes(0.4);
    tagInside.insert(38, tagChunk);  // right after 'COMM'
    for (int i = 0; i < 4; ++i) tagInside[4 + i] = char((tagInside.size() - 8) >> (24 - 8 * i));
    const std::string otherApplication = lumora::test::AiffBytes(0.4, "othr" + std::string(16, 'z'));
    struct Case {
        const char *name;
        const char *linked;  // the user's file linked here too, or nullptr
        std::vector<File> files;
        std::string stranger;
    };
    const Case cases[] = {
        {"a plain sound linked at a hidden sound name", ".Lumora 0018.aiff.Ab12Cd", {{"mine.aiff", lumora::test::AiffBytes(0.4)}},
         ".Lumora 0018.aiff.Ab12Cd"},
        {"a tagged sound linked at a hidden sound name", ".Lumora 0019.aiff.Ab12Cd", {{"mine.aiff", tagged}}, ".Lumora 0019.aiff.Ab12Cd"},
        {"a tagged sound alone at a hidden sound name", nullptr, {{".Lumora 0021.aiff.Ab12Cd", tagged}}, ".Lumora 0021.aiff.Ab12Cd"},
        {"a sound with a tag chunk after its form at a hidden sound name", nullptr, {{".Lumora 0022.aiff.Ab12Cd", chunkTagged}},
         ".Lumora 0022.aiff.Ab12Cd"},
        {"a sound with a tag chunk inside its form at a hidden sound name", nullptr, {{".Lumora 0023.aiff.Ab12Cd", tagInside}},
         ".Lumora 0023.aiff.Ab12Cd"},
        {"a sound with another program's application chunk at a hidden sound name", nullptr,
         {{".Lumora 0024.aiff.Ab12Cd", otherApplication}}, ".Lumora 0024.aiff.Ab12Cd"},
        {"a tagged sound as the finished sound of a recorded video", nullptr,
         {{".Lumora 0020.qt.Ab12Cd", RecorderVideoHeader()}, {"Lumora 0020.aiff", tagged}}, "Lumora 0020.aiff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder movies("Videos");
        for (const File &file : c.files) ASSERT_TRUE(lumora::test::WriteFile(movies.file(file.name), file.content));
        if (c.linked != nullptr) {
            ASSERT_EQ(::link(movies.file("mine.aiff").c_str(), movies.file(c.linked).c_str()), 0);
        }
        const std::string before = lumora::test::ReadFile(movies.file(c.stranger));
        Restart next(movies.path());
        EXPECT_TRUE(next.recovered.empty());
        EXPECT_EQ(lumora::test::ReadFile(movies.file(c.stranger)), before) << "not rewritten";
        EXPECT_EQ(next.controller.messages,
                  std::vector<QString>{StrangersMessage({QString::fromStdString(movies.file(c.stranger))})});
    }
}

TEST(RecordingSurvival, ARecoveredMovieTakesANumberNoneOfWhoseNamesHoldsAFile) {
    // A cut-off recording's video beside the empty file of its claim, and files at the names of
    // joinings' reference files: a user's QuickTime movie, a user's text, and what a joining of
    // the recording itself cut off half-way left (a QuickTime movie without its end).
    const std::string video = RecorderVideo(12), text = "the user's notes\n";
    const std::string quickTime = MadeByFfmpeg("-f lavfi -i testsrc=duration=0.3:size=32x24:rate=10 -f mov");
    ASSERT_FALSE(video.empty());
    ASSERT_EQ(quickTime.substr(4, 8), "ftypqt  ");
    const std::string cutOffJoining = quickTime.substr(0, quickTime.size() / 2);
    struct Case {
        const char *name;
        bool noted;  // the note of the recording says the empty file is its claim
        std::string referenceName, reference;
        QStringList left;
        QString movie;
        bool stranger;  // the reference file is named as a file no recording wrote
        bool itsJoinings = false;  // the note took the reference file down as its joining's
    };
    const Case cases[] = {
        {"a user's movie at the next number's reference name", false, "Lumora 0001.MooV", quickTime,
         {"Lumora 0000.mov", "Lumora 0001.MooV", "Lumora 0002.mov"}, "Lumora 0002.mov", false},
        {"a user's text at the next number's reference name", false, "Lumora 0001.MooV", text,
         {"Lumora 0000.mov", "Lumora 0001.MooV", "Lumora 0002.mov"}, "Lumora 0002.mov", false},
        {"a user's text at its own reference name", true, "Lumora 0000.MooV", text, {"Lumora 0000.MooV", "Lumora 0001.mov"},
         "Lumora 0001.mov", true},
        {"a user's movie at its own reference name", true, "Lumora 0000.MooV", quickTime, {"Lumora 0000.MooV", "Lumora 0001.mov"},
         "Lumora 0001.mov", true},
        {"its own joining cut off", true, "Lumora 0000.MooV", cutOffJoining, {"Lumora 0000.mov"}, "Lumora 0000.mov", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder movies("Movies");
        ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.qt.Ab12Cd"), video));
        ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0000.mov"), ""));
        ASSERT_TRUE(lumora::test::WriteFile(movies.file(c.referenceName), c.reference));
        if (c.noted) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(NotesFolder())));
            ASSERT_TRUE(lumora::test::WriteFile(NotesFolder() + "/Recording-Ab12Cd.plist",
                                                NoteText(movies.file("Lumora 0000.mov"), movies.file("Lumora 0000.mov"), 0,
                                                         c.itsJoinings ? movies.file(c.referenceName) : std::string())));
        }
        Restart next(movies.path());
        EXPECT_EQ(next.recovered, std::vector<QString>{QString::fromStdString(movies.file(c.movie.toStdString()))});
        EXPECT_EQ(Files(movies.path()), c.left);
        if (c.left.contains(QString::fromStdString(c.referenceName))) {
            EXPECT_EQ(lumora::test::ReadFile(movies.file(c.referenceName)), c.reference) << "left as it was";
        }
        std::vector<QString> messages{QStringLiteral("A recording that was cut off has been recovered as \u201c%1\u201d.").arg(c.movie)};
        if (c.stranger) messages.push_back(StrangersMessage({QString::fromStdString(movies.file(c.referenceName))}));
        EXPECT_EQ(next.controller.messages, messages);
        EXPECT_TRUE(Notes().empty());
        lumora::qtkit::MovieFileInfo info;
        EXPECT_EQ(lumora::qtkit::GetMovieFileInfo(movies.file(c.movie.toStdString()), info), noErr);
        EXPECT_GE(info.videoFrames, 9);
    }
}

TEST(RecordingSurvival, AKilledRecordingWhoseReferenceNameHoldsAUsersFileTakesANumberOfItsOwn) {
    lumora::test::ScopedFolder movies("Movies");
    ASSERT_NO_FATAL_FAILURE(RecordAndKill(movies.path()));
    ASSERT_EQ(Notes().size(), 1) << "its note says the empty movie name is its claim";
    const std::string text = "the user's notes\n";
    ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0000.MooV"), text));
    Restart next(movies.path());
    EXPECT_EQ(next.recovered, std::vector<QString>{QString::fromStdString(movies.file("Lumora 0001.mov"))});
    EXPECT_EQ(next.controller.messages,
              (std::vector<QString>{QStringLiteral("A recording that was cut off has been recovered as \u201cLumora 0001.mov\u201d."),
                                    StrangersMessage({QString::fromStdString(movies.file("Lumora 0000.MooV"))})}));
    EXPECT_EQ(Files(movies.path()), (QStringList{"Lumora 0000.MooV", "Lumora 0001.mov"})) << "its claim went with it";
    EXPECT_EQ(lumora::test::ReadFile(movies.file("Lumora 0000.MooV")), text);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(NumberAt(movies.file("Lumora 0001.mov"), 0), 0);
}

TEST(RecordingSurvival, ASoundWhosePictureHeldNothingIsKeptUnderAVisibleName) {
    // Killed before the video's first fragment, and before the sound's header was brought up
    // to date: it counts no frames, though a second and a half of sound follows it.
    const std::string header = lumora::test::AiffBytes(0);
    const std::string whole = lumora::test::AiffBytes(1.5);
    struct Case {
        const char *name;
        std::string sound;
        QStringList left;
        double seconds;  // of the sound kept; 0: none is kept
    };
    const Case cases[] = {
        {"cut", header + whole.substr(header.size()), {"Lumora 0000 sound.aiff"}, 1.5},
        {"complete", whole, {"Lumora 0000 sound.aiff"}, 1.5},
        {"silent", header, {}, 0.0},
        {"taken name", whole, {"Lumora 0000 sound 2.aiff", "Lumora 0000 sound.aiff"}, 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder movies("Movies");
        ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.qt.Ab12Cd"), RecorderVideoHeader()));
        ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.aiff.Ef34Gh"), c.sound));
        if (c.left.size() > 1) {
            ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0000 sound.aiff"), "the user's"));
        }
        Restart next(movies.path());
        EXPECT_TRUE(next.recovered.empty());
        EXPECT_EQ(Files(movies.path()), c.left);
        if (c.seconds == 0.0) {
            EXPECT_TRUE(next.controller.messages.empty());
            continue;
        }
        const std::string kept = movies.file(c.left[0].toStdString());
        ASSERT_EQ(next.controller.messages.size(), 1u);
        EXPECT_EQ(next.controller.messages[0],
                  QStringLiteral("A recording that was cut off had no picture left to recover; its sound is kept in \u201c%1\u201d.")
                      .arg(c.left[0]))
            << "the file in the movies folder, by its name";
        lumora::test::Sound sound;
        ASSERT_TRUE(lumora::test::ReadSound(kept, sound));
        EXPECT_EQ(sound.samples.size(), size_t(1.5 * 8000));
    }
}

TEST(RecordingSurvival, LeftoversWithNothingPlayableGoAndEmptyMovieNamesNoNoteAccountsForStay) {
    lumora::test::ScopedFolder movies("Movies");
    // Killed before its first fragment: a header without frames. Empty movie names of an hour
    // ago and of now, which no note says are a recording's claim (a user's, or a recording's
    // about to begin), and a user's movie.
    ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.qt.Ab12Cd"), RecorderVideoHeader()));
    ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0000.mov"), ""));
    ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0001.mov"), ""));
    ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0002.mov"), ""));
    ASSERT_TRUE(lumora::test::WriteFile(movies.file("Lumora 0003.mov"), "the user's"));
    const std::string old = movies.file("Lumora 0001.mov");
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), hourAgo, 0), 0);
    Restart next(movies.path());
    EXPECT_TRUE(next.recovered.empty());
    EXPECT_TRUE(next.controller.messages.empty());
    EXPECT_EQ(Files(movies.path()), (QStringList{"Lumora 0000.mov", "Lumora 0001.mov", "Lumora 0002.mov", "Lumora 0003.mov"}));
}

TEST(RecordingSurvival, AFullDiskStopsTheRecordingKeepsWhatItHasAndSaysSo) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "user namespaces are not available here: no private tmpfs can be mounted";
    lumora::test::ScopedFolder disk("disk"), kept("kept");
    // 20 MB: two fragments of noise frames fit, the third does not; nor does a second copy of
    // the movie, so the sound-joining copy fails too.
    const std::string script =
        "mount -t tmpfs -o size=20m tmpfs \"$1\" || exit 9; \"$2\" fill \"$1\"; status=$?; cp -a \"$1\"/. \"$3\"/; exit $status";
    Process recording({"unshare", "-rm", "sh", "-c", script, "sh", disk.path(), LUMORA_RECORDING_PROCESS, kept.path()});
    ASSERT_TRUE(recording.started());
    ASSERT_EQ(recording.line(60s), "recording");
    std::vector<std::string> lines;
    for (std::string line = recording.line(90s); !line.empty(); line = recording.line(90s)) lines.push_back(line);
    const int status = recording.wait();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the recording stopped by itself";
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "message: The disk is full, so the recording was stopped. What was recorded is in \u201cLumora 0000.mov\u201d.");
    EXPECT_EQ(lines[1], "finished: " + disk.file("Lumora 0000.mov") + " 1");
    EXPECT_EQ(Files(kept.path()), QStringList{"Lumora 0000.mov"}) << "the movie, and nothing half-made beside it";
    const std::string movie = kept.file("Lumora 0000.mov");
    // A file like the user's others (cp -a keeps the mode the recording gave it).
    const mode_t mask = umask(0);
    umask(mask);
    struct stat made{};
    ASSERT_EQ(stat(movie.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask);
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movie, info), noErr);
    EXPECT_GE(info.videoSeconds, 0.9);
    TimeValue duration = 0;
    EXPECT_EQ(lumora::test::MovieNumberAt(movie, kWidth, kHeight, 0, &duration), 0);
    EXPECT_GE(NumberAt(movie, duration - 1), 25);
}

// Runs the shell script in a private mount namespace with a tmpfs of `size` at $1 (the
// recording process is $2, the folder to copy the tmpfs's files into $3), with notes of
// recordings of its own; its output lines. False when no such namespace can be made here.
bool RunOnATinyDisk(const std::string &size, const std::string &script, const std::string &disk,
                    const std::string &kept, std::vector<std::string> &lines, int &status) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) return false;
    const std::string whole = "mount -t tmpfs -o size=" + size + " tmpfs \"$1\" || exit 9; " +
                              "state=$(mktemp -d) || exit 9; export XDG_STATE_HOME=\"$state\"; " + script +
                              "; status=$?; cp -a \"$1\"/. \"$3\"/; rm -rf \"$state\"; exit $status";
    Process process({"unshare", "-rm", "sh", "-c", whole, "sh", disk, LUMORA_RECORDING_PROCESS, kept});
    if (!process.started()) return false;
    for (std::string line = process.line(120s); !line.empty(); line = process.line(120s)) lines.push_back(line);
    status = process.wait();
    return true;
}

TEST(RecordingSurvival, ARecordingThatCannotWriteASecondOfItselfDoesNotStartAndLeavesNothing) {
    // Record on a disk without room for the first second of the picture, or on one it cannot
    // write to: nothing is left, the user is told it could not start and why, and a full disk's
    // refusal still names where the recording it cut off is. The header of a movie may still
    // fit: the recording then begins and is withdrawn ("finished ... 0") instead of being
    // refused at once ("not started"); either way it leaves nothing. The small disk holds the
    // header but not one noise frame (at least 230 KB): how many frames the first second holds
    // depends on the machine's load (a busy one writes fewer), so a disk that only lacks room
    // for a whole second of frames took one on a busy machine. For the same reason the disk is
    // filled up ("filler") before Record is pressed again.
    const auto full = [](const std::string &disk) {
        return "message: The recording could not start: the disk holding \u201c" + disk + "\u201d is full.";
    };
    const struct Case {
        const char *name;
        const char *options;  // of the tmpfs
        const char *script;
        int exit;
        std::function<std::vector<std::string>(const std::string &disk)> lines;
        std::function<bool(const std::string &disk, const std::string &line)> lastLine;  // the last line, when it varies
        QStringList kept;
    } cases[] = {
        {"the disk the recording before filled", "20m", "\"$2\" fill-again \"$1\"", 0,
         [&](const std::string &disk) {
             return std::vector<std::string>{
                 "recording",
                 "message: The disk is full, so the recording was stopped. What was recorded is in \u201cLumora 0000.mov\u201d. "
                 "The sound is kept in \u201cLumora 0000.aiff\u201d.",
                 "finished: " + disk + "/Lumora 0000.mov 1",
                 full(disk) + " The recording that was cut off is in \u201cLumora 0000.mov\u201d (its sound in \u201cLumora 0000.aiff\u201d)."};
         },
         [](const std::string &disk, const std::string &line) {
             return line == "not started" || line == "finished: " + disk + "/Lumora 0001.mov 0";
         },
         {"Lumora 0000.aiff", "Lumora 0000.mov", "filler"}},
        {"a disk too small for a frame of the picture", "128k", "\"$2\" fill-again \"$1\"", 0,
         [&](const std::string &disk) {
             return std::vector<std::string>{"recording", full(disk), "finished: " + disk + "/Lumora 0000.mov 0", full(disk)};
         },
         [](const std::string &disk, const std::string &line) {
             return line == "not started" || line == "finished: " + disk + "/Lumora 0000.mov 0";
         },
         {"filler"}},
        {"a full disk", "1m", "dd if=/dev/zero of=\"$1/filler\" bs=64k 2>/dev/null; \"$2\" fill \"$1\"", 4,
         [&](const std::string &disk) { return std::vector<std::string>{full(disk)}; }, nullptr, {"filler"}},
        {"a read-only disk", "1m,ro", "\"$2\" fill \"$1\"", 4,
         [](const std::string &disk) {
             return std::vector<std::string>{"message: The recording could not start: the movies folder \u201c" + disk +
                                             "\u201d is not writable (Read-only file system)."};
         },
         nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder disk("disk"), kept("kept");
        std::vector<std::string> lines;
        int status = 0;
        if (!RunOnATinyDisk(c.options, c.script, disk.path(), kept.path(), lines, status))
            GTEST_SKIP() << "user namespaces are not available here: no private tmpfs can be mounted";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit);
        if (c.lastLine) {
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(c.lastLine(disk.path(), lines.back())) << lines.back();
            lines.pop_back();
        }
        EXPECT_EQ(lines, c.lines(disk.path()));
        EXPECT_EQ(Files(kept.path()), c.kept) << "nothing of a recording that did not start is left";
    }
}

TEST(RecordingSurvival, ACutOffRecordingWithoutRoomToBeJoinedIsKeptUnderAVisibleNameOnce) {
    lumora::test::ScopedFolder disk("disk"), kept("kept");
    // Killed once it has whole fragments, then the disk fills up: there is no room to copy the
    // video into a movie at the next start. It becomes the movie as it was recorded, told once.
    const std::string script =
        "\"$2\" record \"$1\" >/dev/null & pid=$!; n=0; "
        "until [ \"$(cat \"$1\"/.Lumora\\ 0000.qt.* 2>/dev/null | wc -c)\" -ge 3000000 ]; do "
        "n=$((n+1)); [ $n -gt 1800 ] && exit 8; sleep 0.1; done; kill -9 $pid; wait $pid; "
        "dd if=/dev/zero of=\"$1/filler\" bs=64k 2>/dev/null; "
        "\"$2\" restart \"$1\" || exit 7; echo next; \"$2\" restart \"$1\"";
    std::vector<std::string> lines;
    int status = 0;
    if (!RunOnATinyDisk("20m", script, disk.path(), kept.path(), lines, status))
        GTEST_SKIP() << "user namespaces are not available here: no private tmpfs can be mounted";
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "message: There was no room to finish a recording that was cut off: it is kept in \u201cLumora 0000.mov\u201d as it was recorded.",
                         "recovered: " + disk.file("Lumora 0000.mov"), "next"}))
        << "said once; the next start finds nothing to say";
    EXPECT_EQ(Files(kept.path()), (QStringList{"Lumora 0000.mov", "filler"}));
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(kept.file("Lumora 0000.mov"), info), noErr);
    EXPECT_GE(info.videoFrames, 1);
    EXPECT_EQ(NumberAt(kept.file("Lumora 0000.mov"), 0), 0);
}

}  // namespace
