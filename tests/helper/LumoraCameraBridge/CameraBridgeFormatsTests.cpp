// The one pass into a consumer's buffer, from a shared surface's B G R A rows (stored bottom
// up) or the component's A R G B frame: every RGB layout puts each channel in its place, YUY2
// is what the colour module (CVYCbCr, the oracle here) makes and decodes of the same colours,
// odd widths and padded or reversed rows are respected, and sizes that cannot hold the frame
// are refused without a write.
#include "CameraBridgeFormats.h"

#include <CoreVideo/CVYCbCr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using camerabridge::Layout;
using camerabridge::SourceFrame;
using camerabridge::SourceOrder;

struct RGBA {
    uint8_t r, g, b, a;
};

// A source frame in memory, as the bridge meets it: a surface's B G R A rows stored bottom up,
// or the component's A R G B rows top down; rows padded with `padding` bytes of 0xEE.
struct Source {
    std::vector<uint8_t> bytes;
    SourceFrame frame;

    Source(SourceOrder order, unsigned width, unsigned height, size_t padding, RGBA (*colour)(unsigned x, unsigned y)) {
        const size_t rowBytes = width * 4 + padding;
        bytes.assign(rowBytes * height, 0xEE);
        const bool bottomUp = order == SourceOrder::BGRA;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                const RGBA c = colour(x, y);
                uint8_t *p = &bytes[(bottomUp ? height - 1 - y : y) * rowBytes + x * 4];
                const uint8_t bgra[4] = {c.b, c.g, c.r, c.a}, argb[4] = {c.a, c.r, c.g, c.b};
                std::copy_n(bottomUp ? bgra : argb, 4, p);
            }
        const ptrdiff_t step = ptrdiff_t(rowBytes);
        frame = SourceFrame{bytes.data() + (bottomUp ? step * ptrdiff_t(height - 1) : 0), bottomUp ? -step : step, order};
    }
};

constexpr SourceOrder kOrders[] = {SourceOrder::BGRA, SourceOrder::ARGB};

const char *Name(SourceOrder order) { return order == SourceOrder::BGRA ? "surface BGRA, bottom up" : "component ARGB"; }

// A different colour in every pixel.
RGBA Varied(unsigned x, unsigned y) {
    return {uint8_t(20 * x + 3), uint8_t(40 * y + 7), uint8_t(200 - 9 * x - y), uint8_t(0x80 + x + 10 * y)};
}

TEST(CameraBridgeFormats, RGBLayoutsPlaceEachChannel) {
    struct Case {
        Layout layout;
        int a, r, g, b;  // byte index of each channel in the output pixel, -1: none (0xFF there)
        int pad;
    } cases[] = {
        {Layout::BGRx, -1, 2, 1, 0, 3}, {Layout::BGRA, 3, 2, 1, 0, -1}, {Layout::RGBx, -1, 0, 1, 2, 3},
        {Layout::RGBA, 3, 0, 1, 2, -1}, {Layout::xRGB, -1, 1, 2, 3, 0}, {Layout::ARGB, 0, 1, 2, 3, -1},
    };
    // Odd widths (a loop's remainder, a single pixel) and rows padded on both sides.
    struct Size {
        unsigned width, height;
        size_t inPadding, outPadding;
    } sizes[] = {{6, 3, 8, 4}, {7, 2, 4, 0}, {1, 3, 0, 12}, {37, 2, 12, 8}};
    for (const Case &c : cases)
        for (SourceOrder order : kOrders)
            for (const Size &size : sizes) {
                SCOPED_TRACE(testing::Message() << camerabridge::Info(c.layout).name << " from " << Name(order) << ", "
                                                << size.width << " x " << size.height);
                const Source in(order, size.width, size.height, size.inPadding, Varied);
                const size_t outRow = size.width * 4 + size.outPadding;
                std::vector<uint8_t> out(outRow * size.height, 0x11);
                ASSERT_TRUE(camerabridge::WriteFrame(c.layout, in.frame, out.data(), outRow, out.size(), size.width, size.height));
                for (unsigned y = 0; y < size.height; ++y) {
                    for (unsigned x = 0; x < size.width; ++x) {
                        const RGBA want = Varied(x, y);
                        const uint8_t *d = &out[y * outRow + x * 4];
                        ASSERT_EQ(d[c.r], want.r) << x << ", " << y;
                        ASSERT_EQ(d[c.g], want.g) << x << ", " << y;
                        ASSERT_EQ(d[c.b], want.b) << x << ", " << y;
                        if (c.a >= 0) { ASSERT_EQ(d[c.a], want.a) << x << ", " << y; }
                        if (c.pad >= 0) { ASSERT_EQ(d[c.pad], 0xFF) << x << ", " << y; }
                    }
                    // The row's padding is not the frame's: left as it was.
                    EXPECT_TRUE(std::all_of(out.begin() + y * outRow + size.width * 4, out.begin() + (y + 1) * outRow,
                                            [](uint8_t v) { return v == 0x11; }));
                }
            }
}

// Pairs of pixels: each pixel's luma, and the pair's chroma from the mean of the two.
struct Pair {
    RGBA left, right;
};
const Pair kPairs[] = {
    // One colour twice: black, white, greys, the primaries and secondaries, skin, sky, foliage.
    {{0, 0, 0, 255}, {0, 0, 0, 255}},         {{255, 255, 255, 255}, {255, 255, 255, 255}},
    {{128, 128, 128, 255}, {128, 128, 128, 255}}, {{37, 37, 37, 255}, {37, 37, 37, 255}},
    {{255, 0, 0, 255}, {255, 0, 0, 255}},     {{0, 255, 0, 255}, {0, 255, 0, 255}},
    {{0, 0, 255, 255}, {0, 0, 255, 255}},     {{255, 255, 0, 255}, {255, 255, 0, 255}},
    {{0, 255, 255, 255}, {0, 255, 255, 255}}, {{255, 0, 255, 255}, {255, 0, 255, 255}},
    {{224, 172, 140, 255}, {224, 172, 140, 255}}, {{92, 150, 222, 0}, {92, 150, 222, 0}},
    {{34, 102, 40, 255}, {34, 102, 40, 255}}, {{12, 200, 99, 255}, {12, 200, 99, 255}},
    // Two colours: red beside blue, black beside white, two near greys.
    {{255, 0, 0, 255}, {0, 0, 255, 255}},     {{0, 0, 0, 255}, {255, 255, 255, 255}},
    {{101, 99, 100, 255}, {100, 102, 98, 255}},
};
constexpr unsigned kPairCount = unsigned(std::size(kPairs));

RGBA PairPixel(unsigned x, unsigned y) {
    const Pair &p = kPairs[(x / 2 + y) % kPairCount];  // each row starts one pair further on
    return x % 2 == 0 ? p.left : p.right;
}

// The colour module's code values of a colour (the oracle's encoder).
struct Codes {
    int y, cb, cr;
};
Codes Encoded(double r, double g, double b) {
    uint8_t y, cb, cr;
    CVYCbCr::EncodePixel(camerabridge::kYUY2Tag, r, g, b, y, cb, cr);
    return {y, cb, cr};
}

// Every pair of the table, in frames of odd numbers of pairs with padded rows, from either
// source: each code value is within one of the module's own encoding (luma of each pixel,
// chroma of the pair's mean), greys carry exactly neutral chroma, and the module's decoder gives
// back each colour of a one-colour pair within 2 of 255 (the rounding of three code values).
TEST(CameraBridgeFormats, YUY2IsWhatTheColourModuleMakesAndDecodes) {
    struct Size {
        unsigned width, height;
        size_t inPadding, outPadding;
    } sizes[] = {{2 * kPairCount, 3, 0, 0}, {2, kPairCount, 4, 6}, {10, 4, 8, 2}, {2 * kPairCount + 6, 2, 12, 10}};
    constexpr int kCodeTolerance = 1, kDecodeTolerance = 2;
    for (SourceOrder order : kOrders)
        for (const Size &size : sizes) {
            SCOPED_TRACE(testing::Message() << Name(order) << ", " << size.width << " x " << size.height);
            const Source in(order, size.width, size.height, size.inPadding, PairPixel);
            const size_t outRow = size.width * 2 + size.outPadding;
            std::vector<uint8_t> out(outRow * size.height, 0x11);
            ASSERT_TRUE(camerabridge::WriteFrame(Layout::YUY2, in.frame, out.data(), outRow, out.size(), size.width, size.height));
            std::vector<uint8_t> decoded(size.width * 4);
            for (unsigned y = 0; y < size.height; ++y) {
                const uint8_t *row = &out[y * outRow];
                CVYCbCr::Convert422ToRGB32(row, 0, decoded.data(), 0, size.width, 1, camerabridge::kYUY2Tag,
                                           CVYCbCr::PairOrder::YCbYCr, CVYCbCr::PixelOrder::RGBA);
                for (unsigned x = 0; x < size.width; x += 2) {
                    const RGBA l = PairPixel(x, y), r = PairPixel(x + 1, y);
                    const uint8_t *q = row + x * 2;  // Y0 Cb Y1 Cr
                    const Codes left = Encoded(l.r, l.g, l.b), right = Encoded(r.r, r.g, r.b);
                    const Codes mean = Encoded((l.r + r.r) / 2.0, (l.g + r.g) / 2.0, (l.b + r.b) / 2.0);
                    const std::string at = testing::PrintToString(x) + ", " + testing::PrintToString(y);
                    EXPECT_LE(std::abs(q[0] - left.y), kCodeTolerance) << at;
                    EXPECT_LE(std::abs(q[2] - right.y), kCodeTolerance) << at;
                    EXPECT_LE(std::abs(q[1] - mean.cb), kCodeTolerance) << at;
                    EXPECT_LE(std::abs(q[3] - mean.cr), kCodeTolerance) << at;
                    if (l.r == l.g && l.g == l.b && r.r == r.g && r.g == r.b) {
                        EXPECT_EQ(q[1], 128) << at << ": grey";
                        EXPECT_EQ(q[3], 128) << at << ": grey";
                    }
                    if (l.r != r.r || l.g != r.g || l.b != r.b) continue;
                    for (int i = 0; i < 2; ++i) {
                        const uint8_t *p = &decoded[(x + i) * 4];
                        EXPECT_LE(std::abs(p[0] - l.r), kDecodeTolerance) << at;
                        EXPECT_LE(std::abs(p[1] - l.g), kDecodeTolerance) << at;
                        EXPECT_LE(std::abs(p[2] - l.b), kDecodeTolerance) << at;
                    }
                }
                EXPECT_TRUE(std::all_of(out.begin() + y * outRow + size.width * 2, out.begin() + (y + 1) * outRow,
                                        [](uint8_t v) { return v == 0x11; }));
            }
        }
}

TEST(CameraBridgeFormats, RefusesSizesThatCannotHoldTheFrame) {
    constexpr unsigned kW = 6, kH = 3;
    constexpr size_t kInRow = kW * 4 + 8;
    const Source in(SourceOrder::ARGB, kW, kH, 8, Varied);
    std::vector<uint8_t> out(kW * 4 * kH, 0x5A);
    struct Case {
        const char *what;
        Layout layout;
        ptrdiff_t inRow;
        size_t outRow, outBytes;
        unsigned width, height;
        bool ok;
    } cases[] = {
        {"exact fit", Layout::BGRA, kInRow, kW * 4, kW * 4 * kH, kW, kH, true},
        {"last row short by one byte", Layout::BGRA, kInRow, kW * 4, kW * 4 * kH - 1, kW, kH, false},
        {"output rows narrower than the frame", Layout::BGRA, kInRow, kW * 4 - 1, kW * 4 * kH, kW, kH, false},
        {"input rows narrower than the frame", Layout::BGRA, kW * 4 - 4, kW * 4, kW * 4 * kH, kW, kH, false},
        {"input rows reversed and narrower than the frame", Layout::BGRA, -ptrdiff_t(kW * 4 - 4), kW * 4, kW * 4 * kH, kW, kH, false},
        {"odd width for YUY2 pairs", Layout::YUY2, kInRow, kW * 2, kW * 4 * kH, kW - 1, kH, false},
        {"odd width for RGB", Layout::RGBx, kInRow, kW * 4, kW * 4 * kH, kW - 1, kH, true},
        {"YUY2 rows are two bytes a pixel", Layout::YUY2, kInRow, kW * 2, kW * 2 * kH, kW, kH, true},
        {"no rows", Layout::YUY2, kInRow, kW * 2, kW * 2 * kH, kW, 0, false},
        {"no columns", Layout::BGRx, kInRow, kW * 4, kW * 4 * kH, 0, kH, false},
        {"rows longer than the buffer", Layout::RGBx, kInRow, kW * 4 * kH + 4, kW * 4 * kH, kW, 1, false},
    };
    for (const Case &c : cases) {
        std::fill(out.begin(), out.end(), 0x5A);
        const SourceFrame frame{in.frame.top, c.inRow, in.frame.order};
        EXPECT_EQ(camerabridge::WriteFrame(c.layout, frame, out.data(), c.outRow, c.outBytes, c.width, c.height), c.ok)
            << c.what;
        if (!c.ok) {
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0x5A; })) << c.what;
        }
    }
    EXPECT_FALSE(camerabridge::WriteFrame(Layout::ARGB, SourceFrame{nullptr, kInRow, SourceOrder::ARGB}, out.data(), kW * 4,
                                          out.size(), kW, kH));
}

}  // namespace
