// Recordings that end the hard way, in a recording process of their own (RecordingProcess):
// killed with SIGKILL, the leftovers become a playable movie at the next start of a recorder
// (and a recording still under way in another process is left alone); on a full disk (a tiny
// tmpfs in a private mount namespace) the recording stops by itself, keeps what it has as a
// playable movie and says so.
#include <CocoaQZ/QTKit/QMovieRecorderController.h>
#include <QTKit/MovieFlattener.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>
#include <dispatch/dispatch.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/NumberedMovies.h"
#include "support/TestFolders.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320;  // the recording process's frames
constexpr int kHeight = 240;

// A program run with its standard output read line by line.
class Process {
public:
    explicit Process(const std::vector<std::string> &arguments) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        std::vector<char *> argv;
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        mOut = pipeFds[0];
    }
    ~Process() {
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
    int wait() {
        int status = 0;
        if (mPid > 0 && waitpid(mPid, &status, 0) == mPid) mPid = -1;
        return status;
    }

private:
    pid_t mPid = -1;
    int mOut = -1;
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

class RecoveringController : public QMovieRecorderController {
public:
    std::vector<QString> messages;
    void recordingMessage(const QString &message) override { messages.push_back(message); }
};

// A recorder starting up on the folder: its recovery pass, run to the end.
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
    }
};

// The frame number a movie of the recording process shows at `time` (its own time scale).
int64_t NumberAt(const std::string &path, TimeValue time) {
    return lumora::test::MovieNumberAt(path, kWidth, kHeight, time);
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

TEST(RecordingSurvival, LeftoversWithNothingPlayableGoAndAnOldEmptyClaimIsGivenBack) {
    lumora::test::ScopedFolder movies("Movies");
    // Killed before its first fragment: a header without frames. An empty claim of an hour ago
    // with nothing beside it, and a fresh one (a recording about to begin) that stays.
    ASSERT_TRUE(lumora::test::WriteFile(movies.file(".Lumora 0000.qt.Ab12Cd"), std::string(40, '\0')));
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
    EXPECT_EQ(Files(movies.path()), (QStringList{"Lumora 0002.mov", "Lumora 0003.mov"}));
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
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movie, info), noErr);
    EXPECT_GE(info.videoSeconds, 0.9);
    TimeValue duration = 0;
    EXPECT_EQ(lumora::test::MovieNumberAt(movie, kWidth, kHeight, 0, &duration), 0);
    EXPECT_GE(NumberAt(movie, duration - 1), 25);
}

}  // namespace
