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

namespace {

CVFrameRef MakeFrame(const CaptureFormat &format, size_t capacity) {
    const size_t width = size_t(std::max(format.width, 1)), height = size_t(std::max(format.height, 1));
    // Rows only where they fit (a compressed format has none).
    const size_t rowBytes = format.rowBytes > 0 && size_t(format.rowBytes) <= capacity / height ? size_t(format.rowBytes) : 0;
    CVFrameRef frame = nullptr;
    if (CVFrameCreate(width, height, format.type, rowBytes, capacity, &frame) != kCVReturnSuccess) return nullptr;
    CVFrameSetTag(frame, {format.matrix == kQTMatrix_ITU_R_601_4 ? CVYCbCr::Matrix::BT601 : CVYCbCr::Matrix::BT709,
                          CVYCbCr::Range::Video});
    return frame;
}

}  // namespace

OSErr FrameMailbox::Open(const CaptureFormat &format, size_t capacity, uint64_t startHostTime) {
    std::lock_guard guard(mLock);
    mSlot.reset();
    mFill = nullptr;
    mFrames.clear();  // frames still held down the way stay with their holders
    // Three to start with: one filling, one in the slot, one delivered.
    try {
        for (int i = 0; i < 3; ++i) {
            CFHolder<CVFrameRef> frame = CFHolder<CVFrameRef>::adopt(MakeFrame(format, capacity));
            if (!frame) throw std::bad_alloc();
            mFrames.push_back(std::move(frame));
        }
    } catch (const std::bad_alloc &) {
        mFrames.clear();
        mCapacity = 0;
        return memFullErr;
    }
    mFormat = format;
    mCapacity = capacity;
    mStart = startHostTime;
    mLastTaken = 0;
    mFailure = noErr;
    mOpen = true;
    return noErr;
}

void FrameMailbox::Close() {
    CFHolder<CVFrameRef> dropped;
    std::lock_guard guard(mLock);
    mOpen = false;
    mFailure = noErr;
    dropped.swap(mSlot);
}

uint8_t *FrameMailbox::Buffer() {
    if (mFill == nullptr) {
        for (const CFHolder<CVFrameRef> &frame : mFrames)
            if (CVFrameIsExclusive(frame.get())) {
                mFill = frame.get();
                break;
            }
    }
    if (mFill == nullptr && mFrames.size() < kMaximumFrames) {
        CFHolder<CVFrameRef> frame = CFHolder<CVFrameRef>::adopt(MakeFrame(mFormat, mCapacity));
        try {
            if (frame) mFrames.push_back(frame);
            mFill = frame.get();
        } catch (const std::bad_alloc &) {
        }
    }
    return mFill != nullptr ? CVFrameGetBaseAddressOfPlane(mFill, 0) : nullptr;
}

void FrameMailbox::Post(size_t size, int64_t microseconds) {
    if (mFill == nullptr) return;  // nothing was filled
    CVFrameSetBytesUsed(mFill, std::min(size, mCapacity));
    CVFrameSetCaptureTime(mFill, mStart + uint64_t(std::max<int64_t>(microseconds, 0)) * 1000u);
    CVFrameSetID(mFill, CVFrameNextID());
    CFHolder<CVFrameRef> posted = CFHolder<CVFrameRef>::retain(mFill);
    {
        std::lock_guard guard(mLock);
        if (!mOpen || mFailure != noErr) return;  // the frame is filled again next time
        // The frame the slot held, taken or not, is released outside the lock.
        posted.swap(mSlot);
    }
    mFill = nullptr;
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
    CFHolder<CVFrameRef> taken;
    {
        std::lock_guard guard(mLock);
        if (mFailure != noErr) return mFailure;
        if (!mOpen || !mSlot || CVFrameGetID(mSlot.get()) <= mLastTaken) return noErr;
        taken.swap(mSlot);  // never taken twice
    }
    CVFrameRef frame = taken.get();
    mLastTaken = CVFrameGetID(frame);
    const uint64_t time = CVFrameGetCaptureTime(frame);
    return deliver(CapturedFrame{CVFrameGetBaseAddressOfPlane(frame, 0), CVFrameGetBytesUsed(frame),
                                 time > mStart ? int64_t((time - mStart) / 1000u) : 0, mLastTaken, frame});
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
