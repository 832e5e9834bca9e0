// The camera node's wiring: its connection to PipeWire and the route of a period. Here:
// connecting to the daemon (again, when it comes back), the stream's events, the formats offered
// and the one negotiated, the links watched (a failed one told to its consumer; each link's
// coming, forming, failing and going told to the buffer policy), the Share switch, the frame
// timer, and StreamProcess, one period: the announcements read, a buffer from
// CameraBufferPolicy, the frame CameraFrameSource chooses written into it, stamped and queued.
// What to send, which buffer to write, and when the buffers are made anew and the links started
// again are decided in those two rooms, by the rules written at their tops; the node only does
// what they say (RenewBuffers, RestartLinks).
#include "CameraNode.h"

#include "CameraBridgeNegotiation.h"
#include "CameraBridgeSay.h"
#include "CameraBusyCounts.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace camerabridge {

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;
// When a consumer starts streaming, its first frame waits this long at most for the
// application's next announcement (the application casts only to clients that ping, and draws
// the shared frames only while it has one), so that the first frame is current.
constexpr uint64_t kFirstFrameWaitNs = kNsPerSecond / 4;
constexpr unsigned kRetryMs = 1000;

// One EnumFormat object: 640 x 480 raw video at `fps`, of the one format given, or a choice of
// the formats given (the first the default).
const spa_pod *BuildFormat(spa_pod_builder &b, const std::vector<uint32_t> &formats, int fps) {
    spa_pod_frame object;
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), 0);
    spa_pod_builder_add(&b, SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
    if (formats.size() == 1) {
        spa_pod_builder_id(&b, formats[0]);
    } else {
        spa_pod_frame choice;
        spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
        spa_pod_builder_id(&b, formats[0]);  // the default
        for (uint32_t format : formats) spa_pod_builder_id(&b, format);
        spa_pod_builder_pop(&b, &choice);
    }
    const spa_rectangle size{VirtualCameraSource::kWidth, VirtualCameraSource::kHeight};
    const spa_fraction rate{uint32_t(fps), 1};
    spa_pod_builder_add(&b, SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), 0);
    spa_pod_builder_add(&b, SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), 0);
    if (formats.size() == 1 && formats[0] == SPA_VIDEO_FORMAT_YUY2) {
        // What the YUY2 frames are made as (CameraBridgeFormats.h).
        spa_pod_builder_add(&b, SPA_FORMAT_VIDEO_colorMatrix, SPA_POD_Id(SPA_VIDEO_COLOR_MATRIX_BT601), 0);
        spa_pod_builder_add(&b, SPA_FORMAT_VIDEO_colorRange, SPA_POD_Id(SPA_VIDEO_COLOR_RANGE_16_235), 0);
    }
    return static_cast<const spa_pod *>(spa_pod_builder_pop(&b, &object));
}

// The EnumFormat objects the node offers: YUY2, then the 32-bit RGB layouts; or only `streamed`
// (the format its consumers share now). Their number.
uint32_t BuildFormats(spa_pod_builder &b, const Layout *streamed, int fps, const spa_pod *formats[2]) {
    if (streamed != nullptr) {
        formats[0] = BuildFormat(b, {SpaVideoFormat(*streamed)}, fps);
        return 1;
    }
    std::vector<uint32_t> rgb;
    for (const LayoutInfo &info : Layouts())
        if (info.layout != Layout::YUY2) rgb.push_back(SpaVideoFormat(info.layout));
    formats[0] = BuildFormat(b, {SPA_VIDEO_FORMAT_YUY2}, fps);
    formats[1] = BuildFormat(b, rgb, fps);
    return 2;
}

CameraNode &Of(void *data) { return *static_cast<CameraNode *>(data); }

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void *data, pw_stream_state, pw_stream_state state, const char *error) {
        Of(data).StreamStateChanged(int(state), error);
    };
    events.param_changed = [](void *data, uint32_t id, const spa_pod *param) { Of(data).StreamParamChanged(id, param); };
    events.process = [](void *data) { Of(data).StreamProcess(); };
    events.add_buffer = [](void *data, pw_buffer *buffer) { Of(data).StreamBufferAdded(buffer); };
    events.remove_buffer = [](void *data, pw_buffer *buffer) { Of(data).StreamBufferRemoved(buffer); };
    return events;
}();

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = [](void *data, uint32_t id, uint32_t, const char *type, uint32_t, const spa_dict *props) {
        Of(data).GlobalAdded(id, type, props);
    };
    events.global_remove = [](void *data, uint32_t id) { Of(data).GlobalRemoved(id); };
    return events;
}();

// The listener of one watched link: its data is the bridge, the link's global id rides in the
// info.
const pw_link_events kLinkEvents = [] {
    pw_link_events events{};
    events.version = PW_VERSION_LINK_EVENTS;
    events.info = [](void *data, const pw_link_info *info) { Of(data).LinkChanged(info->id, info); };
    return events;
}();

uint32_t IdProperty(const spa_dict *props, const char *key) {
    const char *value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
    if (value == nullptr) return SPA_ID_INVALID;
    char *end = nullptr;
    const unsigned long id = std::strtoul(value, &end, 10);
    return end != value && *end == '\0' && id < SPA_ID_INVALID ? uint32_t(id) : SPA_ID_INVALID;
}

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = [](void *data, uint32_t id, int, int res, const char *message) { Of(data).CoreError(id, res, message); };
    return events;
}();

timespec Span(uint64_t ns) { return timespec{time_t(ns / kNsPerSecond), long(ns % kNsPerSecond)}; }

}  // namespace

void DestroyStream(pw_stream *stream) { pw_stream_destroy(stream); }
void DisconnectCore(pw_core *core) { pw_core_disconnect(core); }
void DestroyProxy(pw_proxy *proxy) { pw_proxy_destroy(proxy); }

CameraNode::CameraNode(const BridgeOptions &options) : mOptions(options), mListener(UDPLoopbackMessageProtocol::kDefaultServerListenerPort) {}

CameraNode::~CameraNode() {
    Disconnect();
    if (mLoop != nullptr) {
        pw_loop *loop = pw_main_loop_get_loop(mLoop);
        for (spa_source *source : {mAnnouncementSource, mTickTimer, mRetryTimer, mInputSource})
            if (source != nullptr) pw_loop_destroy_source(loop, source);
    }
    if (mContext != nullptr) pw_context_destroy(mContext);
    if (mLoop != nullptr) pw_main_loop_destroy(mLoop);
}

uint64_t CameraNode::Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * kNsPerSecond + uint64_t(now.tv_nsec);
}

int CameraNode::Run() {
    std::string error;
    if (!mSource.Open(mOptions.component, mOptions.fps, error)) {
        std::fprintf(stderr, "LumoraCameraBridge: %s\n", error.c_str());
        return 69;
    }
    mLoop = pw_main_loop_new(nullptr);
    if (mLoop == nullptr) {
        std::fprintf(stderr, "LumoraCameraBridge: PipeWire's loop could not be made\n");
        return 69;
    }
    pw_loop *loop = pw_main_loop_get_loop(mLoop);
    mContext = pw_context_new(loop, nullptr, 0);
    if (mContext == nullptr) {
        std::fprintf(stderr, "LumoraCameraBridge: PipeWire's context could not be made\n");
        return 69;
    }
    auto quit = [](void *data, int) { Of(data).Quit(); };
    bool sourcesMade = pw_loop_add_signal(loop, SIGINT, quit, this) != nullptr;
    sourcesMade = pw_loop_add_signal(loop, SIGTERM, quit, this) != nullptr && sourcesMade;
    if (mOptions.exitWithStandardInput) {
        mInputSource = pw_loop_add_io(loop, STDIN_FILENO, SPA_IO_IN | SPA_IO_HUP | SPA_IO_ERR, false,
                                      [](void *data, int, uint32_t) { Of(data).StandardInputReadable(); }, this);
        sourcesMade = mInputSource != nullptr && sourcesMade;
    }

    // The component's client first, then ours on a higher port (VirtualCameraSource.h).
    PullWithoutPublishing();
    if (mListener.Connect()) {
        mAnnouncementSource = pw_loop_add_io(loop, mListener.ClientSocket().GetDescriptor(), SPA_IO_IN, false,
                                             [](void *data, int, uint32_t) { Of(data).AnnouncementsReadable(); }, this);
        sourcesMade = mAnnouncementSource != nullptr && sourcesMade;
    } else {
        Say("no free client port of the application's casts: the node shows the component's frames only");
    }

    // The frame timer runs only while a consumer streams (StreamStateChanged).
    mTickTimer = pw_loop_add_timer(loop, [](void *data, uint64_t) { Of(data).Tick(); }, this);
    mRetryTimer = pw_loop_add_timer(loop, [](void *data, uint64_t) { Of(data).RetryConnection(); }, this);
    if (!sourcesMade || mTickTimer == nullptr || mRetryTimer == nullptr) {
        std::fprintf(stderr, "LumoraCameraBridge: PipeWire's loop could not watch the bridge's timers and files\n");
        return 69;
    }

    if (!Connect()) ConnectLater(kRetryMs);
    pw_main_loop_run(mLoop);
    Disconnect();
    Say("stopped after " + std::to_string(mPublished) + " frames (" + std::to_string(mFrames.SentAgain()) +
        " the last one again; dropped: " + std::to_string(mBuffers.DroppedHeld()) + " while every buffer was held, " +
        std::to_string(mBuffers.DroppedNoneBack()) + " while none was back; buffers made anew " +
        std::to_string(mBuffers.Renewals()) + " times)");
    return 0;
}

void CameraNode::Quit() {
    if (mLoop != nullptr) pw_main_loop_quit(mLoop);
}

void CameraNode::StandardInputReadable() {
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
        // The supervising application's lines: "sharing off" and "sharing on".
        mInputLine.append(buffer, size_t(got));
        for (size_t end; (end = mInputLine.find('\n')) != std::string::npos; mInputLine.erase(0, end + 1)) {
            const std::string line = mInputLine.substr(0, end);
            if (line == "sharing off") SetSharing(false);
            else if (line == "sharing on") SetSharing(true);
        }
        if (mInputLine.size() > 1024) mInputLine.clear();
        return;
    }
    // The end (or an error): whoever started the bridge is gone or wants it gone.
    pw_loop_destroy_source(pw_main_loop_get_loop(mLoop), mInputSource);
    mInputSource = nullptr;
    Quit();
}

bool CameraNode::Connect() {
    pw_core *core = pw_context_connect(mContext, nullptr, 0);
    if (core == nullptr) {
        if (!mSaidNoDaemon) {
            const char *runtime = std::getenv("XDG_RUNTIME_DIR");
            const int error = errno;
            Say(std::string("no PipeWire daemon answers at ") + (runtime != nullptr ? runtime : "$XDG_RUNTIME_DIR") +
                "/pipewire-0 (" + std::strerror(error) + "): the camera \"Lumora\" appears when PipeWire runs");
            mSaidNoDaemon = true;
        }
        return false;
    }
    mCore.Reset(core);
    pw_core_add_listener(core, mCore.Hook(), &kCoreEvents, this);

    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_MEDIA_CLASS,
        "Video/Source", PW_KEY_NODE_NAME, kNodeName, PW_KEY_NODE_DESCRIPTION, kNodeName, PW_KEY_NODE_NICK, kNodeName,
        PW_KEY_APP_NAME, "Lumora camera bridge", nullptr);
    pw_stream *stream = pw_stream_new(core, kNodeName, props);
    if (stream == nullptr) {
        Say(std::string("PipeWire refused the camera stream (") + std::strerror(errno) + ")");
        Disconnect();
        return false;
    }
    mStream.Reset(stream);
    pw_stream_add_listener(stream, mStream.Hook(), &kStreamEvents, this);

    uint8_t buffer[2048];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[2];
    const uint32_t count = BuildFormats(b, nullptr, mOptions.fps, params);
    mOfferingStreamedOnly = false;
    const int result = pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                         pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, count);
    if (result < 0) {
        Say(std::string("PipeWire refused the camera stream (") + std::strerror(-result) + ")");
        Disconnect();
        return false;
    }
    // The links of the node are watched through the registry (GlobalAdded).
    if (pw_registry *registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0)) {
        mRegistry.Reset(reinterpret_cast<pw_proxy *>(registry));
        pw_registry_add_listener(registry, mRegistry.Hook(), &kRegistryEvents, this);
    } else {
        Say("the links of the camera cannot be watched: consumers that go away may hold its buffers");
    }
    mSaidNoDaemon = false;
    return true;
}

void CameraNode::Disconnect() {
    // The core's proxies before the stream, the stream before the core.
    mLinks.clear();
    mClientOfNode.clear();
    mRegistry.Reset();
    // Forgotten first: the buffers the stream removes as it goes are kept for no one.
    mBuffers.Forget();
    mRetired.Forget();
    mStream.Reset();
    mCore.Reset();
    mStreaming = false;
    RunTimer(false);
    mHaveLayout = false;
    mAnnouncedNodeId = UINT32_MAX;
    mNoConsumerLinked = true;
}

void CameraNode::ConnectLater(unsigned milliseconds) {
    timespec when = Span(uint64_t(milliseconds) * 1000000ull), never{0, 0};
    pw_loop_update_timer(pw_main_loop_get_loop(mLoop), mRetryTimer, &when, &never, false);
}

void CameraNode::RetryConnection() {
    if (mCore.Get() != nullptr) Disconnect();
    if (!Connect()) ConnectLater(kRetryMs);
}

void CameraNode::CoreError(uint32_t id, int res, const char *message) {
    if (id != PW_ID_CORE) return;
    // A proxy of the bridge's whose global went before the daemon read the request (a
    // consumer's link or client, gone as it was bound or told): nothing to mend.
    if (res == -ENOENT) return;
    // The daemon is gone (EPIPE) or refused us: the connection is dropped outside this
    // callback and made again when a daemon answers.
    if (res == -EPIPE)
        Say("the PipeWire daemon went away: the camera \"Lumora\" comes back when PipeWire runs again");
    else
        Say(std::string("PipeWire error: ") + (message != nullptr ? message : std::strerror(-res)));
    mStreaming = false;
    mSaidNoDaemon = true;  // said once; the retries stay quiet
    ConnectLater(res == -EPIPE ? 100 : kRetryMs);
}

void CameraNode::SetSharing(bool sharing) {
    if (sharing == mSharing) return;
    mSharing = sharing;
    mPendingAnnouncement = 0;
    if (!sharing) {
        // A fresh component hands out its placeholder until the next announcement, and while
        // Share is off there is none: the last shared frame is not shown again.
        std::string error;
        if (!mSource.Reopen(error)) Say("the virtual camera could not be opened again: " + error);
        mFrames.Restart();
        Say("Share is off: the camera shows its placeholder");
        return;
    }
    Say("Share is on");
    if (mStreaming) {
        PullWithoutPublishing();
        mListener.SendPingMessageToServer();
    }
}

// The frame timer runs while the stream streams or a consumer's link formed (its ticks then
// watch that periods run: CameraBufferPolicy::Tick).
void CameraNode::UpdateTimer() {
    const bool running = mStream.Get() != nullptr && (mStreaming || mBuffers.Linked());
    if (running != mTimerRunning) RunTimer(running);
}

void CameraNode::RunTimer(bool running) {
    mTimerRunning = running;
    if (mTickTimer == nullptr || mLoop == nullptr) return;
    timespec period = Span(kNsPerSecond / uint64_t(mOptions.fps)), never{0, 0};
    pw_loop_update_timer(pw_main_loop_get_loop(mLoop), mTickTimer, running ? &period : &never,
                         running ? &period : &never, false);
}

void CameraNode::StreamStateChanged(int state, const char *error) {
    const bool wasStreaming = mStreaming;
    mStreaming = state == PW_STREAM_STATE_STREAMING;
    UpdateTimer();
    if (state == PW_STREAM_STATE_ERROR) {
        Say(std::string("the camera stream failed (") + (error != nullptr ? error : "no reason given") + ")");
        ConnectLater(kRetryMs);
        return;
    }
    if (mStream.Get() != nullptr && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
        const uint32_t id = pw_stream_get_node_id(mStream.Get());
        if (id != SPA_ID_INVALID && id != mAnnouncedNodeId) {
            mAnnouncedNodeId = id;
            Say("camera \"Lumora\" is PipeWire node " + std::to_string(id) + " (640 x 480, " +
                std::to_string(mOptions.fps) + " frames per second)");
        }
    }
    // A start is new only when no consumer was linked since the node last streamed: a pause
    // and start while consumers stay (the daemon's, after buffers were made anew, or the
    // bridge's own when frames stopped flowing) changes nothing for them.
    if (!mStreaming || wasStreaming || !mNoConsumerLinked) return;
    mNoConsumerLinked = false;
    // An announcement read before the link is no frame of this consumer's, nor is its time.
    mPendingAnnouncement = 0;
    // A consumer's first frame is the current picture, never one shared before it linked (the
    // picture may have changed since without anything drawn for the camera): the component is
    // opened afresh, so it hands out its placeholder until an announcement of now reaches it,
    // and no surface announced before is read in place, nor is the frame sent last sent again.
    // Both clients make themselves known again (the fresh component's first frame pings); the
    // first frame goes out with the first announcement (AnnouncementsReadable), or from the
    // timer after kFirstFrameWaitNs: the placeholder then.
    if (mSharing) {
        std::string error;
        if (!mSource.Reopen(error)) Say("the virtual camera could not be opened again: " + error);
        mListener.SendPingMessageToServer();
    }
    mFrames.Restart();
    mFirstFrameDue = Now() + kFirstFrameWaitNs;
}

void CameraNode::StreamParamChanged(uint32_t id, const spa_pod *param) {
    if (id != SPA_PARAM_Format || mStream.Get() == nullptr) return;
    mHaveLayout = false;
    if (param == nullptr) return;
    Layout layout = Layout::YUY2;
    if (!LayoutOfFormat(param, VirtualCameraSource::kWidth, VirtualCameraSource::kHeight, layout)) {
        // Only what was offered can be chosen; anything else gets no frames, and nothing waits.
        Say("a consumer chose a format the camera does not offer; it gets no frames");
        return;
    }
    mLayout = layout;
    mStride = VirtualCameraSource::kWidth * uint32_t(Info(layout).bytesPerPixel);
    mHaveLayout = true;

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[2];
    params[0] = CameraBufferPolicy::BuffersParam(b, mStride * VirtualCameraSource::kHeight, mStride);
    params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))));
    pw_stream_update_params(mStream.Get(), params, 2);
}

// One period: the announcements waiting read (the newest is this frame's), a free buffer of the
// node (CameraBufferPolicy), the frame to send written into it (CameraFrameSource), its time and
// sequence number, and the buffer queued.
void CameraNode::StreamProcess() {
    if (mStream.Get() == nullptr || !mHaveLayout) return;
    // An announcement already here (a push of the timer's that met a new frame) is this
    // frame's, and the socket's wake-up then finds nothing to push again.
    if (const uint64_t announced = mListener.Drain(); announced != 0 && mSharing) mPendingAnnouncement = announced;
    // Half a period at least after the buffer before: a tick coming sooner (after a late one)
    // sends nothing.
    const uint64_t period = kNsPerSecond / uint64_t(mOptions.fps);
    if (mLastSentAt != 0 && Now() - mLastSentAt < period / 2) return;
    const CameraBufferPolicy::Dequeued dequeued =
        mBuffers.Dequeue(mStream.Get(), [this](const pw_buffer *buffer) { return mRetired.Reading(buffer); });
    if (dequeued.renewalTimedOut) {
        Say("the camera's buffers were not made anew within " + std::to_string(CameraBufferPolicy::kRenewalEndPeriods) +
            " periods: the renewal ends there, with its links started again");
        RestartLinks();
    }
    if (dequeued.countsRaised)
        Say("a consumer counted itself out of buffers it never took (PipeWire's V4L2 wrapper does as its program "
            "starts): their busy counts are raised back, and the buffers consumers held meanwhile wait until given back");
    if (dequeued.renew) RenewBuffers();
    if (dequeued.stalled) {
        Say("no buffer comes back since the camera's buffers were made anew: its links are started again");
        RestartLinks();
    }
    if (dequeued.buffer != nullptr) Send(dequeued.buffer);
}

// The frame to send written into `buffer`, stamped, and the buffer queued.
void CameraNode::Send(pw_buffer *buffer) {
    spa_buffer *b = buffer->buffer;
    spa_data &d = b->datas[0];
    const bool written = mFrames.Write(mLayout, static_cast<uint8_t *>(d.data), mStride, d.maxsize);
    Stamp(b, written);
    d.chunk->offset = 0;
    d.chunk->stride = int32_t(mStride);
    d.chunk->size = written ? mStride * VirtualCameraSource::kHeight : 0;
    d.chunk->flags = written ? SPA_CHUNK_FLAG_NONE : SPA_CHUNK_FLAG_CORRUPTED;
    mRetired.Mirror(buffer);
    // Still the node's while written (CameraBusyCounts.h): sending it counts the node out.
    RaiseBusyCount(buffer, 1);
    pw_stream_queue_buffer(mStream.Get(), buffer);
}

// The pts: the time the buffer is sent, on the node's clock (CLOCK_MONOTONIC), or the
// announcement's time when the frame is of an announcement of this period (not older than a
// period, not later than now: the time comes from another process) and half a period at least
// after the buffer before. A buffer is sent half a period at least after the one before
// (StreamProcess), so buffer times rise by about a period, by half a period at the least.
void CameraNode::Stamp(spa_buffer *buffer, bool written) {
    const uint64_t now = Now();
    const uint64_t period = kNsPerSecond / uint64_t(mOptions.fps);
    const uint64_t announced = mPendingAnnouncement;
    const bool ofThisPeriod = announced != 0 && announced <= now && now - announced <= period &&
                              (mLastPts == 0 || announced >= mLastPts + period / 2);
    const uint64_t pts = ofThisPeriod ? announced : now;
    mPendingAnnouncement = 0;
    mLastSentAt = now;
    mLastPts = pts;
    if (written) ++mPublished;
    if (auto *header = static_cast<spa_meta_header *>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->flags = written ? 0 : SPA_META_HEADER_FLAG_CORRUPTED;
        header->offset = 0;
        header->pts = int64_t(pts);
        header->dts_offset = 0;
        header->seq = written ? ++mSequence : mSequence;
    }
}

void CameraNode::StreamBufferAdded(pw_buffer *buffer) {
    if (const size_t kept = mRetired.Added(buffer); kept != 0)
        Say("the " + std::to_string(kept) + " old buffers are written too while the consumers linked before stay " +
            "(PipeWire can leave one of them on its old buffers)");
    mBuffers.Added(buffer);
}

// A buffer removed is kept (CameraRetiredBuffers) while a consumer linked now stays.
void CameraNode::StreamBufferRemoved(pw_buffer *buffer) {
    mRetired.Removed(buffer, mBuffers.FormedLinks(), mBuffers.IsStuck(buffer));
    mBuffers.Removed(buffer);
}

// The buffer policy's renewal (its rules are written at its top), asked by a period, which runs
// only once the format is known, and in flight from then: the node offers its format again, only
// the one its consumers share now (so that each link settles on it again), and the daemon
// negotiates every link anew and gives the node new buffers, whose counts are zero. No buffer a
// consumer holds is written: the old ones are gone (each consumer's stream lets go of them).
void CameraNode::RenewBuffers() {
    Say("every buffer stayed held for " + std::to_string(CameraBufferPolicy::kRenewAfterPeriods) + " periods, " +
        std::to_string(mBuffers.Stuck()) + " of the " + std::to_string(mBuffers.Buffers()) +
        " since consumers holding them went: the camera's buffers are made anew");
    OfferFormats(true);
}

// Offers every format again, or only the one streamed now.
void CameraNode::OfferFormats(bool onlyStreamed) {
    uint8_t buffer[2048];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[2];
    const Layout streamed = mLayout;
    const uint32_t count = BuildFormats(b, onlyStreamed ? &streamed : nullptr, mOptions.fps, params);
    mOfferingStreamedOnly = onlyStreamed;
    pw_stream_update_params(mStream.Get(), params, count);
}

// Every link of the node started again, when the buffer policy says (its renewal's end, or no
// buffer back since): pausing the stream and starting it again starts every link and
// renegotiates nothing. No new start for the consumers linked (StreamStateChanged).
void CameraNode::RestartLinks() {
    if (mStream.Get() == nullptr) return;
    pw_stream_set_active(mStream.Get(), false);
    pw_stream_set_active(mStream.Get(), true);
}

void CameraNode::GlobalAdded(uint32_t id, const char *type, const spa_dict *props) {
    if (type == nullptr) return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        if (const uint32_t client = IdProperty(props, PW_KEY_CLIENT_ID); client != SPA_ID_INVALID) mClientOfNode[id] = client;
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0 || mStream.Get() == nullptr || mRegistry.Get() == nullptr) return;
    const uint32_t node = pw_stream_get_node_id(mStream.Get());
    if (node == SPA_ID_INVALID || IdProperty(props, PW_KEY_LINK_OUTPUT_NODE) != node) return;
    auto *proxy = static_cast<pw_proxy *>(
        pw_registry_bind(reinterpret_cast<pw_registry *>(mRegistry.Get()), id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, 0));
    if (proxy == nullptr) return;
    auto link = std::make_unique<WatchedLink>();
    link->inputNode = IdProperty(props, PW_KEY_LINK_INPUT_NODE);
    link->proxy.Reset(proxy);
    pw_link_add_listener(reinterpret_cast<pw_link *>(proxy), link->proxy.Hook(), &kLinkEvents, this);
    mLinks[id] = std::move(link);
    mBuffers.LinkAppeared(id);
    // A consumer linking while the stream streams joins it: the frames are current (the
    // stream kept sending them), so no start of the stream after this is a new one for it.
    if (mStreaming) mNoConsumerLinked = false;
}

void CameraNode::GlobalRemoved(uint32_t id) {
    mClientOfNode.erase(id);
    const auto found = mLinks.find(id);
    if (found == mLinks.end()) return;
    mLinks.erase(found);
    if (mStream.Get() == nullptr) return;
    // The buffer policy marks what the consumer gone may hold, or clears the counts once no
    // consumer is linked; then the next consumer gets the buffers (the port keeps them from one
    // link to the next), every format is offered again, and its start is a new one.
    const size_t stuck = mBuffers.Stuck();
    mRetired.LinkGone(id);
    const CameraBufferPolicy::Gone gone = mBuffers.LinkGone(id);
    if (mBuffers.Stuck() > stuck)
        Say("a consumer went while " + std::to_string(mBuffers.Stuck() - stuck) + " more buffers were held: " +
            std::to_string(mBuffers.Stuck()) + " of the " + std::to_string(mBuffers.Buffers()) +
            " may be held for consumers gone");
    if (gone.endRenewal) RestartLinks();
    UpdateTimer();
    if (gone.linked) return;
    mNoConsumerLinked = true;
    if (mOfferingStreamedOnly) OfferFormats(false);
}

void CameraNode::LinkChanged(uint32_t id, const pw_link_info *info) {
    const auto found = mLinks.find(id);
    if (found == mLinks.end()) return;
    if ((info->state == PW_LINK_STATE_PAUSED || info->state == PW_LINK_STATE_ACTIVE) && mBuffers.LinkFormed(id))
        RestartLinks();
    UpdateTimer();
    if (info->state != PW_LINK_STATE_ERROR || found->second->failed) return;
    found->second->failed = true;
    mBuffers.LinkFailed(id);
    const std::string error = info->error != nullptr ? info->error : "no common format";
    TellConsumerOfFailedLink(found->second->inputNode, error);
}

// The daemon leaves a link whose format negotiation failed in the error state and tells no one:
// the consumer would wait for a format for ever. Its client is sent the error on its node, which
// ends the consumer's stream with that error.
void CameraNode::TellConsumerOfFailedLink(uint32_t inputNode, const std::string &error) {
    std::string offered;
    for (const LayoutInfo &info : Layouts()) offered += (offered.empty() ? "" : ", ") + std::string(info.name);
    offered += " at " + std::to_string(VirtualCameraSource::kWidth) + " x " + std::to_string(VirtualCameraSource::kHeight);
    std::string message = "the camera \"Lumora\" offers " + offered + " only (" + error + ")";
    // Consumers at once share the format the first one settled on: while another streams, a
    // format the camera offers may be refused too.
    bool besideAnother = false;
    for (const auto &[id, link] : mLinks) besideAnother = besideAnother || (link->inputNode != inputNode && !link->failed);
    if (mStreaming && mHaveLayout && besideAnother) {
        const std::string streams = "the camera streams " + std::string(Info(mLayout).name) + " to another program now";
        message = "the camera \"Lumora\" streams " + std::string(Info(mLayout).name) +
                  " to another program now; alone it offers " + offered + " (" + error + ")";
        Say("a consumer's link failed: " + streams + " (" + error + ")");
    } else {
        Say("a consumer asked for a format or size the camera does not offer: " + error);
    }
    const auto client = mClientOfNode.find(inputNode);
    if (client == mClientOfNode.end() || mRegistry.Get() == nullptr) return;
    auto *proxy = static_cast<pw_proxy *>(pw_registry_bind(reinterpret_cast<pw_registry *>(mRegistry.Get()), client->second,
                                                           PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
    if (proxy == nullptr) return;
    pw_client_error(reinterpret_cast<pw_client *>(proxy), inputNode, -EINVAL, message.c_str());
    pw_proxy_destroy(proxy);
}

void CameraNode::AnnouncementsReadable() {
    // The frame goes out with the next tick: one frame a period, the newest one.
    const uint64_t announced = mListener.Drain();
    if (announced != 0 && mStreaming && mSharing) mPendingAnnouncement = announced;
}

void CameraNode::Tick() {
    if (mStream.Get() == nullptr) return;
    // Nothing went out for a while and buffers are set aside for old buffers read: the old
    // buffers' counts settle with each tick as if a frame went out (CameraRetiredBuffers::Idle).
    if (mBuffers.Starved()) mRetired.Idle();
    const CameraBufferPolicy::Ticked ticked =
        mBuffers.Tick([this](const pw_buffer *buffer) { return mRetired.Reading(buffer); }, mHaveLayout);
    if (ticked.silent) {
        // A consumer's link formed and no period ran for a while: the stream was left paused (or
        // its periods stopped), and nothing else would start it again; or its buffers are all set
        // aside for old buffers that stay read. Without a format (the daemon cleared it as it
        // negotiated the links anew after the formats were offered again, and never set it
        // again) no period writes anything: the formats are offered again, for the daemon to
        // negotiate the links once more.
        const std::string silent = "no frame went out for " + std::to_string(CameraBufferPolicy::kSilentPeriods) +
                                   " periods while a consumer is linked (the stream " +
                                   (mStreaming ? "streams" : "is paused");
        if (ticked.buffer != nullptr)
            Say(silent + ", holding buffers aside for old buffers read): one of them goes out");
        if (mHaveLayout) {
            Say(silent + "): its stream and links are started again");
            RestartLinks();
        } else {
            Say(silent + ", without a format since its links were negotiated anew): its format is offered again");
            OfferFormats(mOfferingStreamedOnly);
        }
    }
    if (ticked.buffer != nullptr) Send(ticked.buffer);
    // While no consumer streams, neither client pings: the application forgets them and
    // draws no shared frame for the camera.
    if (!mStreaming) return;
    if (mSharing) mListener.PingServerWithKeepAlive();
    // One frame each period (CameraFrameSource): the newest announced, or the last one again
    // when nothing new came. A consumer's first frame waits a little for an announcement, so
    // that it is current.
    if (mPendingAnnouncement != 0 || !mSharing || Now() >= mFirstFrameDue) pw_stream_trigger_process(mStream.Get());
}

void CameraNode::PullWithoutPublishing() { mSource.TakeFrame(nullptr); }

}  // namespace camerabridge
