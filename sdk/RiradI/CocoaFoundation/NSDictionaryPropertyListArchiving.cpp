/*
 * Writes a QVariantMap as a keyed archive under a root key and reads it back. Archiving catches
 * NSException and returns empty data. Unarchiving does not catch, so exceptions from
 * NSKeyedUnarchiver reach the caller.
 */
#include "NSDictionaryPropertyListArchiving.h"

#include <Foundation/NSException.h>
#include <Foundation/NSKeyedArchiver.h>

namespace PropertyListArchiving {

QStringList defaultAllowedClasses() {
    // Starts from the unarchiver's property-list classes and adds NSColor, so archived colours can
    // be decoded by default.
    QStringList classes = NSKeyedUnarchiver::propertyListClasses();
    classes.append(QStringLiteral("NSColor"));
    return classes;
}

QByteArray propertyListData(const QVariantMap &dictionary, const QString &key) {
    try {
        NSKeyedArchiver archiver;
        archiver.encodeObject(dictionary, key);
        return archiver.finishEncoding();
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSDictionary(PropertyListArchiving)::propertyListData: exception:%1")
                  .arg(exception.description()));
        return QByteArray();
    }
}

QByteArray propertyListData(const QVariantMap &dictionary) { return propertyListData(dictionary, QString::fromLatin1(kDefaultKey)); }

std::optional<QVariantMap> dictionaryWithPropertyListData(const QByteArray &data, const QString &key,
                                                          const QStringList &allowedClasses) {
    const QVariant root = NSKeyedUnarchiver::unarchivedObjectOfClass(QStringLiteral("NSDictionary"),
                                                                     allowedClasses, data, key);
    // An invalid root means the archive held nothing under the key; this case gives nullopt rather
    // than an empty map.
    if (!root.isValid()) return std::nullopt;
    return root.toMap();
}

std::optional<QVariantMap> dictionaryWithPropertyListData(const QByteArray &data) {
    return dictionaryWithPropertyListData(data, QString::fromLatin1(kDefaultKey));
}

std::optional<QVariantMap> createDictionaryFromPropertyListData(const QByteArray &data, const QString &key) {
    // Uses the default allowed classes, so NSColor is accepted here as well.
    return dictionaryWithPropertyListData(data, key);
}

}  // namespace PropertyListArchiving
