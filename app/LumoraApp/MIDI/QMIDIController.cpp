/*
 * Turns MIDI input into application actions. Once awakeFromNib has set the defaults and become the
 * channel-in controller's delegate, a note-on matching the snapshot or record note asks the app
 * controller to run snapShotDefaults on the main thread. Control changes, scaled to 0..1, drive
 * the interpolation controller's effect amount and parameter and the normal points of the two
 * filters. Because the MIDI callbacks run on another thread, the app and interpolation outlets are
 * atomics cleared by a direct destroyed connection, the points are atomic floats, and filter
 * updates are posted to the main queue with at most one waiting per filter.
 */
#include "QMIDIController.h"

#include <dispatch/dispatch.h>

#include <cstdio>

NS_REGISTER_CLASS(QMIDIController);

QMIDIController::QMIDIController(QObject *parent) : NSObject(parent) {}

QMIDIController::~QMIDIController() {
    // The delegate is cleared only while it is still this controller, so a controller that has
    // since taken over is left alone.
    if (mChannelIn && mChannelIn->delegate() == this) {
        mChannelIn->setDelegate(nullptr);
    }
    if (auto *persistence = qobject_cast<UPersistentObjectsController *>(outletPersistenceController.data())) {
        persistence->unregisterPersistentObject(this);
    }
}

void QMIDIController::setOutletAppController(QObject *controller) {
    // The old destroyed connection is dropped first, so destroying a previous controller cannot
    // clear the new one.
    disconnect(mAppControllerDestroyed);
    mAppController.store(controller);
    if (controller != nullptr) {
        // With a direct connection the pointer is cleared at once on the destroying thread, not
        // later through an event loop, so a MIDI callback never loads a dead object.
        mAppControllerDestroyed = connect(controller, &QObject::destroyed, this,
                                          [this] { mAppController.store(nullptr); }, Qt::DirectConnection);
    }
}

void QMIDIController::setOutletMIDIChannelInController(QObject *controller) {
    // qobject_cast gives null for an object of another type, leaving the outlet empty.
    mChannelIn = qobject_cast<UFMIDIChannelInController *>(controller);
}

void QMIDIController::setOutletVerticalFilter(QObject *filter) {
    mVerticalFilter = qobject_cast<NSOGLTexture1DViewNibbler *>(filter);
}

void QMIDIController::setOutletHorizontalFilter(QObject *filter) {
    mHorizontalFilter = qobject_cast<NSOGLTexture1DViewNibbler *>(filter);
}

void QMIDIController::setOutletInterpolationController(QObject *controller) {
    disconnect(mInterpolationDestroyed);
    auto *interpolation = qobject_cast<LumoraInterpolationController *>(controller);
    mInterpolation.store(interpolation);
    if (interpolation != nullptr) {
        mInterpolationDestroyed = connect(interpolation, &QObject::destroyed, this,
                                          [this] { mInterpolation.store(nullptr); }, Qt::DirectConnection);
    }
}

void QMIDIController::awakeFromNib() {
    // Both points start at the centre. Control 2 is the default for both vertical Y and horizontal
    // X, so by default one knob moves both points.
    setMidiVerticalNormal(QPointF(0.5, 0.5));
    setMidiHorizontalNormal(QPointF(0.5, 0.5));
    setMidiEnabled(true);
    setMidiNoteForSnapshot(60);
    setMidiNoteForRecord(62);
    setMidiVerticalControlMessageX(1);
    setMidiVerticalControlMessageY(2);
    setMidiHorizontalControlMessageX(2);
    setMidiHorizontalControlMessageY(3);
    setMidiUserSliderOne(7);
    setMidiUserSliderTwo(6);
    // The delegate is set only after the defaults, so the first events already see them.
    if (mChannelIn) {
        mChannelIn->setDelegate(this);
    }
    if (auto *persistence = qobject_cast<UPersistentObjectsController *>(outletPersistenceController.data())) {
        persistence->registerPersistentObject(this);
    }
}

QSet<QString> QMIDIController::persistentObjectKeyPaths() const {
    // The last key path persists a property of the channel-in outlet rather than of this
    // controller.
    return {QStringLiteral("midiEnabled"),
            QStringLiteral("midiNoteForSnapshot"),
            QStringLiteral("midiNoteForRecord"),
            QStringLiteral("midiUserSliderOne"),
            QStringLiteral("midiUserSliderTwo"),
            QStringLiteral("midiVerticalControlMessageX"),
            QStringLiteral("midiVerticalControlMessageY"),
            QStringLiteral("midiHorizontalControlMessageX"),
            QStringLiteral("midiHorizontalControlMessageY"),
            QStringLiteral("outletMIDIChannelInController.listenChannel")};
}

void QMIDIController::midiChannelInNoteEvent(UFMIDIChannelInController *, const tagUFMIDINote *note) {
    QObject *appController = mAppController.load();
    // Only note-on events are used, and only while a live app controller is held.
    if (appController == nullptr || !midiEnabled() || note == nullptr || !note->noteOn) {
        return;
    }
    const int value = note->noteValue;
    if (value != midiNoteForSnapshot() && value != midiNoteForRecord()) {
        return;
    }
    // An app controller without the selector is ignored silently; both the snapshot note and the
    // record note make the same call, with this controller as argument.
    if (!::respondsToSelector(appController, "snapShotDefaults")) {
        return;
    }
    try {
        ::performSelectorOnMainThread(appController, "snapShotDefaults", QVariant::fromValue<QObject *>(this), false);
    } catch (const NSException &exception) {
        std::fprintf(stderr, "QMIDIController::midiChannelInNoteEvent exception:%s\n",
                     exception.reason().toUtf8().constData());
    }
}

void QMIDIController::midiChannelInControlChange(UFMIDIChannelInController *, const tagUFMIDIControlChange *control) {
    if (!midiEnabled() || control == nullptr) {
        return;
    }
    const uint number = control->controlMessage;
    // Maps 0..127 to 0..1; for example, 64 gives about 0.504.
    const float value = float(control->controlValue) / 127.0f;
    if (number == midiUserSliderOne()) {
        if (LumoraInterpolationController *interpolation = mInterpolation.load()) {
            interpolation->setInputEffectAmountNormal(value);
        }
    }
    // These are separate ifs, not else-ifs, so one control number assigned to several roles drives
    // all of them.
    if (number == midiUserSliderTwo()) {
        if (LumoraInterpolationController *interpolation = mInterpolation.load()) {
            interpolation->setInputEffectParameterNormal(value);
        }
    }
    const bool verticalX = number == midiVerticalControlMessageX();
    const bool verticalY = number == midiVerticalControlMessageY();
    if (verticalX || verticalY) {
        // Only the matching coordinate changes; the other keeps its last value.
        if (verticalX) mVerticalNormal.x.store(value, std::memory_order_relaxed);
        if (verticalY) mVerticalNormal.y.store(value, std::memory_order_relaxed);
        updateVerticalFilter();
    }
    const bool horizontalX = number == midiHorizontalControlMessageX();
    const bool horizontalY = number == midiHorizontalControlMessageY();
    if (horizontalX || horizontalY) {
        if (horizontalX) mHorizontalNormal.x.store(value, std::memory_order_relaxed);
        if (horizontalY) mHorizontalNormal.y.store(value, std::memory_order_relaxed);
        updateHorizontalFilter();
    }
}

void QMIDIController::updateVerticalFilter() {
    updateFilter(mVerticalNormal, true);
}

void QMIDIController::updateHorizontalFilter() {
    updateFilter(mHorizontalNormal, false);
}

void QMIDIController::updateFilter(AtomicPoint &point, bool vertical) {
    // One waiting update per filter: the flag is cleared before the point is read, so a value
    // stored after the read posts a new update.
    if (point.updatePending.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // QPointer drops the block if the controller is destroyed before it runs; the point is read
    // only when the block runs, so it uses the newest values.
    dispatch_async(dispatch_get_main_queue(), [self = QPointer<QMIDIController>(this), vertical] {
        if (self) {
            self->handFilterPoint(vertical ? self->mVerticalNormal : self->mHorizontalNormal, vertical);
        }
    });
}

void QMIDIController::handFilterPoint(AtomicPoint &point, bool vertical) {
    // Reads the flag set by the MIDI thread's exchange, so its point stores are seen.
    point.updatePending.exchange(false, std::memory_order_acq_rel);
    const QPointF normal(point.x.load(std::memory_order_relaxed), point.y.load(std::memory_order_relaxed));
    NSOGLTexture1DViewNibbler *filter = vertical ? mVerticalFilter.data() : mHorizontalFilter.data();
    // With no filter outlet, or no view controller behind it, nothing is sent; the flag is still
    // cleared above.
    if (filter != nullptr && filter->textureViewController() != nullptr) {
        filter->textureViewController()->synthesizedMousePointNormal(normal);
    }
}

QPointF QMIDIController::midiVerticalNormal() const {
    return QPointF(mVerticalNormal.x.load(std::memory_order_relaxed), mVerticalNormal.y.load(std::memory_order_relaxed));
}

void QMIDIController::setMidiVerticalNormal(QPointF point) {
    // The setters store values without posting a filter update; only control changes move the
    // filters.
    mVerticalNormal.x.store(float(point.x()), std::memory_order_relaxed);
    mVerticalNormal.y.store(float(point.y()), std::memory_order_relaxed);
}

QPointF QMIDIController::midiHorizontalNormal() const {
    return QPointF(mHorizontalNormal.x.load(std::memory_order_relaxed),
                   mHorizontalNormal.y.load(std::memory_order_relaxed));
}

void QMIDIController::setMidiHorizontalNormal(QPointF point) {
    mHorizontalNormal.x.store(float(point.x()), std::memory_order_relaxed);
    mHorizontalNormal.y.store(float(point.y()), std::memory_order_relaxed);
}
