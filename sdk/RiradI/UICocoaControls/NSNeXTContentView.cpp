/*
 * A widget that paints its dirty area in the palette's button colour through an offscreen Quartz
 * painting, plus static helpers for the colours the NeXT-look controls share. paintEvent turns
 * Qt's dirty rectangle into y-up coordinates, has drawRect fill it on the painting's context, then
 * copies the painting's image onto the widget. The bar colour comes from the picture
 * "NSNeXTSliderBarColor", either as a Qt brush or tiled straight into a Core Graphics context. It
 * falls back to the solid content colour when the picture or its bitmap is missing.
 */
#include "NSNeXTContentView.h"

#include <AppKit/NSGraphicsContext.h>
#include <RiradI/CocoaGraphics/NSImage_NSNextRetinaImage.h>
#include <CoreFoundation/CFHolder.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaViews/NSViewQuartzPainting.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <cmath>

NS_REGISTER_CLASS(NSNeXTContentView);

namespace {

std::shared_ptr<NSImage> BarColorImage() {
    return NSImage_NSNextRetinaImage::nextRetinaImageNamed(QStringLiteral("NSNeXTSliderBarColor"));
}

void FillSolid(CGContextRef context, CGRect rect, const QColor &colour) {
    CGContextSetRGBFillColor(context, colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF());
    CGContextFillRect(context, rect);
}

}  // namespace

NSNeXTContentView::NSNeXTContentView(QWidget *parent) : QWidget(parent) {}
NSNeXTContentView::~NSNeXTContentView() = default;

QColor NSNeXTContentView::contentViewColor() { return QApplication::palette().color(QPalette::Button); }

QColor NSNeXTContentView::sliderKnobColor() { return QColor::fromRgbF(0.6666667f, 0.6666667f, 0.6666667f, 1.0f); }

QBrush NSNeXTContentView::sliderBarColor() {
    const std::shared_ptr<NSImage> image = BarColorImage();
    if (image == nullptr || image->representations().empty()) return QBrush(contentViewColor());
    QImage tile = image->representations().front()->toQImage();
    const NSSize size = image->size();
    if (tile.isNull() || !(size.width > 0)) return QBrush(contentViewColor());
    // The ratio makes the brush tile at the picture's size in points: a bitmap 8 pixels wide in a
    // picture 4 points wide gets ratio 2.
    tile.setDevicePixelRatio(double(tile.width()) / size.width);
    return QBrush(tile);
}

void NSNeXTContentView::fillWithSliderBarColor(CGContextRef context, CGRect rect) {
    if (context == nullptr || CGRectIsEmpty(rect)) return;
    const std::shared_ptr<NSImage> image = BarColorImage();
    const NSSize size = image != nullptr ? image->size() : NSMakeSize(0, 0);
    const auto tile = CFHolder<CGImageRef>::adopt(image != nullptr && !image->representations().empty()
                                                      ? NSBitmapImageRepCreateCGImage(image->representations().front())
                                                      : nullptr);
    // A size under one point falls back to the solid colour, which also keeps the loops below from
    // stepping by zero and never ending.
    if (!tile || !(size.width >= 1 && size.height >= 1)) {
        FillSolid(context, rect, contentViewColor());
        return;
    }
    CGContextSaveGState(context);
    // Tiles start at the rectangle's corner; the clip cuts the last row and column where they
    // overrun the far edges.
    CGContextClipToRect(context, rect);
    CGContextSetInterpolationQuality(context, kCGInterpolationNone);
    for (CGFloat y = rect.origin.y; y < CGRectGetMaxY(rect); y += size.height) {
        for (CGFloat x = rect.origin.x; x < CGRectGetMaxX(rect); x += size.width) {
            CGContextDrawImage(context, CGRectMake(x, y, size.width, size.height), tile.get());
        }
    }
    CGContextRestoreGState(context);
}

void NSNeXTContentView::drawRect(CGContextRef context, CGRect dirtyRect) const {
    if (context != nullptr) FillSolid(context, dirtyRect, contentViewColor());
}

void NSNeXTContentView::paintEvent(QPaintEvent *event) {
    NSViewQuartzPainting painting(this);
    if (painting.context() == nullptr) return;
    // Qt's y runs down: in a widget 100 high, a dirty rectangle at y 10 and 20 high becomes y 70
    // here.
    const QRect dirty = event->rect();
    // The dirty rectangle in the painting's user space (y up).
    drawRect(painting.context(), CGRectMake(dirty.x(), height() - dirty.y() - dirty.height(), dirty.width(),
                                            dirty.height()));
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), painting.image());
}
