#include "CameraBusyCounts.h"

#include <pipewire/pipewire.h>

namespace camerabridge {

namespace {

spa_meta_busy *Busy(const pw_buffer *buffer) {
    return static_cast<spa_meta_busy *>(spa_buffer_find_meta_data(buffer->buffer, SPA_META_Busy, sizeof(spa_meta_busy)));
}

}  // namespace

int32_t BusyCount(const pw_buffer *buffer) {
    const spa_meta_busy *busy = Busy(buffer);
    return busy != nullptr ? int32_t(__atomic_load_n(&busy->count, __ATOMIC_SEQ_CST)) : 0;
}

bool RaiseBusyCount(pw_buffer *buffer, int32_t share) {
    spa_meta_busy *busy = Busy(buffer);
    if (busy == nullptr) return false;
    // Consumers count in and out meanwhile, from other processes: only a count still below is
    // raised.
    uint32_t count = __atomic_load_n(&busy->count, __ATOMIC_SEQ_CST);
    while (int32_t(count) < share)
        if (__atomic_compare_exchange_n(&busy->count, &count, uint32_t(share), false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            return true;
    return false;
}

}  // namespace camerabridge
