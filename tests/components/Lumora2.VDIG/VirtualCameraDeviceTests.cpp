// The virtual camera's device against a live cast server: the placeholder until the first
// picture, then the server's frames held until released, never the placeholder nor an older
// picture between them, and the placeholder again after a disconnect.
#include <Lumora2.VDIG/IOSurfaceSharing_udp_device.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/VDigTestSurfaces.h"

namespace {

struct Grab {
    UInt8 count = 0xFF;
    Ptr data = nullptr;
    long size = 0;
    ComponentResult result = -1;
};

Grab GetFrame(IOSurfaceSharing_udp_device &device) {
    Grab g;
    g.result = device.GetFrame(&g.count, &g.data, &g.size);
    return g;
}

// Pixel (x, y) of a 640 x 480 A R G B frame.
const uint8_t *Pixel(const void *frame, int x, int y) { return static_cast<const uint8_t *>(frame) + y * 2560 + x * 4; }

// Reads until the frame handed out is not the placeholder (the datagrams take a moment).
Grab GetServedFrame(IOSurfaceSharing_udp_device &device) {
    Grab g;
    for (int i = 0; i < 100; ++i) {
        g = GetFrame(device);
        if (g.count == 1 && g.data != device.PlaceholderData()) return g;
        device.ReleaseCompressBuffer(g.data);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return g;
}

// The device connected to a cast server of the test's own (on a free port).
struct VirtualCameraDevice : ::testing::Test {
    vdigtest::CastServer server;
    IOSurfaceSharing_udp_device device;
    void SetUp() override {
        ASSERT_NE(server.port, 0);
        device.SetServerPortNumber(server.port);
        ASSERT_TRUE(device.Connect());
    }
};

TEST_F(VirtualCameraDevice, PlaceholderThenTheServersFramesThenPlaceholderAgain) {

    // No server cast yet: the placeholder, with the name drawn in its lower third only.
    Grab g = GetFrame(device);
    EXPECT_EQ(g.result, 0);
    ASSERT_EQ(g.count, 1);
    EXPECT_EQ(g.data, device.PlaceholderData());
    EXPECT_EQ(g.size, 1228800);
    auto rowsDiffer = [&](int from, int to) {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < 640; ++x)
                if (std::memcmp(Pixel(g.data, x, y), Pixel(g.data, 0, 0), 4) != 0) return true;
        return false;
    };
    EXPECT_FALSE(rowsDiffer(0, 320));
    EXPECT_TRUE(rowsDiffer(320, 480));
    device.ReleaseCompressBuffer(g.data);

    server.Serve(100);  // the device's ping
    ASSERT_EQ(server.server.ActiveClientCount(), 1u);
    IOSurfaceRef surface = vdigtest::NewTaggedBGRASurface(640, 480, 6);
    server.Cast(IOSurfaceGetID(surface), 1234);
    g = GetServedFrame(device);
    ASSERT_EQ(g.count, 1);
    EXPECT_EQ(Pixel(g.data, 0, 0)[1], 0x46);
    EXPECT_EQ(Pixel(g.data, 200, 479)[3], 200);
    Str255 name;
    ASSERT_EQ(device.GetDeviceName(name, 0), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(name + 1), name[0]), "Lum@ra2");
    EXPECT_EQ(device.CurrentFrameTime(), 1234);

    // The host holds the frame: the application draws anew and announces it, the new picture
    // comes in another frame and the frame held stays as it is.
    IOSurfaceLock(surface, 0, nullptr);
    static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface))[2] = 0x55;  // red of the bottom-left pixel
    IOSurfaceUnlock(surface, 0, nullptr);
    server.Cast(IOSurfaceGetID(surface), 1235);
    Grab again;
    for (int i = 0; i < 100 && device.CurrentFrameTime() != 1235; ++i) {
        if (again.count == 1) device.ReleaseCompressBuffer(again.data);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        again = GetFrame(device);
    }
    ASSERT_EQ(again.count, 1);
    EXPECT_NE(again.data, g.data);
    EXPECT_EQ(Pixel(again.data, 0, 479)[1], 0x55);
    EXPECT_EQ(Pixel(g.data, 0, 479)[1], 0x46);
    device.ReleaseCompressBuffer(g.data);
    device.ReleaseCompressBuffer(again.data);

    device.Disconnect();
    g = GetFrame(device);
    EXPECT_EQ(g.data, device.PlaceholderData());
    device.ReleaseCompressBuffer(g.data);
    CFRelease(surface);
}

// Draws tag `tag` (the red of every pixel, 0x40 + tag) into a surface under a write lock, left
// held (a write under way) unless `finish`.
void Draw(IOSurfaceRef surface, uint8_t tag, bool finish = true) {
    IOSurfaceLock(surface, 0, nullptr);
    auto *base = static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface));
    for (size_t i = 0; i < IOSurfaceGetAllocSize(surface); i += 4) base[i + 2] = uint8_t(0x40 + tag);
    if (finish) IOSurfaceUnlock(surface, 0, nullptr);
}

// Between the application's frames the newest surface may be written when the device is asked
// (first seen while written, or written again since the cache's copy): once a picture has been
// handed out, every frame is the newest whole picture or the last one again, after the host
// gave it back too; never the placeholder, no frame or an older picture. Before any picture
// there is the placeholder, or no frame once a surface was announced.
TEST_F(VirtualCameraDevice, OnceAPictureCameEveryFrameIsTheNewestWholeOneOrTheLastAgain) {
    device.ReleaseCompressBuffer(GetFrame(device).data);  // connects and pings
    server.Serve(100);
    ASSERT_EQ(server.server.ActiveClientCount(), 1u);
    IOSurfaceRef a = vdigtest::NewTaggedBGRASurface(640, 480, 1), b = vdigtest::NewTaggedBGRASurface(640, 480, 2);

    // Casts `surface` and takes frames until the device has read the cast (at most 1000 tries):
    // the placeholder or no frame only before any picture, else a picture of a tag no lower than
    // the one before (the tags drawn rise), and once the cast was read, `shown` (0: no picture).
    // The frames are given back, or kept when `keep`.
    std::vector<std::pair<Ptr, uint8_t>> kept;  // a frame and the tag it shows
    uint8_t last = 0;
    auto castAndExpect = [&](IOSurfaceRef surface, uint8_t shown, bool keep = false) {
        for (int i = 0; i < 1000; ++i) {
            // Cast each time and the device's pings answered meanwhile: a cast made while the
            // server had forgotten the device (its ping answered late on a loaded machine)
            // reached no one.
            server.Cast(IOSurfaceGetID(surface), 1);
            server.Serve(10);
            const bool read = device.Source().GetSurfaceID() == IOSurfaceGetID(surface);
            Grab g = GetFrame(device);
            const bool picture = g.count == 1 && g.data != device.PlaceholderData();
            const uint8_t tag = picture ? uint8_t(Pixel(g.data, 0, 0)[1] - 0x40) : 0;
            EXPECT_GE(tag, last) << (tag == 0 ? "the placeholder or no frame after a picture" : "an older picture");
            last = tag;
            if (read) {
                EXPECT_EQ(tag, shown);
            }
            if (keep && picture && kept.size() < 16) kept.emplace_back(g.data, tag);  // a host keeps a few
            else if (g.count == 1) device.ReleaseCompressBuffer(g.data);
            if (read) return;
        }
        ADD_FAILURE() << "the cast never reached the device";
    };

    // No picture yet: a surface first seen while written gives no frame.
    Draw(b, 3, false);
    castAndExpect(b, 0);
    // The first picture; then that surface, first seen while written: the last picture again.
    castAndExpect(a, 1);
    castAndExpect(b, 1);
    IOSurfaceUnlock(b, 0, nullptr);
    castAndExpect(b, 3);
    // A surface copied before, written since and being written again: not its old copy (older
    // than the last picture) but the last picture again, also to a host keeping every frame.
    Draw(a, 4);
    Draw(a, 5, false);
    castAndExpect(a, 3, true);
    castAndExpect(a, 3, true);
    IOSurfaceUnlock(a, 0, nullptr);
    castAndExpect(a, 5, true);
    // Written while the host keeps its frames: the new picture in another frame, the kept ones
    // as they were.
    Draw(b, 6);
    castAndExpect(b, 6);
    for (const auto &[frame, tag] : kept) {
        EXPECT_EQ(Pixel(frame, 0, 0)[1], 0x40 + tag);
        device.ReleaseCompressBuffer(frame);
    }
    CFRelease(a);
    CFRelease(b);
}

// A picture goes out only as its cast named it, with the cast's time: a surface drawn into
// since its cast (its cast to come, or sent to nobody, as to a client that stopped pinging and
// was forgotten) gives the last picture again, with that picture's time, and so does a cast of
// a surface that cannot be looked up; the next cast of the surface gives its new picture.
TEST_F(VirtualCameraDevice, APictureOnlyAsItsCastNamedItWithTheCastsTime) {
    device.ReleaseCompressBuffer(GetFrame(device).data);  // connects and pings
    server.Serve(100);
    ASSERT_EQ(server.server.ActiveClientCount(), 1u);
    IOSurfaceRef a = vdigtest::NewTaggedBGRASurface(640, 480, 1), b = vdigtest::NewTaggedBGRASurface(640, 480, 2);
    IOSurfaceRef gone = vdigtest::NewTaggedBGRASurface(64, 48, 0);
    const IOSurfaceID goneID = IOSurfaceGetID(gone);
    CFRelease(gone);

    // Casts `id` at `time` until the device has read it; the tag of the frame it then gives and
    // the time it says of it (0 and -1 without a picture).
    auto castAndTake = [&](IOSurfaceID id, int64_t time) {
        for (int i = 0; i < 1000; ++i) {
            server.Cast(id, uint64_t(time));
            server.Serve(10);
            Grab g = GetFrame(device);
            if (device.Source().GetFrameTime() != uint64_t(time)) {
                device.ReleaseCompressBuffer(g.data);
                continue;
            }
            const int tag = g.count == 1 && g.data != device.PlaceholderData() ? int(Pixel(g.data, 0, 0)[1] - 0x40) : 0;
            device.ReleaseCompressBuffer(g.data);
            TimeRecord said{};
            const bool timed = device.GetFrameTime(said);
            EXPECT_TRUE(!timed || (said.scale == 1000000000 && said.base == nullptr));
            return std::make_pair(tag, timed ? int64_t(said.value) : -1);
        }
        ADD_FAILURE() << "the cast never reached the device";
        return std::make_pair(0, int64_t(-1));
    };
    using Shown = std::pair<int, int64_t>;
    EXPECT_EQ(castAndTake(IOSurfaceGetID(a), 100), Shown(1, 100));
    EXPECT_EQ(castAndTake(IOSurfaceGetID(b), 200), Shown(2, 200));
    // b drawn again with no cast of it: the last picture, b's of 200, again (a copy now would be
    // of a picture of no known age).
    device.ReleaseCompressBuffer(GetFrame(device).data);  // any cast of 200 still on its way read
    Draw(b, 3);
    for (int i = 0; i < 3; ++i) {
        const Grab g = GetFrame(device);
        ASSERT_EQ(g.count, 1);
        EXPECT_EQ(Pixel(g.data, 0, 0)[1], 0x42) << "a copy of the surface drawn into since its cast";
        device.ReleaseCompressBuffer(g.data);
    }
    EXPECT_EQ(castAndTake(goneID, 300), Shown(2, 200)) << "a surface that cannot be looked up";
    EXPECT_EQ(castAndTake(IOSurfaceGetID(b), 400), Shown(3, 400));
    CFRelease(a);
    CFRelease(b);
}

TEST_F(VirtualCameraDevice, WithoutAServerThePlaceholderIsDelivered) {
    server.server.Close();  // the device's port, with no one answering there
    for (int i = 0; i < 3; ++i) {
        Grab g = GetFrame(device);
        EXPECT_EQ(g.result, 0);
        EXPECT_EQ(g.count, 1);
        EXPECT_EQ(g.data, device.PlaceholderData());
        device.ReleaseCompressBuffer(g.data);
    }
    EXPECT_EQ(device.FramesDelivered(), 3u);
}

}  // namespace
