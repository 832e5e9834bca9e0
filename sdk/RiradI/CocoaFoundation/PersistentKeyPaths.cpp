/*
 * Copies the values of an object's key paths into a dictionary through key-value coding and writes
 * such a dictionary back, counting the writes that succeed. Dictionaries are kept in two places:
 * as archive data in the user defaults under a key with the root key kPersistentObjectsArchiveKey,
 * and as "<key>.plist" files, written to the application-support folder, read from the main
 * bundle's resources as factory values, or picked in an open panel for import. DirectoryLocations
 * builds the support folder from XDG_DATA_HOME, or the home folder's .local/share, plus the
 * application identifier, and finds bundle resources through CoreFoundation.
 */
#include "PersistentKeyPaths.h"

#include "NSDictionaryPropertyListArchiving.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>
#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSUserDefaults.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSaveFile>

#include <climits>

namespace PersistentKeyPaths {

QString persistentPlistFileExtension() { return QStringLiteral("plist"); }

// Each key path is read on its own: one that raises is logged and skipped, and a nil value is left
// out, so the result holds at most one entry per distinct key path and may be empty; a null object
// gives an empty dictionary.
QVariantMap persistentDictionaryWithValuesForKeyPaths(QObject *object, const QStringList &keyPaths) {
    QVariantMap dictionary;
    if (object == nullptr) return dictionary;
    for (const QString &keyPath : keyPaths) {
        try {
            const QVariant value = NSKeyValueCoding::valueForKeyPath(object, keyPath);
            if (!NSKeyValueCoding::isNil(value)) dictionary.insert(keyPath, value);
        } catch (const NSException &exception) {
            NSLog(QStringLiteral("NSObject(PersistentKeyPaths)::persistentDictionaryWithValuesForKeyPaths: "
                                 "exception:%1\n")
                      .arg(exception.description()));
        }
    }
    return dictionary;
}

int setPersistentDictionary(QObject *object, const QVariantMap &dictionary, const QStringList &keyPaths) {
    return setPersistentDictionary(object, dictionary, keyPaths, nullptr);
}

// The loop runs over the dictionary, not over keyPaths, so listed paths missing from the
// dictionary stay untouched. Example: entry "a.b" with updatedKeyPaths {"a.b": "c.d"} is written
// to "c.d" even if keyPaths lacks "a.b"; with no mapping, or one that gives an empty string, "a.b"
// is written only when keyPaths lists it.
int setPersistentDictionary(QObject *object, const QVariantMap &dictionary, const QStringList &keyPaths,
                            const QVariantMap *updatedKeyPaths) {
    if (object == nullptr) return 0;
    int count = 0;
    for (auto entry = dictionary.constBegin(); entry != dictionary.constEnd(); ++entry) {
        QString target;
        if (updatedKeyPaths != nullptr) target = updatedKeyPaths->value(entry.key()).toString();
        if (target.isEmpty()) {
            if (!keyPaths.contains(entry.key())) continue;
            target = entry.key();
        }
        try {
            NSKeyValueCoding::setValueForKeyPath(object, entry.value(), target);
            // Only writes that do not raise are counted; a raised write is logged and the loop
            // goes on with the next entry.
            ++count;
        } catch (const NSException &exception) {
            NSLog(QStringLiteral("NSObject(PersistentKeyPaths)::setPersistentDictionary:withValuesForKeyPaths "
                                 "exception:%1\n")
                      .arg(exception.description()));
        }
    }
    return count;
}

std::optional<QVariantMap> persistentObjectSaveKeyPaths(QObject *object, const QStringList &keyPaths,
                                                        const QString &key) {
    // Only a null key is refused here; an empty key still reads the values and returns them,
    // although savePersistentObjectData stores nothing for it, and the result does not tell
    // whether saving worked.
    if (object == nullptr || key.isNull()) return std::nullopt;
    const QVariantMap dictionary = persistentDictionaryWithValuesForKeyPaths(object, keyPaths);
    savePersistentObjectData(dictionary, key);
    return dictionary;
}

std::optional<QVariantMap> persistentObjectLoadKeyPaths(QObject *object, const QStringList &keyPaths,
                                                        const QString &key) {
    // An exception raised by loadPersistentObjectDataForKey for an entry that holds no data is not
    // caught here and reaches the caller.
    if (object == nullptr || key.isNull()) return std::nullopt;
    const QVariantMap dictionary = loadPersistentObjectDataForKey(key);
    setPersistentDictionary(object, dictionary, keyPaths);
    return dictionary;
}

bool savePersistentObjectData(const QVariantMap &dictionary, const QString &key) {
    // An empty dictionary is never stored, so saving one leaves the earlier entry in the user
    // defaults as it was.
    if (dictionary.isEmpty() || key.isEmpty()) return false;
    const QByteArray data = PropertyListArchiving::propertyListData(dictionary, QString::fromLatin1(kPersistentObjectsArchiveKey));
    if (data.isEmpty()) return false;
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(data, key);
    return defaults.synchronize();
}

QVariantMap loadPersistentObjectDataForKey(const QString &key) {
    if (key.isEmpty()) return QVariantMap();
    const QVariant stored = NSUserDefaults::standardUserDefaults().objectForKey(key);
    // A missing entry gives an empty dictionary.
    if (!stored.isValid()) return QVariantMap();
    if (stored.typeId() != QMetaType::QByteArray)
        NSException::raise(NSInvalidUnarchiveOperationException,
                           QStringLiteral("the user-defaults entry %1 holds no archive").arg(key));
    // Data that does not read back as a dictionary also gives an empty dictionary, so to the
    // caller it looks the same as no entry.
    return PropertyListArchiving::dictionaryWithPropertyListData(stored.toByteArray(), QString::fromLatin1(kPersistentObjectsArchiveKey))
        .value_or(QVariantMap());
}

QString persistentObjectDefaultValuesFilePath(const QString &key) {
    if (key.isEmpty()) return QString();
    return DirectoryLocations::mainBundleResourcePath(key, persistentPlistFileExtension());
}

// Without a bundle resource of that name, the factory values are an empty dictionary.
QVariantMap persistentObjectDefaultValuesForPersistentDataKey(const QString &key) {
    const QString path = persistentObjectDefaultValuesFilePath(key);
    if (path.isEmpty()) return QVariantMap();
    return persistentObjectImportValuesFromFile(path).value_or(QVariantMap());
}

bool persistentObjectSaveDefaultValues(const QVariantMap &dictionary, const QString &key) {
    if (key.isEmpty()) return false;
    const QUrl url = DirectoryLocations::applicationSupportDirectoryFileName(key + QLatin1Char('.') +
                                                                             persistentPlistFileExtension());
    if (url.isEmpty()) return false;
    // This is the one-argument form, unlike the user-defaults copy, which names
    // kPersistentObjectsArchiveKey; persistentObjectImportValuesFromFile reads with the matching
    // one-argument form.
    const QByteArray data = PropertyListArchiving::propertyListData(dictionary);
    if (data.isEmpty()) return false;
    // QSaveFile writes to a temporary file that commit puts in place, so a failed or short write,
    // discarded by cancelWriting, leaves any earlier file intact.
    QSaveFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<QVariantMap> persistentObjectImportValuesFromFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        NSLog(QStringLiteral("NSObject(PersistentKeyPaths)::persistentObjectImportValues: cannot read %1").arg(path));
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    // An empty file returns nothing without a log line, unlike a file that cannot be opened or
    // cannot be parsed.
    if (data.isEmpty()) return std::nullopt;
    try {
        return PropertyListArchiving::dictionaryWithPropertyListData(data);
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSObject(PersistentKeyPaths)::persistentObjectImportValues: unreadable file %1: %2")
                  .arg(path, exception.description()));
        return std::nullopt;
    }
}

std::optional<QVariantMap> persistentObjectImportValuesForPersistentDataKey(const QString &key) {
    const QString fileName = key + QLatin1Char('.') + persistentPlistFileExtension();
    // The panel opens in the support folder with "<key>.plist" proposed, and only .plist files are
    // listed; cancelling, or any count of chosen files other than one, returns nothing.
    QFileDialog panel(nullptr, QString(), DirectoryLocations::applicationSupportDirectory().toLocalFile(), fileName);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setNameFilter(QStringLiteral("*.%1").arg(persistentPlistFileExtension()));
    if (panel.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    if (chosen.size() != 1) return std::nullopt;
    return persistentObjectImportValuesFromFile(chosen.first());
}

}  // namespace PersistentKeyPaths

namespace DirectoryLocations {

QString applicationIdentifier() { return NSUserDefaults::standardUserDefaults().applicationIdentifier(); }

QString findOrCreateDirectory(unsigned long directory, unsigned long domainMask, const QString &appendComponent,
                              QString *error) {
    // Only the application-support directory in a domain mask that includes the user domain is
    // resolved; any other request gives an empty string and the error text.
    if (directory != NSApplicationSupportDirectory || (domainMask & NSUserDomainMask) == 0) {
        if (error) *error = QStringLiteral("No path found for directory in domain.");
        return QString();
    }
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored: with "data" set, the base becomes the home folder plus
    // "/.local/share".
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
    QString path = base;
    if (!appendComponent.isEmpty()) path += QLatin1Char('/') + appendComponent;
    // mkpath also creates missing parent folders and succeeds when the folder already exists, so
    // repeated calls return the same path.
    if (!QDir().mkpath(path)) {
        if (error) *error = QStringLiteral("Cannot create the folder %1.").arg(path);
        return QString();
    }
    if (error) error->clear();
    return path;
}

QUrl applicationSupportDirectoryFileName(const QString &fileName) {
    const QString identifier = applicationIdentifier();
    // An identifier with a slash would name nested folders, so it is refused along with an empty
    // one.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/'))) return QUrl();
    const QString folder = findOrCreateDirectory(NSApplicationSupportDirectory, NSUserDomainMask, identifier);
    if (folder.isNull()) return QUrl();
    // An empty file name gives the folder itself, with a trailing slash.
    return QUrl::fromLocalFile(fileName.isEmpty() ? folder + QLatin1Char('/') : folder + QLatin1Char('/') + fileName);
}

QUrl applicationSupportDirectory() { return applicationSupportDirectoryFileName(QString()); }

}  // namespace DirectoryLocations

QString DirectoryLocations::mainBundleResourcesFolder() {
    CFBundleRef bundle = CFBundleGetMainBundle();
    const auto url = CFHolder<CFURLRef>::adopt(bundle != nullptr ? CFBundleCopyResourcesDirectoryURL(bundle) : nullptr);
    if (!url) return QString();
    // A path longer than the buffer makes the conversion fail, and the result is then an empty
    // string.
    UInt8 buffer[PATH_MAX];
    const bool ok = CFURLGetFileSystemRepresentation(url.get(), true, buffer, sizeof buffer);
    return ok ? QString::fromUtf8(reinterpret_cast<const char *>(buffer)) : QString();
}

// Looks the resource up by name and extension at the top of the resources, with no subfolder: name
// "Presets" with type "plist" finds Presets.plist. A missing bundle or resource, an empty name, a
// failed string conversion or a path too long for the buffer each give an empty string.
QString DirectoryLocations::mainBundleResourcePath(const QString &name, const QString &type) {
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr || name.isEmpty()) return QString();
    const auto cfName = CFHolder<CFStringRef>::adopt(
        CFStringCreateWithCString(nullptr, name.toUtf8().constData(), kCFStringEncodingUTF8));
    const auto cfType = CFHolder<CFStringRef>::adopt(
        CFStringCreateWithCString(nullptr, type.toUtf8().constData(), kCFStringEncodingUTF8));
    QString path;
    if (cfName && cfType) {
        const auto url = CFHolder<CFURLRef>::adopt(CFBundleCopyResourceURL(bundle, cfName.get(), cfType.get(), nullptr));
        UInt8 buffer[PATH_MAX];
        if (url && CFURLGetFileSystemRepresentation(url.get(), true, buffer, sizeof buffer))
            path = QString::fromUtf8(reinterpret_cast<const char *>(buffer));
    }
    return path;
}
