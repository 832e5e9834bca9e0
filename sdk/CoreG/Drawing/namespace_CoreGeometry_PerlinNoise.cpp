/*
 * Builds gradient noise from tables fixed by a seed. Construct shuffles a 256-entry permutation
 * and fills three tables of gradient components from a private generator. Noise2 and Noise3 hash
 * each corner of the input's lattice cell through the permutation, multiply that corner's gradient
 * by the input's offset from the corner, and blend the corners with a smooth weight. Noise1 skips
 * the hash and indexes the x gradients by the cell directly. After construction the tables are
 * only read.
 */
#include <CoreG/Drawing/namespace_CoreGeometry_PerlinNoise.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace CoreGeometry {

namespace {

// The C library's additive generator (the one behind srand/rand, 128 bytes of state), in a
// state of our own: the same numbers as srand(seed) followed by rand(), without touching
// the process-wide sequence.
class SeededGenerator {
public:
    // The state buffer and random_data live in the object, so each generator draws its own
    // sequence.
    explicit SeededGenerator(unsigned seed) {
        initstate_r(seed, mState, sizeof(mState), &mData);
    }
    int32_t Next() {
        int32_t value = 0;
        random_r(&mData, &value);
        return value;
    }

private:
    char mState[128] = {};
    random_data mData = {};
};

// Smoothstep weight, 0 at t = 0 and 1 at t = 1 with zero slope at both ends; t = 0.5 gives (3 - 1)
// x 0.25 = 0.5.
inline float Fade(float t) { return (3.0f - 2.0f * t) * t * t; }
// Gives a at t = 0 and b at t = 1.
inline float Lerp(float a, float b, float t) { return a - (a - b) * t; }

// The lattice cell of x: its index modulo 256 (the tables repeat every 256 cells) and the
// fraction of the way across it. False for a coordinate that is not finite.
inline bool Lattice(float x, int &cell, float &fraction) {
    if (!std::isfinite(x)) return false;
    // floor keeps the fraction in [0, 1) for negative input: x = -0.25 gives whole -1 and fraction
    // 0.75.
    const float whole = std::floor(x);
    fraction = x - whole;
    // fmod keeps the sign, so -1 gives cell -1; callers mask with & 255, which turns it into 255.
    cell = static_cast<int>(std::fmod(whole, 256.0f));
    return true;
}

}  // namespace

void PerlinNoise::Construct(unsigned seed) {
    SeededGenerator generator(seed);
    for (int i = 0; i < 256; ++i) mPermutation[i] = static_cast<uint8_t>(i);
    // Each position swaps with one drawn from the whole 0..255 range, so the array stays a
    // permutation whatever numbers are drawn.
    for (int i = 0; i < 256; ++i) std::swap(mPermutation[i], mPermutation[generator.Next() & 255]);
    constexpr double kScale = 1.0 / 1073741824.0;  // 2^-30
    for (int k = 0; k < 256; ++k) {
        // The draws lie in 0..2^31 - 1, so each component lies in [-1, 1).
        mGradientX[k] = static_cast<float>(generator.Next() * kScale - 1.0);
        mGradientY[k] = static_cast<float>(generator.Next() * kScale - 1.0);
        mGradientZ[k] = static_cast<float>(generator.Next() * kScale - 1.0);
    }
}

float PerlinNoise::Noise1(float x) const {
    int i;
    float f;
    if (!Lattice(x, i, f)) return 0.0f;
    // Each end's gradient is multiplied by the distance from that end (f and f - 1), so f = 0
    // gives exactly 0.
    const float a = f * mGradientX[i & 255];
    const float b = (f - 1.0f) * mGradientX[(i + 1) & 255];
    return Lerp(a, b, Fade(f));
}

float PerlinNoise::Noise2(float x, float y) const {
    int i, j;
    float fx, fy;
    if (!Lattice(x, i, fx) || !Lattice(y, j, fy)) return 0.0f;
    const auto corner = [&](int di, int dj) {
        // The hash is perm[(perm[(i + di) & 255] + j + dj) & 255]; the masks keep every index in
        // the tables for any cell.
        const int h = mPermutation[(mPermutation[(i + di) & 255] + j + dj) & 255];
        return mGradientX[h] * (fx - static_cast<float>(di)) + mGradientY[h] * (fy - static_cast<float>(dj));
    };
    const float sx = Fade(fx), sy = Fade(fy);
    return Lerp(Lerp(corner(0, 0), corner(1, 0), sx), Lerp(corner(0, 1), corner(1, 1), sx), sy);
}

float PerlinNoise::Noise3(float x, float y, float z) const {
    int i, j, k;
    float fx, fy, fz;
    if (!Lattice(x, i, fx) || !Lattice(y, j, fy) || !Lattice(z, k, fz)) return 0.0f;
    const auto corner = [&](int di, int dj, int dk) {
        const int h = mPermutation[(mPermutation[(mPermutation[(i + di) & 255] + j + dj) & 255] + k + dk) & 255];
        return mGradientX[h] * (fx - static_cast<float>(di)) + mGradientY[h] * (fy - static_cast<float>(dj)) +
               mGradientZ[h] * (fz - static_cast<float>(dk));
    };
    const float sx = Fade(fx), sy = Fade(fy), sz = Fade(fz);
    const float near = Lerp(Lerp(corner(0, 0, 0), corner(1, 0, 0), sx), Lerp(corner(0, 1, 0), corner(1, 1, 0), sx), sy);
    const float far = Lerp(Lerp(corner(0, 0, 1), corner(1, 0, 1), sx), Lerp(corner(0, 1, 1), corner(1, 1, 1), sx), sy);
    return Lerp(near, far, sz);
}

float PerlinNoise::Noise1FromNormalValue(float x, unsigned octave) const {
    // The octave is capped at 8, so the largest factor is 2 << 8 = 512; octave 3 scales x by 16.
    const unsigned c = octave < 8 ? octave : 8;
    return Noise1(x * static_cast<float>(2u << c));
}

int PerlinNoise::OctaveFromFrequency(float f) {
    const float octave = std::log2(f);
    // log2 gives 0 or less for f up to 1, -inf for 0 and NaN for negative f; the negated test
    // sends all of these to 0.
    if (!(octave > 0.0f)) return 0;  // also NaN and -inf
    if (octave >= 8.0f) return 8;
    return static_cast<int>(octave);
}

const PerlinNoise &PerlinNoise::Singleton() {
    // A function-local static, so it is built once, on the first call, even when several threads
    // call at once.
    static const PerlinNoise sSingleton(4567);
    return sSingleton;
}

}  // namespace CoreGeometry
