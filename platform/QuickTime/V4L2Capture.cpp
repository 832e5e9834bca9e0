// V4L2 cameras: listed from /dev/video* with plain ioctls, captured through libv4l2 with
// memory-mapped streaming (libv4l2 converts formats the camera does not have natively).
// While streaming, a capture thread sleeps in poll() on the device, copies each frame it
// dequeues into the mailbox and queues the buffer again at once, so the driver always has
// buffers to fill however seldom frames are taken.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <libv4l2.h>
#include <linux/videodev2.h>

#include "CaptureDevices.h"
#include "CaptureThread.h"
#include "V4L2Capture.h"

namespace lumora::qt {
namespace {

// The count asked of VIDIOC_REQBUFS. The driver may grant another count, and Start gives up when
// it grants fewer than two.
constexpr unsigned kBufferCount = 4;
// Caps the VIDIOC_ENUMINPUT loop in DescribeV4L2Node, so a driver that answers every index still
// ends after 64 inputs.
constexpr int kMaximumInputs = 64;

// Maps the errno of a failed open or ioctl to the status the Sequence Grabber returns. For
// example, EBUSY becomes deviceCantMeetRequest, and any errno not listed becomes ioErr.
OSErr ErrnoStatus(int error) {
    switch (error) {
    case ENODEV:
    case ENXIO:
    case ENOENT: return noDeviceForChannel;
    case EBUSY:
    case EINVAL:
    case ENOTTY: return deviceCantMeetRequest;
    case ENOMEM: return memFullErr;
    case EACCES:
    case EPERM: return permErr;
    default: return ioErr;
    }
}

// Joins the two 32-bit halves of Microseconds into one count. For example, hi 1 and lo 5 give
// 4294967301.
int64_t Now() {
    UnsignedWide now;
    Microseconds(&now);
    return int64_t((UInt64(now.hi) << 32) | now.lo);
}

// An ioctl, retried when a signal interrupts it.
int RetriedIoctl(V4L2Calls &calls, int fd, unsigned long request, void *arg) {
    int result;
    do result = calls.Ioctl(fd, request, arg);
    while (result == -1 && errno == EINTR);
    return result;
}

// The kernel's calls: describing a node needs no format conversion.
class PlainCalls final : public V4L2Calls {
public:
    int Open(const char *path, int flags) override { return open(path, flags); }
    int Close(int fd) override { return close(fd); }
    int Ioctl(int fd, unsigned long request, void *arg) override { return ioctl(fd, request, arg); }
    void *Mmap(size_t length, int protection, int flags, int fd, int64_t offset) override {
        return mmap(nullptr, length, protection, flags, fd, off_t(offset));
    }
    int Munmap(void *start, size_t length) override { return munmap(start, length); }
};

// libv4l2's: it converts the formats a camera does not have natively.
class LibV4L2Calls final : public V4L2Calls {
public:
    int Open(const char *path, int flags) override { return v4l2_open(path, flags); }
    int Close(int fd) override { return v4l2_close(fd); }
    int Ioctl(int fd, unsigned long request, void *arg) override { return v4l2_ioctl(fd, request, arg); }
    void *Mmap(size_t length, int protection, int flags, int fd, int64_t offset) override {
        return v4l2_mmap(nullptr, length, protection, flags, fd, offset);
    }
    int Munmap(void *start, size_t length) override { return v4l2_munmap(start, length); }
};

// V4L2 text fields are fixed arrays that a driver may fill to the end with no NUL. memchr looks
// only within size bytes, so a full field yields all size bytes and reading never runs past the
// array.
std::string FieldText(const __u8 *text, size_t size) {
    const auto *end = static_cast<const __u8 *>(std::memchr(text, 0, size));
    return std::string(reinterpret_cast<const char *>(text), end != nullptr ? size_t(end - text) : size);
}

}  // namespace

// Opened non-blocking so that describing a node never waits on the device. The descriptor is
// closed on every path that opened it. info is written only when the node can both capture video
// and stream, and the return value says whether it was.
bool DescribeV4L2Node(const std::string &path, CaptureDeviceInfo &info, V4L2Calls &calls) {
    const int fd = calls.Open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability capability{};
    bool usable = false;
    if (RetriedIoctl(calls, fd, VIDIOC_QUERYCAP, &capability) == 0) {
        // When V4L2_CAP_DEVICE_CAPS is set, capabilities covers the whole physical device, while
        // device_caps describes this node alone, so the node's own bits decide.
        const __u32 caps =
            (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
        usable = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
    }
    if (usable) {
        // The card name, or the node's path when the driver gives an empty one.
        info.name = MacRomanName(FieldText(capability.card, sizeof capability.card));
        if (info.name.empty()) info.name = MacRomanName(path);
        info.path = path;
        info.inputs.clear();
        // Stops at the first index the driver refuses, or after kMaximumInputs.
        for (int index = 0; index < kMaximumInputs; ++index) {
            v4l2_input input{};
            input.index = __u32(index);
            if (RetriedIoctl(calls, fd, VIDIOC_ENUMINPUT, &input) != 0) break;
            std::string name = MacRomanName(FieldText(input.name, sizeof input.name));
            // Unnamed inputs get 1-based names: index 0 becomes "Input 1".
            info.inputs.push_back(name.empty() ? "Input " + std::to_string(index + 1) : name);
        }
        if (info.inputs.empty()) info.inputs.push_back("Input 1");  // a driver that does not list inputs
    }
    calls.Close(fd);
    return usable;
}

namespace {

// One candidate capture format: the V4L2 fourcc asked for and the QuickTime type its frames are
// delivered as.
struct FormatChoice {
    __u32 fourcc;
    OSType type;
    bool nativeOnly;  // not when libv4l2 makes it by conversion
};

// In order of preference: the 4:2:2 formats and JPEG as the camera sends them, then RGB
// as libv4l2 converts it from anything else.
constexpr FormatChoice kFormats[] = {
    {V4L2_PIX_FMT_UYVY, k2vuyPixelFormat, true},    {V4L2_PIX_FMT_YUYV, kYUVSPixelFormat, true},
    {V4L2_PIX_FMT_MJPEG, kJPEGCodecType, true},     {V4L2_PIX_FMT_JPEG, kJPEGCodecType, true},
    {V4L2_PIX_FMT_RGB24, k24RGBPixelFormat, false},
};

// Owns the descriptor it is given and closes it on destruction. The V4L2Calls it holds by
// reference must outlive it.
class V4L2Source final : public MailboxCaptureSource {
public:
    V4L2Source(int fd, V4L2Calls &calls) : mFd(fd), mCalls(calls) {}
    ~V4L2Source() override {
        Stop();
        mCalls.Close(mFd);
    }

    // Stops any streaming first, since the format cannot change while buffers exist. A failed
    // VIDIOC_S_INPUT is tolerated only for input 0 with ENOTTY or EINVAL, which is how a driver
    // without input selection answers.
    OSErr Configure(int input, int width, int height, double rate, CaptureFormat &format) override {
        Stop();
        int index = input;
        if (Ioctl(VIDIOC_S_INPUT, &index) != 0 && !(input == 0 && (errno == ENOTTY || errno == EINVAL)))
            return ErrnoStatus(errno);

        // The formats on offer (libv4l2 adds the ones it converts to, flagged emulated).
        struct Offered {
            __u32 fourcc;
            bool emulated;
        };
        std::vector<Offered> offered;
        // EINVAL marks the end of the list. Any other failure ends Configure with its status. At
        // most 256 entries are read.
        for (__u32 i = 0; i < 256; ++i) {
            v4l2_fmtdesc description{};
            description.index = i;
            description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (Ioctl(VIDIOC_ENUM_FMT, &description) != 0) {
                if (errno == EINVAL) break;
                return ErrnoStatus(errno);
            }
            offered.push_back({description.pixelformat, (description.flags & V4L2_FMT_FLAG_EMULATED) != 0});
        }

        // The first format that gives the size asked for, else the first that is offered.
        const FormatChoice *chosen = nullptr;
        // Example: asked for 1280x720. UYVY is tried first and offers only 640x480, so it is kept
        // as the fallback. YUYV then gives 1280x720 exactly, replaces it and ends the loop.
        for (const FormatChoice &choice : kFormats) {
            const bool available = std::any_of(offered.begin(), offered.end(), [&](const Offered &o) {
                return o.fourcc == choice.fourcc && !(choice.nativeOnly && o.emulated);
            });
            if (!available) continue;
            v4l2_format trial = Request(choice.fourcc, width, height);
            // TRY_FMT may answer with a different fourcc than asked; such a choice is skipped.
            if (Ioctl(VIDIOC_TRY_FMT, &trial) != 0 || trial.fmt.pix.pixelformat != choice.fourcc) continue;
            if (chosen == nullptr) chosen = &choice;
            if (int(trial.fmt.pix.width) == width && int(trial.fmt.pix.height) == height) {
                chosen = &choice;
                break;
            }
        }
        if (chosen == nullptr) return deviceCantMeetRequest;

        v4l2_format actual = Request(chosen->fourcc, width, height);
        if (Ioctl(VIDIOC_S_FMT, &actual) != 0) return ErrnoStatus(errno);
        const v4l2_pix_format &pix = actual.fmt.pix;
        // S_FMT may adjust the request again, so the result is checked rather than the trial.
        if (pix.pixelformat != chosen->fourcc || pix.width == 0 || pix.height == 0 || pix.width > 8192 ||
            pix.height > 8192)
            return deviceCantMeetRequest;
        CaptureFormat result;
        result.type = chosen->type;
        result.matrix = YCbCrMatrixFromV4L2(pix.colorspace, pix.ycbcr_enc);
        result.width = int(pix.width);
        result.height = int(pix.height);
        // JPEG frames vary in size, so rowBytes and frameBytes are left as the constructed
        // CaptureFormat has them.
        if (result.type != kJPEGCodecType) {
            const int64_t minimum =
                result.type == k24RGBPixelFormat ? int64_t(result.width) * 3 : int64_t((result.width + 1) / 2) * 4;
            // A driver may report bytesperline as 0 or too small. The packed minimum wins then.
            // For width 641, 2vuy needs (642 / 2) * 4 = 1284 bytes, and RGB24 needs 1923.
            result.rowBytes = std::max<int64_t>(pix.bytesperline, minimum);
            result.frameBytes = result.rowBytes * result.height;
        }

        // A rate of 0 or less leaves the device at its current rate. So does a device without
        // V4L2_CAP_TIMEPERFRAME.
        if (rate > 0.0) {
            v4l2_streamparm parameters{};
            parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (Ioctl(VIDIOC_G_PARM, &parameters) == 0 &&
                (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0) {
                // timeperframe is seconds per frame as a fraction. For a rate of 29.97 this gives
                // 1000 / 29970.
                parameters.parm.capture.timeperframe.numerator = 1000;
                parameters.parm.capture.timeperframe.denominator = __u32(std::lround(rate * 1000.0));
                Ioctl(VIDIOC_S_PARM, &parameters);  // the device takes the nearest rate it has
            }
        }
        mFormat = result;
        format = result;
        return noErr;
    }

    // The steps run in this order: request buffers, map each one, queue them all, open the
    // mailbox, stream on, start the thread. Each failure returns through Fail, whose Stop undoes
    // only the steps recorded as done.
    OSErr Start() override {
        Stop();
        v4l2_requestbuffers request{};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(VIDIOC_REQBUFS, &request) != 0) return ErrnoStatus(errno);
        // Set at once, so Stop releases the request with a count of 0 even on the fewer-than-two
        // path.
        mRequested = true;
        if (request.count < 2) {
            Stop();
            return deviceCantMeetRequest;
        }
        for (__u32 i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Ioctl(VIDIOC_QUERYBUF, &buffer) != 0) return Fail(ErrnoStatus(errno));
            // Maps the buffer at the offset VIDIOC_QUERYBUF gave for it.
            void *start = mCalls.Mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, mFd, buffer.m.offset);
            if (start == MAP_FAILED) return Fail(memFullErr);
            mBuffers.push_back({static_cast<uint8_t *>(start), buffer.length});
        }
        // Every buffer is queued before STREAMON, so the driver has all of them to fill from the
        // first frame.
        for (__u32 i = 0; i < mBuffers.size(); ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Ioctl(VIDIOC_QBUF, &buffer) != 0) return Fail(ErrnoStatus(errno));
        }
        // The mailbox is sized by the largest driver buffer rather than frameBytes, which covers
        // JPEG, whose frameBytes is not computed.
        size_t largest = 0;
        for (const Buffer &buffer : mBuffers) largest = std::max(largest, buffer.length);
        // Now() counts microseconds of the monotonic clock, as the host time does.
        mStart = Now();
        // mStart is in microseconds, and the mailbox is given the start in nanoseconds, hence the
        // factor of 1000.
        if (const OSErr err = mMailbox.Open(mFormat, largest, uint64_t(mStart) * 1000u); err != noErr) return Fail(err);
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(VIDIOC_STREAMON, &type) != 0) return Fail(ErrnoStatus(errno));
        mStreaming = true;
        if (const OSErr err = mThread.Start(mFd, mMailbox, [this](bool &ready) { return ReadFrame(ready); });
            err != noErr)
            return Fail(err);
        return noErr;
    }

    // Calling this again does nothing more: mStreaming, mRequested and the emptied buffer list let
    // each device step run once per Start.
    void Stop() override {
        mThread.Stop();  // first: the thread uses the buffers
        mMailbox.Close();
        if (mStreaming) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Ioctl(VIDIOC_STREAMOFF, &type);
            mStreaming = false;
        }
        // The mappings are released before the request is cut to 0 buffers.
        for (const Buffer &buffer : mBuffers) mCalls.Munmap(buffer.start, buffer.length);
        mBuffers.clear();
        if (mRequested) {
            v4l2_requestbuffers request{};
            request.count = 0;
            request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            request.memory = V4L2_MEMORY_MMAP;
            Ioctl(VIDIOC_REQBUFS, &request);
            mRequested = false;
        }
    }

    // Scales the raw value into 0..1 over the control's range, with the subtraction in 64 bits so
    // a wide s32 range does not overflow. For example, min 0, max 255 and current 128 give 0.502.
    bool GetControl(CaptureControl control, double &value) override {
        v4l2_queryctrl query{};
        if (!Query(control, query)) return false;
        v4l2_control current{};
        current.id = query.id;
        if (Ioctl(VIDIOC_G_CTRL, &current) != 0) return false;
        value = double(int64_t(current.value) - query.minimum) / double(int64_t(query.maximum) - query.minimum);
        return true;
    }

    // The inverse of GetControl. For example, min -64, max 64, step 4 and value 0.3 give raw -64 +
    // 38 = -26. Snapping to the step gives -64 + 9 * 4 = -28. Read-only controls and grabbed ones
    // (held by the driver, for instance while streaming) are refused.
    bool SetControl(CaptureControl control, double value) override {
        v4l2_queryctrl query{};
        if (!Query(control, query) || !std::isfinite(value)) return false;
        if ((query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) != 0) return false;
        const double range = double(int64_t(query.maximum) - query.minimum);
        int64_t raw = query.minimum + int64_t(std::llround(std::clamp(value, 0.0, 1.0) * range));
        // Integer division snaps down toward the minimum onto the control's step grid.
        if (query.step > 1) raw = query.minimum + (raw - query.minimum) / query.step * query.step;
        v4l2_control wanted{};
        wanted.id = query.id;
        wanted.value = __s32(std::clamp<int64_t>(raw, query.minimum, query.maximum));
        return Ioctl(VIDIOC_S_CTRL, &wanted) == 0;
    }

private:
    struct Buffer {
        uint8_t *start;
        size_t length;
    };

    // On the capture thread, when the device is ready: dequeues a buffer, copies its frame
    // into the mailbox and queues it again. ready is false when there was nothing.
    OSErr ReadFrame(bool &ready) {
        ready = false;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        // The descriptor is non-blocking, so EAGAIN means no filled buffer yet. That is answered
        // as noErr with ready left false.
        if (Ioctl(VIDIOC_DQBUF, &buffer) != 0) return errno == EAGAIN ? OSErr(noErr) : ErrnoStatus(errno);
        ready = true;
        // An index the driver should never return. It is reported as an error, and the buffer is
        // not queued again.
        if (buffer.index >= mBuffers.size()) return ioErr;
        // Buffers flagged as errors, and empty ones, are skipped but still queued again below.
        if ((buffer.flags & V4L2_BUF_FLAG_ERROR) == 0 && buffer.bytesused > 0) {
            const Buffer &mapped = mBuffers[buffer.index];
            int64_t time = Now() - mStart;
            // A monotonic driver timestamp is used when there is one. Otherwise the time of
            // dequeueing is used. For example, 100 s 250000 µs with mStart 99000000 µs gives
            // 1250000 µs. Times before the start are clamped to 0 when posted.
            if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
                time = int64_t(buffer.timestamp.tv_sec) * 1000000 + buffer.timestamp.tv_usec - mStart;
            // The copy is cut to the smallest of bytesused, the mapping and the mailbox capacity.
            const size_t size = std::min({size_t(buffer.bytesused), mapped.length, mMailbox.Capacity()});
            if (uint8_t *copy = mMailbox.Buffer()) {  // else dropped: every frame is still held
                std::memcpy(copy, mapped.start, size);
                mMailbox.Post(size, std::max<int64_t>(time, 0));
            }
        }
        // The buffer is queued again even when its frame was skipped or dropped, so the driver
        // keeps all buffers in circulation.
        if (Ioctl(VIDIOC_QBUF, &buffer) != 0) return ErrnoStatus(errno);
        return noErr;
    }

    // Every call on the device goes through here. The capture thread's dequeueing and the
    // controls set from the caller's thread meet on the device; libv4l2 keeps state of its
    // own per device (conversion buffers, emulated controls) and does not promise that
    // concurrent calls on one device are safe, so they take turns.
    int Ioctl(unsigned long request, void *arg) {
        std::unique_lock guard(mDeviceLock);
        int result;
        do result = mCalls.Ioctl(mFd, request, arg);
        while (result == -1 && errno == EINTR);
        const int error = errno;
        guard.unlock();
        errno = error;  // for the caller, whatever unlocking did
        return result;
    }

    // The control's description; false when the device has no usable integer control of
    // that kind.
    bool Query(CaptureControl control, v4l2_queryctrl &query) {
        // Indexed by the control's value, so the order must match CaptureControl's: brightness,
        // contrast, saturation, gamma.
        static constexpr __u32 kIds[] = {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_SATURATION,
                                         V4L2_CID_GAMMA};
        query = v4l2_queryctrl{};
        query.id = kIds[size_t(control)];
        if (Ioctl(VIDIOC_QUERYCTRL, &query) != 0) return false;
        // maximum > minimum keeps the divisor in GetControl and the range in SetControl non-zero.
        return (query.flags & V4L2_CTRL_FLAG_DISABLED) == 0 && query.type == V4L2_CTRL_TYPE_INTEGER &&
               query.maximum > query.minimum;
    }

    // V4L2_FIELD_ANY lets the driver choose its field order.
    static v4l2_format Request(__u32 fourcc, int width, int height) {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = __u32(width);
        format.fmt.pix.height = __u32(height);
        format.fmt.pix.pixelformat = fourcc;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        return format;
    }

    // Undoes the partial Start and passes its status through, so each failure path is a single
    // return.
    OSErr Fail(OSErr status) {
        Stop();
        return status;
    }

    int mFd;
    V4L2Calls &mCalls;
    std::mutex mDeviceLock;
    // Polls mFd and calls ReadFrame, which touches mBuffers, so it must be stopped before they are
    // unmapped.
    DescriptorCaptureThread mThread;
    CaptureFormat mFormat;
    std::vector<Buffer> mBuffers;
    // Whether VIDIOC_REQBUFS holds buffers that Stop must release.
    bool mRequested = false;
    bool mStreaming = false;
    // Microseconds from Now() when streaming began. Frame times are measured from it.
    int64_t mStart = 0;
};

}  // namespace

// A default encoding is resolved from the colorspace through the kernel's mapping macro. For
// example, REC709 maps to the 709 encoding, while sRGB maps to 601. Everything other than the two
// 709 encodings gives the BT.601 matrix, and so does a colorspace that is itself left at its
// default.
UInt16 YCbCrMatrixFromV4L2(uint32_t colorspace, uint32_t ycbcrEncoding) {
    if (ycbcrEncoding == V4L2_YCBCR_ENC_DEFAULT && colorspace != V4L2_COLORSPACE_DEFAULT)
        ycbcrEncoding = V4L2_MAP_YCBCR_ENC_DEFAULT(colorspace);
    switch (ycbcrEncoding) {
    case V4L2_YCBCR_ENC_709:
    case V4L2_YCBCR_ENC_XV709: return kQTMatrix_ITU_R_709_2;
    default: return kQTMatrix_ITU_R_601_4;
    }
}

// Only names of "video" followed by a decimal number are taken. "video10" is kept, while "video"
// and "video0a" are not. Sorting by number puts video2 before video10, so devices are listed in
// node order.
std::vector<CaptureDeviceInfo> ListV4L2Devices() {
    std::vector<std::pair<long, std::string>> nodes;
    if (DIR *dev = opendir("/dev")) {
        while (const dirent *entry = readdir(dev)) {
            const char *name = entry->d_name;
            if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0') continue;
            char *end = nullptr;
            const long number = std::strtol(name + 5, &end, 10);
            if (*end != '\0' || number < 0) continue;
            nodes.emplace_back(number, std::string("/dev/") + name);
        }
        closedir(dev);
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<CaptureDeviceInfo> devices;
    // Plain kernel calls: describing a node needs no format conversion.
    PlainCalls plain;
    for (const auto &node : nodes) {
        CaptureDeviceInfo info;
        if (DescribeV4L2Node(node.second, info, plain)) devices.push_back(std::move(info));
    }
    return devices;
}

// On success the descriptor passes to the source, which closes it.
std::unique_ptr<CaptureSource> OpenV4L2Device(const std::string &path, OSErr &err, V4L2Calls &calls) {
    const int fd = calls.Open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = ErrnoStatus(errno);
        return nullptr;
    }
    err = noErr;
    return std::make_unique<V4L2Source>(fd, calls);
}

// Every source shares one function-static LibV4L2Calls, so the reference each source keeps stays
// valid for the program's life.
std::unique_ptr<CaptureSource> OpenV4L2Device(const std::string &path, OSErr &err) {
    static LibV4L2Calls calls;  // stateless: libv4l2 keeps its state per descriptor
    return OpenV4L2Device(path, err, calls);
}

}  // namespace lumora::qt
