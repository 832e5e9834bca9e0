// What the camera node sends in a period. The rules:
// - Before a picture has been sent since the component was (re)opened (a consumer's new start,
//   Share switched off): the component's frame, its placeholder until an announcement of now
//   reaches it (while Share is off there is none); or a picture read as below.
// - Once a picture has been sent: the newest whole frame the bridge can read, or the last frame
//   it sent again; never the placeholder, never a frame older than the one before. The bridge
//   keeps its own copy of the frame it sent last, so it needs nobody (the component keeps no
//   frame it could be asked for again) to send it again.
// - The newest whole frame: the newest surface announced, read in place (VirtualCameraSource::
//   ReadNewest) when no write met the read, and only when it is newer than the frame sent last.
//   Frames are ordered by the times of the announcements: a surface as announced is the frame of
//   its announcement; a surface written since its announcement (a bridge behind the application
//   finds it drawn into again) holds a frame drawn after that announcement, and after any frame
//   announced before it was read, so a frame is newer than it only when announced after the read.
//   A surface being written (or one a write met while it was read) is no frame: the last one again.
// - A surface the bridge cannot read in place (another size or format, or one it cannot look
//   up) is the component's to convert: its copy is the frame, and its placeholder is none. The
//   component hands out a surface's picture only as announced, with its announcement's time, or
//   its last picture again (however old) with that one's time: once a picture was sent, its
//   frame goes out only when announced after that picture, else the last one again.
// - When no frame can be read before a picture was sent, the component's placeholder, and why,
//   said once until frames come again.
//
// Called on the bridge's one thread.
#pragma once

#include "CameraBridgeFormats.h"
#include "VirtualCameraSource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camerabridge {

class CameraFrameSource {
public:
    CameraFrameSource(VirtualCameraSource &source, const AnnouncementListener &listener)
        : mSource(source), mListener(listener) {}

    // The component was opened afresh: no picture sent since, nothing of before sent again.
    void Restart();
    // Writes the period's frame (kWidth x kHeight) in `layout` into `out` (rows of `stride`,
    // `bytes` in all; null: the buffer has no memory, which is said once). Whether a frame was
    // written.
    bool Write(Layout layout, uint8_t *out, uint32_t stride, size_t bytes);

    // Frames sent again because no newer whole frame could be read.
    uint64_t SentAgain() const { return mSentAgain; }

private:
    // What goes out this period, in mLast: a picture newer than the one sent last, that one
    // again, the placeholder (before a picture was sent), or nothing (not even a placeholder).
    enum class Chosen { Newer, Again, Placeholder, NoFrame };
    Chosen Choose();
    void Keep(const SourceFrame &frame);
    std::string NoFrameReason() const;

    VirtualCameraSource &mSource;
    const AnnouncementListener &mListener;
    std::vector<uint8_t> mLast, mRead;        // kRowBytes x kHeight each, row 0 at the top
    SourceOrder mLastOrder = SourceOrder::ARGB;
    bool mHaveLast = false;                   // mLast holds a picture sent since the component opened
    uint64_t mLastTime = 0;                   // host time: frames announced up to then are no newer than mLast
    uint64_t mSentAgain = 0;
    bool mSaidNoFrame = false;                // a frame could not be read, and that was said
};

}  // namespace camerabridge
