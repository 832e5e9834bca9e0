// Inside the QTKit layer: flattening and inspecting movie files with libavformat.
//
// Flattening joins the first video stream of a movie and the first audio stream of a sound
// file (AIFF, or any file libavformat reads) into one self-contained QuickTime movie,
// copying the compressed samples (no re-encoding). The result is written to a temporary
// file made exclusively (never replacing a file there) and then given the movie's name,
// which must be free or an empty file claimed for it (CoreNumberedFilename); the temporary
// file is removed on every path.
#pragma once

#include <QuickTime/ImageCompression.h>

#include <cstdint>
#include <cstdint>
#include <functional>
#include <string>

namespace lumora::qtkit {

struct MovieFlattenRequest {
    std::string videoPath;      // required
    std::string audioPath;      // empty: a video-only movie
    std::string temporaryPath;  // the reference file written first
    std::string moviePath;      // the final name
    std::string copyright;      // stored as the movie's copyright when not empty
    // For files a kill or a full disk cut short: each stream is copied up to its last whole
    // packet instead of failing at the damage (noMovieFound when nothing whole is left).
    bool untilDamage = false;
    // Told the reference file (open: its descriptor, for the call) once it is made, before
    // anything is written to it, so that the caller can know it later by identity, never by its
    // name.
    std::function<void(int fd)> madeReference;
};

// noErr when the movie was made. fnfErr when the video is missing, noMovieFound when it has
// no video stream, dupFNErr when the temporary file exists or the final name holds
// something, dskFulErr when the disk is full, ioErr when writing fails otherwise. A sound file that cannot be read fails the call
// (the caller decides whether to retry without it).
OSErr FlattenMovieFiles(const MovieFlattenRequest &request);

// Ends a movie written in fragments (MovieFileWriter) after its last whole part, in place: the
// file is cut after the last whole top-level box that is not a fragment's header without its
// samples (a "moof" whose "mdat" a kill or a full disk cut short). Needs no room on the disk.
// noErr when the file ends so (cut or not), noMovieFound when it holds no whole movie header,
// fnfErr or ioErr when it cannot be opened or cut.
OSErr CutMovieToWholeFragments(const std::string &path);
// The same on the movie open for writing on `fd` (the file judged, whatever its name holds now).
OSErr CutMovieToWholeFragments(int fd);

struct MovieFileInfo {
    bool hasVideo = false;
    bool hasAudio = false;
    double videoSeconds = 0.0;  // the video stream's duration
    double audioSeconds = 0.0;  // the audio stream's duration
    int64_t videoFrames = 0;
    int width = 0;
    int height = 0;
    std::string videoCodec;     // FFmpeg's codec name
    std::string copyright;
};
// What a movie file holds; fnfErr for a missing file, noMovieFound for one libavformat
// cannot read.
OSErr GetMovieFileInfo(const std::string &path, MovieFileInfo &info);

}  // namespace lumora::qtkit
