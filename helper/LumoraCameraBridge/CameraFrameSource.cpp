#include "CameraFrameSource.h"

#include "CameraBridgeSay.h"

#include <Mach/mach_time.h>

#include <cstring>

namespace camerabridge {

namespace {

constexpr size_t kFrameBytes = size_t(VirtualCameraSource::kRowBytes) * VirtualCameraSource::kHeight;

// The frame's rows, top first, into `to` (kFrameBytes).
void CopyRows(const SourceFrame &frame, uint8_t *to) {
    for (unsigned row = 0; row < VirtualCameraSource::kHeight; ++row)
        std::memcpy(to + size_t(row) * VirtualCameraSource::kRowBytes, frame.top + frame.rowBytes * ptrdiff_t(row),
                    VirtualCameraSource::kRowBytes);
}

}  // namespace

void CameraFrameSource::Restart() {
    mLast.clear();
    mHaveLast = false;
    mLastTime = 0;
}

void CameraFrameSource::Keep(const SourceFrame &frame) {
    mLast.resize(kFrameBytes);
    CopyRows(frame, mLast.data());
    mLastOrder = frame.order;
}

CameraFrameSource::Chosen CameraFrameSource::Choose() {
    using InPlace = VirtualCameraSource::InPlace;
    using Taken = VirtualCameraSource::Taken;
    const uint64_t readAt = mach_absolute_time();
    // The newest surface is read only when its announcement is newer than the frame sent last.
    InPlace read = InPlace::BeingWritten;
    if (!mHaveLast || mListener.NewestSurfaceTime() > mLastTime) {
        mRead.resize(kFrameBytes);
        read = mSource.ReadNewest(mListener, mRead.data());
    }
    if (read == InPlace::AsAnnounced || read == InPlace::WrittenSince) {
        std::swap(mLast, mRead);
        mLastOrder = SourceOrder::BGRA;
        mLastTime = read == InPlace::AsAnnounced ? mListener.NewestSurfaceTime() : readAt;
        mHaveLast = true;
        return Chosen::Newer;
    }
    if (mHaveLast && read != InPlace::None) return Chosen::Again;
    // Nothing to read in place (or nothing sent yet): the component's frame, whose time is its
    // announcement's (the component hands out a surface's picture only as announced). Once a
    // picture was sent it goes out only when announced after that one: the component hands
    // back its last picture when it has no newer one, however old, and its announcements may be
    // older than the bridge's (it reads them only when asked). Its placeholder goes out only
    // while no picture has.
    Taken taken = Taken::None;
    uint64_t time = 0;
    if (mHaveLast) {
        mRead.resize(kFrameBytes);
        SourceOrder order = SourceOrder::ARGB;
        taken = mSource.TakeFrame(
            [&](const SourceFrame &frame) {
                CopyRows(frame, mRead.data());
                order = frame.order;
            },
            &time);
        if (taken != Taken::Component || time <= mLastTime) return Chosen::Again;
        std::swap(mLast, mRead);
        mLastOrder = order;
        mLastTime = time;
        return Chosen::Newer;
    }
    taken = mSource.TakeFrame([&](const SourceFrame &frame) { Keep(frame); }, &time);
    mLastTime = time;
    if (taken == Taken::Component) {
        mHaveLast = true;
        return Chosen::Newer;
    }
    if (taken == Taken::Placeholder) return Chosen::Placeholder;
    // The component gave nothing: its placeholder as it was when it opened.
    if (!mSource.TakePlaceholder([&](const SourceFrame &frame) { Keep(frame); })) mLast.clear();
    return Chosen::NoFrame;
}

bool CameraFrameSource::Write(Layout layout, uint8_t *out, uint32_t stride, size_t bytes) {
    if (out == nullptr) {
        if (!mSaidNoFrame) Say("a buffer of the camera stream has no memory mapped: the consumer gets an empty buffer");
        mSaidNoFrame = true;
        return false;
    }
    const Chosen chosen = Choose();
    if (chosen == Chosen::NoFrame) {
        // No frame can be read: the placeholder, and why, said once until frames come again.
        if (!mSaidNoFrame) Say(NoFrameReason() + ": the camera shows its placeholder");
        mSaidNoFrame = true;
        if (mLast.size() != kFrameBytes) return false;
    } else if (chosen == Chosen::Newer && mSaidNoFrame) {
        mSaidNoFrame = false;
        Say("frames are read again");
    }
    if (chosen == Chosen::Again) ++mSentAgain;
    return WriteFrame(layout, SourceFrame{mLast.data(), ptrdiff_t(VirtualCameraSource::kRowBytes), mLastOrder}, out, stride,
                      bytes, VirtualCameraSource::kWidth, VirtualCameraSource::kHeight);
}

std::string CameraFrameSource::NoFrameReason() const {
    if (const IOSurfaceID unopened = mListener.UnopenedSurface(); unopened != 0) {
        char problem[512];
        const std::string why = IOSurfaceRegistryProblem(problem, sizeof problem)
                                    ? std::string(problem)
                                    : "it is gone, or not this user's";
        return "the frame the application shares cannot be read (surface " + std::to_string(unopened) +
               " cannot be opened: " + why + ")";
    }
    return "the virtual camera component gives no frame";
}

}  // namespace camerabridge
