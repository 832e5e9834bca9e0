/*
 * Implements the drawing helpers on Quartz and Core Foundation. Each created object is held in a
 * CFHolder adopted at creation, so every early return releases whatever was made before it. The
 * bundle lookups produce URLs that the PDF drawer takes. The gradient builds its function, colour
 * space and shading before it touches the context. The rounded rectangle turns a fractional corner
 * into a radius and hands a ScaledRoundRect to RoundRectPathDraw, which restores the graphics
 * state as the other drawing routines do.
 */
#include <CoreFoundation/CFHolder.h>
#include <CoreG/Drawing/namespace_CoreGraphics_QuartzDrawing.h>

#include <algorithm>

#include <CoreG/Drawing/namespace_CoreGraphics_ScaledRoundRect.h>

namespace CoreGraphics {

CFURLRef CopyMainBundleResourceURLCF(CFStringRef name, CFStringRef type) {
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr || name == nullptr) return nullptr;
    return CFBundleCopyResourceURL(bundle, name, type, nullptr);
}

CFURLRef CopyMainBundleResourceURL(const char *name, CFStringRef type) {
    if (name == nullptr) return nullptr;
    const auto nameString =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8));
    if (!nameString) return nullptr;
    return CopyMainBundleResourceURLCF(nameString.get(), type);
}

void DrawPDFPageInRect(CGContextRef context, CFURLRef url, CGRect rect, float scaleX, float scaleY) {
    if (context == nullptr || url == nullptr) return;
    const auto document = CFHolder<CGPDFDocumentRef>::adopt(CGPDFDocumentCreateWithURL(url));
    if (!document) return;
    // Pages are numbered from 1; the page follows the Get rule, so it is not released and is only
    // valid while `document` lives.
    CGPDFPageRef page = CGPDFDocumentGetPage(document.get(), 1);
    if (page != nullptr) {
        const CGAffineTransform fit = CGPDFPageGetDrawingTransform(page, kCGPDFMediaBox, rect, 0, true);
        CGContextSaveGState(context);
        // The scale comes before the fit transform, so the fit is computed in rect's units and
        // then multiplied: with scale (2, 2), a page fitted to a 100 x 100 rect covers 200 x 200
        // units of the original space.
        CGContextScaleCTM(context, scaleX, scaleY);
        CGContextConcatCTM(context, fit);
        CGContextDrawPDFPage(context, page);
        CGContextRestoreGState(context);
    }
}

namespace {

// The shading's colour for input t: opaque grey t.
void EvaluateGray(void *, const CGFloat *in, CGFloat *out) {
    // The single input runs over the domain from firstGray to secondGray along the axis; it is
    // copied to red, green and blue, and alpha is fixed at 1.
    out[0] = out[1] = out[2] = in[0];
    out[3] = 1;
}

}  // namespace

bool DrawLinearGradientShading(CGContextRef context, CGRect rect, CGImageRef mask, float firstGray,
                               float secondGray) {
    if (context == nullptr || mask == nullptr) return false;
    const CGFloat domain[2] = {firstGray, secondGray};
    // Each of the four outputs is clamped to 0..1, so grey values outside it saturate.
    const CGFloat range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    const CGFunctionCallbacks callbacks = {0, EvaluateGray, nullptr};
    const auto function = CFHolder<CGFunctionRef>::adopt(CGFunctionCreate(nullptr, 1, domain, 4, range, &callbacks));
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
    if (!function || !space) return false;
    // From the bottom edge (the domain's first value) to the top edge.
    const auto shading = CFHolder<CGShadingRef>::adopt(
        CGShadingCreateAxial(space.get(), CGPointMake(CGRectGetMinX(rect), CGRectGetMinY(rect)),
                             CGPointMake(CGRectGetMinX(rect), CGRectGetMaxY(rect)), function.get(), false, false));
    if (!shading) return false;
    CGContextSaveGState(context);
    // The clip comes before the shading; without it, the ramp would fill the whole band between
    // the two edges across the context's clip.
    CGContextClipToMask(context, rect, mask);
    CGContextDrawShading(context, shading.get());
    CGContextRestoreGState(context);
    return true;
}

void FillRoundedRectPath(CGContextRef context, float x, float y, float width, float height, float lineWidth,
                         float corner) {
    // Example: corner 0.25 on 80 x 40 gives radius 10, and corner 6 stays 6; corner 1 exactly is
    // taken as 1 unit, not the whole smaller side.
    const float radius = corner < 1.0f ? corner * std::min(width, height) : corner;
    // Built at the origin and offset by (x, y) when drawn, so the record's path does not depend on
    // the position.
    const ScaledRoundRect record(CGRectMake(0, 0, width, height), radius, radius);
    RoundRectPathDraw(record, context, x, y, lineWidth);
}

}  // namespace CoreGraphics
