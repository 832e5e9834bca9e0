// Still-frame movies written with the movie file writer in every compressor the build has,
// read back through the movie layer, and flattened with and without a sound file; what they
// make has the mode of the user's other files.
#include <gtest/gtest.h>

#include <QTKit/MovieFileWriter.h>
#include <QTKit/MovieFlattener.h>

#include <QuickTime/CodecEncoders.h>
#include <QuickTime/QuickTime.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/FatFolder.h"
#include "support/NumberedMovies.h"
#include "support/TestFolders.h"

namespace {

using lumora::qtkit::FlattenMovieFiles;
using lumora::qtkit::GetMovieFileInfo;
using lumora::qtkit::MovieFileInfo;
using lumora::qtkit::MovieFileWriter;
using lumora::qtkit::MovieFlattenRequest;

// Frames are 128 by 96 BGRA, so a row is kWidth * 4 = 512 bytes and the number strip is kHeight /
// 8 = 12 rows tall, with 32 cells of 128 / 32 = 4 pixels each.
constexpr int kWidth = 128;
constexpr int kHeight = 96;

// The number the movie shows at `time` (1/600 s); also its duration.
int64_t NumberAt(const std::string &path, TimeValue time, TimeValue *duration = nullptr) {
    // Passes this file's frame size, so the reader looks at frames of the same geometry that
    // NumberedFrame draws.
    return lumora::test::MovieNumberAt(path, kWidth, kHeight, time, duration);
}
using lumora::test::AiffBytes;

// A BGRA frame whose top eighth carries `number` as 32 white or black cells (as the test
// camera's frames do) over a grey field.
std::vector<uint8_t> NumberedFrame(uint32_t number) {
    // Every byte starts at 0x80, so the field below the strip is mid grey with alpha 0x80 too;
    // only the strip's pixels are made opaque below.
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0x80);
    for (int y = 0; y < kHeight / 8; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The cell index runs 0 for x 0..3 up to 31 for x 124..127, and cell 0 shows bit 31,
            // so the number reads left to right, most significant bit first: 100 is bits 6, 5 and
            // 2, lighting cells 25, 26 and 29 (x 100..107 and 116..119).
            const int cell = 32 * x / kWidth;
            const uint8_t value = ((number >> (31 - cell)) & 1u) != 0 ? 255 : 0;
            uint8_t *p = &pixels[(size_t(y) * kWidth + x) * 4];
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
        }
    return pixels;
}

// Frame numbers 100.. at 30 per second, 20 units of 1/600 s each, in fragments of
// `fragmentSeconds` (0: not fragmented). `before` runs before the movie is finished.
OSErr WriteNumberedMovie(MovieFileWriter &writer, const std::string &path, CodecType codec, int frames,
                         double fragmentSeconds = 0.0, const std::function<void()> &before = {}) {
    // A time scale of 600 makes each frame's 20 units 1/30 s; maximum quality keeps lossy
    // compressors from blurring the black and white cells past reading.
    MovieFileWriter::Format format;
    format.pixelFormat = 'BGRA';
    format.codec = codec;
    format.timeScale = 600;
    format.quality = codecMaxQuality;
    format.fragmentSeconds = fragmentSeconds;
    // A refused Open returns before any frame, so callers see Open's error rather than a later
    // one.
    if (const OSErr err = writer.Open(path, kWidth, kHeight, format); err != noErr) return err;
    for (int n = 0; n < frames; ++n) {
        const std::vector<uint8_t> frame = NumberedFrame(uint32_t(100 + n));
        // Frame n spans n * 20 to n * 20 + 20, so a time such as 7 * 20 + 5 = 145 falls inside
        // frame 7 and shows 107; the first failed write ends the movie without Finish.
        if (const OSErr err = writer.WriteFrame(frame.data(), kWidth * 4, int64_t(n) * 20, 20); err != noErr)
            return err;
    }
    // `before` runs after the last frame and before Finish, while the writer is still open; the
    // taken-name test uses it to put files at the movie's name at that moment.
    if (before) before();
    return writer.Finish();
}

// For callers that need no look at the writer afterwards (such as keptPath), a local writer with
// no fragments and no hook.
OSErr WriteNumberedMovie(const std::string &path, CodecType codec, int frames) {
    MovieFileWriter writer;
    return WriteNumberedMovie(writer, path, codec, frames);
}

// lstat does not follow links, so a symbolic link at the path counts as existing even when its
// target is gone.
bool Exists(const std::string &path) {
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
}

TEST(MovieWriting, EveryCompressorWritesAMovieTheMovieLayerPlaysFrameByFrame) {
    // Asserting a non-empty list keeps the loop below from passing with nothing tested.
    ASSERT_FALSE(lumora::qt::AvailableCodecEncoders().empty());
    for (const lumora::qt::CodecEncoder &codec : lumora::qt::AvailableCodecEncoders()) {
        SCOPED_TRACE(codec.typeName);
        // A fresh folder per compressor, so one compressor's file never sits at the next one's
        // name.
        lumora::test::ScopedFolder folder("stills");
        const std::string path = folder.file("stills.mov");
        ASSERT_EQ(WriteNumberedMovie(path, codec.type, 15), noErr);
        MovieFileInfo info;
        ASSERT_EQ(GetMovieFileInfo(path, info), noErr);
        EXPECT_TRUE(info.hasVideo);
        EXPECT_FALSE(info.hasAudio);
        EXPECT_EQ(info.width, kWidth);
        // Fifteen frames of 1/30 s make 0.5 s; one frame either way is allowed.
        EXPECT_NEAR(info.videoSeconds, 15 / 30.0, 1 / 30.0);
        TimeValue duration = 0;
        EXPECT_EQ(NumberAt(path, 0, &duration), 100);
        // Fifteen frames of 20 units should make 300 units, within one frame's 20.
        EXPECT_NEAR(duration, 15 * 20, 20) << "the movie lasts its frames' durations";
        // 145 lies in frame 7 (140..160) and 281 in the last frame (280..300), so the last frame
        // must keep its own duration to be found.
        EXPECT_EQ(NumberAt(path, 7 * 20 + 5), 107);
        EXPECT_EQ(NumberAt(path, 14 * 20 + 1), 114);
    }
}

TEST(MovieWriting, AnimationIsLosslessAndRefusesWhatItCannotWrite) {
    lumora::test::ScopedFolder folder("refusals");
    MovieFileWriter writer;
    MovieFileWriter::Format format;
    format.pixelFormat = 'BGRA';
    format.codec = kAnimationCodecType;
    // An unknown four-char code in the format is refused with paramErr.
    EXPECT_EQ(writer.Open(folder.file("a.mov"), kWidth, kHeight, MovieFileWriter::Format{'ABCD'}), paramErr);
    format.codec = MakeFourCharCode("none");
    // A codec type no encoder handles gives noCodecErr.
    EXPECT_EQ(writer.Open(folder.file("a.mov"), kWidth, kHeight, format), noCodecErr);
    ASSERT_TRUE(lumora::test::WriteFile(folder.file("taken.mov"), "mine"));
    format.codec = kAnimationCodecType;
    // Open refuses a name that already holds a file, and the file's bytes stay as they were.
    EXPECT_EQ(writer.Open(folder.file("taken.mov"), kWidth, kHeight, format), dupFNErr);
    EXPECT_EQ(lumora::test::ReadFile(folder.file("taken.mov")), "mine");
    // The codec of 'rle ' is FFmpeg's qtrle.
    ASSERT_EQ(WriteNumberedMovie(folder.file("rle.mov"), kAnimationCodecType, 2), noErr);
    MovieFileInfo info;
    ASSERT_EQ(GetMovieFileInfo(folder.file("rle.mov"), info), noErr);
    EXPECT_EQ(info.videoCodec, "qtrle");
}

TEST(MovieFlattening, JoinsVideoAndSoundOrMakesAVideoOnlyMovie) {
    struct Case {
        const char *name;
        double soundSeconds;  // < 0: no sound file
    };
    for (const Case &c : {Case{"with sound", 0.5}, Case{"video only", -1}}) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder folder("flatten");
        MovieFlattenRequest request;
        // Video, temporary and final names share one folder and stem, differing only in extension.
        request.videoPath = folder.file("Lumora 0000.qt");
        request.temporaryPath = folder.file("Lumora 0000.MooV");
        request.moviePath = folder.file("Lumora 0000.mov");
        request.copyright = "Made with Lum@ra";
        // Fifteen frames make 0.5 s of video, the same length as the sound in the first case.
        ASSERT_EQ(WriteNumberedMovie(request.videoPath, kAnimationCodecType, 15), noErr);
        if (c.soundSeconds >= 0) {
            request.audioPath = folder.file("Lumora 0000.aiff");
            ASSERT_TRUE(lumora::test::WriteFile(request.audioPath, AiffBytes(c.soundSeconds)));
        }
        // An empty file at the final name is accepted as the movie's own claim and taken over,
        // unlike the non-empty file in the refusal test, which gives dupFNErr.
        ASSERT_TRUE(lumora::test::WriteFile(request.moviePath, ""));  // the claimed name
        ASSERT_EQ(FlattenMovieFiles(request), noErr);
        // A successful join removes its temporary file.
        EXPECT_FALSE(Exists(request.temporaryPath));
        MovieFileInfo info;
        ASSERT_EQ(GetMovieFileInfo(request.moviePath, info), noErr);
        EXPECT_EQ(info.videoCodec, "qtrle") << "copied, not re-encoded";
        EXPECT_NEAR(info.videoSeconds, 0.5, 1 / 30.0);
        EXPECT_EQ(info.hasAudio, c.soundSeconds >= 0);
        if (info.hasAudio) {
            // The joined sound must keep the AIFF's length to within 0.01 s.
            EXPECT_NEAR(info.audioSeconds, c.soundSeconds, 0.01);
        }
        EXPECT_EQ(info.copyright, "Made with Lum@ra");
        // 10 * 20 + 1 = 201 lies inside frame 10 (200..220), which shows 110.
        EXPECT_EQ(NumberAt(request.moviePath, 10 * 20 + 1), 110);
    }
}

// The steps share one request and folder, and each leaves the folder as the next one needs it, so
// their order matters.
TEST(MovieFlattening, NeverReplacesAFileAndLeavesNoTemporaryBehind) {
    lumora::test::ScopedFolder folder("flatten-refusals");
    MovieFlattenRequest request;
    request.videoPath = folder.file("v.qt");
    request.temporaryPath = folder.file("v.MooV");
    request.moviePath = folder.file("v.mov");
    // A missing video, and a video that is not a movie.
    EXPECT_EQ(FlattenMovieFiles(request), fnfErr);
    ASSERT_TRUE(lumora::test::WriteFile(request.videoPath, "not a movie"));
    EXPECT_EQ(FlattenMovieFiles(request), noMovieFound);
    // The non-movie file is removed first, because Open refuses a name that already holds a file.
    ASSERT_TRUE(lumora::test::RemoveTree(request.videoPath));
    ASSERT_EQ(WriteNumberedMovie(request.videoPath, kAnimationCodecType, 3), noErr);
    // A sound file that cannot be read fails the call.
    request.audioPath = folder.file("v.aiff");
    // A file that starts like an AIFF but holds no sound makes the whole call fail; audioPath is
    // cleared after so the later steps test the names only.
    ASSERT_TRUE(lumora::test::WriteFile(request.audioPath, "FORM junk"));
    EXPECT_EQ(FlattenMovieFiles(request), noMovieFound);
    request.audioPath.clear();
    // The final name holds the user's file: kept, and the temporary removed.
    ASSERT_TRUE(lumora::test::WriteFile(request.moviePath, "mine"));
    // A non-empty file at the final name gives dupFNErr, keeps its bytes, and the temporary made
    // on the way is removed.
    EXPECT_EQ(FlattenMovieFiles(request), dupFNErr);
    EXPECT_EQ(lumora::test::ReadFile(request.moviePath), "mine");
    EXPECT_FALSE(Exists(request.temporaryPath));
    // A file at the temporary name is not replaced either.
    ASSERT_TRUE(lumora::test::RemoveTree(request.moviePath));
    // A file already at the temporary name also gives dupFNErr, and no movie appears at the final
    // name.
    ASSERT_TRUE(lumora::test::WriteFile(request.temporaryPath, "other"));
    EXPECT_EQ(FlattenMovieFiles(request), dupFNErr);
    EXPECT_EQ(lumora::test::ReadFile(request.temporaryPath), "other");
    EXPECT_FALSE(Exists(request.moviePath));
}

TEST(MovieFiles, TakeTheirNamesOnADiskWithoutHardLinks) {
    // A memory card or a USB stick: FAT or exFAT through FUSE, which take neither hard links nor
    // renameat2's RENAME_NOREPLACE. Plain and fragmented movies, and a joining onto its claimed
    // name or a free one.
    lumora::test::OnEachFatKind([&](const lumora::test::FatKind &, lumora::test::FatFolder &fat) {
        // 0.0 writes a plain movie; 0.25 splits its 0.5 s of frames into fragments, so both kinds
        // of writing must take their name without a hard link.
        for (const double fragmentSeconds : {0.0, 0.25}) {
            SCOPED_TRACE(fragmentSeconds);
            const std::string video = fat.file(fragmentSeconds > 0 ? "fragmented.qt" : "plain.qt");
            MovieFileWriter writer;
            ASSERT_EQ(WriteNumberedMovie(writer, video, kAnimationCodecType, 15, fragmentSeconds), noErr);
            // An empty keptPath means the movie took the name it was given.
            EXPECT_EQ(writer.keptPath(), "");
            EXPECT_EQ(NumberAt(video, 14 * 20 + 1), 114);
        }
        for (const bool claimed : {true, false}) {
            SCOPED_TRACE(claimed ? "onto its claim" : "onto a free name");
            MovieFlattenRequest request;
            request.videoPath = fat.file("plain.qt");
            // Both joins use the same temporary name, which works only because each successful
            // join removes its temporary.
            request.temporaryPath = fat.file("Lumora 0000.MooV");
            request.moviePath = fat.file(claimed ? "Lumora 0000.mov" : "Lumora 0001.mov");
            if (claimed) {
                ASSERT_TRUE(lumora::test::WriteFile(request.moviePath, ""));
            }
            ASSERT_EQ(FlattenMovieFiles(request), noErr);
            EXPECT_FALSE(Exists(request.temporaryPath));
            EXPECT_EQ(NumberAt(request.moviePath, 14 * 20 + 1), 114);
        }
        struct Files {
            std::vector<std::string> names;
            Files(const std::string &folder) {
                // Names are sorted because directory_iterator gives no order, so the comparison
                // below does not depend on the disk kind.
                for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
                std::sort(names.begin(), names.end());
            }
        };
        EXPECT_EQ(Files(fat.path()).names,
                  (std::vector<std::string>{"Lumora 0000.mov", "Lumora 0001.mov", "fragmented.qt", "plain.qt"}))
            << "no temporary is left";
    });
}

TEST(MovieFiles, AMovieWhoseNameWasTakenMeanwhileIsKeptWholeUnderANameTheUserSees) {
    // Something else put a file at the movie's name while it was written: that file stays, and
    // the movie, the only copy of what was recorded, is kept beside it under a free name.
    struct Case {
        double fragmentSeconds;
        std::vector<std::string> taken;
        const char *kept;
    };
    // The third case takes both the movie's name and its first fallback, so the movie moves on to
    // the " video 2" name.
    for (const Case &c : {Case{0.0, {"Lumora 0000.qt"}, "Lumora 0000 video.qt"},
                          Case{0.25, {"Lumora 0000.qt"}, "Lumora 0000 video.qt"},
                          Case{0.0, {"Lumora 0000.qt", "Lumora 0000 video.qt"}, "Lumora 0000 video 2.qt"}}) {
        SCOPED_TRACE(c.kept);
        SCOPED_TRACE(c.fragmentSeconds);
        lumora::test::ScopedFolder folder("taken");
        const std::string path = folder.file("Lumora 0000.qt");
        MovieFileWriter writer;
        // The hook writes "theirs" at each taken name after the last frame, so only Finish meets
        // them, and Finish reports dupFNErr while still keeping the movie.
        EXPECT_EQ(WriteNumberedMovie(writer, path, kAnimationCodecType, 15, c.fragmentSeconds,
                                     [&] {
                                         for (const std::string &name : c.taken)
                                             ASSERT_TRUE(lumora::test::WriteFile(folder.file(name), "theirs"));
                                     }),
                  dupFNErr);
        for (const std::string &name : c.taken) EXPECT_EQ(lumora::test::ReadFile(folder.file(name)), "theirs");
        EXPECT_EQ(writer.keptPath(), folder.file(c.kept));
        EXPECT_EQ(NumberAt(writer.keptPath(), 0), 100);
        EXPECT_EQ(NumberAt(writer.keptPath(), 14 * 20 + 1), 114);
        // The folder holds exactly the taken files plus the kept movie.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), std::ptrdiff_t(c.taken.size() + 1))
            << "nothing is left at a hidden name";
    }
}

TEST(MovieFiles, HaveTheModeOfTheUsersOtherFiles) {
    // Finished movies, a fragmented movie cut back to its whole fragments (what a recording on
    // a full disk keeps as its movie) and a flattened movie.
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        lumora::test::ScopedFolder folder("modes");
        // umask is process-wide, so every result is stored and asserted only after it is restored
        // below; an ASSERT before that would return with the test's mask left in place.
        const mode_t before = umask(mask);
        const std::string plain = folder.file("plain.qt"), fragmented = folder.file("fragmented.qt");
        const OSErr plainWritten = WriteNumberedMovie(plain, kAnimationCodecType, 5);
        MovieFileWriter writer;
        MovieFileWriter::Format format;
        format.pixelFormat = 'BGRA';
        format.codec = kAnimationCodecType;
        // Fragments of 0.1 s over ten frames give a movie of several fragments.
        format.fragmentSeconds = 0.1;
        OSErr fragmentedWritten = writer.Open(fragmented, kWidth, kHeight, format);
        // The loop stops at the first failed write and keeps its error for the ASSERT below.
        for (int n = 0; n < 10 && fragmentedWritten == noErr; ++n) {
            const std::vector<uint8_t> frame = NumberedFrame(uint32_t(n));
            fragmentedWritten = writer.WriteFrame(frame.data(), kWidth * 4, int64_t(n) * 20, 20);
        }
        if (fragmentedWritten == noErr) fragmentedWritten = writer.Finish();
        MovieFlattenRequest request;
        request.videoPath = plain;
        request.temporaryPath = folder.file("Lumora 0000.MooV");
        request.moviePath = folder.file("Lumora 0000.mov");
        // Flattening is tried only when the plain movie exists; otherwise the plain write's error
        // stands in for it.
        const OSErr flattened = plainWritten == noErr ? FlattenMovieFiles(request) : plainWritten;
        umask(before);
        ASSERT_EQ(plainWritten, noErr);
        ASSERT_EQ(fragmentedWritten, noErr);
        ASSERT_EQ(flattened, noErr);
        for (const std::string &path : {plain, fragmented, request.moviePath}) {
            struct stat info{};
            ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
            // Files made under the mask should get 0666 less the mask: 022 gives 0644, 002 gives
            // 0664 and 077 gives 0600.
            EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << path;
        }
    }
}

}  // namespace
