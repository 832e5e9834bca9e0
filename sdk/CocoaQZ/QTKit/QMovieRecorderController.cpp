#include "QMovieRecorderController.h"
#include "QRecordingFiles.h"
#include "QRecordingNote.h"
#include "QRecordingRecovery.h"

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreNumberedFilename.h>
#include <Foundation/NSException.h>
#include <QTKit/MovieFileWriter.h>
#include <QTKit/MovieFlattener.h>
#include <QuickTime/Movies.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr uint32_t kSoundStopDelayMicroseconds = 11111;

// A recording stopped before any picture reached it (also one stopped while it started).
QString NothingRecordedMessage() {
    return QStringLiteral("The recording was stopped before any picture reached it: nothing was recorded.");
}

bool PathExists(const QString &path) { return !path.isEmpty() && QFileInfo::exists(path); }

QString FileName(const QString &path) { return QFileInfo(path).fileName(); }

// A recording that could not begin in the folder, as the user is told it, with why as the
// folder shows it now: missing, not a folder, not writable (for this process), or on a full
// disk. The disk is full when the writer said so (it could not write the movie's header or
// its first second), or when it has no free block left for the user.
QString NotStartedMessage(const QString &folder, OSErr writerError = noErr) {
    if (folder.isEmpty()) return QStringLiteral("The recording could not start: there is no movies folder.");
    const QByteArray path = QFile::encodeName(folder);
    struct stat info{};
    if (stat(path.constData(), &info) != 0) {
        return errno == ENOENT
                   ? QStringLiteral("The recording could not start: the movies folder \u201c%1\u201d is missing.").arg(folder)
                   : QStringLiteral("The recording could not start: the movies folder \u201c%1\u201d cannot be reached (%2).")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("The recording could not start: the movies folder \u201c%1\u201d is not a folder.").arg(folder);
    if (faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return QStringLiteral("The recording could not start: the movies folder \u201c%1\u201d is not writable (%2).")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    struct statvfs space{};
    const bool full = writerError == dskFulErr || (statvfs(path.constData(), &space) == 0 && space.f_bavail == 0);
    return full ? QStringLiteral("The recording could not start: the disk holding \u201c%1\u201d is full.").arg(folder)
                : QStringLiteral("The recording could not start in \u201c%1\u201d.").arg(folder);
}

QString StoppedMessage(const QMovieFlattenerQueueOp &operation) {
    const QString movie = FileName(operation.movieFileName);
    QString message;
    if (operation.writeError == dskFulErr)
        message = QStringLiteral("The disk is full, so the recording was stopped. What was recorded is in \u201c%1\u201d.").arg(movie);
    else if (operation.writeError != noErr)
        message = QStringLiteral("The recording could not be written any further and was stopped. What was recorded is in \u201c%1\u201d.").arg(movie);
    else if (operation.audioLeft)
        message = QStringLiteral("There was no room to join the sound to the movie: \u201c%1\u201d has the picture only.").arg(movie);
    else
        message = QStringLiteral("There was no room to finish the movie: \u201c%1\u201d is kept as it was recorded.").arg(movie);
    if (operation.keptVideoAsMovie && operation.audioLeft)
        message += QStringLiteral(" The sound is kept in \u201c%1\u201d.").arg(FileName(operation.audioFileName));
    return message;
}

// Where a recording that a write error cut off is kept, as the user is told it: its movie
// (and its sound beside it), else the files kept of it; "" when nothing is.
QString CutOffWhere(const QMovieFlattenerQueueOp &operation) {
    const bool sound = operation.audioLeft;
    if (operation.succeeded) {
        QString where = QStringLiteral("\u201c%1\u201d").arg(FileName(operation.movieFileName));
        if (operation.keptVideoAsMovie && sound)
            where += QStringLiteral(" (its sound in \u201c%1\u201d)").arg(FileName(operation.audioFileName));
        return where;
    }
    QStringList kept;
    for (const auto &[path, left] : {std::pair{operation.videoFileName, operation.videoLeft}, std::pair{operation.audioFileName, sound}})
        if (left) kept << QStringLiteral("\u201c%1\u201d").arg(path);
    return kept.join(QStringLiteral(" and "));
}

// A withdrawn recording's files: its sound (closed now) goes, its movie name is given back and
// its note dropped: nothing of it is left.
void RemoveWithdrawn(const QString &moviePath, const QString &audioPath, QRecordingNote *note) {
    if (PathExists(audioPath)) unlink(QFile::encodeName(audioPath).constData());
    CoreNumberedFilename::ReleaseClaimedPath(QFile::encodeName(moviePath).constData());
    if (note != nullptr) note->drop();
}

}  // namespace

QMovieRecorderController::FolderIdentity QMovieRecorderController::FolderIdentityOf(const QString &folder) {
    struct stat info{};
    if (stat(QFile::encodeName(folder).constData(), &info) != 0) return {};
    return {true, quint64(info.st_dev), quint64(info.st_ino)};
}

bool QMovieRecorderController::FolderWentAway(const QString &folder, const FolderIdentity &atStart, const QRecordingNote *note) {
    // The note knows the folder it was made in, also once a disk mounted again gives it another
    // device number; without one, the folder must be the very one the recording began in (a
    // disk gone leaves its empty mount point, or a mount point that answers nothing).
    if (note != nullptr) return !note->folderIsThere();
    const FolderIdentity now = FolderIdentityOf(folder);
    return atStart.known && (!now.known || now.device != atStart.device || now.inode != atStart.inode);
}

QMovieRecorderController::QMovieRecorderController(QObject *parent)
    : NSObject(parent), mAlive(std::make_shared<bool>(true)) {
    mMovieFlattenerQueue = dispatch_queue_create("QMovieFlattenerQueue", nullptr);
    mStartQueue = dispatch_queue_create("QMovieRecorderStartQueue", nullptr);
    QRecordingRecovery::Listener listener;
    listener.message = [this](const QString &message) { recordingMessage(message); };
    listener.recovered = [this](const QString &movie) { emit recordingRecovered(movie); };
    mRecovery = std::make_unique<QRecordingRecovery>(std::move(listener));
}

QMovieRecorderController::~QMovieRecorderController() {
    mAlive.reset();  // completions still queued find no controller
    mRecovery.reset();
    // Starts already queued finish their steps (what they made goes: they find no controller).
    dispatch_sync(mStartQueue, [] {});
    dispatch_release(mStartQueue);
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
            if (outletMoviesFolder != nullptr) mRecovery->recoverInFolder(outletMoviesFolder->folderURL().toLocalFile());
        });
    }
}

void QMovieRecorderController::recoverInterruptedRecordings() {
    mRecovery->recoverAll(outletMoviesFolder != nullptr ? outletMoviesFolder->folderURL().toLocalFile() : QString());
}

void QMovieRecorderController::tellWhetherNoted(bool noted, const QString &whyNot) {
    // Said once, until a recording is noted again.
    if (!noted && !mToldNotNoted)
        recordingMessage(QStringLiteral("Recordings cannot be noted: %1. A recording that is cut off can then be recovered only from "
                                        "the movies folder.")
                             .arg(whyNot));
    mToldNotNoted = !noted;
}

bool QMovieRecorderController::isRecording() const {
    return mStarting != nullptr || (outletStillFrameRecorder != nullptr && outletStillFrameRecorder->isRecordingMovie());
}

void QMovieRecorderController::startStopRecording(QObject *sender) {
    if (isRecording()) {
        stopRecording(sender);
        mStoppedItself.clear();  // this press stopped it, even when a last frame's write error did
    } else if (!mStoppedItself.isEmpty()) {
        // The recording stopped itself a moment ago and its button still shows Stop until it is
        // finished: this press is the user's Stop, not a new Record (refused on the same full
        // disk before the user is told where the recording is).
        mStoppedItself.clear();
    } else {
        startRecording(sender);
    }
}

struct QMovieRecorderController::Starting {
    QString folder;  // the movies folder at the press
    // The video's movie: taken at the press, opened on the start queue, begun once it is open.
    std::shared_ptr<QMovieFrameRecorderProtocol::MovieToBegin> video;
    std::atomic<bool> stopped{false};  // Stop was pressed while it started
    bool prepared = false;             // its steps on the start queue are done (main thread)
    // Made on the start queue.
    QString moviePath;  // the name claimed
    bool claimed = false;  // the claim at moviePath is held
    QUrl movieURL, videoURL, audioURL, flattenerURL;
    FolderIdentity folderIdentity;
    std::shared_ptr<QRecordingNote> note;
    bool noteTried = false;
    QString whyNotNoted;
    // The token its note and files carry (QRecordingFiles), made at the press; whether its video
    // carries it too (its writer writes one).
    QByteArray token;
    bool videoCarriesToken = false;
    // Why it could not start, as the user is told it ("" while it can).
    QString notStarted;
};

void QMovieRecorderController::startRecording(QObject * /*sender*/) {
    if (isRecording() || outletStillFrameRecorder == nullptr) return;
    auto starting = std::make_shared<Starting>();
    starting->folder = outletMoviesFolder != nullptr ? outletMoviesFolder->folderURL().toLocalFile() : QString();
    starting->token = QRecordingFiles::NewToken();
    starting->videoCarriesToken = outletStillFrameRecorder->setRecordingToken(starting->token);
    starting->video = outletStillFrameRecorder->movieToBegin();
    mStarting = starting;
    ++mStartsUnderWay;
    const std::weak_ptr<bool> alive = mAlive;
    dispatch_async(mStartQueue, [this, alive, starting, folder = outletMoviesFolder] {
        PrepareStart(*starting, folder);
        dispatch_async(dispatch_get_main_queue(), [this, alive, starting] {
            if (!alive.expired()) {
                prepared(starting);
                return;
            }
            // No controller to begin it: what it made goes.
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [starting] { UndoStart(*starting); });
        });
    });
    tellWhenStartNotAnswering(starting);
}

void QMovieRecorderController::PrepareStart(Starting &starting, USandboxUserFolder *folder) {
    // The user's own movies folder removed while Lumora runs is made again, as a start makes it.
    if (folder != nullptr) folder->makeDefaultFolderAgain();
    if (starting.stopped) return;
    starting.moviePath = QRecordingFiles::ClaimRecordingName(starting.folder);
    if (starting.moviePath.isEmpty()) {
        starting.notStarted = NotStartedMessage(starting.folder);
        return;
    }
    starting.claimed = true;
    const QString base = QFileInfo(starting.moviePath).completeBaseName();
    starting.movieURL = folder->createFileURLWithFileName(base + QStringLiteral(".mov"));
    starting.videoURL = folder->createFileURLWithFileName(base + QStringLiteral(".qt"));
    starting.audioURL = folder->createFileURLWithFileName(base + QStringLiteral(".aiff"));
    starting.flattenerURL = folder->createFileURLWithFileName(base + QStringLiteral(".MooV"));
    if (starting.movieURL.isEmpty() || starting.videoURL.isEmpty() || starting.audioURL.isEmpty() ||
        starting.flattenerURL.isEmpty()) {
        starting.notStarted = NotStartedMessage(starting.folder);
        return;
    }
    starting.folderIdentity = FolderIdentityOf(QFileInfo(starting.moviePath).path());
    if (starting.stopped) return;
    // Noted before anything is written, so that a cut-off recording is found wherever it was;
    // its files carry the token noted, which no other file carries.
    starting.noteTried = true;
    starting.note =
        QRecordingNote::noteRecording(QFileInfo(starting.moviePath).absoluteFilePath(), starting.token, &starting.whyNotNoted);
    if (starting.stopped) return;
    // The writer writes the movie's header to the disk before it answers: a disk with no room
    // for it refuses the recording here.
    if (!starting.video || !starting.video->open(starting.videoURL))
        starting.notStarted = NotStartedMessage(starting.folder, starting.video ? starting.video->openError : OSErr(noErr));
}

void QMovieRecorderController::UndoStart(Starting &starting) {
    starting.video.reset();  // an opened video not begun is closed here, leaving nothing
    if (starting.claimed) CoreNumberedFilename::ReleaseClaimedPath(QFile::encodeName(starting.moviePath).constData());
    starting.claimed = false;
    if (starting.note) starting.note->drop();
    starting.note.reset();
}

void QMovieRecorderController::prepared(const std::shared_ptr<Starting> &starting) {
    --mStartsUnderWay;
    starting->prepared = true;
    if (starting->noteTried) tellWhetherNoted(starting->note != nullptr, starting->whyNotNoted);
    if (starting->stopped || !starting->notStarted.isEmpty()) {
        abandonStart(starting, noErr);
        return;
    }
    mStarting.reset();
    if (outletStillFrameRecorder == nullptr || !outletStillFrameRecorder->beginRecordingMovie(starting->video)) {
        abandonStart(starting, outletStillFrameRecorder != nullptr ? outletStillFrameRecorder->movieWriteError() : OSErr(noErr));
        return;
    }
    starting->video.reset();
    mMovieFileURL = starting->movieURL;
    mVideoFileURL = starting->videoURL;
    mAudioFileURL = starting->audioURL;
    mFlattenerFileURL = starting->flattenerURL;
    mFolder = starting->folderIdentity;
    mNote = std::move(starting->note);
    mToken = starting->token;
    mVideoCarriesToken = starting->videoCarriesToken;
    mStoppedItself.clear();
    if (outletAudioFileRecorder != nullptr) {
        outletAudioFileRecorder->setRecordingToken(mToken);
        outletAudioFileRecorder->startRecordingSession(mAudioFileURL, mBeginAudioImmediately);
    }
    emit recordingStarted(true);
}

void QMovieRecorderController::abandonStart(const std::shared_ptr<Starting> &starting, OSErr writerError) {
    if (mStarting == starting) mStarting.reset();
    ++mStartsUnderWay;
    const std::weak_ptr<bool> alive = mAlive;
    dispatch_async(mStartQueue, [this, alive, starting, writerError] {
        UndoStart(*starting);
        if (starting->notStarted.isEmpty())
            starting->notStarted = starting->stopped ? NothingRecordedMessage() : NotStartedMessage(starting->folder, writerError);
        dispatch_async(dispatch_get_main_queue(), [this, alive, starting] {
            if (alive.expired()) return;
            --mStartsUnderWay;
            tellNotStarted(starting->notStarted);
            if (starting->stopped) emit recordingFinished(starting->moviePath, false);
            else emit recordingStarted(false);
        });
    });
}

void QMovieRecorderController::tellWhenStartNotAnswering(const std::shared_ptr<Starting> &starting) {
    // The start's steps are a few calls on the disk: not done 2 s after the press, the disk does
    // not answer (a stalled USB disk, a network share), and the user is told.
    const std::weak_ptr<bool> alive = mAlive;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(2000000000)), dispatch_get_main_queue(), [this, alive, starting] {
        if (alive.expired() || starting->prepared || starting->stopped) return;
        recordingMessage(QStringLiteral("The disk holding \u201c%1\u201d is not answering. The recording starts once the disk answers.")
                             .arg(starting->folder));
    });
}

void QMovieRecorderController::waitUntilStarted() {
    while (mStartsUnderWay > 0) {
        dispatch_main_queue_drain();
        usleep(1000);
    }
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
        mStoppedItself = movieFileName();
        stopRecording(nullptr);
    }
    return added;
}

double QMovieRecorderController::getFrameDurationNow() {
    return outletStillFrameRecorder != nullptr ? outletStillFrameRecorder->getFrameDurationNow() : 0.0;
}

void QMovieRecorderController::stopRecording(QObject * /*sender*/) {
    if (mStarting) {
        // Stopped while starting: once its steps are done, what it made goes.
        mStarting->stopped = true;
        mStarting.reset();
        return;
    }
    if (!isRecording()) return;
    emit recordingWillStop();
    if (!isRecording()) return;  // a frame handed over just now stopped it (a write error)
    // This recording's names, fixed now: a recording started before its video and sound are
    // closed has names of its own.
    Stopping stopping;
    stopping.moviePath = mMovieFileURL.toLocalFile();
    stopping.audioPath = mAudioFileURL.toLocalFile();
    stopping.videoPath = mVideoFileURL.toLocalFile();
    stopping.flattenerPath = mFlattenerFileURL.toLocalFile();
    // The note stays until the movie is made (or the files are kept): a kill before leaves it.
    stopping.note = std::move(mNote);
    stopping.token = mToken;
    stopping.videoCarriesToken = mVideoCarriesToken;
    stopping.folder = mFolder;
    auto shared = std::make_shared<Stopping>(std::move(stopping));
    const std::weak_ptr<bool> alive = mAlive;
    ++mStopping;
    auto ended = [this, alive, shared] {
        if (alive.expired() || !shared->videoEnded || !shared->soundEnded) return;
        --mStopping;
        finishRecording(shared);
        // Its joining holds the note from here; kept for the recovery, it is let go (unlocked).
        shared->note.reset();
    };
    // The picture ends here and the sound with it, at the Stop: neither waits for the other's
    // file to be closed (a disk that stops answering holds a close, never the window).
    outletStillFrameRecorder->endRecordingMovieThen([shared, ended](const QMovieFrameRecorderProtocol::Ending &video) {
        shared->video = video;
        shared->videoEnded = true;
        ended();
    });
    const auto soundEnded = [shared, ended] {
        shared->soundEnded = true;
        ended();
    };
    if (outletAudioFileRecorder != nullptr)
        outletAudioFileRecorder->stopRecordingSessionAfterMicroseconds(kSoundStopDelayMicroseconds, soundEnded);
    else
        dispatch_async(dispatch_get_main_queue(), soundEnded);
    tellWhenNotAnswering(shared);
}

void QMovieRecorderController::tellWhenNotAnswering(const std::shared_ptr<Stopping> &stopping) {
    // A second after the Stop, a recording whose files are still being closed, or whose disk is
    // still being asked whether it can be joined, asks its disk
    // (statvfs always reaches a FUSE server, where a file's status may come from the cache) off
    // this thread; not answered a second later, the user is told.
    const std::weak_ptr<bool> alive = mAlive;
    const auto second = [] { return dispatch_time(DISPATCH_TIME_NOW, int64_t(1000000000)); };
    dispatch_after(second(), dispatch_get_main_queue(), [this, alive, stopping, second] {
        if (alive.expired() || stopping->judged) return;
        auto answered = std::make_shared<std::atomic<bool>>(false);
        const QByteArray folder = QFile::encodeName(QFileInfo(stopping->moviePath).path());
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [folder, answered] {
            struct statvfs space{};
            statvfs(folder.constData(), &space);
            answered->store(true);
        });
        dispatch_after(second(), dispatch_get_main_queue(), [this, alive, stopping, answered] {
            if (alive.expired() || answered->load() || stopping->judged) return;
            recordingMessage(QStringLiteral("The disk holding \u201c%1\u201d is not answering. The recording is stopped, and "
                                            "\u201c%2\u201d will be finished once the disk answers.")
                                 .arg(QFileInfo(stopping->moviePath).path(), FileName(stopping->moviePath)));
        });
    });
}

void QMovieRecorderController::finishRecording(const std::shared_ptr<Stopping> &stopping) {
    const QString moviePath = stopping->moviePath;
    // Where the sound was closed: its name, or beside a file put at that name meanwhile (which
    // it never replaces).
    const QString audioPath = outletAudioFileRecorder != nullptr ? outletAudioFileRecorder->recordedSoundFile(stopping->audioPath)
                                                                 : stopping->audioPath;
    const std::shared_ptr<QRecordingNote> note = stopping->note;
    // A complete video that could not take its name is joined from where it was kept.
    const QString videoPath = stopping->video.keptPath.isEmpty() ? stopping->videoPath : stopping->video.keptPath;
    const OSErr writeError = stopping->video.writeError;
    const int64_t frames = stopping->video.frames;
    const FolderIdentity folder = stopping->folder;
    const QString flattenerPath = stopping->flattenerPath;
    if (mMovieFlattenerQueue == nullptr) return;
    ++mFinishing;
    const std::weak_ptr<bool> alive = mAlive;
    // Everything asked of the disk from here is asked on the joining's queue, in the order the
    // recordings were stopped (a disk that stops answering holds that queue, never the window);
    // only the verdict comes back here.
    dispatch_async(mMovieFlattenerQueue, [this, alive, stopping, moviePath, audioPath, note, videoPath, writeError, frames,
                                          folder, flattenerPath] {
        // No video once the writer is done: either a write failed before the first second of
        // the picture was whole (the recording could not write a second of itself, so it did
        // not start), or no frame reached the writer before the Stop (a frame loop held up: the
        // writer removes a movie without frames), and nothing was recorded. Every frame handed
        // in before the Stop is written by the writer's end, however far behind it was. Judged
        // by what the writer wrote through its open file, not by the video's path: a disk pulled
        // during the recording leaves the path leading into its empty mount point while the
        // writer went on writing.
        const bool noVideo = frames < 0 ? !PathExists(videoPath) : frames == 0;
        // Why the recording is withdrawn, as the user is told it ("" when it is not).
        QString withdrawn;
        if (noVideo && writeError != noErr)
            withdrawn = NotStartedMessage(QFileInfo(moviePath).path(), writeError);
        // Without a picture and without sound nothing was recorded; a sound heard is kept.
        else if (noVideo && (!PathExists(audioPath) || QRecordingFiles::HoldsNoSound(audioPath)))
            withdrawn = NothingRecordedMessage();
        const bool wentAway = withdrawn.isEmpty() && !noVideo && FolderWentAway(QFileInfo(moviePath).path(), folder, note.get());
        if (!withdrawn.isEmpty()) RemoveWithdrawn(moviePath, audioPath, note.get());
        dispatch_async(dispatch_get_main_queue(), [this, alive, stopping, moviePath, audioPath, withdrawn, wentAway] {
            if (alive.expired()) return;
            --mFinishing;
            stopping->judged = true;
            if (!withdrawn.isEmpty()) withdrawRecording(moviePath, audioPath, withdrawn);
            else if (wentAway) keepForRecovery(moviePath, audioPath);
        });
        if (!withdrawn.isEmpty() || wentAway) return;
        std::shared_ptr<QMovieFlattenerQueueOp> operation =
            QMovieFlattenerQueueOp::movieFlattenerWithMovieFileName(moviePath, audioPath, videoPath);
        if (!operation) return;
        operation->delegate = this;
        operation->delegateAlive = alive;
        operation->madeWithMetaData = QStringLiteral("Made with Lum@ra");
        operation->tempFileName = flattenerPath;
        operation->writeError = writeError;
        operation->note = note;
        operation->token = stopping->token;
        operation->videoCarriesToken = stopping->videoCarriesToken;
        operation->main();
    });
}

void QMovieRecorderController::tellNotStarted(QString message) {
    if (!mCutOffRecording.isEmpty()) message += QStringLiteral(" The recording that was cut off is in %1.").arg(mCutOffRecording);
    recordingMessage(message);
}

void QMovieRecorderController::withdrawRecording(const QString &moviePath, const QString &audioPath, const QString &message) {
    if (mStoppedItself == moviePath) mStoppedItself.clear();
    if (outletMoviesFolder != nullptr) {
        outletMoviesFolder->releaseFileURLWithFileName(QUrl::fromLocalFile(audioPath));
        outletMoviesFolder->releaseFileURLWithFileName(QUrl::fromLocalFile(moviePath));
    }
    tellNotStarted(message);
    emit recordingFinished(moviePath, false);
}

void QMovieRecorderController::keepForRecovery(const QString &moviePath, const QString &audioPath) {
    // Its files stay where the writers left them, on the disk that went away, and its note stays
    // for the recovery (let go here, not dropped). A recording that stopped itself on it (a write
    // error) is not finished yet: its button still shows Stop, and the next press is its Stop.
    const QString folder = QFileInfo(moviePath).path();
    if (outletMoviesFolder != nullptr) {
        outletMoviesFolder->releaseFileURLWithFileName(QUrl::fromLocalFile(audioPath));
        outletMoviesFolder->releaseFileURLWithFileName(QUrl::fromLocalFile(moviePath));
    }
    recordingMessage(QStringLiteral("The disk holding \u201c%1\u201d went away during the recording. What was recorded stays on it, "
                                    "and \u201c%2\u201d will be recovered once the disk is back (when Lumora starts).")
                         .arg(folder, FileName(moviePath)));
    if (mStoppedItself != moviePath) emit recordingFinished(moviePath, false);
}

void QMovieRecorderController::waitUntilFlatteningsFinished() {
    waitUntilStarted();
    // Recordings still being stopped come back to the main queue once their files are closed,
    // and once what their disk was asked is answered.
    while (mStopping > 0 || mFinishing > 0) {
        dispatch_main_queue_drain();
        usleep(1000);
    }
    mRecovery->waitUntilFinished();
    dispatch_sync(mMovieFlattenerQueue, [] {});
}

void QMovieRecorderController::movieFlattenerCompleted(const std::shared_ptr<QMovieFlattenerQueueOp> &operation) {
    if (!operation) return;
    if (mStoppedItself == operation->movieFileName) mStoppedItself.clear();
    if (operation->leftToHolder) {
        // Its files and its note stay as they are, for the holder (or the next start).
        recordingMessage(QStringLiteral("Another process is finishing the recording (it holds “%1”); it is left to it.")
                             .arg(operation->videoFileName));
        emit recordingFinished(operation->movieFileName, false);
        return;
    }
    // Where the last recording a write error cut off is kept, until another one is finished.
    mCutOffRecording = operation->writeError != noErr ? CutOffWhere(*operation) : QString();
    if (operation->succeeded) {
        if (operation->writeError != noErr || operation->keptVideoAsMovie) recordingMessage(StoppedMessage(*operation));
        openFinalMovieFilePathName(operation->movieFileName);
    } else {
        recordingKeptFiles(operation->videoLeft ? operation->videoFileName : QString(),
                           operation->audioLeft ? operation->audioFileName : QString(),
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
