#include "QRecordingNote.h"
#include "QRecordingFiles.h"

#include <Carbon/Files.h>
#include <Carbon/Folders.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSPropertyList.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr qint64 kLargestNote = 64 * 1024;

const QRegularExpression &NoteName() {
    static const QRegularExpression name(QStringLiteral("^Recording-[A-Za-z0-9]{6}(\\.waiting)?\\.plist$"));
    return name;
}

// The name of a note once the user has been told that its recording's folder is not there.
const QLatin1StringView kWaitingEnd(".waiting.plist");

QString WaitingPath(const QString &path) {
    return path.endsWith(kWaitingEnd) ? path : path.chopped(qsizetype(sizeof ".plist") - 1) + kWaitingEnd;
}

const QRegularExpression &HiddenNoteName() {
    static const QRegularExpression name(QStringLiteral("^\\.Recording-[A-Za-z0-9]{6}$"));
    return name;
}

// Makes the folder and every missing one above it (0700: the notes name the user's files).
// False and errno when it cannot be (ENOTDIR: something else is at its name).
bool MakeFolder(const QString &path) {
    const QByteArray bytes = QFile::encodeName(path);
    struct stat info{};
    const auto isFolder = [&] {
        if (S_ISDIR(info.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    };
    if (stat(bytes.constData(), &info) == 0) return isFolder();
    if (errno != ENOENT) return false;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !MakeFolder(parent)) return false;
    if (mkdir(bytes.constData(), 0700) == 0) return true;
    return errno == EEXIST && stat(bytes.constData(), &info) == 0 && isFolder();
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

qint64 Nanoseconds(const struct timespec &time) { return qint64(time.tv_sec) * 1000000000 + time.tv_nsec; }

// An integer of the note: any integer type the property-list reader gives.
bool NoteInteger(const QVariant &value, quint64 &number) {
    const int type = value.typeId();
    if (type != QMetaType::Int && type != QMetaType::UInt && type != QMetaType::LongLong && type != QMetaType::ULongLong)
        return false;
    bool ok = false;
    number = value.toULongLong(&ok);
    return ok;
}

void SyncFolder(const QString &folder) {
    if (const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// A note file holding the bytes, whole and on the disk, under a hidden name ".Recording-XXXXXX"
// of the folder (answered in `hidden`), locked by the descriptor answered; -1 and errno when
// it cannot be written.
//
// A scan removes a hidden note that no writer holds (its writer died before the note was in
// place), and between its making and its locking a new file is held by none: so the writer
// takes the lock, and only when it has it and the file still has its name is the file its own
// (a scan removes a hidden note only while it holds the lock). Else it makes another.
int WriteHiddenNote(const QString &folder, const QByteArray &bytes, QByteArray &hidden) {
    if (bytes.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    // Each scan takes a file once; as many scans at once as this are not met.
    for (int attempt = 0; attempt < 100; ++attempt) {
        hidden = QFile::encodeName(folder + QStringLiteral("/.Recording-XXXXXX"));
        const int fd = mkostemp(hidden.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK) continue;  // a scan has it, and removes it
            unlink(hidden.constData());
            errno = error;
            return -1;
        }
        struct stat info{};
        if (fstat(fd, &info) != 0 || info.st_nlink == 0) {
            close(fd);  // a scan took it before the lock
            continue;
        }
        if (!WriteAll(fd, bytes) || fsync(fd) != 0) {
            const int error = errno;
            unlink(hidden.constData());
            close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = EAGAIN;
    return -1;
}

}  // namespace

QByteArray QRecordingNote::contentBytes(const Content &content) {
    QVariantMap map;
    map.insert(QStringLiteral("movie"), content.movie);
    if (content.claimed) {
        map.insert(QStringLiteral("claimInode"), content.claimInode);
        map.insert(QStringLiteral("claimTime"), content.claimTime);
    }
    if (content.folderNoted) {
        map.insert(QStringLiteral("folderDevice"), content.folderDevice);
        map.insert(QStringLiteral("folderInode"), content.folderInode);
    }
    if (content.waiting) map.insert(QStringLiteral("waiting"), true);
    if (content.referenceNoted) {
        map.insert(QStringLiteral("referenceDevice"), content.referenceDevice);
        map.insert(QStringLiteral("referenceInode"), content.referenceInode);
        if (content.referenceBirth != 0) map.insert(QStringLiteral("referenceBirth"), content.referenceBirth);
    }
    if (!content.token.isEmpty()) map.insert(QStringLiteral("token"), QString::fromLatin1(content.token.toHex()));
    return NSPropertyListSerialization::dataWithPropertyList(map);
}

// What a note's bytes hold; false and the reason when they are no note.
bool QRecordingNote::readContent(const QByteArray &bytes, Content &content, QString *error) {
    QString readError;
    const QVariant list = NSPropertyListSerialization::propertyListWithData(bytes, nullptr, &readError);
    if (list.isNull()) {
        *error = QStringLiteral("it is no property list");
        return false;
    }
    if (list.typeId() != QMetaType::QVariantMap) {
        *error = QStringLiteral("it holds no dictionary");
        return false;
    }
    const QVariantMap map = list.toMap();
    const QVariant movie = map.value(QStringLiteral("movie"));
    if (movie.typeId() != QMetaType::QString) {
        *error = QStringLiteral("it names no movie");
        return false;
    }
    static const QRegularExpression movieName(QStringLiteral("^Lumora [0-9]{4,}\\.mov$"));
    const QString path = movie.toString();
    if (!path.startsWith(QLatin1Char('/')) || QDir::cleanPath(path) != path ||
        !movieName.match(QFileInfo(path).fileName()).hasMatch()) {
        *error = QStringLiteral("\u201c%1\u201d is no recording's movie").arg(path.left(300));
        return false;
    }
    content.movie = path;
    // A claim that is not noted whole is no claim: the name's file is then not the recording's.
    quint64 inode = 0, time = 0;
    content.claimed = NoteInteger(map.value(QStringLiteral("claimInode")), inode) &&
                      NoteInteger(map.value(QStringLiteral("claimTime")), time);
    content.claimInode = inode;
    content.claimTime = qint64(time);
    // Likewise its folder: a note that does not say it whole takes any folder at the path.
    content.folderNoted = NoteInteger(map.value(QStringLiteral("folderDevice")), content.folderDevice) &&
                          NoteInteger(map.value(QStringLiteral("folderInode")), content.folderInode);
    content.waiting = map.value(QStringLiteral("waiting")).typeId() == QMetaType::Bool &&
                      map.value(QStringLiteral("waiting")).toBool();
    content.referenceNoted = NoteInteger(map.value(QStringLiteral("referenceDevice")), content.referenceDevice) &&
                             NoteInteger(map.value(QStringLiteral("referenceInode")), content.referenceInode);
    if (!content.referenceNoted || !NoteInteger(map.value(QStringLiteral("referenceBirth")), content.referenceBirth))
        content.referenceBirth = 0;
    // A token that is not one would make every file of the recording a stranger's: no note.
    content.token.clear();
    if (map.contains(QStringLiteral("token"))) {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{%1}$").arg(2 * QRecordingFiles::kTokenBytes));
        const QVariant token = map.value(QStringLiteral("token"));
        if (token.typeId() != QMetaType::QString || !hex.match(token.toString()).hasMatch()) {
            *error = QStringLiteral("its token is no token");
            return false;
        }
        content.token = QByteArray::fromHex(token.toString().toLatin1());
    }
    return true;
}

// The note in the open file `fd` (whose status is `info`); false, with why, when it is none.
bool QRecordingNote::readContent(int fd, const struct stat &info, Content &content, QString *error) {
    if (!S_ISREG(info.st_mode) || info.st_size > kLargestNote) {
        *error = QStringLiteral("it is no note");
        return false;
    }
    QByteArray bytes(qsizetype(info.st_size), '\0');
    if (pread(fd, bytes.data(), size_t(bytes.size()), 0) != ssize_t(bytes.size())) {
        *error = QStringLiteral("it cannot be read");
        return false;
    }
    return readContent(bytes, content, error);
}

QString QRecordingNote::notesFolderPath() {
    std::string state;
    if (lumora::carbon::UserStateFolderPath(state) != noErr) return {};
    return QFile::decodeName(QByteArray::fromStdString(state)) + QStringLiteral("/Lumora/Recordings");
}

QRecordingNote::QRecordingNote(int fd, const QString &path, const Content &content) : mFd(fd), mPath(path), mContent(content) {}

QRecordingNote::~QRecordingNote() {
    // The note stays (its recording is not finished); the lock goes with the descriptor.
    if (mFd >= 0) close(mFd);
}

void QRecordingNote::drop() {
    if (mPath.isEmpty()) return;
    // Removed while still locked: no other process takes it for a cut-off recording meanwhile.
    // Without the lock it stays: it may be the note of a recording under way.
    if (holdsItsName()) unlink(QFile::encodeName(mPath).constData());
    mPath.clear();
    if (mFd >= 0) close(mFd);
    mFd = -1;
}

std::unique_ptr<QRecordingNote> QRecordingNote::noteRecording(const QString &moviePath, const QByteArray &token, QString *whyNot) {
    const QString folder = notesFolderPath();
    const auto fail = [&](const QString &why) {
        CoreMachDebugLog("QRecordingNote: the recording of \"%s\" is not noted: %s\n", qPrintable(moviePath), qPrintable(why));
        if (whyNot != nullptr) *whyNot = why;
        return nullptr;
    };
    if (folder.isEmpty()) return fail(QStringLiteral("no home folder is known"));
    if (!MakeFolder(folder))
        return fail(QStringLiteral("\u201c%1\u201d cannot be made (%2)").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    Content content;
    content.movie = moviePath;
    content.token = token;
    struct stat folderInfo{};
    if (stat(QFile::encodeName(QFileInfo(moviePath).path()).constData(), &folderInfo) == 0) {
        content.folderNoted = true;
        content.folderDevice = quint64(folderInfo.st_dev);
        content.folderInode = quint64(folderInfo.st_ino);
    }
    struct stat claim{};
    if (lstat(QFile::encodeName(moviePath).constData(), &claim) == 0 && S_ISREG(claim.st_mode) && claim.st_size == 0) {
        content.claimed = true;
        content.claimInode = quint64(claim.st_ino);
        content.claimTime = Nanoseconds(claim.st_mtim);
    }
    const QByteArray bytes = contentBytes(content);
    for (;;) {
        QByteArray hidden;
        const int fd = WriteHiddenNote(folder, bytes, hidden);
        if (fd < 0)
            return fail(QStringLiteral("no note can be written in \u201c%1\u201d (%2)").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        const QString name = QFile::decodeName(hidden).section(QLatin1Char('/'), -1).mid(1) + QStringLiteral(".plist");
        const QString path = folder + QLatin1Char('/') + name;
        // In place under its name, locked: the name never replaces another note.
        const int error = lumora::carbon::NameWithoutReplacing(hidden.constData(), QFile::encodeName(path).constData());
        if (error != 0) unlink(hidden.constData());
        if (error == 0) {
            SyncFolder(folder);
            return std::unique_ptr<QRecordingNote>(new QRecordingNote(fd, path, content));
        }
        close(fd);
        if (error != EEXIST)
            return fail(QStringLiteral("no note can be written in \u201c%1\u201d (%2)").arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    }
}

bool QRecordingNote::ownsClaim() const {
    struct stat info{};
    return mContent.claimed && lstat(QFile::encodeName(mContent.movie).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size == 0 && quint64(info.st_ino) == mContent.claimInode && Nanoseconds(info.st_mtim) == mContent.claimTime;
}

bool QRecordingNote::isItsClaim(const QString &path) const {
    if (QFileInfo(path).fileName() != QFileInfo(mContent.movie).fileName()) return false;
    struct stat info{};
    return mContent.claimed && lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size == 0 && info.st_nlink == 1 && Nanoseconds(info.st_mtim) == mContent.claimTime;
}

bool QRecordingNote::folderIsThere() const {
    const QFileInfo movie(mContent.movie);
    const QByteArray folder = QFile::encodeName(movie.path());
    struct stat info{};
    if (stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (!mContent.folderNoted || (quint64(info.st_dev) == mContent.folderDevice && quint64(info.st_ino) == mContent.folderInode))
        return true;
    // Another folder: the recording's own only when it holds a file the recorder wrote under the
    // recording's names ("Lumora NNNN.*", ".Lumora NNNN.*"), or the empty file of its claim.
    DIR *dir = opendir(folder.constData());
    if (dir == nullptr) return false;
    const QByteArray name = QFile::encodeName(movie.completeBaseName()) + '.', hidden = '.' + name;
    bool holds = false;
    while (!holds) {
        const dirent *entry = readdir(dir);
        if (entry == nullptr) break;
        const QByteArrayView entryName(entry->d_name);
        if (!entryName.startsWith(name) && !entryName.startsWith(hidden)) continue;
        const QString path = QFile::decodeName(folder + '/' + entry->d_name);
        const QRecordingFiles::HeldFile file(path);
        holds = (path == mContent.movie && QRecordingFiles::IsEmptyClaim(path)) || isItsVideo(file) || isItsSound(file);
    }
    closedir(dir);
    return holds;
}

bool QRecordingNote::isItsVideo(const QRecordingFiles::HeldFile &file) const {
    return mContent.token.isEmpty() ? file.isRecorderVideo() : file.videoToken() == mContent.token;
}

bool QRecordingNote::isItsSound(const QRecordingFiles::HeldFile &file) const {
    return mContent.token.isEmpty() ? file.isRecorderSound() : file.soundToken() == mContent.token;
}

bool QRecordingNote::folderIsSurelyItsOwn() const {
    const QByteArray folder = QFile::encodeName(QFileInfo(mContent.movie).path());
    struct stat info{};
    struct statfs system{};
    if (!mContent.folderNoted || stat(folder.constData(), &info) != 0 || quint64(info.st_dev) != mContent.folderDevice ||
        quint64(info.st_ino) != mContent.folderInode || statfs(folder.constData(), &system) != 0)
        return false;
    constexpr decltype(system.f_type) kFat = 0x4d44, kExFat = 0x2011BAB0, kFuse = 0x65735546;
    return system.f_type != kFat && system.f_type != kExFat && system.f_type != kFuse;
}

bool QRecordingNote::holdsItsName() const {
    struct stat held{}, named{};
    return mFd >= 0 && !mPath.isEmpty() && fstat(mFd, &held) == 0 && lstat(QFile::encodeName(mPath).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

QRecordingNote::Reference QRecordingNote::reference() const {
    Reference reference;
    struct stat held{};
    if (mFd < 0 || fstat(mFd, &held) != 0) return reference;
    reference.path = mPath;
    reference.device = quint64(held.st_dev);
    reference.inode = quint64(held.st_ino);
    return reference;
}

int QRecordingNote::markWaiting(const std::vector<Reference> &notes) {
    int marked = 0;
    for (const Reference &reference : notes) {
        if (reference.path.isEmpty()) continue;
        const int fd = open(QFile::encodeName(reference.path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info{};
        Content content;
        QString unreadable;
        // Only the very note gathered, while no other process holds it.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &info) != 0 || info.st_nlink == 0 ||
            quint64(info.st_dev) != reference.device || quint64(info.st_ino) != reference.inode ||
            !readContent(fd, info, content, &unreadable)) {
            close(fd);
            continue;
        }
        content.waiting = content.waiting || reference.path.endsWith(kWaitingEnd);
        QRecordingNote note(fd, reference.path, content);
        if (note.markWaiting()) ++marked;
    }
    return marked;
}

bool QRecordingNote::markWaiting() {
    if (!holdsItsName()) return false;
    if (mContent.waiting) return true;
    // Renamed, still locked: nothing is written, so nothing waits for the disk (a mark lost in a
    // power cut has the user told once more). Never over another note.
    const QString waitingPath = WaitingPath(mPath);
    if (renameat2(AT_FDCWD, QFile::encodeName(mPath).constData(), AT_FDCWD, QFile::encodeName(waitingPath).constData(),
                  RENAME_NOREPLACE) == 0) {
        mPath = waitingPath;
        mContent.waiting = true;
        return true;
    }
    // A file system that cannot rename so, or the waiting name taken: the note is written anew,
    // saying it.
    Content content = mContent;
    content.waiting = true;
    return rewrite(content);
}

bool QRecordingNote::noteReference(const QRecordingFiles::FileIdentity &identity) {
    if (!identity.known || !holdsItsName()) return false;
    Content content = mContent;
    content.referenceNoted = true;
    content.referenceDevice = identity.device;
    content.referenceInode = identity.inode;
    content.referenceBirth = identity.birth;
    return rewrite(content);
}

bool QRecordingNote::isItsReference(const QRecordingFiles::FileIdentity &identity) const {
    return mContent.referenceNoted &&
           QRecordingFiles::SameFile(identity, {true, mContent.referenceDevice, mContent.referenceInode, mContent.referenceBirth});
}

bool QRecordingNote::rewrite(const Content &content) {
    const QString folder = QFileInfo(mPath).path();
    QByteArray hidden;
    const int fd = WriteHiddenNote(folder, contentBytes(content), hidden);
    if (fd < 0) return false;
    // The new note replaces the old one at once, locked as the old one is until then.
    if (rename(hidden.constData(), QFile::encodeName(mPath).constData()) != 0) {
        unlink(hidden.constData());
        close(fd);
        return false;
    }
    SyncFolder(folder);
    close(mFd);
    mFd = fd;
    mContent = content;
    return true;
}

// The scan: the names listed once (oldest first), then each note opened, locked and read only
// when the caller comes to it, and let go when the caller moves on.
struct QRecordingNote::UnfinishedNotes::State {
    QString folder;
    QStringList names;
    qsizetype next = 0;
    bool begun = false;
    bool done = false;
    Unfinished current;
    // Notes passed by for want of descriptors or memory, and why (they stay for a later scan).
    int leftForLater = 0;
    int leftError = 0;
};

QRecordingNote::UnfinishedNotes::UnfinishedNotes() : mState(std::make_unique<State>()) {}
QRecordingNote::UnfinishedNotes::UnfinishedNotes(UnfinishedNotes &&) noexcept = default;
QRecordingNote::UnfinishedNotes::~UnfinishedNotes() = default;

QRecordingNote::UnfinishedNotes::iterator QRecordingNote::UnfinishedNotes::begin() {
    if (!mState->begun) {
        mState->begun = true;
        takeNext();
    }
    return iterator(this);
}

QRecordingNote::Unfinished &QRecordingNote::UnfinishedNotes::iterator::operator*() const { return mNotes->mState->current; }

QRecordingNote::UnfinishedNotes::iterator &QRecordingNote::UnfinishedNotes::iterator::operator++() {
    mNotes->takeNext();
    return *this;
}

bool QRecordingNote::UnfinishedNotes::iterator::operator==(std::default_sentinel_t) const { return mNotes->mState->done; }

void QRecordingNote::UnfinishedNotes::takeNext() {
    State &state = *mState;
    // The note visited is let go (unless the caller took it) before the next is opened: the
    // scan holds one descriptor at a time.
    state.current = {};
    const QDir dir(state.folder);
    while (state.next < state.names.size()) {
        const QString name = state.names[state.next++];
        const bool hidden = HiddenNoteName().match(name).hasMatch();
        const QString path = dir.filePath(name);
        const QByteArray bytes = QFile::encodeName(path);
        const int fd = open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (error == EMFILE || error == ENFILE || error == ENOMEM) {
                // Nothing is known of it: it stays, for a scan that has the descriptors.
                if (state.leftForLater++ == 0) state.leftError = error;
            } else if (error != ENOENT) {  // gone: dropped by its writer or another scan
                // No lock can be taken on it: it is no note this program wrote, and stays.
                CoreMachDebugLog("QRecordingNote: \"%s\" is left as it is: it cannot be opened (%s)\n", bytes.constData(),
                                 std::strerror(error));
            }
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);  // the note of a recording under way
            continue;
        }
        struct stat info{};
        if (fstat(fd, &info) != 0 || info.st_nlink == 0) {
            close(fd);  // dropped by its writer just now
            continue;
        }
        if (hidden) {
            // Its writer died before the note was in place: it noted nothing. Taken only while
            // locked here (a writer checks, once it holds its lock, that its file was not taken).
            unlink(bytes.constData());
            close(fd);
            continue;
        }
        Content content;
        if (readContent(fd, info, content, &state.current.error)) {
            state.current.movie = content.movie;
            content.waiting = content.waiting || name.endsWith(kWaitingEnd);
        } else {
            content = {};
        }
        // Held until the caller drops it or moves on.
        state.current.note.reset(new QRecordingNote(fd, path, content));
        return;
    }
    state.done = true;
    if (state.leftForLater > 0)
        CoreMachDebugLog("QRecordingNote: %d notes are left for a later start: they cannot be opened now (%s)\n", state.leftForLater,
                         std::strerror(state.leftError));
}

QRecordingNote::UnfinishedNotes QRecordingNote::unfinishedNotes() {
    UnfinishedNotes notes;
    UnfinishedNotes::State &state = *notes.mState;
    state.folder = notesFolderPath();
    DIR *dir = state.folder.isEmpty() ? nullptr : opendir(QFile::encodeName(state.folder).constData());
    if (dir == nullptr) return notes;
    // Oldest first, each note's time looked up once (a sort by QFileInfo looks again at every
    // comparison: a second per start with thousands of notes).
    std::vector<std::pair<qint64, QString>> found;
    while (const dirent *entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        struct stat info{};
        if ((HiddenNoteName().match(name).hasMatch() || NoteName().match(name).hasMatch()) &&
            fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
            found.emplace_back(Nanoseconds(info.st_mtim), name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    for (const auto &[time, name] : found) state.names << name;
    return notes;
}

QStringList QRecordingNote::notedMovies() {
    QStringList movies;
    const QString folder = notesFolderPath();
    if (folder.isEmpty()) return movies;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!NoteName().match(name).hasMatch()) continue;  // a hidden note is linked into place before its recording writes
        const int fd = open(QFile::encodeName(dir.filePath(name)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info{};
        Content note;
        QString unreadable;
        if (fstat(fd, &info) == 0 && readContent(fd, info, note, &unreadable)) movies << note.movie;
        close(fd);
    }
    return movies;
}
