/*
 * Feeds the mouse over a Qt view to a LumoraRenderBuffer. An event filter on the view sends moves
 * with no button held to mouseMoved, which sets only the buffer's normalised point. It sends left
 * presses to mouseDown, which sets the buffer's event and point and starts the mouse-capture loop.
 * The capture callbacks then refresh both from the record's event, and mouseCaptureEnd clears the
 * event. The buffer is fetched through the source function at every event, so an absent buffer
 * just drops the update.
 */
#include "NSUILumoraView_MouseyBehaviour.h"

#include "LumoraRenderBuffer.h"

#include <RiradI/UICocoaViews/NSView_NormalizedMouse.h>

#include <QMouseEvent>

NSUILumoraView_MouseyBehaviour::NSUILumoraView_MouseyBehaviour(QWidget *view, BufferSource renderBuffer)
    : QObject(view), protocol_MouseCapture(view), mView(view), mRenderBuffer(std::move(renderBuffer)) {
    if (view != nullptr) {
        view->setMouseTracking(true);
        view->setAttribute(Qt::WA_AcceptTouchEvents, false);
        view->installEventFilter(this);
    }
}

NSUILumoraView_MouseyBehaviour::~NSUILumoraView_MouseyBehaviour() {
    // mView is a QPointer, so a view already destroyed reads as null and is left alone.
    if (mView) mView->removeEventFilter(this);
}

CGPoint NSUILumoraView_MouseyBehaviour::normalizedPoint(const QMouseEvent *event) const {
    if (!mView) return CGPointMake(0, 0);
    const QPointF point = NormalizedMouse::normalizedPointFromEvent(*mView, event);
    // Flips y only: a normalised y of 0.25 becomes 0.75, while x passes through unchanged.
    return CGPointMake(point.x(), 1.0 - point.y());  // the render buffer's origin is bottom-left
}

void NSUILumoraView_MouseyBehaviour::updateLumoraRenderBufferWithMouseEvent(const QMouseEvent *event) {
    if (event == nullptr) return;
    LumoraRenderBuffer *buffer = mRenderBuffer ? mRenderBuffer() : nullptr;
    if (buffer == nullptr) return;
    buffer->setMouseEvent(event);
    buffer->setMousePointNormalizedCoordinates(normalizedPoint(event));
}

void NSUILumoraView_MouseyBehaviour::mouseMoved(const QMouseEvent *event) {
    LumoraRenderBuffer *buffer = mRenderBuffer ? mRenderBuffer() : nullptr;
    if (buffer != nullptr && event != nullptr) buffer->setMousePointNormalizedCoordinates(normalizedPoint(event));
}

void NSUILumoraView_MouseyBehaviour::mouseDown(const QMouseEvent *event) {
    if (event == nullptr) return;
    updateLumoraRenderBufferWithMouseEvent(event);
    // The loop runs on from the view's events; mouseCaptureEnd clears the event.
    if (!protocol_MouseCaptureEventLoop(std::make_unique<MouseCaptureRecord>(*event))) {
        if (LumoraRenderBuffer *buffer = mRenderBuffer ? mRenderBuffer() : nullptr) buffer->setMouseEvent(nullptr);
    }
}

void NSUILumoraView_MouseyBehaviour::mouseCaptureBegin(MouseCaptureRecord &record) {
    updateLumoraRenderBufferWithMouseEvent(record.event.get());
}
void NSUILumoraView_MouseyBehaviour::mouseCaptureMove(MouseCaptureRecord &record) {
    updateLumoraRenderBufferWithMouseEvent(record.event.get());
}
void NSUILumoraView_MouseyBehaviour::mouseCaptureIdle(MouseCaptureRecord &record) {
    updateLumoraRenderBufferWithMouseEvent(record.event.get());
}
void NSUILumoraView_MouseyBehaviour::mouseCaptureUp(MouseCaptureRecord &record) {
    updateLumoraRenderBufferWithMouseEvent(record.event.get());
}
void NSUILumoraView_MouseyBehaviour::mouseCaptureEnd(MouseCaptureRecord &record) {
    updateLumoraRenderBufferWithMouseEvent(record.event.get());
    if (LumoraRenderBuffer *buffer = mRenderBuffer ? mRenderBuffer() : nullptr) buffer->setMouseEvent(nullptr);
}

bool NSUILumoraView_MouseyBehaviour::eventFilter(QObject *watched, QEvent *event) {
    if (watched == mView.data()) {
        if (event->type() == QEvent::MouseMove) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Only moves with no button held reach mouseMoved; moves during a drag are not passed
            // on here.
            if (mouse->buttons() == Qt::NoButton) mouseMoved(mouse);
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A press while a capture is already tracking starts no nested loop.
            if (mouse->button() == Qt::LeftButton && !mouseCaptureIsTracking()) mouseDown(mouse);
        }
    }
    // The base filter's result is returned, so the view still handles every mouse event itself.
    return QObject::eventFilter(watched, event);
}
