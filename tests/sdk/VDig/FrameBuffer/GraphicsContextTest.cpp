// Frames drawn by Quartz: the bitmap's bytes are the frame's, erased, drawn with text and
// copied out exactly; a frame locked elsewhere is left alone.
#include <VDig/FrameBuffer/UVideoFrameBuffer_GraphicsContext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace UVideoFrameBuffer;

std::vector<UInt8> Bytes(const Data &frame) {
    // Covers the whole buffer, row padding included.
    const UInt8 *data = static_cast<const UInt8 *>(frame.mFrameBufferData);
    return std::vector<UInt8>(data, data + frame.mFrameBufferDataSizeBytes);
}

// Memory rows (top-down) holding a pixel unlike pixel (0, 0) of the top row.
std::vector<SInt32> RowsDrawnOn(const Data &frame, const UInt8 *background) {
    // The loop breaks at a row's first differing pixel, so each row appears once and the list is
    // ascending. Its front is the topmost drawn row and its back the lowest.
    std::vector<SInt32> rows;
    for (SInt32 y = 0; y < frame.mFrameBufferFormat.mPixelHeight; ++y)
        for (SInt32 x = 0; x < frame.mFrameBufferFormat.mPixelWidth; ++x)
            if (std::memcmp(frame.GetPixelAtPoint(x, y), background, 4) != 0) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST(GraphicsContext, MadeErasedAndCopied) {
    GraphicsContext frame;
    Base &base = frame;
    ASSERT_TRUE(base.Construct(CGSize{64, 30}));
    EXPECT_EQ(frame.mFrameBufferFormat.mPixelFormat, kPixelFormat_ARGB);
    EXPECT_EQ(frame.mFrameBufferFormat.mPixelWidth, 64);
    // 64 pixels of 4 bytes make 256 row bytes with no padding, hence 7680 bytes for 30 rows.
    EXPECT_EQ(frame.mFrameBufferFormat.mPixelRowBytes, 256);
    EXPECT_EQ(frame.mFrameBufferDataSizeBytes, 256 * 30);
    // The frame's bytes are the bitmap context's own, so Quartz drawing lands directly in the
    // frame.
    EXPECT_EQ(frame.mFrameBufferData, frame.mBitmapContext.mImageDataBytes);

    // Opaque grey 0.05 everywhere, bytes A R G B.
    const UInt8 *first = frame.GetPixelAtPoint(0, 0);
    EXPECT_EQ(first[0], 255);
    // 0.05 times 255 is 12.75; the tolerance of 1 allows either rounding.
    EXPECT_NEAR(first[1], 0.05 * 255, 1);
    EXPECT_EQ(first[1], first[2]);
    EXPECT_EQ(first[2], first[3]);
    EXPECT_TRUE(RowsDrawnOn(frame, first).empty());

    Memory copy;
    ASSERT_TRUE(copy.Construct(frame.mFrameBufferFormat));
    ASSERT_TRUE(XXXX_ExactCopySameSizeTo_XXXX(copy, frame));
    EXPECT_EQ(Bytes(copy), Bytes(frame));

    ASSERT_TRUE(frame.EraseBackgroundTransparent());
    // A transparent erase zeroes every byte, alpha included.
    EXPECT_EQ(Bytes(frame), std::vector<UInt8>(256 * 30, 0));
    ASSERT_TRUE(frame.EraseBackground());
    // EraseBackground restores the construction grey byte for byte, matching the copy taken
    // earlier.
    EXPECT_EQ(Bytes(frame), Bytes(copy));

    frame.Destruct();
    EXPECT_EQ(frame.mFrameBufferData, nullptr);
    EXPECT_FALSE(frame.mBitmapContext.IsConstructed());
    EXPECT_FALSE(frame.EraseBackground());
    // After Destruct, both erasing and drawing return false.
    EXPECT_FALSE(frame.DrawTextCentered("x"));
}

TEST(GraphicsContext, SizesRefused) {
    // Zero, negative, NaN and infinite sizes are refused, and so is 70000 by 70000. None of them
    // leaves a buffer or bitmap behind.
    const CGSize sizes[] = {{0, 10}, {10, 0}, {-4, 10}, {10, -4}, {NAN, 10}, {INFINITY, 10}, {70000, 70000}};
    for (const CGSize &size : sizes) {
        GraphicsContext frame;
        EXPECT_FALSE(frame.Construct(size)) << size.width << " x " << size.height;
        EXPECT_EQ(frame.mFrameBufferData, nullptr);
        EXPECT_FALSE(frame.mBitmapContext.IsConstructed());
    }
}

TEST(GraphicsContext, TextCentredOrInTheLowerThird) {
    struct Case {
        const char *name;
        bool lowerThird;
    };
    for (const Case &c : {Case{"centred", false}, Case{"lower third", true}}) {
        SCOPED_TRACE(c.name);
        GraphicsContext frame;
        ASSERT_TRUE(frame.Construct(CGSize{240, 120}));
        frame.mTextMessage.mFontSize = 24;
        // The first four bytes are pixel (0, 0) of the top memory row, which the text does not
        // reach.
        const std::vector<UInt8> background(static_cast<UInt8 *>(frame.mFrameBufferData),
                                            static_cast<UInt8 *>(frame.mFrameBufferData) + 4);
        ASSERT_TRUE(c.lowerThird ? frame.DrawTextCenteredLowerThird("HIGH") : frame.DrawTextCentered("HIGH"));
        const std::vector<SInt32> rows = RowsDrawnOn(frame, background.data());
        ASSERT_FALSE(rows.empty());
        if (c.lowerThird) {
            // The lower third of 120 rows starts at row 80, so the topmost drawn row must be there
            // or below.
            EXPECT_GE(rows.front(), 120 - 40);  // memory rows run top-down
        } else {
            // Centred text must straddle row 60, the middle.
            EXPECT_LT(rows.front(), 60);
            EXPECT_GT(rows.back(), 60);
        }
    }
}

TEST(GraphicsContext, DrawingSkipsAFrameLockedElsewhere) {
    GraphicsContext frame;
    ASSERT_TRUE(frame.Construct(CGSize{40, 20}));
    const std::vector<UInt8> before = Bytes(frame);
    std::mutex mutex;
    std::condition_variable changed;
    bool locked = false, done = false;
    std::thread holder([&] {
        frame.LockFrameBuffer();
        std::unique_lock<std::mutex> lock(mutex);
        locked = true;
        changed.notify_all();
        // Holds the frame lock until the main thread sets done.
        changed.wait(lock, [&] { return done; });
        frame.UnlockFrameBuffer();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits until the holder really owns the frame lock, so the calls below meet a locked
        // frame.
        changed.wait(lock, [&] { return locked; });
    }
    // These calls return false instead of waiting. Blocking here would hang, since the holder only
    // lets go after done is set.
    EXPECT_FALSE(frame.EraseBackgroundTransparent());
    EXPECT_FALSE(frame.DrawTextCentered("busy"));
    EXPECT_FALSE(frame.Construct(CGSize{8, 8}));
    frame.Destruct();  // nothing while locked elsewhere
    EXPECT_EQ(Bytes(frame), before);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex so the holder's wait predicate sees it.
        done = true;
    }
    changed.notify_all();
    holder.join();
    // Once the holder has unlocked, erasing succeeds again.
    EXPECT_TRUE(frame.EraseBackgroundTransparent());
}

}  // namespace
