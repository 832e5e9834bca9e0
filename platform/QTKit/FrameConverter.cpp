/*
 * Turns captured frames into CoreVideo pixel buffers whose memory comes from per-output pools of
 * 64-byte-aligned blocks. make sizes the rows, takes a free block or allocates one, and wraps it
 * in a pixel buffer whose release callback, ReturnToPool, gives the block back to its pool or
 * frees it. fill then writes the frame into that memory, copying rows when the capture is already
 * 2vuy at the target size and otherwise decompressing through QuickTime into a GWorld built over
 * the same memory. Pool lists are shared between make and the release callback, so both take the
 * pool's lock.
 */
#include "FrameConverter.h"

#include <CoreVideo/CVYCbCr.h>
#include <QuickTime/ImageCompression.h>
#include <QuickTime/MacMemory.h>
#include <QuickTime/QuickDraw.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace lumora::qtkit {

using lumora::qt::CaptureFormat;
using lumora::qt::CapturedFrame;

namespace {
// 4:2:2 YCbCr stores two pixels in four bytes; every other format here takes four bytes per pixel.
int BytesPerPixel(uint32_t format) { return format == kCVPixelFormatType_422YpCbCr8 ? 2 : 4; }
}  // namespace

// Pixel buffers over memory that goes back to the pool when the buffer is destroyed.
struct BufferPool {
    std::mutex lock;
    std::vector<void *> free;
    // Size of every block in this pool; make replaces the pool when the needed size changes.
    size_t bytes = 0;
    // Only blocks on the free list are freed here; each block still inside a pixel buffer keeps
    // the pool alive through its PoolReference.
    ~BufferPool() {
        for (void *block : free) std::free(block);
    }
};

namespace {

// One per pixel buffer, passed to CoreVideo as the release callback's refCon.
struct PoolReference {
    std::shared_ptr<BufferPool> pool;
    size_t bytes;
};

void ReturnToPool(void *refCon, const void *baseAddress) {
    auto *reference = static_cast<PoolReference *>(refCon);
    {
        std::lock_guard guard(reference->pool->lock);
        // At most 8 blocks are kept free per pool; any further block is freed.
        if (reference->pool->bytes == reference->bytes && reference->pool->free.size() < 8)
            reference->pool->free.push_back(const_cast<void *>(baseAddress));
        else
            std::free(const_cast<void *>(baseAddress));
    }
    // Dropping the last reference to a replaced pool destroys it and frees its free blocks.
    delete reference;
}

}  // namespace

CVPixelBufferRef FrameConverter::make(const void *output, uint32_t pixelFormat, int width, int height,
                                  const CaptureFormat &format, const CapturedFrame &frame) {
    // A size of zero or less means the capture's own size.
    if (width <= 0 || height <= 0) {
        width = format.width;
        height = format.height;
    }
    // Width rounded up to even, times bytes per pixel, rounded up to 64: width 641 in 2vuy gives
    // 642 x 2 = 1284, then (1284 + 63) / 64 x 64 = 1344.
    const size_t rowBytes = (size_t(width + 1) / 2 * 2 * size_t(BytesPerPixel(pixelFormat)) + 63) / 64 * 64;
    const size_t bytes = rowBytes * size_t(height);
    // Pools are keyed by output; the first use inserts an empty pointer, filled just below.
    std::shared_ptr<BufferPool> &pool = mPools[output];
    // Buffers still holding the old pool keep it alive until they are released.
    if (!pool || pool->bytes != bytes) {
        pool = std::make_shared<BufferPool>();
        pool->bytes = bytes;
    }
    void *memory = nullptr;
    {
        std::lock_guard guard(pool->lock);
        if (!pool->free.empty()) {
            memory = pool->free.back();
            pool->free.pop_back();
        }
    }
    // aligned_alloc needs the size to be a multiple of the alignment, which holds because rowBytes
    // is a multiple of 64.
    if (memory == nullptr) memory = std::aligned_alloc(64, bytes);
    if (memory == nullptr) return nullptr;
    auto *reference = new PoolReference{pool, bytes};
    CVPixelBufferRef buffer = nullptr;
    if (CVPixelBufferCreateWithBytes(nullptr, size_t(width), size_t(height), pixelFormat, memory, rowBytes,
                                     ReturnToPool, reference, nullptr, &buffer) != kCVReturnSuccess) {
        delete reference;
        std::free(memory);
        return nullptr;
    }
    if (!fill(static_cast<uint8_t *>(memory), rowBytes, width, height, pixelFormat, format, frame)) {
        // Releasing the buffer sends the memory through ReturnToPool, so a failed fill still
        // recycles the block.
        CVPixelBufferRelease(buffer);
        return nullptr;
    }
    if (pixelFormat == kCVPixelFormatType_422YpCbCr8) {
        // Copied as it came, the frame keeps the camera's matrix; drawn through a world it is
        // the world's BT.709.
        const bool copied = format.type == k2vuyPixelFormat && width == format.width && height == format.height;
        const bool bt601 = copied && format.matrix == kQTMatrix_ITU_R_601_4;
        CVYCbCr::SetTagOfImageBuffer(buffer, {bt601 ? CVYCbCr::Matrix::BT601 : CVYCbCr::Matrix::BT709,
                                              CVYCbCr::Range::Video});
    }
    return buffer;
}

bool FrameConverter::fill(uint8_t *memory, size_t rowBytes, int width, int height, uint32_t pixelFormat,
                          const CaptureFormat &format, const CapturedFrame &frame) {
    if (format.type == k2vuyPixelFormat && pixelFormat == kCVPixelFormatType_422YpCbCr8 &&
        width == format.width && height == format.height) {
        // Bytes of one row actually used: width 641 gives 321 pairs x 4 = 1284.
        const size_t row = size_t(width + 1) / 2 * 4;
        // The last row needs no padding: height 480, stride 1344 and row 1280 need at least 479 x
        // 1344 + 1280 bytes.
        if (format.rowBytes < int64_t(row) || frame.size < size_t(format.rowBytes) * size_t(height - 1) + row)
            return false;
        // Only the used bytes are copied; each destination row's padding is left as it was.
        for (int y = 0; y < height; ++y)
            std::memcpy(memory + size_t(y) * rowBytes, frame.data + size_t(y) * size_t(format.rowBytes), row);
        return true;
    }
    // An empty handle that MakeCaptureImageDescription fills and resizes.
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    if (desc == nullptr) return false;
    bool drawn = false;
    if (lumora::qt::MakeCaptureImageDescription(format, desc) == noErr) {
        GWorldPtr world = nullptr;
        // QuickDraw rectangles are top, left, bottom, right, so height comes before width.
        Rect bounds{0, 0, SInt16(height), SInt16(width)};
        // Any pixel format other than the two 32-bit ones is drawn as 2vuy.
        const OSType worldFormat = pixelFormat == kCVPixelFormatType_32BGRA   ? OSType(k32BGRAPixelFormat)
                                   : pixelFormat == kCVPixelFormatType_32ARGB ? OSType(k32ARGBPixelFormat)
                                                                              : OSType(k2vuyPixelFormat);
        // The world draws straight into the pooled memory with the pixel buffer's row stride.
        if (QTNewGWorldFromPtr(&world, worldFormat, &bounds, nullptr, nullptr, 0, memory, long(rowBytes)) ==
            noErr) {
            Rect source{0, 0, SInt16(format.height), SInt16(format.width)};
            MatrixRecord matrix;
            // Scales the capture's size onto the output size.
            RectMatrix(&matrix, &source, &bounds);
            ImageSequence sequence = 0;
            if (DecompressSequenceBegin(&sequence, desc, world, nullptr, nullptr, &matrix, srcCopy, nullptr, 0,
                                        codecNormalQuality, anyCodec) == noErr) {
                drawn = DecompressSequenceFrameS(sequence, reinterpret_cast<Ptr>(frame.data), long(frame.size), 0,
                                                 nullptr, nullptr) == noErr;
                // Sequence, world and handle are disposed whether or not the frame was drawn.
                CDSequenceEnd(sequence);
            }
            DisposeGWorld(world);
        }
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return drawn;
}

}  // namespace lumora::qtkit
