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
// The frames the bridge writes come from one of two places. While the newest surface announced
// since the component was (re)opened is a 'BGRA' surface of the frame's size (what the
// application shares) that no process has written since its announcement, the bridge reads
// its pixels itself, in place, and writes them into the consumer's buffer in one pass (the
// component would first copy it into a frame of its own). The application draws each frame
// into the next of its surfaces, so the newest one stays as announced; but a bridge that falls
// behind (or announcements the listener missed) leave it a surface that the application may be
// drawing into again. A finished write moves the seed; a write under way is counted in the
// surface's header while its write lock is held (IOSurfaceReadUnwritten), so the surface is
// read only when neither was seen before and after the read. Otherwise (no such announcement
// yet, Share off, a surface written again or being written, or of another size or format) the
// frame is the component's: its placeholder, or its copy of the surface.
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

    // Where a frame came from: the surface in place, the component's copy of a surface, the
    // component's placeholder, or nowhere.
    enum class Taken { Surface, Component, Placeholder, None };
    // One frame (kWidth x kHeight) handed to `use`: the newest surface `listener` holds when it
    // can be read in place (see above), else the component's frame; None when there was none.
    // `use` may be called twice (a read in place that a write met is followed by the
    // component's frame): the last call is the frame.
    Taken TakeFrame(const AnnouncementListener &listener, const std::function<void(const SourceFrame &)> &use);
    // Whether the newest surface `listener` holds, which would be read in place, is being
    // written by some process now.
    bool NewestBeingWritten(const AnnouncementListener &listener) const;
    // The component's placeholder (kept from its first frame after it was opened) handed to
    // `use`; false when there is none.
    bool TakePlaceholder(const std::function<void(const SourceFrame &)> &use) const;
    // The component's frame (bytes A R G B, row 0 at the top) handed to `use`, then given back
    // to the component. False when the component gave none.
    bool TakeFrame(const std::function<void(const SourceFrame &)> &use);

private:
    bool OpenInstance(std::string &error);
    Taken TakeComponentFrame(const std::function<void(const SourceFrame &)> &use);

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
