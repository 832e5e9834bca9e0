// The camera bridge end to end: a frame-sharing server casting known frames (a process of its
// own), the bridge opening the Lumora2.VDIG component, a PipeWire daemon and WirePlumber of the
// test's own, and consumers in other processes (gst-launch-1.0 through pipewiresrc, ffmpeg
// through PipeWire's V4L2 wrapper). The frames a consumer gets are the server's pixels, the node
// says what it is, and the bridge outlives consumers that go away or ask what it does not offer,
// a daemon that is not there yet, and one that is killed and started again.
#include "CameraBridgeCasts.h"
#include "PipeWireSession.h"

#include "support/ChildProcess.h"
#include "support/OwnLoopbackNetwork.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

using camerabridgetest::kHeight;
using camerabridgetest::kWidth;
using camerabridgetest::PipeWireSession;
using camerabridgetest::RunProgram;

constexpr int kFrames = 30;

bool Have(const char *program) {
    return RunProgram({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}, 5000) == 0;
}

// The next line of the child's output that contains `text` (at most `ms`); "" when none came.
std::string LineWith(lumora::test::ChildProcess &child, const std::string &text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return "";
        const std::string line = child.line(left);
        if (line.find(text) != std::string::npos) return line;
        if (line.empty() && std::chrono::steady_clock::now() >= end) return "";
    }
}

// Closes the child's input and waits at most `ms` for its end: its exit status, or -1 (then
// killed) when it did not end.
int EndWithin(lumora::test::ChildProcess &child, int ms) {
    child.closeInput();
    for (int waited = 0; waited <= ms; waited += 10) {
        int status = 0;
        if (::waitpid(child.pid(), &status, WNOHANG) == child.pid()) {
            child.finish();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        camerabridgetest::SleepMs(10);
    }
    child.finish(true);
    return -1;
}

bool Alive(lumora::test::ChildProcess &child) {
    int status = 0;
    return child.pid() > 0 && ::waitpid(child.pid(), &status, WNOHANG) == 0;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What a consumer's file holds, checked against the server's picture: every frame whole, green
// and blue of every pixel within `tolerance`, red (the frame's number) the same across the
// frame, and the frames live (many numbers, not one frame repeated).
struct Checked {
    int frames = 0;
    int worst = 0;
    std::set<int> numbers;
    int placeholders = 0;  // leading frames that were not the picture at all (when asked)
};

// RGB24 frames, or YUY2 frames decoded here as BT.601 video range (what the node says they are).
// `leadingPlaceholders`: the first frames may be the placeholder (a consumer's first frame when
// no announcement came within the first-frame wait, as on a loaded machine): frames in which not
// even the top row is the picture, before the first that is, are counted apart.
Checked Check(const std::vector<uint8_t> &bytes, bool yuy2, bool leadingPlaceholders = false) {
    Checked result;
    const size_t frameBytes = size_t(kWidth) * kHeight * (yuy2 ? 2 : 3);
    result.frames = int(bytes.size() / frameBytes);
    if (bytes.size() % frameBytes != 0) result.worst = 1000;
    bool picture = !leadingPlaceholders;
    for (int f = 0; f < result.frames; ++f) {
        const uint8_t *frame = bytes.data() + size_t(f) * frameBytes;
        auto pixel = [&](unsigned x, unsigned row, double rgb[3]) {
            if (!yuy2) {
                const uint8_t *p = frame + (size_t(row) * kWidth + x) * 3;
                for (int i = 0; i < 3; ++i) rgb[i] = p[i];
                return;
            }
            const uint8_t *pair = frame + size_t(row) * kWidth * 2 + (x / 2) * 4;
            const double y = (pair[x % 2 == 0 ? 0 : 2] - 16) * 255.0 / 219.0;
            const double pb = (pair[1] - 128) * 255.0 / 224.0, pr = (pair[3] - 128) * 255.0 / 224.0;
            rgb[0] = y + 1.402 * pr;
            rgb[1] = y - 0.344136 * pb - 0.714136 * pr;
            rgb[2] = y + 1.772 * pb;
        };
        if (!picture) {
            int near = 0;
            for (unsigned x = 0; x < kWidth; ++x) {
                double rgb[3];
                pixel(x, 0, rgb);
                const camerabridgetest::GreenBlue want = camerabridgetest::Expected(x, 0);
                near += std::fabs(rgb[1] - want.green) <= 8 && std::fabs(rgb[2] - want.blue) <= 8;
            }
            picture = near > int(kWidth) / 2;
            if (!picture) {
                ++result.placeholders;
                continue;
            }
        }
        double first[3];
        pixel(0, 0, first);
        result.numbers.insert(int(std::lround(first[0])));
        for (unsigned row = 0; row < kHeight; ++row)
            for (unsigned x = 0; x < kWidth; ++x) {
                double rgb[3];
                pixel(x, row, rgb);
                const camerabridgetest::GreenBlue want = camerabridgetest::Expected(x, row);
                const double off = std::max({std::fabs(rgb[0] - first[0]), std::fabs(rgb[1] - want.green),
                                             std::fabs(rgb[2] - want.blue)});
                result.worst = std::max(result.worst, int(std::ceil(off - 1e-9)));
            }
    }
    return result;
}

// What CameraBridgeTestHoldingConsumer's "check" mode says: "frames <n> whole <w> torn <t> written <c>".
struct ConsumerReport {
    uint64_t frames = 0, whole = 0, torn = 0, written = 0, older = 0;
};

ConsumerReport ParseReport(const std::string &line, const ConsumerReport &otherwise) {
    ConsumerReport r;
    unsigned long long f, w, t, c, o;
    if (std::sscanf(line.c_str(), "frames %llu whole %llu torn %llu written %llu older %llu", &f, &w, &t, &c, &o) != 5)
        return otherwise;
    r.frames = f, r.whole = w, r.torn = t, r.written = c, r.older = o;
    return r;
}

// The consumer's reports until one counts at least `frames` (at most `ms`); the last it said.
ConsumerReport NextReport(lumora::test::ChildProcess &consumer, uint64_t frames, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    ConsumerReport last;
    while (std::chrono::steady_clock::now() < end) {
        const std::string line = consumer.line(1000);
        last = ParseReport(line, last);
        if (last.frames >= frames && last.frames > 0) break;
    }
    return last;
}

// One consumer: gst-launch-1.0 taking `frames` buffers of the node in the format asked and
// writing them out as `out` (RGB or YUY2), stopped after `ms`. Its exit status.
int Consume(const std::string &format, const std::string &out, const std::string &path, int frames = kFrames,
            int ms = 60000) {
    std::vector<std::string> pipeline = {"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora",
                                         "num-buffers=" + std::to_string(frames), "!", "video/x-raw,format=" + format};
    if (out != format) pipeline.insert(pipeline.end(), {"!", "videoconvert", "!", "video/x-raw,format=" + out});
    pipeline.insert(pipeline.end(), {"!", "filesink", "location=" + path});
    std::string said;
    const int status = RunProgram(pipeline, ms, &said);
    if (status != 0) std::fprintf(stderr, "consumer (%s): status %d: %s\n", format.c_str(), status, said.c_str());
    return status;
}

// What the test consumer (helper/CameraBridgeTestConsumer.cpp) got: when it started and each
// buffer's pts, arrival, size, corrupted flag, kind of picture and number.
struct Buffer {
    int64_t pts = -1;
    uint64_t received = 0;
    size_t bytes = 0;
    bool corrupted = false;
    char kind = '?';
    int red = -1;
};
struct Consumed {
    int status = -1;
    uint64_t start = 0;
    std::vector<Buffer> buffers;
    std::string kinds;  // the buffers' kinds in order
};

// The kinds after the placeholders a consumer may get first (no announcement within the
// first-frame wait).
std::string AfterLeadingPlaceholders(const std::string &kinds) {
    const size_t first = kinds.find_first_not_of('o');
    return first == std::string::npos ? std::string() : kinds.substr(first);
}

Consumed ConsumeBuffers(int buffers) {
    Consumed result;
    std::string said;
    result.status = RunProgram({LUMORA_CAMERA_BRIDGE_CONSUMER, std::to_string(buffers)}, 90000, &said);
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long start = 0;
        Buffer b;
        long long pts = 0;
        unsigned long long received = 0;
        size_t bytes = 0;
        int corrupted = 0;
        if (std::sscanf(line.c_str(), "start %llu", &start) == 1) {
            result.start = start;
        } else if (std::sscanf(line.c_str(), "buffer %lld %llu %zu %d %c %d", &pts, &received, &bytes, &corrupted, &b.kind,
                               &b.red) == 6) {
            b.pts = pts;
            b.received = received;
            b.bytes = bytes;
            b.corrupted = corrupted != 0;
            result.buffers.push_back(b);
            result.kinds += b.kind;
        } else {
            std::fprintf(stderr, "consumer: %s\n", line.c_str());
        }
    }
    return result;
}

class CameraBridgeSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Have("pipewire") || !Have("wireplumber") || !Have("gst-launch-1.0") || !Have("pw-cli"))
            GTEST_SKIP() << "PipeWire, WirePlumber or GStreamer is not installed (scripts/packages-test.txt)";
        if (!lumora::test::OwnLoopbackNetwork())
            std::fprintf(stderr, "sharing the machine's network: port 30300 may be busy\n");
        mServer = std::make_unique<lumora::test::ChildProcess>(std::vector<std::string>{LUMORA_CAMERA_BRIDGE_SERVER, "30"});
        ASSERT_EQ(mServer->line(30000), "serving");
    }
    void TearDown() override {
        if (mBridge) EndWithin(*mBridge, 10000);
        if (mServer) EndWithin(*mServer, 10000);
    }
    void StartBridge() {
        mBridge = std::make_unique<lumora::test::ChildProcess>(
            std::vector<std::string>{LUMORA_CAMERA_BRIDGE, "--component", LUMORA_VDIG_COMPONENT, "--exit-with-stdin"}, true);
    }
    std::string File(const char *name) const { return mSession.RuntimeFolder() + "/" + name; }
    // 30 frames in `format`, checked; `exact` for RGB, within 6 through YUY2.
    void ExpectFrames(const std::string &format, const char *name, int ms = 60000) {
        SCOPED_TRACE(format);
        const bool yuy2 = format == "YUY2";
        ASSERT_EQ(Consume(format, yuy2 ? "YUY2" : "RGB", File(name), kFrames, ms), 0);
        const Checked got = Check(ReadFile(File(name)), yuy2, true);
        EXPECT_EQ(got.frames, kFrames);
        EXPECT_LE(got.placeholders, kFrames / 2) << "the placeholder only until the first announcement";
        EXPECT_LE(got.worst, yuy2 ? 6 : 0);
        EXPECT_GE(got.numbers.size(), size_t(kFrames / 2)) << "live frames, not one frame again and again";
    }

    PipeWireSession mSession;
    std::unique_ptr<lumora::test::ChildProcess> mServer, mBridge;
};

TEST_F(CameraBridgeSession, PublishesTheSharedFramesAsACameraNode) {
    ASSERT_TRUE(mSession.Start()) << "see " << mSession.Log("pipewire") << " and " << mSession.Log("wireplumber");
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");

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

// The wrapper's V4L2 programs hold every buffer they have queued and end without giving them
// back: the runs right after the first, and a consumer right after them, still get their frames.
// (The frames are checked after the runs: a pause between them lets WirePlumber suspend the idle
// node, which frees the buffers.)
TEST_F(CameraBridgeSession, ReachesV4L2ProgramsThroughTheWrapperRunAfterRun) {
    if (!Have("pw-v4l2") || !Have("ffmpeg")) GTEST_SKIP() << "pw-v4l2 (pipewire-v4l2) or ffmpeg is not installed";
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    const std::string files[] = {File("v4l2-1.yuy2"), File("v4l2-2.yuy2"), File("v4l2-3.yuy2")};
    const int frames = 10;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        std::string said;
        EXPECT_EQ(RunProgram({"pw-v4l2", "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "v4l2", "-i", "/dev/video0",
                              "-frames:v", std::to_string(frames), "-f", "rawvideo", "-pix_fmt", "yuyv422", "-y", file},
                             10000, &said),
                  0)
            << said;
    }
    std::string said;
    EXPECT_EQ(RunProgram({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "num-buffers=5", "!",
                          "videoconvert", "!", "fakesink"},
                         10000, &said),
              0)
        << said;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const Checked got = Check(ReadFile(file), true, true);
        EXPECT_EQ(got.frames, frames);
        EXPECT_LE(got.worst, 6);
    }
}

// A consumer that keeps some buffers and takes no more (as a pipeline paused keeps what it
// held) costs a consumer beside it nothing while a buffer is free: the node tries every buffer,
// not only the one at the head of its queue, before it drops a frame.
TEST_F(CameraBridgeSession, DropsNoFrameWhileABufferIsFreeBesideAConsumerKeepingSome) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    lumora::test::ChildProcess keeping({LUMORA_CAMERA_BRIDGE_HOLDING_CONSUMER, "hold", "2"});
    ASSERT_NE(LineWith(keeping, "holding", 30000), "");
    lumora::test::ChildProcess watching({LUMORA_CAMERA_BRIDGE_HOLDING_CONSUMER, "check", "1000000"});
    const ConsumerReport got = NextReport(watching, 90, 60000);
    EXPECT_GE(got.frames, 90u);
    watching.closeInput();
    EXPECT_NE(EndWithin(watching, 10000), -1);
    keeping.closeInput();
    EXPECT_NE(EndWithin(keeping, 10000), -1);
    mBridge->closeInput();
    // A frame may still be dropped now and then while every free buffer is on its way to the
    // consumer; trying only the head of the queue dropped about two frames for each one sent.
    const std::string stopped = LineWith(*mBridge, "stopped after", 10000);
    unsigned long long sent = 0, dropped = 0;
    ASSERT_EQ(std::sscanf(stopped.c_str(), "LumoraCameraBridge: stopped after %llu frames (%llu dropped", &sent, &dropped), 2)
        << stopped;
    EXPECT_LT(dropped * 4, sent) << stopped;
}

// Consumers that hold buffers go one after another, five killed and five leaving cleanly (a
// consumer's stream gives back none of the buffers its program holds), each only once it says
// it holds its buffer, beside a consumer that stays and keeps every sixth buffer for six
// frames, and a GStreamer consumer taking 450 frames. The consumer that stays never has a buffer
// written while it holds it, and still gets frames; so does each consumer coming next while it
// stays (when every buffer stays held after consumers holding some went, the node makes its
// buffers anew, and the consumers linked go on with the new ones).
TEST_F(CameraBridgeSession, ServesTheNextConsumerAfterConsumersThatHeldBuffersWent) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    lumora::test::ChildProcess staying({LUMORA_CAMERA_BRIDGE_HOLDING_CONSUMER, "check", "6"});
    const ConsumerReport first = NextReport(staying, 0, 30000);
    ASSERT_GT(first.frames, 0u) << "the consumer that stays gets no frames";
    camerabridgetest::Process streaming;
    ASSERT_TRUE(streaming.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "num-buffers=450", "!",
                                 "video/x-raw", "!", "fakesink"}));
    for (int i = 0; i < 10; ++i) {
        const bool killed = i % 2 == 0;
        SCOPED_TRACE(std::string(killed ? "killed" : "left") + " holding, consumer " + std::to_string(i));
        lumora::test::ChildProcess holding({LUMORA_CAMERA_BRIDGE_HOLDING_CONSUMER, "hold", "1"});
        ASSERT_NE(LineWith(holding, "holding", 30000), "");
        if (killed) holding.signal(SIGKILL);
        EXPECT_NE(EndWithin(holding, 10000), -1);
    }
    for (int next = 1; next <= 3; ++next) {
        SCOPED_TRACE("consumer " + std::to_string(next));
        std::string said;
        EXPECT_EQ(RunProgram({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "num-buffers=5", "!",
                              "video/x-raw", "!", "fakesink"},
                             30000, &said),
                  0)
            << said;
    }
    EXPECT_EQ(streaming.Wait(60000), 0) << "the GStreamer consumer did not get its frames";
    // A second of frames more, then the consumer that stayed leaves and says what it saw.
    const ConsumerReport now = NextReport(staying, 0, 2000);
    EXPECT_GE(NextReport(staying, now.frames + 30, 30000).frames, now.frames + 30) << "the consumer that stays gets no frames";
    staying.closeInput();
    ConsumerReport last;
    for (std::string line; !(line = staying.line(10000)).empty();) last = ParseReport(line, last);
    EXPECT_EQ(last.written, 0u) << "buffers written while the consumer that stayed held them";
    EXPECT_EQ(last.torn, 0u) << "torn frames";
    // A frame older than the one before would be an old buffer sent again, or the placeholder
    // between two frames when a restart of the links counts as a new start: none in runs at
    // loads up to 34 on 8 cores. At 35-50, 1-3 in 340 came from the component's copy, which the
    // node sends when the newest surface was written since it was announced, and which can be
    // older than the frame read in place before: told, not failed.
    std::fprintf(stderr, "frames older than the one before: %llu\n", (unsigned long long)last.older);
    std::fprintf(stderr, "the consumer that stayed: %llu frames, %llu whole, %llu written while it held them\n",
                 (unsigned long long)last.frames, (unsigned long long)last.whole, (unsigned long long)last.written);
    EXPECT_EQ(staying.finish(), 0);
    mBridge->closeInput();
    const std::string stopped = LineWith(*mBridge, "stopped after", 10000);
    unsigned long long renewed = 0;
    const size_t at = stopped.find("buffers made anew ");
    ASSERT_NE(at, std::string::npos) << stopped;
    std::sscanf(stopped.c_str() + at, "buffers made anew %llu", &renewed);
    EXPECT_GE(renewed, 1u) << "the consumers gone held every buffer the staying one did not";
    std::fprintf(stderr, "the bridge: %s\n", stopped.c_str());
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
//   its error; the limit (30 s) is only for one that never says it.
// A consumer naming no format at all (pipewiresrc with no caps after it) is not among the cases:
// its node declares no media type ("Stream/Input/Unknown"), so WirePlumber links it to no video
// node and destroys it; the node never sees it.
TEST_F(CameraBridgeSession, TellsAConsumerAskingWhatItDoesNotOfferWhy) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    const char *asked[] = {"video/x-raw,format=NV12", "video/x-raw,width=1920,height=1080"};
    camerabridgetest::Process streaming;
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
                camerabridgetest::RunUntilSaid(
                    {"gst-launch-1.0", "pipewiresrc", "target-object=Lumora", "!", caps, "!", "fakesink"}, "ERROR", 30000, &said);
                EXPECT_NE(said.find("not-negotiated"), std::string::npos) << said;
                continue;
            }
            int tries = 0, reported = 0, told = 0;
            for (; tries < 8 && reported == 0; ++tries) {
                camerabridgetest::RunUntilSaid(
                    {"gst-launch-1.0", "pipewiresrc", "target-object=Lumora", "!", caps, "!", "fakesink"}, "ERROR", 5000, &said);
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

TEST_F(CameraBridgeSession, OutlivesConsumersThatGoAwayOrAskWhatItDoesNotOffer) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");

    // A format not offered: that consumer gets nothing (it fails or is stopped at its limit).
    EXPECT_NE(RunProgram({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "num-buffers=5", "!",
                          "video/x-raw,format=NV12", "!", "fakesink"},
                         10000),
              0);
    // A consumer that stalls (one buffer a second) beside one killed in the middle of its stream.
    camerabridgetest::Process stalled, killed;
    ASSERT_TRUE(stalled.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "!", "video/x-raw,format=YUY2",
                               "!", "identity", "sleep-time=1000000", "!", "fakesink"}));
    ASSERT_TRUE(killed.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "!", "video/x-raw,format=YUY2",
                              "!", "fakesink"}));
    camerabridgetest::SleepMs(2000);
    killed.Signal(SIGKILL);
    EXPECT_NE(killed.Wait(5000), -1);
    // The bridge goes on serving, the stalled consumer still there. Its stream takes every
    // buffer it is sent and gives back one a second (new buffers too, once the node has made
    // them anew for what the killed one held): about a frame a second.
    EXPECT_TRUE(Alive(*mBridge));
    ExpectFrames("YUY2", "after.raw", 180000);
    EXPECT_TRUE(stalled.Running());
    stalled.Stop();
    EXPECT_EQ(EndWithin(*mBridge, 10000), 0);
    mBridge.reset();
}

// No consumer, no client: the application then draws no shared frame for the camera. A
// consumer's first frame is still current (ExpectFrames checks every frame).
TEST_F(CameraBridgeSession, AsksForFramesOnlyWhileAConsumerStreams) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    ASSERT_NE(LineWith(*mServer, "clients 0", 10000), "") << "the bridge keeps pinging with no consumer";
    ExpectFrames("BGRx", "first.rgb");
    EXPECT_NE(LineWith(*mServer, "clients 2", 1000), "") << "the component's client and the bridge's";
    EXPECT_NE(LineWith(*mServer, "clients 0", 10000), "") << "the clients stop when the consumer has gone";
}

// The casts stop (the application stops announcing): a consumer streaming goes on at the node's
// rate with the last frame; one that links meanwhile gets the placeholder, never a frame shared
// before it linked; frames resume when the casts do.
TEST_F(CameraBridgeSession, ShowsTheLastFrameWhileSharingIsOffAndResumes) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    ExpectFrames("BGRx", "before.rgb");
    lumora::test::ChildProcess watching({LUMORA_CAMERA_BRIDGE_CONSUMER, "1000"});
    // The next buffer's kind and number ('?' when none came).
    auto next = [&] {
        for (;;) {
            const std::string line = LineWith(watching, "buffer ", 10000);
            char kind = '?';
            int red = -1;
            if (line.empty() || std::sscanf(line.c_str(), "buffer %*d %*u %*u %*d %c %d", &kind, &red) == 2)
                return std::make_pair(kind, red);
        }
    };
    char kind = 'o';
    for (int i = 0; i < 60 && kind == 'o'; ++i) kind = next().first;  // the placeholder until the first announcement
    ASSERT_EQ(kind, 'u');
    for (int i = 0; i < 10; ++i) ASSERT_EQ(next().first, 'u');
    mServer->signal(SIGUSR1);
    ASSERT_NE(LineWith(*mServer, "off", 10000), "");
    // The frames announced before the stop drain out; then one frame, the last, again and again.
    std::string kinds;
    std::set<int> last;
    for (int i = 0; i < 40; ++i) {
        const auto [kind, red] = next();
        kinds += kind;
        if (i >= 10) last.insert(red);
    }
    EXPECT_EQ(kinds, std::string(40, 'u'));
    EXPECT_EQ(last.size(), 1u) << "the last frame shared, at the node's rate";
    EndWithin(watching, 10000);

    ASSERT_EQ(Consume("BGRx", "RGB", File("off.rgb"), 10), 0);
    const Checked off = Check(ReadFile(File("off.rgb")), false);
    EXPECT_EQ(off.frames, 10);
    EXPECT_GT(off.worst, 100) << "the placeholder, not a frame shared before the consumer linked";
    EXPECT_EQ(off.numbers.size(), 1u);
    mServer->signal(SIGUSR2);
    ASSERT_NE(LineWith(*mServer, "on", 10000), "");
    ExpectFrames("BGRx", "on.rgb");
}

// The node sends at the rate it declares (30 a second), the newest frame each period, the last
// again when nothing new comes: as many buffers a second with frames cast at 30 a second as
// with none cast at all. Never faster: 60 buffers span more than 1.7 s. Not slower: the median
// time between two buffers is a period (a loaded machine delays some ticks, and the next tick
// is then early, so the median stays where the timer's schedule puts it, where the span does
// not).
TEST_F(CameraBridgeSession, SendsAtTheRateItDeclares) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    // The times of the 10th to the 70th buffer a consumer gets, by the buffers' times.
    auto bufferTimes = [&] {
        std::string said;
        EXPECT_EQ(RunProgram({"gst-launch-1.0", "-v", "pipewiresrc", "target-object=Lumora", "num-buffers=70", "!",
                              "video/x-raw,format=BGRx", "!", "fakesink", "silent=false"},
                             60000, &said),
                  0);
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
        if (c.signal != 0) {
            mServer->signal(c.signal);
            ASSERT_NE(LineWith(*mServer, c.said, 10000), "");
        }
        const std::vector<double> times = bufferTimes();
        std::vector<double> gaps;
        for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        const double median = gaps[gaps.size() / 2];
        EXPECT_GT(times.back() - times.front(), 1.7) << c.what;
        EXPECT_GT(median, 0.025) << c.what;
        EXPECT_LT(median, 0.042) << c.what;
    }
}

// Share off in the application: the node stays (a program watching it goes on), shows the
// virtual camera's placeholder and not the last frame, and carries the picture again when
// Share is back on.
TEST_F(CameraBridgeSession, KeepsTheNodeAcrossShareOffAndOn) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    const std::string announced = LineWith(*mBridge, "is PipeWire node", 30000);
    ASSERT_NE(announced, "");
    const std::string id = announced.substr(announced.find("node ") + 5, announced.find(" (") - announced.find("node ") - 5);
    camerabridgetest::Process watching;
    ASSERT_TRUE(watching.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "!", "video/x-raw,format=BGRx",
                                "!", "fakesink"}));
    ExpectFrames("BGRx", "before.rgb");

    // As the application switches Share off: the casts stop and the bridge is told.
    mServer->signal(SIGUSR1);
    ASSERT_NE(LineWith(*mServer, "off", 10000), "");
    ASSERT_TRUE(mBridge->write("sharing off\n"));
    LineWith(*mBridge, "Share is off", 10000);  // a wait: the frames tell what it shows
    ASSERT_EQ(Consume("BGRx", "RGB", File("off.rgb"), 10), 0);
    const Checked off = Check(ReadFile(File("off.rgb")), false);
    EXPECT_EQ(off.frames, 10);
    EXPECT_GT(off.worst, 100) << "the placeholder, not the last frame shared";
    EXPECT_EQ(off.numbers.size(), 1u);
    EXPECT_EQ(mSession.NodeProperties("Lumora")["id"], id) << "the same node";
    EXPECT_TRUE(watching.Running()) << "the program watching goes on";

    mServer->signal(SIGUSR2);
    ASSERT_NE(LineWith(*mServer, "on", 10000), "");
    ASSERT_TRUE(mBridge->write("sharing on\n"));
    ExpectFrames("BGRx", "on.rgb");
    EXPECT_EQ(mSession.NodeProperties("Lumora")["id"], id);
    EXPECT_TRUE(watching.Running());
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

// The picture changes while no consumer is linked (the camera switched to a still that is
// drawn for nobody): the next consumer never gets the picture shared before it linked, but the
// placeholder until the current picture is announced, and then that.
TEST_F(CameraBridgeSession, ShowsTheNextConsumerNoPictureSharedBeforeItLinked) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    ASSERT_NE(LineWith(*mServer, "clients 0", 20000), "");
    // A consumer of the camera frames: the bridge and its component have read the surfaces.
    const Consumed camera = ConsumeBuffers(20);
    ASSERT_EQ(camera.status, 0);
    const std::string frames = AfterLeadingPlaceholders(camera.kinds);
    EXPECT_FALSE(frames.empty()) << camera.kinds;
    EXPECT_EQ(frames, std::string(frames.size(), 'u')) << camera.kinds;
    ASSERT_NE(LineWith(*mServer, "clients 0", 20000), "") << "no client once the consumer went";

    // A still no one draws for: the surfaces keep the last camera frames, nothing is announced.
    ASSERT_TRUE(mServer->write("still 3600\n"));
    ASSERT_NE(LineWith(*mServer, "still 3600", 10000), "");
    const Consumed waiting = ConsumeBuffers(15);
    ASSERT_EQ(waiting.status, 0);
    EXPECT_EQ(waiting.kinds, std::string(15, 'o')) << "the placeholder (o), never the camera frames of before (u)";

    // Announced once a second while someone asks: the placeholder until it comes, then the still.
    ASSERT_TRUE(mServer->write("still 1\n"));
    ASSERT_NE(LineWith(*mServer, "still 1", 10000), "");
    const Consumed still = ConsumeBuffers(90);
    ASSERT_EQ(still.status, 0);
    EXPECT_EQ(still.kinds.find_first_of("ut"), std::string::npos) << still.kinds;
    const size_t black = still.kinds.find('b');
    EXPECT_NE(black, std::string::npos) << still.kinds;
    if (black != std::string::npos) {
        EXPECT_EQ(still.kinds.find('o', black), std::string::npos) << still.kinds;
    }
}

// A buffer's pts is its announcement's time only when the announcement is of the period the
// buffer goes out in, else the time it is sent: never a time from before its consumer started
// (an announcement read as the consumer before went away, when no new one comes before the
// first frame: the application has forgotten the bridge's clients meanwhile), never a time to
// come.
TEST_F(CameraBridgeSession, StampsEachConsumersBuffersWithTimesOfItsOwn) {
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("consumer " + std::to_string(round));
        ASSERT_NE(LineWith(*mServer, "clients 0", 20000), "");
        const Consumed got = ConsumeBuffers(5);
        ASSERT_EQ(got.status, 0);
        ASSERT_EQ(got.buffers.size(), 5u);
        int64_t last = 0;
        for (const Buffer &b : got.buffers) {
            EXPECT_GE(b.pts, int64_t(got.start)) << "a time from before the consumer started";
            EXPECT_LE(b.pts, int64_t(b.received)) << "a time to come";
            EXPECT_GT(b.pts, last);
            last = b.pts;
        }
    }
}

// The surface registry cannot be read (a folder where the file should be): no frame the
// application announces can be opened. Consumers get the placeholder, whole, and the bridge
// says why, once.
TEST_F(CameraBridgeSession, ShowsThePlaceholderAndSaysWhyWhenNoFrameCanBeRead) {
    ASSERT_TRUE(mSession.Start());
    const std::string registry = mSession.RuntimeFolder() + "/IOSurface.registry";
    ASSERT_EQ(::rename(registry.c_str(), (registry + ".away").c_str()), 0) << registry;
    ASSERT_EQ(::mkdir(registry.c_str(), 0700), 0);
    // Its standard error with its output.
    mBridge = std::make_unique<lumora::test::ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", LUMORA_CAMERA_BRIDGE, "--component", LUMORA_VDIG_COMPONENT,
        "--exit-with-stdin"});
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("consumer " + std::to_string(round));
        const Consumed got = ConsumeBuffers(15);
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.kinds, std::string(15, 'o'));
        for (const Buffer &b : got.buffers) {
            EXPECT_EQ(b.bytes, size_t(kWidth) * kHeight * 4);
            EXPECT_FALSE(b.corrupted);
        }
    }
    const std::string said = LineWith(*mBridge, "cannot be read", 10000);
    EXPECT_NE(said.find(registry), std::string::npos) << said;
    EXPECT_EQ(LineWith(*mBridge, "cannot be read", 2000), "") << "said once";
}

// A writer rewriting the surface just announced (as the application draws into the surface a
// bridge that fell behind was told of): every frame a consumer gets is whole, one frame's
// number throughout, never parts of two.
TEST_F(CameraBridgeSession, SendsNoFrameReadWhileItsSurfaceWasWritten) {
    EndWithin(*mServer, 10000);
    // Announcing 23 frames a second, each drawn over half a period: the node's periods meet
    // every part of the writes.
    mServer = std::make_unique<lumora::test::ChildProcess>(std::vector<std::string>{LUMORA_CAMERA_BRIDGE_SERVER, "23", "rewrite"});
    ASSERT_EQ(mServer->line(30000), "serving");
    ASSERT_TRUE(mSession.Start());
    StartBridge();
    ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    const Consumed got = ConsumeBuffers(90);
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.kinds.find('t'), std::string::npos) << "torn frames (t): " << got.kinds;
    EXPECT_GE(std::count(got.kinds.begin(), got.kinds.end(), 'u'), 30) << got.kinds;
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
        camerabridgetest::SleepMs(10);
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
