#include <Foundation/NSApplication.h>

#include <Foundation/NSException.h>
#include <Foundation/NSNotification.h>

#include <Carbon/CarbonEvents.h>
#include <dispatch/dispatch.h>

#include <QCoreApplication>

#include <atomic>
#include <cmath>

namespace {

std::atomic<NSApplication *> gApplication{nullptr};

// Hands main-queue work to the Qt event loop: each submission posts one drain.
void PumpIntoEventLoop(void *) {
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] { dispatch_main_queue_drain(); }, Qt::QueuedConnection);
}

// A Carbon timer of the main loop was armed (on any thread, possibly while the application
// goes away): the application, if one still lives, looks again on the main thread.
void CarbonTimersChanged(EventLoopRef, void *) {
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] {
            if (NSApplication *app = NSApplication::sharedApplication()) QMetaObject::invokeMethod(app, "scheduleCarbonTimers");
        }, Qt::QueuedConnection);
}

}  // namespace

NSApplication::NSApplication() {
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr)
        NSException::raise(NSInternalInconsistencyException, QStringLiteral("NSApplication needs a Qt application"));
    NSApplication *expected = nullptr;
    if (!gApplication.compare_exchange_strong(expected, this))
        NSException::raise(NSInternalInconsistencyException, QStringLiteral("there is an NSApplication already"));
    connect(application, &QCoreApplication::aboutToQuit, this, &NSApplication::postWillTerminate, Qt::DirectConnection);
    dispatch_main_queue_set_pump(PumpIntoEventLoop, nullptr);
    mCarbonTimers.setSingleShot(true);
    mCarbonTimers.setTimerType(Qt::PreciseTimer);
    connect(&mCarbonTimers, &QTimer::timeout, this, &NSApplication::serveCarbonTimers);
    lumora::carbon::SetEventLoopTimersChangedHandler(GetMainEventLoop(), CarbonTimersChanged, nullptr);
    scheduleCarbonTimers();
}

NSApplication::~NSApplication() {
    lumora::carbon::SetEventLoopTimersChangedHandler(GetMainEventLoop(), nullptr, nullptr);
    dispatch_main_queue_set_pump(nullptr, nullptr);
    gApplication = nullptr;
}

void NSApplication::serveCarbonTimers() {
    lumora::carbon::EventLoopFireDueTimers();
    scheduleCarbonTimers();
}

void NSApplication::scheduleCarbonTimers() {
    const EventTimeout wait = lumora::carbon::EventLoopTimeUntilNextTimer(GetMainEventLoop());
    if (!(wait >= 0.0)) {  // kEventDurationForever: nothing armed
        mCarbonTimers.stop();
        return;
    }
    // Never late: a wake-up a fraction of a millisecond early finds nothing due and waits again.
    const int milliseconds = int(std::min(std::ceil(wait * 1000.0), 24.0 * 3600.0 * 1000.0));
    if (mCarbonTimers.isActive() && mCarbonTimers.remainingTime() <= milliseconds) return;
    mCarbonTimers.start(milliseconds);
}

NSApplication *NSApplication::sharedApplication() { return gApplication; }

void NSApplication::finishLaunching() {
    if (mLaunched) return;
    mLaunched = true;
    NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationWillFinishLaunchingNotification, this);
    NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationDidFinishLaunchingNotification, this);
}

int NSApplication::run() {
    finishLaunching();
    return QCoreApplication::exec();
}

void NSApplication::terminate(QObject *) {
    postWillTerminate();
    // Not quit(): a Qt GUI application's quit closes every window first, and a panel that
    // remembers being closed by the user would take that for the user's doing. Terminating
    // ends the loop with the windows as they are.
    QCoreApplication::exit(0);
}

void NSApplication::postWillTerminate() {
    if (mTerminated) return;
    mTerminated = true;
    NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationWillTerminateNotification, this);
}
