/*
 * Shows an image and lets the user drag out two normalised points, mirrored into up to four
 * sliders. Each axis is read from its slider when one is set, else from the kept value; setP0 and
 * setP1 write both. A left press starts tracking into t0 and t1, and moves update t1. A release,
 * or a drag leaving the view, commits t0 and t1 to p0 and p1 and fires the target-action. Slider
 * actions come back through sliderChanged.
 */
#include "CIImageMouseDragView.h"

#include "NUCICoreImage.h"

#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaViews/NSViewQuartzPainting.h>

#include <QEnterEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

NS_REGISTER_CLASS(CIImageMouseDragView);

CIImageMouseDragView::CIImageMouseDragView(QWidget *parent) : NSUITargetActionView(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

CIImageMouseDragView::~CIImageMouseDragView() = default;

void CIImageMouseDragView::setSlider(int index, NSSlider *slider) {
    // Indexes 0 to 3 are x0, y0, x1, y1. The outlets are QPointers, so a deleted slider reads as
    // null and point() falls back to the kept value.
    mSliders[index] = slider;
    if (slider == nullptr) return;
    slider->setTarget(this);
    slider->setAction("sliderChanged:");
    // A new slider takes the current hidden state.
    slider->setHidden(mSlidersHidden);
}

QPointF CIImageMouseDragView::point(int x, int y, QPointF kept) const {
    const NSSlider *sx = mSliders[x], *sy = mSliders[y];
    // Each axis falls back on its own. Example: x slider at 0.3, no y slider, kept point (0.1,
    // 0.7) gives (0.3, 0.7).
    return QPointF(sx != nullptr ? sx->floatValue() : float(kept.x()), sy != nullptr ? sy->floatValue() : float(kept.y()));
}

QPointF CIImageMouseDragView::p0() const { return point(0, 1, mP0); }
QPointF CIImageMouseDragView::p1() const { return point(2, 3, mP1); }

void CIImageMouseDragView::setP0(QPointF p) {
    // Kept in single precision so kept values match what a slider would give back.
    mP0 = QPointF(float(p.x()), float(p.y()));
    if (mSliders[0] != nullptr) mSliders[0]->setFloatValue(float(p.x()));
    if (mSliders[1] != nullptr) mSliders[1]->setFloatValue(float(p.y()));
    emit p0Changed();
}

void CIImageMouseDragView::setP1(QPointF p) {
    mP1 = QPointF(float(p.x()), float(p.y()));
    if (mSliders[2] != nullptr) mSliders[2]->setFloatValue(float(p.x()));
    if (mSliders[3] != nullptr) mSliders[3]->setFloatValue(float(p.y()));
    emit p1Changed();
}

void CIImageMouseDragView::setImage(CIImageRef image) {
    if (!NSIsMainThread()) {
        QMetaObject::invokeMethod(this, [this, image] { setImage(image); }, Qt::QueuedConnection);
        return;
    }
    mImage = std::move(image);
    update();
}

void CIImageMouseDragView::setSlidersHidden(bool hidden) {
    mSlidersHidden = hidden;
    for (const auto &slider : mSliders)
        if (slider != nullptr) slider->setHidden(hidden);
    update();
}

QPointF CIImageMouseDragView::normalPointFromViewPoint(QPointF p) const {
    // A view with no area gives (0, 0) rather than dividing by zero. Example: view 200×100, point
    // (50, 25) gives (0.25, 0.75).
    if (width() <= 0 || height() <= 0) return {};
    return QPointF(p.x() / width(), 1.0 - p.y() / height());
}

QPointF CIImageMouseDragView::viewPointFromNormalPoint(QPointF n) const {
    // The inverse: (0.25, 0.75) in a 200×100 view gives (50, 25).
    return QPointF(n.x() * width(), (1.0 - n.y()) * height());
}

void CIImageMouseDragView::sendAction() { performTargetActionWithObject(static_cast<QObject *>(this)); }

void CIImageMouseDragView::beginTrackingNormal(QPointF normal) {
    // mLastNormal starts at the press point because leaveEvent ends a drag there.
    mT0 = mT1 = mLastNormal = normal;
    mDragging = true;
    update();
}

// The second argument is not read: a release and a drag that left the view end the same way.
void CIImageMouseDragView::endTrackingNormal(QPointF normal, bool) {
    if (!mDragging) return;
    mDragging = false;
    mT1 = normal;
    setP0(mT0);
    setP1(mT1);
    sendAction();
    update();
    // Reset only after committing; p0 and p1 now hold the dragged points.
    mT0 = mT1 = QPointF(0, 0);
}

void CIImageMouseDragView::updateActionWithPoint0(QPointF point0, QPointF point1) {
    setP0(point0);
    setP1(point1);
    sendAction();
    update();
}

void CIImageMouseDragView::sliderChanged(QObject *sender) {
    if (sender == nullptr) return;
    // Only the four outlets count; any other sender returns before the action is sent.
    if (sender == mSliders[0] || sender == mSliders[1])
        emit p0Changed();
    else if (sender == mSliders[2] || sender == mSliders[3])
        emit p1Changed();
    else
        return;
    sendAction();
    update();
}

void CIImageMouseDragView::allSlidersChangedUpdateDependentKeys() {
    emit p0Changed();
    emit p1Changed();
}

void CIImageMouseDragView::viewControlsWereUpdated() {
    allSlidersChangedUpdateDependentKeys();
    sendAction();
    update();
}

void CIImageMouseDragView::mousePressEvent(QMouseEvent *event) {
    // Other buttons go to the base view.
    if (event->button() != Qt::LeftButton) return NSUITargetActionView::mousePressEvent(event);
    beginTrackingNormal(normalPointFromViewPoint(event->position()));
}

void CIImageMouseDragView::mouseMoveEvent(QMouseEvent *event) {
    if (!mDragging) return;  // a move without a drag does nothing
    const QPointF p = event->position();
    const QPointF normal = normalPointFromViewPoint(p);
    // The bounds test is on view coordinates, edges included. Example: width 200 and x = 230 give
    // a normal x of 1.15, clamped to 1.0.
    if (!(p.x() >= 0 && p.x() <= width() && p.y() >= 0 && p.y() <= height())) {
        // The drag left the view: it ends where it left, on the view's edge.
        endTrackingNormal(QPointF(std::clamp(normal.x(), 0.0, 1.0), std::clamp(normal.y(), 0.0, 1.0)), false);
        return;
    }
    // Updated only inside the view, so mLastNormal is the last point inside it.
    mT1 = mLastNormal = normal;
    update();
}

void CIImageMouseDragView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return NSUITargetActionView::mouseReleaseEvent(event);
    endTrackingNormal(normalPointFromViewPoint(event->position()), true);
}

void CIImageMouseDragView::enterEvent(QEnterEvent *event) {
    NSUITargetActionView::enterEvent(event);
    if (QWidget *host = window()) {
        // Remembered so leaveEvent can give the window back its own setting.
        mWasTracking = host->hasMouseTracking();
        host->setMouseTracking(true);
    }
    setFocus(Qt::MouseFocusReason);
}

void CIImageMouseDragView::leaveEvent(QEvent *event) {
    NSUITargetActionView::leaveEvent(event);
    if (QWidget *host = window()) host->setMouseTracking(mWasTracking);
    // Only a drag in progress ends here; the points are the user's otherwise.
    if (mDragging) endTrackingNormal(mLastNormal, false);
    // repaint draws at once rather than waiting like update.
    repaint();
}

void CIImageMouseDragView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (mImage != nullptr) {
        NSViewQuartzPainting painting(this);
        if (painting.context() != nullptr) {
            NUCIDrawCIImageInContext(painting.context(), false, mImage, CGRectMake(0, 0, width(), height()));
            painter.drawImage(QPointF(0, 0), painting.image());
        }
    }
    // Hiding the sliders hides the guides too, leaving only the image.
    if (mSlidersHidden) return;
    painter.setRenderHint(QPainter::Antialiasing);
    if (mDragging) {
        QPen line(Qt::black, 6.0, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(line);
        // t0 and t1 are normalised, so they are turned back into view points before drawing.
        painter.drawLine(viewPointFromNormalPoint(mT0), viewPointFromNormalPoint(mT1));
        return;
    }
    const QPointF a = viewPointFromNormalPoint(p0()), b = viewPointFromNormalPoint(p1());
    QPen dashed(Qt::black, 0.3333, Qt::CustomDashLine, Qt::FlatCap);
    // Qt's dash lengths are in units of the pen's width.
    dashed.setDashPattern({2.0 / 0.3333, 3.0 / 0.3333});
    painter.setPen(dashed);
    // Vertical lines at the x of p0 and p1, then horizontal lines at their y, each across the
    // whole view.
    painter.drawLine(QPointF(a.x(), 0), QPointF(a.x(), height()));
    painter.drawLine(QPointF(b.x(), 0), QPointF(b.x(), height()));
    painter.drawLine(QPointF(0, a.y()), QPointF(width(), a.y()));
    painter.drawLine(QPointF(0, b.y()), QPointF(width(), b.y()));
    painter.setPen(QPen(Qt::white, 3.0));
    painter.setBrush(Qt::NoBrush);
    // Normalized, so a drag up or to the left still gives a rectangle of positive size.
    painter.drawRect(QRectF(a, b).normalized());
}
