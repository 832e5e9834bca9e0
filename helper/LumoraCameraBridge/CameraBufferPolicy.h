// The camera node's buffers: which one a period writes, and their renewal, start to end.
//
// Buffers are shared by every consumer and kept by the node from one link to the next: each
// consumer counts itself into a buffer's busy count (SPA_META_Busy, in the memory the buffer
// shares with every consumer) while it holds the buffer, and the stream hands out no buffer whose
// count is not zero. The rules:
// - The node asks for kBuffers (kMinBuffers to kMaxBuffers), as many as GStreamer's pipewiresrc
//   asks of a source it links to first: a consumer killed keeps buffers its program had not given
//   back (pipewiresrc 1 or 2, a libpipewire reader 0 or 1, a V4L2 program through PipeWire's
//   wrapper up to 6 as it dies), and one or two killed must leave those watching beside them,
//   which hold some themselves while they read, enough to go on without a renewal.
// - A period writes a free buffer, and tries every buffer before it drops its frame: the stream
//   tries only the buffer at the head of its queue (one it finds busy goes to the back), so that
//   a consumer holding some (a paused pipeline keeps what it held) costs the others nothing while
//   one is free. A consumer holding every buffer (stalled) costs dropped frames, never a wait.
// - A buffer whose number a consumer left on the old buffers of a renewal is reading now (in
//   its old buffer of that number: CameraRetiredBuffers) is set aside instead of sent: sent, that
//   consumer would find an older frame there. Buffers set aside are tried first in the periods
//   after, and count as held. None is sent while its number is read: sending it would show that
//   consumer an older frame (with at most four set aside and the next one sent, the consumer
//   left on its old buffers of the renewal test got 5-47 frames older than the one before after
//   renewals at a load of 40-50). An old buffer counts as read until its count stayed unchanged
//   while kSettleFrames frames went out (CameraRetiredBuffers), so with every buffer set aside or
//   held none would go out and none be read no more: once no buffer went out for kSilentPeriods
//   ticks of the node's clock while some are set aside, each tick counts as a frame out for
//   that (CameraRetiredBuffers::Idle), and those set aside that nothing reads under any more go
//   out from the clock. (Settling with every period that sent nothing, a consumer's own hold of
//   an old buffer settled while holders kept every new one, and it found frames written under
//   it and older ones.)
// - A count is never lowered while a consumer is linked: a count says how many hold a buffer,
//   not who, and a consumer that goes away while holding buffers (killed, or a V4L2 program
//   through PipeWire's wrapper, which holds all it has queued) never counts itself out. When no
//   consumer is linked any more (not even one negotiating), the counts are cleared (nobody can
//   be reading a buffer then), but for the node's own count of each buffer it set aside, which
//   the buffer's send takes back.
// - A consumer can hold buffers only once its link formed: the daemon said it paused or active.
//   The buffers held when such a link went, and never free since, are stuck: what the consumer
//   gone may hold. A link that failed, or went before it formed, held none and marks nothing.
// - A buffer stays stuck until it is seen free (a consumer that stays gave it back: it was not
//   the gone one's) or the stream removes it (new buffers replaced it).
// - The renewal, the last resort: when the stuck buffers leave the consumers that stay nothing
//   to take (every buffer held for kRenewAfterPeriods in a row, one of them stuck), the node
//   offers its format again (CameraNode::RenewBuffers) and the daemon negotiates every link
//   anew with new buffers, whose counts are zero: nothing a consumer holds is written, and the
//   buffers of the consumers gone are out of use no longer. A period asks it only once the
//   format is known (the node runs none before), so each renewal asked is offered: it is counted
//   and in flight from then. A buffer a consumer that stays gives back was not stuck (it was free once), so a consumer that stays
//   and holds buffers, even all of them (one that stalls), is never made to renegotiate for
//   itself.
// - One renewal at a time: none is asked while one is in flight. A renewal ends within
//   kRenewalEndPeriods periods whatever the daemon does: one not done by then (no new buffers
//   came, or a link never said paused or active again) ends there as one done does, and its
//   old buffers, still stuck, bring the next renewal once every buffer has stayed held for
//   kRenewAfterPeriods in a row. Once no consumer is linked, none is waited for.
// - The renewal ends with every link started again (CameraNode::RestartLinks): PipeWire 0.3.65
//   negotiates the links of a node one after another, and a consumer whose link still waits its
//   turn when the first one is done is stopped and started again, which makes the daemon take
//   its link for negotiated (said paused, then active) while it has none of the new buffers
//   (its old ones, or none). The node cannot see what a link carries, so once the new buffers
//   are in and every link that had formed before the renewal has said paused or active again
//   (the daemon is done with it), or failed, or went, the stream is paused and started once.
//   Links negotiating for the first time are not waited for: whether one ever forms is the
//   consumer's, and the new buffers are what it gets when it does.
// - A count is never below the node's own share (one while the node holds the buffer, else 0):
//   one seen below was taken down by a consumer counting itself out of a buffer it never took
//   (PipeWire 0.3.65's V4L2 wrapper, as its program starts: CameraBusyCounts.h) and is raised
//   to it, every period and as the node takes and sends a buffer; that takes no hold away.
// - Such a consumer counts itself out of buffers others hold too, and there the count hides a
//   hold: it shows one less than hold the buffer. Sent, such a buffer reached a consumer still
//   holding it, whose program's release of its first hold then left it counted free while the
//   consumer held it once more, and so on (the slow GStreamer consumer beside a program through
//   the wrapper read older frames in it for up to 8 s after the program had gone). So a count
//   seen below the node's share on a buffer not in doubt puts every other buffer in doubt, and
//   a buffer in doubt is not sent (set aside, as above) until its count was seen below the
//   node's share too (those that held it gave it back: its count is true again) or
//   kDoubtPeriods ticks of the node's clock went by (no hold was hidden; one seen below after
//   that was a hold given back late, not another consumer counting itself out). No renewal is
//   asked while buffers are in doubt: they are held, or free again soon.
// - Frames stop flowing when no buffer comes back to the node at all (none queued, held or
//   free) for kStalledPeriods in a row: after a renewal that is said once (Dequeued::stalled),
//   for the node to start its links again.
// - The node's periods never stop while a consumer's link formed: the node's clock ticks each
//   period while one has, whatever its stream's state (Tick). The stream calls no period while
//   none of its buffers is back and free, so after a whole period with none run, a buffer set
//   aside that nothing reads under now goes out from the clock. When no period ran for
//   kSilentPeriods ticks in a row (its stream left paused by a start of its links that the
//   daemon took only half, or its periods not run), a renewal in flight ends and the node
//   starts its stream and links again, and once no buffer went out for kStarvedPeriods ticks
//   the first buffer set aside goes out whoever reads under its number, so that every path of a
//   renewal (asked, in flight, ended, or refused by a daemon that negotiates nothing) leads back
//   to periods that send.
//
// Called on the bridge's one thread (PipeWire's main loop, where the stream's events come).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

struct pw_buffer;
struct pw_stream;
struct spa_pod;
struct spa_pod_builder;

namespace camerabridge {

class CameraBufferPolicy {
public:
    static constexpr int kBuffers = 16, kMinBuffers = 2, kMaxBuffers = 64;
    static constexpr unsigned kRenewAfterPeriods = 15;
    static constexpr unsigned kStalledPeriods = 15;
    static constexpr unsigned kRenewalEndPeriods = 30;
    static constexpr unsigned kQuietPeriods = 300;  // counts raised are said again after this many without
    static constexpr unsigned kSilentPeriods = 30;
    static constexpr unsigned kStarvedPeriods = 3 * kSilentPeriods;
    static constexpr unsigned kDoubtPeriods = 2 * kSilentPeriods;

    // The Buffers param the node asks for: frames of `frameBytes` in rows of `stride`.
    static const spa_pod *BuffersParam(spa_pod_builder &builder, uint32_t frameBytes, uint32_t stride);

    // The stream's add_buffer and remove_buffer; Forget: the stream is gone.
    void Added(pw_buffer *buffer);
    void Removed(pw_buffer *buffer);
    void Forget();

    // The links of the node, as the registry and each link's info tell them: one appeared
    // (negotiating), the daemon said it paused or active (it formed), it failed, it went.
    // LinkFormed and LinkGone say whether the renewal ends now (the node starts its links
    // again); LinkGone whether a consumer is still linked (not failed; negotiating counts).
    void LinkAppeared(uint32_t link);
    bool LinkFormed(uint32_t link);
    void LinkFailed(uint32_t link);
    struct Gone {
        bool linked = false;
        bool endRenewal = false;
    };
    Gone LinkGone(uint32_t link);
    // The links whose consumers may hold buffers now (formed, not failed).
    std::vector<uint32_t> FormedLinks() const;

    // What a period gets: a free buffer to write, or none (the frame dropped); whether the
    // buffers are to be made anew now (the renewal is then in flight), whether the renewal in
    // flight ends now at its bound, and whether frames stopped flowing since the last renewal.
    struct Dequeued {
        pw_buffer *buffer = nullptr;
        bool renew = false;
        bool renewalTimedOut = false;
        bool stalled = false;
        bool countsRaised = false;  // counts seen below the node's share, none in the kQuietPeriods before
    };
    // `reading`: whether a consumer on old buffers reads under a buffer's number now.
    Dequeued Dequeue(pw_stream *stream, const std::function<bool(const pw_buffer *)> &reading = {});
    // The same from `next`, which dequeues as the stream does (a buffer counted busy by the node
    // until it is queued, or none with errno EBUSY when the one at the head was held).
    Dequeued Dequeue(const std::function<pw_buffer *()> &next, const std::function<bool(const pw_buffer *)> &reading);
    // The rule of one period, given what the stream's queue gave: a free buffer, every buffer
    // queued held, or none back (Dequeue's own; the tests' without a stream).
    enum class Queue { Free, EveryHeld, NoneBack };
    Dequeued Period(Queue queue, pw_buffer *buffer = nullptr);
    // A renewal in flight: the format offered again for new buffers (a period saying renew
    // starts one itself).
    void Renewing();
    // A tick of the node's clock (each period while a consumer's link formed, whatever the
    // stream's state). After a whole period with no period run, a buffer set aside whose number
    // nothing reads now (`reading`) is given to be sent (the stream calls no period while none
    // of its buffers is back and free). After kSilentPeriods ticks in a row with no
    // period run, `silent`: a renewal in flight ends and the node starts its stream and links
    // again, and once no buffer went out for kStarvedPeriods ticks the first buffer set aside is
    // given to be sent whoever reads under its number (the last resort). `canSend`: the node can
    // write a buffer (its format is known); else none is given.
    struct Ticked {
        pw_buffer *buffer = nullptr;
        bool silent = false;
    };
    Ticked Tick(const std::function<bool(const pw_buffer *)> &reading, bool canSend);
    // Whether no buffer went out for more than kSilentPeriods ticks while buffers are set aside
    // (the old buffers' counts then settle with each tick: CameraRetiredBuffers::Idle).
    bool Starved() const { return mUnsentTicks > kSilentPeriods && !mSetAside.empty(); }
    // Buffers set aside (their numbers read in old buffers, or in doubt): none goes out while
    // they wait.
    size_t SetAside() const { return mSetAside.size(); }
    // Buffers whose counts may hide a hold (a consumer counted itself out of buffers it never
    // took): none is sent while in doubt.
    size_t Doubted() const { return mDoubted.size(); }
    // Whether a consumer's link formed (the node's clock ticks then).
    bool Linked() const;

    // Frames dropped while every buffer was held, and while none was back.
    uint64_t DroppedHeld() const { return mDroppedHeld; }
    uint64_t DroppedNoneBack() const { return mDroppedNoneBack; }
    unsigned Renewals() const { return mRenewals; }
    // The buffers the stream has, and those held for consumers gone (stuck) among them.
    size_t Buffers() const { return mBuffers.size(); }
    size_t Stuck() const { return mStuck.size(); }
    bool IsStuck(const pw_buffer *buffer) const;

private:
    void ClearBusyCounts();
    bool EndRenewalWhenNegotiated();
    // `buffer`'s count raised to `share` when below: a buffer in doubt is so no longer, one not
    // in doubt puts the others in doubt (CheckCounts). Whether it was.
    bool Raise(pw_buffer *buffer, int32_t share);
    // Every count raised to its share, and the buffers put in doubt when one not in doubt was.
    void CheckCounts();
    // Whether `buffer` may be sent: nothing reads under its number and it is not in doubt.
    bool Sendable(const pw_buffer *buffer, const std::function<bool(const pw_buffer *)> &reading) const;

    struct Link {
        bool formed = false;          // said paused or active (its consumer got buffers)
        bool failed = false;
        bool awaited = false;         // formed before the renewal, not yet paused or active again
    };
    // A renewal: the format offered again, then its buffers in, until every link awaited said
    // paused or active again.
    enum class Renewal { None, Offered, NewBuffers } mRenewal = Renewal::None;

    std::map<uint32_t, Link> mLinks;    // by global id
    std::vector<pw_buffer *> mBuffers;  // the stream's, while it has them
    std::vector<pw_buffer *> mStuck;    // held when a formed link went, and never free since
    std::vector<pw_buffer *> mSetAside; // dequeued, not sent: read under their numbers, or in doubt
    std::map<const pw_buffer *, unsigned> mDoubted;  // counts that may hide a hold, and ticks since
    std::vector<const pw_buffer *> mGivenUp;  // in doubt for kDoubtPeriods and not raised since
    std::vector<pw_buffer *> mRaised;   // counts raised since CheckCounts last looked
    bool mRaisedOutOfDoubt = false;     // one of them was not in doubt
    bool mRaisedSincePeriod = false;    // a count raised since the last period
    unsigned mEveryBusyPeriods = 0;     // periods in a row with every buffer held
    unsigned mNoneBackPeriods = 0;      // periods in a row with no buffer back at all
    unsigned mRenewalPeriods = 0;       // periods since the renewal in flight was offered
    unsigned mSilentTicks = 0;          // ticks of the node's clock in a row with no period run
    unsigned mUnsentTicks = 0;          // ticks of the node's clock since a buffer last went out
    bool mWatchFlow = false;            // after a renewal, until frames flow or stalled is said
    unsigned mPeriodsSinceRaised = kQuietPeriods;  // since counts were last raised
    unsigned mRenewals = 0;
    uint64_t mDroppedHeld = 0, mDroppedNoneBack = 0;
};

}  // namespace camerabridge
