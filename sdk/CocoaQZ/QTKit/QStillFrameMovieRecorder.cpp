/*
 * Writes a video-only movie of still images. beginRecordingMovieFile checks the target and makes a
 * writer that is not yet open. The first 32-bit frame opens it at that frame's size, and each
 * frame is appended at the running duration in units of 1/600 s. getFrameDurationNow measures the
 * time since the previous call or since begin, which addFrameImageRef turns into those units.
 * endRecordingMovie takes the writer, finishes it only if a frame opened it, and keeps the kept
 * path and frame count for the accessors; the destructor calls it.
 */
#include "QStillFrameMovieRecorder.h"

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>
#include <QTKit/MovieFileWriter.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include <unistd.h>

QStillFrameMovieRecorder::QStillFrameMovieRecorder(QObject *parent) : NSObject(parent) {}

QStillFrameMovieRecorder::~QStillFrameMovieRecorder() { endRecordingMovie(); }

// Only file URLs are accepted; any other URL answers false without a message.
bool QStillFrameMovieRecorder::beginRecordingMovieFileURL(const QUrl &url) {
    return url.isLocalFile() && beginRecordingMovieFile(url.toLocalFile());
}

bool QStillFrameMovieRecorder::beginRecordingMovieFile(const QString &path) {
    // A second begin while a writer exists is refused and leaves the current recording untouched.
    if (mMovie) return false;
    const QFileInfo info(path);
    QString problem;
    // A dangling symbolic link fails exists() but is caught by isSymLink, so no link is written
    // through. The folder needs write and search permission before an entry can be created in it.
    if (path.isEmpty()) problem = QStringLiteral("No movie file was given.");
    else if (info.exists() || info.isSymLink()) problem = QStringLiteral("The file \"%1\" already exists.").arg(path);
    else if (access(info.absolutePath().toLocal8Bit().constData(), W_OK | X_OK) != 0)
        problem = QStringLiteral("The folder \"%1\" cannot be written.").arg(info.absolutePath());
    if (!problem.isEmpty()) {
        CoreMachDebugLog("VERIFIED_NSERROR(%s, FN:%s __FILE__:%s __LINE__:%d\n%s", qPrintable(problem), __func__,
                         __FILE__, __LINE__, " SOURCE error");
        presentError(problem);
        return false;
    }
    mPath = path;
    mMovie = std::make_unique<lumora::qtkit::MovieFileWriter>();
    mOpened = false;
    mDuration = 0;
    mAddFrameAttributes = QVariantMap{{QStringLiteral("QTAddImageCodecType"), QStringLiteral("rle ")},
                                      {QStringLiteral("QTAddImageCodecQuality"), 1024}};
    // Starts the clock that the first getFrameDurationNow measures from.
    mStopwatch.Start();
    return true;
}

int32_t QStillFrameMovieRecorder::calculateElapsedFramesWithFrameDurationSeconds(double seconds) {
    // In double precision throughout: 1/30 s is 20 units, not 19.
    if (!std::isfinite(seconds) || seconds <= 0.0) return 1;
    // Example: 1/30 s gives 20 units. 0.0001 s gives 0.06, which rounds to 0 and is raised to 1.
    // Very large values are capped at INT32_MAX before rounding.
    const double units = std::min(seconds * kVideoTimeScale, double(INT32_MAX));
    return int32_t(std::max<long long>(1, std::llround(units)));
}

bool QStillFrameMovieRecorder::addFrameImageRef(CGImageRef image, double frameDurationInSeconds) {
    if (image == nullptr) return false;
    return addFrameBitmapImage(image, calculateElapsedFramesWithFrameDurationSeconds(frameDurationInSeconds));
}

bool QStillFrameMovieRecorder::addFrameBitmapImage(CGImageRef image, int32_t count) {
    if (!mMovie || image == nullptr || count <= 0) return false;
    const size_t width = CGImageGetWidth(image);
    const size_t height = CGImageGetHeight(image);
    const size_t rowBytes = CGImageGetBytesPerRow(image);
    if (CGImageGetBitsPerPixel(image) != 32 || width == 0 || height == 0) return false;
    if (!mOpened) {
        lumora::qtkit::MovieFileWriter::Format format;
        format.pixelFormat = 'BGRA';
        format.codec = kAnimationCodecType;
        format.timeScale = kVideoTimeScale;
        format.quality = codecLosslessQuality;
        // The writer is opened here rather than at begin because the movie's size is taken from
        // the first frame.
        const OSErr err = mMovie->Open(mPath.toStdString(), int(width), int(height), format);
        if (err != noErr) {
            CoreMachDebugLog("QStillFrameMovieRecorder::addFrameBitmapImage: the movie cannot be made (%d)\n", int(err));
            return false;
        }
        mOpened = true;
    }
    const auto data = CFHolder<CFDataRef>::adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
    if (!data) return false;
    bool added = false;
    // The copied bytes must cover every row, or the frame is not written. Each frame starts at the
    // current duration, so two frames of 20 units start at 0 and 20 and leave a duration of 40.
    if (size_t(CFDataGetLength(data.get())) >= rowBytes * height)
        added = mMovie->WriteFrame(CFDataGetBytePtr(data.get()), rowBytes, mDuration, count) == noErr;
    if (added) mDuration += count;
    return added;  // the append's own result
}

double QStillFrameMovieRecorder::getFrameDurationNow() {
    // Converts nanoseconds to seconds. Restarting the clock makes the next call measure only the
    // time since this one.
    const double seconds = double(mStopwatch.Elapsed_nsec()) / 1000.0 / 1000.0 / 1000.0;
    mStopwatch.Start();
    return seconds;
}

bool QStillFrameMovieRecorder::endRecordingMovie() {
    if (!mMovie) return false;
    // Moving the writer out first makes isRecordingMovie false at once, and makes a later call
    // from the destructor return false.
    std::unique_ptr<lumora::qtkit::MovieFileWriter> movie = std::move(mMovie);  // not recording from here
    mAddFrameAttributes.clear();
    mKeptPath.clear();
    mLastFrames = 0;
    // A recording with no frames never opened the writer, so nothing is finished and the kept path
    // and frame count stay empty and zero. A failed finish is only logged, and the result is still
    // true.
    if (mOpened) {
        const OSErr err = movie->Finish();
        mKeptPath = QString::fromStdString(movie->keptPath());
        mLastFrames = movie->finishedFrames();
        if (err != noErr) CoreMachDebugLog("QStillFrameMovieRecorder::endRecordingMovie: %d for %s\n", int(err), qPrintable(mPath));
    }
    mOpened = false;
    return true;
}

void QStillFrameMovieRecorder::presentError(const QString &message) {
    NSLog(QStringLiteral("QStillFrameMovieRecorder: %1").arg(message));
}
