#include "QMovieRecorderController.h"
#include "QRecordingFiles.h"
#include "QRecordingNote.h"

#include <CoreAudio/ExtendedAudioFile.h>
#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreNumberedFilename.h>
#include <Foundation/NSException.h>
#include <QTKit/MovieFileWriter.h>
#include <QTKit/MovieFlattener.h>
#include <QuickTime/Movies.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr uint32_t kSoundStopDelayMicroseconds = 11111;

bool PathExists(const QString &path) { return !path.isEmpty() && QFileInfo::exists(path); }

QString ReplaceExtension(const QString &path, const QString &extension) {
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + extension;
}

QString FileName(const QString &path) { return QFileInfo(path).fileName(); }

// An empty regular file: a name claimed by CoreNumberedFilename and not yet filled.
bool IsEmptyClaim(const QString &path) {
    struct stat info{};
    return lstat(path.toLocal8Bit().constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// What an interrupted recording left under the recording's base name "Lumora NNNN": its
// video (the hidden file being written, or the finished video whose joining did not end) and
// its sound (the finished "Lumora NNNN.aiff", or the hidden file the microphone was writing).
// A hidden sound whose video is gone has no video. Each is a file the recorder wrote, by what
// it holds (QRecordingFiles).
struct Leftover {
    QString base;
    QString video;
    QString sound;
};

// What a recovery finds in a folder: the leftovers, and the files under the names of a
// recording's files that the recorder did not write (they are left as they are, and the user
// is told).
struct Findings {
    std::vector<Leftover> leftovers;
    QStringList strangers;
};

// The sound file being written for a recording: ".Lumora NNNN.aiff.XXXXXX".
const QRegularExpression &HiddenSoundName() {
    static const QRegularExpression name(QStringLiteral("^\\.(Lumora [0-9]{4,})\\.aiff\\.[A-Za-z0-9]{6}$"));
    return name;
}

bool IsHiddenSound(const QString &path) { return HiddenSoundName().match(FileName(path)).hasMatch(); }

// A sound file with nothing to hear: no bytes, or a readable file without sound.
bool HoldsNoSound(const QString &path) {
    if (QFileInfo(path).size() == 0) return true;
    lumora::qtkit::MovieFileInfo sound;
    return lumora::qtkit::GetMovieFileInfo(path.toStdString(), sound) == noErr && (!sound.hasAudio || sound.audioSeconds <= 0.0);
}

// Gives the sound an interrupted recording left at its hidden name a visible one beside it,
// "Lumora NNNN sound.aiff" ("Lumora NNNN sound 2.aiff"... when taken; a name the recorder never
// writes, so no later recording replaces it). Never replaces a file. Answers the name the
// sound is at now.
QString ShowHiddenSound(const QString &path) {
    const QRegularExpressionMatch match = HiddenSoundName().match(FileName(path));
    if (!match.hasMatch()) return path;
    const QString folder = QFileInfo(path).path();
    const QByteArray from = path.toLocal8Bit();
    for (int n = 1; n < 1000; ++n) {
        const QString name = match.captured(1) + QStringLiteral(" sound") +
                             (n == 1 ? QString() : QStringLiteral(" %1").arg(n)) + QStringLiteral(".aiff");
        const QString visible = QDir(folder).filePath(name);
        if (link(from.constData(), visible.toLocal8Bit().constData()) == 0) {
            unlink(from.constData());
            return visible;
        }
        if (errno != EEXIST) break;
    }
    return path;
}

// The names of the folder's files (hidden ones too; no symbolic links), for FindLeftovers and
// HasRecordingFiles.
QStringList FileNames(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
}

// Whether anything of the recording "<base>" is in the folder under its names: its movie, its
// video or sound at their own or hidden names (among `names`), the reference file of a joining.
// `besidesTheClaim`: the movie name itself is left out (a new recording has just claimed it).
bool HasRecordingFiles(const QString &folder, const QStringList &names, const QString &base,
                       bool besidesTheClaim = false) {
    const QDir dir(folder);
    for (const char *extension : {".mov", ".qt", ".aiff", ".MooV"}) {
        if (besidesTheClaim && std::strcmp(extension, ".mov") == 0) continue;
        if (QFileInfo::exists(dir.filePath(base + QLatin1String(extension)))) return true;
    }
    const QString video = QLatin1Char('.') + base + QStringLiteral(".qt."), sound = QLatin1Char('.') + base + QStringLiteral(".aiff.");
    return std::any_of(names.begin(), names.end(), [&](const QString &name) {
        return (name.startsWith(video) || name.startsWith(sound)) && QFileInfo::exists(dir.filePath(name));
    });
}

// The leftovers of interrupted recordings among the names of the folder's files: of the
// recording `only` ("Lumora NNNN") when given, else of every recording. A file is one only when it holds what the
// recorder writes; an empty movie name is no leftover (whose claim it is, only a note can say).
Findings FindLeftovers(const QString &folder, const QStringList &names, const QString &only = QString()) {
    static const QRegularExpression hidden(QStringLiteral("^\\.(Lumora [0-9]{4,})\\.qt\\.[A-Za-z0-9]{6}$"));
    static const QRegularExpression video(QStringLiteral("^(Lumora [0-9]{4,})\\.qt$"));
    const QDir dir(folder);
    Findings found;
    // Whether the file holds what the recorder writes; one that does not is a stranger. A file
    // its writer still holds (a recording under way, its header maybe not written yet) is
    // neither.
    const auto recorders = [&](const QString &path, bool (*kind)(const QByteArray &)) {
        if (!lumora::qtkit::MovieFileLock(path.toStdString()).held()) return false;
        if (kind(QRecordingFiles::ReadHead(path))) return true;
        found.strangers << path;
        return false;
    };
    const auto wanted = [&](const QString &base) { return only.isEmpty() || base == only; };
    // The names that may be the recording's (a quick look before the patterns).
    const QString hiddenOnly = QLatin1Char('.') + only;
    const auto mayBe = [&](const QString &name) { return only.isEmpty() || name.startsWith(only) || name.startsWith(hiddenOnly); };
    QSet<QString> bases;
    // The hidden sound of each recording (the largest, should a recording have left two).
    std::map<QString, QString> hiddenSounds;
    for (const QString &name : names) {
        if (!mayBe(name)) continue;
        const QRegularExpressionMatch match = HiddenSoundName().match(name);
        if (!match.hasMatch() || !wanted(match.captured(1))) continue;
        const QString path = dir.filePath(name);
        if (!recorders(path, QRecordingFiles::IsRecorderSound)) continue;
        QString &sound = hiddenSounds[match.captured(1)];
        if (sound.isEmpty() || QFileInfo(path).size() > QFileInfo(sound).size()) sound = path;
    }
    const auto soundOf = [&](const QString &base) {
        const QString done = dir.filePath(base + QStringLiteral(".aiff"));
        if (QFileInfo(done).isFile() && recorders(done, QRecordingFiles::IsRecorderSound)) return done;
        const auto hiddenSound = hiddenSounds.find(base);
        return hiddenSound != hiddenSounds.end() ? hiddenSound->second : QString();
    };
    for (const QString &name : names) {
        if (!mayBe(name)) continue;
        const QRegularExpressionMatch match = hidden.match(name);
        const QRegularExpressionMatch done = match.hasMatch() ? QRegularExpressionMatch() : video.match(name);
        const QString base = match.hasMatch() ? match.captured(1) : done.captured(1);
        if (base.isEmpty() || !wanted(base)) continue;
        // A finished video is a leftover only while its movie's name is still an empty claim.
        if (done.hasMatch() && !IsEmptyClaim(dir.filePath(base + QStringLiteral(".mov")))) continue;
        if (!recorders(dir.filePath(name), QRecordingFiles::IsRecorderVideo)) continue;
        found.leftovers.push_back({base, dir.filePath(name), soundOf(base)});
        bases.insert(base);
    }
    // A hidden sound whose recording has no video left (its picture held nothing, or a pass
    // of an older version made the movie without it).
    for (const auto &[base, sound] : hiddenSounds) {
        if (bases.contains(base)) continue;
        found.leftovers.push_back({base, QString(), sound});
        bases.insert(base);
    }
    found.strangers.removeDuplicates();
    return found;
}

// Claims the movie name of a new recording in the folder: the first "Lumora NNNN.mov" that is
// free while none of the recording's other names (its video, sound and joining files, at
// their own or hidden names) holds a file either. What an earlier recording left is never
// written over nor taken for this one's: its number is passed by. "" when no name can be
// claimed (no folder, a folder that refuses new files, every number taken).
QString ClaimRecordingName(const QString &folder) {
    CoreNumberedFilename numbered;
    if (folder.isEmpty() || !numbered.Construct(folder.toLocal8Bit().constData())) return {};
    QString found;
    const QStringList names = FileNames(folder);
    std::vector<std::string> passed;  // held while the search goes on, so it moves past them
    for (;;) {
        char claimed[CoreNumberedFilename::kPathBufferSize];
        if (!numbered.FindFirstAvailableNamedPath(claimed, "Lumora %04d", "mov")) break;
        const QString path = QString::fromLocal8Bit(claimed);
        if (!HasRecordingFiles(folder, names, QFileInfo(path).completeBaseName(), true)) {
            found = path;
            break;
        }
        passed.emplace_back(claimed);
    }
    for (const std::string &claim : passed) CoreNumberedFilename::ReleaseClaimedPath(claim.c_str());
    return found;
}

// A recording that could not begin in the folder, as the user is told it. The disk is full
// when the writer said so (it could not write the movie's header), or when it has no free
// block left for the user.
QString NotStartedMessage(const QString &folder, OSErr writerError = noErr) {
    if (folder.isEmpty()) return QStringLiteral("The recording could not start: there is no movies folder.");
    struct statvfs space{};
    const bool full = writerError == dskFulErr ||
                      (statvfs(folder.toLocal8Bit().constData(), &space) == 0 && space.f_bavail == 0);
    return full ? QStringLiteral("The recording could not start: the disk holding \u201c%1\u201d is full.").arg(folder)
                : QStringLiteral("The recording could not start in \u201c%1\u201d.").arg(folder);
}

QString SoundKeptMessage(const QString &sound) {
    return QStringLiteral("A recording that was cut off had no picture left to recover; its sound is kept in \u201c%1\u201d.")
        .arg(sound);
}

QString StoppedMessage(const QMovieFlattenerQueueOp &operation) {
    const QString movie = FileName(operation.movieFileName);
    QString message;
    if (operation.writeError == dskFulErr)
        message = QStringLiteral("The disk is full, so the recording was stopped. What was recorded is in \u201c%1\u201d.").arg(movie);
    else if (operation.writeError != noErr)
        message = QStringLiteral("The recording could not be written any further and was stopped. What was recorded is in \u201c%1\u201d.").arg(movie);
    else if (PathExists(operation.audioFileName))
        message = QStringLiteral("There was no room to join the sound to the movie: \u201c%1\u201d has the picture only.").arg(movie);
    else
        message = QStringLiteral("There was no room to finish the movie: \u201c%1\u201d is kept as it was recorded.").arg(movie);
    if (operation.keptVideoAsMovie && PathExists(operation.audioFileName))
        message += QStringLiteral(" The sound is kept in \u201c%1\u201d.").arg(FileName(operation.audioFileName));
    return message;
}

}  // namespace

// MARK: flattening operation

std::shared_ptr<QMovieFlattenerQueueOp> QMovieFlattenerQueueOp::movieFlattenerWithMovieFileName(
    const QString &movieFileName, const QString &audioFileName, const QString &videoFileName) {
    if (movieFileName.isEmpty() || videoFileName.isEmpty()) return nullptr;
    return std::make_shared<QMovieFlattenerQueueOp>(movieFileName, audioFileName, videoFileName);
}

QMovieFlattenerQueueOp::QMovieFlattenerQueueOp(const QString &movieFileName, const QString &audioFileName,
                                               const QString &videoFileName)
    : movieFileName(movieFileName),
      audioFileName(audioFileName),
      videoFileName(videoFileName),
      tempFileName(ReplaceExtension(movieFileName, QStringLiteral("QMovieFlattenerQueueOp"))) {}

bool QMovieFlattenerQueueOp::flattenRefMovie(const QString &fileName) {
    CoreMachDebugLog("QMovieFlattenerQueueOp::flattenRefMovie:%s toFileName:%s\n", qPrintable(tempFileName),
                     qPrintable(fileName));
    // The sound joins the movie when its file holds sound; a sound file with nothing in it
    // (no buffer was ever written) makes a video-only movie.
    lumora::qtkit::MovieFileInfo sound;
    const bool haveSound = PathExists(audioFileName) &&
                           lumora::qtkit::GetMovieFileInfo(audioFileName.toStdString(), sound) == noErr &&
                           sound.hasAudio && sound.audioSeconds > 0.0;
    lumora::qtkit::MovieFlattenRequest request;
    request.videoPath = videoFileName.toStdString();
    request.audioPath = haveSound ? audioFileName.toStdString() : std::string();
    request.temporaryPath = tempFileName.toStdString();
    request.moviePath = fileName.toStdString();
    request.copyright = madeWithMetaData.toStdString();
    request.untilDamage = recovering;
    OSErr err = lumora::qtkit::FlattenMovieFiles(request);
    withSound = haveSound && err == noErr;
    if (err != noErr && err != dupFNErr && haveSound) {
        // The sound could not be joined: the video alone still makes a movie.
        CoreMachDebugLog("QMovieFlattenerQueueOp::flattenRefMovie: with sound failed (%d), video only\n", int(err));
        request.audioPath.clear();
        err = lumora::qtkit::FlattenMovieFiles(request);
    }
    if (err != noErr)
        CoreMachDebugLog("QMovieFlattenerQueueOp::flattenRefMovie: failed (%d) for %s\n", int(err), qPrintable(fileName));
    flattenError = err;
    return err == noErr;
}

bool QMovieFlattenerQueueOp::keepVideoAsMovie() {
    // The video plays by itself (its whole fragments; a kill may have left part of one at its
    // end, which goes): it takes the movie's claimed name.
    if (lumora::qtkit::CutMovieToWholeFragments(videoFileName.toStdString()) != noErr) return false;
    lumora::qtkit::MovieFileInfo info;
    if (lumora::qtkit::GetMovieFileInfo(videoFileName.toStdString(), info) != noErr || !info.hasVideo ||
        info.videoFrames <= 0)
        return false;
    const QByteArray video = videoFileName.toLocal8Bit();
    const QByteArray movie = movieFileName.toLocal8Bit();
    if (IsEmptyClaim(movieFileName)) {
        if (rename(video.constData(), movie.constData()) != 0) return false;
    } else {
        if (link(video.constData(), movie.constData()) != 0) return false;
        unlink(video.constData());
    }
    keptVideoAsMovie = true;
    withSound = false;
    return true;
}

void QMovieFlattenerQueueOp::main() {
    succeeded = false;
    try {
        // A recovery pass of another process leaves this video alone while it is joined (a
        // recovery holds the lock itself).
        std::unique_ptr<lumora::qtkit::MovieFileLock> lock;
        if (!recovering) lock = std::make_unique<lumora::qtkit::MovieFileLock>(videoFileName.toStdString());
        succeeded = PathExists(videoFileName) && flattenRefMovie(movieFileName);
        // Stopped by a full disk, or no room to join (a recording's, or a cut-off one's found
        // at a start): the video is the movie, under a name the user sees, and the sound is
        // kept beside it. Nothing is left at a hidden name to be tried again at every start.
        if (!succeeded && (writeError != noErr || flattenError == dskFulErr) && PathExists(videoFileName))
            succeeded = keepVideoAsMovie();
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("QMovieFlattenerQueueOp::main exception:%1").arg(exception.description()));
        succeeded = false;
    }
    operationCompleted(succeeded);
}

void QMovieFlattenerQueueOp::operationCompleted(bool result) {
    succeeded = result;
    if (succeeded) {
        // The movie holds the video, and the sound when it joined: only then do the
        // temporaries go.
        std::remove(videoFileName.toLocal8Bit().constData());
        if (PathExists(audioFileName) && (withSound || HoldsNoSound(audioFileName)))
            std::remove(audioFileName.toLocal8Bit().constData());
    } else {
        // Nothing made: the claimed movie name is given back, the recording's files stay
        // (a leftover with nothing whole in it is no recording and goes too).
        CoreNumberedFilename::ReleaseClaimedPath(movieFileName.toLocal8Bit().constData());
        if (recovering && flattenError == noMovieFound) {
            unlink(videoFileName.toLocal8Bit().constData());
            if (PathExists(audioFileName) && HoldsNoSound(audioFileName)) unlink(audioFileName.toLocal8Bit().constData());
        }
    }
    // An interrupted recording's sound that is not in the movie is kept where the user sees it.
    if (recovering && PathExists(audioFileName)) keptAudioFileName = ShowHiddenSound(audioFileName);
    // The recording's files are finished, or kept where the user is told: nothing is left to
    // recover.
    if (note) note->drop();
    std::shared_ptr<QMovieFlattenerQueueOp> self = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [self] {
        if (self->delegate != nullptr && !self->delegateAlive.expired()) self->delegate->movieFlattenerCompleted(self);
    });
}

// MARK: controller

QMovieRecorderController::QMovieRecorderController(QObject *parent)
    : NSObject(parent), mAlive(std::make_shared<bool>(true)) {
    mMovieFlattenerQueue = dispatch_queue_create("QMovieFlattenerQueue", nullptr);
}

QMovieRecorderController::~QMovieRecorderController() {
    mAlive.reset();  // completions still queued find no controller
    // Flattenings already queued finish: what was recorded is not left half-made.
    dispatch_sync(mMovieFlattenerQueue, [] {});
    dispatch_release(mMovieFlattenerQueue);
    if (outletMoviesFolder != nullptr && !mMovieFileURL.isEmpty())
        outletMoviesFolder->releaseFileURLWithFileName(mMovieFileURL);
}

void QMovieRecorderController::awakeFromNib() {
    mMovieFileURL = QUrl();
    recoverInterruptedRecordings();
    // The folder the settings remember is set at launch, after this: its leftovers are looked
    // for then (and in any folder chosen later).
    if (outletMoviesFolder != nullptr && !mWatchingFolder) {
        mWatchingFolder = true;
        connect(outletMoviesFolder, &USandboxUserFolder::securityURLChanged, this, [this] {
            if (outletMoviesFolder != nullptr) recoverInFolderLater(outletMoviesFolder->folderURL().toLocalFile());
        });
    }
}

namespace {

// Tells the controller's user, from the flattening queue (logged at once).
void TellFromQueue(QMovieRecorderController *controller, const std::weak_ptr<bool> &alive, const QString &message) {
    CoreMachDebugLog("QMovieRecorderController: %s\n", qPrintable(message));
    dispatch_async(dispatch_get_main_queue(), [controller, alive, message] {
        if (!alive.expired()) controller->recordingMessage(message);
    });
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

// An interrupted recording's sound whose video is gone: kept under a visible name (and the
// user told), or removed when it holds nothing.
void RecoverSoundAlone(QMovieRecorderController *controller, const QString &sound, const std::weak_ptr<bool> &alive) {
    if (HoldsNoSound(sound)) {
        unlink(sound.toLocal8Bit().constData());
        return;
    }
    TellFromQueue(controller, alive, SoundKeptMessage(ShowHiddenSound(sound)));
}

// Makes the leftovers of the folder into movies (`elsewhere`: the folder is not the movies
// folder, the user is told the whole path). A movie takes the name its recording claimed when
// `note` is the recording's and says the empty file there is that claim; else a name of its
// own (an empty file at the name stays). Adds to `strangers` what is left as it is.
void RecoverLeftovers(QMovieRecorderController *controller, const QString &folder, const std::vector<Leftover> &leftovers,
                      const std::weak_ptr<bool> &alive, bool elsewhere, const QRecordingNote *note, QStringList &strangers) {
    for (const Leftover &leftover : leftovers) {
        if (alive.expired()) return;
        // Still written or joined by a process that runs: not a leftover. The sound is
        // held by its writer until it is complete at its own name.
        std::unique_ptr<lumora::qtkit::MovieFileLock> soundLock;
        if (!leftover.sound.isEmpty()) {
            soundLock = std::make_unique<lumora::qtkit::MovieFileLock>(leftover.sound.toStdString());
            if (!soundLock->held()) continue;
            // Its header counts every whole frame it holds, the last block's too.
            if (IsHiddenSound(leftover.sound))
                LumoraAudioFileCompleteInterrupted(leftover.sound.toLocal8Bit().constData(), nullptr);
        }
        if (leftover.video.isEmpty()) {
            RecoverSoundAlone(controller, leftover.sound, alive);
            continue;
        }
        lumora::qtkit::MovieFileLock lock(leftover.video.toStdString());
        if (!lock.held()) continue;
        QString movie = QDir(folder).filePath(leftover.base + QStringLiteral(".mov"));
        if (note == nullptr || note->moviePath() != movie || !note->ownsClaim()) {
            CoreNumberedFilename numbered;
            char claimed[CoreNumberedFilename::kPathBufferSize];
            if (!numbered.Construct(folder.toLocal8Bit().constData()) ||
                !numbered.FindFirstAvailableNamedPath(claimed, "Lumora %04d", "mov"))
                continue;
            movie = QString::fromLocal8Bit(claimed);
        }
        auto operation = std::make_shared<QMovieFlattenerQueueOp>(movie, leftover.sound, leftover.video);
        operation->recovering = true;
        operation->recoveredElsewhere = elsewhere;
        operation->delegate = controller;
        operation->delegateAlive = alive;
        operation->madeWithMetaData = QStringLiteral("Made with Lum@ra");
        // A joining cut off half-way left its reference file (a QuickTime movie): it holds
        // nothing whole. Anything else at that name stays, and the joining cannot be made.
        operation->tempFileName = ReplaceExtension(movie, QStringLiteral("MooV"));
        if (QFileInfo(operation->tempFileName).isFile()) {
            if (QRecordingFiles::IsQuickTimeMovie(QRecordingFiles::ReadHead(operation->tempFileName)))
                unlink(operation->tempFileName.toLocal8Bit().constData());
            else
                strangers << operation->tempFileName;
        }
        CoreMachDebugLog("QMovieRecorderController: recovering the interrupted recording %s into %s\n",
                         qPrintable(leftover.video), qPrintable(movie));
        operation->main();
    }
}

}  // namespace

void QMovieRecorderController::recoverInterruptedRecordings() {
    if (mMovieFlattenerQueue == nullptr) return;
    QString folder = outletMoviesFolder != nullptr ? outletMoviesFolder->folderURL().toLocalFile() : QString();
    if (!folder.isEmpty()) folder = QDir::cleanPath(folder);
    const std::weak_ptr<bool> alive = mAlive;
    // On the flattening queue: before any recording of this run is joined, and off the main
    // thread (a long recording takes a while to copy). First the recordings the notes of
    // cut-off recordings name, wherever they were made, then the movies folder.
    dispatch_async(mMovieFlattenerQueue, [this, alive, folder] {
        QStringList strangers;
        UnusableNotes unusable;
        // The names in each folder the notes lead to, listed once.
        std::map<QString, QStringList> listings;
        const auto namesIn = [&listings](const QString &where) -> const QStringList & {
            auto listed = listings.find(where);
            if (listed == listings.end()) listed = listings.emplace(where, FileNames(where)).first;
            return listed->second;
        };
        // The folders of notes that are not there (a disk not mounted): their notes stay for a
        // later start, and the user is told once (each note then says it was).
        QStringList waiting;
        for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) {
            if (alive.expired()) return;
            QRecordingNote &note = *unfinished.note;
            if (!unfinished.error.isEmpty()) {
                if (unusable.unreadable++ == 0)
                    unusable.firstUnreadable = QStringLiteral("\u201c%1\u201d: %2").arg(note.path(), unfinished.error);
                note.drop();
                continue;
            }
            const QFileInfo movie(unfinished.movie);
            const QString where = movie.path();
            if (!note.folderIsThere()) {
                if (!note.waiting()) {
                    note.markWaiting();  // when it cannot be, the user is told again at the next start
                    waiting << where;
                }
                continue;
            }
            const QString base = movie.completeBaseName();
            // Only the noted recording's files: a note leads to nothing else of its folder.
            const Findings found = FindLeftovers(where, namesIn(where), base);
            strangers << found.strangers;
            if (!found.leftovers.empty()) {
                RecoverLeftovers(this, where, found.leftovers, alive, where != folder, &note, strangers);
            } else if (note.ownsClaim()) {
                // Killed before anything was written: its claimed name held nothing and goes.
                CoreNumberedFilename::ReleaseClaimedPath(QFile::encodeName(unfinished.movie).constData());
            } else if (!HasRecordingFiles(where, namesIn(where), base)) {
                if (unusable.nothingLeft++ == 0) unusable.firstNothingLeft = unfinished.movie;
            } else if (IsEmptyClaim(unfinished.movie)) {
                strangers << unfinished.movie;  // an empty file put there since: not its claim
            }
            note.drop();
        }
        if (const QString message = unusable.message(); !message.isEmpty()) TellFromQueue(this, alive, message);
        waiting.removeDuplicates();
        if (waiting.size() == 1)
            TellFromQueue(this, alive,
                          QStringLiteral("A recording that was cut off cannot be recovered yet: its folder \u201c%1\u201d is not there. "
                                         "It will be recovered at a later start, once the folder is back.")
                              .arg(waiting[0]));
        else if (waiting.size() > 1)
            TellFromQueue(this, alive,
                          QStringLiteral("Recordings that were cut off cannot be recovered yet: %1 folders (the first, \u201c%2\u201d) are "
                                         "not there. They will be recovered at a later start, once the folders are back.")
                              .arg(waiting.size())
                              .arg(waiting[0]));
        if (!folder.isEmpty() && !alive.expired()) recoverInFolder(folder, alive, strangers);
        if (!strangers.isEmpty()) TellFromQueue(this, alive, StrangersMessage(strangers));
    });
}

void QMovieRecorderController::recoverInFolderLater(const QString &folder) {
    if (folder.isEmpty() || mMovieFlattenerQueue == nullptr) return;
    const std::weak_ptr<bool> alive = mAlive;
    dispatch_async(mMovieFlattenerQueue, [this, alive, folder] {
        if (alive.expired()) return;
        QStringList strangers;
        recoverInFolder(folder, alive, strangers);
        if (!strangers.isEmpty()) TellFromQueue(this, alive, StrangersMessage(strangers));
    });
}

void QMovieRecorderController::recoverInFolder(const QString &folder, const std::weak_ptr<bool> &alive, QStringList &strangers) {
    Findings found = FindLeftovers(folder, FileNames(folder));
    strangers << found.strangers;
    // A recording a note names is the note's: a recording under way (another process's, whose
    // finished video and sound wait unlocked beside its empty claim until they are joined), or
    // one whose note a recovery takes. The folder's search passes it by.
    QSet<QString> noted;
    const QString here = QFileInfo(folder).canonicalFilePath();
    for (const QString &movie : QRecordingNote::notedMovies()) {
        const QFileInfo info(movie);
        if (QFileInfo(info.path()).canonicalFilePath() == here) noted.insert(info.completeBaseName());
    }
    std::erase_if(found.leftovers, [&](const Leftover &leftover) { return noted.contains(leftover.base); });
    RecoverLeftovers(this, folder, found.leftovers, alive, false, nullptr, strangers);
}

std::unique_ptr<QRecordingNote> QMovieRecorderController::noteRecording(const QString &moviePath) {
    QString whyNot;
    std::unique_ptr<QRecordingNote> note = QRecordingNote::noteRecording(moviePath, &whyNot);
    // Said once, until a recording is noted again.
    if (!note && !mToldNotNoted)
        recordingMessage(QStringLiteral("Recordings cannot be noted: %1. A recording that is cut off can then be recovered only from "
                                        "the movies folder.")
                             .arg(whyNot));
    mToldNotNoted = !note;
    return note;
}

bool QMovieRecorderController::isRecording() const {
    return outletStillFrameRecorder != nullptr && outletStillFrameRecorder->isRecordingMovie();
}

void QMovieRecorderController::startStopRecording(QObject *sender) {
    if (isRecording()) stopRecording(sender);
    else startRecording(sender);
}

void QMovieRecorderController::startRecording(QObject * /*sender*/) {
    if (isRecording() || outletStillFrameRecorder == nullptr) return;
    const QString folderPath = outletMoviesFolder != nullptr ? outletMoviesFolder->folderURL().toLocalFile() : QString();
    const QString moviePath = ClaimRecordingName(folderPath);
    if (moviePath.isEmpty()) {
        recordingMessage(NotStartedMessage(folderPath));
        return;
    }
    const QByteArray claimed = moviePath.toLocal8Bit();
    const QString base = QFileInfo(moviePath).completeBaseName();
    const QUrl movie = outletMoviesFolder->createFileURLWithFileName(base + QStringLiteral(".mov"));
    const QUrl video = outletMoviesFolder->createFileURLWithFileName(base + QStringLiteral(".qt"));
    const QUrl audio = outletMoviesFolder->createFileURLWithFileName(base + QStringLiteral(".aiff"));
    const QUrl flattener = outletMoviesFolder->createFileURLWithFileName(base + QStringLiteral(".MooV"));
    if (movie.isEmpty() || video.isEmpty() || audio.isEmpty() || flattener.isEmpty()) {
        CoreNumberedFilename::ReleaseClaimedPath(claimed.constData());
        recordingMessage(NotStartedMessage(folderPath));
        return;
    }
    mMovieFileURL = movie;
    mVideoFileURL = video;
    mAudioFileURL = audio;
    mFlattenerFileURL = flattener;
    // Noted before anything is written, so that a cut-off recording is found wherever it was.
    mNote = noteRecording(QFileInfo(moviePath).absoluteFilePath());
    // The writer writes the movie's header to the disk before it answers: a disk with no room
    // for it refuses the recording here.
    if (!outletStillFrameRecorder->beginRecordingMovieFileURL(mVideoFileURL)) {
        CoreNumberedFilename::ReleaseClaimedPath(claimed.constData());
        if (mNote) mNote->drop();
        mNote.reset();
        recordingMessage(NotStartedMessage(folderPath, outletStillFrameRecorder->movieWriteError()));
        return;
    }
    if (outletAudioFileRecorder != nullptr)
        outletAudioFileRecorder->startRecordingSession(mAudioFileURL, mBeginAudioImmediately);
}

bool QMovieRecorderController::addFrameImageRef(CGImageRef image, double frameDurationInSeconds,
                                                uint64_t frameTimeStamp) {
    if (outletStillFrameRecorder == nullptr) return false;
    const bool added = outletStillFrameRecorder->addFrameImageRef(image, frameDurationInSeconds);
    // The microphone follows the video only while a movie is being recorded.
    if (outletAudioFileRecorder != nullptr && outletStillFrameRecorder->isRecordingMovie()) {
        const double seconds = double(frameTimeStamp) / 1000.0 / 1000.0 / 1000.0;
        if (!outletAudioFileRecorder->recording())
            outletAudioFileRecorder->startCapturingAudioWithFirstVideoFrameHostTime(seconds);
        else if (outletAudioFileRecorder->firstVideoFrameHostTime() == 0.0)
            outletAudioFileRecorder->setFirstVideoFrameHostTime(seconds);
    }
    // The movie could not be written any further (a full disk): the recording stops here and
    // keeps what it has.
    if (outletStillFrameRecorder->isRecordingMovie() && outletStillFrameRecorder->movieWriteError() != noErr) {
        CoreMachDebugLog("QMovieRecorderController: writing the movie failed (%d); the recording stops\n",
                         int(outletStillFrameRecorder->movieWriteError()));
        stopRecording(nullptr);
    }
    return added;
}

double QMovieRecorderController::getFrameDurationNow() {
    return outletStillFrameRecorder != nullptr ? outletStillFrameRecorder->getFrameDurationNow() : 0.0;
}

void QMovieRecorderController::stopRecording(QObject * /*sender*/) {
    if (!isRecording()) return;
    emit recordingWillStop();
    if (!isRecording()) return;  // a frame handed over just now stopped it (a write error)
    outletStillFrameRecorder->endRecordingMovie();
    // This recording's names, fixed now: a recording started before the sound is closed
    // has names of its own.
    const QString moviePath = mMovieFileURL.toLocalFile();
    const QString audioPath = mAudioFileURL.toLocalFile();
    const QString videoPath = mVideoFileURL.toLocalFile();
    const QString flattenerPath = mFlattenerFileURL.toLocalFile();
    const OSErr writeError = outletStillFrameRecorder->movieWriteError();
    const std::weak_ptr<bool> alive = mAlive;
    // The note stays until the movie is made (or the files are kept): a kill before leaves it.
    const std::shared_ptr<QRecordingNote> note = std::move(mNote);
    auto flatten = [this, alive, moviePath, audioPath, videoPath, flattenerPath, writeError, note] {
        if (alive.expired()) return;
        std::shared_ptr<QMovieFlattenerQueueOp> operation =
            QMovieFlattenerQueueOp::movieFlattenerWithMovieFileName(moviePath, audioPath, videoPath);
        if (!operation || mMovieFlattenerQueue == nullptr) return;
        operation->delegate = this;
        operation->delegateAlive = alive;
        operation->madeWithMetaData = QStringLiteral("Made with Lum@ra");
        operation->tempFileName = flattenerPath;
        operation->writeError = writeError;
        operation->note = note;
        dispatch_async(mMovieFlattenerQueue, [operation] { operation->main(); });
    };
    if (outletAudioFileRecorder != nullptr)
        outletAudioFileRecorder->stopRecordingSessionAfterMicroseconds(kSoundStopDelayMicroseconds, flatten);
    else
        dispatch_async(dispatch_get_main_queue(), flatten);
}

void QMovieRecorderController::waitUntilFlatteningsFinished() { dispatch_sync(mMovieFlattenerQueue, [] {}); }

void QMovieRecorderController::movieFlattenerCompleted(const std::shared_ptr<QMovieFlattenerQueueOp> &operation) {
    if (!operation) return;
    if (operation->recovering) {
        const QString sound = operation->keptAudioFileName;
        if (operation->succeeded) {
            // Made outside the movies folder: the whole path says where.
            const QString movie = operation->recoveredElsewhere ? operation->movieFileName : FileName(operation->movieFileName);
            QString message =
                operation->keptVideoAsMovie
                    ? QStringLiteral("There was no room to finish a recording that was cut off: it is kept in \u201c%1\u201d as it was recorded.").arg(movie)
                    : QStringLiteral("A recording that was cut off has been recovered as \u201c%1\u201d.").arg(movie);
            if (!sound.isEmpty())
                message += QStringLiteral(" Its sound could not be joined to it and is kept in \u201c%1\u201d.").arg(sound);
            recordingMessage(message);
            emit recordingRecovered(operation->movieFileName);
        } else if (operation->flattenError != noMovieFound) {
            QString message = QStringLiteral("A recording that was cut off could not be recovered; it is kept in \u201c%1\u201d")
                                  .arg(operation->videoFileName);
            if (!sound.isEmpty()) message += QStringLiteral(" and its sound in \u201c%1\u201d").arg(sound);
            recordingMessage(message + QLatin1Char('.'));
        } else if (!sound.isEmpty()) {
            recordingMessage(SoundKeptMessage(sound));
        }
        return;
    }
    if (operation->succeeded) {
        if (operation->writeError != noErr || operation->keptVideoAsMovie) recordingMessage(StoppedMessage(*operation));
        openFinalMovieFilePathName(operation->movieFileName);
    } else {
        recordingKeptFiles(PathExists(operation->videoFileName) ? operation->videoFileName : QString(),
                           PathExists(operation->audioFileName) ? operation->audioFileName : QString(),
                           operation->writeError != noErr ? operation->writeError : operation->flattenError);
    }
    if (outletMoviesFolder != nullptr) {
        outletMoviesFolder->releaseFileURLWithFileName(QUrl::fromLocalFile(operation->audioFileName));
        outletMoviesFolder->releaseFileURLWithFileName(QUrl::fromLocalFile(operation->videoFileName));
        outletMoviesFolder->releaseFileURLWithFileName(QUrl::fromLocalFile(operation->tempFileName));
    }
    emit recordingFinished(operation->movieFileName, operation->succeeded);
}

void QMovieRecorderController::openFinalMovieFilePathName(const QString & /*path*/) {}

void QMovieRecorderController::recordingKeptFiles(const QString &videoPath, const QString &audioPath, OSErr error) {
    const QString full = error == dskFulErr ? QStringLiteral("The disk is full, so the recording was stopped. ") : QString();
    if (videoPath.isEmpty() && audioPath.isEmpty()) {
        recordingMessage(full + QStringLiteral("The recording could not be written; nothing of it could be kept."));
        return;
    }
    const QString where = videoPath.isEmpty() || audioPath.isEmpty()
                              ? QStringLiteral("\u201c%1\u201d").arg(videoPath.isEmpty() ? audioPath : videoPath)
                              : QStringLiteral("\u201c%1\u201d and \u201c%2\u201d").arg(videoPath, audioPath);
    recordingMessage(full + QStringLiteral("The movie could not be made; the recording is kept in %1.").arg(where));
}

void QMovieRecorderController::recordingMessage(const QString &message) {
    NSLog(QStringLiteral("QMovieRecorderController: %1").arg(message));
}
