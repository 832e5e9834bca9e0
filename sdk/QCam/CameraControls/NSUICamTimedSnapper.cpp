/*
 * Runs a snapshot button that can fire at once or after a timed count-down. beginCountDown either
 * fires straight away or starts a main-thread timer whose ticks call countDownTimer, and that call
 * ends in fireCountDown. Firing plays the click, sends the target-action and queues
 * countDownReset. When the click ends, soundDidFinishPlaying puts the button back to its normal
 * image. All image changes go through showCountDown, and all sounds through playSoundNamed and a
 * cache of system sound ids that is kept per file name and guarded by a mutex.
 */
#include "NSUICamTimedSnapper.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <CoreAudio/AudioServices.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>
#include <Foundation/NSException.h>
#include <dispatch/dispatch.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <chrono>

namespace {

// With no application instance there is no other thread to hand over to, so the caller counts as
// the main thread.
bool OnMainThread() {
    QCoreApplication *application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

// The sound ids of the application's sounds by file name, made once each (0: not playable).
SystemSoundID SoundNamed(const QString &fileName) {
    // The static cache is shared by every caller, so each lookup and insert holds the lock.
    static QMutex lock;
    static QHash<QString, SystemSoundID> sounds;
    QMutexLocker locked(&lock);
    const auto found = sounds.constFind(fileName);
    if (found != sounds.constEnd()) return *found;
    SystemSoundID sound = 0;
    const QFileInfo info(fileName);
    // The file name splits at its last dot, e.g. "CountClick.aiff" gives the base "CountClick" and
    // the type "aiff" for the bundle lookup.
    const QByteArray base = info.completeBaseName().toUtf8(), type = info.suffix().toUtf8();
    const auto name =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, base.constData(), kCFStringEncodingUTF8));
    const auto extension =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, type.constData(), kCFStringEncodingUTF8));
    CFBundleRef bundle = CFBundleGetMainBundle();
    const auto url = CFHolder<CFURLRef>::adopt(name && extension && bundle != nullptr
                                                   ? CFBundleCopyResourceURL(bundle, name.get(), extension.get(), nullptr)
                                                   : nullptr);
    if (url) {
        if (AudioServicesCreateSystemSoundID(url.get(), &sound) != 0) sound = 0;
    } else {
        NSLog(QStringLiteral("NSUICamTimedSnapper: no sound named %1").arg(fileName));
    }
    // A failure is cached as 0 too, so a missing sound is logged only once and never looked up
    // again.
    sounds.insert(fileName, sound);
    return sound;
}

}  // namespace

NSUICamTimedSnapper::NSUICamTimedSnapper(QWidget *parent) : NSUITargetActionView(parent) { mElapsed = now(); }

NSUICamTimedSnapper::~NSUICamTimedSnapper() {
    *mAlive = false;
    countDownReset();
}

int64_t NSUICamTimedSnapper::now() const {
    // A test clock, when set, replaces the monotonic clock; both give microseconds.
    if (mClock) return mClock();
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void NSUICamTimedSnapper::setClockForTesting(std::function<int64_t()> clock) { mClock = std::move(clock); }

QString NSUICamTimedSnapper::imageNameForState(int state) {
    switch (state) {
    case kStateTimer: return QStringLiteral("ButtonSnapshotTimer");
    case kStateOne: return QStringLiteral("ButtonSnapshotOne");
    case kStateTwo: return QStringLiteral("ButtonSnapshotTwo");
    case kStateFire: return QStringLiteral("ButtonSnapshotFire");
    default: return QStringLiteral("ButtonSnapshotNormal");
    }
}

void NSUICamTimedSnapper::awakeFromNib() { showCountDown(kStateNormal); }

bool NSUICamTimedSnapper::countdownEnabled() const {
    QObject *control = mEnabled.data();
    if (control == nullptr) return false;
    // A checkable button answers with its checked state; any other control falls through to its
    // "state" property (non-zero means on) and then to its "checked" property.
    if (auto *button = qobject_cast<QAbstractButton *>(control); button != nullptr && button->isCheckable())
        return button->isChecked();
    const QVariant state = control->property("state");
    if (state.isValid()) return state.toInt() != 0;
    return control->property("checked").toBool();
}

void NSUICamTimedSnapper::setCountdownEnabled(bool enabled) {
    QObject *control = mEnabled.data();
    if (control == nullptr) return;
    // NSButton is tried first so that its state is set directly; the remaining cases follow the
    // same order as countdownEnabled.
    if (auto *button = qobject_cast<NSButton *>(control)) button->setState(enabled ? 1 : 0);
    else if (auto *plain = qobject_cast<QAbstractButton *>(control); plain != nullptr && plain->isCheckable())
        plain->setChecked(enabled);
    else if (control->property("state").isValid()) control->setProperty("state", enabled ? 1 : 0);
    else control->setProperty("checked", enabled);
}

void NSUICamTimedSnapper::beginCountDown(QObject *sender) {
    // The reset first stamps the press time and drops any running timer, so pressing again
    // mid-count starts over.
    countDownReset();
    if (countdownEnabled()) {
        playCountTickSound();
        showCountDown(kStateTimer);
        startCountDownTimer();
    } else {
        showCountDown(kStateFire);
        fireCountDown(sender);
        showCountDown(kStateNormal);
    }
}

void NSUICamTimedSnapper::startCountDownTimer() {
    // Parenting the timer to this object deletes it along with the snapper.
    auto *timer = new QTimer(this);
    timer->setInterval(mIntervalMilliseconds);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer] { countDownTimer(timer); });
    mTimer = timer;
    timer->start();
}

void NSUICamTimedSnapper::countDownTimer(QObject *timer) {
    if (!countdownEnabled()) return;
    // Whole seconds come from integer division, e.g. 1.4 s gives 1 (image "One") and 2.9 s gives
    // 2; from 3.0 s on the snapper fires.
    const int64_t seconds = (now() - mElapsed) / 1000000;
    if (seconds < 3) {
        playCountTickSound();
        showCountDown(int(seconds));
    } else {
        showCountDown(kStateFire);
        // The timer stops now: a late tick never fires twice.
        if (mTimer != nullptr) mTimer->stop();
        fireCountDown(timer);
    }
}

void NSUICamTimedSnapper::fireCountDown(QObject *) {
    // The completion holds only a weak pointer, so it can tell whether the snapper still exists
    // before touching it.
    const std::weak_ptr<bool> alive = mAlive;
    playSoundNamed(cameraClickSoundFile(), [this, alive] {
        if (const auto living = alive.lock(); living && *living) soundDidFinishPlaying();
    });
    queueTargetActionWithObject(this);
    QPointer<NSUICamTimedSnapper> self(this);
    // The reset runs on a later turn of the main queue, after this call and its caller return; the
    // QPointer skips it if the snapper is gone by then.
    dispatch_async(dispatch_get_main_queue(), [self] {
        if (self) self->countDownReset();
    });
}

void NSUICamTimedSnapper::countDownReset() {
    mElapsed = now();
    if (mTimer != nullptr) {
        mTimer->stop();
        // deleteLater is used because the reset can be reached from the timer's own timeout.
        mTimer->deleteLater();
        mTimer = nullptr;
    }
}

void NSUICamTimedSnapper::showCountDown(int state) {
    if (!OnMainThread()) {
        QPointer<NSUICamTimedSnapper> self(this);
        // The change is queued to the object's thread, and the QPointer drops it if the snapper is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [self, state] {
                if (self) self->showCountDown(state);
            },
            Qt::QueuedConnection);
        return;
    }
    mShownState = state;
    setSnapshotImageNamed(imageNameForState(state));
}

void NSUICamTimedSnapper::setSnapshotImageNamed(const QString &imageName) {
    QObject *target = mSnapshot.data();
    if (target == nullptr) return;
    if (auto *button = qobject_cast<NSButton *>(target)) {
        button->setImage(NSImage::imageNamed(imageName));
        button->update();
    } else if (auto *widget = qobject_cast<QWidget *>(target)) {
        widget->setProperty("imageName", imageName);
        widget->update();
    }
}

void NSUICamTimedSnapper::playCountTickSound() { playSoundNamed(QString::fromLatin1(kTickSound), {}); }

void NSUICamTimedSnapper::soundDidFinishPlaying() { showCountDown(kStateNormal); }

void NSUICamTimedSnapper::playSoundNamed(const QString &fileName, std::function<void()> finished) {
    const SystemSoundID sound = SoundNamed(fileName);
    auto report = [finished = std::move(finished)] {
        if (finished) dispatch_async(dispatch_get_main_queue(), finished);
    };
    // An unplayable sound still reports its end, queued to the main queue rather than run inline.
    if (sound == 0) {
        report();
        return;
    }
    // The completion comes on an audio thread, and report moves the callback to the main queue.
    AudioServicesPlaySystemSoundWithCompletion(sound, std::move(report));
}
