/*
 * Runs one loop per thread that waits in a single poll on its eventfd waker, on the inbound
 * descriptors of every scheduled Mach port, and on the nearest timer deadline. It then serves each
 * ready port, passing messages to the port's delegate, and fires the timers that are due. Ports
 * and timers are added and removed from any thread under mMutex, and each change writes the waker
 * so that a blocked poll takes a new snapshot. MachPorts also writes the waker when a scheduled
 * port's inbound set changes. run returns on stop, or when there is nothing left to wait on.
 */
#include <Mach/MachPortRunLoop.h>

#include <Mach/NSMachPort.h>

#include <algorithm>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

// The floor of 0.1 ms keeps a repeating timer's catch-up loop in run advancing; with an interval
// of 0 that loop would never end.
MachPortRunLoopTimer::MachPortRunLoopTimer(double interval, bool repeats, Action action)
    : mInterval(interval > 0.0001 ? interval : 0.0001), mRepeats(repeats), mAction(std::move(action)) {}

// mMain is true only on the thread whose id equals the process id, the initial thread.
MachPortRunLoop::MachPortRunLoop()
    : mMain(::syscall(SYS_gettid) == ::getpid()),
      mWaker(std::make_shared<MachPorts::Descriptor>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {}

// Unregisters this loop's eventfd from every scheduled port, so MachPorts stops writing it.
MachPortRunLoop::~MachPortRunLoop() {
    for (const std::shared_ptr<NSMachPort> &port : mPorts) MachPorts::RemoveWaker(port->machPort(), mWaker);
}

// Made on a thread's first call and destroyed when that thread ends.
MachPortRunLoop *MachPortRunLoop::currentRunLoop() {
    thread_local std::unique_ptr<MachPortRunLoop> loop(new MachPortRunLoop);
    return loop.get();
}

// Adds 1 to the eventfd counter; the descriptor is non-blocking and a failed write is ignored,
// since any pending count already wakes poll.
void MachPortRunLoop::Wake() {
    const uint64_t one = 1;
    (void)!::write(mWaker->fd, &one, sizeof one);
}

// Ports are told apart by their Mach name, so scheduling the same name twice is a no-op. The waker
// is registered after the mutex is released.
void MachPortRunLoop::addPort(const std::shared_ptr<NSMachPort> &port) {
    if (port == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto &scheduled : mPorts)
            if (scheduled->machPort() == port->machPort()) return;
        mPorts.push_back(port);
    }
    MachPorts::AddWaker(port->machPort(), mWaker);
    Wake();
}

// removed holds the scheduled reference until the function returns, so if it is the last one, it
// is released after both the mutex and the waker are given up.
void MachPortRunLoop::removePort(const std::shared_ptr<NSMachPort> &port) {
    if (port == nullptr) return;
    std::shared_ptr<NSMachPort> removed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = std::find_if(mPorts.begin(), mPorts.end(),
                                  [&](const auto &scheduled) { return scheduled->machPort() == port->machPort(); });
        if (found == mPorts.end()) return;
        removed = *found;
        mPorts.erase(found);
    }
    MachPorts::RemoveWaker(port->machPort(), mWaker);
    Wake();
}

bool MachPortRunLoop::containsPort(const std::shared_ptr<NSMachPort> &port) const {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto &scheduled : mPorts)
        if (port != nullptr && scheduled->machPort() == port->machPort()) return true;
    return false;
}

// The first due time is one interval from now; Wake makes a loop blocked in poll recompute its
// timeout with the new timer.
std::shared_ptr<MachPortRunLoopTimer> MachPortRunLoop::addTimer(double interval, bool repeats,
                                                                MachPortRunLoopTimer::Action action) {
    auto timer = std::make_shared<MachPortRunLoopTimer>(interval, repeats, std::move(action));
    timer->mDue = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timer->mInterval));
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTimers.push_back(timer);
    }
    Wake();
    return timer;
}

// run clears the flag when it starts, so a stop issued before run does not end that later run.
void MachPortRunLoop::stop() {
    mStopped.store(true);
    Wake();
}

// Drains up to 64 messages at a time with a zero timeout, so one busy port cannot hold the loop
// for long and an empty port returns at once.
void MachPortRunLoop::Serve(const std::shared_ptr<NSMachPort> &port) {
    alignas(8) uint8_t buffer[NSMachPort::kReceiveSize];
    for (int i = 0; i < 64; ++i) {
        const mach_msg_return_t result =
            mach_msg(reinterpret_cast<mach_msg_header_t *>(buffer), MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                     sizeof buffer, port->machPort(), 0, MACH_PORT_NULL);
        // A message too large for the buffer has already been consumed and dropped by the receive,
        // so the next message is tried.
        if (result == MACH_RCV_TOO_LARGE) continue;
        // Any other failure, including the timeout that means nothing is queued, ends this turn.
        if (result != MACH_MSG_SUCCESS) return;
        std::shared_ptr<NSMachPortDelegate> delegate = port->delegate();
        if (delegate != nullptr) {
            delegate->handleMachMessage(buffer);
        } else {
            // Nobody takes it: its rights are given up.
            mach_msg_destroy(reinterpret_cast<mach_msg_header_t *>(buffer));
        }
    }
}

void MachPortRunLoop::run() {
    mStopped.store(false);
    std::vector<std::shared_ptr<NSMachPort>> ports;
    std::vector<std::shared_ptr<MachPortRunLoopTimer>> timers;
    std::vector<pollfd> polls;
    std::vector<size_t> owners;  // the port of each poll entry after the waker
    std::vector<MachPorts::DescriptorRef> descriptors;
    while (!mStopped.load()) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Invalidated timers are dropped here under the lock; the snapshots taken below let
            // ports and timers change while this pass runs unlocked.
            mTimers.erase(std::remove_if(mTimers.begin(), mTimers.end(), [](const auto &t) { return !t->isValid(); }),
                          mTimers.end());
            ports = mPorts;
            timers = mTimers;
        }
        // With nothing left to wait on, poll would only ever wake for the waker, so the loop ends
        // instead.
        if (ports.empty() && timers.empty()) break;
        int wait = -1;
        const Clock::time_point now = Clock::now();
        for (const auto &timer : timers) {
            // The extra millisecond rounds up, so poll does not wake just before the due time and
            // spin: 2.4 ms left truncates to 2 and becomes 3.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timer->mDue - now).count() + 1;
            wait = wait < 0 ? int(std::max<long long>(0, left)) : std::min(wait, int(std::max<long long>(0, left)));
        }
        polls.clear();
        owners.clear();
        descriptors.clear();
        polls.push_back({mWaker->fd, POLLIN, 0});
        for (size_t p = 0; p < ports.size(); ++p) {
            // Closes expired connections of the port and gives the milliseconds until the next one
            // expires, which also bounds the wait.
            const int reap = MachPorts::ReapConnections(ports[p]->machPort());
            if (reap >= 0) wait = wait < 0 ? reap : std::min(wait, reap);
            const size_t before = descriptors.size();
            // The references collected here keep each polled descriptor open through poll, even if
            // the port drops it meanwhile.
            MachPorts::ReceiveDescriptors(ports[p]->machPort(), descriptors);
            for (size_t d = before; d < descriptors.size(); ++d) {
                polls.push_back({descriptors[d]->fd, POLLIN, 0});
                owners.push_back(p);
            }
        }
        const int ready = ::poll(polls.data(), polls.size(), wait);
        // Reading the eventfd resets its counter, so the next poll blocks again.
        if (ready > 0 && polls[0].revents != 0) {
            uint64_t count;
            (void)!::read(mWaker->fd, &count, sizeof count);
        }
        if (ready > 0) {
            std::vector<bool> served(ports.size(), false);
            for (size_t i = 1; i < polls.size(); ++i) {
                const size_t p = owners[i - 1];
                // Serve drains the port whatever source is ready, so each port is served at most
                // once a pass.
                if (polls[i].revents == 0 || served[p]) continue;
                served[p] = true;
                // A delegate or another thread may have removed the port earlier in this pass.
                if (containsPort(ports[p])) Serve(ports[p]);
            }
        }
        const Clock::time_point after = Clock::now();
        for (const auto &timer : timers) {
            // Due times are checked against the time after poll, so a timer that came due while
            // ports were served fires in this pass.
            if (!timer->isValid() || timer->mDue > after) continue;
            if (timer->mRepeats) {
                const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timer->mInterval));
                while (timer->mDue <= after) timer->mDue += interval;
            } else {
                // A one-shot timer is invalidated before its action runs and is pruned at the next
                // pass.
                timer->invalidate();
            }
            if (timer->mAction) timer->mAction(*timer);
        }
    }
}
