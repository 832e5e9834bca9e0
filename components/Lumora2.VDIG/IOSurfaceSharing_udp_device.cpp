/*
 * Implements the UDP-cast virtual camera device on top of its frame source. GetFrame reads the
 * newest server message, keeps exactly one hold on the last picture acquired, and hands out that
 * picture, the placeholder while no surface is valid, or no frame. Each hand-out takes a further
 * hold recorded in mLent, which ReleaseCompressBuffer gives back by matching the data pointer.
 * Disconnect and the destructor let go of these holds.
 */
#include <Lumora2.VDIG/IOSurfaceSharing_udp_device.h>

IOSurfaceSharing_udp_device::IOSurfaceSharing_udp_device()
    : T_config_VDIG_device(kConfiguration), mSource(kConfig_ServerPortNumber) {
    mPlaceholder.Construct(CGSizeMake(kConfiguration.kFrameWidthPixels, kConfiguration.kFrameHeightPixels));
    DrawDeviceMessage();
    mSource.ConstructWidthHeight(SInt32(kConfiguration.kFrameWidthPixels), SInt32(kConfiguration.kFrameHeightPixels));
}

IOSurfaceSharing_udp_device::~IOSurfaceSharing_udp_device() {
    mSource.ReleaseFrame(mLastPicture);
    for (const IOSurfaceSharingFrameBufferCache::Entry &lent : mLent) mSource.ReleaseFrame(lent);
}

bool IOSurfaceSharing_udp_device::Connect() {
    T_config_VDIG_device::Connect();
    mSource.SetServerPortNumber(mServerPortNumber);
    return true;
}

void IOSurfaceSharing_udp_device::Disconnect() {
    DrawDeviceMessage();
    mSource.ReleaseFrame(mLastPicture);
    // Cleared so that GetFrame, with the surface invalidated, falls back to the placeholder
    // instead of reusing a released entry.
    mLastPicture.reset();
    mSource.InvalidateSurface();
    T_config_VDIG_device::Disconnect();
}

void IOSurfaceSharing_udp_device::SetServerPortNumber(uint16_t port) {
    mServerPortNumber = port;
    DrawDeviceMessage();
    mSource.SetServerPortNumber(port);
}

void IOSurfaceSharing_udp_device::DrawDeviceMessage() {
    if (mPlaceholder.IsEmpty()) return;
    mPlaceholder.EraseBackground();
    mPlaceholder.DrawTextCenteredLowerThird(kConfiguration.kDeviceName);
    mPlaceholder.mBitmapContext.WillAccessPixels();
    mLockedData = mPlaceholder.mFrameBufferData;
}

ComponentResult IOSurfaceSharing_udp_device::GetFrame(UInt8 *count, Ptr *data, long *size) {
    if (count) *count = 0;
    if (data) *data = nullptr;
    if (size) *size = 0;
    // A message is read first only to learn of a surface; the read below then runs once a surface
    // is valid.
    if (!mSource.HasValidSurface()) mSource.GetFrameFromServerMessage();
    if (mSource.HasValidSurface()) {
        mSource.GetFrameFromServerMessage();  // the newest announcement wins
        if (IOSurfaceSharingFrameBufferCache::Entry newest = mSource.AcquireCurrentFrame()) {
            mCurrentFrameTime = int64_t(mSource.GetFrameTime());
            // Held once as the last picture: the hold the acquire took, or the one it has.
            if (newest == mLastPicture) {
                mSource.ReleaseFrame(newest);
            } else {
                mSource.ReleaseFrame(mLastPicture);
                mLastPicture = std::move(newest);
            }
        }
    }
    // Before any announcement the placeholder; after one that gave no picture yet, no frame (a
    // host tells why).
    void *frame = mSource.HasValidSurface() ? nullptr : mPlaceholder.mFrameBufferData;
    if (mLastPicture) {
        // Every hand-out adds its own hold, so a picture handed out twice has two holds and two
        // entries in mLent.
        mSource.HoldFrame(mLastPicture);
        // At 32 outstanding entries, the next hand-out first releases the oldest entry and drops
        // it from the list.
        if (mLent.size() >= kMaxLentFrames) {
            mSource.ReleaseFrame(mLent.front());
            mLent.erase(mLent.begin());
        }
        mLent.push_back(mLastPicture);
        frame = mLastPicture->mFrameBufferData;
    }
    if (frame != nullptr) {
        if (count) *count = 1;
        if (data) *data = static_cast<Ptr>(frame);
        if (size) *size = long(mFrameSizeBytes);
        ++mFramesDelivered;
    }
    return noErr;
}

bool IOSurfaceSharing_udp_device::GetFrameTime(TimeRecord &time) const {
    if (!mLastPicture) return false;
    // Nanoseconds with a scale of 1000000000, so the value is read directly as the cast's host
    // time.
    time = TimeRecord{mCurrentFrameTime, 1000000000, nullptr};
    return true;
}

ComponentResult IOSurfaceSharing_udp_device::ReleaseCompressBuffer(Ptr data) {
    if (!mSource.HasValidSurface()) mSource.GetFrameFromServerMessage();
    // Only the first matching entry is released, so each give-back returns one hold; null data
    // releases nothing.
    for (auto it = mLent.begin(); data != nullptr && it != mLent.end(); ++it) {
        if ((*it)->mFrameBufferData != data) continue;
        mSource.ReleaseFrame(*it);
        mLent.erase(it);
        break;
    }
    return noErr;
}
