// The one-slot mailbox between a capture thread and its taker, and the capture thread that
// waits on a device's descriptor (CaptureThread.h).
#include "CaptureThread.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumora::qt {

// --- FrameMailbox ---

OSErr FrameMailbox::Open(size_t capacity) {
    std::lock_guard guard(mLock);
    try {
        for (Frame *frame : {&mSlot, &mFill, &mTaken}) {
            frame->bytes.resize(capacity);
            frame->bytes.shrink_to_fit();
            frame->size = 0;
            frame->id = 0;
        }
    } catch (const std::bad_alloc &) {
        for (Frame *frame : {&mSlot, &mFill, &mTaken}) frame->bytes = {};
        mCapacity = 0;
        return memFullErr;
    }
    mCapacity = capacity;
    mNextId = 1;
    mLastTaken = 0;
    mFailure = noErr;
    mOpen = true;
    return noErr;
}

void FrameMailbox::Close() {
    std::lock_guard guard(mLock);
    mOpen = false;
    mFailure = noErr;
    mSlot.id = 0;
}

void FrameMailbox::Post(size_t size, int64_t microseconds) {
    mFill.size = std::min(size, mCapacity);
    mFill.microseconds = microseconds;
    mFill.id = mNextId++;
    {
        std::lock_guard guard(mLock);
        if (!mOpen || mFailure != noErr) return;
        // The slot's frame, taken or not, becomes the buffer to fill next.
        std::swap(mFill, mSlot);
    }
    if (mNotify) mNotify();
}

void FrameMailbox::Fail(OSErr err) {
    {
        std::lock_guard guard(mLock);
        if (!mOpen || mFailure != noErr) return;
        mFailure = err;  // Take answers it first: a frame waiting is never delivered
    }
    if (mNotify) mNotify();
}

OSErr FrameMailbox::Take(const std::function<OSErr(const CapturedFrame &)> &deliver) {
    {
        std::lock_guard guard(mLock);
        if (mFailure != noErr) return mFailure;
        if (!mOpen || mSlot.id <= mLastTaken) return noErr;
        // The taker's old buffer goes into the slot with its old id, so it is never taken
        // twice.
        std::swap(mSlot, mTaken);
    }
    mLastTaken = mTaken.id;
    return deliver(CapturedFrame{mTaken.bytes.data(), mTaken.size, mTaken.microseconds, mTaken.id});
}

void FrameMailbox::SetNotifier(std::function<void()> notify) {
    std::lock_guard guard(mLock);
    if (!mOpen) mNotify = std::move(notify);
}

// --- DescriptorCaptureThread ---

OSErr DescriptorCaptureThread::Start(int fd, FrameMailbox &mailbox, Reader read) {
    Stop();
    mWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWake < 0) return errno == ENOMEM ? OSErr(memFullErr) : OSErr(ioErr);
    try {
        mThread = std::thread(&DescriptorCaptureThread::Run, fd, mWake, std::ref(mailbox), std::move(read));
    } catch (const std::system_error &) {
        close(mWake);
        mWake = -1;
        return memFullErr;
    }
    return noErr;
}

void DescriptorCaptureThread::Stop() {
    if (mThread.joinable()) {
        const uint64_t one = 1;
        ssize_t written;
        do written = write(mWake, &one, sizeof one);
        while (written < 0 && errno == EINTR);
        mThread.join();
    }
    if (mWake >= 0) close(mWake);
    mWake = -1;
}

void DescriptorCaptureThread::Run(int fd, int wake, FrameMailbox &mailbox, const Reader &read) {
    constexpr short kGone = POLLERR | POLLHUP | POLLNVAL;
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            mailbox.Fail(ioErr);
            return;
        }
        if (waits[1].revents != 0) return;  // Stop
        if (waits[0].revents == 0) continue;
        bool ready = false;
        const OSErr err = read(ready);
        if (err != noErr) {
            mailbox.Fail(err);
            return;
        }
        // A camera that was pulled out may still say "not ready" when asked for a frame;
        // its descriptor then reports an error or a hang-up.
        if (!ready && (waits[0].revents & kGone) != 0) {
            mailbox.Fail(noDeviceForChannel);
            return;
        }
    }
}

}  // namespace lumora::qt
