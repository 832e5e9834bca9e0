/*
 * Keeps a recording's frame sizes, time scale and one standard compression component, and turns
 * them into a property-list archive and back. The archive is the only way settings travel: copies
 * are made by writing the archive and building a new object from it. Reading an archive replaces
 * the component and reports a frame-rate change through noteFrameRateChange. The settings dialog
 * is wrapped in will/did-change announcements for every key in compressionSettingsKeySet.
 */
#include "QImageCompressionSettings.h"

#include <RiradI/CocoaFoundation/NSDictionaryPropertyListArchiving.h>
#include <RiradI/CocoaFoundation/NSObject_MultipleKVO.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>

#include <cmath>
#include <limits>
#include <optional>

NS_REGISTER_CLASS(QImageCompressionSettings);

namespace {

constexpr char kPropertyListDataKey[] = "kPropertyListDataKey";
constexpr char kInputFrameSizeKey[] = "kInputFrameSizeKey";
constexpr char kOutputFrameSizeKey[] = "kOutputFrameSizeKey";
constexpr char kComponentDataKey[] = "kComponentDataKey";

// A size's dictionary representation (the keys of a CGSize's).
QVariantMap SizeDictionary(QSizeF size) { return {{"Width", size.width()}, {"Height", size.height()}}; }

// The size in a dictionary representation; 0 x 0 for anything else.
QSizeF SizeFromDictionary(const QVariant &value) {
    // Only a map is read, so a size stored in any other form, or missing (an invalid QVariant),
    // gives 0 x 0.
    if (value.typeId() != QMetaType::QVariantMap) return QSizeF(0, 0);
    const QVariantMap map = value.toMap();
    bool widthOk = false;
    bool heightOk = false;
    const double width = map.value("Width").toDouble(&widthOk);
    const double height = map.value("Height").toDouble(&heightOk);
    // Both numbers must convert; {"Width": 640, "Height": "x"} gives 0 x 0, not 640 x 0.
    if (!widthOk || !heightOk) return QSizeF(0, 0);
    return QSizeF(width, height);
}

// A length as whole pixels: cut, 0 for negative or NaN, the largest 32-bit value past it.
uint PixelCount(double length) {
    // Written as a negated comparison so that NaN, which fails every comparison, also returns 0;
    // 640.7 gives 640, -3 gives 0.
    if (!(length > 0)) return 0;
    // 5e9 gives 4294967295 here, because casting a double that is out of range to uint is
    // undefined.
    if (length >= double(std::numeric_limits<uint>::max())) return std::numeric_limits<uint>::max();
    return uint(length);
}

}  // namespace

QString QImageCompressionSettings::defaultPreferencesKey() {
    return QString::fromLatin1(QImageCompressionSettings::staticMetaObject.className());
}

const QSet<QString> &QImageCompressionSettings::compressionSettingsKeySet() {
    static const QSet<QString> keys{"settingsData",      "inputFrameSize", "outputFrameSize",
                                    "outputFrameWidth",  "outputFrameHeight", "codecType",
                                    "codecTypeName",     "codecTypeFourCharCode", "frameRate",
                                    "options",           "sessionOptions"};
    return keys;
}

std::unique_ptr<QImageCompressionSettings>
QImageCompressionSettings::compressionSettingsWithSettingsData(const QByteArray &data) {
    return std::make_unique<QImageCompressionSettings>(data);
}

QImageCompressionSettings::QImageCompressionSettings(QObject *parent) : NSObject(parent) {
    // The user's stored choice is loaded only into a component that opened and has already
    // received the preference flags and default spatial settings.
    if (loadComponent()) mComponent->loadPreferencesWithKey(preferencesKey());
}

QImageCompressionSettings::QImageCompressionSettings(const QByteArray &settingsData, QObject *parent)
    : NSObject(parent) {
    // A refused archive still leaves a fresh component with defaults but no stored preferences,
    // and all sizes stay 0.
    if (!setSettingsData(settingsData)) loadComponent();
}

QImageCompressionSettings::~QImageCompressionSettings() = default;

void QImageCompressionSettings::awakeFromNib() {
    if (mComponent == nullptr) return;
    const ICMCompressionSessionOptionsPtr options = mComponent->compressionOptions();
    if (options == nullptr) return;
    // An existing session-options object is updated in place, so pointers already handed out by
    // sessionOptions() stay valid.
    if (mSessionOptions != nullptr)
        mSessionOptions->setOptions(options.get());
    else
        mSessionOptions = QImageCompressionSessionOptions::sessionOptionsWithICMCompressionSessionOptions(options.get());
}

bool QImageCompressionSettings::loadComponent() {
    mComponent = QStandardCompressionComponent::standardCompressionComponent();
    if (mComponent == nullptr) return false;
    // SCSetInfo takes a pointer, so the constant is copied into a local first.
    long flags = kPreferenceFlags;
    mComponent->setInfo(scPreferenceFlagsType, &flags);
    mComponent->setDefaultSpatialSettings();
    return true;
}

QString QImageCompressionSettings::preferencesKey() const { return className(); }

// The archive carries the current output size; settingsDataWithOutputFrameSize lets a caller
// substitute a different one.
QByteArray QImageCompressionSettings::settingsData() { return settingsDataWithOutputFrameSize(outputFrameSize()); }

bool QImageCompressionSettings::setSettingsData(const QByteArray &data) {
    std::optional<QVariantMap> dictionary;
    try {
        dictionary = PropertyListArchiving::dictionaryWithPropertyListData(data, kPropertyListDataKey);
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("QImageCompressionSettings::setSettingsData: exception:%1").arg(exception.description()));
        return false;
    }
    if (!VERIFY(dictionary.has_value())) return false;

    const QVariant componentData = dictionary->value(kComponentDataKey);
    // Component data that is present but not bytes refuses the whole archive before anything is
    // touched.
    if (componentData.isValid() && !VERIFY(componentData.typeId() == QMetaType::QByteArray)) return false;

    // Read before the old component is moved out, because after that frameRate() would ask the new
    // one.
    const double frameRateBefore = frameRate();
    std::unique_ptr<QStandardCompressionComponent> previous = std::move(mComponent);
    // If the new component opens but rejects the stored bytes, the previous component is restored
    // and the sizes are left untouched. Archives without component data keep the fresh component's
    // defaults.
    if (loadComponent() && componentData.isValid() && !mComponent->setSettingsData(componentData.toByteArray())) {
        mComponent = std::move(previous);
        return false;
    }
    const QSizeF input = SizeFromDictionary(dictionary->value(kInputFrameSizeKey));
    const QSizeF output = SizeFromDictionary(dictionary->value(kOutputFrameSizeKey));
    // The time scale is not archived, so every load resets it to 600.
    mTimeScale = kDefaultTimeScale;
    mInputFrameWidth = PixelCount(input.width());
    mInputFrameHeight = PixelCount(input.height());
    mOutputFrameWidth = PixelCount(output.width());
    mOutputFrameHeight = PixelCount(output.height());
    // Emits frameRateChanged only if the new component's rate differs from the old one, for
    // example 12 before and 30 after.
    noteFrameRateChange(frameRateBefore);
    return true;
}

QByteArray QImageCompressionSettings::settingsDataWithOutputFrameSize(QSizeF outputFrameSize) {
    return PropertyListArchiving::propertyListData(settingsDictionaryWithOutputFrameSize(outputFrameSize),
                                                   kPropertyListDataKey);
}

QVariantMap QImageCompressionSettings::settingsDictionaryWithOutputFrameSize(QSizeF outputFrameSize) {
    QVariantMap dictionary;
    dictionary.insert(kInputFrameSizeKey, SizeDictionary(inputFrameSize()));
    dictionary.insert(kOutputFrameSizeKey, SizeDictionary(outputFrameSize));
    if (mComponent != nullptr) {
        const QByteArray componentData = mComponent->settingsData();
        // Empty component data is left out rather than stored empty; a reader then treats the key
        // as absent.
        if (!componentData.isEmpty()) dictionary.insert(kComponentDataKey, componentData);
    }
    return dictionary;
}

std::unique_ptr<QImageCompressionSettings> QImageCompressionSettings::compressionSettings() {
    return compressionSettingsWithOutputFrameSize(outputFrameSize());
}

std::unique_ptr<QImageCompressionSettings>
QImageCompressionSettings::compressionSettingsWithOutputFrameSize(QSizeF outputFrameSize) {
    // The copy is built from the archive: it gets the sizes and component settings, the default
    // time scale and no session options. If the archive is refused, its sizes are 0.
    return std::make_unique<QImageCompressionSettings>(settingsDataWithOutputFrameSize(outputFrameSize));
}

void QImageCompressionSettings::setInputFrameSize(QSizeF size) {
    mInputFrameWidth = PixelCount(size.width());
    mInputFrameHeight = PixelCount(size.height());
    // Only dimensions that are still 0 follow the input: with output 0 x 360, an input of 640 x
    // 480 gives output 640 x 360.
    if (mOutputFrameWidth == 0) mOutputFrameWidth = mInputFrameWidth;
    if (mOutputFrameHeight == 0) mOutputFrameHeight = mInputFrameHeight;
}

void QImageCompressionSettings::setOutputFrameSize(QSizeF size) {
    mOutputFrameWidth = PixelCount(size.width());
    mOutputFrameHeight = PixelCount(size.height());
}

// 0 is returned for a missing component, so codecTypeName and codecTypeFourCharCode also work
// without one.
CodecType QImageCompressionSettings::codecType() { return mComponent != nullptr ? mComponent->codecType() : 0; }

QString QImageCompressionSettings::codecTypeName() {
    return QStandardCompressionComponent::codecNameForCodecType(codecType());
}

QString QImageCompressionSettings::codecTypeFourCharCode() {
    return QStandardCompressionComponent::codecTypeFourCharCode(codecType());
}

double QImageCompressionSettings::frameRate() { return mComponent != nullptr ? mComponent->frameRate() : 0.0; }

void QImageCompressionSettings::setFrameRate(double framesPerSecond) {
    if (mComponent == nullptr) return;
    const double before = frameRate();
    mComponent->setFrameRate(framesPerSecond);
    noteFrameRateChange(before);
}

ICMCompressionSessionOptionsPtr QImageCompressionSettings::compressionOptions() {
    return mComponent != nullptr ? mComponent->compressionOptions() : nullptr;
}

void QImageCompressionSettings::actionDisplaySettingsDialog(QObject *) {
    const QSet<QString> &keys = compressionSettingsKeySet();
    MultipleKVO::willChangeValueForMultipleKeys(this, keys);
    // Only an accepted dialog is saved; a cancelled one still sends both announcements.
    if (mComponent != nullptr && mComponent->displaySequenceSettingsDialog())
        mComponent->savePreferencesWithKey(preferencesKey());
    MultipleKVO::didChangeValueForMultipleKeys(this, keys);
}

void QImageCompressionSettings::noteFrameRateChange(double before) {
    // Exact comparison, so any difference in the component's reported rate emits.
    if (frameRate() != before) emit frameRateChanged();
}
