/*
 * Draws a horizontal cross-fader through a slider cell, with the slider doing its own mouse
 * tracking. The slider owns the cell. Before each paint it copies its range and value into the
 * cell, and the cell then draws the bar and a lazily made knob image into a Quartz context, which
 * is afterwards copied onto the widget. NSUICrossFaderSliderView makes one such slider as a child
 * at awakeFromNib and keeps it sized to the view.
 */
#include "NSUICrossFaderSlider.h"

#include "NUCIButtonImage.h"

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaControls/NSSliderCell_Labeling.h>
#include <RiradI/UICocoaViews/NSViewQuartzPainting.h>

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

NS_REGISTER_CLASS(NSUICrossFaderSlider);
NS_REGISTER_CLASS(NSUICrossFaderSliderView);

// ---- NSUICrossFaderSliderCell

NSUICrossFaderSliderCell::NSUICrossFaderSliderCell() { setContinuous(true); }
NSUICrossFaderSliderCell::~NSUICrossFaderSliderCell() = default;

// The knob image is made once and cached; if imageNamed gives null, the next call tries again.
const std::shared_ptr<NSImage> &NSUICrossFaderSliderCell::fadeKnob() {
    if (mFadeKnob == nullptr)
        mFadeKnob = NUCIButtonImage::imageNamed(&NUCIButtonImageClassOf<NU70sHardwareButtonImage>,
                                                QStringLiteral("NSUICrossFaderSliderCell"), NSMakeSize(96, 96), 1);
    return mFadeKnob;
}

// Reads the frame stored by the last drawCell, so the result only matches the widget after a draw.
CGRect NSUICrossFaderSliderCell::knobRect() const {
    return NSSliderCell_Labeling::calculateKnobRectForCellFrame(*this, mMaxRect, false);
}

void NSUICrossFaderSliderCell::drawBarInside(CGRect rect) {
    NSSliderCell_Labeling::drawLozengeBackground(CGRectInset(rect, 0.05 * rect.size.width, 0.33 * rect.size.height),
                                                 0.3f, 1.0f);
    NSSliderCell_Labeling::drawLozengeBackground(CGRectInset(rect, 0.075 * rect.size.width, 0.40 * rect.size.height),
                                                 0.1f, 1.0f);
}

void NSUICrossFaderSliderCell::drawCell(CGRect frame) {
    // The frame is stored before drawing because knobRect reads mMaxRect.
    mMaxRect = frame;
    drawBarInside(frame);
    const std::shared_ptr<NSImage> &knob = fadeKnob();
    if (knob != nullptr) NSImageDrawInRect(*knob, knobRect(), CGRectNull, NSCompositingOperationSourceOver, 1.0);
}

// ---- NSUICrossFaderSlider

NSUICrossFaderSlider::NSUICrossFaderSlider(QWidget *parent)
    : NSSlider(Qt::Horizontal, parent), mCell(std::make_shared<NSUICrossFaderSliderCell>()) {}

NSUICrossFaderSlider::~NSUICrossFaderSlider() = default;

void NSUICrossFaderSlider::syncCell() const {
    mCell->setMinValue(minValue());
    mCell->setMaxValue(maxValue());
    mCell->setDoubleValue(doubleValue());
}

double NSUICrossFaderSlider::valueAtPoint(QPointF point) const {
    // The knob is taken as square at the slider's height, so its centre travels width - height
    // pixels, starting height / 2 from the left. For a 200 x 40 slider with range 0 to 1, x = 110
    // gives (110 - 20) / 160 = 0.5625. A slider no wider than it is tall always gives the minimum.
    const double travel = width() - height();
    const double t = travel > 0 ? std::clamp((point.x() - height() / 2.0) / travel, 0.0, 1.0) : 0.0;
    return minValue() + t * (maxValue() - minValue());
}

void NSUICrossFaderSlider::trackTo(QPointF point) {
    setDoubleValue(valueAtPoint(point));
    sendAction();
    repaint();  // tracking redisplays at every step
}

void NSUICrossFaderSlider::mousePressEvent(QMouseEvent *event) {
    // Only a left press on an enabled slider starts tracking; any other press goes to the base
    // class.
    if (event->button() != Qt::LeftButton || !isEnabled()) return NSSlider::mousePressEvent(event);
    mTracking = true;
    trackTo(event->position());
    event->accept();
}

void NSUICrossFaderSlider::mouseMoveEvent(QMouseEvent *event) {
    if (!mTracking) return NSSlider::mouseMoveEvent(event);
    trackTo(event->position());
    event->accept();
}

void NSUICrossFaderSlider::mouseReleaseEvent(QMouseEvent *event) {
    if (!mTracking) return NSSlider::mouseReleaseEvent(event);
    mTracking = false;
    // The release point is applied once more before tracking ends, so the last value and action
    // match where the button went up.
    trackTo(event->position());
    event->accept();
}

void NSUICrossFaderSlider::paintEvent(QPaintEvent *) {
    NSViewQuartzPainting painting(this);
    CGContextRef port = painting.context();
    if (port == nullptr) return;
    // The cell is synced first so the knob is placed by the slider's current range and value.
    syncCell();
    const std::shared_ptr<NSGraphicsContext> context = NSGraphicsContext::graphicsContextWithGraphicsPort(port, false);
    // The Quartz context is current only between the save and the restore, so the cell's drawing
    // reaches it and the previous context comes back afterwards.
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(context);
    mCell->drawCell(CGRectMake(0, 0, width(), height()));
    NSGraphicsContext::restoreGraphicsState();
    QPainter(this).drawImage(QPointF(0, 0), painting.image());
}

// ---- NSUICrossFaderSliderView

NSUICrossFaderSliderView::NSUICrossFaderSliderView(QWidget *parent) : NSUITargetActionView(parent) {}
NSUICrossFaderSliderView::~NSUICrossFaderSliderView() = default;

double NSUICrossFaderSliderView::doubleValue() const { return mSlider != nullptr ? mSlider->doubleValue() : 0.0; }

void NSUICrossFaderSliderView::setDoubleValue(double value) {
    if (mSlider != nullptr) mSlider->setDoubleValue(value);
}

void NSUICrossFaderSliderView::awakeFromNib() {
    // A slider that is already set, by setSlider or by an earlier call, keeps a second one from
    // being made.
    if (mSlider != nullptr) return;
    auto *slider = new NSUICrossFaderSlider(this);
    slider->setGeometry(rect());
    slider->setMinValue(0.0);
    slider->setMaxValue(1.0);
    slider->setDoubleValue(0.0);
    // Target and action go to both the slider and its cell, so the view's target is reached
    // whichever of the two sends the action.
    slider->cell()->setContinuous(true);
    slider->setTarget(target());
    slider->setAction(action());
    slider->cell()->setTarget(target());
    slider->cell()->setAction(action());
    // When the view has no accessible name, "Cross-fader" is used.
    slider->setAccessibleName(accessibleName().isEmpty() ? QStringLiteral("Cross-fader") : accessibleName());
    slider->show();
    mSlider = slider;
}

void NSUICrossFaderSliderView::resizeEvent(QResizeEvent *event) {
    NSUITargetActionView::resizeEvent(event);
    // The slider is a plain child without a layout, so it is resized by hand to keep filling the
    // view.
    if (mSlider != nullptr) mSlider->setGeometry(rect());
}
