// Frames described by outside data, kept small: a frame format of at most 64 x 64 pixels and
// row bytes near its canonical ones, over bytes from the input (the smaller, faster entry of
// frame_view: no surfaces, no frames of thousands of rows). A frame that is not sound is
// refused by every routine; a sound one copies out whole, copies back unchanged and resamples
// into small frames of the library's own.
#include "FuzzSupport.h"

#include <VDig/FrameBuffer/UVideoFrameBuffer.h>

#include <cstring>
#include <vector>

namespace {

using namespace UVideoFrameBuffer;

const OSType kFormats[] = {kPixelFormat_ARGB, kPixelFormat_BGRA, kPixelFormat_8888, kPixelFormat_raw,
                           kPixelFormat_2VUY, kPixelFormat_2vuy, kPixelFormat_DATA, kPixelFormat_None,
                           kPixelFormat_RGBA};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    lumora::fuzz::Input input(data, size);
    const OSType pixelFormat = kFormats[input.byte() % (sizeof kFormats / sizeof kFormats[0])];
    // Widths and heights from -1 to 64; row bytes the canonical ones, give or take 8.
    const SInt32 width = SInt32(input.byte() % 66) - 1, height = SInt32(input.byte() % 66) - 1;
    const SInt32 rowBytes = Format::GetCanonicalPixelFormatRowBytes(pixelFormat, width) + SInt32(input.byte() % 17) - 8;
    const std::string_view rest = input.rest();
    std::vector<UInt8> bytes(rest.begin(), rest.end());
    Format format;
    format.mPixelFormat = pixelFormat;
    format.mPixelWidth = width;
    format.mPixelHeight = height;
    format.mPixelRowBytes = rowBytes;
    Data frame;
    frame.ConstructData(format, bytes.empty() ? nullptr : bytes.data(), SInt32(bytes.size()));
    const bool sound = frame.HasValidFrameData();
    // Every row at least its canonical bytes; the last row needs no padding after them.
    const SInt32 canonical = Format::GetCanonicalPixelFormatRowBytes(pixelFormat, width);
    LUMORA_CHECK(!sound || (width > 0 && height > 0 && canonical > 0 && rowBytes >= canonical &&
                            size_t(rowBytes) * size_t(height - 1) + size_t(canonical) <= bytes.size()));

    Memory scratch, sourceMemory;
    for (OSType smallFormat : {kPixelFormat_ARGB, kPixelFormat_BGRA, kPixelFormat_2vuy, kPixelFormat_DATA}) {
        Memory small;
        if (!small.Construct(Format(8, 6, smallFormat))) lumora::fuzz::Broken("small frame");
        small.ErasePixelDataWithValue(0x55);
        LUMORA_CHECK(!XXXX_CopyMinimumPixelsRegion_XXXX(small, frame) || sound);
        XXXX_CopyOrBilinearResample_XXXX(small, scratch, frame);
        BGRA_CopyOrResizeFrameSurface(small, scratch, frame, sourceMemory);
        LUMORA_CHECK(!BGRA_CopySwizzleSameSizeTo_ARGB_vImage(small, frame) || sound);
    }
    if (!sound) {
        LUMORA_CHECK(frame.GetPixelScanline(0) == nullptr);
        return 0;
    }
    // Out whole and back unchanged.
    Memory copy;
    if (!copy.Construct(frame.mFrameBufferFormat)) return 0;
    LUMORA_CHECK(XXXX_CopyMinimumPixelsRegion_XXXX(copy, frame));
    const std::vector<UInt8> before = bytes;
    LUMORA_CHECK(XXXX_CopyMinimumPixelsRegion_XXXX(frame, copy));
    const size_t row = size_t(canonical);
    for (SInt32 y = 0; y < height; ++y) {
        LUMORA_CHECK(std::memcmp(copy.GetPixelScanline(y), frame.GetPixelScanline(y), row) == 0);
        LUMORA_CHECK(std::memcmp(frame.GetPixelScanline(y), before.data() + size_t(y) * size_t(rowBytes), row) == 0);
    }
    return 0;
}
