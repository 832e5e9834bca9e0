// The one place where Y'CbCr meets R'G'B'. Every conversion in the program, in either
// direction, on the CPU or in a shader, takes its numbers from here and from the frame's tag,
// so a frame made by one part and drawn by another keeps its colour.
//
// One place keeps numbers of its own, and keeps them on purpose: the graphics library's ARGB
// to 4:2:2 writer (Q_2vuy_buffer::ConvertARGBRowTo2vuy) scales luma by 219/256 and chroma by
// 224/256 where EncodingOf scales by 219/255 and 224/255 (its white is Y' 234, not 235), as
// the library's frames have always been written. Its weights and chroma scales are still
// taken from here (WeightsOf, WriterChromaScalesOf).
//
// A tag is a matrix (BT.601 or BT.709) and a range (video: Y' 16..235, Cb and Cr 16..240
// around 128; full: 0..255 around 128). A 4:2:2 frame that says nothing is BT.709 video range.
// BT.709's weights are the library's own (Kr 0.2125, Kb 0.0721), which its frames have always
// been written with; BT.601's are Kr 0.299, Kb 0.114.
//
// On a Core Video buffer the tag is the kCVImageBufferYCbCrMatrixKey attachment
// (TagOfImageBuffer, SetTagOfImageBuffer); on a shared surface its matrix (TagOfSurface,
// SetTagOfSurface); 2vuy buffers and surfaces are video range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <CoreVideo/CVImageBuffer.h>
#include <IOSurface/IOSurfaceRef.h>

namespace CVYCbCr {

enum class Matrix : uint8_t { BT601, BT709 };
enum class Range : uint8_t { Video, Full };

struct Tag {
    Matrix matrix = Matrix::BT709;
    Range range = Range::Video;
    friend constexpr bool operator==(Tag a, Tag b) { return a.matrix == b.matrix && a.range == b.range; }
};

// What a 4:2:2 frame that carries no tag is.
inline constexpr Tag kUntagged{};

struct Weights {
    double kr, kg, kb;
};
constexpr Weights WeightsOf(Matrix matrix) {
    return matrix == Matrix::BT601 ? Weights{0.299, 0.587, 0.114} : Weights{0.2125, 0.7154, 0.0721};
}

// Code values (0..255) to R'G'B' (0..255):
//   L = luma x (Y' - lumaOffset)
//   R = L + rFromCr x (Cr - 128),  G = L - gFromCb x (Cb - 128) - gFromCr x (Cr - 128),
//   B = L + bFromCb x (Cb - 128)
struct Decoding {
    double luma, lumaOffset, rFromCr, gFromCb, gFromCr, bFromCb;
};
constexpr Decoding DecodingOf(Tag tag) {
    const Weights w = WeightsOf(tag.matrix);
    const bool video = tag.range == Range::Video;
    const double luma = video ? 255.0 / 219.0 : 1.0, chroma = video ? 255.0 / 224.0 : 1.0;
    return Decoding{luma,
                    video ? 16.0 : 0.0,
                    2.0 * (1.0 - w.kr) * chroma,
                    2.0 * w.kb * (1.0 - w.kb) / w.kg * chroma,
                    2.0 * w.kr * (1.0 - w.kr) / w.kg * chroma,
                    2.0 * (1.0 - w.kb) * chroma};
}

// R'G'B' (0..255) to code values:
//   Y' = lumaOffset + lumaScale x (kr R + kg G + kb B)
//   Cb = 128 + cbScale x (B - (kr R + kg G + kb B)),  Cr = 128 + crScale x (R - ...)
struct Encoding {
    Weights weights;
    double lumaScale, lumaOffset, cbScale, crScale;
};
constexpr Encoding EncodingOf(Tag tag) {
    const Weights w = WeightsOf(tag.matrix);
    const bool video = tag.range == Range::Video;
    const double chroma = video ? 224.0 / 255.0 : 1.0;
    return Encoding{w, video ? 219.0 / 255.0 : 1.0, video ? 16.0 : 0.0, chroma / (2.0 * (1.0 - w.kb)),
                    chroma / (2.0 * (1.0 - w.kr))};
}

// The two conversions as 3 x 3 matrices (m[row][column]), on code values 0..255 or on values
// 0..1 alike, luma taken from its offset and chroma from the middle:
//   (Y' - lumaOffset, Cb - 128, Cr - 128) = FromRGBMatrix x (R, G, B)
//   (R, G, B) = ToRGBMatrix x (Y' - lumaOffset, Cb - 128, Cr - 128)
// Each is the other's inverse.
struct Matrix3 {
    double m[3][3];
};
constexpr Matrix3 FromRGBMatrix(Tag tag) {
    const Encoding e = EncodingOf(tag);
    const Weights &w = e.weights;
    return Matrix3{{{e.lumaScale * w.kr, e.lumaScale * w.kg, e.lumaScale * w.kb},
                    {-e.cbScale * w.kr, -e.cbScale * w.kg, e.cbScale * (1.0 - w.kb)},
                    {e.crScale * (1.0 - w.kr), -e.crScale * w.kg, -e.crScale * w.kb}}};
}
constexpr Matrix3 ToRGBMatrix(Tag tag) {
    const Decoding d = DecodingOf(tag);
    return Matrix3{{{d.luma, 0.0, d.rFromCr}, {d.luma, -d.gFromCb, -d.gFromCr}, {d.luma, d.bFromCb, 0.0}}};
}
constexpr Matrix3 operator*(const Matrix3 &a, const Matrix3 &b) {
    Matrix3 product{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            for (int k = 0; k < 3; ++k) product.m[row][column] += a.m[row][k] * b.m[k][column];
    return product;
}
// Code values of one tag straight into those of another, without rounding R'G'B' between:
//   (Y'to - lumaOffset(to), Cb - 128, Cr - 128) = m x (Y'from - lumaOffset(from), Cb - 128, Cr - 128)
// Chroma comes out of chroma alone (the first column is (luma ratio, 0, 0)).
constexpr Matrix3 TranscodingMatrix(Tag from, Tag to) { return FromRGBMatrix(to) * ToRGBMatrix(from); }

// The chroma scales of the library's own ARGB to 4:2:2 writer, 1 / (2 (1 - Kb)) and
// 1 / (2 (1 - Kr)) in single precision, written to seven places as its frames have always
// been made (the writer's rounding is its own: Q_2vuy_buffer::ConvertARGBRowTo2vuy).
struct WriterChromaScales {
    float cb, cr;
};
constexpr WriterChromaScales WriterChromaScalesOf(Matrix matrix) {
    return matrix == Matrix::BT601 ? WriterChromaScales{0.5643341f, 0.7132668f}
                                   : WriterChromaScales{0.5388511f, 0.6349207f};
}
constexpr bool WriterChromaScalesFollowTheWeights(Matrix matrix) {
    const Weights w = WeightsOf(matrix);
    const WriterChromaScales s = WriterChromaScalesOf(matrix);
    const double cb = 1.0 / (2.0 * (1.0 - w.kb)) - double(s.cb), cr = 1.0 / (2.0 * (1.0 - w.kr)) - double(s.cr);
    return cb < 1e-6 && cb > -1e-6 && cr < 1e-6 && cr > -1e-6;
}
static_assert(WriterChromaScalesFollowTheWeights(Matrix::BT601) && WriterChromaScalesFollowTheWeights(Matrix::BT709));

// Where the samples of a 4:2:2 pair sit: '2vuy' is Cb Y0 Cr Y1, 'yuvs' is Y0 Cb Y1 Cr.
enum class PairOrder : uint8_t { CbYCrY, YCbYCr };
// The bytes of a converted pixel: R G B A, or B G R A (little-endian 32BGRA).
enum class PixelOrder : uint8_t { RGBA, BGRA };

// `height` rows of `width` 4:2:2 pixels (source rows `sourceRowBytes` apart, at least
// (width + 1) / 2 pairs of 4 bytes) into 32-bit pixels, alpha 255 (destination rows
// `destinationRowBytes` apart). Each channel is rounded to the nearest value and limited to
// 0..255; both pixels of a pair share its chroma.
void Convert422ToRGB32(const uint8_t *source, size_t sourceRowBytes, uint8_t *destination, size_t destinationRowBytes,
                       size_t width, size_t height, Tag tag, PairOrder pairs, PixelOrder pixels);

// One pixel of R'G'B' (0..255) as code values, rounded and limited to 0..255.
void EncodePixel(Tag tag, double r, double g, double b, uint8_t &y, uint8_t &cb, uint8_t &cr);

// GLSL (and Core Image kernel language) constants of the conversion, for shaders that work
// on values 0..1: `name`_fromRGB (mat3, columns such that ycc = m * rgb + offset, chroma
// around 0), and `name`_toRGB (rgb = m * (ycc - offset)), with the vec3 `name`_offset.
std::string ShaderConstants(Tag tag, const std::string &name);

// A Core Image kernel `kernelName(__table sampler pairs, vec4 map)` that turns a texture of
// 4:2:2 pairs (one RGBA texel a pair, bytes in `order`) into the frame's pixels (premultiplied,
// alpha 1). The destination point d shows the frame's pixel at d * map.xy + map.zw (pair texel
// x / 2, same row): (1, 1, 0, 0) draws the frame where it is; a scale of -1 flips or mirrors it,
// so that a frame drawn moved, flipped or mirrored by whole pixels is decoded in one pass.
std::string DecodeKernelSource(Tag tag, PairOrder order, const std::string &kernelName);

// The tag of a shared surface's pixels (its IOSurfaceGetYCbCrMatrix, which every process that
// maps it reads): kUntagged when its writer said nothing; the range is video. Setting it
// writes the matrix into the surface.
Tag TagOfSurface(IOSurfaceRef surface);
void SetTagOfSurface(IOSurfaceRef surface, Tag tag);

// The tag a buffer carries (kUntagged when it has none, or for a buffer that is not one).
Tag TagOfImageBuffer(CVImageBufferRef buffer);
// Attaches the tag's matrix to the buffer.
void SetTagOfImageBuffer(CVImageBufferRef buffer, Tag tag);

}  // namespace CVYCbCr
