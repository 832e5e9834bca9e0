// The frames of the virtual camera: the surfaces the application's UDP casts name, copied
// into cached frames of one format.
//
// IOSurfaceSharingFrameBufferCache is one per process and shared by every frame source; its
// own mutex guards the map, the format, the connection count and the scratch memory, and
// every copy runs under it. It keeps at most kMaxCachedSurfaces entries (the application
// casts three surfaces in turn): a new identifier pushes out the entry used least recently.
// An entry handed out to a frame source stays alive (and is never written) until that
// source gives it back, also when it has left the map: a newer copy of its surface goes into
// an entry of its own. An entry is handed out only while its copy is of the surface's seed now
// (the newest whole picture of the surface, also while a write is under way), or of the seed
// asked for: a copy of another seed is never handed out, and a new one is made only while no
// process writes the surface, so a surface written now gives no frame, and the source's last
// one serves.
//
// A frame source hands out a surface's picture only as its cast named it: the copy of the seed
// the surface had when the source read the cast. The cast's time is then the picture's age, and
// pictures come in the order of the casts. A surface written since (the application drew into
// it again: its cast is to come, or went to nobody, as to a client that stopped pinging and was
// forgotten) holds a picture of no known age, perhaps older than one the host had from
// elsewhere: it gives no frame, and the source's last one serves.
//
// A 'BGRA' surface is flipped top to bottom, swizzled to A R G B and resized when needed; a
// '2vuy' surface of the cache's size is converted to A R G B by the colour module with the
// surface's tag (CVYCbCr::TagOfSurface: untagged is BT.709, video range), of any other size
// refused; any other format is copied only when its layout equals the cache's.
#pragma once

#include <VDig/Devices/UDPLoopbackMessageClient.h>

#include <VDig/FrameBuffer/UVideoFrameBuffer.h>
#include <CoreVideo/CVYCbCr.h>
#include <IOSurface/IOSurface.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class UVideoFrameBufferCachedSurface : public UVideoFrameBuffer::Memory {
public:
    // The seed of the surface last copied in, -1 when never.
    int64_t mSurfaceSeed = -1;
    // Guarded by the cache's mutex.
    int mHolders = 0;
    uint64_t mLastUse = 0;
};

class IOSurfaceSharingFrameBufferCache {
public:
    static constexpr size_t kMaxCachedSurfaces = 3;
    using Entry = std::shared_ptr<UVideoFrameBufferCachedSurface>;

    // With nothing connected: empties the cache and takes the format (canonical row bytes);
    // else shares it when the format is the same, refuses it otherwise.
    bool ConnnectWithWidthHeight(SInt32 width, SInt32 height, OSType pixelFormat);
    // Lowers the connection count (never below 0); the entries stay.
    void Disconnect();

    // Finds or makes the entry of surface `id` and brings it up to date: a copy of the seed
    // `seed` (-1: of its seed now). False for id 0, a surface that cannot be looked up, a surface
    // whose seed is another now when the entry holds no copy of `seed`, or a copy that did not
    // happen.
    bool CacheSurfaceWithID(IOSurfaceID id, int64_t seed = -1);
    // The same, and the entry is held for the caller until ReleaseCachedFrame.
    Entry AcquireCachedFrameWithSurfaceID(IOSurfaceID id, int64_t seed = -1);
    // One hold more of an entry the caller holds (each given back by a ReleaseCachedFrame).
    void HoldCachedFrame(const Entry &entry);
    void ReleaseCachedFrame(const Entry &entry);

    size_t EntryCount();
    int ConnectionCount();
    UVideoFrameBuffer::Format GetFormat();

    // Converts a '2vuy' frame (video range, of the matrix `tag` names) into a four-byte
    // A R G B frame of the same width and height. False for rows without whole pairs.
    static bool YUV2_ConvertSameSizeTo_ARGB(UVideoFrameBuffer::Data &dst, const UVideoFrameBuffer::Data &src,
                                            CVYCbCr::Tag tag);

private:
    Entry CachedFrameLocked(IOSurfaceID id, int64_t seed);
    // The entry of `slot`'s surface with a copy of `seed` (-1: its seed now), made when needed
    // (it may take the place of `slot`), or null.
    Entry UpdatedCachedSurfaceIfSeedValueChanged(Entry &slot, IOSurfaceRef surface, int64_t seed);
    bool CopyOrResizeSurfaceIntoCachedVideoFrameBuffer(UVideoFrameBufferCachedSurface &entry,
                                                       const UVideoFrameBuffer::Data &surfaceFrame, CVYCbCr::Tag tag);
    void TrimLocked(IOSurfaceID keep);

    std::mutex mMutex;
    UVideoFrameBuffer::Format mFormat;
    int mConnectionCount = 0;
    uint64_t mUseClock = 0;
    std::map<IOSurfaceID, Entry> mEntries;
    UVideoFrameBuffer::Memory mScratch;
    UVideoFrameBuffer::Memory mSourceMemory;
};

// A frame source: the UDP client and the surface the newest cast named.
class IOSurfaceSharingUDPImage8888 {
public:
    static IOSurfaceSharingFrameBufferCache s_frame_cache;

    explicit IOSurfaceSharingUDPImage8888(uint16_t serverPort = UDPLoopbackMessageProtocol::kDefaultServerListenerPort);
    virtual ~IOSurfaceSharingUDPImage8888();
    IOSurfaceSharingUDPImage8888(const IOSurfaceSharingUDPImage8888 &) = delete;
    IOSurfaceSharingUDPImage8888 &operator=(const IOSurfaceSharingUDPImage8888 &) = delete;

    // Connects this source to the shared cache; whether the cache took the format.
    bool ConstructWidthHeight(SInt32 width, SInt32 height, OSType pixelFormat);

    // Reads the casts waiting (nothing while paused); the last one with a surface
    // identifier other than 0 becomes the current surface, with its seed now, and is cached at
    // once.
    void GetFrameFromServerMessage();
    // The cached frame of the current surface as its cast named it (of the seed it had when the
    // cast was read), held for the caller; null when none (also when the surface was written
    // since).
    IOSurfaceSharingFrameBufferCache::Entry AcquireCurrentFrame();
    void HoldFrame(const IOSurfaceSharingFrameBufferCache::Entry &entry);
    void ReleaseFrame(const IOSurfaceSharingFrameBufferCache::Entry &entry);

    void SetServerPortNumber(uint16_t port) { mClient.SetServerPort(port); }
    void InvalidateSurface() { mSurfaceID = 0; }
    bool HasValidSurface() const { return mSurfaceID != 0; }
    IOSurfaceID GetSurfaceID() const { return mSurfaceID; }
    uint64_t GetFrameTime() const { return mFrameTime; }
    void SetPaused(bool paused) { mPause = paused ? 1 : 0; }
    UDPLoopbackMessageClientBuffer &Client() { return mClient; }

private:
    void GetFrameFrom_UDP_Message();

    UDPLoopbackMessageClientBuffer mClient;
    IOSurfaceID mSurfaceID = 0;
    int64_t mSurfaceSeed = -1;  // the current surface's seed when its cast was read (-1: not found)
    uint64_t mFrameTime = 0;
    int32_t mPause = 0;
    bool mConnected = false;
};

// The 'raw ' (A R G B) source of the virtual camera.
class IOSurfaceSharingUDPImageARGB : public IOSurfaceSharingUDPImage8888 {
public:
    using IOSurfaceSharingUDPImage8888::IOSurfaceSharingUDPImage8888;
    bool ConstructWidthHeight(SInt32 width, SInt32 height) {
        return IOSurfaceSharingUDPImage8888::ConstructWidthHeight(width, height, UVideoFrameBuffer::kPixelFormat_raw);
    }
};
