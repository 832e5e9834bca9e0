#include <CoreAudio/ExtendedAudioFile.h>

#include <Carbon/Files.h>

#include <sndfile.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr UInt32 kMostChannels = 8;

constexpr size_t kAsyncBlockFrames = 16384;

enum class SampleKind { Float32, Int16 };

struct ClientFormat {
    SampleKind kind = SampleKind::Int16;
    bool interleaved = true;
    bool bigEndian = false;
};

bool ParseClient(const AudioStreamBasicDescription &f, UInt32 channels, Float64 rate, ClientFormat *out) {
    if (f.mFormatID != kAudioFormatLinearPCM || f.mChannelsPerFrame != channels || f.mSampleRate != rate)
        return false;
    ClientFormat client;
    client.interleaved = !(f.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    client.bigEndian = (f.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0;
    const UInt32 perSample = f.mBitsPerChannel / 8;
    const UInt32 frameBytes = client.interleaved ? perSample * channels : perSample;
    if ((f.mFormatFlags & kAudioFormatFlagIsFloat) && f.mBitsPerChannel == 32 && !client.bigEndian)
        client.kind = SampleKind::Float32;
    else if ((f.mFormatFlags & kAudioFormatFlagIsSignedInteger) && !(f.mFormatFlags & kAudioFormatFlagIsFloat) &&
             f.mBitsPerChannel == 16)
        client.kind = SampleKind::Int16;
    else
        return false;
    if (f.mBytesPerFrame != frameBytes)
        return false;
    *out = client;
    return true;
}

} // namespace

namespace {

// The temporary file as libsndfile writes it, at the offsets it asks for. The header it writes
// as it opens the file is held back (counted, not written) until the header is whole with the
// chunks asked for: the file's first bytes on the disk are its whole header, also on a driver
// that puts every write where the last one ended (fusefat).
struct FileAccess {
    int fd = -1;
    sf_count_t offset = 0;
    sf_count_t heldEnd = 0; // the end of what was held back
    bool holding = true;
    bool fellShort = false; // a write did not write all it was given
};

sf_count_t AccessLength(void *user) {
    const auto *access = static_cast<const FileAccess *>(user);
    struct stat info {};
    const sf_count_t size = fstat(access->fd, &info) == 0 ? sf_count_t(info.st_size) : 0;
    return size > access->heldEnd ? size : access->heldEnd;
}

sf_count_t AccessSeek(sf_count_t offset, int whence, void *user) {
    auto *access = static_cast<FileAccess *>(user);
    const sf_count_t base = whence == SEEK_CUR ? access->offset : whence == SEEK_END ? AccessLength(user) : 0;
    if (base + offset < 0)
        return -1;
    access->offset = base + offset;
    return access->offset;
}

sf_count_t AccessRead(void *bytes, sf_count_t count, void *user) {
    auto *access = static_cast<FileAccess *>(user);
    const ssize_t got = pread(access->fd, bytes, size_t(count), off_t(access->offset));
    if (got <= 0)
        return 0;
    access->offset += got;
    return got;
}

sf_count_t AccessWrite(const void *bytes, sf_count_t count, void *user) {
    auto *access = static_cast<FileAccess *>(user);
    sf_count_t done = 0;
    while (!access->holding && done < count) {
        const ssize_t wrote = pwrite(access->fd, static_cast<const char *>(bytes) + done, size_t(count - done),
                                     off_t(access->offset + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += wrote;
    }
    if (access->holding) {
        done = count;
        if (access->offset + count > access->heldEnd)
            access->heldEnd = access->offset + count;
    }
    access->offset += done;
    access->fellShort = access->fellShort || done < count;
    return done;
}

sf_count_t AccessTell(void *user) { return static_cast<FileAccess *>(user)->offset; }

} // namespace

struct OpaqueExtAudioFile {
    SNDFILE *file = nullptr;
    std::string temporaryPath, finalPath;
    UInt32 channels = 0;
    Float64 sampleRate = 0;
    ClientFormat client;
    std::vector<short> pending; // interleaved, converted to the file's samples
    OSStatus deferredError = 0;
    OSStatus failed = 0; // a write fell short: nothing more is written
    int lockFd = -1; // the temporary file's own descriptor, holding its flock until disposed
    FileAccess access;    // what libsndfile writes through
};

namespace {

// A float sample scaled by 32768, rounded to nearest and clipped; NaN becomes 0.
inline short FloatToSample(float sample) {
    float scaled = sample * 32768.0f;
    scaled = scaled == scaled ? scaled : 0.0f;
    scaled = scaled > 32767.0f ? 32767.0f : scaled;
    scaled = scaled < -32768.0f ? -32768.0f : scaled;
#if defined(__SSE__)
    return short(_mm_cvtss_si32(_mm_set_ss(scaled))); // the current rounding: nearest, ties to even
#else
    return short(std::lrintf(scaled));
#endif
}

// Converts the list into interleaved 16-bit samples (float scaled by 32768, rounded and
// clipped) appended to out; false when the list does not
// hold the frames in the client format.
bool Convert(const OpaqueExtAudioFile &f, UInt32 frames, const AudioBufferList *list, std::vector<short> *out) {
    const UInt32 channels = f.channels;
    const size_t sampleBytes = f.client.kind == SampleKind::Float32 ? 4 : 2;
    const UInt32 buffers = f.client.interleaved ? 1 : channels;
    if (!list || list->mNumberBuffers != buffers)
        return false;
    const size_t perBuffer = size_t(frames) * sampleBytes * (f.client.interleaved ? channels : 1);
    for (UInt32 b = 0; b < buffers; ++b)
        if (frames && (!list->mBuffers[b].mData || list->mBuffers[b].mDataByteSize < perBuffer))
            return false;
    const size_t base = out->size();
    out->resize(base + size_t(frames) * channels);
    short *dst = out->data() + base;
    if (f.client.kind == SampleKind::Float32 && !f.client.interleaved) {
        // The capture's and the effect unit's own format: one float buffer per channel.
        for (UInt32 c = 0; c < channels; ++c) {
            const float *src = static_cast<const float *>(list->mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i)
                dst[size_t(i) * channels + c] = FloatToSample(src[i]);
        }
        return true;
    }
    for (UInt32 c = 0; c < channels; ++c) {
        const unsigned char *src = static_cast<const unsigned char *>(list->mBuffers[f.client.interleaved ? 0 : c].mData);
        const size_t stride = f.client.interleaved ? sampleBytes * channels : sampleBytes;
        const size_t offset = f.client.interleaved ? sampleBytes * c : 0;
        for (UInt32 i = 0; i < frames; ++i) {
            const unsigned char *p = src + offset + stride * i;
            short value;
            if (f.client.kind == SampleKind::Float32) {
                float sample;
                memcpy(&sample, p, 4);
                value = FloatToSample(sample);
            } else {
                uint16_t bits;
                memcpy(&bits, p, 2);
                if (f.client.bigEndian)
                    bits = uint16_t((bits >> 8) | (bits << 8));
                value = short(bits);
            }
            dst[size_t(i) * channels + c] = value;
        }
    }
    return true;
}

OSStatus CompleteToWholeFrames(int fd, bool cut, UInt64 *outFrames);

OSStatus WritePending(OpaqueExtAudioFile *f) {
    if (f->pending.empty())
        return 0;
    if (f->failed) {
        f->pending.clear();
        return f->failed;
    }
    const sf_count_t frames = sf_count_t(f->pending.size() / f->channels);
    const sf_count_t written = sf_writef_short(f->file, f->pending.data(), frames);
    f->pending.clear();
    if (written == frames) {
        // The header counts what the file holds after every block: a writer killed now leaves
        // a file that plays up to here.
        sf_command(f->file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        return 0;
    }
    // A short write (a full disk) may end inside a frame. The file keeps its whole frames, its
    // header counts them, and nothing more is written: sound after the gap would be out of step.
    f->failed = kAudioFileUnspecifiedError;
    if (f->lockFd >= 0)
        CompleteToWholeFrames(f->lockFd, true, nullptr);
    return f->failed;
}

} // namespace

namespace {

// Creates the file, its header holding an application chunk when `signature` is given.
OSStatus Create(CFURLRef inURL, AudioFileTypeID inFileType, const AudioStreamBasicDescription *inStreamDesc, UInt32 inFlags,
                const char *signature, const void *data, UInt32 size, ExtAudioFileRef *outExtAudioFile) {
    constexpr UInt32 kLargestChunk = 1024;
    if (!outExtAudioFile)
        return kAudio_ParamError;
    *outExtAudioFile = nullptr;
    UInt8 pathBytes[4096];
    if (!inURL || !inStreamDesc || !CFURLGetFileSystemRepresentation(inURL, true, pathBytes, sizeof pathBytes))
        return kAudio_ParamError;
    if (signature && (std::strlen(signature) != 4 || (!data && size > 0) || size > kLargestChunk - 4))
        return kAudio_ParamError;
    const AudioStreamBasicDescription &d = *inStreamDesc;
    const AudioFormatFlags wanted = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    if (inFileType != kAudioFileAIFFType || d.mFormatID != kAudioFormatLinearPCM || d.mBitsPerChannel != 16 ||
        (d.mFormatFlags & ~kAudioFormatFlagIsNonInterleaved) != wanted || d.mChannelsPerFrame < 1 ||
        d.mChannelsPerFrame > kMostChannels || d.mBytesPerFrame != 2 * d.mChannelsPerFrame ||
        d.mFramesPerPacket != 1 || !(d.mSampleRate >= 1000.0 && d.mSampleRate <= 384000.0))
        return kAudioFileUnsupportedDataFormatError;
    std::string path(reinterpret_cast<const char *>(pathBytes));
    struct stat existing {};
    if (!(inFlags & kAudioFileFlags_EraseFile) && lstat(path.c_str(), &existing) == 0)
        return kAudioFilePermissionsError;
    auto *f = new (std::nothrow) OpaqueExtAudioFile;
    if (!f)
        return kAudio_MemFullError;
    const size_t slash = path.rfind('/');
    std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        delete f;
        return kAudioFilePermissionsError;
    }
    // Held while the file is written (closed only after it is renamed).
    const int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd >= 0)
        flock(lockFd, LOCK_EX | LOCK_NB);
    // A file like any other the user makes (mkostemp makes it 0600).
    fchmod(fd, lumora::carbon::NewFileMode());
    f->access.fd = fd;
    SF_INFO info{};
    info.samplerate = int(d.mSampleRate);
    info.channels = int(d.mChannelsPerFrame);
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16; // plain AIFF: big-endian by definition
    SF_VIRTUAL_IO access{AccessLength, AccessSeek, AccessRead, AccessWrite, AccessTell};
    SNDFILE *file = sf_open_virtual(&access, SFM_WRITE, &info, &f->access);
    std::vector<char> body(signature ? 4 + size_t(size) : 0);
    SF_CHUNK_INFO chunk{};
    if (file && signature) {
        memcpy(body.data(), signature, 4);
        if (size > 0)
            memcpy(body.data() + 4, data, size);
        memcpy(chunk.id, "APPL", 4);
        chunk.id_size = 4;
        chunk.datalen = unsigned(body.size());
        chunk.data = body.data();
    }
    // The whole header, the chunk in it, is the file's first write.
    bool made = file && (!signature || sf_set_chunk(file, &chunk) == SF_ERR_NO_ERROR);
    if (made) {
        f->access.holding = false;
        sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        made = !f->access.fellShort;
    }
    if (!made) {
        if (file)
            sf_close(file);
        close(fd);
        unlink(temporary.c_str());
        if (lockFd >= 0)
            close(lockFd);
        delete f;
        return file ? kAudioFilePermissionsError : kAudioFileUnsupportedDataFormatError;
    }
    f->file = file;
    f->lockFd = lockFd;
    f->temporaryPath = temporary;
    f->finalPath = path;
    f->channels = d.mChannelsPerFrame;
    f->sampleRate = Float64(info.samplerate);
    f->client = ClientFormat{SampleKind::Int16, !(d.mFormatFlags & kAudioFormatFlagIsNonInterleaved), true};
    *outExtAudioFile = f;
    return 0;
}

} // namespace

OSStatus ExtAudioFileCreateWithURL(CFURLRef inURL, AudioFileTypeID inFileType,
                                   const AudioStreamBasicDescription *inStreamDesc,
                                   const AudioChannelLayout *inChannelLayout, UInt32 inFlags,
                                   ExtAudioFileRef *outExtAudioFile) {
    (void)inChannelLayout; // AIFF keeps channels in order; the count is in the description
    return Create(inURL, inFileType, inStreamDesc, inFlags, nullptr, nullptr, 0, outExtAudioFile);
}

OSStatus LumoraExtAudioFileCreateWithApplicationChunk(CFURLRef inURL, AudioFileTypeID inFileType,
                                                      const AudioStreamBasicDescription *inStreamDesc,
                                                      const AudioChannelLayout *inChannelLayout, UInt32 inFlags,
                                                      const char *inSignature, const void *inData, UInt32 inDataSize,
                                                      ExtAudioFileRef *outExtAudioFile) {
    (void)inChannelLayout;
    if (!inSignature)
        return kAudio_ParamError;
    return Create(inURL, inFileType, inStreamDesc, inFlags, inSignature, inData, inDataSize, outExtAudioFile);
}

OSStatus ExtAudioFileSetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32 inPropertyDataSize, const void *inPropertyData) {
    if (!inExtAudioFile || !inPropertyData)
        return kAudio_ParamError;
    if (inPropertyID != kExtAudioFileProperty_ClientDataFormat)
        return kAudioServicesUnsupportedPropertyError;
    if (inPropertyDataSize < sizeof(AudioStreamBasicDescription))
        return kAudio_ParamError;
    AudioStreamBasicDescription format;
    memcpy(&format, inPropertyData, sizeof format);
    ClientFormat client;
    if (!ParseClient(format, inExtAudioFile->channels, inExtAudioFile->sampleRate, &client))
        return kAudioFileUnsupportedDataFormatError;
    OSStatus status = WritePending(inExtAudioFile);
    inExtAudioFile->client = client;
    return status;
}

OSStatus ExtAudioFileWrite(ExtAudioFileRef inExtAudioFile, UInt32 inNumberFrames, const AudioBufferList *ioData) {
    if (!inExtAudioFile)
        return kAudio_ParamError;
    OSStatus earlier = inExtAudioFile->deferredError;
    inExtAudioFile->deferredError = 0;
    if (!Convert(*inExtAudioFile, inNumberFrames, ioData, &inExtAudioFile->pending))
        return kAudio_ParamError;
    OSStatus status = WritePending(inExtAudioFile);
    return earlier ? earlier : status;
}

OSStatus ExtAudioFileWriteAsync(ExtAudioFileRef inExtAudioFile, UInt32 inNumberFrames, const AudioBufferList *ioData) {
    if (!inExtAudioFile)
        return kAudio_ParamError;
    if (!Convert(*inExtAudioFile, inNumberFrames, ioData, &inExtAudioFile->pending))
        return kAudio_ParamError;
    OSStatus earlier = inExtAudioFile->deferredError;
    inExtAudioFile->deferredError = 0;
    if (inExtAudioFile->pending.size() >= kAsyncBlockFrames * inExtAudioFile->channels)
        inExtAudioFile->deferredError = WritePending(inExtAudioFile);
    return earlier;
}

namespace {

// Gives the complete file at `temporary` the name `path`, never replacing a file there: where one
// is, the first free "<name> sound[ n].<ext>" beside it, else it stays at `temporary`. Where it is
// now; "" when none of that could be done (it stays at `temporary` too).
std::string GiveName(const std::string &temporary, const std::string &path) {
    int error = lumora::carbon::NameWithoutReplacing(temporary.c_str(), path.c_str());
    if (error == 0)
        return path;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = extension ? path.substr(0, dot) : path;
    const std::string suffix = extension ? path.substr(dot) : std::string();
    for (int n = 1; error == EEXIST && n < 100; ++n) {
        const std::string kept = stem + " sound" + (n == 1 ? std::string() : " " + std::to_string(n)) + suffix;
        error = lumora::carbon::NameWithoutReplacing(temporary.c_str(), kept.c_str());
        if (error == 0)
            return kept;
    }
    struct stat info {};
    return lstat(temporary.c_str(), &info) == 0 ? temporary : std::string();
}

} // namespace

OSStatus ExtAudioFileDispose(ExtAudioFileRef inExtAudioFile) { return LumoraExtAudioFileDisposeNamed(inExtAudioFile, nullptr); }

OSStatus LumoraExtAudioFileDisposeNamed(ExtAudioFileRef inExtAudioFile, std::string *outPath) {
    if (outPath)
        outPath->clear();
    if (!inExtAudioFile)
        return kAudio_ParamError;
    OSStatus status = inExtAudioFile->deferredError;
    OSStatus last = WritePending(inExtAudioFile);
    if (!status)
        status = last;
    if (sf_close(inExtAudioFile->file) != 0 && !status)
        status = kAudioFileUnspecifiedError;
    close(inExtAudioFile->access.fd);
    // After a short write the header libsndfile leaves may count half a frame: it is made to
    // count the whole frames only. The file goes only when not even a whole header reached the
    // disk (then it holds no sound); a fix-up that fails otherwise keeps it, with the header
    // libsndfile updated after the last whole block, and says so.
    const OSStatus complete = !inExtAudioFile->failed || inExtAudioFile->lockFd < 0
                                  ? OSStatus(0)
                                  : CompleteToWholeFrames(inExtAudioFile->lockFd, true, nullptr);
    if (complete && !status)
        status = complete;
    if (complete == kAudioFileInvalidFileError) {
        unlink(inExtAudioFile->temporaryPath.c_str());
    } else {
        // What was recorded is kept, under its name or beside it, never over another file.
        const std::string named = GiveName(inExtAudioFile->temporaryPath, inExtAudioFile->finalPath);
        if ((named.empty() || named == inExtAudioFile->temporaryPath) && !status)
            status = kAudioFilePermissionsError;
        if (outPath)
            *outPath = named;
    }
    if (inExtAudioFile->lockFd >= 0)
        close(inExtAudioFile->lockFd);
    delete inExtAudioFile;
    return status;
}

namespace {

UInt32 ReadBE32(const unsigned char *p) {
    return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | UInt32(p[3]);
}

void PutBE32(unsigned char *p, UInt32 value) {
    p[0] = (unsigned char)(value >> 24);
    p[1] = (unsigned char)(value >> 16);
    p[2] = (unsigned char)(value >> 8);
    p[3] = (unsigned char)value;
}

bool WriteBE32At(int fd, off_t offset, UInt32 value) {
    unsigned char bytes[4];
    PutBE32(bytes, value);
    return pwrite(fd, bytes, sizeof bytes, offset) == ssize_t(sizeof bytes);
}

} // namespace

namespace {

// Makes the header of the AIFF file on fd count every whole frame it holds; with `cut`, what
// follows the last whole frame (half a frame a short write left) is cut off as well.
// kAudioFileInvalidFileError when the file holds no whole header (nor any sound),
// kAudioFilePermissionsError when the cut or the header's counts could not be written.
OSStatus CompleteToWholeFrames(int fd, bool cut, UInt64 *outFrames) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return kAudioFileInvalidFileError;
    // The header: FORM, AIFF, then chunks up to the sound chunk, which this layer writes last.
    unsigned char header[4096];
    const ssize_t got = pread(fd, header, sizeof header, 0);
    if (got < 12 || memcmp(header, "FORM", 4) != 0 || memcmp(header + 8, "AIFF", 4) != 0)
        return kAudioFileInvalidFileError;
    off_t framesAt = -1, soundAt = -1, dataAt = -1;
    UInt32 frameBytes = 0;
    for (off_t at = 12; at + 8 <= got && soundAt < 0;) {
        const unsigned char *chunk = header + at;
        const UInt32 size = ReadBE32(chunk + 4);
        if (memcmp(chunk, "COMM", 4) == 0) {
            if (size < 18 || at + 8 + 8 > got)
                return kAudioFileInvalidFileError;
            const UInt32 channels = UInt32(chunk[8]) << 8 | chunk[9];
            const UInt32 bits = UInt32(chunk[14]) << 8 | chunk[15];
            if (channels < 1 || channels > kMostChannels || bits != 16)
                return kAudioFileInvalidFileError;
            frameBytes = channels * 2;
            framesAt = at + 10;
        } else if (memcmp(chunk, "SSND", 4) == 0) {
            if (at + 16 > got)
                return kAudioFileInvalidFileError;
            soundAt = at;
            dataAt = at + 16 + off_t(ReadBE32(chunk + 8));
            break;
        }
        at += 8 + off_t(size) + off_t(size & 1);
    }
    if (framesAt < 0 || soundAt < 0 || dataAt > info.st_size)
        return kAudioFileInvalidFileError;
    const UInt64 frames = UInt64(info.st_size - dataAt) / frameBytes;
    const UInt64 soundBytes = frames * frameBytes;
    const UInt64 formSize = UInt64(dataAt) + soundBytes - 8;
    if (formSize > 0xFFFFFFFFu || frames > 0xFFFFFFFFu)
        return kAudioFileInvalidFileError;
    if ((cut && UInt64(info.st_size) != UInt64(dataAt) + soundBytes && ftruncate(fd, off_t(UInt64(dataAt) + soundBytes)) != 0) ||
        !WriteBE32At(fd, framesAt, UInt32(frames)) ||
        !WriteBE32At(fd, soundAt + 4, UInt32(UInt64(dataAt - soundAt - 8) + soundBytes)) ||
        !WriteBE32At(fd, 4, UInt32(formSize)))
        return kAudioFilePermissionsError;
    if (outFrames)
        *outFrames = frames;
    return 0;
}

} // namespace

OSStatus LumoraAudioFileCompleteInterrupted(const char *path, UInt64 *outFrames) {
    if (outFrames)
        *outFrames = 0;
    if (!path)
        return kAudio_ParamError;
    const int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return kAudioFilePermissionsError;
    const OSStatus status = CompleteToWholeFrames(fd, false, outFrames);
    close(fd);
    return status;
}

OSStatus LumoraAudioFileCompleteInterruptedDescriptor(int fd, UInt64 *outFrames) {
    if (outFrames)
        *outFrames = 0;
    return fd < 0 ? OSStatus(kAudio_ParamError) : CompleteToWholeFrames(fd, false, outFrames);
}
