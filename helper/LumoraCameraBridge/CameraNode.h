// The camera bridge: the virtual camera component's frames as a PipeWire camera node.
//
// The node is a pw_stream of media.class "Video/Source" and media.role "Camera" named
// "Lumora", 640 x 480 at the shared frame rate, offering YUY2 first and then 32-bit RGB
// layouts; each link negotiates one of them. The stream drives its graph at the rate it
// declares: while a consumer streams, a timer pushes one frame each period, the newest one
// the application announced (the announcement listener notes it, the component is asked for
// the frame, the frame is written into a free buffer of the node), or the component's frame
// again when nothing new came (its last frame, or its placeholder). While no consumer
// streams, the timer stops and the bridge asks the application for nothing (its clients stop
// pinging), so the application draws no shared frame for it; when one starts, the first frame
// waits a quarter second at most for the application's next announcement. Buffers carry the
// announcement's host time (CLOCK_MONOTONIC ns) as their presentation time and a sequence
// number. A consumer that holds every buffer (stalled, gone) costs a dropped frame, never a wait.
//
// With --exit-with-stdin the supervising application also tells the bridge of its Share
// switch by the lines "sharing off" and "sharing on": while Share is off the node stays and
// shows the component's placeholder (never the last shared frame); when it is on again the
// same node carries Lumora's picture.
//
// Without a PipeWire daemon it says so once and tries again every second; when the daemon
// goes away it says so once, drops the node and connects again when the daemon is back.
//
// One thread: PipeWire's main loop carries the announcement socket, the timers, the signals
// and standard input.
#pragma once

#include "CameraBridgeFormats.h"
#include "VirtualCameraSource.h"

#include <cstdint>
#include <string>

struct pw_buffer;
struct pw_context;
struct pw_core;
struct pw_main_loop;
struct pw_stream;
struct spa_pod;
struct spa_source;

namespace camerabridge {

struct BridgeOptions {
    std::string component;  // the Lumora2.VDIG bundle
    int fps = 30;
    bool exitWithStandardInput = false;  // run while standard input is open (a supervised child)
};

class CameraNode {
public:
    static constexpr const char *kNodeName = "Lumora";

    explicit CameraNode(const BridgeOptions &options);
    ~CameraNode();
    CameraNode(const CameraNode &) = delete;
    CameraNode &operator=(const CameraNode &) = delete;

    // Opens the component, then runs until a signal (SIGINT, SIGTERM) or the end of standard
    // input. The exit status: 0, or 69 when the component cannot be opened.
    int Run();

    // Called by PipeWire's callbacks (plain functions in the source file).
    void StreamStateChanged(int state, const char *error);
    void StreamParamChanged(uint32_t id, const spa_pod *param);
    void StreamProcess();
    void CoreError(uint32_t id, int res, const char *message);
    void AnnouncementsReadable();
    void Tick();
    void RetryConnection();
    void StandardInputReadable();
    void Quit();
    // Share switched in the application: off, the node stays and shows the component's
    // placeholder; on, Lumora's picture again.
    void SetSharing(bool sharing);

private:
    void RunTimer(bool running);
    bool Connect();
    void Disconnect();
    void ConnectLater(unsigned milliseconds);
    void PullWithoutPublishing();
    static uint64_t Now();

    BridgeOptions mOptions;
    VirtualCameraSource mSource;
    AnnouncementListener mListener;

    pw_main_loop *mLoop = nullptr;
    pw_context *mContext = nullptr;
    pw_core *mCore = nullptr;
    pw_stream *mStream = nullptr;
    void *mCoreListener = nullptr;    // spa_hook
    void *mStreamListener = nullptr;  // spa_hook
    spa_source *mAnnouncementSource = nullptr;
    spa_source *mTickTimer = nullptr;
    spa_source *mRetryTimer = nullptr;
    spa_source *mInputSource = nullptr;

    bool mStreaming = false;
    bool mSharing = true;
    std::string mInputLine;
    bool mSaidNoDaemon = false;
    bool mHaveLayout = false;
    Layout mLayout = Layout::YUY2;
    uint32_t mStride = 0;
    uint32_t mAnnouncedNodeId = UINT32_MAX;
    uint64_t mPendingAnnouncement = 0;  // host time of an announcement not yet published
    uint64_t mLastPublished = 0;        // CLOCK_MONOTONIC ns
    uint64_t mFirstFrameDue = 0;        // CLOCK_MONOTONIC ns: no frame from the timer before
    uint64_t mLastPts = 0;
    uint64_t mSequence = 0;
    uint64_t mPublished = 0;
    uint64_t mDropped = 0;
};

}  // namespace camerabridge
