#include <CocoaGL/NSOGL2vuyPixels.h>

#include <CoreVideo/CVYCbCr.h>

namespace NSOGL2vuyPixels {

void ConvertToRGBA(const uint8_t *src, std::size_t srcRowBytes, uint8_t *dst, std::size_t dstRowBytes,
                   std::size_t width, std::size_t height) {
    // The frames handed to textures carry no tag: BT.709 video range, as every untagged frame.
    CVYCbCr::Convert422ToRGB32(src, srcRowBytes, dst, dstRowBytes, width, height, CVYCbCr::kUntagged,
                               CVYCbCr::PairOrder::CbYCrY, CVYCbCr::PixelOrder::RGBA);
}

}  // namespace NSOGL2vuyPixels
