/*
 * Builds the luma tables that the header describes. The constructor starts from the identity.
 * MakeAdjusted replaces the settings and the table together. MakeOverRange derives a second table
 * from mTable without changing the record. Only CLUT_BASE<unsigned short, 255> is instantiated
 * here, so another parameter set needs its own explicit instantiation.
 */
#include <CoreG/Frames422/CLUT_BASE.h>

#include <cmath>

namespace {

// The steepest gamma curve: exponent 100.
constexpr float kSmallestGamma = 0.01f;

// A setting limited to 0..1, NaN 0.
float Setting(float value) {
    // Written as !(value > 0) so that NaN, for which every comparison is false, lands on 0
    // together with the negatives.
    if (!(value > 0.0f)) return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

}  // namespace

template <typename T, int kMax>
CLUT_BASE<T, kMax>::CLUT_BASE()
    : mContrast(1.0f),
      mBrightness(1.0f),
      mGamma(1.0f),
      mBlackLevel(0),
      mWhiteLevel(kMax),
      mBlackWhiteStretch(float(kMax + 1) / float(kMax)) {
    // These members equal what MakeAdjusted(0.5, 0.5, 0.5, 0.5, 1) sets: black level 0, white
    // level kMax, stretch 256 / 255 for the camera.
    MakeIdentity();
}

template <typename T, int kMax>
void CLUT_BASE<T, kMax>::MakeIdentity() {
    for (int i = 0; i < kEntries; ++i) mTable[i] = T(i);
}

template <typename T, int kMax>
void CLUT_BASE<T, kMax>::MakeAdjusted(float brightness, float contrast, float gamma, float black, float white) {
    constexpr float kTop = float(kMax);
    mBrightness = 2.0f * Setting(brightness);
    mContrast = 2.0f * Setting(contrast);
    mGamma = 2.0f * Setting(gamma);

    // Integer halves: for kMax 255 these are 128 and 64, so black 0.25 gives trunc(32 - 64) = -32.
    mBlackLevel = int32_t(Setting(black) * float((kMax + 1) / 2) - float((kMax + 1) / 4));
    const int32_t whiteLevel = int32_t(float(mBlackLevel) + float(kMax - mBlackLevel) * Setting(white));
    // At least one above black, so the stretch below never divides by zero or by a negative span.
    mWhiteLevel = whiteLevel < mBlackLevel + 1 ? mBlackLevel + 1 : whiteLevel > kMax ? kMax : whiteLevel;
    mBlackWhiteStretch = float(kMax + 1) / float(mWhiteLevel - mBlackLevel);

    // Computed once outside the loop; at gamma 0 the floor gives an exponent of 100.
    const float exponent = 1.0f / (mGamma > kSmallestGamma ? mGamma : kSmallestGamma);
    for (int i = 0; i < kEntries; ++i) {
        float v = float(i);
        // At mContrast 1 this step is skipped, so v stays exactly i.
        if (mContrast != 1.0f) v = ((float(i) / kTop - 0.5f) * mContrast + 0.5f) * kTop;
        v = v * mBrightness;
        if (mGamma != 1.0f) {
            v = v < 0.0f ? 0.0f : v > kTop ? kTop : v;
            v = std::pow(v / kTop, exponent) * kTop;
        }
        // Example with neutral settings: i = 128 gives 128 x 256 / 255 = 128.5, stored as 128, and
        // i = 255 gives 256, limited to 255.
        const float entry = (v - float(mBlackLevel)) * mBlackWhiteStretch;
        // Limited before the conversion, which is only defined for values that fit.
        mTable[i] = entry > 0.0f ? (entry < kTop ? T(int(entry)) : T(kMax)) : T(0);
    }
}

template <typename T, int kMax>
void CLUT_BASE<T, kMax>::MakeOverRange(int first, int last, T (&out)[kEntries]) const {
    // Also catches first == last, which would make the span 0.
    if (!(first >= 0 && first < last && last <= kMax)) {
        for (int i = 0; i < kEntries; ++i) out[i] = T(i);
        return;
    }
    const float span = float(last - first);
    // Maps a table value in 0..kMax back into first..last: for 16..235 it is 16 + e x 219 / 255.
    const auto back = [first, span](float entry) { return float(first) + entry * span / float(kMax); };
    const auto entry = [this](int i) {
        const float e = float(mTable[i]);
        return e < float(kMax) ? e : float(kMax);
    };
    // The mapped table's ends; values at or beyond first and last shift one to one from these, so
    // with an identity table and 16..235, value 10 stays 16 + (10 - 16) = 10.
    const float black = back(entry(0));
    const float white = back(entry(kMax));
    for (int i = 0; i < kEntries; ++i) {
        float v;
        if (i <= first) {
            v = black + float(i - first);
        } else if (i >= last) {
            v = white + float(i - last);
        } else {
            // Example for 16..235: i = 100 gives x = 84 x 255 / 219 = 97.81, interpolated 0.81 of
            // the way from entry 97 to entry 98.
            const float x = float(i - first) * float(kMax) / span;
            const int below = int(x);  // 0 .. kMax - 1
            const float part = x - float(below);
            v = back(entry(below) + (entry(below + 1) - entry(below)) * part);
        }
        // Rounded before the limit, so 254.6 becomes 255 instead of being truncated to 254.
        v = std::round(v);
        out[i] = v > 0.0f ? (v < float(kMax) ? T(int(v)) : T(kMax)) : T(0);
    }
}

template struct CLUT_BASE<unsigned short, 255>;
