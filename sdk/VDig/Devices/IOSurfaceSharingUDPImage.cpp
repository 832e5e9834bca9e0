#include <VDig/Devices/IOSurfaceSharingUDPImage.h>
#include <CoreFoundation/CFHolder.h>

#include <VDig/FrameBuffer/UVideoFrameBuffer_LockedBuffers.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

using namespace UVideoFrameBuffer;

IOSurfaceSharingFrameBufferCache IOSurfaceSharingUDPImage8888::s_frame_cache;

bool IOSurfaceSharingFrameBufferCache::ConnnectWithWidthHeight(SInt32 width, SInt32 height, OSType pixelFormat) {
    const Format format(width, height, pixelFormat, 0);
    if (!format.HasValidFrameLayout() || Format::PixelSizeBytesFromPixelFormat(pixelFormat) != 4) return false;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mConnectionCount == 0) {
        mEntries.clear();
        mFormat = format;
        if (!mScratch.Construct(format)) return false;
        mConnectionCount = 1;
        return true;
    }
    if (mFormat.mPixelWidth != format.mPixelWidth || mFormat.mPixelHeight != format.mPixelHeight ||
        mFormat.mPixelFormat != format.mPixelFormat || mFormat.mPixelRowBytes != format.mPixelRowBytes)
        return false;
    ++mConnectionCount;
    return true;
}

void IOSurfaceSharingFrameBufferCache::Disconnect() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mConnectionCount > 0) --mConnectionCount;
}

size_t IOSurfaceSharingFrameBufferCache::EntryCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.size();
}

int IOSurfaceSharingFrameBufferCache::ConnectionCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mConnectionCount;
}

Format IOSurfaceSharingFrameBufferCache::GetFormat() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFormat;
}

bool IOSurfaceSharingFrameBufferCache::CacheSurfaceWithID(IOSurfaceID id, int64_t seed) {
    std::lock_guard<std::mutex> lock(mMutex);
    return CachedFrameLocked(id, seed) != nullptr;
}

IOSurfaceSharingFrameBufferCache::Entry IOSurfaceSharingFrameBufferCache::AcquireCachedFrameWithSurfaceID(IOSurfaceID id,
                                                                                                         int64_t seed) {
    std::lock_guard<std::mutex> lock(mMutex);
    Entry entry = CachedFrameLocked(id, seed);
    if (entry) ++entry->mHolders;
    return entry;
}

void IOSurfaceSharingFrameBufferCache::HoldCachedFrame(const Entry &entry) {
    if (!entry) return;
    std::lock_guard<std::mutex> lock(mMutex);
    ++entry->mHolders;
}

void IOSurfaceSharingFrameBufferCache::ReleaseCachedFrame(const Entry &entry) {
    if (!entry) return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (entry->mHolders > 0) --entry->mHolders;
}

IOSurfaceSharingFrameBufferCache::Entry IOSurfaceSharingFrameBufferCache::CachedFrameLocked(IOSurfaceID id, int64_t seed) {
    if (id == 0 || mConnectionCount == 0) return nullptr;
    const auto surface = CFHolder<IOSurfaceRef>::adopt(IOSurfaceLookup(id));
    if (!surface) return nullptr;
    Entry &slot = mEntries[id];
    if (!slot) slot = std::make_shared<UVideoFrameBufferCachedSurface>();
    slot->mLastUse = ++mUseClock;
    Entry entry = UpdatedCachedSurfaceIfSeedValueChanged(slot, surface.get(), seed);
    TrimLocked(id);
    return entry;
}

void IOSurfaceSharingFrameBufferCache::TrimLocked(IOSurfaceID keep) {
    while (mEntries.size() > kMaxCachedSurfaces) {
        auto oldest = mEntries.end();
        for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
            if (it->first == keep) continue;
            if (oldest == mEntries.end() || it->second->mLastUse < oldest->second->mLastUse) oldest = it;
        }
        if (oldest == mEntries.end()) return;
        // A holder keeps its own reference: the memory goes when it gives the entry back.
        mEntries.erase(oldest);
    }
}

IOSurfaceSharingFrameBufferCache::Entry IOSurfaceSharingFrameBufferCache::UpdatedCachedSurfaceIfSeedValueChanged(
    Entry &slot, IOSurfaceRef surface, int64_t seed) {
    // The copy of the seed asked for, or of the surface's seed now: its newest whole picture,
    // also while a write is under way (its seed moves when it ends).
    const bool asked = seed >= 0;
    if (!slot->IsEmpty() && slot->mSurfaceSeed == (asked ? seed : int64_t(IOSurfaceGetSeed(surface)))) return slot;
    // Any other copy is of another picture: none is handed out until a copy of the one wanted is
    // made, only while the surface holds it and nothing writes it.
    if ((asked && int64_t(IOSurfaceGetSeed(surface)) != seed) || IOSurfaceIsBeingWritten(surface)) return nullptr;
    // A frame a source holds is never written under it: the copy goes into an entry of its
    // own, which takes the held one's place.
    Entry target = slot->mHolders > 0 ? std::make_shared<UVideoFrameBufferCachedSurface>() : slot;
    if (target->IsEmpty() && !target->Construct(mFormat)) return nullptr;
    LockedIOSurface locked;
    if (!locked.Construct(surface)) return nullptr;
    // The seed after the lock (which may have written what this process drew), and the copy
    // only while nothing writes the surface.
    struct Copy {
        IOSurfaceSharingFrameBufferCache *cache;
        UVideoFrameBufferCachedSurface *entry;
        const LockedIOSurface *locked;
        CVYCbCr::Tag tag;
        bool copied = false;
    } copy{this, target.get(), &locked, CVYCbCr::TagOfSurface(surface)};
    const uint32_t now = IOSurfaceGetSeed(surface);
    if (asked && int64_t(now) != seed) return nullptr;
    const bool whole = IOSurfaceReadUnwritten(
        surface, now,
        [](void *context, const void *) {
            auto &c = *static_cast<Copy *>(context);
            c.copied = c.cache->CopyOrResizeSurfaceIntoCachedVideoFrameBuffer(*c.entry, *c.locked, c.tag);
        },
        &copy);
    if (!whole || !copy.copied) {
        // Written while it was copied, or not copied: what the entry holds is no frame.
        target->mSurfaceSeed = -1;
        return nullptr;
    }
    target->mSurfaceSeed = int64_t(now);
    target->mLastUse = slot->mLastUse;
    slot = target;
    return target;
}

bool IOSurfaceSharingFrameBufferCache::CopyOrResizeSurfaceIntoCachedVideoFrameBuffer(UVideoFrameBufferCachedSurface &entry,
                                                                                   const Data &surfaceFrame,
                                                                                   CVYCbCr::Tag tag) {
    if (!entry.TryLockFrameBuffer()) return false;
    bool copied = false;
    const Format &s = surfaceFrame.mFrameBufferFormat;
    const Format &d = entry.mFrameBufferFormat;
    if (s.mPixelFormat == kPixelFormat_2vuy) {
        // Two bytes a pixel of 4:2:2 into four of A R G B: converted, never copied as bytes.
        copied = s.mPixelWidth == d.mPixelWidth && s.mPixelHeight == d.mPixelHeight &&
                 YUV2_ConvertSameSizeTo_ARGB(entry, surfaceFrame, tag);
    } else if (s.mPixelFormat == kPixelFormat_BGRA) {
        if (s.mPixelWidth == d.mPixelWidth && s.mPixelHeight == d.mPixelHeight)
            copied = BGRA_InvertedCopySwizzleSameSizeTo_ARGB_vImage(entry, surfaceFrame);
        else {
            if (mSourceMemory.mFrameBufferFormat.mPixelFormat != s.mPixelFormat) mSourceMemory.FreeData();
            copied = BGRA_CopyOrResizeFrameSurface(entry, mScratch, surfaceFrame, mSourceMemory);
        }
    } else if (s.mPixelWidth == d.mPixelWidth && s.mPixelHeight == d.mPixelHeight &&
               s.mPixelRowBytes == d.mPixelRowBytes) {
        copied = XXXX_ExactCopySameSizeTo_XXXX(entry, surfaceFrame);
    }
    if (copied) std::atomic_thread_fence(std::memory_order_seq_cst);
    entry.UnlockFrameBuffer();
    return copied;
}

bool IOSurfaceSharingFrameBufferCache::YUV2_ConvertSameSizeTo_ARGB(Data &dst, const Data &src, CVYCbCr::Tag tag) {
    if (!dst.HasValidFrameData() || !src.HasValidFrameData()) return false;
    const Format &s = src.mFrameBufferFormat;
    const Format &d = dst.mFrameBufferFormat;
    if (s.mPixelFormat != kPixelFormat_2vuy || Format::PixelSizeBytesFromPixelFormat(d.mPixelFormat) != 4 ||
        d.mPixelFormat == kPixelFormat_2VUY || s.mPixelWidth != d.mPixelWidth || s.mPixelHeight != d.mPixelHeight)
        return false;
    // Rows of whole pairs: the last pixel of an odd width has a pair of its own.
    const size_t width = size_t(s.mPixelWidth);
    if (size_t(s.mPixelRowBytes) < (width + 1) / 2 * 4) return false;
    for (SInt32 y = 0; y < s.mPixelHeight; ++y) {
        UInt8 *out = dst.GetPixelScanline(y);
        CVYCbCr::Convert422ToRGB32(src.GetPixelScanline(y), 0, out, 0, width, 1, tag, CVYCbCr::PairOrder::CbYCrY,
                                   CVYCbCr::PixelOrder::BGRA);
        // B G R A reversed is A R G B; the row is still in the cache.
        for (size_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, out + x * 4, 4);
            pixel = __builtin_bswap32(pixel);
            std::memcpy(out + x * 4, &pixel, 4);
        }
    }
    return true;
}

IOSurfaceSharingUDPImage8888::IOSurfaceSharingUDPImage8888(uint16_t serverPort) : mClient(serverPort) {}

IOSurfaceSharingUDPImage8888::~IOSurfaceSharingUDPImage8888() {
    if (mConnected) s_frame_cache.Disconnect();
    mClient.DisconnectFromServer();
}

bool IOSurfaceSharingUDPImage8888::ConstructWidthHeight(SInt32 width, SInt32 height, OSType pixelFormat) {
    if (mConnected) return true;
    mConnected = s_frame_cache.ConnnectWithWidthHeight(width, height, pixelFormat);
    return mConnected;
}

void IOSurfaceSharingUDPImage8888::GetFrameFromServerMessage() {
    if (mPause != 0) return;
    GetFrameFrom_UDP_Message();
}

void IOSurfaceSharingUDPImage8888::GetFrameFrom_UDP_Message() {
    std::vector<UDPLoopbackMessageClientBuffer::message_t> list;
    if (!mClient.GetNewMessages(list)) return;
    const UDPLoopBackMessageData &last = list.back().message;
    const IOSurfaceID id = IOSurfaceID(last.GetValueA());
    if (id == 0) return;
    mSurfaceID = id;
    mFrameTime = last.GetValueB();
    // The picture the cast names: the surface as it is when the cast is read. (A cast read late
    // may meet the surface drawn into again since: that picture, no older, is then the cast's.)
    const auto surface = CFHolder<IOSurfaceRef>::adopt(IOSurfaceLookup(id));
    mSurfaceSeed = surface ? int64_t(IOSurfaceGetSeed(surface.get())) : -1;
    if (mConnected && mSurfaceSeed >= 0) s_frame_cache.CacheSurfaceWithID(id, mSurfaceSeed);
}

IOSurfaceSharingFrameBufferCache::Entry IOSurfaceSharingUDPImage8888::AcquireCurrentFrame() {
    if (!mConnected || mSurfaceSeed < 0) return nullptr;
    return s_frame_cache.AcquireCachedFrameWithSurfaceID(mSurfaceID, mSurfaceSeed);
}

void IOSurfaceSharingUDPImage8888::HoldFrame(const IOSurfaceSharingFrameBufferCache::Entry &entry) {
    s_frame_cache.HoldCachedFrame(entry);
}

void IOSurfaceSharingUDPImage8888::ReleaseFrame(const IOSurfaceSharingFrameBufferCache::Entry &entry) {
    s_frame_cache.ReleaseCachedFrame(entry);
}
