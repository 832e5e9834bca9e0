// The old buffers kept after a renewal, over buffers laid out as PipeWire shares them: each
// buffer's metas and chunk in one memfd, its frame in another, mapped by the "stream" (unmapped
// when it removes them) and by a "consumer" that keeps its own mappings, as a consumer PipeWire
// left on its old buffers does.
#include "CameraRetiredBuffers.h"

#include <gtest/gtest.h>
#include <pipewire/pipewire.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using camerabridge::CameraRetiredBuffers;

constexpr uint32_t kFrameBytes = 3 * 4096 + 100;  // not a whole number of pages

struct Shared {
    spa_meta_header header;
    spa_meta_busy busy;
    spa_chunk chunk;
};

// One buffer: its memfds, the stream's mappings (in its spa_buffer) and the consumer's.
class FakeBuffer {
public:
    FakeBuffer() {
        mSharedFd = memfd_create("shared", MFD_CLOEXEC);
        mDataFd = memfd_create("data", MFD_CLOEXEC);
        EXPECT_EQ(ftruncate(mSharedFd, sizeof(Shared)), 0);
        EXPECT_EQ(ftruncate(mDataFd, kFrameBytes), 0);
        mStreamShared = Map(mSharedFd, sizeof(Shared));
        mStreamData = Map(mDataFd, kFrameBytes);
        mConsumerShared = static_cast<Shared *>(Map(mSharedFd, sizeof(Shared)));
        mConsumerData = static_cast<uint8_t *>(Map(mDataFd, kFrameBytes));
        auto *shared = static_cast<Shared *>(mStreamShared);
        mMetas[0] = spa_meta{SPA_META_Header, sizeof(spa_meta_header), &shared->header};
        mMetas[1] = spa_meta{SPA_META_Busy, sizeof(spa_meta_busy), &shared->busy};
        mData.type = SPA_DATA_MemFd;
        mData.fd = mDataFd;
        mData.maxsize = kFrameBytes;
        mData.data = mStreamData;
        mData.chunk = &shared->chunk;
        mSpa.n_metas = 2;
        mSpa.metas = mMetas;
        mSpa.n_datas = 1;
        mSpa.datas = &mData;
        mPw.buffer = &mSpa;
    }
    ~FakeBuffer() {
        UnmapStream();
        munmap(mConsumerShared, sizeof(Shared));
        munmap(mConsumerData, kFrameBytes);
        close(mSharedFd);
        close(mDataFd);
    }
    FakeBuffer(const FakeBuffer &) = delete;
    FakeBuffer &operator=(const FakeBuffer &) = delete;

    pw_buffer *Pw() { return &mPw; }
    // The node writes a frame of `value` bytes numbered `seq`.
    void Write(uint8_t value, uint64_t seq) {
        std::memset(mStreamData, value, kFrameBytes);
        mData.chunk->offset = 0;
        mData.chunk->size = kFrameBytes;
        mData.chunk->stride = 4;
        static_cast<Shared *>(mStreamShared)->header.seq = seq;
    }
    // What the stream does after remove_buffer.
    void UnmapStream() {
        if (mStreamShared != nullptr) munmap(mStreamShared, sizeof(Shared));
        if (mStreamData != nullptr) munmap(mStreamData, kFrameBytes);
        mStreamShared = mStreamData = nullptr;
    }
    // The consumer's view: its count in the busy meta, the frame's bytes, chunk and header.
    uint32_t &Busy() { return mConsumerShared->busy.count; }
    bool Shows(uint8_t value, uint64_t seq) const {
        for (uint32_t i = 0; i < kFrameBytes; ++i)
            if (mConsumerData[i] != value) return false;
        return mConsumerShared->chunk.size == kFrameBytes && mConsumerShared->header.seq == seq;
    }

private:
    static void *Map(int fd, size_t bytes) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        EXPECT_NE(p, MAP_FAILED);
        return p;
    }
    int mSharedFd = -1, mDataFd = -1;
    void *mStreamShared = nullptr, *mStreamData = nullptr;
    Shared *mConsumerShared = nullptr;
    uint8_t *mConsumerData = nullptr;
    spa_meta mMetas[2]{};
    spa_data mData{};
    spa_buffer mSpa{};
    pw_buffer mPw{};
};

using Generation = std::vector<std::unique_ptr<FakeBuffer>>;

Generation Add(CameraRetiredBuffers &retired, size_t count) {
    Generation buffers;
    for (size_t i = 0; i < count; ++i) {
        buffers.push_back(std::make_unique<FakeBuffer>());
        retired.Added(buffers.back()->Pw());
    }
    return buffers;
}

// A renewal as the stream makes it: every buffer removed (then unmapped), new ones added.
Generation Renew(CameraRetiredBuffers &retired, Generation &old, const std::vector<uint32_t> &links) {
    for (auto &buffer : old) {
        retired.Removed(buffer->Pw(), links);
        buffer->UnmapStream();
    }
    return Add(retired, old.size());
}

// A frame written into a new buffer reaches the old buffer of its number through the kept
// pages, once the stream has let go of them; only what no consumer reads now is written.
TEST(CameraRetiredBuffers, WritesEachFrameIntoTheOldBufferOfItsNumberUnlessAConsumerReadsIt) {
    struct Case {
        const char *what;
        uint32_t busyAtRenewal;  // the old buffer's count as the stream removes it
        uint32_t busyAtWrite;    // and as the new one is written
        bool written;
    } const cases[] = {
        {"free throughout", 0, 0, true},
        {"a consumer gone kept it", 1, 1, true},
        {"a consumer reads it", 0, 1, false},
        {"a consumer reads it beside one gone", 1, 2, false},
        {"a consumer that held it gave it back", 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CameraRetiredBuffers retired;
        Generation old = Add(retired, 4);
        for (uint32_t i = 0; i < 4; ++i) old[i]->Write(uint8_t(i), i);
        old[2]->Busy() = c.busyAtRenewal;
        Generation now = Renew(retired, old, {7});
        EXPECT_EQ(retired.Kept(), 4u);
        old[2]->Busy() = c.busyAtWrite;
        now[2]->Write(0xAB, 99);
        retired.Mirror(now[2]->Pw());
        EXPECT_EQ(old[2]->Shows(0xAB, 99), c.written);
        EXPECT_TRUE(old[1]->Shows(1, 1)) << "another number written";
    }
}

// The old buffers are kept while a link that had formed when they went stays, for no one when
// none had, and for the last kMaxGenerations renewals at most.
TEST(CameraRetiredBuffers, KeepsTheOldBuffersWhileALinkFormedBeforeTheRenewalStays) {
    CameraRetiredBuffers retired;
    Generation first = Add(retired, 2);
    Generation second = Renew(retired, first, {});
    EXPECT_EQ(retired.Kept(), 0u) << "kept with no consumer linked";

    Generation third = Renew(retired, second, {1, 2});
    retired.LinkGone(3);
    retired.LinkGone(1);
    EXPECT_EQ(retired.Kept(), 2u) << "let go while link 2 stays";
    third[0]->Write(5, 5);
    retired.Mirror(third[0]->Pw());
    EXPECT_TRUE(second[0]->Shows(5, 5));
    retired.LinkGone(2);
    EXPECT_EQ(retired.Kept(), 0u);

    Generation buffers = std::move(third);
    std::vector<Generation> gone;
    for (size_t i = 0; i < CameraRetiredBuffers::kMaxGenerations + 2; ++i) {
        Generation next = Renew(retired, buffers, {9});
        gone.push_back(std::move(buffers));
        buffers = std::move(next);
    }
    EXPECT_EQ(retired.Kept(), 2 * CameraRetiredBuffers::kMaxGenerations);
    buffers[1]->Write(6, 6);
    retired.Mirror(buffers[1]->Pw());
    EXPECT_TRUE(gone.back()[1]->Shows(6, 6));
    EXPECT_FALSE(gone.front()[1]->Shows(6, 6)) << "the oldest renewal's buffers were let go";
    retired.Forget();
    EXPECT_EQ(retired.Kept(), 0u);
}

}  // namespace
