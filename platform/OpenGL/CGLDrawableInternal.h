// Internal to the OpenGL layer: what the context code asks of the drawables other than
// windows (pixel buffers and offscreen memory, CGLPBuffer.cpp).
#pragma once

#include <OpenGL/OpenGL.h>

#include <EGL/egl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace cgl {

// The share group of a context: a number given to a context made without a share context
// and inherited by every context made sharing with it.
uint64_t ShareGroupOf(CGLContextObj context);

// Called with `egl` (the primary or a shadow of `context`) just made current on the calling
// thread: binds the attached drawable's framebuffer object when this EGL context has not
// seen the latest attachment. Does nothing quickly when no context has a drawable attached.
void BindAttachedDrawable(CGLContextObj context, EGLContext egl);

// Called by CGLFlushDrawable for a context current on the calling thread without a window:
// copies the drawn pixels into attached offscreen memory.
void FlushAttachedDrawable(CGLContextObj context);

// Called when a context is destroyed, before its EGL contexts: forgets its attachment.
void ForgetAttachedDrawable(CGLContextObj context);

// An EGL context of a share group made for the layer's own work on a thread that may have no
// context of the group (deleting a pixel buffer's objects, reading a surface texture back),
// which also keeps the group alive while someone holds it. One per group, shared by all its
// holders (llvmpipe keeps some 2.7 MB per context); made current by one thread at a time.
class GroupKeeper {
public:
    explicit GroupKeeper(EGLContext context) : mContext(context) {}
    ~GroupKeeper();
    GroupKeeper(const GroupKeeper &) = delete;
    GroupKeeper &operator=(const GroupKeeper &) = delete;

    // The keeper of `group`, made (sharing with the calling thread's current EGL context,
    // which must be of the group) when none lives; null when it cannot be made.
    static std::shared_ptr<GroupKeeper> ForGroup(uint64_t group);

    // Runs `work` with the keeper current on this thread; the thread's own EGL binding is put
    // back after. False (nothing run) when it cannot be made current or the process exits.
    bool Run(const std::function<void()> &work);

private:
    EGLContext mContext;
    std::mutex mInUse;
};

}  // namespace cgl
