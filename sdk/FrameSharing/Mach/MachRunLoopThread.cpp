/*
 * Runs a thread that takes its own run loop, adds a repeating heartbeat timer, publishes the loop
 * pointer and then runs the loop until it is stopped. The constructor starts that thread and
 * blocks until the pointer is published. The destructor invalidates the timer, stops the loop and
 * joins the thread. mMutex guards the delegate, the timer and the clearing of the loop pointer, so
 * the destructor and the thread's exit do not race over it.
 */
#include <FrameSharing/Mach/MachRunLoopThread.h>

#include <pthread.h>
#include <unistd.h>

MachRunLoopThread::MachRunLoopThread(std::shared_ptr<MachRunLoopThreadDelegate> delegate, double threadHeartbeat)
    : mDelegate(std::move(delegate)), mThreadHeartbeat(threadHeartbeat) {
    // The thread captures this, so the object must not move or die before the thread ends; the
    // destructor guarantees the latter by joining.
    startThreadBlockingUntilRunLoopRunning();
}

MachRunLoopThread::~MachRunLoopThread() {
    // Removing the heartbeat first leaves the loop with no timer before it is told to stop.
    stopHeartbeatTimerAndCancelThread();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (MachPortRunLoop *loop = mThreadRunLoop.load()) loop->stop();
    }
    if (mThread.joinable()) {
        // Joining one's own thread would throw, so a thread that destroys its own object detaches
        // instead.
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mDelegate.reset();
    mThreadRunLoop.store(nullptr);
}

std::shared_ptr<MachRunLoopThread> MachRunLoopThread::runloopThreadWithDelegate(
    std::shared_ptr<MachRunLoopThreadDelegate> delegate, double threadHeartbeat) {
    return std::make_shared<MachRunLoopThread>(std::move(delegate), threadHeartbeat);
}

MachRunLoopThread *MachRunLoopThread::sharedServerRunLoopThread() {
    // Never destroyed: the thread serves until the process ends.
    static MachRunLoopThread *thread = [] {
        // No delegate, so heartbeats do nothing until setDelegate is called.
        auto *made = new MachRunLoopThread(nullptr, 1.0);
        // Naming after construction works because the thread already exists and is joinable.
        made->setName("sharedServerRunLoopThread");
        return made;
    }();
    return thread;
}

MachRunLoopThread *MachRunLoopThread::sharedLocalRunLoopThread() {
    static MachRunLoopThread *thread = [] {
        auto *made = new MachRunLoopThread(nullptr, 1.0);
        made->setName("sharedLocalRunLoopThread");
        return made;
    }();
    return thread;
}

std::shared_ptr<MachRunLoopThreadDelegate> MachRunLoopThread::delegate() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDelegate;
}

void MachRunLoopThread::setDelegate(std::shared_ptr<MachRunLoopThreadDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDelegate = std::move(delegate);
}

std::shared_ptr<MachPortRunLoopTimer> MachRunLoopThread::threadHeartbeatTimer() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mThreadHeartbeatTimer;
}

void MachRunLoopThread::setName(const std::string &name) {
    mName = name;
    // Thread names are cut to 15 characters: "sharedServerRunLoopThread" becomes
    // "sharedServerRun".
    if (mThread.joinable()) pthread_setname_np(mThread.native_handle(), name.substr(0, 15).c_str());
}

void MachRunLoopThread::startThreadBlockingUntilRunLoopRunning() {
    mThread = std::thread([this] { runThreadRunLoop(); });
    while (mThreadRunLoop.load() == nullptr) ::usleep(5000);
}

void MachRunLoopThread::runThreadRunLoop() {
    MachPortRunLoop *loop = MachPortRunLoop::currentRunLoop();
    if (loop == nullptr || loop->isMainRunLoop()) return;
    // Repeats every mThreadHeartbeat seconds (1.0 for the shared threads); the timer keeps the
    // loop from running out of sources.
    auto timer = loop->addTimer(mThreadHeartbeat, true, [this](MachPortRunLoopTimer &fired) { threadHeartbeat(fired); });
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mThreadHeartbeatTimer = timer;
    }
    // Published only after the timer is in place, so the waiting constructor returns with a loop
    // that already has its heartbeat.
    mThreadRunLoop.store(loop);
    loop->run();
    // The loop goes with the thread.
    std::lock_guard<std::mutex> lock(mMutex);
    // Cleared under the lock so the destructor's stop never reaches a loop that has already
    // finished.
    mThreadRunLoop.store(nullptr);
}

void MachRunLoopThread::threadHeartbeat(MachPortRunLoopTimer &timer) {
    // The copy keeps the delegate alive through the call even if setDelegate replaces it
    // meanwhile.
    if (std::shared_ptr<MachRunLoopThreadDelegate> delegate = this->delegate())
        delegate->runLoopThreadHeartbeatTimer(this, timer);
}

void MachRunLoopThread::stopHeartbeatTimerAndCancelThread() {
    std::shared_ptr<MachPortRunLoopTimer> timer;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        timer = std::move(mThreadHeartbeatTimer);
    }
    if (timer != nullptr) timer->invalidate();
    // Only sets the flag; in the code shown it is read solely through isCancelled.
    mCancelled.store(true);
}
