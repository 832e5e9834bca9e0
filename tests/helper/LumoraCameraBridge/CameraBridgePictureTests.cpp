// What the camera node's consumers see: the application's frames while they stream, the last
// one again while nothing new comes, the placeholder while Share is off or no frame can be read,
// never a picture shared before a consumer linked, never a frame read while its surface was
// written, and once a picture has been sent, never the placeholder nor a frame older than the
// one before.
#include "CameraBridgeSession.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace {

using namespace camerabridgetest;

// No consumer, no client: the application then draws no shared frame for the camera. A
// consumer's first frame is still current (ExpectFrames checks every frame).
TEST_F(CameraBridgeSession, AsksForFramesOnlyWhileAConsumerStreams) {
    StartAll();
    ASSERT_NE(LineWith(*mServer, "clients 0", 10000), "") << "the bridge keeps pinging with no consumer";
    ExpectFrames("BGRx", "first.rgb");
    EXPECT_NE(LineWith(*mServer, "clients 2", 1000), "") << "the component's client and the bridge's";
    EXPECT_NE(LineWith(*mServer, "clients 0", 10000), "") << "the clients stop when the consumer has gone";
}

// The casts stop (the application stops announcing): a consumer streaming goes on at the node's
// rate with the last frame; one that links meanwhile gets the placeholder, never a frame shared
// before it linked; frames resume when the casts do.
TEST_F(CameraBridgeSession, ShowsTheLastFrameWhileSharingIsOffAndResumes) {
    StartAll();
    ExpectFrames("BGRx", "before.rgb");
    lumora::test::ChildProcess watching({LUMORA_CAMERA_BRIDGE_CONSUMER, "1000"});
    // The next buffer's kind and number ('?' when none came).
    auto next = [&] {
        for (;;) {
            const std::string line = LineWith(watching, "buffer ", 10000);
            Seen seen;
            if (line.empty()) return std::make_pair('?', -1);
            if (ReadConsumerLine(line, seen)) return std::make_pair(seen.kinds[0], seen.numbers[0]);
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

    ExpectPlaceholder("off.rgb", 10);
    mServer->signal(SIGUSR2);
    ASSERT_NE(LineWith(*mServer, "on", 10000), "");
    ExpectFrames("BGRx", "on.rgb");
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
    Process watching;
    ASSERT_TRUE(watching.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "!", "video/x-raw,format=BGRx",
                                "!", "fakesink"}));
    ExpectFrames("BGRx", "before.rgb");

    // As the application switches Share off: the casts stop and the bridge is told.
    mServer->signal(SIGUSR1);
    ASSERT_NE(LineWith(*mServer, "off", 10000), "");
    ASSERT_TRUE(mBridge->write("sharing off\n"));
    LineWith(*mBridge, "Share is off", 10000);  // a wait: the frames tell what it shows
    ExpectPlaceholder("off.rgb", 10);
    EXPECT_EQ(mSession.NodeProperties("Lumora")["id"], id) << "the same node";
    EXPECT_TRUE(watching.Running()) << "the program watching goes on";

    mServer->signal(SIGUSR2);
    ASSERT_NE(LineWith(*mServer, "on", 10000), "");
    ASSERT_TRUE(mBridge->write("sharing on\n"));
    ExpectFrames("BGRx", "on.rgb");
    EXPECT_EQ(mSession.NodeProperties("Lumora")["id"], id);
    EXPECT_TRUE(watching.Running());
}

// The picture changes while no consumer is linked (the camera switched to a still that is
// drawn for nobody): the next consumer never gets the picture shared before it linked, but the
// placeholder until the current picture is announced, and then that.
TEST_F(CameraBridgeSession, ShowsTheNextConsumerNoPictureSharedBeforeItLinked) {
    StartAll();
    ASSERT_NE(LineWith(*mServer, "clients 0", 20000), "");
    // A consumer of the camera frames: the bridge and its component have read the surfaces.
    const Seen camera = TestConsumerBuffers(20);
    ASSERT_EQ(camera.status, 0);
    const std::string frames = camera.AfterLeadingPlaceholders();
    EXPECT_FALSE(frames.empty()) << camera.kinds;
    EXPECT_EQ(frames, std::string(frames.size(), 'u')) << camera.kinds;
    ASSERT_NE(LineWith(*mServer, "clients 0", 20000), "") << "no client once the consumer went";

    // A still no one draws for: the surfaces keep the last camera frames, nothing is announced.
    ASSERT_TRUE(mServer->write("still 3600\n"));
    ASSERT_NE(LineWith(*mServer, "still 3600", 10000), "");
    const Seen waiting = TestConsumerBuffers(15);
    ASSERT_EQ(waiting.status, 0);
    EXPECT_EQ(waiting.kinds, std::string(15, 'o')) << "the placeholder (o), never the camera frames of before (u)";

    // Announced once a second while someone asks: the placeholder until it comes, then the still.
    ASSERT_TRUE(mServer->write("still 1\n"));
    ASSERT_NE(LineWith(*mServer, "still 1", 10000), "");
    const Seen still = TestConsumerBuffers(90);
    ASSERT_EQ(still.status, 0);
    EXPECT_EQ(still.kinds.find_first_of("ut"), std::string::npos) << still.kinds;
    const size_t black = still.kinds.find('b');
    EXPECT_NE(black, std::string::npos) << still.kinds;
    if (black != std::string::npos) {
        EXPECT_EQ(still.kinds.find('o', black), std::string::npos) << still.kinds;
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
        const Seen got = TestConsumerBuffers(15);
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
// bridge that fell behind was told of), then leaving it for a period: every frame a consumer
// gets is whole, one frame's number throughout, never parts of two; once the first picture
// came, each frame is a newer whole one or the one before again, never the placeholder, never an
// older frame; and live: the pictures that lie whole between the writes are read.
TEST_F(CameraBridgeSession, SendsNoFrameReadWhileItsSurfaceWasWritten) {
    // Announcing 23 frames a second, each drawn over half a period: the node's periods meet
    // every part of the writes.
    StartServer({"23", "rewrite"});
    StartAll();
    const Seen got = TestConsumerBuffers(90);
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.kinds.find('t'), std::string::npos) << "torn frames (t): " << got.kinds;
    const std::string pictures = got.AfterLeadingPlaceholders();
    EXPECT_EQ(pictures, std::string(pictures.size(), 'u')) << "the placeholder (o) between frames: " << got.kinds;
    EXPECT_EQ(got.OlderFrames(), 0) << "frames older than the one before";
    EXPECT_GE(got.Numbers().size(), 5u) << got.kinds;
}

// Announcements the bridge cannot read in place, of a surface that is gone: the component, asked
// instead, has nothing newer either. It hands back the last picture it had (from before the
// bridge read in place, or the last such stretch), or copies the surface its client last heard
// of, which the application has drawn into since (its client stops pinging while the bridge
// reads in place, and the application forgets it). A consumer gets the last frame again
// meanwhile, never an older one, and new frames once the announcements can be read again.
TEST_F(CameraBridgeSession, SendsNoOlderFrameWhileTheAnnouncementsCannotBeRead) {
    StartAll();
    lumora::test::ChildProcess consumer({LUMORA_CAMERA_BRIDGE_CONSUMER, "100000"});
    Seen got;
    auto readFor = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && NextBuffer(consumer, 200, got)) {
        }
    };
    auto tell = [&](const char *line) {
        ASSERT_TRUE(mServer->write(std::string(line) + "\n"));
        ASSERT_NE(LineWith(*mServer, line, 10000), "");
    };
    for (int i = 0; i < 60 && got.kinds.find('u') == std::string::npos; ++i) ASSERT_TRUE(NextBuffer(consumer, 10000, got));
    ASSERT_NE(got.kinds.find('u'), std::string::npos) << "no picture: " << got.kinds;
    for (int round = 0; round < 6; ++round) {
        // Read in place for longer than the application keeps a client that does not ping.
        readFor(2500);
        tell("gone");
        readFor(400);
        tell("camera");
    }
    readFor(1000);
    EndWithin(consumer, 10000);
    const std::string pictures = got.AfterLeadingPlaceholders();
    EXPECT_EQ(pictures, std::string(pictures.size(), 'u')) << "(t: torn, o: the placeholder) " << got.kinds;
    EXPECT_EQ(got.OlderFrames(), 0) << "frames older than the one before";
    EXPECT_GE(got.Numbers().size(), 30u) << "live frames between the announcements of nothing";
}

}  // namespace
