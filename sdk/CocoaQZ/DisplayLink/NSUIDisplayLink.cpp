/*
 * Drives per-frame callbacks from a CoreVideo display link. The link's output callback runs on the
 * link's own thread, enters a shared Gate and calls the virtual displayLinkOutputForTime; teardown
 * closes the gate and waits until no refresh is inside. startDisplayLink makes the link lazily,
 * runs the createDisplayLinkSelf hook, then starts it. The view controller subclass hands each
 * refresh to a master delegate and its slaves, and watches the master view's frame to re-aim the
 * link at its screen. The proxy forwards to a controller it holds.
 */
#include <CocoaQZ/DisplayLink/NSUIDisplayLink.h>

#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <CoreVideo/CVHostTime.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <exception>

NS_REGISTER_CLASS(NSUIDisplayLinkViewControllerProxy);

// ---- NSUIDisplayLink ----

// The output callback's context: how many refreshes are in the object now, and whether the
// object still takes them. It outlives the object while a refresh that destroyed the object
// is still on its way out.
struct NSUIDisplayLink::Gate : std::enable_shared_from_this<Gate> {
    // Guards every field below; both the callback and teardown take it.
    std::mutex mutex;
    // Notified when inside drops to zero, waking endDisplayLinkRefreshes and
    // waitForRefreshInProgress.
    std::condition_variable idle;
    // Set by the constructor; the callback reads it under the mutex only while closed is false.
    NSUIDisplayLink *owner = nullptr;
    // Counts the callbacks that passed the closed check and have not yet left.
    int inside = 0;
    // Set by endDisplayLinkRefreshes and never cleared; callbacks that arrive later return without
    // calling the owner.
    bool closed = false;
};

namespace {

// The gate of the refresh the calling thread is in, if any.
thread_local const void *tRefreshGate = nullptr;

void LogCallbackException(const QString &description) {
    NSLog(QStringLiteral("sNSUIDisplayLinkCallback:: exception: %1\n").arg(description));
}

}  // namespace

// The gate is shared so a running callback can hold it past the object's end; its raw pointer is
// the callback context.
NSUIDisplayLink::NSUIDisplayLink() : mGate(std::make_shared<Gate>()) { mGate->owner = this; }

NSUIDisplayLink::~NSUIDisplayLink() {
    // Refreshes are stopped and drained before the link is let go, so none runs into a
    // half-destroyed object.
    endDisplayLinkRefreshes();
    setDisplayLink(nullptr);
}

void NSUIDisplayLink::endDisplayLinkRefreshes() {
    {
        // An owned copy, released at the end of the block, so stopping the link does not hold
        // mLinkMutex.
        const auto link = CFHolder<CVDisplayLinkRef>::adopt(displayLinkCopy());
        if (link && CVDisplayLinkIsRunning(link.get())) CVDisplayLinkStop(link.get());
    }
    std::unique_lock<std::mutex> lock(mGate->mutex);
    mGate->closed = true;
    if (tRefreshGate == mGate.get()) return;  // destroyed by its own refresh: that one is on its way out
    // Example: a refresh on another thread with inside at 1 keeps this waiting until its decrement
    // notifies idle.
    mGate->idle.wait(lock, [this] { return mGate->inside == 0; });
}

// The same wait without closing the gate, so refreshes keep coming afterwards.
void NSUIDisplayLink::waitForRefreshInProgress() {
    std::unique_lock<std::mutex> lock(mGate->mutex);
    if (tRefreshGate == mGate.get()) return;
    mGate->idle.wait(lock, [this] { return mGate->inside == 0; });
}

CVDisplayLinkRef NSUIDisplayLink::displayLink() const {
    std::lock_guard<std::mutex> guard(mLinkMutex);
    // An unretained pointer, good only while the object keeps the link; callers here only test it
    // for null.
    return mDisplayLink.get();
}

CVDisplayLinkRef NSUIDisplayLink::displayLinkCopy() const {
    std::lock_guard<std::mutex> guard(mLinkMutex);
    // Hands out an owned reference; every caller adopts it, so it is released when the caller's
    // holder goes.
    return CFHolder<CVDisplayLinkRef>(mDisplayLink).release();
}

void NSUIDisplayLink::setDisplayLink(CVDisplayLinkRef displayLink) {
    // Let go outside the section: the last release of a link waits for its refresh in
    // progress, which may read the link.
    CFHolder<CVDisplayLinkRef> old;
    // Declared after `old`, so the guard unlocks before `old` releases the previous link.
    std::lock_guard<std::mutex> guard(mLinkMutex);
    if (displayLink == mDisplayLink.get()) return;
    old = std::exchange(mDisplayLink, CFHolder<CVDisplayLinkRef>::retain(displayLink));
}

bool NSUIDisplayLink::createSystemDisplayLinkObjectWithHardwareTimerCallback() {
    // Any previous link is dropped first, so on failure the object ends with no link.
    setDisplayLink(nullptr);
    CFHolder<CVDisplayLinkRef> link;
    if (CVDisplayLinkCreateWithActiveCGDisplays(link.put()) != kCVReturnSuccess) return false;
    // The callback takes its own shared hold on the gate while it runs.
    if (CVDisplayLinkSetOutputCallback(link.get(), sNSUIDisplayLinkCallback, mGate.get()) != kCVReturnSuccess)
        return false;
    setDisplayLink(link.get());
    return true;
}

// Hook run by startDisplayLink just after a new link is made; empty here.
void NSUIDisplayLink::createDisplayLinkSelf() {}

bool NSUIDisplayLink::startDisplayLink() {
    // An existing link is only started, not made again; startDisplayLinkSelf is virtual, so
    // subclasses see every start.
    if (displayLink() != nullptr) return startDisplayLinkSelf();
    if (!createSystemDisplayLinkObjectWithHardwareTimerCallback()) return false;
    createDisplayLinkSelf();
    return startDisplayLinkSelf();
}

bool NSUIDisplayLink::startDisplayLinkSelf() {
    const auto link = CFHolder<CVDisplayLinkRef>::adopt(displayLinkCopy());
    // Also false when the link is already running, so a second start reports false and does
    // nothing.
    if (!link || CVDisplayLinkIsRunning(link.get())) return false;
    return CVDisplayLinkStart(link.get()) == kCVReturnSuccess;
}

bool NSUIDisplayLink::stopDisplayLink() {
    const auto link = CFHolder<CVDisplayLinkRef>::adopt(displayLinkCopy());
    if (!link || !CVDisplayLinkIsRunning(link.get())) return false;
    return CVDisplayLinkStop(link.get()) == kCVReturnSuccess;
}

bool NSUIDisplayLink::startDisplayLinkOnMainDisplay() {
    // Never creates a link; the result of setting the display is ignored, and startDisplayLink
    // then only starts the existing link.
    if (displayLink() == nullptr) return false;
    setDisplayLinkDisplayToMainDisplay();
    return startDisplayLink();
}

bool NSUIDisplayLink::setDisplayLinkDisplayToMainDisplay() {
    const auto link = CFHolder<CVDisplayLinkRef>::adopt(displayLinkCopy());
    return link && CVDisplayLinkSetCurrentCGDisplay(link.get(), CGMainDisplayID()) == kCVReturnSuccess;
}

bool NSUIDisplayLink::setDisplayLinkDisplayToWindowDisplay(QWidget *window) {
    if (window == nullptr) return false;
    // The screen number from the widget's screen description; 0 when it has none.
    const CGDirectDisplayID number =
        NSScreen::deviceDescription(window->screen()).value(NSScreen::NSScreenNumber).toUInt();
    // Also false when the link already shows that display, so false here does not always mean
    // failure.
    if (number == 0 || number == currentDisplayID()) return false;
    const auto link = CFHolder<CVDisplayLinkRef>::adopt(displayLinkCopy());
    return link && CVDisplayLinkSetCurrentCGDisplay(link.get(), number) == kCVReturnSuccess;
}

bool NSUIDisplayLink::setDisplayLinkDisplayWithCGLContext(CGLContextObj context, CGLPixelFormatObj pixelFormat) {
    const auto link = CFHolder<CVDisplayLinkRef>::adopt(displayLinkCopy());
    if (!link || context == nullptr || pixelFormat == nullptr) return false;
    return CVDisplayLinkSetCurrentCGDisplayFromOpenGLContext(link.get(), context, pixelFormat) == kCVReturnSuccess;
}

CGDirectDisplayID NSUIDisplayLink::currentDisplayID() const {
    const auto link = CFHolder<CVDisplayLinkRef>::adopt(displayLinkCopy());
    return link ? CVDisplayLinkGetCurrentCGDisplay(link.get()) : 0;
}

bool NSUIDisplayLink::isDisplayLinkRunning() const {
    const auto link = CFHolder<CVDisplayLinkRef>::adopt(displayLinkCopy());
    return link && CVDisplayLinkIsRunning(link.get());
}

CVTimeStamp NSUIDisplayLink::displayLinkCurrentTime() {
    // Zeroed first, so only hostTime carries a value, as the flags say.
    CVTimeStamp stamp{};
    stamp.version = 0;
    stamp.hostTime = CVGetCurrentHostTime();
    stamp.flags = kCVTimeStampHostTimeValid;
    return stamp;
}

CVReturn NSUIDisplayLink::displayLinkOutputForTime(const CVTimeStamp *) { return kCVReturnSuccess; }

// Every exception stays on this thread: an NSException, as any other, is logged and the
// link goes on with its next refresh.
CVReturn NSUIDisplayLink::sNSUIDisplayLinkCallback(CVDisplayLinkRef, const CVTimeStamp *, const CVTimeStamp *outputTime,
                                                   CVOptionFlags, CVOptionFlags *, void *context) {
    auto *gate = static_cast<Gate *>(context);
    std::shared_ptr<Gate> hold;
    NSUIDisplayLink *self = nullptr;
    {
        std::lock_guard<std::mutex> guard(gate->mutex);
        // A refresh that arrives after teardown began returns without touching the owner.
        if (gate->closed) return kCVReturnSuccess;
        // The shared hold keeps the gate alive even if the refresh destroys the object, and mGate
        // with it.
        hold = gate->shared_from_this();
        self = gate->owner;
        ++gate->inside;
    }
    // Saved and restored, so a nested refresh on this thread leaves the outer gate in place.
    const void *outer = tRefreshGate;
    tRefreshGate = gate;
    CVReturn result = kCVReturnSuccess;
    try {
        result = self->displayLinkOutputForTime(outputTime);
    } catch (const NSException &exception) {
        LogCallbackException(exception.description());
    } catch (const std::exception &exception) {
        LogCallbackException(QString::fromUtf8(exception.what()));
    } catch (...) {
        LogCallbackException(QStringLiteral("unknown exception"));
    }
    tRefreshGate = outer;
    // `self` may be gone now (a delegate may have destroyed the object); the gate is held.
    std::lock_guard<std::mutex> guard(hold->mutex);
    // Wakes any teardown or wait only when the last refresh leaves.
    if (--hold->inside == 0) hold->idle.notify_all();
    return result;
}

// ---- NSUIDisplayLinkViewController ----

NSUIDisplayLinkViewController::NSUIDisplayLinkViewController() = default;

NSUIDisplayLinkViewController::~NSUIDisplayLinkViewController() {
    // Drained here as well, because by the time the base destructor runs, the controller part
    // whose hook the refreshes call is already gone.
    endDisplayLinkRefreshes();
    stopDisplayLinkNotifyDelegates(false);
    stopObservingMaster();  // also when the master went first
    std::lock_guard<std::mutex> guard(mDelegatesMutex);
    mMaster = {};
    mSlaves.clear();
}

NSUIDisplayLinkViewController::Entry NSUIDisplayLinkViewController::EntryOf(QObject *object) {
    // protocol is null for an object without the delegate interface, and such entries get no
    // calls.
    return Entry{object, dynamic_cast<protocol_NSUIDisplayLinkDelegate *>(object)};
}

void NSUIDisplayLinkViewController::setDelegate(QObject *delegate) {
    // Keeps the observation when the same master is set again.
    if (this->delegate() != delegate) stopObservingMaster();  // the observation is the old master's
    std::lock_guard<std::mutex> guard(mDelegatesMutex);
    mMaster = EntryOf(delegate);
}

QObject *NSUIDisplayLinkViewController::delegate() const {
    std::lock_guard<std::mutex> guard(mDelegatesMutex);
    return mMaster.object;
}

void NSUIDisplayLinkViewController::setMasterDisplayLinkViewDelegate(QObject *object) { setDelegate(object); }

bool NSUIDisplayLinkViewController::isMasterDisplayLinkViewDelegate(QObject *object) const {
    return object != nullptr && object == delegate();
}

void NSUIDisplayLinkViewController::addSlaveDisplayLinkViewDelegate(QObject *object) {
    if (object == nullptr) return;
    std::lock_guard<std::mutex> guard(mDelegatesMutex);
    // The master is never also a slave.
    if (object == mMaster.object) return;
    // Entries whose object has gone null are pruned before the duplicate check.
    mSlaves.erase(std::remove_if(mSlaves.begin(), mSlaves.end(), [](const Entry &entry) { return !entry.object; }),
                  mSlaves.end());
    for (const Entry &entry : mSlaves) {
        if (entry.object == object) return;
    }
    // Slaves keep insertion order and are called after the master.
    mSlaves.push_back(EntryOf(object));
}

QList<QObject *> NSUIDisplayLinkViewController::slaves() const {
    QList<QObject *> list;
    std::lock_guard<std::mutex> guard(mDelegatesMutex);
    for (const Entry &entry : mSlaves) {
        if (entry.object) list.append(entry.object);
    }
    return list;
}

void NSUIDisplayLinkViewController::setSlaves(const QList<QObject *> &slaves) {
    {
        std::lock_guard<std::mutex> guard(mDelegatesMutex);
        mSlaves.clear();
    }
    for (QObject *slave : slaves) addSlaveDisplayLinkViewDelegate(slave);
}

QList<QObject *> NSUIDisplayLinkViewController::allDelegates() const {
    QList<QObject *> list;
    for (const Entry &entry : entries()) list.append(entry.object);
    return list;
}

std::vector<NSUIDisplayLinkViewController::Entry> NSUIDisplayLinkViewController::entries() const {
    std::vector<Entry> list;
    // A snapshot: callers iterate it unlocked, so a delegate called during the loop can change the
    // lists without deadlock.
    std::lock_guard<std::mutex> guard(mDelegatesMutex);
    list.reserve(mSlaves.size() + 1);
    if (mMaster.object) list.push_back(mMaster);
    for (const Entry &entry : mSlaves) {
        if (entry.object) list.push_back(entry);
    }
    return list;
}

void NSUIDisplayLinkViewController::notifyDelegates(
    void (protocol_NSUIDisplayLinkDelegate::*call)(NSUIDisplayLinkViewController *)) {
    for (const Entry &entry : entries()) {
        if (entry.object && entry.protocol != nullptr) (entry.protocol->*call)(this);
    }
}

void NSUIDisplayLinkViewController::observeMaster(QObject *master) {
    // Only one observation is kept at a time; the block captures this, so the destructor removes
    // it.
    stopObservingMaster();
    if (auto *view = qobject_cast<QWidget *>(master)) NSView::postGlobalFrameChangedNotifications(view);
    mObservation = NSNotificationCenter::defaultCenter().addObserverForName(
        NSViewGlobalFrameDidChangeNotification, master,
        [this](const NSNotification &notification) { viewDidChangeDisplays(notification); });
}

void NSUIDisplayLinkViewController::stopObservingMaster() {
    if (!mObservation.isValid()) return;
    NSNotificationCenter::defaultCenter().removeObserver(mObservation);
    mObservation = {};
}

bool NSUIDisplayLinkViewController::startDisplayLinkDelegate(QObject *object) {
    // Only the master may start the link.
    if (!isMasterDisplayLinkViewDelegate(object)) return false;
    auto *window = qobject_cast<QWidget *>(object);
    const bool hadLink = displayLink() != nullptr;
    // Does nothing useful when no link exists yet; the call after the start covers that case.
    setDisplayLinkDisplayToWindowDisplay(window);
    observeMaster(object);
    const bool started = startDisplayLink();
    // A link made just now starts on the main display: aim it at the window's display as well.
    if (started && !hadLink) setDisplayLinkDisplayToWindowDisplay(window);
    return started;
}

bool NSUIDisplayLinkViewController::startDisplayLinkDelegate(QObject *object, CGLContextObj context,
                                                             CGLPixelFormatObj pixelFormat) {
    // Requires an existing link; startDisplayLinkDelegate then sets the window's display if it
    // differs from the one the context chose.
    if (displayLink() == nullptr || context == nullptr || pixelFormat == nullptr) return false;
    setDisplayLinkDisplayWithCGLContext(context, pixelFormat);
    return startDisplayLinkDelegate(object);
}

bool NSUIDisplayLinkViewController::stopDisplayLinkDelegate(QObject *object) {
    if (!isMasterDisplayLinkViewDelegate(object)) return false;
    return stopDisplayLink();
}

bool NSUIDisplayLinkViewController::stopDisplayLinkNotifyDelegates(bool notify) {
    if (notify) notifyDelegates(&protocol_NSUIDisplayLinkDelegate::displayLinkChanged);
    // The observation is dropped only when a master is set.
    if (delegate() != nullptr) stopObservingMaster();
    return stopDisplayLink();
}

bool NSUIDisplayLinkViewController::startDisplayLinkSelf() {
    // Delegates hear of a start only when the link actually started.
    if (!NSUIDisplayLink::startDisplayLinkSelf()) return false;
    notifyDelegates(&protocol_NSUIDisplayLinkDelegate::displayLinkChanged);
    return true;
}

void NSUIDisplayLinkViewController::createDisplayLinkSelf() {
    // Reached from startDisplayLink right after a new link is made, before it starts.
    if (displayLink() != nullptr) notifyDelegates(&protocol_NSUIDisplayLinkDelegate::displayLinkCreated);
}

void NSUIDisplayLinkViewController::viewDidChangeDisplays(const NSNotification &) {
    // Runs from the master view's frame notification: re-aims the link, then tells every delegate.
    if (QObject *master = delegate()) setDisplayLinkDisplayToWindowDisplay(qobject_cast<QWidget *>(master));
    notifyDelegates(&protocol_NSUIDisplayLinkDelegate::displayLinkChanged);
}

CVReturn NSUIDisplayLinkViewController::displayLinkOutputForTime(const CVTimeStamp *outputTime) {
    // Runs on the link's thread, inside the gate.
    for (const Entry &entry : entries()) {
        if (entry.protocol != nullptr) callDisplayLinkDelegate(entry.object, outputTime);
    }
    return kCVReturnSuccess;
}

void NSUIDisplayLinkViewController::callDisplayLinkDelegate(QObject *delegate, const CVTimeStamp *outputTime) {
    auto *target = dynamic_cast<protocol_NSUIDisplayLinkDelegate *>(delegate);
    // A refused lock skips this delegate for this refresh.
    if (target == nullptr || !target->displayLinkLockDrawable(this)) return;
    struct Unlock {
        protocol_NSUIDisplayLinkDelegate *target;
        NSUIDisplayLinkViewController *controller;
        // Unlocks on every exit, including an exception from rendering, which the callback then
        // logs.
        ~Unlock() { target->displayLinkUnlockDrawable(controller); }
    } unlock{target, this};
    if (target->displayLinkShouldRenderForTime(this, outputTime)) {
        target->displayLinkRenderForTime(this, outputTime);
        target->displayLinkFlushDrawable(this);
    }
}

// ---- NSUIDisplayLinkViewControllerProxy ----

NSUIDisplayLinkViewControllerProxy::NSUIDisplayLinkViewControllerProxy(QObject *parent) : QObject(parent) {}

// With no controller, each proxy call answers null or false, or does nothing.
NSUIDisplayLinkViewController *NSUIDisplayLinkViewControllerProxy::displayLinkObject() {
    return mController ? mController->displayLinkObject() : nullptr;
}

bool NSUIDisplayLinkViewControllerProxy::isMasterDisplayLinkViewDelegate(QObject *object) const {
    return mController && mController->isMasterDisplayLinkViewDelegate(object);
}

void NSUIDisplayLinkViewControllerProxy::setMasterDisplayLinkViewDelegate(QObject *object) {
    if (mController) mController->setMasterDisplayLinkViewDelegate(object);
}

void NSUIDisplayLinkViewControllerProxy::addSlaveDisplayLinkViewDelegate(QObject *object) {
    if (mController) mController->addSlaveDisplayLinkViewDelegate(object);
}

bool NSUIDisplayLinkViewControllerProxy::startDisplayLinkDelegate(QObject *object) {
    return mController && mController->startDisplayLinkDelegate(object);
}

bool NSUIDisplayLinkViewControllerProxy::stopDisplayLinkDelegate(QObject *object) {
    return mController && mController->stopDisplayLinkDelegate(object);
}
