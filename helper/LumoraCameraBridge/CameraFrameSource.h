// What the camera node sends in a period. The rules:
// - The newest frame the application announced, read by VirtualCameraSource (in place, or the
//   component's frame), or the component's frame again when nothing new came (its last frame,
//   or its placeholder).
// - While the newest surface, which would be read in place, is being written (a bridge behind
//   the application finds it drawn into again), a period goes without a frame rather than with
//   an older one: kWriterWaitPeriods in a row at most (a writer that died holding its lock
//   leaves it written for good).
// - Whenever no frame can be read, the component's placeholder, and why, said once until frames
//   come again.
//
// Called on the bridge's one thread.
#pragma once

#include "CameraBridgeFormats.h"
#include "VirtualCameraSource.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace camerabridge {

class CameraFrameSource {
public:
    static constexpr unsigned kWriterWaitPeriods = 3;

    CameraFrameSource(VirtualCameraSource &source, const AnnouncementListener &listener)
        : mSource(source), mListener(listener) {}

    // Whether this period goes without a frame (the newest surface being written).
    bool WaitsForWriter();
    // Writes the period's frame (kWidth x kHeight) in `layout` into `out` (rows of `stride`,
    // `bytes` in all; null: the buffer has no memory, which is said once). Whether a frame was
    // written.
    bool Write(Layout layout, uint8_t *out, uint32_t stride, size_t bytes);

    uint64_t WriterSkips() const { return mWriterSkips; }

private:
    std::string NoFrameReason() const;

    VirtualCameraSource &mSource;
    const AnnouncementListener &mListener;
    unsigned mWriterWaits = 0;  // periods in a row gone without a frame for a surface being written
    uint64_t mWriterSkips = 0;
    bool mSaidNoFrame = false;  // a frame could not be read, and that was said
};

}  // namespace camerabridge
