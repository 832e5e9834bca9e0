// The frame record (CVFrame.h).
#include <CoreVideo/CVFrame.h>

#include <CoreFoundation/CFRuntime.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Also keeps the rounded-up allocation size in CVFrameCreate far from overflow.
constexpr size_t kMaxDataSize = size_t(1) << 30;
// aligned_alloc needs a size that is a multiple of this, hence the rounding in CVFrameCreate.
constexpr size_t kAlignment = 64;

}  // namespace

// The object behind CVFrameRef. It owns base and frees it with std::free, to match aligned_alloc.
struct __CVFrame final : cf::Object {
    __CVFrame() : cf::Object(CVFrameGetTypeID()) {}
    ~__CVFrame() override { std::free(base); }

    size_t width = 0;
    size_t height = 0;
    OSType format = 0;
    size_t bytesPerRow = 0;
    uint8_t *base = nullptr;
    size_t dataSize = 0;
    // Never above dataSize: it is set to dataSize on creation and clamped by CVFrameSetBytesUsed.
    size_t bytesUsed = 0;
    CVYCbCr::Tag tag = CVYCbCr::kUntagged;
    uint64_t captureTime = 0;
    uint64_t id = 0;
};

namespace {

// Getters treat a null result here as not a frame and return zero values.
__CVFrame *FrameOf(CVFrameRef frame) { return cf::As<__CVFrame>(frame, CVFrameGetTypeID()); }

// A frame the caller may stamp: its reference is the only one.
__CVFrame *WritableFrameOf(CVFrameRef frame) {
    __CVFrame *f = FrameOf(frame);
    // Every setter goes through here, so each one refuses while another reference exists.
    return f != nullptr && CVFrameIsExclusive(frame) ? f : nullptr;
}

}  // namespace

CFTypeID CVFrameGetTypeID(void) {
    // Registered once, on the first call; initialisation of a static local is thread-safe.
    static const CFTypeID type = cf::RegisterType("CVFrame");
    return type;
}

CVReturn CVFrameCreate(size_t width, size_t height, OSType pixelFormat, size_t bytesPerRow, size_t dataSize,
                       CVFrameRef *frameOut) {
    if (frameOut == nullptr) return kCVReturnInvalidArgument;
    *frameOut = nullptr;
    // A dataSize of 0 or of 2^30 + 1 fails before anything is allocated.
    if (width == 0 || height == 0 || dataSize == 0 || dataSize > kMaxDataSize) return kCVReturnInvalidSize;
    // Divides instead of multiplying, so no product can overflow. For 1080 rows of 3840 bytes,
    // dataSize 4,147,200 gives 3840 and passes, while 4,147,199 gives 3839 and fails. A
    // bytesPerRow of 0 skips the check.
    if (bytesPerRow != 0 && bytesPerRow > dataSize / height) return kCVReturnInvalidSize;
    // Rounds up to a multiple of 64: a dataSize of 100 allocates 128 bytes.
    void *memory = std::aligned_alloc(kAlignment, (dataSize + kAlignment - 1) / kAlignment * kAlignment);
    if (memory == nullptr) return kCVReturnAllocationFailed;
    // Only dataSize bytes are zeroed; the padding up to the rounded size is left as allocated.
    std::memset(memory, 0, dataSize);
    auto *frame = new __CVFrame;
    frame->width = width;
    frame->height = height;
    frame->format = pixelFormat;
    frame->bytesPerRow = bytesPerRow;
    frame->base = static_cast<uint8_t *>(memory);
    frame->dataSize = dataSize;
    frame->bytesUsed = dataSize;
    *frameOut = frame;
    return kCVReturnSuccess;
}

size_t CVFrameGetWidth(CVFrameRef frame) {
    const __CVFrame *f = FrameOf(frame);
    return f ? f->width : 0;
}

size_t CVFrameGetHeight(CVFrameRef frame) {
    const __CVFrame *f = FrameOf(frame);
    return f ? f->height : 0;
}

OSType CVFrameGetPixelFormatType(CVFrameRef frame) {
    const __CVFrame *f = FrameOf(frame);
    return f ? f->format : 0;
}

// One plane for any frame, whatever its format.
size_t CVFrameGetPlaneCount(CVFrameRef frame) { return FrameOf(frame) != nullptr ? 1 : 0; }

uint8_t *CVFrameGetBaseAddressOfPlane(CVFrameRef frame, size_t plane) {
    const __CVFrame *f = FrameOf(frame);
    return f != nullptr && plane == 0 ? f->base : nullptr;
}

size_t CVFrameGetBytesPerRowOfPlane(CVFrameRef frame, size_t plane) {
    const __CVFrame *f = FrameOf(frame);
    return f != nullptr && plane == 0 ? f->bytesPerRow : 0;
}

size_t CVFrameGetDataSize(CVFrameRef frame) {
    const __CVFrame *f = FrameOf(frame);
    return f ? f->dataSize : 0;
}

size_t CVFrameGetBytesUsed(CVFrameRef frame) {
    const __CVFrame *f = FrameOf(frame);
    return f ? f->bytesUsed : 0;
}

CVYCbCr::Tag CVFrameGetTag(CVFrameRef frame) {
    const __CVFrame *f = FrameOf(frame);
    return f ? f->tag : CVYCbCr::kUntagged;
}

uint64_t CVFrameGetCaptureTime(CVFrameRef frame) {
    const __CVFrame *f = FrameOf(frame);
    return f ? f->captureTime : 0;
}

uint64_t CVFrameGetID(CVFrameRef frame) {
    const __CVFrame *f = FrameOf(frame);
    return f ? f->id : 0;
}

bool CVFrameSetBytesUsed(CVFrameRef frame, size_t bytesUsed) {
    __CVFrame *f = WritableFrameOf(frame);
    if (f == nullptr) return false;
    // Clamped: asking for 5000 bytes of a 4096-byte frame stores 4096.
    f->bytesUsed = bytesUsed < f->dataSize ? bytesUsed : f->dataSize;
    return true;
}

bool CVFrameSetTag(CVFrameRef frame, CVYCbCr::Tag tag) {
    __CVFrame *f = WritableFrameOf(frame);
    if (f == nullptr) return false;
    f->tag = tag;
    return true;
}

bool CVFrameSetCaptureTime(CVFrameRef frame, uint64_t hostTime) {
    __CVFrame *f = WritableFrameOf(frame);
    if (f == nullptr) return false;
    f->captureTime = hostTime;
    return true;
}

bool CVFrameSetID(CVFrameRef frame, uint64_t id) {
    __CVFrame *f = WritableFrameOf(frame);
    if (f == nullptr) return false;
    f->id = id;
    return true;
}

bool CVFrameSetStampsOf(CVFrameRef frame, CVFrameRef source) {
    __CVFrame *f = WritableFrameOf(frame);
    // The source is only read, so it needs no exclusivity.
    const __CVFrame *s = FrameOf(source);
    if (f == nullptr || s == nullptr) return false;
    f->id = s->id;
    f->captureTime = s->captureTime;
    f->tag = s->tag;
    return true;
}

bool CVFrameIsExclusive(CVFrameRef frame) {
    // Judged by the retain count alone, so a second retain by the same caller also makes this
    // false.
    if (FrameOf(frame) == nullptr || CFGetRetainCount(frame) != 1) return false;
    // The last other holder's release (acquire-release) happened before this point: its
    // reads of the pixels are over before the caller writes them.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

uint64_t CVFrameNextID(void) {
    constinit static std::atomic<uint64_t> sLast{0};
    // Adds 1 to the value before the increment, so the first id is 1 and 0 remains the id of a
    // newly created frame.
    return sLast.fetch_add(1, std::memory_order_relaxed) + 1;
}
