/*
 * Converts one settings dictionary to and from its code string. codeStringFromDictionary renders
 * each value with valueString, escapes keys and values with escapeCodeText and wraps the entries
 * in the begin and end markers. setCodeString splits the text at unescaped separators with
 * SplitUnescaped, undoes the escapes with unescapeCodeText, refills mDictionary and records in
 * mWhole whether the text was complete. setCodeDictionary and codesWithCodeDictionary pass a
 * dictionary through both directions, so every value they keep ends up a string. The requirement
 * tests look up mDictionary by key and answer false for an absent key.
 */
#include "NSUIDesignCodes.h"

#include <RiradI/CocoaFoundation/NSStringNumberValues.h>
#include <RiradI/CocoaFoundation/NSStringVersionComparand.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSNumber.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace {

// The splitter and the unescaper share this character, so both treat the same two-character pairs
// as escapes.
constexpr QChar kEscape = QLatin1Char('\\');

// Splits at every unescaped occurrence of the separator; escape pairs stay as they are.
QStringList SplitUnescaped(const QString &text, QChar separator) {
    QStringList pieces;
    QString current;
    const qsizetype count = text.size();
    for (qsizetype index = 0; index < count; ++index) {
        const QChar c = text[index];
        // An escape and the character after it are kept together and never split. Splitting
        // "a\;b;c" at ';' gives "a\;b" and "c". A backslash as the last character is copied as an
        // ordinary character.
        if (c == kEscape && index + 1 < count) {
            current += c;
            current += text[++index];
        } else if (c == separator) {
            pieces.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last piece is always appended. A text ending in the separator therefore yields a
    // trailing empty piece ("x;" gives "x" and ""), and an empty text yields one empty piece.
    // setCodeString relies on that trailing piece.
    pieces.append(current);
    return pieces;
}

}  // namespace

NSUIDesignCodes::NSUIDesignCodes(const QString &codeString, const QString &title,
                                 const QString &identifier, QObject *parent)
    : QObject(parent), mIdentifier(identifier), mTitle(title) {
    // Title and identifier are set by the initializer list before parsing. The parse result is
    // ignored here, and mWhole reflects this text from now on.
    setCodeString(codeString);
}

NSUIDesignCodes::~NSUIDesignCodes() = default;

std::unique_ptr<NSUIDesignCodes> NSUIDesignCodes::codesWithCodeString(const QString &codeString,
                                                                      const QString &title,
                                                                      const QString &identifier) {
    return std::make_unique<NSUIDesignCodes>(codeString, title, identifier);
}

std::unique_ptr<NSUIDesignCodes> NSUIDesignCodes::codesWithCodeString(const QString &codeString,
                                                                      const QString &title) {
    return codesWithCodeString(codeString, title, QString::fromLatin1(kDefaultIdentifier));
}

std::unique_ptr<NSUIDesignCodes> NSUIDesignCodes::codesWithCodeString(const QString &codeString) {
    return codesWithCodeString(codeString, QString::fromLatin1(kDefaultTitle), QString::fromLatin1(kDefaultIdentifier));
}

std::unique_ptr<NSUIDesignCodes> NSUIDesignCodes::codesWithCodeDictionary(const QVariantMap &dictionary) {
    // The dictionary is written with the default identifier and then parsed back by the
    // constructor.
    const QString code = codeStringFromDictionary(dictionary, QString::fromLatin1(kDefaultIdentifier));
    return codesWithCodeString(code, QString::fromLatin1(kDefaultTitle));
}

QString NSUIDesignCodes::beginCodeMarker(const QString &identifier) {
    // Each marker ends in ";" and CR LF, so once line breaks are removed it forms a statement of
    // its own.
    return identifier + QStringLiteral(".begin;\r\n");
}

QString NSUIDesignCodes::endCodeMarker(const QString &identifier) {
    return identifier + QStringLiteral(".end;\r\n");
}

QString NSUIDesignCodes::beginCodeMarker() const { return beginCodeMarker(mIdentifier); }

QString NSUIDesignCodes::endCodeMarker() const { return endCodeMarker(mIdentifier); }

QString NSUIDesignCodes::valueString(const QVariant &value) {
    // An invalid value gives a null string, which codeStringFromDictionary leaves out.
    if (!value.isValid()) return QString();
    const int type = value.typeId();
    if (type == QMetaType::QString) {
        const QString text = value.toString();
        // A null string turns into an empty, non-null one, so the entry is still written as
        // "key=;".
        return text.isNull() ? QStringLiteral("") : text;
    }
    if (type == QMetaType::Bool) return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (NSIsWholeNumberType(type)) {
        // Unsigned types go through toULongLong so large values are not printed as negative: the
        // ULongLong maximum prints as 18446744073709551615, not -1.
        if (type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt)
            return QString::number(value.toULongLong());
        return QString::number(value.toLongLong());
    }
    if (type == QMetaType::Double || type == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (type == QMetaType::QByteArray)
        return QLatin1Char('<') + QString::fromLatin1(value.toByteArray().toHex(' ')) + QLatin1Char('>');
    if (type == QMetaType::QDateTime) return value.toDateTime().toString(Qt::ISODateWithMs);
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList ||
        type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
        // A list holding 1 and "a" gives [1,"a"]. JSON results that are neither arrays nor objects
        // fall through to the string conversion.
        const QJsonValue json = QJsonValue::fromVariant(value);
        if (json.isArray()) return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
        if (json.isObject()) return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.canConvert<QString>()) {
        const QString text = value.toString();
        if (!text.isNull()) return text;
    }
    // The last resort when the value has no string form.
    return QString::fromLatin1(value.typeName());
}

QString NSUIDesignCodes::escapeCodeText(const QString &text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case ';': escaped += QStringLiteral("\\;"); break;
        case '=': escaped += QStringLiteral("\\="); break;
        // CR and LF become a backslash and a letter, so written values never hold raw line breaks,
        // which the reader strips.
        case '\r': escaped += QStringLiteral("\\r"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

QString NSUIDesignCodes::unescapeCodeText(const QString &text) {
    // Text without backslashes cannot hold an escape and is returned as it is.
    if (!text.contains(kEscape)) return text;
    QString plain;
    plain.reserve(text.size());
    const qsizetype count = text.size();
    for (qsizetype index = 0; index < count; ++index) {
        const QChar c = text[index];
        // A backslash as the final character has nothing to escape and is kept.
        if (c != kEscape || index + 1 == count) {
            plain += c;
            continue;
        }
        const QChar next = text[index + 1];
        switch (next.unicode()) {
        case '\\': plain += kEscape; break;
        case ';': plain += QLatin1Char(';'); break;
        case '=': plain += QLatin1Char('='); break;
        case 'r': plain += QLatin1Char('\r'); break;
        case 'n': plain += QLatin1Char('\n'); break;
        default:
            // Not an escape: both characters stand as written.
            plain += c;
            plain += next;
            break;
        }
        // Skips the character that the escape consumed.
        ++index;
    }
    return plain;
}

QString NSUIDesignCodes::codeStringFromDictionary(const QVariantMap &dictionary) {
    return codeStringFromDictionary(dictionary, QString::fromLatin1(kDefaultIdentifier));
}

QString NSUIDesignCodes::codeStringFromDictionary(const QVariantMap &dictionary,
                                                  const QString &identifier) {
    QString code = beginCodeMarker(identifier);
    QStringList keys = dictionary.keys();
    // The sort is stable, so keys equal ignoring case keep the map's case-sensitive order: "B",
    // "a", "b" sort to "a", "B", "b".
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    for (const QString &key : keys) {
        const QString objectAtKey = valueString(dictionary.value(key));
        // When the check fails (a value rendering as null, such as an invalid QVariant), the entry
        // is skipped.
        if (!VERIFY_TEXT(!objectAtKey.isNull(), " code : objectAtKey")) continue;
        code += escapeCodeText(key);
        code += QLatin1Char('=');
        code += escapeCodeText(objectAtKey);
        code += QStringLiteral(";\r\n");
    }
    code += endCodeMarker(identifier);
    return code;
}

QString NSUIDesignCodes::codeString() const { return codeStringFromDictionary(mDictionary, mIdentifier); }

bool NSUIDesignCodes::setCodeString(const QString &codeString) {
    // A null text returns before the clear, so the dictionary and mWhole are left unchanged.
    if (codeString.isNull()) return false;
    mDictionary.clear();
    QString text = codeString;
    // Escaped line breaks are the text "\r" and "\n" and survive this. Only formatting breaks go.
    text.remove(QStringLiteral("\r\n"));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    bool stored = false;
    QStringList statements = SplitUnescaped(text, QLatin1Char(';'));
    for (const QString &statement : statements) {
        const QStringList pieces = SplitUnescaped(statement, QLatin1Char('='));
        // Statements without exactly one unescaped '=' are dropped, including markers and blanks.
        // "a=b=c" is dropped, while "a\=b=c" gives key "a=b".
        if (pieces.size() != 2) continue;
        // A repeated key is overwritten, so the later entry wins. All values are stored as
        // QString.
        mDictionary.insert(unescapeCodeText(pieces[0]), unescapeCodeText(pieces[1]));
        stored = true;
    }
    // Whole: "<identifier>.begin" first and "<identifier>.end" last (markers, not entries), the
    // end's ";" present (the piece after the last ";" holds nothing but white space).
    mWhole = false;
    // Trace: "id.begin;\r\nk=v;\r\nid.end;\r\n" becomes the statements "id.begin", "k=v", "id.end"
    // and "". The empty last piece proves the end's ";" is present. A text cut at "id.en" ends in
    // "id.en" and fails here.
    if (statements.size() >= 3 && statements.constLast().trimmed().isEmpty()) {
        statements.removeLast();
        static const QString begin = QStringLiteral(".begin"), end = QStringLiteral(".end");
        const QString first = statements.constFirst().trimmed(), last = statements.constLast().trimmed();
        // The chop is bounded, so a first statement shorter than ".begin" cannot be over-chopped.
        // The endsWith test rejects it anyway.
        const QString identifier = first.chopped(std::min(first.size(), begin.size()));
        mWhole = first.endsWith(begin) && last == identifier + end &&
                 SplitUnescaped(identifier, QLatin1Char('=')).size() == 1;
    }
    return stored;
}

QVariantMap NSUIDesignCodes::codeDictionary() const { return mDictionary; }

void NSUIDesignCodes::setCodeDictionary(const QVariantMap &dictionary) {
    setCodeString(codeStringFromDictionary(dictionary, mIdentifier));
}

QVariant NSUIDesignCodes::objectForKey(const QString &key) const { return mDictionary.value(key); }

bool NSUIDesignCodes::hasBooleanValue(const QString &key, bool booleanValue) const {
    const auto found = mDictionary.constFind(key);
    if (found == mDictionary.constEnd()) return false;
    // An absent key answers false for both flags.
    return (NSStringNumberValues::variantIntValue(found.value()) != 0) == booleanValue;
}

bool NSUIDesignCodes::isVersionRequiredAndNotMet(const QString &key,
                                                 const QString &versionStringValue) const {
    const auto found = mDictionary.constFind(key);
    if (found == mDictionary.constEnd()) return false;
    const QString stored = valueString(found.value());
    // Rendered through valueString because setDictionary can store values that are not strings.
    return VersionComparandDoubleValue::stringVersionCompare(stored, versionStringValue) > 0;
}

bool NSUIDesignCodes::isDoubleValueRequiredAndNotMet(const QString &key,
                                                     double versionDoubleValue) const {
    const auto found = mDictionary.constFind(key);
    if (found == mDictionary.constEnd()) return false;
    // An absent key never counts as a requirement not met.
    return NSStringNumberValues::variantDoubleValue(found.value()) > versionDoubleValue;
}

QString NSUIDesignCodes::description() const {
    return QStringLiteral("<NSUIDesignCodes title:%1>").arg(mTitle);
}
