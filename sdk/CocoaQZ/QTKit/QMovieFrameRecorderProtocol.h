// The frame writer interface of movie recording: a video-only movie made from rendered still
// images. QStillFrameMovieRecorder writes synchronously on the caller's thread; the camera
// source kit's QAsyncStillFrameMovieRecorder compresses on background queues. The movie
// recording controller drives either one.
#pragma once

#include <CoreGraphics/CGImage.h>
#include <QuickTime/ImageCompression.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class QMovieFrameRecorderProtocol {
public:
    virtual ~QMovieFrameRecorderProtocol() = default;
    // Starts a movie at the file URL; false when no movie can be written there (nothing is
    // started then).
    virtual bool beginRecordingMovieFileURL(const QUrl &url) = 0;
    // The token of the recording whose movie is begun next, which the movie is to carry
    // (QRecordingFiles). Whether it will: a writer that cannot write it leaves it out.
    virtual bool setRecordingToken(const QByteArray & /*token*/) { return false; }
    // A begin in three steps, so that the caller's thread never waits on the disk: the movie
    // to begin is taken on the caller's thread (the writer's settings as they are now), opened
    // on another thread (its file made and its header written: what waits on the disk), and
    // begun on the caller's thread again. An opened movie that is not begun is closed, leaving
    // nothing, by the thread that lets it go last.
    class MovieToBegin {
    public:
        virtual ~MovieToBegin() = default;
        // Makes the movie's file at the URL and writes its header, on any thread; false when no
        // movie can be written there (`openError` then says why when the writer knows:
        // dskFulErr, no room). Here: the URL is kept, and the begin makes the movie.
        virtual bool open(const QUrl &movieURL) {
            url = movieURL;
            return true;
        }
        QUrl url;
        OSErr openError = noErr;
    };
    // Null when no movie can be begun (a writer without settings). Here: a movie begun by
    // beginRecordingMovieFileURL.
    virtual std::shared_ptr<MovieToBegin> movieToBegin() { return std::make_shared<MovieToBegin>(); }
    // Begins recording into the opened movie, as beginRecordingMovieFileURL does; false when it
    // cannot (nothing is started then).
    virtual bool beginRecordingMovie(const std::shared_ptr<MovieToBegin> &movie) {
        return movie && beginRecordingMovieFileURL(movie->url);
    }
    // One frame shown for the given seconds; false when it was not added.
    virtual bool addFrameImageRef(CGImageRef image, double frameDurationInSeconds) = 0;
    // The duration of the frame to add now, in seconds.
    virtual double getFrameDurationNow() = 0;
    virtual bool isRecordingMovie() = 0;
    // Completes the movie file; false when nothing was being recorded.
    virtual bool endRecordingMovie() = 0;
    // The write error that stopped the current (or, after endRecordingMovie, the last) movie:
    // dskFulErr for a full disk; noErr while it is written. The movie keeps what was written
    // before; the controller stops recording when it sees one. After a begin that answered
    // false, why it could not start (dskFulErr: no room), where the writer knows.
    virtual OSErr movieWriteError() { return noErr; }
    // After endRecordingMovie: where the last movie, complete, was kept when it could not take
    // its name (a free name beside it, else the hidden name it was written at); "" when it took it.
    virtual QString keptMoviePath() { return {}; }
    // After endRecordingMovie: how many frames the last movie's file holds, as the writer wrote
    // them through it (0: it left no movie), which holds when the movie's folder can no longer
    // be reached by its path (a disk pulled). -1: this writer does not say (the movie's path
    // is then looked at).
    virtual int64_t framesInLastMovie() { return -1; }

    // How a movie ended: its write error, where it was kept when it could not take its name, and
    // its frames (as the three calls above answer after endRecordingMovie).
    struct Ending {
        OSErr writeError = noErr;
        QString keptPath;
        int64_t frames = -1;
    };
    // Ends the movie as endRecordingMovie does, and runs `done` on the main queue once it is
    // complete. Not recording from the call on; a writer that completes its movie elsewhere
    // (QAsyncStillFrameMovieRecorder) returns at once, so that a disk that stops answering never
    // holds the caller. Here: endRecordingMovie, then `done` at once.
    virtual void endRecordingMovieThen(std::function<void(const Ending &)> done) {
        endRecordingMovie();
        done(Ending{movieWriteError(), keptMoviePath(), framesInLastMovie()});
    }
};
