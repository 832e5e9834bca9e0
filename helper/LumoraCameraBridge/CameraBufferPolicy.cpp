#include "CameraBufferPolicy.h"

#include "CameraBusyCounts.h"

#include <pipewire/pipewire.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace camerabridge {

const spa_pod *CameraBufferPolicy::BuffersParam(spa_pod_builder &builder, uint32_t frameBytes, uint32_t stride) {
    return static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(kBuffers, kMinBuffers, kMaxBuffers), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(int(frameBytes)), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(int(stride)),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
}

void CameraBufferPolicy::Added(pw_buffer *buffer) {
    mBuffers.push_back(buffer);
    if (mRenewal != Renewal::Offered) return;
    // The renewal's buffers are in; what the daemon says of the links from now on is of their
    // negotiation anew.
    mRenewal = Renewal::NewBuffers;
    for (auto &[id, link] : mLinks) link.awaited = link.formed && !link.failed;
}

void CameraBufferPolicy::Removed(pw_buffer *buffer) {
    std::erase(mBuffers, buffer);
    std::erase(mStuck, buffer);
    std::erase(mSetAside, buffer);
    std::erase(mRaised, buffer);
    std::erase(mGivenUp, buffer);
    mDoubted.erase(buffer);
}

void CameraBufferPolicy::Forget() {
    mSilentTicks = mUnsentTicks = 0;
    mLinks.clear();
    mBuffers.clear();
    mStuck.clear();
    mSetAside.clear();
    mDoubted.clear();
    mGivenUp.clear();
    mRaised.clear();
    mRaisedOutOfDoubt = mRaisedSincePeriod = false;
    mEveryBusyPeriods = mNoneBackPeriods = 0;
    mWatchFlow = false;
    mRenewal = Renewal::None;
    mRenewalPeriods = 0;
}

void CameraBufferPolicy::LinkAppeared(uint32_t link) { mLinks[link]; }

bool CameraBufferPolicy::LinkFormed(uint32_t link) {
    const auto found = mLinks.find(link);
    if (found == mLinks.end()) return false;
    found->second.formed = true;
    found->second.awaited = false;
    return EndRenewalWhenNegotiated();
}

void CameraBufferPolicy::LinkFailed(uint32_t link) {
    const auto found = mLinks.find(link);
    if (found == mLinks.end()) return;
    found->second.failed = true;
    found->second.awaited = false;
}

CameraBufferPolicy::Gone CameraBufferPolicy::LinkGone(uint32_t link) {
    const auto found = mLinks.find(link);
    if (found == mLinks.end()) return {};
    const bool carried = found->second.formed && !found->second.failed;
    mLinks.erase(found);
    Gone gone;
    gone.linked = std::any_of(mLinks.begin(), mLinks.end(), [](const auto &other) { return !other.second.failed; });
    if (!gone.linked) {
        ClearBusyCounts();
        mStuck.clear();
        mRenewal = Renewal::None;
    } else if (carried) {
        for (pw_buffer *buffer : mBuffers)
            if (BusyCount(buffer) > 0 && std::find(mStuck.begin(), mStuck.end(), buffer) == mStuck.end())
                mStuck.push_back(buffer);
    }
    gone.endRenewal = EndRenewalWhenNegotiated();
    return gone;
}

bool CameraBufferPolicy::IsStuck(const pw_buffer *buffer) const {
    return std::find(mStuck.begin(), mStuck.end(), buffer) != mStuck.end();
}

std::vector<uint32_t> CameraBufferPolicy::FormedLinks() const {
    std::vector<uint32_t> formed;
    for (const auto &[id, link] : mLinks)
        if (link.formed && !link.failed) formed.push_back(id);
    return formed;
}

CameraBufferPolicy::Dequeued CameraBufferPolicy::Dequeue(pw_stream *stream,
                                                         const std::function<bool(const pw_buffer *)> &reading) {
    return Dequeue([stream] { return pw_stream_dequeue_buffer(stream); }, reading);
}

CameraBufferPolicy::Dequeued CameraBufferPolicy::Dequeue(const std::function<pw_buffer *()> &next,
                                                         const std::function<bool(const pw_buffer *)> &reading) {
    // Every count true as far as it shows, before a buffer is chosen: what the stream hands out
    // next may be one whose count hides a hold.
    CheckCounts();
    // What the stream hands out the node holds: its count is one at least (CameraBusyCounts.h).
    const auto free = [&](pw_buffer *buffer) {
        Raise(buffer, 1);
        return Sendable(buffer, reading);
    };
    // A buffer set aside before goes first, once nothing is read under its number.
    if (const auto found = std::find_if(mSetAside.begin(), mSetAside.end(), free); found != mSetAside.end()) {
        pw_buffer *buffer = *found;
        mSetAside.erase(found);
        return Period(Queue::Free, buffer);
    }
    // Every buffer is tried (a busy one goes to the back of the stream's queue); "every busy"
    // only when each one queued was tried and found held or set aside, not when none was queued
    // (every one on its way).
    bool held = !mSetAside.empty();
    for (size_t tried = 0; tried < std::max<size_t>(mBuffers.size(), 1); ++tried) {
        if (pw_buffer *buffer = next()) {
            if (free(buffer)) return Period(Queue::Free, buffer);
            mSetAside.push_back(buffer);
            held = true;
            continue;
        }
        if (errno != EBUSY) break;
        held = true;
    }
    return Period(held ? Queue::EveryHeld : Queue::NoneBack);
}

CameraBufferPolicy::Dequeued CameraBufferPolicy::Period(Queue queue, pw_buffer *buffer) {
    mSilentTicks = 0;
    if (queue == Queue::Free) mUnsentTicks = 0;
    // No count stays below the node's share; a stuck buffer seen free is not stuck: a consumer
    // that stays gave it back.
    CheckCounts();
    const bool raised = std::exchange(mRaisedSincePeriod, false);
    std::erase_if(mStuck, [](pw_buffer *stuck) { return BusyCount(stuck) <= 0; });
    Dequeued dequeued;
    dequeued.countsRaised = raised && mPeriodsSinceRaised >= kQuietPeriods;
    mPeriodsSinceRaised = raised ? 0 : std::min(mPeriodsSinceRaised + 1, kQuietPeriods);
    if (mRenewal != Renewal::None && ++mRenewalPeriods >= kRenewalEndPeriods) {
        mRenewal = Renewal::None;
        dequeued.renewalTimedOut = true;
    }
    switch (queue) {
    case Queue::Free:
        mEveryBusyPeriods = mNoneBackPeriods = 0;
        mWatchFlow = false;
        dequeued.buffer = buffer;
        break;
    case Queue::EveryHeld:
        ++mDroppedHeld;
        mNoneBackPeriods = 0;
        // Buffers in doubt are held or soon free again: the renewal waits for them.
        if (++mEveryBusyPeriods >= kRenewAfterPeriods && !mStuck.empty() && mDoubted.empty() &&
            mRenewal == Renewal::None && !dequeued.renewalTimedOut) {
            mEveryBusyPeriods = 0;
            dequeued.renew = true;
            Renewing();
        }
        break;
    case Queue::NoneBack:
        ++mDroppedNoneBack;
        mEveryBusyPeriods = 0;
        if (++mNoneBackPeriods >= kStalledPeriods && mWatchFlow) {
            mWatchFlow = false;
            dequeued.stalled = true;
        }
        break;
    }
    return dequeued;
}

void CameraBufferPolicy::Renewing() {
    ++mRenewals;
    mNoneBackPeriods = 0;
    mRenewalPeriods = 0;
    mWatchFlow = true;
    mRenewal = Renewal::Offered;
    for (auto &[id, link] : mLinks) link.awaited = false;
}

CameraBufferPolicy::Ticked CameraBufferPolicy::Tick(const std::function<bool(const pw_buffer *)> &reading, bool canSend) {
    Ticked ticked;
    if (!Linked()) {
        mSilentTicks = mUnsentTicks = 0;
        return ticked;
    }
    ++mUnsentTicks;
    // A hold a count hid is given back within kDoubtPeriods, or there was none.
    for (auto it = mDoubted.begin(); it != mDoubted.end();)
        if (++it->second >= kDoubtPeriods) {
            mGivenUp.push_back(it->first);
            it = mDoubted.erase(it);
        } else {
            ++it;
        }
    // A whole period went by without one run: the stream calls none while none of its buffers
    // is back and free, so a buffer set aside that nothing reads under any more goes out now.
    if (++mSilentTicks >= 2 && canSend) {
        CheckCounts();
        if (const auto found = std::find_if(mSetAside.begin(), mSetAside.end(),
                                            [&](const pw_buffer *buffer) { return Sendable(buffer, reading); });
            found != mSetAside.end()) {
            pw_buffer *buffer = *found;
            mSetAside.erase(found);
            ticked.buffer = Period(Queue::Free, buffer).buffer;
            return ticked;
        }
    }
    if (mSilentTicks < kSilentPeriods) return ticked;
    mSilentTicks = 0;
    mRenewal = Renewal::None;
    mRenewalPeriods = 0;
    ticked.silent = true;
    // The last resort, once the old buffers' counts had their time to settle: the first set
    // aside goes out whoever reads under its number.
    if (!mSetAside.empty() && canSend && mUnsentTicks >= kStarvedPeriods) {
        pw_buffer *buffer = mSetAside.front();
        mSetAside.erase(mSetAside.begin());
        ticked.buffer = Period(Queue::Free, buffer).buffer;
    }
    return ticked;
}

bool CameraBufferPolicy::Sendable(const pw_buffer *buffer, const std::function<bool(const pw_buffer *)> &reading) const {
    return (!reading || !reading(buffer)) && !mDoubted.contains(buffer);
}

bool CameraBufferPolicy::Raise(pw_buffer *buffer, int32_t share) {
    if (!RaiseBusyCount(buffer, share)) return false;
    mRaisedSincePeriod = true;
    mRaised.push_back(buffer);
    // In doubt, or given up on: the hold it hid was given back.
    const bool given = std::erase(mGivenUp, buffer) > 0;
    if (mDoubted.erase(buffer) == 0 && !given) mRaisedOutOfDoubt = true;
    return true;
}

void CameraBufferPolicy::CheckCounts() {
    // A buffer set aside is the node's: one is its share.
    for (pw_buffer *each : mBuffers)
        Raise(each, std::find(mSetAside.begin(), mSetAside.end(), each) != mSetAside.end() ? 1 : 0);
    // A count taken below what it should be where it showed: those of every other buffer may
    // have been taken down as consumers held them, where it does not show.
    if (std::exchange(mRaisedOutOfDoubt, false))
        for (pw_buffer *each : mBuffers)
            if (std::find(mRaised.begin(), mRaised.end(), each) == mRaised.end()) {
                mDoubted.emplace(each, 0);
                std::erase(mGivenUp, each);
            }
    mRaised.clear();
}

bool CameraBufferPolicy::Linked() const {
    return std::any_of(mLinks.begin(), mLinks.end(), [](const auto &link) { return link.second.formed && !link.second.failed; });
}

bool CameraBufferPolicy::EndRenewalWhenNegotiated() {
    if (mRenewal != Renewal::NewBuffers) return false;
    if (std::any_of(mLinks.begin(), mLinks.end(), [](const auto &link) { return link.second.awaited; })) return false;
    mRenewal = Renewal::None;
    return true;
}

void CameraBufferPolicy::ClearBusyCounts() {
    // Nobody holds a buffer now: every count is true once cleared.
    mDoubted.clear();
    mGivenUp.clear();
    // A buffer set aside is the node's own (dequeued, counted once by the stream until it is
    // queued): it keeps that count, which its send takes back (cleared, the send would wrap it,
    // and a later consumer counting itself in would leave it at zero while it reads).
    for (pw_buffer *buffer : mBuffers)
        if (auto *busy = static_cast<spa_meta_busy *>(
                spa_buffer_find_meta_data(buffer->buffer, SPA_META_Busy, sizeof(spa_meta_busy)))) {
            const bool own = std::find(mSetAside.begin(), mSetAside.end(), buffer) != mSetAside.end();
            __atomic_store_n(&busy->count, own ? 1u : 0u, __ATOMIC_SEQ_CST);
        }
}

}  // namespace camerabridge
