/*
 * Converts 2vuy rows to RGBA through the colour module's 4:2:2 decoder, with Cb Y Cr Y pair order
 * and R, G, B, A output.
 */
#include <CocoaGL/NSOGL2vuyPixels.h>

namespace NSOGL2vuyPixels {

void ConvertToRGBA(const uint8_t *src, std::size_t srcRowBytes, uint8_t *dst, std::size_t dstRowBytes,
                   std::size_t width, std::size_t height, CVYCbCr::Tag tag) {
    CVYCbCr::Convert422ToRGB32(src, srcRowBytes, dst, dstRowBytes, width, height, tag, CVYCbCr::PairOrder::CbYCrY,
                               CVYCbCr::PixelOrder::RGBA);
}

}  // namespace NSOGL2vuyPixels
