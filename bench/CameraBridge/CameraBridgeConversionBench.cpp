// The camera bridge's pixels per frame, at the node's size (640 x 480), against a plain memcpy
// of the shared surface's bytes (640 x 480 x 4):
//   OnePass        the bridge's one pass from the surface's B G R A rows (stored bottom up) into
//                  the consumer's buffer (WriteFrame), as it runs while a surface is shared;
//   FromComponent  the same writer from the component's A R G B frame (its placeholder);
//   TwoPasses      the way before the bridge read the surface itself: the component's copy of
//                  the surface into its A R G B frame (BGRA_InvertedCopySwizzleSameSizeTo_ARGB_vImage,
//                  the VDig SDK's own) and then the bridge's former writer from that frame (kept
//                  here as it was: byte stores, and three BT.601 encodings a pair).
// Each for BGRx (what the bench's and most desktop consumers ask) and YUY2 (PipeWire's V4L2
// wrapper). And MirrorIntoOldBuffers: after renewals of the node's buffers, a BGRx frame written
// into the old buffer of its number of each renewal kept (CameraRetiredBuffers), 1 and 4. The counter x_memcpy is the time over the memcpy's, the memcpy timed once in the
// same run (the best of five rounds of 200 frames).
#include "CameraBridgeFormats.h"
#include "CameraRetiredBuffers.h"
#include "SharedPipeWireBuffer.h"

#include <VDig/FrameBuffer/UVideoFrameBuffer.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kWidth = 640, kHeight = 480;
constexpr size_t kSurfaceRowBytes = kWidth * 4, kFrameBytes = kSurfaceRowBytes * kHeight;

// ---- The writer before the bridge read the surface itself (from the component's A R G B) ----

namespace before {

struct YCbCr {
    uint8_t y, cb, cr;
};
uint8_t Clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }
YCbCr EncodeBT601(unsigned r, unsigned g, unsigned b) {
    const int R = int(r), G = int(g), B = int(b);
    const int y = (16829 * R + 33039 * G + 6416 * B + (16 << 16) + 32768) >> 16;
    const int cb = (-9714 * R - 19070 * G + 28784 * B + (128 << 16) + 32768) >> 16;
    const int cr = (28784 * R - 24103 * G - 4681 * B + (128 << 16) + 32768) >> 16;
    return {Clamp(y), Clamp(cb), Clamp(cr)};
}
void ToBGRx(const uint8_t *argb, size_t argbRowBytes, uint8_t *out, size_t outRowBytes) {
    for (unsigned y = 0; y < kHeight; ++y) {
        const uint8_t *s = argb + y * argbRowBytes;
        uint8_t *d = out + y * outRowBytes;
        for (unsigned x = 0; x < kWidth; ++x, s += 4, d += 4) {
            d[0] = s[3];
            d[1] = s[2];
            d[2] = s[1];
            d[3] = 0xFF;
        }
    }
}
void ToYUY2(const uint8_t *argb, size_t argbRowBytes, uint8_t *out, size_t outRowBytes) {
    for (unsigned y = 0; y < kHeight; ++y) {
        const uint8_t *s = argb + y * argbRowBytes;
        uint8_t *d = out + y * outRowBytes;
        for (unsigned x = 0; x + 1 < kWidth; x += 2, s += 8, d += 4) {
            const YCbCr left = EncodeBT601(s[1], s[2], s[3]);
            const YCbCr right = EncodeBT601(s[5], s[6], s[7]);
            const YCbCr pair = EncodeBT601((s[1] + s[5] + 1) / 2, (s[2] + s[6] + 1) / 2, (s[3] + s[7] + 1) / 2);
            d[0] = left.y;
            d[1] = pair.cb;
            d[2] = right.y;
            d[3] = pair.cr;
        }
    }
}

}  // namespace before

// A surface's frame: smooth gradients with some noise, as a camera picture has.
std::vector<uint8_t> Surface() {
    std::vector<uint8_t> bytes(kFrameBytes);
    uint32_t seed = 12345;
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t *p = &bytes[y * kSurfaceRowBytes + x * 4];
            p[0] = uint8_t(x * 255 / kWidth + (seed >> 29));
            p[1] = uint8_t(y * 255 / kHeight + (seed >> 28));
            p[2] = uint8_t((x + y) / 5 + (seed >> 30));
            p[3] = 0xFF;
        }
    return bytes;
}

// The memcpy's time per frame, measured once per run (the reference of x_memcpy).
double MemcpyNs() {
    static const double ns = [] {
        std::vector<uint8_t> src = Surface(), dst(kFrameBytes);
        double best = 1e30;
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 200; ++i) {
                std::memcpy(dst.data(), src.data(), kFrameBytes);
                benchmark::ClobberMemory();
            }
            best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / 200);
        }
        return best;
    }();
    return ns;
}

// The time of each frame is taken around the whole loop (the counter x_memcpy is it over the
// memcpy's time); `outBytes` is what the consumer's buffer gets.
struct Timed {
    benchmark::State &state;
    size_t outBytes;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Timed() {
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        const double perFrame = state.iterations() > 0 ? ns / double(state.iterations()) : 0;
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(outBytes));
        state.counters["ns_per_frame"] = perFrame;
        state.counters["x_memcpy"] = perFrame / MemcpyNs();
    }
};

void BM_Memcpy(benchmark::State &state) {
    std::vector<uint8_t> src = Surface(), dst(kFrameBytes);
    Timed timed{state, kFrameBytes};
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy);

camerabridge::Layout LayoutOf(const benchmark::State &state) {
    return state.range(0) == 0 ? camerabridge::Layout::BGRx : camerabridge::Layout::YUY2;
}
size_t OutRowBytes(camerabridge::Layout layout) { return kWidth * camerabridge::Info(layout).bytesPerPixel; }

// The bridge's one pass from `frame` into a consumer's buffer of the state's layout.
void TimeWriteFrame(benchmark::State &state, const camerabridge::SourceFrame &frame) {
    const camerabridge::Layout layout = LayoutOf(state);
    std::vector<uint8_t> out(OutRowBytes(layout) * kHeight);
    Timed timed{state, out.size()};
    for (auto _ : state) {
        if (!camerabridge::WriteFrame(layout, frame, out.data(), OutRowBytes(layout), out.size(), kWidth, kHeight))
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
}

void BM_OnePass(benchmark::State &state) {
    std::vector<uint8_t> surface = Surface();
    TimeWriteFrame(state, {surface.data() + kSurfaceRowBytes * (kHeight - 1), -ptrdiff_t(kSurfaceRowBytes),
                           camerabridge::SourceOrder::BGRA});
}
BENCHMARK(BM_OnePass)->ArgName("YUY2")->Arg(0)->Arg(1);

void BM_FromComponent(benchmark::State &state) {
    std::vector<uint8_t> argb = Surface();
    TimeWriteFrame(state, {argb.data(), ptrdiff_t(kSurfaceRowBytes), camerabridge::SourceOrder::ARGB});
}
BENCHMARK(BM_FromComponent)->ArgName("YUY2")->Arg(0)->Arg(1);

void BM_TwoPasses(benchmark::State &state) {
    const camerabridge::Layout layout = LayoutOf(state);
    std::vector<uint8_t> surface = Surface(), argb(kFrameBytes), out(OutRowBytes(layout) * kHeight);
    UVideoFrameBuffer::Data surfaceFrame, componentFrame;
    surfaceFrame.ConstructData(UVideoFrameBuffer::Format(kWidth, kHeight, UVideoFrameBuffer::kPixelFormat_BGRA, kSurfaceRowBytes),
                               surface.data(), SInt32(kFrameBytes));
    componentFrame.ConstructData(UVideoFrameBuffer::Format(kWidth, kHeight, UVideoFrameBuffer::kPixelFormat_raw, kSurfaceRowBytes),
                                 argb.data(), SInt32(kFrameBytes));
    Timed timed{state, out.size()};
    for (auto _ : state) {
        if (!UVideoFrameBuffer::BGRA_InvertedCopySwizzleSameSizeTo_ARGB_vImage(componentFrame, surfaceFrame))
            state.SkipWithError("the component's copy refused the frames");
        if (layout == camerabridge::Layout::BGRx) before::ToBGRx(argb.data(), kSurfaceRowBytes, out.data(), OutRowBytes(layout));
        else before::ToYUY2(argb.data(), kSurfaceRowBytes, out.data(), OutRowBytes(layout));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TwoPasses)->ArgName("YUY2")->Arg(0)->Arg(1);

// A frame copied into the old buffer of its number of each of `renewals` renewals kept, as a
// period does while a consumer linked before them stays.
void BM_MirrorIntoOldBuffers(benchmark::State &state) {
    camerabridge::CameraRetiredBuffers retired;
    std::vector<std::unique_ptr<lumora::test::SharedPipeWireBuffer>> buffers;
    const auto add = [&] {
        buffers.push_back(std::make_unique<lumora::test::SharedPipeWireBuffer>(uint32_t(kFrameBytes)));
        retired.Added(buffers.back()->Pw());
        return buffers.back().get();
    };
    lumora::test::SharedPipeWireBuffer *current = add();
    for (int64_t i = 0; i < state.range(0); ++i) {
        retired.Removed(current->Pw(), {1}, false);
        current->UnmapStream();
        current = add();
    }
    if (!current->Ok() || retired.Kept() != size_t(state.range(0))) state.SkipWithError("the old buffers were not kept");
    current->Write(0x55, 1);
    Timed timed{state, kFrameBytes * size_t(state.range(0))};
    for (auto _ : state) {
        retired.Mirror(current->Pw());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MirrorIntoOldBuffers)->ArgName("renewals")->Arg(1)->Arg(4);

}  // namespace
