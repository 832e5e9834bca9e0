/*
 * A scope object for centred drawing. The constructor saves the graphics state and translates by
 * half the rectangle's size. MoveOriginToCorner adds further translations. The destructor restores
 * the saved state, which undoes them all. mRect follows the rectangle into each new coordinate
 * system.
 */
#include <CoreG/Drawing/namespace_CoreGraphics_ContextCentered.h>

#include <CoreX/CoreMachDebugLog.h>

namespace CoreGraphics {

ContextCentered::ContextCentered(const CGRect &rect, CGContextRef context) : mRect(rect) {
    // With no context, mContext stays null, so the destructor and MoveOriginToCorner do nothing.
    if (context == nullptr) {
        _CoreMachDebugVerifyBody("ContextCentered", "/Code/sdk/CoreG/namespace_CoreGraphics_ContextCentered", 23,
                                 " code : mContext");
        return;
    }
    mContext = CFHolder<CGContextRef>::retain(context);
    CGContextSaveGState(context);
    const CGFloat halfWidth = rect.size.width / 2, halfHeight = rect.size.height / 2;
    mCorner = CGPointMake(-halfWidth, -halfHeight);
    // Moves the rectangle into the translated coordinates.
    mRect.origin.x -= halfWidth;
    mRect.origin.y -= halfHeight;
    CGContextConcatCTM(context, CGAffineTransformMakeTranslation(halfWidth, halfHeight));
}

ContextCentered::~ContextCentered() {
    if (mContext) CGContextRestoreGState(mContext.get());
}

void ContextCentered::MoveOriginToCorner(int corner) {
    if (!mContext) return;
    CGFloat dx = mRect.size.width / 2, dy = mRect.size.height / 2;
    switch (corner) {
    // With width 100 and height 60, corner 0 moves the origin by (-50, -30).
    case 0: dx = -dx, dy = -dy; break;
    case 2: dx = -dx; break;
    case 3: dy = -dy; break;
    default: break;
    }
    mRect.origin.x += dx;
    mRect.origin.y += dy;
    CGContextConcatCTM(mContext.get(), CGAffineTransformMakeTranslation(dx, dy));
}

}  // namespace CoreGraphics
