/*
 * Tests an ExtAudioFile writer of big-endian 16-bit AIFF that writes sound into a hidden, locked
 * file in the destination folder and names it only when disposed, keeping any file already at the
 * name. The helpers build file and client formats, count folder entries and hidden files, probe
 * locks, read frame counts through libsndfile and walk the AIFF header by hand, so each test can
 * check both the calls' results and the bytes on disk. The crash and full-disk cases run the
 * writer in a forked child that is killed or held to a file size limit, and the parent inspects
 * what it left.
 */
#include <CoreAudio/ExtendedAudioFile.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a file URL from the path's bytes. The caller owns the result and releases it with
// CFRelease once the create call has used it.
CFURLRef URL(const fs::path &path) {
    std::string text = path.string();
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                                   CFIndex(text.size()), false);
}

// Describes the file side as interleaved 16-bit linear PCM with one frame per packet, so a frame
// and a packet each take 2 bytes per channel (4 for stereo). A channel count of 0 gives zero-byte
// frames, which the refusal test relies on.
AudioStreamBasicDescription FileFormat(UInt32 channels, double rate) {
    return AudioStreamBasicDescription{rate, kAudioFormatLinearPCM, 14, 2 * channels, 1, 2 * channels, channels, 16, 0};
}

// Describes the client side as 32-bit float with one buffer per channel, so each buffer's frame
// and packet are 4 bytes whatever the channel count.
AudioStreamBasicDescription FloatPlanar(UInt32 channels, double rate) {
    return AudioStreamBasicDescription{rate, kAudioFormatLinearPCM, kAudioFormatFlagsCanonicalNonInterleaved, 4, 1, 4,
                                       channels, 32, 0};
}

// Counts every entry of the folder, hidden ones included, so any leftover temporary raises the
// count.
size_t EntriesIn(const fs::path &folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(ExtendedAudioFile, WritesBigEndian16BitAIFFFromPlanarFloatAndNamesItOnlyWhenCompleteBesideAFileAtItsName) {
    // A file is at the name (kAudioFileFlags_EraseFile lets the writing begin): it stays, and the
    // complete sound is kept beside it, "sound sound.aiff".
    fs::path folder = fs::path(getenv("HOME")) / "aiff";
    // Clears what an earlier run left, so the expected two entries and the derived name come out
    // exact.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path older = folder / "sound.aiff", path = folder / "sound sound.aiff";
    // The older file is not sound; it only has to be at the name and come out unchanged.
    std::ofstream(older) << "an older file";
    CFURLRef url = URL(older);
    AudioStreamBasicDescription file = FileFormat(2, 44100);
    ExtAudioFileRef ref = nullptr;
    // Without kAudioFileFlags_EraseFile, a file at the name makes the create fail with
    // kAudioFilePermissionsError. With the flag the writing begins, yet the older file is still
    // kept.
    EXPECT_EQ(ExtAudioFileCreateWithURL(url, kAudioFileAIFFType, &file, nullptr, 0, &ref), kAudioFilePermissionsError);
    ASSERT_EQ(ExtAudioFileCreateWithURL(url, kAudioFileAIFFType, &file, nullptr, kAudioFileFlags_EraseFile, &ref), 0);
    CFRelease(url);
    AudioStreamBasicDescription client = FloatPlanar(2, 44100);
    // Planar float at the file's rate. The writes below hand over float buffers, and the checks
    // expect them converted to 16-bit samples.
    ASSERT_EQ(ExtAudioFileSetProperty(ref, kExtAudioFileProperty_ClientDataFormat, sizeof client, &client), 0);

    // 50 blocks of 1000 frames put 50000 frames in the file.
    const UInt32 block = 1000, blocks = 50; // more than one asynchronous block
    std::vector<float> left(block), right(block);
    alignas(AudioBufferList) unsigned char storage[AudioBufferListSize(2)];
    auto *list = reinterpret_cast<AudioBufferList *>(storage);
    list->mNumberBuffers = 2;
    for (UInt32 b = 0; b < blocks; ++b) {
        for (UInt32 i = 0; i < block; ++i) {
            // Left is a sawtooth of period 200: frame k holds ((k mod 200) − 100)/128, which the
            // check below expects as ((k mod 200) − 100) × 256 at 16 bits. For example, frame 0
            // gives −25600 and frame 150 gives 12800. Right is a constant −0.5, which is −16384.
            left[i] = float(int(b * block + i) % 200 - 100) / 128.0f;
            right[i] = -0.5f;
        }
        // Each buffer holds one channel, and its byte size is frames × 4.
        list->mBuffers[0] = AudioBuffer{1, block * 4, left.data()};
        list->mBuffers[1] = AudioBuffer{1, block * 4, right.data()};
        // Odd blocks go through ExtAudioFileWriteAsync and even ones through ExtAudioFileWrite.
        // The read-back then shows that both kinds of call land in the file in the order they were
        // made.
        ASSERT_EQ(b % 2 ? ExtAudioFileWriteAsync(ref, block, list) : ExtAudioFileWrite(ref, block, list), 0);
    }
    std::string named;
    // Disposing names the file and reports the name it took. With "sound.aiff" taken, the expected
    // name is "sound sound.aiff".
    EXPECT_EQ(LumoraExtAudioFileDisposeNamed(ref, &named), 0);
    EXPECT_EQ(named, path.string());
    std::ifstream olderFile(older);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(olderFile), std::istreambuf_iterator<char>()), "an older file");
    // The two entries are the older file and the named sound.
    EXPECT_EQ(EntriesIn(folder), 2u); // no temporary left behind

    SF_INFO info{};
    SNDFILE *in = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    // The masks keep only the container and sample encoding of the format word, leaving out its
    // endianness bits.
    EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    // Every frame handed over is in the file: 50 × 1000 = 50000.
    ASSERT_EQ(info.frames, sf_count_t(block * blocks));
    std::vector<short> samples(size_t(info.frames) * 2);
    sf_readf_short(in, samples.data(), info.frames);
    sf_close(in);
    // Checks every 13th frame. Since 13 and 200 share no factor, the checked frames still cover
    // every phase of the sawtooth.
    for (size_t n = 0; n < size_t(info.frames); n += 13) {
        ASSERT_EQ(samples[n * 2], short((int(n) % 200 - 100) * 256)) << n;
        ASSERT_EQ(samples[n * 2 + 1], -16384);
    }
    // Big-endian 16-bit samples in the file itself.
    std::ifstream raw(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.data(), 4), "FORM");
    EXPECT_EQ(std::string(bytes.data() + 8, 4), "AIFF");
    const char minusHalf[4] = {char(0xC0), 0x00, char(0xC0), 0x00}; // -16384 twice, big-endian
    // Searching the raw bytes checks the byte order in the file itself, apart from any conversion
    // libsndfile does.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), minusHalf, minusHalf + 4), bytes.end());
}

TEST(ExtendedAudioFile, RefusesFormatsAndListsItCannotWrite) {
    // Written straight into HOME, with no folder of its own.
    fs::path path = fs::path(getenv("HOME")) / "refused.aiff";
    CFURLRef url = URL(path);
    ExtAudioFileRef ref = nullptr;
    struct Case {
        const char *what;
        AudioStreamBasicDescription format;
        AudioFileTypeID type;
    };
    AudioStreamBasicDescription littleEndian = FileFormat(1, 48000);
    // Changes only the format flags of a file format that is otherwise accepted.
    littleEndian.mFormatFlags = 12;
    AudioStreamBasicDescription eightBit = FileFormat(1, 48000);
    eightBit.mBitsPerChannel = 8;
    // Each case must fail with kAudioFileUnsupportedDataFormatError and leave ref null.
    for (Case c : {Case{"little-endian", littleEndian, kAudioFileAIFFType}, Case{"8-bit", eightBit, kAudioFileAIFFType},
                   Case{"WAVE", FileFormat(1, 48000), 0x57415645}, Case{"no channels", FileFormat(0, 48000), kAudioFileAIFFType}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExtAudioFileCreateWithURL(url, c.type, &c.format, nullptr, kAudioFileFlags_EraseFile, &ref),
                  kAudioFileUnsupportedDataFormatError);
        EXPECT_EQ(ref, nullptr);
    }
    AudioStreamBasicDescription file = FileFormat(2, 48000);
    ASSERT_EQ(ExtAudioFileCreateWithURL(url, kAudioFileAIFFType, &file, nullptr, kAudioFileFlags_EraseFile, &ref), 0);
    // A client rate unlike the file's 48000 is refused, while the same layout at 48000 is accepted
    // just after.
    AudioStreamBasicDescription wrongRate = FloatPlanar(2, 44100);
    EXPECT_EQ(ExtAudioFileSetProperty(ref, kExtAudioFileProperty_ClientDataFormat, sizeof wrongRate, &wrongRate),
              kAudioFileUnsupportedDataFormatError);
    AudioStreamBasicDescription client = FloatPlanar(2, 48000);
    ASSERT_EQ(ExtAudioFileSetProperty(ref, kExtAudioFileProperty_ClientDataFormat, sizeof client, &client), 0);
    // One 400-byte buffer (100 frames of one float channel) is handed to a two-channel planar
    // client, so the write is refused.
    AudioBufferList one{1, {{1, 400, nullptr}}};
    EXPECT_EQ(ExtAudioFileWrite(ref, 100, &one), kAudio_ParamError); // one buffer for two channels
    EXPECT_EQ(ExtAudioFileWriteAsync(ref, 100, nullptr), kAudio_ParamError);
    // Disposing still succeeds after the refused writes, even though no sound was written.
    EXPECT_EQ(ExtAudioFileDispose(ref), 0);
    CFRelease(url);
    // A folder that does not exist.
    CFURLRef nowhere = URL(fs::path(getenv("HOME")) / "no-such-folder" / "x.aiff");
    // A folder that does not exist is reported like a file at the name without the erase flag.
    EXPECT_EQ(ExtAudioFileCreateWithURL(nowhere, kAudioFileAIFFType, &file, nullptr, kAudioFileFlags_EraseFile, &ref),
              kAudioFilePermissionsError);
    CFRelease(nowhere);
}

namespace {

// The hidden temporary files of the folder.
std::vector<fs::path> HiddenFilesIn(const fs::path &folder) {
    // Collects the entries whose names start with '.'. In these folders only the writer's
    // temporaries are expected to be named that way.
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.')
            found.push_back(entry.path());
    return found;
}

// Tries a non-blocking exclusive flock through a fresh descriptor. flock locks belong to the open
// file description, so a lock held by the writer makes this attempt fail even inside the same
// process. A file that cannot be opened counts as not locked.
bool Locked(const fs::path &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0)
        close(fd);
    return locked;
}

// Gives the frame count libsndfile reads from the header, or −1 when libsndfile cannot open the
// file as sound.
sf_count_t FramesIn(const fs::path &path) {
    SF_INFO info{};
    SNDFILE *in = sf_open(path.c_str(), SFM_READ, &info);
    if (!in)
        return -1;
    sf_close(in);
    return info.frames;
}

// Writes `frames` of mono 16-bit sound (the file's own format) in pieces of 4096.
void WriteMono(ExtAudioFileRef ref, UInt32 frames) {
    std::vector<short> samples(4096);
    // Writes pieces of 4096 frames, where only the last piece may be shorter. For example, 100
    // frames make a single piece of 100, and 13 × 4096 makes thirteen full pieces.
    for (UInt32 done = 0; done < frames; done += 4096) {
        const UInt32 count = std::min<UInt32>(4096, frames - done);
        // Frame k holds k mod 1000, stored as a native short. The client format is still the
        // file's own, so the writer takes the bytes as big-endian.
        for (UInt32 i = 0; i < count; ++i)
            samples[i] = short((done + i) % 1000);
        AudioBufferList list{1, {{1, count * 2, samples.data()}}};
        ASSERT_EQ(ExtAudioFileWriteAsync(ref, count, &list), 0);
    }
}

} // namespace

TEST(ExtendedAudioFile, AKilledWriterLeavesAPlayableFileAtItsHiddenNameAndNoLock) {
    fs::path folder = fs::path(getenv("HOME")) / "killed-writer";
    fs::create_directories(folder);
    fs::path path = folder / "sound.aiff";
    AudioStreamBasicDescription file = FileFormat(1, 8000);

    // While written, the file is at its hidden name under the writer's lock.
    CFURLRef url = URL(path);
    ExtAudioFileRef ref = nullptr;
    // With nothing at the name, the create succeeds without the erase flag and the hidden file
    // exists at once.
    ASSERT_EQ(ExtAudioFileCreateWithURL(url, kAudioFileAIFFType, &file, nullptr, 0, &ref), 0);
    ASSERT_EQ(HiddenFilesIn(folder).size(), 1u);
    EXPECT_TRUE(Locked(HiddenFilesIn(folder)[0]));
    // Disposing names the file and removes the hidden one. The named file is then deleted so the
    // forked writer starts on a free name.
    EXPECT_EQ(ExtAudioFileDispose(ref), 0);
    EXPECT_TRUE(HiddenFilesIn(folder).empty());
    fs::remove(path);

    // A writer killed after 13 pieces: three whole blocks of 16384 frames had reached the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ExtAudioFileRef killed = nullptr;
        // Exit 3 marks a failed create and exit 4 a SIGKILL that did not end the child. The parent
        // asserts a death by signal.
        if (ExtAudioFileCreateWithURL(url, kAudioFileAIFFType, &file, nullptr, 0, &killed) != 0)
            _exit(3);
        // Hands over 13 × 4096 = 53248 frames, of which the header is expected to count 3 × 16384
        // = 49152.
        WriteMono(killed, 13 * 4096);
        raise(SIGKILL);
        _exit(4);
    }
    CFRelease(url);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The killed writer never named its file, so the real name stays free and exactly one hidden
    // file remains.
    EXPECT_FALSE(fs::exists(path));
    const std::vector<fs::path> left = HiddenFilesIn(folder);
    ASSERT_EQ(left.size(), 1u);
    // The lock ended with the killed process, so the parent can take it.
    EXPECT_FALSE(Locked(left[0])) << "the lock went with the writer";
    EXPECT_EQ(FramesIn(left[0]), 3 * 16384) << "its header counts what reached the file";
}

TEST(ExtendedAudioFile, AnInterruptedFileIsCompletedToItsLastWholeFrame) {
    fs::path folder = fs::path(getenv("HOME")) / "interrupted";
    fs::create_directories(folder);
    // Mono 16-bit AIFF at 8000 Hz whose header counts `counted` frames, followed by `bytes`
    // of sound.
    const auto aiff = [](UInt32 counted, size_t bytes) {
        // Lays out FORM, then COMM (channels, frame count, sample size, rate), then SSND (offset,
        // block size), then `bytes` of sound whatever the header claims. The FORM size is 46 + 2 ×
        // counted: "AIFF" (4), COMM with its id and size (26), and SSND's id, size, offset and
        // block size (16). For example, counted 1000 gives a FORM size of 2046 and an SSND size of
        // 2008.
        std::string out;
        const auto be = [&out](uint64_t value, int size) {
            for (int i = size - 1; i >= 0; --i)
                out.push_back(char((value >> (8 * i)) & 0xff));
        };
        out += "FORM";
        be(46 + counted * 2, 4);
        out += "AIFFCOMM";
        be(18, 4);
        be(1, 2);
        be(counted, 4);
        be(16, 2);
        be(16383 + 12, 2);
        be(uint64_t(8000) << 51, 8);
        out += "SSND";
        be(8 + counted * 2, 4);
        be(0, 8);
        // The sound bytes are filler (i × 7 mod 256); only their count matters.
        for (size_t i = 0; i < bytes; ++i)
            out.push_back(char(i * 7));
        return out;
    };
    struct Case {
        const char *what;
        std::string bytes;
        OSStatus status;
        UInt64 frames;
    };
    // The expected frames are the whole frames present, bytes / 2 rounded down, whatever the
    // header counted. Both 4000 and 4001 bytes give 2000.
    const Case cases[] = {
        {"header counts none", aiff(0, 4000), 0, 2000},
        {"header behind, half a frame at the end", aiff(1000, 4001), 0, 2000},
        {"already complete", aiff(2000, 4000), 0, 2000},
        {"no sound", aiff(0, 0), 0, 0},
        {"no AIFF", "hello, this is not a sound file at all", kAudioFileInvalidFileError, 0},
        {"cut inside its header", aiff(0, 0).substr(0, 30), kAudioFileInvalidFileError, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder / "cut.aiff";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        // Starting at 99 shows that the call writes the out value; the failing cases expect it set
        // to 0.
        UInt64 frames = 99;
        // The counts are fixed without changing the file's length, so the trailing odd byte stays
        // but is not counted.
        EXPECT_EQ(LumoraAudioFileCompleteInterrupted(path.c_str(), &frames), c.status);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(fs::file_size(path), c.bytes.size()) << "nothing is cut or added";
        if (c.status == 0) {
            // libsndfile must then read exactly the completed count.
            EXPECT_EQ(FramesIn(path), sf_count_t(c.frames));
        }
    }
    UInt64 frames = 0;
    // A missing file is reported as kAudioFilePermissionsError, not as an invalid file.
    EXPECT_EQ(LumoraAudioFileCompleteInterrupted((folder / "missing.aiff").c_str(), &frames),
              kAudioFilePermissionsError);
}

namespace {

// What the header of an AIFF file of this layer says: the frames COMM counts, the SSND chunk's
// size, the FORM size, and where the sound begins. False when it is no such file.
struct AiffHeader {
    // soundChunkSize is the SSND size field, which covers the chunk's 8 bytes of offset and block
    // size plus the sound.
    uint32_t frames = 0, soundChunkSize = 0, formSize = 0;
    size_t soundAt = 0;
};
// Reads at most the first 4096 bytes and walks the chunks from offset 12, with big-endian sizes
// and odd sizes padded to even. It stops with true at SSND, so COMM must come before it to be
// read.
bool ReadHeader(const fs::path &path, AiffHeader &header) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(4096);
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    const auto be32 = [&bytes](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    if (bytes.size() < 12 || memcmp(bytes.data(), "FORM", 4) != 0)
        return false;
    header.formSize = be32(4);
    // Requiring at + 16 ≤ size keeps every read in bounds: the size at at+4, COMM's frame count at
    // at+10, and SSND's offset at at+8.
    for (size_t at = 12; at + 16 <= bytes.size();) {
        const uint32_t size = be32(at + 4);
        if (memcmp(&bytes[at], "COMM", 4) == 0)
            header.frames = be32(at + 10);
        if (memcmp(&bytes[at], "SSND", 4) == 0) {
            header.soundChunkSize = size;
            // The sound begins after the chunk's id and size and its offset and block size, plus
            // the offset, so offset 0 puts it at at + 16.
            header.soundAt = at + 16 + be32(at + 8);
            return true;
        }
        // For example, a COMM chunk of size 18 at 12 moves the walk on to 38.
        at += 8 + size + (size & 1);
    }
    return false;
}

} // namespace

TEST(ExtendedAudioFile, ADiskThatFillsUpLeavesWholeFramesThatItsHeaderCounts) {
    // The disk fills up (the file size limit of the writing process: a write stops short at the
    // limit, as on a full disk) `cut` bytes into a frame, or right after the header; the writer
    // goes on writing, then disposes.
    fs::path folder = fs::path(getenv("HOME")) / "full-disk";
    fs::create_directories(folder);
    const fs::path path = folder / "sound.aiff";
    // Measures the header of a file created and disposed with no sound, so each case's limit can
    // be placed exactly against it.
    size_t headerBytes = 0;
    {
        CFURLRef url = URL(path);
        AudioStreamBasicDescription file = FileFormat(2, 48000);
        ExtAudioFileRef ref = nullptr;
        ASSERT_EQ(ExtAudioFileCreateWithURL(url, kAudioFileAIFFType, &file, nullptr, 0, &ref), 0);
        CFRelease(url);
        ASSERT_EQ(ExtAudioFileDispose(ref), 0);
        headerBytes = size_t(fs::file_size(path));
        fs::remove(path);
    }
    struct Case {
        const char *what;
        UInt32 channels;
        UInt32 wholeFrames; // before the limit
        size_t cut;         // bytes of the next frame
        bool kept;          // false: not even the header fits, and the file is refused
        size_t shortOfHeader = 0;
    };
    const Case cases[] = {
        {"stereo, half a frame", 2, 5000, 2, true},
        {"stereo, an odd byte", 2, 5000, 1, true},
        {"stereo, three bytes", 2, 5000, 3, true},
        {"mono, an odd byte", 1, 7001, 1, true},
        {"the header alone", 2, 0, 0, true},
        {"half the header", 2, 0, 0, false, headerBytes / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // For example, stereo with 5000 whole frames and a cut of 2 allows the header + 20000 + 2
        // bytes, so the writes stop half a frame into frame 5000.
        const size_t limit = headerBytes - c.shortOfHeader + size_t(c.wholeFrames) * 2 * c.channels + c.cut;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // With SIGXFSZ ignored, a write past RLIMIT_FSIZE stops short or fails instead of
            // killing the child, as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit size{rlim_t(limit), rlim_t(limit)};
            if (setrlimit(RLIMIT_FSIZE, &size) != 0)
                _exit(10);
            CFURLRef url = URL(path);
            AudioStreamBasicDescription file = FileFormat(c.channels, 48000);
            ExtAudioFileRef ref = nullptr;
            if (ExtAudioFileCreateWithURL(url, kAudioFileAIFFType, &file, nullptr, 0, &ref) != 0)
                _exit(c.kept ? 11 : 0);
            // Frame n holds n (and -n) until the writes fail, and after; in the file's own
            // format (big-endian), the client format until another is set.
            std::vector<short> samples(1000 * c.channels);
            int failed = 0;
            // 20 blocks of 1000 frames go beyond every case's limit, so writes fail and the writer
            // keeps calling after they do.
            for (UInt32 block = 0; block < 20; ++block) {
                for (UInt32 i = 0; i < 1000; ++i)
                    for (UInt32 ch = 0; ch < c.channels; ++ch)
                        samples[i * c.channels + ch] = short(__builtin_bswap16(
                            uint16_t((ch ? -1 : 1) * int((block * 1000 + i) % 30000))));
                AudioBufferList list{1, {{c.channels, 1000 * c.channels * 2, samples.data()}}};
                if (ExtAudioFileWrite(ref, 1000, &list) != 0)
                    ++failed;
            }
            const OSStatus disposed = ExtAudioFileDispose(ref);
            // Exits 0 only if at least one write failed and disposing still succeeded.
            _exit(failed > 0 && disposed == 0 ? 0 : 12);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the writes failed; the file was completed";
        ASSERT_EQ(fs::exists(path), c.kept);
        // In every case the hidden file is gone, either named or removed.
        EXPECT_TRUE(HiddenFilesIn(folder).empty());
        if (!c.kept)
            continue;
        AiffHeader header;
        ASSERT_TRUE(ReadHeader(path, header));
        const size_t soundBytes = size_t(c.wholeFrames) * 2 * c.channels;
        EXPECT_EQ(header.frames, c.wholeFrames);
        // For example, stereo with 5000 frames has 20000 bytes of sound and an SSND size of 20008,
        // with the cut bytes dropped.
        EXPECT_EQ(header.soundChunkSize, 8 + soundBytes) << "only whole frames: no half a sample";
        EXPECT_EQ(header.soundAt + soundBytes, fs::file_size(path)) << "nothing after the last whole frame";
        // The FORM size leaves out its own 8-byte id and size.
        EXPECT_EQ(header.formSize + 8, fs::file_size(path));
        SF_INFO info{};
        SNDFILE *in = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(info.frames, sf_count_t(c.wholeFrames));
        std::vector<short> samples(size_t(info.frames) * c.channels);
        EXPECT_EQ(sf_readf_short(in, samples.data(), info.frames), info.frames);
        sf_close(in);
        for (size_t n = 0; n < size_t(info.frames); ++n) {
            // Frames start at 0 and grow by one, so frame n holds n and, in stereo, −n.
            ASSERT_EQ(samples[n * c.channels], short(n % 30000)) << n;
            if (c.channels == 2) {
                ASSERT_EQ(samples[n * 2 + 1], short(-int(n % 30000))) << n;
            }
        }
        fs::remove(path);
    }
}

TEST(ExtendedAudioFile, TheFileHasTheModeOfTheUsersOtherFiles) {
    fs::path folder = fs::path(getenv("HOME")) / "modes";
    fs::create_directories(folder);
    const fs::path path = folder / "sound.aiff";
    // The masks 022, 002 and 077 expect modes 0644, 0664 and 0600 for both the hidden file and the
    // named one.
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        // The umask is changed only around the create, since the hidden file already has its mode
        // then, and it is restored at once.
        const mode_t before = umask(mask);
        CFURLRef url = URL(path);
        AudioStreamBasicDescription file = FileFormat(1, 8000);
        ExtAudioFileRef ref = nullptr;
        ASSERT_EQ(ExtAudioFileCreateWithURL(url, kAudioFileAIFFType, &file, nullptr, kAudioFileFlags_EraseFile, &ref), 0);
        CFRelease(url);
        umask(before);
        ASSERT_EQ(HiddenFilesIn(folder).size(), 1u);
        EXPECT_EQ(fs::status(HiddenFilesIn(folder)[0]).permissions(), fs::perms(0666 & ~mask)) << "while written";
        WriteMono(ref, 100);
        ASSERT_EQ(ExtAudioFileDispose(ref), 0);
        // The named file keeps the mode the hidden one had.
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(0666 & ~mask));
        fs::remove(path);  // the next is named anew (a file at the name would be kept)
    }
}

TEST(ExtendedAudioFile, AnApplicationChunkIsInTheHeaderFromTheFilesFirstWriteAndItsSoundIsUntouched) {
    fs::path folder = fs::path(getenv("HOME")) / "application-chunk";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "sound.aiff";
    CFURLRef url = URL(path);
    AudioStreamBasicDescription file = FileFormat(1, 8000);
    ExtAudioFileRef ref = nullptr;
    const std::string mark = "0123456789abcdef";
    // The chunk id must be four characters: "toolong" is refused and leaves no hidden file behind.
    EXPECT_EQ(LumoraExtAudioFileCreateWithApplicationChunk(url, kAudioFileAIFFType, &file, nullptr, 0, "toolong", "x", 1, &ref),
              kAudio_ParamError);
    EXPECT_TRUE(HiddenFilesIn(folder).empty());
    ASSERT_EQ(LumoraExtAudioFileCreateWithApplicationChunk(url, kAudioFileAIFFType, &file, nullptr, 0, "Test", mark.data(),
                                                           UInt32(mark.size()), &ref),
              0);
    CFRelease(url);
    // The expected chunk is "APPL", then a big-endian size of 20 (the 4-byte id "Test" plus 16
    // bytes of data), then both.
    const std::string chunk = std::string("APPL\0\0\0\x14", 8) + "Test" + mark;
    const auto bytesOf = [](const fs::path &at) {
        std::ifstream raw(at, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    };
    // At once, before any sound: a writer killed now leaves a file that carries it.
    ASSERT_EQ(HiddenFilesIn(folder).size(), 1u);
    const std::string header = bytesOf(HiddenFilesIn(folder)[0]);
    // 38 is 12 bytes for FORM, its size and "AIFF", plus COMM's 8-byte id and size and its 18
    // bytes of body.
    EXPECT_EQ(header.find(chunk), 38u) << "after 'COMM', in the one header the file holds";
    // After the chunk come 16 bytes: SSND's id, size, offset and block size, with no sound yet.
    EXPECT_EQ(header.size(), 38u + chunk.size() + 16) << "then 'SSND' with no sound yet";
    WriteMono(ref, 3 * 4096);
    ASSERT_EQ(ExtAudioFileDispose(ref), 0);
    const std::string bytes = bytesOf(path);
    EXPECT_EQ(bytes.find(chunk), 38u);
    // 3 × 4096 = 12288 frames.
    EXPECT_EQ(FramesIn(path), 3 * 4096);
    SF_INFO info{};
    SNDFILE *in = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    std::vector<short> samples(size_t(info.frames));
    sf_readf_short(in, samples.data(), info.frames);
    sf_close(in);
    // WriteMono hands its samples over in the file's own (big-endian) format.
    std::vector<short> written(samples.size());
    for (size_t n = 0; n < written.size(); ++n) {
        const uint16_t value = uint16_t(n % 1000);
        // The expected sample is n mod 1000 with its two bytes swapped. For example, frame 1 gives
        // 256, and frame 999 (0x03E7) gives 0xE703 as a short.
        written[n] = short(uint16_t(value << 8 | value >> 8));
    }
    EXPECT_EQ(samples, written);
}
