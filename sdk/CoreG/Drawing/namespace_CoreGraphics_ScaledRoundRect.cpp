/*
 * Builds a ScaledRoundRect's outline once, at construction, and draws it by translating and
 * scaling the context. The constructor sets the unit extents before calling RoundRectPathCreate,
 * which reads them. RoundRectPathDraw then uses the record's origin and corner sizes to map the
 * unit path back onto the rectangle.
 */
#include <CoreFoundation/CFHolder.h>
#include <CoreG/Drawing/namespace_CoreGraphics_ScaledRoundRect.h>

namespace CoreGraphics {

ScaledRoundRect::ScaledRoundRect(const CGRect &inRect, CGFloat inCornerWidth, CGFloat inCornerHeight)
    : rect(inRect), cornerWidth(inCornerWidth), cornerHeight(inCornerHeight) {
    // Example: an 80 x 40 rectangle with 10 x 10 corners is 8 x 4 units, each corner a radius-1
    // arc; a plain record keeps its own units, so nothing is divided by 0.
    unitWidth = IsPlainRect() ? inRect.size.width : inRect.size.width / inCornerWidth;
    unitHeight = IsPlainRect() ? inRect.size.height : inRect.size.height / inCornerHeight;
    // Must come after the unit extents above, which RoundRectPathCreate reads.
    path = CFHolder<CGPathRef>::adopt(RoundRectPathCreate(*this));
}

ScaledRoundRect::~ScaledRoundRect() = default;

CGPathRef RoundRectPathCreate(const ScaledRoundRect &record) {
    const auto holder = CFHolder<CGMutablePathRef>::adopt(CGPathCreateMutable());
    CGMutablePathRef outline = holder.get();
    // The shape is built in a mutable path and returned as an immutable copy, so the holder
    // releases the mutable one on every return.
    if (outline == nullptr) return nullptr;
    const CGFloat u = record.unitWidth, v = record.unitHeight;
    if (record.IsPlainRect()) {
        CGPathAddRect(outline, nullptr, CGRectMake(0, 0, u, v));
    } else {
        CGPathMoveToPoint(outline, nullptr, u, v / 2);
        // Each call draws a line toward the corner point and a radius-1 arc tangent to that line
        // and the line on to the second point, ending on the second line; the corners come in the
        // order (u, v), (0, v), (0, 0), (u, 0).
        CGPathAddArcToPoint(outline, nullptr, u, v, u / 2, v, 1);
        CGPathAddArcToPoint(outline, nullptr, 0, v, 0, v / 2, 1);
        CGPathAddArcToPoint(outline, nullptr, 0, 0, u / 2, 0, 1);
        CGPathAddArcToPoint(outline, nullptr, u, 0, u, v / 2, 1);
        // Goes back along the right edge to the start point before closing.
        CGPathAddLineToPoint(outline, nullptr, u, v / 2);
        CGPathCloseSubpath(outline);
    }
    return CGPathCreateCopy(outline);
}

void RoundRectPathDraw(const ScaledRoundRect &record, CGContextRef context, CGFloat dx, CGFloat dy,
                       CGFloat lineWidth) {
    if (!record.path || context == nullptr) return;
    const bool scaled = !record.IsPlainRect();
    CGContextSaveGState(context);
    // Translating first keeps the offset in the caller's units, not multiplied by the corner
    // scale.
    CGContextTranslateCTM(context, record.rect.origin.x + dx, record.rect.origin.y + dy);
    // Turns units back into the rectangle's size: 8 units at corner width 10 span 80.
    if (scaled) CGContextScaleCTM(context, record.cornerWidth, record.cornerHeight);
    CGContextBeginPath(context);
    CGContextAddPath(context, record.path.get());
    if (lineWidth > 0) {
        // The path is fixed where it was added; the line width is taken in the unscaled space.
        if (scaled) CGContextScaleCTM(context, 1 / record.cornerWidth, 1 / record.cornerHeight);
        CGContextSetLineWidth(context, lineWidth);
        CGContextDrawPath(context, kCGPathFillStroke);
    } else {
        CGContextFillPath(context);
    }
    CGContextRestoreGState(context);
}

}  // namespace CoreGraphics
