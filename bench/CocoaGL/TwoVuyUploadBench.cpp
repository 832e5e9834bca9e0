// A 640 x 480 '2vuy' camera frame turned into RGBA for a texture upload: our conversion
// (NSOGL2vuyPixels::ConvertToRGBA) against libswscale's UYVY-to-RGBA set to BT.709 limited
// range (the same work), and a memcpy of the RGBA frame as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include <CocoaGL/NSOGL2vuyPixels.h>

namespace {

// Every case uses the same frame size, so their times compare directly.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Builds one packed 4:2:2 frame of two bytes per pixel. An LCG step per byte varies the values,
// and 16 + (seed >> 24) % 220 keeps each byte in 16..235; a top byte of 250, say, gives 46.
std::vector<uint8_t> Frame() {
    std::vector<uint8_t> frame(std::size_t(kWidth) * kHeight * 2);
    uint32_t seed = 12345;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        frame[i] = uint8_t(16 + (seed >> 24) % 220);
    }
    return frame;
}

void BM_ConvertToRGBA(benchmark::State &state) {
    const std::vector<uint8_t> frame = Frame();
    std::vector<uint8_t> rgba(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        // Strides are bytes per row: 2 per pixel in, 4 per pixel out.
        NSOGL2vuyPixels::ConvertToRGBA(frame.data(), kWidth * 2, rgba.data(), kWidth * 4, kWidth, kHeight,
                                       CVYCbCr::kUntagged);
        // Keeps the compiler from dropping a conversion whose output is never read.
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertToRGBA)->Unit(benchmark::kMicrosecond);

void BM_SwscaleUYVYToRGBA(benchmark::State &state) {
    const std::vector<uint8_t> frame = Frame();
    std::vector<uint8_t> rgba(std::size_t(kWidth) * kHeight * 4);
    // Input and output are the same size, so SWS_POINT does no scaling and only the colour
    // conversion is timed.
    SwsContext *context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_UYVY422, kWidth, kHeight, AV_PIX_FMT_RGBA,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        // The early return means there is no context left to free.
        state.SkipWithError("no swscale context");
        return;
    }
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Source range 0 is limited and destination range 1 is full; contrast and saturation of 1 <<
    // 16 are 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(context, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    // UYVY is packed, so it needs one plane and one stride.
    const uint8_t *src[1] = {frame.data()};
    const int srcStride[1] = {kWidth * 2};
    uint8_t *dst[1] = {rgba.data()};
    const int dstStride[1] = {kWidth * 4};
    for (auto _ : state) {
        sws_scale(context, src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(context);
}
BENCHMARK(BM_SwscaleUYVYToRGBA)->Unit(benchmark::kMicrosecond);

void BM_MemcpyRGBAFrame(benchmark::State &state) {
    // Same byte count as one RGBA output, the copy's floor.
    std::vector<uint8_t> from(std::size_t(kWidth) * kHeight * 4, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyRGBAFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
