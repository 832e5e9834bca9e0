/*
 * Implements the glossy backdrop view. It stores one colour and, on each paint, fills its whole
 * bounds with that colour's glossy shading at gloss 0.5 in sRGB through Core Graphics. The image
 * is then copied onto the widget. The colour subclasses only change the colour handed to the
 * two-argument constructor.
 */
#include "NSUIGlossetteGlossyView.h"

#include "GlossyShading.h"
#include "NSUIBlackGlossyView.h"
#include "NSUIBlueGlossyView.h"
#include "NSUIDarkGrayGlossyView.h"
#include "NSUIGrayGlossyView.h"
#include "NSViewQuartzPainting.h"
#include "PlatformColors.h"

#include <CoreFoundation/CFHolder.h>
#include <Foundation/NSObjCRuntime.h>

#include <QPainter>

// Made by name when a .ui file names the class.
NS_REGISTER_CLASS(NSUIGlossetteGlossyView);

// The default constructor, used when the class is made by name, starts with dark grey.
NSUIGlossetteGlossyView::NSUIGlossetteGlossyView(QWidget *parent)
    : NSUIGlossetteGlossyView(defaultGlossyColor(), parent) {}

NSUIGlossetteGlossyView::NSUIGlossetteGlossyView(const QColor &color, QWidget *parent) : QWidget(parent) {
    // Tells Qt the view paints every pixel itself, so Qt skips erasing the background before
    // paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setGlossyColor(color);
}

NSUIGlossetteGlossyView::~NSUIGlossetteGlossyView() = default;

QColor NSUIGlossetteGlossyView::defaultGlossyColor() { return PlatformColors::darkGray(); }

CGRect NSUIGlossetteGlossyView::bounds() const { return CGRectMake(0, 0, width(), height()); }

void NSUIGlossetteGlossyView::drawRect(CGContextRef context, CGRect) {
    if (context == nullptr) return;
    const auto kept = CFHolder<CGContextRef>::retain(context);
    CGContextSaveGState(context);
    // Always covers the full bounds whatever rect is passed.
    FillGlossyShading(context, glossyColor(), bounds(), 0.5, kCGColorSpaceSRGB);
    CGContextRestoreGState(context);
}

void NSUIGlossetteGlossyView::paintEvent(QPaintEvent *) {
    NSViewQuartzPainting painting(this);
    if (painting.context() == nullptr) return;
    drawRect(painting.context(), bounds());
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), painting.image());
}
