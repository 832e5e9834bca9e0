/*
 * Parses the leading number of text without regard to locale. Both parsers first skip blanks and
 * one sign through SkipBlanksAndSign. stringDoubleValue then hands the rest to std::from_chars,
 * while stringIntValue accumulates decimal digits itself; each applies the sign afterwards. The
 * variant forms dispatch on the stored type: strings and UTF-8 byte arrays go to the text parsers,
 * and numeric types are converted and clamped directly.
 */
#include "NSStringNumberValues.h"

#include <Foundation/NSNumber.h>

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <limits>

namespace NSStringNumberValues {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where a number's digits start: after leading blanks and one sign (negative tells which).
const char *SkipBlanksAndSign(const char *begin, const char *end, bool &negative) {
    while (begin < end && IsBlank(*begin)) ++begin;
    // The flag is reset here so a caller's earlier value never leaks into the result. Only one
    // sign is consumed, so "--5" leaves "-5", which both parsers then read as 0.
    negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    return begin;
}

// NaN maps to 0 and values at or beyond the int limits saturate, because casting an out-of-range
// double to int is undefined behaviour.
int ClampToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

}  // namespace

double stringDoubleValue(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    const char *end = utf8.constData() + utf8.size();
    bool negative = false;
    const char *begin = SkipBlanksAndSign(utf8.constData(), end, negative);
    // Digits or a point must follow: "nan", "inf" and the like are not numbers here.
    if (begin == end || !((*begin >= '0' && *begin <= '9') || *begin == '.')) return 0.0;
    double value = 0.0;
    // The sign is already consumed, so from_chars reads only the magnitude and stops at the first
    // character that cannot continue a number: "8b1" gives 8 and "1e5x" gives 100000.
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // A lone "." passes the check above but holds no digits, so from_chars rejects it and the
    // result is 0.
    if (result.ec == std::errc::invalid_argument) return 0.0;
    // On overflow or underflow from_chars leaves value untouched, so the exponent's sign decides
    // the result: "1e-400" has '-' after the 'e' and becomes 0, while "1e400" becomes infinity,
    // and "-1e400" becomes negative infinity after the final negation.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: as the C library does, infinity or zero.
        bool tiny = false;
        for (const char *p = begin; p < result.ptr; ++p) {
            if (*p == 'e' || *p == 'E') {
                tiny = p + 1 < result.ptr && p[1] == '-';
                break;
            }
        }
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

int stringIntValue(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    const char *end = utf8.constData() + utf8.size();
    bool negative = false;
    const char *begin = SkipBlanksAndSign(utf8.constData(), end, negative);
    long long value = 0;
    for (; begin < end && *begin >= '0' && *begin <= '9'; ++begin) {
        value = value * 10 + (*begin - '0');
        // Without this cap a long digit string would overflow long long. With it, "99999999999"
        // stops after ten digits at 9999999999 and clamps to the int maximum.
        if (value > 1LL << 32) break;  // far past the int range: clamped below
    }
    // Negating after accumulation lets "-2147483648" reach the int minimum exactly, since its
    // magnitude 2147483648 fits in long long.
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

double variantDoubleValue(const QVariant &value) {
    if (NSIsNumberValue(value)) return value.toDouble();
    // A QByteArray is decoded as UTF-8 before parsing; any other type, such as a list or a null
    // value, gives 0.
    if (value.typeId() == QMetaType::QString) return stringDoubleValue(value.toString());
    if (value.typeId() == QMetaType::QByteArray) return stringDoubleValue(QString::fromUtf8(value.toByteArray()));
    return 0.0;
}

int variantIntValue(const QVariant &value) {
    if (NSIsNumberValue(value)) {
        // Floating values are truncated toward zero before clamping, so -2.7 gives -2, 1e20 gives
        // the int maximum and NaN gives 0.
        if (value.typeId() == QMetaType::Float || value.typeId() == QMetaType::Double)
            return ClampToInt(std::trunc(value.toDouble()));
        if (value.typeId() == QMetaType::Bool) return value.toBool() ? 1 : 0;
        // Integral values widen to qlonglong first, so a value such as 5000000000 saturates to the
        // int maximum instead of wrapping.
        const qlonglong wide = value.toLongLong();
        if (wide > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (wide < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(wide);
    }
    if (value.typeId() == QMetaType::QString) return stringIntValue(value.toString());
    if (value.typeId() == QMetaType::QByteArray) return stringIntValue(QString::fromUtf8(value.toByteArray()));
    return 0;
}

}  // namespace NSStringNumberValues
