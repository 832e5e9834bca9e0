/*
 * Runs a left-button capture session for a widget receiver. protocol_MouseCaptureEventLoop stores
 * the record, fills in its start points and the Alt-key option flag, starts the tracking loop and
 * calls Begin. The loop then calls back trackingEvent, trackingIdle and trackingCancel, which
 * update that same stored record and dispatch the virtual hooks. mouseCaptureLocation picks screen
 * or widget coordinates depending on whether the receiver is a top-level window. A receiver that
 * is not a widget gets no loop, so no session ever starts for it.
 */
#include "protocol_MouseCapture.h"

#include <QWidget>

MouseCaptureRecord::MouseCaptureRecord(const QMouseEvent &down) : event(down.clone()) {}

MouseCaptureRecord::~MouseCaptureRecord() = default;

protocol_MouseCapture::protocol_MouseCapture(QObject *receiver) : mReceiver(receiver) {
    // The loop is created once, and only for a widget receiver; it calls back through the private
    // Client base.
    if (auto *widget = qobject_cast<QWidget *>(receiver)) mLoop = std::make_unique<MouseTrackingLoop>(widget, static_cast<MouseTrackingLoop::Client &>(*this));
}

protocol_MouseCapture::~protocol_MouseCapture() = default;

QPointF protocol_MouseCapture::mouseCaptureScreenLocation(const QMouseEvent &event) { return event.globalPosition(); }

QPointF protocol_MouseCapture::mouseCaptureWindowLocation(const QWidget &view, const QMouseEvent &event) {
    return view.mapFromGlobal(event.globalPosition());
}

QPointF protocol_MouseCapture::mouseCaptureLocation(const MouseCaptureRecord &record) const {
    const auto *widget = qobject_cast<const QWidget *>(mReceiver);
    if (widget == nullptr || record.event == nullptr) return {};
    if (widget->isWindow()) return mouseCaptureScreenLocation(*record.event);
    return mouseCaptureWindowLocation(*widget, *record.event);
}

bool protocol_MouseCapture::protocol_MouseCaptureEventLoop(std::unique_ptr<MouseCaptureRecord> record) {
    if (!mLoop || !record || !record->event || record->event->button() != Qt::LeftButton) return false;
    // A running session is cancelled before its record is replaced, so per the header it gets its
    // End with its own record.
    mouseCaptureCancel();
    mRecord = std::move(record);
    MouseCaptureRecord &r = *mRecord;
    // downLocation is fixed here for the whole session; location starts equal to it and is updated
    // on every tracked event.
    r.downLocation = r.location = mouseCaptureLocation(r);
    r.optionDrag = (r.event->modifiers() & Qt::AltModifier) != 0;
    // In option mode both the anchor and the option location start at the press point.
    if (r.optionDrag) r.optionAnchor = r.optionLocation = r.location;
    mLoop->start();
    mouseCaptureBegin(r);
    return true;
}

bool protocol_MouseCapture::mouseCaptureIsTracking() const { return mLoop && mLoop->isRunning(); }

void protocol_MouseCapture::mouseCaptureCancel() {
    if (mLoop) mLoop->cancel();
}

void protocol_MouseCapture::trackingEvent(const QMouseEvent &event, bool isUp) {
    // mRecord is set before the loop is started, so these callbacks can dereference it.
    MouseCaptureRecord &r = *mRecord;
    r.idle = false;
    // The record owns a clone of each tracked event, replacing the previous one, so hooks never
    // hold the loop's own event.
    r.event.reset(event.clone());
    r.location = mouseCaptureLocation(r);
    if (!r.optionDrag) mouseCaptureMove(r);
    if (!isUp) return;
    mouseCaptureUp(r);
    // Option mode is cleared before End, so End always sees a finished session.
    r.optionDrag = false;
    mouseCaptureEnd(r);
}

void protocol_MouseCapture::trackingIdle() {
    MouseCaptureRecord &r = *mRecord;
    if (r.optionDrag)
        r.optionLocation = r.location;
    else
        r.idle = true;
    mouseCaptureIdle(r);
}

void protocol_MouseCapture::trackingCancel() {
    MouseCaptureRecord &r = *mRecord;
    r.optionDrag = false;
    mouseCaptureEnd(r);
}

void protocol_MouseCapture::mouseCaptureBegin(MouseCaptureRecord &) {}
void protocol_MouseCapture::mouseCaptureMove(MouseCaptureRecord &) {}
void protocol_MouseCapture::mouseCaptureIdle(MouseCaptureRecord &) {}
void protocol_MouseCapture::mouseCaptureUp(MouseCaptureRecord &) {}
void protocol_MouseCapture::mouseCaptureEnd(MouseCaptureRecord &) {}
