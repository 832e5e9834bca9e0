// The application's side of frame sharing as the camera bridge's tests and benchmark play it:
// three global 640 x 480 'BGRA' surfaces used in turn (as the application's texture queue
// does), each frame drawn into the next one and announced by a UDP loopback cast on the
// application's port, 30300, with its host time.
//
// The picture of frame n: blue rises from 0 to 255 across, green from 0 to 255 down, red is
// n mod 256, alpha 255: smooth everywhere, so that 4:2:2 chroma loses nothing a consumer's
// interpolation would turn into a large error. The component turns it over (row 0 of its
// frame is the surface's last row); Expected() is what a consumer sees.
#pragma once

#include "support/VDigTestSurfaces.h"

#include <Mach/mach_time.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <cstdint>

namespace camerabridgetest {

constexpr unsigned kWidth = 640, kHeight = 480;

inline uint8_t Blue(unsigned x) { return uint8_t(x * 255 / (kWidth - 1)); }
inline uint8_t Green(unsigned y) { return uint8_t(y * 255 / (kHeight - 1)); }

// Green and blue of the consumer's pixel (x, row); red is the frame's number.
struct GreenBlue {
    uint8_t green, blue;
};
inline GreenBlue Expected(unsigned x, unsigned row) { return {Green(kHeight - 1 - row), Blue(x)}; }

inline uint64_t HostTimeNs() {
    mach_timebase_info_data_t timebase{0, 0};
    if (mach_timebase_info(&timebase) != KERN_SUCCESS || timebase.denom == 0) return 0;
    return mach_absolute_time() * timebase.numer / timebase.denom;
}

class Casts {
public:
    Casts() : mServer(UDPLoopbackMessageProtocol::kDefaultServerListenerPort) {}
    ~Casts() {
        for (IOSurfaceRef surface : mSurfaces)
            if (surface != nullptr) CFRelease(surface);
    }
    // Opens the port (waiting up to `waitMs` while another program holds it) and makes the
    // surfaces. False when either fails.
    bool Open(int waitMs = 20000) {
        for (int waited = 0; !mServer.Open() && waited < waitMs; waited += 50) ::usleep(50000);
        if (!mServer.IsOpen()) return false;
        for (IOSurfaceRef &surface : mSurfaces) {
            surface = vdigtest::NewGlobalSurface(kWidth, kHeight, 4, MakeFourCharCode("BGRA"), [](long long x, long long y, uint8_t *p) {
                p[0] = Blue(unsigned(x));
                p[1] = Green(unsigned(y));
                p[2] = 0;
                p[3] = 0xFF;
            });
            if (surface == nullptr) return false;
        }
        // A surface made and let go: its identifier names nothing any more.
        IOSurfaceRef gone = vdigtest::NewGlobalSurface(kWidth, kHeight, 4, MakeFourCharCode("BGRA"),
                                                       [](long long, long long, uint8_t *) {});
        if (gone == nullptr) return false;
        mGone = IOSurfaceGetID(gone);
        CFRelease(gone);
        return true;
    }
    // The clients that pinged lately (the others are forgotten).
    size_t Clients() { return mServer.HasActiveClients() ? mServer.ActiveClientCount() : 0; }
    // Serves the pings waiting, at most `ms` milliseconds.
    void Serve(int ms) {
        for (int waited = 0;; waited += 1) {
            pollfd p{mServer.ServerSocket().GetDescriptor(), POLLIN, 0};
            if (::poll(&p, 1, waited < ms ? 1 : 0) > 0) mServer.ServeOneDatagram();
            else if (waited >= ms) return;
        }
    }
    // Draws frame `n` into the next surface and announces it; the host time it announced.
    uint64_t Cast(uint64_t n) {
        return Announce(DrawNext(n, [n](uint8_t *pixel) { pixel[2] = uint8_t(n); }));
    }
    // Draws a black picture into the next surface and announces it.
    void CastBlack(uint64_t n) {
        Announce(DrawNext(n, [](uint8_t *pixel) { std::memcpy(pixel, "\0\0\0\xFF", 4); }));
    }
    // Announces a surface that is gone (as the application's are once it has quit, or to a
    // process that cannot look them up).
    void CastGone() { Announce(mGone); }
    // Announces the first surface as it is, then draws frame `n` into it a row at a time, the
    // whole picture under one write lock and taking about `spread`.
    void AnnounceThenRewrite(uint64_t n, std::chrono::nanoseconds spread) {
        IOSurfaceRef surface = mSurfaces[0];
        Announce(surface);
        IOSurfaceLock(surface, 0, nullptr);
        constexpr size_t kSteps = 8;
        for (size_t step = 0; step < kSteps; ++step) {
            FillRows(surface, step * kHeight / kSteps, (step + 1) * kHeight / kSteps,
                     [n](uint8_t *pixel) { pixel[2] = uint8_t(n); });
            std::this_thread::sleep_for(spread / kSteps);
        }
        IOSurfaceUnlock(surface, 0, nullptr);
    }

private:
    // Calls `fill` on each pixel (B G R A) of the rows [from, to) of a surface locked for writing.
    template <class Fill>
    static void FillRows(IOSurfaceRef surface, size_t from, size_t to, Fill fill) {
        auto *base = static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface));
        const size_t rowBytes = IOSurfaceGetBytesPerRow(surface);
        for (size_t y = from; y < to; ++y)
            for (size_t x = 0; x < kWidth; ++x) fill(base + y * rowBytes + x * 4);
    }
    // Draws the whole picture of frame `n`'s surface (the next in turn) under a write lock.
    template <class Fill>
    IOSurfaceRef DrawNext(uint64_t n, Fill fill) {
        IOSurfaceRef surface = mSurfaces[n % mSurfaces.size()];
        IOSurfaceLock(surface, 0, nullptr);
        FillRows(surface, 0, kHeight, fill);
        IOSurfaceUnlock(surface, 0, nullptr);
        return surface;
    }

    uint64_t Announce(IOSurfaceRef surface) { return Announce(IOSurfaceGetID(surface)); }
    uint64_t Announce(IOSurfaceID id) {
        const uint64_t time = HostTimeNs();
        mServer.CastMessage(UDPLoopBackMessageData(UDPLoopBackMessageData::MessageType_ServerDataCast, id, time,
                                                   "from server:MessageType_ServerDataCast."));
        return time;
    }

    UDPLoopbackMessageServer mServer;
    std::array<IOSurfaceRef, 3> mSurfaces{};
    IOSurfaceID mGone = 0;
};

}  // namespace camerabridgetest
