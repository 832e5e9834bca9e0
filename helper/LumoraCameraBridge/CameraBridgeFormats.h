// The layouts the camera node offers its consumers, and the one pass that writes a frame into
// a consumer's buffer: from the application's shared surface ('BGRA', stored bottom up) as it
// is, or from the virtual camera component's own frame (bytes A R G B, row 0 at the top: its
// placeholder, or a surface it had to convert or resize).
//
// YUY2 comes first: PipeWire's V4L2 wrapper takes only that, and most call programs take it
// as it is. It is kYUY2Tag (BT.601 video range, as V4L2 cameras of this size are, and what the
// node's YUY2 format declares), with each pair's chroma from the sum of its two pixels; the
// numbers come from the colour module (CVYCbCr). Then the 32-bit RGB layouts programs ask for;
// each is a byte reordering of the frame (alpha, where it has one, is the frame's). No
// PipeWire type here, so the conversions are tested on their own.
#pragma once

#include <CoreVideo/CVYCbCr.h>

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

// What the YUY2 frames are: the node declares BT.601 and range 16-235 with its YUY2 format.
inline constexpr CVYCbCr::Tag kYUY2Tag{CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video};

// The bytes of a source pixel: a shared surface's B G R A, or the component's A R G B.
enum class SourceOrder { BGRA, ARGB };

// A frame to be written: `top` is its top row's first pixel, `rowBytes` the step from a row to
// the one below it (negative for pixels stored bottom up, as a shared surface's are).
struct SourceFrame {
    const uint8_t *top = nullptr;
    ptrdiff_t rowBytes = 0;
    SourceOrder order = SourceOrder::ARGB;
};

// Writes one frame of width x height from `source` into `out` (rows of `outRowBytes`, at
// least width x bytesPerPixel), in one pass. YUY2 takes whole pairs (an even width). False,
// and nothing written, when the sizes cannot hold the frame.
bool WriteFrame(Layout layout, const SourceFrame &source, uint8_t *out, size_t outRowBytes, size_t outBytes,
                unsigned width, unsigned height);

}  // namespace camerabridge
