/*
 * Draws a button that, while held with the left mouse button, shows a snapshot of its own face
 * through a Core Image filter whose centre follows the pointer. mousePressEvent takes the
 * snapshot, gives it to the filter and runs the mouse capture loop. The loop's callbacks move the
 * centre and record the release; at the end they queue a click or a target action and drop the
 * snapshot. drawRect draws the filter's output over the plain face only while a snapshot is held.
 * The filter's centre and radius are in device pixels of the widget.
 */
#include "NUCISquishyButton.h"

#include "NUCICoreImage.h"

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaViews/NSView_NormalizedMouse.h>

#include <QImage>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

NUCISquishyButton::NUCISquishyButton(QWidget *parent) : NSButton(parent), protocol_MouseCapture(this) {
    // Any click (the queued one of a release, Qt's keyboard click) sends the action once.
    connect(this, &QAbstractButton::clicked, this, &NUCISquishyButton::sendTargetAction);
    // Made once. If the filter cannot be made, mButtonDownFilter stays null and every squish path
    // does nothing.
    createButtonDownFilter();
}

NUCISquishyButton::~NUCISquishyButton() = default;

void NUCISquishyButton::setSquishyAmountNormal(float amount) {
    mSquishyAmountNormal = amount;
    // The radius is recomputed at once, so a new amount shows on the next drawing.
    updateButtonDownFilterRadiusValue(mButtonDownFilter);
}

void NUCISquishyButton::createButtonDownFilter() {
    if (mButtonDownFilter != nullptr) return;
    CIFilterRef filter = CIFilter::filterWithName(buttonDownFilterName().toStdString());
    if (filter == nullptr) return;
    filter->setDefaults();
    setButtonDownFilterInputValues(filter);
    mButtonDownFilter = filter;
}

void NUCISquishyButton::setButtonDownFilterInputValues(const CIFilterRef &filter) {
    if (filter == nullptr) return;
    const CGSize pixels = boundsSizePixels();
    filter->setValue(-0.25, "inputScale");
    // The initial centre is the middle of the face, in pixels.
    filter->setValue(CIVector::vectorWithX(pixels.width / 2, pixels.height / 2), "inputCenter");
    updateButtonDownFilterRadiusValue(filter);
}

void NUCISquishyButton::updateButtonDownFilterRadiusValue(const CIFilterRef &filter) {
    if (filter == nullptr) return;
    filter->setValue(bumpRadius(boundsSizePixels(), mSquishyAmountNormal), "inputRadius");
}

double NUCISquishyButton::bumpRadius(CGSize pixels, double amount) {
    // Averages the mean side and the smaller side, then scales by 0.45 and the amount. For 100 x
    // 50 pixels at amount 1: (75 + 50) / 2 = 62.5, times 0.45 gives 28.125.
    return ((pixels.width + pixels.height) / 2 + std::min(pixels.width, pixels.height)) / 2 * 0.45 * amount;
}

CGPoint NUCISquishyButton::bumpCentre(QPointF point, QSizeF size, double scale) {
    // A zero or negative size answers the origin instead of dividing by zero.
    if (!(size.width() > 0 && size.height() > 0)) return CGPointMake(0, 0);
    // Clamping keeps the centre within 5% of the middle: x = 90 of width 100 gives 0.9, clamped to
    // 0.55, so the result is 55 times the scale.
    const double nx = std::clamp(point.x() / size.width(), 0.45, 0.55);
    const double ny = std::clamp(point.y() / size.height(), 0.45, 0.55);
    // Qt's y runs down, the face's pixels up.
    return CGPointMake(nx * size.width() * scale, (1.0 - ny) * size.height() * scale);
}

double NUCISquishyButton::scaleForRetinaDisplay() const {
    const QScreen *shown = screen();
    // Pixels per point of the widget's screen; 1 when the widget is on no screen.
    return shown != nullptr ? shown->devicePixelRatio() : 1.0;
}

CGSize NUCISquishyButton::boundsSizePixels() const {
    const double scale = scaleForRetinaDisplay();
    return CGSizeMake(width() * scale, height() * scale);
}

CIImageRef NUCISquishyButton::currentViewImage() {
    const QPixmap picture = grab();
    return NUCICoreImageWithQImage(picture.toImage());
}

void NUCISquishyButton::drawCIImage(const CIImageRef &image, CGRect rect) { NUCIDrawCIImageInRect(image, rect); }

void NUCISquishyButton::drawSquishyImageInRect(CGRect rect) {
    if (mButtonDownFilter == nullptr) return;
    drawCIImage(mButtonDownFilter->outputImage(), rect);
}

void NUCISquishyButton::drawRect(CGRect dirtyRect) {
    NSButton::drawRect(dirtyRect);
    // The base button draws first; the squished picture covers the whole bounds only while a press
    // holds a snapshot.
    if (mButtonDownImage != nullptr) drawSquishyImageInRect(bounds());
}

bool NUCISquishyButton::squishyShouldMouseUpPerformClick(QPointF point) const {
    const QPointF normal = NormalizedMouse::normalizedPointFromViewPoint(*this, point);
    // True only for a non-empty widget whose normalized point lies within 0 to 1 on both axes.
    return width() > 0 && height() > 0 && normal.x() >= 0 && normal.x() <= 1 && normal.y() >= 0 && normal.y() <= 1;
}

// click() emits clicked, which is connected to sendTargetAction, so the action is sent through
// that connection.
void NUCISquishyButton::performClick() { click(); }

void NUCISquishyButton::performTargetAction() { sendTargetAction(); }

void NUCISquishyButton::sendTargetAction() {
    QObject *receiver = mTarget.data();
    // A null target or an empty action name sends nothing.
    if (receiver == nullptr || mAction.isEmpty()) return;
    performSelector(receiver, mAction, QVariant::fromValue<QObject *>(this));
}

void NUCISquishyButton::moveBumpCentre(QPointF point) {
    if (mButtonDownFilter == nullptr) return;
    const CGPoint centre = bumpCentre(point, QSizeF(size()), scaleForRetinaDisplay());
    mButtonDownFilter->setValue(CIVector::vectorWithCGPoint(centre), "inputCenter");
    update();
}

void NUCISquishyButton::mousePressEvent(QMouseEvent *event) {
    event->accept();
    // The event is accepted even when ignored, so the press does not reach the parent. Only an
    // enabled widget, with squishing on, responds to the left button.
    if (!mSquishyEnabled || event->button() != Qt::LeftButton || !isEnabled()) return;
    mReleased = false;
    // The face as it is, before the squished picture is drawn over it.
    mButtonDownImage = transformedCurrentViewImage();
    if (mButtonDownFilter != nullptr) {
        mButtonDownFilter->setValue(mButtonDownImage, kCIInputImageKey);
        // The radius is refreshed from the current size and screen scale, which may have changed
        // since the filter was made.
        updateButtonDownFilterRadiusValue(mButtonDownFilter);
    }
    moveBumpCentre(event->position());
    // If the capture loop fails, the snapshot is dropped and the repaint shows the plain face.
    if (!protocol_MouseCaptureEventLoop(std::make_unique<MouseCaptureRecord>(*event))) {
        mButtonDownImage = nullptr;
        update();
    }
}

// The loop takes the drags and the release; these only see what it lets through.
void NUCISquishyButton::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
void NUCISquishyButton::mouseMoveEvent(QMouseEvent *event) { event->accept(); }

void NUCISquishyButton::mouseCaptureBegin(MouseCaptureRecord &record) { moveBumpCentre(record.location); }
void NUCISquishyButton::mouseCaptureMove(MouseCaptureRecord &record) { moveBumpCentre(record.location); }

void NUCISquishyButton::mouseCaptureUp(MouseCaptureRecord &record) {
    // The release is only recorded here; whether to click is decided in mouseCaptureEnd.
    mReleased = true;
    mReleasePoint = record.location;
}

void NUCISquishyButton::mouseCaptureEnd(MouseCaptureRecord &record) {
    moveBumpCentre(record.location);
    // An action is considered only if a snapshot exists and a release was seen; a capture that
    // ends any other way sends nothing.
    if (mButtonDownImage != nullptr && mReleased) {
        if (shouldMouseUpPerformClick(mReleasePoint))
            QMetaObject::invokeMethod(this, &NUCISquishyButton::performClick, Qt::QueuedConnection);
        else if (shouldMouseUpSendTargetAction(mReleasePoint))
            QMetaObject::invokeMethod(this, &NUCISquishyButton::performTargetAction, Qt::QueuedConnection);
    }
    // The reset runs before the queued call executes. Clearing the filter's input also releases
    // the snapshot the filter held.
    mReleased = false;
    mButtonDownImage = nullptr;
    if (mButtonDownFilter != nullptr) mButtonDownFilter->setValue(CIImageRef(), kCIInputImageKey);
    update();
}
