// The bridge's side of the virtual camera: a host of the Lumora2.VDIG component. It registers
// the component's bundle and opens 'vdig' / 'Lm2v' / 'Tarv' through the Component Manager, sets
// it up for preview frames as any host does, and takes one frame at a time
// (VDCompressOneFrameAsync, VDCompressDone, VDReleaseCompressBuffer). The frames are what the
// component makes of the application's shared surfaces: the newest one announced, the last
// one again while nothing new comes, its placeholder before anything was announced.
//
// Beside it, AnnouncementListener is a second client of the application's UDP loopback casts,
// which wakes the bridge when a frame is announced and holds the surfaces announced (the
// component reads its own copy of the announcement when it is asked for a frame). It takes the
// highest free client port, so the server, which sends to its clients in port order, has
// already sent the component its copy when the bridge wakes.
//
// The frames come from one of two places. While the newest surface announced since the
// component was (re)opened is a 'BGRA' surface of the frame's size (what the application
// shares), the bridge reads its pixels itself, in place (ReadNewest). The application draws
// each frame into the next of its surfaces, so the newest one stays as announced; but a bridge
// that falls behind (or announcements the listener missed) leave it a surface that the
// application may be drawing into again. A finished write moves the seed; a write under way is
// counted in the surface's header while its write lock is held, so a read is whole only when
// neither moved between before and after it (IOSurfaceReadUnwritten); the seed tells whether the
// surface was written since its announcement. Otherwise (no such announcement yet, Share off, a
// surface of another size or format) the frame is the component's: its placeholder, or its copy
// of the surface.
//
// Everything runs on the bridge's one thread.
#pragma once

#include "CameraBridgeFormats.h"

#include <VDig/Devices/UDPLoopbackMessageClient.h>

#include <IOSurface/IOSurface.h>
#include <QuickTime/Components.h>
#include <QuickTime/TimeBases.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace camerabridge {

class AnnouncementListener;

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

    // What a read in place of the newest surface `listener` holds found: the surface as
    // announced, the surface written since its announcement (whole now: a frame drawn after
    // that one), a write under way (or one that met the read: nothing read), or no surface to
    // read in place (none announced since the component was opened, or one of another size or
    // format, or gone).
    enum class InPlace { AsAnnounced, WrittenSince, BeingWritten, None };
    // Reads the newest surface into `copy` (kRowBytes x kHeight, B G R A, row 0 at the top);
    // `copy` holds a whole frame only for AsAnnounced and WrittenSince.
    InPlace ReadNewest(const AnnouncementListener &listener, uint8_t *copy) const;

    // Where a frame of the component's came from: its copy of a surface, its placeholder, or
    // nowhere (it gave none).
    enum class Taken { Component, Placeholder, None };
    // The component's frame (bytes A R G B, row 0 at the top) handed to `use`, then given back
    // to the component. `time` (when given) gets the frame's age: the host time of the
    // announcement its picture is of, 0 when the component did not say (its placeholder).
    Taken TakeFrame(const std::function<void(const SourceFrame &)> &use, uint64_t *time = nullptr);
    // The component's placeholder (kept from its first frame after it was opened) handed to
    // `use`; false when there is none.
    bool TakePlaceholder(const std::function<void(const SourceFrame &)> &use) const;

private:
    bool OpenInstance(std::string &error);

    Component mComponent = nullptr;
    int mFps = 30;
    uint64_t mOpenedAt = 0;  // host time, as the casts carry: surfaces announced before are not shown
    ComponentInstance mInstance = nullptr;
    TimeBase mTimeBase = nullptr;
    std::vector<uint8_t> mPlaceholder;  // A R G B rows of kRowBytes
    const uint8_t *mPlaceholderData = nullptr;  // where the component keeps its placeholder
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

    // The surface of the newest announcement (held here; null when it named none of ours), the
    // announcement's host time, and the surface's seed when the announcement was read.
    IOSurfaceRef NewestSurface() const { return mNewestSurface; }
    uint64_t NewestSurfaceTime() const { return mNewestSurfaceTime; }
    uint32_t NewestSurfaceSeed() const { return mNewestSurfaceSeed; }
    // The surface the newest announcement named when this process could not open it (0 when
    // it could).
    IOSurfaceID UnopenedSurface() const { return mUnopened; }

private:
    IOSurfaceRef Keep(IOSurfaceID id);
    std::deque<std::pair<IOSurfaceID, IOSurfaceRef>> mKept;  // the newest first
    IOSurfaceRef mNewestSurface = nullptr;
    uint64_t mNewestSurfaceTime = 0;
    uint32_t mNewestSurfaceSeed = 0;
    IOSurfaceID mUnopened = 0;
};

}  // namespace camerabridge
