// Offscreen movies: opening into worlds, frame rate, playing and looping, time scrubbing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <Carbon/CarbonEvents.h>
#include <CoreFoundation/CFURL.h>
#include <CoreQ/QCVOffscreenMovie.h>
#include <CoreQ/QGWorld.h>
#include <CoreQ/QMovieTimeScrub.h>

#include "support/media/TestMedia.h"
#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"
#include "support/TestFolders.h"

using CoreQ::QPoint;

namespace {

using namespace lumora::test;

// Four frames at 10 frames per second: 0.4 seconds.
const std::vector<Colour> kFrames = {kRed, kGreen, kBlue, kWhite};
// Four frames at 10 per second make the 0.4 s duration the scrub tests expect.
constexpr int kFPS = 10;
// Allowed per-component difference for the colours read back from the decoded frames.
constexpr int kTolerance = 12;  // MPEG-4 is lossy

// Counts the frames drawn and notes the colour at the centre of each.
class ProbeMovie : public QCVOffscreenMovie {
public:
    using QCVOffscreenMovie::mFrameRate;

    // When null, each draw records {-1, -1, -1} instead of reading pixels, so drawn still counts
    // draws.
    GWorldPtr probeWorld = nullptr;
    // One entry per drawing callback, in order. Tests use its size to count draws and its front
    // and back for the first and last frames.
    std::vector<Colour> drawn;
    // Counts OnMovieOpened calls; the tests expect 0 after a failed open or an open by properties.
    int opened = 0;
    // When set, the drawing hook closes the movie from inside the callback.
    bool closeWhenDrawn = false;

    // Counts the call, then forwards it, so the base's work after opening still runs.
    void OnMovieOpened() override {
        ++opened;
        QCVOffscreenMovie::OnMovieOpened();
    }
    OSErr OnMovieDrawingComplete() override {
        // Samples the centre of the probe world, which the tests point at the world the movie
        // draws into.
        if (probeWorld != nullptr) drawn.push_back(PixelAt(probeWorld, kMovieWidth / 2, kMovieHeight / 2));
        else drawn.push_back(Colour{-1, -1, -1});
        if (closeWhenDrawn) Close();
        return noErr;
    }
};

class QCVOffscreenMovieTest : public corex_test::DebugLogFileTest {
protected:
    // Each test gets a freshly written four-frame MPEG-4 movie in its own folder, plus a 32-bit
    // world the movie's size.
    void SetUp() override {
        DebugLogFileTest::SetUp();
        mPath = mFolder.file("colours.mov");
        ASSERT_TRUE(WriteMovie(mPath, "mpeg4", kFPS, kFrames));
        mURL = URLOf(mPath);
        ASSERT_NE(mURL, nullptr);
        ASSERT_TRUE(mWorld.Construct(QPoint(kMovieWidth, kMovieHeight), k32ARGBPixelFormat));
        // Fills the world with 0x11 so pixels the movie never draws can be told apart, as the
        // centring test checks.
        QPixMap_FillPixelARGB32(mWorld.GetPixMap(), 0x11);
    }
    void TearDown() override {
        // The URL comes from a Create call, so it is released here. It is checked for null because
        // an assertion may end SetUp before the URL is made.
        if (mURL != nullptr) CFRelease(mURL);
        DebugLogFileTest::TearDown();
    }

    // The caller owns the URL this returns and must release it; false marks the path as not a
    // directory.
    static CFURLRef URLOf(const std::string &path) {
        return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                       CFIndex(path.size()), false);
    }

    // Fixes the tolerance at kTolerance for all colour comparisons in these tests.
    static bool Near(const Colour &a, const Colour &b) { return lumora::test::Near(a, b, kTolerance); }

    // Serves the Carbon event loop until `done` or the time is up.
    template <class Done>
    static bool RunUntil(Done done, double seconds = 3.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            RunCurrentEventLoop(0.01);
        }
        return true;
    }

    // Folder for the movie files written by each test.
    lumora::test::ScopedFolder mFolder{"movies"};
    std::string mPath;
    CFURLRef mURL = nullptr;
    QGWorld mWorld;
};

TEST_F(QCVOffscreenMovieTest, OpensAndReportsItsFrameRateAndDuration) {
    ProbeMovie movie;
    ASSERT_TRUE(movie.OpenURLForGWorld(mURL, mWorld, nullptr));
    EXPECT_TRUE(movie.IsMovieOpen());
    EXPECT_EQ(movie.opened, 1);  // the frame-rate query ran after the open
    EXPECT_NEAR(movie.GetFrameRate(), 10.0, 1e-9);
    double rate = 0.0;
    // The static rate is read straight from the movie into rate, apart from the object's own
    // cached value.
    EXPECT_TRUE(MovieGetStaticFrameRate(movie.GetMovie(), rate));
    EXPECT_NEAR(rate, 10.0, 1e-9);

    QMovieTimeScrub scrub;
    ASSERT_TRUE(scrub.SetMovie(movie.GetMovie()));
    EXPECT_EQ(scrub.GetTimeScale(), GetMovieTimeScale(movie.GetMovie()));
    // Four frames at 10 frames per second is 0.4 s.
    EXPECT_NEAR(scrub.GetDuration(), 0.4, 1e-9);
    EXPECT_FALSE(movie.IsLooping());
    EXPECT_EQ(LogText(), "");

    // Close also drops the Movie, so GetMovie returns null afterwards.
    EXPECT_TRUE(movie.Close());
    EXPECT_FALSE(movie.IsMovieOpen());
    EXPECT_EQ(movie.GetMovie(), nullptr);
}

// One-frame WebM movies: the Matroska clock ticks in milliseconds, and a frame whose length
// the file does not state must not make a rate of 1000 frames per second.
TEST_F(QCVOffscreenMovieTest, AOneFrameWebMHasABelievableRate) {
    const struct {
        const char *file;
        bool durations;
        // For example, a case with rate 0 accepts 1 to 120 frames per second.
        double rate;      // 0: any believable one
        double duration;  // seconds; 0: one frame at that rate
    } cases[] = {{"one.webm", true, 10.0, 0.1}, {"one-bare.webm", false, 0.0, 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = mFolder.file(c.file);
        ASSERT_TRUE(WriteMovie(path, "libvpx", kFPS, {kGreen}, {1, c.durations}));
        CFURLRef url = URLOf(path);
        ProbeMovie movie;
        // Probing the same world the movie draws into lets drawn record the frame shown.
        movie.probeWorld = mWorld.mGWorld;
        const bool opened = movie.OpenURLForGWorld(url, mWorld, nullptr);
        // Released before the assertion so a failed open does not leak the URL.
        CFRelease(url);
        ASSERT_TRUE(opened);
        const double rate = movie.GetFrameRate();
        if (c.rate > 0) {
            EXPECT_NEAR(rate, c.rate, 1e-9);
        } else {
            EXPECT_GE(rate, 1.0);
            EXPECT_LE(rate, 120.0);
        }
        QMovieTimeScrub scrub;
        ASSERT_TRUE(scrub.SetMovie(movie.GetMovie()));
        // With no stated duration, expect one frame at the reported rate; at 25 fps that is 0.04
        // s. The tolerance is 1/600 s.
        EXPECT_NEAR(scrub.GetDuration(), c.duration > 0 ? c.duration : 1.0 / rate, 1.0 / 600);
        // Setting the time draws a frame, so drawn is not empty afterwards.
        ASSERT_TRUE(scrub.SetCurrentTime(0.0));
        ASSERT_FALSE(movie.drawn.empty());
        EXPECT_TRUE(Near(movie.drawn.back(), kGreen)) << Text(movie.drawn.back());
        EXPECT_TRUE(movie.Close());
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(QCVOffscreenMovieTest, ScrubbingDrawsTheFrameOfThatTimeAtOnce) {
    ProbeMovie movie;
    movie.probeWorld = mWorld.mGWorld;
    ASSERT_TRUE(movie.OpenURLForGWorld(mURL, mWorld, nullptr));
    QMovieTimeScrub scrub;
    ASSERT_TRUE(scrub.SetMovie(movie.GetMovie()));
    const struct {
        double seconds;
        Colour colour;
    } cases[] = {{0.15, kGreen}, {0.25, kBlue}, {0.39, kWhite}, {0.0, kRed}, {0.05, kRed}, {0.31, kWhite}};
    for (const auto &c : cases) {
        const size_t before = movie.drawn.size();
        ASSERT_TRUE(scrub.SetCurrentTime(c.seconds)) << c.seconds;
        EXPECT_NEAR(scrub.GetCurrentTime(), c.seconds, 1.0 / 600) << c.seconds;
        ASSERT_EQ(movie.drawn.size(), before + 1) << c.seconds;  // drawn without waiting for the timer
        EXPECT_TRUE(Near(movie.drawn.back(), c.colour)) << c.seconds << ": " << Text(movie.drawn.back());
        // A corner pixel is checked as well as the centre, so the whole frame has changed, not
        // just the probed point.
        EXPECT_TRUE(Near(PixelAt(mWorld.mGWorld, 2, 2), c.colour)) << c.seconds;
    }
    // The normal value is a fraction of the duration: 0.625 * 0.4 s = 0.25 s, which is frame 2,
    // blue.
    ASSERT_TRUE(scrub.SetNormalTimeValue(0.625));  // 0.25 seconds
    EXPECT_NEAR(scrub.GetNormalTimeValue(), 0.625, 1.0 / 600);
    EXPECT_TRUE(Near(PixelAt(mWorld.mGWorld, 10, 10), kBlue));
    EXPECT_EQ(LogText(), "");
}

TEST_F(QCVOffscreenMovieTest, PlaysToTheEndOrLoops) {
    ProbeMovie movie;
    movie.probeWorld = mWorld.mGWorld;
    ASSERT_TRUE(movie.OpenURLForGWorld(mURL, mWorld, nullptr));
    // Kept to query QuickTime directly about rate, time and whether playback is done.
    Movie m = movie.GetMovie();

    // Without looping it stops on the last frame.
    ASSERT_TRUE(movie.Play(false));
    // Allows up to 3 s for the 0.4 s movie to finish.
    ASSERT_TRUE(RunUntil([&] { return IsMovieDone(m); }));
    EXPECT_EQ(GetMovieRate(m), 0);
    // A further 30 ms of event loop lets a last pending draw land before front and back are read.
    RunCurrentEventLoop(0.03);
    ASSERT_FALSE(movie.drawn.empty());
    EXPECT_TRUE(Near(movie.drawn.front(), kRed)) << Text(movie.drawn.front());
    EXPECT_TRUE(Near(movie.drawn.back(), kWhite)) << Text(movie.drawn.back());

    // Playing a finished movie starts it from the beginning.
    ASSERT_TRUE(movie.Play(false));
    // Restarting puts the time back in the first half of the duration.
    EXPECT_LT(GetMovieTime(m, nullptr), GetMovieDuration(m) / 2);
    EXPECT_NE(GetMovieRate(m), 0);
    movie.Stop();
    EXPECT_EQ(GetMovieRate(m), 0);

    // Looping: it runs on past the end, drawing the first frame again after the last.
    movie.drawn.clear();
    ASSERT_TRUE(movie.Play(true));
    EXPECT_TRUE(movie.IsLooping());
    // True once a white draw is followed straight away by a red one, meaning playback passed from
    // the last frame back to the first.
    const auto wrapped = [&] {
        for (size_t i = 1; i < movie.drawn.size(); ++i)
            if (Near(movie.drawn[i - 1], kWhite) && Near(movie.drawn[i], kRed)) return true;
        return false;
    };
    ASSERT_TRUE(RunUntil(wrapped));
    EXPECT_FALSE(IsMovieDone(m));
    EXPECT_NE(GetMovieRate(m), 0);
    movie.SetLooping(false);
    EXPECT_FALSE(movie.IsLooping());
    EXPECT_EQ(LogText(), "");
}

// A 4:3 movie in a 64-pixel-wide world is 64 * 3 / 4 = 48 rows tall, which leaves 16 spare rows
// split 8 above and 8 below.
TEST_F(QCVOffscreenMovieTest, ABetterWorldFitsTheMovieCentredInAWorldOfAnotherShape) {
    // A 4:3 movie in a square world: it draws into the 64 x 48 band from row 8 to row 55.
    QGWorld square;
    ASSERT_TRUE(square.Construct(QPoint(64, 64), k32ARGBPixelFormat));
    QPixMap_FillPixelARGB32(square.GetPixMap(), 0x11);
    QGWorld better;
    ProbeMovie movie;
    ASSERT_TRUE(movie.OpenURLForGWorld(mURL, square, &better));
    ASSERT_TRUE(better.IsConstructed());
    const Rect bounds = better.GetBounds();
    EXPECT_EQ(bounds.bottom - bounds.top, 48);
    EXPECT_EQ(bounds.right - bounds.left, 64);
    PixMapHandle whole = square.GetPixMap();
    // The better world shares the square world's pixels, starting 8 rows down.
    EXPECT_EQ(GetPixBaseAddr(better.GetPixMap()), GetPixBaseAddr(whole) + 8 * GetPixRowBytes(whole));

    QMovieTimeScrub scrub;
    ASSERT_TRUE(scrub.SetMovie(movie.GetMovie()));
    ASSERT_TRUE(scrub.SetCurrentTime(0.25));
    // Rows 8, 31 and 55 are the first, a middle and the last row of the band, and all show blue at
    // 0.25 s.
    for (int v : {8, 31, 55}) EXPECT_TRUE(Near(PixelAt(square.mGWorld, 32, v), kBlue)) << v;
    int alpha = 0;
    // Rows outside the band keep the 0x11 fill exactly, alpha included, with zero tolerance.
    for (int v : {0, 7, 56, 63}) {
        EXPECT_TRUE(lumora::test::Near(PixelAt(square.mGWorld, 32, v, &alpha), Colour{0x11, 0x11, 0x11}, 0)) << v;
        EXPECT_EQ(alpha, 0x11) << v;
    }
}

// Worked cases: 640 x 480 at 16:9 is 640 / (16 / 9) = 360 rows, with (480 - 360) / 2 = 60 rows
// above. At 1:1 it is 480 columns, with (640 - 480) / 2 = 80 columns on the left. The portrait 480
// x 640 world at 16:9 is 270 rows, with 185 above.
TEST_F(QCVOffscreenMovieTest, AliasesWithAnAspectRatio) {
    // (top, left, bottom, right) of the part of the source world the alias covers.
    const struct Case {
        int width, height;
        float ratio;
        Rect expected;
    } cases[] = {
        {640, 480, 16.0f / 9.0f, {60, 0, 420, 640}},   // wider movie: full width, centred vertically
        {640, 480, 4.0f / 3.0f, {0, 0, 480, 640}},     // same ratio: the whole world
        {640, 480, 1.3349f, {0, 0, 480, 640}},         // equal to two decimals
        {640, 480, 1.0f, {0, 80, 480, 560}},           // narrower movie: full height
        {480, 640, 16.0f / 9.0f, {185, 0, 455, 480}},  // portrait world
        {641, 480, 4.0f / 3.0f, {0, 0, 480, 641}},     // 1.335: equal at two decimals
    };
    for (const Case &c : cases) {
        QGWorld source, alias;
        ASSERT_TRUE(source.Construct(QPoint(c.width, c.height), k32ARGBPixelFormat));
        ASSERT_TRUE(QCVOffscreenMovie::ConstructAliasWithAspectRatio(alias, source, c.ratio)) << c.ratio;
        PixMapHandle pm = source.GetPixMap();
        // 32-bit pixels, so the alias starts top rows and left * 4 bytes into the source.
        EXPECT_EQ(GetPixBaseAddr(alias.GetPixMap()),
                  GetPixBaseAddr(pm) + c.expected.top * GetPixRowBytes(pm) + c.expected.left * 4)
            << c.width << " x " << c.height << " at " << c.ratio;
        // v is the height, h the width.
        const CoreQ::Dimensions size = alias.Dimensions();
        EXPECT_EQ(size.v, c.expected.bottom - c.expected.top) << c.ratio;
        EXPECT_EQ(size.h, c.expected.right - c.expected.left) << c.ratio;
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(QCVOffscreenMovieTest, AliasesThatCannotBeMadeAreReported) {
    QGWorld source, alias;
    ASSERT_TRUE(source.Construct(QPoint(640, 480), k32ARGBPixelFormat));
    // A zero, negative, NaN or infinite ratio is refused, and the alias stays unbuilt.
    for (float ratio : {0.0f, -1.0f, NAN, INFINITY})
        EXPECT_FALSE(QCVOffscreenMovie::ConstructAliasWithAspectRatio(alias, source, ratio)) << ratio;
    EXPECT_FALSE(alias.IsConstructed());

    // Only 32-bit worlds can be aliased in part.
    QGWorld frame;
    ASSERT_TRUE(frame.Construct(QPoint(640, 360), k2vuyPixelFormat));
    // Cleared so the search below sees only this call's log.
    ClearLog();
    EXPECT_FALSE(QCVOffscreenMovie::ConstructAliasWithAspectRatio(alias, frame, 4.0f / 3.0f));
    EXPECT_NE(LogText().find(" code : fOk =ConstructAliasOverRect(sourceWorld, rect)"), std::string::npos)
        << LogText();

    // Such a world still gets the (4:3) movie, drawn at its own size.
    ProbeMovie movie;
    QGWorld better;
    ASSERT_TRUE(movie.OpenURLForGWorld(mURL, frame, &better));
    // No better world is made; the movie's graphics world is the 2vuy world itself.
    EXPECT_FALSE(better.IsConstructed());
    GWorldPtr port = nullptr;
    GetMovieGWorld(movie.GetMovie(), &port, nullptr);
    EXPECT_EQ(port, frame.mGWorld);
}

TEST_F(QCVOffscreenMovieTest, OpeningFailuresAreReported) {
    ProbeMovie movie;
    // Each refused open logs the text of the condition that failed, which the searches below
    // match.
    EXPECT_FALSE(movie.OpenURLForGWorld(nullptr, mWorld, nullptr));
    EXPECT_NE(LogText().find(" code : inMovieURL"), std::string::npos) << LogText();

    QGWorld unbuilt;
    EXPECT_FALSE(movie.OpenURLForGWorld(mURL, unbuilt, nullptr));
    EXPECT_NE(LogText().find(" code : inGWorld.IsConstructed()"), std::string::npos) << LogText();

    // The properties carry only Active, with no location.
    QTMovieProperties noLocation;
    const Boolean active = true;
    noLocation.AddActive(&active);
    EXPECT_FALSE(movie.OpenPropertiesForGWorld(noLocation, mWorld, nullptr));
    EXPECT_NE(LogText().find(" code : properties.HasLocation()"), std::string::npos) << LogText();

    // A file that is not a movie gets past the argument checks, but opening it fails with a logged
    // OSErr. OnMovieOpened never runs, and no movie is kept.
    const std::string notAMovie = mFolder.file("notes.mov");
    ASSERT_TRUE(lumora::test::WriteFile(notAMovie, "not a movie at all"));
    CFURLRef url = URLOf(notAMovie);
    ClearLog();
    EXPECT_FALSE(movie.OpenURLForGWorld(url, mWorld, nullptr));
    CFRelease(url);
    EXPECT_NE(LogText().find("VERIFY_OSERR FAILED"), std::string::npos) << LogText();
    EXPECT_EQ(movie.opened, 0);
    EXPECT_FALSE(movie.IsMovieOpen());
    EXPECT_EQ(movie.GetMovie(), nullptr);

    // Nothing to play or loop without a movie.
    ClearLog();
    EXPECT_FALSE(movie.Play(true));
    EXPECT_NE(LogText().find(" code : mMovie && mMovieController"), std::string::npos) << LogText();
    EXPECT_FALSE(movie.IsLooping());
    movie.Stop();

    // Preset to 1.0 so the check shows the failed query writes 0 into rate.
    double rate = 1.0;
    EXPECT_FALSE(MovieGetStaticFrameRate(nullptr, rate));
    EXPECT_EQ(rate, 0.0);
    EXPECT_NE(LogText().find(" code : inMovie != NULL"), std::string::npos) << LogText();
}

TEST_F(QCVOffscreenMovieTest, OpeningByPropertiesSkipsTheFrameRateQuery) {
    ProbeMovie movie;
    QTMovieProperties properties;
    properties.AddLocationURL(&mURL);
    ASSERT_TRUE(movie.OpenPropertiesForGWorld(properties, mWorld, nullptr));
    // Opening by properties does not call OnMovieOpened, and the frame rate stays unset at 0.
    EXPECT_EQ(movie.opened, 0);
    EXPECT_EQ(movie.mFrameRate, 0.0);
    // Opening again closes the first movie.
    ASSERT_TRUE(movie.OpenURLForGWorld(mURL, mWorld, nullptr));
    EXPECT_EQ(movie.opened, 1);
    // The URL open then fills in the 10 fps rate.
    EXPECT_NEAR(movie.mFrameRate, 10.0, 1e-9);
}

TEST_F(QCVOffscreenMovieTest, TheDrawingHookMayCloseTheMovie) {
    ProbeMovie movie;
    movie.closeWhenDrawn = true;
    ASSERT_TRUE(movie.OpenURLForGWorld(mURL, mWorld, nullptr));
    ASSERT_TRUE(movie.Play(true));
    ASSERT_TRUE(RunUntil([&] { return !movie.IsMovieOpen(); }));
    // Closing from the first draw stops playback, so only one draw is recorded.
    EXPECT_EQ(movie.drawn.size(), 1u);
    // Its idle timer went with it.
    EXPECT_EQ(lumora::carbon::EventLoopTimeUntilNextTimer(GetCurrentEventLoop()), kEventDurationForever);
}

TEST(QMovieTimeScrubTest, WithoutAMovie) {
    QMovieTimeScrub scrub;
    // Without a movie, the scrubber reports a time scale of 3000 and zero durations and times.
    EXPECT_EQ(scrub.GetTimeScale(), 3000);
    EXPECT_EQ(scrub.GetDuration(), 0.0);
    EXPECT_EQ(scrub.GetCurrentTime(), 0.0);
    EXPECT_EQ(scrub.GetNormalTimeValue(), 0.0);
    EXPECT_FALSE(scrub.SetNormalTimeValue(0.5));
}

TEST_F(QCVOffscreenMovieTest, ScrubbingRefusesWhatIsNotATime) {
    QMovieTimeScrub scrub;
    EXPECT_FALSE(scrub.SetMovie(nullptr));
    // Setting a null movie fails and logs the failing assignment; a time then cannot be set
    // either.
    EXPECT_NE(LogText().find(" code : mMovie = theMovie"), std::string::npos) << LogText();
    EXPECT_FALSE(scrub.SetCurrentTime(0.1));

    ProbeMovie movie;
    ASSERT_TRUE(movie.OpenURLForGWorld(mURL, mWorld, nullptr));
    ASSERT_TRUE(scrub.SetMovie(movie.GetMovie()));
    // NaN is refused rather than clamped.
    EXPECT_FALSE(scrub.SetCurrentTime(std::nan("")));
    // Times beyond either end go to that end.
    EXPECT_TRUE(scrub.SetCurrentTime(1e300));
    EXPECT_NEAR(scrub.GetCurrentTime(), 0.4, 1e-9);
    EXPECT_TRUE(scrub.SetCurrentTime(-1e300));
    EXPECT_EQ(scrub.GetCurrentTime(), 0.0);
    // Clearing the movie brings back the default time scale of 3000.
    scrub.ClearMovie();
    EXPECT_EQ(scrub.GetTimeScale(), 3000);
}

}  // namespace
