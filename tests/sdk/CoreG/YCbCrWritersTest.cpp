// Every writer of 4:2:2 frames against the colour module's decoder: a row of known patches
// written by each, read back with the tag its frames carry, comes out as those patches.
#include <CoreG/Frames422/Q_2vuy_buffer.h>
#include <CoreVideo/CVYCbCr.h>
#include <QuickTime/QuickTime.h>

#include "support/ColourPatches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using CVYCbCr::Matrix;
using CVYCbCr::Range;
using CVYCbCr::Tag;

using Patch = lumora::test::ColourPatch;
// Alias of the shared patch table; the row builders and the checks in the test read every patch
// colour from it.
constexpr const Patch (&kPatches)[lumora::test::kColourPatchCount] = lumora::test::kColourPatches;
constexpr int kPatchCount = lumora::test::kColourPatchCount;
// Eight pixels is four whole Cb Y Cr Y pairs, so no chroma pair spans two patches and the band's
// middle pixel is four pixels from either edge.
constexpr int kBand = 8;  // pixels of each patch, whole pairs
// One band per patch, laid side by side, so the row is kPatchCount * 8 pixels wide.
constexpr int kWidth = kPatchCount * kBand;
constexpr int kHeight = 4;
constexpr Tag kBT601{Matrix::BT601, Range::Video};
constexpr Tag kBT709{Matrix::BT709, Range::Video};

// Integer division maps a pixel to its band. For example, x = 13 gives 13 / 8 = 1, the second
// patch.
const Patch &PatchAt(int x) { return kPatches[x / kBand]; }

// The patches as one row of A R G B pixels.
Bytes ARGBRow() {
    Bytes row;
    // Alpha 255 comes first, then r, g, b, so each pixel takes 4 bytes and the row takes kWidth *
    // 4.
    for (int x = 0; x < kWidth; ++x) row.insert(row.end(), {255, PatchAt(x).r, PatchAt(x).g, PatchAt(x).b});
    return row;
}

// The patches as one '2vuy' row encoded by the colour module.
Bytes ModuleRow(Tag tag) {
    Bytes row;
    // Steps by two because both pixels of a pair share one Cb and Cr. Since kBand is even, both
    // pixels are in the same patch, so one encoding serves the pair and its Y is written twice.
    for (int x = 0; x < kWidth; x += 2) {
        uint8_t y, cb, cr;
        CVYCbCr::EncodePixel(tag, PatchAt(x).r, PatchAt(x).g, PatchAt(x).b, y, cb, cr);
        // Bytes go Cb, Y, Cr, Y, two per pixel, which is the CbYCrY order the test hands to the
        // decoder.
        row.insert(row.end(), {cb, y, cr, y});
    }
    return row;
}

// A picture of kHeight equal rows, drawn 1:1 into a '2vuy' world through a decompression
// sequence; the world's middle row. Empty when the drawing failed.
Bytes DrawnIntoA2vuyWorld(CodecType type, const Bytes &row, int matrixTag) {
    // The handle is cleared so every field not set below is zero; it is disposed of at the end on
    // every path.
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    (**desc).idSize = sizeof(ImageDescription);
    (**desc).cType = type;
    (**desc).width = kWidth;
    (**desc).height = kHeight;
    (**desc).depth = 24;
    // A negative matrixTag attaches no colour extension. Otherwise an NCLC extension with
    // matrixTag as its matrix is set on the description, and a failure to set it is reported
    // without stopping the draw.
    if (matrixTag >= 0) {
        const NCLCColorInfoImageDescriptionExtension colour{kVideoColorInfoImageDescriptionExtensionType, 1, 1,
                                                            UInt16(matrixTag)};
        EXPECT_EQ(ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                                 kICMImageDescriptionPropertyID_NCLCColorInfo, sizeof colour, &colour),
                  noErr);
    }
    Bytes picture;
    // The picture is kHeight back-to-back copies of the row with no padding, so each source row is
    // row.size() bytes.
    for (int y = 0; y < kHeight; ++y) picture.insert(picture.end(), row.begin(), row.end());
    // QuickDraw order is top, left, bottom, right, so the world is kWidth wide and kHeight tall.
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    ImageSequence sequence = 0;
    Bytes middle;
    // Each step runs only if the one before returned noErr. On any failure middle stays empty, and
    // the caller's size assertion catches it.
    if (QTNewGWorld(&world, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0) == noErr &&
        DecompressSequenceBegin(&sequence, desc, world, GetMainDevice(), nullptr, nullptr, srcCopy, nullptr, 0,
                                codecNormalQuality, bestSpeedCodec) == noErr &&
        DecompressSequenceFrameS(sequence, reinterpret_cast<Ptr>(picture.data()), long(picture.size()), 0, nullptr,
                                 nullptr) == noErr) {
        PixMapHandle pm = GetGWorldPixMap(world);
        // Row kHeight / 2 = 2. The offset uses the world's own row bytes, which can be more than
        // kWidth * 2.
        const auto *base = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pm)) + (kHeight / 2) * GetPixRowBytes(pm);
        middle.assign(base, base + kWidth * 2);
    }
    // Cleanup runs whether or not drawing worked; the sequence and the world are each checked
    // because an early failure may leave them unmade.
    if (sequence != 0) CDSequenceEnd(sequence);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return middle;
}

TEST(YCbCrWriters, EachWritersPatchesDecodeToThemselvesByTheirTag) {
    const struct {
        const char *name;
        Tag tag;  // the tag the writer's frames carry
        // Largest difference allowed in any one of r, g or b between the decoded and the expected
        // value.
        int tolerance;
        std::function<Bytes()> write;
    } writers[] = {
        // The graphics library's ARGB to 4:2:2 (its own 219/256 rounding: white is 234).
        {"graphics library, BT.709", kBT709, 3,
         [] {
             const Bytes argb = ARGBRow();
             Bytes row(kWidth * 2);
             // Both library writers fill kWidth * 2 bytes of 2vuy from the ARGB row and differ
             // only in the matrix constant.
             Q_2vuy_buffer::ConvertARGBRowTo2vuy(argb.data(), row.data(), kWidth, kQTMatrix_ITU_R_709_2);
             return row;
         }},
        {"graphics library, BT.601", kBT601, 3,
         [] {
             const Bytes argb = ARGBRow();
             Bytes row(kWidth * 2);
             Q_2vuy_buffer::ConvertARGBRowTo2vuy(argb.data(), row.data(), kWidth, kQTMatrix_ITU_R_601_4);
             return row;
         }},
        {"colour module, BT.601 video", kBT601, 2, [] { return ModuleRow(kBT601); }},
        {"colour module, BT.709 video", kBT709, 2, [] { return ModuleRow(kBT709); }},
        {"colour module, BT.601 full", {Matrix::BT601, Range::Full}, 2,
         [] { return ModuleRow({Matrix::BT601, Range::Full}); }},
        {"colour module, BT.709 full", {Matrix::BT709, Range::Full}, 2,
         [] { return ModuleRow({Matrix::BT709, Range::Full}); }},
        // QuickTime worlds are BT.709 and carry no tag.
        {"QuickTime, an ARGB picture into a world", CVYCbCr::kUntagged, 2,
         [] { return DrawnIntoA2vuyWorld(k32ARGBPixelFormat, ARGBRow(), -1); }},
        {"QuickTime, a BT.601 frame into a world", CVYCbCr::kUntagged, 2,
         [] { return DrawnIntoA2vuyWorld(k2vuyPixelFormat, ModuleRow(kBT601), kQTMatrix_ITU_R_601_4); }},
    };
    for (const auto &writer : writers) {
        SCOPED_TRACE(writer.name);
        // Each writer builds its row only here, inside the trace, so a failure is labelled with
        // the writer's name.
        const Bytes row = writer.write();
        // A failed QuickTime draw returns an empty row; this stops that writer before the decoder
        // reads past it.
        ASSERT_EQ(row.size(), size_t(kWidth) * 2);
        Bytes rgba(size_t(kWidth) * 4);
        // Decodes one row as CbYCrY with the writer's tag into RGBA, four bytes per pixel.
        CVYCbCr::Convert422ToRGB32(row.data(), row.size(), rgba.data(), rgba.size(), kWidth, 1, writer.tag,
                                   CVYCbCr::PairOrder::CbYCrY, CVYCbCr::PixelOrder::RGBA);
        for (int i = 0; i < kPatchCount; ++i) {
            const Patch &patch = kPatches[i];
            // The middle pixel of band i. For example, patch 2 reads pixel 2 * 8 + 4 = 20, byte
            // offset 80.
            const uint8_t *p = rgba.data() + (i * kBand + kBand / 2) * 4;
            const int expected[3] = {patch.r, patch.g, patch.b};
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(int(p[k]) - expected[k]), writer.tolerance)
                    << patch.name << " component " << k << ": " << int(p[k]);
        }
    }
}

}  // namespace
