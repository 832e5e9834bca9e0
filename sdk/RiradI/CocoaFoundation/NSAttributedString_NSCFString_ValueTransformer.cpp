#include "NSAttributedString_NSCFString_ValueTransformer.h"

#include <Foundation/NSAttributedString.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>

#include <fontconfig/fontconfig.h>

namespace {

bool IsNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

QString NumberText(const QVariant &value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return value.toString();
}

// The text the value answers to the selector ("string" or "stringValue"), when it does.
std::optional<QString> AnsweredText(const QVariant &value, const char *selector) {
    QObject *object = NSKeyValueCoding::objectFromVariant(value);
    if (object == nullptr || !respondsToSelector(object, selector)) return std::nullopt;
    const QVariant text = performSelector(object, selector);
    if (text.typeId() == QMetaType::QString) return text.toString();
    if (const auto attributed = attributedStringFromVariant(text)) return attributed->string();
    return text.isValid() ? std::optional<QString>(text.toString()) : std::optional<QString>(QString());
}

QString ClassName(const QVariant &value) {
    if (QObject *object = NSKeyValueCoding::objectFromVariant(value))
        return QString::fromLatin1(object->metaObject()->className());
    return QString::fromLatin1(value.typeName());
}

QString Description(const QVariant &value) {
    if (QObject *object = NSKeyValueCoding::objectFromVariant(value))
        return QStringLiteral("<%1: %2>")
            .arg(QString::fromLatin1(object->metaObject()->className()))
            .arg(reinterpret_cast<quintptr>(object), 0, 16);
    if (value.canConvert<QString>()) {
        const QString text = value.toString();
        if (!text.isNull()) return text;
    }
    return QString::fromLatin1(value.typeName());
}

// Whether narrow and wide letters take one advance: what keeps the columns of a settings text
// lined up.
bool HasEqualAdvances(const QFont &font) {
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    if (advance <= 0) return false;
    for (const QChar letter : QStringLiteral("iWl.0_m"))
        if (qAbs(metrics.horizontalAdvance(letter) - advance) > advance / 1000) return false;
    return true;
}

// The families fontconfig would give for "monospace", best first, that it marks as
// monospaced (the mark Qt's fixedPitch answers from).
QStringList MarkedMonospaceFamilies() {
    QStringList families;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("monospace"));
    if (pattern == nullptr) return families;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcFontSet *fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            int spacing = FC_PROPORTIONAL;
            FcChar8 *family = nullptr;
            if (FcPatternGetInteger(fonts->fonts[i], FC_SPACING, 0, &spacing) != FcResultMatch || spacing < FC_MONO)
                continue;
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(family));
            if (!families.contains(name)) families.append(name);
        }
        FcFontSetDestroy(fonts);
    }
    FcPatternDestroy(pattern);
    return families;
}

// The system's fixed-pitch font when it is one. fontconfig lists some monospaced families
// (Noto Sans Mono, which most desktops have) without a spacing value, and "monospace" can
// resolve to one of them: Qt then calls the font proportional, and so does every view that
// lays text out by that answer. fontconfig's next answer that it marks as monospaced, and whose
// letters measure equal, is taken then.
QFont FixedPitchFont(qreal pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    if (QFontInfo(font).fixedPitch() && HasEqualAdvances(font)) return font;
    for (const QString &family : MarkedMonospaceFamilies()) {
        QFont candidate = font;
        candidate.setFamilies({family});
        const QFontInfo info(candidate);
        if (info.family() == family && info.fixedPitch() && HasEqualAdvances(candidate)) return candidate;
    }
    return font;  // no family is marked: the system's answer is the best there is
}

}  // namespace

QMetaType NSAttributedString_NSCFString_ValueTransformer::transformedValueClass() {
    return QMetaType::fromType<NSMutableAttributedString>();
}

bool NSAttributedString_NSCFString_ValueTransformer::allowsReverseTransformation() const { return true; }

const QVariantMap &NSAttributedString_NSCFString_ValueTransformer::defaultTextAttributes() {
    // The font database needs a GUI application; without one the attributes name a generic
    // fixed-pitch font and are not kept.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        thread_local QVariantMap fallback;
        QFont font(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
        font.setPointSizeF(11.0);
        fallback = QVariantMap{{QString::fromLatin1(NSFontAttributeName), QVariant::fromValue(font)}};
        return fallback;
    }
    static const QVariantMap attributes = [] {
        const qreal small = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF();
        const QFont font = FixedPitchFont(small > 0 ? small : 11.0);
        return QVariantMap{{QString::fromLatin1(NSFontAttributeName), QVariant::fromValue(font)}};
    }();
    return attributes;
}

QVariant NSAttributedString_NSCFString_ValueTransformer::transformedValue(const QVariant &value) const {
    if (NSKeyValueCoding::isNil(value)) return QVariant();
    NSMutableAttributedString result;
    if (value.typeId() == QMetaType::QString) {
        result = NSMutableAttributedString(value.toString());
    } else if (const auto attributed = attributedStringFromVariant(value)) {
        result = NSMutableAttributedString(*attributed);  // a copy: the caller's value stays as it is
    } else if (const auto text = AnsweredText(value, "string")) {
        result = NSMutableAttributedString(*text);
    } else if (const auto text = AnsweredText(value, "stringValue")) {
        result = NSMutableAttributedString(*text);
    } else if (IsNumber(value)) {
        result = NSMutableAttributedString(NumberText(value));
    } else {
        result = NSMutableAttributedString(QStringLiteral("!!!%1(%2)!!!").arg(Description(value), ClassName(value)));
    }
    result.setAttributes(defaultTextAttributes(), NSMakeRange(0, result.length()));
    return QVariant::fromValue(result);
}

QVariant NSAttributedString_NSCFString_ValueTransformer::reverseTransformedValue(const QVariant &value) const {
    if (NSKeyValueCoding::isNil(value)) return QVariant();
    if (const auto attributed = attributedStringFromVariant(value)) return attributed->string();
    if (const auto text = AnsweredText(value, "string")) return *text;
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (const auto text = AnsweredText(value, "stringValue")) return *text;
    if (IsNumber(value)) return NumberText(value);
    return QStringLiteral("###%1(%2)###").arg(Description(value), ClassName(value));
}

void NSAttributedString_NSCFString_ValueTransformer::registerValueTransformer() {
    NSValueTransformer::setValueTransformer(std::make_shared<NSAttributedString_NSCFString_ValueTransformer>(),
                                            QString::fromLatin1(kValueTransformerName));
}
