// The camera bridge: the virtual camera component's frames as a PipeWire camera node.
//
// The node is a pw_stream of media.class "Video/Source" and media.role "Camera" named
// "Lumora", 640 x 480 at the shared frame rate, offering YUY2 first and then 32-bit RGB
// layouts; each link negotiates one of them. The stream drives its graph at the rate it
// declares: while a consumer streams, a timer pushes one frame each period, the one
// CameraFrameSource chooses, written into a buffer CameraBufferPolicy gives (their rules are
// written at their tops). While no consumer streams, the timer stops and the bridge asks the
// application for nothing (its clients stop pinging), so the application draws no shared frame
// for it; when one starts, the component is opened afresh (nothing shared before the consumer
// linked is shown: the picture may have changed since, drawn for nobody) and the first frame
// waits a quarter second at most for the application's next announcement, else it is the
// placeholder. A start is a new start only when no consumer was linked since the node last
// streamed: a pause and start while consumers stay changes nothing for them, nor for one that
// linked while the node still streamed after the last one went (it joined current frames). A
// buffer goes out half a period at least after the one before, and carries as presentation
// time the time it is sent (CLOCK_MONOTONIC ns), or its announcement's host time when that
// announcement is of this period and half a period after the buffer before; and a sequence
// number. When the buffer policy says so (its renewal, with its rules at its top), the node
// offers again the format its consumers share, the daemon negotiates every link anew with new
// buffers, and the stream is paused and started again, which starts every link; the old
// buffers are written too while a consumer the daemon left on them may read them
// (CameraRetiredBuffers).
//
// The daemon's own negotiation decides what a consumer gets: a consumer asking a format or size
// the node does not offer gets a link in the error state, which the daemon tells nobody; the
// bridge watches the links of its node and sends that consumer the link's error, so it fails
// instead of waiting (unless WirePlumber, seeing the failed link first, has already destroyed
// the consumer's node: then nothing reaches it). Consumers at once share the format the first
// one settled on: beside a consumer that streams, the daemon offers a link only that format, and
// a consumer asking another refuses it itself (GStreamer: "not-negotiated"); its link never
// reaches the error state, so the bridge sees nothing of it (should one fail all the same, what
// is said is that the node streams another format now). A consumer naming no format at all
// declares no media type, and WirePlumber links it to no video node: the node never sees it.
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
#include "CameraBufferPolicy.h"
#include "CameraFrameSource.h"
#include "CameraRetiredBuffers.h"
#include "VirtualCameraSource.h"

#include <spa/utils/hook.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct pw_buffer;
struct pw_context;
struct pw_core;
struct pw_link_info;
struct pw_main_loop;
struct pw_proxy;
struct pw_registry;
struct pw_stream;
struct spa_dict;
struct spa_buffer;
struct spa_pod;
struct spa_source;

namespace camerabridge {

struct BridgeOptions {
    std::string component;  // the Lumora2.VDIG bundle
    int fps = 30;
    bool exitWithStandardInput = false;  // run while standard input is open (a supervised child)
};

// A PipeWire object together with the one listener the bridge put on it. Reset (or the end of
// the holder) takes the listener's hook off first and then destroys the object: a hook left on a
// destroyed object would be an entry of a freed list. Neither copied nor moved (the object's
// list points at the hook).
template <typename T, void (*Destroy)(T *)>
class Listened {
public:
    Listened() = default;
    ~Listened() { Reset(); }
    Listened(const Listened &) = delete;
    Listened &operator=(const Listened &) = delete;

    // Takes `object` (after destroying the one held); its listener goes on Hook().
    void Reset(T *object = nullptr) {
        if (mObject != nullptr) {
            spa_hook_remove(&mHook);
            Destroy(mObject);
        }
        mHook = spa_hook{};
        mObject = object;
    }
    T *Get() const { return mObject; }
    spa_hook *Hook() { return &mHook; }

private:
    T *mObject = nullptr;
    spa_hook mHook{};
};

void DestroyStream(pw_stream *stream);
void DisconnectCore(pw_core *core);
void DestroyProxy(pw_proxy *proxy);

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
    void StreamBufferAdded(pw_buffer *buffer);
    void StreamBufferRemoved(pw_buffer *buffer);
    void GlobalAdded(uint32_t id, const char *type, const spa_dict *props);
    void GlobalRemoved(uint32_t id);
    void LinkChanged(uint32_t id, const pw_link_info *info);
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
    void UpdateTimer();
    bool Connect();
    void Disconnect();
    void ConnectLater(unsigned milliseconds);
    void PullWithoutPublishing();
    void RenewBuffers();
    void OfferFormats(bool onlyStreamed);
    void RestartLinks();
    void Send(pw_buffer *buffer);
    void Stamp(spa_buffer *buffer, bool written);
    void TellConsumerOfFailedLink(uint32_t inputNode, const std::string &error);
    static uint64_t Now();

    // A link from this node to a consumer, watched for its state (a failed one is told to its
    // consumer; the buffer policy hears of each).
    struct WatchedLink {
        uint32_t inputNode = 0;
        bool failed = false;
        Listened<pw_proxy, DestroyProxy> proxy;
    };

    BridgeOptions mOptions;
    VirtualCameraSource mSource;
    AnnouncementListener mListener;
    CameraFrameSource mFrames{mSource, mListener};
    CameraBufferPolicy mBuffers;
    CameraRetiredBuffers mRetired;

    pw_main_loop *mLoop = nullptr;
    pw_context *mContext = nullptr;
    // Destroyed in this order by Disconnect: the proxies go before the core that made them.
    Listened<pw_core, DisconnectCore> mCore;
    Listened<pw_stream, DestroyStream> mStream;
    Listened<pw_proxy, DestroyProxy> mRegistry;
    std::map<uint32_t, std::unique_ptr<WatchedLink>> mLinks;  // by global id
    std::map<uint32_t, uint32_t> mClientOfNode;                // node global id -> client global id
    spa_source *mAnnouncementSource = nullptr;
    spa_source *mTickTimer = nullptr;
    spa_source *mRetryTimer = nullptr;
    spa_source *mInputSource = nullptr;

    bool mStreaming = false;
    bool mTimerRunning = false;
    bool mSharing = true;
    std::string mInputLine;
    bool mSaidNoDaemon = false;
    bool mHaveLayout = false;
    Layout mLayout = Layout::YUY2;
    uint32_t mStride = 0;
    uint32_t mAnnouncedNodeId = UINT32_MAX;
    uint64_t mPendingAnnouncement = 0;  // host time of an announcement not yet published
    uint64_t mLastSentAt = 0;           // CLOCK_MONOTONIC ns: the last buffer queued
    uint64_t mFirstFrameDue = 0;        // CLOCK_MONOTONIC ns: no frame from the timer before
    uint64_t mLastPts = 0;
    uint64_t mSequence = 0;
    uint64_t mPublished = 0;
    bool mNoConsumerLinked = true;       // since the node last streamed: its next start is a new one
    bool mOfferingStreamedOnly = false;  // only the format streamed is offered (RenewBuffers)
};

}  // namespace camerabridge
