// The virtual camera's frame source: which datagrams the UDP client takes, the shared frame
// cache (formats, seeds, bounded entries, held frames, threads) and the source against a
// live cast server with hostile senders beside it.
#include <VDig/Devices/IOSurfaceSharingUDPImage.h>
#include <CoreVideo/CVYCbCr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/ColourPatches.h"
#include "support/VDigTestSurfaces.h"

namespace {

using namespace UVideoFrameBuffer;
using UDPNetwork::IPAddress;
using vdigtest::NewGlobalSurface;
using vdigtest::NewTaggedBGRASurface;

// The loopback address that the server uses and that the client is expected to bind to.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr SInt32 kW = 640, kH = 480;

// Gives a pointer to the 4 bytes of one pixel in a cached ARGB frame.
const UInt8 *PixelAt(const Data &frame, int x, int y) { return frame.GetPixelAtPoint(x, y); }

TEST(UDPLoopbackMessageClient, OnlyTheServersOwnAcknowledgementsAndCastsAreTaken) {
    const IPAddress server(kLoopback, 30300);
    // The first argument is the message type. Only types 3 (cast) and 2 (ack) are taken, and
    // AcceptServerDatagram answers that type; 0 means refused.
    const UDPLoopBackMessageData cast(3, 7, 9, "cast"), ack(2, 0, 0, "ack"), ping(1, 0, 0, "ping"), other(4, 7, 9, "x");
    struct Case {
        const char *name;
        IPAddress sender;
        const UDPLoopBackMessageData *message;
        size_t length;
        uint16_t expected;
    } cases[] = {
        {"cast from the server", server, &cast, cast.sendMessageDataSize(), 3},
        {"ack from the server", server, &ack, ack.sendMessageDataSize(), 2},
        {"ping from the server", server, &ping, ping.sendMessageDataSize(), 0},
        {"unknown type", server, &other, other.sendMessageDataSize(), 0},
        {"cast from another port", IPAddress(kLoopback, 30301), &cast, cast.sendMessageDataSize(), 0},
        {"cast from another loopback address", IPAddress(0x7F000002, 30300), &cast, cast.sendMessageDataSize(), 0},
        {"cast from the network", IPAddress(0xC0A80001, 30300), &cast, cast.sendMessageDataSize(), 0},
        {"cast cut short", server, &cast, 10, 0},
    };
    // A datagram is taken only when it comes from exactly the server's address and port, is full
    // length, and is of an accepted type. The case cut to 10 bytes fails on length alone.
    for (const Case &c : cases) {
        // A fresh `received` for each case, so nothing is left over from the case before.
        UDPLoopBackMessageData received;
        EXPECT_EQ(UDPLoopbackMessageClient::AcceptServerDatagram(server, c.sender, c.message->data(), c.length, received),
                  c.expected)
            << c.name;
    }
    UDPLoopBackMessageData received;
    // A 30-byte datagram from the server's own address that was not built by
    // UDPLoopBackMessageData is still refused.
    const uint8_t noMagic[30] = {'P', 'I', 'y', 'c', 3};
    EXPECT_EQ(UDPLoopbackMessageClient::AcceptServerDatagram(server, server, noMagic, sizeof noMagic, received), 0);
}

TEST(UDPLoopbackMessageClient, BindsToLoopbackOnTheFirstFreeClientPortAndNotWhenAllAreTaken) {
    vdigtest::CastServer server;
    ASSERT_NE(server.port, 0);
    UDPNetwork::Socket taken;
    // Occupies the first client port, server.port + 1, so the client has to move on to the next
    // one.
    ASSERT_TRUE(taken.Open(uint16_t(server.port + 1), true));
    {
        // Scoped, so this client gives up server.port + 2 before the loop below needs that port.
        UDPLoopbackMessageClient client(server.port);
        ASSERT_TRUE(client.ConnectToServerWithFirstAvailableSocketInPortRange());
        EXPECT_EQ(client.ClientSocket().GetBoundAddress().GetAddress(), kLoopback);
        // The taken port is skipped, and the next free port in the range is used.
        EXPECT_EQ(client.ClientSocket().GetBoundAddress().GetPort(), server.port + 2);
    }
    std::vector<std::unique_ptr<UDPNetwork::Socket>> all;
    // Together with `taken`, this fills every port from server.port + 1 to server.port + 30, so
    // the client has nowhere to bind.
    for (uint16_t p = uint16_t(server.port + 2); p <= server.port + 30; ++p) {
        all.push_back(std::make_unique<UDPNetwork::Socket>());
        ASSERT_TRUE(all.back()->Open(p, true));
    }
    UDPLoopbackMessageClient client(server.port);
    EXPECT_FALSE(client.ConnectToServerWithFirstAvailableSocketInPortRange());
    EXPECT_FALSE(client.IsConnected());
}

// ---- The frame cache -----------------------------------------------------------------------

TEST(IOSurfaceSharingFrameBufferCache, SurfacesOfEachFormatBecomeARGBFrames) {
    IOSurfaceSharingFrameBufferCache cache;
    // Frames are handed out only once the cache has a size and format to copy into.
    ASSERT_TRUE(cache.ConnnectWithWidthHeight(kW, kH, kPixelFormat_raw));

    // 'BGRA' of the cache's size: flipped top to bottom and swizzled.
    IOSurfaceRef bgra = NewTaggedBGRASurface(kW, kH, 1);
    auto frame = cache.AcquireCachedFrameWithSurfaceID(IOSurfaceGetID(bgra));
    ASSERT_TRUE(frame);
    // The checks expect the frame to be flipped: frame row y shows surface row 479 - y. Byte 1
    // holds 0x40 plus the surface tag (0x41 for tag 1). Worked through for (333, 200): byte 2 is
    // 279 and byte 3 is uint8_t(333), which is 77.
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {5, 479}, {333, 200}}) {
        const UInt8 *p = PixelAt(*frame, x, y);
        EXPECT_EQ(p[0], 0xFF);
        EXPECT_EQ(p[1], 0x41);
        EXPECT_EQ(p[2], uint8_t(479 - y));
        EXPECT_EQ(p[3], uint8_t(x));
    }
    // Each acquired frame is released before `frame` is reused.
    cache.ReleaseCachedFrame(frame);

    // A 1280 x 720 'BGRA' surface: resized to 640 x 480 (a flat colour stays that colour).
    IOSurfaceRef large = NewGlobalSurface(1280, 720, 4, 'BGRA', [](long long, long long, uint8_t *p) {
        p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 255;
    });
    frame = cache.AcquireCachedFrameWithSurfaceID(IOSurfaceGetID(large));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->mFrameBufferFormat.mPixelWidth, kW);
    for (auto [x, y] : {std::pair{0, 0}, {639, 479}, {320, 240}})
        EXPECT_EQ(std::memcmp(PixelAt(*frame, x, y), "\xFF\x1E\x14\x0A", 4), 0) << x << "," << y;
    cache.ReleaseCachedFrame(frame);

    // '2vuy' of another size and an unknown 4-byte format of another layout: refused.
    IOSurfaceRef smallYuv = NewGlobalSurface(320, 240, 2, '2vuy', [](long long, long long, uint8_t *p) { p[0] = 1; });
    IOSurfaceRef odd = NewGlobalSurface(320, 240, 4, 'RGBA', [](long long, long long, uint8_t *p) { p[0] = 1; });
    EXPECT_FALSE(cache.AcquireCachedFrameWithSurfaceID(IOSurfaceGetID(smallYuv)));
    EXPECT_FALSE(cache.AcquireCachedFrameWithSurfaceID(IOSurfaceGetID(odd)));
    // Identifier 0 and an identifier that names nothing.
    EXPECT_FALSE(cache.AcquireCachedFrameWithSurfaceID(0));
    EXPECT_FALSE(cache.AcquireCachedFrameWithSurfaceID(0x7FFFFFF0));
    // Surfaces are released only after every frame made from them has been released.
    for (IOSurfaceRef s : {bgra, large, smallYuv, odd}) CFRelease(s);
}

// A '2vuy' surface is decoded by its tag, never copied as bytes: the patches its writer
// encoded come out as those colours, and an untagged surface is BT.709.
TEST(IOSurfaceSharingFrameBufferCache, TwoVuySurfacesAreDecodedByTheirTag) {
    using Patch = lumora::test::ColourPatch;
    const auto &patches = lumora::test::kColourPatches;
    constexpr int kPatches = lumora::test::kColourPatchCount;
    const struct {
        const char *name;
        bool tagged;
        CVYCbCr::Tag tag;  // the matrix the writer encoded with (and tagged, when tagged)
    } surfaces[] = {{"untagged", false, CVYCbCr::kUntagged},
                    {"tagged BT.601", true, {CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video}},
                    {"tagged BT.709", true, {CVYCbCr::Matrix::BT709, CVYCbCr::Range::Video}}};
    IOSurfaceSharingFrameBufferCache cache;
    ASSERT_TRUE(cache.ConnnectWithWidthHeight(kW, kH, kPixelFormat_raw));
    for (const auto &surface : surfaces) {
        SCOPED_TRACE(surface.name);
        // Vertical bands of the patches, kW / kPatches pixels wide (whole pairs).
        IOSurfaceRef yuv = NewGlobalSurface(kW, kH, 2, '2vuy', [&](long long x, long long, uint8_t *p) {
            const Patch &patch = patches[x / (kW / kPatches)];
            uint8_t y, cb, cr;
            CVYCbCr::EncodePixel(surface.tag, patch.r, patch.g, patch.b, y, cb, cr);
            p[0] = x % 2 == 0 ? cb : cr;
            p[1] = y;
        });
        ASSERT_NE(yuv, nullptr);
        // Only the tagged cases write a tag. The untagged surface must still read back as
        // kUntagged.
        if (surface.tagged) CVYCbCr::SetTagOfSurface(yuv, surface.tag);
        EXPECT_EQ(CVYCbCr::TagOfSurface(yuv), surface.tag);
        auto frame = cache.AcquireCachedFrameWithSurfaceID(IOSurfaceGetID(yuv));
        ASSERT_TRUE(frame);
        for (int i = 0; i < kPatches; ++i) {
            // Samples the middle column of each band, clear of the band edges, on the top, middle
            // and bottom rows.
            const int x = i * (kW / kPatches) + kW / kPatches / 2;
            for (const int y : {0, kH / 2, kH - 1}) {
                const UInt8 *p = PixelAt(*frame, x, y);
                SCOPED_TRACE(testing::Message() << patches[i].name << " at " << x << "," << y);
                // The alpha is 255. Each channel may differ from the patch by 2 because of
                // rounding in the encode and decode.
                EXPECT_EQ(p[0], 255);
                EXPECT_NEAR(p[1], patches[i].r, 2);
                EXPECT_NEAR(p[2], patches[i].g, 2);
                EXPECT_NEAR(p[3], patches[i].b, 2);
            }
        }
        cache.ReleaseCachedFrame(frame);
        CFRelease(yuv);
    }
}

TEST(IOSurfaceSharingFrameBufferCache, ACopyOnlyWhenTheSeedChangedAndNeverUnderAHolder) {
    IOSurfaceSharingFrameBufferCache cache;
    ASSERT_TRUE(cache.ConnnectWithWidthHeight(kW, kH, kPixelFormat_raw));
    IOSurfaceRef surface = NewTaggedBGRASurface(kW, kH, 0);
    const IOSurfaceID id = IOSurfaceGetID(surface);
    // The seed moves only when the write is bracketed by a lock and unlock. A bare write changes
    // the bytes but not the seed.
    auto paint = [&](uint8_t blue, bool throughALock) {
        if (throughALock) IOSurfaceLock(surface, 0, nullptr);
        static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface))[0] = blue;
        if (throughALock) IOSurfaceUnlock(surface, 0, nullptr);
    };
    // Byte 3 of a frame pixel comes from the surface's first byte, which lands at the frame's
    // bottom-left, (0, 479).
    const int bottomLeftBlue = 3;  // the surface's first pixel is the frame's bottom-left one
    // Copies the surface at its current seed, so the acquire below can be served from that copy.
    ASSERT_TRUE(cache.CacheSurfaceWithID(id));

    paint(0xAA, false);  // written without a lock: the seed stays, so does the cached frame
    auto frame = cache.AcquireCachedFrameWithSurfaceID(id);
    ASSERT_TRUE(frame);
    // The seed did not move, so the earlier copy, taken before the 0xAA write, is what comes back.
    EXPECT_EQ(PixelAt(*frame, 0, 479)[bottomLeftBlue], 0);

    paint(0xBB, true);  // a new seed while the frame is held: copied into another entry
    auto newer = cache.AcquireCachedFrameWithSurfaceID(id);
    ASSERT_TRUE(newer);
    // The held entry may not be overwritten, so the new seed is copied into a second entry.
    EXPECT_NE(newer, frame);
    EXPECT_EQ(PixelAt(*newer, 0, 479)[bottomLeftBlue], 0xBB);
    EXPECT_EQ(PixelAt(*frame, 0, 479)[bottomLeftBlue], 0) << "the frame held is never written";
    cache.ReleaseCachedFrame(frame);
    cache.ReleaseCachedFrame(newer);

    // With both released and the seed unchanged, the cache hands back the newer entry itself,
    // without copying again.
    frame = cache.AcquireCachedFrameWithSurfaceID(id);
    EXPECT_EQ(frame, newer);
    cache.ReleaseCachedFrame(frame);
    CFRelease(surface);
}

// A surface some process is writing (its write lock held; its seed moves only at the unlock) is
// not copied, and no copy older than its newest whole picture is handed out: the copy of the
// seed it has serves meanwhile; a copy made before a write that ended since, or none, gives no
// frame (the source's last frame serves).
TEST(IOSurfaceSharingFrameBufferCache, WhileASurfaceIsWrittenOnlyTheCopyOfItsSeedIsHandedOut) {
    IOSurfaceSharingFrameBufferCache cache;
    ASSERT_TRUE(cache.ConnnectWithWidthHeight(kW, kH, kPixelFormat_raw));
    const int bottomLeftBlue = 3;
    const struct {
        const char *name;
        bool copied, writtenSince, handedOut;
    } cases[] = {{"copied at the seed it has", true, false, true},
                 {"copied before a write that ended", true, true, false},
                 {"never copied", false, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IOSurfaceRef surface = NewTaggedBGRASurface(kW, kH, 0);
        const IOSurfaceID id = IOSurfaceGetID(surface);
        // Copies the surface at its current seed, before any write starts.
        if (c.copied) {
            ASSERT_TRUE(cache.CacheSurfaceWithID(id));
        }
        // A bare lock and unlock moves the seed, which leaves the copy above behind the surface's
        // newest picture.
        if (c.writtenSince) {
            ASSERT_EQ(IOSurfaceLock(surface, 0, nullptr), kIOReturnSuccess);
            ASSERT_EQ(IOSurfaceUnlock(surface, 0, nullptr), kIOReturnSuccess);
        }
        // The lock stays held across the acquire, standing in for a writer in mid-frame. The
        // surface is not copied then.
        ASSERT_EQ(IOSurfaceLock(surface, 0, nullptr), kIOReturnSuccess);
        static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface))[0] = 0xCC;  // half a write
        auto frame = cache.AcquireCachedFrameWithSurfaceID(id);
        // A frame comes out only when a copy exists at the seed the surface has now.
        EXPECT_EQ(bool(frame), c.handedOut);
        if (frame) {
            EXPECT_EQ(PixelAt(*frame, 0, 479)[bottomLeftBlue], 0) << "the copy, not the write under way";
        }
        // Release is called whether or not a frame came out.
        cache.ReleaseCachedFrame(frame);
        ASSERT_EQ(IOSurfaceUnlock(surface, 0, nullptr), kIOReturnSuccess);
        // The unlock moved the seed, so this acquire copies again and sees the finished 0xCC
        // write.
        frame = cache.AcquireCachedFrameWithSurfaceID(id);
        ASSERT_TRUE(frame);
        EXPECT_EQ(PixelAt(*frame, 0, 479)[bottomLeftBlue], 0xCC);
        cache.ReleaseCachedFrame(frame);
        CFRelease(surface);
    }
}

TEST(IOSurfaceSharingFrameBufferCache, AFloodOfIdentifiersKeepsOnlyTheLatestFewEntries) {
    IOSurfaceSharingFrameBufferCache cache;
    ASSERT_TRUE(cache.ConnnectWithWidthHeight(kW, kH, kPixelFormat_raw));
    IOSurfaceRef first = NewTaggedBGRASurface(kW, kH, 0);
    // This frame stays held through the flood, so its entry is evicted while someone still uses
    // it.
    auto held = cache.AcquireCachedFrameWithSurfaceID(IOSurfaceGetID(first));
    ASSERT_TRUE(held);
    // Twelve surfaces of another size are each cached, and the entry count never goes over
    // kMaxCachedSurfaces.
    for (int i = 0; i < 12; ++i) {
        IOSurfaceRef s = NewTaggedBGRASurface(64, 48, uint8_t(i));
        EXPECT_TRUE(cache.CacheSurfaceWithID(IOSurfaceGetID(s)));
        EXPECT_LE(cache.EntryCount(), IOSurfaceSharingFrameBufferCache::kMaxCachedSurfaces);
        CFRelease(s);
    }
    // The held frame left the map but is still whole for its holder.
    EXPECT_EQ(PixelAt(*held, 7, 479)[3], 7);
    cache.ReleaseCachedFrame(held);
    CFRelease(first);
}

TEST(IOSurfaceSharingFrameBufferCache, ConnectionsShareOneFormatAndOthersAreRefused) {
    IOSurfaceSharingFrameBufferCache cache;
    // A zero width is refused.
    EXPECT_FALSE(cache.ConnnectWithWidthHeight(0, kH, kPixelFormat_raw));
    // A '2vuy' format is refused at connection.
    EXPECT_FALSE(cache.ConnnectWithWidthHeight(kW, kH, kPixelFormat_2vuy));
    ASSERT_TRUE(cache.ConnnectWithWidthHeight(kW, kH, kPixelFormat_raw));
    // The same size and format again adds a second connection.
    EXPECT_TRUE(cache.ConnnectWithWidthHeight(kW, kH, kPixelFormat_raw));
    // Another size is refused while the format is already set.
    EXPECT_FALSE(cache.ConnnectWithWidthHeight(320, 240, kPixelFormat_raw));
    EXPECT_EQ(cache.ConnectionCount(), 2);
    cache.Disconnect();
    cache.Disconnect();
    // A third Disconnect after two connections leaves the count at 0, not below.
    cache.Disconnect();
    EXPECT_EQ(cache.ConnectionCount(), 0);
    // With no connections left, a new size is accepted. Its row bytes are 320 * 4 = 1280.
    EXPECT_TRUE(cache.ConnnectWithWidthHeight(320, 240, kPixelFormat_raw));
    EXPECT_EQ(cache.GetFormat().mPixelRowBytes, 1280);
}

// Sources on several threads share the cache: lookups, copies, trims and hand-outs of the
// same and of different surfaces at once stay sound (ASan sees any freed frame being read).
TEST(IOSurfaceSharingFrameBufferCache, SourcesOnSeveralThreadsShareTheCache) {
    IOSurfaceSharingFrameBufferCache cache;
    ASSERT_TRUE(cache.ConnnectWithWidthHeight(kW, kH, kPixelFormat_raw));
    std::vector<IOSurfaceRef> surfaces;
    for (int i = 0; i < 6; ++i) surfaces.push_back(NewTaggedBGRASurface(kW, kH, uint8_t(i)));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                // The threads walk the six surfaces at different strides, so the same surface is
                // often hit on several threads at once.
                const int which = (i * (t + 1)) % 6;
                // Each pass moves the seed, which forces a fresh copy or a wait behind a held
                // entry.
                IOSurfaceLock(surfaces[which], 0, nullptr);  // a new seed each time
                IOSurfaceUnlock(surfaces[which], 0, nullptr);
                auto frame = cache.AcquireCachedFrameWithSurfaceID(IOSurfaceGetID(surfaces[which]));
                // Byte 1 holds 0x40 plus the surface's tag, so a frame holding another surface's
                // pixels counts as wrong. No frame at all is allowed.
                if (frame && PixelAt(*frame, 1, 1)[1] != 0x40 + which) ++wrong;
                cache.ReleaseCachedFrame(frame);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.EntryCount(), IOSurfaceSharingFrameBufferCache::kMaxCachedSurfaces);
    for (IOSurfaceRef s : surfaces) CFRelease(s);
}

// ---- The source against a live server --------------------------------------------------------

bool WaitReadable(int fd, int ms = 500) {
    // Waits up to `ms` for the descriptor to have input; a timeout leaves the caller to read
    // anyway.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

struct LiveSource : ::testing::Test {
    vdigtest::CastServer server;
    std::unique_ptr<IOSurfaceSharingUDPImageARGB> source;
    void SetUp() override {
        ASSERT_NE(server.port, 0);
        // The source talks to the test's own cast server, on the server's port.
        source = std::make_unique<IOSurfaceSharingUDPImageARGB>(server.port);
        ASSERT_TRUE(source->ConstructWidthHeight(kW, kH));
        source->GetFrameFromServerMessage();  // opens the socket and pings
        ASSERT_TRUE(source->Client().IsConnected());
        // Lets the server handle the ping, so it counts the source as its one active client.
        server.Serve(100);
        ASSERT_EQ(server.server.ActiveClientCount(), 1u);
    }
    void Read() {
        // After the first datagram arrives, waits 20 ms more so the rest of a burst has landed
        // before the single read.
        WaitReadable(source->Client().ClientSocket().GetDescriptor());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source->GetFrameFromServerMessage();
    }
    uint8_t ShownTag() {
        auto frame = source->AcquireCurrentFrame();
        // Byte 1 minus 0x40 gives the tag of the surface shown; 0xFF means there is no current
        // frame.
        const uint8_t tag = frame ? uint8_t(PixelAt(*frame, 0, 0)[1] - 0x40) : 0xFF;
        source->ReleaseFrame(frame);
        return tag;
    }
};

TEST_F(LiveSource, TheLastOfSeveralCastsWinsAndIdentifierZeroIsIgnored) {
    IOSurfaceRef a = NewTaggedBGRASurface(kW, kH, 1), b = NewTaggedBGRASurface(kW, kH, 2), c = NewTaggedBGRASurface(kW, kH, 3);
    server.Cast(IOSurfaceGetID(a), 100);
    server.Cast(IOSurfaceGetID(b), 200);
    server.Cast(IOSurfaceGetID(c), 300);
    // All three casts are given time to arrive before one read, so that read sees all three
    // queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Read();
    // The newest cast decides the surface and the time. The earlier two are passed over.
    EXPECT_EQ(source->GetSurfaceID(), IOSurfaceGetID(c));
    EXPECT_EQ(source->GetFrameTime(), 300u);
    EXPECT_EQ(ShownTag(), 3);

    // An identifier of 0 is ignored, and the surface and time stay those of the last cast.
    server.Cast(0, 400);
    Read();
    EXPECT_EQ(source->GetSurfaceID(), IOSurfaceGetID(c));
    EXPECT_EQ(source->GetFrameTime(), 300u);

    // While paused, a new cast does not change the surface.
    source->SetPaused(true);
    server.Cast(IOSurfaceGetID(a), 500);
    Read();
    EXPECT_EQ(source->GetSurfaceID(), IOSurfaceGetID(c));
    for (IOSurfaceRef s : {a, b, c}) CFRelease(s);
}

TEST_F(LiveSource, HostileCastsLeaveOnlyTheServersFramesWithBoundedMemory) {
    IOSurfaceRef served = NewTaggedBGRASurface(kW, kH, 5);
    IOSurfaceRef foreign = NewTaggedBGRASurface(kW, kH, 9);
    server.Cast(IOSurfaceGetID(served), 1);
    Read();
    ASSERT_EQ(ShownTag(), 5);

    // Another local process casts straight at the client: another surface, identifiers that
    // name nothing, and a flood of new ones.
    UDPNetwork::Socket hostile;
    // A second socket on loopback with a port picked by the system, so its datagrams come from
    // neither the server's port nor the server.
    ASSERT_TRUE(hostile.CreateUDPSocket());
    ASSERT_TRUE(hostile.BindToThisAddress(IPAddress(kLoopback, 0)));
    const IPAddress clientAddress = source->Client().ClientSocket().GetBoundAddress();
    auto castAt = [&](uint64_t id) {
        // Each datagram is a well-formed type 3 cast in every way but its sender.
        const UDPLoopBackMessageData m(3, id, 77, "from server:MessageType_ServerDataCast.");
        hostile.Send(clientAddress, m.data(), m.sendMessageDataSize());
    };
    // Sent straight to the client: one real surface, one identifier that names nothing, and 40 new
    // surfaces.
    castAt(IOSurfaceGetID(foreign));
    castAt(0x7FFFFF00);
    std::vector<IOSurfaceRef> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(NewTaggedBGRASurface(32, 32, 7));
        castAt(IOSurfaceGetID(flood.back()));
    }
    Read();
    // Further reads drain whatever datagrams are still queued after the first read.
    for (int i = 0; i < 3; ++i) source->GetFrameFromServerMessage();
    EXPECT_EQ(source->GetSurfaceID(), IOSurfaceGetID(served));
    EXPECT_EQ(ShownTag(), 5);
    // The frame cache is a static member, shared by every source, so its bound is checked there.
    EXPECT_LE(IOSurfaceSharingUDPImage8888::s_frame_cache.EntryCount(), IOSurfaceSharingFrameBufferCache::kMaxCachedSurfaces);

    // The server's own flood of identifiers is bounded as well.
    for (IOSurfaceRef s : flood) {
        // These casts do come from the server and are taken, yet the cache stays bounded after
        // each read.
        server.Cast(IOSurfaceGetID(s), 2);
        Read();
        EXPECT_LE(IOSurfaceSharingUDPImage8888::s_frame_cache.EntryCount(),
                  IOSurfaceSharingFrameBufferCache::kMaxCachedSurfaces);
    }
    for (IOSurfaceRef s : flood) CFRelease(s);
    CFRelease(served);
    CFRelease(foreign);
}

}  // namespace
