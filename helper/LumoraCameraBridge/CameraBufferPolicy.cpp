#include "CameraBufferPolicy.h"

#include <pipewire/pipewire.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>

namespace camerabridge {

const spa_pod *CameraBufferPolicy::BuffersParam(spa_pod_builder &builder, uint32_t frameBytes, uint32_t stride) {
    return static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(kBuffers, kMinBuffers, kMaxBuffers), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(int(frameBytes)), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(int(stride)),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
}

void CameraBufferPolicy::Removed(pw_buffer *buffer) {
    std::erase(mBuffers, buffer);
    std::erase(mStuck, buffer);
}

void CameraBufferPolicy::Forget() {
    mBuffers.clear();
    mStuck.clear();
    mEveryBusyPeriods = mNoneBackPeriods = 0;
    mWatchFlow = false;
}

CameraBufferPolicy::Dequeued CameraBufferPolicy::Dequeue(pw_stream *stream) {
    // A stuck buffer seen free is not stuck: a consumer that stays gave it back.
    std::erase_if(mStuck, [](pw_buffer *buffer) { return BusyCount(buffer) == 0; });
    // Every buffer is tried (a busy one goes to the back of the stream's queue); "every busy"
    // only when each one queued was tried and found held, not when none was queued (every one
    // on its way).
    bool held = false;
    for (size_t tried = 0; tried < std::max<size_t>(mBuffers.size(), 1); ++tried) {
        if (pw_buffer *buffer = pw_stream_dequeue_buffer(stream)) {
            mEveryBusyPeriods = mNoneBackPeriods = 0;
            mWatchFlow = false;
            return {buffer};
        }
        if (errno != EBUSY) break;
        held = true;
    }
    Dequeued dequeued;
    if (held) {
        ++mDroppedHeld;
        mNoneBackPeriods = 0;
        if (++mEveryBusyPeriods >= kRenewAfterPeriods && !mStuck.empty()) {
            mEveryBusyPeriods = 0;
            dequeued.renew = true;
        }
    } else {
        ++mDroppedNoneBack;
        mEveryBusyPeriods = 0;
        if (++mNoneBackPeriods >= kStalledPeriods && mWatchFlow) {
            mWatchFlow = false;
            dequeued.stalled = true;
        }
    }
    return dequeued;
}

void CameraBufferPolicy::Renewing() {
    ++mRenewals;
    mStuck.clear();
    mNoneBackPeriods = 0;
    mWatchFlow = true;
}

void CameraBufferPolicy::LinkGone(bool othersLinked) {
    if (othersLinked) {
        for (pw_buffer *buffer : mBuffers)
            if (BusyCount(buffer) != 0 && std::find(mStuck.begin(), mStuck.end(), buffer) == mStuck.end())
                mStuck.push_back(buffer);
        return;
    }
    ClearBusyCounts();
    mStuck.clear();
}

uint32_t CameraBufferPolicy::BusyCount(pw_buffer *buffer) {
    const auto *busy =
        static_cast<const spa_meta_busy *>(spa_buffer_find_meta_data(buffer->buffer, SPA_META_Busy, sizeof(spa_meta_busy)));
    return busy != nullptr ? __atomic_load_n(&busy->count, __ATOMIC_SEQ_CST) : 0;
}

void CameraBufferPolicy::ClearBusyCounts() {
    for (pw_buffer *buffer : mBuffers)
        if (auto *busy = static_cast<spa_meta_busy *>(
                spa_buffer_find_meta_data(buffer->buffer, SPA_META_Busy, sizeof(spa_meta_busy))))
            __atomic_store_n(&busy->count, 0u, __ATOMIC_SEQ_CST);
}

}  // namespace camerabridge
