/*
 * Checks the YCbCr 4:2:2 helpers. Pixels made by EncodePixel, and known code values, must decode
 * through Convert422ToRGB32 to their colours in both pair orders and both output pixel orders, for
 * every matrix and range tag. Further tests cover odd widths with padded row strides, the GLSL
 * constants and kernel text made for shaders, and the matrix tag attached to a CVPixelBuffer. The
 * patch and tag tables at the top drive the loops, and NameOf labels each failure with the tag
 * under test.
 */
#include <CoreVideo/CVYCbCr.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using CVYCbCr::Matrix;
using CVYCbCr::PairOrder;
using CVYCbCr::PixelOrder;
using CVYCbCr::Range;
using CVYCbCr::Tag;

// One chart colour as 8-bit RGB; the name only labels failure messages.
struct Patch {
    const char *name;
    uint8_t r, g, b;
};
// The colour chart the program's colour checks use.
const Patch kPatches[] = {
    {"red", 255, 0, 0},   {"green", 0, 255, 0},    {"blue", 0, 0, 255},          {"white", 255, 255, 255},
    {"grey", 128, 128, 128}, {"black", 0, 0, 0}, {"skin", 224, 172, 105},
};
// All four pairings of the two matrices with the two ranges, so each loop over kTags covers every
// tag.
const Tag kTags[] = {{Matrix::BT601, Range::Video}, {Matrix::BT601, Range::Full},
                     {Matrix::BT709, Range::Video}, {Matrix::BT709, Range::Full}};

// Builds labels such as "BT.709 video" for failure messages; any matrix other than BT601 prints as
// BT.709.
std::string NameOf(Tag tag) {
    return std::string(tag.matrix == Matrix::BT601 ? "BT.601 " : "BT.709 ") +
           (tag.range == Range::Video ? "video" : "full");
}

TEST(CVYCbCr, EveryPatchComesBackThroughEveryTagAndLayout) {
    for (const Tag tag : kTags)
        for (const Patch &p : kPatches) {
            uint8_t y, cb, cr;
            // Both luma slots of the pair get the same y below, so both decoded pixels must give
            // the patch colour.
            CVYCbCr::EncodePixel(tag, p.r, p.g, p.b, y, cb, cr);
            // The same sample in the two pair orders: CbYCrY puts chroma first and YCbYCr puts
            // luma first; each buffer is one 4-byte pair.
            const uint8_t twoVuy[4] = {cb, y, cr, y}, yuvs[4] = {y, cb, y, cr};
            uint8_t rgba[8], bgra[8];
            // The numbers are source bytes per row, destination bytes per row, width 2 and height
            // 1, so one row of two 4-byte pixels fills all 8 output bytes.
            CVYCbCr::Convert422ToRGB32(twoVuy, 4, rgba, 8, 2, 1, tag, PairOrder::CbYCrY, PixelOrder::RGBA);
            CVYCbCr::Convert422ToRGB32(yuvs, 4, bgra, 8, 2, 1, tag, PairOrder::YCbYCr, PixelOrder::BGRA);
            for (int pixel = 0; pixel < 2; ++pixel) {
                const uint8_t *a = rgba + pixel * 4, *b = bgra + pixel * 4;
                const std::string where = NameOf(tag) + " " + p.name + " pixel " + std::to_string(pixel);
                // A tolerance of 2 absorbs rounding in the 8-bit encode and decode, while alpha
                // must be exactly opaque.
                EXPECT_NEAR(a[0], p.r, 2) << where;
                EXPECT_NEAR(a[1], p.g, 2) << where;
                EXPECT_NEAR(a[2], p.b, 2) << where;
                EXPECT_EQ(a[3], 255) << where;
                // The BGRA result must equal the RGBA result with red and blue swapped, exactly,
                // since both decode the same codes.
                EXPECT_EQ(b[0], a[2]) << where;
                EXPECT_EQ(b[1], a[1]) << where;
                EXPECT_EQ(b[2], a[0]) << where;
                EXPECT_EQ(b[3], 255) << where;
            }
        }
}

TEST(CVYCbCr, KnownCodeValuesDecodeToTheirColours) {
    // Code values as other programs write them (BT.601 and BT.709 colour bars, video range).
    const struct {
        Tag tag;
        uint8_t cb, y0, cr, y1;
        uint8_t rgb0[3], rgb1[3];
    } cases[] = {
        {{Matrix::BT601, Range::Video}, 128, 16, 128, 235, {0, 0, 0}, {255, 255, 255}},
        {{Matrix::BT601, Range::Video}, 128, 0, 128, 255, {0, 0, 0}, {255, 255, 255}},  // beyond the range clamps
        {{Matrix::BT601, Range::Video}, 90, 81, 240, 81, {255, 0, 0}, {255, 0, 0}},
        {{Matrix::BT601, Range::Video}, 240, 41, 110, 41, {0, 0, 255}, {0, 0, 255}},
        // A pair shares its chroma, each pixel keeps its own luma.
        {{Matrix::BT601, Range::Video}, 54, 145, 34, 16, {0, 255, 0}, {0, 105, 0}},
        {{Matrix::BT709, Range::Video}, 102, 63, 240, 63, {255, 0, 0}, {255, 0, 0}},
        {{Matrix::BT709, Range::Video}, 42, 173, 26, 173, {0, 255, 0}, {0, 255, 0}},
        {{Matrix::BT709, Range::Full}, 128, 0, 128, 255, {0, 0, 0}, {255, 255, 255}},
        {{Matrix::BT601, Range::Full}, 85, 76, 255, 76, {254, 0, 0}, {254, 0, 0}},
    };
    for (const auto &c : cases) {
        const uint8_t in[4] = {c.cb, c.y0, c.cr, c.y1};
        uint8_t out[8] = {};
        // Cases are written in CbYCrY order, so the first luma decodes to rgb0 and the second to
        // rgb1.
        CVYCbCr::Convert422ToRGB32(in, 4, out, 8, 2, 1, c.tag, PairOrder::CbYCrY, PixelOrder::RGBA);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[k], c.rgb0[k], 2) << NameOf(c.tag) << " " << int(c.y0) << " component " << k;
            EXPECT_NEAR(out[4 + k], c.rgb1[k], 2) << NameOf(c.tag) << " " << int(c.y1) << " component " << k;
        }
    }
}

TEST(CVYCbCr, TheTwoMatricesGiveDifferentCodesForSaturatedColours) {
    // Decoding with the wrong matrix is the fault this module exists to prevent: red written
    // as BT.709 and read as BT.601 would not be red.
    uint8_t y709, cb709, cr709;
    // Red is encoded for BT.709, packed with the same luma in both slots, then decoded as BT.601
    // video.
    CVYCbCr::EncodePixel({Matrix::BT709, Range::Video}, 255, 0, 0, y709, cb709, cr709);
    const uint8_t in[4] = {cb709, y709, cr709, y709};
    uint8_t wrong[8];
    CVYCbCr::Convert422ToRGB32(in, 4, wrong, 8, 2, 1, {Matrix::BT601, Range::Video}, PairOrder::CbYCrY,
                               PixelOrder::RGBA);
    // The summed distance from pure red over three channels must exceed 20, far past the tolerance
    // of 2 used elsewhere, so the mismatch is plainly visible.
    EXPECT_GT(std::abs(int(wrong[0]) - 255) + std::abs(int(wrong[1])) + std::abs(int(wrong[2])), 20);
}

TEST(CVYCbCr, OddWidthsAndPaddedRowsStayInsideTheirRows) {
    // 3 pixels a row, source rows of 2 pairs plus padding, destination rows with padding.
    std::vector<uint8_t> source = {128, 235, 128, 235, 128, 16, 128, 99, 7, 7,
                                   128, 16, 128, 16, 128, 235, 128, 99, 7, 7};
    // Destination rows are 16 bytes, room for 4 pixels, but width 3 writes only the first 12; the
    // 0xAB fill reveals any byte written past them.
    std::vector<uint8_t> destination(2 * 16, 0xAB);
    // Each source row is 10 bytes: two 4-byte pairs, then 2 padding bytes of 7. The fourth pixel
    // of each row, luma 99, lies beyond width 3 and must not be output.
    CVYCbCr::Convert422ToRGB32(source.data(), 10, destination.data(), 16, 3, 2, CVYCbCr::kUntagged,
                               PairOrder::CbYCrY, PixelOrder::BGRA);
    // In BGRA byte 0 of each pixel is blue. Neutral chroma leaves the luma alone to decide it, so
    // 235 gives 255 and 16 gives 0: row 0 is lumas 235, 235, 16 and row 1 is 16, 16, 235.
    const uint8_t expected[2][3] = {{255, 255, 0}, {0, 0, 255}};
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(destination[row * 16 + x * 4], expected[row][x]) << row << "," << x;
        for (int k = 12; k < 16; ++k) EXPECT_EQ(destination[row * 16 + k], 0xAB) << "padding of row " << row;
    }
}

// The numbers of a GLSL constant `type name = type(n, n, ...)` in the text, in its order
// (a mat3's columns one after the other).
std::vector<double> ConstantNumbers(const std::string &text, const std::string &declaration, size_t count) {
    std::vector<double> numbers;
    const size_t at = text.find(declaration);
    if (at == std::string::npos) return numbers;
    // Starts just past the first '(' after the declaration; strtod reads each number and strspn
    // then skips the commas, spaces and closing parenthesis after it.
    const char *p = text.c_str() + text.find('(', at) + 1;
    for (size_t i = 0; i < count; ++i) {
        char *end = nullptr;
        numbers.push_back(std::strtod(p, &end));
        // A number that fails to parse yields an empty vector, so the caller's size assertions
        // catch malformed text as well as a missing declaration.
        if (end == p) return {};
        p = end + std::strspn(end, ", )");
    }
    return numbers;
}

TEST(CVYCbCr, ShaderConstantsInvertEachOther) {
    // The GLSL text a shader compiles: its toRGB times its fromRGB is the identity, and white
    // lands on the range's top luma with neutral chroma.
    for (const Tag tag : kTags) {
        SCOPED_TRACE(NameOf(tag));
        const std::string text = CVYCbCr::ShaderConstants(tag, "k");
        const std::vector<double> from = ConstantNumbers(text, "const mat3 k_fromRGB = mat3(", 9);
        const std::vector<double> to = ConstantNumbers(text, "const mat3 k_toRGB = mat3(", 9);
        const std::vector<double> offset = ConstantNumbers(text, "const vec3 k_offset = vec3(", 3);
        ASSERT_EQ(from.size(), 9u) << text;
        ASSERT_EQ(to.size(), 9u) << text;
        ASSERT_EQ(offset.size(), 3u) << text;
        // GLSL matrices are column-major: the element at row 1, column 2 sits at index 2*3+1 = 7.
        auto at = [](const std::vector<double> &m, int row, int column) { return m[size_t(column * 3 + row)]; };
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                // Both orders are summed, so each matrix must be the other's two-sided inverse
                // within 1e-6.
                double product = 0, reverse = 0;
                for (int k = 0; k < 3; ++k) {
                    product += at(to, row, k) * at(from, k, column);
                    reverse += at(from, row, k) * at(to, k, column);
                }
                EXPECT_NEAR(product, row == column ? 1.0 : 0.0, 1e-6) << "toRGB x fromRGB " << row << "," << column;
                EXPECT_NEAR(reverse, row == column ? 1.0 : 0.0, 1e-6) << "fromRGB x toRGB " << row << "," << column;
            }
        // Video range puts white's luma at 235/255, about 0.9216, full range at 1.0; chroma for
        // white is 128/255 in both.
        const double top = tag.range == Range::Video ? 235.0 / 255.0 : 1.0;
        for (int row = 0; row < 3; ++row) {
            // Multiplying fromRGB by white (1,1,1) sums each row; adding the offset gives that
            // encoded component.
            const double white = at(from, row, 0) + at(from, row, 1) + at(from, row, 2) + offset[size_t(row)];
            EXPECT_NEAR(white, row == 0 ? top : 128.0 / 255.0, 1e-6) << "white, component " << row;
        }
    }
    // The decode kernel must be declared under the requested name, taking a table sampler of pairs
    // and a map argument.
    const std::string kernel = CVYCbCr::DecodeKernelSource(CVYCbCr::kUntagged, PairOrder::CbYCrY, "decode");
    EXPECT_NE(kernel.find("kernel vec4 decode(__table sampler pairs, vec4 map)"), std::string::npos) << kernel;
}

TEST(CVYCbCr, ABufferCarriesItsTag) {
    CVPixelBufferRef buffer = nullptr;
    // A 4x2 buffer in the 8-bit 4:2:2 format, created with no attributes and so with no matrix
    // attachment yet.
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 4, 2, kCVPixelFormatType_422YpCbCr8, nullptr, &buffer), kCVReturnSuccess);
    EXPECT_EQ(CVYCbCr::TagOfImageBuffer(buffer), CVYCbCr::kUntagged) << "untagged 4:2:2 is BT.709";
    CVYCbCr::SetTagOfImageBuffer(buffer, {Matrix::BT601, Range::Video});
    EXPECT_EQ(CVYCbCr::TagOfImageBuffer(buffer).matrix, Matrix::BT601);
    // Seeded with the other mode so the check below proves the getter wrote the attachment's
    // actual mode.
    CVAttachmentMode mode = kCVAttachmentMode_ShouldNotPropagate;
    EXPECT_TRUE(CFEqual(CVBufferGetAttachment(buffer, kCVImageBufferYCbCrMatrixKey, &mode),
                        kCVImageBufferYCbCrMatrix_ITU_R_601_4));
    // SetTagOfImageBuffer must store the matrix with the propagate mode.
    EXPECT_EQ(mode, kCVAttachmentMode_ShouldPropagate);
    CVYCbCr::SetTagOfImageBuffer(buffer, {Matrix::BT709, Range::Video});
    EXPECT_EQ(CVYCbCr::TagOfImageBuffer(buffer).matrix, Matrix::BT709);
    // Setting a null value removes the attachment, as the next check confirms.
    CVBufferSetAttachment(buffer, kCVImageBufferYCbCrMatrixKey, nullptr, kCVAttachmentMode_ShouldPropagate);
    EXPECT_EQ(CVBufferGetAttachment(buffer, kCVImageBufferYCbCrMatrixKey, nullptr), nullptr);
    // A null buffer is accepted and reports the untagged default.
    EXPECT_EQ(CVYCbCr::TagOfImageBuffer(nullptr), CVYCbCr::kUntagged);
    CVPixelBufferRelease(buffer);
}

}  // namespace
