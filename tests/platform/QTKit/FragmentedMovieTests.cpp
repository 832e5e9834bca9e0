// Fragmented movies, the recorder's defence against kills, power cuts and full disks: the
// temporary file plays up to its last whole fragment while it is written; a write that fails
// stops the movie there and Finish keeps it; a file cut anywhere is flattened up to its last
// whole frame; and the writer's flock tells a live movie from a leftover.
#include <gtest/gtest.h>

#include <QTKit/MovieFileWriter.h>
#include <QTKit/MovieFlattener.h>

#include <QuickTime/CodecEncoders.h>
#include <QuickTime/QuickTime.h>

#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/NumberedMovies.h"
#include "support/TestFolders.h"

namespace {

using lumora::qtkit::FlattenMovieFiles;
using lumora::qtkit::GetMovieFileInfo;
using lumora::qtkit::MovieFileInfo;
using lumora::qtkit::MovieFileLock;
using lumora::qtkit::MovieFileWriter;
using lumora::qtkit::MovieFlattenRequest;

constexpr int kWidth = 128;
constexpr int kHeight = 96;

// Noise, so each frame costs about its raw size, under a top eighth showing `number`.
std::vector<uint8_t> NumberedNoise(uint32_t number, std::mt19937 &random) {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint32_t value = random();
        std::memcpy(&pixels[i], &value, 4);
        pixels[i + 3] = 255;
    }
    for (int y = 0; y < kHeight / 8; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t value = ((number >> (31 - 32 * x / kWidth)) & 1u) != 0 ? 255 : 0;
            uint8_t *p = &pixels[(size_t(y) * kWidth + x) * 4];
            p[0] = p[1] = p[2] = value;
        }
    return pixels;
}

MovieFileWriter::Format Fragmented() {
    MovieFileWriter::Format format;
    format.pixelFormat = 'BGRA';
    format.codec = kAnimationCodecType;
    format.timeScale = 600;
    format.fragmentSeconds = 1.0;
    return format;
}

// Frames from 100 on, 1/30 s each (20 units).
OSErr WriteFrames(MovieFileWriter &writer, std::mt19937 &random, int first, int count) {
    for (int n = first; n < first + count; ++n) {
        const std::vector<uint8_t> frame = NumberedNoise(uint32_t(100 + n), random);
        if (const OSErr err = writer.WriteFrame(frame.data(), kWidth * 4, int64_t(n) * 20, 20); err != noErr) return err;
    }
    return noErr;
}

int64_t NumberAt(const std::string &path, TimeValue time) {
    return lumora::test::MovieNumberAt(path, kWidth, kHeight, time);
}

// The movie made of what the file holds whole (as the recorder's recovery makes it).
OSErr Recover(const std::string &from, const std::string &to) {
    MovieFlattenRequest request;
    request.videoPath = from;
    request.temporaryPath = to + ".MooV";
    request.moviePath = to;
    request.untilDamage = true;
    return FlattenMovieFiles(request);
}

off_t SizeOf(const std::string &path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST(FragmentedMovie, WhileWrittenItPlaysUpToItsLastWholeFragment) {
    lumora::test::ScopedFolder folder("fragments");
    std::mt19937 random(1);
    MovieFileWriter writer;
    ASSERT_EQ(writer.Open(folder.file("movie.mov"), kWidth, kHeight, Fragmented()), noErr);
    const std::string temporary = writer.temporaryPath();
    EXPECT_FALSE(MovieFileLock(temporary).held()) << "the writer holds its file";
    ASSERT_EQ(WriteFrames(writer, random, 0, 75), noErr);
    EXPECT_EQ(writer.framesKept(), 60) << "two whole fragments; the third is still open";

    // What a kill leaves now: the temporary file as it is on the disk.
    ASSERT_TRUE(lumora::test::WriteFile(folder.file("left.qt"), lumora::test::ReadFile(temporary)));
    ASSERT_EQ(Recover(folder.file("left.qt"), folder.file("recovered.mov")), noErr);
    MovieFileInfo info;
    ASSERT_EQ(GetMovieFileInfo(folder.file("recovered.mov"), info), noErr);
    EXPECT_NEAR(info.videoSeconds, 2.0, 1 / 30.0);
    EXPECT_EQ(NumberAt(folder.file("recovered.mov"), 0), 100);
    EXPECT_EQ(NumberAt(folder.file("recovered.mov"), 59 * 20), 159);

    ASSERT_EQ(writer.Finish(), noErr);
    EXPECT_EQ(writer.writeError(), noErr);
    EXPECT_EQ(SizeOf(temporary), -1) << "the temporary name is gone";
    EXPECT_TRUE(MovieFileLock(folder.file("movie.mov")).held()) << "a finished movie is nobody's";
    EXPECT_EQ(NumberAt(folder.file("movie.mov"), 0), 100);
    EXPECT_EQ(NumberAt(folder.file("movie.mov"), 74 * 20), 174);

    // A file cut anywhere (a power cut in the middle of a fragment): its whole frames.
    for (const double kept : {0.95, 0.6}) {
        SCOPED_TRACE(kept);
        const std::string whole = lumora::test::ReadFile(folder.file("movie.mov"));
        const std::string cut = folder.file("cut.qt"), made = folder.file("cut.mov");
        lumora::test::RemoveTree(cut);
        lumora::test::RemoveTree(made);
        ASSERT_TRUE(lumora::test::WriteFile(cut, whole.substr(0, size_t(double(whole.size()) * kept))));
        ASSERT_EQ(Recover(cut, made), noErr);
        ASSERT_EQ(GetMovieFileInfo(made, info), noErr);
        EXPECT_GT(info.videoSeconds, 0.5);
        EXPECT_LT(info.videoSeconds, 2.5);
        EXPECT_EQ(NumberAt(made, 0), 100);
    }
    // Nothing whole at all: nothing to make, and nothing made.
    ASSERT_TRUE(lumora::test::WriteFile(folder.file("header.qt"), lumora::test::ReadFile(folder.file("movie.mov")).substr(0, 600)));
    EXPECT_EQ(Recover(folder.file("header.qt"), folder.file("header.mov")), noMovieFound);
    EXPECT_EQ(SizeOf(folder.file("header.mov")), -1);
}

TEST(FragmentedMovie, AFailedWriteStopsTheMovieAndFinishKeepsItsWholeFragments) {
    lumora::test::ScopedFolder folder("fragments-full");
    std::mt19937 random(2);
    // The size of one fragment, to put the file size limit inside the third.
    off_t fragment = 0;
    {
        MovieFileWriter probe;
        ASSERT_EQ(probe.Open(folder.file("probe.mov"), kWidth, kHeight, Fragmented()), noErr);
        ASSERT_EQ(WriteFrames(probe, random, 0, 30), noErr);
        fragment = SizeOf(probe.temporaryPath());
    }
    ASSERT_GT(fragment, 30 * 1000);
    // A write past the limit fails with EFBIG, as one on a full disk fails with ENOSPC.
    struct sigaction ignore{}, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = rlim_t(fragment * 5 / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    MovieFileWriter writer;
    OSErr failed = noErr;
    if (writer.Open(folder.file("movie.mov"), kWidth, kHeight, Fragmented()) == noErr)
        failed = WriteFrames(writer, random, 0, 150);
    const OSErr writeError = writer.writeError();
    const int64_t kept = writer.framesKept();
    const std::vector<uint8_t> more = NumberedNoise(0, random);
    const OSErr after = writer.WriteFrame(more.data(), kWidth * 4, 200 * 20, 20);
    const OSErr finished = writer.Finish();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &before, nullptr);

    EXPECT_EQ(failed, ioErr);
    EXPECT_EQ(writeError, ioErr);
    EXPECT_EQ(after, ioErr) << "nothing more is written once a write failed";
    EXPECT_EQ(kept, 60);
    EXPECT_EQ(finished, noErr) << "the whole fragments are the movie";
    EXPECT_EQ(writer.writeError(), ioErr) << "and it says why it is short";
    MovieFileInfo info;
    ASSERT_EQ(GetMovieFileInfo(folder.file("movie.mov"), info), noErr);
    EXPECT_NEAR(info.videoSeconds, 2.0, 1 / 30.0);
    EXPECT_EQ(NumberAt(folder.file("movie.mov"), 0), 100);
    EXPECT_EQ(NumberAt(folder.file("movie.mov"), 59 * 20), 159);
    EXPECT_LE(SizeOf(folder.file("movie.mov")), off_t(limit.rlim_cur));
}

TEST(FragmentedMovie, FlattenedEveryFrameKeepsItsTimeTheLastOneToo) {
    // A fragmented movie's samples carry no durations of their own; a copy that dropped the
    // last one's made a one-frame movie of no length, which no player opens.
    lumora::test::ScopedFolder folder("fragments-short");
    std::mt19937 random(3);
    for (const int frames : {1, 2, 5}) {
        SCOPED_TRACE(frames);
        const std::string video = folder.file("short" + std::to_string(frames) + ".qt");
        MovieFileWriter writer;
        ASSERT_EQ(writer.Open(video, kWidth, kHeight, Fragmented()), noErr);
        ASSERT_EQ(WriteFrames(writer, random, 0, frames), noErr);
        ASSERT_EQ(writer.Finish(), noErr);
        MovieFlattenRequest request;
        request.videoPath = video;
        request.temporaryPath = video + ".MooV";
        request.moviePath = video + ".mov";
        ASSERT_EQ(FlattenMovieFiles(request), noErr);
        MovieFileInfo info;
        ASSERT_EQ(GetMovieFileInfo(request.moviePath, info), noErr);
        EXPECT_EQ(info.videoFrames, frames);
        EXPECT_NEAR(info.videoSeconds, frames / 30.0, 0.001);
        EXPECT_EQ(NumberAt(request.moviePath, 0), 100);
        EXPECT_EQ(NumberAt(request.moviePath, (frames - 1) * 20), 100 + frames - 1);
    }
}

}  // namespace
