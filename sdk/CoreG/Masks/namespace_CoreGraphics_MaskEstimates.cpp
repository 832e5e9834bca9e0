// Built with -fno-math-errno and -fno-trapping-math (see CMakeLists.txt): sqrt needs no errno
// check and the selects below may compute both sides, so that the loops vectorise. Neither
// changes a value.
#include <CoreG/Masks/namespace_CoreGraphics_MaskEstimates.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace CoreGraphics::maskestimates {

namespace {

constexpr double kPi = 3.14159265358979323846;

// sin x for |x| below 2^20, to within 1e-11: x less the nearest multiple q of pi (pi in three
// parts of which q times the first two is exact), then the Taylor polynomial to r^17 on
// [-pi/2, pi/2], whose first left-out term is below 1e-13; odd q changes the sign.
inline double EstimateSin(double x) {
    constexpr double kRound = 6755399441055744.0;  // 1.5 x 2^52: adding it rounds to an integer
    constexpr double kOneOverPi = 0.31830988618379067154;
    constexpr double kPiHi = 3.1415926534682512, kPiMid = 1.2154201012607932e-10, kPiLo = 4.0445324975919012e-21;
    const double shifted = x * kOneOverPi + kRound;
    const double q = shifted - kRound;
    uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);  // q's lowest bit: its parity
    const double r = ((x - q * kPiHi) - q * kPiMid) - q * kPiLo;
    const double r2 = r * r;
    const double s =
        r * (1 + r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 +
             r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800 + r2 * (-1.0 / 1307674368000 +
             r2 * (1.0 / 355687428096000)))))))));
    return (bits & 1) != 0 ? -s : s;
}

// ByteOf((1 - Level(w)) x 255) for a finite w.
inline int ByteOfWave(double w) {
    const double g = std::min(std::max((w + 1) / 2, 0.0), 1.0);
    return int((1 - g) * 255);
}

// The byte falls as W grows: when W less and W plus the margin give the same byte, every W in
// between does. Inlined into each of the entry points below.
template <int Type>
__attribute__((always_inline)) inline void RadialRowBody(const RadialWave &settings, const double *columnSquares,
                                                         double rowSquare, size_t count, int *bytes) {
    constexpr double kSqrt2 = 1.4142135623730951;  // std::sqrt(2.0)
    const RadialWave e = settings;  // a local copy: the stores cannot alias it
    const bool useCosine = e.kind == 4 || e.kind == 6, absolute = e.kind >= 5;
    for (size_t i = 0; i < count; ++i) {
        const double d = std::sqrt(columnSquares[i] + rowSquare);
        double t;
        bool trusted = true;
        if constexpr (Type == 12) {
            t = d / kSqrt2 * 360;
        } else if constexpr (Type == 14) {
            t = d * d / kSqrt2 * 360;
        } else {
            t = EstimateSin(d / kSqrt2 * 360 * kPi / 180 + e.phase) * 360;
            // Wrapping jumps at 0 and 360 degrees: an estimate that close is not trusted.
            trusted = (std::fabs(t) > 1e-6) & (std::fabs(t) < 360 - 1e-6);
        }
        // WrapDegrees for |t| < 360.
        const double raised = t + 360;
        t = t < 0 ? raised : t;
        t = t >= 360 ? 0 : t;
        const double x = (t * kPi / 180 + e.phase) * e.frequency;
        trusted = trusted & (std::fabs(x) < 1e5);  // the estimate's range (and not NaN)
        // cos x is sin(x + pi / 2); the rounding of the sum is far within the margin.
        const double wave = EstimateSin((trusted ? x : 0) + (useCosine ? kPi / 2 : 0.0));
        const double w = e.amplitude * (absolute ? std::fabs(wave) : wave);
        const int high = ByteOfWave(w - e.margin), low = ByteOfWave(w + e.margin);
        bytes[i] = (trusted & (high == low)) ? low : -1;
    }
}

// Built for AVX2 and the baseline, the loader picks. Plain functions, not a template: clang
// does not clone templates.
#define LUMORA_RADIAL_ROW(name, type)                                                                            \
    __attribute__((target_clones("avx2", "default"))) void name(const RadialWave &settings,                      \
                                                                const double *columnSquares, double rowSquare,   \
                                                                size_t count, int *bytes) {                      \
        RadialRowBody<type>(settings, columnSquares, rowSquare, count, bytes);                                   \
    }
LUMORA_RADIAL_ROW(RadialRow12, 12)
LUMORA_RADIAL_ROW(RadialRow13, 13)
LUMORA_RADIAL_ROW(RadialRow14, 14)
#undef LUMORA_RADIAL_ROW

// atan t for t in [0, 1], to within 1e-14: atan c + atan((t - c) / (1 + t c)) for c the
// nearest of tan(j pi / 16), j = 0..4, leaves |u| <= tan(pi / 32) < 0.0985, where the Taylor
// polynomial to u^11 misses less than 0.0985^13 / 13 < 1e-14.
inline double EstimateAtan(double t) {
    double c = 0, base = 0;
    c = t > 0.09849140335716425 ? 0.198912367379658 : c;
    base = t > 0.09849140335716425 ? 0.19634954084936207 : base;
    c = t > 0.3033466836073424 ? 0.41421356237309503 : c;
    base = t > 0.3033466836073424 ? 0.39269908169872414 : base;
    c = t > 0.5345111359507916 ? 0.6681786379192989 : c;
    base = t > 0.5345111359507916 ? 0.5890486225480862 : base;
    c = t > 0.8206787908286602 ? 1.0 : c;
    base = t > 0.8206787908286602 ? kPi / 4 : base;
    const double u = (t - c) / (1 + t * c);
    const double u2 = u * u;
    const double p = 1 + u2 * (-1.0 / 3 + u2 * (1.0 / 5 + u2 * (-1.0 / 7 + u2 * (1.0 / 9 + u2 * (-1.0 / 11)))));
    return base + u * p;
}

__attribute__((target_clones("avx2", "default"))) void SpiralRow(double x, const double *ys, size_t count, double a,
                                                                 double k, int *indices) {
    constexpr double kMargin = 1e-6, kLargest = 1073741824.0;  // 2^30: the index fits an int
    const double ax = std::fabs(x);
    for (size_t i = 0; i < count; ++i) {
        const double y = ys[i];
        const double ay = std::fabs(y);
        const double small = std::min(ax, ay), large = std::max(ax, ay);
        const bool onAxis = (x == 0) | (y == 0);
        const double ratio = small / (onAxis ? 1.0 : large);
        double theta = EstimateAtan(ratio);
        const double complement = kPi / 2 - theta;
        theta = ay <= ax ? theta : complement;
        const double supplement = kPi - theta;
        theta = x < 0 ? supplement : theta;
        theta = y < 0 ? -theta : theta;
        const double v = (theta + a) * (128 / kPi) + std::sqrt(x * x + y * y) * k + 128;
        const double lo = v - kMargin, hi = v + kMargin;
        const bool inRange = (lo >= 0) & (hi < kLargest);
        const int low = int(inRange ? lo : 0), high = int(inRange ? hi : 0);
        indices[i] = (inRange & !onAxis & (low == high)) ? (low & 0xFF) : -1;
    }
}

}  // namespace

void EstimateRadialRow(const RadialWave &wave, const double *columnSquares, double rowSquare, size_t count,
                       int *bytes) {
    switch (wave.type) {
    case 12: RadialRow12(wave, columnSquares, rowSquare, count, bytes); break;
    case 13: RadialRow13(wave, columnSquares, rowSquare, count, bytes); break;
    default: RadialRow14(wave, columnSquares, rowSquare, count, bytes); break;
    }
}

void EstimateSpiralRow(double x, const double *ys, size_t count, double a, double k, int *indices) {
    SpiralRow(x, ys, count, a, k, indices);
}

}  // namespace CoreGraphics::maskestimates
