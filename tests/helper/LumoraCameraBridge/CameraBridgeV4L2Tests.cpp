// The camera bridge beside a V4L2 program run through PipeWire's wrapper (pw-v4l2 ffmpeg), with a
// PipeWire daemon and WirePlumber of the test's own, the frame-sharing test server, and consumers
// in plain libpipewire that hold buffers and die holding them. The wrapper cannot outlive new
// buffers under it (its program stops at an EINVAL from VIDIOC_DQBUF, or reads the old buffers'
// memory for good), so the bridge must not make its buffers anew while those the consumers gone
// hold leave the staying ones enough.
#include "CameraBridgeSession.h"

#include <algorithm>
#include <deque>
#include <functional>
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

// A program whose frames come on its standard output, read here by a thread of its own: for
// every frame, when it came, whether it is a picture not seen in the four seconds before (a frame
// number of the test server repeats after 256 frames; an old buffer read again, or a mapping the
// wrapper left behind, repeats a picture within that), and for BGRx frames of the server's picture
// (or the plain source's, which carries the same) its number and whether it is torn (rows of more
// than one number).
class PipedProgram {
public:
    struct Frame {
        Clock::time_point at;
        bool fresh = false;
        int number = -1;
        bool torn = false;
    };
    // Frames of a window of time: how many, how many older than the one before (by their numbers,
    // modulo 256), how many torn.
    struct Counts {
        int frames = 0, older = 0, torn = 0;
    };

    PipedProgram(std::string name, size_t frameBytes, bool bgrx) : mName(std::move(name)), mFrameBytes(frameBytes), mBgrx(bgrx) {}
    // ffmpeg through pw-v4l2 taking the camera's frames as YUY2.
    static std::vector<std::string> WrappedFFmpeg() {
        return {"pw-v4l2", "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "v4l2",
                "-i", "/dev/video0", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-"};
    }

    bool Start(std::vector<std::string> arguments, const std::string &log) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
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
    ~PipedProgram() {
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
        std::fprintf(stderr, "%s, second:frames/new pictures:%s\n", mName.c_str(), said.c_str());
    }

    // Ends it (`signal`, then SIGKILL after 5 s); whether it was still running.
    bool Stop(int signal = SIGTERM) {
        bool running = false;
        if (mPid > 0) {
            int status = 0;
            running = ::waitpid(mPid, &status, WNOHANG) == 0;
            if (running) {
                ::kill(mPid, signal);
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
    Counts Between(Clock::time_point from, Clock::time_point to) {
        std::lock_guard<std::mutex> lock(mMutex);
        Counts counts;
        int last = -1;
        for (const Frame &frame : mFrames) {
            const bool within = frame.at >= from && frame.at < to;
            counts.frames += within;
            counts.torn += within && frame.torn;
            if (frame.number < 0) continue;
            counts.older += within && last >= 0 && frame.number != last && ((last - frame.number) & 0xff) < 128;
            last = frame.number;
        }
        return counts;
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
        std::vector<uint8_t> frame(mFrameBytes);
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
            Frame seen{Clock::now()};
            while (!recent.empty() && seen.at - recent.front().first > std::chrono::seconds(4)) recent.pop_front();
            seen.fresh = std::none_of(recent.begin(), recent.end(), [hash](const auto &r) { return r.second == hash; });
            recent.emplace_back(seen.at, hash);
            if (mBgrx) Classify(frame.data(), seen);
            std::lock_guard<std::mutex> lock(mMutex);
            mFrames.push_back(seen);
        }
        ::close(fd);
    }
    // The server's picture (BGRx): blue 255 at the right, green 255 at the top and 0 at the
    // bottom, red the frame's number in every row.
    static void Classify(const uint8_t *frame, Frame &seen) {
        constexpr size_t stride = size_t(kWidth) * 4;
        const uint8_t *lastRow = frame + (kHeight - 1) * stride;
        if (frame[(kWidth - 1) * 4] < 250 || frame[1] < 250 || lastRow[1] > 5) return;
        seen.number = frame[2];
        for (size_t row = 1; row < kHeight && !seen.torn; ++row) seen.torn = frame[row * stride + 2] != frame[2];
    }

    std::string mName;
    size_t mFrameBytes;
    bool mBgrx;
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
    PipedProgram program("ffmpeg through pw-v4l2", kFrameBytes, false);
    const std::string log = mSession.Log("ffmpeg");
    ASSERT_TRUE(program.Start(PipedProgram::WrappedFFmpeg(), log));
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
    const std::vector<PipedProgram::Frame> frames = program.Frames();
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

// The consumers beside a program through the wrapper, before it, while it runs and after it ended:
// a libpipewire consumer that checks every frame and keeps some (linked first: the port streams
// BGRx), and a GStreamer consumer slower than the camera (a display's reader at a loaded
// machine's pace: two frames queued, 48 ms a frame), whose frames are checked here; ffmpeg
// through pw-v4l2 run twice, 10 s each, ended cleanly (SIGTERM) and then killed. Each window's
// figures are told on standard error.
class CameraBridgeBesideTheWrapper : public CameraBridgeSession {
protected:
    static constexpr size_t kBgrxBytes = size_t(kWidth) * kHeight * 4;

    struct Window {
        std::string name;
        bool ffmpegStreamed = true;   // the window's ffmpeg got frames
        PipedProgram::Counts gstreamer;
        Seen stayingFrom, stayingTo;  // the libpipewire consumer's reports around it
        std::string busyFrom, busy;   // the busy counts it saw at the window's start and end
    };

    void SetUp() override {
        CameraBridgeSession::SetUp();
        for (const char *program : {"pw-v4l2", "ffmpeg"})
            if (!Have(program)) GTEST_SKIP() << program << " is not installed (scripts/packages-test.txt)";
    }

    // Watches the camera streaming now (the bridge or the plain source) with both consumers
    // through the windows above; ffmpeg must get frames from the bridge, not from the plain source.
    void Watch(std::vector<Window> &windows, bool plainSource = false) {
        HoldingConsumer staying("check", 6);
        ASSERT_GT(staying.Next(1, 30000).frames, 0u) << "the libpipewire consumer gets no frames";
        PipedProgram slow("the GStreamer consumer", kBgrxBytes, true);
        const std::string log = mSession.Log("gstreamer");
        ASSERT_TRUE(slow.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "!",
                                "video/x-raw,format=BGRx,width=640,height=480", "!", "queue", "max-size-buffers=2", "!",
                                "identity", "sleep-time=48000", "!", "fdsink", "fd=1"},
                               log));
        ASSERT_TRUE(slow.WaitForFresh(10, 30000)) << "the GStreamer consumer gets no frames: " << ReadText(log);
        SleepMs(2000);
        const auto watch = [&](const std::string &name, const std::function<void()> &meanwhile) {
            Window window;
            window.name = name;
            window.stayingFrom = staying.Latest();
            window.busyFrom = staying.Busy();
            const Clock::time_point from = Clock::now();
            meanwhile();
            window.gstreamer = slow.Between(from, Clock::now());
            window.stayingTo = staying.Latest();
            window.busy = staying.Busy();
            const Seen &a = window.stayingFrom, &b = window.stayingTo;
            std::fprintf(stderr,
                         "%s: the GStreamer consumer %d frames, %d older, %d torn; the libpipewire consumer %llu frames, "
                         "%llu older, %llu torn, %llu written while held; its counts: %s, then %s\n",
                         name.c_str(), window.gstreamer.frames, window.gstreamer.older, window.gstreamer.torn,
                         (unsigned long long)(b.frames - a.frames), (unsigned long long)(b.older - a.older),
                         (unsigned long long)(b.torn - a.torn), (unsigned long long)(b.written - a.written), window.busyFrom.c_str(),
                         window.busy.c_str());
            windows.push_back(window);
        };
        watch("before ffmpeg", [] { SleepMs(8000); });
        for (const int end : {SIGTERM, SIGKILL}) {
            const std::string how = end == SIGTERM ? "ended" : "killed";
            PipedProgram program("ffmpeg through pw-v4l2 (" + how + ")", kFrameBytes, false);
            const std::string ffmpegLog = mSession.Log("ffmpeg");
            ASSERT_TRUE(program.Start(PipedProgram::WrappedFFmpeg(), ffmpegLog));
            const bool streamed = program.WaitForFresh(10, 30000);
            if (!plainSource) {
                ASSERT_TRUE(streamed) << "ffmpeg through pw-v4l2 gets no frames: " << ReadText(ffmpegLog);
            }
            watch("while ffmpeg runs (to be " + how + ")", [&] {
                SleepMs(10000);
                EXPECT_TRUE(program.Stop(end)) << "ffmpeg through pw-v4l2 ended by itself: " << ReadText(ffmpegLog);
            });
            windows.back().ffmpegStreamed = streamed;
            // What the slow consumer had queued as ffmpeg went is of its time.
            SleepMs(2000);
            watch("after ffmpeg " + how, [] { SleepMs(12000); });
        }
        EXPECT_EQ(staying.Finish().status, 0);
    }
};

// Nothing a program through the wrapper does lets the node write a buffer another consumer
// holds, as it starts (the wrapper counts itself out of every buffer, also those held), while it
// runs or once it has gone, whether it ended or was killed: the consumers beside it get no frame
// older than the one before, none torn, none written while held, as before it ran.
TEST_F(CameraBridgeBesideTheWrapper, GivesTheConsumersBesideAProgramThroughTheWrapperNoWrongFrame) {
    StartAll();
    std::vector<Window> windows;
    ASSERT_NO_FATAL_FAILURE(Watch(windows));
    for (const Window &window : windows) {
        SCOPED_TRACE(window.name);
        EXPECT_GT(window.gstreamer.frames, 30) << "the GStreamer consumer got no frames";
        EXPECT_EQ(window.gstreamer.older, 0) << "frames older than the one before";
        EXPECT_EQ(window.gstreamer.torn, 0) << "torn frames";
        EXPECT_GT(window.stayingTo.frames, window.stayingFrom.frames) << "the libpipewire consumer got no frames";
        EXPECT_EQ(window.stayingTo.older, window.stayingFrom.older) << "frames older than the one before";
        EXPECT_EQ(window.stayingTo.torn, window.stayingFrom.torn) << "torn frames";
        EXPECT_EQ(window.stayingTo.written, window.stayingFrom.written) << "buffers written while held";
    }
    // The bridge's lines (the counts it raised, the renewals) to its closing one.
    mBridge->closeInput();
    for (std::string line; !(line = mBridge->line(10000)).empty();) {
        std::fprintf(stderr, "%s\n", line.c_str());
        if (line.find("stopped after") != std::string::npos) break;
    }
}

// The same beside the plain source (tools/camera/reference-camera.cpp, the bridge's 16 buffers)
// shows the wrapper's share: nothing puts the busy counts it takes below zero right, and once a
// second program through it has run, every count is below zero and the plain source sends no
// frame at all to anyone (where the bridge, above, goes on). Its consumers' figures before that
// are told, not checked.
TEST_F(CameraBridgeBesideTheWrapper, ThePlainSourceSendsNoFrameAtAllOnceASecondProgramRanThroughTheWrapper) {
    ASSERT_TRUE(mSession.Start()) << "see " << mSession.Log("pipewire") << " and " << mSession.Log("wireplumber");
    Process reference;
    ASSERT_TRUE(reference.Start({LUMORA_CAMERA_BRIDGE_REFERENCE, "--name", "Lumora", "--buffers", "16,2,64"},
                                mSession.Log("reference-camera")));
    for (int waited = 0; ReadText(mSession.Log("reference-camera")).find("paused") == std::string::npos; waited += 100) {
        ASSERT_LT(waited, 30000) << "the plain source: " << ReadText(mSession.Log("reference-camera"));
        SleepMs(100);
    }
    std::vector<Window> windows;
    ASSERT_NO_FATAL_FAILURE(Watch(windows, true));
    reference.Stop();
    ASSERT_EQ(windows.back().name, "after ffmpeg killed");
    const Window &after = windows.back();
    EXPECT_EQ(after.gstreamer.frames, 0) << "the GStreamer consumer got frames";
    EXPECT_EQ(after.stayingTo.frames, after.stayingFrom.frames) << "the libpipewire consumer got frames";
    EXPECT_NE(after.busy.find(" -"), std::string::npos) << "no count below zero: " << after.busy;
}

}  // namespace
