// Private to the mask screens: estimates of per-pixel screen values, a row at a time, in
// plain loops the compiler vectorises. Each estimate comes with a check: where the exact value
// could differ from it, the entry is -1 and the caller works it out the exact way, so the
// screens stay byte for byte what their formulas give.
#pragma once

#include <cstddef>

namespace CoreGraphics::maskestimates {

// The radial screens 12 to 14 with waveform kinds 3 to 6 (sines and cosines): for the squared
// distances columnSquares[i] + rowSquare, the byte ByteOf((1 - Level(W)) x 255) of the waveform
// W = Waveform(kind, WrapDegrees(t) x pi / 180, frequency, phase, amplitude) of the type's t,
// or -1 where W within `margin` of the estimate could give another byte.
struct RadialWave {
    int type, kind;
    double frequency, phase, amplitude, margin;

    static bool Handles(int type, int kind) { return type >= 12 && type <= 14 && kind >= 3 && kind <= 6; }
};
void EstimateRadialRow(const RadialWave &wave, const double *columnSquares, double rowSquare, size_t count,
                       int *bytes);

// The spiral's ramp index, the low 8 bits of trunc(v) for
// v = (atan2(y, x) + a) / pi x 128 + sqrt(x^2 + y^2) x k + 128, for y = ys[i]: the index, or -1
// on the axes and where an integer lies within 1e-6 of the estimate of v (its error is below
// 1e-9).
void EstimateSpiralRow(double x, const double *ys, size_t count, double a, double k, int *indices);

}  // namespace CoreGraphics::maskestimates
