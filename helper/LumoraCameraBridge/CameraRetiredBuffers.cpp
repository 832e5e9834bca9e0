/*
 * Keeps a renewal's old buffers writable after the stream lets go of them. Removed maps each one's
 * frame bytes, and its busy meta, chunk and header, a second time. The removals that come between
 * two adds form one generation, tagged with the links formed then. Mirror copies each frame
 * written into every kept buffer of the same number whose busy count sits at its floor, and Read
 * moves that floor as the counts settle. Added closes the open generation; LinkGone and Forget let
 * generations go.
 */
#include "CameraRetiredBuffers.h"

#include <pipewire/pipewire.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace camerabridge {

// The source is left empty, so only one Mapping ever unmaps the pages.
CameraRetiredBuffers::Mapping::Mapping(Mapping &&other) noexcept
    : base(std::exchange(other.base, nullptr)), length(std::exchange(other.length, 0)) {}

CameraRetiredBuffers::Mapping &CameraRetiredBuffers::Mapping::operator=(Mapping &&other) noexcept {
    // Without this check a self-move would unmap the pages and then keep a pointer to them.
    if (this != &other) {
        if (base != nullptr) munmap(base, length);
        base = std::exchange(other.base, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

CameraRetiredBuffers::Mapping::~Mapping() {
    if (base != nullptr) munmap(base, length);
}

// mremap with an old size of 0 maps the same pages of a shared mapping a second time: they stay
// when the stream unmaps its own, and the consumers' mappings of them see what is written.
CameraRetiredBuffers::Mapping CameraRetiredBuffers::Mapping::Of(const void *from, size_t bytes, uintptr_t &start) {
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, from 0x10010 and 100 bytes, start is 0x10000 and end is 0x11000: one
    // whole page.
    start = uintptr_t(from) & ~(page - 1);
    const uintptr_t end = (uintptr_t(from) + bytes + page - 1) & ~(page - 1);
    Mapping mapping;
    void *again = mremap(reinterpret_cast<void *>(start), 0, end - start, MREMAP_MAYMOVE);
    // An empty mapping means failure, and callers check base for null; start is set all the same.
    if (again == MAP_FAILED) return mapping;
    mapping.base = again;
    mapping.length = end - start;
    return mapping;
}

size_t CameraRetiredBuffers::Added(pw_buffer *buffer) {
    // Buffers are added only after every earlier one was removed, so the number of buffers held
    // gives 0, 1, 2 in adding order, matching their numbers.
    const auto id = uint32_t(mIds.size());
    mIds[buffer] = id;
    // The first add after three removals returns 3; a later add, with no removal since, returns 0.
    const size_t kept = mRetiring && !mGenerations.empty() ? mGenerations.back().buffers.size() : 0;
    mRetiring = false;
    return kept;
}

bool CameraRetiredBuffers::Removed(pw_buffer *buffer, const std::vector<uint32_t> &readers, bool stuck) {
    const auto found = mIds.find(buffer);
    if (found == mIds.end()) return false;
    const uint32_t id = found->second;
    // The number is erased before any early return, so a buffer that is not kept leaves the map
    // too.
    mIds.erase(found);
    spa_buffer *b = buffer->buffer;
    // A consumer alone is negotiated first: only one beside another can be left on its old buffers.
    if (readers.size() < 2 || b == nullptr || b->n_datas < 1 || b->datas[0].data == nullptr || b->datas[0].chunk == nullptr)
        return false;
    auto *busy = static_cast<spa_meta_busy *>(spa_buffer_find_meta_data(b, SPA_META_Busy, sizeof(spa_meta_busy)));
    auto *header = static_cast<spa_meta_header *>(spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
    if (busy == nullptr) return false;  // nothing tells whether a consumer holds it

    Retired retired;
    retired.id = id;
    const spa_data &d = b->datas[0];
    uintptr_t start = 0;
    retired.data = Mapping::Of(d.data, d.maxsize, start);
    if (retired.data.base == nullptr) return false;
    // The frame keeps its offset within its first page, so bytes points at the same byte in the
    // new mapping.
    retired.bytes = static_cast<uint8_t *>(retired.data.base) + (uintptr_t(d.data) - start);
    retired.maxsize = d.maxsize;
    // The metas and the chunk lie together in the memory the buffer shares with its consumers.
    uintptr_t low = uintptr_t(busy), high = uintptr_t(busy + 1);
    const auto take = [&](const void *p, size_t size) {
        low = std::min(low, uintptr_t(p));
        high = std::max(high, uintptr_t(p) + size);
    };
    take(d.chunk, sizeof(spa_chunk));
    if (header != nullptr) take(header, sizeof(spa_meta_header));
    retired.shared = Mapping::Of(reinterpret_cast<const void *>(low), high - low, start);
    if (retired.shared.base == nullptr) return false;
    const auto moved = [&](const void *p) { return static_cast<uint8_t *>(retired.shared.base) + (uintptr_t(p) - start); };
    retired.busy = reinterpret_cast<spa_meta_busy *>(moved(busy));
    retired.chunk = reinterpret_cast<spa_chunk *>(moved(d.chunk));
    retired.header = header != nullptr ? reinterpret_cast<spa_meta_header *>(moved(header)) : nullptr;
    // The count as the buffer goes: anyone holding it now is counted.
    retired.count = __atomic_load_n(&retired.busy->count, __ATOMIC_SEQ_CST);
    const bool recent = std::find(mRecent.begin(), mRecent.end(), id) != mRecent.end();
    // A stuck buffer that is not among the last kRecent sent gets its count as its floor at once.
    // Any other starts at 0, so each holder counts as reading until its count settles.
    retired.floor = stuck && !recent ? retired.count : 0;

    // Only the first removal since an add opens a generation; later ones join it.
    if (!mRetiring || mGenerations.empty()) {
        mGenerations.push_back(Generation{readers, {}});
        mRetiring = true;
    }
    mGenerations.back().buffers.push_back(std::move(retired));
    return true;
}

void CameraRetiredBuffers::LinkGone(uint32_t link) {
    for (Generation &generation : mGenerations) std::erase(generation.readers, link);
    // Erasing a generation unmaps its buffers through Mapping's destructor.
    std::erase_if(mGenerations, [](const Generation &generation) { return generation.readers.empty(); });
}

void CameraRetiredBuffers::Forget() {
    mIds.clear();
    mRecent.clear();
    mGenerations.clear();
    mRetiring = false;
}

void CameraRetiredBuffers::Mirror(const pw_buffer *written) {
    const auto found = mIds.find(written);
    if (found != mIds.end()) {
        mRecent.push_back(found->second);
        // Keeps only the numbers of the last kRecent buffers written.
        if (mRecent.size() > kRecent) mRecent.pop_front();
    }
    const spa_buffer *b = written->buffer;
    const spa_data &d = b->datas[0];
    const spa_chunk chunk = *d.chunk;
    // A copy is made only for a buffer of ours whose chunk fits its own maxsize.
    const bool copy = found != mIds.end() && uint64_t(chunk.offset) + chunk.size <= d.maxsize;
    const auto *header =
        static_cast<const spa_meta_header *>(spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
    for (Generation &generation : mGenerations) {
        for (Retired &retired : generation.buffers) {
            // Every kept buffer is read, of any number, so that each one's count settles frame by
            // frame.
            const bool read = Read(retired);
            ++retired.unchanged;  // a frame goes out
            // Skipped when the buffer is held, of another number, or too small for the chunk.
            if (!copy || read || retired.id != found->second || uint64_t(chunk.offset) + chunk.size > retired.maxsize)
                continue;
            // Only the chunk's region is copied, at its own offset.
            std::memcpy(retired.bytes + chunk.offset, static_cast<const uint8_t *>(d.data) + chunk.offset, chunk.size);
            *retired.chunk = chunk;
            if (header != nullptr && retired.header != nullptr) *retired.header = *header;
        }
    }
}

void CameraRetiredBuffers::Idle() {
    for (Generation &generation : mGenerations)
        for (Retired &retired : generation.buffers) {
            Read(retired);
            ++retired.unchanged;
        }
}

bool CameraRetiredBuffers::Read(Retired &retired) {
    const uint32_t count = __atomic_load_n(&retired.busy->count, __ATOMIC_SEQ_CST);
    if (count != retired.count) {
        retired.count = count;
        retired.unchanged = 0;
    }
    // With floor 1 and count 2 the buffer is read; once 2 has stayed unchanged for 30 frames it
    // becomes the floor. A count of 0 lowers the floor to 0.
    if (count < retired.floor || (count > retired.floor && retired.unchanged >= kSettleFrames)) retired.floor = count;
    return count > retired.floor;
}

bool CameraRetiredBuffers::Reading(const pw_buffer *buffer) {
    const auto found = mIds.find(buffer);
    if (found == mIds.end()) return false;
    bool reading = false;
    for (Generation &generation : mGenerations)
        for (Retired &retired : generation.buffers)
            if (retired.id == found->second && Read(retired)) reading = true;
    return reading;
}

size_t CameraRetiredBuffers::Kept() const {
    size_t kept = 0;
    for (const Generation &generation : mGenerations) kept += generation.buffers.size();
    return kept;
}

}  // namespace camerabridge

