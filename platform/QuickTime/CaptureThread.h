// Inside the QuickTime layer: how a capture device's own thread hands its frames to the
// thread that takes them (SGIdle's caller, or a QTKit session's thread).
//
// The capture thread keeps only the newest frame, in a one-slot mailbox: a frame that was
// not taken before the next one arrived is dropped, as a camera drops frames nobody reads.
// Frames are frame records (CoreVideo/CVFrame.h): the capture thread fills one that nobody
// else holds, stamps it (id, capture time, tag) and puts it in the slot under the lock; the
// taker moves it out of the slot under the lock and delivers it without. A taker that keeps
// the record (a retain) keeps its pixels: the capture thread never writes a frame someone
// else still holds, it fills another one. So neither side copies or waits for the other's
// work, and the lock is held only for a swap.
#pragma once

#include <CoreFoundation/CFHolder.h>
#include <CoreVideo/CVFrame.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CaptureDevices.h"

namespace lumora::qt {

class FrameMailbox {
public:
    // How many frames the capture thread makes at most: beyond that many held down the way,
    // a frame is dropped rather than written into one of them.
    static constexpr size_t kMaximumFrames = 8;

    // Before the capture thread starts: frames of the format (tagged with its matrix) in
    // memory of capacity bytes, capture times counted from startHostTime (mach_absolute_time),
    // no failure, and frames are accepted. memFullErr when the memory cannot be had.
    OSErr Open(const CaptureFormat &format, size_t capacity, uint64_t startHostTime);
    // After the capture thread has ended: a frame not taken yet is dropped, and Take
    // delivers nothing (and reports no failure) until the next Open.
    void Close();

    // The capture thread's side. Buffer is the memory of Capacity() bytes of the frame to
    // fill next, one nobody else holds; null when none can be had (kMaximumFrames held down
    // the way, or no memory): that frame is dropped.
    uint8_t *Buffer();
    size_t Capacity() const { return mCapacity; }
    // The buffer holds a frame of size bytes (at most Capacity()) captured at microseconds
    // after the start: it gets the next id (CVFrameNextID) and replaces the frame in the slot.
    void Post(size_t size, int64_t microseconds);
    // The device is gone or failed: from now Take answers err and delivers nothing.
    void Fail(OSErr err);

    // The taker's side: hands the slot's frame to deliver when it is newer than the last
    // one taken and answers deliver's status; answers noErr at once when there is none, and
    // the failure when the capture thread reported one. A frame is taken once, whatever
    // deliver answers.
    OSErr Take(const std::function<OSErr(const CapturedFrame &)> &deliver);

    // Called on the capture thread after each Post and Fail, outside the lock, to wake a
    // taker. It must not take frames or stop the source. Only while the mailbox is closed;
    // ignored while it is open.
    void SetNotifier(std::function<void()> notify);

private:
    std::mutex mLock;
    CFHolder<CVFrameRef> mSlot;  // under mLock
    OSErr mFailure = noErr;      // under mLock
    bool mOpen = false;          // under mLock
    // The capture thread's (set up while none runs): the frames it made, and the one it fills.
    std::vector<CFHolder<CVFrameRef>> mFrames;
    CVFrameRef mFill = nullptr;  // one of mFrames
    uint64_t mLastTaken = 0;     // the taker's
    CaptureFormat mFormat;       // set while no capture thread runs
    size_t mCapacity = 0;        // set while no capture thread runs
    uint64_t mStart = 0;         // set while no capture thread runs
    std::function<void()> mNotify;  // set while no capture thread runs
};

// A capture source whose frames come from its own thread through a mailbox.
class MailboxCaptureSource : public CaptureSource {
public:
    OSErr TakeFrames(const std::function<OSErr(const CapturedFrame &)> &deliver) override {
        return mMailbox.Take(deliver);
    }
    void SetFrameNotifier(std::function<void()> notify) override { mMailbox.SetNotifier(std::move(notify)); }

protected:
    FrameMailbox mMailbox;
};

// A capture thread that sleeps in poll() on a device's descriptor and on an eventfd that
// Stop signals: it neither spins nor sleeps by the clock, and it ends as soon as it is
// told to.
class DescriptorCaptureThread {
public:
    // Called on the thread each time the descriptor is ready or reports a condition: reads
    // what the device has, posting any frame to the mailbox. Answers noErr with ready saying
    // whether the device had anything (a frame, or a damaged one that was thrown away), or
    // the error that ends the capture. A descriptor that reports an error or a hang-up and
    // has nothing to read is a device that is gone (noDeviceForChannel).
    using Reader = std::function<OSErr(bool &ready)>;

    DescriptorCaptureThread() = default;
    DescriptorCaptureThread(const DescriptorCaptureThread &) = delete;
    DescriptorCaptureThread &operator=(const DescriptorCaptureThread &) = delete;
    ~DescriptorCaptureThread() { Stop(); }

    // Starts the thread on fd (which must stay open until Stop returns); the thread posts
    // to mailbox, which must be open. An error when no thread can be made.
    OSErr Start(int fd, FrameMailbox &mailbox, Reader read);
    // Wakes the thread and waits for it to end. Harmless when it is not running.
    void Stop();

private:
    static void Run(int fd, int wake, FrameMailbox &mailbox, const Reader &read);

    std::thread mThread;
    int mWake = -1;  // eventfd
};

}  // namespace lumora::qt
