// The camera bridge beside a V4L2 program run through PipeWire's wrapper (pw-v4l2 ffmpeg), with a
// PipeWire daemon and WirePlumber of the test's own, the frame-sharing test server, and consumers
// in plain libpipewire that hold buffers and die holding them. The wrapper cannot outlive new
// buffers under it (its program stops at an EINVAL from VIDIOC_DQBUF, or reads the old buffers'
// memory for good), so the bridge must not make its buffers anew while those the consumers gone
// hold leave the staying ones enough.
#include "CameraBridgeSession.h"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace camerabridgetest;
using Clock = std::chrono::steady_clock;

constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;  // YUY2

std::string ReadText(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ffmpeg through pw-v4l2 taking the camera's YUY2 frames as they are to its standard output, read
// here by a thread of its own: for every frame, when it came and whether it is a picture not seen
// in the four seconds before (a frame number of the test server repeats after 256 frames; an old
// buffer read again, or a mapping the wrapper left behind, repeats a picture within that).
class WrappedProgram {
public:
    struct Frame {
        Clock::time_point at;
        bool fresh;
    };

    bool Start(const std::string &log) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<std::string> arguments = {"pw-v4l2", "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "v4l2",
                                              "-i", "/dev/video0", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-"};
        std::vector<char *> argv;
        for (std::string &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (mPid <= 0) {
            ::close(out[0]);
            return false;
        }
        mStarted = Clock::now();
        mReader = std::thread([this, fd = out[0]] { Read(fd); });
        return true;
    }
    // Tells the frames and the fresh pictures of every second it ran, and ends it.
    ~WrappedProgram() {
        Stop();
        std::map<long, std::pair<int, int>> perSecond;
        for (const Frame &frame : mFrames) {
            auto &[all, fresh] = perSecond[long(std::chrono::duration_cast<std::chrono::seconds>(frame.at - mStarted).count())];
            ++all;
            fresh += frame.fresh;
        }
        std::string said;
        for (const auto &[second, counts] : perSecond)
            said += " " + std::to_string(second) + ":" + std::to_string(counts.first) + "/" + std::to_string(counts.second);
        std::fprintf(stderr, "ffmpeg through pw-v4l2, second:frames/new pictures:%s\n", said.c_str());
    }

    // Ends it (SIGTERM, then SIGKILL); whether it was still running.
    bool Stop() {
        bool running = false;
        if (mPid > 0) {
            int status = 0;
            running = ::waitpid(mPid, &status, WNOHANG) == 0;
            if (running) {
                ::kill(mPid, SIGTERM);
                for (int waited = 0; ::waitpid(mPid, &status, WNOHANG) == 0; waited += 10) {
                    if (waited == 5000) ::kill(mPid, SIGKILL);
                    camerabridgetest::SleepMs(10);
                }
            }
            mPid = -1;
        }
        if (mReader.joinable()) mReader.join();
        return running;
    }
    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFrames;
    }
    // Waits (at most `ms`) until a fresh picture comes at `when` or later; whether one did.
    bool WaitForFreshAfter(Clock::time_point when, int ms) {
        for (const auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; camerabridgetest::SleepMs(20)) {
            std::lock_guard<std::mutex> lock(mMutex);
            if (std::any_of(mFrames.rbegin(), mFrames.rend(), [when](const Frame &f) { return f.fresh && f.at >= when; }))
                return true;
        }
        return false;
    }
    // Waits (at most `ms`) until `count` fresh pictures more than now came; whether they did.
    bool WaitForFresh(size_t count, int ms) {
        const size_t from = Fresh();
        for (const auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; camerabridgetest::SleepMs(20))
            if (Fresh() >= from + count) return true;
        return false;
    }
    size_t Fresh() {
        std::lock_guard<std::mutex> lock(mMutex);
        return size_t(std::count_if(mFrames.begin(), mFrames.end(), [](const Frame &f) { return f.fresh; }));
    }

private:
    void Read(int fd) {
        std::vector<uint8_t> frame(kFrameBytes);
        std::deque<std::pair<Clock::time_point, uint64_t>> recent;
        for (;;) {
            size_t got = 0;
            while (got < frame.size()) {
                const ssize_t n = ::read(fd, frame.data() + got, frame.size() - got);
                if (n <= 0) break;
                got += size_t(n);
            }
            if (got < frame.size()) break;
            uint64_t hash = 1469598103934665603ull;  // FNV-1a
            for (uint8_t byte : frame) hash = (hash ^ byte) * 1099511628211ull;
            const Clock::time_point now = Clock::now();
            while (!recent.empty() && now - recent.front().first > std::chrono::seconds(4)) recent.pop_front();
            const bool fresh = std::none_of(recent.begin(), recent.end(), [hash](const auto &r) { return r.second == hash; });
            recent.emplace_back(now, hash);
            std::lock_guard<std::mutex> lock(mMutex);
            mFrames.push_back({now, fresh});
        }
        ::close(fd);
    }

    pid_t mPid = -1;
    Clock::time_point mStarted;
    std::thread mReader;
    std::mutex mMutex;
    std::vector<Frame> mFrames;
};

// ffmpeg through pw-v4l2 beside a libpipewire consumer that stays and checks every frame, while
// consumers holding two buffers each are killed one after another: together they hold half the
// camera's buffers at most, which leaves the staying ones enough, so the camera keeps its
// buffers and ffmpeg keeps running, with a picture it has not seen before in every second after
// the last holder died, and the staying consumer keeps getting frames. What the staying consumer
// saw is told, not checked: PipeWire 0.3.65's wrapper gives back every buffer its program queues
// at its start without having taken it, which takes one off each buffer's busy count, so beside
// it the node may write a buffer another consumer holds.
TEST_F(CameraBridgeSession, KeepsAProgramThroughTheWrapperStreamingWhileHoldersDieAroundIt) {
    for (const char *program : {"pw-v4l2", "ffmpeg"}) ASSERT_TRUE(Have(program)) << program << " is not installed (scripts/packages-test.txt)";
    StartAll();
    HoldingConsumer staying("check", 6);
    ASSERT_GT(staying.Next(1, 30000).frames, 0u) << "the staying consumer gets no frames";
    WrappedProgram program;
    const std::string log = mSession.Log("ffmpeg");
    ASSERT_TRUE(program.Start(log));
    ASSERT_TRUE(program.WaitForFresh(10, 60000)) << "ffmpeg through pw-v4l2 gets no frames: " << ReadText(log);

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("holder " + std::to_string(i));
        HoldingConsumer holding("hold", 2);
        ASSERT_TRUE(holding.Holds(30000));
        holding.Child().finish(true);
        ASSERT_TRUE(program.WaitForFresh(5, 30000)) << "ffmpeg through pw-v4l2 stopped getting new pictures: " << ReadText(log);
    }

    // Five seconds from the last holder's death: every second has a fresh picture.
    const Clock::time_point died = Clock::now();
    const uint64_t before = staying.Next(0, 1000).frames;
    EXPECT_TRUE(program.WaitForFreshAfter(died + std::chrono::seconds(5), 90000))
        << "ffmpeg through pw-v4l2 stopped getting new pictures: " << ReadText(log);
    const std::vector<WrappedProgram::Frame> frames = program.Frames();
    std::map<long, int> freshPerSecond;
    for (const auto &frame : frames)
        if (frame.at >= died) freshPerSecond[long(std::chrono::duration_cast<std::chrono::seconds>(frame.at - died).count())] += frame.fresh;
    const long seconds = freshPerSecond.empty() ? 0 : freshPerSecond.rbegin()->first;
    for (long second = 0; second < seconds; ++second)
        EXPECT_GT(freshPerSecond[second], 0) << "no new picture in second " << second << " after the last holder died";
    EXPECT_TRUE(program.Stop()) << "ffmpeg through pw-v4l2 ended: " << ReadText(log);

    const Seen report = staying.Finish();
    EXPECT_EQ(report.status, 0);
    EXPECT_GT(report.frames, before) << "the staying consumer got no frames after the holders died";
    std::fprintf(stderr, "the staying consumer: %llu frames, %llu torn, %llu written while held, %llu older\n",
                 (unsigned long long)report.frames, (unsigned long long)report.torn, (unsigned long long)report.written,
                 (unsigned long long)report.older);

    const std::string stopped = Stopped();
    EXPECT_NE(stopped.find("buffers made anew 0 times"), std::string::npos) << stopped;
}

}  // namespace
