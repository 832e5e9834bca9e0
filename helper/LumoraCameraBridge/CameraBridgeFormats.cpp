#include "CameraBridgeFormats.h"

#include <algorithm>
#include <array>

namespace camerabridge {

namespace {

constexpr std::array<LayoutInfo, 7> kLayouts{{
    {Layout::YUY2, "YUY2", 2},
    {Layout::BGRx, "BGRx", 4},
    {Layout::BGRA, "BGRA", 4},
    {Layout::RGBx, "RGBx", 4},
    {Layout::RGBA, "RGBA", 4},
    {Layout::xRGB, "xRGB", 4},
    {Layout::ARGB, "ARGB", 4},
}};

// Output byte i of a pixel is input byte Order[i] of the A R G B pixel (the padding byte of the
// x layouts is 0xFF, as a camera's would be opaque).
template <int B0, int B1, int B2, int B3>
void Reorder(const uint8_t *argb, size_t argbRowBytes, uint8_t *out, size_t outRowBytes, unsigned width, unsigned height) {
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t *s = argb + y * argbRowBytes;
        uint8_t *d = out + y * outRowBytes;
        for (unsigned x = 0; x < width; ++x, s += 4, d += 4) {
            d[0] = B0 < 0 ? 0xFF : s[B0];
            d[1] = B1 < 0 ? 0xFF : s[B1];
            d[2] = B2 < 0 ? 0xFF : s[B2];
            d[3] = B3 < 0 ? 0xFF : s[B3];
        }
    }
}

uint8_t Clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }

void ToYUY2(const uint8_t *argb, size_t argbRowBytes, uint8_t *out, size_t outRowBytes, unsigned width, unsigned height) {
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t *s = argb + y * argbRowBytes;
        uint8_t *d = out + y * outRowBytes;
        for (unsigned x = 0; x + 1 < width; x += 2, s += 8, d += 4) {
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

}  // namespace

std::span<const LayoutInfo> Layouts() { return kLayouts; }

const LayoutInfo &Info(Layout layout) {
    for (const LayoutInfo &info : kLayouts)
        if (info.layout == layout) return info;
    return kLayouts[0];
}

YCbCr EncodeBT601(unsigned r, unsigned g, unsigned b) {
    // Y' = 16 + 219 (0.299 R + 0.587 G + 0.114 B) / 255; Cb, Cr = 128 + 224 (B - Y or R - Y) / (255 x 1.772 or 1.402).
    // Each chroma row sums to 0 (one coefficient rounded the other way), so greys get exactly 128.
    const int R = int(r), G = int(g), B = int(b);
    const int y = (16829 * R + 33039 * G + 6416 * B + (16 << 16) + 32768) >> 16;
    const int cb = (-9714 * R - 19070 * G + 28784 * B + (128 << 16) + 32768) >> 16;
    const int cr = (28784 * R - 24103 * G - 4681 * B + (128 << 16) + 32768) >> 16;
    return {Clamp(y), Clamp(cb), Clamp(cr)};
}

bool WriteFrame(Layout layout, const uint8_t *argb, size_t argbRowBytes, uint8_t *out, size_t outRowBytes,
                size_t outBytes, unsigned width, unsigned height) {
    if (argb == nullptr || out == nullptr || width == 0 || height == 0 || width % 2 != 0) return false;
    const size_t rowBytes = size_t(width) * Info(layout).bytesPerPixel;
    if (argbRowBytes < size_t(width) * 4 || outRowBytes < rowBytes) return false;
    if (outRowBytes > outBytes || (outBytes - rowBytes) / outRowBytes < size_t(height) - 1) return false;
    switch (layout) {
    case Layout::YUY2: ToYUY2(argb, argbRowBytes, out, outRowBytes, width, height); break;
    case Layout::BGRx: Reorder<3, 2, 1, -1>(argb, argbRowBytes, out, outRowBytes, width, height); break;
    case Layout::BGRA: Reorder<3, 2, 1, 0>(argb, argbRowBytes, out, outRowBytes, width, height); break;
    case Layout::RGBx: Reorder<1, 2, 3, -1>(argb, argbRowBytes, out, outRowBytes, width, height); break;
    case Layout::RGBA: Reorder<1, 2, 3, 0>(argb, argbRowBytes, out, outRowBytes, width, height); break;
    case Layout::xRGB: Reorder<-1, 1, 2, 3>(argb, argbRowBytes, out, outRowBytes, width, height); break;
    case Layout::ARGB: Reorder<0, 1, 2, 3>(argb, argbRowBytes, out, outRowBytes, width, height); break;
    }
    return true;
}

}  // namespace camerabridge
