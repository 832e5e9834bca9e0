/*
 * Implements the flat colour views: a base view that keeps one colour and an opacity and paints
 * them through Core Graphics, plus the preset and shape subclasses. A setter only stores its value
 * and asks Qt for a repaint. paintEvent then gets a context for the widget from
 * NSViewQuartzPainting, calls the virtual drawRect with the full bounds and copies the image onto
 * the widget. Presets work because each constructor runs its own initColorContentView after the
 * base one. Shapes work by overriding drawRect with one of the shared helpers, whose fills are
 * wrapped in a saved graphics state.
 */
#include "NSUIColorContentView.h"

#include "NSUILozengeView.h"
#include "NSViewQuartzPainting.h"

#include <CoreG/Drawing/namespace_CoreGraphics_QuartzDrawing.h>
#include <Foundation/NSObjCRuntime.h>

#include <QPainter>

#include <cmath>

// Made by name when a .ui file names the class.
NS_REGISTER_CLASS(NSUIColorContentView);
NS_REGISTER_CLASS(NSUITransparentView);
NS_REGISTER_CLASS(NSUIGreyStrokedRoundRectView);
NS_REGISTER_CLASS(NSUIAccentRoundRectView);
NS_REGISTER_CLASS(NSUIAccentRoundRectViewCorner10);
NS_REGISTER_CLASS(NSUIWhiteOpaqueView);
NS_REGISTER_CLASS(NSUILightGreyOpaqueView);
NS_REGISTER_CLASS(NSUIGreyOpaqueView);
NS_REGISTER_CLASS(NSUIMedGreyOpaqueView);
NS_REGISTER_CLASS(NSUIDarkGreyOpaqueView);
NS_REGISTER_CLASS(NSUIOpaqueBlackView);
NS_REGISTER_CLASS(NSUIBlackRoundRectView);
NS_REGISTER_CLASS(NSUIDarkGreyRoundRectView);
NS_REGISTER_CLASS(NSUIGreyRoundRectView);
NS_REGISTER_CLASS(NSUIWhiteRoundRectView);
NS_REGISTER_CLASS(NSUIBlackRoundRectViewCorner10);
NS_REGISTER_CLASS(NSUIDarkGreyRoundRectViewCorner10);
NS_REGISTER_CLASS(NSUIGreyRoundRectViewCorner10);
NS_REGISTER_CLASS(NSUIMedGreyRoundRectViewCorner10);
NS_REGISTER_CLASS(NSUIWhiteRoundRectViewCorner10);
NS_REGISTER_CLASS(NSUIBlackRoundRectTopViewCorner10);
NS_REGISTER_CLASS(NSUIDarkGreyRoundRectTopViewCorner10);
NS_REGISTER_CLASS(NSUIGreyRoundRectTopViewCorner10);
NS_REGISTER_CLASS(NSUIMedGreyRoundRectTopViewCorner10);
NS_REGISTER_CLASS(NSUIWhiteRoundRectTopViewCorner10);
NS_REGISTER_CLASS(NSUIBlackRoundRectBottomViewCorner10);
NS_REGISTER_CLASS(NSUIDarkGreyRoundRectBottomViewCorner10);
NS_REGISTER_CLASS(NSUIGreyRoundRectBottomViewCorner10);
NS_REGISTER_CLASS(NSUIMedGreyRoundRectBottomViewCorner10);
NS_REGISTER_CLASS(NSUIWhiteRoundRectBottomViewCorner10);
NS_REGISTER_CLASS(NSUIBlackCircleView);
NS_REGISTER_CLASS(NSUIDarkGreyCircleView);
NS_REGISTER_CLASS(NSUIGreyCircleView);

// Sets the base preset, white at opacity 1. A constructor could reach no override anyway, so the
// call is qualified and each subclass constructor runs its own preset afterwards.
NSUIColorContentView::NSUIColorContentView(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    NSUIColorContentView::initColorContentView();
}

NSUIColorContentView::~NSUIColorContentView() = default;

// The view has no parent, so the unique_ptr is its only owner until the caller reparents it. The
// constructor's white preset leaves opacity at 1, and only the colour is replaced.
std::unique_ptr<NSUIColorContentView> NSUIColorContentView::colorViewWith(float red, float green, float blue) {
    auto view = std::make_unique<NSUIColorContentView>();
    view->setColor({red, green, blue});
    return view;
}

// White, fully opaque: the state every view has before a subclass preset runs.
void NSUIColorContentView::initColorContentView() { setGreyColor(1.0f, 1.0f); }

// update() only schedules a repaint, so several setters in a row lead to one paint.
void NSUIColorContentView::setColor(color_3D color) {
    mViewColorRGB = color;
    update();
}

void NSUIColorContentView::setGreyColor(float grey) { setColor({grey, grey, grey}); }

void NSUIColorContentView::setOpacity(float opacity) {
    mAlphaOpacity = opacity;
    update();
}

// Colour first, then opacity; each step schedules a repaint and Qt merges the two requests.
void NSUIColorContentView::setGreyColor(float grey, float opacity) {
    setGreyColor(grey);
    setOpacity(opacity);
}

void NSUIColorContentView::setWhiteOpaque() { setGreyColor(1.0f, 1.0f); }
void NSUIColorContentView::setLightGreyOpaque() { setGreyColor(0.85f, 1.0f); }
void NSUIColorContentView::setGreyOpaque() { setGreyColor(0.75f, 1.0f); }
void NSUIColorContentView::setMedGreyOpaque() { setGreyColor(0.5f, 1.0f); }
void NSUIColorContentView::setDarkGreyOpaque() { setGreyColor(0.25f, 1.0f); }
void NSUIColorContentView::setOpaqueBlack() { setGreyColor(0.05f, 1.0f); }
// The only translucent preset here: mid grey at a quarter opacity, so what is behind shows
// through.
void NSUIColorContentView::setAccentColors() { setGreyColor(0.5f, 0.25f); }

// True for any event, so a click in an inactive window reaches the view at once.
bool NSUIColorContentView::acceptsFirstMouse(QMouseEvent *) const { return true; }

// The view's own coordinates from the origin, with width and height in widget units; this is the
// area paintEvent hands to drawRect.
CGRect NSUIColorContentView::boundsRect() const { return CGRectMake(0, 0, width(), height()); }

// Fills only the rect given, not necessarily the bounds. Saving and restoring the state keeps this
// fill colour out of the caller's context afterwards.
void NSUIColorContentView::drawRect(CGContextRef context, CGRect rect) const {
    if (context == nullptr) return;
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, mViewColorRGB.red, mViewColorRGB.green, mViewColorRGB.blue, mAlphaOpacity);
    CGContextFillRect(context, rect);
    CGContextRestoreGState(context);
}

// Uses the bounds rather than a passed rectangle, so a wide view gets a flat ellipse, not a
// circle.
void NSUIColorContentView::drawRect_EllipseRect(CGContextRef context) const {
    if (context == nullptr) return;
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, mViewColorRGB.red, mViewColorRGB.green, mViewColorRGB.blue, mAlphaOpacity);
    CGContextFillEllipseInRect(context, boundsRect());
    CGContextRestoreGState(context);
}

// Clearing first makes the corners outside the ellipse transparent instead of leaving earlier
// content of the context there.
void NSUIColorContentView::drawCircle(CGContextRef context) const {
    if (context == nullptr) return;
    CGContextClearRect(context, boundsRect());
    drawRect_EllipseRect(context);
}

// A negative or non-finite corner, or an unknown flag, returns before the state is saved, so no
// save is ever left unbalanced.
void NSUIColorContentView::drawRect_roundRect(CGContextRef context, float corner, int flags) const {
    if (context == nullptr || !std::isfinite(corner) || corner < 0) return;
    const CGRect b = boundsRect();
    CGRect shape;
    switch (flags) {
    case kRoundAllCorners: shape = b; break;
    // Bottom corners: for bounds 100 x 40 the shape runs from y 0 to 80, so its top corners lie 40
    // above the view and only the rounded bottom shows.
    case kRoundBottomCorners: shape = CGRectMake(b.origin.x, b.origin.y, b.size.width, 2 * b.size.height); break;
    case kRoundTopCorners:
        // Top corners: the same doubling moved down, from y -40 to 40 for a 40-high view, so the
        // rounded bottom corners fall below it.
        shape = CGRectMake(b.origin.x, b.origin.y - b.size.height, b.size.width, 2 * b.size.height);
        break;
    default: return;
    }
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, mViewColorRGB.red, mViewColorRGB.green, mViewColorRGB.blue, mAlphaOpacity);
    // Coordinates are narrowed to float for the helper; the 0 stands where
    // NSUIGreyStrokedRoundRectView passes 3. A fraction corner is taken of the doubled shape:
    // fraction 0.25 on a bottom-rounded 100 x 40 view gives min(25, 20) = 20.
    CoreGraphics::FillRoundedRectPath(context, float(shape.origin.x), float(shape.origin.y), float(shape.size.width),
                                      float(shape.size.height), 0, corner);
    CGContextRestoreGState(context);
}

// Redraws the whole bounds each time, whatever region Qt asks for; without a context the widget is
// left unpainted.
void NSUIColorContentView::paintEvent(QPaintEvent *) {
    NSViewQuartzPainting painting(this);
    if (painting.context() == nullptr) return;
    // Virtual, so the preset and shape subclasses draw here; drawing finishes before the QPainter
    // copies the image out.
    drawRect(painting.context(), boundsRect());
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), painting.image());
}

// The presets.

NSUIWhiteOpaqueView::NSUIWhiteOpaqueView(QWidget *parent) : NSUIColorContentView(parent) { NSUIWhiteOpaqueView::initColorContentView(); }
// Each preset constructor calls its own override after the base constructor has set white, because
// the base call could not dispatch to it. The later setting wins.
void NSUIWhiteOpaqueView::initColorContentView() { setWhiteOpaque(); }

NSUILightGreyOpaqueView::NSUILightGreyOpaqueView(QWidget *parent) : NSUIColorContentView(parent) { NSUILightGreyOpaqueView::initColorContentView(); }
void NSUILightGreyOpaqueView::initColorContentView() { setLightGreyOpaque(); }

NSUIGreyOpaqueView::NSUIGreyOpaqueView(QWidget *parent) : NSUIColorContentView(parent) { NSUIGreyOpaqueView::initColorContentView(); }
void NSUIGreyOpaqueView::initColorContentView() { setGreyOpaque(); }

NSUIMedGreyOpaqueView::NSUIMedGreyOpaqueView(QWidget *parent) : NSUIColorContentView(parent) { NSUIMedGreyOpaqueView::initColorContentView(); }
void NSUIMedGreyOpaqueView::initColorContentView() { setMedGreyOpaque(); }

NSUIDarkGreyOpaqueView::NSUIDarkGreyOpaqueView(QWidget *parent) : NSUIColorContentView(parent) { NSUIDarkGreyOpaqueView::initColorContentView(); }
void NSUIDarkGreyOpaqueView::initColorContentView() { setDarkGreyOpaque(); }

NSUIOpaqueBlackView::NSUIOpaqueBlackView(QWidget *parent) : NSUIColorContentView(parent) { NSUIOpaqueBlackView::initColorContentView(); }
void NSUIOpaqueBlackView::initColorContentView() { setOpaqueBlack(); }

NSUITransparentView::NSUITransparentView(QWidget *parent) : NSUIColorContentView(parent) {
    NSUITransparentView::initColorContentView();
}
// Grey 1 at opacity 0, replacing the opaque white the base constructor set just before.
void NSUITransparentView::initColorContentView() { setGreyColor(1.0f, 0.0f); }

NSUIGreyStrokedRoundRectView::NSUIGreyStrokedRoundRectView(QWidget *parent) : NSUIColorContentView(parent) {
    NSUIGreyStrokedRoundRectView::initColorContentView();
}
// Only the grey: the opacity of a new view is 0.
void NSUIGreyStrokedRoundRectView::initColorContentView() { setGreyColor(0.75f, 0.0f); }
// Ignores the rect argument and uses the bounds. With the preset opacity 0 only the opaque stroke
// is seen, until a later setOpacity lets the fill show.
void NSUIGreyStrokedRoundRectView::drawRect(CGContextRef context, CGRect) const {
    if (context == nullptr) return;
    const color_3D c = viewColorRGB();
    const CGRect b = boundsRect();
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, c.red, c.green, c.blue, alphaOpacity());
    // The stroke stays fully opaque whatever alphaOpacity holds.
    CGContextSetRGBStrokeColor(context, c.red, c.green, c.blue, 1.0);
    CoreGraphics::FillRoundedRectPath(context, float(b.origin.x), float(b.origin.y), float(b.size.width),
                                      float(b.size.height), 3, 0.25f);
    CGContextRestoreGState(context);
}

NSUIAccentRoundRectView::NSUIAccentRoundRectView(QWidget *parent) : NSUIColorContentView(parent) {
    NSUIAccentRoundRectView::initColorContentView();
}
void NSUIAccentRoundRectView::initColorContentView() { setAccentColors(); }
// 0.25 is below 1, so it is a fraction: on bounds 100 x 40 the corner is min(25, 10) = 10 points.
void NSUIAccentRoundRectView::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 0.25f); }

NSUIAccentRoundRectViewCorner10::NSUIAccentRoundRectViewCorner10(QWidget *parent) : NSUIAccentRoundRectView(parent) {}
// 10 is 1 or more, so the corner is a fixed 10 points at any size; the accent colour comes from
// the parent constructor.
void NSUIAccentRoundRectViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10); }

// The shapes.

NSUIBlackRoundRectView::NSUIBlackRoundRectView(QWidget *parent) : NSUIOpaqueBlackView(parent) {}
// Takes the opaque 0.05 preset from NSUIOpaqueBlackView's constructor and changes only the shape.
void NSUIBlackRoundRectView::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 0.25f); }

NSUIDarkGreyRoundRectView::NSUIDarkGreyRoundRectView(QWidget *parent) : NSUIDarkGreyOpaqueView(parent) {}
void NSUIDarkGreyRoundRectView::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 0.25f); }

NSUIGreyRoundRectView::NSUIGreyRoundRectView(QWidget *parent) : NSUIGreyOpaqueView(parent) {}
// Grey 0.75 from the parent constructor, with corner fraction 0.25 as above.
void NSUIGreyRoundRectView::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 0.25f); }

NSUIWhiteRoundRectView::NSUIWhiteRoundRectView(QWidget *parent) : NSUIWhiteOpaqueView(parent) {}
void NSUIWhiteRoundRectView::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 0.25f); }

NSUIBlackRoundRectViewCorner10::NSUIBlackRoundRectViewCorner10(QWidget *parent) : NSUIOpaqueBlackView(parent) {}
// Same colour as NSUIBlackRoundRectView, but with fixed 10-point corners in place of the fraction.
void NSUIBlackRoundRectViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10); }

NSUIDarkGreyRoundRectViewCorner10::NSUIDarkGreyRoundRectViewCorner10(QWidget *parent) : NSUIDarkGreyOpaqueView(parent) {}
void NSUIDarkGreyRoundRectViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10); }

NSUIGreyRoundRectViewCorner10::NSUIGreyRoundRectViewCorner10(QWidget *parent) : NSUIGreyOpaqueView(parent) {}
void NSUIGreyRoundRectViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10); }

NSUIMedGreyRoundRectViewCorner10::NSUIMedGreyRoundRectViewCorner10(QWidget *parent) : NSUIMedGreyOpaqueView(parent) {}
// Grey 0.5 from the parent, with 10-point corners all round.
void NSUIMedGreyRoundRectViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10); }

NSUIWhiteRoundRectViewCorner10::NSUIWhiteRoundRectViewCorner10(QWidget *parent) : NSUIWhiteOpaqueView(parent) {}
void NSUIWhiteRoundRectViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10); }

NSUIBlackRoundRectTopViewCorner10::NSUIBlackRoundRectTopViewCorner10(QWidget *parent) : NSUIOpaqueBlackView(parent) {}
// Only the top corners are rounded; the bottom edge of the fill meets the view's bottom edge
// square.
void NSUIBlackRoundRectTopViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundTopCorners); }

NSUIDarkGreyRoundRectTopViewCorner10::NSUIDarkGreyRoundRectTopViewCorner10(QWidget *parent) : NSUIDarkGreyOpaqueView(parent) {}
void NSUIDarkGreyRoundRectTopViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundTopCorners); }

NSUIGreyRoundRectTopViewCorner10::NSUIGreyRoundRectTopViewCorner10(QWidget *parent) : NSUIGreyOpaqueView(parent) {}
void NSUIGreyRoundRectTopViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundTopCorners); }

NSUIMedGreyRoundRectTopViewCorner10::NSUIMedGreyRoundRectTopViewCorner10(QWidget *parent) : NSUIMedGreyOpaqueView(parent) {}
void NSUIMedGreyRoundRectTopViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundTopCorners); }

NSUIWhiteRoundRectTopViewCorner10::NSUIWhiteRoundRectTopViewCorner10(QWidget *parent) : NSUIWhiteOpaqueView(parent) {}
void NSUIWhiteRoundRectTopViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundTopCorners); }

NSUIBlackRoundRectBottomViewCorner10::NSUIBlackRoundRectBottomViewCorner10(QWidget *parent) : NSUIOpaqueBlackView(parent) {}
// Only the bottom corners are rounded; the top edge of the fill is square along the view's top.
void NSUIBlackRoundRectBottomViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundBottomCorners); }

NSUIDarkGreyRoundRectBottomViewCorner10::NSUIDarkGreyRoundRectBottomViewCorner10(QWidget *parent) : NSUIDarkGreyOpaqueView(parent) {}
void NSUIDarkGreyRoundRectBottomViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundBottomCorners); }

NSUIGreyRoundRectBottomViewCorner10::NSUIGreyRoundRectBottomViewCorner10(QWidget *parent) : NSUIGreyOpaqueView(parent) {}
void NSUIGreyRoundRectBottomViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundBottomCorners); }

NSUIMedGreyRoundRectBottomViewCorner10::NSUIMedGreyRoundRectBottomViewCorner10(QWidget *parent) : NSUIMedGreyOpaqueView(parent) {}
void NSUIMedGreyRoundRectBottomViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundBottomCorners); }

NSUIWhiteRoundRectBottomViewCorner10::NSUIWhiteRoundRectBottomViewCorner10(QWidget *parent) : NSUIWhiteOpaqueView(parent) {}
void NSUIWhiteRoundRectBottomViewCorner10::drawRect(CGContextRef context, CGRect) const { drawRect_roundRect(context, 10, kRoundBottomCorners); }

NSUIBlackCircleView::NSUIBlackCircleView(QWidget *parent) : NSUIOpaqueBlackView(parent) {}
// The rect argument is ignored: the whole bounds are cleared and the inscribed ellipse is filled
// in opaque 0.05.
void NSUIBlackCircleView::drawRect(CGContextRef context, CGRect) const { drawCircle(context); }

NSUIDarkGreyCircleView::NSUIDarkGreyCircleView(QWidget *parent) : NSUIDarkGreyOpaqueView(parent) {}
void NSUIDarkGreyCircleView::drawRect(CGContextRef context, CGRect) const { drawCircle(context); }

NSUIGreyCircleView::NSUIGreyCircleView(QWidget *parent) : NSUIGreyOpaqueView(parent) {}
// The same circle in the parent's opaque grey 0.75.
void NSUIGreyCircleView::drawRect(CGContextRef context, CGRect) const { drawCircle(context); }
