/*
 * Implements bookmarks as plain absolute paths. Creation cleans a file URL's path and encodes it
 * to file-system bytes; resolution checks those bytes and stat()s them before turning them back
 * into a URL. The security and plain bookmark calls share one path form, and the access calls
 * answer false. A display path combines the QStorageInfo volume name with the path below the
 * volume's root.
 */
#include <RiradI/USecuritySandbox/NSURL_SandboxURL.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <climits>
#include <sys/stat.h>

namespace SandboxURL {

QByteArray standardBookmarkDataForSandboxURL(const QUrl &url) {
    if (!url.isLocalFile()) return {};
    // cleanPath drops "." and ".." parts and doubled slashes: /a/./b/../c gives /a/c.
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!QDir::isAbsolutePath(path)) return {};
    return QFile::encodeName(path);
}

QByteArray securityBookmarkDataForSandboxURL(const QUrl &url) { return standardBookmarkDataForSandboxURL(url); }

QByteArray bookmarkDataForSandboxURL(const QUrl &url) {
    const QByteArray security = securityBookmarkDataForSandboxURL(url);
    // The fallback computes the same bytes, so both branches agree.
    return security.isNull() ? standardBookmarkDataForSandboxURL(url) : security;
}

QUrl resolvedURLWithSecurityBookmarkData(const QByteArray &data, unsigned) {
    // Checked before stat: the NUL test keeps constData() from cutting the path short, and a
    // leading '/' is required. The options are not read.
    if (data.isEmpty() || data.size() >= PATH_MAX || data[0] != '/' || data.contains('\0')) return {};
    struct stat info;
    // Anything existing there passes, a file as well as a folder.
    if (::stat(data.constData(), &info) != 0) return {};
    return QUrl::fromLocalFile(QFile::decodeName(data));
}

QUrl sandboxURLWithSecurityBookmarkData(const QByteArray &data) {
    return resolvedURLWithSecurityBookmarkData(data, kBookmarkResolutionWithoutMounting);
}

bool sandboxURLBeginSecurityAccess(const QUrl &) { return false; }
bool sandboxURLEndSecurityAccess(const QUrl &) { return false; }

QString sandboxURLFilePath(const QUrl &url) {
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    // canonicalFilePath is empty for a path that does not exist, and the unresolved path is
    // answered then.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

QString localizedDisplaySandboxURLFilePath(const QUrl &url) {
    return localizedDisplayPathWithSandboxFilePath(sandboxURLFilePath(url));
}

QString localizedDisplayPathWithSandboxFilePath(const QString &path) {
    if (path.isEmpty()) return QStringLiteral("");
    const QStorageInfo volume(path);
    QString root = volume.isValid() ? volume.rootPath() : QStringLiteral("/");
    QString name = volume.isValid() ? volume.name() : QString();
    // Example: /media/usb/photos on an unlabelled volume mounted at /media/usb gives "usb:photos";
    // the mount point itself gives "usb:".
    if (name.isEmpty()) name = root == "/" ? QStringLiteral("/") : QFileInfo(root).fileName();
    QString below = QDir(root).relativeFilePath(QDir::cleanPath(path));
    if (below == ".") below.clear();
    return name + ":" + below;
}

}  // namespace SandboxURL
