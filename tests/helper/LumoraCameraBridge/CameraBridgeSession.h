// The fixture of the camera bridge's session tests: a frame-sharing server casting known frames
// (a process of its own), the bridge opening the Lumora2.VDIG component, and a PipeWire daemon
// and WirePlumber of the test's own; the consumers are CameraBridgeConsumers.h's.
#pragma once

#include "CameraBridgeConsumers.h"

#include "support/OwnLoopbackNetwork.h"

#include <gtest/gtest.h>

#include <memory>

namespace camerabridgetest {

constexpr int kFrames = 30;

class CameraBridgeSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Have("pipewire") || !Have("wireplumber") || !Have("gst-launch-1.0") || !Have("pw-cli"))
            GTEST_SKIP() << "PipeWire, WirePlumber or GStreamer is not installed (scripts/packages-test.txt)";
        if (!lumora::test::OwnLoopbackNetwork())
            std::fprintf(stderr, "sharing the machine's network: port 30300 may be busy\n");
        StartServer({"30"});
    }
    void TearDown() override {
        if (mBridge) EndWithin(*mBridge, 10000);
        if (mServer) EndWithin(*mServer, 10000);
    }
    // The cast server with `arguments` (its frame rate, and "rewrite" or nothing), in place of
    // the one running.
    void StartServer(const std::vector<std::string> &arguments) {
        if (mServer) EndWithin(*mServer, 10000);
        std::vector<std::string> command = {LUMORA_CAMERA_BRIDGE_SERVER};
        command.insert(command.end(), arguments.begin(), arguments.end());
        mServer = std::make_unique<lumora::test::ChildProcess>(command);
        ASSERT_EQ(mServer->line(30000), "serving");
    }
    void StartBridge() {
        mBridge = std::make_unique<lumora::test::ChildProcess>(
            std::vector<std::string>{LUMORA_CAMERA_BRIDGE, "--component", LUMORA_VDIG_COMPONENT, "--exit-with-stdin"}, true);
    }
    // The daemon, WirePlumber and the bridge, once its node is there.
    void StartAll() {
        ASSERT_TRUE(mSession.Start()) << "see " << mSession.Log("pipewire") << " and " << mSession.Log("wireplumber");
        StartBridge();
        ASSERT_NE(LineWith(*mBridge, "is PipeWire node", 30000), "");
    }
    // The bridge's closing line, once its input is closed.
    std::string Stopped() {
        mBridge->closeInput();
        return LineWith(*mBridge, "stopped after", 10000);
    }
    std::string File(const char *name) const { return mSession.RuntimeFolder() + "/" + name; }
    // kFrames frames through pipewiresrc in `format`, checked: RGB layouts exactly, YUY2 within
    // 6; the placeholder only before the first picture, and live frames (`pictures` numbers at
    // least: half the frames, where they come at the camera's rate).
    void ExpectFrames(const std::string &format, const char *name, int ms = 60000, size_t pictures = kFrames / 2) {
        SCOPED_TRACE(format);
        const bool yuy2 = format == "YUY2";
        const Seen got = GStreamerFrames(format, yuy2 ? "YUY2" : "RGB", File(name), kFrames, yuy2 ? 6 : 0, ms);
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.frames, uint64_t(kFrames));
        const std::string frames = got.AfterLeadingPlaceholders();
        EXPECT_GE(frames.size(), size_t(kFrames / 2)) << "the placeholder only until the first announcement: " << got.kinds;
        EXPECT_EQ(frames, std::string(frames.size(), 'u')) << "(t: torn, o: the placeholder) " << got.kinds;
        EXPECT_LE(got.worst, yuy2 ? 6 : 0);
        EXPECT_GE(got.Numbers().size(), pictures) << "live frames, not one frame again and again";
    }
    // `frames` frames through pipewiresrc: all the placeholder.
    void ExpectPlaceholder(const char *name, int frames) {
        const Seen got = GStreamerFrames("BGRx", "RGB", File(name), frames, 0);
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.kinds, std::string(size_t(frames), 'o')) << "the placeholder, not a frame shared before";
    }

    PipeWireSession mSession;
    std::unique_ptr<lumora::test::ChildProcess> mServer, mBridge;
};

}  // namespace camerabridgetest
