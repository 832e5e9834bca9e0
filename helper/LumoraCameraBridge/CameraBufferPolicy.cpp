#include "CameraBufferPolicy.h"

#include <pipewire/pipewire.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>

namespace camerabridge {

const spa_pod *CameraBufferPolicy::BuffersParam(spa_pod_builder &builder, uint32_t frameBytes, uint32_t stride) {
    return static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(int(frameBytes)),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(int(stride)), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
}

void CameraBufferPolicy::Removed(pw_buffer *buffer) { std::erase(mBuffers, buffer); }

void CameraBufferPolicy::Forget() {
    mBuffers.clear();
    mHeldByConsumersGone = false;
    mEveryBusyPeriods = 0;
}

CameraBufferPolicy::Dequeued CameraBufferPolicy::Dequeue(pw_stream *stream) {
    // Every buffer is tried (a busy one goes to the back of the stream's queue); "every busy"
    // only when each was tried and found held, not when none was queued (every one on its way).
    bool everyBusy = true;
    for (size_t tried = 0; tried < std::max<size_t>(mBuffers.size(), 1); ++tried) {
        if (pw_buffer *buffer = pw_stream_dequeue_buffer(stream)) {
            mEveryBusyPeriods = 0;
            return {buffer, false};
        }
        if (errno != EBUSY) {
            everyBusy = false;
            break;
        }
    }
    ++mDropped;
    if (!everyBusy || ++mEveryBusyPeriods < kRenewAfterPeriods || !mHeldByConsumersGone) return {};
    mHeldByConsumersGone = false;
    mEveryBusyPeriods = 0;
    return {nullptr, true};
}

void CameraBufferPolicy::LinkGone(bool othersLinked) {
    if (othersLinked) {
        mHeldByConsumersGone = mHeldByConsumersGone || AnyBusy();
        return;
    }
    ClearBusyCounts();
    mHeldByConsumersGone = false;
}

spa_meta_busy *CameraBufferPolicy::BusyMeta(pw_buffer *buffer) {
    return static_cast<spa_meta_busy *>(spa_buffer_find_meta_data(buffer->buffer, SPA_META_Busy, sizeof(spa_meta_busy)));
}

bool CameraBufferPolicy::AnyBusy() const {
    return std::any_of(mBuffers.begin(), mBuffers.end(), [](pw_buffer *buffer) {
        const spa_meta_busy *busy = BusyMeta(buffer);
        return busy != nullptr && __atomic_load_n(&busy->count, __ATOMIC_SEQ_CST) != 0;
    });
}

void CameraBufferPolicy::ClearBusyCounts() {
    for (pw_buffer *buffer : mBuffers)
        if (spa_meta_busy *busy = BusyMeta(buffer)) __atomic_store_n(&busy->count, 0u, __ATOMIC_SEQ_CST);
}

}  // namespace camerabridge
