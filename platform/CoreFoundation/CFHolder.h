// One owner of a reference-counted platform object. A holder releases what it holds when it
// goes, so a reference taken is never leaked by an early return or an exception between a
// copy and its release, and a member that owns a reference needs no release in a destructor.
//
// What "retain" and "release" mean is a trait of the held type: anything CFRetain and
// CFRelease take (strings, data, images, colour spaces, contexts, paths, pixel buffers,
// surfaces, display links) uses the default; the CGL objects count on their own and have
// their traits in OpenGL/CGLHolder.h. They are declared here so that a holder of one made
// without that header fails to compile instead of calling CFRelease on it.
//
//   CFHolder<CGImageRef> image = CFHolder<CGImageRef>::adopt(CGBitmapContextCreateImage(c));
//   CFHolder<CVPixelBufferRef> kept = CFHolder<CVPixelBufferRef>::retain(buffer);
//   CFHolder<CGLContextObj> context = CFHolder<CGLContextObj>::retain(CGLGetCurrentContext());
#pragma once

#include <CoreFoundation/CFBase.h>

#include <utility>

template <typename Ref>
struct CFHolderTraits {
    static void retain(Ref ref) { CFRetain(ref); }
    static void release(Ref ref) { CFRelease(ref); }
};

struct _CGLContextObject;
struct _CGLPixelFormatObject;
struct _CGLPBufferObject;
template <>
struct CFHolderTraits<_CGLContextObject *>;
template <>
struct CFHolderTraits<_CGLPixelFormatObject *>;
template <>
struct CFHolderTraits<_CGLPBufferObject *>;

template <typename Ref>
class CFHolder {
public:
    CFHolder() = default;
    CFHolder(std::nullptr_t) {}
    // Takes over a reference the caller owns (from a Create or Copy call).
    static CFHolder adopt(Ref ref) { return CFHolder(ref); }
    // Takes a reference of its own.
    static CFHolder retain(Ref ref) {
        if (ref != nullptr) CFHolderTraits<Ref>::retain(ref);
        return CFHolder(ref);
    }

    CFHolder(const CFHolder &other) : mRef(other.mRef) {
        if (mRef != nullptr) CFHolderTraits<Ref>::retain(mRef);
    }
    CFHolder(CFHolder &&other) noexcept : mRef(std::exchange(other.mRef, nullptr)) {}
    CFHolder &operator=(CFHolder other) noexcept {
        std::swap(mRef, other.mRef);
        return *this;
    }
    ~CFHolder() {
        if (mRef != nullptr) CFHolderTraits<Ref>::release(mRef);
    }

    Ref get() const { return mRef; }
    explicit operator bool() const { return mRef != nullptr; }
    // Hands the reference to the caller, who releases it.
    [[nodiscard]] Ref release() { return std::exchange(mRef, nullptr); }
    void reset() { CFHolder().swap(*this); }
    void swap(CFHolder &other) noexcept { std::swap(mRef, other.mRef); }
    // For a Create call that answers through a pointer: the holder lets go of what it held
    // and adopts what the call writes.
    Ref *put() {
        reset();
        return &mRef;
    }

private:
    explicit CFHolder(Ref ref) : mRef(ref) {}
    Ref mRef = nullptr;
};
