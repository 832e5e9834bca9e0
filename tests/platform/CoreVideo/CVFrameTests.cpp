// The frame record (CVFrame.h) and the pixel buffer that wraps it.
#include <gtest/gtest.h>

#include <CoreFoundation/CFHolder.h>
#include <CoreVideo/CVFrame.h>
#include <CoreVideo/CVYCbCr.h>

#include <cstring>

namespace {

using FrameHolder = CFHolder<CVFrameRef>;
using BufferHolder = CFHolder<CVPixelBufferRef>;

// The data size is exactly rowBytes * height, so a fresh frame's bytes used starts at that
// product: 8 * 2 = 16 for the 4x2 frames below. The holder adopts the creation's reference and
// releases the frame when it goes. If creation fails, the expectation records it and the holder
// adopts null.
FrameHolder MakeFrame(size_t width, size_t height, OSType format, size_t rowBytes) {
    CVFrameRef frame = nullptr;
    EXPECT_EQ(CVFrameCreate(width, height, format, rowBytes, rowBytes * height, &frame), kCVReturnSuccess);
    return FrameHolder::adopt(frame);
}

// Each case is traced against the limits. "rows past the memory": 3 rows of 8 bytes need 24, but
// only 16 are given. "bytes without rows": a row stride of 0 is accepted once there is memory. The
// last case fits its 16 bytes of rows, yet is refused for its size alone.
TEST(CVFrame, RefusesFramesThatCannotHoldTheirRows) {
    const struct {
        const char *name;
        size_t width, height, rowBytes, dataSize;
        CVReturn result;
    } cases[] = {
        {"rows", 4, 2, 8, 16, kCVReturnSuccess},
        {"bytes without rows", 1, 1, 0, 100, kCVReturnSuccess},
        {"no bytes", 4, 2, 8, 0, kCVReturnInvalidSize},
        {"no width", 0, 2, 8, 16, kCVReturnInvalidSize},
        {"no height", 4, 0, 8, 16, kCVReturnInvalidSize},
        {"rows past the memory", 4, 3, 8, 16, kCVReturnInvalidSize},
        {"more than a gibibyte", 4, 2, 8, (size_t(1) << 30) + 1, kCVReturnInvalidSize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The output is seeded with a non-null value, so the null check below proves that a failed
        // create writes null rather than leaving the pointer untouched.
        CVFrameRef frame = reinterpret_cast<CVFrameRef>(1);
        EXPECT_EQ(CVFrameCreate(c.width, c.height, kCVPixelFormatType_422YpCbCr8, c.rowBytes, c.dataSize, &frame),
                  c.result);
        // Adopting releases each successful frame at the end of its iteration. After a failure the
        // holder holds null.
        FrameHolder held = FrameHolder::adopt(frame);
        EXPECT_EQ(held.get() != nullptr, c.result == kCVReturnSuccess);
    }
    // A missing output pointer is refused even when every size is valid.
    EXPECT_EQ(CVFrameCreate(4, 2, kCVPixelFormatType_422YpCbCr8, 8, 16, nullptr), kCVReturnInvalidArgument);
}

TEST(CVFrame, IsStampedOnlyWhileItsMakerAloneHoldsIt) {
    FrameHolder frame = MakeFrame(4, 2, kCVPixelFormatType_422YpCbCr8, 8);
    // A fresh frame is untagged, has ID 0 and counts all of its data as used. It has one plane, so
    // plane index 1 yields no address.
    EXPECT_EQ(CVFrameGetTag(frame.get()), CVYCbCr::kUntagged);
    EXPECT_EQ(CVFrameGetID(frame.get()), 0u);
    EXPECT_EQ(CVFrameGetBytesUsed(frame.get()), 16u);
    EXPECT_EQ(CVFrameGetPlaneCount(frame.get()), 1u);
    EXPECT_EQ(CVFrameGetBaseAddressOfPlane(frame.get(), 1), nullptr);

    const CVYCbCr::Tag bt601{CVYCbCr::Matrix::BT601, CVYCbCr::Range::Full};
    EXPECT_TRUE(CVFrameIsExclusive(frame.get()));
    EXPECT_TRUE(CVFrameSetTag(frame.get(), bt601));
    EXPECT_TRUE(CVFrameSetID(frame.get(), 7));
    EXPECT_TRUE(CVFrameSetCaptureTime(frame.get(), 123));
    // The setter reports success but clamps the value to the frame's 16 bytes of memory, as the
    // next line checks.
    EXPECT_TRUE(CVFrameSetBytesUsed(frame.get(), 100));
    EXPECT_EQ(CVFrameGetBytesUsed(frame.get()), 16u) << "limited to the memory";

    // Handed on: nothing changes while another holder has it.
    FrameHolder other = frame;
    // Copying the holder added a second reference. From here every setter returns false, and the
    // values read through other stay those set while exclusive.
    EXPECT_FALSE(CVFrameIsExclusive(frame.get()));
    EXPECT_FALSE(CVFrameSetTag(frame.get(), CVYCbCr::kUntagged));
    EXPECT_FALSE(CVFrameSetID(frame.get(), 8));
    EXPECT_FALSE(CVFrameSetCaptureTime(frame.get(), 456));
    EXPECT_EQ(CVFrameGetTag(other.get()), bt601);
    EXPECT_EQ(CVFrameGetID(other.get()), 7u);
    EXPECT_EQ(CVFrameGetCaptureTime(other.get()), 123u);

    // A frame made from it takes its stamps.
    FrameHolder derived = MakeFrame(4, 2, kCVPixelFormatType_422YpCbCr8, 8);
    // Stamps are copied from a shared source into an exclusive destination. Only the destination
    // needs to be exclusive for this to succeed.
    EXPECT_TRUE(CVFrameSetStampsOf(derived.get(), other.get()));
    EXPECT_EQ(CVFrameGetID(derived.get()), 7u);
    EXPECT_EQ(CVFrameGetCaptureTime(derived.get()), 123u);
    EXPECT_EQ(CVFrameGetTag(derived.get()), bt601);

    // Dropping the second reference leaves the maker as the sole holder again.
    other.reset();
    EXPECT_TRUE(CVFrameIsExclusive(frame.get())) << "let go: the maker's again";
}

TEST(CVFrame, IdsIncreaseAndAreNeverZero) {
    // The two IDs are taken back to back, so the second must be strictly greater than the first.
    const uint64_t a = CVFrameNextID(), b = CVFrameNextID();
    EXPECT_GT(a, 0u);
    EXPECT_GT(b, a);
}

// The pixel buffer shows the frame's own memory, keeps the frame alive and carries its tag.
TEST(CVFrame, APixelBufferWrapsItWithoutACopyAndKeepsItsTag) {
    const struct {
        const char *name;
        CVYCbCr::Tag tag;
        CFStringRef attachment;
    } cases[] = {
        {"BT.601", {CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video}, kCVImageBufferYCbCrMatrix_ITU_R_601_4},
        {"BT.709", {CVYCbCr::Matrix::BT709, CVYCbCr::Range::Video}, kCVImageBufferYCbCrMatrix_ITU_R_709_2},
        {"BT.601 full range", {CVYCbCr::Matrix::BT601, CVYCbCr::Range::Full}, kCVImageBufferYCbCrMatrix_ITU_R_601_4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A 2vuy pixel takes 2 bytes, so 6 pixels need 12 of the 16-byte row. Four rows make 64
        // bytes, which the memset below fills entirely; byte 63 is the last of them.
        FrameHolder frame = MakeFrame(6, 4, kCVPixelFormatType_422YpCbCr8, 16);
        // These setters succeed because the frame is still exclusive; once the buffer holds it
        // they would return false.
        CVFrameSetTag(frame.get(), c.tag);
        const uint64_t id = CVFrameNextID();
        CVFrameSetID(frame.get(), id);
        CVFrameSetCaptureTime(frame.get(), 99);
        uint8_t *pixels = CVFrameGetBaseAddressOfPlane(frame.get(), 0);
        std::memset(pixels, 0x5A, 64);

        CVPixelBufferRef made = nullptr;
        // The buffer takes its own reference to the frame, which is why the frame survives the
        // reset two lines down.
        ASSERT_EQ(CVPixelBufferCreateWithFrame(nullptr, frame.get(), nullptr, &made), kCVReturnSuccess);
        BufferHolder buffer = BufferHolder::adopt(made);
        frame.reset();  // the buffer keeps it
        EXPECT_EQ(CVPixelBufferGetBaseAddress(buffer.get()), pixels) << "no copy";
        EXPECT_EQ(CVPixelBufferGetWidth(buffer.get()), 6u);
        EXPECT_EQ(CVPixelBufferGetHeight(buffer.get()), 4u);
        EXPECT_EQ(CVPixelBufferGetBytesPerRow(buffer.get()), 16u);
        EXPECT_EQ(CVPixelBufferGetPixelFormatType(buffer.get()), OSType(kCVPixelFormatType_422YpCbCr8));
        EXPECT_EQ(static_cast<const uint8_t *>(CVPixelBufferGetBaseAddress(buffer.get()))[63], 0x5A);
        // The BT.601 video and full-range cases carry the same matrix attachment. The attachment
        // alone cannot tell them apart, yet TagOfImageBuffer must still return the full-range tag.
        CFTypeRef attached = CVBufferGetAttachment(buffer.get(), kCVImageBufferYCbCrMatrixKey, nullptr);
        ASSERT_NE(attached, nullptr);
        EXPECT_TRUE(CFEqual(attached, c.attachment));
        EXPECT_EQ(CVYCbCr::TagOfImageBuffer(buffer.get()), c.tag);

        // The frame reached back through the buffer is the same record: its stamps and its plane
        // address match what was set before wrapping.
        CVFrameRef back = CVPixelBufferGetFrame(buffer.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(CVFrameGetID(back), id);
        EXPECT_EQ(CVFrameGetCaptureTime(back), 99u);
        EXPECT_EQ(CVFrameGetBaseAddressOfPlane(back, 0), pixels);
    }
}

// Every frame here has height 2 and 16 bytes, which CVFrameCreate accepts. The buffer does its own
// checks. "rows too short": 6 2vuy pixels need 12 bytes per row against 8. BGRA at width 2 needs
// exactly 8.
TEST(CVFrame, APixelBufferIsMadeOnlyOverRowsItCanShow) {
    const struct {
        const char *name;
        OSType format;
        size_t width, rowBytes;
        CVReturn result;
    } cases[] = {
        {"2vuy", kCVPixelFormatType_422YpCbCr8, 4, 8, kCVReturnSuccess},
        {"BGRA", kCVPixelFormatType_32BGRA, 2, 8, kCVReturnSuccess},
        {"a format pixel buffers do not have", OSType(0x6A706567), 4, 8, kCVReturnInvalidPixelFormat},
        {"rows too short", kCVPixelFormatType_422YpCbCr8, 6, 8, kCVReturnInvalidSize},
        {"no rows", kCVPixelFormatType_422YpCbCr8, 4, 0, kCVReturnInvalidSize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CVFrameRef made = nullptr;
        ASSERT_EQ(CVFrameCreate(c.width, 2, c.format, c.rowBytes, 16, &made), kCVReturnSuccess);
        FrameHolder frame = FrameHolder::adopt(made);
        CVPixelBufferRef buffer = nullptr;
        EXPECT_EQ(CVPixelBufferCreateWithFrame(nullptr, frame.get(), nullptr, &buffer), c.result);
        EXPECT_EQ(buffer != nullptr, c.result == kCVReturnSuccess);
        // The temporary holder releases a made buffer at once, so in every case the frame ends up
        // exclusive again.
        BufferHolder::adopt(buffer);
        EXPECT_TRUE(CVFrameIsExclusive(frame.get())) << "a buffer not made keeps nothing";
    }
    CVPixelBufferRef buffer = nullptr;
    // A null frame is refused.
    EXPECT_EQ(CVPixelBufferCreateWithFrame(nullptr, nullptr, nullptr, &buffer), kCVReturnInvalidArgument);

    // A buffer over plain memory shows no frame.
    CVPixelBufferRef plain = nullptr;
    // CVPixelBufferCreate allocates its own memory, so the buffer has no frame to report.
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 4, 2, kCVPixelFormatType_32BGRA, nullptr, &plain), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetFrame(plain), nullptr);
    CVPixelBufferRelease(plain);
}

}  // namespace
