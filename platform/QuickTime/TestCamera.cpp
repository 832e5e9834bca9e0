// The test camera: a pattern (TestCamera.h) drawn as '2vuy' frames at the frame rate asked
// for, on a capture thread that waits on the steady clock for each frame's due time.
#include <QuickTime/TestCamera.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "CaptureDevices.h"
#include "CaptureThread.h"

namespace lumora::qt {

const char kTestCameraName[] = "Lumora Test Camera";
const char kTestCameraInputName[] = "Test Pattern";

namespace {

constinit std::atomic<bool> gUnplugged{false};

constexpr int kMaximumSide = 8192;
constexpr double kDefaultRate = 30.0;

struct YCbCr {
    uint8_t y, cb, cr;
};

// Full-intensity bars, BT.601 video range.
constexpr YCbCr kBars[8] = {
    {235, 128, 128},  // white
    {210, 16, 146},   // yellow
    {170, 166, 16},   // cyan
    {145, 54, 34},    // green
    {106, 202, 222},  // magenta
    {81, 90, 240},    // red
    {41, 240, 110},   // blue
    {16, 128, 128},   // black
};

// The luma of column x in the frame-number rows.
uint8_t CodeLuma(uint32_t frameNumber, int x, int width) {
    if (x >= width) return 16;  // the padding pixel of an odd width
    const int cell = int(int64_t(x) * 32 / width);
    return (frameNumber >> (31 - cell)) & 1u ? 235 : 16;
}

class TestCameraSource final : public MailboxCaptureSource {
public:
    ~TestCameraSource() override { Stop(); }

    OSErr Configure(int input, int width, int height, double rate, CaptureFormat &format) override {
        Stop();
        if (TestCameraUnplugged()) return noDeviceForChannel;
        if (input != 0 || width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide || !(rate >= 0.0))
            return deviceCantMeetRequest;
        mFormat.type = k2vuyPixelFormat;
        mFormat.width = width;
        mFormat.height = height;
        mFormat.rowBytes = int64_t((width + 1) / 2) * 4;
        mFormat.frameBytes = mFormat.rowBytes * height;
        mFormat.matrix = kQTMatrix_ITU_R_601_4;  // the bars are BT.601
        mRate = rate > 0.0 ? rate : kDefaultRate;
        format = mFormat;
        return noErr;
    }

    OSErr Start() override {
        Stop();
        if (TestCameraUnplugged()) return noDeviceForChannel;
        if (mFormat.frameBytes == 0) return deviceCantMeetRequest;
        mStart = Clock::now();
        // The steady clock is the monotonic clock, the host time's.
        const auto start = std::chrono::duration_cast<std::chrono::nanoseconds>(mStart.time_since_epoch()).count();
        if (const OSErr err = mMailbox.Open(mFormat, size_t(mFormat.frameBytes), uint64_t(start)); err != noErr)
            return err;
        mStopping = false;
        try {
            mThread = std::thread(&TestCameraSource::Run, this);
        } catch (const std::system_error &) {
            mMailbox.Close();
            return memFullErr;
        }
        return noErr;
    }

    OSErr TakeFrames(const std::function<OSErr(const CapturedFrame &)> &deliver) override {
        // Pulled out: nothing more, at once (the capture thread notices at its next frame).
        if (TestCameraUnplugged()) return noDeviceForChannel;
        return MailboxCaptureSource::TakeFrames(deliver);
    }

    void Stop() override {
        if (mThread.joinable()) {
            {
                std::lock_guard guard(mWakeLock);
                mStopping = true;
            }
            mWake.notify_all();
            mThread.join();
        }
        mMailbox.Close();
    }

    // Brightness, contrast and saturation are kept, and the saturation colours the bars
    // (the capture thread reads it for each frame); the test camera has no gamma control, as
    // many cameras have none.
    bool GetControl(CaptureControl control, double &value) override {
        if (control == CaptureControl::Gamma) return false;
        value = mControls[size_t(control)].load(std::memory_order_relaxed);
        return true;
    }
    bool SetControl(CaptureControl control, double value) override {
        if (control == CaptureControl::Gamma || !std::isfinite(value)) return false;
        mControls[size_t(control)].store(std::clamp(value, 0.0, 1.0), std::memory_order_relaxed);
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;

    // The capture thread: sleeps until the next frame is due, draws the newest frame that
    // is due then (a late wake skips the frames it missed, as a camera drops them) and posts
    // it. Only the mailbox and mStopping are shared with the other threads; the format, rate
    // and start time are set before the thread starts.
    void Run() {
        int64_t next = 0;  // the number of the next frame to draw
        std::unique_lock lock(mWakeLock);
        for (;;) {
            const auto due = mStart + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(double(next) / mRate));
            if (mWake.wait_until(lock, due, [this] { return mStopping; })) return;
            lock.unlock();
            if (TestCameraUnplugged()) {
                mMailbox.Fail(noDeviceForChannel);
                return;
            }
            const double elapsed = std::chrono::duration<double>(Clock::now() - mStart).count();
            const int64_t frame = std::max(next, int64_t(std::floor(elapsed * mRate)));
            if (uint8_t *pixels = mMailbox.Buffer()) {
                DrawTestPattern(pixels, mFormat.width, mFormat.height, mFormat.rowBytes, uint32_t(frame),
                                mControls[size_t(CaptureControl::Saturation)].load(std::memory_order_relaxed));
                mMailbox.Post(size_t(mFormat.frameBytes), int64_t(std::llround(double(frame) * 1e6 / mRate)));
            }
            next = frame + 1;
            lock.lock();
        }
    }

    std::atomic<double> mControls[4] = {0.5, 0.5, 0.5, 0.5};
    CaptureFormat mFormat;
    double mRate = kDefaultRate;
    Clock::time_point mStart;
    std::thread mThread;
    std::mutex mWakeLock;
    std::condition_variable mWake;
    bool mStopping = false;  // under mWakeLock
};

}  // namespace

bool TestCameraUnplugged() { return gUnplugged.load(std::memory_order_acquire); }

void DrawTestPattern(uint8_t *pixels, int width, int height, int64_t rowBytes, uint32_t frameNumber, double saturation) {
    // The bars' chroma about 128, scaled by the saturation, for each bar once.
    const double gain = 2.0 * (std::isfinite(saturation) ? std::clamp(saturation, 0.0, 1.0) : 0.5);
    const auto scaled = [gain](uint8_t c) { return uint8_t(std::clamp(std::lround(128.0 + (c - 128.0) * gain), 16L, 240L)); };
    YCbCr bars[8];
    for (int i = 0; i < 8; ++i) bars[i] = {kBars[i].y, scaled(kBars[i].cb), scaled(kBars[i].cr)};
    const int pairs = (width + 1) / 2;
    const int codeRows = height / 8 > 1 ? height / 8 : 1;
    constexpr int kPeriod = 8 * kTestCameraBarWidth;
    const int shift = int((int64_t(frameNumber) * 4) % kPeriod);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = pixels + int64_t(y) * rowBytes;
        for (int p = 0; p < pairs; ++p) {
            const int x = 2 * p;
            uint8_t *q = row + p * 4;
            if (y < codeRows) {
                q[0] = q[2] = 128;
                q[1] = CodeLuma(frameNumber, x, width);
                q[3] = CodeLuma(frameNumber, x + 1, width);
            } else {
                const int position = ((x - shift) % kPeriod + kPeriod) % kPeriod;
                const YCbCr &c = bars[position / kTestCameraBarWidth];
                q[0] = c.cb;
                q[1] = c.y;
                q[2] = c.cr;
                q[3] = c.y;
            }
        }
    }
}

std::unique_ptr<CaptureSource> OpenTestCamera(OSErr &err) {
    if (TestCameraUnplugged()) {
        err = noDeviceForChannel;
        return nullptr;
    }
    err = noErr;
    return std::make_unique<TestCameraSource>();
}

}  // namespace lumora::qt

void LumoraTestCameraSetUnplugged(Boolean unplugged) {
    lumora::qt::gUnplugged.store(unplugged != 0, std::memory_order_release);
}
