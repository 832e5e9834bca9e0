// One owner of a reference-counted platform object (anything CFRetain and CFRelease take:
// strings, data, images, pixel buffers, surfaces, contexts). A holder releases what it holds
// when it goes, so a reference taken on the frame's way is never leaked by an early return
// or an exception between a copy and its release.
//
//   CFHolder<CGImageRef> image = CFHolder<CGImageRef>::adopt(CGBitmapContextCreateImage(c));
//   CFHolder<CVPixelBufferRef> kept = CFHolder<CVPixelBufferRef>::retain(buffer);
#pragma once

#include <CoreFoundation/CFBase.h>

#include <utility>

template <typename Ref>
class CFHolder {
public:
    CFHolder() = default;
    // Takes over a reference the caller owns (from a Create or Copy call).
    static CFHolder adopt(Ref ref) { return CFHolder(ref); }
    // Takes a reference of its own.
    static CFHolder retain(Ref ref) {
        if (ref != nullptr) CFRetain(ref);
        return CFHolder(ref);
    }

    CFHolder(const CFHolder &other) : mRef(other.mRef) {
        if (mRef != nullptr) CFRetain(mRef);
    }
    CFHolder(CFHolder &&other) noexcept : mRef(std::exchange(other.mRef, nullptr)) {}
    CFHolder &operator=(CFHolder other) noexcept {
        std::swap(mRef, other.mRef);
        return *this;
    }
    ~CFHolder() {
        if (mRef != nullptr) CFRelease(mRef);
    }

    Ref get() const { return mRef; }
    explicit operator bool() const { return mRef != nullptr; }
    // Hands the reference to the caller, who releases it.
    [[nodiscard]] Ref release() { return std::exchange(mRef, nullptr); }
    void reset() { CFHolder().swap(*this); }
    void swap(CFHolder &other) noexcept { std::swap(mRef, other.mRef); }

private:
    explicit CFHolder(Ref ref) : mRef(ref) {}
    Ref mRef = nullptr;
};
