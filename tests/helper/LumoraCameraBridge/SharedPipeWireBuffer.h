// A buffer of the camera node laid out as PipeWire shares it: its metas and chunk in one memfd,
// its frame in another, mapped by the "stream" (in its spa_buffer, unmapped when the stream
// removes it) and by a "consumer" that keeps its own mappings.
#pragma once

#include <pipewire/pipewire.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace lumora::test {

struct SharedMetas {
    spa_meta_header header;
    spa_meta_busy busy;
    spa_chunk chunk;
};

class SharedPipeWireBuffer {
public:
    explicit SharedPipeWireBuffer(uint32_t frameBytes) : mFrameBytes(frameBytes) {
        mSharedFd = memfd_create("shared", MFD_CLOEXEC);
        mDataFd = memfd_create("data", MFD_CLOEXEC);
        mOk = ftruncate(mSharedFd, sizeof(SharedMetas)) == 0 && ftruncate(mDataFd, mFrameBytes) == 0;
        mStreamShared = Map(mSharedFd, sizeof(SharedMetas));
        mStreamData = Map(mDataFd, mFrameBytes);
        mConsumerShared = static_cast<SharedMetas *>(Map(mSharedFd, sizeof(SharedMetas)));
        mConsumerData = static_cast<uint8_t *>(Map(mDataFd, mFrameBytes));
        mOk = mOk && mStreamShared != nullptr && mStreamData != nullptr && mConsumerShared != nullptr &&
              mConsumerData != nullptr;
        if (!mOk) return;
        auto *shared = static_cast<SharedMetas *>(mStreamShared);
        mMetas[0] = spa_meta{SPA_META_Header, sizeof(spa_meta_header), &shared->header};
        mMetas[1] = spa_meta{SPA_META_Busy, sizeof(spa_meta_busy), &shared->busy};
        mData.type = SPA_DATA_MemFd;
        mData.fd = mDataFd;
        mData.maxsize = mFrameBytes;
        mData.data = mStreamData;
        mData.chunk = &shared->chunk;
        mSpa.n_metas = 2;
        mSpa.metas = mMetas;
        mSpa.n_datas = 1;
        mSpa.datas = &mData;
        mPw.buffer = &mSpa;
    }
    ~SharedPipeWireBuffer() {
        UnmapStream();
        if (mConsumerShared != nullptr) munmap(mConsumerShared, sizeof(SharedMetas));
        if (mConsumerData != nullptr) munmap(mConsumerData, mFrameBytes);
        if (mSharedFd >= 0) close(mSharedFd);
        if (mDataFd >= 0) close(mDataFd);
    }
    SharedPipeWireBuffer(const SharedPipeWireBuffer &) = delete;
    SharedPipeWireBuffer &operator=(const SharedPipeWireBuffer &) = delete;

    // Whether its memory was made and mapped.
    bool Ok() const { return mOk; }
    pw_buffer *Pw() { return &mPw; }
    // The node writes a frame of `value` bytes numbered `seq`.
    void Write(uint8_t value, uint64_t seq) {
        std::memset(mStreamData, value, mFrameBytes);
        mData.chunk->offset = 0;
        mData.chunk->size = mFrameBytes;
        mData.chunk->stride = 4;
        static_cast<SharedMetas *>(mStreamShared)->header.seq = seq;
    }
    // What the stream does after remove_buffer.
    void UnmapStream() {
        if (mStreamShared != nullptr) munmap(mStreamShared, sizeof(SharedMetas));
        if (mStreamData != nullptr) munmap(mStreamData, mFrameBytes);
        mStreamShared = mStreamData = nullptr;
    }
    // The consumer's view: its count in the busy meta, the frame's bytes, chunk and header.
    uint32_t &Busy() { return mConsumerShared->busy.count; }
    bool Shows(uint8_t value, uint64_t seq) const {
        for (uint32_t i = 0; i < mFrameBytes; ++i)
            if (mConsumerData[i] != value) return false;
        return mConsumerShared->chunk.size == mFrameBytes && mConsumerShared->header.seq == seq;
    }

private:
    static void *Map(int fd, size_t bytes) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    const uint32_t mFrameBytes;
    bool mOk = false;
    int mSharedFd = -1, mDataFd = -1;
    void *mStreamShared = nullptr, *mStreamData = nullptr;
    SharedMetas *mConsumerShared = nullptr;
    uint8_t *mConsumerData = nullptr;
    spa_meta mMetas[2]{};
    spa_data mData{};
    spa_buffer mSpa{};
    pw_buffer mPw{};
};

}  // namespace lumora::test
