#include "CameraBridgeFormats.h"

#include <array>
#include <bit>
#include <cstring>

namespace camerabridge {

namespace {

static_assert(std::endian::native == std::endian::little, "pixels are read and written as little-endian words");

constexpr std::array<LayoutInfo, 7> kLayouts{{
    {Layout::YUY2, "YUY2", 2},
    {Layout::BGRx, "BGRx", 4},
    {Layout::BGRA, "BGRA", 4},
    {Layout::RGBx, "RGBx", 4},
    {Layout::RGBA, "RGBA", 4},
    {Layout::xRGB, "xRGB", 4},
    {Layout::ARGB, "ARGB", 4},
}};

// A pixel is handled as one little-endian word. Every source pixel is first brought to the
// word of B G R A bytes (B in the low byte); the compiler folds the two steps into one.
template <SourceOrder S>
inline uint32_t AsBGRA(uint32_t word) {
    if constexpr (S == SourceOrder::BGRA) return word;
    else return __builtin_bswap32(word);  // A R G B reversed
}

// The word of a B G R A pixel in an output layout (the padding byte of the x layouts is 0xFF,
// as a camera's would be opaque).
template <Layout L>
inline uint32_t Place(uint32_t p) {
    constexpr uint32_t kOpaque = 0xFF000000u;
    const uint32_t swapped = ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);  // R G B
    if constexpr (L == Layout::BGRx) return p | kOpaque;
    else if constexpr (L == Layout::BGRA) return p;
    else if constexpr (L == Layout::RGBx) return swapped | kOpaque;
    else if constexpr (L == Layout::RGBA) return swapped | (p & kOpaque);
    else if constexpr (L == Layout::xRGB) return __builtin_bswap32(p) | 0xFFu;
    else return __builtin_bswap32(p);  // ARGB
}

// The loops below are plain code the compiler vectorises, inlined into the entry points at the
// end (built for AVX2 and the baseline).
template <SourceOrder S, Layout L>
__attribute__((always_inline)) inline void Reorder(const SourceFrame &source, uint8_t *out, size_t outRowBytes,
                                                   unsigned width, unsigned height) {
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t *__restrict s = source.top + ptrdiff_t(y) * source.rowBytes;
        uint8_t *__restrict d = out + size_t(y) * outRowBytes;
        if constexpr (S == SourceOrder::BGRA && L == Layout::BGRA) {
            std::memcpy(d, s, size_t(width) * 4);
        } else {
            for (unsigned x = 0; x < width; ++x) {
                uint32_t word;
                std::memcpy(&word, s + size_t(x) * 4, 4);
                word = Place<L>(AsBGRA<S>(word));
                std::memcpy(d + size_t(x) * 4, &word, 4);
            }
        }
    }
}

// The YUY2 writer's fixed-point numbers, from the colour module's matrix for kYUY2Tag:
// Y' = (y[0] R + y[1] G + y[2] B + yBias) >> 15 for each pixel, and Cb, Cr from the sums of the
// pair's channels: (cb[0] (R0 + R1) + ... + chromaBias) >> 16. Each coefficient is the
// module's times 2^15, rounded (within 16 bits, so that the products are 16 x 16 bits); in each
// chroma row the largest takes what makes the row sum to 0, so that greys get exactly 128.
constexpr int kScaleBits = 15;

struct FixedPoint {
    int y[3], cb[3], cr[3];
    int yBias, chromaBias;
};

constexpr int Rounded(double v) {
    constexpr double scale = double(1 << kScaleBits);
    return v >= 0 ? int(v * scale + 0.5) : -int(-v * scale + 0.5);
}

constexpr void RoundRowToZeroSum(const double (&row)[3], int (&to)[3]) {
    int largest = 0;
    for (int i = 0; i < 3; ++i) {
        to[i] = Rounded(row[i]);
        if ((row[i] < 0 ? -row[i] : row[i]) > (row[largest] < 0 ? -row[largest] : row[largest])) largest = i;
    }
    to[largest] = 0;
    to[largest] = -(to[0] + to[1] + to[2]);
}

constexpr FixedPoint FixedPointOf(CVYCbCr::Tag tag) {
    const CVYCbCr::Matrix3 m = CVYCbCr::FromRGBMatrix(tag);
    FixedPoint f{};
    for (int i = 0; i < 3; ++i) f.y[i] = Rounded(m.m[0][i]);
    RoundRowToZeroSum(m.m[1], f.cb);
    RoundRowToZeroSum(m.m[2], f.cr);
    f.yBias = (int(CVYCbCr::EncodingOf(tag).lumaOffset) << kScaleBits) + (1 << (kScaleBits - 1));
    f.chromaBias = (128 << (kScaleBits + 1)) + (1 << kScaleBits);
    return f;
}

constexpr FixedPoint kFixed = FixedPointOf(kYUY2Tag);

// The extremes of a row over every colour (it is linear, so at the corners of the cube), for
// `pixels` pixels of 0..255 each: the loop needs no clamping when they stay within 0..255, and
// neither a coefficient leaves 16 bits nor a sum 32.
constexpr bool StaysInByte(const int (&row)[3], int bias, int shift, int pixels) {
    long long low = bias, high = bias;
    for (int c : row) {
        if (c < -32768 || c > 32767) return false;
        (c < 0 ? low : high) += (long long)c * 255 * pixels;
    }
    return low >= 0 && (high >> shift) <= 255 && high < (1ll << 31);
}
static_assert(StaysInByte(kFixed.y, kFixed.yBias, kScaleBits, 1) &&
              StaysInByte(kFixed.cb, kFixed.chromaBias, kScaleBits + 1, 2) &&
              StaysInByte(kFixed.cr, kFixed.chromaBias, kScaleBits + 1, 2));
// White and black land on the range's ends (235 and 16 in video range).
constexpr CVYCbCr::Encoding kEncoding = CVYCbCr::EncodingOf(kYUY2Tag);
static_assert(((kFixed.y[0] + kFixed.y[1] + kFixed.y[2]) * 255 + kFixed.yBias) >> kScaleBits ==
                      int(kEncoding.lumaOffset + kEncoding.lumaScale * 255.0 + 0.5) &&
                  (kFixed.yBias >> kScaleBits) == int(kEncoding.lumaOffset));

// A product of 16 x 16 bits (what the vector units multiply fastest).
inline int Times(int coefficient, int value) { return int(int16_t(coefficient)) * int(int16_t(value)); }

template <SourceOrder S>
__attribute__((always_inline)) inline void ToYUY2(const SourceFrame &source, uint8_t *out, size_t outRowBytes,
                                                  unsigned width, unsigned height) {
    constexpr FixedPoint f = kFixed;
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t *__restrict s = source.top + ptrdiff_t(y) * source.rowBytes;
        uint8_t *__restrict d = out + size_t(y) * outRowBytes;
        for (unsigned pair = 0; pair < width / 2; ++pair) {
            uint32_t left, right;
            std::memcpy(&left, s + size_t(pair) * 8, 4);
            std::memcpy(&right, s + size_t(pair) * 8 + 4, 4);
            left = AsBGRA<S>(left);
            right = AsBGRA<S>(right);
            const int b0 = int(left & 0xFF), g0 = int((left >> 8) & 0xFF), r0 = int((left >> 16) & 0xFF);
            const int b1 = int(right & 0xFF), g1 = int((right >> 8) & 0xFF), r1 = int((right >> 16) & 0xFF);
            const int y0 = (Times(f.y[0], r0) + Times(f.y[1], g0) + Times(f.y[2], b0) + f.yBias) >> kScaleBits;
            const int y1 = (Times(f.y[0], r1) + Times(f.y[1], g1) + Times(f.y[2], b1) + f.yBias) >> kScaleBits;
            const int r = r0 + r1, g = g0 + g1, b = b0 + b1;
            const int cb = (Times(f.cb[0], r) + Times(f.cb[1], g) + Times(f.cb[2], b) + f.chromaBias) >> (kScaleBits + 1);
            const int cr = (Times(f.cr[0], r) + Times(f.cr[1], g) + Times(f.cr[2], b) + f.chromaBias) >> (kScaleBits + 1);
            const uint32_t word = uint32_t(y0) | uint32_t(cb) << 8 | uint32_t(y1) << 16 | uint32_t(cr) << 24;
            std::memcpy(d + size_t(pair) * 4, &word, 4);
        }
    }
}

template <SourceOrder S>
__attribute__((always_inline)) inline void WriteBody(Layout layout, const SourceFrame &source, uint8_t *out,
                                                     size_t outRowBytes, unsigned width, unsigned height) {
    switch (layout) {
    case Layout::YUY2: ToYUY2<S>(source, out, outRowBytes, width, height); break;
    case Layout::BGRx: Reorder<S, Layout::BGRx>(source, out, outRowBytes, width, height); break;
    case Layout::BGRA: Reorder<S, Layout::BGRA>(source, out, outRowBytes, width, height); break;
    case Layout::RGBx: Reorder<S, Layout::RGBx>(source, out, outRowBytes, width, height); break;
    case Layout::RGBA: Reorder<S, Layout::RGBA>(source, out, outRowBytes, width, height); break;
    case Layout::xRGB: Reorder<S, Layout::xRGB>(source, out, outRowBytes, width, height); break;
    case Layout::ARGB: Reorder<S, Layout::ARGB>(source, out, outRowBytes, width, height); break;
    }
}

// Built for AVX2 and the baseline, the loader picks. Plain functions, not templates: clang does
// not clone templates.
__attribute__((target_clones("avx2", "default"))) void WriteFromBGRA(Layout layout, const SourceFrame &source,
                                                                     uint8_t *out, size_t outRowBytes, unsigned width,
                                                                     unsigned height) {
    WriteBody<SourceOrder::BGRA>(layout, source, out, outRowBytes, width, height);
}
__attribute__((target_clones("avx2", "default"))) void WriteFromARGB(Layout layout, const SourceFrame &source,
                                                                     uint8_t *out, size_t outRowBytes, unsigned width,
                                                                     unsigned height) {
    WriteBody<SourceOrder::ARGB>(layout, source, out, outRowBytes, width, height);
}

}  // namespace

std::span<const LayoutInfo> Layouts() { return kLayouts; }

const LayoutInfo &Info(Layout layout) {
    for (const LayoutInfo &info : kLayouts)
        if (info.layout == layout) return info;
    return kLayouts[0];
}

bool WriteFrame(Layout layout, const SourceFrame &source, uint8_t *out, size_t outRowBytes, size_t outBytes,
                unsigned width, unsigned height) {
    if (source.top == nullptr || out == nullptr || width == 0 || height == 0) return false;
    if (layout == Layout::YUY2 && width % 2 != 0) return false;
    const size_t rowBytes = size_t(width) * Info(layout).bytesPerPixel;
    const size_t sourceStep = source.rowBytes < 0 ? size_t(-source.rowBytes) : size_t(source.rowBytes);
    if (sourceStep < size_t(width) * 4 || outRowBytes < rowBytes) return false;
    if (outRowBytes > outBytes || (outBytes - rowBytes) / outRowBytes < size_t(height) - 1) return false;
    if (source.order == SourceOrder::BGRA) WriteFromBGRA(layout, source, out, outRowBytes, width, height);
    else WriteFromARGB(layout, source, out, outRowBytes, width, height);
    return true;
}

}  // namespace camerabridge
