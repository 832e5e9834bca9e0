// The camera node's buffers and the consumers that hold them: V4L2 programs through PipeWire's
// wrapper run after run, consumers keeping buffers, stalling, killed or leaving while holding
// some, beside consumers that stay and must go on getting frames, none written while held.
#include "CameraBridgeSession.h"

namespace {

using namespace camerabridgetest;

// The wrapper's V4L2 programs hold every buffer they have queued and end without giving them
// back: the runs right after the first, and a consumer right after them, still get their frames.
// (The frames are checked after the runs: a pause between them lets WirePlumber suspend the idle
// node, which frees the buffers.)
TEST_F(CameraBridgeSession, ReachesV4L2ProgramsThroughTheWrapperRunAfterRun) {
    if (!Have("pw-v4l2") || !Have("ffmpeg")) GTEST_SKIP() << "pw-v4l2 (pipewire-v4l2) or ffmpeg is not installed";
    StartAll();
    const char *files[] = {"v4l2-1.yuy2", "v4l2-2.yuy2", "v4l2-3.yuy2"};
    const int frames = 10;
    std::vector<Seen> runs;
    for (const char *file : files) runs.push_back(V4L2Frames(File(file), frames, 10000));
    std::string said;
    EXPECT_EQ(RunProgram({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "num-buffers=5", "!",
                          "videoconvert", "!", "fakesink"},
                         10000, &said),
              0)
        << said;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(runs[i].status, 0);
        EXPECT_EQ(runs[i].frames, uint64_t(frames));
        const std::string pictures = runs[i].AfterLeadingPlaceholders();
        EXPECT_EQ(pictures, std::string(pictures.size(), 'u')) << runs[i].kinds;
        EXPECT_LE(runs[i].worst, 6);
    }
}

// A consumer that keeps some buffers and takes no more (as a pipeline paused keeps what it
// held) leaves a consumer beside it the frames while a buffer is free: the node tries every
// buffer, not only the one at the head of its queue, before it drops a frame. Frames are
// dropped only while every buffer is held, as when the one beside falls behind and holds the
// free ones a while: told by the bridge's closing line, and far fewer than it sends. (Trying
// only the head, a period drops its frame whenever a held buffer is there: with three of eight
// held, about three frames in eight, more than one dropped for every two sent.)
TEST_F(CameraBridgeSession, DropsNoFrameWhileABufferIsFreeBesideAConsumerKeepingSome) {
    StartAll();
    HoldingConsumer keeping("hold", 2);
    ASSERT_TRUE(keeping.Holds(30000));
    HoldingConsumer watching("check", 1000000);
    EXPECT_GE(watching.Next(90, 60000).frames, 90u);
    EXPECT_NE(watching.Finish().status, -1);
    EXPECT_NE(keeping.Finish().status, -1);
    const std::string stopped = Stopped();
    unsigned long long sent = 0, again = 0, dropped = 0;
    ASSERT_EQ(std::sscanf(stopped.c_str(), "LumoraCameraBridge: stopped after %llu frames (%llu the last one again; dropped: %llu",
                          &sent, &again, &dropped),
              3)
        << stopped;
    EXPECT_LT(dropped * 4, sent) << stopped;
    std::fprintf(stderr, "the bridge: %s\n", stopped.c_str());
}

// Consumers that hold two buffers each go one after another, five killed and five leaving
// cleanly (a consumer's stream gives back none of the buffers its program holds), each only once
// it says it holds its buffers (together more than the node has), beside a consumer that stays and keeps every sixth buffer for six
// frames, and a GStreamer consumer taking 450 frames. The consumer that stays never has a buffer
// written while it holds it, and still gets frames; each consumer coming next while it stays
// gets live frames, the newest each time (when every buffer stays held after consumers holding
// some went, the node makes its buffers anew, and the consumers linked go on with the new ones;
// how often is told, not checked: whether the holders' buffers left the others nothing depends
// on how fast those gave theirs back).
TEST_F(CameraBridgeSession, ServesTheNextConsumerAfterConsumersThatHeldBuffersWent) {
    StartAll();
    HoldingConsumer staying("check", 6);
    ASSERT_GT(staying.Next(0, 30000).frames, 0u) << "the consumer that stays gets no frames";
    Process streaming;
    ASSERT_TRUE(streaming.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "num-buffers=450", "!",
                                 "video/x-raw", "!", "fakesink"}));
    for (int i = 0; i < 10; ++i) {
        const bool killed = i % 2 == 0;
        SCOPED_TRACE(std::string(killed ? "killed" : "left") + " holding, consumer " + std::to_string(i));
        HoldingConsumer holding("hold", 2);
        ASSERT_TRUE(holding.Holds(30000));
        if (killed) holding.Child().signal(SIGKILL);
        EXPECT_NE(EndWithin(holding.Child(), 10000), -1);
    }
    // Each consumer coming next is served: live frames of the server's, none of an old buffer.
    for (int next = 1; next <= 3; ++next) {
        SCOPED_TRACE("consumer " + std::to_string(next));
        const Seen got = GStreamerFrames("BGRx", "RGB", File("next.rgb"), 10, 0, 30000);
        EXPECT_EQ(got.status, 0);
        const std::string frames = got.AfterLeadingPlaceholders();
        EXPECT_EQ(frames, std::string(10, 'u')) << "(t: torn, o: the placeholder) " << got.kinds;
        EXPECT_GE(got.Numbers().size(), 5u) << "live frames, not one frame again and again";
        EXPECT_EQ(got.OlderFrames(), 0) << "frames older than the one before";
    }
    EXPECT_EQ(streaming.Wait(60000), 0) << "the GStreamer consumer did not get its frames";
    // A second of frames more, then the consumer that stayed leaves and says what it saw.
    const uint64_t now = staying.Next(0, 2000).frames;
    EXPECT_GE(staying.Next(now + 30, 30000).frames, now + 30) << "the consumer that stays gets no frames";
    const Seen last = staying.Finish();
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.written, 0u) << "buffers written while the consumer that stayed held them";
    EXPECT_EQ(last.torn, 0u) << "torn frames";
    // An old buffer sent again, or the placeholder between two frames (a restart of the links
    // taken as a new start, or no frame the bridge could read while the newest surface was
    // written): the bridge sends the last frame it sent again instead.
    EXPECT_EQ(last.older, 0u) << "frames older than the one before";
    EXPECT_EQ(last.placeholders, 0u) << "placeholders between frames";
    std::fprintf(stderr, "the consumer that stayed: %llu frames, %llu older, %llu placeholders\n",
                 (unsigned long long)last.frames, (unsigned long long)last.older, (unsigned long long)last.placeholders);
    std::fprintf(stderr, "the bridge: %s\n", Stopped().c_str());
}

TEST_F(CameraBridgeSession, OutlivesConsumersThatGoAwayOrAskWhatItDoesNotOffer) {
    StartAll();

    // A format not offered: that consumer gets nothing (it fails or is stopped at its limit).
    EXPECT_NE(RunProgram({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "num-buffers=5", "!",
                          "video/x-raw,format=NV12", "!", "fakesink"},
                         10000),
              0);
    // A consumer that stalls (one buffer a second) beside one killed in the middle of its stream.
    Process stalled, killed;
    ASSERT_TRUE(stalled.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "!", "video/x-raw,format=YUY2",
                               "!", "identity", "sleep-time=1000000", "!", "fakesink"}));
    ASSERT_TRUE(killed.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "!", "video/x-raw,format=YUY2",
                              "!", "fakesink"}));
    SleepMs(2000);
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

}  // namespace
