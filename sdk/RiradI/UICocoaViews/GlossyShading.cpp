/*
 * Fills a rectangle with a vertical glossy gradient built from one colour. GlossyShadingInfoMake
 * precomputes an RGBA base, a tint whose hue is pulled toward the platform yellow (or magenta for
 * hues above 0.7), and two highlight strengths scaled by gloss and luminance.
 * GlossyShadingEvaluate is the CGFunction callback mapping t in 0..1 to RGBA. FillGlossyShading
 * wires both into an axial shading clipped to the rectangle.
 */
#include "GlossyShading.h"

#include "PlatformColors.h"

#include <CoreFoundation/CFHolder.h>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

struct Hsb {
    double hue, saturation, brightness;
};

// Hue from 0 to 1 (0 for greys), saturation and brightness as AppKit answers them.
Hsb HsbOf(double r, double g, double b) {
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double delta = max - min;
    Hsb hsb{0, max > 0 ? delta / max : 0, max};
    if (delta > 0) {
        double h;
        if (max == r)
            h = (g - b) / delta;
        else if (max == g)
            h = 2 + (b - r) / delta;
        else
            h = 4 + (r - g) / delta;
        h /= 6;
        hsb.hue = h < 0 ? h + 1 : h;
    }
    return hsb;
}

void RgbOf(Hsb hsb, double out[3]) {
    double h = hsb.hue - std::floor(hsb.hue);  // hues wrap around the circle
    const double s = std::clamp(hsb.saturation, 0.0, 1.0), v = std::clamp(hsb.brightness, 0.0, 1.0);
    h *= 6;
    // The min keeps a hue that rounds up to exactly 6 in the last sector; for example, hue 0.083
    // gives sector 0 with f = 0.5, which is (1, 0.5, 0) again.
    const int sector = std::min(int(h), 5);
    const double f = h - sector;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    std::copy(table[sector], table[sector] + 3, out);
}

Hsb HsbOf(const QColor &color) {
    const QColor rgb = color.toRgb();
    return HsbOf(rgb.redF(), rgb.greenF(), rgb.blueF());
}

}  // namespace

GlossyShadingInfo GlossyShadingInfoMake(const QColor &color, CGFloat gloss) {
    GlossyShadingInfo info{};
    info.falloff = 1.2f;
    // The floor is exp(-falloff) ≈ 0.301 and the scale ≈ 1.43, so the evaluator's k runs exactly
    // from 1 to 0 over each half of the gradient.
    info.falloffFloor = std::exp(-1.2f);
    info.falloffScale = 1.0f / (1.0f - info.falloffFloor);

    float *base = info.baseRGBA;
    if (color.isValid()) {
        const QColor rgb = color.toRgb();
        base[0] = rgb.redF(), base[1] = rgb.greenF(), base[2] = rgb.blueF(), base[3] = rgb.alphaF();
    } else {
        base[0] = base[1] = base[2] = 0.5f, base[3] = 1;
    }

    Hsb hsb = HsbOf(base[0], base[1], base[2]);
    Hsb target = HsbOf(PlatformColors::yellow());
    // Greys have no hue, so they borrow the target's hue and a light saturation, so that their
    // tint is not pure grey before it is flattened below.
    if (hsb.saturation < 0.001) {
        hsb.hue = target.hue;
        hsb.saturation = 0.2;
    }
    // Hues just under 1 become slightly negative, so reds measure close to yellow in the cosine
    // below; RgbOf wraps them back.
    if (hsb.hue > 0.95)
        hsb.hue -= 1;
    else if (hsb.hue > 0.7)
        target = HsbOf(PlatformColors::magenta());
    // m runs from 0 to 0.6 and reaches 0.6 when the hues match; it sets how far hue and brightness
    // move toward the target.
    const double m = (std::cos((hsb.hue - target.hue) * 1.4 * std::numbers::pi) + 1) * 0.3;
    double tint[3];
    RgbOf({target.hue * m + hsb.hue * (1 - m), hsb.saturation, target.brightness * m + hsb.brightness * (1 - m)},
          tint);
    if (base[0] == base[1] && base[1] == base[2]) tint[0] = tint[1] = tint[2] = std::max({tint[0], tint[1], tint[2]});
    for (int i = 0; i < 3; ++i) info.tintRGBA[i] = float(tint[i]);
    info.tintRGBA[3] = base[3];

    // Rec. 601 luminance raised to 0.2 lifts dark colours: mid grey 0.5 gives about 0.87, so with
    // gloss 1 highlightTop ≈ 0.52.
    const float luminance = std::pow(0.299f * base[0] + 0.587f * base[1] + 0.114f * base[2], 0.2f);
    info.highlightTop = float(0.6 * gloss) * luminance;
    info.highlightMid = float(0.2 * gloss) * luminance;
    return info;
}

void GlossyShadingEvaluate(void *info, const CGFloat *in, CGFloat *out) {
    const GlossyShadingInfo &g = *static_cast<const GlossyShadingInfo *>(info);
    const float t = float(in[0]);
    if (t < 0.5f) {
        // Top half: k goes from 1 at t = 0 to 0 at t = 0.5, so v slides from highlightTop to
        // highlightMid. All four channels are then blended toward 1 by v.
        const float k = (std::exp(-2 * g.falloff * t) - g.falloffFloor) * g.falloffScale;
        const float v = (g.highlightMid - g.highlightTop) * (1 - k) + g.highlightTop;
        for (int i = 0; i < 4; ++i) out[i] = g.baseRGBA[i] * (1 - v) + v;
    } else {
        // Bottom half: k goes from 0 at t = 0.5 to 1 at t = 1, blending from the base to the tint.
        const float k = (std::exp(-g.falloff * (2 - 2 * t)) - g.falloffFloor) * g.falloffScale;
        for (int i = 0; i < 4; ++i) out[i] = g.tintRGBA[i] * k + g.baseRGBA[i] * (1 - k);
    }
}

void FillGlossyShading(CGContextRef context, const QColor &color, CGRect rect, CGFloat gloss, CFStringRef spaceName) {
    if (context == nullptr) return;
    GlossyShadingInfo info = GlossyShadingInfoMake(color, gloss);
    const CGFloat domain[2] = {0, 1};
    const CGFloat range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    const CGFunctionCallbacks callbacks = {0, GlossyShadingEvaluate, nullptr};
    // The function keeps the address of the local info, so the shading is drawn and released
    // before this call returns.
    const auto function = CFHolder<CGFunctionRef>::adopt(CGFunctionCreate(&info, 1, domain, 4, range, &callbacks));
    if (!function) return;
    const auto space =
        CFHolder<CGColorSpaceRef>::adopt(spaceName != nullptr ? CGColorSpaceCreateWithName(spaceName) : nullptr);
    const CGFloat x = rect.origin.x, y = rect.origin.y, h = rect.size.height;
    const auto shading = CFHolder<CGShadingRef>::adopt(
        CGShadingCreateAxial(space.get(), CGPointMake(x, y + h), CGPointMake(x, y), function.get(), false, false));
    if (shading) {
        CGContextSaveGState(context);
        CGContextClipToRect(context, rect);
        CGContextDrawShading(context, shading.get());
        CGContextRestoreGState(context);
    }
}
