/*
 * Remembers, for each kind of file, the folder last opened from, in the user defaults under
 * "LumoraOpenFolder." followed by the kind. An open dialog's start folder comes from that, else a
 * standard location, else home.
 */
#include <LumoraApp/Snapshots/LumoraFileDialogFolders.h>

#include <Foundation/NSUserDefaults.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace LumoraFileDialogFolders {

namespace {

QString Key(const QString &kind) { return QStringLiteral("LumoraOpenFolder.") + kind; }

}  // namespace

QString kindOfExtensions(const QStringList &extensions) {
    // Only the exact list {"qtz"} counts as compositions; {"qtz", "png"} is pictures.
    return extensions == QStringList{QStringLiteral("qtz")} ? kCompositions : kPictures;
}

QString lastFolder(const QString &kind) {
    const QString folder = NSUserDefaults::standardUserDefaults().stringForKey(Key(kind));
    // A stored folder that no longer exists is treated as none.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

QString startFolder(const QString &kind) {
    const QString last = lastFolder(kind);
    if (!last.isEmpty()) return last;
    const QString standard = kind == kPictures ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                             : kind == kMovies ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                                               : QString();
    if (!standard.isEmpty() && QFileInfo(standard).isDir()) return standard;
    return QDir::homePath();
}

void rememberFile(const QString &kind, const QString &filePath) {
    if (kind.isEmpty() || filePath.isEmpty()) return;
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // The file's folder is stored, not the file, and written out at once.
    defaults.setObject(QFileInfo(filePath).absolutePath(), Key(kind));
    defaults.synchronize();
}

}  // namespace LumoraFileDialogFolders
