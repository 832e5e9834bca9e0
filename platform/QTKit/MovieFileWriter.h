// Inside the QTKit layer: a movie written with libavformat/libavcodec, from '2vuy' camera
// frames (the capture output) or 'BGRA' rendered frames (still-frame recordings) through any
// compressor of the QuickTime layer (CodecEncoders.h). The movie is written under a
// temporary name beside its path and given its name only when complete.
//
// A fragmented movie (Format::fragmentSeconds) is written as a header followed by
// self-contained fragments, each flushed to the disk when it is cut. The temporary file is
// then playable up to its last whole fragment at any moment, so a recording survives a kill
// or a power cut (MovieRecovery.h turns the leftover into a movie). The temporary file is
// held under an exclusive flock(2) while it is written, which tells a leftover from a movie
// another process is still writing. A write that fails (a full disk) stops the movie: the
// file is cut back to its last whole fragment and Finish gives that its name.
#pragma once

#include <QuickTime/ImageCompression.h>

#include <cstdint>
#include <memory>
#include <string>

namespace lumora::qtkit {

class MovieFileWriter {
public:
    MovieFileWriter();
    ~MovieFileWriter();  // abandons an unfinished movie (its temporary file is removed)
    MovieFileWriter(const MovieFileWriter &) = delete;
    MovieFileWriter &operator=(const MovieFileWriter &) = delete;

    // Starts the movie for path (written beside it under a temporary name). The frames are
    // width x height '2vuy', video range. dupFNErr when path exists, another status when the
    // file or the encoder cannot be made.
    OSErr Open(const std::string &path, int width, int height);

    struct Format {
        OSType pixelFormat = '2vuy';      // of the frames given: '2vuy' or 'BGRA'
        CodecType codec = kJPEGCodecType; // a compressor of CodecEncoders.h
        int timeScale = 600;              // units per second of frame times
        CodecQ quality = codecHighQuality;
        // Above 0: a fragmented movie, a fragment cut (and flushed to the disk) each time this
        // much movie time has been written. 0: one movie header written at Finish.
        double fragmentSeconds = 0.0;
        // Bytes the movie carries in a 'free' atom right after its header (an atom players pass
        // by), there from its start: a fragmented movie only. At most 1024 bytes.
        std::string mark{};
    };
    // As above, with the frames' format, the compressor and the time scale. noCodecErr for a
    // compressor this build's libavcodec lacks, paramErr for another pixel format or a time
    // scale outside 1..1000000000.
    OSErr Open(const std::string &path, int width, int height, const Format &format);

    // One frame at its time (microseconds; times that do not increase are moved on).
    OSErr Write(const uint8_t *pixels, size_t rowBytes, int64_t microseconds);
    // One frame at `time` shown for `duration` units of the time scale (at least 1). Times
    // that do not increase are moved on.
    OSErr WriteFrame(const uint8_t *pixels, size_t rowBytes, int64_t time, int64_t duration);
    // The time after the last frame (its time plus its duration), in the time scale.
    int64_t endTime() const;
    // Completes the movie and gives it its name (dupFNErr when the name was taken
    // meanwhile; nothing is overwritten). A complete movie that cannot take its name (dupFNErr,
    // ioErr) is kept beside it as "<name> video.<ext>" (or "<name> video 2.<ext>", ...), else at
    // its temporary name: keptPath. A movie without frames is removed:
    // noMovieFound.
    // A fragmented movie that a write error cut short is given its name with the frames of
    // its whole fragments (noErr; writeError says why it ended early); without a whole
    // fragment it is removed and the write error answered.
    OSErr Finish();
    int64_t framesWritten() const;
    // The error that stopped a fragmented movie (dskFulErr for a full disk or quota, ioErr
    // otherwise); noErr while every write succeeded. Once set, Write answers it. After
    // Finish, the error that cut the finished movie short.
    OSErr writeError() const;
    // The frames in the movie's whole fragments (a fragmented movie), what a kill keeps.
    int64_t framesKept() const;
    // The temporary file the movie is written to ("" when not open).
    std::string temporaryPath() const;
    // After Finish: where the complete movie was kept when it could not take its name ("" when
    // it took it, or nothing was kept).
    const std::string &keptPath() const { return mKeptPath; }
    // After Finish: how many frames the movie it left holds, counted as they went through its
    // open file (named, or kept where the name could not be given, even when its folder can no
    // longer be reached by path; a fragmented movie's whole fragments, flushed to the disk as
    // they were cut); 0 when it left no movie.
    int64_t finishedFrames() const { return mFinishedFrames; }

private:
    struct State;
    OSErr GiveName(State &state);
    std::unique_ptr<State> mState;
    OSErr mFinishedFailure = noErr;  // the write error of the movie Finish completed
    std::string mKeptPath;
    int64_t mFinishedFrames = 0;
};

// An exclusive flock(2) on a movie file, taken without waiting: held() is false while
// another writer (this process or another) still holds the file, or when it cannot be
// opened. Recovery and flattening take it so that no two of them work on one file.
class MovieFileLock {
public:
    explicit MovieFileLock(const std::string &path);
    ~MovieFileLock();
    MovieFileLock(const MovieFileLock &) = delete;
    MovieFileLock &operator=(const MovieFileLock &) = delete;
    bool held() const { return mFd >= 0; }
    // The file held, open for reading; -1 when not held.
    int descriptor() const { return mFd; }
    // Whether it is not held because another holds it.
    bool heldElsewhere() const { return mElsewhere; }

private:
    int mFd = -1;
    bool mElsewhere = false;
};

}  // namespace lumora::qtkit
