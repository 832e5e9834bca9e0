// The camera node's buffers: which one a period writes, and when they are made anew.
//
// Buffers are shared by every consumer and kept by the node from one link to the next: each
// consumer counts itself into a buffer's busy count (SPA_META_Busy, in the memory the buffer
// shares with every consumer) while it holds the buffer, and the stream hands out no buffer whose
// count is not zero. The rules:
// - A period writes a free buffer, and tries every buffer before it drops its frame: the stream
//   tries only the buffer at the head of its queue (one it finds busy goes to the back), so that
//   a consumer holding some (a paused pipeline keeps what it held) costs the others nothing while
//   one is free. A consumer holding every buffer (stalled) costs dropped frames, never a wait.
// - A count is never touched while a consumer is linked: a count says how many hold a buffer,
//   not who, and a consumer that goes away while holding buffers (killed, or a V4L2 program
//   through PipeWire's wrapper, which holds all it has queued) never counts itself out. When no
//   consumer is linked any more, the counts are cleared (nobody can be reading a buffer then).
// - While consumers stay, once every buffer has stayed held for kRenewAfterPeriods after a
//   consumer went while buffers were held, the buffers are to be made anew (the node offers its
//   format again and the daemon negotiates every link anew with new buffers, whose counts are
//   zero): nothing a consumer holds is written, and the buffers of the consumers gone are out of
//   use no longer. Once per departure: a consumer that stays and takes every buffer (one that
//   stalls) is not made to renegotiate again and again.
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
    // Every buffer held this many periods in a row, after a consumer went while buffers were
    // held: the buffers are made anew.
    static constexpr unsigned kRenewAfterPeriods = 15;

    // The Buffers param the node asks for: frames of `frameBytes` in rows of `stride`.
    static const spa_pod *BuffersParam(spa_pod_builder &builder, uint32_t frameBytes, uint32_t stride);

    // The stream's add_buffer and remove_buffer; Forget: the stream is gone.
    void Added(pw_buffer *buffer) { mBuffers.push_back(buffer); }
    void Removed(pw_buffer *buffer);
    void Forget();

    // What a period gets: a free buffer to write, or none (the frame dropped) and whether the
    // buffers are to be made anew now.
    struct Dequeued {
        pw_buffer *buffer = nullptr;
        bool renew = false;
    };
    Dequeued Dequeue(pw_stream *stream);

    // A consumer's link went; `othersLinked`: a consumer is still linked (or negotiating).
    void LinkGone(bool othersLinked);
    // The format was offered again for new buffers (after Dequeue said renew).
    void Renewing() { ++mRenewals; }

    uint64_t Dropped() const { return mDropped; }
    unsigned Renewals() const { return mRenewals; }

private:
    static spa_meta_busy *BusyMeta(pw_buffer *buffer);
    bool AnyBusy() const;
    void ClearBusyCounts();

    std::vector<pw_buffer *> mBuffers;  // the stream's, while it has them
    bool mHeldByConsumersGone = false;  // a consumer went while buffers were held
    unsigned mEveryBusyPeriods = 0;     // periods in a row with every buffer held
    unsigned mRenewals = 0;             // buffers made anew
    uint64_t mDropped = 0;              // frames dropped while every buffer was taken
};

}  // namespace camerabridge
