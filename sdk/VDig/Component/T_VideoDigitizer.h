// The digitizer template: the base digitizer joined to one device object. A DEVICE derives
// from T_config_VDIG_device and provides:
//   static constexpr QVDigConfiguration kConfiguration;   its constants
//   bool Connect(); void Disconnect();
//   ComponentResult GetFrame(UInt8 *count, Ptr *data, long *size);
//   ComponentResult ReleaseCompressBuffer(Ptr data);
//   ComponentResult GetDeviceName(StringPtr name, long input);
//   long GetNumberOfInputs(); long GetCurrentInputNumber(); void SetCurrentInputNumber(long n);
#pragma once

#include <VDig/Component/QVDigDeviceBase.h>
#include <VDig/Component/T_config_VDIG_device.h>

#include <QuickTime/FixMath.h>
#include <QuickTime/Microseconds.h>

// Joins the two 32-bit halves of the microsecond counter into one 64-bit count, returned as a
// double.
inline double QVDigMicroseconds() {
    UnsignedWide now{};
    Microseconds(&now);
    return double((uint64_t(now.hi) << 32) | now.lo);
}

template <class DEVICE>
class T_VideoDigitizer : public QVDigDeviceBase {
public:
    static constexpr UInt32 kUniqueDeviceIDHigh = 0xB00BEEEE;
    static constexpr UInt32 kUniqueDeviceIDLow = 0xB00B0000;

    // The last-frame time starts at construction, so time before the first frame counts from here;
    // the codec type comes from the device's pixel format.
    T_VideoDigitizer() : mLastFrameMicroseconds(QVDigMicroseconds()) { mCodecType = DEVICE::kConfiguration.kPixelFormat; }

    DEVICE &Device() { return mDevice; }
    double LastFrameMicroseconds() const { return mLastFrameMicroseconds; }
    float FrameDurationSeconds() const { return mFrameDurationSeconds; }

    // The device ID is the high constant shifted up 32 bits and ORed with the low one, and the
    // input ID is always 1. If either pointer is null, the call returns paramErr and writes
    // neither.
    ComponentResult GetUniqueIDs(UInt64 *deviceID, UInt64 *inputID) override {
        if (deviceID == nullptr || inputID == nullptr) return paramErr;
        *deviceID = (UInt64(kUniqueDeviceIDHigh) << 32) | kUniqueDeviceIDLow;
        *inputID = 1;
        return noErr;
    }
    ComponentResult SelectUniqueIDs(const UInt64 *, const UInt64 *) override { return noErr; }

    // The duration is recomputed only when the base accepts the rate, so a rejected rate keeps the
    // old duration.
    ComponentResult SetFrameRate(Fixed framesPerSecond) override {
        const ComponentResult result = QVDigDeviceBase::SetFrameRate(framesPerSecond);
        if (result == noErr) UpdateFrameDuration();
        return result;
    }

    // The empty suffix leaves unchanged the name that Connect has just reset.
    bool DeviceConnect() override {
        if (!mDevice.Connect()) return false;
        mDevice.SetDeviceNameSuffix("");
        return true;
    }
    void DeviceDisconnect() override { mDevice.Disconnect(); }
    ComponentResult DeviceCreateImageDescription() override {
        const QVDigConfiguration &c = DEVICE::kConfiguration;
        // The configured dimensions are narrowed to short. The duration below is updated even when
        // creating the description fails.
        const ComponentResult result =
            CreateImageDescription(short(c.kFrameWidthPixels), short(c.kFrameHeightPixels), c.kPixelFormat, true);
        UpdateFrameDuration();
        return result;
    }
    void DeviceGetMaxSrcRect(Rect &rect) override { mDevice.GetMaxSrcRectFromDevice(rect); }
    // `count` must not be null. The timestamp moves whenever the device reports frames, even if it
    // also returns an error.
    ComponentResult DeviceGetFrame(UInt8 *count, Ptr *data, long *size) override {
        const ComponentResult result = mDevice.GetFrame(count, data, size);
        if (*count != 0) mLastFrameMicroseconds = QVDigMicroseconds();
        return result;
    }
    bool DeviceGetFrameTime(TimeRecord &time) override {
        // The requires-expression compiles the call only for devices that have GetFrameTime;
        // others report no time by returning false.
        if constexpr (requires { mDevice.GetFrameTime(time); }) return mDevice.GetFrameTime(time);
        return false;
    }
    ComponentResult DeviceGetName(StringPtr name, long input) override { return mDevice.GetDeviceName(name, input); }
    ComponentResult DeviceReleaseFrameBuffer(Ptr data) override { return mDevice.ReleaseCompressBuffer(data); }
    ComponentResult DeviceSetCompressionOnOff(Boolean on) override { return mDevice.SetCompressionOnOff(on); }

protected:
    // A rate of 30 fps (Fixed 0x1E0000) gives Fix2X 30.0, so about 0.0333 s. A zero rate yields 0
    // instead of dividing by zero.
    void UpdateFrameDuration() { mFrameDurationSeconds = mFrameRate != 0 ? float(1.0 / Fix2X(mFrameRate)) : 0.0f; }

    DEVICE mDevice;
    double mLastFrameMicroseconds;
    // Stays at 1/30 s until SetFrameRate or DeviceCreateImageDescription recomputes it.
    float mFrameDurationSeconds = 1.0f / 30.0f;
};

// The class the class factory makes: each device input is a digitizer input.
template <class DEVICE>
class T_VideoDigitizerWithMultipleDeviceInputs : public T_VideoDigitizer<DEVICE> {
public:
    // The value reported is the highest input index, the count minus one, capped to fit a short.
    // For example, 3 inputs give 2, and none gives 0.
    ComponentResult GetNumberOfInputs(short *inputs) override {
        if (inputs == nullptr) return paramErr;
        const long count = this->mDevice.GetNumberOfInputs();
        *inputs = short(count > 0 ? std::min<long>(count - 1, 0x7FFF) : 0);
        return noErr;
    }
    // Every input reports yuvComponentIn, whatever index is asked.
    ComponentResult GetInputFormat(short input, short *format) override {
        (void)input;
        if (format == nullptr) return paramErr;
        *format = yuvComponentIn;
        return noErr;
    }
    ComponentResult SetInput(short input) override {
        // Only negative indices are rejected here; the device receives any other value unchecked.
        if (input < 0) return qtParamErr;
        this->mDevice.SetCurrentInputNumber(input);
        return noErr;
    }
    ComponentResult GetInput(short *input) override {
        if (input == nullptr) return paramErr;
        *input = short(this->mDevice.GetCurrentInputNumber());
        return noErr;
    }
    ComponentResult CaptureStateChanging(UInt32 flags) override { return QVDigDeviceBase::CaptureStateChanging(flags); }
};
