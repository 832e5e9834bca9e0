// The camera node's buffers and the consumers that hold them: V4L2 programs through PipeWire's
// wrapper run after run, consumers keeping buffers, stalling, killed or leaving while holding
// some, beside consumers that stay and must go on getting frames, none written while held.
#include "CameraBridgeSession.h"

#include "CameraBufferPolicy.h"

#include <pipewire/stream.h>
#include <spa/buffer/meta.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace camerabridgetest;

// The buffer policy's renewal, told what the registry, the links and the stream's queue say,
// with buffers of its own whose busy counts the cases set: a renewal is asked only when every
// buffer stays held while one is held for a consumer gone, and the node starts its links again
// once the daemon is done with every link that carried buffers before it.
class PolicyBuffers {
public:
    PolicyBuffers() {
        for (Buffer &b : mBuffers) {
            b.meta = spa_meta{SPA_META_Busy, sizeof(spa_meta_busy), &b.busy};
            b.spa.n_metas = 1;
            b.spa.metas = &b.meta;
            b.pw.buffer = &b.spa;
        }
    }
    pw_buffer *At(size_t i) { return &mBuffers[i].pw; }
    void Hold(size_t i, uint32_t count) { mBuffers[i].busy.count = count; }
    int32_t Count(size_t i) const { return int32_t(mBuffers[i].busy.count); }
    static constexpr size_t kCount = camerabridge::CameraBufferPolicy::kBuffers;

private:
    struct Buffer {
        spa_meta_busy busy{0, 0};
        spa_meta meta{};
        spa_buffer spa{};
        pw_buffer pw{};
    };
    std::array<Buffer, kCount> mBuffers;
};

// The stream's queue of a node's buffers as pw_stream keeps it: a dequeue counts the buffer at
// the head busy once, the node's own count (or gives none, EBUSY, when it was held: it goes to
// the back), a queue counts it out and it comes back at once (consumers that read it at once).
class StreamQueue {
public:
    explicit StreamQueue(PolicyBuffers &buffers) {
        for (size_t i = 0; i < PolicyBuffers::kCount; ++i) mQueue.push_back(buffers.At(i));
    }
    pw_buffer *Dequeue() {
        if (mQueue.empty()) {
            errno = EPIPE;
            return nullptr;
        }
        pw_buffer *buffer = mQueue.front();
        mQueue.pop_front();
        if (++Busy(buffer).count > 1) {
            --Busy(buffer).count;
            mQueue.push_back(buffer);
            errno = EBUSY;
            return nullptr;
        }
        return buffer;
    }
    void Queue(pw_buffer *buffer) {
        --Busy(buffer).count;
        mQueue.push_back(buffer);
    }
    std::function<pw_buffer *()> Next() {
        return [this] { return Dequeue(); };
    }

private:
    static spa_meta_busy &Busy(pw_buffer *buffer) { return *static_cast<spa_meta_busy *>(buffer->buffer->metas[0].data); }
    std::deque<pw_buffer *> mQueue;
};

// `buffers` added to `policy`, and link 1 formed on them.
void AddAndLink(camerabridge::CameraBufferPolicy &policy, PolicyBuffers &buffers) {
    for (size_t i = 0; i < PolicyBuffers::kCount; ++i) policy.Added(buffers.At(i));
    policy.LinkAppeared(1);
    policy.LinkFormed(1);
}

// A policy with link 1 formed on buffers of its own, which it dequeues as from pw_stream's queue.
struct LinkedPolicy {
    PolicyBuffers buffers;
    StreamQueue queue{buffers};
    camerabridge::CameraBufferPolicy policy;
    LinkedPolicy() { AddAndLink(policy, buffers); }
};

// Periods with every buffer held until one says renew (at most `periods`): how many it took, 0
// when none did.
unsigned PeriodsToRenewal(camerabridge::CameraBufferPolicy &policy, unsigned periods) {
    using Queue = camerabridge::CameraBufferPolicy::Queue;
    for (unsigned period = 1; period <= periods; ++period)
        if (policy.Period(Queue::EveryHeld).renew) return period;
    return 0;
}

// Links 1 and 2 formed on `old`'s buffers, and link 2 went while every buffer was held: the
// periods with every buffer held until the renewal was asked.
unsigned RenewAfterAConsumerHoldingEveryBufferWent(camerabridge::CameraBufferPolicy &policy, PolicyBuffers &old) {
    AddAndLink(policy, old);
    policy.LinkAppeared(2);
    policy.LinkFormed(2);
    for (size_t i = 0; i < PolicyBuffers::kCount; ++i) old.Hold(i, 1);
    policy.LinkGone(2);
    return PeriodsToRenewal(policy, camerabridge::CameraBufferPolicy::kRenewAfterPeriods);
}

TEST(CameraBufferPolicy, RenewsOnlyForBuffersAConsumerGoneMayHold) {
    using camerabridge::CameraBufferPolicy;
    constexpr unsigned kRenew = CameraBufferPolicy::kRenewAfterPeriods;
    // Link 1 stays and holds nothing; link 2 goes while every buffer is held, after it formed
    // (said paused or active), failed, or neither; or while every count was taken below zero (a
    // V4L2 program through PipeWire's wrapper counts itself out of buffers it never took): no
    // hold, and raised to zero by the next period.
    struct Case {
        const char *what;
        bool formed, failed;
        unsigned renewsAfter;  // periods with every buffer held, 0: never
        int32_t count = 1;     // every buffer's as link 2 goes
    } cases[] = {
        {"a consumer whose link formed went", true, false, kRenew},
        {"a link that failed went", false, true, 0},
        {"a link went before it formed", false, false, 0},
        {"a consumer went while every count was below zero", true, false, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PolicyBuffers buffers;
        CameraBufferPolicy policy;
        AddAndLink(policy, buffers);
        policy.LinkAppeared(2);
        if (c.formed) policy.LinkFormed(2);
        if (c.failed) policy.LinkFailed(2);
        for (size_t i = 0; i < PolicyBuffers::kCount; ++i) buffers.Hold(i, uint32_t(c.count));
        const CameraBufferPolicy::Gone gone = policy.LinkGone(2);
        EXPECT_TRUE(gone.linked);
        EXPECT_EQ(PeriodsToRenewal(policy, 3 * kRenew), c.renewsAfter);
        for (size_t i = 0; i < PolicyBuffers::kCount; ++i) EXPECT_EQ(buffers.Count(i), std::max(c.count, 0)) << i;
    }
}

TEST(CameraBufferPolicy, RenewsAgainWhenARenewalBringsNoNewBuffersAndNotWhenItDoes) {
    using camerabridge::CameraBufferPolicy;
    constexpr unsigned kRenew = CameraBufferPolicy::kRenewAfterPeriods;
    for (const bool newBuffers : {false, true}) {
        SCOPED_TRACE(newBuffers ? "new buffers came" : "no new buffers came");
        PolicyBuffers old, fresh;
        CameraBufferPolicy policy;
        ASSERT_EQ(RenewAfterAConsumerHoldingEveryBufferWent(policy, old), kRenew);
        if (newBuffers) {
            for (size_t i = 0; i < PolicyBuffers::kCount; ++i) policy.Removed(old.At(i));
            for (size_t i = 0; i < PolicyBuffers::kCount; ++i) policy.Added(fresh.At(i));
            // The consumer that stays holds every new buffer a while (it stalls): its own.
            for (size_t i = 0; i < PolicyBuffers::kCount; ++i) fresh.Hold(i, 1);
        }
        // No new buffers: the renewal in flight ends at its bound, and the next comes at once.
        constexpr unsigned kEnd = CameraBufferPolicy::kRenewalEndPeriods;
        EXPECT_EQ(PeriodsToRenewal(policy, 3 * kEnd), newBuffers ? 0u : kEnd + 1);
    }
}

// One renewal at a time, counted and in flight once a period asks it, and ended within its bound
// whatever the daemon does: while every buffer stays held after it was asked, no second one is
// asked before the first ends, by its link negotiated anew, by every consumer going (then
// nothing is waited for), or at its bound (said once).
TEST(CameraBufferPolicy, RenewsOnceAtATimeAndEndsEachRenewalWithinItsBound) {
    using camerabridge::CameraBufferPolicy;
    using Queue = CameraBufferPolicy::Queue;
    constexpr unsigned kRenew = CameraBufferPolicy::kRenewAfterPeriods, kEnd = CameraBufferPolicy::kRenewalEndPeriods;
    enum class After { Nothing, NegotiatedAnew, EveryConsumerWent };
    struct Case {
        const char *what;
        After after;
        unsigned timedOutAt, renewedAt;  // periods after the renewal, 0: never
    } cases[] = {
        {"the daemon does nothing", After::Nothing, kEnd, kEnd + 1},
        // The old buffers, still held here, are stuck: the next renewal once every buffer
        // stayed held as long as for the first.
        {"new buffers come and the link that stays is negotiated anew", After::NegotiatedAnew, 0, kRenew},
        {"every consumer goes", After::EveryConsumerWent, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PolicyBuffers old, fresh;
        CameraBufferPolicy policy;
        ASSERT_EQ(RenewAfterAConsumerHoldingEveryBufferWent(policy, old), kRenew);
        EXPECT_EQ(policy.Renewals(), 1u) << "counted when asked";
        switch (c.after) {
        case After::Nothing: break;
        case After::NegotiatedAnew:
            policy.Added(fresh.At(0));
            EXPECT_TRUE(policy.LinkFormed(1));
            break;
        case After::EveryConsumerWent: EXPECT_FALSE(policy.LinkGone(1).linked); break;
        }
        unsigned timedOutAt = 0, renewedAt = 0;
        for (unsigned period = 1; period <= kEnd + kRenew && renewedAt == 0; ++period) {
            const CameraBufferPolicy::Dequeued got = policy.Period(Queue::EveryHeld);
            if (got.renewalTimedOut) {
                EXPECT_EQ(timedOutAt, 0u) << "ended twice";
                timedOutAt = period;
            }
            if (got.renew) renewedAt = period;
        }
        EXPECT_EQ(timedOutAt, c.timedOutAt);
        EXPECT_EQ(renewedAt, c.renewedAt);
    }
}

// Every path of a renewal leads back to periods that send: while a consumer's link formed, the
// node's clock says to start the stream and links again once no period ran for kSilentPeriods
// ticks (a renewal asked, in flight, ended or refused, and the stream then left paused, as a
// start of the links the daemon took only half leaves it), and a renewal in flight ends there,
// so the buffers still held for consumers gone bring the next one once periods run again.
// While periods run, or no consumer's link formed, it says nothing.
TEST(CameraBufferPolicy, StartsItsLinksAgainWhenNoPeriodRunsWhileAConsumerIsLinked) {
    using camerabridge::CameraBufferPolicy;
    using Queue = CameraBufferPolicy::Queue;
    constexpr unsigned kRenew = CameraBufferPolicy::kRenewAfterPeriods, kSilent = CameraBufferPolicy::kSilentPeriods;
    enum class Before { Nothing, RenewalAsked, RenewalEnded, RenewalRefused, EveryConsumerWent, NoLinkFormed };
    struct Case {
        const char *what;
        Before before;
        bool periodsRun;
        unsigned silentAt;     // ticks until the links are started again, 0: never
        unsigned renewsAfter;  // then periods with every buffer held until a renewal, 0: never
    } cases[] = {
        {"periods run", Before::Nothing, true, 0, 0},
        {"a renewal asked, and no period after", Before::RenewalAsked, false, kSilent, kRenew},
        {"a renewal ended (its links negotiated anew), and no period after", Before::RenewalEnded, false, kSilent, kRenew},
        {"a renewal the daemon answers with nothing, and no period after", Before::RenewalRefused, false, kSilent, 1},
        {"a renewal asked, and periods run", Before::RenewalAsked, true, 0, 0},
        {"every consumer went", Before::EveryConsumerWent, false, 0, 0},
        {"a link negotiating, none formed", Before::NoLinkFormed, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PolicyBuffers old, fresh;
        CameraBufferPolicy policy;
        if (c.before == Before::NoLinkFormed) {
            for (size_t i = 0; i < PolicyBuffers::kCount; ++i) policy.Added(old.At(i));
            policy.LinkAppeared(1);
        } else if (c.before != Before::Nothing) {
            ASSERT_EQ(RenewAfterAConsumerHoldingEveryBufferWent(policy, old), kRenew);
        } else {
            AddAndLink(policy, old);
        }
        if (c.before == Before::RenewalEnded) {
            policy.Added(fresh.At(0));
            EXPECT_TRUE(policy.LinkFormed(1));
        }
        if (c.before == Before::RenewalRefused) {
            for (unsigned period = 0; period < kRenew; ++period) {
                EXPECT_FALSE(policy.Period(Queue::EveryHeld).renew);
            }
        }
        if (c.before == Before::EveryConsumerWent) {
            EXPECT_FALSE(policy.LinkGone(1).linked);
        }
        unsigned silentAt = 0;
        for (unsigned tick = 1; tick <= 3 * kSilent && silentAt == 0; ++tick) {
            if (c.periodsRun) {
                EXPECT_FALSE(policy.Period(Queue::Free, old.At(0)).renew);
            }
            const CameraBufferPolicy::Ticked ticked = policy.Tick({}, true);
            EXPECT_EQ(ticked.buffer, nullptr) << "none set aside";
            if (ticked.silent) silentAt = tick;
        }
        EXPECT_EQ(silentAt, c.silentAt);
        if (c.silentAt != 0) {
            EXPECT_EQ(PeriodsToRenewal(policy, kRenew + CameraBufferPolicy::kRenewalEndPeriods), c.renewsAfter);
        }
    }
}

TEST(CameraBufferPolicy, EndsARenewalOnceEveryLinkThatCarriedBuffersIsNegotiatedAnew) {
    using camerabridge::CameraBufferPolicy;
    PolicyBuffers old, fresh;
    CameraBufferPolicy policy;
    for (size_t i = 0; i < PolicyBuffers::kCount; ++i) policy.Added(old.At(i));
    // Links 1 and 2 carried buffers; link 3 is negotiating when the renewal comes and never
    // forms; link 4 appears after it.
    for (const uint32_t link : {1u, 2u, 3u}) policy.LinkAppeared(link);
    policy.LinkFormed(1);
    policy.LinkFormed(2);
    policy.Renewing();
    EXPECT_FALSE(policy.LinkFormed(1)) << "said paused before the renewal's buffers came";
    policy.Added(fresh.At(0));
    policy.LinkAppeared(4);
    EXPECT_FALSE(policy.LinkFormed(1)) << "link 2 is not done";
    EXPECT_TRUE(policy.LinkFormed(2)) << "links 3 and 4 are not waited for";
    EXPECT_FALSE(policy.LinkFormed(4)) << "the renewal ended once";

    // A link that carried buffers and goes before it is negotiated anew is not waited for.
    policy.Renewing();
    policy.Added(fresh.At(1));
    EXPECT_FALSE(policy.LinkFormed(1));
    EXPECT_FALSE(policy.LinkFormed(4));
    EXPECT_TRUE(policy.LinkGone(2).endRenewal);
}

// A buffer set aside (its number read in an old buffer) is the node's own, counted busy once by
// the stream until it is sent: when the last consumer goes and the counts are cleared, it keeps
// that count, so its send leaves it free, and a consumer linking after holds it counted. (Its
// count cleared too, the send wrapped it to 2^32 - 1, and the next consumer counting itself in
// brought it to 0 while reading it: the node could write it under that consumer.)
TEST(CameraBufferPolicy, KeepsItsOwnCountOfABufferSetAsideWhenTheLastConsumerGoes) {
    using camerabridge::CameraBufferPolicy;
    LinkedPolicy linked;
    auto &[buffers, queue, policy] = linked;
    const auto readingFirst = [&](const pw_buffer *buffer) { return buffer == buffers.At(0); };
    CameraBufferPolicy::Dequeued got = policy.Dequeue(queue.Next(), readingFirst);
    ASSERT_EQ(got.buffer, buffers.At(1)) << "the first buffer is set aside while its number is read";
    queue.Queue(got.buffer);
    EXPECT_FALSE(policy.LinkGone(1).linked);
    policy.LinkAppeared(2);
    policy.LinkFormed(2);
    got = policy.Dequeue(queue.Next(), {});
    ASSERT_EQ(got.buffer, buffers.At(0)) << "the buffer set aside goes first";
    queue.Queue(got.buffer);
    EXPECT_EQ(buffers.Count(0), 0) << "its send took back a count it no longer had";
    // The consumer linked now reads it: the node writes every other buffer before it.
    buffers.Hold(0, uint32_t(buffers.Count(0) + 1));
    for (size_t period = 0; period < 2 * PolicyBuffers::kCount; ++period) {
        got = policy.Dequeue(queue.Next(), {});
        ASSERT_NE(got.buffer, nullptr);
        EXPECT_NE(got.buffer, buffers.At(0)) << "written while the consumer reads it";
        queue.Queue(got.buffer);
    }
}

// Every buffer's number read in old buffers (after a renewal): the node sets every buffer aside
// and sends none (sent, the consumer on the old buffers would find an older frame there; with
// at most four set aside and the next sent, that consumer of the renewal test got 5-47 older
// frames after renewals). The stream calls no period while none of its buffers is back and free:
// once a whole period went by without one, the node's clock sends a buffer set aside whose number
// nothing reads now. Once nothing went out for kSilentPeriods ticks the policy says it starves
// (the old buffers' counts then settle with each tick), and when every one stays read until
// kStarvedPeriods ticks, the first set aside goes out whoever reads (the last resort: the node
// never goes on without sending).
TEST(CameraBufferPolicy, SendsNoBufferWhoseNumberIsReadAndSendsThoseSetAsideFromItsClock) {
    using camerabridge::CameraBufferPolicy;
    constexpr unsigned kSilent = CameraBufferPolicy::kSilentPeriods, kStarved = CameraBufferPolicy::kStarvedPeriods;
    struct Case {
        const char *what;
        unsigned unreadAt;  // the tick from which one set aside is no longer read (0: never)
        size_t unread;      // which one
        unsigned sentAt;    // the tick that sends a buffer set aside
        size_t sent;        // which one
    } const cases[] = {
        {"one no longer read at once", 1, 5, 2, 5},
        {"one no longer read after a while", 10, 7, 10, 7},
        {"one no longer read once the counts settled", kSilent + 20, 3, kSilent + 20, 3},
        {"every one read for good", 0, 0, kStarved, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LinkedPolicy linked;
        auto &[buffers, queue, policy] = linked;
        const pw_buffer *unread = nullptr;
        const auto reading = [&](const pw_buffer *buffer) { return buffer != unread; };
        EXPECT_EQ(policy.Dequeue(queue.Next(), reading).buffer, nullptr) << "a buffer sent whose number is read";
        EXPECT_EQ(policy.SetAside(), PolicyBuffers::kCount);
        unsigned tick = 0, starvedAt = 0, silentAt = 0;
        CameraBufferPolicy::Ticked ticked;
        while (ticked.buffer == nullptr && tick < 2 * kStarved) {
            ++tick;
            if (policy.Starved() && starvedAt == 0) starvedAt = tick;
            if (tick == c.unreadAt) unread = buffers.At(c.unread);
            ticked = policy.Tick(reading, true);
            if (ticked.silent && silentAt == 0) silentAt = tick;
        }
        EXPECT_EQ(tick, c.sentAt);
        EXPECT_EQ(ticked.buffer, buffers.At(c.sent));
        EXPECT_EQ(policy.SetAside(), PolicyBuffers::kCount - 1);
        EXPECT_EQ(starvedAt, c.sentAt > kSilent + 1 ? kSilent + 2 : 0) << "starved before nothing went out for a while";
        EXPECT_EQ(silentAt, c.sentAt >= kSilent ? kSilent : 0);
        EXPECT_FALSE(policy.Starved()) << "starved once a buffer went out";
    }
}

// A consumer counts itself out of every buffer it never took (PipeWire's wrapper as its V4L2
// program starts), while another consumer holds buffer 3: its count shows it free while it is
// held. The node writes it only once that consumer gave it back (its count then went below the
// node's share), or, when the count hid no hold (the first consumer left buffer 3 alone), once
// kDoubtPeriods ticks went by. Until then the node goes on with the other buffers.
TEST(CameraBufferPolicy, WritesNoBufferWhoseCountMayHideAHoldUntilItIsGivenBack) {
    using camerabridge::CameraBufferPolicy;
    constexpr unsigned kDoubt = CameraBufferPolicy::kDoubtPeriods;
    constexpr size_t kHeld = 3;
    struct Case {
        const char *what;
        bool holdHidden;       // the consumer holds buffer 3 as its count is taken down
        unsigned givenBackAt;  // the period it gives buffer 3 back (0: never held)
        unsigned notBefore;    // buffer 3 is not written before this period
    } const cases[] = {
        {"given back soon", true, 10, 10},
        {"given back late", true, kDoubt - 5, kDoubt - 5},
        {"no hold hidden", false, 0, kDoubt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LinkedPolicy linked;
        auto &[buffers, queue, policy] = linked;
        // A few periods as usual, then the hold and the counts taken down.
        for (int period = 0; period < 4; ++period) queue.Queue(policy.Dequeue(queue.Next(), {}).buffer);
        if (c.holdHidden) buffers.Hold(kHeld, 1);
        for (size_t i = 0; i < PolicyBuffers::kCount; ++i)
            if (c.holdHidden || i != kHeld) buffers.Hold(i, uint32_t(buffers.Count(i) - 1));
        unsigned writtenAt = 0;
        for (unsigned period = 1; period <= kDoubt + 3 * PolicyBuffers::kCount && writtenAt == 0; ++period) {
            if (period == c.givenBackAt) buffers.Hold(kHeld, uint32_t(buffers.Count(kHeld) - 1));
            const CameraBufferPolicy::Dequeued got = policy.Dequeue(queue.Next(), {});
            ASSERT_NE(got.buffer, nullptr) << "period " << period << ": a frame dropped while buffers were free";
            if (got.buffer == buffers.At(kHeld)) writtenAt = period;
            queue.Queue(got.buffer);
            policy.Tick({}, true);
        }
        EXPECT_GE(writtenAt, c.notBefore) << "written while its count may have hidden a hold";
        EXPECT_LE(writtenAt, c.notBefore + 2 * PolicyBuffers::kCount) << "left unwritten (0: never)";
        EXPECT_EQ(policy.Doubted(), 0u);
        for (size_t i = 0; i < PolicyBuffers::kCount; ++i) EXPECT_GE(buffers.Count(i), 0) << "buffer " << i;
    }
}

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

// The consumers that watch while others come and go: `staying` (the tests' libpipewire
// consumer) once it has frames, then a GStreamer consumer taking `frames`.
void StartWatching(HoldingConsumer &staying, Process &streaming, int frames) {
    ASSERT_GT(staying.Next(0, 30000).frames, 0u) << "the consumer that stays gets no frames";
    ASSERT_TRUE(streaming.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora",
                                 "num-buffers=" + std::to_string(frames), "!", "video/x-raw", "!", "fakesink"}));
}

// A consumer that holds `buffers` buffers, once it says so, killed or leaving cleanly.
void HoldAndGo(int buffers, bool killed) {
    HoldingConsumer holding("hold", buffers);
    ASSERT_TRUE(holding.Holds(30000));
    if (killed) holding.Child().signal(SIGKILL);
    EXPECT_NE(EndWithin(holding.Child(), 10000), -1);
}

// Consumers that hold a quarter of the buffers each go one after another, five killed and five
// leaving cleanly (a consumer's stream gives back none of the buffers its program holds), each
// only once it says it holds its buffers (together more than the node has), beside a consumer
// that stays and keeps every sixth buffer for six frames, and a GStreamer consumer taking 450 frames. The
// consumer that stays never has a buffer written while it holds it, nor a torn frame; each
// consumer coming next while it stays gets live frames, the newest each time (when every buffer
// stays held after consumers holding some went, the node makes its buffers anew, and the
// consumers linked go on with the new ones; how often is told, not checked: whether the holders'
// buffers left the others nothing depends on how fast those gave theirs back). The consumer that
// stays gets current frames coming on throughout, renewal or not (after one PipeWire 0.3.65 can
// leave it on its old buffers, which the camera then writes too).
TEST_F(CameraBridgeSession, ServesTheNextConsumerAfterConsumersThatHeldBuffersWent) {
    StartAll();
    HoldingConsumer staying("check", 6);
    Process streaming;
    ASSERT_NO_FATAL_FAILURE(StartWatching(staying, streaming, 450));
    for (int i = 0; i < 10; ++i) {
        const bool killed = i % 2 == 0;
        SCOPED_TRACE(std::string(killed ? "killed" : "left") + " holding, consumer " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(HoldAndGo(camerabridge::CameraBufferPolicy::kBuffers / 4, killed));
    }
    // Each consumer coming next is served: live frames of the server's, none of an old buffer,
    // whether or not the camera made its buffers anew while it watched beside the consumer that
    // stays (a busy machine holding the buffers for the consumers gone and those watching
    // brings that renewal).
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
    const uint64_t later = staying.Next(now + 30, 10000).frames;
    const Seen last = staying.Finish();
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.written, 0u) << "buffers written while the consumer that stayed held them";
    EXPECT_EQ(last.torn, 0u) << "torn frames";
    // The placeholder between two frames: a restart of the links taken as a new start, or no
    // frame the bridge could read while the newest surface was written (it sends the last frame
    // it sent again instead).
    EXPECT_EQ(last.placeholders, 0u) << "placeholders between frames";
    const std::string stopped = Stopped();
    std::fprintf(stderr, "the consumer that stayed: %llu frames, %llu older, %llu placeholders\nthe bridge: %s\n",
                 (unsigned long long)last.frames, (unsigned long long)last.older, (unsigned long long)last.placeholders,
                 stopped.c_str());
    EXPECT_GE(later, now + 30) << "the consumer that stays gets no frames";
    EXPECT_EQ(last.older, 0u) << "frames older than the one before (an old buffer sent again)";
}

// Two consumers killed while they hold three buffers each (the most a killed pipewiresrc or
// libpipewire reader held as it died, on a machine at load 22) beside a consumer that stays and
// keeps every sixth buffer for six frames, and a GStreamer consumer: those watching go on with
// the buffers left, current frames and no renewal (one that PipeWire 0.3.65 can leave a consumer
// beside another on its old buffers after; with eight buffers the six held for the killed ones
// left the others too few, and the camera made its buffers anew).
TEST_F(CameraBridgeSession, LeavesThoseWatchingEnoughBuffersWhenTwoConsumersDieHoldingSome) {
    StartAll();
    HoldingConsumer staying("check", 6);
    Process streaming;
    ASSERT_NO_FATAL_FAILURE(StartWatching(staying, streaming, 300));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("consumer " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(HoldAndGo(3, true));
    }
    const uint64_t now = staying.Next(0, 2000).frames;
    EXPECT_GE(staying.Next(now + 60, 30000).frames, now + 60) << "the consumer that stays gets no frames";
    EXPECT_EQ(streaming.Wait(60000), 0) << "the GStreamer consumer did not get its frames";
    const Seen last = staying.Finish();
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.written, 0u) << "buffers written while the consumer that stayed held them";
    EXPECT_EQ(last.torn, 0u) << "torn frames";
    EXPECT_EQ(last.older, 0u) << "frames older than the one before";
    const std::string stopped = Stopped();
    EXPECT_NE(stopped.find("buffers made anew 0 times"), std::string::npos) << stopped;
}

// The consumers that watch while holders come and go: a GStreamer consumer and `beside` (the
// tests' libpipewire consumer), the one named first linking first, the other once the node runs
// for it.
void StartBesideEachOther(PipeWireSession &session, Process &streaming, std::unique_ptr<HoldingConsumer> &beside,
                          bool gstreamerFirst) {
    auto startStreaming = [&] {
        ASSERT_TRUE(streaming.Start({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora", "!",
                                     "video/x-raw,format=BGRx", "!", "fakesink", "sync=false"}));
    };
    if (gstreamerFirst) {
        ASSERT_NO_FATAL_FAILURE(startStreaming());
        ASSERT_TRUE(session.WaitForNodeState("Lumora", "running", 30000)) << "the GStreamer consumer never linked";
    }
    beside = std::make_unique<HoldingConsumer>("check", 1000000);
    ASSERT_GT(beside->Next(0, 30000).frames, 0u) << "the libpipewire consumer gets no frames";
    if (!gstreamerFirst) {
        ASSERT_NO_FATAL_FAILURE(startStreaming());
    }
}

// Two consumers holding half the buffers each (once they hold them, or after 5 s: those
// watching hold the last buffers they got), killed together, and again until the camera says it
// makes its buffers anew, at most four times: whether it did.
bool KillHoldersUntilTheBuffersAreMadeAnew(lumora::test::ChildProcess &bridge) {
    for (int round = 0; round < 4; ++round) {
        std::vector<std::unique_ptr<HoldingConsumer>> holders;
        for (int i = 0; i < 2; ++i) {
            holders.push_back(std::make_unique<HoldingConsumer>("hold", camerabridge::CameraBufferPolicy::kBuffers / 2));
            holders.back()->Holds(5000);
        }
        for (auto &holder : holders) holder->Child().signal(SIGKILL);
        for (auto &holder : holders) EXPECT_NE(EndWithin(holder->Child(), 10000), -1);
        if (LineWith(bridge, "made anew", 3000) != "") return true;
    }
    return false;
}

// A libpipewire consumer watching beside a GStreamer one (each asks the format in its own
// words, so their links are negotiated apart), each linking first in turn, while consumers
// holding buffers are killed until the camera makes its buffers anew, three times: each time,
// both consumers go on, the libpipewire one getting current frames, none older than the one
// before, written while held nor torn, and a consumer starting after that gets live frames.
// PipeWire 0.3.65 leaves the consumer whose link waits its turn on its old buffers after each
// renewal (the GStreamer consumer linked first: 13-15 frames older than the one before after
// each renewal while the camera wrote only its new buffers); the camera writes its old ones too
// while such a consumer may read them (CameraRetiredBuffers).
TEST_F(CameraBridgeSession, ServesConsumersBesideEachOtherAcrossRenewalsOfTheBuffers) {
    StartAll();
    for (const bool gstreamerFirst : {true, false}) {
        SCOPED_TRACE(gstreamerFirst ? "the GStreamer consumer first" : "the libpipewire consumer first");
        Process streaming;
        std::unique_ptr<HoldingConsumer> beside;
        ASSERT_NO_FATAL_FAILURE(StartBesideEachOther(mSession, streaming, beside, gstreamerFirst));
        std::string older;
        for (int renewal = 1; renewal <= 3; ++renewal) {
            SCOPED_TRACE("renewal " + std::to_string(renewal));
            ASSERT_TRUE(KillHoldersUntilTheBuffersAreMadeAnew(*mBridge)) << "the buffers held for the killed ones brought no renewal";
            const Seen before = beside->Next(0, 2000);
            const Seen after = beside->Next(before.frames + 90, 30000);
            EXPECT_GE(after.frames, before.frames + 90) << "the libpipewire consumer gets no frames";
            EXPECT_TRUE(streaming.Running()) << "the GStreamer consumer ended";
            // One at most: a consumer that held frames it had not read yet when the holders died
            // can find one of them written after the renewal (its old buffer's count was taken
            // for what the holders kept); left on its old buffers it read 13-15.
            EXPECT_LE(after.older, before.older + 1) << "frames older than the one before: the libpipewire consumer left on its old buffers";
            older += " " + std::to_string(after.older - before.older);
        }
        const Seen next = GStreamerFrames("BGRx", "RGB", File("next.rgb"), 10, 0, 30000);
        EXPECT_EQ(next.status, 0) << "a consumer starting after the renewals gets no frames";
        EXPECT_EQ(next.AfterLeadingPlaceholders(), std::string(10, 'u')) << "(t: torn, o: the placeholder) " << next.kinds;
        EXPECT_GE(next.Numbers().size(), 5u) << "live frames, not one frame again and again";
        EXPECT_EQ(next.OlderFrames(), 0) << "frames older than the one before";
        EXPECT_TRUE(streaming.Running()) << "the GStreamer consumer ended";
        streaming.Stop();
        const Seen last = beside->Finish();
        EXPECT_EQ(last.status, 0);
        EXPECT_LE(last.written, 3u) << "buffers written while the libpipewire consumer held them (one a renewal at most)";
        EXPECT_EQ(last.torn, 0u) << "torn frames";
        std::fprintf(stderr, "%s: the libpipewire consumer: %llu frames, older than the one before after each renewal:%s\n",
                     gstreamerFirst ? "GStreamer first" : "libpipewire first", (unsigned long long)last.frames, older.c_str());
    }
    std::fprintf(stderr, "the bridge: %s\n", Stopped().c_str());
}

// A consumer slower than the camera (each frame takes it 45 ms, more than a period) starts
// while a holder keeps every buffer, and the holder is killed as the consumer's link forms (0 to
// 60 ms after its stream says it streams): the buffers the holder kept stay held, the camera
// makes its buffers anew, and the consumer gets live frames, none torn, written under it or
// older, and says so while they come. (A consumer that took every buffer coming in while it
// worked on one never came back to its loop while frames came faster than it read them, and
// said nothing: on a loaded machine it seemed to get no frame at all.)
TEST_F(CameraBridgeSession, ServesASlowConsumerLinkingAsTheHolderOfEveryBufferIsKilled) {
    StartAll();
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        HoldingConsumer holding("hold", camerabridge::CameraBufferPolicy::kBuffers);
        ASSERT_TRUE(holding.Holds(30000)) << "the holder never held every buffer";
        HoldingConsumer slow("check", 1, 45);
        ASSERT_TRUE(slow.Streams(30000)) << "the consumer's link never formed";
        SleepMs(20 * attempt);
        holding.Child().signal(SIGKILL);
        EXPECT_NE(EndWithin(holding.Child(), 10000), -1);
        EXPECT_GE(slow.Next(20, 10000).frames, 20u) << "the consumer linking as the holder died gets no frames";
        const Seen last = slow.Finish();
        EXPECT_EQ(last.status, 0) << "the consumer did not leave when its input ended";
        EXPECT_EQ(last.torn, 0u) << "torn frames";
        EXPECT_EQ(last.written, 0u) << "buffers written while the consumer held them";
        EXPECT_EQ(last.older, 0u) << "frames older than the one before";
        EXPECT_EQ(last.placeholders, 0u) << "placeholders between frames";
    }
    std::fprintf(stderr, "the bridge: %s\n", Stopped().c_str());
}

// The node's stream paused behind the daemon's back while a consumer is linked (a Pause command
// sent to the node: the daemon still takes it for running, so nothing it does starts it again,
// as a start of the links at a renewal's end that the daemon took only half leaves it): the node
// starts its stream and links again within a second of periods, and the consumer gets frames
// again. (Its frame timer ran only while the stream streamed: the node sent nothing for good.)
TEST_F(CameraBridgeSession, SendsAgainWhenItsStreamIsLeftPausedWhileAConsumerIsLinked) {
    StartAll();
    HoldingConsumer staying("check", 1000000);
    ASSERT_GT(staying.Next(0, 30000).frames, 0u) << "the consumer gets no frames";
    const std::string id = mSession.NodeProperties("Lumora")["id"];
    ASSERT_FALSE(id.empty());
    std::string said;
    ASSERT_EQ(RunProgram({"pw-cli", "send-command", id, "Pause", "{}"}, 10000, &said), 0) << said;
    const uint64_t paused = staying.Next(0, 2000).frames;
    EXPECT_GE(staying.Next(paused + 60, 15000).frames, paused + 60) << "the node sends nothing since its stream was paused";
    EXPECT_NE(LineWith(*mBridge, "started again", 1000), "") << "the bridge said nothing of it";
    const Seen last = staying.Finish();
    EXPECT_EQ(last.written, 0u) << "buffers written while the consumer held them";
    EXPECT_EQ(last.torn, 0u);
}

// GStreamer programs reading through an appsink as a display does (each keeps its last sample
// until the next comes) start and end one after another in three slots, each after 5 to 10 s,
// one in four killed and the others ending cleanly (their pipelines set to NULL), for 90 s
// beside a libpipewire consumer that stays, on a loaded machine (stress-ng, when installed,
// brings it to a load of about six a core, 50 on 8 cores: the readers then fall behind and hold
// most buffers as they go, which brings renewal after renewal). The node never stops sending: the consumer that
// stays gets frames throughout, never 15 s apart (the node's period stopped for good in 4 of 7
// five-minute runs at loads of 45 to 75, its last line a consumer going while every buffer was
// held, and no renewal after; here, at a load of about 100, 22 and 30 s without a frame), and
// most readers get pictures (17-24 of 21-27 got none once the period had stopped). At that
// load every buffer is often held by the readers that watch and the consumer that stays: the
// node drops frames then, and a reader may end before its first.
TEST_F(CameraBridgeSession, KeepsSendingWhileAppSinkReadersComeAndGo) {
    StartAll();
    // 90 s; LUMORA_READERS_SECONDS runs it longer (the five-minute runs told in the notes).
    const char *seconds = std::getenv("LUMORA_READERS_SECONDS");
    const int kRunMs = seconds != nullptr && std::atoi(seconds) > 0 ? std::atoi(seconds) * 1000 : 90000;
    constexpr int kMostSilentMs = 15000;
    Process load;
    if (Have("stress-ng")) {
        // Workers enough to bring the machine to a load of about six a core, 50 on 8 cores (what
        // it runs already counts).
        double loadNow = 0;
        if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(file, "%lf", &loadNow) != 1) loadNow = 0;
            std::fclose(file);
        }
        const int cores = std::max(1, int(std::thread::hardware_concurrency()));
        const int workers = std::clamp(6 * cores + 2 - int(loadNow), 0, 6 * cores);
        if (workers > 0)
            load.Start({"stress-ng", "--cpu", std::to_string(workers), "--timeout", std::to_string(kRunMs / 1000 + 30)},
                       File("stress-ng.log"));
    } else
        std::fprintf(stderr, "stress-ng is not installed: the readers run on an idle machine\n");
    HoldingConsumer staying("check", 1000000);
    ASSERT_GT(staying.Next(0, 30000).frames, 0u) << "the consumer that stays gets no frames";

    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    struct Slot {
        std::unique_ptr<lumora::test::ChildProcess> reader;
        Clock::time_point end;
        bool kill = false, pictured = false;
    };
    Slot slots[3];
    int started = 0, ended = 0, withoutPicture = 0;
    std::string bridgeSaid;
    std::string readersSaid;
    const auto readLines = [&](Slot &slot) {
        for (std::string line; !(line = slot.reader->line(0)).empty();) {
            if (line.rfind("frame ", 0) == 0) slot.pictured = true;
            else if (readersSaid.size() < 4000) readersSaid += line + "\n";
        }
    };
    const auto endReader = [&](Slot &slot) {
        if (slot.kill) slot.reader->signal(SIGKILL);
        slot.reader->closeInput();
        SleepMs(50);
        readLines(slot);
        const int status = EndWithin(*slot.reader, 10000);
        EXPECT_NE(status, -1) << "a reader did not end with its pipeline set to NULL";
        ++ended;
        withoutPicture += !slot.pictured;
        slot.reader.reset();
    };
    const auto begin = Clock::now();
    auto lastNew = begin;
    uint64_t lastFrames = staying.SoFar().frames, tenSecondsAgo = lastFrames;
    int64_t longestSilence = 0;
    std::string eachTenSeconds;  // the frames the consumer that stays got in each 10 s
    auto nextTen = begin + std::chrono::seconds(10);
    for (auto now = begin; now - begin < std::chrono::milliseconds(kRunMs); now = Clock::now()) {
        for (Slot &slot : slots) {
            if (slot.reader) readLines(slot);
            if (slot.reader && now < slot.end) continue;
            if (slot.reader) endReader(slot);
            slot.reader = std::make_unique<lumora::test::ChildProcess>(
                std::vector<std::string>{LUMORA_CAMERA_BRIDGE_APPSINK_READER, "BGRx"}, true);
            slot.end = now + std::chrono::milliseconds(5000 + (started * 1777) % 5000);
            slot.kill = started % 4 == 3;
            slot.pictured = false;
            ++started;
        }
        for (std::string line; !(line = mBridge->line(0)).empty();)
            bridgeSaid += std::to_string(ms(now - begin) / 1000) + " s: " + line + "\n";
        if (const uint64_t frames = staying.SoFar().frames; frames > lastFrames) {
            longestSilence = std::max<int64_t>(longestSilence, ms(now - lastNew));
            lastFrames = frames;
            lastNew = now;
        }
        if (now >= nextTen) {
            eachTenSeconds += " " + std::to_string(lastFrames - tenSecondsAgo);
            tenSecondsAgo = lastFrames;
            nextTen += std::chrono::seconds(10);
        }
        SleepMs(100);
    }
    longestSilence = std::max<int64_t>(longestSilence, ms(Clock::now() - lastNew));
    for (Slot &slot : slots)
        if (slot.reader) endReader(slot);
    load.Stop();
    const uint64_t now = staying.Next(0, 2000).frames;
    const uint64_t later = staying.Next(now + 30, 10000).frames;
    const Seen last = staying.Finish();
    for (std::string line; !(line = mBridge->line(0)).empty();) bridgeSaid += line + "\n";
    const auto count = [&](const char *text) {
        size_t n = 0;
        for (size_t at = bridgeSaid.find(text); at != std::string::npos; at = bridgeSaid.find(text, at + 1)) ++n;
        return n;
    };
    std::fprintf(stderr,
                 "the consumer that stayed: %llu frames, longest without a frame %lld ms; readers: %d, %d without a "
                 "picture; the bridge: %zu renewals, %zu starts of its links after no period ran\n",
                 (unsigned long long)last.frames, (long long)longestSilence, ended, withoutPicture, count("made anew"),
                 count("started again"));
    std::fprintf(stderr, "frames of the consumer that stayed each 10 s:%s\n", eachTenSeconds.c_str());
    // What the stream was doing when no period ran.
    std::istringstream said(bridgeSaid);
    for (std::string line; std::getline(said, line);)
        if (line.find("started again") != std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
    EXPECT_LE(longestSilence, kMostSilentMs) << "the node stopped sending; the bridge said:\n" << bridgeSaid;
    EXPECT_GE(later, now + 30) << "the consumer that stays gets no frames after the readers; the bridge said:\n" << bridgeSaid;
    EXPECT_EQ(last.status, 0);
    EXPECT_LT(withoutPicture * 4, ended * 3) << "readers without a picture; they said:\n" << readersSaid;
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
    // them anew for what the killed one held): about a frame a second, and on a busy machine
    // (load 15-22) as few as 14 pictures in the 30 frames: live as long as a few pictures come.
    EXPECT_TRUE(Alive(*mBridge));
    ExpectFrames("YUY2", "after.raw", 180000, 5);
    EXPECT_TRUE(stalled.Running());
    stalled.Stop();
    EXPECT_EQ(EndWithin(*mBridge, 10000), 0);
    mBridge.reset();
}

}  // namespace
