// Holders of CGL objects: a CFHolder of a context, pixel format or pixel buffer counts with
// the CGL calls, which keep their own counts apart from Core Foundation's.
//
//   CFHolder<CGLContextObj> previous = CFHolder<CGLContextObj>::retain(CGLGetCurrentContext());
#pragma once

#include <CoreFoundation/CFHolder.h>
#include <OpenGL/OpenGL.h>

template <>
struct CFHolderTraits<CGLContextObj> {
    static void retain(CGLContextObj context) { CGLRetainContext(context); }
    static void release(CGLContextObj context) { CGLReleaseContext(context); }
};
template <>
struct CFHolderTraits<CGLPixelFormatObj> {
    static void retain(CGLPixelFormatObj format) { CGLRetainPixelFormat(format); }
    static void release(CGLPixelFormatObj format) { CGLReleasePixelFormat(format); }
};
template <>
struct CFHolderTraits<CGLPBufferObj> {
    static void retain(CGLPBufferObj pbuffer) { CGLRetainPBuffer(pbuffer); }
    static void release(CGLPBufferObj pbuffer) { CGLReleasePBuffer(pbuffer); }
};
