/*
 * Wraps one open standard compression component instance, opened in the constructor and closed in
 * the destructor. Settings move in and out as atom-container bytes, and the user defaults store
 * those bytes under a key. Spatial and temporal settings are changed by reading the current
 * struct, changing one field and writing it back through setInfo. Before the sequence dialog is
 * shown, the compressors it offers are limited to a fixed list.
 */
#include "QStandardCompressionComponent.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFString.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSUserDefaults.h>
#include <QuickTime/FixMath.h>

#include <cstring>
#include <vector>

namespace {

// The order here is the order the sequence dialog offers; the array's bytes are copied as-is into
// the handle in limitCompressionOutputTypes.
constexpr CodecType kOfferedCodecTypes[] = {
    MakeFourCharCode("rle "), MakeFourCharCode("avc1"), MakeFourCharCode("mp4v"),
    MakeFourCharCode("jpeg"), MakeFourCharCode("mjpa"), MakeFourCharCode("mjpb"),
};

// The spatial settings applied to every new component, and the fallback getSpatialSettings writes
// when the component cannot be read.
constexpr SCSpatialSettings kDefaultSpatialSettings = {MakeFourCharCode("rle "), anyCodec, 32, codecMaxQuality};

// Text in the Mac OS Roman encoding.
QString MacRomanText(const char *bytes, qsizetype length) {
    const auto string = CFHolder<CFStringRef>::adopt(CFStringCreateWithBytes(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes), CFIndex(length), kCFStringEncodingMacRoman, false));
    // A conversion failure gives a null QString; callers then return it unchanged.
    if (!string) return QString();
    std::vector<UniChar> characters(size_t(CFStringGetLength(string.get())));
    CFStringGetCharacters(string.get(), CFRange{0, CFIndex(characters.size())}, characters.data());
    // UniChar and QChar are both 16-bit UTF-16 units, so the buffer is passed to QString without
    // conversion.
    return QString(reinterpret_cast<const QChar *>(characters.data()), qsizetype(characters.size()));
}

}  // namespace

std::unique_ptr<QStandardCompressionComponent> QStandardCompressionComponent::standardCompressionComponent() {
    auto component = std::make_unique<QStandardCompressionComponent>();
    // A failed open returns null; the closed instance is destroyed here, and its destructor skips
    // CloseComponent because the handle is null.
    if (!component->isOpen()) return nullptr;
    return component;
}

QString QStandardCompressionComponent::codecTypeFourCharCode(OSType codecType) {
    // Shifts of 24, 16, 8 and 0 take the bytes most significant first. The array has no
    // terminator, and sizeof text (8) gives the exact length.
    const char text[] = {'(',
                         '\'',
                         char(codecType >> 24),
                         char(codecType >> 16),
                         char(codecType >> 8),
                         char(codecType),
                         '\'',
                         ')'};
    return QString::fromLatin1(text, sizeof text);
}

QString QStandardCompressionComponent::codecNameForCodecType(OSType codecType) {
    CodecNameSpecListPtr list = nullptr;
    // Returns an empty, non-null string, unlike the null string MacRomanText returns on a
    // conversion failure.
    if (GetCodecNameList(&list, 0) != noErr || list == nullptr) return QString("");
    QString name("");
    for (short index = 0; index < list->count; ++index) {
        const CodecNameSpec &spec = list->list[index];
        if (spec.cType != codecType) continue;
        // typeName is a length-prefixed string: its first byte is the length and the text follows.
        name = MacRomanText(reinterpret_cast<const char *>(spec.typeName + 1), spec.typeName[0]);
        break;
    }
    // Reached after both a match and a miss, so the list from GetCodecNameList is always freed.
    DisposeCodecNameList(list);
    return name;
}

QStandardCompressionComponent::QStandardCompressionComponent(QObject *parent)
    : NSObject(parent), mComponent(OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType)) {}

QStandardCompressionComponent::~QStandardCompressionComponent() {
    if (mComponent != nullptr) CloseComponent(mComponent);
}

bool QStandardCompressionComponent::savePreferencesWithKey(const QString &key) {
    if (key.isEmpty()) return false;
    const QByteArray data = settingsData();
    if (data.isEmpty()) return false;
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(data, key);
    // The result of writing the defaults decides the answer; the value has already been set in
    // memory.
    return VERIFY(defaults.synchronize());
}

bool QStandardCompressionComponent::loadPreferencesWithKey(const QString &key) {
    if (key.isEmpty()) return false;
    const QByteArray data = NSUserDefaults::standardUserDefaults().dataForKey(key);
    if (data.isEmpty()) return false;
    return setSettingsData(data);
}

QByteArray QStandardCompressionComponent::settingsData() {
    QTAtomContainer container = nullptr;
    if (mComponent == nullptr) return QByteArray();
    if (VERIFY_OSERR(SCGetSettingsAsAtomContainer(mComponent, &container)) != noErr || container == nullptr)
        return QByteArray();
    // *container is the handle's data; the bytes are copied, so the handle can be freed right
    // after.
    const QByteArray data(*container, qsizetype(GetHandleSize(container)));
    DisposeHandle(container);
    return data;
}

bool QStandardCompressionComponent::setSettingsData(const QByteArray &data) {
    if (data.isEmpty() || mComponent == nullptr) return false;
    // The component takes settings only in a handle, so the bytes are copied into a new one. That
    // handle is freed whatever the result.
    Handle settings = NewHandle(Size(data.size()));
    if (!VERIFY(settings != nullptr)) return false;
    std::memcpy(*settings, data.constData(), size_t(data.size()));
    const ComponentResult result = VERIFY_OSERR(SCSetSettingsFromAtomContainer(mComponent, settings));
    DisposeHandle(settings);
    return result == noErr;
}

QString QStandardCompressionComponent::settingsSummary() {
    Handle text = nullptr;
    if (mComponent == nullptr || SCGetSettingsAsText(mComponent, &text) != noErr || text == nullptr) return QString("");
    const QString summary = MacRomanText(*text, qsizetype(GetHandleSize(text)));
    DisposeHandle(text);
    return summary;
}

ICMCompressionSessionOptionsPtr QStandardCompressionComponent::compressionOptions() {
    ICMCompressionSessionOptionsRef options = nullptr;
    if (mComponent == nullptr || SCCopyCompressionSessionOptions(mComponent, &options) != noErr) return nullptr;
    return ICMCompressionSessionOptionsAdopt(options);
}

double QStandardCompressionComponent::frameRate() {
    // Zero-initialised, so a failed read does not leave garbage; the fallback rate is returned
    // then.
    SCTemporalSettings temporal{};
    if (mComponent == nullptr || SCGetInfo(mComponent, scTemporalSettingsType, &temporal) != noErr)
        return kFallbackFrameRate;
    // Fix2X turns the 16.16 fixed value into a double, for example 0x000F0000 into 15.0.
    return Fix2X(temporal.frameRate);
}

void QStandardCompressionComponent::setFrameRate(double framesPerSecond) {
    SCTemporalSettings temporal{};
    // The rest of the temporal struct is written back as it was read. If it cannot be read,
    // nothing is written.
    if (mComponent == nullptr || SCGetInfo(mComponent, scTemporalSettingsType, &temporal) != noErr) return;
    temporal.frameRate = X2Fix(framesPerSecond);
    setInfo(scTemporalSettingsType, &temporal);
}

CodecType QStandardCompressionComponent::codecType() {
    SCSpatialSettings spatial{};
    // The return value is ignored on purpose, because a failed read fills in the defaults, giving
    // codec type 'rle '.
    getSpatialSettings(&spatial);
    return spatial.codecType;
}

void QStandardCompressionComponent::setCodecType(CodecType codecType) {
    SCSpatialSettings spatial{};
    // If the read fails, the defaults are written back with only the codec replaced.
    getSpatialSettings(&spatial);
    spatial.codecType = codecType;
    setSpatialSettings(spatial);
}

void QStandardCompressionComponent::setDefaultSpatialSettings() { setSpatialSettings(kDefaultSpatialSettings); }

bool QStandardCompressionComponent::getSpatialSettings(SCSpatialSettings *settings) {
    if (settings == nullptr) return false;
    if (mComponent != nullptr && SCGetInfo(mComponent, scSpatialSettingsType, settings) == noErr) return true;
    *settings = kDefaultSpatialSettings;
    return false;
}

bool QStandardCompressionComponent::setSpatialSettings(const SCSpatialSettings &settings) {
    // SCSetInfo takes a non-const pointer, so a copy is passed instead of the caller's struct.
    SCSpatialSettings copy = settings;
    return setInfo(scSpatialSettingsType, &copy);
}

bool QStandardCompressionComponent::displaySequenceSettingsDialog() {
    // The dialog is shown even if limiting the list fails.
    limitCompressionOutputTypes();
    return mComponent != nullptr && SCRequestSequenceSettings(mComponent) == noErr;
}

bool QStandardCompressionComponent::displayImageSettingsDialog() {
    return mComponent != nullptr && SCRequestImageSettings(mComponent) == noErr;
}

bool QStandardCompressionComponent::limitCompressionOutputTypes() {
    Handle list = NewHandle(Size(sizeof kOfferedCodecTypes));
    if (!VERIFY(list != nullptr)) return false;
    std::memcpy(*list, kOfferedCodecTypes, sizeof kOfferedCodecTypes);
    const bool limited = setInfo(scCompressionListType, &list);
    // The handle is freed whether or not the component accepted the list.
    DisposeHandle(list);
    return limited;
}

bool QStandardCompressionComponent::setInfo(OSType infoType, void *info) {
    if (mComponent == nullptr) return false;
    // Every info write goes through this check, so an unopened component always answers false.
    return VERIFY_OSERR(SCSetInfo(mComponent, infoType, info)) == noErr;
}
