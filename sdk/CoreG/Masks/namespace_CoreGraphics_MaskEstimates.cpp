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

// sin x and cos x for |x| below 2^20, to within about 1e-16: x less the nearest multiple q of
// pi / 2 (pi / 2 in three parts of which q times the first two is exact), then the Taylor
// polynomials on [-pi/4, pi/4], whose first left-out terms are below 1e-16; q mod 4 picks and
// signs them.
inline void EstimateSinCos(double x, double &sine, double &cosine) {
    constexpr double kRound = 6755399441055744.0;  // 1.5 x 2^52: adding it rounds to an integer
    constexpr double kTwoOverPi = 0.63661977236758134308;
    constexpr double kPiOver2Hi = 1.5707963267341256, kPiOver2Mid = 6.077100506303966e-11,
                     kPiOver2Lo = 2.0222662487959506e-21;
    const double shifted = x * kTwoOverPi + kRound;
    const double q = shifted - kRound;
    uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);  // q's low bits: the quadrant
    const double r = ((x - q * kPiOver2Hi) - q * kPiOver2Mid) - q * kPiOver2Lo;
    const double r2 = r * r;
    const double s =
        r * (1 + r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 +
             r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800 + r2 * (-1.0 / 1307674368000))))))));
    const double c =
        1 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 +
            r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200 + r2 * (1.0 / 20922789888000))))))));
    const uint64_t quadrant = bits & 3;
    const double sinSign = (quadrant & 2) != 0 ? -1.0 : 1.0;
    const double cosSign = ((quadrant + 1) & 2) != 0 ? -1.0 : 1.0;
    sine = ((quadrant & 1) != 0 ? c : s) * sinSign;
    cosine = ((quadrant & 1) != 0 ? s : c) * cosSign;
}

// ByteOf((1 - Level(w)) x 255) for a finite w.
inline int ByteOfWave(double w) {
    const double g = std::min(std::max((w + 1) / 2, 0.0), 1.0);
    return int((1 - g) * 255);
}

// The byte falls as W grows: when W less and W plus the margin give the same byte, every W in
// between does.
template <int Type>
__attribute__((target_clones("avx2", "default"))) void RadialRow(const RadialWave &settings,
                                                                 const double *columnSquares, double rowSquare,
                                                                 size_t count, int *bytes) {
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
            double sine, cosine;
            EstimateSinCos(d / kSqrt2 * 360 * kPi / 180 + e.phase, sine, cosine);
            t = sine * 360;
            // Wrapping jumps at 0 and 360 degrees: an estimate that close is not trusted.
            trusted = (std::fabs(t) > 1e-6) & (std::fabs(t) < 360 - 1e-6);
        }
        // WrapDegrees for |t| < 360.
        const double raised = t + 360;
        t = t < 0 ? raised : t;
        t = t >= 360 ? 0 : t;
        const double x = (t * kPi / 180 + e.phase) * e.frequency;
        trusted = trusted & (std::fabs(x) < 1e5);  // the estimate's range (and not NaN)
        double sine, cosine;
        EstimateSinCos(trusted ? x : 0, sine, cosine);
        const double wave = useCosine ? cosine : sine;
        const double w = e.amplitude * (absolute ? std::fabs(wave) : wave);
        const int high = ByteOfWave(w - e.margin), low = ByteOfWave(w + e.margin);
        bytes[i] = trusted & (high == low) ? low : -1;
    }
}

// atan t for t in [0, 1], to within 1e-12: above tan(pi / 8), pi / 4 + atan((t - 1) / (t + 1));
// the Taylor polynomial to t^25 on |t| <= tan(pi / 8).
inline double EstimateAtan(double t) {
    constexpr double kTanPiOver8 = 0.41421356237309503;
    const bool reduce = t > kTanPiOver8;
    const double u = reduce ? (t - 1) / (t + 1) : t;
    const double u2 = u * u;
    const double p =
        1 + u2 * (-1.0 / 3 + u2 * (1.0 / 5 + u2 * (-1.0 / 7 + u2 * (1.0 / 9 + u2 * (-1.0 / 11 + u2 * (1.0 / 13 +
        u2 * (-1.0 / 15 + u2 * (1.0 / 17 + u2 * (-1.0 / 19 + u2 * (1.0 / 21 + u2 * (-1.0 / 23 + u2 / 25)))))))))));
    return (reduce ? kPi / 4 : 0.0) + u * p;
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
        indices[i] = inRange & !onAxis & (low == high) ? (low & 0xFF) : -1;
    }
}

}  // namespace

void EstimateRadialRow(const RadialWave &wave, const double *columnSquares, double rowSquare, size_t count,
                       int *bytes) {
    switch (wave.type) {
    case 12: RadialRow<12>(wave, columnSquares, rowSquare, count, bytes); break;
    case 13: RadialRow<13>(wave, columnSquares, rowSquare, count, bytes); break;
    default: RadialRow<14>(wave, columnSquares, rowSquare, count, bytes); break;
    }
}

void EstimateSpiralRow(double x, const double *ys, size_t count, double a, double k, int *indices) {
    SpiralRow(x, ys, count, a, k, indices);
}

}  // namespace CoreGraphics::maskestimates
