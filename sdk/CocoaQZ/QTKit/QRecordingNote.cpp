#include "QRecordingNote.h"

#include <Carbon/Folders.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSPropertyList.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kLargestNote = 64 * 1024;

const QRegularExpression &NoteName() {
    static const QRegularExpression name(QStringLiteral("^Recording-[A-Za-z0-9]{6}\\.plist$"));
    return name;
}

const QRegularExpression &HiddenNoteName() {
    static const QRegularExpression name(QStringLiteral("^\\.Recording-[A-Za-z0-9]{6}$"));
    return name;
}

// Makes the folder and every missing one above it (0700: the notes name the user's files).
bool MakeFolder(const QString &path) {
    const QByteArray bytes = QFile::encodeName(path);
    struct stat info{};
    if (stat(bytes.constData(), &info) == 0) return S_ISDIR(info.st_mode);
    if (errno != ENOENT) return false;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !MakeFolder(parent)) return false;
    return mkdir(bytes.constData(), 0700) == 0 || (errno == EEXIST && stat(bytes.constData(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool WriteAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += wrote;
    }
    return true;
}

// The movie a note's bytes name, or an empty string and the reason.
QString MovieNamed(const QByteArray &bytes, QString *error) {
    QString readError;
    const QVariant list = NSPropertyListSerialization::propertyListWithData(bytes, nullptr, &readError);
    if (list.isNull()) {
        CoreMachDebugLog("QRecordingNote: a note is no property list: %s\n", qPrintable(readError));
        *error = QStringLiteral("it is no property list");
        return {};
    }
    if (list.typeId() != QMetaType::QVariantMap) {
        *error = QStringLiteral("it holds no dictionary");
        return {};
    }
    const QVariant movie = list.toMap().value(QStringLiteral("movie"));
    if (movie.typeId() != QMetaType::QString) {
        *error = QStringLiteral("it names no movie");
        return {};
    }
    static const QRegularExpression movieName(QStringLiteral("^Lumora [0-9]{4,}\\.mov$"));
    const QString path = movie.toString();
    if (!path.startsWith(QLatin1Char('/')) || QDir::cleanPath(path) != path ||
        !movieName.match(QFileInfo(path).fileName()).hasMatch()) {
        *error = QStringLiteral("\u201c%1\u201d is no recording's movie").arg(path.left(300));
        return {};
    }
    return path;
}

}  // namespace

QString QRecordingNote::notesFolderPath() {
    std::string state;
    if (lumora::carbon::UserStateFolderPath(state) != noErr) return {};
    return QFile::decodeName(QByteArray::fromStdString(state)) + QStringLiteral("/Lumora/Recordings");
}

QRecordingNote::QRecordingNote(int fd, const QString &path, const QString &moviePath)
    : mFd(fd), mPath(path), mMoviePath(moviePath) {}

QRecordingNote::~QRecordingNote() {
    // The note stays (its recording is not finished); the lock goes with the descriptor.
    if (mFd >= 0) close(mFd);
}

void QRecordingNote::drop() {
    if (mPath.isEmpty()) return;
    // Removed while still locked: no other process takes it for a cut-off recording meanwhile.
    unlink(QFile::encodeName(mPath).constData());
    mPath.clear();
    if (mFd >= 0) close(mFd);
    mFd = -1;
}

std::unique_ptr<QRecordingNote> QRecordingNote::noteRecording(const QString &moviePath) {
    const QString folder = notesFolderPath();
    if (folder.isEmpty() || !MakeFolder(folder)) {
        CoreMachDebugLog("QRecordingNote: no notes folder \"%s\" (%s); the recording is not noted\n",
                         qPrintable(folder), std::strerror(errno));
        return nullptr;
    }
    QVariantMap content;
    content.insert(QStringLiteral("movie"), moviePath);
    const QByteArray bytes = NSPropertyListSerialization::dataWithPropertyList(content);
    QByteArray hidden = QFile::encodeName(folder + QStringLiteral("/.Recording-XXXXXX"));
    const int fd = mkostemp(hidden.data(), O_CLOEXEC);
    if (fd < 0) {
        CoreMachDebugLog("QRecordingNote: cannot write a note in \"%s\" (%s)\n", qPrintable(folder), std::strerror(errno));
        return nullptr;
    }
    // Locked before anything can see it, and for as long as the recording runs.
    flock(fd, LOCK_EX | LOCK_NB);
    const QString name = QFile::decodeName(hidden).section(QLatin1Char('/'), -1).mid(1) + QStringLiteral(".plist");
    const QString path = folder + QLatin1Char('/') + name;
    const QByteArray target = QFile::encodeName(path);
    // Whole and on the disk before it has its name; the name never replaces another note.
    const bool written = !bytes.isEmpty() && WriteAll(fd, bytes) && fsync(fd) == 0 && link(hidden.constData(), target.constData()) == 0;
    const int error = errno;
    unlink(hidden.constData());
    if (!written) {
        close(fd);
        CoreMachDebugLog("QRecordingNote: cannot write the note \"%s\" (%s)\n", qPrintable(path), std::strerror(error));
        return nullptr;
    }
    if (const int folderFd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return std::unique_ptr<QRecordingNote>(new QRecordingNote(fd, path, moviePath));
}

std::vector<QRecordingNote::Unfinished> QRecordingNote::unfinishedNotes() {
    std::vector<Unfinished> found;
    const QString folder = notesFolderPath();
    if (folder.isEmpty()) return found;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time | QDir::Reversed);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const bool hidden = HiddenNoteName().match(name).hasMatch();
        if (!hidden && !NoteName().match(name).hasMatch()) continue;
        const QString path = dir.filePath(name);
        const QByteArray bytes = QFile::encodeName(path);
        const int fd = open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        const int openError = errno;
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);  // the note of a recording under way
            continue;
        }
        struct stat info{};
        const bool opened = fd >= 0 && fstat(fd, &info) == 0;
        if (opened && info.st_nlink == 0) {
            close(fd);  // dropped by its writer just now
            continue;
        }
        if (hidden) {
            // Its writer died before the note was in place: it noted nothing.
            unlink(bytes.constData());
            if (fd >= 0) close(fd);
            continue;
        }
        Unfinished unfinished;
        if (!opened) {
            unfinished.error = fd < 0 ? QString::fromLocal8Bit(std::strerror(openError)) : QStringLiteral("it cannot be read");
        } else if (!S_ISREG(info.st_mode) || info.st_size > kLargestNote) {
            unfinished.error = QStringLiteral("it is no note");
        } else {
            QByteArray content(qsizetype(info.st_size), '\0');
            const ssize_t got = pread(fd, content.data(), size_t(content.size()), 0);
            if (got != ssize_t(content.size())) unfinished.error = QStringLiteral("it cannot be read");
            else unfinished.movie = MovieNamed(content, &unfinished.error);
        }
        // Held (when it opened) until the caller drops it.
        unfinished.note.reset(new QRecordingNote(fd, path, unfinished.movie));
        found.push_back(std::move(unfinished));
    }
    return found;
}
