// The bridge's side of the virtual camera: a host of the Lumora2.VDIG component. It registers
// the component's bundle and opens 'vdig' / 'Lm2v' / 'Tarv' through the Component Manager, sets
// it up for preview frames as any host does, and takes one frame at a time
// (VDCompressOneFrameAsync, VDCompressDone, VDReleaseCompressBuffer). The frames are what the
// component makes of the application's shared surfaces: the newest one announced, the last
// one again while nothing new comes, its placeholder before anything was announced.
//
// Beside it, AnnouncementListener is a second client of the application's UDP loopback casts,
// used only to wake the bridge when a frame is announced (the component reads its own copy of
// the announcement when it is asked for the frame). It takes the highest free client port, so
// the server, which sends to its clients in port order, has already sent the component its
// copy when the bridge wakes.
//
// Everything runs on the bridge's one thread.
#pragma once

#include <VDig/Devices/UDPLoopbackMessageClient.h>

#include <IOSurface/IOSurface.h>
#include <QuickTime/Components.h>
#include <QuickTime/TimeBases.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace camerabridge {

class VirtualCameraSource {
public:
    static constexpr unsigned kWidth = 640, kHeight = 480, kRowBytes = 640 * 4;

    VirtualCameraSource() = default;
    ~VirtualCameraSource();
    VirtualCameraSource(const VirtualCameraSource &) = delete;
    VirtualCameraSource &operator=(const VirtualCameraSource &) = delete;

    // Registers the bundle at `bundlePath`, opens the component and starts preview capture at
    // `fps`. False with `error` set when any step fails (nothing stays open).
    bool Open(const std::string &bundlePath, int fps, std::string &error);
    void Close();
    bool IsOpen() const { return mInstance != nullptr; }
    // Closes the component and opens it again: until the next announcement it hands out its
    // placeholder, never the last frame it had. False (then closed) when it would not open.
    bool Reopen(std::string &error);

    // One frame (kWidth x kHeight, bytes A R G B, row 0 at the top) handed to `use`, then given
    // back to the component. False when the component gave none.
    bool TakeFrame(const std::function<void(const uint8_t *argb)> &use);

private:
    bool OpenInstance(std::string &error);

    Component mComponent = nullptr;
    int mFps = 30;
    ComponentInstance mInstance = nullptr;
    TimeBase mTimeBase = nullptr;
};

class AnnouncementListener : public UDPLoopbackMessageClient {
public:
    // The application casts three surfaces in turn.
    static constexpr size_t kKeptSurfaces = 3;

    using UDPLoopbackMessageClient::UDPLoopbackMessageClient;
    ~AnnouncementListener() override;

    // Opens the socket on the highest free client port and pings; whether it is open.
    bool Connect();
    // Reads what is waiting and pings when due; the host time (ns) of the newest data cast,
    // 0 when none came. The surfaces announced last stay referenced here: a process maps a
    // surface once while anything of it holds the surface, so the component's lookup of each
    // frame finds it mapped instead of mapping and faulting in its pages again every frame.
    uint64_t Drain();

private:
    void Keep(IOSurfaceID id);
    std::deque<std::pair<IOSurfaceID, IOSurfaceRef>> mKept;  // the newest first
};

}  // namespace camerabridge
