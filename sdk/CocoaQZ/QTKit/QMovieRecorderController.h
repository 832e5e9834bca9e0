// QMovieRecorderController: rendered frames plus the microphone into one finished movie.
//
// While recording, two files are written side by side in the movies folder: a video-only
// movie of still frames (the frame writer, "Lumora NNNN.qt") and the microphone's AIFF
// file ("Lumora NNNN.aiff"). The final name "Lumora NNNN.mov" is claimed exclusively when
// recording starts, so no earlier movie is ever replaced; a number one of whose names holds
// a file (what an earlier recording left) is passed by, so a recording only ever writes,
// keeps and names files of its own. On stop, a QMovieFlattenerQueueOp
// joins video and sound (a remux, no re-encoding) through the temporary reference file
// "Lumora NNNN.MooV" into the final movie on a serial queue, removes the temporaries and
// reports back on the main thread.
//
// Nothing recorded is lost: without sound (no microphone, or no sound written) the movie is
// made from the video alone; when the movie cannot be made, the video and sound files are
// kept and recordingKeptFiles says where they are. Every recording carries its own file
// names from the moment stop is pressed, so stopping and starting again at once makes two
// separate movies.
//
// The video is written in fragments flushed to the disk as it goes (QMovieFrameRecorderProtocol).
// A write that fails (a full disk) stops the recording; when the movie cannot be joined
// either (no room for it), the video itself, playable up to its last whole fragment, takes
// the movie's name (a cut-off recording found at a start too). A recording starts only once
// its video's header is on the disk, and it counts as started only once the first second of
// its picture (its first fragment) is: one that cannot write a second of itself leaves
// nothing, and the user is told it could not start, as when the header does not fit; one stopped
// before any frame reached its writer (a frame loop held up) recorded nothing, and is told so
// (its sound, when the microphone heard some, is kept). Record
// makes the user's own movies folder again when it was removed, as a start does (never a
// folder the user chose); a folder that is missing or not writable is said. A full disk's
// refusal keeps naming where the recording it cut off is. Every failure to start, make or keep
// a recording is told through recordingMessage. Each recording is noted in the user's state
// folder while it runs (QRecordingNote). After a kill or a power cut,
// recoverInterruptedRecordings (run from awakeFromNib) turns what the recording left into the
// movie (QRecordingRecovery, where its rules are).
//
// Threads: start, stop, frames and the completion on the main thread; the flattening on
// the controller's serial queue "QMovieFlattenerQueue". A Record press is answered at once: the
// recording shows as started from the press, and what its start asks of the disk (the folder
// made again, the name claimed, the note, the video's header) is done on the serial queue
// "QMovieRecorderStartQueue"; frames handed in meanwhile are left out. A disk that does not
// answer meanwhile is told ("not answering"), and the recording starts once it answers; stopped
// before, nothing of it is left (its claim, its note and its video go). A Stop is answered at
// once: the video
// and the sound are closed by their writers off the main thread (the sound cut at the Stop, as
// the picture is), and the recording is joined once both are; a disk that does not answer
// meanwhile is told ("not answering"), and the recording finished when it answers. A disk gone
// during the recording (pulled, its server killed) keeps the recording and its note for the
// recovery once it is back: told as such, never as nothing recorded or not started.
#pragma once

#include "QAudioFileRecorderProtocol.h"
#include "QMovieFlattenerQueueOp.h"
#include "QMovieFrameRecorderProtocol.h"

#include <Foundation/NSObject.h>
#include <dispatch/dispatch.h>

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <memory>

class USandboxUserFolder;
class QRecordingNote;
class QRecordingRecovery;

class QMovieRecorderController : public NSObject, public QMovieFlattenerQueueOpDelegate {
    Q_OBJECT
    Q_PROPERTY(bool beginAudioImmediately READ beginAudioImmediately WRITE setBeginAudioImmediately)
public:
    Q_INVOKABLE explicit QMovieRecorderController(QObject *parent = nullptr);
    ~QMovieRecorderController() override;

    Q_INVOKABLE void awakeFromNib();

    USandboxUserFolder *outletMoviesFolder = nullptr;
    QMovieFrameRecorderProtocol *outletStillFrameRecorder = nullptr;
    QAudioFileRecorderProtocol *outletAudioFileRecorder = nullptr;

    Q_INVOKABLE void startRecording(QObject *sender = nullptr);
    Q_INVOKABLE void stopRecording(QObject *sender = nullptr);
    Q_INVOKABLE void startStopRecording(QObject *sender = nullptr);
    // Recording, or starting (from the Record press until its start is done).
    bool isRecording() const;
    // Runs the main queue until every start pressed for has started, or has not (recordingStarted
    // has then been emitted; a start stopped meanwhile has been withdrawn): for callers that must
    // know at once (tests, a recording process), never the interface.
    void waitUntilStarted();

    // One rendered frame: the image, its duration and the host time stamp (nanoseconds).
    bool addFrameImageRef(CGImageRef image, double frameDurationInSeconds, uint64_t frameTimeStamp);
    double getFrameDurationNow();

    QUrl movieFileURL() const { return mMovieFileURL; }
    QUrl audioFileURL() const { return mAudioFileURL; }
    QUrl videoFileURL() const { return mVideoFileURL; }
    QUrl flattenerFileURL() const { return mFlattenerFileURL; }
    QString movieFileName() const { return mMovieFileURL.toLocalFile(); }
    QString audioFileName() const { return mAudioFileURL.toLocalFile(); }
    QString videoFileName() const { return mVideoFileURL.toLocalFile(); }

    bool beginAudioImmediately() const { return mBeginAudioImmediately; }
    void setBeginAudioImmediately(bool value) { mBeginAudioImmediately = value; }

    // Waits until every start (waitUntilStarted), queued flattening and recovery pass has
    // finished (their completions are then waiting on the main queue).
    void waitUntilFlatteningsFinished();

    void movieFlattenerCompleted(const std::shared_ptr<QMovieFlattenerQueueOp> &operation) override;
    // The finished movie; subclasses show it.
    virtual void openFinalMovieFilePathName(const QString &path);
    // A movie could not be made: the recording's own video and sound files are kept at these
    // paths (either may be empty; an earlier recording's files are never named), `error` says
    // why when known (dskFulErr: the disk is full). Logged and told through recordingMessage.
    virtual void recordingKeptFiles(const QString &videoPath, const QString &audioPath, OSErr error);
    // Something the user must know about a recording (it was stopped, kept elsewhere or
    // recovered). Logged here; the application shows it in its window.
    virtual void recordingMessage(const QString &message);

    // Recovers what interrupted recordings (a kill, a power cut) left, wherever their notes say
    // they were made and in the movies folder (QRecordingRecovery: its rules), off the main
    // thread. What it did is told through recordingMessage and recordingRecovered. awakeFromNib
    // runs it, and looks in the movies folder again whenever the folder changes (the remembered
    // one is set at launch).
    void recoverInterruptedRecordings();

signals:
    // A Record press was answered: the recording started (its video's header is on the disk), or
    // it could not (the user was told why). One stopped while starting ends with recordingFinished.
    void recordingStarted(bool started);
    // A recording is about to stop (before its video is closed): frames still on their way
    // to it may be added now.
    void recordingWillStop();
    void recordingFinished(const QString &moviePath, bool succeeded);
    // A movie made from an interrupted recording's leftovers.
    void recordingRecovered(const QString &moviePath);

private:
    // A recording pressed for and not started yet (what its start made, off the main thread).
    struct Starting;
    // Its steps off the main thread, on the start queue: the folder made again, the name claimed,
    // the note written and the video opened (its header written), until one fails or Stop was
    // pressed.
    static void PrepareStart(Starting &starting, USandboxUserFolder *folder);
    // What the start made goes (on the start queue): its video, its claim and its note.
    static void UndoStart(Starting &starting);
    // Once its steps are done (main thread): the recording begins, or the start is abandoned.
    void prepared(const std::shared_ptr<Starting> &starting);
    // A start that does not become a recording: what it made goes, then the user is told why
    // (`writerError`: what the frame writer answered) and recordingStarted(false) emitted, or,
    // stopped while starting, recordingFinished(false).
    void abandonStart(const std::shared_ptr<Starting> &starting, OSErr writerError);
    // Tells the user when a start's steps are not done 2 s after the press (its disk does not
    // answer).
    void tellWhenStartNotAnswering(const std::shared_ptr<Starting> &starting);
    // When a recording could not be noted (QRecordingNote), the user is told once (until a
    // recording is noted again).
    void tellWhetherNoted(bool noted, const QString &whyNot);
    // The message of a recording that did not start or recorded nothing, naming where the last
    // recording a write error cut off is kept.
    void tellNotStarted(QString message);
    // A recording that wrote no picture (it could not write a second of it, or no frame reached
    // it before the Stop), its files and claim gone already (on the joining's queue): the user is
    // told `message` (tellNotStarted), and recordingFinished says it made nothing.
    void withdrawRecording(const QString &moviePath, const QString &audioPath, const QString &message);

    // A folder's device and inode (`known`: it could be looked at).
    struct FolderIdentity {
        bool known = false;
        quint64 device = 0;
        quint64 inode = 0;
    };
    static FolderIdentity FolderIdentityOf(const QString &folder);
    // Whether the recording's folder went away while it was recorded (a disk pulled, its FUSE
    // server gone): the note's folder is not there, or (without a note) the folder at its path
    // is not the one it began in.
    static bool FolderWentAway(const QString &folder, const FolderIdentity &atStart, const QRecordingNote *note);
    // A recording that wrote its picture onto a disk that went away: told so, its note and files
    // kept for the recovery once the disk is back.
    void keepForRecovery(const QString &moviePath, const QString &audioPath);
    // A recording being stopped: its names, note and folder, and whether its video and its
    // sound have been closed (each on its own thread); it is finished once both are.
    struct Stopping {
        QString moviePath;
        QString audioPath;
        QString videoPath;
        QString flattenerPath;
        std::shared_ptr<QRecordingNote> note;
        QByteArray token;
        bool videoCarriesToken = false;
        FolderIdentity folder;
        bool videoEnded = false;
        bool soundEnded = false;
        QMovieFrameRecorderProtocol::Ending video;
        // What its disk was asked on finishing it (is its folder there, does it hold a sound) is
        // answered (main thread).
        bool judged = false;
    };
    // Joins the stopped recording's video and sound (or withdraws it, or keeps it for the
    // recovery), once both were closed: its disk is asked on the joining's queue, the verdict
    // acted on here.
    void finishRecording(const std::shared_ptr<Stopping> &stopping);
    // Tells the user when the disk of a recording whose files are still being closed, or that
    // is being finished, does not answer.
    void tellWhenNotAnswering(const std::shared_ptr<Stopping> &stopping);

    QUrl mMovieFileURL;
    QUrl mAudioFileURL;
    QUrl mVideoFileURL;
    QUrl mFlattenerFileURL;
    dispatch_queue_t mMovieFlattenerQueue = nullptr;
    dispatch_queue_t mStartQueue = nullptr;
    // The start under way (from the press until its recording begins, or Stop).
    std::shared_ptr<Starting> mStarting;
    // Starts whose steps (or whose withdrawal) are not done yet.
    int mStartsUnderWay = 0;
    bool mBeginAudioImmediately = false;
    bool mWatchingFolder = false;
    bool mToldNotNoted = false;
    // The note of the recording under way.
    std::shared_ptr<QRecordingNote> mNote;
    // The folder the recording under way began in.
    FolderIdentity mFolder;
    // The token its files carry (QRecordingFiles); its video too when its writer writes it.
    QByteArray mToken;
    bool mVideoCarriesToken = false;
    // Recordings stopped whose video or sound is still being closed.
    int mStopping = 0;
    // Recordings whose disk is being asked how to finish them (finishRecording).
    int mFinishing = 0;
    // Where the last recording a write error (a full disk) cut off is kept, quoted; "" once
    // another recording is finished.
    QString mCutOffRecording;
    // The movie of a recording that stopped itself (a write error) and is not finished yet:
    // the record button still shows Stop for it, so the next press is its Stop.
    QString mStoppedItself;
    std::shared_ptr<bool> mAlive;
    std::unique_ptr<QRecordingRecovery> mRecovery;
};
