// A movie file opened through the movie layer as a player opens it: a data reference made from
// the file's POSIX path, then the movie from that reference. The movie is disposed with the
// object.
#pragma once

#include <QuickTime/QuickTime.h>

#include <string>

namespace lumora::test {

struct OpenedMovie {
    explicit OpenedMovie(const std::string &path) {
        CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
        Handle dataRef = nullptr;
        OSType dataRefType = 0;
        reference = QTNewDataReferenceFromFullPathCFString(text, kQTPOSIXPathStyle, 0, &dataRef, &dataRefType);
        CFRelease(text);
        if (reference != noErr) return;
        short id = 0;
        opened = NewMovieFromDataRef(&movie, 0, &id, dataRef, dataRefType);
        DisposeHandle(dataRef);
    }
    ~OpenedMovie() {
        if (movie != nullptr) DisposeMovie(movie);
    }
    OpenedMovie(const OpenedMovie &) = delete;
    OpenedMovie &operator=(const OpenedMovie &) = delete;

    OSErr reference = noErr;  // the data reference's status
    OSErr opened = noErr;     // the movie's (noErr, and no movie, when there was no reference)
    Movie movie = nullptr;
};

}  // namespace lumora::test
