/*
 * Builds the group-container and per-group temporary folders from the user's Library folder and
 * the process's private temporary folder, and answers a null path or an empty URL at any step that
 * fails. The URL methods sit on the path methods: secureGroupSharedFolderURL on
 * groupContainerTeamIDFolderPath, which sits on groupContainersFolderPath, and
 * secureTemporaryFolderURL on temporaryTeamIDFolderPath, which sits on processTemporaryFolderPath.
 * Every temporary path is checked with lstat before it is returned, so a link or another user's
 * folder is refused.
 */
#include <RiradI/USecuritySandbox/USecurityAppSandbox.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <Carbon/Carbon.h>
#include <CoreX/CoreMachDebugLog.h>

const char *const USecurityAppSandbox::kDeveloperTeamID = "T7LUMORA42";

namespace {

// Paths go through QFile's encoding so that names outside ASCII reach the POSIX calls and come
// back unchanged.
std::string Encoded(const QString &path) { return QFile::encodeName(path).toStdString(); }
QString Decoded(const std::string &path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// A real folder (not a symbolic link) that this user owns and nobody else may enter.
bool IsPrivateFolder(const std::string &path) {
    struct stat info;
    // lstat does not follow a link, so a symbolic link fails S_ISDIR even when it points at a
    // folder.
    if (::lstat(path.c_str(), &info) != 0) return false;
    // Mode bits 077 are the group and other permissions: 0700 passes, while 0755 fails because
    // 0755 & 077 is 055.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Makes a private folder at the path unless something is there, then checks what is there.
bool MakePrivateFolder(const std::string &path) {
    // An existing entry is not an error here, but it must still pass the check below, so a folder
    // that someone else made beforehand is refused.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        CoreMachDebugLog("USecurityAppSandbox: cannot make the private folder %s (errno %d)", path.c_str(), errno);
        return false;
    }
    if (!IsPrivateFolder(path)) {
        CoreMachDebugLog("USecurityAppSandbox: %s is not a private folder of this user (a link, another owner or "
                         "open to others): refused", path.c_str());
        return false;
    }
    return true;
}

bool IsAbsoluteVariable(const char *value) { return value != nullptr && value[0] == '/'; }

bool IsOneName(const QString &name) {
    // A NUL character is rejected as well, because it would end the name early in a POSIX call.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

}  // namespace

QString USecurityAppSandbox::identifierStringWithTeamIDGroupID(const QString &groupID) {
    return QStringLiteral("%1.%2").arg(QString::fromLatin1(kDeveloperTeamID), groupID);
}

QString USecurityAppSandbox::groupContainersFolderPath() {
    std::string frameworks;
    if (!VERIFY(lumora::carbon::FolderPath(kUserDomain, kFrameworksFolderType, frameworks) == noErr)) return {};
    // The parent of the Frameworks folder is the Library folder: /home/u/Library/Frameworks gives
    // /home/u/Library.
    const QString library = QFileInfo(Decoded(frameworks)).path();
    const QString folder = library + "/Group Containers";
    if (!folderPathExistsOrCreatedSuccessfully(folder)) return {};
    return folder;
}

QString USecurityAppSandbox::groupContainerTeamIDFolderPath(const QString &groupID) {
    const QString containers = groupContainersFolderPath();
    // The team folder itself is not created here; secureGroupSharedFolderURL creates it.
    if (containers.isNull() || !VERIFY(IsOneName(groupID))) return {};
    return QStringLiteral("%1/%2").arg(containers, identifierStringWithTeamIDGroupID(groupID));
}

QString USecurityAppSandbox::processTemporaryFolderPath() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only as it stands; it is never created or changed.
    if (IsAbsoluteVariable(runtime) && IsPrivateFolder(runtime)) return Decoded(runtime);
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = IsAbsoluteVariable(tmp) ? tmp : "/tmp";
    // For example, with TMPDIR unset and an euid of 1000 this gives /tmp/lumora-1000.
    const std::string folder = base + "/lumora-" + std::to_string(::geteuid());
    if (!MakePrivateFolder(folder)) return {};
    return Decoded(folder);
}

QString USecurityAppSandbox::temporaryTeamIDFolderPath(const QString &groupID) {
    if (!VERIFY(IsOneName(groupID))) return {};
    const QString temporary = processTemporaryFolderPath();
    if (temporary.isNull()) return {};
    const QString folder = temporary + "/" + identifierStringWithTeamIDGroupID(groupID);
    if (!MakePrivateFolder(Encoded(folder))) return {};
    return folder;
}

bool USecurityAppSandbox::folderPathExistsOrCreatedSuccessfully(const QString &path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    // An existing file that is not a folder gives false.
    if (info.exists()) return info.isDir();
    // The path is checked again after mkpath, in case something other than a folder stands there.
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

QUrl USecurityAppSandbox::secureGroupSharedFolderURL(const QString &groupID) {
    const QString folder = groupContainerTeamIDFolderPath(groupID);
    if (folder.isNull() || !folderPathExistsOrCreatedSuccessfully(folder)) return {};
    return QUrl::fromLocalFile(folder);
}

QUrl USecurityAppSandbox::secureTemporaryFolderURL(const QString &groupID) {
    const QString folder = temporaryTeamIDFolderPath(groupID);
    if (folder.isNull()) return {};
    return QUrl::fromLocalFile(folder);
}
