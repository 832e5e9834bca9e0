// The one pass from the component's A R G B frame into a consumer's buffer: every RGB layout
// puts each channel in its place, YUY2 decodes back to the picture within what 4:2:2 and
// video range allow, and sizes that cannot hold the frame are refused without a write.
#include "CameraBridgeFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using camerabridge::Layout;

// A small frame with a different colour in every pixel and a row padding of 8 bytes.
constexpr unsigned kW = 6, kH = 3;
constexpr size_t kInRow = kW * 4 + 8;

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> argb(kInRow * kH, 0xEE);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) {
            uint8_t *p = &argb[y * kInRow + x * 4];
            p[0] = uint8_t(0x80 + x + 10 * y);  // alpha
            p[1] = uint8_t(20 * x + 3);          // red
            p[2] = uint8_t(40 * y + 7);          // green
            p[3] = uint8_t(200 - 9 * x - y);     // blue
        }
    return argb;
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
    const std::vector<uint8_t> in = Picture();
    for (const Case &c : cases) {
        SCOPED_TRACE(camerabridge::Info(c.layout).name);
        const size_t outRow = kW * 4 + 4;
        std::vector<uint8_t> out(outRow * kH, 0x11);
        ASSERT_TRUE(camerabridge::WriteFrame(c.layout, in.data(), kInRow, out.data(), outRow, out.size(), kW, kH));
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x) {
                const uint8_t *s = &in[y * kInRow + x * 4], *d = &out[y * outRow + x * 4];
                EXPECT_EQ(d[c.r], s[1]);
                EXPECT_EQ(d[c.g], s[2]);
                EXPECT_EQ(d[c.b], s[3]);
                if (c.a >= 0) { EXPECT_EQ(d[c.a], s[0]); }
                if (c.pad >= 0) { EXPECT_EQ(d[c.pad], 0xFF); }
                // The row's padding is not the frame's: left as it was.
                EXPECT_EQ(out[y * outRow + kW * 4], 0x11);
            }
    }
}

// BT.601 video range back to R'G'B', as a consumer decodes it.
void Decode(int y, int cb, int cr, double rgb[3]) {
    const double Y = (y - 16) * 255.0 / 219.0, Pb = (cb - 128) * 255.0 / 224.0, Pr = (cr - 128) * 255.0 / 224.0;
    rgb[0] = Y + 1.402 * Pr;
    rgb[1] = Y - 0.344136 * Pb - 0.714136 * Pr;
    rgb[2] = Y + 1.772 * Pb;
}

TEST(CameraBridgeFormats, YUY2DecodesBackToThePicture) {
    // Pairs of equal colours decode to themselves within a unit or two; greys are neutral.
    struct Pixel {
        uint8_t r, g, b;
    } colours[] = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 200, 99}};
    std::vector<uint8_t> argb(sizeof colours / sizeof colours[0] * 8);
    for (size_t i = 0; i < std::size(colours); ++i)
        for (int k = 0; k < 2; ++k) {
            uint8_t *p = &argb[i * 8 + k * 4];
            p[0] = 255;
            p[1] = colours[i].r;
            p[2] = colours[i].g;
            p[3] = colours[i].b;
        }
    const unsigned width = unsigned(std::size(colours) * 2);
    std::vector<uint8_t> yuy2(width * 2);
    ASSERT_TRUE(camerabridge::WriteFrame(Layout::YUY2, argb.data(), width * 4, yuy2.data(), width * 2, yuy2.size(), width, 1));
    for (size_t i = 0; i < std::size(colours); ++i) {
        const uint8_t *q = &yuy2[i * 4];
        EXPECT_EQ(q[0], q[2]) << "a pair of one colour has one luma";
        double rgb[3];
        Decode(q[0], q[1], q[3], rgb);
        EXPECT_NEAR(rgb[0], colours[i].r, 2.0) << i;
        EXPECT_NEAR(rgb[1], colours[i].g, 2.0) << i;
        EXPECT_NEAR(rgb[2], colours[i].b, 2.0) << i;
    }
    const camerabridge::YCbCr black = camerabridge::EncodeBT601(0, 0, 0), white = camerabridge::EncodeBT601(255, 255, 255);
    EXPECT_EQ(black.y, 16);
    EXPECT_EQ(white.y, 235);
    EXPECT_EQ(black.cb, 128);
    EXPECT_EQ(white.cr, 128);
}

TEST(CameraBridgeFormats, YUY2PairsShareTheirAverageChroma) {
    // Red beside blue: each keeps its own luma, both carry the chroma of their average.
    const uint8_t argb[8] = {255, 255, 0, 0, 255, 0, 0, 255};
    uint8_t yuy2[4];
    ASSERT_TRUE(camerabridge::WriteFrame(Layout::YUY2, argb, 8, yuy2, 4, 4, 2, 1));
    const camerabridge::YCbCr red = camerabridge::EncodeBT601(255, 0, 0), blue = camerabridge::EncodeBT601(0, 0, 255),
                              mean = camerabridge::EncodeBT601(128, 0, 128);
    EXPECT_EQ(yuy2[0], red.y);
    EXPECT_EQ(yuy2[2], blue.y);
    EXPECT_EQ(yuy2[1], mean.cb);
    EXPECT_EQ(yuy2[3], mean.cr);
}

TEST(CameraBridgeFormats, RefusesSizesThatCannotHoldTheFrame) {
    const std::vector<uint8_t> in = Picture();
    std::vector<uint8_t> out(kW * 4 * kH, 0x5A);
    struct Case {
        const char *what;
        Layout layout;
        size_t inRow, outRow, outBytes;
        unsigned width, height;
        bool ok;
    } cases[] = {
        {"exact fit", Layout::BGRA, kInRow, kW * 4, kW * 4 * kH, kW, kH, true},
        {"last row short by one byte", Layout::BGRA, kInRow, kW * 4, kW * 4 * kH - 1, kW, kH, false},
        {"output rows narrower than the frame", Layout::BGRA, kInRow, kW * 4 - 1, kW * 4 * kH, kW, kH, false},
        {"input rows narrower than the frame", Layout::BGRA, kW * 4 - 4, kW * 4, kW * 4 * kH, kW, kH, false},
        {"odd width for YUY2 pairs", Layout::YUY2, kInRow, kW * 2, kW * 4 * kH, kW - 1, kH, false},
        {"YUY2 rows are two bytes a pixel", Layout::YUY2, kInRow, kW * 2, kW * 2 * kH, kW, kH, true},
        {"no rows", Layout::YUY2, kInRow, kW * 2, kW * 2 * kH, kW, 0, false},
        {"rows longer than the buffer", Layout::RGBx, kInRow, kW * 4 * kH + 4, kW * 4 * kH, kW, 1, false},
    };
    for (const Case &c : cases) {
        std::fill(out.begin(), out.end(), 0x5A);
        EXPECT_EQ(camerabridge::WriteFrame(c.layout, in.data(), c.inRow, out.data(), c.outRow, c.outBytes, c.width, c.height), c.ok)
            << c.what;
        if (!c.ok) {
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0x5A; })) << c.what;
        }
    }
    EXPECT_FALSE(camerabridge::WriteFrame(Layout::ARGB, nullptr, kInRow, out.data(), kW * 4, out.size(), kW, kH));
}

}  // namespace
