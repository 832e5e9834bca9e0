// QRecordingFiles: tells the files a recording writes from other files under the same names, by
// what they hold. A recovery joins, renames or removes only what the recorder wrote; a file
// the user (or any other program) put under a recording's name is left as it is.
//
// The recorder writes its video as a QuickTime movie in fragments (MovieFileWriter with
// fragmentSeconds): an 'ftyp' atom of the brand "qt  ", then at once (after any 'wide',
// 'free' or 'skip' atom) the movie atom 'moov', made before the first frame, with one track, a
// video track (handler 'vide'), and the fragments' extension 'mvex'; the fragments follow. It
// writes its sound as AIFF (ExtendedAudioFile.h): "FORM" of the form "AIFF", a 'COMM' chunk of
// 1 to 8 channels of 16-bit samples, then the sound in 'SSND', the last chunk: the form ends
// where the sound does, as the header says (its counts may fall behind the sound written after
// them, never does anything else follow). Each is judged by the file's
// first kHeadBytes bytes: what the recorder writes has its header there; held (HeldFile), by
// its links and its size too.
//
// A recording is known by its token: 16 random bytes made as it starts, which its note and each
// file the recorder writes for it carry after the signature "Lmra": its video in a 'free' atom
// right after the movie atom, its sound in an application chunk 'APPL' before 'SSND' (the only
// chunk but 'COMM' and 'SSND' a sound of the recorder holds: a sound with any other, a tag, is
// a user's). A file of another recording, a user's file, a file given a freed inode number or
// one on another disk at the same path carries another token or none. Files of versions that
// wrote no token carry none.
//
// It also keeps the names of a recording's files: "Lumora NNNN" and its movie ".mov", video
// ".qt", sound ".aiff" and joining's reference ".MooV", the video and the sound at hidden names
// (".Lumora NNNN.qt.XXXXXX", ".Lumora NNNN.aiff.XXXXXX") while they are written; and the claim
// rule a new movie's number follows.
//
// Threads: any.
#pragma once

#include <QByteArray>
#include <QString>
#include <QRegularExpression>
#include <QStringList>

namespace QRecordingFiles {

constexpr qsizetype kHeadBytes = 64 * 1024;

constexpr qsizetype kTokenBytes = 16;
// The signature the token follows, in the video's atom and as the sound's chunk's application.
inline constexpr char kTokenSignature[] = "Lmra";

// A new recording's token (random).
QByteArray NewToken();
// What a recording's files carry (the body of its video's 'free' atom, of its sound's 'APPL'
// chunk): the signature, then the token.
QByteArray TokenMark(const QByteArray &token);
// The token the bytes of a recorder's video, or of its sound, carry; empty when they carry none
// (a file of an earlier version, or no file of the recorder's).
QByteArray VideoToken(const QByteArray &head);
QByteArray SoundToken(const QByteArray &head);

// The first kHeadBytes bytes (or fewer, the whole file) of the regular file at the path (a
// symbolic link is not followed), or of the open file; empty when it is no regular file or
// cannot be read.
QByteArray ReadHead(const QString &path);
QByteArray ReadHead(int fd);

// A file as it was judged: the device and inode of the file read through the descriptor that
// judged it, and its birth time where the file system keeps one (ext4, tmpfs, ...). An inode
// number is given to a new file once its file is gone (ext4 does at once); the new file is born
// later. An identity not known (a file this process wrote itself) is any file's.
struct FileIdentity {
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 birth = 0;  // nanoseconds since the epoch; 0 where the file system keeps none
};

// The identity of the open file (not known when it cannot be read).
FileIdentity IdentityOf(int fd);

// Whether the identities are of one file: the same device and inode, born at the same time
// where both say when.
bool SameFile(const FileIdentity &a, const FileIdentity &b);

// A file held to be judged and acted on: the regular file at the path (a symbolic link is not
// followed), opened and locked (flock, without waiting). Not held while another writer holds
// it (a recording under way), or when it cannot be opened. What it holds is read through the
// same descriptor, so the file judged is the file held; so is what is joined of it.
class HeldFile {
public:
    explicit HeldFile(const QString &path);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    bool held() const { return mFd >= 0; }
    const FileIdentity &identity() const { return mIdentity; }
    // Its first kHeadBytes bytes (fewer: the whole file); empty when not held.
    QByteArray head() const;
    // A path that leads to the held file itself whatever its name holds meanwhile
    // ("/proc/self/fd/N"), to be read, or opened again for writing, through it.
    QString descriptorPath() const;
    // Whether it is a video, or a sound, as the recorder writes it: by what it holds, under a
    // single name (a file linked under another name too is someone else's), and a sound whose
    // form ends the file, as it does once the recorder closed it (only the hidden sound a kill
    // cut off may hold sound past what its header counts).
    bool isRecorderVideo() const;
    bool isRecorderSound() const;
    // The token it carries as the recorder's video, or sound (VideoToken, SoundToken); empty
    // when none or not held.
    QByteArray videoToken() const;
    QByteArray soundToken() const;

private:
    int mFd = -1;
    QString mPath;
    FileIdentity mIdentity;
};

// Whether the path (no symbolic link followed) still leads to the file judged; any file when
// its identity is not known.
bool IsAt(const QString &path, const FileIdentity &identity);

// Gives the file judged at the path the name `to` (never replacing a file there, but an empty
// claim with `overEmptyClaim`). The file at the path is moved, then the one moved is looked at:
// when it is not the one judged (another was put at the path meanwhile) it is moved back, or
// beside the path ("<path> 2", ...) when the path holds a file again by then. True
// when the file judged has the name; any file when the identity is not known.
bool MoveJudged(const QString &path, const QString &to, const FileIdentity &identity, bool overEmptyClaim = false);

// Removes the file judged at the path: moved to a private name first (MoveJudged), then removed
// there, so that no other file is ever removed. True when it went.
bool RemoveJudged(const QString &path, const FileIdentity &identity);

// Whether the bytes begin a video as the recorder writes it.
bool IsRecorderVideo(const QByteArray &head);

// Whether the bytes begin a sound file as the recorder writes it.
bool IsRecorderSound(const QByteArray &head);

// Whether the bytes begin a QuickTime movie (an 'ftyp' atom of the brand "qt  "): the reference
// file a joining writes.
bool IsQuickTimeMovie(const QByteArray &head);

// The names of the folder's files (hidden ones too; no symbolic links).
QStringList FileNames(const QString &folder);

// Whether anything of the recording "<base>" is in the folder under its names: its movie, its
// video or sound at their own or hidden names (among `names`), the reference file of a joining.
// `besidesTheClaim`: the movie name itself is left out (a new recording has just claimed it).
bool HasRecordingFiles(const QString &folder, const QStringList &names, const QString &base, bool besidesTheClaim = false);

// The claim rule: claims the movie name of a new recording in the folder, the first
// "Lumora NNNN.mov" that is free while none of the recording's other names (its video, sound
// and joining files, at their own or hidden names) holds a file either. What an earlier
// recording left is never written over nor taken for this one's: its number is passed by. ""
// when no name can be claimed (no folder, a folder that refuses new files, every number taken).
QString ClaimRecordingName(const QString &folder);

// An empty regular file: a name claimed by CoreNumberedFilename and not yet filled.
bool IsEmptyClaim(const QString &path);

// The name of a sound being written for a recording, ".Lumora NNNN.aiff.XXXXXX" (the
// recording's base name "Lumora NNNN" captured).
const QRegularExpression &HiddenSoundName();

// Whether the name is a sound being written for a recording: ".Lumora NNNN.aiff.XXXXXX".
bool IsHiddenSound(const QString &path);

// A sound file with nothing to hear: no bytes, or a readable file without sound.
bool HoldsNoSound(const QString &path);

// Gives the sound an interrupted recording left at its hidden name a visible one beside it,
// "Lumora NNNN sound.aiff" ("Lumora NNNN sound 2.aiff"... when taken; a name the recorder never
// writes, so no later recording replaces it). Never replaces a file; renames only the file
// judged. Answers the name the sound is at now.
QString ShowHiddenSound(const QString &path, const FileIdentity &identity);

}  // namespace QRecordingFiles
