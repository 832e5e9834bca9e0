// The busy counts of the node's buffers (SPA_META_Busy, in the memory each buffer shares with
// every consumer), read as what they are: a consumer's stream counts itself in as it gets a
// buffer and out as it gives it back, and the node's stream counts itself in as it takes a buffer
// to write and out as it sends it. So a count is never below the node's own share: one while the
// node holds the buffer, zero while it does not.
//
// PipeWire 0.3.65's V4L2 wrapper (pw-v4l2) counts itself out of buffers it never took
// (VIDIOC_QBUF gives a buffer back to its stream, which counts it out), as its program queues its
// buffers to start: every buffer once, each time such a program starts, for good, since nobody
// counts them back in (in the bridge's test, -1 on buffers nobody held during and after one run
// of `pw-v4l2 ffmpeg`, -1 or -2 on 12-15 of 16 during a second). A count one below the truth
// makes a buffer a consumer holds look free, so the node wrote buffers consumers held, long after
// the program had gone; two below makes a free buffer look held for good (the stream compares it
// unsigned: a plain source sent no frame at all from then on). A count seen below the node's
// share is raised to it: it is wrong by that much at least, so raising it takes no consumer's
// hold away. On a buffer consumers held as it went wrong, it shows only once they gave it back:
// until then such buffers are held back (in doubt: CameraBufferPolicy.h).
#pragma once

#include <cstdint>

struct pw_buffer;

namespace camerabridge {

// The count, signed (a count taken below zero reads as such); 0 when the buffer has none.
int32_t BusyCount(const pw_buffer *buffer);
// Raises the count to `share` (the node's: 1 while it holds the buffer, else 0) when it is below;
// whether it was.
bool RaiseBusyCount(pw_buffer *buffer, int32_t share);

}  // namespace camerabridge
