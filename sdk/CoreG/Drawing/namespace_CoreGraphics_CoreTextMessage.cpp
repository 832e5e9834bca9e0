/*
 * Styles and draws one-line text messages. TextByAddingStyleAttributes copies an attributed string
 * and sets the object's font over its whole length. DrawTextInContextCenteredInRect builds that
 * string from UTF-8 text, lays it out as a single CoreText line and draws it centred in a
 * rectangle. It uses the object's fill and stroke colours and its text drawing mode, with the
 * context state saved around the drawing.
 */
#include <CoreFoundation/CFHolder.h>
#include <CoreG/Drawing/namespace_CoreGraphics_CoreTextMessage.h>

#include <CoreFoundation/CFNumber.h>

namespace CoreGraphics {

CoreTextMessage::CoreTextMessage() { SetFontName(CFSTR("Lucida Grande")); }

CoreTextMessage::~CoreTextMessage() = default;

void CoreTextMessage::SetFontName(CFStringRef name) { mFontName = CFHolder<CFStringRef>::retain(name); }

CFMutableAttributedStringRef CoreTextMessage::TextByAddingStyleAttributes(CFAttributedStringRef text) const {
    if (text == nullptr) return nullptr;
    // The font is created on each call from the current name and size, so changes to either take
    // effect on the next call.
    const auto font = CFHolder<CTFontRef>::adopt(CTFontCreateWithName(mFontName.get(), mFontSize, nullptr));
    if (!font) return nullptr;
    CFMutableAttributedStringRef styled = CFAttributedStringCreateMutableCopy(kCFAllocatorDefault, 0, text);
    if (styled != nullptr) {
        const CFRange whole = CFRangeMake(0, CFAttributedStringGetLength(styled));
        CFAttributedStringSetAttribute(styled, whole, kCTFontAttributeName, font.get());
        // Glyphs take the context's fill colour, so the colour set before drawing applies.
        CFAttributedStringSetAttribute(styled, whole, kCTForegroundColorFromContextAttributeName, kCFBooleanTrue);
    }
    return styled;
}

void CoreTextMessage::DrawTextInContextCenteredInRect(CGContextRef context, CGRect rect, const char *text) const {
    if (context == nullptr) return;
    // Colours, text matrix and drawing mode are set inside a saved state, so they are gone after
    // the call.
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, mFontFillColor.red, mFontFillColor.green, mFontFillColor.blue,
                             mFontFillColor.alpha);
    CGContextSetRGBStrokeColor(context, mFontStrokeColor.red, mFontStrokeColor.green, mFontStrokeColor.blue,
                               mFontStrokeColor.alpha);
    CGContextSetTextMatrix(context, CGAffineTransformIdentity);

    // Each step gives null when the previous one did, so null or invalid UTF-8 text draws nothing
    // while the state is still restored.
    const auto string = CFHolder<CFStringRef>::adopt(
        text != nullptr ? CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8) : nullptr);
    const auto attributed = CFHolder<CFAttributedStringRef>::adopt(
        string ? CFAttributedStringCreate(kCFAllocatorDefault, string.get(), nullptr) : nullptr);
    const auto styled = CFHolder<CFMutableAttributedStringRef>::adopt(TextByAddingStyleAttributes(attributed.get()));
    const auto line = CFHolder<CTLineRef>::adopt(styled ? CTLineCreateWithAttributedString(styled.get()) : nullptr);
    if (line) {
        const CGRect ink = CTLineGetImageBounds(line.get(), context);
        // Only the ink's size is used, not its origin. A 200-wide rectangle and 80-wide ink give x
        // = origin + 60.
        const CGFloat x = rect.origin.x + (rect.size.width - ink.size.width) * 0.5;
        const CGFloat y = rect.origin.y + (rect.size.height - ink.size.height) * 0.5;
        CGContextSetTextDrawingMode(context, static_cast<CGTextDrawingMode>(mTextDrawMode));
        CGContextSetTextPosition(context, x, y);
        CTLineDraw(line.get(), context);
    }
    CGContextRestoreGState(context);
}

}  // namespace CoreGraphics
