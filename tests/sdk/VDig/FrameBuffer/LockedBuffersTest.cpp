// Frames viewing locked IOSurfaces and pixel buffers: every format the frame library holds,
// its bytes seen and copied exactly, and the buffers whose frames are not sound refused.
#include <VDig/FrameBuffer/UVideoFrameBuffer_LockedBuffers.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace UVideoFrameBuffer;

void SetNumber(CFMutableDictionaryRef dictionary, CFStringRef key, long long value) {
    // A long long number holds both the sizes and a four-character OSType without loss.
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberLongLongType, &value);
    CFDictionarySetValue(dictionary, key, number);
    CFRelease(number);
}

// Returns null when IOSurfaceCreate refuses the properties; otherwise the caller owns the surface.
IOSurfaceRef NewSurface(long long width, long long height, long long bytesPerElement, long long bytesPerRow,
                        OSType format) {
    CFMutableDictionaryRef properties = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                  &kCFTypeDictionaryValueCallBacks);
    SetNumber(properties, kIOSurfaceWidth, width);
    SetNumber(properties, kIOSurfaceHeight, height);
    SetNumber(properties, kIOSurfaceBytesPerElement, bytesPerElement);
    SetNumber(properties, kIOSurfaceBytesPerRow, bytesPerRow);
    SetNumber(properties, kIOSurfacePixelFormat, format);
    IOSurfaceRef surface = IOSurfaceCreate(properties);
    CFRelease(properties);
    return surface;
}

// Each byte depends on its offset, and callers pass y * 1000 + i. A frame that starts a row at the
// wrong place or skips a byte therefore reads mismatching values.
UInt8 Pattern(std::size_t offset) { return UInt8(offset * 13 + 5); }

// Writes the pattern into the surface's rows (not its padding).
void WriteRows(IOSurfaceRef surface, std::size_t rowLength) {
    // CPU writes need the surface locked.
    ASSERT_EQ(IOSurfaceLock(surface, 0, nullptr), kIOReturnSuccess);
    UInt8 *base = static_cast<UInt8 *>(IOSurfaceGetBaseAddress(surface));
    for (std::size_t y = 0; y < IOSurfaceGetHeight(surface); ++y)
        for (std::size_t i = 0; i < rowLength; ++i) base[y * IOSurfaceGetBytesPerRow(surface) + i] = Pattern(y * 1000 + i);
    ASSERT_EQ(IOSurfaceUnlock(surface, 0, nullptr), kIOReturnSuccess);
}

int RowMismatches(const Data &frame, std::size_t rowLength) {
    int mismatches = 0;
    for (SInt32 y = 0; y < frame.mFrameBufferFormat.mPixelHeight; ++y) {
        const UInt8 *row = frame.GetPixelScanline(y);
        // Only the first rowLength bytes of each scanline are compared, so frames with different
        // padding still compare.
        for (std::size_t i = 0; i < rowLength; ++i) mismatches += row[i] != Pattern(std::size_t(y) * 1000 + i);
    }
    return mismatches;
}

TEST(LockedIOSurface, EveryFormatViewedAndCopied) {
    struct Case {
        OSType surfaceFormat;
        long long bytesPerElement;
        OSType frameFormat;
        SInt32 frameWidth;  // of a 6-element-wide surface
    };
    // A '2VUY' surface of 4-byte elements becomes a '2vuy' frame of 12 pixels, two per element,
    // and a surface with format 0 is read as BGRA. Every other case keeps its code and width.
    const Case cases[] = {
        {kPixelFormat_ARGB, 4, kPixelFormat_ARGB, 6}, {kPixelFormat_BGRA, 4, kPixelFormat_BGRA, 6},
        {kPixelFormat_8888, 4, kPixelFormat_8888, 6}, {kPixelFormat_raw, 4, kPixelFormat_raw, 6},
        {kPixelFormat_2VUY, 4, kPixelFormat_2vuy, 12}, {kPixelFormat_2vuy, 2, kPixelFormat_2vuy, 6},
        {kPixelFormat_DATA, 1, kPixelFormat_DATA, 6},  {0, 4, kPixelFormat_BGRA, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Format::stringFromPixelFormat(c.surfaceFormat));
        // Eight padding bytes a row, e.g. 6 * 4 + 8 = 32, show that the frame reports the
        // surface's padded stride.
        const long long rowBytes = 6 * c.bytesPerElement + 8;
        IOSurfaceRef surface = NewSurface(6, 5, c.bytesPerElement, rowBytes, c.surfaceFormat);
        ASSERT_NE(surface, nullptr);
        const std::size_t rowLength = std::size_t(6 * c.bytesPerElement);
        WriteRows(surface, rowLength);

        LockedIOSurface view;
        Base &base = view;
        ASSERT_TRUE(base.Construct(surface));
        EXPECT_EQ(view.mFrameBufferFormat.mPixelFormat, c.frameFormat);
        EXPECT_EQ(view.mFrameBufferFormat.mPixelWidth, c.frameWidth);
        EXPECT_EQ(view.mFrameBufferFormat.mPixelHeight, 5);
        EXPECT_EQ(view.mFrameBufferFormat.mPixelRowBytes, rowBytes);
        EXPECT_EQ(view.mFrameBufferData, IOSurfaceGetBaseAddress(surface));
        // The frame size is the surface's whole allocation, not width times height.
        EXPECT_EQ(std::size_t(view.mFrameBufferDataSizeBytes), IOSurfaceGetAllocSize(surface));
        // A constructed view leaves the surface locked and retained.
        EXPECT_TRUE(view.mBufferLocked);
        EXPECT_TRUE(view.HasCFTypeRef());
        EXPECT_EQ(RowMismatches(view, rowLength), 0);

        // The frame lock, and an exact copy out of the view.
        view.LockFrameBuffer();
        bool lockedElsewhere = true;
        // TryLockFrameBuffer from another thread must fail while this thread holds the frame lock.
        // Joining before the check makes the result visible here.
        std::thread([&] { lockedElsewhere = view.TryLockFrameBuffer(); }).join();
        EXPECT_FALSE(lockedElsewhere);
        Memory copy;
        ASSERT_TRUE(copy.Construct(view.mFrameBufferFormat));
        // The copy is taken while this thread holds the frame lock.
        ASSERT_TRUE(XXXX_ExactCopySameSizeTo_XXXX(copy, view));
        view.UnlockFrameBuffer();
        EXPECT_EQ(RowMismatches(copy, rowLength), 0);

        // The view keeps the surface alive and locked until it goes.
        CFRelease(surface);
        EXPECT_EQ(RowMismatches(view, rowLength), 0);
        // Destruct unlocks and releases the surface and resets the format to none.
        view.Destruct();
        EXPECT_FALSE(view.HasCFTypeRef());
        EXPECT_EQ(view.mFrameBufferData, nullptr);
        EXPECT_EQ(view.mFrameBufferFormat.mPixelFormat, kPixelFormat_None);
    }
}

TEST(LockedIOSurface, SurfacesWhoseFramesAreNotSoundAreRefused) {
    struct Case {
        const char *what;
        long long width, bytesPerElement, bytesPerRow;
        OSType format;
    };
    // 4 elements of 1 byte give 4-byte rows where ARGB needs 16. 4 elements of 2 bytes give 8-byte
    // rows, but read as 8 '2vuy' pixels of 2 bytes, a row needs 16.
    const Case cases[] = {
        {"unsupported format", 4, 4, 16, kPixelFormat_RGBA},
        {"format none", 4, 4, 16, kPixelFormat_None},
        {"rows shorter than a row of the format", 4, 1, 4, kPixelFormat_ARGB},
        {"'2VUY' rows shorter than the pixel pairs", 4, 2, 8, kPixelFormat_2VUY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IOSurfaceRef surface = NewSurface(c.width, 3, c.bytesPerElement, c.bytesPerRow, c.format);
        ASSERT_NE(surface, nullptr);
        LockedIOSurface view;
        // A refused surface is neither retained nor locked, and no data pointer is left.
        EXPECT_FALSE(view.Construct(surface));
        EXPECT_FALSE(view.HasCFTypeRef());
        EXPECT_FALSE(view.mBufferLocked);
        EXPECT_EQ(view.mFrameBufferData, nullptr);
        CFRelease(surface);
    }
    LockedIOSurface view;
    EXPECT_FALSE(view.Construct(static_cast<IOSurfaceRef>(nullptr)));
    // Preset to ARGB so the reset to none on null is visible.
    Format format(1, 1, kPixelFormat_ARGB);
    EXPECT_FALSE(T_IOSurfaceRef::GetBufferFormat(nullptr, format));
    EXPECT_EQ(format.mPixelFormat, kPixelFormat_None);
}

TEST(LockedIOSurface, A2VUYSurfaceReadsAsA2vuyFrameTwiceAsWide) {
    // 320 elements of 4 bytes fill the 1280 row bytes; read as '2vuy', that makes 640 pixels.
    IOSurfaceRef surface = NewSurface(320, 2, 4, 1280, kPixelFormat_2VUY);
    ASSERT_NE(surface, nullptr);
    Format format;
    ASSERT_TRUE(T_IOSurfaceRef::GetBufferFormat(surface, format));
    EXPECT_EQ(format.mPixelFormat, kPixelFormat_2vuy);
    EXPECT_EQ(format.mPixelWidth, 640);
    CFRelease(surface);
}

TEST(LockedCVPixelBuffer, FormatsViewedAndCopied) {
    struct Case {
        OSType format;
        std::size_t rowLength;  // of a 6-pixel row
    };
    // 6 pixels take 24 bytes in 32BGRA and 12 in 422YpCbCr8.
    const Case cases[] = {{kCVPixelFormatType_32BGRA, 24}, {kCVPixelFormatType_422YpCbCr8, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(Format::stringFromPixelFormat(c.format));
        // In the buffer's own memory and over a surface.
        for (bool onSurface : {false, true}) {
            SCOPED_TRACE(onSurface ? "on a surface" : "in memory");
            CVPixelBufferRef buffer = nullptr;
            IOSurfaceRef surface = nullptr;
            if (onSurface) {
                // Four bytes an element for BGRA and two for the 4:2:2 format, with rows padded to
                // 64 bytes.
                surface = NewSurface(6, 4, c.format == kCVPixelFormatType_32BGRA ? 4 : 2, 64, c.format);
                ASSERT_NE(surface, nullptr);
                WriteRows(surface, c.rowLength);
                ASSERT_EQ(CVPixelBufferCreateWithIOSurface(nullptr, surface, nullptr, &buffer), kCVReturnSuccess);
            } else {
                // CVPixelBufferCreate chooses its own row bytes, so the writes below step by
                // CVPixelBufferGetBytesPerRow.
                ASSERT_EQ(CVPixelBufferCreate(nullptr, 6, 4, c.format, nullptr, &buffer), kCVReturnSuccess);
                ASSERT_EQ(CVPixelBufferLockBaseAddress(buffer, 0), kCVReturnSuccess);
                UInt8 *base = static_cast<UInt8 *>(CVPixelBufferGetBaseAddress(buffer));
                for (std::size_t y = 0; y < 4; ++y)
                    for (std::size_t i = 0; i < c.rowLength; ++i)
                        base[y * CVPixelBufferGetBytesPerRow(buffer) + i] = Pattern(y * 1000 + i);
                ASSERT_EQ(CVPixelBufferUnlockBaseAddress(buffer, 0), kCVReturnSuccess);
            }
            LockedCVPixelBuffer view;
            ASSERT_TRUE(view.Construct(buffer));
            // These two CoreVideo codes are taken over unchanged as frame formats.
            EXPECT_EQ(view.mFrameBufferFormat.mPixelFormat, c.format);
            EXPECT_EQ(view.mFrameBufferFormat.mPixelWidth, 6);
            EXPECT_EQ(view.mFrameBufferFormat.mPixelRowBytes, SInt32(CVPixelBufferGetBytesPerRow(buffer)));
            EXPECT_EQ(std::size_t(view.mFrameBufferDataSizeBytes), CVPixelBufferGetDataSize(buffer));
            EXPECT_EQ(RowMismatches(view, c.rowLength), 0);
            Memory copy;
            ASSERT_TRUE(copy.Construct(Format(6, 4, c.format)));
            // The copy's rows may be laid out differently from the buffer's; RowMismatches reads
            // only each row's pixel bytes.
            ASSERT_TRUE(XXXX_CopyMinimumPixelsRegion_XXXX(copy, view));
            EXPECT_EQ(RowMismatches(copy, c.rowLength), 0);

            // Held again: the same buffer stays held and is locked once more.
            EXPECT_TRUE(view.SetBufferHandleLocked(buffer));
            // Destruct is expected to undo both locks the view took, including the one taken by
            // SetBufferHandleLocked.
            view.Destruct();
            // Unlocked: a write lock now succeeds.
            EXPECT_EQ(CVPixelBufferLockBaseAddress(buffer, 0), kCVReturnSuccess);
            EXPECT_EQ(CVPixelBufferUnlockBaseAddress(buffer, 0), kCVReturnSuccess);
            CVPixelBufferRelease(buffer);
            if (surface != nullptr) CFRelease(surface);
        }
    }

    // 32-bit ARGB pixel buffers carry the code 32, which is not a frame format.
    CVPixelBufferRef argb = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 4, 4, kCVPixelFormatType_32ARGB, nullptr, &argb), kCVReturnSuccess);
    LockedCVPixelBuffer view;
    // The view holds nothing afterwards.
    EXPECT_FALSE(view.Construct(argb));
    EXPECT_FALSE(view.HasCFTypeRef());
    CVPixelBufferRelease(argb);
    // A null pixel buffer is refused as well.
    EXPECT_FALSE(view.Construct(static_cast<CVPixelBufferRef>(nullptr)));
}

}  // namespace
