// The frame record: one picture as it travels from the camera's capture thread to the input
// controller. It carries its planes, pixel format, colour tag (matrix and range, CVYCbCr.h),
// the time it was captured and an id, in one reference-counted object (CFRetain, CFRelease;
// hold it in a CFHolder), so nothing on the way has to carry them beside it.
//
// Life of a frame. Whoever makes a frame fills its pixels and stamps it (SetBytesUsed, SetTag,
// SetCaptureTime, SetID) while it holds the frame's only reference; from the moment it hands
// the frame on, the frame does not change, and the setters refuse (false) while anyone else
// holds it. A maker that wants to reuse its memory takes a frame back only when its own
// reference is the last one (CVFrameIsExclusive), so a holder further down the way never sees
// the pixels change under it.
//
// Ids. CVFrameNextID hands out ids process-wide, increasing, never 0 and never twice, so a new
// picture can always be told from one seen before. A frame derived from another without a
// change of picture source (a camera frame passed through the picture controls' table) keeps
// the source's id, time and tag.
//
// Wrappers. A pixel buffer made by CVPixelBufferCreateWithFrame shows the frame's memory
// (no copy), keeps the frame alive and carries its matrix as the kCVImageBufferYCbCrMatrixKey
// attachment; CVPixelBufferGetFrame gives the frame back, so an image made over that buffer
// leads to the frame's id and time.
#pragma once

#include <cstddef>
#include <cstdint>

#include <CoreFoundation/CFBase.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <CoreVideo/CVReturn.h>
#include <CoreVideo/CVYCbCr.h>

typedef struct __CVFrame *CVFrameRef;

CFTypeID CVFrameGetTypeID(void);

// A frame of `width` x `height` pixels of `pixelFormat` in memory of its own: `dataSize`
// bytes, zero filled, rows `bytesPerRow` apart (0 for a compressed format such as 'jpeg',
// whose bytes are not rows). The packed formats have one plane. Untagged (BT.709 video range),
// id 0, time 0, all bytes used. kCVReturnInvalidArgument for a null result, kCVReturnInvalidSize
// for no bytes, a side of 0, more than 1 GiB or rows that do not fit; kCVReturnAllocationFailed.
CVReturn CVFrameCreate(size_t width, size_t height, OSType pixelFormat, size_t bytesPerRow, size_t dataSize,
                       CVFrameRef *frameOut);

size_t CVFrameGetWidth(CVFrameRef frame);
size_t CVFrameGetHeight(CVFrameRef frame);
OSType CVFrameGetPixelFormatType(CVFrameRef frame);
size_t CVFrameGetPlaneCount(CVFrameRef frame);
// Plane `plane`'s first byte and row distance (null and 0 past the last plane).
uint8_t *CVFrameGetBaseAddressOfPlane(CVFrameRef frame, size_t plane);
size_t CVFrameGetBytesPerRowOfPlane(CVFrameRef frame, size_t plane);
// The memory's size, and how much of it the picture fills (a compressed frame's length).
size_t CVFrameGetDataSize(CVFrameRef frame);
size_t CVFrameGetBytesUsed(CVFrameRef frame);
CVYCbCr::Tag CVFrameGetTag(CVFrameRef frame);
// Host time (mach_absolute_time, nanoseconds on the monotonic clock) of the capture.
uint64_t CVFrameGetCaptureTime(CVFrameRef frame);
uint64_t CVFrameGetID(CVFrameRef frame);

// The stamps; false (nothing changed) when the caller's reference is not the only one. The
// bytes used are limited to the data size.
bool CVFrameSetBytesUsed(CVFrameRef frame, size_t bytesUsed);
bool CVFrameSetTag(CVFrameRef frame, CVYCbCr::Tag tag);
bool CVFrameSetCaptureTime(CVFrameRef frame, uint64_t hostTime);
bool CVFrameSetID(CVFrameRef frame, uint64_t id);
// Id, time and tag of `source`, for a frame made from it (see the top of the file).
bool CVFrameSetStampsOf(CVFrameRef frame, CVFrameRef source);

// The caller's reference is the only one: nobody else can read the frame, so it may be
// written again (what the holders that let go of it read happened before).
bool CVFrameIsExclusive(CVFrameRef frame);

// A new id (any thread).
uint64_t CVFrameNextID(void);

// A pixel buffer over the frame's pixels (no copy) that keeps the frame alive and carries its
// matrix; the frame must be '2vuy', 32ARGB or 'BGRA' with rows. kCVReturnInvalidArgument for
// a null frame or result, kCVReturnInvalidPixelFormat, kCVReturnInvalidSize.
CVReturn CVPixelBufferCreateWithFrame(CFAllocatorRef allocator, CVFrameRef frame, CFDictionaryRef pixelBufferAttributes,
                                      CVPixelBufferRef *pixelBufferOut);
// The frame a pixel buffer shows (not retained; valid while the buffer lives), or null.
CVFrameRef CVPixelBufferGetFrame(CVPixelBufferRef pixelBuffer);
