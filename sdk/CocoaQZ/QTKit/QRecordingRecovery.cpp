#include "QRecordingRecovery.h"
#include "QRecordingFiles.h"
#include "QRecordingNote.h"

#include <CoreAudio/ExtendedAudioFile.h>
#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreNumberedFilename.h>
#include <QuickTime/Movies.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace QRecordingFiles;

namespace {

QString FileName(const QString &path) { return QFileInfo(path).fileName(); }

QString WithExtension(const QString &path, const QString &extension) {
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + extension;
}

// What an interrupted recording left under the recording's base name "Lumora NNNN": its
// video (the hidden file being written, or the finished video whose joining did not end) and
// its sound (the finished "Lumora NNNN.aiff", or the hidden file the microphone was writing).
// A hidden sound whose video is gone has no video. Each is a file the recorder wrote, by what
// it holds, and both carry the same token (none: an earlier version's).
struct Leftover {
    QString base;
    QString video;
    QString sound;
    QByteArray token;
};

// What a search finds in a folder: the leftovers, and the files under the names of a
// recording's files that the recorder did not write.
struct Findings {
    std::vector<Leftover> leftovers;
    QStringList strangers;
};

// The leftovers of interrupted recordings among the names of the folder's files: of the
// recording `only` ("Lumora NNNN") when given, else of every recording. A file is one only when
// it holds what the recorder writes, carrying the recording's `token` when one is given (its
// note's); else a sound is its video's only when it carries the video's token (or both carry
// none: an earlier version's). An empty movie name is no leftover (whose claim it is, only a
// note can say).
Findings FindLeftovers(const QString &folder, const QStringList &names, const QString &only = QString(),
                       const std::optional<QByteArray> &token = std::nullopt) {
    static const QRegularExpression hidden(QStringLiteral("^\\.(Lumora [0-9]{4,})\\.qt\\.[A-Za-z0-9]{6}$"));
    static const QRegularExpression video(QStringLiteral("^(Lumora [0-9]{4,})\\.qt$"));
    const QDir dir(folder);
    Findings found;
    // The token of a file that holds what the recorder writes (empty: none), carrying `token`
    // when given; a file that does not is a stranger. A file its writer still holds (a
    // recording under way, its header maybe not written yet) is neither.
    const auto recorders = [&](const QString &path, bool video) -> std::optional<QByteArray> {
        const HeldFile file(path);
        if (!file.held()) return std::nullopt;
        if (video ? file.isRecorderVideo() : file.isRecorderSound()) {
            QByteArray carried = video ? file.videoToken() : file.soundToken();
            if (!token || carried == *token) return carried;
        }
        found.strangers << path;
        return std::nullopt;
    };
    const auto wanted = [&](const QString &base) { return only.isEmpty() || base == only; };
    // The names that may be the recording's (a quick look before the patterns).
    const QString hiddenOnly = QLatin1Char('.') + only;
    const auto mayBe = [&](const QString &name) { return only.isEmpty() || name.startsWith(only) || name.startsWith(hiddenOnly); };
    // The hidden sounds of each recording and their tokens.
    struct Sound {
        QString path;
        QByteArray token;
    };
    std::map<QString, std::vector<Sound>> hiddenSounds;
    for (const QString &name : names) {
        if (!mayBe(name)) continue;
        const QRegularExpressionMatch match = HiddenSoundName().match(name);
        if (!match.hasMatch() || !wanted(match.captured(1))) continue;
        const QString path = dir.filePath(name);
        if (const std::optional<QByteArray> carried = recorders(path, false)) hiddenSounds[match.captured(1)].push_back({path, *carried});
    }
    // The largest of the sounds that carry the token (should a recording have left two).
    const auto largest = [](const std::vector<Sound> &sounds, const QByteArray &carried) -> const Sound * {
        const Sound *best = nullptr;
        for (const Sound &sound : sounds)
            if (sound.token == carried && (best == nullptr || QFileInfo(sound.path).size() > QFileInfo(best->path).size())) best = &sound;
        return best;
    };
    // The sound of the video carrying `carried`: its finished sound, else its hidden one.
    const auto soundOf = [&](const QString &base, const QByteArray &carried) {
        const QString done = dir.filePath(base + QStringLiteral(".aiff"));
        if (QFileInfo(done).isFile()) {
            const std::optional<QByteArray> doneToken = recorders(done, false);
            if (doneToken && *doneToken == carried) return done;
            if (doneToken) found.strangers << done;
        }
        const Sound *hidden = largest(hiddenSounds[base], carried);
        return hidden != nullptr ? hidden->path : QString();
    };
    for (const QString &name : names) {
        if (!mayBe(name)) continue;
        const QRegularExpressionMatch match = hidden.match(name);
        const QRegularExpressionMatch done = match.hasMatch() ? QRegularExpressionMatch() : video.match(name);
        const QString base = match.hasMatch() ? match.captured(1) : done.captured(1);
        if (base.isEmpty() || !wanted(base)) continue;
        // A finished video is a leftover only while its movie's name is still an empty claim.
        if (done.hasMatch() && !IsEmptyClaim(dir.filePath(base + QStringLiteral(".mov")))) continue;
        const std::optional<QByteArray> carried = recorders(dir.filePath(name), true);
        if (!carried) continue;
        found.leftovers.push_back({base, dir.filePath(name), soundOf(base, *carried), *carried});
    }
    // A hidden sound whose recording has no video left (its picture held nothing, or a pass
    // of an older version made the movie without it): none at its number carries its token.
    for (const auto &[base, sounds] : hiddenSounds) {
        for (const Sound &sound : sounds) {
            const auto same = [&](const Leftover &leftover) { return leftover.base == base && leftover.token == sound.token; };
            if (std::any_of(found.leftovers.begin(), found.leftovers.end(), same)) continue;
            const Sound *alone = largest(sounds, sound.token);
            found.leftovers.push_back({base, QString(), alone->path, alone->token});
        }
    }
    found.strangers.removeDuplicates();
    return found;
}

QString SoundKeptMessage(const QString &sound) {
    return QStringLiteral("A recording that was cut off had no picture left to recover; its sound is kept in \u201c%1\u201d.")
        .arg(sound);
}

// The files a recovery left as they are because the recorder did not write them, in one
// message (the first few by name).
QString StrangersMessage(QStringList strangers) {
    constexpr qsizetype kNamed = 5;
    strangers.removeDuplicates();
    strangers.sort();
    QStringList named;
    for (qsizetype i = 0; i < std::min(kNamed, strangers.size()); ++i) named << QStringLiteral("\u201c%1\u201d").arg(strangers[i]);
    QString list = named.join(QStringLiteral(", "));
    if (strangers.size() > kNamed) list += QStringLiteral(" and %1 more").arg(strangers.size() - kNamed);
    const bool one = strangers.size() == 1;
    return QStringLiteral("%1 the name of a recording's file, but no recording wrote %2; %3 left as %4: %5.")
        .arg(one ? QStringLiteral("A file has") : QStringLiteral("Files have"), one ? QStringLiteral("it") : QStringLiteral("them"),
             one ? QStringLiteral("it is") : QStringLiteral("they are"), one ? QStringLiteral("it was") : QStringLiteral("they were"),
             list);
}

// The notes of cut-off recordings that could not be used in one recovery pass, told in one
// message: those that cannot be read, and those whose recording left nothing.
struct UnusableNotes {
    int unreadable = 0;
    QString firstUnreadable;  // “note”: why
    int nothingLeft = 0;
    QString firstNothingLeft;  // the movie it named

    QString message() const {
        if (unreadable == 1 && nothingLeft == 0)
            return QStringLiteral("A note of a recording that was cut off could not be read and was removed (%1).").arg(firstUnreadable);
        if (unreadable == 0 && nothingLeft == 1)
            return QStringLiteral("A recording that was cut off could not be recovered: nothing of \u201c%1\u201d is left.").arg(firstNothingLeft);
        QStringList parts;
        if (unreadable > 0) parts << QStringLiteral("%1 could not be read (the first, %2)").arg(unreadable).arg(firstUnreadable);
        if (nothingLeft > 0)
            parts << QStringLiteral("%1 named recordings of which nothing is left (the first, \u201c%2\u201d)").arg(nothingLeft).arg(firstNothingLeft);
        if (parts.isEmpty()) return {};
        return QStringLiteral("%1 notes of recordings that were cut off could not be used and were removed: %2.")
            .arg(unreadable + nothingLeft)
            .arg(parts.join(QStringLiteral("; ")));
    }
};

// The notes whose folders are not there (a disk not mounted), told in one message that counts
// every one of them: each note's path, and its folder.
struct WaitingNotes {
    std::vector<QRecordingNote::Reference> notes;
    QStringList folders;

    QString message() const {
        if (notes.empty()) return {};
        QStringList distinct = folders;
        distinct.removeDuplicates();
        if (notes.size() == 1)
            return QFileInfo(distinct[0]).isDir()
                       ? QStringLiteral("A recording that was cut off cannot be recovered yet: the folder at \u201c%1\u201d holds "
                                        "nothing of it, and may not be the one it was made in (a disk not mounted?). It will be "
                                        "recovered at a later start, once its folder is back.")
                             .arg(distinct[0])
                       : QStringLiteral("A recording that was cut off cannot be recovered yet: its folder \u201c%1\u201d is not "
                                        "there. It will be recovered at a later start, once the folder is back.")
                             .arg(distinct[0]);
        if (distinct.size() == 1)
            return QStringLiteral("%1 recordings that were cut off cannot be recovered yet: their folder \u201c%2\u201d is not "
                                  "there. They will be recovered at a later start, once the folder is back.")
                .arg(qsizetype(notes.size()))
                .arg(distinct[0]);
        return QStringLiteral("%1 recordings that were cut off cannot be recovered yet: %2 of their folders (the first, "
                              "\u201c%3\u201d) are not there. They will be recovered at a later start, once the folders are back.")
            .arg(qsizetype(notes.size()))
            .arg(distinct.size())
            .arg(distinct[0]);
    }
};

}  // namespace

// One pass of a recovery, on its queue: what it found to tell is told at its end.
struct QRecordingRecovery::Pass {
    Pass(QRecordingRecovery &recovery, std::weak_ptr<bool> alive) : recovery(recovery), alive(std::move(alive)) {}

    QRecordingRecovery &recovery;
    std::weak_ptr<bool> alive;
    QStringList strangers;
    UnusableNotes unusable;
    // The notes whose folders are not there: they stay for a later start.
    WaitingNotes waiting;
    // The names in each folder the notes lead to, listed once.
    std::map<QString, QStringList> listings;

    const QStringList &namesIn(const QString &folder) {
        auto listed = listings.find(folder);
        if (listed == listings.end()) listed = listings.emplace(folder, FileNames(folder)).first;
        return listed->second;
    }

    // Tells the recovery's user (logged at once); `then` runs on the recovery's queue once the
    // user has been told.
    void tell(const QString &message, std::function<void()> then = {}) const {
        if (message.isEmpty()) return;
        CoreMachDebugLog("QRecordingRecovery: %s\n", qPrintable(message));
        dispatch_async(dispatch_get_main_queue(), [listener = recovery.mListener, queue = recovery.mQueue, alive = alive, message, then] {
            if (alive.expired()) return;
            if (listener.message) listener.message(message);
            if (then) dispatch_async(queue, then);
        });
    }

    // The waiting notes are marked so (the user is not told of them again) only once the user
    // has been told of every one of them: a pass cut short by a quit marks none.
    void tellWaiting() const {
        // One that cannot be marked is told of again at the next start.
        tell(waiting.message(), [notes = waiting.notes] { QRecordingNote::markWaiting(notes); });
    }

    void tellStrangers() const {
        if (!strangers.isEmpty()) tell(StrangersMessage(strangers));
    }

    // The recordings the notes of cut-off recordings name, wherever they were made (the movies
    // folder's own are recovered in place when it is `moviesFolder`).
    void recoverNoted(const QString &moviesFolder) {
        for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) {
            if (alive.expired()) return;
            recoverNote(unfinished, moviesFolder);
        }
        tell(unusable.message());
        tellWaiting();
    }

    // A note of a cut-off recording, held (locked) until it is dropped, step by step: a note that
    // cannot be read goes; one whose folder is not there waits for it; else the recording's
    // leftovers are joined, or else its claim is given back, or else what is at its names is
    // accounted for. The note goes once a step has accounted for the recording.
    void recoverNote(QRecordingNote::Unfinished &unfinished, const QString &moviesFolder) {
        // Held here (and by the joining, which takes down its reference file) until dropped.
        const std::shared_ptr<QRecordingNote> note(std::move(unfinished.note));
        if (!unfinished.error.isEmpty()) {
            dropUnreadable(*note, unfinished.error);
            return;
        }
        if (!note->folderIsThere()) {
            waitForFolder(*note);
            return;
        }
        if (!joinItsLeftovers(note, moviesFolder) && !giveBackItsClaim(*note) && !accountForItsNames(*note)) return;
        note->drop();
    }

    // A note that cannot be read names nothing that can be acted on: it goes, and is told (one
    // message for all such notes of the pass).
    void dropUnreadable(QRecordingNote &note, const QString &error) {
        if (unusable.unreadable++ == 0) unusable.firstUnreadable = QStringLiteral("\u201c%1\u201d: %2").arg(note.path(), error);
        note.drop();
    }

    // A note whose folder is not there (a disk not mounted) stays for a later start; the user is
    // told of it once (a note already marked waiting is not told of again).
    void waitForFolder(const QRecordingNote &note) {
        if (note.waiting()) return;
        waiting.notes.push_back(note.reference());
        waiting.folders << QFileInfo(note.moviePath()).path();
    }

    // Only the noted recording's files are looked for, those that carry its token: a note leads
    // to nothing else of its folder. Its leftovers are joined into its movie (a folder other than
    // the movies folder is told by its whole path). False when it left none.
    bool joinItsLeftovers(const std::shared_ptr<QRecordingNote> &note, const QString &moviesFolder) {
        const QFileInfo movie(note->moviePath());
        const QString where = movie.path();
        const std::optional<QByteArray> token = note->token().isEmpty() ? std::nullopt : std::optional(note->token());
        const Findings found = FindLeftovers(where, namesIn(where), movie.completeBaseName(), token);
        strangers << found.strangers;
        if (found.leftovers.empty()) return false;
        recoverLeftovers(where, found.leftovers, where != moviesFolder, note);
        // No movie took its name (only its sound was left of it): the claim goes.
        giveBackItsClaim(*note);
        return true;
    }

    // Killed before anything was written, or a recovery's joining killed before its movie took the
    // name (its leftover, under another number, is found by the folder's search): the claimed name
    // held nothing and goes, with the reference file the joining made. False when the name does
    // not hold the recording's claim.
    static bool giveBackItsClaim(const QRecordingNote &note) {
        if (!note.ownsClaim()) return false;
        removeItsReference(note.moviePath(), note);
        CoreNumberedFilename::ReleaseClaimedPath(QFile::encodeName(note.moviePath()).constData());
        return true;
    }

    // No leftover and no claim: nothing of the recording is left (told, one message for all such
    // notes of the pass), and an empty file at its movie's name was put there since (a stranger).
    // A folder that holds nothing at the recording's names may be another one at the same path
    // (an empty mount point, another stick in the same port) unless its identity says surely it
    // is not: the note then waits, as for a folder not there (false).
    bool accountForItsNames(const QRecordingNote &note) {
        const QFileInfo movie(note.moviePath());
        const QString where = movie.path();
        if (!HasRecordingFiles(where, namesIn(where), movie.completeBaseName())) {
            if (!note.folderIsSurelyItsOwn()) {
                waitForFolder(note);
                return false;
            }
            if (unusable.nothingLeft++ == 0) unusable.firstNothingLeft = note.moviePath();
        } else if (IsEmptyClaim(note.moviePath())) {
            strangers << note.moviePath();
        }
        return true;
    }

    // Every leftover of the folder that no note names.
    void recoverFolder(const QString &folder) {
        Findings found = FindLeftovers(folder, FileNames(folder));
        strangers << found.strangers;
        // A recording a note names is the note's: a recording under way (another process's,
        // whose finished video and sound wait unlocked beside its empty claim until they are
        // joined), or one whose note a recovery takes. The folder's search passes it by.
        QSet<QString> noted;
        const QString here = QFileInfo(folder).canonicalFilePath();
        for (const QString &movie : QRecordingNote::notedMovies()) {
            const QFileInfo info(movie);
            if (QFileInfo(info.path()).canonicalFilePath() == here) noted.insert(info.completeBaseName());
        }
        std::erase_if(found.leftovers, [&](const Leftover &leftover) { return noted.contains(leftover.base); });
        // A file this pass found to be no file of the recording whose name it has (it carries
        // another token than its note's) is no leftover of an earlier version either.
        std::erase_if(found.leftovers, [&](const Leftover &leftover) {
            return strangers.contains(leftover.video.isEmpty() ? leftover.sound : leftover.video);
        });
        recoverLeftovers(folder, found.leftovers, false, nullptr);
    }

    // An interrupted recording's sound whose video is gone: kept under a visible name (and the
    // user told: by its name in the movies folder, else by its whole path), or removed when it
    // holds nothing.
    void recoverSoundAlone(const QString &sound, const HeldFile &held, bool elsewhere) {
        if (HoldsNoSound(held.descriptorPath())) {
            RemoveJudged(sound, held.identity());
            return;
        }
        const QString shown = ShowHiddenSound(sound, held.identity());
        if (IsAt(shown, held.identity())) tell(SoundKeptMessage(elsewhere ? shown : FileName(shown)));
    }

    // Holds the leftover's file and judges it again through the descriptor that holds it: the
    // file acted on is the file judged. Null when another process holds it (still written or
    // joined: `busy`), or when it holds no longer what the recorder writes with the leftover's
    // token (another file was put at its name since the search: a stranger).
    std::unique_ptr<HeldFile> hold(const QString &path, bool video, const QByteArray &token, bool &busy) {
        auto file = std::make_unique<HeldFile>(path);
        busy = !file->held();
        if (busy) return nullptr;
        if ((video ? file->isRecorderVideo() : file->isRecorderSound()) && (video ? file->videoToken() : file->soundToken()) == token)
            return file;
        strangers << path;
        return nullptr;
    }

    // Removes the reference file the joining of the note's recording made at the movie's
    // "Lumora NNNN.MooV", as the note took it down (a joining cut off half-way: it holds nothing
    // whole). True when no file is at that name (any more); any other file there stays.
    static bool removeItsReference(const QString &movie, const QRecordingNote &note) {
        const QString reference = WithExtension(movie, QStringLiteral("MooV"));
        struct stat info{};
        if (lstat(QFile::encodeName(reference).constData(), &info) != 0) return true;
        const HeldFile file(reference);
        return file.held() && note.isItsReference(file.identity()) &&
               RemoveJudged(reference, file.identity());
    }

    // The movie a leftover of the recording `base` becomes, its name claimed; "" when none can
    // be. The claim rule: the name the recording claimed, when `note` is the recording's and says
    // the empty file there is that claim (by its identity, or by its name and modification time
    // where the disk or the folder changed its identity), and the reference file of its joining, if one was cut
    // off half-way, could go; else a number none of whose names holds a file.
    QString movieFor(const QString &folder, const QString &base, const QRecordingNote *note) {
        const QString own = QDir(folder).filePath(base + QStringLiteral(".mov"));
        if (note == nullptr || !((note->moviePath() == own && note->ownsClaim()) || note->isItsClaim(own)))
            return ClaimRecordingName(folder);
        if (removeItsReference(own, *note)) return own;
        // Anything else there stays; the movie takes a number of its own and the claim goes.
        strangers << WithExtension(own, QStringLiteral("MooV"));
        const QString movie = ClaimRecordingName(folder);
        if (!movie.isEmpty()) CoreNumberedFilename::ReleaseClaimedPath(QFile::encodeName(own).constData());
        return movie;
    }

    // Makes the leftovers of the folder into movies (`elsewhere`: the folder is not the movies
    // folder, the user is told the whole path). A movie takes the name its recording claimed
    // when `note` is the recording's and says the empty file there is that claim; else a name
    // of its own (an empty file at the name stays).
    void recoverLeftovers(const QString &folder, const std::vector<Leftover> &leftovers, bool elsewhere,
                          const std::shared_ptr<QRecordingNote> &note) {
        for (Leftover leftover : leftovers) {
            if (alive.expired()) return;
            // Still written or joined by a process that runs: not a leftover. The sound is
            // held by its writer until it is complete at its own name. A file put at one of
            // its names since the search is a stranger: the recording is made without it.
            bool busy = false;
            std::unique_ptr<HeldFile> sound, video;
            if (!leftover.sound.isEmpty()) sound = holdSound(leftover.sound, leftover.token, busy);
            if (!busy && !leftover.video.isEmpty()) video = hold(leftover.video, true, leftover.token, busy);
            if (busy) continue;
            if (!sound) leftover.sound.clear();
            if (!video) {
                if (sound) recoverSoundAlone(leftover.sound, *sound, elsewhere);
                continue;
            }
            const QString movie = movieFor(folder, leftover.base, note.get());
            if (movie.isEmpty()) continue;
            join(leftover, *video, sound.get(), movie, elsewhere, note);
        }
    }

    // Holds the leftover's sound; the header of a hidden one is brought up to date: it counts
    // every whole frame it holds, the last block's too, written through the file held (opened
    // again for writing through its descriptor). Null as hold() answers it.
    std::unique_ptr<HeldFile> holdSound(const QString &path, const QByteArray &token, bool &busy) {
        std::unique_ptr<HeldFile> sound = hold(path, false, token, busy);
        if (!sound || !IsHiddenSound(path)) return sound;
        const int writable = open(QFile::encodeName(sound->descriptorPath()).constData(), O_RDWR | O_CLOEXEC);
        if (writable >= 0) {
            LumoraAudioFileCompleteInterruptedDescriptor(writable, nullptr);
            close(writable);
        }
        return sound;
    }

    // Joins the leftover's video and sound, held, into the movie (its name claimed) on this
    // queue; what it made is told through the recovery (movieFlattenerCompleted).
    void join(const Leftover &leftover, const HeldFile &video, const HeldFile *sound, const QString &movie, bool elsewhere,
              const std::shared_ptr<QRecordingNote> &note) {
        auto operation = std::make_shared<QMovieFlattenerQueueOp>(movie, leftover.sound, leftover.video);
        operation->recovering = true;
        operation->videoIdentity = video.identity();
        operation->videoSource = video.descriptorPath();
        if (sound != nullptr) {
            operation->audioIdentity = sound->identity();
            operation->audioSource = sound->descriptorPath();
        }
        operation->recoveredElsewhere = elsewhere;
        operation->delegate = &recovery;
        operation->delegateAlive = alive;
        operation->madeWithMetaData = QStringLiteral("Made with Lum@ra");
        // Free: the claim rule's number, or the recording's own whose reference file went.
        operation->tempFileName = WithExtension(movie, QStringLiteral("MooV"));
        // The joining takes down its reference file in the recording's note; a leftover no note
        // names is joined under a note of the joining's own, which takes down its claim too. A
        // kill in the middle leaves them to the next start, which removes them (and finds the
        // leftover again), where they stayed for good.
        operation->note = note ? note : std::shared_ptr<QRecordingNote>(QRecordingNote::noteRecording(movie, leftover.token));
        CoreMachDebugLog("QRecordingRecovery: recovering the interrupted recording %s into %s\n", qPrintable(leftover.video),
                         qPrintable(movie));
        operation->main();
    }
};

QRecordingRecovery::QRecordingRecovery(Listener listener)
    : mQueue(dispatch_queue_create("QRecordingRecoveryQueue", nullptr)),
      mListener(std::move(listener)),
      mAlive(std::make_shared<bool>(true)) {}

QRecordingRecovery::~QRecordingRecovery() {
    mAlive.reset();  // what is still to be told finds no listener
    dispatch_sync(mQueue, [] {});
    dispatch_release(mQueue);
}

void QRecordingRecovery::waitUntilFinished() { dispatch_sync(mQueue, [] {}); }

void QRecordingRecovery::recoverAll(const QString &moviesFolder) {
    const QString folder = moviesFolder.isEmpty() ? QString() : QDir::cleanPath(moviesFolder);
    // Off the main thread (a long recording takes a while to copy): first the recordings the
    // notes name, wherever they were made, then the movies folder.
    dispatch_async(mQueue, [this, alive = std::weak_ptr<bool>(mAlive), folder] {
        Pass pass(*this, alive);
        pass.recoverNoted(folder);
        if (alive.expired()) return;
        if (!folder.isEmpty()) pass.recoverFolder(folder);
        pass.tellStrangers();
    });
}

void QRecordingRecovery::recoverInFolder(const QString &folder) {
    if (folder.isEmpty()) return;
    dispatch_async(mQueue, [this, alive = std::weak_ptr<bool>(mAlive), folder] {
        if (alive.expired()) return;
        Pass pass(*this, alive);
        pass.recoverFolder(folder);
        pass.tellStrangers();
    });
}

void QRecordingRecovery::movieFlattenerCompleted(const std::shared_ptr<QMovieFlattenerQueueOp> &operation) {
    if (!operation) return;
    // Made outside the movies folder: the whole path says where; else the file's name.
    const auto named = [&](const QString &path) { return operation->recoveredElsewhere ? path : FileName(path); };
    const QString sound = operation->keptAudioFileName.isEmpty() ? QString() : named(operation->keptAudioFileName);
    const auto tell = [this](const QString &message) {
        if (mListener.message) mListener.message(message);
    };
    if (operation->succeeded) {
        const QString movie = named(operation->movieFileName);
        QString message =
            operation->keptVideoAsMovie
                ? QStringLiteral("There was no room to finish a recording that was cut off: it is kept in \u201c%1\u201d as it was recorded.").arg(movie)
                : QStringLiteral("A recording that was cut off has been recovered as \u201c%1\u201d.").arg(movie);
        if (!sound.isEmpty()) message += QStringLiteral(" Its sound could not be joined to it and is kept in \u201c%1\u201d.").arg(sound);
        tell(message);
        if (mListener.recovered) mListener.recovered(operation->movieFileName);
    } else if (operation->flattenError != noMovieFound) {
        QString message =
            QStringLiteral("A recording that was cut off could not be recovered; it is kept in \u201c%1\u201d").arg(named(operation->videoFileName));
        if (!sound.isEmpty()) message += QStringLiteral(" and its sound in \u201c%1\u201d").arg(sound);
        tell(message + QLatin1Char('.'));
    } else if (!sound.isEmpty()) {
        tell(SoundKeptMessage(sound));
    }
}
