/*
 * Wraps the Image Compression Manager's compression-session options in an object that holds them
 * through a shared pointer whose deleter releases them, so the creation reference is adopted once
 * and every other holder retains its own. Getters and setters go either through the generic
 * property calls of class kQTPropertyClass_ICMCompressionSessionOptions or through the manager's
 * dedicated accessor functions. Each construction applies the one-pass defaults when there are
 * options. Property getters answer a value-initialized zero on failure, and failed property calls
 * and every setter are reported through VERIFY_OSERR.
 */
#include "QImageCompressionSessionOptions.h"

#include <CoreX/CoreMachDebugLog.h>

#include <cstring>

ICMCompressionSessionOptionsPtr ICMCompressionSessionOptionsAdopt(ICMCompressionSessionOptionsRef options) {
    // Null stays null so no deleter ever runs on a missing reference; otherwise the release
    // becomes the deleter and takes over exactly one reference.
    if (options == nullptr) return nullptr;
    return ICMCompressionSessionOptionsPtr(options, ICMCompressionSessionOptionsRelease);
}

ICMCompressionSessionOptionsPtr ICMCompressionSessionOptionsShare(ICMCompressionSessionOptionsRef options) {
    // Retains first so the returned pointer owns a reference of its own, and the caller's
    // reference stays the caller's to release.
    return ICMCompressionSessionOptionsAdopt(ICMCompressionSessionOptionsRetain(options));
}

std::unique_ptr<QImageCompressionSessionOptions> QImageCompressionSessionOptions::sessionOptions() {
    ICMCompressionSessionOptionsRef compressionSessionOptions = nullptr;
    if (VERIFY_OSERR(ICMCompressionSessionOptionsCreate(kCFAllocatorDefault,&compressionSessionOptions)) != noErr)
        return nullptr;
    // The creation reference is adopted here and released when `created` leaves scope; the
    // constructor shares (retains) its own, so the new object ends up the sole holder.
    const ICMCompressionSessionOptionsPtr created = ICMCompressionSessionOptionsAdopt(compressionSessionOptions);
    return std::make_unique<QImageCompressionSessionOptions>(created.get());
}

std::unique_ptr<QImageCompressionSessionOptions>
QImageCompressionSessionOptions::sessionOptionsWithDefaultsForOnePassEncoding() {
    // The constructor has already applied these defaults, so this sets the same values a second
    // time.
    std::unique_ptr<QImageCompressionSessionOptions> options = sessionOptions();
    if (options != nullptr) options->setDefaultsForOnePassEncoding();
    return options;
}

std::unique_ptr<QImageCompressionSessionOptions>
QImageCompressionSessionOptions::sessionOptionsWithICMCompressionSessionOptions(ICMCompressionSessionOptionsRef options) {
    return std::make_unique<QImageCompressionSessionOptions>(options);
}

QImageCompressionSessionOptions::QImageCompressionSessionOptions(ICMCompressionSessionOptionsRef options,
                                                                 QObject *parent)
    : NSObject(parent), mSessionOptions(ICMCompressionSessionOptionsShare(options)) {
    // With null options this returns at once, leaving nothing set.
    setDefaultsForOnePassEncoding();
}

QImageCompressionSessionOptions::~QImageCompressionSessionOptions() = default;

void QImageCompressionSessionOptions::setOptions(ICMCompressionSessionOptionsRef options) {
    // Retains the new options and drops the previous reference; unlike the constructor, it leaves
    // their properties as they are, without the one-pass defaults.
    mSessionOptions = ICMCompressionSessionOptionsShare(options);
}

void QImageCompressionSessionOptions::setDefaultsForOnePassEncoding() {
    ICMCompressionSessionOptionsRef options = mSessionOptions.get();
    if (options == nullptr) return;
    // The multi-pass storage property takes the storage reference itself as its value, so a null
    // reference of that size is passed to clear it.
    ICMMultiPassStorageRef nullStorage = nullptr;
    VERIFY_OSERR(ICMCompressionSessionOptionsSetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions, kICMCompressionSessionOptionsPropertyID_MultiPassStorage, sizeof(ICMMultiPassStorageRef), &nullStorage));
    setAllowTemporalCompression(true);
    setAllowFrameReordering(true);
    setMaxKeyFrameInterval(kMaxKeyFrameInterval);
    setAllowFrameTimeChanges(true);
    setFrameDurationsNeeded(true);
    setAllowAsyncCompletion(true);
}

OSStatus QImageCompressionSessionOptions::getPropertyWithID(QTPropertyID propertyID, ByteCount propertySize,
                                                            void *propertyValue) {
    return VERIFY_OSERR(ICMCompressionSessionOptionsGetProperty(mSessionOptions.get(), kQTPropertyClass_ICMCompressionSessionOptions, propertyID, propertySize, propertyValue, nullptr));
}

OSStatus QImageCompressionSessionOptions::setPropertyWithID(QTPropertyID propertyID, ByteCount propertySize,
                                                            const void *propertyValue) {
    return VERIFY_OSERR(ICMCompressionSessionOptionsSetProperty(mSessionOptions.get(), kQTPropertyClass_ICMCompressionSessionOptions, propertyID, propertySize, propertyValue));
}

namespace {

template <class T>
T GetValue(QImageCompressionSessionOptions &options, QTPropertyID propertyID) {
    T value{};
    // A failed get answers a value-initialized T (0, false or a null Handle) rather than whatever
    // partial value the call left behind.
    if (options.getPropertyWithID(propertyID, sizeof value, &value) != noErr) return T{};
    return value;
}

}  // namespace

UInt32 QImageCompressionSessionOptions::codecDepth() {
    return GetValue<UInt32>(*this, kICMCompressionSessionOptionsPropertyID_Depth);
}

void QImageCompressionSessionOptions::setCodecDepth(UInt32 depth) {
    setPropertyWithID(kICMCompressionSessionOptionsPropertyID_Depth, sizeof depth, &depth);
}

CodecQ QImageCompressionSessionOptions::codecQuality() {
    return GetValue<CodecQ>(*this, kICMCompressionSessionOptionsPropertyID_Quality);
}

void QImageCompressionSessionOptions::setCodecQuality(CodecQ quality) {
    setPropertyWithID(kICMCompressionSessionOptionsPropertyID_Quality, sizeof quality, &quality);
}

QByteArray QImageCompressionSessionOptions::imageCodecSettings() {
    // The handle returned by the get is disposed below once its bytes are copied, so the returned
    // array holds the only copy.
    Handle settings = GetValue<Handle>(*this, kICMCompressionSessionOptionsPropertyID_CompressorSettings);
    if (settings == nullptr) return {};
    // *settings is the handle's master pointer and GetHandleSize its byte count, so a 24-byte
    // handle becomes a 24-byte array.
    const QByteArray bytes(*settings, qsizetype(GetHandleSize(settings)));
    DisposeHandle(settings);
    return bytes;
}

void QImageCompressionSessionOptions::setImageCodecSettings(const QByteArray &settings) {
    Handle handle = nullptr;
    // Empty settings pass a null handle, setting the property to no compressor settings.
    if (!settings.isEmpty()) {
        handle = NewHandle(Size(settings.size()));
        // When the handle cannot be allocated the property is left unchanged.
        if (!VERIFY(handle != nullptr)) return;
        std::memcpy(*handle, settings.constData(), size_t(settings.size()));
    }
    setPropertyWithID(kICMCompressionSessionOptionsPropertyID_CompressorSettings, sizeof handle, &handle);
    // The local handle is disposed after the set whatever the set returned.
    if (handle != nullptr) DisposeHandle(handle);
}

SInt32 QImageCompressionSessionOptions::averageDataRate() {
    return GetValue<SInt32>(*this, kICMCompressionSessionOptionsPropertyID_AverageDataRate);
}

void QImageCompressionSessionOptions::setAverageDataRate(SInt32 bytesPerSecond) {
    setPropertyWithID(kICMCompressionSessionOptionsPropertyID_AverageDataRate, sizeof bytesPerSecond,
                      &bytesPerSecond);
}

bool QImageCompressionSessionOptions::allowAsyncCompletion() {
    return GetValue<Boolean>(*this, kICMCompressionSessionOptionsPropertyID_AllowAsyncCompletion) != 0;
}

void QImageCompressionSessionOptions::setAllowAsyncCompletion(bool allow) {
    // The property is sized as a Boolean, so the bool is converted to that width before its
    // address is passed.
    const Boolean value = allow;
    setPropertyWithID(kICMCompressionSessionOptionsPropertyID_AllowAsyncCompletion, sizeof value, &value);
}

bool QImageCompressionSessionOptions::frameDurationsNeeded() {
    // These dedicated accessors bypass getPropertyWithID, so a failed get here is not reported;
    // the result is just the call's return compared with zero.
    return ICMCompressionSessionOptionsGetDurationsNeeded(mSessionOptions.get()) != 0;
}

void QImageCompressionSessionOptions::setFrameDurationsNeeded(bool needed) {
    VERIFY_OSERR(ICMCompressionSessionOptionsSetDurationsNeeded(mSessionOptions.get(), needed));
}

bool QImageCompressionSessionOptions::allowFrameTimeChanges() {
    return ICMCompressionSessionOptionsGetAllowFrameTimeChanges(mSessionOptions.get()) != 0;
}

void QImageCompressionSessionOptions::setAllowFrameTimeChanges(bool allow) {
    VERIFY_OSERR(ICMCompressionSessionOptionsSetAllowFrameTimeChanges(mSessionOptions.get(), allow));
}

SInt32 QImageCompressionSessionOptions::maxKeyFrameInterval() {
    return ICMCompressionSessionOptionsGetMaxKeyFrameInterval(mSessionOptions.get());
}

void QImageCompressionSessionOptions::setMaxKeyFrameInterval(SInt32 interval) {
    VERIFY_OSERR(ICMCompressionSessionOptionsSetMaxKeyFrameInterval(mSessionOptions.get(), interval));
}

bool QImageCompressionSessionOptions::allowFrameReordering() {
    return ICMCompressionSessionOptionsGetAllowFrameReordering(mSessionOptions.get()) != 0;
}

void QImageCompressionSessionOptions::setAllowFrameReordering(bool allow) {
    VERIFY_OSERR(ICMCompressionSessionOptionsSetAllowFrameReordering(mSessionOptions.get(), allow));
}

bool QImageCompressionSessionOptions::allowTemporalCompression() {
    return ICMCompressionSessionOptionsGetAllowTemporalCompression(mSessionOptions.get()) != 0;
}

void QImageCompressionSessionOptions::setAllowTemporalCompression(bool allow) {
    VERIFY_OSERR(ICMCompressionSessionOptionsSetAllowTemporalCompression(mSessionOptions.get(), allow));
}
