// QMovieFlattenerQueueOp: one recording's joining, its video and its sound made into the movie
// (a remux, no re-encoding), for a recording that stopped (QMovieRecorderController) and for the
// leftovers of one that was cut off (QRecordingRecovery).
//
// Its rule:
// - What it reads: the video, and the sound when its file holds sound (else the movie is the
//   video alone; a sound that cannot join makes a video-only movie too, and so does a sound at
//   a recording's sound name that does not carry the recording's token). A recording's own files
//   are read by name; a recovery's through the descriptors that judged them (videoSource,
//   audioSource: "/proc/self/fd/N"), so that what is joined is what was judged whatever the
//   names hold meanwhile. A recording's video is locked first (flock): one another process holds
//   (another instance's recovery) is left to it, and nothing of the recording is touched.
// - How it names the movie: the joined movie is written to the reference file tempFileName
//   ("Lumora NNNN.MooV", made exclusively; the recording's note takes down its device and inode
//   as soon as it is made), which then takes the movie's claimed name, never replacing any file
//   but the empty claim. Where the movie cannot be joined for a write error or a full disk, the
//   video itself takes the name (keepVideoAsMovie). Only then do the video and the sound go,
//   and only the files judged (QRecordingFiles); when nothing is made the claim is given back
//   and the files stay (a leftover with nothing whole in it goes). The note goes once the files
//   are finished or kept where the user is told.
//
// Threads: main() runs on the queue it is given to; the delegate is told on the main thread.
#pragma once

#include "QRecordingFiles.h"

#include <CoreFoundation/MacTypes.h>

#include <QString>

#include <memory>

class QRecordingNote;
class QMovieFlattenerQueueOp;

class QMovieFlattenerQueueOpDelegate {
public:
    virtual ~QMovieFlattenerQueueOpDelegate() = default;
    // On the main thread, once the operation has finished.
    virtual void movieFlattenerCompleted(const std::shared_ptr<QMovieFlattenerQueueOp> &operation) = 0;
};

// One finished recording's flattening.
class QMovieFlattenerQueueOp : public std::enable_shared_from_this<QMovieFlattenerQueueOp> {
public:
    static std::shared_ptr<QMovieFlattenerQueueOp> movieFlattenerWithMovieFileName(const QString &movieFileName,
                                                                                   const QString &audioFileName,
                                                                                   const QString &videoFileName);
    QMovieFlattenerQueueOp(const QString &movieFileName, const QString &audioFileName,
                           const QString &videoFileName);

    QString movieFileName;
    QString audioFileName;
    QString videoFileName;
    // The temporary reference movie: made, and removed, under this one name. By default the
    // movie's name with the extension "QMovieFlattenerQueueOp".
    QString tempFileName;
    QString madeWithMetaData;
    // The video and the sound as they were judged (a recovery's): only these files are renamed
    // or removed. Not known for a recording's own files.
    QRecordingFiles::FileIdentity videoIdentity;
    QRecordingFiles::FileIdentity audioIdentity;
    // Where the judged video and sound are read (their descriptors' paths, a recovery's), so
    // that what is joined is what was judged whatever their names hold meanwhile; "": by name.
    QString videoSource;
    QString audioSource;
    // Told on the main thread, while delegateAlive still holds.
    QMovieFlattenerQueueOpDelegate *delegate = nullptr;
    std::weak_ptr<bool> delegateAlive;
    bool succeeded = false;
    // Whether the sound joined the movie (false for a video-only movie).
    bool withSound = false;
    // The write error that stopped the recording early (dskFulErr: a full disk), noErr.
    OSErr writeError = noErr;
    // The movie could not be joined, so the video file itself became the movie.
    bool keptVideoAsMovie = false;
    // A leftover of an interrupted recording is being recovered (damage at its end is cut).
    bool recovering = false;
    // Another process held the recording's video (a recovery of another instance joining it):
    // the joining was left to it, and nothing of the recording was touched.
    bool leftToHolder = false;
    // Recovering a recording made outside the movies folder (the user is told the whole path).
    bool recoveredElsewhere = false;
    // Recovering: where the sound is kept when it did not join the movie (a visible name).
    QString keptAudioFileName;
    OSErr flattenError = noErr;
    // The token of a recording's own files (QRecordingFiles): a sound at its name that does not
    // carry it is no sound of the recording's, neither joined nor removed; nor is a video, where
    // its writer wrote it (`videoCarriesToken`). Empty: not known.
    QByteArray token;
    bool videoCarriesToken = false;
    // Whether the video and the sound are still at their names once it is done (asked on its
    // queue, for what the user is told).
    bool videoLeft = false;
    bool audioLeft = false;
    // The note of the recording (QRecordingNote), dropped once its files are finished.
    std::shared_ptr<QRecordingNote> note;

    // Runs the flattening (on the queue's thread) and reports through operationCompleted.
    void main();
    bool flattenRefMovie(const QString &fileName);
    // Gives the (playable) video file the movie's name; false when it cannot.
    bool keepVideoAsMovie();
    void operationCompleted(bool succeeded);
};
