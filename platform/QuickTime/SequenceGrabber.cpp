// The Sequence Grabber component: a grabber instance owns its video channels; a channel
// names its device and input and, while prepared or recording, holds the open device.
// Each recording channel's device captures on its own thread; SGIdle takes the newest
// frame of every recording channel and hands it to the data procedure on the calling
// thread.
#include <QuickTime/SequenceGrabber.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CaptureDevices.h"
#include "QTComponent.h"
#include "QTInternal.h"

namespace lumora::qt {
namespace {

// Upper limit on each side of the frame size asked of a device, checked both for channel bounds
// and for a world's bounds in FrameSize.
constexpr int kMaximumSide = 8192;
// 1000 frames per second in 16.16 fixed point: 1000 << 16 is 65,536,000, the largest rate
// SGSetFrameRate accepts.
constexpr Fixed kMaximumFrameRate = 1000 << 16;

// Declared ahead because each VideoChannel keeps a pointer back to its grabber, which it reads for
// the world and the delivering flag.
class SequenceGrabber;

// A video channel records the device by name and input index rather than holding a device record,
// so Prepare can look the device up again in a fresh listing each time it opens it.
class VideoChannel final : public ComponentInstanceRecord {
public:
    // Starts on the given device's first input (index 0), with recording usage, no bounds of its
    // own and rate 0; the device's inputs list must not be empty, since front() is called on it.
    VideoChannel(SequenceGrabber &owner, const CaptureDeviceInfo &device)
        : ComponentInstanceRecord({SeqGrabChannelType, VideoMediaType, 0, 0, 0}, "Video", false),
          mOwner(&owner),
          mDeviceName(device.name),
          mInputName(device.inputs.front()) {}
    // Destroying a channel, as SGDisposeChannel does by erasing its unique_ptr, stops and closes
    // any open device first.
    ~VideoChannel() override { Release(); }

    // Closes the device (recording ends); the settled format is kept.
    void Release() {
        // Stop comes before reset so the device stops capturing before the source object is
        // destroyed.
        if (mSource) {
            mSource->Stop();
            mSource.reset();
        }
        mRecording = false;
    }
    // After a change of device, input, size or rate: the format must be settled again.
    void Unprepare() {
        Release();
        // Clearing mHasFormat makes SGGetChannelSampleDescription answer seqGrabInfoNotAvailable
        // until Prepare runs again, so an outdated format is never reported.
        mHasFormat = false;
    }

    // Never null; set at construction to the grabber whose mChannels owns this channel.
    SequenceGrabber *mOwner;
    std::string mDeviceName;
    std::string mInputName;
    // Index into the device's inputs; mInputName is kept beside it so the name can be reported
    // without listing the devices.
    short mInput = 0;
    Rect mBounds{};
    // When false, mBounds is unused and FrameSize falls back to the grabber's world.
    bool mHasBounds = false;
    // 16.16 fixed point; 0 passes 0.0 to Configure, which the header describes as the device's own
    // rate.
    Fixed mFrameRate = 0;
    long mUsage = seqGrabRecord;
    // Only counted up and down by SGSetChannelSettingsStateChanging; nothing else in this file
    // reads it.
    int mSettingsChanges = 0;                // open sgSetSettingsBegin brackets
    std::unique_ptr<CaptureSource> mSource;  // the open device, while prepared or recording
    bool mRecording = false;
    OSErr mFailure = noErr;  // why recording ended early (the device is gone); until SGStop
    bool mHasFormat = false;
    CaptureFormat mFormat;
};

// The grabber owns its channels through unique_ptr, so removing one from mChannels destroys it and
// releases its device.
class SequenceGrabber final : public ComponentInstanceRecord {
public:
    SequenceGrabber() : ComponentInstanceRecord({SeqGrabComponentType, 0, 0, 0, 0}, "Sequence Grabber", true) {}

    // Linear search by pointer, used to reject a channel that belongs to another grabber.
    bool Owns(const VideoChannel *channel) const {
        return std::any_of(mChannels.begin(), mChannels.end(),
                           [&](const std::unique_ptr<VideoChannel> &c) { return c.get() == channel; });
    }

    bool mInitialized = false;
    // The two setters each clear the other pointer, so at most one of these is non-null.
    SGDataProcPtr mDataProc = nullptr;             // one of the two, or neither
    LumoraSGFrameDataProcPtr mFrameDataProc = nullptr;
    SRefCon mDataRefCon = nullptr;
    GWorldPtr mWorld = nullptr;
    // True while at least one channel records; SGDisposeChannel recomputes it from the channels
    // that remain.
    bool mRecording = false;
    // Set only for the span of SGIdle's delivery loop; CheckChangeable and the grabber calls read
    // it to refuse changes made from inside the data procedure.
    bool mDelivering = false;  // inside the data procedure
    std::vector<std::unique_ptr<VideoChannel>> mChannels;
};

// Both return null when the instance LiveComponent yields is not of the wanted class, because
// dynamic_cast fails; callers turn that into badComponentInstance or badSGChannel.
SequenceGrabber *GrabberOf(ComponentInstance s) { return dynamic_cast<SequenceGrabber *>(LiveComponent(s)); }
VideoChannel *ChannelOf(ComponentInstance c) { return dynamic_cast<VideoChannel *>(LiveComponent(c)); }

// A channel whose settings may change now: not recording, not from the data procedure.
OSErr CheckChangeable(const VideoChannel &channel) {
    // Parsed as (mRecording || mDelivering) ? error : noErr, since || binds tighter than the
    // conditional operator.
    return channel.mRecording || channel.mOwner->mDelivering ? OSErr(cantDoThatInCurrentMode) : OSErr(noErr);
}

// The pointer points into the caller's vector and is valid only while that vector lives; the first
// device with the name wins.
const CaptureDeviceInfo *FindDevice(const std::vector<CaptureDeviceInfo> &devices, const std::string &name) {
    for (const CaptureDeviceInfo &device : devices)
        if (device.name == name) return &device;
    return nullptr;
}

std::string FromPascal(const unsigned char *text) {
    // Byte 0 holds the length (0 to 255), and the characters follow it; no terminator is read.
    return std::string(reinterpret_cast<const char *>(text + 1), text[0]);
}

void ToPascal(const std::string &text, unsigned char *out, size_t capacity) {
    // capacity counts the length byte, so a Str63 of 64 bytes holds at most 63 characters; longer
    // text is cut off and nothing past out[length] is written.
    const size_t length = std::min(text.size(), capacity - 1);
    out[0] = static_cast<unsigned char>(length);
    std::memcpy(out + 1, text.data(), length);
}

// The frame size asked of the device: the channel's bounds, else the world's.
bool FrameSize(const VideoChannel &channel, int &width, int &height) {
    Rect bounds = channel.mBounds;
    if (!channel.mHasBounds) {
        // With no bounds of its own, a channel needs a live world; otherwise Prepare answers
        // paramErr.
        if (!IsLiveWorld(channel.mOwner->mWorld)) return false;
        GetPortBounds(channel.mOwner->mWorld, &bounds);
    }
    // Widening to int before subtracting keeps the result from wrapping: right 32767 and left
    // -32768 give 65535, which the limit then rejects.
    width = int(bounds.right) - bounds.left;
    height = int(bounds.bottom) - bounds.top;
    // A world can be larger than a channel's bounds may be, so the limit is checked again here;
    // for example, a 640 by 480 world passes, and a 10000-pixel-wide one fails.
    return width > 0 && height > 0 && width <= kMaximumSide && height <= kMaximumSide;
}

// Opens the channel's device (found again by name) and settles its format.
OSErr Prepare(VideoChannel &channel) {
    // An already open device is kept as it is; Unprepare is what forces a new open with new
    // settings.
    if (channel.mSource) return noErr;
    int width = 0, height = 0;
    if (!FrameSize(channel, width, height)) return paramErr;
    const std::vector<CaptureDeviceInfo> devices = ListCaptureDevices();
    const CaptureDeviceInfo *device = FindDevice(devices, channel.mDeviceName);
    if (device == nullptr) return noDeviceForChannel;
    // The input index is checked against the fresh listing because the device may have changed
    // since the input was chosen.
    if (size_t(channel.mInput) >= device->inputs.size()) return deviceCantMeetRequest;
    OSErr err = noErr;
    std::unique_ptr<CaptureSource> source = OpenCaptureSource(*device, err);
    if (!source) return err;
    CaptureFormat format;
    // Fix2X turns the 16.16 rate into a double, e.g. 30 << 16 into 30.0; format receives what the
    // device actually agreed to, which may differ from the size asked.
    err = source->Configure(channel.mInput, width, height, Fix2X(channel.mFrameRate), format);
    // On failure the local source is destroyed on return, so the channel stays unprepared and
    // keeps its previous format state.
    if (err != noErr) return err;
    channel.mSource = std::move(source);
    channel.mFormat = format;
    channel.mHasFormat = true;
    return noErr;
}

const char *FormatName(OSType type) {
    switch (type) {
    case k2vuyPixelFormat: return "UYVY 4:2:2";
    case kYUVSPixelFormat: return "YUYV 4:2:2";
    case kJPEGCodecType: return "Motion JPEG";
    // Every type other than the two 4:2:2 kinds and JPEG is named RGB.
    default: return "RGB";
    }
}

}  // namespace

// Factory for a new grabber instance; it has no channels, no world and no data procedure, and is
// not yet initialized.
ComponentInstanceRecord *NewSequenceGrabber() { return new SequenceGrabber; }

}  // namespace lumora::qt

using namespace lumora::qt;

// --- The grabber ---

ComponentResult SGInitialize(SeqGrabComponent s) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    grabber->mInitialized = true;
    return noErr;
}

ComponentResult SGSetDataProc(SeqGrabComponent s, SGDataUPP proc, SRefCon refCon) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    grabber->mDataProc = proc;
    // The grabber has a single data procedure; setting one kind clears the other.
    grabber->mFrameDataProc = nullptr;
    grabber->mDataRefCon = refCon;
    return noErr;
}

ComponentResult LumoraSGSetFrameDataProc(SeqGrabComponent s, LumoraSGFrameDataProcPtr proc, SRefCon refCon) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    grabber->mFrameDataProc = proc;
    grabber->mDataProc = nullptr;
    grabber->mDataRefCon = refCon;
    return noErr;
}

ComponentResult SGSetDataRef(SeqGrabComponent s, Handle dataRef, OSType, long whereFlags) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    // Accepted only when seqGrabDontMakeMovie is set and no data reference is given; the call
    // stores nothing.
    if ((whereFlags & seqGrabDontMakeMovie) == 0 || dataRef != nullptr) return unimpErr;
    return noErr;
}

ComponentResult SGSetGWorld(SeqGrabComponent s, CGrafPtr gp, GDHandle) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    // A null port is replaced by the current world before the liveness check.
    if (gp == nullptr) GetGWorld(&gp, nullptr);
    if (!IsLiveWorld(gp)) return paramErr;
    grabber->mWorld = gp;
    return noErr;
}

ComponentResult SGNewChannel(SeqGrabComponent s, OSType channelType, SGChannel *ref) {
    // *ref is cleared first, so every failure leaves it null.
    if (ref != nullptr) *ref = nullptr;
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    if (ref == nullptr || !grabber->mInitialized) return paramErr;
    if (grabber->mDelivering) return cantDoThatInCurrentMode;
    if (channelType != VideoMediaType) return couldntGetRequiredComponent;
    const std::vector<CaptureDeviceInfo> devices = ListCaptureDevices();
    if (devices.empty()) return noDeviceForChannel;
    // The new channel takes the first listed device; the returned reference is the raw pointer,
    // while ownership stays in mChannels.
    grabber->mChannels.push_back(std::make_unique<VideoChannel>(*grabber, devices.front()));
    *ref = grabber->mChannels.back().get();
    return noErr;
}

ComponentResult SGDisposeChannel(SeqGrabComponent s, SGChannel c) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr || !grabber->Owns(channel)) return badSGChannel;
    if (grabber->mDelivering) return cantDoThatInCurrentMode;
    auto &channels = grabber->mChannels;
    // The channel was found by Owns, so find_if cannot return end() here.
    channels.erase(std::find_if(channels.begin(), channels.end(),
                                [&](const std::unique_ptr<VideoChannel> &p) { return p.get() == channel; }));
    // Another channel may still be recording, so the flag is recomputed from the rest rather than
    // cleared.
    grabber->mRecording = std::any_of(channels.begin(), channels.end(),
                                      [](const std::unique_ptr<VideoChannel> &p) { return p->mRecording; });
    return noErr;
}

ComponentResult SGPrepare(SeqGrabComponent s, Boolean prepareForPreview, Boolean prepareForRecord) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    if (prepareForPreview) return unimpErr;
    if (!prepareForRecord) return paramErr;
    if (grabber->mDelivering || grabber->mRecording) return cantDoThatInCurrentMode;
    // Stops at the first error; channels prepared earlier in the loop stay prepared.
    for (const auto &channel : grabber->mChannels) {
        // Usage 0 leaves a channel out of preparing and recording.
        if ((channel->mUsage & seqGrabRecord) == 0) continue;
        const OSErr err = Prepare(*channel);
        if (err != noErr) return err;
    }
    return noErr;
}

ComponentResult SGStartRecord(SeqGrabComponent s) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    if (grabber->mDelivering) return cantDoThatInCurrentMode;
    if (grabber->mDataProc == nullptr && grabber->mFrameDataProc == nullptr) return paramErr;
    std::vector<VideoChannel *> starting;
    for (const auto &channel : grabber->mChannels)
        if ((channel->mUsage & seqGrabRecord) != 0 && !channel->mRecording) starting.push_back(channel.get());
    // Already recording with no new channel to start is noErr; the loop below then does nothing.
    if (starting.empty() && !grabber->mRecording) return paramErr;
    for (VideoChannel *channel : starting) {
        OSErr err = Prepare(*channel);
        // Prepare is a no-op for a channel already prepared by SGPrepare, so only Start runs for
        // it.
        if (err == noErr) err = channel->mSource->Start();
        if (err != noErr) {  // nothing records
            // Every channel is released, including ones that were recording before this call, so
            // after an error nothing records.
            for (const auto &other : grabber->mChannels) other->Release();
            grabber->mRecording = false;
            return err;
        }
        channel->mRecording = true;
        // A fresh start clears any failure left from a device lost earlier.
        channel->mFailure = noErr;
    }
    grabber->mRecording = true;
    return noErr;
}

ComponentResult SGIdle(SeqGrabComponent s) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    if (grabber->mDelivering) return cantDoThatInCurrentMode;
    if (!grabber->mRecording) return noErr;
    grabber->mDelivering = true;
    grabber->mClosable = false;  // CloseComponent from the data procedure is refused
    OSErr result = noErr;
    for (const auto &channel : grabber->mChannels) {
        // A failed channel reports its stored error on every SGIdle until SGStop clears it, and
        // nothing more is taken from it.
        if (channel->mFailure != noErr) {
            if (result == noErr) result = channel->mFailure;
            continue;
        }
        if (!channel->mRecording || !channel->mSource) continue;
        bool refused = false;
        // TakeFrames runs the callback on this thread for each frame it hands over; the frame
        // bytes are passed as they are.
        const OSErr err = channel->mSource->TakeFrames([&](const CapturedFrame &frame) {
            long offset = 0;
            // Capture time is scaled to 1/600 second: 2,500,000 µs gives 2,500,000 × 600 /
            // 1,000,000 = 1500.
            const auto time = TimeValue(frame.microseconds * kSGFrameTimeScale / 1000000);
            const auto data = reinterpret_cast<Ptr>(frame.data);
            OSErr status = noErr;
            if (grabber->mFrameDataProc != nullptr)
                status = grabber->mFrameDataProc(channel.get(), data, long(frame.size), &offset, 0, time,
                                                 seqGrabWriteAppend, frame.frame, grabber->mDataRefCon);
            else if (grabber->mDataProc != nullptr)
                status = grabber->mDataProc(channel.get(), data, long(frame.size), &offset, 0, time, seqGrabWriteAppend,
                                            grabber->mDataRefCon);
            // Records whether a non-zero result came from the data procedure, so it can be told
            // apart from a device error.
            refused = status != noErr;
            return status;
        });
        // Only a device error ends the channel's capture; an error the data procedure returned
        // leaves the channel recording.
        if (err != noErr && !refused) {  // the device failed: this channel's capture ends
            channel->Release();
            channel->mFailure = err;
        }
        // result keeps the first error from any channel, while the loop goes on to the remaining
        // channels.
        if (err != noErr && result == noErr) result = err;
    }
    // Both flags are restored after the loop so that later calls are accepted again.
    grabber->mClosable = true;
    grabber->mDelivering = false;
    return result;
}

ComponentResult SGStop(SeqGrabComponent s) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    if (grabber->mDelivering) return cantDoThatInCurrentMode;
    for (const auto &channel : grabber->mChannels) {
        channel->Release();
        // Clearing the failure ends the noDeviceForChannel answers that SGIdle gave after a device
        // was lost.
        channel->mFailure = noErr;
    }
    grabber->mRecording = false;
    return noErr;
}

ComponentResult SGChangedSource(SeqGrabComponent s, SGChannel c) {
    SequenceGrabber *grabber = GrabberOf(s);
    if (grabber == nullptr) return badComponentInstance;
    VideoChannel *channel = ChannelOf(c);
    return channel != nullptr && grabber->Owns(channel) ? OSErr(noErr) : OSErr(badSGChannel);
}

ComponentResult SGDisposeDeviceList(SeqGrabComponent, SGDeviceList list) {
    if (list == nullptr) return noErr;
    // A list whose master pointer is null has no entries to visit; only the outer handle is
    // disposed.
    if (*list != nullptr) {
        const Size size = GetHandleSize(reinterpret_cast<Handle>(list));
        // The number of entries the handle can actually hold: a handle of offsetof(entry) + 3 ×
        // sizeof(SGDeviceName) bytes gives 3, so a larger count field cannot lead past the block.
        const Size room = (size - Size(offsetof(SGDeviceListRecord, entry))) / Size(sizeof(SGDeviceName));
        const short count = (**list).count;
        for (short i = 0; i < count && i < room; ++i) DisposeHandle(reinterpret_cast<Handle>((**list).entry[i].inputs));
    }
    DisposeHandle(reinterpret_cast<Handle>(list));
    return noErr;
}

// --- Channels ---

ComponentResult SGSetChannelBounds(SGChannel c, const Rect *bounds) {
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    // The sides are widened to int before subtracting, as in FrameSize.
    if (bounds == nullptr || EmptyRect(bounds) || int(bounds->right) - bounds->left > kMaximumSide ||
        int(bounds->bottom) - bounds->top > kMaximumSide)
        return paramErr;
    if (const OSErr err = CheckChangeable(*channel); err != noErr) return err;
    const Rect &old = channel->mBounds;
    // Only a change of size releases the device; moving the rect, e.g. from (0,0)-(480,640) to
    // (10,10)-(490,650), keeps it prepared.
    if (!channel->mHasBounds || old.right - old.left != bounds->right - bounds->left ||
        old.bottom - old.top != bounds->bottom - bounds->top)
        channel->Unprepare();
    channel->mBounds = *bounds;
    channel->mHasBounds = true;
    return noErr;
}

ComponentResult SGSetChannelUsage(SGChannel c, long usage) {
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    // Only 0 or seqGrabRecord is accepted; usage does not release the device, so a channel set to
    // 0 stays open if prepared.
    if ((usage & ~long(seqGrabRecord)) != 0) return unimpErr;
    if (const OSErr err = CheckChangeable(*channel); err != noErr) return err;
    channel->mUsage = usage;
    return noErr;
}

ComponentResult SGSetFrameRate(SGChannel c, Fixed frameRate) {
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    // 0 to 1000 frames per second in 16.16; a negative Fixed value is refused.
    if (frameRate < 0 || frameRate > kMaximumFrameRate) return paramErr;
    if (const OSErr err = CheckChangeable(*channel); err != noErr) return err;
    // Setting the same rate again keeps the device open.
    if (frameRate != channel->mFrameRate) channel->Unprepare();
    channel->mFrameRate = frameRate;
    return noErr;
}

ComponentResult SGGetFrameRate(SGChannel c, Fixed *frameRate) {
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    if (frameRate == nullptr) return paramErr;
    *frameRate = channel->mFrameRate;
    return noErr;
}

ComponentResult SGGetChannelSampleDescription(SGChannel c, Handle sampleDesc) {
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    if (sampleDesc == nullptr) return paramErr;
    // mHasFormat survives Release, so the description stays available after SGStop until a setting
    // change calls Unprepare.
    if (!channel->mHasFormat) return seqGrabInfoNotAvailable;
    return ComponentResult(MakeCaptureImageDescription(channel->mFormat, reinterpret_cast<ImageDescriptionHandle>(sampleDesc)));
}

ComponentResult SGGetChannelDeviceList(SGChannel c, long selectionFlags, SGDeviceList *list) {
    // *list is cleared first, so a failure never leaves a stale list in it.
    if (list != nullptr) *list = nullptr;
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    if (list == nullptr) return paramErr;
    const std::vector<CaptureDeviceInfo> devices = ListCaptureDevices();
    // count is clamped to 0x7FFF so it fits the short count field.
    const size_t count = std::min<size_t>(devices.size(), 0x7FFF);
    // The record declares entry[1], so at least one entry's room is allocated even when no device
    // is listed.
    const Size listSize = Size(offsetof(SGDeviceListRecord, entry) + std::max<size_t>(count, 1) * sizeof(SGDeviceName));
    auto result = reinterpret_cast<SGDeviceList>(NewHandleClear(listSize));
    if (result == nullptr) return MemError();
    (**result).count = short(count);
    (**result).selectedIndex = -1;
    // NewHandleClear zeroed the block, so every entry's inputs handle is null until it is filled
    // in.
    for (size_t i = 0; i < count; ++i) {
        const CaptureDeviceInfo &device = devices[i];
        SGDeviceName &entry = (**result).entry[i];
        ToPascal(device.name, entry.name, sizeof entry.name);
        const bool current = device.name == channel->mDeviceName;
        if (current) (**result).selectedIndex = short(i);
        if ((selectionFlags & sgDeviceListIncludeInputs) == 0) continue;
        const size_t inputs = std::min<size_t>(device.inputs.size(), 0x7FFF);
        const Size inputsSize =
            Size(offsetof(SGDeviceInputListRecord, entry) + std::max<size_t>(inputs, 1) * sizeof(SGDeviceInputName));
        auto inputList = reinterpret_cast<SGDeviceInputList>(NewHandleClear(inputsSize));
        if (inputList == nullptr) {
            const OSErr err = MemError();
            // The list made so far is freed; entries not yet reached still have null inputs and
            // are read only up to count.
            SGDisposeDeviceList(nullptr, result);
            return err;
        }
        (**inputList).count = short(inputs);
        (**inputList).selectedIndex = current && size_t(channel->mInput) < inputs ? channel->mInput : 0;
        // sizeof(Str63) lets each input name keep at most 63 characters after its length byte.
        for (size_t j = 0; j < inputs; ++j) ToPascal(device.inputs[j], (**inputList).entry[j].name, sizeof(Str63));
        (**result).entry[i].inputs = inputList;
    }
    *list = result;
    return noErr;
}

ComponentResult SGSetChannelDevice(SGChannel c, StringPtr name) {
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    if (name == nullptr) return paramErr;
    if (const OSErr err = CheckChangeable(*channel); err != noErr) return err;
    const std::vector<CaptureDeviceInfo> devices = ListCaptureDevices();
    const CaptureDeviceInfo *device = FindDevice(devices, FromPascal(name));
    if (device == nullptr) return noDeviceForChannel;
    // Choosing the same device while already on input 0 keeps the device open; anything else
    // releases it.
    if (device->name != channel->mDeviceName || channel->mInput != 0) channel->Unprepare();
    channel->mDeviceName = device->name;
    channel->mInput = 0;
    channel->mInputName = device->inputs.front();
    return noErr;
}

ComponentResult SGSetChannelDeviceInput(SGChannel c, short input) {
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    if (const OSErr err = CheckChangeable(*channel); err != noErr) return err;
    const std::vector<CaptureDeviceInfo> devices = ListCaptureDevices();
    const CaptureDeviceInfo *device = FindDevice(devices, channel->mDeviceName);
    if (device == nullptr) return noDeviceForChannel;
    // The index is checked against the device's inputs in the current listing, so an index the
    // device has lost is refused.
    if (input < 0 || size_t(input) >= device->inputs.size()) return paramErr;
    if (input != channel->mInput) channel->Unprepare();
    channel->mInput = input;
    channel->mInputName = device->inputs[size_t(input)];
    return noErr;
}

ComponentResult SGGetChannelDeviceAndInputNames(SGChannel c, Str255 outDeviceName, Str255 outInputName,
                                                short *outInputNumber) {
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    // Each output gets at most 255 characters, the size of a Str255 less its length byte.
    if (outDeviceName != nullptr) ToPascal(channel->mDeviceName, outDeviceName, sizeof(Str255));
    if (outInputName != nullptr) ToPascal(channel->mInputName, outInputName, sizeof(Str255));
    if (outInputNumber != nullptr) *outInputNumber = channel->mInput;
    return noErr;
}

ComponentResult SGSetChannelSettingsStateChanging(SGChannel c, UInt32 inFlags) {
    VideoChannel *channel = ChannelOf(c);
    if (channel == nullptr) return badSGChannel;
    if (inFlags == sgSetSettingsBegin) {
        ++channel->mSettingsChanges;
        return noErr;
    }
    // The count never goes below zero; an end with no open begin, or any other flag value, answers
    // paramErr.
    if (inFlags == sgSetSettingsEnd && channel->mSettingsChanges > 0) {
        --channel->mSettingsChanges;
        return noErr;
    }
    return paramErr;
}

// --- The channel's video digitizer ---

namespace {

VideoDigitizerError GetControl(VideoDigitizerComponent ci, CaptureControl control, unsigned short *value) {
    VideoChannel *channel = ChannelOf(ci);
    if (channel == nullptr) return badSGChannel;
    if (value == nullptr) return paramErr;
    // Controls reach only an open device, so a channel has to be prepared or recording.
    if (!channel->mSource) return noDeviceForChannel;
    double fraction = 0;
    if (!channel->mSource->GetControl(control, fraction)) return digiUnimpErr;
    *value = static_cast<unsigned short>(std::lround(std::clamp(fraction, 0.0, 1.0) * 65535.0));
    return noErr;
}

VideoDigitizerError SetControl(VideoDigitizerComponent ci, CaptureControl control, const unsigned short *value) {
    VideoChannel *channel = ChannelOf(ci);
    if (channel == nullptr) return badSGChannel;
    if (value == nullptr) return paramErr;
    if (!channel->mSource) return noDeviceForChannel;
    // An unsigned short divided by 65535 always lies between 0.0 and 1.0, e.g. 65535 gives 1.0.
    return channel->mSource->SetControl(control, *value / 65535.0) ? VideoDigitizerError(noErr)
                                                                   : VideoDigitizerError(digiUnimpErr);
}

}  // namespace

// The channel is its own digitizer, so the VD calls below resolve it with ChannelOf.
VideoDigitizerComponent SGGetVideoDigitizerComponent(SGChannel c) { return ChannelOf(c) != nullptr ? c : nullptr; }

VideoDigitizerError VDGetBrightness(VideoDigitizerComponent ci, unsigned short *v) {
    return GetControl(ci, CaptureControl::Brightness, v);
}
VideoDigitizerError VDSetBrightness(VideoDigitizerComponent ci, unsigned short *v) {
    return SetControl(ci, CaptureControl::Brightness, v);
}
VideoDigitizerError VDGetContrast(VideoDigitizerComponent ci, unsigned short *v) {
    return GetControl(ci, CaptureControl::Contrast, v);
}
VideoDigitizerError VDSetContrast(VideoDigitizerComponent ci, unsigned short *v) {
    return SetControl(ci, CaptureControl::Contrast, v);
}
VideoDigitizerError VDGetSaturation(VideoDigitizerComponent ci, unsigned short *v) {
    return GetControl(ci, CaptureControl::Saturation, v);
}
VideoDigitizerError VDSetSaturation(VideoDigitizerComponent ci, unsigned short *v) {
    return SetControl(ci, CaptureControl::Saturation, v);
}

namespace lumora::qt {

OSErr MakeCaptureImageDescription(const CaptureFormat &format, ImageDescriptionHandle desc) {
    if (desc == nullptr) return paramErr;
    // The handle is resized to hold exactly one ImageDescription before its contents are written.
    SetHandleSize(reinterpret_cast<Handle>(desc), sizeof(ImageDescription));
    if (MemError() != noErr) return MemError();
    ImageDescription &d = **desc;
    // Every field not set below stays zero.
    std::memset(&d, 0, sizeof d);
    d.idSize = sizeof(ImageDescription);
    d.cType = format.type;
    d.version = 2;
    // JPEG is marked normal quality; the uncompressed formats are marked lossless.
    d.spatialQuality = format.type == kJPEGCodecType ? codecNormalQuality : codecLosslessQuality;
    d.width = SInt16(format.width);
    d.height = SInt16(format.height);
    d.hRes = d.vRes = Long2Fix(72);
    // frameBytes is capped at INT32_MAX so it fits the 32-bit dataSize field.
    d.dataSize = SInt32(std::min<int64_t>(format.frameBytes, INT32_MAX));
    d.frameCount = 1;
    ToPascal(FormatName(format.type), d.name, sizeof d.name);
    d.depth = 24;
    d.clutID = -1;
    // The row-bytes property is added only when the format reports a positive row length.
    if (format.rowBytes > 0) {
        const SInt32 rowBytes = SInt32(format.rowBytes);
        const OSStatus err =
            ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                           kICMImageDescriptionPropertyID_RowBytes, sizeof rowBytes, &rowBytes);
        if (err != noErr) return OSErr(err);
    }
    // Colour information is attached only to the two 4:2:2 formats.
    if (format.type == k2vuyPixelFormat || format.type == kYUVSPixelFormat) {
        // A BT.601 matrix is paired with SMPTE-C primaries; every other matrix value is described
        // as BT.709 primaries and matrix, and the transfer function is BT.709 in both cases.
        const bool bt601 = format.matrix == kQTMatrix_ITU_R_601_4;
        const NCLCColorInfoImageDescriptionExtension colour{
            kVideoColorInfoImageDescriptionExtensionType, bt601 ? kQTPrimaries_SMPTE_C : kQTPrimaries_ITU_R709_2,
            kQTTransferFunction_ITU_R709_2, bt601 ? kQTMatrix_ITU_R_601_4 : kQTMatrix_ITU_R_709_2};
        const OSStatus err =
            ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                           kICMImageDescriptionPropertyID_NCLCColorInfo, sizeof colour, &colour);
        if (err != noErr) return OSErr(err);
    }
    return noErr;
}


}  // namespace lumora::qt

