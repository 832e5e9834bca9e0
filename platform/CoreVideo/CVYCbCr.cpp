/*
 * Converts packed 4:2:2 Y'CbCr to 32-bit RGB on the CPU, using 16.16 fixed-point factors derived
 * from the tag's decoding. Four row converters, one per pair order and pixel order, are each built
 * for AVX2 and the baseline. The same matrices give a per-pixel encoder and the text of shader
 * constants and a decoding kernel. Tags are read and written as a matrix index on surfaces, or as
 * a matrix attachment on image buffers, with the range taken from a buffer's frame record.
 */
#include <CoreVideo/CVYCbCr.h>

#include <CoreVideo/CVFrame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace CVYCbCr {
namespace {

// 16.16 fixed-point factors of a decoding, rounded to nearest.
struct Fixed {
    // lumaOffset stays a plain integer; the other five are scaled by 65536.
    int32_t luma, lumaOffset, rFromCr, gFromCb, gFromCr, bFromCb;
};
// Adding ±0.5 before truncating toward zero rounds to nearest. For example, 1/3 gives 21845.33 +
// 0.5, which truncates to 21845.
constexpr int32_t ToFixed(double value) { return int32_t(value * 65536.0 + (value < 0 ? -0.5 : 0.5)); }
constexpr Fixed FixedOf(Tag tag) {
    const Decoding d = DecodingOf(tag);
    return Fixed{ToFixed(d.luma), int32_t(d.lumaOffset), ToFixed(d.rFromCr), ToFixed(d.gFromCb), ToFixed(d.gFromCr),
                 ToFixed(d.bFromCb)};
}
// Added to each luma term so that the >> 16 in Clamp8 rounds to nearest instead of down.
constexpr int32_t kHalf = 1 << 15;

// Takes the integer part and clamps it to 0..255. For example, 300 << 16 gives 255, and any
// negative value gives 0.
inline uint8_t Clamp8(int32_t fixed) { return uint8_t(std::min(std::max(fixed >> 16, 0), 255)); }

template <PairOrder kPairs, PixelOrder kPixels>
inline void Pair(const Fixed &f, const uint8_t *in, uint8_t *out) {
    constexpr int kCb = kPairs == PairOrder::CbYCrY ? 0 : 1, kY0 = kPairs == PairOrder::CbYCrY ? 1 : 0;
    constexpr int kR = kPixels == PixelOrder::RGBA ? 0 : 2, kB = 2 - kR;
    const int32_t cb = int32_t(in[kCb]) - 128, cr = int32_t(in[kCb + 2]) - 128;
    const int32_t r = f.rFromCr * cr, g = f.gFromCb * cb + f.gFromCr * cr, b = f.bFromCb * cb;
    const int32_t y0 = (int32_t(in[kY0]) - f.lumaOffset) * f.luma + kHalf;
    const int32_t y1 = (int32_t(in[kY0 + 2]) - f.lumaOffset) * f.luma + kHalf;
    out[kR] = Clamp8(y0 + r);
    out[1] = Clamp8(y0 - g);
    out[kB] = Clamp8(y0 + b);
    out[3] = 255;
    out[4 + kR] = Clamp8(y1 + r);
    out[5] = Clamp8(y1 - g);
    out[4 + kB] = Clamp8(y1 + b);
    out[7] = 255;
}

// A plain loop the compiler vectorises, inlined into each of the entry points below.
template <PairOrder kPairs, PixelOrder kPixels>
__attribute__((always_inline)) inline void ConvertRowsBody(const Fixed &f, const uint8_t *source,
                                                           size_t sourceRowBytes, uint8_t *destination,
                                                           size_t destinationRowBytes, size_t width, size_t height) {
    // For an odd width, the last pixel is decoded from a full 4-byte group, so each source row
    // must hold (width+1)/2*4 bytes, which MinimumRowBytes guarantees. Only its first 4 output
    // bytes are written, so destination rows need just width*4 bytes.
    const size_t pairs = width / 2;
    const Fixed k = f;  // a local copy: the loop's factors cannot alias the pixels
    for (size_t row = 0; row < height; ++row) {
        // __restrict promises that source and destination rows never overlap, so the conversion
        // cannot run in place.
        const uint8_t *__restrict in = source + row * sourceRowBytes;
        uint8_t *__restrict out = destination + row * destinationRowBytes;
        for (size_t pair = 0; pair < pairs; ++pair) Pair<kPairs, kPixels>(k, in + pair * 4, out + pair * 8);
        if (width % 2 != 0) {  // the last pair's first pixel
            uint8_t last[8];
            Pair<kPairs, kPixels>(k, in + pairs * 4, last);
            std::memcpy(out + pairs * 8, last, 4);
        }
    }
}

// Built for AVX2 and the baseline, the loader picks. Plain functions, not a template: clang
// does not clone templates.
#define LUMORA_CONVERT_ROWS(name, pairs, pixels)                                                                 \
    __attribute__((target_clones("avx2", "default"))) void name(const Fixed &f, const uint8_t *source,           \
                                                                size_t sourceRowBytes, uint8_t *destination,       \
                                                                size_t destinationRowBytes, size_t width,          \
                                                                size_t height) {                                   \
        ConvertRowsBody<pairs, pixels>(f, source, sourceRowBytes, destination, destinationRowBytes, width, height); \
    }
// One entry point per combination of pair order and pixel order.
LUMORA_CONVERT_ROWS(ConvertCbYCrYToRGBA, PairOrder::CbYCrY, PixelOrder::RGBA)
LUMORA_CONVERT_ROWS(ConvertCbYCrYToBGRA, PairOrder::CbYCrY, PixelOrder::BGRA)
LUMORA_CONVERT_ROWS(ConvertYCbYCrToRGBA, PairOrder::YCbYCr, PixelOrder::RGBA)
LUMORA_CONVERT_ROWS(ConvertYCbYCrToBGRA, PairOrder::YCbYCr, PixelOrder::BGRA)
#undef LUMORA_CONVERT_ROWS

std::string Number(double value) {
    char text[32];
    // Nine fixed decimals, so the constants read the same whatever the value's magnitude.
    std::snprintf(text, sizeof text, "%.9f", value);
    return text;
}

// GLSL's mat3 takes columns.
std::string Mat3(const double m[3][3]) {
    // Reads m[row][column] column by column: m00, m10, m20, m01, and so on.
    std::string out = "mat3(";
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) {
            out += Number(m[row][column]);
            out += (column == 2 && row == 2) ? ")" : ", ";
        }
    return out;
}

}  // namespace

void Convert422ToRGB32(const uint8_t *source, size_t sourceRowBytes, uint8_t *destination, size_t destinationRowBytes,
                       size_t width, size_t height, Tag tag, PairOrder pairs, PixelOrder pixels) {
    // Built at compile time. The index adds 2 for BT709 and 1 for Full, so BT709 Full picks entry
    // 3. Any other matrix falls to BT601 and any other range to video.
    static constexpr Fixed kFixed[4] = {FixedOf({Matrix::BT601, Range::Video}), FixedOf({Matrix::BT601, Range::Full}),
                                        FixedOf({Matrix::BT709, Range::Video}), FixedOf({Matrix::BT709, Range::Full})};
    const Fixed &f = kFixed[(tag.matrix == Matrix::BT709 ? 2 : 0) + (tag.range == Range::Full ? 1 : 0)];
    using Rows = void (*)(const Fixed &, const uint8_t *, size_t, uint8_t *, size_t, size_t, size_t);
    static const Rows kRows[2][2] = {
        {ConvertCbYCrYToRGBA, ConvertCbYCrYToBGRA}, {ConvertYCbYCrToRGBA, ConvertYCbYCrToBGRA}};
    // Indexed [pair order is YCbYCr][pixels are BGRA].
    kRows[pairs == PairOrder::YCbYCr][pixels == PixelOrder::BGRA](f, source, sourceRowBytes, destination,
                                                                 destinationRowBytes, width, height);
}

void EncodePixel(Tag tag, double r, double g, double b, uint8_t &y, uint8_t &cb, uint8_t &cr) {
    const Encoding e = EncodingOf(tag);
    const double luma = e.weights.kr * r + e.weights.kg * g + e.weights.kb * b;
    auto code = [](double value) { return uint8_t(std::clamp(std::lround(value), 0L, 255L)); };
    // Each code is rounded with lround and clamped to 0..255; both chroma values are centred at
    // 128.
    y = code(e.lumaOffset + e.lumaScale * luma);
    cb = code(128.0 + e.cbScale * (b - luma));
    cr = code(128.0 + e.crScale * (r - luma));
}

std::string ShaderConstants(Tag tag, const std::string &name) {
    // In values 0..1: ycc = fromRGB * rgb + offset, rgb = toRGB * (ycc - offset).
    const Decoding d = DecodingOf(tag);
    const double offset[3] = {d.lumaOffset / 255.0, 128.0 / 255.0, 128.0 / 255.0};
    // Emits three constants prefixed by `name`. The offset is the luma offset over 255 for Y, and
    // 128/255 for both chroma channels.
    return "const mat3 " + name + "_fromRGB = " + Mat3(FromRGBMatrix(tag).m) + ";\n" + "const mat3 " + name +
           "_toRGB = " + Mat3(ToRGBMatrix(tag).m) + ";\n" + "const vec3 " + name + "_offset = vec3(" +
           Number(offset[0]) + ", " + Number(offset[1]) + ", " + Number(offset[2]) + ");\n";
}

std::string DecodeKernelSource(Tag tag, PairOrder order, const std::string &kernelName) {
    // Texel channels r g b a hold the pair's bytes in order.
    const bool cbFirst = order == PairOrder::CbYCrY;
    const std::string y0 = cbFirst ? "p.g" : "p.r", y1 = cbFirst ? "p.a" : "p.b";
    const std::string cb = cbFirst ? "p.r" : "p.g", cr = cbFirst ? "p.b" : "p.a";
    return ShaderConstants(tag, "ycc") + "kernel vec4 " + kernelName +
           "(__table sampler pairs, vec4 map)\n"
           "{\n"
           "    vec2 d = destCoord() * map.xy + map.zw;\n"
           "    float pair = floor(d.x * 0.5);\n"
           "    vec4 p = sample(pairs, vec2(pair + 0.5, d.y));\n"
           "    float y = d.x - 2.0 * pair < 1.0 ? " +
           y0 + " : " + y1 +
           ";\n"
           "    vec3 rgb = ycc_toRGB * (vec3(y, " +
           cb + ", " + cr +
           ") - ycc_offset);\n"
           "    return vec4(clamp(rgb, 0.0, 1.0), 1.0);\n"
           "}\n";
}

namespace {
// The matrix indices of an image description's 'nclc' extension.
constexpr uint32_t kMatrixIndexBT709 = 1, kMatrixIndexBT601 = 6;
}  // namespace

Tag TagOfSurface(IOSurfaceRef surface) {
    Tag tag = kUntagged;
    // Only the BT601 index gives BT601; any other index keeps kUntagged's matrix. The range is
    // never read from a surface.
    if (surface != nullptr && IOSurfaceGetYCbCrMatrix(surface) == kMatrixIndexBT601) tag.matrix = Matrix::BT601;
    return tag;
}

void SetTagOfSurface(IOSurfaceRef surface, Tag tag) {
    // Only the matrix is stored; any tag other than BT601 writes the BT709 index.
    if (surface != nullptr)
        IOSurfaceSetYCbCrMatrix(surface, tag.matrix == Matrix::BT601 ? kMatrixIndexBT601 : kMatrixIndexBT709);
}

Tag TagOfImageBuffer(CVImageBufferRef buffer) {
    Tag tag = kUntagged;
    if (buffer == nullptr) return tag;
    CFTypeRef matrix = CVBufferGetAttachment(buffer, kCVImageBufferYCbCrMatrixKey, nullptr);
    // Only the exact 601 value switches the matrix; no attachment, or any other value, keeps the
    // default.
    if (matrix != nullptr && CFEqual(matrix, kCVImageBufferYCbCrMatrix_ITU_R_601_4)) tag.matrix = Matrix::BT601;
    // The attachment says only the matrix: a buffer over a frame record takes the range from it.
    if (CVFrameRef frame = CFGetTypeID(buffer) == CVPixelBufferGetTypeID() ? CVPixelBufferGetFrame(buffer) : nullptr)
        tag.range = CVFrameGetTag(frame).range;
    return tag;
}

void SetTagOfImageBuffer(CVImageBufferRef buffer, Tag tag) {
    // Only the matrix is stored, with the propagate mode. For an object that is not a pixel
    // buffer, CVBufferSetAttachment does nothing.
    CVBufferSetAttachment(buffer, kCVImageBufferYCbCrMatrixKey,
                          tag.matrix == Matrix::BT601 ? kCVImageBufferYCbCrMatrix_ITU_R_601_4
                                                      : kCVImageBufferYCbCrMatrix_ITU_R_709_2,
                          kCVAttachmentMode_ShouldPropagate);
}

}  // namespace CVYCbCr
