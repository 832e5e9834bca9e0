/*
 * Implements QuickTime's video-digitizer calls for one device on top of the pure-virtual Device...
 * hooks, keeping all digitizer state in the protected fields. OpenInitialize must run first: it
 * connects the device, has it build mImageDescription, and seeds the source rect, the digitizer
 * rect and the picture controls. Close disconnects the device and frees the description. Capture
 * runs through SetTimeBase, SetFrameRate, SetCompressionOnOff, CaptureStateChanging and repeated
 * CompressDone calls, which pace frames against the time base and advance a frame clock and a time
 * code that GetTimeCode reports. Most other calls only check pointers and read or write the stored
 * fields.
 */
#include <VDig/Component/QVDigDeviceBase.h>

#include <CoreX/CoreMachDebugLog.h>
#include <QuickTime/FixMath.h>

#include <algorithm>
#include <cstring>

namespace {

// The size and rate sums below count 2 bytes per pixel for '2vuy' and 4 for any other format; 'raw
// ' selects the RGB input format and the ARGB compression entry.
constexpr OSType k2vuy = MakeFourCharCode("2vuy");
constexpr OSType kRaw = MakeFourCharCode("raw ");

// True only when both height and width are zero, so {0,0,0,10} is not empty here; SetDigitizerRect
// tests for a positive size separately.
bool EmptyRect(const Rect &r) { return r.top == r.bottom && r.left == r.right; }

// A 16.16 quotient of two 16.16 numbers, saturated; 0x7FFFFFFF for a zero divisor.
Fixed FixDivSaturated(Fixed a, Fixed b) {
    // A negative dividend gives the negative limit instead; the lower clamp is INT32_MIN + 1 so
    // both limits have the same magnitude.
    if (b == 0) return a < 0 ? Fixed(0x80000001) : Fixed(0x7FFFFFFF);
    // Widening to 64 bits before the shift keeps the dividend's integer part: 2997.0 / 30.0 gives
    // 2997 * 65536 / 30 = 6547046, about 99.9.
    const int64_t q = (int64_t(a) << 16) / b;
    return Fixed(std::clamp<int64_t>(q, INT32_MIN + 1, INT32_MAX));
}

// Rounds to nearest by adding one half (0x8000) before the arithmetic shift, so 6547046 becomes
// 100; exact halves round up, and -1.5 gives -1.
long FixRoundLong(Fixed x) { return long((int64_t(x) + 0x8000) >> 16); }

// A time value of the record converted to the scale.
SInt64 Rescale(const TimeRecord &record, TimeScale scale) {
    // An equal scale or a non-positive source scale returns the value unchanged, which also avoids
    // dividing by zero; otherwise 300 at scale 600 becomes 300 * 2997 / 600 = 1498 at scale 2997.
    if (record.scale == scale || record.scale <= 0) return record.value;
    return record.value * scale / record.scale;
}

}  // namespace

// Points the instance storage back at this object, so code that holds only the storage can reach
// the digitizer.
QVDigDeviceBase::QVDigDeviceBase() { mStorage.object = this; }

QVDigDeviceBase::~QVDigDeviceBase() {
    // Frees the description if Close has not already done so; Close nulls the pointer, so the two
    // paths do not dispose the same handle.
    if (mImageDescription != nullptr) DisposeHandle(reinterpret_cast<Handle>(mImageDescription));
    mImageDescription = nullptr;
}

ComponentResult QVDigDeviceBase::OpenInitialize() {
    // The order matters: the device must be connected before it can build the image description,
    // and GetMaxSrcRect asks the device for its size. A failed connect returns qtParamErr with
    // nothing else set.
    if (!DeviceConnect()) return qtParamErr;
    ComponentResult result = DeviceCreateImageDescription();
    if (VERIFY_OSERR(result) != noErr) return result;
    result = GetMaxSrcRect(0, &mMaxSrcRect);
    if (VERIFY_OSERR(result) != noErr) return result;
    // The digitizer rect starts as the whole source, so SetDigitizerRect can later only narrow it.
    mDigitizerRect = mMaxSrcRect;
    // Loads the fixed defaults into the seven control fields; its result becomes OpenInitialize's
    // result.
    result = GetVideoDefaults(&mBlackLevel, &mWhiteLevel, &mBrightness, &mHue, &mSaturation, &mContrast, &mSharpness);
    VERIFY_OSERR(result);
    return result;
}

ComponentResult QVDigDeviceBase::Close(ComponentInstance self) {
    (void)self;
    // Disconnects before freeing the description; the pointer is nulled so the destructor skips
    // it.
    DeviceDisconnect();
    if (mImageDescription != nullptr) DisposeHandle(reinterpret_cast<Handle>(mImageDescription));
    mImageDescription = nullptr;
    return noErr;
}

ComponentResult QVDigDeviceBase::Version() { return kVersion; }

// Only input 0 exists; each call refreshes mMaxSrcRect from the device before copying it out.
ComponentResult QVDigDeviceBase::GetMaxSrcRect(short input, Rect *rect) {
    if (input != 0) return qtParamErr;
    if (rect == nullptr) return paramErr;
    DeviceGetMaxSrcRect(mMaxSrcRect);
    *rect = mMaxSrcRect;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetActiveSrcRect(short input, Rect *rect) {
    if (input != 0) return qtParamErr;
    if (rect == nullptr) return paramErr;
    // Reads the cached source rect without asking the device, so it gives badCallOrderErr until a
    // GetMaxSrcRect call (OpenInitialize makes one) has stored a non-empty rect.
    if (EmptyRect(mMaxSrcRect)) return badCallOrderErr;
    *rect = mMaxSrcRect;
    return noErr;
}

ComponentResult QVDigDeviceBase::SetDigitizerRect(Rect *rect) {
    if (rect == nullptr || EmptyRect(*rect)) return qtParamErr;
    const Rect &m = mMaxSrcRect;
    // Intersects the request with the source rect; any side that changes means the request reaches
    // outside the source. With a source of {0,0,480,640}, {10,10,500,600} has its bottom clipped
    // to 480 and is refused, while {10,10,470,600} is stored as given.
    const Rect section{std::max(rect->top, m.top), std::max(rect->left, m.left), std::min(rect->bottom, m.bottom),
                       std::min(rect->right, m.right)};
    // The last two tests reject the zero or inverted sizes that EmptyRect lets through, such as a
    // zero-width rect with a nonzero height.
    if (section.top != rect->top || section.left != rect->left || section.bottom != rect->bottom ||
        section.right != rect->right || rect->top >= rect->bottom || rect->left >= rect->right)
        return qtParamErr;
    mDigitizerRect = *rect;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetDigitizerRect(Rect *rect) {
    if (rect == nullptr) return qtParamErr;
    *rect = mDigitizerRect;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetVBlankRect(short input, Rect *rect) {
    (void)input;
    // No vertical blanking area is reported: every input gets an all-zero rect.
    if (rect == nullptr) return paramErr;
    *rect = Rect{0, 0, 0, 0};
    return noErr;
}

// Each generated pair only stores or returns the 16-bit value in its field, and nothing reaches
// the device; a null pointer gives paramErr.
#define QVDIG_CONTROL(Name, member)                                                    \
    ComponentResult QVDigDeviceBase::Set##Name(unsigned short *value) {                 \
        if (value == nullptr) return paramErr;                                          \
        member = *value;                                                                \
        return noErr;                                                                   \
    }                                                                                   \
    ComponentResult QVDigDeviceBase::Get##Name(unsigned short *value) {                 \
        if (value == nullptr) return paramErr;                                          \
        *value = member;                                                                \
        return noErr;                                                                   \
    }
QVDIG_CONTROL(Brightness, mBrightness)
QVDIG_CONTROL(Contrast, mContrast)
QVDIG_CONTROL(Hue, mHue)
QVDIG_CONTROL(Saturation, mSaturation)
QVDIG_CONTROL(Sharpness, mSharpness)
QVDIG_CONTROL(BlackLevelValue, mBlackLevel)
QVDIG_CONTROL(WhiteLevelValue, mWhiteLevel)
#undef QVDIG_CONTROL

ComponentResult QVDigDeviceBase::GetVideoDefaults(unsigned short *blackLevel, unsigned short *whiteLevel,
                                                  unsigned short *brightness, unsigned short *hue,
                                                  unsigned short *saturation, unsigned short *contrast,
                                                  unsigned short *sharpness) {
    // All seven pointers are checked before any is written, so one null pointer leaves the other
    // outputs untouched.
    if (blackLevel == nullptr || whiteLevel == nullptr || brightness == nullptr || hue == nullptr ||
        saturation == nullptr || contrast == nullptr || sharpness == nullptr)
        return paramErr;
    *blackLevel = 0;
    *whiteLevel = 0xE665;
    *brightness = 0x7FFF;
    *hue = 0x7AE0;
    *saturation = 0x8A3C;
    *contrast = 0xE146;
    *sharpness = 0xFAE0;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetDigitizerInfo(DigitizerInfo *info) {
    if (info == nullptr) return paramErr;
    *info = DigitizerInfo{};
    info->vdigType = 0;
    // The capability flags and the current flags are the same fixed constants.
    info->inputCapabilityFlags = info->inputCurrentFlags = long(0x80001401u);
    info->outputCapabilityFlags = info->outputCurrentFlags = long(0x98000038u);
    // Takes bottom and right as the maximum size; these equal the height and width when the source
    // rect starts at 0,0.
    info->maxDestHeight = mMaxSrcRect.bottom;
    info->maxDestWidth = mMaxSrcRect.right;
    // Caches the flags for GetCurrentFlags, which returns 0 for both until this has run.
    mInputCurrentFlags = info->inputCurrentFlags;
    mOutputCurrentFlags = info->outputCurrentFlags;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetCurrentFlags(long *inputCurrentFlag, long *outputCurrentFlag) {
    if (inputCurrentFlag == nullptr || outputCurrentFlag == nullptr) return paramErr;
    *inputCurrentFlag = mInputCurrentFlags;
    *outputCurrentFlag = mOutputCurrentFlags;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetNumberOfInputs(short *inputs) {
    if (inputs == nullptr) return paramErr;
    *inputs = 0;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetInputFormat(short input, short *format) {
    if (input != 0) return qtParamErr;
    if (format == nullptr) return paramErr;
    *format = (mImageDescription != nullptr && (*mImageDescription)->cType == kRaw) ? rgbComponentIn : yuvComponentIn;
    return noErr;
}

ComponentResult QVDigDeviceBase::SetInput(short input) { return input == 0 ? ComponentResult(noErr) : ComponentResult(qtParamErr); }

ComponentResult QVDigDeviceBase::GetInput(short *input) {
    if (input == nullptr) return paramErr;
    *input = 0;
    return noErr;
}

ComponentResult QVDigDeviceBase::SetInputStandard(short inputStandard) {
    // Only the two NTSC standards are accepted; anything else gives qtParamErr.
    return (inputStandard == ntscIn || inputStandard == ntscReallyIn) ? ComponentResult(noErr) : ComponentResult(qtParamErr);
}

ComponentResult QVDigDeviceBase::GetInputName(long videoInput, StringPtr name) {
    if (name == nullptr) return paramErr;
    // The device writes the name for the given input; the input number is not checked here.
    return DeviceGetName(name, videoInput);
}

ComponentResult QVDigDeviceBase::GetDeviceNameAndFlags(StringPtr name, UInt32 *flags) {
    if (name == nullptr || flags == nullptr) return paramErr;
    // Uses string 1 of the component's string list 200 as the device name; CreateImageDescription
    // takes string 2 of the same list.
    const OSErr err = GetComponentIndString(reinterpret_cast<Component>(mStorage.self), name, 200, 1);
    if (VERIFY_OSERR(err) != noErr) return err;
    *flags = vdDeviceFlagShowInputsAsDevices;
    return noErr;
}

// These operations report digiUnimpErr whatever their arguments.
ComponentResult QVDigDeviceBase::GetUniqueIDs(UInt64 *, UInt64 *) { return digiUnimpErr; }
ComponentResult QVDigDeviceBase::SelectUniqueIDs(const UInt64 *, const UInt64 *) { return digiUnimpErr; }
ComponentResult QVDigDeviceBase::SetDataRate(long) { return digiUnimpErr; }
ComponentResult QVDigDeviceBase::SetPLLFilterType(short) { return digiUnimpErr; }
ComponentResult QVDigDeviceBase::GetPreferredImageDimensions(long *, long *) { return digiUnimpErr; }

ComponentResult QVDigDeviceBase::SetCompression(OSType compressType, short depth, Rect *bounds, CodecQ spatialQuality,
                                                CodecQ temporalQuality, long keyFrameRate) {
    // Compression must first be switched on through SetCompressionOnOff.
    if (!mCompressionOn) return badCallOrderErr;
    // Only the digitizer's own codec type, or 0, is accepted.
    if (compressType != 0 && compressType != mCodecType) return noCodecErr;
    // Type 0 selects the digitizer's own codec with lossless spatial quality and no temporal
    // quality or key frames, overriding the caller's values.
    if (compressType == 0) {
        compressType = mCodecType;
        spatialQuality = codecLosslessQuality;
        temporalQuality = 0;
        keyFrameRate = 0;
    }
    // A depth of 0 means 24.
    if (depth == 0) depth = 24;
    mCompression.codecType = compressType;
    mCompression.depth = depth;
    // A null bounds falls back to the current digitizer rect.
    mCompression.bounds = bounds != nullptr ? *bounds : mDigitizerRect;
    mCompression.spatialQuality = spatialQuality;
    mCompression.temporalQuality = temporalQuality;
    mCompression.keyFrameRate = keyFrameRate;
    // The description's size follows the digitizer rect, not bounds: a digitizer rect of
    // {0,0,480,640} gives width 640 and height 480.
    if (mImageDescription != nullptr) {
        (*mImageDescription)->width = short(mDigitizerRect.right - mDigitizerRect.left);
        (*mImageDescription)->height = short(mDigitizerRect.bottom - mDigitizerRect.top);
    }
    return noErr;
}

// Frames are taken in CompressDone, so starting one only checks the compression state.
ComponentResult QVDigDeviceBase::CompressOneFrameAsync() { return mCompressionOn ? ComponentResult(noErr) : ComponentResult(badCallOrderErr); }

TimeCodeRecord QVDigDeviceBase::TimeCodeFromFrameCount(long n, const TimeCodeDef &definition) {
    // A non-positive rate or a negative count returns the all-zero record.
    TimeCodeRecord record{};
    const long fps = definition.numFrames;
    if (fps <= 0 || n < 0) return record;
    // Drop-frame counting skips display numbers 0 and 1 at the start of each minute, except every
    // tenth minute. At 30 frames a ten-minute block holds 17982 frames. Count 1800 leaves r =
    // 1800, which is not below 1800, so 2 is added and it shows as 01:01:00:02; count 17982 gains
    // 18 and shows as 01:10:00:00. The positive-length tests keep both divisors nonzero.
    if ((definition.flags & tcDropFrame) != 0 && fps * 600 - 18 > 0 && fps * 60 - 2 > 0) {
        const long perTen = fps * 600 - 18;
        const long r = n % perTen;
        n += 18 * (n / perTen) + (r < fps * 60 ? 0 : 2 * ((r - fps * 60) / (fps * 60 - 2)) + 2);
    }
    const long s = n / fps;
    long hours = s / 3600;
    // With tc24HourMax the hour wraps before the one-hour offset is added, so the stored hours run
    // from 1 to 24.
    if ((definition.flags & tc24HourMax) != 0) hours %= 24;
    record.t.frames = UInt8(n % fps);
    record.t.seconds = UInt8(s % 60);
    record.t.minutes = UInt8((s / 60) % 60);
    // Hours are stored plus one, so frame count 0 reads as hour 1.
    record.t.hours = UInt8(hours + 1);
    return record;
}

ComponentResult QVDigDeviceBase::CompressDone(UInt8 *queuedFrameCount, Ptr *theData, long *dataSize,
                                              UInt8 *similarity, TimeRecord *t) {
    // The outputs are cleared before any other check, so each return that comes before a device
    // call leaves a zero count and null data.
    if (queuedFrameCount == nullptr || theData == nullptr || dataSize == nullptr) return paramErr;
    *queuedFrameCount = 0;
    *theData = nullptr;
    *dataSize = 0;
    if (similarity != nullptr) *similarity = 0;
    if (t != nullptr) *t = TimeRecord{};
    if (!mCompressionOn) return badCallOrderErr;

    // Preview capture skips pacing and the frame clock. It takes whatever frame the device has and
    // stamps it with the device's frame time, or with the time base's time when no frame is queued
    // or the device has no time.
    if ((mCaptureStateFlags & vdFlagCaptureIsForPreview) != 0) {
        const ComponentResult result = DeviceGetFrame(queuedFrameCount, theData, dataSize);
        if (VERIFY_OSERR(result) != noErr) return result;
        if (t != nullptr && !(*queuedFrameCount != 0 && DeviceGetFrameTime(*t)))
            GetTimeBaseTime(mTimeBase, kPreferredVideoTimeScale, t);
        return noErr;
    }
    // Without a frame duration (no SetFrameRate yet), a time base, or a running time base, no
    // frame is taken and noErr returns with a zero count.
    if (mFrameDuration == 0 || mTimeBase == nullptr || GetTimeBaseRate(mTimeBase) == 0) return noErr;
    TimeRecord now{};
    GetTimeBaseTime(mTimeBase, kPreferredVideoTimeScale, &now);
    // Before the due time the call returns without a frame; this limits delivery to one frame per
    // mFrameDuration units of time-base time.
    if (mStarted && now.value < mFrameDue) return noErr;

    const ComponentResult result = DeviceGetFrame(queuedFrameCount, theData, dataSize);
    if (VERIFY_OSERR(result) != noErr) return result;
    // No frame from the device leaves the clocks and the due time unchanged.
    if (*queuedFrameCount == 0) return noErr;

    // The first frame delivered after a capture start anchors the frame clock and the due time at
    // the time base's current time and sets up the time-code definition; CaptureStateChanging
    // clears mStarted so this runs again.
    if (!mStarted) {
        mFrameClock = now;
        mFrameDue = TimeValue(now.value);
        mStarted = true;
        mTimeCodeClock = mFrameClock;
        mTimeCodeClock.value = 0;
        // Drop-frame counting is chosen only when the integer part of the frame rate is 29.
        mTimeCodeDef.flags = tc24HourMax | (FixedToInt(mFrameRate) == 29 ? UInt32(tcDropFrame) : 0u);
        mTimeCodeDef.fTimeScale = mTimeCodeClock.scale;
        mTimeCodeDef.frameDuration = mFrameDuration;
        // Frames per second as a whole number: at 30 fps the duration is 100, so (2997 + 50) / 100
        // = 30; the +50 lets a duration slightly above 2997 / rate still round to the full count.
        mTimeCodeDef.numFrames = UInt8((kPreferredVideoTimeScale + 50) / mFrameDuration);
    } else {
        // Later frames advance both clocks by exactly one duration, however late the call came.
        mFrameClock.value += mFrameDuration;
        mTimeCodeClock.value += mFrameDuration;
    }
    // The time-code clock is in the definition's own scale, so the rescale returns its value
    // unchanged and the frame count is value / duration; the third frame has value 200 and count
    // 2.
    const long frameCount = mTimeCodeDef.frameDuration > 0
                                ? long(Rescale(mTimeCodeClock, mTimeCodeDef.fTimeScale) / mTimeCodeDef.frameDuration)
                                : 0;
    mTimeCode = TimeCodeFromFrameCount(frameCount, mTimeCodeDef);
    // The next frame is due one duration after the previous due time rather than after now, so a
    // late call lets the following call deliver at once and catch up.
    mFrameDue += mFrameDuration;
    if (t != nullptr) *t = mFrameClock;
    return noErr;
}

ComponentResult QVDigDeviceBase::ReleaseCompressBuffer(Ptr bufferAddr) {
    if (!mCompressionOn) return badCallOrderErr;
    return DeviceReleaseFrameBuffer(bufferAddr);
}

ComponentResult QVDigDeviceBase::GetImageDescription(ImageDescriptionHandle desc) {
    // A description must exist (OpenInitialize makes one) before it can be copied.
    if (mImageDescription == nullptr) return badCallOrderErr;
    if (desc == nullptr) return paramErr;
    const Size size = GetHandleSize(reinterpret_cast<Handle>(mImageDescription));
    // The caller's handle is resized to match ours before the copy; MemError reports a failed
    // resize, in which case nothing is copied.
    SetHandleSize(reinterpret_cast<Handle>(desc), size);
    const OSErr err = MemError();
    if (VERIFY_OSERR(err) != noErr) return err;
    std::memcpy(*desc, *mImageDescription, size_t(size));
    return noErr;
}

ComponentResult QVDigDeviceBase::ResetCompressSequence() { return noErr; }

ComponentResult QVDigDeviceBase::SetCompressionOnOff(Boolean state) {
    // Turns any nonzero Boolean into 1 so the comparison with mCompressionOn holds; an unchanged
    // state returns without calling the device.
    state = state != 0;
    if (state == mCompressionOn) return noErr;
    mCompressionOn = state;
    // The new state is stored before the device hook runs, and the hook's result is returned.
    return DeviceSetCompressionOnOff(state);
}

ComponentResult QVDigDeviceBase::GetCompressionTypes(VDCompressionListHandle h) {
    if (h == nullptr) return paramErr;
    if (mImageDescription == nullptr) return badCallOrderErr;
    const Handle handle = reinterpret_cast<Handle>(h);
    // The handle's lock state is saved and the handle unlocked so SetHandleSize can grow it; the
    // saved state is restored whether or not the resize worked.
    const SInt8 state = HGetState(handle);
    HUnlock(handle);
    SetHandleSize(handle, sizeof(VDCompressionList));
    const OSErr err = MemError();
    HSetState(handle, state);
    if (err != noErr) return err;
    // Locked while the single entry is filled in, then returned to its saved state at the end.
    HLock(handle);
    VDCompressionList &entry = **h;
    std::memset(&entry, 0, sizeof entry);
    const OSType type = (*mImageDescription)->cType;
    // Looks for an image compressor whose subtype is the description's pixel format, with
    // manufacturer 'KeyG' for '2vuy' and 'appl' otherwise; a miss leaves codec null.
    ComponentDescription looking{kImageCompressorComponentType, type,
                                 type == k2vuy ? MakeFourCharCode("KeyG") : MakeFourCharCode("appl"), 0, 0};
    entry.codec = FindNextComponent(nullptr, &looking);
    entry.cType = type;
    // Copies a C string, or the Pascal string when text is null, into a Str63, cutting it at 63
    // bytes.
    auto setName = [](Str63 target, const unsigned char *pascal, const char *text) {
        if (text != nullptr) {
            const size_t length = std::min<size_t>(std::strlen(text), 63);
            target[0] = UInt8(length);
            std::memcpy(target + 1, text, length);
        } else {
            const size_t length = std::min<size_t>(pascal[0], 63);
            target[0] = UInt8(length);
            std::memcpy(target + 1, pascal + 1, length);
        }
    };
    // A fixed readable name is used only for the two known formats when a compressor was found;
    // otherwise both names come from the description's own name.
    const char *found = nullptr;
    if (type == kRaw) {
        entry.formatFlags = 32;
        entry.compressFlags = 32;
        if (entry.codec != nullptr) found = "Uncompressed 8-bit ARGB";
    } else if (type == k2vuy) {
        entry.formatFlags = 64;
        entry.compressFlags = 32;
        if (entry.codec != nullptr) found = "Uncompressed 8-bit 4:2:2";
    }
    setName(entry.typeName, (*mImageDescription)->name, found);
    setName(entry.name, (*mImageDescription)->name, found);
    HSetState(handle, state);
    return noErr;
}

ComponentResult QVDigDeviceBase::SetTimeBase(TimeBase t) {
    // A null time base is refused and the previous one stays in place.
    if (t == nullptr) return qtParamErr;
    mTimeBase = t;
    return noErr;
}

ComponentResult QVDigDeviceBase::SetFrameRate(Fixed framesPerSecond) {
    // Rates below -1.0 are refused; -1.0 and 0 both select the preferred 30 fps.
    if (framesPerSecond < -fixed1) return qtParamErr;
    if (framesPerSecond == -fixed1 || framesPerSecond == 0) framesPerSecond = kPreferredVideoFrameRate;
    mFrameRate = framesPerSecond;
    // Resets the due time so that the next paced CompressDone is not held back by a due time
    // computed at the old rate.
    mFrameDue = 0;
    // Duration in units of the preferred scale: 2997 / 30.0 = 99.9, which rounds to 100.
    mFrameDuration = TimeValue(FixRoundLong(FixDivSaturated(Long2Fix(kPreferredVideoTimeScale), framesPerSecond)));
    return noErr;
}

ComponentResult QVDigDeviceBase::GetDataRate(long *milliSecPerFrame, Fixed *framesPerSecond, long *bytesPerSecond) {
    if (milliSecPerFrame == nullptr || framesPerSecond == nullptr || bytesPerSecond == nullptr) return paramErr;
    // Before any SetFrameRate call, the preferred 30 fps is reported.
    const Fixed rate = mFrameRate != 0 ? mFrameRate : kPreferredVideoFrameRate;
    *milliSecPerFrame = 0;
    *framesPerSecond = rate;
    long frameBytes = 0;
    // Bytes per second is one uncompressed frame times the rounded rate: a 640 by 480 '2vuy' frame
    // is 614400 bytes, or 18432000 per second at 30 fps. With no description the result is 0.
    if (mImageDescription != nullptr)
        frameBytes = long((*mImageDescription)->width) * (*mImageDescription)->height *
                     ((*mImageDescription)->cType == k2vuy ? 2 : 4);
    *bytesPerSecond = frameBytes * FixRoundLong(rate);
    return noErr;
}

ComponentResult QVDigDeviceBase::GetCompressionTime(OSType compressionType, short depth, Rect *srcRect,
                                                    CodecQ *spatialQuality, CodecQ *temporalQuality,
                                                    unsigned long *compressTime) {
    (void)depth, (void)srcRect;
    // Only the digitizer's own codec type is accepted; depth and the source rect are ignored, and
    // it reports lossless quality at zero compression time.
    if (compressionType != mCodecType) return noCodecErr;
    if (spatialQuality != nullptr) *spatialQuality = codecLosslessQuality;
    if (temporalQuality != nullptr) *temporalQuality = 0;
    if (compressTime != nullptr) *compressTime = 0;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetPLLFilterType(short *pllType) {
    if (pllType == nullptr) return paramErr;
    *pllType = 0;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetPreferredTimeScale(TimeScale *preferred) {
    if (preferred == nullptr) return paramErr;
    *preferred = kPreferredVideoTimeScale;
    return noErr;
}

ComponentResult QVDigDeviceBase::GetTimeCode(TimeRecord *atTime, void *timeCodeFormat, void *timeCodeTime) {
    // Requires compression to be on; the outputs are the clock, definition and time code that
    // CompressDone last set, all zero before the first paced frame.
    if (!mCompressionOn) return badCallOrderErr;
    if (atTime == nullptr || timeCodeFormat == nullptr || timeCodeTime == nullptr) return paramErr;
    *atTime = mTimeCodeClock;
    std::memcpy(timeCodeFormat, &mTimeCodeDef, sizeof mTimeCodeDef);
    std::memcpy(timeCodeTime, &mTimeCode, sizeof mTimeCode);
    return noErr;
}

ComponentResult QVDigDeviceBase::CaptureStateChanging(UInt32 inStateFlags) {
    mCaptureStateFlags = inStateFlags;
    // All flags are kept for the preview test in CompressDone; a starting capture also clears
    // mStarted so that the next paced frame re-anchors the clocks.
    if ((inStateFlags & vdFlagCaptureStarting) != 0) mStarted = false;
    return noErr;
}

ComponentResult QVDigDeviceBase::CreateImageDescription(short width, short height, OSType pixelFormat,
                                                        bool withExtensions) {
    // A zeroed allocation, so fields not set below stay 0.
    Handle handle = NewHandleClear(sizeof(::ImageDescription));
    OSErr err = MemError();
    // A null handle with no MemError still fails, and reports memFullErr.
    if (!VERIFY_TEXT(handle != nullptr && err == noErr, "NewHandleClear(sizeof(ImageDescription))"))
        return err != noErr ? ComponentResult(err) : ComponentResult(memFullErr);
    auto desc = reinterpret_cast<ImageDescriptionHandle>(handle);
    ::ImageDescription &d = **desc;
    d.idSize = sizeof(::ImageDescription);
    d.cType = pixelFormat;
    d.version = 2;
    d.revisionLevel = 0;
    d.vendor = SInt32(MakeFourCharCode("appl"));
    d.temporalQuality = 0;
    d.spatialQuality = codecLosslessQuality;
    d.width = width;
    d.height = height;
    d.hRes = d.vRes = Long2Fix(72);
    // Uncompressed size: 720 by 486 '2vuy' gives 720 * 486 * 2 = 699840 bytes.
    d.dataSize = SInt32(long(width) * height * (pixelFormat == k2vuy ? 2 : 4));
    d.frameCount = 1;
    Str255 name{};
    // String 2 of the component's string list 200 becomes the name, cut to the 31 bytes the field
    // holds; if it cannot be read, the name stays empty.
    if (GetComponentIndString(reinterpret_cast<Component>(mStorage.self), name, 200, 2) == noErr) {
        const size_t length = std::min<size_t>(name[0], 31);
        d.name[0] = UInt8(length);
        std::memcpy(d.name + 1, name + 1, length);
    }
    d.depth = pixelFormat == k2vuy ? 24 : 32;
    d.clutID = -1;
    // The three extensions are added in order, and each one runs only if the previous one
    // succeeded; the clean aperture covers the full width and height with zero offsets.
    if (withExtensions) {
        const FieldInfoImageDescriptionExtension2 field{1, 0};
        const CleanApertureImageDescriptionExtension aperture{UInt32(width), 1, UInt32(height), 1, 0, 1, 0, 1};
        const NCLCColorInfoImageDescriptionExtension nclc{kVideoColorInfoImageDescriptionExtensionType, 6, 1, 6};
        OSStatus status = ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                                         kICMImageDescriptionPropertyID_FieldInfo, sizeof field, &field);
        if (VERIFY_OSERR(status) == noErr)
            status = ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                                    kICMImageDescriptionPropertyID_CleanAperture, sizeof aperture,
                                                    &aperture);
        if (VERIFY_OSERR(status) == noErr)
            status = ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                                    kICMImageDescriptionPropertyID_NCLCColorInfo, sizeof nclc, &nclc);
        // On any failure the new handle is freed and the existing description is kept.
        if (VERIFY_OSERR(status) != noErr) {
            DisposeHandle(handle);
            return ComponentResult(status);
        }
    }
    // The old description is replaced only after the new one is complete.
    if (mImageDescription != nullptr) DisposeHandle(reinterpret_cast<Handle>(mImageDescription));
    mImageDescription = desc;
    return noErr;
}
