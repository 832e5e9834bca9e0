/*
 * Implements frame descriptions, views onto frame memory, frames that own their memory, and
 * routines that copy, flip, byte-swap and bilinearly scale pixels between frames. Format measures
 * a frame: its pixel size, its canonical row, and whether height times row bytes fits in 32 bits.
 * Data points at bytes it does not own and checks that they cover that layout. Base adds a mutex
 * whose lock calls do nothing unless it was created, and Memory allocates its own bytes. Copy
 * routines pass each frame through CheckFrame, which logs and refuses bad frames, before taking
 * row pointers. BGRA_CopyOrResizeFrameSurface picks an exact row copy, a bottom-up byte swap, or a
 * swap into a caller's Memory followed by ScaleBilinear.
 */
#include <VDig/FrameBuffer/UVideoFrameBuffer.h>

#include <CoreX/CoreMachDebugLog.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace UVideoFrameBuffer {

namespace {

constexpr const char *kLogName = "libUVideoFrameBuffer";

// One line under the log name; `what` names the refused frame.
void Refuse(const char *routine, const char *what, const Format &format) {
    __CFRequiredLogPrintf(kLogName, "%s: %s frame refused (%d x %d, format %s, row bytes %d)", routine, what,
                          int(format.mPixelWidth), int(format.mPixelHeight),
                          Format::stringFromPixelFormat(format.mPixelFormat).c_str(), int(format.mPixelRowBytes));
}

// Whether `frame` may be read or written; refuses it with a line when not.
bool CheckFrame(const char *routine, const char *what, const Data &frame) {
    if (frame.HasValidFrameData()) return true;
    Refuse(routine, what, frame.mFrameBufferFormat);
    return false;
}

// Both frames are checked before the results are combined, so a call with two bad frames logs a
// line for each rather than stopping at the source.
bool CheckFrames(const char *routine, const Data &dst, const Data &src) {
    const bool source = CheckFrame(routine, "source", src);
    const bool destination = CheckFrame(routine, "destination", dst);
    return source && destination;
}

// Bytes per pixel as the frame lays them out in memory (row bytes / width).
SInt32 StoredPixelBytes(const Format &format) {
    // Integer division: a 10-pixel row of 48 bytes gives 4, as does a row of 40. A width of 0
    // gives 0 rather than dividing by zero.
    return format.mPixelWidth > 0 ? format.mPixelRowBytes / format.mPixelWidth : 0;
}

// Canonical bytes of a row of a frame known to be valid.
std::size_t RowLength(const Format &format) {
    // Only the pixel bytes of a row, without padding, so copies that use it leave the padding
    // after each row untouched.
    return std::size_t(Format::GetCanonicalPixelFormatRowBytes(format.mPixelFormat, format.mPixelWidth));
}

// B G R A -> A R G B for `pixels` four-byte pixels.
void ReversePixels(UInt8 *dst, const UInt8 *src, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, dst += 4, src += 4) {
        // All four bytes are read before any is written, so dst may equal src. Bytes 10 20 30 40
        // become 40 30 20 10.
        const UInt8 b = src[0], g = src[1], r = src[2], a = src[3];
        dst[0] = a;
        dst[1] = r;
        dst[2] = g;
        dst[3] = b;
    }
}

bool SameGeometry(const Format &a, const Format &b) {
    // Pixel format is not compared; callers that need it test it separately.
    return a.mPixelWidth == b.mPixelWidth && a.mPixelHeight == b.mPixelHeight && a.mPixelRowBytes == b.mPixelRowBytes;
}

// Frames whose pixels are four bytes (or '2vuy' pixel pairs), as the scaler takes them.
bool HasFourBytePixels(const Format &format) {
    return format.mPixelFormat == kPixelFormat_2vuy || Format::PixelSizeBytesFromPixelFormat(format.mPixelFormat) == 4;
}

// Bilinear scaling of four-byte pixels, sample centres aligned. Weights are fixed-point
// (11 bits), the column positions and weights worked out once per call.
void ScaleBilinear(const ImageBuffer &dst, const ImageBuffer &src) {
    // With 11 bits kOne is 2048; a weight w in 0..2048 gives the second sample the share w/2048 of
    // the result.
    constexpr int kBits = 11;
    constexpr UInt32 kOne = 1u << kBits;
    // Source pixels per destination pixel: 4 source columns into 2 gives sx = 2. The only caller
    // passes widths and heights of at least 1, which the divisions and the clamps to width - 1
    // rely on.
    const double sx = double(src.width) / double(dst.width);
    const double sy = double(src.height) / double(dst.height);
    struct Column {
        std::size_t x0, x1;
        UInt32 w;
    };
    std::vector<Column> columns(dst.width);
    for (std::size_t x = 0; x < dst.width; ++x) {
        // Centre alignment: for sx = 2, x = 0 gives fx = 0.5 (x0 0, x1 1, w 1024) and x = 1 gives
        // 2.5 (x0 2, x1 3, w 1024). Clamping keeps edge pixels from reading before column 0 or
        // after the last.
        double fx = (double(x) + 0.5) * sx - 0.5;
        fx = std::clamp(fx, 0.0, double(src.width - 1));
        const std::size_t x0 = std::size_t(fx);
        // x0 and x1 are stored as byte offsets (pixel index x 4), so the inner loop only adds k.
        // At the right edge x1 repeats x0.
        columns[x] = {x0 * 4, std::min(x0 + 1, src.width - 1) * 4, UInt32(std::lround((fx - double(x0)) * kOne))};
    }
    // Each source row is scaled across once (into one of two row caches), then every
    // destination row is a vertical blend of two cached rows.
    const std::size_t values = dst.width * 4;
    // Each cached value is a byte times at most 2048, so at most 255 x 2048 = 522240, kept
    // unshifted until the vertical pass.
    std::vector<UInt32> cache[2] = {std::vector<UInt32>(values), std::vector<UInt32>(values)};
    // SIZE_MAX marks a slot that holds no row yet; no real row number equals it.
    std::size_t cached[2] = {SIZE_MAX, SIZE_MAX};
    const auto across = [&](std::size_t sourceRow, UInt32 *row) {
        const UInt8 *in = static_cast<const UInt8 *>(src.data) + sourceRow * src.rowBytes;
        for (std::size_t x = 0; x < dst.width; ++x, row += 4) {
            const Column &c = columns[x];
            for (int k = 0; k < 4; ++k) row[k] = in[c.x0 + k] * (kOne - c.w) + in[c.x1 + k] * c.w;
        }
    };
    // The cached row of that number, made in the slot that does not hold `keep`.
    const auto row = [&](std::size_t sourceRow, std::size_t keep) -> const UInt32 * {
        for (int i = 0; i < 2; ++i)
            if (cached[i] == sourceRow) return cache[i].data();
        // When the row is missing, the slot holding `keep` is spared, so loading the bottom row
        // never evicts the top row just returned. With keep = SIZE_MAX and slot 0 still empty,
        // slot 1 is filled first.
        const int slot = cached[0] == keep ? 1 : 0;
        across(sourceRow, cache[slot].data());
        cached[slot] = sourceRow;
        return cache[slot].data();
    };
    // When upscaling, neighbouring destination rows share y0 and y1, so both come from the cache
    // and each source row is scaled across once. When downscaling, rows between the samples are
    // never scaled.
    for (std::size_t y = 0; y < dst.height; ++y) {
        // Same centring as the columns. Growing 2 rows to 4, y = 0 gives fy = -0.25, clamped to 0,
        // so the top row is copied unblended.
        double fy = (double(y) + 0.5) * sy - 0.5;
        fy = std::clamp(fy, 0.0, double(src.height - 1));
        const std::size_t y0 = std::size_t(fy);
        const std::size_t y1 = std::min(y0 + 1, src.height - 1);
        const UInt32 wy = UInt32(std::lround((fy - double(y0)) * kOne));
        const UInt32 *top = row(y0, SIZE_MAX);
        // Passing y0 as `keep` stops this load from overwriting top.
        const UInt32 *bottom = row(y1, y0);
        UInt8 *out = static_cast<UInt8 *>(dst.data) + y * dst.rowBytes;
        const UInt32 wt = kOne - wy;
        // Each product is at most 522240 x 2048, so the sum plus the rounding half (2^21) stays
        // under 2^32. The shift by 22 removes both 11-bit scales at once.
        for (std::size_t i = 0; i < values; ++i)
            out[i] = UInt8((top[i] * wt + bottom[i] * wy + (1u << (2 * kBits - 1))) >> (2 * kBits));
    }
}

}  // namespace

// ---- Format ---------------------------------------------------------------------------------

Format::Format(SInt32 width, SInt32 height, tag_pixel_format_t pixelFormat, SInt32 rowBytes)
    : mPixelWidth(width), mPixelHeight(height), mPixelFormat(pixelFormat), mPixelRowBytes(rowBytes) {
    // Example: 640-wide 'BGRA' with row bytes 0 becomes 2560. A zero width or height, or a format
    // of 0 or 'none', keeps row bytes 0.
    if (rowBytes == 0 && width != 0 && height != 0 && pixelFormat != 0 && pixelFormat != kPixelFormat_None)
        mPixelRowBytes = GetCanonicalPixelFormatRowBytes(pixelFormat, width);
}

void Format::Empty() {
    mPixelWidth = 0;
    mPixelHeight = 0;
    mPixelFormat = kPixelFormat_None;
    mPixelRowBytes = 0;
}

SInt32 Format::PixelSizeBytesFromPixelFormat(tag_pixel_format_t pixelFormat) {
    switch (pixelFormat) {
    case kPixelFormat_2VUY:
    case kPixelFormat_8888:
    case kPixelFormat_ARGB:
    case kPixelFormat_BGRA:
    case kPixelFormat_raw: return 4;
    case kPixelFormat_2vuy: return 2;
    case kPixelFormat_DATA: return 1;
    default: return 0;
    }
}

SInt32 Format::GetCanonicalPixelFormatRowBytes(tag_pixel_format_t pixelFormat, SInt32 width) {
    // The product is widened to 64 bits so a huge width cannot overflow. A negative width counts
    // as 0, and a product above INT32_MAX returns 0, which HasValidFrameLayout treats as invalid.
    const SInt64 rowBytes = SInt64(std::max<SInt32>(width, 0)) * PixelSizeBytesFromPixelFormat(pixelFormat);
    return rowBytes <= INT32_MAX ? SInt32(rowBytes) : 0;
}

bool Format::HasValidFormat() const {
    return mPixelWidth > 0 && mPixelHeight > 0 && PixelSizeBytesFromPixelFormat(mPixelFormat) != 0;
}

bool Format::HasValidFrameLayout() const {
    if (!HasValidFormat()) return false;
    const SInt32 row = GetCanonicalPixelFormatRowBytes(mPixelFormat, mPixelWidth);
    // row > 0 also rejects formats of unknown size. The height x row bytes limit keeps the 32-bit
    // multiply in FrameSizeBytes from overflowing. Row bytes may exceed the canonical row, leaving
    // padding.
    return row > 0 && mPixelRowBytes >= row && SInt64(mPixelRowBytes) * mPixelHeight <= INT32_MAX;
}

SInt32 Format::FrameSizeBytes() const { return HasValidFrameLayout() ? mPixelRowBytes * mPixelHeight : 0; }

bool Format::HasSameFrameAspectRatio(const Format &other) const {
    if (mPixelHeight == 0 || other.mPixelHeight == 0) return false;
    // Rounded to thousandths: 1920 x 1080 and 1280 x 720 both give 1778 and match. A zero height
    // on either side never matches.
    const auto ratio = [](const Format &f) { return SInt64(double(f.mPixelWidth) / f.mPixelHeight * 1000.0 + 0.5); };
    return ratio(*this) == ratio(other);
}

std::string Format::stringFromPixelFormat(tag_pixel_format_t pixelFormat) {
    char sBuffer[32];
    // Non-printable bytes show as '?', while the hex after them still gives the exact code. The
    // longest text is 17 characters, well inside the 32-byte buffer.
    const auto printable = [](unsigned value) { return value >= 0x20 && value < 0x7F ? char(value) : '?'; };
    std::snprintf(sBuffer, sizeof sBuffer, "'%c%c%c%c' (%08x)", printable(pixelFormat >> 24),
                  printable((pixelFormat >> 16) & 0xFF), printable((pixelFormat >> 8) & 0xFF),
                  printable(pixelFormat & 0xFF), unsigned(pixelFormat));
    return sBuffer;
}

void Format::DebugDump(const char *prefix) const {
    // A null prefix prints as nothing rather than being handed to the formatter.
    const char *p = prefix != nullptr ? prefix : "";
    __CFRequiredLogPrintf(kLogName, "\n%s.mPixelFormat=%s\n%s.mPixelWidth=(%dx%d)\n%s.mPixelRowBytes=%04x\n", p,
                          stringFromPixelFormat(mPixelFormat).c_str(), p, int(mPixelWidth), int(mPixelHeight), p,
                          unsigned(mPixelRowBytes));
}

// ---- Data -----------------------------------------------------------------------------------

Data::Data() : mFrameBufferData(nullptr), mFrameBufferDataSizeBytes(0) {}

// Data owns no bytes, so destruction only forgets the pointer and the format.
Data::~Data() { DestructData(); }

bool Data::ConstructData(const Format &format, void *data, SInt32 dataSizeBytes) {
    // The format and pointer are stored even when the result is false, so a failed call still
    // replaces the frame's previous contents.
    mFrameBufferFormat.SetFrameBufferFormat(format);
    mFrameBufferData = data;
    mFrameBufferDataSizeBytes = dataSizeBytes;
    // Only a pointer and a nonzero size are tested here; the layout is left to HasValidFrameData.
    return data != nullptr && dataSizeBytes != 0;
}

void Data::DestructData() {
    mFrameBufferData = nullptr;
    mFrameBufferDataSizeBytes = 0;
    mFrameBufferFormat.SetFrameBufferFormatNone();
}

bool Data::HasValidFrameData() const {
    // IsEmpty also refuses a negative size.
    if (IsEmpty() || !mFrameBufferFormat.HasValidFrameLayout()) return false;
    // The last row needs only its canonical bytes.
    const SInt64 needed = SInt64(mFrameBufferFormat.mPixelRowBytes) * (mFrameBufferFormat.mPixelHeight - 1) +
                          RowLength(mFrameBufferFormat);
    // Example: 10 'BGRA' pixels wide, row bytes 48, height 3 needs 48 x 2 + 40 = 136 bytes. The
    // last row's padding need not exist, which region views rely on.
    return mFrameBufferDataSizeBytes >= needed;
}

UInt8 *Data::GetPixelScanline(SInt32 y) const {
    // The size_t product keeps y x row bytes from overflowing 32 bits.
    if (y < 0 || y >= mFrameBufferFormat.mPixelHeight || !HasValidFrameData()) return nullptr;
    return static_cast<UInt8 *>(mFrameBufferData) + std::size_t(y) * std::size_t(mFrameBufferFormat.mPixelRowBytes);
}

UInt8 *Data::CGGetPixelScanline(SInt32 y) const {
    if (y < 0 || y >= mFrameBufferFormat.mPixelHeight) return nullptr;
    // y = 0 gives row height - 1, and y = height - 1 gives row 0. GetPixelScanline then checks
    // validity.
    return GetPixelScanline(mFrameBufferFormat.mPixelHeight - 1 - y);
}

UInt8 *Data::GetPixelAtPoint(SInt32 x, SInt32 y) const {
    // y is range-checked inside GetPixelScanline.
    if (x < 0 || x >= mFrameBufferFormat.mPixelWidth) return nullptr;
    UInt8 *row = GetPixelScanline(y);
    // The pixel size of the format, not row bytes / width: a region view keeps its source's
    // row bytes, and padded rows would put pixels in the padding.
    const SInt32 pixelBytes = Format::PixelSizeBytesFromPixelFormat(mFrameBufferFormat.mPixelFormat);
    return row != nullptr ? row + std::size_t(x) * std::size_t(pixelBytes) : nullptr;
}

bool Data::ErasePixelDataWithValue(UInt8 value) {
    if (IsEmpty()) return false;
    // Every byte of the buffer is filled, padding included, and the layout is not checked.
    std::memset(mFrameBufferData, value, std::size_t(mFrameBufferDataSizeBytes));
    return true;
}

CGRect Data::GetFrameBufferRectWithAspectRatio(double ratio) const {
    const SInt32 width = mFrameBufferFormat.mPixelWidth;
    const SInt32 height = mFrameBufferFormat.mPixelHeight;
    // An exact double comparison. Otherwise 1920 x 1080 with ratio 4/3 gives width 1440 and x =
    // (1920 - 1440) >> 1 = 240. A zero height returns the frame as it is.
    if (height == 0 || double(width) / double(height) == ratio) return CGRectMake(0, 0, width, height);
    const double wanted = ratio * double(height);
    // A non-finite or out-of-range product gives width 0, which ConstructWithBufferRegion refuses.
    // A width above the frame's gives a negative x, which it also refuses.
    const SInt32 regionWidth = std::isfinite(wanted) && std::fabs(wanted) < INT32_MAX ? SInt32(wanted) : 0;
    return CGRectMake((width - regionWidth) >> 1, 0, regionWidth, height);
}

bool Data::ConstructWithBufferRegion(const Data &source, CGRect rect) {
    if (!CheckFrame("ConstructWithBufferRegion", "source", source)) return false;
    const Format &format = source.mFrameBufferFormat;
    // Tested in doubles before any conversion, so fractional edges pass as long as the rectangle
    // stays inside.
    if (!(rect.origin.x >= 0 && rect.origin.y >= 0 && rect.size.width > 0 && rect.size.height > 0 &&
          rect.origin.x + rect.size.width <= format.mPixelWidth &&
          rect.origin.y + rect.size.height <= format.mPixelHeight)) {
        __CFRequiredLogPrintf(kLogName, "ConstructWithBufferRegion: region (%g, %g, %g x %g) is not inside the %d x %d frame",
                              rect.origin.x, rect.origin.y, rect.size.width, rect.size.height,
                              int(format.mPixelWidth), int(format.mPixelHeight));
        return false;
    }
    const SInt32 x = SInt32(rect.origin.x), y = SInt32(rect.origin.y);
    const SInt32 width = SInt32(rect.size.width), height = SInt32(rect.size.height);
    // Truncation can still leave a size of 0, for example from a width of 0.5.
    if (width <= 0 || height <= 0) return false;
    // The region keeps the source's row bytes, so stepping one row moves to the same columns of
    // the next source row.
    const Format region(width, height, format.mPixelFormat, format.mPixelRowBytes);
    UInt8 *origin = source.GetPixelAtPoint(x, y);
    // height x row bytes, but never past the end of the source's bytes: a region that does
    // not start at the left edge ends before its last full row would.
    const SInt64 left = source.mFrameBufferDataSizeBytes - (origin - static_cast<UInt8 *>(source.mFrameBufferData));
    // Example: a 10 x 3 'BGRA' source of 120 bytes (row 40) and region (2, 1, 8 x 2). The origin
    // offset is 48, leaving 72 bytes, so 2 x 40 = 80 is capped to 72. That is exactly the 40 + 32
    // that HasValidFrameData needs.
    const SInt32 size = SInt32(std::min<SInt64>(SInt64(height) * format.mPixelRowBytes, left));
    // ConstructData stores the view even when the final check fails.
    return ConstructData(region, origin, size) && HasValidFrameData();
}

bool Data::ConstructWithBufferRegionHavingFrameAspectRatio(const Data &source, double ratio) {
    return ConstructWithBufferRegion(source, source.GetFrameBufferRectWithAspectRatio(ratio));
}

void Data::DebugDump(const char *prefix, bool withFormat) const {
    if (withFormat) mFrameBufferFormat.DebugDump(prefix);
    const char *p = prefix != nullptr ? prefix : "";
    __CFRequiredLogPrintf(kLogName, "\n%s.mFrameBufferDataSizeBytes=%d\n%s.mFrameBufferData=%08lx\n", p,
                          int(mFrameBufferDataSizeBytes), p, (unsigned long)(std::uintptr_t(mFrameBufferData)));
}

// ---- Base -----------------------------------------------------------------------------------

Base::Base() {
    // The mutex is zeroed before Create, and the flag records whether Create succeeded so the lock
    // calls can skip a mutex that does not exist.
    mFrameBufferMutex.ZeroContents();
    mFrameBufferMutexCreated = mFrameBufferMutex.Create();
}

Base::~Base() {
    // The flag is cleared after destruction so later lock calls skip the destroyed mutex.
    mFrameBufferMutex.Destroy();
    mFrameBufferMutex.ZeroContents();
    mFrameBufferMutexCreated = false;
}

void Base::LockFrameBuffer() {
    if (mFrameBufferMutexCreated) mFrameBufferMutex.Lock();
}

void Base::UnlockFrameBuffer() {
    if (mFrameBufferMutexCreated) mFrameBufferMutex.Unlock();
}

// Short-circuits: the mutex is not touched when it was not created.
bool Base::TryLockFrameBuffer() { return mFrameBufferMutexCreated && mFrameBufferMutex.TryLock(); }

// Base makes no frame itself; each overload reports failure.
bool Base::Construct(CGSize) { return false; }

bool Base::Construct(IOSurfaceRef) { return false; }

bool Base::Construct(const Format &) { return false; }

// ---- Memory ---------------------------------------------------------------------------------

Memory::~Memory() { FreeData(); }

void Memory::FreeData() {
    // Bytes are freed only with a nonzero size. DestructData then clears the pointer, so a second
    // call frees nothing.
    if (mFrameBufferData != nullptr && mFrameBufferDataSizeBytes != 0) std::free(mFrameBufferData);
    DestructData();
}

bool Memory::Construct(const Format &format) { return ConstructWithFormatAndMinimumDataSize(format, 0); }

bool Memory::ConstructWithFormatAndMinimumDataSize(const Format &format, SInt32 minimumDataSize) {
    // The old bytes go first, so a refused layout or failed allocation leaves the frame empty
    // rather than holding the old frame.
    FreeData();
    if (!format.HasValidFrameLayout()) {
        Refuse("Memory::Construct", "new", format);
        return false;
    }
    // The layout check guarantees FrameSizeBytes is above 0, so a minimum of 0 or less changes
    // nothing. For example, 640 x 480 'BGRA' allocates 1228800 bytes.
    const SInt32 size = std::max(format.FrameSizeBytes(), minimumDataSize);
    void *data = std::malloc(std::size_t(size));
    if (data == nullptr) return false;
    return ConstructData(format, data, size);
}

// ---- ImageBuffer ----------------------------------------------------------------------------

ImageBuffer::ImageBuffer(const Data &frame)
    : data(frame.mFrameBufferData),
      height(std::size_t(std::max<SInt32>(frame.mFrameBufferFormat.mPixelHeight, 0))),
      width(std::size_t(std::max<SInt32>(frame.mFrameBufferFormat.mPixelWidth, 0))),
      rowBytes(std::size_t(std::max<SInt32>(frame.mFrameBufferFormat.mPixelRowBytes, 0))) {
    // '2vuy' is counted in two-byte pixels, so halving makes each unit a four-byte pixel pair:
    // 1280 pixels wide becomes 640. Row bytes stay as they are, and an odd width is divided as an
    // integer.
    if (frame.mFrameBufferFormat.mPixelFormat == kPixelFormat_2vuy) width /= 2;
}

// ---- Copy routines --------------------------------------------------------------------------

bool XXXX_FrameHasCorrectFormatForCopying(const Data &dst, const Data &src) {
    return SameGeometry(dst.mFrameBufferFormat, src.mFrameBufferFormat);
}

bool BGRA_FrameHasCorrectFormatForCopying(const Data &dst, const Data &src) {
    return XXXX_FrameHasCorrectFormatForCopying(dst, src) &&
           dst.mFrameBufferFormat.mPixelFormat == src.mFrameBufferFormat.mPixelFormat;
}

bool BGRA_FrameHasCorrectFormatForCopyingOrResizing(const Data &src, const Data &dst) {
    // Argument order is source then destination. A destination of width 0 has 0 stored bytes per
    // pixel and cannot match a valid 'BGRA' source.
    return src.mFrameBufferFormat.mPixelFormat == kPixelFormat_BGRA &&
           StoredPixelBytes(src.mFrameBufferFormat) == StoredPixelBytes(dst.mFrameBufferFormat);
}

bool XXXX_CopySameBufferSizeBytes_XXXX(Data &dst, const Data &src) {
    // No layout check: only non-empty frames and a source byte count at least the destination's.
    if (dst.IsEmpty() || src.IsEmpty() || src.mFrameBufferDataSizeBytes < dst.mFrameBufferDataSizeBytes) return false;
    std::memcpy(dst.mFrameBufferData, src.mFrameBufferData, std::size_t(dst.mFrameBufferDataSizeBytes));
    return true;
}

bool XXXX_ExactCopySameSizeTo_XXXX(Data &dst, const Data &src) {
    if (!CheckFrames("XXXX_ExactCopySameSizeTo_XXXX", dst, src)) return false;
    if (!XXXX_FrameHasCorrectFormatForCopying(dst, src)) return false;
    const Format &format = dst.mFrameBufferFormat;
    // Only the canonical row is copied, so destination padding keeps its old bytes. Row pointers
    // are non-null because both frames passed the checks.
    const std::size_t row = RowLength(src.mFrameBufferFormat);
    for (SInt32 y = 0; y < format.mPixelHeight; ++y) std::memcpy(dst.GetPixelScanline(y), src.GetPixelScanline(y), row);
    return true;
}

bool XXXX_CopyOrBilinearResample_XXXX(Data &dst, Memory &scratch, const Data &src) {
    // Equal geometry and format take the row copy. Anything else, including equal geometry with
    // another format, goes to the scaler.
    if (BGRA_FrameHasCorrectFormatForCopying(dst, src)) return XXXX_ExactCopySameSizeTo_XXXX(dst, src);
    return XXXX_BilinearResample_XXXX_vImage(dst, scratch, src);
}

bool XXXX_BilinearResample_XXXX_vImage(Data &dst, Memory &, const Data &src) {
    if (!CheckFrames("XXXX_BilinearResample_XXXX_vImage", dst, src)) return false;
    // Each frame must hold four-byte pixels or '2vuy', whose pairs ImageBuffer counts as four-byte
    // units.
    if (!HasFourBytePixels(src.mFrameBufferFormat) || !HasFourBytePixels(dst.mFrameBufferFormat)) {
        // The log names the source's format when the source is the one refused, otherwise the
        // destination's.
        __CFRequiredLogPrintf(kLogName, "XXXX_BilinearResample_XXXX_vImage: frames of %s are not scaled",
                              Format::stringFromPixelFormat(HasFourBytePixels(src.mFrameBufferFormat)
                                                                ? dst.mFrameBufferFormat.mPixelFormat
                                                                : src.mFrameBufferFormat.mPixelFormat)
                                  .c_str());
        return false;
    }
    const ImageBuffer in(src), out(dst);
    if (in.width == 0 || out.width == 0) return false;  // a '2vuy' frame one pixel wide
    ScaleBilinear(out, in);
    return true;
}

bool XXXX_CopyMinimumPixelsRegion_XXXX(Data &dst, const Data &src) {
    if (!CheckFrames("XXXX_CopyMinimumPixelsRegion_XXXX", dst, src)) return false;
    const SInt32 height = std::min(dst.mFrameBufferFormat.mPixelHeight, src.mFrameBufferFormat.mPixelHeight);
    // Bytes, not pixels: a 640-wide 'BGRA' destination (2560) and an 800-wide '2vuy' source (1600)
    // copy 1600 bytes per row, with no format conversion.
    const std::size_t row = std::min(RowLength(dst.mFrameBufferFormat), RowLength(src.mFrameBufferFormat));
    for (SInt32 y = 0; y < height; ++y) std::memcpy(dst.GetPixelScanline(y), src.GetPixelScanline(y), row);
    return true;
}

namespace {

// Checks for the same-size swizzles: both frames valid, four-byte pixels, same width and height.
bool CheckSwizzle(const char *routine, const Data &dst, const Data &src) {
    if (!CheckFrames(routine, dst, src)) return false;
    const Format &s = src.mFrameBufferFormat, &d = dst.mFrameBufferFormat;
    // Pixel size 4 covers '2VUY', '8888', 'ARGB', 'BGRA' and 'raw '. Row bytes may differ, since
    // each row is addressed on its own.
    if (Format::PixelSizeBytesFromPixelFormat(s.mPixelFormat) != 4 ||
        Format::PixelSizeBytesFromPixelFormat(d.mPixelFormat) != 4 || s.mPixelWidth != d.mPixelWidth ||
        s.mPixelHeight != d.mPixelHeight) {
        __CFRequiredLogPrintf(kLogName, "%s: needs two frames of four-byte pixels of one size", routine);
        return false;
    }
    return true;
}

void SwizzleRows(Data &dst, const Data &src, bool flip, std::size_t pixels) {
    const SInt32 height = dst.mFrameBufferFormat.mPixelHeight;
    for (SInt32 y = 0; y < height; ++y)
        ReversePixels(dst.GetPixelScanline(y), flip ? src.CGGetPixelScanline(y) : src.GetPixelScanline(y), pixels);
}

}  // namespace

bool BGRA_InvertedCopySwizzleSameSizeTo_ARGB_Scalar(Data &dst, const Data &src) {
    if (!CheckSwizzle("BGRA_InvertedCopySwizzleSameSizeTo_ARGB_Scalar", dst, src)) return false;
    // Four pixels at a time, then the remainder of the row.
    const std::size_t width = std::size_t(dst.mFrameBufferFormat.mPixelWidth);
    // Example: width 10 gives 8 blocked pixels, so the first call converts 8 and the second the
    // remaining 2. A width under 4 leaves all pixels to the second call.
    const std::size_t blocks = width / 4 * 4;
    const SInt32 height = dst.mFrameBufferFormat.mPixelHeight;
    for (SInt32 y = 0; y < height; ++y) {
        UInt8 *out = dst.GetPixelScanline(y);
        // Source rows are read bottom-up.
        const UInt8 *in = src.CGGetPixelScanline(y);
        ReversePixels(out, in, blocks);
        ReversePixels(out + blocks * 4, in + blocks * 4, width - blocks);
    }
    return true;
}

bool BGRA_InvertedCopySwizzleSameSizeTo_ARGB_vImage(Data &dst, const Data &src) {
    if (!CheckSwizzle("BGRA_InvertedCopySwizzleSameSizeTo_ARGB_vImage", dst, src)) return false;
    SwizzleRows(dst, src, true, std::size_t(dst.mFrameBufferFormat.mPixelWidth));
    return true;
}

bool BGRA_CopySwizzleSameSizeTo_ARGB_vImage(Data &dst, const Data &src) {
    if (!CheckSwizzle("BGRA_CopySwizzleSameSizeTo_ARGB_vImage", dst, src)) return false;
    SwizzleRows(dst, src, false, std::size_t(dst.mFrameBufferFormat.mPixelWidth));
    return true;
}

bool BGRA_InvertedResizeSwizzleTo_ARGB_vImage(Data &dst, Memory &scratch, const Data &src, Memory &sourceMemory) {
    if (!CheckFrames("BGRA_InvertedResizeSwizzleTo_ARGB_vImage", dst, src)) return false;
    if (!BGRA_FrameHasCorrectFormatForCopyingOrResizing(src, dst)) return false;
    const Format &s = src.mFrameBufferFormat;
    // Row bytes 0 makes the intermediate canonical. It takes the destination's pixel format, which
    // CheckSwizzle then requires to be four bytes per pixel.
    const Format flipped(s.mPixelWidth, s.mPixelHeight, dst.mFrameBufferFormat.mPixelFormat, 0);
    // Construct frees sourceMemory's old bytes first, so the same Memory can be passed on each
    // call.
    if (!sourceMemory.Construct(flipped)) return false;
    // Flipped and swizzled at the source's size, then scaled to the destination.
    if (!BGRA_InvertedCopySwizzleSameSizeTo_ARGB_vImage(sourceMemory, src)) return false;
    return XXXX_BilinearResample_XXXX_vImage(dst, scratch, sourceMemory);
}

bool BGRA_CopyOrResizeFrameSurface(Data &dst, Memory &scratch, const Data &src, Memory &sourceMemory) {
    // For a 'BGRA' source of the same stored pixel size, equal geometry and format go straight to
    // the flipped swizzle, anything else through the intermediate and the scaler. At equal sizes
    // the scale factor is 1 and every weight is 0, so the scaler copies.
    if (BGRA_FrameHasCorrectFormatForCopyingOrResizing(src, dst)) {
        if (BGRA_FrameHasCorrectFormatForCopying(dst, src)) return BGRA_InvertedCopySwizzleSameSizeTo_ARGB_vImage(dst, src);
        return BGRA_InvertedResizeSwizzleTo_ARGB_vImage(dst, scratch, src, sourceMemory);
    }
    // Other sources get the plain row copy, which refuses any difference in width, height or row
    // bytes.
    return XXXX_ExactCopySameSizeTo_XXXX(dst, src);
}

}  // namespace UVideoFrameBuffer
