// A 640 x 480 frame from each digitizer component into the host, against a plain memcpy of
// the frame (the floor), in the same run. The host opens the component through the
// Component Manager and takes preview frames (CompressDone / ReleaseCompressBuffer).
// - Lumora2.VDIG: a frame-sharing server in this process draws a new frame number into its
//   global 'BGRA' surface and casts it; timed until the host holds a frame showing that
//   number (the UDP datagram, the flip and swizzle into the cached A R G B frame). The same
//   from a '2vuy' surface (the datagram and the decoding into the cached A R G B frame).
// - Windrake (needs an X display, e.g. xvfb-run): this process repaints its own 640 x 480
//   window; timed until the host holds a frame showing the new colour (the window image
//   from the X server, drawn fitted into the frame on the render queue).
#include <FrameSharing/Network/UDPLoopbackMessageServer.h>
#include <QuickTime/Components.h>
#include <QuickTime/TimeBases.h>
#include <QuickTime/VideoDigitizer.h>
#include <Carbon/Files.h>

#include "support/VDigTestSurfaces.h"
#include "support/XcbTestWindow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kFrameBytes = 640 * 480 * 4;

void BM_MemcpyFrame(benchmark::State &state) {
    std::vector<uint8_t> src(kFrameBytes, 0x5A), dst(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kFrameBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame);

ComponentInstance OpenComponent(const char *bundle, OSType subtype) {
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(bundle), &ref, nullptr) != noErr) return nullptr;
    if (RegisterComponentFileRef(&ref, false) != noErr) return nullptr;
    ComponentDescription looking{MakeFourCharCode("vdig"), subtype, MakeFourCharCode("Tarv"), 0, 0};
    Component component = FindNextComponent(nullptr, &looking);
    ComponentInstance instance = nullptr;
    if (component == nullptr || OpenAComponent(component, &instance) != noErr) return nullptr;
    return instance;
}

struct PreviewHost {
    ComponentInstance vd;
    TimeBase timeBase = NewTimeBase();
    explicit PreviewHost(ComponentInstance instance) : vd(instance) {
        Rect bounds{0, 0, 480, 640};
        VDSetCompressionOnOff(vd, true);
        VDSetCompression(vd, 0, 0, &bounds, 0, 0, 0);
        SetTimeBaseRate(timeBase, 0x00010000);
        VDSetTimeBase(vd, timeBase);
        VDSetFrameRate(vd, 30 << 16);
        VDCaptureStateChanging(vd, vdFlagCaptureStarting | vdFlagCaptureIsForPreview);
    }
    ~PreviewHost() {
        CloseComponent(vd);
        DisposeTimeBase(timeBase);
    }
    // Takes frames until `wanted` holds for one (or a second has passed).
    bool FrameUntil(const std::function<bool(const uint8_t *)> &wanted, const std::function<void()> &between = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < deadline) {
            UInt8 count = 0, similarity = 0;
            Ptr data = nullptr;
            long size = 0;
            TimeRecord time{};
            VDCompressOneFrameAsync(vd);
            if (VDCompressDone(vd, &count, &data, &size, &similarity, &time) == noErr && count != 0) {
                const bool done = wanted(reinterpret_cast<const uint8_t *>(data));
                benchmark::DoNotOptimize(data);
                VDReleaseCompressBuffer(vd, data);
                if (done) return true;
            }
            if (between) between();
        }
        return false;
    }
};

// Casts `surface` with a new frame number marked in its pixels (`mark`) until the host holds a
// frame that `shows` it.
void VirtualCameraFrames(benchmark::State &state, IOSurfaceRef surface,
                         const std::function<void(uint8_t *pixels, uint8_t number)> &mark,
                         const std::function<bool(const uint8_t *frame, uint8_t number)> &shows) {
    UDPLoopbackMessageServer server(UDPLoopbackMessageProtocol::kDefaultServerListenerPort);
    for (int i = 0; i < 100 && !server.Open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ComponentInstance vd = OpenComponent(LUMORA_VDIG_COMPONENT, MakeFourCharCode("Lm2v"));
    if (!server.IsOpen() || surface == nullptr || vd == nullptr) {
        state.SkipWithError("no server on the casts' port, no surface or no component");
        if (surface) CFRelease(surface);
        return;
    }
    {
        PreviewHost host(vd);
        auto serve = [&] {
            while (server.ServeOneDatagram()) {
            }
        };
        uint8_t number = 0;
        auto castNext = [&] {
            ++number;
            IOSurfaceLock(surface, 0, nullptr);
            mark(static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface)), number);
            IOSurfaceUnlock(surface, 0, nullptr);
            server.CastMessage(UDPLoopBackMessageData(3, IOSurfaceGetID(surface), number, "cast"));
        };
        auto showsNumber = [&](const uint8_t *p) { return shows(p, number); };
        // The client's ping answered, the first frame through.
        castNext();
        host.FrameUntil(showsNumber, [&] {
            serve();
            castNext();
        });
        int64_t missed = 0;
        for (auto _ : state) {
            serve();
            castNext();
            if (!host.FrameUntil(showsNumber)) ++missed;
        }
        if (missed != 0) state.SkipWithError("frames did not come through");
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
    }
    CFRelease(surface);
}

void BM_VirtualCameraComponentFrame(benchmark::State &state) {
    VirtualCameraFrames(
        state, vdigtest::NewTaggedBGRASurface(640, 480, 0),
        [](uint8_t *pixels, uint8_t number) { pixels[2] = number; },  // red of the bottom-left pixel
        [](const uint8_t *p, uint8_t number) { return p[479 * 2560 + 1] == number; });
}
BENCHMARK(BM_VirtualCameraComponentFrame)->UseRealTime();

// The same from a '2vuy' surface, decoded into the cached A R G B frame: the top-left pair is
// grey, its luma stepping with the frame number.
void BM_VirtualCameraComponentFrame2vuy(benchmark::State &state) {
    auto luma = [](uint8_t number) { return uint8_t(16 + (number * 3) % 219); };
    VirtualCameraFrames(
        state,
        vdigtest::NewGlobalSurface(640, 480, 2, '2vuy',
                                   [](long long, long long, uint8_t *p) { p[0] = 128, p[1] = 126; }),
        [luma](uint8_t *pixels, uint8_t number) { pixels[1] = pixels[3] = luma(number); },
        [luma](const uint8_t *p, uint8_t number) {
            const int grey = (int(luma(number)) - 16) * 255 / 219;
            return std::abs(int(p[1]) - grey) <= 1 && std::abs(int(p[5]) - grey) <= 1;
        });
}
BENCHMARK(BM_VirtualCameraComponentFrame2vuy)->UseRealTime();

void BM_WindrakeComponentFrame(benchmark::State &state) {
    lumora::test::XcbTestConnection x;
    if (!x.Usable()) {
        state.SkipWithError("no X display");
        return;
    }
    lumora::test::XcbTestWindow window(x, 0, 0, 640, 480, "Windrake bench window");
    window.Show(0x000000, 0x000000);
    ComponentInstance vd = OpenComponent(LUMORA_WINDRAKE_COMPONENT, MakeFourCharCode("Wrak"));
    if (vd == nullptr) {
        state.SkipWithError("no component");
        return;
    }
    short last = -1, own = -1;
    VDGetNumberOfInputs(vd, &last);
    for (short n = 0; n <= last; ++n) {
        Str255 name{};
        VDGetInputName(vd, n, name);
        if (std::string(reinterpret_cast<const char *>(name + 1), name[0]) ==
            std::string("Windrake: ") + program_invocation_short_name)
            own = n;
    }
    if (own < 0) {
        CloseComponent(vd);
        state.SkipWithError("this program is not an input");
        return;
    }
    VDSetInput(vd, own);
    {
        PreviewHost host(vd);
        uint8_t red = 0;
        auto shows = [&](const uint8_t *p) { return p[240 * 2560 + 320 * 4 + 1] == red; };
        int64_t missed = 0;
        for (auto _ : state) {
            red = uint8_t(red + 37) | 1;
            window.Paint(uint32_t(red) << 16, uint32_t(red) << 16);
            if (!host.FrameUntil(shows)) ++missed;
        }
        if (missed != 0) state.SkipWithError("frames did not come through");
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
    }
}
BENCHMARK(BM_WindrakeComponentFrame)->UseRealTime();

}  // namespace
