// The camera node as the daemon and its consumers see it: what it says it is, the formats it
// offers and refuses, the rate and times of its buffers, and a daemon that is not there yet or
// is killed and started again.
#include "CameraBridgeSession.h"

#include <sys/wait.h>

#include <algorithm>

namespace {

using namespace camerabridgetest;

TEST_F(CameraBridgeSession, PublishesTheSharedFramesAsACameraNode) {
    StartAll();
    const auto node = mSession.NodeProperties("Lumora");
    ASSERT_FALSE(node.empty());
    const std::pair<const char *, const char *> properties[] = {{"media.class", "Video/Source"},
                                                                {"media.role", "Camera"},
                                                                {"node.name", "Lumora"},
                                                                {"node.description", "Lumora"}};
    for (const auto &[key, value] : properties) {
        const auto found = node.find(key);
        EXPECT_TRUE(found != node.end() && found->second == value) << key;
    }

    // Each consumer negotiates its own format: 32-bit RGB layouts exactly, YUY2 within 6.
    for (const char *format : {"BGRx", "RGBA", "YUY2"}) ExpectFrames(format, "frames.raw");

    // A consumer that does not ask: YUY2, the first offered.
    std::string said;
    ASSERT_EQ(RunProgram({"gst-launch-1.0", "-v", "pipewiresrc", "target-object=Lumora", "num-buffers=2", "!", "video/x-raw", "!", "fakesink"},
                         60000, &said),
              0)
        << said;
    EXPECT_NE(said.find("format=(string)YUY2"), std::string::npos) << said;
}

// The node sends on its own timer at the rate it declares, the newest frame each period, the
// last again when nothing new comes: a consumer gets its buffers whether frames are cast at 30 a
// second or none at all (a still picture). Never faster than it declares: buffer times rise by
// half a period at least from one buffer to the next (the time a buffer is sent, or its
// announcement's time when that is of the period), so 60 buffers span more than 1.7 s at 30 a
// second. Not slower either: the step between two buffers is a period most of the time, so the
// middle step of 60 is less than a period and a half (a node sending 20 a second or fewer fails;
// a loaded machine delays some ticks, not most).
TEST_F(CameraBridgeSession, SendsAtTheRateItDeclares) {
    StartAll();
    // The rate the node declares and the times of the 10th to the 70th buffer a consumer gets.
    auto bufferTimes = [&](double &declared) {
        std::string said;
        EXPECT_EQ(RunProgram({"gst-launch-1.0", "-v", "pipewiresrc", "target-object=Lumora", "num-buffers=70", "!",
                              "video/x-raw,format=BGRx", "!", "fakesink", "silent=false"},
                             60000, &said),
                  0);
        unsigned num = 0, den = 0;
        const size_t rate = said.find("framerate=(fraction)");
        declared = rate != std::string::npos && std::sscanf(said.c_str() + rate, "framerate=(fraction)%u/%u", &num, &den) == 2 &&
                           den != 0
                       ? double(num) / den
                       : 0;
        std::vector<double> times;
        for (size_t at = said.find("chain"); at != std::string::npos; at = said.find("chain", at + 1)) {
            unsigned h = 0, m = 0;
            double sec = 0;
            const size_t pts = said.find("pts: ", at);
            if (pts != std::string::npos && std::sscanf(said.c_str() + pts, "pts: %u:%u:%lf", &h, &m, &sec) == 3)
                times.push_back(h * 3600.0 + m * 60.0 + sec);
        }
        EXPECT_EQ(times.size(), 70u);
        if (times.size() != 70) times.assign(70, 0.0);
        return std::vector<double>(times.begin() + 9, times.end());
    };
    struct Case {
        const char *what;
        int signal;
        const char *said;
    } cases[] = {{"frames cast at 30 a second", 0, nullptr}, {"nothing cast (a still picture)", SIGUSR1, "off"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signal != 0) {
            mServer->signal(c.signal);
            ASSERT_NE(LineWith(*mServer, c.said, 10000), "");
        }
        double declared = 0;
        const std::vector<double> times = bufferTimes(declared);
        ASSERT_EQ(declared, 30.0) << "the rate the node declares";
        const double period = 1 / declared;
        EXPECT_GT(times.back() - times.front(), 1.7);
        std::vector<double> steps;
        for (size_t i = 1; i < times.size(); ++i) {
            steps.push_back(times[i] - times[i - 1]);
            EXPECT_GE(steps.back(), period / 2 - 1e-6) << "buffer " << i + 9;
        }
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        EXPECT_LT(steps[steps.size() / 2], 1.5 * period) << "the middle step between buffers, in seconds";
    }
}

// A buffer's pts is its announcement's time only when the announcement is of the period the
// buffer goes out in, else the time it is sent: never a time from before its consumer started
// (an announcement read as the consumer before went away, when no new one comes before the
// first frame: the application has forgotten the bridge's clients meanwhile), never a time to
// come, and never a step of less than half a period from the buffer before (a consumer pacing
// by pts would take such a buffer for the one before again).
TEST_F(CameraBridgeSession, StampsEachConsumersBuffersWithTimesOfItsOwn) {
    StartAll();
    constexpr int64_t kHalfPeriod = 1000000000 / 30 / 2;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("consumer " + std::to_string(round));
        ASSERT_NE(LineWith(*mServer, "clients 0", 20000), "");
        const Seen got = TestConsumerBuffers(5);
        ASSERT_EQ(got.status, 0);
        ASSERT_EQ(got.buffers.size(), 5u);
        int64_t last = 0;
        for (const Buffer &b : got.buffers) {
            EXPECT_GE(b.pts, int64_t(got.start)) << "a time from before the consumer started";
            EXPECT_LE(b.pts, int64_t(b.received)) << "a time to come";
            if (last != 0) {
                EXPECT_GE(b.pts - last, kHalfPeriod) << "a step of " << b.pts - last << " ns";
            }
            last = b.pts;
        }
    }
}

TEST_F(CameraBridgeSession, WaitsForTheDaemonAndComesBackAfterItRestarts) {
    // No daemon: one line, quiet retries, and a clean end when asked.
    StartBridge();
    const std::string none = LineWith(*mBridge, "no PipeWire daemon", 30000);
    EXPECT_NE(none, "");
    EXPECT_EQ(mBridge->line(2500), "") << "the retries say nothing more";

    // The daemon starts: the node appears and serves.
    ASSERT_TRUE(mSession.Start());
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 15000), "");
    ExpectFrames("BGRx", "first.rgb");

    // Killed and started again: the node comes back and frames resume.
    mSession.KillDaemon();
    EXPECT_NE(LineWith(*mBridge, "went away", 10000), "");
    ASSERT_TRUE(mSession.Start());
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 15000), "");
    ExpectFrames("BGRx", "again.rgb");
    EXPECT_EQ(EndWithin(*mBridge, 10000), 0);
    mBridge.reset();
}

// A consumer asking a format or size the node does not offer fails with an error, whether the
// node streams to another consumer or not:
// - with nothing streaming, the daemon cannot negotiate the link and leaves it in the error
//   state without telling the consumer; the bridge, watching its links, reports the failed
//   link and sends the consumer the error (GStreamer posts it). That the error reaches the
//   consumer is not certain: when WirePlumber notices the failed link first (it looks as it
//   makes the link), it destroys the consumer's node at once and the error can no longer reach
//   it (WirePlumber's own is sent after the destroy). So the bridge's own report is what is
//   counted, and the consumer's error is only logged. The bridge too misses a link that
//   WirePlumber destroys before the bridge's look at it reaches the daemon: then the next
//   consumer tries again (up to eight) until the bridge reports one.
//   pipewiresrc of PipeWire 0.3.65 then goes on waiting: an error sent to its node only reaches
//   its state callback, its stream stays paused and it waits for that state; the program is
//   stopped here after its error or 5 s.
// - beside a consumer, the daemon gives the link the format the node already streams and the
//   consumer refuses it itself ("not-negotiated") and ends. "Beside" begins when the daemon says
//   the node runs (that consumer's link negotiated and started), not after a fixed pause: on a
//   loaded machine WirePlumber may not have linked it a second later, and the consumer asking
//   would then be alone with the node and get the error above instead. The one asking ends at
//   its error, once it has said why; the limit (30 s) is only for one that never says it.
// A consumer naming no format at all (pipewiresrc with no caps after it) is not among the cases:
// its node declares no media type ("Stream/Input/Unknown"), so WirePlumber links it to no video
// node and destroys it; the node never sees it.
TEST_F(CameraBridgeSession, TellsAConsumerAskingWhatItDoesNotOfferWhy) {
    StartAll();
    const char *asked[] = {"video/x-raw,format=NV12", "video/x-raw,width=1920,height=1080"};
    Process streaming;
    for (const bool beside : {false, true}) {
        if (beside) {
            ASSERT_TRUE(streaming.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "!",
                                         "video/x-raw,format=BGRx", "!", "fakesink"}));
            ASSERT_TRUE(mSession.WaitForNodeState("Lumora", "running", 30000)) << "the consumer beside never streams";
        }
        for (const char *caps : asked) {
            SCOPED_TRACE(std::string(caps) + (beside ? " beside a consumer" : ""));
            std::string said;
            if (beside) {
                // GStreamer says the error first and its reason on a later line.
                EXPECT_TRUE(RunUntilSaid({"gst-launch-1.0", "pipewiresrc", "target-object=Lumora", "!", caps, "!", "fakesink"},
                                         "not-negotiated", 30000, &said))
                    << said;
                continue;
            }
            int tries = 0, reported = 0, told = 0;
            for (; tries < 8 && reported == 0; ++tries) {
                RunUntilSaid({"gst-launch-1.0", "pipewiresrc", "target-object=Lumora", "!", caps, "!", "fakesink"}, "ERROR",
                             5000, &said);
                told += said.find("stream error: the camera \"Lumora\" offers YUY2") != std::string::npos;
                reported += LineWith(*mBridge, "a consumer asked for a format or size the camera does not offer", 3000) != "";
            }
            EXPECT_EQ(reported, 1) << "the bridge reports the failed link";
            std::fprintf(stderr, "%s: the bridge reported the failed link at try %d; the consumer got the error %d times\n",
                         caps, tries, told);
        }
    }
    // The node goes on serving in the format it streams.
    EXPECT_TRUE(streaming.Running());
    ExpectFrames("BGRx", "after.rgb");
}

TEST(CameraBridgeWithoutDaemon, SaysSoOnceAndEndsCleanly) {
    // A private runtime folder with no daemon in it; SIGTERM ends the bridge with status 0.
    PipeWireSession session;
    lumora::test::ChildProcess bridge({LUMORA_CAMERA_BRIDGE, "--component", LUMORA_VDIG_COMPONENT}, true);
    const std::string line = LineWith(bridge, "LumoraCameraBridge:", 30000);
    EXPECT_NE(line.find("no PipeWire daemon"), std::string::npos) << line;
    bridge.signal(SIGTERM);
    int status = -1;
    for (int waited = 0; waited < 10000; waited += 10) {
        int raw = 0;
        if (::waitpid(bridge.pid(), &raw, WNOHANG) == bridge.pid()) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        SleepMs(10);
    }
    EXPECT_EQ(status, 0);
    bridge.finish(status == -1);
}

TEST(CameraBridgeWithoutDaemon, RefusesAMissingComponentAndBadArguments) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"--component", "/nonexistent/Lumora2.VDIG.component"}, 69},
        {{"--fps", "0"}, 64},
        {{"--fps", "30x"}, 64},
        {{"--what"}, 64},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = {LUMORA_CAMERA_BRIDGE};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string said;
        EXPECT_EQ(RunProgram(arguments, 30000, &said), c.status) << c.arguments[0] << ": " << said;
        EXPECT_NE(said.find("LumoraCameraBridge: "), std::string::npos) << said;
    }
}

}  // namespace
