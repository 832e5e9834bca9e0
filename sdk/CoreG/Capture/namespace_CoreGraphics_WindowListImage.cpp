/*
 * Builds the one-window array that CGWindowListCreateImageFromArray expects and asks it for an
 * opaque image of that window.
 */
#include <CoreFoundation/CFHolder.h>
#include <CoreG/Capture/namespace_CoreGraphics_WindowListImage.h>

namespace CoreGraphics {

CGImageRef CreateWindowListImage(CGWindowID windowID) {
    // The window id is stored as the pointer value itself, and the array has no callbacks, so
    // nothing is retained for it.
    const void *windows[1] = {reinterpret_cast<const void *>(static_cast<uintptr_t>(windowID))};
    const auto windowArray = CFHolder<CFArrayRef>::adopt(CFArrayCreate(nullptr, windows, 1, nullptr));
    if (!windowArray) return nullptr;
    return CGWindowListCreateImageFromArray(CGRectNull, windowArray.get(), kCGWindowImageShouldBeOpaque);
}

}  // namespace CoreGraphics
