#include "QRecordingFiles.h"

#include <Carbon/Files.h>
#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreNumberedFilename.h>
#include <QTKit/MovieFlattener.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr uint32_t FourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

uint64_t BigEndian(const QByteArray &bytes, qsizetype at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

// An atom of a QuickTime movie: its type, where its content begins and where it ends.
struct Atom {
    uint32_t type = 0;
    qsizetype body = 0;
    qsizetype end = 0;
};

// The atom at `at`, which must end by `limit` (its parent's end, or the bytes read). An atom
// "to the end of the file" (size 0) is not one the recorder writes before its fragments.
bool AtomAt(const QByteArray &bytes, qsizetype at, qsizetype limit, Atom &atom) {
    if (at < 0 || limit > bytes.size() || limit - at < 8) return false;
    uint64_t size = BigEndian(bytes, at, 4);
    qsizetype header = 8;
    if (size == 1) {
        if (limit - at < 16) return false;
        size = BigEndian(bytes, at + 8, 8);
        header = 16;
    }
    if (size < uint64_t(header) || size > uint64_t(limit - at)) return false;
    atom = {uint32_t(BigEndian(bytes, at + 4, 4)), at + header, at + qsizetype(size)};
    return true;
}

// The first child of `parent` of the type; false when there is none or the children do not
// fit their parent.
bool ChildOf(const QByteArray &bytes, const Atom &parent, uint32_t type, Atom &child) {
    for (qsizetype at = parent.body; at < parent.end; at = child.end) {
        if (!AtomAt(bytes, at, parent.end, child)) return false;
        if (child.type == type) return true;
    }
    return false;
}

// A track whose media handler is 'vide'.
bool IsVideoTrack(const QByteArray &bytes, const Atom &track) {
    Atom media, handler;
    if (!ChildOf(bytes, track, FourCC("mdia"), media) || !ChildOf(bytes, media, FourCC("hdlr"), handler)) return false;
    // Version and flags, the component type, then the subtype.
    return handler.end - handler.body >= 12 && BigEndian(bytes, handler.body + 8, 4) == FourCC("vide");
}

// The movie's first atom: 'ftyp' of the brand "qt  ". Answers where it ends.
bool QuickTimeType(const QByteArray &head, qsizetype &end) {
    Atom type;
    if (!AtomAt(head, 0, head.size(), type) || type.type != FourCC("ftyp") || type.end - type.body < 4 ||
        BigEndian(head, type.body, 4) != FourCC("qt  "))
        return false;
    end = type.end;
    return true;
}

// An 80-bit IEEE extended number (AIFF's sample rate).
double Extended(const QByteArray &bytes, qsizetype at) {
    const uint64_t signAndExponent = BigEndian(bytes, at, 2);
    const uint64_t mantissa = BigEndian(bytes, at + 2, 8);
    const double value = std::ldexp(double(mantissa), int(signAndExponent & 0x7fff) - 16383 - 63);
    return (signAndExponent & 0x8000) != 0 ? -value : value;
}

bool IsChunkName(const QByteArray &bytes, qsizetype at) {
    for (int i = 0; i < 4; ++i)
        if (bytes[at + i] < 0x20 || bytes[at + i] > 0x7e) return false;
    return true;
}

}  // namespace

namespace QRecordingFiles {

namespace {

// The regular file at the path opened for reading (no symbolic link followed), its status in
// `info`; -1 when there is none.
int OpenRegular(const QString &path, struct stat &info) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

QByteArray HeadOf(int fd, const struct stat &info) {
    QByteArray head(qsizetype(std::min<off_t>(info.st_size, kHeadBytes)), '\0');
    qsizetype got = 0;
    while (got < head.size()) {
        const ssize_t read = pread(fd, head.data() + got, size_t(head.size() - got), got);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += read;
    }
    head.truncate(got);
    return head;
}

// The identity of the file at `path` relative to `folder` (AT_EMPTY_PATH: the descriptor's own).
FileIdentity IdentityAt(int folder, const char *path, int flags) {
    struct statx info{};
    if (statx(folder, path, flags | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0) return {};
    FileIdentity identity{true, quint64(makedev(info.stx_dev_major, info.stx_dev_minor)), quint64(info.stx_ino), 0};
    if ((info.stx_mask & STATX_BTIME) != 0)
        identity.birth = quint64(info.stx_btime.tv_sec) * 1000000000u + quint64(info.stx_btime.tv_nsec);
    return identity;
}

}  // namespace

FileIdentity IdentityOf(int fd) { return IdentityAt(fd, "", AT_EMPTY_PATH); }

QByteArray NewToken() {
    QByteArray token(kTokenBytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(token.data()),
                                         reinterpret_cast<quint32 *>(token.data() + token.size()));
    return token;
}

QByteArray TokenMark(const QByteArray &token) { return QByteArray(kTokenSignature) + token; }

namespace {

// The token of a mark's bytes (the signature, then the token, and nothing else); empty when
// they are none.
QByteArray TokenOfMark(const QByteArray &bytes, qsizetype at, uint64_t size) {
    const qsizetype signature = qsizetype(sizeof kTokenSignature) - 1;
    if (at < 0 || size != uint64_t(signature + kTokenBytes) || bytes.size() - at < signature + kTokenBytes ||
        bytes.mid(at, signature) != kTokenSignature)
        return {};
    return bytes.mid(at + signature, kTokenBytes);
}

}  // namespace

QByteArray VideoToken(const QByteArray &head) {
    if (!IsRecorderVideo(head)) return {};
    qsizetype at = 0;
    QuickTimeType(head, at);
    Atom atom;
    // The movie atom, then the mark right after it.
    while (AtomAt(head, at, head.size(), atom) && atom.type != FourCC("moov")) at = atom.end;
    if (!AtomAt(head, atom.end, head.size(), atom) || atom.type != FourCC("free")) return {};
    return TokenOfMark(head, atom.body, uint64_t(atom.end - atom.body));
}

QByteArray SoundToken(const QByteArray &head) {
    if (!IsRecorderSound(head)) return {};
    for (qsizetype at = 12; head.size() - at >= 8;) {
        const uint64_t size = BigEndian(head, at + 4, 4);
        if (BigEndian(head, at, 4) == FourCC("APPL")) return TokenOfMark(head, at + 8, size);
        if (BigEndian(head, at, 4) == FourCC("SSND")) break;
        at += 8 + qsizetype(size + (size & 1));
    }
    return {};
}

bool SameFile(const FileIdentity &a, const FileIdentity &b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode && (a.birth == 0 || b.birth == 0 || a.birth == b.birth);
}

QByteArray ReadHead(const QString &path) {
    struct stat info{};
    const int fd = OpenRegular(path, info);
    if (fd < 0) return {};
    const QByteArray head = HeadOf(fd, info);
    close(fd);
    return head;
}

QByteArray ReadHead(int fd) {
    struct stat info{};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return HeadOf(fd, info);
}

HeldFile::HeldFile(const QString &path) : mPath(path) {
    struct stat info{};
    const int fd = OpenRegular(path, info);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    mIdentity = IdentityOf(fd);
    if (!mIdentity.known) {
        close(fd);
        return;
    }
    mFd = fd;
}

QString HeldFile::descriptorPath() const { return mFd >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(mFd) : QString(); }

bool HeldFile::isRecorderVideo() const {
    struct stat info{};
    return mFd >= 0 && fstat(mFd, &info) == 0 && info.st_nlink == 1 && IsRecorderVideo(head());
}

namespace {

// Whether what follows the form (at `formEnd`, up to the file's end `size`) is a tag: chunks that
// end where the file does (an 'ID3 ' chunk), or an ID3v1 tag ("TAG", 128 bytes). What a kill
// leaves after the form is sound the header did not count yet, which ends in no such way.
bool TagFollows(int fd, uint64_t formEnd, uint64_t size) {
    char tag[3];
    if (size - formEnd == 128 && pread(fd, tag, sizeof tag, off_t(formEnd)) == ssize_t(sizeof tag) && std::memcmp(tag, "TAG", 3) == 0)
        return true;
    uint64_t at = formEnd;
    for (int chunks = 0; chunks < 64 && at + 8 <= size; ++chunks) {
        QByteArray header(8, '\0');
        if (pread(fd, header.data(), 8, off_t(at)) != 8 || !IsChunkName(header, 0)) return false;
        const uint64_t chunkSize = BigEndian(header, 4, 4);
        at += 8 + chunkSize + (chunkSize & 1);
        if (at == size || at == size + (chunkSize & 1)) return true;
    }
    return false;
}

}  // namespace

bool HeldFile::isRecorderSound() const {
    struct stat info{};
    if (mFd < 0 || fstat(mFd, &info) != 0 || info.st_nlink != 1) return false;
    const QByteArray bytes = HeadOf(mFd, info);
    if (!IsRecorderSound(bytes)) return false;
    const uint64_t formEnd = 8 + BigEndian(bytes, 4, 4);
    const uint64_t size = uint64_t(info.st_size);
    return size <= formEnd || (IsHiddenSound(mPath) && !TagFollows(mFd, formEnd, size));
}

QByteArray HeldFile::videoToken() const { return isRecorderVideo() ? VideoToken(head()) : QByteArray(); }

QByteArray HeldFile::soundToken() const { return isRecorderSound() ? SoundToken(head()) : QByteArray(); }

HeldFile::~HeldFile() {
    if (mFd >= 0) close(mFd);
}

QByteArray HeldFile::head() const {
    struct stat info{};
    if (mFd < 0 || fstat(mFd, &info) != 0) return {};
    return HeadOf(mFd, info);
}

bool IsAt(const QString &path, const FileIdentity &identity) {
    const FileIdentity there = IdentityAt(AT_FDCWD, QFile::encodeName(path).constData(), 0);
    return there.known && (!identity.known || SameFile(there, identity));
}

bool MoveJudged(const QString &path, const QString &to, const FileIdentity &identity, bool overEmptyClaim) {
    const QByteArray from = QFile::encodeName(path), target = QFile::encodeName(to);
    if (lumora::carbon::NameWithoutReplacing(from.constData(), target.constData(), overEmptyClaim) != 0) return false;
    if (IsAt(to, identity)) return true;
    // Another file was put at the path since it was judged: it goes back where it was, or, when
    // that name holds a file again by then, beside it ("<name> 2", ...): never left at `to`.
    if (lumora::carbon::NameWithoutReplacing(target.constData(), from.constData()) == 0) return false;
    for (int n = 2; n < 100; ++n) {
        const QByteArray beside = from + ' ' + QByteArray::number(n);
        const int error = lumora::carbon::NameWithoutReplacing(target.constData(), beside.constData());
        if (error == 0) {
            CoreMachDebugLog("QRecordingFiles: a file put at \"%s\" is moved to \"%s\": its name holds another\n", from.constData(),
                             beside.constData());
            return false;
        }
        if (error != EEXIST) break;
    }
    CoreMachDebugLog("QRecordingFiles: a file put at \"%s\" stays at \"%s\": it cannot be moved back\n", from.constData(),
                     target.constData());
    return false;
}

bool RemoveJudged(const QString &path, const FileIdentity &identity) {
    if (!identity.known) return unlink(QFile::encodeName(path).constData()) == 0;
    const QString folder = QFileInfo(path).path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString aside =
            QDir(folder).filePath(QStringLiteral(".lumora-removing.%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        struct stat info{};
        if (lstat(QFile::encodeName(aside).constData(), &info) == 0) continue;
        if (!MoveJudged(path, aside, identity)) return false;
        return unlink(QFile::encodeName(aside).constData()) == 0;
    }
    return false;
}

bool IsQuickTimeMovie(const QByteArray &head) {
    qsizetype end = 0;
    return QuickTimeType(head, end);
}

bool IsRecorderVideo(const QByteArray &head) {
    qsizetype at = 0;
    if (!QuickTimeType(head, at)) return false;
    Atom movie;
    for (;;) {
        if (!AtomAt(head, at, head.size(), movie)) return false;
        if (movie.type == FourCC("moov")) break;
        if (movie.type != FourCC("wide") && movie.type != FourCC("free") && movie.type != FourCC("skip")) return false;
        at = movie.end;
    }
    int tracks = 0;
    bool video = false, fragments = false;
    Atom child;
    for (qsizetype next = movie.body; next < movie.end; next = child.end) {
        if (!AtomAt(head, next, movie.end, child)) return false;
        if (child.type == FourCC("trak")) {
            ++tracks;
            video = IsVideoTrack(head, child);
        } else if (child.type == FourCC("mvex")) {
            fragments = true;
        }
    }
    return tracks == 1 && video && fragments;
}

bool IsRecorderSound(const QByteArray &head) {
    if (head.size() < 12 || BigEndian(head, 0, 4) != FourCC("FORM") || BigEndian(head, 8, 4) != FourCC("AIFF"))
        return false;
    bool common = false;
    // The form as its header says it ends.
    const uint64_t formEnd = 8 + BigEndian(head, 4, 4);
    // The chunks up to the sound: 'COMM' among them, once. The sound is the last chunk: the
    // form ends where it does (a kill may leave more sound after it than its header counts,
    // never another chunk).
    for (qsizetype at = 12; head.size() - at >= 8;) {
        if (!IsChunkName(head, at)) return false;
        const uint32_t name = uint32_t(BigEndian(head, at, 4));
        const uint64_t size = BigEndian(head, at + 4, 4);
        const qsizetype body = at + 8;
        if (name == FourCC("SSND")) return common && uint64_t(body) + size + (size & 1) == formEnd;
        // The recorder's own chunks only: 'COMM', its token's 'APPL', then the sound. Any other
        // (a tag, a name, markers) is put there by another program.
        if (name == FourCC("APPL") && TokenOfMark(head, body, size).isEmpty()) return false;
        if (name != FourCC("COMM") && name != FourCC("APPL")) return false;
        if (name == FourCC("COMM")) {
            if (common || size < 18 || head.size() - body < 18) return false;
            const uint64_t channels = BigEndian(head, body, 2);
            const uint64_t bits = BigEndian(head, body + 6, 2);
            const double rate = Extended(head, body + 8);
            if (channels < 1 || channels > 8 || bits != 16 || !(rate >= 1.0 && rate <= 1.0e6)) return false;
            common = true;
        }
        // Chunks are padded to an even length.
        const uint64_t next = uint64_t(body) + size + (size & 1);
        if (next > uint64_t(head.size())) return false;
        at = qsizetype(next);
    }
    return false;
}

const QRegularExpression &HiddenSoundName() {
    static const QRegularExpression name(QStringLiteral("^\\.(Lumora [0-9]{4,})\\.aiff\\.[A-Za-z0-9]{6}$"));
    return name;
}

QStringList FileNames(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
}

bool HasRecordingFiles(const QString &folder, const QStringList &names, const QString &base, bool besidesTheClaim) {
    const QDir dir(folder);
    // Anything at the name holds it, a symbolic link too (whether or not it leads anywhere).
    const auto holds = [&](const QString &name) {
        struct stat info{};
        return lstat(QFile::encodeName(dir.filePath(name)).constData(), &info) == 0;
    };
    for (const char *extension : {".mov", ".qt", ".aiff", ".MooV"}) {
        if (besidesTheClaim && std::strcmp(extension, ".mov") == 0) continue;
        if (holds(base + QLatin1String(extension))) return true;
    }
    const QString video = QLatin1Char('.') + base + QStringLiteral(".qt."), sound = QLatin1Char('.') + base + QStringLiteral(".aiff.");
    return std::any_of(names.begin(), names.end(),
                       [&](const QString &name) { return (name.startsWith(video) || name.startsWith(sound)) && holds(name); });
}

QString ClaimRecordingName(const QString &folder) {
    CoreNumberedFilename numbered;
    if (folder.isEmpty() || !numbered.Construct(folder.toLocal8Bit().constData())) return {};
    QString found;
    const QStringList names = FileNames(folder);
    // A number under which an earlier recording's sound or video was kept in sight ("Lumora NNNN
    // sound.aiff", "Lumora NNNN video 2.qt") is that recording's too: another recording under
    // it would be told apart from it by nothing but a count.
    static const QRegularExpression kept(QStringLiteral("^(Lumora [0-9]{4,}) (sound|video)( [0-9]+)?\\.(aiff|qt)$"));
    QSet<QString> keptBases;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = kept.match(name);
        if (match.hasMatch()) keptBases.insert(match.captured(1));
    }
    std::vector<std::string> passed;  // held while the search goes on, so it moves past them
    for (;;) {
        char claimed[CoreNumberedFilename::kPathBufferSize];
        if (!numbered.FindFirstAvailableNamedPath(claimed, "Lumora %04d", "mov")) break;
        const QString path = QString::fromLocal8Bit(claimed);
        const QString base = QFileInfo(path).completeBaseName();
        if (!keptBases.contains(base) && !HasRecordingFiles(folder, names, base, true)) {
            found = path;
            break;
        }
        passed.emplace_back(claimed);
    }
    for (const std::string &claim : passed) CoreNumberedFilename::ReleaseClaimedPath(claim.c_str());
    return found;
}

bool IsEmptyClaim(const QString &path) {
    struct stat info{};
    return lstat(path.toLocal8Bit().constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

bool IsHiddenSound(const QString &path) { return HiddenSoundName().match(QFileInfo(path).fileName()).hasMatch(); }

bool HoldsNoSound(const QString &path) {
    if (QFileInfo(path).size() == 0) return true;
    lumora::qtkit::MovieFileInfo sound;
    return lumora::qtkit::GetMovieFileInfo(path.toStdString(), sound) == noErr && (!sound.hasAudio || sound.audioSeconds <= 0.0);
}

QString ShowHiddenSound(const QString &path, const FileIdentity &identity) {
    const QRegularExpressionMatch match = HiddenSoundName().match(QFileInfo(path).fileName());
    if (!match.hasMatch() || !IsAt(path, identity)) return path;
    const QString folder = QFileInfo(path).path();
    for (int n = 1; n < 1000; ++n) {
        const QString name = match.captured(1) + QStringLiteral(" sound") +
                             (n == 1 ? QString() : QStringLiteral(" %1").arg(n)) + QStringLiteral(".aiff");
        const QString visible = QDir(folder).filePath(name);
        struct stat info{};
        if (lstat(QFile::encodeName(visible).constData(), &info) == 0) continue;
        if (MoveJudged(path, visible, identity)) return visible;
        if (!IsAt(path, identity)) break;
    }
    return path;
}

}  // namespace QRecordingFiles
