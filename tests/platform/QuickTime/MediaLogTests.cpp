// FFmpeg's own messages: through the program's log (syslog) at a priority by their level,
// never raw to standard error; a cut movie opened through the movie layer says nothing there.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <syslog.h>

extern "C" {
#include <libavutil/log.h>
}

#include <QuickTime/MediaLog.h>
#include <QuickTime/QuickTime.h>

#include "support/OpenedMovie.h"
#include "support/SyslogCapture.h"
#include "support/TestFolders.h"
#include "support/media/TestMedia.h"

namespace {

constexpr int kEverything = lumora::test::kAllPriorities;

// What reaches standard error; with `logged`, the log's messages among it ("media-log: ...")
// for the priorities of the mask.
std::string StandardError(const std::function<void()> &run, bool logged = false, int mask = kEverything) {
    return lumora::test::StandardErrorDuring(run, logged ? "media-log" : "", mask);
}

TEST(MediaLog, EachLevelGoesToTheLogAtItsPriorityAndNeverRawToStandardError) {
    EnterMovies();  // the movie layer's first call installs the log
    const struct {
        int level;
        int priority;  // -1: dropped
    } cases[] = {
        {AV_LOG_PANIC, LOG_ERR},   {AV_LOG_FATAL, LOG_ERR},     {AV_LOG_ERROR, LOG_ERR}, {AV_LOG_WARNING, LOG_DEBUG},
        {AV_LOG_INFO, LOG_DEBUG},  {AV_LOG_VERBOSE, -1},        {AV_LOG_DEBUG, -1},      {AV_LOG_TRACE, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(lumora::qt::MediaLogPriority(c.level), c.priority);
        const auto say = [&] { av_log(nullptr, c.level, "level %d said\n", c.level); };
        const std::string line = "media-log: FFmpeg: level " + std::to_string(c.level) + " said\n";
        EXPECT_EQ(StandardError(say), "") << "nothing raw";
        EXPECT_EQ(StandardError(say, true, kEverything), c.priority < 0 ? "" : line);
        if (c.priority < 0) continue;
        EXPECT_EQ(StandardError(say, true, LOG_MASK(c.priority)), line);
        EXPECT_EQ(StandardError(say, true, kEverything & ~LOG_MASK(c.priority)), "");
    }
}

TEST(MediaLog, PiecesMakeOneLineAndLinesOneMessageEach) {
    EnterMovies();
    const std::string text = StandardError(
        [] {
            av_log(nullptr, AV_LOG_WARNING, "one ");
            av_log(nullptr, AV_LOG_ERROR, "line, ");
            av_log(nullptr, AV_LOG_WARNING, "ended\nsecond\n\nthird\n");
        },
        true);
    // A line is as severe as its most severe piece.
    EXPECT_EQ(text, "media-log: FFmpeg: one line, ended\nmedia-log: FFmpeg: second\nmedia-log: FFmpeg: third\n");
    const std::string errorsOnly = StandardError(
        [] {
            av_log(nullptr, AV_LOG_WARNING, "quiet ");
            av_log(nullptr, AV_LOG_ERROR, "loud\n");
            av_log(nullptr, AV_LOG_WARNING, "quiet again\n");
        },
        true, LOG_MASK(LOG_ERR));
    EXPECT_EQ(errorsOnly, "media-log: FFmpeg: quiet loud\n");
}

TEST(MediaLog, ACutMovieIsToldInTheLogOnly) {
    lumora::test::ScopedFolder folder("media-log-cut");
    const std::string whole = folder.file("clip.mp4"), cut = folder.file("cut.mp4");
    ASSERT_TRUE(lumora::test::WriteMovie(whole, "mpeg4", 10, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}));
    const std::string bytes = lumora::test::ReadFile(whole);
    ASSERT_TRUE(lumora::test::WriteFile(cut, bytes.substr(0, bytes.size() / 2)));
    const auto open = [&] {
        const lumora::test::OpenedMovie movie(cut);
        ASSERT_EQ(movie.reference, noErr);
        EXPECT_NE(movie.opened, noErr);
    };
    EXPECT_EQ(StandardError(open), "") << "the layer's caller is told by the status; FFmpeg writes nothing raw";
    const std::string logged = StandardError(open, true);
    EXPECT_NE(logged.find("media-log: FFmpeg: [mov,mp4,"), std::string::npos) << logged;
}

}  // namespace
