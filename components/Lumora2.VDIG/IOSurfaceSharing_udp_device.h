// The virtual camera's device: the newest surface the application's UDP casts name, as a
// 640 x 480 'raw ' (A R G B) frame from the shared frame cache; while no surface has been
// announced, a placeholder with the device name in its lower third, and no frame while the
// surfaces announced gave no picture yet (none could be opened or copied whole).
//
// Once it has handed out a picture, each frame is the picture of the newest surface announced as
// its cast named it, or the last picture it handed out again when that one cannot be had (the
// surface cannot be looked up, is being written, or was written since the cast): never the
// placeholder, no frame or a picture older than the last. The last picture stays held in the
// cache for that (never rewritten, never freed) until a newer one is handed out or the device
// disconnects, and every frame handed out is held as well until ReleaseCompressBuffer gives it
// back. A frame's time (GetFrameTime) is the time of the cast that named its picture, also when
// it is handed out again, so that a host that has frames from elsewhere can tell whether this one
// is newer.
//
// All its work runs on the host's capture thread.
#pragma once

#include <VDig/Component/T_config_VDIG_device.h>

#include <VDig/FrameBuffer/UVideoFrameBuffer_GraphicsContext.h>
#include <VDig/Devices/IOSurfaceSharingUDPImage.h>
#include <FrameSharing/Network/UDPLoopbackMessageServer.h>

#include <cstdint>
#include <vector>

class IOSurfaceSharing_udp_device : public T_config_VDIG_device {
public:
    static constexpr QVDigConfiguration kConfiguration = {
        "Lum@ra2", MakeFourCharCode("raw "), 4, 640, 480, 2560, 1228800, rgbComponentIn};
    static constexpr uint16_t kConfig_ServerPortNumber = UDPLoopbackMessageProtocol::kDefaultServerListenerPort;

    IOSurfaceSharing_udp_device();
    ~IOSurfaceSharing_udp_device() override;

    // The configuration's connect; passes the server port to the frame source.
    bool Connect();
    // The placeholder again until the next picture; counters cleared.
    void Disconnect();
    // Stores the port, draws the device message and passes the port on (the next read
    // reconnects).
    void SetServerPortNumber(uint16_t port);
    uint16_t GetServerPortNumber() const { return mServerPortNumber; }
    // Erases the placeholder and draws "Lum@ra2" centred in its lower third.
    virtual void DrawDeviceMessage();

    // Always 0; count 0 when no frame this time.
    ComponentResult GetFrame(UInt8 *count, Ptr *data, long *size);
    ComponentResult ReleaseCompressBuffer(Ptr data);

    // One input: the application's output.
    long GetNumberOfInputs() { return 1; }
    long GetCurrentInputNumber() { return 0; }
    void SetCurrentInputNumber(long) {}

    // The time of the picture handed out last: the host time (ns) of the cast that named it, as
    // TimeRecord{time, 1000000000, no time base}. False while no picture was handed out (the
    // placeholder, no frame).
    bool GetFrameTime(TimeRecord &time) const;

    uint32_t FramesDelivered() const { return mFramesDelivered; }
    int64_t CurrentFrameTime() const { return mCurrentFrameTime; }
    const void *PlaceholderData() const { return mPlaceholder.mFrameBufferData; }
    IOSurfaceSharingUDPImageARGB &Source() { return mSource; }

private:
    // A host holds a few frames at most; one that never gives them back does not make the list
    // of frames handed out grow past this (the oldest is let go).
    static constexpr size_t kMaxLentFrames = 32;

    uint16_t mServerPortNumber = kConfig_ServerPortNumber;
    UVideoFrameBuffer::GraphicsContext mPlaceholder;
    // The last picture handed out (one hold); null before the first and after a disconnect.
    IOSurfaceSharingFrameBufferCache::Entry mLastPicture;
    // The pictures handed out and not given back yet (one hold each).
    std::vector<IOSurfaceSharingFrameBufferCache::Entry> mLent;
    int64_t mCurrentFrameTime = -1;
    IOSurfaceSharingUDPImageARGB mSource;
};
