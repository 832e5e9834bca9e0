#include "VirtualCameraSource.h"

#include <QuickTime/VideoDigitizer.h>
#include <Carbon/Files.h>
#include <Mach/mach_time.h>

#include <algorithm>
#include <cstring>

namespace camerabridge {

namespace {

// Whether the bridge reads `surface` in place: the application's 'BGRA' frame of the
// component's size, whole in the surface's memory. Anything else goes through the component.
bool ReadableInPlace(IOSurfaceRef surface) {
    const OSType format = IOSurfaceGetPixelFormat(surface);
    const size_t rowBytes = IOSurfaceGetBytesPerRow(surface);
    const size_t width = VirtualCameraSource::kWidth, height = VirtualCameraSource::kHeight;
    return (format == MakeFourCharCode("BGRA") || format == 0) && IOSurfaceGetWidth(surface) == width &&
           IOSurfaceGetHeight(surface) == height && IOSurfaceGetBytesPerElement(surface) == 4 && rowBytes >= width * 4 &&
           IOSurfaceGetAllocSize(surface) >= rowBytes * (height - 1) + width * 4 &&
           IOSurfaceGetBaseAddress(surface) != nullptr;
}

}  // namespace

VirtualCameraSource::~VirtualCameraSource() { Close(); }

bool VirtualCameraSource::Open(const std::string &bundlePath, int fps, std::string &error) {
    Close();
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(bundlePath.c_str()), &ref, nullptr) != noErr) {
        error = "no component at " + bundlePath;
        return false;
    }
    if (const OSErr err = RegisterComponentFileRef(&ref, false); err != noErr) {
        error = "the component " + bundlePath + " could not be registered (error " + std::to_string(err) + ")";
        return false;
    }
    ComponentDescription looking{MakeFourCharCode("vdig"), MakeFourCharCode("Lm2v"), MakeFourCharCode("Tarv"), 0, 0};
    Component component = FindNextComponent(nullptr, &looking);
    if (component == nullptr) {
        error = "the bundle " + bundlePath + " holds no virtual camera component";
        return false;
    }
    mComponent = component;
    mFps = fps;
    return OpenInstance(error);
}

bool VirtualCameraSource::Reopen(std::string &error) {
    Close();
    if (mComponent == nullptr) {
        error = "the virtual camera component was never opened";
        return false;
    }
    return OpenInstance(error);
}

bool VirtualCameraSource::OpenInstance(std::string &error) {
    if (const OSErr err = OpenAComponent(mComponent, &mInstance); err != noErr || mInstance == nullptr) {
        mInstance = nullptr;
        error = "the virtual camera component would not open (error " + std::to_string(err) + ")";
        return false;
    }
    // A fresh component shows its placeholder until an announcement reaches it: the surfaces
    // announced before now are not shown in place either.
    mOpenedAt = mach_absolute_time();
    Rect bounds{0, 0, short(kHeight), short(kWidth)};
    mTimeBase = NewTimeBase();
    SetTimeBaseRate(mTimeBase, 0x00010000);
    ComponentResult result = VDSetCompressionOnOff(mInstance, true);
    if (result == noErr) result = VDSetCompression(mInstance, 0, 0, &bounds, 0, 0, 0);
    if (result == noErr) result = VDSetTimeBase(mInstance, mTimeBase);
    if (result == noErr) result = VDSetFrameRate(mInstance, Fixed(mFps) << 16);
    if (result == noErr) result = VDCaptureStateChanging(mInstance, vdFlagCaptureStarting | vdFlagCaptureIsForPreview);
    if (result != noErr) {
        error = "the virtual camera component refused to capture (error " + std::to_string(result) + ")";
        Close();
        return false;
    }
    // Its first frame is its placeholder: its client connects, pings and reads in this very
    // call (a cast would have to come within it). Kept for the frames that cannot be read.
    // The component hands out its placeholder from memory of its own, so that frame is known
    // again by where it lies.
    mPlaceholderData = nullptr;
    TakeFrame([this](const SourceFrame &frame) {
        mPlaceholder.assign(frame.top, frame.top + kRowBytes * kHeight);
        mPlaceholderData = frame.top;
    });
    return true;
}

void VirtualCameraSource::Close() {
    if (mInstance != nullptr) {
        VDCaptureStateChanging(mInstance, vdFlagCaptureStopping);
        CloseComponent(mInstance);
        mInstance = nullptr;
    }
    if (mTimeBase != nullptr) DisposeTimeBase(mTimeBase);
    mTimeBase = nullptr;
}

VirtualCameraSource::InPlace VirtualCameraSource::ReadNewest(const AnnouncementListener &listener, uint8_t *copy) const {
    IOSurfaceRef surface = listener.NewestSurface();
    if (mInstance == nullptr || surface == nullptr || listener.NewestSurfaceTime() < mOpenedAt || !ReadableInPlace(surface))
        return InPlace::None;
    // Locked for reading as the component would (that marks it read in this process), and
    // copied only while no process writes it: a write under way does not move the seed until it
    // ends, but it is counted while it lasts. The seed now, against the one at the
    // announcement, says whether it was written since.
    if (IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr) != kIOReturnSuccess) return InPlace::None;
    struct Read {
        uint8_t *copy;
        ptrdiff_t rowBytes;
    } read{copy, ptrdiff_t(IOSurfaceGetBytesPerRow(surface))};
    const uint32_t seed = IOSurfaceGetSeed(surface);
    const bool whole = IOSurfaceReadUnwritten(
        surface, seed,
        [](void *context, const void *base) {
            const auto &r = *static_cast<const Read *>(context);
            // Stored bottom up: the frame's top row is the surface's last.
            const auto *pixels = static_cast<const uint8_t *>(base);
            for (unsigned row = 0; row < kHeight; ++row)
                std::memcpy(r.copy + size_t(row) * kRowBytes, pixels + r.rowBytes * ptrdiff_t(kHeight - 1 - row), kRowBytes);
        },
        &read);
    IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
    if (!whole) return InPlace::BeingWritten;
    return seed == listener.NewestSurfaceSeed() ? InPlace::AsAnnounced : InPlace::WrittenSince;
}

VirtualCameraSource::Taken VirtualCameraSource::TakeFrame(const std::function<void(const SourceFrame &)> &use,
                                                          uint64_t *time) {
    if (time != nullptr) *time = 0;
    if (mInstance == nullptr) return Taken::None;
    UInt8 count = 0;
    Ptr data = nullptr;
    long size = 0;
    UInt8 similarity = 0;
    TimeRecord frameTime{};
    if (VDCompressOneFrameAsync(mInstance) != noErr) return Taken::None;
    if (VDCompressDone(mInstance, &count, &data, &size, &similarity, &frameTime) != noErr || count == 0 || data == nullptr)
        return Taken::None;
    const bool whole = size >= long(kRowBytes * kHeight);
    const auto *pixels = reinterpret_cast<const uint8_t *>(data);
    if (whole && use) use(SourceFrame{pixels, ptrdiff_t(kRowBytes), SourceOrder::ARGB});
    VDReleaseCompressBuffer(mInstance, data);
    if (!whole) return Taken::None;
    // The component says a picture's own time as host time in nanoseconds, with no time base
    // (any other time is the time base's: when the frame was taken).
    if (time != nullptr && frameTime.base == nullptr && frameTime.scale == 1000000000 && frameTime.value > 0)
        *time = uint64_t(frameTime.value);
    return pixels == mPlaceholderData ? Taken::Placeholder : Taken::Component;
}

bool VirtualCameraSource::TakePlaceholder(const std::function<void(const SourceFrame &)> &use) const {
    if (mPlaceholder.empty()) return false;
    if (use) use(SourceFrame{mPlaceholder.data(), ptrdiff_t(kRowBytes), SourceOrder::ARGB});
    return true;
}

bool AnnouncementListener::Connect() {
    if (mSocket.IsOpen()) return true;
    for (uint32_t port = GetClientLastPort(); port >= GetClientFirstPort() && port > 0; --port)
        if (mSocket.Open(uint16_t(port), true)) break;
    if (!mSocket.IsOpen()) return false;
    mServerAddress = GetServerIPAddress();
    SendPingMessageToServer();
    return true;
}

AnnouncementListener::~AnnouncementListener() {
    for (auto &[id, surface] : mKept) CFRelease(surface);
}

uint64_t AnnouncementListener::Drain() {
    // No ping here: the bridge pings while a consumer streams (CameraNode::Tick), and a ping
    // per announcement read would keep the casts coming for nobody.
    if (!Connect()) return 0;
    uint64_t newest = 0, time = 0;
    IOSurfaceID surface = 0;
    // A flood is read a bounded number at a time; the loop's next turn reads the rest.
    HandleServerMessagesWithReceiveBlock([&](const UDPNetwork::IPAddress &, const UDPLoopBackMessageData &cast) {
        if (cast.GetValueA() == 0) return;
        surface = IOSurfaceID(cast.GetValueA());
        time = cast.GetValueB();
        newest = time != 0 ? time : 1;
    });
    if (surface != 0) {
        mNewestSurface = Keep(surface);
        mNewestSurfaceTime = time;
        mNewestSurfaceSeed = mNewestSurface != nullptr ? IOSurfaceGetSeed(mNewestSurface) : 0;
        mUnopened = mNewestSurface != nullptr ? 0 : surface;
    }
    return newest;
}

IOSurfaceRef AnnouncementListener::Keep(IOSurfaceID id) {
    for (auto it = mKept.begin(); it != mKept.end(); ++it) {
        if (it->first != id) continue;
        std::rotate(mKept.begin(), it, it + 1);
        return mKept.front().second;
    }
    // An identifier that names no surface of ours (gone, another user's) is simply not kept.
    IOSurfaceRef surface = IOSurfaceLookup(id);
    if (surface == nullptr) return nullptr;
    mKept.emplace_front(id, surface);
    if (mKept.size() > kKeptSurfaces) {
        CFRelease(mKept.back().second);
        mKept.pop_back();
    }
    return surface;
}

}  // namespace camerabridge
