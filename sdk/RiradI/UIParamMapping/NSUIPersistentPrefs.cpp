/*
 * Reads and writes single values in the standard user defaults; every save goes through Store,
 * which writes and then synchronises. Each public function first checks the key with VERIFY_TEXT
 * and, for a null key, stores nothing or answers the default. A load accepts the stored value only
 * when its QVariant type is of the expected kind, so a stored string "3" read as a number answers
 * the default.
 */
#include "NSUIPersistentPrefs.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSUserDefaults.h>

namespace {

// Bool counts as a number, so a stored true loads as 1 through the double and int loads.
bool IsNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QVariant StoredValue(const char *inValueName) {
    return NSUserDefaults::standardUserDefaults().objectForKey(QString::fromUtf8(inValueName));
}

void Store(const char *inValueName, const QVariant &value) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(value, QString::fromUtf8(inValueName));
    // Synchronised on every save, not left to a later call.
    defaults.synchronize();
}

}  // namespace

void NSUserDefaultSaveObject(const char *inValueName, const QVariant &inObject) {
    if (!VERIFY_TEXT(inValueName != nullptr, " code : inValueName")) return;
    // A nil value is reported and never reaches the defaults.
    if (!VERIFY_TEXT(!NSKeyValueCoding::isNil(inObject), "inObject")) return;
    Store(inValueName, inObject);
}

void NSUserDefaultSaveObject(const char *inValueName, int value) {
    if (!VERIFY_TEXT(inValueName != nullptr, " code : inValueName")) return;
    // Widened to qlonglong before storing; IsNumber accepts LongLong when it is loaded back.
    Store(inValueName, static_cast<qlonglong>(value));
}

void NSUserDefaultSaveObject(const char *inValueName, QObject *inObject) {
    if (!VERIFY_TEXT(inValueName != nullptr, " code : inValueName")) return;
    if (!VERIFY_TEXT(inObject != nullptr, "inObject")) return;
    QVariant title;
    // A failing key path is logged and stores nothing; the exception does not reach the caller.
    try {
        title = NSKeyValueCoding::valueForKeyPath(inObject, QStringLiteral("exclusiveSelection.title"));
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSUserDefaultSaveObject exception:%1").arg(exception.description()));
        return;
    }
    // No chosen item, or a title that is not a string, is reported and stores nothing.
    if (!VERIFY_TEXT(title.typeId() == QMetaType::QString, "inObject")) return;
    Store(inValueName, title);
}

double NSUserDefaultLoadKind(const char *inValueName, double defaultValue) {
    if (!VERIFY_TEXT(inValueName != nullptr, " code : inValueName")) return defaultValue;
    const QVariant stored = StoredValue(inValueName);
    return IsNumber(stored) ? stored.toDouble() : defaultValue;
}

int NSUserDefaultLoadKind(const char *inValueName, int defaultValue) {
    if (!VERIFY_TEXT(inValueName != nullptr, " code : inValueName")) return defaultValue;
    const QVariant stored = StoredValue(inValueName);
    return IsNumber(stored) ? stored.toInt() : defaultValue;
}

QString NSUserDefaultLoadKind(const char *inValueName, const QString &defaultValue) {
    if (!VERIFY_TEXT(inValueName != nullptr, " code : inValueName")) return defaultValue;
    const QVariant stored = StoredValue(inValueName);
    // Only a stored QString is taken; a number under this key answers the default.
    return stored.typeId() == QMetaType::QString ? stored.toString() : defaultValue;
}
