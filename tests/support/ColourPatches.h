// Known colour patches for the tests of YCbCr writers and readers: primaries, the ends of the
// range, a mid grey, a skin tone and a secondary, each a colour any matrix must carry through.
#pragma once

#include <cstdint>
#include <iterator>

namespace lumora::test {

struct ColourPatch {
    const char *name;
    uint8_t r, g, b;
};

inline constexpr ColourPatch kColourPatches[] = {
    {"red", 255, 0, 0},       {"green", 0, 255, 0}, {"blue", 0, 0, 255},       {"white", 255, 255, 255},
    {"black", 0, 0, 0},       {"grey", 128, 128, 128}, {"skin", 224, 172, 105}, {"yellow", 255, 255, 0}};
inline constexpr int kColourPatchCount = int(std::size(kColourPatches));

}  // namespace lumora::test
