/*
 * Draws the gradient backdrop with the Core Graphics layer. Each paint event gets a context, and
 * drawRect clips to the bounds, fills the linear gradient bottom to top and strokes the border
 * path in the border colour; the resulting image is then drawn onto the widget. The gradient is
 * rebuilt whenever a colour setter with side effects runs. The border is cached with the size it
 * was made for, and border() remakes it whenever the size differs.
 */
#include "NSUIGradientView.h"

#include "NSUIGradientBlackToDarkGrayView.h"
#include "NSUIGradientDarkGrayToBlackView.h"
#include "NSUIGradientDarkGrayToGrayView.h"
#include "NSUIGradientDarkGrayToLightGrayView.h"
#include "NSUIGradientGrayToDarkGrayView.h"
#include "NSUIGradientGrayToLightGrayView.h"
#include "NSUIGradientLightGrayToDarkGrayView.h"
#include "NSUIGradientLightGrayToGrayView.h"
#include "NSViewQuartzPainting.h"
#include "PlatformColors.h"

#include <Foundation/NSObjCRuntime.h>

#include <QPainter>

NS_REGISTER_CLASS(NSUIGradientView);

NSUIGradientView::NSUIGradientView(QWidget *parent)
    : NSUIGradientView(gradientStartingColor(), gradientEndingColor(), parent) {}

// setDefaults runs first because inside this constructor it can reach only this class's statics;
// the passed colours then overwrite its two colours before the gradient is built.
NSUIGradientView::NSUIGradientView(const QColor &start, const QColor &end, QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setDefaults();
    mStartColor = start;
    mEndColor = end;
    // While this constructor runs, virtual calls bind to this class, so initGradient makes the
    // default bottom-edge border; resetting the size below makes border() rebuild it with a
    // subclass's override at the first use.
    initGradient(bounds());
    mBorderSize = CGSizeMake(-1, -1);  // a subclass's border is asked for once it is built
}

NSUIGradientView::~NSUIGradientView() = default;

QColor NSUIGradientView::gradientStartingColor() { return PlatformColors::gray(); }
QColor NSUIGradientView::gradientEndingColor() { return PlatformColors::darkGray(); }

// Example: size 100×20 gives a path from (0, 0) to (100, 0), the bottom edge in the y-up drawing
// space; the height is not used.
CGPathRef NSUIGradientView::createBorderForFrameSize(CGSize size) const {
    CGMutablePathRef path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 0, 0);
    CGPathAddLineToPoint(path, nullptr, size.width, 0);
    return path;
}

void NSUIGradientView::setDefaults() {
    mBorderColor = PlatformColors::shadow();
    mStartColor = gradientStartingColor();
    mEndColor = gradientEndingColor();
}

void NSUIGradientView::setGradient(CGGradientRef gradient) {
    mGradient = CFHolder<CGGradientRef>::retain(gradient);
}

void NSUIGradientView::setBorder(CGPathRef border) {
    mBorder = CFHolder<CGPathRef>::retain(border);
    mBorderSize = CGSizeMake(width(), height());  // kept until the size changes
}

CGPathRef NSUIGradientView::border() const {
    // Qt delivers the resize of a hidden view only when it is shown: the size is checked here.
    const CGSize size = CGSizeMake(width(), height());
    // Example: a border made at 100×20 on a view now 120×20 is replaced by a path to (120, 0); the
    // create call hands over an owned path, hence adopt rather than retain.
    if (!CGSizeEqualToSize(size, mBorderSize)) {
        mBorder = CFHolder<CGPathRef>::adopt(createBorderForFrameSize(size));
        mBorderSize = size;
    }
    return mBorder.get();
}

void NSUIGradientView::initGradient(CGRect rect) {
    CFHolder<CGGradientRef> gradient;
    // With either colour invalid the holder stays empty, so drawRect skips the fill and only
    // strokes the border.
    if (mStartColor.isValid() && mEndColor.isValid()) {
        const QColor a = mStartColor.toRgb(), b = mEndColor.toRgb();
        // Two RGBA colours, start then end; with null locations the first sits at 0 and the second
        // at 1. Example: red to blue gives {1, 0, 0, 1, 0, 0, 1, 1}.
        const CGFloat components[8] = {a.redF(), a.greenF(), a.blueF(), a.alphaF(),
                                       b.redF(), b.greenF(), b.blueF(), b.alphaF()};
        const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
        gradient = CFHolder<CGGradientRef>::adopt(CGGradientCreateWithColorComponents(space.get(), components, nullptr, 2));
    }
    setGradient(gradient.get());
    const auto border = CFHolder<CGPathRef>::adopt(createBorderForFrameSize(rect.size));
    setBorder(border.get());
    mBorderSize = rect.size;
}

// Rebuilds the gradient and border for the current bounds and schedules a repaint; the underscore
// setters do neither.
void NSUIGradientView::setStartColor(const QColor &color) {
    mStartColor = color;
    initGradient(bounds());
    update();
}

void NSUIGradientView::setEndColor(const QColor &color) {
    mEndColor = color;
    initGradient(bounds());
    update();
}

CGRect NSUIGradientView::bounds() const { return CGRectMake(0, 0, width(), height()); }

void NSUIGradientView::drawRect(CGContextRef context, CGRect) {
    if (context == nullptr) return;
    const CGRect rect = bounds();
    CGContextSaveGState(context);
    // The inner save limits the clip to the fill, so the border stroke that follows is not clipped
    // to the bounds.
    if (mGradient) {
        CGContextSaveGState(context);
        CGContextClipToRect(context, rect);
        // From the bottom-middle to the top-middle point: in y-up space the start colour lies at
        // the bottom. The two flags extend the end colours past both ends, and the clip bounds
        // them.
        CGContextDrawLinearGradient(context, mGradient.get(), CGPointMake(CGRectGetMidX(rect), CGRectGetMinY(rect)),
                                    CGPointMake(CGRectGetMidX(rect), CGRectGetMaxY(rect)),
                                    kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
        CGContextRestoreGState(context);
    }
    // May rebuild the path first if the size changed since it was made.
    CGPathRef path = border();
    if (path != nullptr && mBorderColor.isValid()) {
        const QColor c = mBorderColor.toRgb();
        CGContextSetRGBStrokeColor(context, c.redF(), c.greenF(), c.blueF(), c.alphaF());
        CGContextSetLineWidth(context, 1);
        CGContextBeginPath(context);
        CGContextAddPath(context, path);
        CGContextStrokePath(context);
    }
    CGContextRestoreGState(context);
}

// drawRect gets the whole bounds as its dirty rect; nothing is painted when no context could be
// made, and the finished image is drawn at the widget's origin.
void NSUIGradientView::paintEvent(QPaintEvent *) {
    NSViewQuartzPainting painting(this);
    if (painting.context() == nullptr) return;
    drawRect(painting.context(), bounds());
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), painting.image());
}
