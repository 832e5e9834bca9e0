/*
 * Keeps one folder as bookmark bytes plus the URL they resolve to, guarded by a mutex, and signals
 * changes to either. Setting bookmark data resolves it to a URL; after a browse, the URL and its
 * data are stored together without resolving. The defaults keep only the bookmark bytes, under a
 * key built from className(), and loading resolves them again, so a folder gone since then gives
 * an empty URL. Subclasses differ in their default folder: the XDG movies, pictures or documents
 * folder, or the process temporary folder.
 */
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include <sys/stat.h>

#include <Carbon/Carbon.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/USecuritySandbox/NSURL_SandboxURL.h>
#include <RiradI/USecuritySandbox/USecurityAppSandbox.h>

NS_REGISTER_CLASS(USandboxUserFolder);
NS_REGISTER_CLASS(USandboxMoviesFolder);
NS_REGISTER_CLASS(USandboxPicturesFolder);
NS_REGISTER_CLASS(USandboxDocumentsFolder);
NS_REGISTER_CLASS(USandboxTemporaryFolder);

namespace {

// Decides whether a missing XDG folder gives way to the home folder or is made first.
enum class Missing { UseHome, Create };

// The user's XDG folder of a type (user-dirs.dirs, else the usual name in the home folder),
// whether it is there or not; "" when there is none.
QString UserFolder(OSType folderType) {
    std::string path;
    // A failed lookup answers an empty string, which callers treat as no folder.
    if (lumora::carbon::FolderPath(kUserDomain, folderType, path) != noErr) return {};
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The user's XDG folder of a type (user-dirs.dirs, else the usual name in the home folder).
// A fresh account has none of them yet: snapshots and movies would land loose in the home
// folder, so for them the folder is made (as xdg-user-dirs would). The home folder only when
// there is no such folder and it cannot be made.
QString UserFolderOrHome(OSType folderType, Missing missing = Missing::UseHome) {
    if (const QString folder = UserFolder(folderType); !folder.isEmpty()) {
        if (QFileInfo(folder).isDir()) return folder;
        // Made only when nothing is at that path; a file there, or a failed mkpath, falls through
        // to the home folder.
        if (missing == Missing::Create && !QFileInfo::exists(folder) && QDir().mkpath(folder)) return folder;
    }
    // The base class's defaultFolderPath, the home folder, not a subclass's.
    return USandboxUserFolder::defaultFolderPath();
}

bool IsOneName(const QString &name) {
    // One file name only: "shot.png" passes; "a/b", ".", ".." and "" do not.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

}  // namespace

USandboxUserFolder::USandboxUserFolder(QObject *parent) : USandboxUserFolder(defaultFolderPath(), parent) {}

USandboxUserFolder::USandboxUserFolder(const QString &defaultFolder, QObject *parent) : NSObject(parent) {
    // An empty default leaves the bookmark data null and the URL empty.
    if (!defaultFolder.isEmpty()) initWithFolderPath(defaultFolder);
}

USandboxUserFolder::~USandboxUserFolder() {
    // Ends access on the URL; no observer is told any more.
    SandboxURL::sandboxURLEndSecurityAccess(mSecurityURL);
}

void USandboxUserFolder::initWithFolderPath(const QString &path) {
    setSandboxBookmarkData(sandboxBookmarkDataWithFolderURL(QUrl::fromLocalFile(path)));
}

USandboxUserFolder *USandboxUserFolder::sandboxPrefsFolderWithFolderURL(const QUrl &url, QObject *parent) {
    return sandboxPrefsFolderWithSandboxBookmarkData(sandboxBookmarkDataWithFolderURL(url), parent);
}

USandboxUserFolder *USandboxUserFolder::sandboxPrefsFolderWithSandboxBookmarkData(const QByteArray &data,
                                                                                  QObject *parent) {
    // Built with an empty default, so no default folder is resolved ahead of the given data.
    auto *folder = new USandboxUserFolder(QString(), parent);
    // Null data keeps the folder empty; empty but non-null data is still set and resolved.
    if (!data.isNull()) folder->setSandboxBookmarkData(data);
    return folder;
}

USandboxUserFolder *USandboxUserFolder::sandboxPrefsFolderWithUserDefaultsKey(const QString &key, QObject *parent) {
    return sandboxPrefsFolderWithSandboxBookmarkData(NSUserDefaults::standardUserDefaults().dataForKey(key), parent);
}

QByteArray USandboxUserFolder::sandboxBookmarkDataWithFolderURL(const QUrl &url) {
    return SandboxURL::securityBookmarkDataForSandboxURL(url);
}

QUrl USandboxUserFolder::folderURLWithSandboxBookmarkData(const QByteArray &data) {
    return SandboxURL::sandboxURLWithSecurityBookmarkData(data);
}

QString USandboxUserFolder::defaultFolderPath() { return QDir::homePath(); }

QString USandboxUserFolder::serializationKey() const { return className() + "UserDefaultsKey"; }

QString USandboxUserFolder::folderPath() const {
    // Null, not empty, without a local URL; folderName and localizedDisplayFolderPath test isNull.
    return mSecurityURL.isLocalFile() ? mSecurityURL.toLocalFile() : QString();
}

QString USandboxUserFolder::folderName() const {
    const QString path = folderPath();
    return path.isNull() ? QString() : QFileInfo(path).fileName();
}

QString USandboxUserFolder::localizedDisplayFolderPath() const {
    const QString path = folderPath();
    return path.isNull() ? QStringLiteral("") : SandboxURL::localizedDisplaySandboxURLFilePath(mSecurityURL);
}

void USandboxUserFolder::setSandboxURL(const QUrl &url) {
    // Access to the old URL ends before the swap and begins on the new one after it, both outside
    // the lock.
    SandboxURL::sandboxURLEndSecurityAccess(mSecurityURL);
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mSecurityURL = url;
    }
    SandboxURL::sandboxURLBeginSecurityAccess(mSecurityURL);
    emit securityURLChanged();
}

void USandboxUserFolder::setSandboxBookmarkData(const QByteArray &data) {
    // QByteArray equality treats null and empty as equal, so nullness is compared too; going from
    // null to empty still resolves and signals.
    if (data == mPrivateSandboxData && data.isNull() == mPrivateSandboxData.isNull()) return;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mPrivateSandboxData = data;
    }
    const QUrl resolved = data.isNull() ? QUrl() : folderURLWithSandboxBookmarkData(data);
    // The data signal goes out before the URL changes, so its observers still see the old URL.
    emit sandboxBookmarkDataChanged();
    setSandboxURL(resolved);
}

void USandboxUserFolder::setSandboxURLForSandboxBookmarkData(const QUrl &url, const QByteArray &data) {
    // The URL is taken as given, without resolving the data; the URL signal comes before the data
    // signal here, the reverse of setSandboxBookmarkData.
    setSandboxURL(url);
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mPrivateSandboxData = data;
    }
    emit sandboxBookmarkDataChanged();
}

void USandboxUserFolder::serializeSaveDataWithKey(const QString &key) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // Null data is written as an invalid QVariant.
    defaults.setObject(mPrivateSandboxData.isNull() ? QVariant() : QVariant(mPrivateSandboxData), key);
    VERIFY(defaults.synchronize());
}

void USandboxUserFolder::serializeLoadDataWithKey(const QString &key) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // A key never written keeps the current folder, such as the default set in the constructor.
    if (!defaults.objectForKey(key).isValid()) return;
    setSandboxBookmarkData(defaults.dataForKey(key));
}

QUrl USandboxUserFolder::createFileURLWithFileName(const QString &name) {
    if (!VERIFY(IsOneName(name))) return {};
    QByteArray data;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        data = mPrivateSandboxData;
    }
    // Resolves the stored data again, so a folder deleted since it was set, or a path that is not
    // a folder, answers an empty URL.
    const QUrl folder = folderURLWithSandboxBookmarkData(data);
    if (!folder.isLocalFile() || !QFileInfo(folder.toLocalFile()).isDir()) return {};
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
}

// Nothing to release: createFileURLWithFileName begins no access.
void USandboxUserFolder::releaseFileURLWithFileName(const QUrl &) {}

bool USandboxUserFolder::makeDefaultFolderAgain() {
    QString path;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        path = folderPath();
    }
    if (path.isEmpty()) return false;
    if (QFileInfo(path).isDir()) return true;
    // The virtual call picks the subclass's folder; movies and pictures answer their XDG folder
    // here.
    const QString made = defaultFolderMadeWhenMissing();
    // Made only where nothing is (a file or a dangling link there stays).
    struct stat info{};
    // Example: a pictures folder set to its deleted XDG folder is made again; a folder elsewhere,
    // or a path where lstat finds a file or a dangling link, answers false.
    if (made.isEmpty() || QDir::cleanPath(made) != QDir::cleanPath(path) || lstat(QFile::encodeName(path).constData(), &info) == 0)
        return false;
    return QDir().mkpath(path);
}

QSet<QString> USandboxUserFolder::keyPathsForValuesAffectingValueForKey(const QString &key) const {
    // Each of these is derived from the URL, so a securityURL change refreshes all five keys.
    if (key == "folderURL" || key == "sandboxURL" || key == "folderPath" || key == "folderName" ||
        key == "localizedDisplayFolderPath")
        return {QStringLiteral("securityURL")};
    return NSObject::keyPathsForValuesAffectingValueForKey(key);
}

USandboxMoviesFolder::USandboxMoviesFolder(QObject *parent) : USandboxUserFolder(defaultFolderPath(), parent) {}
// Missing::Create: an account without a movies folder gets one made rather than falling back to
// the home folder.
QString USandboxMoviesFolder::defaultFolderPath() { return UserFolderOrHome(kMovieDocumentsFolderType, Missing::Create); }
QString USandboxMoviesFolder::defaultFolderMadeWhenMissing() const { return UserFolder(kMovieDocumentsFolderType); }

USandboxPicturesFolder::USandboxPicturesFolder(QObject *parent) : USandboxUserFolder(defaultFolderPath(), parent) {}
QString USandboxPicturesFolder::defaultFolderPath() {
    return UserFolderOrHome(kPictureDocumentsFolderType, Missing::Create);
}
QString USandboxPicturesFolder::defaultFolderMadeWhenMissing() const { return UserFolder(kPictureDocumentsFolderType); }

USandboxDocumentsFolder::USandboxDocumentsFolder(QObject *parent) : USandboxUserFolder(defaultFolderPath(), parent) {}
// Missing::UseHome: a missing documents folder falls back to the home folder without being made.
QString USandboxDocumentsFolder::defaultFolderPath() { return UserFolderOrHome(kDocumentsFolderType); }

USandboxTemporaryFolder::USandboxTemporaryFolder(QObject *parent) : USandboxUserFolder(defaultFolderPath(), parent) {}
// No XDG lookup: the process temporary folder is taken as it is.
QString USandboxTemporaryFolder::defaultFolderPath() { return USecurityAppSandbox::processTemporaryFolderPath(); }
