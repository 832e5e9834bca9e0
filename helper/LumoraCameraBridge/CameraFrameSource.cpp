#include "CameraFrameSource.h"

#include "CameraBridgeSay.h"

namespace camerabridge {

bool CameraFrameSource::WaitsForWriter() {
    if (mSource.NewestBeingWritten(mListener) && mWriterWaits < kWriterWaitPeriods) {
        ++mWriterWaits;
        ++mWriterSkips;
        return true;
    }
    mWriterWaits = 0;
    return false;
}

bool CameraFrameSource::Write(Layout layout, uint8_t *out, uint32_t stride, size_t bytes) {
    if (out == nullptr) {
        if (!mSaidNoFrame) Say("a buffer of the camera stream has no memory mapped: the consumer gets an empty buffer");
        mSaidNoFrame = true;
        return false;
    }
    bool written = false;
    auto write = [&](const SourceFrame &frame) {
        written = WriteFrame(layout, frame, out, stride, bytes, VirtualCameraSource::kWidth, VirtualCameraSource::kHeight);
    };
    const VirtualCameraSource::Taken taken = mSource.TakeFrame(mListener, write);
    if (taken == VirtualCameraSource::Taken::None || !written) {
        // No frame can be read: the placeholder, and why, said once until frames come again.
        written = false;
        mSource.TakePlaceholder(write);
        if (!mSaidNoFrame) Say(NoFrameReason() + ": the camera shows its placeholder");
        mSaidNoFrame = true;
    } else if (taken != VirtualCameraSource::Taken::Placeholder && mSaidNoFrame) {
        mSaidNoFrame = false;
        Say("frames are read again");
    }
    return written;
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
