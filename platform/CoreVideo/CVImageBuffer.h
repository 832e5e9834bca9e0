// What every image buffer (pixel buffer, OpenGL texture) answers.
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <CoreVideo/CVPixelBuffer.h>

// The image's size in pixels; CGSizeZero for anything else.
CGSize CVImageBufferGetEncodedSize(CVImageBufferRef imageBuffer);

// Attachments: values a buffer carries beside its pixels (only pixel buffers carry them).
typedef uint32_t CVAttachmentMode;
enum : CVAttachmentMode {
    kCVAttachmentMode_ShouldNotPropagate = 0,
    kCVAttachmentMode_ShouldPropagate = 1,
};
// The value under `key` (not retained; valid while the buffer holds it), or null. `mode`,
// when given, receives the mode it was set with.
CFTypeRef CVBufferGetAttachment(CVBufferRef buffer, CFStringRef key, CVAttachmentMode *mode);
// Retains `value` under `key`, replacing what was there; a null value removes the key.
void CVBufferSetAttachment(CVBufferRef buffer, CFStringRef key, CFTypeRef value, CVAttachmentMode mode);

// The Y'CbCr matrix of the pixels (CVYCbCr.h): one of the two values below. A buffer without
// it is BT.709.
extern const CFStringRef kCVImageBufferYCbCrMatrixKey;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_709_2;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_601_4;
