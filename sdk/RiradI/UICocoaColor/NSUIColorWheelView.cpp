/*
 * Paints a colour wheel controller through a Quartz context and turns mouse positions into slice
 * selections. paintEvent draws through drawRect into an offscreen Quartz context and copies its
 * image onto the widget. The mouse path runs from the modal mouse hooks to selectAtViewPoint,
 * which normalises the point. mouseSelectionEvent then converts that point to polar form and asks
 * the controller for the slice.
 */
#include "NSUIColorWheelView.h"

#include "UFColorWheelController.h"

#include <RiradI/UICocoaViews/NSViewQuartzPainting.h>
#include <RiradI/UICocoaViews/NSView_NormalizedMouse.h>

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

NS_REGISTER_CLASS(NSUIColorWheelView);

NSUIColorWheelView::NSUIColorWheelView(QWidget *parent) : QWidget(parent), NSView_ModalMouse(this) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

NSUIColorWheelView::~NSUIColorWheelView() { mColorWheel = nullptr; }

UFColorWheelController *NSUIColorWheelView::colorWheel() const { return mColorWheel.data(); }

void NSUIColorWheelView::setColorWheel(UFColorWheelController *wheel) {
    mColorWheel = wheel;
    update();
}

void NSUIColorWheelView::drawRect(CGContextRef context, CGRect bounds) const {
    CGContextClearRect(context, bounds);
    CGContextSetRGBFillColor(context, 0, 0, 0, 1);
    CGContextFillRect(context, bounds);
    // Example: a 200 × 200 view fills black and draws the wheel in the 168 × 168 rect at (16, 16).
    if (mColorWheel) mColorWheel->drawIntoDestinationRect(context, CGRectInset(bounds, kWheelInset, kWheelInset));
}

void NSUIColorWheelView::paintEvent(QPaintEvent *) {
    NSViewQuartzPainting painting(this);
    // Without a context, the widget is left unpainted for this event.
    if (painting.context() == nullptr) return;
    drawRect(painting.context(), CGRectMake(0, 0, width(), height()));
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), painting.image());
}

UFPolarPoint NSUIColorWheelView::mouseHitTestUnitPoint(CGPoint unit) {
    const double x = unit.x;
    const double y = unit.y;
    // The angle is measured clockwise from the top: (0, 1) gives 0, (1, 0) gives π/2, (0, −1)
    // gives π, and (−1, 0) gives −π/2, which wraps to 3π/2.
    float theta = static_cast<float>(M_PI / 2 - std::atan2(y, x));
    if (theta < 0.0f)
        theta += kUFColorWheelTwoPi;
    else if (theta >= kUFColorWheelTwoPi)
        theta -= kUFColorWheelTwoPi;
    return {static_cast<float>(std::sqrt(x * x + y * y)), theta};
}

void NSUIColorWheelView::mouseSelectionEvent(QPointF normalized) {
    if (!mColorWheel) return;
    // The wheel's y grows upwards, the view's downwards.
    const UFPolarPoint polar = mouseHitTestUnitPoint(CGPointMake(normalized.x() - 0.5, 0.5 - normalized.y()));
    const uint index = mColorWheel->sliceIndexFromHitTestAtUnitPolarPoint(polar);
    // A hit on no slice keeps the present selection.
    if (index != UFColorWheelController::kNoSelectedSlice) mColorWheel->setSelectedSliceIndex(index);
}

void NSUIColorWheelView::selectAtViewPoint(QPointF point) {
    mouseSelectionEvent(NormalizedMouse::normalizedPointFromViewPoint(*this, point));
}

void NSUIColorWheelView::mousePressEvent(QMouseEvent *event) {
    // A press that the modal mouse helper does not take goes to QWidget's default handling.
    if (!mouseDown(NSViewModalMouse{}, *event)) QWidget::mousePressEvent(event);
}

void NSUIColorWheelView::modalMouseBegin(NSViewModalMouse &record) { selectAtViewPoint(record.location); }
void NSUIColorWheelView::modalMouseMove(NSViewModalMouse &record) { selectAtViewPoint(record.location); }
void NSUIColorWheelView::modalMouseUp(NSViewModalMouse &record) { selectAtViewPoint(record.location); }

void NSUIColorWheelView::colorWheelControllerDidChange(QObject *controller) {
    repaint();
    if (QObject *delegate = mDelegate.data();
        delegate != nullptr && delegate != this && respondsToSelector(delegate, "colorWheelControllerDidChange"))
        performSelector(delegate, "colorWheelControllerDidChange", QVariant::fromValue(controller));
}
