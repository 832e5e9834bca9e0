#include "QMovieFlattenerQueueOp.h"
#include "QRecordingNote.h"

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreNumberedFilename.h>
#include <Foundation/NSException.h>
#include <QTKit/MovieFileWriter.h>
#include <QTKit/MovieFlattener.h>
#include <QuickTime/Movies.h>
#include <dispatch/dispatch.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool PathExists(const QString &path) { return !path.isEmpty() && QFileInfo::exists(path); }

QString ReplaceExtension(const QString &path, const QString &extension) {
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + extension;
}

}  // namespace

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
    const QString video = videoSource.isEmpty() ? videoFileName : videoSource;
    const QString audio = audioSource.isEmpty() ? audioFileName : audioSource;
    lumora::qtkit::MovieFileInfo sound;
    const bool haveSound = PathExists(audio) && lumora::qtkit::GetMovieFileInfo(audio.toStdString(), sound) == noErr &&
                           sound.hasAudio && sound.audioSeconds > 0.0;
    lumora::qtkit::MovieFlattenRequest request;
    request.videoPath = video.toStdString();
    request.audioPath = haveSound ? audio.toStdString() : std::string();
    request.temporaryPath = tempFileName.toStdString();
    request.moviePath = fileName.toStdString();
    request.copyright = madeWithMetaData.toStdString();
    request.untilDamage = recovering;
    // The recording's note knows its reference file by identity from now on: a later recovery
    // removes that file, and only that one.
    if (note) request.madeReference = [note = note](int fd) { note->noteReference(QRecordingFiles::IdentityOf(fd)); };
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
    // end, which goes): it takes the movie's claimed name. Only the video judged is cut and
    // renamed: it is cut through the descriptor that judged it (opened again for writing), where
    // there is one.
    const QString video = videoSource.isEmpty() ? videoFileName : videoSource;
    if (!QRecordingFiles::IsAt(videoFileName, videoIdentity)) return false;
    const int writable = videoSource.isEmpty() ? -1 : open(QFile::encodeName(videoSource).constData(), O_RDWR | O_CLOEXEC);
    const OSErr cut = videoSource.isEmpty() ? lumora::qtkit::CutMovieToWholeFragments(videoFileName.toStdString())
                      : writable >= 0       ? lumora::qtkit::CutMovieToWholeFragments(writable)
                                            : OSErr(ioErr);
    if (writable >= 0) close(writable);
    if (cut != noErr) return false;
    lumora::qtkit::MovieFileInfo info;
    if (lumora::qtkit::GetMovieFileInfo(video.toStdString(), info) != noErr || !info.hasVideo || info.videoFrames <= 0)
        return false;
    if (!QRecordingFiles::MoveJudged(videoFileName, movieFileName, videoIdentity, true)) return false;
    keptVideoAsMovie = true;
    withSound = false;
    return true;
}

void QMovieFlattenerQueueOp::main() {
    succeeded = false;
    // A recording's own sound is held from here: the file its recorder closed is what is joined,
    // and the only file its name loses (a file put at that name meanwhile stays).
    std::unique_ptr<QRecordingFiles::HeldFile> sound;
    if (!recovering && audioSource.isEmpty() && PathExists(audioFileName)) {
        sound = std::make_unique<QRecordingFiles::HeldFile>(audioFileName);
        if (!token.isEmpty() && sound->soundToken() != token) {
            // Put at its name since the recorder closed it (the recorder's own was never
            // replaced): another file, left as it is; the movie is made without sound.
            CoreMachDebugLog("QMovieFlattenerQueueOp: \"%s\" is not the recording's sound; it is left as it is\n",
                             qPrintable(audioFileName));
            audioFileName.clear();
        } else if (sound->held()) {
            audioIdentity = sound->identity();
            audioSource = sound->descriptorPath();
        }
    }
    try {
        // A recovery pass of another process leaves this video alone while it is joined (a
        // recovery holds the lock itself), and one that holds it already is left to join it.
        std::unique_ptr<lumora::qtkit::MovieFileLock> lock;
        if (!recovering) {
            lock = std::make_unique<lumora::qtkit::MovieFileLock>(videoFileName.toStdString());
            if (lock->held() && !token.isEmpty() && videoCarriesToken) {
                // Joined, and removed, only as the recording's video held here: one put at its
                // name since its writer closed it is left as it is (the recording's own is not
                // at its name: nothing is joined).
                if (QRecordingFiles::VideoToken(QRecordingFiles::ReadHead(lock->descriptor())) == token) {
                    videoIdentity = QRecordingFiles::IdentityOf(lock->descriptor());
                    videoSource = QStringLiteral("/proc/self/fd/%1").arg(lock->descriptor());
                } else {
                    CoreMachDebugLog("QMovieFlattenerQueueOp: \"%s\" is not the recording's video; it is left as it is\n",
                                     qPrintable(videoFileName));
                    videoFileName.clear();
                }
            }
            if (lock->heldElsewhere()) {
                leftToHolder = true;
                std::shared_ptr<QMovieFlattenerQueueOp> self = shared_from_this();
                dispatch_async(dispatch_get_main_queue(), [self] {
                    if (self->delegate != nullptr && !self->delegateAlive.expired()) self->delegate->movieFlattenerCompleted(self);
                });
                return;
            }
        }
        succeeded = PathExists(videoSource.isEmpty() ? videoFileName : videoSource) && flattenRefMovie(movieFileName);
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
        QRecordingFiles::RemoveJudged(videoFileName, videoIdentity);
        if (PathExists(audioFileName) && (withSound || QRecordingFiles::HoldsNoSound(audioSource.isEmpty() ? audioFileName : audioSource)))
            QRecordingFiles::RemoveJudged(audioFileName, audioIdentity);
    } else {
        // Nothing made: the claimed movie name is given back, the recording's files stay
        // (a leftover with nothing whole in it is no recording and goes too).
        CoreNumberedFilename::ReleaseClaimedPath(movieFileName.toLocal8Bit().constData());
        if (recovering && flattenError == noMovieFound) {
            QRecordingFiles::RemoveJudged(videoFileName, videoIdentity);
            if (PathExists(audioFileName) && QRecordingFiles::HoldsNoSound(audioSource.isEmpty() ? audioFileName : audioSource))
                QRecordingFiles::RemoveJudged(audioFileName, audioIdentity);
        }
    }
    // An interrupted recording's sound that is not in the movie is kept where the user sees it.
    if (recovering && QRecordingFiles::IsAt(audioFileName, audioIdentity))
        keptAudioFileName = QRecordingFiles::ShowHiddenSound(audioFileName, audioIdentity);
    // The recording's files are finished, or kept where the user is told: nothing is left to
    // recover.
    if (note) note->drop();
    videoLeft = PathExists(videoFileName);
    audioLeft = PathExists(audioFileName);
    std::shared_ptr<QMovieFlattenerQueueOp> self = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [self] {
        if (self->delegate != nullptr && !self->delegateAlive.expired()) self->delegate->movieFlattenerCompleted(self);
    });
}
