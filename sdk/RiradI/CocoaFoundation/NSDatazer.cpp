/*
 * Swaps the two 4-bit halves of every byte and builds byte arrays from raw memory. The copy step
 * turns a too-large length, a null pointer with a nonzero length, or a failed allocation into a
 * null QByteArray and reports it; the transform then runs on whatever the copy gave.
 */
#include "NSDatazer.h"

#include <CoreX/CoreMachDebugLog.h>

#include <limits>
#include <new>

namespace NSDatazer {

bool transformData(QByteArray &data) {
    // Empty data (a null QByteArray included) has nothing to swap, so the copy helpers may pass
    // their failure results through unchanged.
    if (data.isEmpty()) return true;
    char *bytes = data.data();
    const qsizetype count = data.size();
    for (qsizetype index = 0; index < count; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        // Shifting left by 4 moves the low nibble up and shifting right by 4 moves the high nibble
        // down, so 0x3A becomes 0xA3, and a second pass gives back 0x3A.
        bytes[index] = static_cast<char>(static_cast<unsigned char>((byte << 4) | (byte >> 4)));
    }
    return true;
}

void transform(QByteArray &data) { transformData(data); }

QByteArray dataWithNSDataBytes(const void *bytes, std::size_t length) {
    QByteArray result;
    // A null pointer is accepted only with a zero length, and the length must fit qsizetype before
    // it is cast.
    const bool sizeOk = length <= static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()) &&
                        (bytes != nullptr || length == 0);
    if (sizeOk) {
        try {
            result = QByteArray(static_cast<const char *>(bytes), static_cast<qsizetype>(length));
            // A zero-length copy can come out null, and null is the failure signal here, so it is
            // replaced with an empty non-null array to keep the check below quiet.
            if (result.isNull()) result = QByteArray("", 0);
        } catch (const std::bad_alloc &) {
            result = QByteArray();
        }
    }
    const bool made = !result.isNull();
    // Only a refused size or a caught bad_alloc leaves the result null, so the report means the
    // copy failed.
    VERIFY_TEXT(made, " code : result!=nil");
    return result;
}

QByteArray dataWithNSDatazerBytes(const void *bytes, std::size_t length) {
    QByteArray result = dataWithNSDataBytes(bytes, length);
    transformData(result);
    return result;
}

QByteArray dataWithNSData(const QByteArray &data) {
    // Builds the copy from the pointer and size instead of copying the QByteArray object itself.
    QByteArray copy(data.constData(), data.size());
    return copy;
}

}  // namespace NSDatazer
