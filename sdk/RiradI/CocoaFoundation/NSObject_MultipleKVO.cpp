/*
 * Announces key-value changes for a set of keys by sending the single-key will or did change call
 * for each key. Key-value observing expects each will call to be followed by the matching did call
 * over the same keys.
 */
#include "NSObject_MultipleKVO.h"

#include <Foundation/NSKeyValueCoding.h>

namespace MultipleKVO {

void willChangeValueForMultipleKeys(QObject *object, const QSet<QString> &keys) {
    if (object == nullptr) return;
    for (const QString &key : keys) NSKeyValueCoding::willChangeValueForKey(object, key);
}

void didChangeValueForMultipleKeys(QObject *object, const QSet<QString> &keys) {
    if (object == nullptr) return;
    for (const QString &key : keys) NSKeyValueCoding::didChangeValueForKey(object, key);
}

}  // namespace MultipleKVO
