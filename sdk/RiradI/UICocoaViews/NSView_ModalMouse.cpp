/*
 * Runs a mouse-tracking loop on a view, starting at a left press. Events from MouseTrackingLoop's
 * Client callbacks update one NSViewModalMouse record and are turned into the
 * Begin/Move/Idle/Up/End hooks. Option mode, chosen at the press, replaces Move calls with
 * idle-time sampling. Both ways out of the loop, release and cancel, leave option mode before End.
 */
#include "NSView_ModalMouse.h"

#include <QMouseEvent>

namespace {

// Mapping the global position means events delivered to other widgets during the loop still give
// coordinates in the view.
QPointF LocationInView(QWidget *view, const QMouseEvent &event) { return view->mapFromGlobal(event.globalPosition()); }

}  // namespace

NSView_ModalMouse::NSView_ModalMouse(QWidget *view)
    : mView(view), mLoop(std::make_unique<MouseTrackingLoop>(view, static_cast<MouseTrackingLoop::Client &>(*this))) {}

NSView_ModalMouse::~NSView_ModalMouse() = default;

bool NSView_ModalMouse::mouseDown(const NSViewModalMouse &record, const QMouseEvent &down) {
    if (down.button() != Qt::LeftButton) return false;
    // Any loop still running is cancelled first, so its End comes before the new Begin.
    modalMouseCancel();
    mRecord = record;
    mRecord.location = LocationInView(mView, down);
    mRecord.optionDrag = (down.modifiers() & Qt::AltModifier) != 0;
    if (mRecord.optionDrag) mRecord.optionAnchor = mRecord.optionLocation = mRecord.location;
    mLoop->start();
    modalMouseBegin(mRecord);
    return true;
}

bool NSView_ModalMouse::modalMouseIsTracking() const { return mLoop->isRunning(); }

void NSView_ModalMouse::modalMouseCancel() { mLoop->cancel(); }

void NSView_ModalMouse::trackingEvent(const QMouseEvent &event, bool isUp) {
    mRecord.location = LocationInView(mView, event);
    // Runs before the release check, so a release also produces a Move before modalMouseUp.
    if (!mRecord.optionDrag) modalMouseMove(mRecord);
    if (!isUp) return;
    modalMouseUp(mRecord);
    if (mRecord.optionDrag) {
        mRecord.optionDrag = false;
        if (mRecord.view) mRecord.view->update();
    }
    modalMouseEnd(mRecord);
}

void NSView_ModalMouse::trackingIdle() {
    // In option mode, optionLocation follows the mouse only at idle steps.
    if (mRecord.optionDrag) mRecord.optionLocation = mRecord.location;
    modalMouseIdle(mRecord);
}

void NSView_ModalMouse::trackingCancel() {
    if (mRecord.optionDrag) {
        mRecord.optionDrag = false;
        if (mRecord.view) mRecord.view->update();
    }
    modalMouseEnd(mRecord);
}

void NSView_ModalMouse::redisplay(const NSViewModalMouse &record) {
    // In option mode the record's view is redrawn, and nothing is redrawn when it is null;
    // otherwise the tracked view is redrawn.
    if (record.optionDrag) {
        if (record.view) record.view->update();
    } else {
        mView->update();
    }
}

void NSView_ModalMouse::modalMouseBegin(NSViewModalMouse &) {}
void NSView_ModalMouse::modalMouseMove(NSViewModalMouse &record) { redisplay(record); }
void NSView_ModalMouse::modalMouseIdle(NSViewModalMouse &record) { redisplay(record); }
void NSView_ModalMouse::modalMouseUp(NSViewModalMouse &) {}
void NSView_ModalMouse::modalMouseEnd(NSViewModalMouse &) {}
