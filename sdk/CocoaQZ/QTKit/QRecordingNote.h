// QRecordingNote: where a recording under way is being made, noted outside the movies folder.
//
// A recording notes the movie it is being made into (its absolute path) in the user's state
// folder, "$XDG_STATE_HOME/Lumora/Recordings" (default ~/.local/state/...), when it starts, and
// drops the note once its files are finished. A note left behind names a recording that was cut
// off (a kill, a power cut), wherever it was being made: a movies folder the settings
// remembered, or one under another home folder. The next start recovers what the notes name.
//
// A note is a small XML property list, { "movie" = "/abs/Lumora NNNN.mov", "claimInode" = N,
// "claimTime" = T, "folderDevice" = D, "folderInode" = I, "waiting" = true, "referenceDevice" = D,
// "referenceInode" = I, "referenceBirth" = B, "token" = "32 hex digits" }, named
// "Recording-XXXXXX.plist" (read by the property-list reader; a note that is not one, names no
// such movie or is over 64 KB cannot be read and goes with a message). The claim is the empty
// file the recording claimed its movie's name with: its inode and modification time
// (nanoseconds) tell it from any other file later put at that name. The folder's device and
// inode say which folder the recording was made in (notes written before they did lack them).
// The token is the one each file of the recording carries (QRecordingFiles): only a file that
// carries it is the recording's (notes of earlier versions lack it, and take any file the
// recorder wrote).
// A note named "Recording-XXXXXX.waiting.plist", or one saying "waiting", is one of which the
// user has been told that the recording's folder was not there (marked so by a rename, not
// written anew: a start marks thousands of such notes without waiting on the disk).
//
// A note is written whole under a hidden name (".Recording-XXXXXX"), synced and then linked
// into place, so a note is never seen half-written. Its writer holds an flock on it from before
// it is written for as long as the recording runs (the kernel lets go when the process dies), so
// a note still locked belongs to a recording of a running process and is left alone. A note is
// removed or renamed only by whoever holds its lock, and only while its name still holds the
// file locked.
//
// Threads: any; a note is used by one thread at a time.
#pragma once

#include "QRecordingFiles.h"

#include <QString>
#include <QStringList>

#include <iterator>
#include <memory>
#include <vector>

struct stat;

class QRecordingNote {
public:
    // The folder of the notes; empty when no home folder is known.
    static QString notesFolderPath();

    // Notes the recording into `moviePath` (absolute; the empty file claiming it, when there is
    // one, is noted as the recording's claim) in the notes folder, made when missing (0700).
    // Null when it cannot be written (logged, and the reason in `whyNot`): the recording goes on
    // without it.
    // `token`: the recording's (QRecordingFiles::NewToken), which its files carry.
    static std::unique_ptr<QRecordingNote> noteRecording(const QString &moviePath, const QByteArray &token,
                                                         QString *whyNot = nullptr);

    // A note found by unfinishedNotes: locked by this object until it is dropped or destroyed.
    struct Unfinished;
    class UnfinishedNotes;
    // The notes no running process holds, oldest first, each locked while it is visited:
    //   for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) ...
    // The scan holds one note at a time, whatever the number of notes: moving on lets go of the
    // note visited (its descriptor and its lock) unless its `note` was moved out. A note that
    // cannot be opened is passed by and stays as it is: for want of descriptors or memory it is
    // left for a later scan (it is not unreadable), and one that cannot be opened at all (no
    // lock can be taken on it) is never removed. Hidden notes whose writer died before they
    // were linked into place are removed on the way.
    static UnfinishedNotes unfinishedNotes();
    // The movies every readable note names, read without taking any lock. A recording named by
    // a note is the note's: its writer's while it runs (from before its first file until its
    // movie is made, also while its finished files wait to be joined and no lock is on them),
    // else the recovery of whoever takes the note. A search of a folder passes such a recording by.
    static QStringList notedMovies();

    ~QRecordingNote();
    QRecordingNote(const QRecordingNote &) = delete;
    QRecordingNote &operator=(const QRecordingNote &) = delete;

    QString path() const { return mPath; }
    QString moviePath() const { return mContent.movie; }
    // The recording's token; empty for a note of an earlier version.
    QByteArray token() const { return mContent.token; }
    // Whether the held file is the recording's video, or its sound: one the recorder wrote,
    // carrying the recording's token (any the recorder wrote, for a note without a token).
    bool isItsVideo(const QRecordingFiles::HeldFile &file) const;
    bool isItsSound(const QRecordingFiles::HeldFile &file) const;
    // Whether the movie's name still holds the recording's claim: the very empty file it was
    // claimed with (not one put there since).
    bool ownsClaim() const;
    // Whether the empty file at `path` (the recording's movie name, in its folder or in one found
    // in its place) is that claim, once the disk gave it another inode number or the folder was
    // moved: an empty file alone under its name, with the very modification time it was claimed
    // with.
    bool isItsClaim(const QString &path) const;
    // Whether the recording's folder is there: a folder at its path that is the one the recording
    // was made in. Another folder at that path (the empty mount point of a disk that is not
    // mounted, a folder made anew, the user's own folder put there) is not, unless it holds a file
    // the recorder wrote under the recording's names (its video or its sound, by what they hold,
    // or the empty file of its claim): a disk mounted again may give its folders another device
    // number, and some file systems other inode numbers. A note that does not say its folder
    // (written before notes did) takes any folder at the path.
    bool folderIsThere() const;
    // Whether the folder at its path is surely the one the recording was made in, by its device and
    // inode alone: the note says them, and the folder's file system tells one disk's folder from
    // another's by them. FAT's and exFAT's do not (every root is inode 1, a stick's device number
    // is the port's it is in), nor do FUSE's (their device numbers are given again to the next
    // file system mounted): another stick at the same mount point has the same.
    bool folderIsSurelyItsOwn() const;
    // Notes the reference file the recording's joining made ("Lumora NNNN.MooV": its device, inode
    // and birth time), written anew at once, still locked. False when it cannot be (the note stays
    // as it was).
    bool noteReference(const QRecordingFiles::FileIdentity &identity);
    // Whether the file of this identity is the reference file the recording's joining made (a
    // file given its inode number later was born later; notes of earlier versions, which took
    // down no birth time, know it by its device and inode).
    bool isItsReference(const QRecordingFiles::FileIdentity &identity) const;
    // Whether the user has been told that the recording's folder is not there.
    bool waiting() const { return mContent.waiting; }
    // Notes that the user has been told so: the note is renamed "Recording-XXXXXX.waiting.plist",
    // at once and still locked; nothing is written (where it cannot be renamed so, it is
    // replaced by one that says it). A note already waiting is left as it is. False when it
    // cannot be marked (the note stays as it was).
    bool markWaiting();
    // A note to be marked waiting once the user has been told of it: it holds no descriptor, so
    // a scan may gather any number of them, tell the user of them all, then mark them.
    struct Reference {
        QString path;
        quint64 device = 0;
        quint64 inode = 0;
    };
    Reference reference() const;
    // Marks the notes waiting, each taken again under its lock as it is marked (one descriptor
    // at a time); a note another process holds now, or whose name holds another file than the
    // one gathered, is left as it is. How many are waiting.
    static int markWaiting(const std::vector<Reference> &notes);
    // The recording's files are finished (or accounted for): the note goes, once. Only while
    // it is locked by this object, and only the file it holds: a note that was never locked
    // here (or whose name now holds another file) stays.
    void drop();

private:
    // What a note says.
    struct Content {
        QString movie;
        // The claimed movie name's file when the recording began (an empty file): its inode and
        // its modification time in nanoseconds. No claim was noted when `claimed` is false.
        bool claimed = false;
        quint64 claimInode = 0;
        qint64 claimTime = 0;
        // The folder the recording was made in; not noted when `folderNoted` is false.
        bool folderNoted = false;
        quint64 folderDevice = 0;
        quint64 folderInode = 0;
        // The user has been told that the recording's folder is not there.
        bool waiting = false;
        // The reference file its joining made; not noted when `referenceNoted` is false.
        bool referenceNoted = false;
        quint64 referenceDevice = 0;
        quint64 referenceInode = 0;
        quint64 referenceBirth = 0;  // 0: not noted (a file system that keeps none, an earlier version)
        // The token the recording's files carry; empty: not noted (an earlier version).
        QByteArray token;
    };
    // Writes the note anew with the content, in place at once and locked as the old one was.
    bool rewrite(const Content &content);
    // What the note's bytes (or the open note, whose status is `info`) say; false and why when
    // they are no note.
    static bool readContent(const QByteArray &bytes, Content &content, QString *error);
    static bool readContent(int fd, const struct stat &info, Content &content, QString *error);
    static QByteArray contentBytes(const Content &content);
    friend class UnfinishedNotes;

    QRecordingNote(int fd, const QString &path, const Content &content);
    // Whether the note's name holds the file this object holds locked.
    bool holdsItsName() const;
    int mFd = -1;
    QString mPath;
    Content mContent;
};

struct QRecordingNote::Unfinished {
    // The note, locked (when it could be opened) until it is dropped.
    std::unique_ptr<QRecordingNote> note;
    // The movie it names; empty when it cannot be read.
    QString movie;
    // Why it cannot be read (empty when it can): such a note is only dropped.
    QString error;
};

class QRecordingNote::UnfinishedNotes {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Unfinished;
        using difference_type = std::ptrdiff_t;
        using pointer = Unfinished *;
        using reference = Unfinished &;
        Unfinished &operator*() const;
        Unfinished *operator->() const { return &**this; }
        iterator &operator++();
        bool operator==(std::default_sentinel_t) const;

    private:
        friend class UnfinishedNotes;
        explicit iterator(UnfinishedNotes *notes) : mNotes(notes) {}
        UnfinishedNotes *mNotes;
    };
    UnfinishedNotes(UnfinishedNotes &&) noexcept;
    ~UnfinishedNotes();
    // Takes the first note (once: a scan is visited once).
    iterator begin();
    std::default_sentinel_t end() const { return {}; }

private:
    friend class QRecordingNote;
    UnfinishedNotes();
    void takeNext();
    struct State;
    std::unique_ptr<State> mState;
};
