/*
 * Draws a slider whose lozenge-shaped track carries its own label and current value, under a
 * custom gradient knob. The slider owns an NSUISelfLabelingSliderCell and copies its range and
 * value into it before each paint. The cell then renders the whole control into one offscreen
 * image: it sizes the knob image to the knob rectangle, builds the label text, draws that text on
 * a horizontal lozenge, turns either the lozenge or the knob for vertical use and composites the
 * two. The tool tip serves as the label, and setSliderCellProperties sets the cell's look once
 * before the first drawing.
 */
#include "NSUISelfLabelingSlider.h"

#include <AppKit/NSGraphicsContext.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreG/Drawing/namespace_CoreGraphics_QuartzDrawing.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaControls/NSSliderCell_Labeling.h>
#include <RiradI/UICocoaViews/NSViewQuartzPainting.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

NS_REGISTER_CLASS(NSUISelfLabelingSlider);

namespace {

// Gives null when no graphics context is current, which makes knob drawing do nothing.
CGContextRef CurrentPort() {
    const auto context = NSGraphicsContext::currentContext();
    return context != nullptr ? context->graphicsPort() : nullptr;
}

}  // namespace

// ---- the knob

void NSUISelfLabelingSliderKnobImage::drawInRect(CGRect rect, int state) {
    // Any state other than 1 gets a flat square of 75 % opaque white; state 1 gets the round
    // gradient knob.
    CGContextRef port = CurrentPort();
    if (port == nullptr) return;
    if (state != 1) {
        CGContextSetRGBFillColor(port, 1, 1, 1, 0.75);
        CGContextFillRect(port, rect);
        return;
    }
    // An ellipse is painted into the mask so that the gradient shows only inside the circle.
    if (CGContextRef mask = maskGraphicsContext()) {
        CGContextSaveGState(mask);
        CGContextSetGrayFillColor(mask, 0.0, 1.0);  // 0 lets the paint through
        CGContextFillEllipseInRect(mask, rect);
        CGContextRestoreGState(mask);
    }
    // The mask image is adopted, so the holder releases it. Without a mask image the gradient is
    // skipped, but the highlight is still drawn.
    if (const auto mask = CFHolder<CGImageRef>::adopt(createMaskImageFromMaskContext()))
        CoreGraphics::DrawLinearGradientShading(port, rect, mask.get(), 0.0f, 1.0f);
    // A 95 % white band runs from 48.5 % to 76 % of the knob's height, inset 2 points at each
    // side; for a 24 x 24 knob it covers y 11.64 to 18.24 and x 2 to 22.
    CGContextSetRGBFillColor(port, 1, 1, 1, 0.95);
    CGContextFillRect(port, CGRectMake(rect.origin.x + 2, rect.origin.y + 0.485 * rect.size.height,
                                       rect.size.width - 4, 0.275 * rect.size.height));
}

// ---- the cell

NSUISelfLabelingSliderCell::NSUISelfLabelingSliderCell() { setDefaultAttributes(); }
NSUISelfLabelingSliderCell::~NSUISelfLabelingSliderCell() = default;

std::shared_ptr<NSUISelfLabelingSliderCell> NSUISelfLabelingSliderCell::sliderCellWithCopyOfSliderCell(
    const NSSliderCell &cell) {
    // The copy takes the source's range, target, action, tick settings, value and enabled,
    // highlighted and continuous flags, but keeps the default look its constructor gave it.
    auto copy = std::make_shared<NSUISelfLabelingSliderCell>();
    copy->copyAttributesFrom(cell);
    return copy;
}

void NSUISelfLabelingSliderCell::copyAttributesFrom(const NSSliderCell &cell) {
    setMinValue(cell.minValue());
    setMaxValue(cell.maxValue());
    setTarget(cell.target());
    setAction(cell.action());
    setControlSize(cell.controlSize());
    setNumberOfTickMarks(cell.numberOfTickMarks());
    setTickMarkPosition(cell.tickMarkPosition());
    setAllowsTickMarkValuesOnly(cell.allowsTickMarkValuesOnly());
    setDoubleValue(cell.doubleValue());
    setEnabled(cell.isEnabled());
    setHighlighted(cell.isHighlighted());
    setContinuous(cell.isContinuous());
}

void NSUISelfLabelingSliderCell::setDefaultAttributes() {
    // The defaults give a faint lozenge, grey 0.75 at 12.5 % alpha and inset 1 point, with light
    // grey text. The 24 x 24 knob is replaced by updateKnobImageForKnobRect once a knob rectangle
    // of another size is drawn.
    mLozengeGrey = 0.75f;
    mLozengeAlpha = 0.125f;
    mLozengeMargin = 1.0f;
    mSelfLabelTextColor = QColor(Qt::lightGray);
    createCoolKnobImageForSize(CGSizeMake(24, 24));
}

void NSUISelfLabelingSliderCell::createCoolKnobImageForSize(CGSize size) {
    mCoolKnobImage = NUCIControlImage::imageWithSize<NSUISelfLabelingSliderKnobImage>(
        NSMakeSize(size.width, size.height), 1);
}

void NSUISelfLabelingSliderCell::updateKnobImageForKnobRect(CGRect knobRect, CGRect) {
    // The cache key is the knob rectangle's size, but the image is made one point smaller each
    // way; e.g. a 21 x 21 knob rectangle gives a 20 x 20 image, and a later 21 x 21 rectangle
    // reuses it.
    if (CGSizeEqualToSize(knobRect.size, mCoolKnobImageSize) && mCoolKnobImage != nullptr) return;
    createCoolKnobImageForSize(CGSizeMake(knobRect.size.width - 1, knobRect.size.height - 1));
    mCoolKnobImageSize = knobRect.size;
}

void NSUISelfLabelingSliderCell::drawKnobImage(const std::shared_ptr<NSImage> &image, CGRect knobRect,
                                               bool horizontal) {
    if (image == nullptr) return;
    const NSSize size = image->size();
    // The half-point shift is across the track: along y for a horizontal slider, along x for a
    // vertical one. The image is drawn at its own size and is not stretched to knobRect.
    const CGPoint at = horizontal ? CGPointMake(knobRect.origin.x, knobRect.origin.y + 0.5)
                                  : CGPointMake(knobRect.origin.x + 0.5, knobRect.origin.y);
    NSImageDrawInRect(*image, CGRectMake(at.x, at.y, size.width, size.height), CGRectNull,
                      NSCompositingOperationSourceOver, 1.0);
}

QString NSUISelfLabelingSliderCell::descriptiveSelfLabelWithString(const QString &label, const QVariant &value) const {
    // A delegate's answer wins, and an empty optional falls through to the built-in label.
    if (mDelegate != nullptr) {
        if (const std::optional<QString> text = mDelegate->controlCell(const_cast<NSUISelfLabelingSliderCell *>(this),
                                                                       value))
            return *text;
    }
    // A missing or null value shows as 0.00. The built-in text is the label, three spaces, the
    // value with two decimals and a newline; e.g. "Gain" and 0.5 give "Gain   0.50".
    const float number = value.isValid() && !value.isNull() ? value.toFloat() : 0.0f;
    return QString::asprintf("%s   %1.2f\n", label.toUtf8().constData(), double(number));
}

std::shared_ptr<NSImage> NSUISelfLabelingSliderCell::horizontalImageWithText(const QString &text,
                                                                            CGRect frame) const {
    // The lozenge is always drawn as if horizontal, and sliderCellImage turns it for vertical
    // sliders.
    const CGRect horizontal = NSSliderCell_Labeling::alwaysHorizontalFrame(frame);
    const auto offscreen = NSSliderCell_Labeling::beginNewImageWithLockedFocus(horizontal);
    if (offscreen == nullptr) return nullptr;
    const CGRect local = CGRectMake(0, 0, horizontal.size.width, horizontal.size.height);
    NSSliderCell_Labeling::drawLozengeBackground(CGRectInset(local, mLozengeMargin, mLozengeMargin), mLozengeGrey,
                                                 mLozengeAlpha);
    // The text sits 12 points in from each end and 20 % of the height in from the top and the
    // bottom.
    NSSliderCell_Labeling::drawTextInRect(CGRectInset(local, 12, 0.2 * local.size.height), text, 9,
                                          mSelfLabelTextColor);
    offscreen->unlockFocus();
    return offscreen->image();
}

std::shared_ptr<NSImage> NSUISelfLabelingSliderCell::sliderCellImage(CGRect frame, bool flipped, double scale) {
    const bool vertical = NSSliderCell_Labeling::isVertical(frame);
    // The knob rectangle is in the frame's coordinates, and it is shifted by the frame origin
    // below so it lands in the offscreen image.
    const CGRect knob = NSSliderCell_Labeling::calculateKnobRectForCellFrame(*this, frame, flipped);
    updateKnobImageForKnobRect(knob, frame);
    const QString text = descriptiveSelfLabelWithString(mSelfLabel, QVariant(doubleValue()));
    std::shared_ptr<NSImage> lozenge = horizontalImageWithText(text, frame);
    std::shared_ptr<NSImage> knobImage = mCoolKnobImage;
    // Only one of the two images is turned 90 degrees: a vertical slider turns its lozenge, a
    // horizontal one turns its knob. mCoolKnobImage keeps the unturned image because only the
    // local pointer is replaced.
    if (vertical)
        lozenge = NSSliderCell_Labeling::rotateImageWithOffscreenContext(lozenge, nullptr, 90);
    else
        knobImage = NSSliderCell_Labeling::rotateImageWithOffscreenContext(knobImage, nullptr, 90);

    const auto offscreen = NSSliderCell_Labeling::beginNewImageWithLockedFocus(frame, scale);
    if (offscreen == nullptr) return nullptr;
    const CGRect localKnob = CGRectOffset(knob, -frame.origin.x, -frame.origin.y);
    // The knob goes down first, so the translucent lozenge and its text are drawn over it.
    drawKnobImage(knobImage, localKnob, !vertical);
    if (lozenge != nullptr)
        NSImageDrawInRect(*lozenge, CGRectMake(0, 0, frame.size.width, frame.size.height), CGRectNull,
                          NSCompositingOperationSourceOver, 1.0);
    offscreen->unlockFocus();
    std::shared_ptr<NSImage> image = offscreen->image();
    // The image is sized to the frame in points, so the caller can draw it at the frame's size
    // whatever scale it was rendered at.
    if (image != nullptr) image->setSize(NSMakeSize(frame.size.width, frame.size.height));
    return image;
}

// ---- the slider

NSUISelfLabelingSlider::NSUISelfLabelingSlider(QWidget *parent)
    : NSUISelfLabelingSlider(Qt::Horizontal, parent) {}

NSUISelfLabelingSlider::NSUISelfLabelingSlider(Qt::Orientation orientation, QWidget *parent)
    : NSSlider(orientation, parent), mCell(std::make_shared<NSUISelfLabelingSliderCell>()) {}

NSUISelfLabelingSlider::~NSUISelfLabelingSlider() = default;

void NSUISelfLabelingSlider::setCell(const std::shared_ptr<NSSliderCell> &cell) {
    // A null cell is ignored. A cell of this class is adopted as it is, and any other slider cell
    // is replaced by a labelling copy, so mCell always has the labelling type. The slider then
    // takes its range and value from the cell.
    if (cell == nullptr) return;
    if (auto labelling = std::dynamic_pointer_cast<NSUISelfLabelingSliderCell>(cell))
        mCell = labelling;
    else
        mCell = NSUISelfLabelingSliderCell::sliderCellWithCopyOfSliderCell(*cell);
    mCell->setSelfLabel(toolTip());
    setMinValue(mCell->minValue());
    setMaxValue(mCell->maxValue());
    setDoubleValue(mCell->doubleValue());
    update();
}

void NSUISelfLabelingSlider::setToolTip(const QString &tip) {
    // The cell's label follows the tool tip, and update() redraws it.
    NSSlider::setToolTip(tip);
    mCell->setSelfLabel(tip);
    update();
}

// The base only restores the cell's default attributes.
void NSUISelfLabelingSlider::setSliderCellProperties(NSUISelfLabelingSliderCell &cell) { cell.setDefaultAttributes(); }

void NSUISelfLabelingSlider::awakeFromNib() {
    mCell->setSelfLabel(toolTip());
    // mPropertiesSet makes this path and the Polish path in event() call setSliderCellProperties
    // only once, whichever of the two comes first.
    if (!mPropertiesSet) {
        mPropertiesSet = true;
        setSliderCellProperties(*mCell);
    }
}

bool NSUISelfLabelingSlider::event(QEvent *event) {
    // The subclass's look, once, before the first drawing (its override is known by then).
    if (event->type() == QEvent::Polish && !mPropertiesSet) {
        mPropertiesSet = true;
        setSliderCellProperties(*mCell);
    }
    // A tool tip set through QWidget directly, without going through setToolTip, still reaches the
    // label through this event.
    if (event->type() == QEvent::ToolTipChange) mCell->setSelfLabel(toolTip());
    return NSSlider::event(event);
}

void NSUISelfLabelingSlider::syncCell() const {
    mCell->setMinValue(minValue());
    mCell->setMaxValue(maxValue());
    mCell->setDoubleValue(doubleValue());
}

double NSUISelfLabelingSlider::valueAtPoint(QPointF point) const {
    // Orientation comes from the widget's shape, not from the constructor: taller than wide means
    // vertical. The knob is taken as square at the slider's thickness; for a 30 x 200 slider the
    // travel is 170, and y = 100 gives t = 1 - (100 - 15) / 170 = 0.5. With no travel the result
    // is the minimum.
    const bool vertical = height() > width();
    const double thickness = vertical ? width() : height();
    const double travel = (vertical ? height() : width()) - thickness;
    if (!(travel > 0)) return minValue();
    double t = ((vertical ? point.y() : point.x()) - thickness / 2) / travel;
    if (vertical) t = 1.0 - t;  // the maximum at the top
    return minValue() + std::clamp(t, 0.0, 1.0) * (maxValue() - minValue());
}

void NSUISelfLabelingSlider::trackTo(QPointF point) {
    setDoubleValue(valueAtPoint(point));
    sendAction();
    repaint();  // tracking redisplays at every step
}

void NSUISelfLabelingSlider::mousePressEvent(QMouseEvent *event) {
    // Only a left press on an enabled slider starts tracking, and everything else goes to the base
    // class.
    if (event->button() != Qt::LeftButton || !isEnabled()) return NSSlider::mousePressEvent(event);
    mTracking = true;
    trackTo(event->position());
    event->accept();
}

void NSUISelfLabelingSlider::mouseMoveEvent(QMouseEvent *event) {
    if (!mTracking) return NSSlider::mouseMoveEvent(event);
    trackTo(event->position());
    event->accept();
}

void NSUISelfLabelingSlider::mouseReleaseEvent(QMouseEvent *event) {
    if (!mTracking) return NSSlider::mouseReleaseEvent(event);
    // The release point is applied once more before tracking ends.
    mTracking = false;
    trackTo(event->position());
    event->accept();
}

void NSUISelfLabelingSlider::paintEvent(QPaintEvent *) {
    // The cell gets the slider's range and value before it renders.
    syncCell();
    // The device pixel ratio is passed so that the cell renders at the screen's pixel density.
    const double scale = devicePixelRatioF();
    const std::shared_ptr<NSImage> image = mCell->sliderCellImage(CGRectMake(0, 0, width(), height()), false, scale);
    // An image with no representations counts as nothing to draw, and the widget is left
    // unpainted.
    if (image == nullptr || image->representations().empty()) return;
    NSViewQuartzPainting painting(this);
    if (painting.context() == nullptr) return;
    const std::shared_ptr<NSGraphicsContext> context =
        NSGraphicsContext::graphicsContextWithGraphicsPort(painting.context(), false);
    NSGraphicsContext::saveGraphicsState();
    // Making the context current sends NSImageDrawInRect into the Quartz buffer, which is then
    // copied onto the widget.
    NSGraphicsContext::setCurrentContext(context);
    NSImageDrawInRect(*image, CGRectMake(0, 0, width(), height()), CGRectNull, NSCompositingOperationSourceOver, 1.0);
    NSGraphicsContext::restoreGraphicsState();
    QPainter(this).drawImage(QPointF(0, 0), painting.image());
}
