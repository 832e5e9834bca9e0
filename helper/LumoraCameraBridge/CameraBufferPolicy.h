// The camera node's buffers: which one a period writes, and when they are made anew.
//
// Buffers are shared by every consumer and kept by the node from one link to the next: each
// consumer counts itself into a buffer's busy count (SPA_META_Busy, in the memory the buffer
// shares with every consumer) while it holds the buffer, and the stream hands out no buffer whose
// count is not zero. The rules:
// - The node asks for kBuffers (kMinBuffers to kMaxBuffers), as PipeWire's own video source
//   does: consumers that go away holding buffers must have held many before the others run
//   short.
// - A period writes a free buffer, and tries every buffer before it drops its frame: the stream
//   tries only the buffer at the head of its queue (one it finds busy goes to the back), so that
//   a consumer holding some (a paused pipeline keeps what it held) costs the others nothing while
//   one is free. A consumer holding every buffer (stalled) costs dropped frames, never a wait.
// - A count is never touched while a consumer is linked: a count says how many hold a buffer,
//   not who, and a consumer that goes away while holding buffers (killed, or a V4L2 program
//   through PipeWire's wrapper, which holds all it has queued) never counts itself out. When no
//   consumer is linked any more, the counts are cleared (nobody can be reading a buffer then).
// - The buffers held when a consumer went, and never free since, are stuck: what the consumers
//   gone may hold. Buffers made anew are the last resort, for when the stuck ones leave the
//   consumers that stay nothing to take: every buffer held for kRenewAfterPeriods in a row while
//   one is stuck. Then the node offers its format again and the daemon negotiates every link
//   anew with new buffers, whose counts are zero: nothing a consumer holds is written, and the
//   buffers of the consumers gone are out of use no longer. A buffer a consumer that stays gives
//   back was not stuck (it was free once), so a consumer that stays and holds buffers, even all
//   of them (one that stalls), is never made to renegotiate for itself.
// - Frames stop flowing when no buffer comes back to the node at all (none queued, held or
//   free) for kStalledPeriods in a row: after a renewal that is said once (Dequeued::stalled),
//   for the node to start its links again. A link left carrying nothing while the others flow
//   cannot be seen here: every renewal ends with the links started again
//   (CameraNode::EndRenewalWhenNegotiated).
//
// Called on the bridge's one thread (PipeWire's main loop, where the stream's events come).
#pragma once

#include <cstdint>
#include <vector>

struct pw_buffer;
struct pw_stream;
struct spa_meta_busy;
struct spa_pod;
struct spa_pod_builder;

namespace camerabridge {

class CameraBufferPolicy {
public:
    static constexpr int kBuffers = 8, kMinBuffers = 2, kMaxBuffers = 64;
    static constexpr unsigned kRenewAfterPeriods = 15;
    static constexpr unsigned kStalledPeriods = 15;

    // The Buffers param the node asks for: frames of `frameBytes` in rows of `stride`.
    static const spa_pod *BuffersParam(spa_pod_builder &builder, uint32_t frameBytes, uint32_t stride);

    // The stream's add_buffer and remove_buffer; Forget: the stream is gone.
    void Added(pw_buffer *buffer) { mBuffers.push_back(buffer); }
    void Removed(pw_buffer *buffer);
    void Forget();

    // What a period gets: a free buffer to write, or none (the frame dropped); whether the
    // buffers are to be made anew now, and whether frames stopped flowing since the last renewal.
    struct Dequeued {
        pw_buffer *buffer = nullptr;
        bool renew = false;
        bool stalled = false;
    };
    Dequeued Dequeue(pw_stream *stream);

    // A consumer's link went; `othersLinked`: a consumer is still linked (or negotiating).
    void LinkGone(bool othersLinked);
    // The format was offered again for new buffers (after Dequeue said renew).
    void Renewing();

    // Frames dropped while every buffer was held, and while none was back.
    uint64_t DroppedHeld() const { return mDroppedHeld; }
    uint64_t DroppedNoneBack() const { return mDroppedNoneBack; }
    unsigned Renewals() const { return mRenewals; }

private:
    static uint32_t BusyCount(pw_buffer *buffer);
    void ClearBusyCounts();

    std::vector<pw_buffer *> mBuffers;  // the stream's, while it has them
    std::vector<pw_buffer *> mStuck;    // held when a consumer went, and never free since
    unsigned mEveryBusyPeriods = 0;     // periods in a row with every buffer held
    unsigned mNoneBackPeriods = 0;      // periods in a row with no buffer back at all
    bool mWatchFlow = false;            // after a renewal, until frames flow or stalled is said
    unsigned mRenewals = 0;
    uint64_t mDroppedHeld = 0, mDroppedNoneBack = 0;
};

}  // namespace camerabridge
