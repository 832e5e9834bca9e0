// 4:2:2 frames: the ARGB conversion and blends by value, the frame's own memory, copies
// between frames (plain, 'yuvs' order, through the luma table and the equalisation), the
// bottom-aligned bitmap rows, the mask blend and the 2:1 side-by-side band.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <CoreG/Frames422/Q_2vuy_buffer.h>
#include <CoreG/Drawing/namespace_CoreGraphics_BitmapContext.h>
#include <CoreG/Masks/namespace_CoreGraphics_MaskContext.h>
#include <CoreQ/QGWorld.h>

#include "Q2vuyTestSupport.h"

using CoreQ::QPoint;

using namespace coreg_2vuy_test;
using Bytes = std::vector<uint8_t>;

namespace {

// Quiet NaN as an opacity or mask strength; the tables below expect it to leave the destination
// pair as it was.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One ARGB32 pixel in memory order, alpha first, then red, green and blue, as the conversions read
// each 4-byte pixel.
struct Pixel {
    uint8_t a, r, g, b;
};

// Lays two pixels out as one 8-byte ARGB row, the smallest row that makes a single 4:2:2 pair.
Bytes Argb(Pixel p0, Pixel p1) { return Bytes{p0.a, p0.r, p0.g, p0.b, p1.a, p1.r, p1.g, p1.b}; }

Bytes ConvertPair(Pixel p0, Pixel p1) {
    const Bytes src = Argb(p0, p1);
    // Prefilled with 0xEE so any destination byte the conversion leaves unwritten shows up in the
    // comparison.
    Bytes dst(4, 0xEE);
    Q_2vuy_buffer::ConvertARGBRowTo2vuy(src.data(), dst.data(), 2);
    return dst;
}

// Opaque primaries used as known inputs; their expected Cb Y' Cr Y' values are in the conversion
// table below.
constexpr Pixel kWhite = {255, 255, 255, 255};
constexpr Pixel kBlack = {255, 0, 0, 0};
constexpr Pixel kRed = {255, 255, 0, 0};
constexpr Pixel kGreen = {255, 0, 255, 0};
constexpr Pixel kBlue = {255, 0, 0, 255};

TEST(Q2vuyConversion, ARGBPairsTo2vuy) {
    const struct {
        const char *name;
        Pixel p0, p1;
        Bytes expected;  // Cb Y'0 Cr Y'1
    } cases[] = {
        {"white", kWhite, kWhite, {128, 234, 128, 234}},
        {"black", kBlack, kBlack, {128, 16, 128, 16}},
        {"red", kRed, kRed, {102, 62, 240, 62}},
        {"green", kGreen, kGreen, {42, 172, 27, 172}},
        {"blue", kBlue, kBlue, {240, 32, 118, 32}},
        // Alpha plays no part.
        {"transparent white", {0, 255, 255, 255}, {0, 255, 255, 255}, {128, 234, 128, 234}},
        // The chroma of a pair is the mean of its two pixels' chroma, rounded down:
        // Cb (102 + 240) >> 1, Cr (240 + 118) >> 1.
        {"red then blue", kRed, kBlue, {171, 62, 179, 32}},
        // Exact halves round down (adding 0.49999999): Cr 54.5 gives 54, Y' 125.5 gives 125.
        {"Cr at a half", {255, 0, 168, 168}, {255, 0, 168, 168}, {145, 129, 54, 129}},
        {"Y' at a half", {255, 2, 162, 162}, {255, 2, 162, 162}, {144, 125, 58, 125}},
        {"both halves", {255, 0, 168, 168}, {255, 2, 162, 162}, {144, 129, 56, 125}},
        {"Y' at a half then black", {255, 2, 188, 131}, kBlack, {125, 139, 88, 16}},
    };
    for (const auto &c : cases) EXPECT_EQ(ConvertPair(c.p0, c.p1), c.expected) << c.name;
}

TEST(Q2vuyConversion, RowsOfOddWidthLeaveTheLastPixel) {
    // Two opaque white pixels, then one opaque black. A 4:2:2 row holds pixels in pairs, so the
    // third has no partner and its two destination bytes are expected to keep 0xEE.
    const Bytes src = {255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0};
    Bytes dst(6, 0xEE);
    Q_2vuy_buffer::ConvertARGBRowTo2vuy(src.data(), dst.data(), 3);
    EXPECT_EQ(dst, (Bytes{128, 234, 128, 234, 0xEE, 0xEE}));
}

TEST(Q2vuyConversion, BlendARGBIntoPairs) {
    // The old pair is Cb 100, Y'0 50, Cr 150, Y'1 200, copied fresh for each case. Worked for
    // "half opacity": white at weight 0.5 gives Y'0 (234 + 50) / 2 = 142, Y'1 (234 + 200) / 2 =
    // 217, Cb (128 + 100) / 2 = 114, Cr (128 + 150) / 2 = 139. Opacity 2 acts like 1; NaN keeps
    // the old pair.
    const Bytes old = {100, 50, 150, 200};
    const struct {
        const char *name;
        Pixel p0, p1;
        float opacity;
        Bytes expected;
    } cases[] = {
        {"opaque", kWhite, kWhite, 1.0f, {128, 234, 128, 234}},
        {"transparent", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.0f, {100, 50, 150, 200}},
        // Chroma weighs the old pair by the mean transparency m = 0.5.
        {"opaque then transparent", kWhite, {0, 255, 255, 255}, 1.0f, {114, 234, 139, 200}},
        {"half alpha", {128, 128, 0, 0}, {128, 128, 0, 0}, 1.0f, {107, 44, 167, 119}},
        {"half opacity", kWhite, kWhite, 0.5f, {114, 142, 139, 217}},
        {"opacity above 1", kWhite, kWhite, 2.0f, {128, 234, 128, 234}},
        {"opacity NaN", kWhite, kWhite, kNaN, {100, 50, 150, 200}},
    };
    for (const auto &c : cases) {
        const Bytes src = Argb(c.p0, c.p1);
        Bytes dst = old;
        Q_2vuy_buffer::BlendARGBRowInto2vuy(src.data(), dst.data(), 2, c.opacity);
        EXPECT_EQ(dst, c.expected) << c.name;
    }
}

TEST(Q2vuyConversion, BlendRowsByMask) {
    // Both sources are 2vuy pairs. Worked for the first case: Y'0 50 + 0.125 × (250 − 50) = 75,
    // Y'1 200 − 0.625 × 200 = 75; Cb 100 + 0.375 × 100 = 137.5 and Cr 150 − 0.375 × 100 = 112.5,
    // written down as 137 and 112. At strength 1 the weight 2 × 2 × 1 = 4 is capped at 1, giving
    // b; NaN and −1 are both expected to give a.
    const Bytes a = {100, 50, 150, 200};
    const Bytes b = {200, 250, 50, 0};
    const struct {
        uint8_t mask0, mask1;
        float strength;
        Bytes expected;
    } cases[] = {
        // w = min(1, 2 (mask / 255 + s) s): 0.125 and 0.625, chroma by their mean 0.375.
        {0, 255, 0.25f, {137, 75, 112, 75}},
        {0, 0, 0.0f, {100, 50, 150, 200}},
        {255, 255, 1.0f, {200, 250, 50, 0}},
        {0, 0, 0.5f, {150, 150, 100, 100}},
        {64, 192, 0.3f, {148, 116, 101, 73}},
        {0, 0, kNaN, {100, 50, 150, 200}},
        {255, 0, -1.0f, {100, 50, 150, 200}},
    };
    for (const auto &c : cases) {
        const uint8_t mask[2] = {c.mask0, c.mask1};
        Bytes dst(4, 0);
        // The destination is separate from both sources; the mask holds one byte for each pixel of
        // the row.
        Q_2vuy_buffer::BlendRowsByMask(dst.data(), a.data(), b.data(), 2, c.strength, mask);
        EXPECT_EQ(dst, c.expected) << int(c.mask0) << "/" << int(c.mask1) << " at " << c.strength;
    }
}

TEST(Q2vuyBuffer, AllocateFillsBlackAndRefusesTwice) {
    Q_2vuy_buffer frame;
    EXPECT_FALSE(frame.IsAllocated());
    // Width 4, height 2, row bytes 12: 2 × 12 = 24 bytes, more than the 8 a row of four pixels
    // uses. New pixels read Cb 128, Y' 0, Cr 128, Y' 0, so allocation black has luma 0 rather than
    // 16.
    ASSERT_TRUE(frame.Allocate(Format(4, 2, 12)));
    EXPECT_TRUE(frame.IsAllocated());
    EXPECT_EQ(frame._PixelDataSize, 24u);
    EXPECT_EQ(Row(frame, 1), Pairs({128, 0, 128, 0}, 2));

    uint8_t *pixels = frame._PixelData;
    // A second Allocate fails and keeps the first memory and size, so a frame has to be freed
    // before it is allocated again.
    EXPECT_FALSE(frame.Allocate(Format(8, 8)));
    EXPECT_EQ(frame._PixelData, pixels);
    EXPECT_EQ(frame._Width, 4);

    // Free clears pointer, size, width and height but keeps the 2vuy format; a second Free returns
    // false because nothing is held.
    EXPECT_TRUE(frame.Free());
    EXPECT_EQ(frame._PixelData, nullptr);
    EXPECT_EQ(frame._PixelDataSize, 0u);
    EXPECT_EQ(frame._Width, 0);
    EXPECT_EQ(frame._Height, 0);
    EXPECT_EQ(frame._PixelFormat, k2vuyPixelFormat);
    EXPECT_FALSE(frame.Free());
}

TEST(Q2vuyBuffer, AllocateRefusesFormatsWithoutRows) {
    // Zero or negative width or height, and row bytes 6, below the 8 bytes four pixels take at 2
    // bytes each; every one is refused with no memory held.
    const Q_2vuy_format formats[] = {
        Format(4, 0), Format(0, 4), Format(-4, 2), Format(4, -2), Format(4, 2, 6),
    };
    for (const Q_2vuy_format &format : formats) {
        Q_2vuy_buffer frame;
        EXPECT_FALSE(frame.Allocate(format)) << format._Width << " x " << format._Height << " / " << format._RowBytes;
        EXPECT_EQ(frame._PixelData, nullptr);
    }
}

// FillYUV takes luma, then Cb, then Cr, and writes them in each frame's own byte order: Cb Y' Cr
// Y' for 2vuy, Y' Cb Y' Cr for 'yuvs'.
TEST(Q2vuyBuffer, FillYUVInTheFramesOwnOrder) {
    Q_2vuy_buffer vuy, yuvs;
    ASSERT_TRUE(vuy.Allocate(Format(4, 1)));
    ASSERT_TRUE(yuvs.Allocate(Format(4, 1, 0, kYUVSPixelFormat)));
    EXPECT_TRUE(vuy.FillYUV(16, 90, 240));
    EXPECT_TRUE(yuvs.FillYUV(16, 90, 240));
    EXPECT_EQ(Row(vuy, 0), Pairs({90, 16, 240, 16}, 2));
    EXPECT_EQ(Row(yuvs, 0), Pairs({16, 90, 16, 240}, 2));
}

TEST(Q2vuyBuffer, CopiesAndAliasesNeverFreeThePixels) {
    Q_2vuy_buffer frame;
    ASSERT_TRUE(frame.Allocate(Format(2, 2)));
    {
        // The copy constructor shares the owner's pointer and size, so writes through the alias
        // land in the owner's memory and remain after the alias is gone.
        Q_2vuy_buffer alias(frame);
        EXPECT_EQ(alias._PixelData, frame._PixelData);
        EXPECT_EQ(alias._PixelDataSize, frame._PixelDataSize);
        EXPECT_TRUE(alias.FillYUV(200, 1, 2));
        EXPECT_TRUE(alias.Free());  // forgets the pixels without freeing them
    }
    // FillYUV(200, 1, 2) seen through the owner: Cb 1, Y' 200, Cr 2, Y' 200.
    EXPECT_EQ(Row(frame, 1), (Bytes{1, 200, 2, 200}));
}

TEST(Q2vuyBuffer, PixelsTooSmallForTheFormatAreNeverTouched) {
    // An alias whose memory holds fewer rows than its format claims.
    Q_2vuy_buffer owner;
    // Four pixels at 2 bytes hold 8 bytes; raising the alias height to 4 makes its format claim
    // 32. IsAllocated still answers true while HasPixelRows answers false, and only the latter
    // guards the operations below.
    ASSERT_TRUE(owner.Allocate(Format(4, 1)));  // 8 bytes
    Q_2vuy_buffer alias(owner);
    alias._Height = 4;
    EXPECT_TRUE(alias.IsAllocated());
    EXPECT_FALSE(alias.HasPixelRows());
    // Filling, copying in either direction and building the GWorld alias are all refused, and the
    // owner's row still reads the black it was allocated with.
    EXPECT_FALSE(alias.FillYUV(1, 2, 3));
    Q_2vuy_buffer src;
    ASSERT_TRUE(src.Allocate(Format(4, 4)));
    EXPECT_FALSE(alias.CopyFrom(src));
    EXPECT_FALSE(src.CopyFrom(alias));
    QGWorld world;
    EXPECT_FALSE(alias.ConstructGWorldAlias(world));
    EXPECT_FALSE(world.IsConstructed());
    EXPECT_EQ(Row(owner, 0), Pairs({128, 0, 128, 0}, 2));
}

TEST(Q2vuyBuffer, CopyFrom) {
    // Expected rows for a source whose byte i of row r is r × 10 + i + 1; the swapped rows reverse
    // each byte pair, the change from 'yuvs' Y' Cb Y' Cr order to 2vuy Cb Y' Cr Y'.
    const Bytes rowA = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes rowB = {11, 12, 13, 14, 15, 16, 17, 18};
    const Bytes swappedA = {2, 1, 4, 3, 6, 5, 8, 7};
    const Bytes swappedB = {12, 11, 14, 13, 16, 15, 18, 17};
    const Bytes black = Pairs({128, 0, 128, 0}, 2);
    const struct {
        const char *name;
        Q_2vuy_format dst, src;
        bool copied;
        Bytes row0, row1;
    } cases[] = {
        {"same format, other row bytes", Format(4, 2), Format(4, 2, 20), true, rowA, rowB},
        {"yuvs into 2vuy", Format(4, 2), Format(4, 2, 0, kYUVSPixelFormat), true, swappedA, swappedB},
        {"yuvs into yuvs", Format(4, 2, 0, kYUVSPixelFormat), Format(4, 2, 0, kYUVSPixelFormat), true, rowA, rowB},
        {"2vuy into yuvs", Format(4, 2, 0, kYUVSPixelFormat), Format(4, 2), false, {}, {}},
        {"other width", Format(4, 2), Format(6, 2), false, {}, {}},
        {"other height", Format(4, 2), Format(4, 3), false, {}, {}},
        {"not 4:2:2", Format(4, 2), Format(4, 2, 16, k32ARGBPixelFormat), false, {}, {}},
    };
    for (const auto &c : cases) {
        Q_2vuy_buffer src, dst;
        ASSERT_TRUE(src.Allocate(c.src));
        // Only the width × 2 data bytes of each row are set; the wider 20-byte source rows in the
        // first case show that row bytes need not match for a copy.
        for (long r = 0; r < src._Height; ++r)
            for (long i = 0; i < src._Width * 2; ++i) src._PixelData[r * src._RowBytes + i] = uint8_t(r * 10 + i + 1);
        ASSERT_TRUE(dst.Allocate(c.dst));
        // Kept so a refused copy can be shown to leave the destination as allocated. Refusals in
        // the table: 2vuy into 'yuvs', another width or height, and an ARGB source.
        const Bytes before = Row(dst, 0);
        EXPECT_EQ(dst.CopyFrom(src), c.copied) << c.name;
        EXPECT_EQ(Row(dst, 0), c.copied ? c.row0 : before) << c.name;
        if (c.copied) {
            EXPECT_EQ(Row(dst, 1), c.row1) << c.name;
        }
    }
}

// A table that tells which entry a luma went through: entry i is 255 - i, plus bits above
// the low byte that must be dropped.
struct ReversedTable {
    uint16_t entries[256];
    ReversedTable() {
        for (int i = 0; i < 256; ++i) entries[i] = uint16_t(0x100 | (255 - i));
    }
};

TEST(Q2vuyBuffer, CopyFromWithLUTMapsLumaOnly) {
    const ReversedTable table;
    const struct {
        OSType format;
        Bytes src, expected;
    } cases[] = {
        {k2vuyPixelFormat, {90, 16, 240, 235}, {90, 239, 240, 20}},
        {kYUVSPixelFormat, {16, 90, 235, 240}, {90, 239, 240, 20}},
    };
    // Worked for 2vuy: luma 16 goes through entry 16, whose low byte is 255 − 16 = 239, and 235
    // gives 20; Cb 90 and Cr 240 pass unchanged. The 'yuvs' source lands in 2vuy order with the
    // same values.
    for (const auto &c : cases) {
        Q_2vuy_buffer src, dst;
        Fill(src, Format(2, 1, 0, c.format), {c.src});
        ASSERT_TRUE(dst.Allocate(Format(2, 1)));
        EXPECT_TRUE(dst.CopyFromWithLUT(src, table.entries));
        EXPECT_EQ(Row(dst, 0), c.expected);
    }
    Q_2vuy_buffer other, dst, yuvsDst;
    ASSERT_TRUE(other.Allocate(Format(4, 1)));
    ASSERT_TRUE(dst.Allocate(Format(2, 1)));
    ASSERT_TRUE(yuvsDst.Allocate(Format(2, 1, 0, kYUVSPixelFormat)));
    // A 4-wide source into a 2-wide destination is refused, as is a 'yuvs' destination, the same
    // rules CopyFrom keeps.
    EXPECT_FALSE(dst.CopyFromWithLUT(other, table.entries));
    EXPECT_FALSE(yuvsDst.CopyFromWithLUT(dst, table.entries));
}

TEST(Q2vuyBuffer, EqualisationLagsOneFrame) {
    const ReversedTable table;
    // The record carries over between calls: each call maps lumas through the bins left by the
    // call before, then refills them from its own frame, so the first frame meets the zeroed
    // record.
    Q_2vuy_buffer::LumaHistogram record;
    Q_2vuy_buffer black, out;
    // A 4 × 2 frame of video black, luma 16, giving eight luma samples.
    Fill(black, Format(4, 2), {Pairs({128, 16, 128, 16}, 2), Pairs({128, 16, 128, 16}, 2)});
    ASSERT_TRUE(out.Allocate(Format(4, 2)));

    // First frame: the all-zero record sends every luma through entry 0 + 15.
    EXPECT_TRUE(out.CopyFromWithLUTAndHistogram(black, table.entries, record));
    // Entry 0 + 15 = 15 has low byte 255 − 15 = 240.
    EXPECT_EQ(Row(out, 1), Pairs({128, 240, 128, 240}, 2));
    // Every sample fell in bin 1 (luma 16): bin 0 maps to 0, the rest to 240.
    EXPECT_EQ(record.mSampleCount, 8u);
    EXPECT_EQ(record.mSampleBin[0], 0u);
    EXPECT_EQ(record.mSampleBin[1], 240u);
    EXPECT_EQ(record.mSampleBin[240], 240u);

    // Second frame: luma 16 now goes through entry 240 + 15.
    EXPECT_TRUE(out.CopyFromWithLUTAndHistogram(black, table.entries, record));
    // Entry 240 + 15 = 255 has low byte 255 − 255 = 0.
    EXPECT_EQ(Row(out, 0), Pairs({128, 0, 128, 0}, 2));
}

TEST(Q2vuyBuffer, EqualisationOfATwoToneFrame) {
    uint16_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = uint16_t(i);
    Q_2vuy_buffer::LumaHistogram record;
    Q_2vuy_buffer twoTone, probe, out;
    // Half the lumas at or below 15 (bin 0), half at 255 (bin 240), from a 'yuvs' frame.
    Fill(twoTone, Format(4, 1, 0, kYUVSPixelFormat), {{0, 128, 255, 128, 15, 128, 255, 128}});
    // Probe lumas 15, 100, 254 and 255, read through the record the two-tone frame leaves.
    Fill(probe, Format(4, 1), {{128, 15, 128, 100, 128, 254, 128, 255}});
    ASSERT_TRUE(out.Allocate(Format(4, 1)));
    // The identity table means only the equalisation changes lumas; this first call's output is
    // not checked.
    EXPECT_TRUE(out.CopyFromWithLUTAndHistogram(twoTone, identity, record));
    // Two of the four samples fall in bin 0 and two in bin 240; the checked bins 0 and 239 read
    // 120 and bin 240 reads 240.
    EXPECT_EQ(record.mSampleBin[0], 120u);
    EXPECT_EQ(record.mSampleBin[239], 120u);
    EXPECT_EQ(record.mSampleBin[240], 240u);
    EXPECT_TRUE(out.CopyFromWithLUTAndHistogram(probe, identity, record));
    // Worked: lumas 15, 100 and 254 all come out 120 + 15 = 135 through the identity table, and
    // 255 comes out 240 + 15 = 255; chroma 128 passes unchanged.
    EXPECT_EQ(Row(out, 0), (Bytes{128, 135, 128, 135, 128, 135, 128, 255}));
}

TEST(Q2vuyBuffer, EqualisationWithoutSamplesKeepsTheRecord) {
    // A frame one pixel wide has no pairs: nothing is counted and the record stays.
    uint16_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = uint16_t(i);
    Q_2vuy_buffer::LumaHistogram record;
    // Every bin and the count are preset to nonzero values so that an untouched record can be told
    // apart from one rebuilt.
    for (uint32_t &bin : record.mSampleBin) bin = 7;
    record.mSampleCount = 99;
    Q_2vuy_buffer narrow, out;
    // One pixel wide, three rows, row bytes 4; the call still returns true though no sample is
    // counted.
    ASSERT_TRUE(narrow.Allocate(Format(1, 3, 4)));
    ASSERT_TRUE(out.Allocate(Format(1, 3, 4)));
    EXPECT_TRUE(out.CopyFromWithLUTAndHistogram(narrow, identity, record));
    EXPECT_EQ(record.mSampleCount, 99u);
    EXPECT_EQ(record.mSampleBin[120], 7u);
}

// An ARGB32 bitmap whose memory row r is the opaque grey 40 r + 10.
void FillGreyRows(CoreGraphics::BitmapContext &bitmap) {
    // Each pixel of memory row r becomes opaque grey 40 r + 10, so 10 up to 210 over six rows,
    // letting each frame row show which bitmap row it came from.
    for (uint32_t r = 0; r < bitmap.mImageHeight; ++r)
        for (uint32_t x = 0; x < bitmap.mImageWidth; ++x) {
            uint8_t *p = bitmap.mImageDataBytes + r * bitmap.mImageRowBytes + x * 4;
            p[0] = 255;
            p[1] = p[2] = p[3] = uint8_t(40 * r + 10);
        }
}

// Luma of the greys 10, 50, 90, 130, 170, 210 (memory rows 0..5).
constexpr uint8_t kGreyLuma[] = {25, 59, 93, 127, 161, 196};

TEST(Q2vuyBuffer, BitmapRowsAlignAtTheBottom) {
    const struct {
        const char *name;
        int bitmapWidth, bitmapHeight, frameWidth, frameHeight;
        std::vector<int> bitmapRowOfFrameRow;  // -1: left as it was
        // Pixels converted per row: the smaller of the two widths.
        int convertedPixels;
    } cases[] = {
        {"taller bitmap", 4, 6, 4, 3, {3, 4, 5}, 4},
        {"shorter bitmap", 4, 2, 4, 4, {-1, -1, 0, 1}, 4},
        {"narrower bitmap", 2, 3, 6, 3, {0, 1, 2}, 2},
        {"wider bitmap", 8, 2, 4, 2, {0, 1}, 4},
    };
    // Taller bitmap: frame rows 0 to 2 take the last bitmap rows 3 to 5. Shorter bitmap: its two
    // rows land in frame rows 2 and 3, and rows 0 and 1 keep allocation black. Width clips to the
    // narrower of the two: 2 of 6 pixels, or 4 of an 8-wide bitmap.
    for (const auto &c : cases) {
        CoreGraphics::BitmapContext bitmap;
        ASSERT_TRUE(bitmap.Construct(c.bitmapWidth, c.bitmapHeight, CoreGraphics::kBitmapType_ARGB32));
        FillGreyRows(bitmap);
        Q_2vuy_buffer frame;
        ASSERT_TRUE(frame.Allocate(Format(c.frameWidth, c.frameHeight)));
        // false asks for a plain conversion rather than a blend over the frame.
        EXPECT_TRUE(frame.CopyFromBitmapContext(bitmap, false)) << c.name;
        for (int row = 0; row < c.frameHeight; ++row) {
            const int source = c.bitmapRowOfFrameRow[size_t(row)];
            Bytes expected;
            for (int pair = 0; pair < c.frameWidth / 2; ++pair) {
                // Greys carry no colour, so chroma is 128 whether a pair was converted or not;
                // only the luma tells the two apart.
                const bool converted = source >= 0 && pair * 2 < c.convertedPixels;
                const uint8_t y = converted ? kGreyLuma[source] : 0;
                expected.insert(expected.end(), {128, y, 128, y});
            }
            EXPECT_EQ(Row(frame, row), expected) << c.name << ", row " << row;
        }
    }
}

TEST(Q2vuyBuffer, BitmapsOfOtherLayoutsAreRefused) {
    Q_2vuy_buffer frame;
    ASSERT_TRUE(frame.Allocate(Format(2, 2)));
    // Only an ARGB32 bitmap into a 2vuy frame is accepted: Gray8, XRGB32 and a bitmap never
    // constructed are refused, and so is an ARGB32 bitmap into a 'yuvs' frame.
    CoreGraphics::BitmapContext grey, xrgb, none;
    ASSERT_TRUE(grey.Construct(2, 2, CoreGraphics::kBitmapType_Gray8));
    ASSERT_TRUE(xrgb.Construct(2, 2, CoreGraphics::kBitmapType_XRGB32));
    EXPECT_FALSE(frame.CopyFromBitmapContext(grey, false));
    EXPECT_FALSE(frame.CopyFromBitmapContext(xrgb, false));
    EXPECT_FALSE(frame.CopyFromBitmapContext(none, false));
    Q_2vuy_buffer yuvs;
    ASSERT_TRUE(yuvs.Allocate(Format(2, 2, 0, kYUVSPixelFormat)));
    CoreGraphics::BitmapContext argb;
    ASSERT_TRUE(argb.Construct(2, 2, CoreGraphics::kBitmapType_ARGB32));
    EXPECT_FALSE(yuvs.CopyFromBitmapContext(argb, false));
}

TEST(Q2vuyBuffer, BitmapBlendKeepsWhatTransparentPixelsCover) {
    CoreGraphics::BitmapContext bitmap;
    ASSERT_TRUE(bitmap.Construct(4, 1, CoreGraphics::kBitmapType_ARGB32));
    // Opaque white, transparent white, then two fully transparent black pixels.
    const Bytes pixels = {255, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(bitmap.mImageDataBytes, pixels.data(), pixels.size());
    Q_2vuy_buffer frame;
    Fill(frame, Format(4, 1), {Pairs({100, 50, 150, 200}, 2)});
    // true blends. The first pair matches "opaque then transparent" from the blend table; the
    // second pair has alpha 0 in both pixels and keeps the old pair.
    EXPECT_TRUE(frame.CopyFromBitmapContext(bitmap, true));
    EXPECT_EQ(Row(frame, 0), (Bytes{114, 234, 139, 200, 100, 50, 150, 200}));
}

TEST(Q2vuyBuffer, CopyFromGWorld) {
    QGWorld world;
    ASSERT_TRUE(world.Construct(QPoint(4, 2), k32ARGBPixelFormat));
    const PixMapHandle pixmap = world.GetPixMap();
    uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixmap));
    const long rowBytes = GetPixRowBytes(pixmap);
    // Row 0: opaque white, white, black, black. Row 1: opaque red, red, then two pixels with alpha
    // 0.
    const Bytes row0 = {255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0};
    const Bytes row1 = {255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(base, row0.data(), row0.size());
    std::memcpy(base + rowBytes, row1.data(), row1.size());

    Q_2vuy_buffer frame;
    Fill(frame, Format(4, 2), {Pairs({100, 50, 150, 200}, 2), Pairs({100, 50, 150, 200}, 2)});
    // Blending keeps the old pair under row 1's transparent pixels; the plain copy at the next
    // step ignores alpha and writes them as black, luma 16, as "transparent white" did.
    EXPECT_TRUE(frame.CopyFromGWorld(world, true));
    EXPECT_EQ(Row(frame, 0), (Bytes{128, 234, 128, 234, 128, 16, 128, 16}));
    EXPECT_EQ(Row(frame, 1), (Bytes{102, 62, 240, 62, 100, 50, 150, 200}));
    EXPECT_TRUE(frame.CopyFromGWorld(world, false));
    EXPECT_EQ(Row(frame, 1), (Bytes{102, 62, 240, 62, 128, 16, 128, 16}));

    // Refused: a 4 × 3 world against the 4 × 2 frame, a BGRA world, and one never constructed.
    QGWorld wrongSize, bgra, empty;
    ASSERT_TRUE(wrongSize.Construct(QPoint(4, 3), k32ARGBPixelFormat));
    ASSERT_TRUE(bgra.Construct(QPoint(4, 2), k32BGRAPixelFormat));
    EXPECT_FALSE(frame.CopyFromGWorld(wrongSize, false));
    EXPECT_FALSE(frame.CopyFromGWorld(bgra, false));
    EXPECT_FALSE(frame.CopyFromGWorld(empty, false));
}

TEST(Q2vuyBuffer, BlendFramesByMask) {
    CoreGraphics::MaskContext mask;
    ASSERT_TRUE(mask.Construct(2, 2));
    // Mask row 0 is 0, 255 and row 1 is 64, 192; each frame row uses its own mask row, so rows 0
    // and 1 reproduce the BlendRowsByMask cases at strengths 0.25 and 0.3.
    const Bytes maskBytes = {0, 255, 64, 192};
    std::memcpy(mask.mImageDataBytes, maskBytes.data(), maskBytes.size());
    Q_2vuy_buffer a, b, out;
    Fill(a, Format(2, 2), {{100, 50, 150, 200}, {100, 50, 150, 200}});
    // b in 'yuvs' order: the pair Cb 200, Y0 250, Cr 50, Y1 0.
    Fill(b, Format(2, 2, 0, kYUVSPixelFormat), {{250, 200, 0, 50}, {250, 200, 0, 50}});
    ASSERT_TRUE(out.Allocate(Format(2, 2)));
    EXPECT_TRUE(out.BlendFrames(a, b, mask, 0.25f));
    EXPECT_EQ(Row(out, 0), (Bytes{137, 75, 112, 75}));
    EXPECT_TRUE(out.BlendFrames(a, b, mask, 0.3f));
    EXPECT_EQ(Row(out, 1), (Bytes{148, 116, 101, 73}));

    // A 2 × 1 mask has no row for frame row 1, and a 4-wide second source does not match; both
    // calls are refused.
    CoreGraphics::MaskContext small;
    ASSERT_TRUE(small.Construct(2, 1));
    EXPECT_FALSE(out.BlendFrames(a, b, small, 0.5f));
    Q_2vuy_buffer other;
    ASSERT_TRUE(other.Allocate(Format(4, 2)));
    EXPECT_FALSE(out.BlendFrames(a, other, mask, 0.5f));
}

// Two 8 x 4 sources and the band they make (computed by hand from the rule).
const std::vector<Bytes> kSideA = {
    {5, 16, 27, 38, 49, 60, 71, 82, 93, 104, 115, 126, 137, 148, 159, 170},
    {42, 53, 64, 75, 86, 97, 108, 119, 130, 141, 152, 163, 174, 185, 196, 207},
    {79, 90, 101, 112, 123, 134, 145, 156, 167, 178, 189, 200, 211, 222, 233, 244},
    {116, 127, 138, 149, 160, 171, 182, 193, 204, 215, 226, 237, 248, 3, 14, 25},
};
// In 'yuvs' order.
const std::vector<Bytes> kSideB = {
    {200, 193, 186, 179, 172, 165, 158, 151, 144, 137, 130, 123, 116, 109, 102, 95},
    {177, 170, 163, 156, 149, 142, 135, 128, 121, 114, 107, 100, 93, 86, 79, 72},
    {154, 147, 140, 133, 126, 119, 112, 105, 98, 91, 84, 77, 70, 63, 56, 49},
    {131, 124, 117, 110, 103, 96, 89, 82, 75, 68, 61, 54, 47, 40, 33, 26},
};
// Four rows of each source make the band's two rows.
const std::vector<Bytes> kBand = {
    {45, 56, 67, 78, 133, 144, 155, 166, 167, 174, 153, 160, 111, 118, 97, 104},
    {119, 130, 141, 152, 207, 154, 165, 176, 121, 128, 107, 114, 65, 72, 51, 58},
};

TEST(Q2vuyBuffer, SideBySideBand) {
    // Allocation black across four pairs, for rows the band does not reach.
    const Bytes untouched = Pairs({128, 0, 128, 0}, 4);
    const struct {
        long firstRow;
        std::vector<Bytes> expected;
    } cases[] = {
        {0, {kBand[0], kBand[1], untouched, untouched}},
        {1, {untouched, kBand[0], kBand[1], untouched}},
        {2, {untouched, untouched, kBand[0], kBand[1]}},
        {3, {untouched, untouched, untouched, kBand[0]}},
        {-1, {kBand[1], untouched, untouched, untouched}},
        {LONG_MAX, {untouched, untouched, untouched, untouched}},
        {LONG_MIN, {untouched, untouched, untouched, untouched}},
    };
    Q_2vuy_buffer a, b;
    Fill(a, Format(8, 4), kSideA);
    Fill(b, Format(8, 4, 0, kYUVSPixelFormat), kSideB);
    // firstRow places band row 0 there and band row 1 below it; rows falling outside 0 to 3 are
    // dropped, so 3 writes only the first band row, −1 only the second, and LONG_MAX and LONG_MIN
    // write none while the call still returns true.
    for (const auto &c : cases) {
        Q_2vuy_buffer out;
        ASSERT_TRUE(out.Allocate(Format(8, 4)));
        // A fresh destination each case, so rows not written read allocation black.
        EXPECT_TRUE(out.ComposeSideBySide(a, b, c.firstRow));
        for (long row = 0; row < 4; ++row)
            EXPECT_EQ(Row(out, row), c.expected[size_t(row)]) << "first row " << c.firstRow << ", row " << row;
    }
}

TEST(Q2vuyBuffer, SideBySideNeedsMatchingFrames) {
    Q_2vuy_buffer a, b, out, oneRow, oneRowOut, wide;
    ASSERT_TRUE(a.Allocate(Format(8, 4)));
    ASSERT_TRUE(b.Allocate(Format(8, 4)));
    ASSERT_TRUE(out.Allocate(Format(8, 4)));
    ASSERT_TRUE(wide.Allocate(Format(12, 4)));
    ASSERT_TRUE(oneRow.Allocate(Format(8, 1)));
    ASSERT_TRUE(oneRowOut.Allocate(Format(8, 1)));
    // Sources of another width are refused, and so are sources one row high.
    EXPECT_FALSE(out.ComposeSideBySide(a, wide, 0));
    EXPECT_FALSE(oneRowOut.ComposeSideBySide(oneRow, oneRow, 0));
    // An odd number of pairs: the last pair is kept.
    Q_2vuy_buffer odd, oddOut;
    // Six pixels wide makes three pairs per row, over two rows.
    Fill(odd, Format(6, 2), {Pairs({10, 20, 30, 40}, 3), Pairs({30, 40, 50, 60}, 3)});
    ASSERT_TRUE(oddOut.Allocate(Format(6, 2)));
    EXPECT_TRUE(oddOut.ComposeSideBySide(odd, odd, 0));
    // Each written pair here is the mean of the two rows' pairs: (10 + 30) / 2 = 20, (20 + 40) / 2
    // = 30, (30 + 50) / 2 = 40, (40 + 60) / 2 = 50; the third pair keeps allocation black.
    EXPECT_EQ(Row(oddOut, 0), (Bytes{20, 30, 40, 50, 20, 30, 40, 50, 128, 0, 128, 0}));
}

}  // namespace
