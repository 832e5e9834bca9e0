// The V4L2 camera code against a device stand-in, where no /dev/video* exists: which format
// and size it settles on from what the camera offers, the streaming buffers (requested,
// mapped, queued, handed over and queued again, given back), and a camera pulled out while
// streaming. What only a real camera exercises: libv4l2's own conversions, a driver's real
// timing and buffer flags, and the kernel's poll() answers of a vanished device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QuickTime/CaptureDevices.h>
#include <QuickTime/V4L2Capture.h>

namespace {

using lumora::qt::CapturedFrame;
using lumora::qt::CaptureDeviceInfo;
using lumora::qt::CaptureFormat;
using lumora::qt::CaptureSource;
using lumora::qt::V4L2Calls;

// A camera in memory that answers the V4L2 calls the camera code makes. Its descriptor is
// the read end of a pipe: a byte in it for each frame waiting, and a hang-up once the camera
// is pulled out.
class CameraStandIn final : public V4L2Calls {
public:
    // One format at one size that the camera offers. Several Offers with the same fourcc list that
    // format's sizes, and the emulated flag of the first one is the flag ENUM_FMT reports.
    struct Offer {
        __u32 fourcc;
        __u32 width, height;
        bool emulated = false;    // made by conversion (libv4l2's flag)
        __u32 bytesPerLine = 0;   // 0: the least the format needs
    };

    // The order matters: TRY_FMT and S_FMT fall back to the first offer when the asked format is
    // absent, so at least one offer must be set before any format call.
    std::vector<Offer> offers;
    __u32 colorspace = V4L2_COLORSPACE_SRGB;
    __u32 capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<std::string> inputNames = {"Camera"};
    // REQBUFS clamps the count asked for to this. Asking for 8 gets 4 by default; the stingy
    // camera below grants only 1.
    unsigned buffersGranted = 4;
    // When nonzero, Open fails with this errno before touching the pipe.
    int openErrno = 0;

    // Closes whichever pipe ends are still open; -1 marks an end already closed by Close or
    // unplug.
    ~CameraStandIn() override {
        for (const int fd : mPipe)
            if (fd >= 0) close(fd);
    }

    // ---- What a test looks at ------------------------------------------------------------
    struct State {
        bool open = false, streaming = false;
        size_t buffers = 0, queued = 0, mapped = 0;
        v4l2_fract timePerFrame{};
        __u32 input = 0;
    };
    State state() {
        std::lock_guard guard(mLock);
        State s;
        s.open = mOpen;
        s.streaming = mStreaming;
        s.buffers = mBuffers.size();
        s.queued = mQueued.size();
        s.mapped = mMapped;
        s.timePerFrame = mTimePerFrame;
        s.input = mInput;
        return s;
    }

    // The driver fills the first queued buffer with value, bytesUsed bytes of it; false when
    // the application has none queued.
    bool deliver(uint8_t value, __u32 bytesUsed, __u32 flags = 0) {
        std::lock_guard guard(mLock);
        // A real driver cannot fill a buffer it does not hold, so nothing happens unless streaming
        // with at least one buffer queued.
        if (!mStreaming || mQueued.empty()) return false;
        const __u32 index = mQueued.front();
        mQueued.pop_front();
        // The fill is clamped to the buffer's size, but bytesUsed is reported as given. With
        // bytesUsed 0 nothing is written and an empty frame is reported.
        std::memset(mBuffers[index].data(), value, std::min<size_t>(bytesUsed, mBuffers[index].size()));
        mDone.push_back({index, bytesUsed, flags});
        // One byte per filled buffer makes the read end readable for as long as a frame waits.
        // DQBUF reads one byte back, so the pipe's byte count always equals the number of entries
        // in mDone.
        const char byte = 1;
        return write(mPipe[1], &byte, 1) == 1;
    }

    // Pulled out: every call fails with ENODEV and the descriptor hangs up.
    void unplug() {
        // Only Ioctl checks mGone, so Mmap, Munmap and Close still succeed after the unplug. That
        // lets Stop and destruction finish.
        std::lock_guard guard(mLock);
        mGone = true;
        // Closing the write end makes the read end report a hang-up once its bytes are drained.
        if (mPipe[1] >= 0) close(mPipe[1]);
        mPipe[1] = -1;
    }

    // ---- The calls -----------------------------------------------------------------------
    int Open(const char *, int) override {
        std::lock_guard guard(mLock);
        // The comma expression sets errno and returns -1 in one step, the failure form used by
        // every call here.
        if (openErrno != 0) return errno = openErrno, -1;
        // A second Open while the node is open fails with EBUSY.
        if (mOpen) return errno = EBUSY, -1;
        // The pipe is nonblocking, so the DQBUF read and the STREAMOFF drain loop never wait.
        if (pipe2(mPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        mOpen = true;
        // The read end is the device descriptor, and the camera code can poll it.
        return mPipe[0];
    }

    int Close(int fd) override {
        std::lock_guard guard(mLock);
        // Only the descriptor Open returned is accepted; anything else fails with EBADF.
        if (!mOpen || fd != mPipe[0]) return errno = EBADF, -1;
        close(mPipe[0]);
        // The write end may already be gone after unplug.
        if (mPipe[1] >= 0) close(mPipe[1]);
        mPipe[0] = mPipe[1] = -1;
        mOpen = false;
        return 0;
    }

    // Recovers the buffer index from the offset QUERYBUF handed out: offset 3 << 20 gives buffer
    // 3. It returns the buffer's own storage, so deliver's bytes are what the mapping shows.
    void *Mmap(size_t length, int, int, int, int64_t offset) override {
        std::lock_guard guard(mLock);
        const size_t index = size_t(offset) / kOffsetStep;
        // The length must equal that buffer's exact size.
        if (index >= mBuffers.size() || length != mBuffers[index].size()) return errno = EINVAL, MAP_FAILED;
        ++mMapped;
        return mBuffers[index].data();
    }

    // Only counts mappings; the pointer is not checked.
    int Munmap(void *, size_t) override {
        std::lock_guard guard(mLock);
        if (mMapped == 0) return errno = EINVAL, -1;
        --mMapped;
        return 0;
    }

    int Ioctl(int, unsigned long request, void *arg) override {
        std::lock_guard guard(mLock);
        // Checked before every request, so after unplug each ioctl fails with ENODEV.
        if (mGone) return errno = ENODEV, -1;
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto *cap = static_cast<v4l2_capability *>(arg);
            std::strncpy(reinterpret_cast<char *>(cap->card), "Stand-in Camera", sizeof cap->card);
            cap->capabilities = capabilities;
            return 0;
        }
        case VIDIOC_ENUMINPUT: {
            auto *input = static_cast<v4l2_input *>(arg);
            // An index past the list ends the enumeration with EINVAL.
            if (input->index >= inputNames.size()) return errno = EINVAL, -1;
            // An empty name is copied as empty. DescribeV4L2Node is expected to show "Input 2" for
            // it.
            std::strncpy(reinterpret_cast<char *>(input->name), inputNames[input->index].c_str(), sizeof input->name);
            return 0;
        }
        case VIDIOC_S_INPUT: {
            // Rejects negative indices and any index past the list. With two inputs, index 2 fails
            // here.
            const int index = *static_cast<int *>(arg);
            if (index < 0 || size_t(index) >= inputNames.size()) return errno = EINVAL, -1;
            mInput = __u32(index);
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto *description = static_cast<v4l2_fmtdesc *>(arg);
            // One entry per fourcc, in first-seen order. Offers YUYV 640, MJPEG 1280, YUYV 320
            // give index 0 YUYV and index 1 MJPEG.
            std::vector<const Offer *> kinds;
            for (const Offer &offer : offers)
                if (std::none_of(kinds.begin(), kinds.end(), [&](const Offer *k) { return k->fourcc == offer.fourcc; }))
                    kinds.push_back(&offer);
            if (description->index >= kinds.size()) return errno = EINVAL, -1;
            description->pixelformat = kinds[description->index]->fourcc;
            description->flags = kinds[description->index]->emulated ? V4L2_FMT_FLAG_EMULATED : 0;
            return 0;
        }
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            // The format cannot change while buffers exist. Buffers are freed with REQBUFS count
            // 0, after which S_FMT works again.
            if (request == VIDIOC_S_FMT && !mBuffers.empty()) return errno = EBUSY, -1;
            v4l2_pix_format &pix = static_cast<v4l2_format *>(arg)->fmt.pix;
            // With YUYV 640x480 and YUYV 1280x720 offered, asking for YUYV at 800x600 gets
            // 640x480, and asking for 1280x720 gets the exact match.
            const Offer *match = nullptr;  // the size asked for, else the format's first size
            for (const Offer &offer : offers) {
                if (offer.fourcc != pix.pixelformat) continue;
                if (match == nullptr) match = &offer;
                if (offer.width == pix.width && offer.height == pix.height) match = &offer;
            }
            // An unoffered format is answered with the first offer, whatever its fourcc. The
            // caller has to read pixelformat back to learn what it got.
            if (match == nullptr) match = &offers.front();  // as drivers do: one they have
            pix.pixelformat = match->fourcc;
            pix.width = match->width;
            pix.height = match->height;
            // Takes the offer's own row length when set (1344 in the padded case), else the packed
            // width: YUYV at 960 gives 1920.
            pix.bytesperline = match->bytesPerLine != 0 ? match->bytesPerLine : BytesPerLine(*match);
            // Compressed formats have row length 0, and their image size is width times height.
            // MJPEG at 1280x720 gives 921600.
            pix.sizeimage = pix.bytesperline != 0 ? pix.bytesperline * pix.height : match->width * match->height;
            pix.colorspace = colorspace;
            pix.ycbcr_enc = V4L2_YCBCR_ENC_DEFAULT;
            // Only S_FMT is remembered, and its sizeimage sizes the buffers at REQBUFS.
            if (request == VIDIOC_S_FMT) mFormat = pix;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto *parameters = static_cast<v4l2_streamparm *>(arg);
            // Always claims frame-rate control, so the camera code may set one.
            parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parameters->parm.capture.timeperframe = mTimePerFrame;
            return 0;
        }
        case VIDIOC_S_PARM:
            // The interval is stored exactly as given; the test expects 30.0 fps to arrive as
            // 1000/30000.
            mTimePerFrame = static_cast<v4l2_streamparm *>(arg)->parm.capture.timeperframe;
            return 0;
        case VIDIOC_REQBUFS: {
            auto *requestBuffers = static_cast<v4l2_requestbuffers *>(arg);
            // Refused while streaming or while any mapping remains. Buffers can only be
            // reallocated or freed after STREAMOFF and every munmap.
            if (mStreaming || mMapped != 0) return errno = EBUSY, -1;
            mBuffers.clear();
            mQueued.clear();
            mDone.clear();
            requestBuffers->count = std::min(requestBuffers->count, buffersGranted);
            // Each buffer is zero-filled and sized from the last S_FMT. A count of 0 leaves none,
            // which is how buffers are given back.
            for (__u32 i = 0; i < requestBuffers->count; ++i) mBuffers.emplace_back(mFormat.sizeimage);
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto *buffer = static_cast<v4l2_buffer *>(arg);
            if (buffer->index >= mBuffers.size()) return errno = EINVAL, -1;
            buffer->length = __u32(mBuffers[buffer->index].size());
            // The offset is only a key that Mmap turns back into an index. The 1 MiB step keeps
            // keys distinct whatever the buffer size.
            buffer->m.offset = buffer->index * kOffsetStep;
            return 0;
        }
        case VIDIOC_QBUF: {
            const auto *buffer = static_cast<v4l2_buffer *>(arg);
            // A buffer still queued, or filled but not yet dequeued, cannot be queued twice.
            if (buffer->index >= mBuffers.size() || IsQueued(buffer->index)) return errno = EINVAL, -1;
            mQueued.push_back(buffer->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            // With nothing filled, it answers EAGAIN as a nonblocking device would.
            if (mDone.empty()) return errno = EAGAIN, -1;
            auto *buffer = static_cast<v4l2_buffer *>(arg);
            const Done done = mDone.front();
            mDone.pop_front();
            char byte;
            // Consumes the byte deliver wrote for this frame, keeping the pipe readable only while
            // frames wait.
            if (read(mPipe[0], &byte, 1) != 1) return errno = EIO, -1;
            buffer->index = done.index;
            buffer->bytesused = done.bytesUsed;
            // Adds the monotonic-timestamp flag to deliver's flags and stamps the frame with the
            // current monotonic time.
            buffer->flags = done.flags | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            buffer->timestamp.tv_sec = now.tv_sec;
            buffer->timestamp.tv_usec = now.tv_nsec / 1000;
            return 0;
        }
        case VIDIOC_STREAMON:
            // Streaming needs buffers, so REQBUFS must come first.
            if (mBuffers.empty()) return errno = EINVAL, -1;
            mStreaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            // Every buffer comes back to the application, filled or not.
            mStreaming = false;
            // The STREAMOFF steps return every buffer to the application. Draining the pipe leaves
            // no stale readiness for a later start.
            mQueued.clear();
            mDone.clear();
            while (read(mPipe[0], &mDrain, 1) == 1) {
            }
            return 0;
        default:
            return errno = ENOTTY, -1;
        }
    }

private:
    // The spacing of mmap offsets; a key, not a real position.
    static constexpr size_t kOffsetStep = 1 << 20;
    struct Done {
        __u32 index, bytesUsed, flags;
    };

    // Packed 4:2:2 takes 2 bytes per pixel and RGB24 takes 3. A result of 0 is what the format
    // calls treat as compressed.
    static __u32 BytesPerLine(const Offer &offer) {
        switch (offer.fourcc) {
        case V4L2_PIX_FMT_UYVY:
        case V4L2_PIX_FMT_YUYV: return offer.width * 2;
        case V4L2_PIX_FMT_RGB24: return offer.width * 3;
        default: return 0;  // compressed
        }
    }
    // A buffer is in the driver's hands while it waits to be filled and also after filling until
    // it is dequeued.
    bool IsQueued(__u32 index) const {
        return std::find(mQueued.begin(), mQueued.end(), index) != mQueued.end() ||
               std::any_of(mDone.begin(), mDone.end(), [&](const Done &d) { return d.index == index; });
    }

    // One lock guards all state below; every public call takes it.
    std::mutex mLock;
    int mPipe[2] = {-1, -1};
    bool mOpen = false, mGone = false, mStreaming = false;
    v4l2_pix_format mFormat{};
    v4l2_fract mTimePerFrame{1, 30};
    __u32 mInput = 0;
    std::vector<std::vector<uint8_t>> mBuffers;
    std::deque<__u32> mQueued;
    std::deque<Done> mDone;
    size_t mMapped = 0;
    // A sink for the bytes drained at STREAMOFF.
    char mDrain = 0;
};

// Takes frames until one comes or the source fails (at most two seconds): the status, and
// the frame's bytes.
struct Taken {
    // The last TakeFrames result. It stays noErr when the limit passes with no frame.
    OSErr status = noErr;
    std::vector<uint8_t> bytes;
    // Stays 0 when no frame was taken; the tests treat real ids as nonzero.
    uint64_t id = 0;
};
// Calls TakeFrames every 2 ms until a frame arrives, a call fails or the limit passes, whichever
// comes first.
Taken TakeWithin(CaptureSource &source, std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    Taken taken;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        bool got = false;
        // The bytes are copied inside the callback so the test can check them after TakeFrames
        // returns.
        taken.status = source.TakeFrames([&](const CapturedFrame &frame) {
            taken.bytes.assign(frame.data, frame.data + frame.size);
            taken.id = frame.id;
            got = true;
            return OSErr(noErr);
        });
        if (got || taken.status != noErr) return taken;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return taken;
}

// Each case gives the offers and the size asked, then the format expected. For 4:2:2 and RGB,
// rowBytes is width times bytes per pixel: 960 × 2 = 1920 and 640 × 3 = 1920. For JPEG it is 0.
TEST(V4L2StandIn, FormatNegotiation) {
    using Offer = CameraStandIn::Offer;
    const struct {
        const char *name;
        std::vector<Offer> offers;
        int width, height;
        OSErr status;
        OSType type;
        int gotWidth, gotHeight;
        int64_t rowBytes;
    } cases[] = {
        {"4:2:2 as the camera sends it, at the size asked",
         {{V4L2_PIX_FMT_YUYV, 960, 720}, {V4L2_PIX_FMT_UYVY, 960, 720}}, 960, 720, noErr, k2vuyPixelFormat, 960, 720,
         1920},
        {"the first format that has the size, before a preferred one that lacks it",
         {{V4L2_PIX_FMT_YUYV, 640, 480}, {V4L2_PIX_FMT_MJPEG, 1280, 720}}, 1280, 720, noErr, kJPEGCodecType, 1280,
         720, 0},
        {"no format has the size: the most preferred one, at its own size",
         {{V4L2_PIX_FMT_MJPEG, 640, 480}, {V4L2_PIX_FMT_YUYV, 320, 240}}, 1280, 720, noErr, kYUVSPixelFormat, 320,
         240, 640},
        {"4:2:2 made by conversion is passed over for converted RGB",
         {{V4L2_PIX_FMT_UYVY, 640, 480, true}, {V4L2_PIX_FMT_RGB24, 640, 480, true}}, 640, 480, noErr,
         k24RGBPixelFormat, 640, 480, 1920},
        {"padded rows keep the driver's row length",
         {{V4L2_PIX_FMT_YUYV, 640, 480, false, 1344}}, 640, 480, noErr, kYUVSPixelFormat, 640, 480, 1344},
        {"nothing usable", {{V4L2_PIX_FMT_H264, 1280, 720}}, 1280, 720, deviceCantMeetRequest, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CameraStandIn camera;
        camera.offers = c.offers;
        OSErr err = noErr;
        auto source = lumora::qt::OpenV4L2Device("/dev/video-stand-in", err, camera);
        ASSERT_EQ(err, noErr);
        ASSERT_NE(source, nullptr);
        CaptureFormat format;
        // The arguments are input index, width, height and frame rate, with 0.0 asking for no
        // particular rate.
        EXPECT_EQ(source->Configure(0, c.width, c.height, 0.0, format), c.status);
        if (c.status != noErr) continue;
        EXPECT_EQ(format.type, c.type);
        EXPECT_EQ(format.width, c.gotWidth);
        EXPECT_EQ(format.height, c.gotHeight);
        EXPECT_EQ(format.rowBytes, c.rowBytes);
        // For JPEG this expects 0 × 720 = 0 frame bytes.
        EXPECT_EQ(format.frameBytes, c.rowBytes * c.gotHeight);
    }

    // The rate asked for and the matrix the camera declares; an input it does not have.
    CameraStandIn camera;
    camera.offers = {{V4L2_PIX_FMT_UYVY, 640, 480}};
    camera.colorspace = V4L2_COLORSPACE_REC709;
    camera.inputNames = {"Front", "Back"};
    OSErr err = noErr;
    auto source = lumora::qt::OpenV4L2Device("/dev/video-stand-in", err, camera);
    ASSERT_NE(source, nullptr);
    CaptureFormat format;
    ASSERT_EQ(source->Configure(1, 640, 480, 30.0, format), noErr);
    EXPECT_EQ(format.matrix, kQTMatrix_ITU_R_709_2);
    EXPECT_EQ(camera.state().input, 1u);
    EXPECT_EQ(camera.state().timePerFrame.numerator, 1000u);
    EXPECT_EQ(camera.state().timePerFrame.denominator, 30000u);
    EXPECT_EQ(source->Configure(2, 640, 480, 30.0, format), deviceCantMeetRequest);
    // Reconfiguring the same source is allowed because no buffers exist, and the matrix follows
    // the new colorspace.
    camera.colorspace = V4L2_COLORSPACE_SMPTE170M;
    ASSERT_EQ(source->Configure(0, 640, 480, 0.0, format), noErr);
    EXPECT_EQ(format.matrix, kQTMatrix_ITU_R_601_4);
}

TEST(V4L2StandIn, OpeningAndDescribing) {
    const struct {
        int error;
        OSErr status;
    } failures[] = {{ENOENT, noDeviceForChannel}, {EACCES, permErr}, {EBUSY, deviceCantMeetRequest}};
    // Each failing errno from Open is expected to map to its own OSErr, with no source returned.
    for (const auto &f : failures) {
        CameraStandIn camera;
        camera.openErrno = f.error;
        OSErr err = noErr;
        EXPECT_EQ(lumora::qt::OpenV4L2Device("/dev/video-stand-in", err, camera), nullptr);
        EXPECT_EQ(err, f.status) << std::strerror(f.error);
    }

    CameraStandIn camera;
    // The empty name expects "Input 2", its one-based position.
    camera.inputNames = {"Composite", ""};
    CaptureDeviceInfo info;
    ASSERT_TRUE(lumora::qt::DescribeV4L2Node("/dev/video-stand-in", info, camera));
    EXPECT_EQ(info.name, "Stand-in Camera");
    EXPECT_EQ(info.path, "/dev/video-stand-in");
    EXPECT_EQ(info.inputs, (std::vector<std::string>{"Composite", "Input 2"}));
    EXPECT_FALSE(camera.state().open) << "the node is closed after describing it";
    camera.capabilities = V4L2_CAP_VIDEO_CAPTURE;  // no streaming: not a camera we can use
    EXPECT_FALSE(lumora::qt::DescribeV4L2Node("/dev/video-stand-in", info, camera));
}

// Streaming: the buffers are requested, mapped and all queued; each frame is handed over with
// its bytes and its buffer queued again at once; damaged and empty frames are thrown away;
// Stop gives every buffer back. A camera that grants too few buffers is refused.
TEST(V4L2StandIn, BuffersGoRound) {
    CameraStandIn camera;
    camera.offers = {{V4L2_PIX_FMT_UYVY, 64, 48}};
    OSErr err = noErr;
    auto source = lumora::qt::OpenV4L2Device("/dev/video-stand-in", err, camera);
    ASSERT_NE(source, nullptr);
    CaptureFormat format;
    ASSERT_EQ(source->Configure(0, 64, 48, 0.0, format), noErr);
    ASSERT_EQ(source->Start(), noErr);
    auto state = camera.state();
    EXPECT_TRUE(state.streaming);
    // 4 is the default buffersGranted.
    EXPECT_EQ(state.buffers, 4u);
    EXPECT_EQ(state.mapped, 4u);
    EXPECT_EQ(state.queued, 4u);

    // 64 × 48 pixels at 2 bytes each is 6144 bytes.
    const size_t frameBytes = 64 * 48 * 2;
    // Ids come from one count of the whole process: the first frame's tells where this
    // source's frames begin, and each later one takes the next number.
    uint64_t firstId = 0;
    // Six frames through four buffers: rounds 4 and 5 can only be delivered if earlier buffers
    // were queued again, since deliver fails with none queued.
    for (int round = 0; round < 6; ++round) {  // more frames than buffers
        SCOPED_TRACE(round);
        ASSERT_TRUE(camera.deliver(uint8_t(0x20 + round), __u32(frameBytes)));
        const Taken taken = TakeWithin(*source);
        ASSERT_EQ(taken.status, noErr);
        ASSERT_EQ(taken.bytes.size(), frameBytes);
        EXPECT_EQ(taken.bytes.front(), 0x20 + round);
        EXPECT_EQ(taken.bytes.back(), 0x20 + round);
        if (round == 0) firstId = taken.id;
        EXPECT_NE(taken.id, 0u);
        EXPECT_EQ(taken.id, firstId + uint64_t(round));
    }
    // A damaged frame and an empty one are not handed over, but their buffers go back.
    ASSERT_TRUE(camera.deliver(0x77, __u32(frameBytes), V4L2_BUF_FLAG_ERROR));
    ASSERT_TRUE(camera.deliver(0x78, 0));
    // An id of 0 means neither frame was handed over within 200 ms.
    EXPECT_EQ(TakeWithin(*source, std::chrono::milliseconds(200)).id, 0u);
    // Waits up to about 500 ms for both buffers to be queued again.
    for (int i = 0; i < 100 && camera.state().queued != 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(camera.state().queued, 4u) << "every buffer is back with the driver";

    // Expects everything unmapped and REQBUFS count 0, with streaming off.
    source->Stop();
    state = camera.state();
    EXPECT_FALSE(state.streaming);
    EXPECT_EQ(state.mapped, 0u);
    EXPECT_EQ(state.buffers, 0u) << "the buffers are given back";
    // Started again after a stop, it streams again.
    ASSERT_EQ(source->Start(), noErr);
    ASSERT_TRUE(camera.deliver(0x31, __u32(frameBytes)));
    const Taken again = TakeWithin(*source);
    EXPECT_EQ(again.bytes.size(), frameBytes);
    // Ids keep rising across a restart, so the restart's frame is past the sixth id.
    EXPECT_GT(again.id, firstId + 5) << "a frame after a restart is never given an earlier id";
    source.reset();
    EXPECT_FALSE(camera.state().open) << "the node is closed with the source";

    CameraStandIn stingy;
    stingy.offers = {{V4L2_PIX_FMT_UYVY, 64, 48}};
    // With one buffer granted, Start is expected to refuse and to free that buffer, leaving no
    // buffers and no streaming.
    stingy.buffersGranted = 1;
    auto refused = lumora::qt::OpenV4L2Device("/dev/video-stand-in", err, stingy);
    ASSERT_NE(refused, nullptr);
    ASSERT_EQ(refused->Configure(0, 64, 48, 0.0, format), noErr);
    EXPECT_EQ(refused->Start(), deviceCantMeetRequest);
    EXPECT_EQ(stingy.state().buffers, 0u);
    EXPECT_FALSE(stingy.state().streaming);
}

// A camera pulled out while streaming: the frame taken before stays taken, then the source
// answers noDeviceForChannel, and stopping and closing it is clean.
TEST(V4L2StandIn, UnplugWhileStreaming) {
    CameraStandIn camera;
    camera.offers = {{V4L2_PIX_FMT_YUYV, 32, 24}};
    OSErr err = noErr;
    auto source = lumora::qt::OpenV4L2Device("/dev/video-stand-in", err, camera);
    ASSERT_NE(source, nullptr);
    CaptureFormat format;
    ASSERT_EQ(source->Configure(0, 32, 24, 0.0, format), noErr);
    ASSERT_EQ(source->Start(), noErr);
    ASSERT_TRUE(camera.deliver(0x10, 32 * 24 * 2));
    EXPECT_NE(TakeWithin(*source).id, 0u) << "a frame taken carries its id";

    camera.unplug();
    // Once the byte is gone, every ioctl fails with ENODEV, which the source is expected to report
    // as noDeviceForChannel.
    EXPECT_EQ(TakeWithin(*source).status, noDeviceForChannel);
    EXPECT_EQ(TakeWithin(*source, std::chrono::milliseconds(20)).status, noDeviceForChannel) << "and it stays so";
    // STREAMOFF and REQBUFS fail after the unplug, but Munmap still works, so the mapping count
    // can drop to 0.
    source->Stop();
    EXPECT_EQ(camera.state().mapped, 0u);
    source.reset();
    EXPECT_FALSE(camera.state().open);
}

}  // namespace
