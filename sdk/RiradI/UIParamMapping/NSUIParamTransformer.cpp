/*
 * Holds one constant instance of each parameter transformer and finds them by class name, then
 * implements the three conversions between a control value and its settings text.
 * transformerForTypeWord builds "<word>ParamTransformer" and looks it up in kTransformers, so a
 * transformer is found only once it is listed there. BOOL and float read a non-text value through
 * NSStringNumberValues::variantDoubleValue, and BOOL reads text with TextBoolValue. Each
 * paramValueFromObjectValue answers nil for nil.
 */
#include "NSUIParamTransformer.h"

#include "NSUIDesignCodes.h"

#include <RiradI/CocoaFoundation/NSStringNumberValues.h>
#include <CoreX/CoreMachDebugLog.h>

#include <cstring>

namespace {

// constinit makes these constant-initialised, so kTransformers points at finished objects before
// any dynamic initialiser could call transformerNamed.
constinit const BOOLParamTransformer kBOOLParamTransformer;
constinit const NSNumberParamTransformer kNSNumberParamTransformer;
constinit const floatParamTransformer kFloatParamTransformer;

// The table transformerNamed searches; the three class names differ, so at most one entry matches.
const NSUIParamTransformer *const kTransformers[] = {
    &kBOOLParamTransformer, &kNSNumberParamTransformer, &kFloatParamTransformer};

bool IsText(const QVariant &value) {
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

// A text is true when, after blanks, a sign and leading zeros, it starts with Y, T or a
// digit 1 to 9 ("YES", "true", "1", "007").
bool TextBoolValue(const QString &text) {
    // Example: "  -007" skips two blanks, the minus and two zeros and stops at '7', so it is true.
    qsizetype index = 0;
    while (index < text.size() && text[index].isSpace()) ++index;
    if (index < text.size() && (text[index] == QLatin1Char('+') || text[index] == QLatin1Char('-'))) ++index;
    while (index < text.size() && text[index] == QLatin1Char('0')) ++index;
    // Nothing left after the zeros ("", "0", "+000") means false.
    if (index == text.size()) return false;
    const QChar c = text[index];
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') ||
           c == QLatin1Char('t') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

}  // namespace

// Compares the exact name, case included, so "boolParamTransformer" finds nothing.
const NSUIParamTransformer *NSUIParamTransformer::transformerNamed(const QString &className) {
    for (const NSUIParamTransformer *transformer : kTransformers)
        if (className == QLatin1String(transformer->className())) return transformer;
    return nullptr;
}

// Example: "float" becomes "floatParamTransformer" and finds kFloatParamTransformer; an unknown
// word trips VERIFY and still answers null.
const NSUIParamTransformer *NSUIParamTransformer::transformerForTypeWord(const char *typeWord) {
    if (typeWord == nullptr) return nullptr;
    const QString name = QString::asprintf("%sParamTransformer", typeWord);
    const NSUIParamTransformer *transformer = transformerNamed(name);
    VERIFY(transformer!=nullptr);
    return transformer;
}

QVariant BOOLParamTransformer::paramValueFromObjectValue(const QVariant &objectValue) const {
    if (!objectValue.isValid()) return QVariant();
    // Text goes by its first significant letter ("YES" gives "true"); any other value goes by its
    // double, so 0.5 gives "true" and 0 gives "false".
    const bool set = IsText(objectValue) ? TextBoolValue(objectValue.toString())
                                         : NSStringNumberValues::variantDoubleValue(objectValue) != 0.0;
    return set ? QStringLiteral("true") : QStringLiteral("false");
}

QVariant BOOLParamTransformer::objectValueFromParamValue(const QVariant &paramValue) const {
    if (!paramValue.isValid()) return false;
    // Only "true" in any case passes, so a stored "YES" or "1" reads back as false.
    return paramValue.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QVariant NSNumberParamTransformer::paramValueFromObjectValue(const QVariant &objectValue) const {
    if (!objectValue.isValid()) return QVariant();
    return NSUIDesignCodes::valueString(objectValue);
}

QVariant NSNumberParamTransformer::objectValueFromParamValue(const QVariant &paramValue) const {
    return NSStringNumberValues::variantDoubleValue(paramValue);
}

QVariant floatParamTransformer::paramValueFromObjectValue(const QVariant &objectValue) const {
    if (!objectValue.isValid()) return QVariant();
    // %f writes six decimals: 0.1 is stored as "0.100000".
    return QString::asprintf("%f", NSStringNumberValues::variantDoubleValue(objectValue));
}

QVariant floatParamTransformer::objectValueFromParamValue(const QVariant &paramValue) const {
    // The double is narrowed to float, so digits beyond float precision are lost.
    return static_cast<float>(NSStringNumberValues::variantDoubleValue(paramValue));
}
