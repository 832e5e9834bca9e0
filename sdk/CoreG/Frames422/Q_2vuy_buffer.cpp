/*
 * Holds 4:2:2 frames in '2vuy' (Cb Y0 Cr Y1) or 'yuvs' (Y0 Cb Y1 Cr) byte order. It moves pixels
 * between frames, look-up tables, ARGB bitmaps and QuickDraw worlds. Each method that reads or
 * writes whole frames first checks HasPixelRows on every buffer it touches, so its row loops can
 * index _RowBytes x _Height bytes without further checks. Most writers accept only a '2vuy'
 * destination and read sources of either order through a PairOrder. A buffer either borrows its
 * pixels (the image-description and copy constructors) or owns memory from Allocate, which Free
 * and the destructor release only when _OwnsPixelData is set.
 */
#include <CoreG/Frames422/Q_2vuy_buffer.h>

#include <cstdlib>
#include <cstring>

#include <CoreG/Drawing/namespace_CoreGraphics_BitmapContext.h>
#include <CoreG/Masks/namespace_CoreGraphics_MaskContext.h>
#include <CoreVideo/CVYCbCr.h>
#include <CoreQ/QGWorld.h>
#include <CoreQ/QImageDescription.h>
#include <CoreX/CoreMachDebugLog.h>

namespace {

// The conversion constants, fixed at compile time from the colour module: its weights of BT.709
// (the library's own) and BT.601, and the single-precision chroma scales this writer has
// always multiplied by.
struct Weights {
    float kr, kg, kb;
    float cbScale;  // 1 / (2 (1 - Kb))
    float crScale;  // 1 / (2 (1 - Kr))
};
constexpr Weights WeightsFor(CVYCbCr::Matrix matrix) {
    const CVYCbCr::Weights w = CVYCbCr::WeightsOf(matrix);
    const CVYCbCr::WriterChromaScales scales = CVYCbCr::WriterChromaScalesOf(matrix);
    return Weights{float(w.kr), float(w.kg), float(w.kb), scales.cb, scales.cr};
}
constexpr Weights kBT709 = WeightsFor(CVYCbCr::Matrix::BT709);
constexpr Weights kBT601 = WeightsFor(CVYCbCr::Matrix::BT601);
constexpr double kChromaRange = 0.875;  // 224 / 256

// Any matrix code other than BT.601, unknown ones included, converts with the BT.709 weights.
const Weights &WeightsOf(UInt16 matrix) { return matrix == kQTMatrix_ITU_R_601_4 ? kBT601 : kBT709; }
// Added before truncation to round to nearest with exact halves going down: 140.5 becomes 140 and
// 140.6 becomes 141.
constexpr double kRounding = 0.49999999;

// Where Cb, Y0, Cr and Y1 sit in a pair of a frame.
struct PairOrder {
    int cb, y0, cr, y1;
};
constexpr PairOrder k2vuyOrder = {0, 1, 2, 3};
// 'yuvs' stores Y0 Cb Y1 Cr, so Cb is byte 1 and Y0 byte 0.
constexpr PairOrder kYuvsOrder = {1, 0, 3, 2};

PairOrder OrderOf(OSType pixelFormat) { return pixelFormat == kYUVSPixelFormat ? kYuvsOrder : k2vuyOrder; }

// A value limited to 0..1, NaN 0.
float UnitValue(float value) {
    if (!(value > 0.0f)) return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

struct Pair422 {
    int cb, y0, cr, y1;
};

// A difference of 0 gives 128; the full swing of +-127.5 after scaling becomes +-111.56, so chroma
// runs from 16 to 240.
inline int Chroma(float difference, float scale) {
    return int(double(difference * scale) * kChromaRange + 128.0 + kRounding);
}

// Video-range luma: y = 0 gives 16, and y = 128 gives 125.5, stored as 125.
inline int Luma(float y) { return int(double(y * 219.0f / 256.0f + 16.0f) + kRounding); }

// Two ARGB pixels (8 bytes) as one 4:2:2 pair.
inline Pair422 ConvertPair(const uint8_t *p, const Weights &w) {
    // Byte 0 of each pixel is alpha and is not read here; BlendARGBRowInto2vuy reads it itself.
    const float r0 = p[1], g0 = p[2], b0 = p[3];
    const float r1 = p[5], g1 = p[6], b1 = p[7];
    const float y0 = w.kr * r0 + w.kg * g0 + w.kb * b0;
    const float y1 = w.kr * r1 + w.kg * g1 + w.kb * b1;
    const int cb0 = Chroma(b0 - y0, w.cbScale), cb1 = Chroma(b1 - y1, w.cbScale);
    const int cr0 = Chroma(r0 - y0, w.crScale), cr1 = Chroma(r1 - y1, w.crScale);
    // The pair's two chroma values are averaged with a truncating shift: 130 and 133 give 131.
    return Pair422{(cb0 + cb1) >> 1, Luma(y0), (cr0 + cr1) >> 1, Luma(y1)};
}

// trunc(old x (1 - weight) + value x weight), weight in 0..1.
inline uint8_t Mix(uint8_t old, int value, float weight) {
    // Truncated toward zero; with weight in 0..1 the result stays in 0..255. Example: old 200,
    // value 100, weight 0.25 gives 175.
    return uint8_t(int(float(old) * (1.0f - weight) + float(value) * weight));
}

// Two rows of any 4:2:2 order mixed by a mask row into a '2vuy' row; dst may be a or b.
void BlendRows(uint8_t *dst, const uint8_t *a, PairOrder orderA, const uint8_t *b, PairOrder orderB, int width,
               float strength, const uint8_t *mask) {
    const float s = UnitValue(strength);
    for (int pair = 0; pair < width / 2; ++pair) {
        const uint8_t *pa = a + pair * 4, *pb = b + pair * 4;
        // The mask value is raised by the strength and scaled by 2 x strength, limited to 1. At
        // strength 0.5 the weight is mask / 255 + 0.5, so mask 0 already takes half of b and mask
        // 128 or more takes all of b; strength 0 keeps a.
        float w0 = 2.0f * (float(mask[pair * 2]) / 255.0f + s) * s;
        float w1 = 2.0f * (float(mask[pair * 2 + 1]) / 255.0f + s) * s;
        w0 = w0 < 1.0f ? w0 : 1.0f;
        w1 = w1 < 1.0f ? w1 : 1.0f;
        // The two pixels share their chroma, so it is mixed by the mean of their weights.
        const float w = (w0 + w1) / 2.0f;
        const uint8_t cb = Mix(pa[orderA.cb], pb[orderB.cb], w);
        const uint8_t y0 = Mix(pa[orderA.y0], pb[orderB.y0], w0);
        const uint8_t cr = Mix(pa[orderA.cr], pb[orderB.cr], w);
        const uint8_t y1 = Mix(pa[orderA.y1], pb[orderB.y1], w1);
        // All four bytes of a pair are read before any is written, which is what lets dst be a or
        // b.
        uint8_t *out = dst + pair * 4;
        out[0] = cb;
        out[1] = y0;
        out[2] = cr;
        out[3] = y1;
    }
}

// One half-width '2vuy' row of `pairs` pairs from two source rows, 2:1 both ways.
void ReduceRows(uint8_t *dst, const uint8_t *row0, const uint8_t *row1, PairOrder order, long pairs) {
    // The source offsets in output order, so the output is '2vuy' whatever order the source has.
    const int offsets[4] = {order.cb, order.y0, order.cr, order.y1};
    for (long pair = 0; pair < pairs; ++pair) {
        const uint8_t *p00 = row0 + pair * 8, *p01 = p00 + 4;
        const uint8_t *p10 = row1 + pair * 8, *p11 = p10 + 4;
        for (int k = 0; k < 4; ++k) {
            const int i = offsets[k];
            // Horizontal means first, then the vertical mean, each a truncating shift: 10, 11, 12,
            // 13 give (10 + 12) >> 1 = 11.
            dst[pair * 4 + k] = uint8_t((((p00[i] + p01[i]) >> 1) + ((p10[i] + p11[i]) >> 1)) >> 1);
        }
    }
}

}  // namespace

Q_2vuy_buffer::Q_2vuy_buffer(ImageDescriptionHandle hImageDescription, void *pixelData, UInt32 byteCount)
    : _PixelData(nullptr), _PixelDataSize(0), _OwnsPixelData(false) {
    // Pixels are kept only when the description is accepted, otherwise _PixelData stays null; they
    // are borrowed, so _OwnsPixelData stays false.
    if (ConstructFromImageDescription(hImageDescription)) {
        _PixelData = static_cast<uint8_t *>(pixelData);
        _PixelDataSize = byteCount;
    }
}

Q_2vuy_buffer::Q_2vuy_buffer(const Q_2vuy_buffer &other)
    : Q_2vuy_format(other), _PixelData(other._PixelData), _PixelDataSize(other._PixelDataSize), _OwnsPixelData(false) {}

Q_2vuy_buffer::~Q_2vuy_buffer() {
    if (_OwnsPixelData) std::free(_PixelData);
}

bool Q_2vuy_buffer::HasPixelRows() const {
    // Example: width 640 needs at least 1280 row bytes, and 480 such rows need 614400 bytes; the
    // product is taken in 64 bits so it cannot wrap past the check.
    if (!IsAllocated() || _Width < 1 || _Height < 1) return false;
    if (_RowBytes < UInt32(_Width) * 2) return false;
    return uint64_t(_RowBytes) * uint64_t(_Height) <= _PixelDataSize;
}

bool Q_2vuy_buffer::Allocate(const Q_2vuy_format &format) {
    // Refused while IsAllocated() holds or owned pixels are held, so Free must come first.
    if (IsAllocated() || (_OwnsPixelData && _PixelData != nullptr)) return false;
    if (format._Width < 1 || format._Height < 1 || format._RowBytes < UInt32(format._Width) * 2) return false;
    // The format is set before anything can fail, so a later false return leaves a format with no
    // pixels, which HasPixelRows rejects.
    SetFormat(format);
    _PixelData = nullptr;
    _PixelDataSize = 0;
    _OwnsPixelData = false;
    const uint64_t size = uint64_t(_RowBytes) * uint64_t(_Height);
    // _PixelDataSize is 32 bits, so a frame larger than that is refused rather than truncated.
    if (size > UINT32_MAX) return false;
    uint8_t *pixels = static_cast<uint8_t *>(std::malloc(size_t(size)));
    if (pixels == nullptr) return false;
    _PixelData = pixels;
    _PixelDataSize = UInt32(size);
    _OwnsPixelData = true;
    // A new frame starts at luma 0 with neutral chroma 128.
    FillYUV(0, 128, 128);
    return true;
}

bool Q_2vuy_buffer::Free() {
    if (_PixelData == nullptr) return false;
    // Borrowed pixels are only dropped; the row bytes are kept, while the size is zeroed and the
    // format and matrix go back to '2vuy' and BT.709.
    if (_OwnsPixelData) std::free(_PixelData);
    _PixelData = nullptr;
    _PixelDataSize = 0;
    _OwnsPixelData = false;
    _Width = 0;
    _Height = 0;
    _PixelFormat = k2vuyPixelFormat;
    _Matrix = kQTMatrix_ITU_R_709_2;
    return true;
}

bool Q_2vuy_buffer::FillYUV(uint8_t y, uint8_t cb, uint8_t cr) {
    if (!HasPixelRows()) return false;
    const PairOrder order = OrderOf(_PixelFormat);
    uint8_t pair[4];
    // The pair is built once in the buffer's own order and then copied; with an odd width, the
    // last pixel of each row is not written.
    pair[order.cb] = cb;
    pair[order.y0] = y;
    pair[order.cr] = cr;
    pair[order.y1] = y;
    for (long row = 0; row < _Height; ++row) {
        uint8_t *dst = _PixelData + row * _RowBytes;
        for (int i = 0; i < _Width / 2; ++i) std::memcpy(dst + i * 4, pair, 4);
    }
    return true;
}

bool Q_2vuy_buffer::ConstructGWorldAlias(QGWorld &world) const {
    // Disposed first, so the world is empty on every false return.
    world.Dispose();
    if (!HasPixelRows() || !Is422()) return false;
    QImageDescription description;
    if (!GetImageDescription(description)) return false;
    // An alias: the world works on this buffer's pixels, which must outlive it.
    return world.ConstructAlias(_PixelData, description.GetHandle());
}

bool Q_2vuy_buffer::CopyFrom(const Q_2vuy_buffer &src) {
    if (!HasPixelRows() || !src.HasPixelRows() || !SameSize(src)) return false;
    const size_t rowLength = size_t(_Width) * 2;
    if (_PixelFormat == src._PixelFormat) {
        // Same pixels and stride: there is nothing to copy.
        if (_PixelData == src._PixelData && _RowBytes == src._RowBytes) return true;
        for (long row = 0; row < _Height; ++row)
            std::memmove(_PixelData + row * _RowBytes, src._PixelData + row * src._RowBytes, rowLength);
        return true;
    }
    // The only conversion between orders is 'yuvs' into '2vuy'; any other pair of formats is
    // refused.
    if (_PixelFormat != k2vuyPixelFormat || src._PixelFormat != kYUVSPixelFormat) return false;
    for (long row = 0; row < _Height; ++row) {
        const uint8_t *s = src._PixelData + row * src._RowBytes;
        uint8_t *d = _PixelData + row * _RowBytes;
        for (int i = 0; i < _Width / 2; ++i, s += 4, d += 4) {
            const uint8_t y0 = s[0], cb = s[1], y1 = s[2], cr = s[3];
            d[0] = cb;
            d[1] = y0;
            d[2] = cr;
            d[3] = y1;
        }
    }
    return true;
}

bool Q_2vuy_buffer::CopyFromWithLUT(const Q_2vuy_buffer &src, const uint16_t (&table)[256]) {
    if (!HasPixelRows() || _PixelFormat != k2vuyPixelFormat) return false;
    if (!src.HasPixelRows() || !src.Is422() || !SameSize(src)) return false;
    const PairOrder order = OrderOf(src._PixelFormat);
    for (long row = 0; row < _Height; ++row) {
        const uint8_t *s = src._PixelData + row * src._RowBytes;
        uint8_t *d = _PixelData + row * _RowBytes;
        for (int i = 0; i < _Width / 2; ++i, s += 4, d += 4) {
            const uint8_t cb = s[order.cb], y0 = s[order.y0], cr = s[order.cr], y1 = s[order.y1];
            d[0] = cb;
            // The destination was checked to be '2vuy', so the source is reordered into Cb Y0 Cr
            // Y1 whatever its order.
            d[1] = uint8_t(table[y0]);
            d[2] = cr;
            d[3] = uint8_t(table[y1]);
        }
    }
    return true;
}

bool Q_2vuy_buffer::CopyFromWithLUTAndHistogram(const Q_2vuy_buffer &src, const uint16_t (&table)[256],
                                                LumaHistogram &record) {
    if (!HasPixelRows() || _PixelFormat != k2vuyPixelFormat) return false;
    if (!src.HasPixelRows() || !src.Is422() || !SameSize(src)) return false;
    // Each luma's output for this frame, from the previous frame's record.
    uint8_t mapped[256];
    // Equalisation comes before the table: luma 40 becomes table[record.Equalised(40)]. The map is
    // built once per frame, so the row loop does one byte look-up per sample.
    for (int y = 0; y < 256; ++y) mapped[y] = uint8_t(table[record.Equalised(y)]);
    uint32_t counts[LumaHistogram::kBins] = {};
    uint32_t count = 0;
    const PairOrder order = OrderOf(src._PixelFormat);
    for (long row = 0; row < _Height; ++row) {
        const uint8_t *s = src._PixelData + row * src._RowBytes;
        uint8_t *d = _PixelData + row * _RowBytes;
        for (int i = 0; i < _Width / 2; ++i, s += 4, d += 4) {
            const uint8_t cb = s[order.cb], y0 = s[order.y0], cr = s[order.cr], y1 = s[order.y1];
            // Counted from the source luma before any mapping, so the record equalises unadjusted
            // luma.
            ++counts[LumaHistogram::BinOf(y0)];
            ++counts[LumaHistogram::BinOf(y1)];
            d[0] = cb;
            d[1] = mapped[y0];
            d[2] = cr;
            d[3] = mapped[y1];
        }
        // Two samples per pair: a 640 x 480 frame adds 640 per row, 307200 in all.
        count += uint32_t(_Width / 2) * 2;
    }
    // The record made here is used only by the next call, so each frame is mapped by its
    // predecessor's histogram; with an all-zero record, every luma becomes the table entry for
    // kFirstValue.
    record.Equalise(counts, count);
    return true;
}

// Writes width / 2 pairs, reading 8 ARGB bytes and writing 4 '2vuy' bytes per pair; the caller
// must supply rows that long.
void Q_2vuy_buffer::ConvertARGBRowTo2vuy(const uint8_t *src, uint8_t *dst, int width, UInt16 matrix) {
    const Weights weights = WeightsOf(matrix);  // a local copy: the byte writes below cannot alias it
    for (int pair = 0; pair < width / 2; ++pair, src += 8, dst += 4) {
        const Pair422 p = ConvertPair(src, weights);
        dst[0] = uint8_t(p.cb);
        dst[1] = uint8_t(p.y0);
        dst[2] = uint8_t(p.cr);
        dst[3] = uint8_t(p.y1);
    }
}

void Q_2vuy_buffer::BlendARGBRowInto2vuy(const uint8_t *src, uint8_t *dst, int width, float opacity,
                                         UInt16 matrix) {
    const Weights weights = WeightsOf(matrix);  // a local copy: the byte writes below cannot alias it
    const float o = UnitValue(opacity);
    for (int pair = 0; pair < width / 2; ++pair, src += 8, dst += 4) {
        const Pair422 p = ConvertPair(src, weights);
        // Each pixel's alpha, scaled by the opacity, is its own luma weight, and chroma uses the
        // mean. Example: alphas 255 and 0 at opacity 1 give m = 0.5, so half new chroma.
        const float a0 = float(src[0]) / 255.0f * o;
        const float a1 = float(src[4]) / 255.0f * o;
        const float m = ((1.0f - a0) + (1.0f - a1)) / 2.0f;
        dst[0] = uint8_t(int(float(dst[0]) * m + float(p.cb) * (1.0f - m)));
        dst[1] = Mix(dst[1], p.y0, a0);
        dst[2] = uint8_t(int(float(dst[2]) * m + float(p.cr) * (1.0f - m)));
        dst[3] = Mix(dst[3], p.y1, a1);
    }
}

void Q_2vuy_buffer::BlendRowsByMask(uint8_t *dst, const uint8_t *a, const uint8_t *b, int width, float strength,
                                    const uint8_t *mask) {
    // Both rows are read in '2vuy' order.
    BlendRows(dst, a, k2vuyOrder, b, k2vuyOrder, width, strength, mask);
}

void Q_2vuy_buffer::ARGBRowInto2vuy(const uint8_t *src, uint8_t *dst, int width, bool blend) const {
    // At full opacity, only each pixel's ARGB alpha decides how much of it replaces the frame.
    if (blend)
        BlendARGBRowInto2vuy(src, dst, width, 1.0f, _Matrix);
    else
        ConvertARGBRowTo2vuy(src, dst, width, _Matrix);
}

bool Q_2vuy_buffer::CopyFromBitmapContext(const CoreGraphics::BitmapContext &bitmap, bool blend) {
    if (!bitmap.IsConstructed() || bitmap.mImageType != CoreGraphics::kBitmapType_ARGB32) return false;
    if (!HasPixelRows() || _PixelFormat != k2vuyPixelFormat) return false;
    const long bitmapHeight = long(bitmap.mImageHeight);
    const long bitmapWidth = long(bitmap.mImageWidth);
    if (uint64_t(bitmap.mImageRowBytes) < uint64_t(bitmapWidth) * 4 ||
        uint64_t(bitmap.mImageRowBytes) * uint64_t(bitmapHeight) > bitmap.mImageDataSize)
        return false;
    // A narrower bitmap has nothing for the frame's pixels beyond its own width.
    const int width = int(bitmapWidth < _Width ? bitmapWidth : _Width);
    // Rows are aligned at the bottom. A bitmap 10 rows taller than the frame skips its first 10
    // rows; one 10 rows shorter leaves the frame's top 10 rows as they were.
    const long offset = bitmapHeight - _Height;
    bitmap.WillAccessPixels();
    for (long row = 0; row < _Height; ++row) {
        const long bitmapRow = row + offset;
        if (bitmapRow < 0 || bitmapRow >= bitmapHeight) continue;
        const uint8_t *src = bitmap.mImageDataBytes + bitmapRow * long(bitmap.mImageRowBytes);
        uint8_t *dst = _PixelData + row * _RowBytes;
        ARGBRowInto2vuy(src, dst, width, blend);
    }
    return true;
}

bool Q_2vuy_buffer::CopyFromGWorld(const QGWorld &world, bool blend) {
    if (!world.IsConstructed()) return false;
    if (!HasPixelRows() || _PixelFormat != k2vuyPixelFormat) return false;
    const PixMapHandle pixmap = world.GetPixMap();
    if (pixmap == nullptr || *pixmap == nullptr || QPixMap_GetPixelFormat(pixmap) != k32ARGBPixelFormat) return false;
    const Rect bounds = (**pixmap).bounds;
    // Unlike a bitmap, a world must match the frame's size exactly.
    if (long(bounds.right) - bounds.left != _Width || long(bounds.bottom) - bounds.top != _Height) return false;
    const uint8_t *base = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pixmap));
    const long rowBytes = GetPixRowBytes(pixmap);
    if (base == nullptr || rowBytes < long(_Width) * 4) return false;
    for (long row = 0; row < _Height; ++row) {
        const uint8_t *src = base + row * rowBytes;
        uint8_t *dst = _PixelData + row * _RowBytes;
        ARGBRowInto2vuy(src, dst, _Width, blend);
    }
    return true;
}

bool Q_2vuy_buffer::BlendFrames(const Q_2vuy_buffer &a, const Q_2vuy_buffer &b,
                                const CoreGraphics::MaskContext &mask, float strength) {
    if (!HasPixelRows() || _PixelFormat != k2vuyPixelFormat) return false;
    if (!a.HasPixelRows() || !a.Is422() || !SameSize(a)) return false;
    if (!b.HasPixelRows() || !b.Is422() || !SameSize(b)) return false;
    // The mask must be 8-bit grey, one byte per frame pixel, with all its rows inside its data.
    if (!mask.IsConstructed() || mask.mImageType != CoreGraphics::kBitmapType_Gray8 ||
        mask.mImageWidth != UInt32(_Width) || mask.mImageHeight != UInt32(_Height) ||
        uint64_t(mask.mImageRowBytes) * mask.mImageHeight > mask.mImageDataSize)
        return false;
    const PairOrder orderA = OrderOf(a._PixelFormat), orderB = OrderOf(b._PixelFormat);
    mask.WillAccessPixels();
    for (long row = 0; row < _Height; ++row)
        BlendRows(_PixelData + row * _RowBytes, a._PixelData + row * a._RowBytes, orderA,
                  b._PixelData + row * b._RowBytes, orderB, _Width, strength,
                  mask.mImageDataBytes + row * long(mask.mImageRowBytes));
    return true;
}

bool Q_2vuy_buffer::ComposeSideBySide(const Q_2vuy_buffer &a, const Q_2vuy_buffer &b, long firstRow) {
    if (!HasPixelRows() || _PixelFormat != k2vuyPixelFormat || _Height < 2) return false;
    if (!a.HasPixelRows() || !a.Is422() || !SameSize(a)) return false;
    if (!b.HasPixelRows() || !b.Is422() || !SameSize(b)) return false;
    // The band is half the frame's height, and each source fills half its width: a 640 x 480 frame
    // gets 240 rows, each of 160 pairs from a and then 160 from b.
    const long bandRows = _Height / 2;
    const long halfPairs = (_Width / 2) / 2;
    const PairOrder orderA = OrderOf(a._PixelFormat), orderB = OrderOf(b._PixelFormat);
    for (long j = 0; j < bandRows; ++j) {
        // Rows of the band outside the frame are skipped (firstRow may be anything).
        if (firstRow < -j || firstRow >= _Height - j) continue;
        // Source rows 2j and 2j + 1 of a and b become frame row firstRow + j; the frame's rows
        // outside the band keep their pixels.
        uint8_t *dst = _PixelData + (firstRow + j) * _RowBytes;
        const long row0 = 2 * j, row1 = 2 * j + 1;
        ReduceRows(dst, a._PixelData + row0 * a._RowBytes, a._PixelData + row1 * a._RowBytes, orderA, halfPairs);
        // b's half starts halfPairs pairs, 4 bytes each, into the row.
        ReduceRows(dst + halfPairs * 4, b._PixelData + row0 * b._RowBytes, b._PixelData + row1 * b._RowBytes, orderB,
                   halfPairs);
    }
    return true;
}
