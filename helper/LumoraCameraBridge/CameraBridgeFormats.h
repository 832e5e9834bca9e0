// The layouts the camera node offers its consumers, and the one pass that writes the
// component's frame (640 x 480, bytes A R G B, row 0 at the top) into a consumer's buffer.
//
// YUY2 comes first: PipeWire's V4L2 wrapper takes only that, and most call programs take it
// as it is. It is BT.601 video range, as V4L2 cameras of this size are, with each pair's
// chroma from the average of its two pixels. Then the 32-bit RGB layouts programs ask for;
// each is a byte reordering of the component's frame (alpha, where it has one, is the
// frame's). Plain C++: no PipeWire type here, so the conversions are tested on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace camerabridge {

enum class Layout { YUY2, BGRx, BGRA, RGBx, RGBA, xRGB, ARGB };

struct LayoutInfo {
    Layout layout;
    const char *name;     // GStreamer's and PipeWire's name of the format
    size_t bytesPerPixel; // YUY2: 2 (a pair of pixels is 4 bytes)
};

// Every layout, in the order offered (YUY2 first).
std::span<const LayoutInfo> Layouts();
const LayoutInfo &Info(Layout layout);

// Writes one frame of width x height (width even) from `argb` (rows of `argbRowBytes`) into
// `out` (rows of `outRowBytes`, at least width x bytesPerPixel). False, and nothing written,
// when the sizes cannot hold the frame.
bool WriteFrame(Layout layout, const uint8_t *argb, size_t argbRowBytes, uint8_t *out, size_t outRowBytes,
                size_t outBytes, unsigned width, unsigned height);

// BT.601 video range, the coefficients times 2^16 rounded; exposed for the tests' decoder.
struct YCbCr {
    uint8_t y, cb, cr;
};
YCbCr EncodeBT601(unsigned r, unsigned g, unsigned b);

}  // namespace camerabridge
