// The Movie Toolbox: movies, their one video track and media, playing and drawing.
#include <QuickTime/Movies.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include "MediaLog.h"
#include "MovieEngineInternal.h"
#include "QTComponent.h"
#include "QTInternal.h"

namespace lumora::qt {
namespace {

// Movie times count 600ths of a second, so a 10-second stream gives a movie duration of 6000.
constexpr TimeScale kMovieTimeScale = 600;
// Each record carries a tag that MovieOf, MovieOfMedia and GetTrackMedia check before they trust a
// handle, so a handle of one kind passed as another is rejected.
constexpr UInt32 kMovieMagic = MakeFourCharCode("MOOV");
constexpr UInt32 kTrackMagic = MakeFourCharCode("TRAK");
constexpr UInt32 kMediaMagic = MakeFourCharCode("MDIA");

// Each thread sees only the status its own last call set; GetMoviesError reads this value.
thread_local OSErr tMoviesError = noErr;
// Greater than zero while this thread is inside a drawing-complete procedure; MoviesTask does
// nothing then, so a procedure that calls MoviesTask does not recurse into drawing.
thread_local int tDrawingCompleteDepth = 0;

// Seconds on the steady clock, which system clock changes do not move; only differences between
// two readings are used.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Returns its argument so that a caller can record and return a status in one statement.
OSErr SetMoviesError(OSErr error) {
    tMoviesError = error;
    return error;
}

}  // namespace lumora::qt

using namespace lumora::qt;

class MovieControllerInstance;

// The track's handle is the address of mSelf; dereferencing that handle yields the record. The
// record lives inside its MovieRecord and shares its lifetime.
struct TrackRecord {
    TrackRecord *mSelf;
    UInt32 mMagic = kTrackMagic;
    MovieRecord *mMovie;
};

struct MediaRecord {
    MediaRecord *mSelf;
    UInt32 mMagic = kMediaMagic;
    MovieRecord *mMovie;
};

// The movie owns its handler, and GetMediaHandler hands out the raw pointer. MediaGetPublicInfo
// reads the frame rate through mMovie.
class VideoMediaHandler final : public ComponentInstanceRecord {
public:
    explicit VideoMediaHandler(MovieRecord *movie)
        : ComponentInstanceRecord({MakeFourCharCode("mhlr"), VideoMediaType, 0, 0, 0}, "Video Media Handler", false),
          mMovie(movie) {}
    MovieRecord *mMovie;
};

// A Movie handle is the address of mSelf, so the record must not move once handed out; OpenMovie
// creates it on the heap and DisposeMovie deletes it.
struct MovieRecord {
    MovieRecord *mSelf;
    UInt32 mMagic = kMovieMagic;
    MovieEngine mEngine;
    TrackRecord mTrack{};
    MediaRecord mMedia{};
    // Owned here, so the handler lives exactly as long as the movie.
    std::unique_ptr<VideoMediaHandler> mHandler;
    // The controllers built on this movie; each one adds itself here and removes itself in Detach.
    std::vector<MovieControllerInstance *> mControllers;

    // Destination of drawing; MoviesTask draws nothing while it is null.
    GWorldPtr mWorld = nullptr;
    // Where frames are drawn; it starts as the video's size at the origin.
    Rect mBox{};
    bool mActive = false;
    bool mLooping = false;
    // Always at least 1, in units of kMovieTimeScale.
    TimeValue mDuration = 0;
    // Up to date only after UpdateTime; while playing it lags the clock between calls.
    TimeValue mTime = 0;
    // Zero means stopped; a negative rate plays backward.
    double mRate = 0.0;
    // While playing, the time is mAnchorValue + (Now() - mAnchorClock) * mRate * 600. Each change
    // of time, rate or looping moves the anchor to the present.
    double mAnchorValue = 0.0;
    double mAnchorClock = 0.0;
    // Forces the next MoviesTask to draw even when the frame has not changed, after a change of
    // box, world, time or activity.
    bool mNeedsDraw = true;
    // The stream time of the frame last drawn; INT64_MIN until the first draw.
    int64_t mDrawnPts = INT64_MIN;
    // State passed to DrawPictureIntoWorld on every draw and freed with FreeScaler when the movie
    // is destroyed.
    void *mScaler = nullptr;
    MovieDrawingCompleteUPP mDrawingComplete = nullptr;
    long mDrawingCompleteFlags = 0;
    long mDrawingCompleteRefCon = 0;

    // The self-pointers make the three handles work. The handler gets this movie's address, which
    // stays fixed because the record is never moved.
    MovieRecord() : mSelf(this) {
        mTrack.mSelf = &mTrack;
        mTrack.mMovie = this;
        mMedia.mSelf = &mMedia;
        mMedia.mMovie = this;
        mHandler = std::make_unique<VideoMediaHandler>(this);
    }
    ~MovieRecord();

    // MovieOf undoes this by dereferencing the handle.
    Movie AsMovie() { return &mSelf; }

    // Movie time to stream time: the stream time within whose frame the movie time falls.
    int64_t StreamTime(TimeValue t) const {
        // Rounding down gives the frame that contains t. With a time base of 1/25, t = 599 gives
        // 599*25/600 = 24.96, which becomes 24, so it lands in frame 24; t = 600 gives 25.
        return mEngine.mStart + av_rescale_rnd(t, mEngine.mTimeBaseDen, int64_t(kMovieTimeScale) * mEngine.mTimeBaseNum,
                                               AV_ROUND_DOWN);
    }

    // Brings mTime up to the clock while playing.
    void UpdateTime() {
        // When stopped, mTime stays where SetTime or the last update left it.
        if (mRate == 0.0) return;
        // Example: anchor 0, 2 seconds elapsed at rate 1 gives 0 + 2*1*600 = 1200.
        double t = mAnchorValue + (Now() - mAnchorClock) * mRate * kMovieTimeScale;
        // Looping wraps the time into [0, mDuration). fmod keeps the sign of t, so backward play
        // gives, for example, t = -300 with a duration of 6000 becoming -300 and then 5700.
        if (mLooping && mDuration > 0) {
            t = std::fmod(t, double(mDuration));
            if (t < 0) t += mDuration;
        } else if ((mRate > 0 && t >= mDuration) || (mRate < 0 && t <= 0.0)) {
            t = std::clamp(t, 0.0, double(mDuration));
            mRate = 0.0;  // played to the end (or the beginning): stop there
            mAnchorValue = t;
        }
        // Truncates toward the earlier tick, so the time never runs past the clamped end.
        mTime = TimeValue(std::floor(t));
    }

    // Re-anchoring at the new time and at the present lets playback continue from here at the same
    // rate.
    void SetTime(double t) {
        // Clamped into [0, mDuration].
        mTime = TimeValue(std::clamp(t, 0.0, double(mDuration)));
        mAnchorValue = mTime;
        mAnchorClock = Now();
        mNeedsDraw = true;
    }

    // Updating first banks the time already played at the old rate before the new rate takes
    // effect. Without it, the whole span since the last anchor would be counted at the new rate.
    void SetRate(double rate) {
        UpdateTime();
        mAnchorValue = mTime;
        mAnchorClock = Now();
        mRate = rate;
    }
};

// Registers with its movie on construction and leaves the movie's list on destruction or when the
// movie goes away.
class MovieControllerInstance final : public ComponentInstanceRecord {
public:
    MovieControllerInstance(MovieRecord *movie, long flags)
        : ComponentInstanceRecord({MakeFourCharCode("play"), 0, 0, 0, 0}, "Movie Controller", true), mMovie(movie),
          mFlags(flags) {
        mMovie->mControllers.push_back(this);
    }
    ~MovieControllerInstance() override { Detach(); }
    // Safe to call twice. With mMovie null afterwards, MCDoAction, MCGetControllerInfo and MCIdle
    // answer invalidMovie.
    void Detach() {
        if (mMovie == nullptr) return;
        auto &list = mMovie->mControllers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        mMovie = nullptr;
    }
    MovieRecord *mMovie;
    long mFlags;
};

// Each Detach removes the last controller from the list, so the loop ends once every controller
// has let go.
MovieRecord::~MovieRecord() {
    // Controllers of a disposed movie answer invalidMovie from then on.
    while (!mControllers.empty()) mControllers.back()->Detach();
    FreeScaler(&mScaler);
    // After this, the magic checks no longer accept this record.
    mMagic = 0;
}

namespace {

// A null handle, a null record or a wrong tag all set invalidMovie and return null. On success the
// caller sets its own status.
MovieRecord *MovieOf(Movie m) {
    MovieRecord *movie = m != nullptr ? *m : nullptr;
    if (movie == nullptr || movie->mMagic != kMovieMagic) {
        SetMoviesError(invalidMovie);
        return nullptr;
    }
    return movie;
}

// Gives the owning movie, not the media record, since every media fact lives in the movie's
// engine.
MovieRecord *MovieOfMedia(Media m) {
    MediaRecord *media = m != nullptr ? *m : nullptr;
    if (media == nullptr || media->mMagic != kMediaMagic) {
        SetMoviesError(invalidMedia);
        return nullptr;
    }
    return media->mMovie;
}

// The unique_ptr frees the record when Open fails, and ownership passes to the handle only on
// success.
OSErr OpenMovie(const std::string &path, bool active, Movie *out) {
    auto movie = std::make_unique<MovieRecord>();
    const OSErr err = movie->mEngine.Open(path);
    if (err != noErr) return err;
    const MovieEngine &engine = movie->mEngine;
    // Stream duration to movie time, rounded to nearest. With time base 1/25 and 250 ticks:
    // 250*600*1/25 = 6000.
    const int64_t duration = av_rescale_rnd(engine.mDuration, int64_t(kMovieTimeScale) * engine.mTimeBaseNum,
                                            engine.mTimeBaseDen, AV_ROUND_NEAR_INF);
    // The lower bound of 1 keeps a very short stream from having a zero duration.
    movie->mDuration = TimeValue(std::clamp<int64_t>(duration, 1, INT32_MAX));
    // Top and left are 0; the bottom is the height and the right is the width.
    movie->mBox = Rect{0, 0, short(engine.mHeight), short(engine.mWidth)};
    movie->mActive = active;
    // The movie draws into the world that was current when it was opened until SetMovieGWorld
    // changes it.
    GetGWorld(&movie->mWorld, nullptr);
    *out = movie.release()->AsMovie();
    return noErr;
}

// Media values are stream times multiplied by the time base's numerator, in a scale of
// its denominator.
int64_t MediaValue(const MovieEngine &engine, int64_t streamTime) { return streamTime * engine.mTimeBaseNum; }

// All three values are in stream time units. The decode duration is the sum of sample durations;
// the display duration is the span from the earliest presentation time to the latest end.
struct MediaFacts {
    int64_t count;
    int64_t decodeDuration;
    int64_t displayDuration;
};

// From the container when it tells both the count and the duration, else from the samples.
OSErr FactsOf(MovieEngine &engine, MediaFacts &facts) {
    const std::vector<MovieEngine::Sample> *samples = nullptr;
    // When the container states both the count and the duration, the same duration serves for
    // decoding and display.
    if (engine.mFrameCount > 0 && engine.mDuration > 0) {
        facts = {engine.mFrameCount, engine.mDuration, engine.mDuration};
        return noErr;
    }
    // Otherwise it reads the sample list, which the engine builds once by reading through the file
    // and keeps.
    const OSErr err = engine.Samples(samples);
    if (err != noErr) return err;
    facts = {int64_t(samples->size()), 0, 0};
    // No samples leaves all three values zero.
    if (samples->empty()) return noErr;
    int64_t first = INT64_MAX, end = INT64_MIN;
    // Example: presentation times 0, 2 and 1, each lasting 1, give a decode duration of 3 and a
    // display duration of 3 - 0 = 3.
    for (const auto &s : *samples) {
        facts.decodeDuration += s.duration;
        first = std::min(first, s.pts);
        end = std::max(end, s.pts + s.duration);
    }
    facts.displayDuration = end - first;
    return noErr;
}

}  // namespace

// Installs the FFmpeg log callback before any file is opened.
OSErr EnterMovies(void) {
    UseMediaLog();
    return SetMoviesError(noErr);
}

void ExitMovies(void) { SetMoviesError(noErr); }

// Reads the status set by this thread's last call.
OSErr GetMoviesError(void) { return tMoviesError; }

// *m is cleared first, so on failure the caller holds null. The only flag read is newMovieActive,
// and *id is always 0.
OSErr NewMovieFromDataRef(Movie *m, short flags, short *id, Handle dataRef, OSType dataRefType) {
    if (m == nullptr) return SetMoviesError(paramErr);
    *m = nullptr;
    if (id != nullptr) *id = 0;
    std::string path;
    OSErr err = PathFromDataReference(dataRef, dataRefType, path);
    if (err == noErr) err = OpenMovie(path, (flags & newMovieActive) != 0, m);
    return SetMoviesError(err);
}

// The output property list is ignored.
OSStatus NewMovieFromProperties(ItemCount inputPropertyCount, QTNewMoviePropertyElement *inputProperties,
                                ItemCount, QTNewMoviePropertyElement *, Movie *theMovie) {
    if (theMovie == nullptr || (inputPropertyCount > 0 && inputProperties == nullptr))
        return SetMoviesError(paramErr);
    *theMovie = nullptr;
    std::string path;
    int locations = 0;
    bool active = false;
    OSStatus result = noErr;
    // Every property gets its own status, and the loop goes on past a failure so that all of them
    // are filled. The call's result is the first failure.
    for (ItemCount i = 0; i < inputPropertyCount; ++i) {
        QTNewMoviePropertyElement &p = inputProperties[i];
        OSStatus status = noErr;
        if (p.propClass == kQTPropertyClass_DataLocation && p.propID == kQTDataLocationPropertyID_CFURL) {
            if (p.propValueSize != sizeof(CFURLRef) || p.propValueAddress == nullptr) {
                status = kQTPropertyBadValueSizeErr;
            } else {
                CFURLRef url = *static_cast<CFURLRef *>(p.propValueAddress);
                Handle ref = nullptr;
                OSType type = 0;
                status = QTNewDataReferenceFromCFURL(url, 0, &ref, &type);
                if (status == noErr) status = PathFromDataReference(ref, type, path);
                // The temporary data reference is disposed whether or not a path came from it.
                DisposeHandle(ref);
                ++locations;
            }
        } else if (p.propClass == kQTPropertyClass_DataLocation && p.propID == kQTDataLocationPropertyID_DataReference) {
            if (p.propValueSize != sizeof(DataReferenceRecord) || p.propValueAddress == nullptr) {
                status = kQTPropertyBadValueSizeErr;
            } else {
                const auto *record = static_cast<const DataReferenceRecord *>(p.propValueAddress);
                status = PathFromDataReference(record->dataRef, record->dataRefType, path);
                ++locations;
            }
        } else if (p.propClass == kQTPropertyClass_NewMovieProperty && p.propID == kQTNewMoviePropertyID_Active) {
            if (p.propValueSize != sizeof(Boolean) || p.propValueAddress == nullptr) status = kQTPropertyBadValueSizeErr;
            else active = *static_cast<const Boolean *>(p.propValueAddress) != 0;
        } else {
            // Any property outside the three handled here fails the whole call.
            status = kQTPropertyNotSupportedErr;
        }
        p.propStatus = status;
        if (status != noErr && result == noErr) result = status;
    }
    // Exactly one location is needed: none, or two (such as a URL and a data reference), is a
    // parameter error.
    if (result == noErr && locations != 1) result = paramErr;
    if (result == noErr) result = OpenMovie(path, active, theMovie);
    return SetMoviesError(OSErr(result));
}

// A null handle counts as success. Any other handle that fails the check leaves invalidMovie set.
void DisposeMovie(Movie theMovie) {
    if (theMovie == nullptr) {
        SetMoviesError(noErr);
        return;
    }
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return;
    // The destructor detaches the controllers and frees the scaler.
    delete movie;
    SetMoviesError(noErr);
}

// An inactive movie is skipped by MoviesTask.
void SetMovieActive(Movie theMovie, Boolean active) {
    if (MovieRecord *movie = MovieOf(theMovie)) {
        movie->mActive = active != 0;
        movie->mNeedsDraw = true;
        SetMoviesError(noErr);
    }
}

Boolean GetMovieActive(Movie theMovie) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return false;
    SetMoviesError(noErr);
    return movie->mActive;
}

// An invalid movie zeroes the rectangle and leaves invalidMovie. A valid movie with a null
// rectangle sets paramErr.
void GetMovieBox(Movie theMovie, Rect *boxRect) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr || boxRect == nullptr) {
        if (boxRect != nullptr) *boxRect = Rect{0, 0, 0, 0};
        if (movie != nullptr) SetMoviesError(paramErr);
        return;
    }
    *boxRect = movie->mBox;
    SetMoviesError(noErr);
}

void SetMovieBox(Movie theMovie, const Rect *boxRect) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return;
    if (boxRect == nullptr) {
        SetMoviesError(paramErr);
        return;
    }
    movie->mBox = *boxRect;
    movie->mNeedsDraw = true;
    SetMoviesError(noErr);
}

// A null port means the current GWorld. The device argument is ignored.
void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return;
    if (port == nullptr) GetGWorld(&port, nullptr);
    movie->mWorld = port;
    movie->mNeedsDraw = true;
    SetMoviesError(noErr);
}

// The outputs are written even for an invalid movie (as null), so the caller never reads
// uninitialised values.
void GetMovieGWorld(Movie theMovie, CGrafPtr *port, GDHandle *gdh) {
    MovieRecord *movie = MovieOf(theMovie);
    if (port != nullptr) *port = movie != nullptr ? movie->mWorld : nullptr;
    if (gdh != nullptr) *gdh = nullptr;
    if (movie != nullptr) SetMoviesError(noErr);
}

// Only marks the movie; the drawing happens at its next MoviesTask.
OSErr UpdateMovie(Movie theMovie) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return invalidMovie;
    movie->mNeedsDraw = true;
    return SetMoviesError(noErr);
}

// MoviesTask calls the procedure after a draw, or after every task when movieDrawingCallAlways is
// set.
void SetMovieDrawingCompleteProc(Movie theMovie, long flags, MovieDrawingCompleteUPP proc, long refCon) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return;
    movie->mDrawingComplete = proc;
    movie->mDrawingCompleteFlags = flags;
    movie->mDrawingCompleteRefCon = refCon;
    SetMoviesError(noErr);
}

TimeScale GetMovieTimeScale(Movie theMovie) {
    if (MovieOf(theMovie) == nullptr) return 0;
    SetMoviesError(noErr);
    return kMovieTimeScale;
}

TimeValue GetMovieDuration(Movie theMovie) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return 0;
    SetMoviesError(noErr);
    return movie->mDuration;
}

// Brings the time up to the clock before reporting it.
TimeValue GetMovieTime(Movie theMovie, TimeRecord *currentTime) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return 0;
    movie->UpdateTime();
    if (currentTime != nullptr) *currentTime = TimeRecord{movie->mTime, kMovieTimeScale, nullptr};
    SetMoviesError(noErr);
    return movie->mTime;
}

void SetMovieTimeValue(Movie theMovie, TimeValue newtime) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return;
    // Updating first lets a movie whose clock has already passed the end stop there. SetTime then
    // leaves it stopped at the new time instead of playing on.
    movie->UpdateTime();
    movie->SetTime(newtime);
    SetMoviesError(noErr);
}

void GoToBeginningOfMovie(Movie theMovie) { SetMovieTimeValue(theMovie, 0); }

// Decodes the frame for the clamped time ahead of play, so the first draw finds it ready. The rate
// argument is ignored.
OSErr PrerollMovie(Movie theMovie, TimeValue time, Fixed) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return invalidMovie;
    const AVFrame *frame = nullptr;
    int64_t pts = 0;
    return SetMoviesError(
        movie->mEngine.FrameAt(movie->StreamTime(std::clamp<TimeValue>(time, 0, movie->mDuration)), frame, pts));
}

// Fix2X turns the 16.16 fixed value into a double, so fixed1 becomes 1.0.
void SetMovieRate(Movie theMovie, Fixed rate) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return;
    movie->SetRate(Fix2X(rate));
    SetMoviesError(noErr);
}

// Updating first makes a movie that has played to its end report a rate of 0.
Fixed GetMovieRate(Movie theMovie) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return 0;
    movie->UpdateTime();
    SetMoviesError(noErr);
    return X2Fix(movie->mRate);
}

void StartMovie(Movie theMovie) { SetMovieRate(theMovie, fixed1); }

void StopMovie(Movie theMovie) { SetMovieRate(theMovie, 0); }

// An invalid movie counts as done and a looping one never does. Backward play is done at time 0,
// forward play at the duration.
Boolean IsMovieDone(Movie theMovie) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return true;
    movie->UpdateTime();
    SetMoviesError(noErr);
    if (movie->mLooping) return false;
    return movie->mRate < 0 ? movie->mTime <= 0 : movie->mTime >= movie->mDuration;
}

// Only hintsLoop is honoured. Re-anchoring at the shown time keeps the time from jumping: with
// anchor 0, 9000 ticks elapsed and a duration of 6000, looping shows 3000. Without a new anchor,
// ending the loop would compute 9000 and stop at 6000.
void SetMoviePlayHints(Movie theMovie, long flags, long flagsMask) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return;
    if ((flagsMask & hintsLoop) != 0) {
        movie->UpdateTime();
        movie->mAnchorValue = movie->mTime;
        movie->mAnchorClock = Now();
        movie->mLooping = (flags & hintsLoop) != 0;
    }
    SetMoviesError(noErr);
}

void MoviesTask(Movie theMovie, long) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return;
    // Within a drawing-complete procedure on this thread, or for an inactive movie, the task
    // succeeds without drawing or calling the procedure.
    if (tDrawingCompleteDepth > 0 || !movie->mActive) {
        SetMoviesError(noErr);
        return;
    }
    movie->UpdateTime();
    bool drew = false;
    // With no world or an empty box nothing is drawn, though movieDrawingCallAlways still calls
    // the procedure.
    if (movie->mWorld != nullptr && !EmptyRect(&movie->mBox)) {
        if (!IsLiveWorld(movie->mWorld)) {
            SetMoviesError(paramErr);  // the world was disposed under the movie
            return;
        }
        const AVFrame *frame = nullptr;
        int64_t pts = 0;
        OSErr err = movie->mEngine.FrameAt(movie->StreamTime(movie->mTime), frame, pts);
        // Drawing happens only when the frame changed or a redraw was asked for, so repeated tasks
        // on one frame do no work.
        if (err == noErr && (movie->mNeedsDraw || pts != movie->mDrawnPts)) {
            // Passes the frame's planes, strides and format, plus whether it is full range (JPEG)
            // and whether its colour space is BT.709.
            const PictureSource source{frame->data, frame->linesize, frame->format, frame->width, frame->height,
                                       frame->color_range == AVCOL_RANGE_JPEG, frame->colorspace == AVCOL_SPC_BT709};
            err = DrawPictureIntoWorld(&movie->mScaler, source, movie->mWorld, movie->mBox);
            if (err == noErr) {
                // Recorded only on success, so a failed draw is tried again at the next task.
                movie->mDrawnPts = pts;
                movie->mNeedsDraw = false;
                drew = true;
            }
        }
        // A decoding or drawing failure returns before the procedure, which is then not called.
        if (err != noErr) {
            SetMoviesError(err);
            return;
        }
    }
    SetMoviesError(noErr);
    // The procedure and its refCon are copied to locals first because the procedure may dispose of
    // the movie.
    if (movie->mDrawingComplete != nullptr && (drew || (movie->mDrawingCompleteFlags & movieDrawingCallAlways) != 0)) {
        // Nothing touches the movie after the procedure: it may dispose of it.
        MovieDrawingCompleteUPP proc = movie->mDrawingComplete;
        const long refCon = movie->mDrawingCompleteRefCon;
        // Raised around the call so that MoviesTask on this thread does nothing until the
        // procedure returns.
        ++tDrawingCompleteDepth;
        proc(theMovie, refCon);
        --tDrawingCompleteDepth;
    }
}

// A movie always has exactly one track.
long GetMovieTrackCount(Movie theMovie) {
    if (MovieOf(theMovie) == nullptr) return 0;
    SetMoviesError(noErr);
    return 1;
}

// Only index 1 matches, as the video media type or, in characteristic mode, as visual media or
// video frame rate. Anything else is badTrackIndex.
Track GetMovieIndTrackType(Movie theMovie, long index, OSType trackType, long flags) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return nullptr;
    bool matches;
    if ((flags & movieTrackCharacteristic) != 0)
        matches = trackType == VisualMediaCharacteristic || trackType == kCharacteristicHasVideoFrameRate;
    else
        matches = trackType == VideoMediaType;
    if (!matches || index != 1) {
        SetMoviesError(badTrackIndex);
        return nullptr;
    }
    SetMoviesError(noErr);
    return &movie->mTrack.mSelf;
}

// Checks the track's tag itself, then hands out the media embedded in the same movie.
Media GetTrackMedia(Track theTrack) {
    TrackRecord *track = theTrack != nullptr ? *theTrack : nullptr;
    if (track == nullptr || track->mMagic != kTrackMagic) {
        SetMoviesError(invalidTrack);
        return nullptr;
    }
    SetMoviesError(noErr);
    return &track->mMovie->mMedia.mSelf;
}

// The handler lives as long as its movie.
MediaHandler GetMediaHandler(Media theMedia) {
    MovieRecord *movie = MovieOfMedia(theMedia);
    if (movie == nullptr) return nullptr;
    SetMoviesError(noErr);
    return movie->mHandler.get();
}

ComponentResult MediaHasCharacteristic(MediaHandler mh, OSType characteristic, Boolean *hasIt) {
    // LiveComponent and the cast together reject handles that are not live video media handlers.
    if (dynamic_cast<VideoMediaHandler *>(LiveComponent(mh)) == nullptr) return badComponentInstance;
    if (hasIt == nullptr) return paramErr;
    *hasIt = characteristic == VisualMediaCharacteristic || characteristic == kCharacteristicHasVideoFrameRate;
    return noErr;
}

// Frame rate is the only selector supported. The buffer must hold a Fixed, and *ioDataSize is set
// to its size. A movie without a known rate answers paramErr.
ComponentResult MediaGetPublicInfo(MediaHandler mh, OSType infoSelector, void *infoDataPtr, Size *ioDataSize) {
    auto *handler = dynamic_cast<VideoMediaHandler *>(LiveComponent(mh));
    if (handler == nullptr) return badComponentInstance;
    if (infoSelector != kMediaPublicInfoFrameRate) return badComponentSelector;
    if (infoDataPtr == nullptr || ioDataSize == nullptr || *ioDataSize < Size(sizeof(Fixed))) return paramErr;
    if (handler->mMovie->mEngine.mFrameRate <= 0.0) return paramErr;
    const Fixed rate = X2Fix(handler->mMovie->mEngine.mFrameRate);
    *static_cast<Fixed *>(infoDataPtr) = rate;
    *ioDataSize = sizeof(Fixed);
    return noErr;
}

// The media time scale is the time base's denominator. Since MediaValue multiplies by the
// numerator, media values count 1/den seconds. With time base 1001/30000, one stream tick is 1001
// at scale 30000.
TimeScale GetMediaTimeScale(Media theMedia) {
    MovieRecord *movie = MovieOfMedia(theMedia);
    if (movie == nullptr) return 0;
    SetMoviesError(noErr);
    return movie->mEngine.mTimeBaseDen;
}

// On failure, 0 is returned and the status explains why.
long GetMediaSampleCount(Media theMedia) {
    MovieRecord *movie = MovieOfMedia(theMedia);
    if (movie == nullptr) return 0;
    MediaFacts facts{};
    const OSErr err = FactsOf(movie->mEngine, facts);
    SetMoviesError(err);
    return err == noErr ? long(facts.count) : 0;
}

TimeValue GetMediaDuration(Media theMedia) {
    MovieRecord *movie = MovieOfMedia(theMedia);
    if (movie == nullptr) return 0;
    MediaFacts facts{};
    const OSErr err = FactsOf(movie->mEngine, facts);
    SetMoviesError(err);
    if (err != noErr) return 0;
    // Capped at INT32_MAX for the 32-bit result; GetMediaDisplayDuration returns 64 bits uncapped.
    return TimeValue(std::min<int64_t>(MediaValue(movie->mEngine, facts.decodeDuration), INT32_MAX));
}

TimeValue64 GetMediaDisplayDuration(Media theMedia) {
    MovieRecord *movie = MovieOfMedia(theMedia);
    if (movie == nullptr) return 0;
    MediaFacts facts{};
    const OSErr err = FactsOf(movie->mEngine, facts);
    SetMoviesError(err);
    return err == noErr ? MediaValue(movie->mEngine, facts.displayDuration) : 0;
}

void SampleNumToMediaDecodeTime(Media theMedia, SInt64 logicalSampleNum, TimeValue64 *sampleDecodeTime,
                                TimeValue64 *sampleDecodeDuration) {
    // The outputs are zeroed first, so every failure leaves zeros.
    if (sampleDecodeTime != nullptr) *sampleDecodeTime = 0;
    if (sampleDecodeDuration != nullptr) *sampleDecodeDuration = 0;
    MovieRecord *movie = MovieOfMedia(theMedia);
    if (movie == nullptr) return;
    const std::vector<MovieEngine::Sample> *samples = nullptr;
    const OSErr err = movie->mEngine.Samples(samples);
    if (err != noErr) {
        SetMoviesError(err);
        return;
    }
    // Sample numbers are 1-based: 1 is the first sample and size() is the last.
    if (logicalSampleNum < 1 || logicalSampleNum > SInt64(samples->size())) {
        SetMoviesError(invalidSampleNum);
        return;
    }
    const MovieEngine::Sample &sample = (*samples)[size_t(logicalSampleNum - 1)];
    // Decode times count from the first sample's.
    if (sampleDecodeTime != nullptr)
        *sampleDecodeTime = MediaValue(movie->mEngine, sample.dts - samples->front().dts);
    // The duration is the gap to the next sample's decode time, or the last sample's own duration,
    // as the engine computed it.
    if (sampleDecodeDuration != nullptr) *sampleDecodeDuration = MediaValue(movie->mEngine, sample.duration);
    SetMoviesError(noErr);
}

// --- Movie controllers ---

namespace {

// Null for a dead handle or for a component of another kind.
MovieControllerInstance *ControllerOf(MovieController mc) {
    return dynamic_cast<MovieControllerInstance *>(LiveComponent(mc));
}

}  // namespace

// mcScaleMovieToFit takes the given rectangle as the box. mcTopLeftMovie keeps the size and moves
// the corner: box {0,0,240,320} with left 10 and top 20 shifts by (10, 20).
MovieController NewMovieController(Movie theMovie, const Rect *movieRect, long someFlags) {
    MovieRecord *movie = MovieOf(theMovie);
    if (movie == nullptr) return nullptr;
    if (movieRect != nullptr) {
        if ((someFlags & mcScaleMovieToFit) != 0) {
            movie->mBox = *movieRect;
        } else if ((someFlags & mcTopLeftMovie) != 0) {
            OffsetRect(&movie->mBox, short(movieRect->left - movie->mBox.left), short(movieRect->top - movie->mBox.top));
        }
        movie->mNeedsDraw = true;
    }
    SetMoviesError(noErr);
    // The controller registers itself with the movie. It is freed through CloseComponent in
    // DisposeMovieController.
    return new MovieControllerInstance(movie, someFlags);
}

void DisposeMovieController(MovieController mc) {
    // Only live movie controllers are closed; other handles are ignored.
    if (ControllerOf(mc) != nullptr) CloseComponent(mc);
}

ComponentResult MCDoAction(MovieController mc, short action, void *params) {
    MovieControllerInstance *controller = ControllerOf(mc);
    if (controller == nullptr) return badComponentInstance;
    if (controller->mMovie == nullptr) return invalidMovie;
    Movie movie = controller->mMovie->AsMovie();
    switch (action) {
    case mcActionPrerollAndPlay: {
        // For these actions params carries the Fixed rate as its value, not a pointer to it.
        const Fixed rate = Fixed(reinterpret_cast<intptr_t>(params));
        // Prerolls at the current time only when starting play. A zero rate simply stops.
        const OSErr err = rate != 0 ? PrerollMovie(movie, GetMovieTime(movie, nullptr), rate) : OSErr(noErr);
        if (err != noErr) return err;
        SetMovieRate(movie, rate);
        return GetMoviesError();
    }
    case mcActionPlay:
        SetMovieRate(movie, Fixed(reinterpret_cast<intptr_t>(params)));
        return GetMoviesError();
    case mcActionSetLooping:
        // Any non-null params turns looping on, and null turns it off.
        SetMoviePlayHints(movie, params != nullptr ? long(hintsLoop) : 0L, hintsLoop);
        return GetMoviesError();
    case mcActionGetLooping:
        if (params == nullptr) return paramErr;
        *static_cast<Boolean *>(params) = controller->mMovie->mLooping;
        return noErr;
    default: return badComponentSelector;
    }
}

ComponentResult MCGetControllerInfo(MovieController mc, long *someFlags) {
    MovieControllerInstance *controller = ControllerOf(mc);
    if (controller == nullptr) return badComponentInstance;
    if (someFlags == nullptr) return paramErr;
    if (controller->mMovie == nullptr) return invalidMovie;
    MovieRecord *movie = controller->mMovie;
    // Updating first makes a movie that has reached its end report as not playing.
    movie->UpdateTime();
    *someFlags = (movie->mRate != 0.0 ? long(mcInfoIsPlaying) : 0L) | (movie->mLooping ? long(mcInfoIsLooping) : 0L);
    return noErr;
}

ComponentResult MCIdle(MovieController mc) {
    MovieControllerInstance *controller = ControllerOf(mc);
    if (controller == nullptr) return badComponentInstance;
    if (controller->mMovie == nullptr) return invalidMovie;
    // Idling is one MoviesTask, and its status is the result.
    MoviesTask(controller->mMovie->AsMovie(), 0);
    return GetMoviesError();
}
