#include "MovieFileWriter.h"

#include <Carbon/Files.h>
#include <QuickTime/CodecEncoders.h>
#include <QuickTime/MediaLog.h>
#include <QuickTime/Movies.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace lumora::qtkit {

struct MovieFileWriter::State {
    std::string path;
    std::string temporary;
    AVFormatContext *format = nullptr;
    AVCodecContext *encoder = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scaler = nullptr;
    int width = 0;
    int height = 0;
    int64_t lastPts = -1;
    int64_t endTime = 0;
    int64_t frames = 0;
    int sourceFormat = AV_PIX_FMT_UYVY422;
    std::map<int64_t, int64_t> durations;  // by presentation time, for packets without one
    bool headerWritten = false;
    // The temporary file's own descriptor: holds the flock, cuts the file back and syncs it.
    int lockFd = -1;
    // Fragmented movies: the fragment length in the time scale (0: not fragmented), the time
    // the open fragment began, the end of the last whole fragment and its frames.
    int64_t fragmentUnits = 0;
    int64_t fragmentStart = 0;
    int64_t packets = 0;
    off_t keptSize = 0;
    int64_t keptFrames = 0;
    OSErr failure = noErr;

    ~State() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        if (!temporary.empty()) unlink(temporary.c_str());
        if (lockFd >= 0) close(lockFd);
    }

    static OSErr StatusOf(int averror) {
        return averror == AVERROR(ENOSPC) || averror == AVERROR(EDQUOT) ? OSErr(dskFulErr) : OSErr(ioErr);
    }

    // The error of the output, if the muxer or the file reported one.
    OSErr OutputStatus(int written) const {
        if (format->pb != nullptr && format->pb->error < 0) return StatusOf(format->pb->error);
        return written < 0 ? StatusOf(written) : OSErr(noErr);
    }

    // A fragmented movie stops at its first failed write: the file is cut back to its last
    // whole fragment, which stays playable, and nothing more is written.
    OSErr Fail(OSErr err) {
        if (fragmentUnits > 0 && failure == noErr) {
            failure = err;
            if (lockFd >= 0 && ftruncate(lockFd, keptSize) == 0) fdatasync(lockFd);
        }
        return err;
    }

    // Ends the open fragment: written out, then flushed to the disk, so that everything up to
    // here survives a kill or a power cut.
    OSErr CutFragment() {
        const int written = av_write_frame(format, nullptr);
        avio_flush(format->pb);
        if (const OSErr err = OutputStatus(written); err != noErr) return Fail(err);
        keptSize = off_t(avio_tell(format->pb));
        keptFrames = packets;
        if (lockFd >= 0 && fdatasync(lockFd) != 0 && errno != EINVAL) return Fail(StatusOf(AVERROR(errno)));
        return noErr;
    }

    OSErr Drain() {
        for (;;) {
            const int got = avcodec_receive_packet(encoder, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return noErr;
            if (got < 0) return ioErr;
            if (const auto known = durations.find(packet->pts); known != durations.end()) {
                if (packet->duration <= 0) packet->duration = known->second;
                durations.erase(known);
            }
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            if (written < 0) return fragmentUnits > 0 ? Fail(OutputStatus(written)) : OSErr(ioErr);
            ++packets;
        }
    }
};

MovieFileLock::MovieFileLock(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        mElsewhere = S_ISREG(info.st_mode) && errno == EWOULDBLOCK;
        close(fd);
        return;
    }
    mFd = fd;
}

MovieFileLock::~MovieFileLock() {
    if (mFd >= 0) close(mFd);
}

MovieFileWriter::MovieFileWriter() = default;
MovieFileWriter::~MovieFileWriter() = default;

int64_t MovieFileWriter::framesWritten() const { return mState ? mState->frames : 0; }

int64_t MovieFileWriter::endTime() const { return mState ? mState->endTime : 0; }

OSErr MovieFileWriter::writeError() const { return mState ? mState->failure : mFinishedFailure; }

int64_t MovieFileWriter::framesKept() const { return mState ? mState->keptFrames : 0; }

std::string MovieFileWriter::temporaryPath() const { return mState ? mState->temporary : std::string(); }

OSErr MovieFileWriter::Open(const std::string &path, int width, int height) {
    return Open(path, width, height, Format{});
}

OSErr MovieFileWriter::Open(const std::string &path, int width, int height, const Format &format) {
    mState.reset();
    mFinishedFailure = noErr;
    mKeptPath.clear();
    if (path.empty() || width <= 0 || height <= 0 || width > 8192 || height > 8192 || (width & 1) != 0)
        return paramErr;
    if (format.pixelFormat != '2vuy' && format.pixelFormat != 'BGRA') return paramErr;
    if (format.timeScale <= 0 || format.timeScale > 1000000000) return paramErr;
    if (!(format.fragmentSeconds >= 0.0 && format.fragmentSeconds <= 3600.0)) return paramErr;
    if (format.mark.size() > 1024 || (!format.mark.empty() && format.fragmentSeconds <= 0.0)) return paramErr;
    struct stat info{};
    if (lstat(path.c_str(), &info) == 0) return dupFNErr;
    lumora::qt::UseMediaLog();
    const lumora::qt::CodecEncoder *choice = lumora::qt::FindCodecEncoder(format.codec);
    if (choice == nullptr) return noCodecErr;
    const AVCodec *codec = avcodec_find_encoder_by_name(choice->encoder);
    if (codec == nullptr) return noCodecErr;

    auto state = std::make_unique<State>();
    state->path = path;
    state->width = width;
    state->height = height;
    // The temporary file beside the target: ".<name>.XXXXXX".
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? fnfErr : ioErr;
    state->temporary = pattern;
    state->lockFd = fd;
    // The movie is a file like any other the user makes (mkostemp makes it 0600); it keeps this
    // mode when it is linked into place or kept as the movie.
    fchmod(fd, lumora::carbon::NewFileMode());
    // Held until the movie is finished or abandoned; the kernel lets go when the process dies.
    flock(fd, LOCK_EX | LOCK_NB);

    if (avformat_alloc_output_context2(&state->format, nullptr, "mov", state->temporary.c_str()) < 0 ||
        state->format == nullptr)
        return ioErr;
    state->encoder = avcodec_alloc_context3(codec);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (state->encoder == nullptr || state->frame == nullptr || state->packet == nullptr) return memFullErr;
    const bool camera = format.pixelFormat == '2vuy';
    state->sourceFormat = camera ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_BGRA;
    AVPixelFormat encoded = AV_PIX_FMT_YUV422P;  // camera frames: full range (color_range below)
    if (!camera || format.codec != kJPEGCodecType) {
        encoded = codec->pix_fmts != nullptr
                      ? avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AVPixelFormat(state->sourceFormat), 1, nullptr)
                      : AV_PIX_FMT_YUV420P;
        if (encoded == AV_PIX_FMT_NONE) return noCodecErr;
    }
    const bool intraOnly = format.codec == kAnimationCodecType || format.codec == kJPEGCodecType ||
                           format.codec == kMotionJPEGACodecType || format.codec == kMotionJPEGBCodecType;
    if (((encoded == AV_PIX_FMT_YUV420P || encoded == AV_PIX_FMT_YUVJ420P) && (height & 1) != 0)) return paramErr;
    state->encoder->width = width;
    state->encoder->height = height;
    state->encoder->pix_fmt = encoded;
    state->encoder->time_base = AVRational{1, format.timeScale};
    state->encoder->color_range = AVCOL_RANGE_JPEG;
    if (intraOnly || format.codec == kMPEG4VisualCodecType) {
        // Quality codecMinQuality..codecMaxQuality as quantiser 31..2.
        const int quality = std::clamp<int>(format.quality, codecMinQuality, codecMaxQuality);
        state->encoder->flags |= AV_CODEC_FLAG_QSCALE;
        state->encoder->global_quality = FF_QP2LAMBDA * (2 + (codecMaxQuality - quality) * 29 / codecMaxQuality);
    }
    if (format.codec == kH264CodecType) {
        state->encoder->gop_size = 30;
        state->encoder->max_b_frames = 0;
    }
    if ((state->format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        state->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(state->encoder, codec, nullptr) < 0) return noCodecErr;
    state->stream = avformat_new_stream(state->format, nullptr);
    if (state->stream == nullptr) return memFullErr;
    state->stream->time_base = AVRational{1, format.timeScale};
    if (avcodec_parameters_from_context(state->stream->codecpar, state->encoder) < 0) return ioErr;
    if (avio_open(&state->format->pb, state->temporary.c_str(), AVIO_FLAG_WRITE) < 0) return ioErr;
    AVDictionary *options = nullptr;
    if (format.fragmentSeconds > 0.0) {
        // The header first, with no samples; fragments only where CutFragment says.
        av_dict_set(&options, "movflags", "frag_custom+empty_moov", 0);
        state->fragmentUnits = std::max<int64_t>(1, int64_t(format.fragmentSeconds * format.timeScale));
        // The file's name survives a power cut too, not only its fragments.
        const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            fsync(folderFd);
            close(folderFd);
        }
    }
    const int header = avformat_write_header(state->format, &options);
    av_dict_free(&options);
    if (header < 0) return state->OutputStatus(header) == dskFulErr ? OSErr(dskFulErr) : OSErr(ioErr);
    state->headerWritten = true;
    if (state->fragmentUnits > 0) {
        // The fragments' offsets are taken as they are written, after it.
        if (!format.mark.empty()) {
            avio_wb32(state->format->pb, uint32_t(8 + format.mark.size()));
            avio_write(state->format->pb, reinterpret_cast<const unsigned char *>("free"), 4);
            avio_write(state->format->pb, reinterpret_cast<const unsigned char *>(format.mark.data()), int(format.mark.size()));
        }
        avio_flush(state->format->pb);
        if (state->OutputStatus(0) != noErr) return state->OutputStatus(0);
        state->keptSize = off_t(avio_tell(state->format->pb));
    }

    state->frame->format = state->encoder->pix_fmt;
    state->frame->width = width;
    state->frame->height = height;
    if (av_frame_get_buffer(state->frame, 0) < 0) return memFullErr;
    state->scaler = sws_getContext(width, height, AVPixelFormat(state->sourceFormat), width, height, encoded,
                                   SWS_POINT, nullptr, nullptr, nullptr);
    if (state->scaler == nullptr) return memFullErr;
    if (camera) {
        // '2vuy' is video range; the JPEG planes are full range.
        const int *coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(state->scaler, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    mState = std::move(state);
    return noErr;
}

OSErr MovieFileWriter::Write(const uint8_t *pixels, size_t rowBytes, int64_t microseconds) {
    if (!mState) return paramErr;
    const int scale = mState->encoder->time_base.den;
    return WriteFrame(pixels, rowBytes, av_rescale(std::max<int64_t>(microseconds, 0), scale, 1000000), 0);
}

OSErr MovieFileWriter::WriteFrame(const uint8_t *pixels, size_t rowBytes, int64_t time, int64_t duration) {
    if (!mState) return paramErr;
    State &s = *mState;
    if (s.failure != noErr) return s.failure;
    const size_t pixelBytes = s.sourceFormat == AV_PIX_FMT_BGRA ? 4 : 2;
    if (pixels == nullptr || rowBytes < size_t(s.width) * pixelBytes || rowBytes > size_t(INT_MAX)) return paramErr;
    if (av_frame_make_writable(s.frame) < 0) return memFullErr;
    const uint8_t *source[1] = {pixels};
    const int sourceStride[1] = {int(rowBytes)};
    sws_scale(s.scaler, source, sourceStride, 0, s.height, s.frame->data, s.frame->linesize);
    int64_t pts = std::max<int64_t>(time, 0);
    if (pts <= s.lastPts) pts = s.lastPts + 1;
    s.lastPts = pts;
    s.frame->pts = pts;
    if (duration > 0) s.durations[pts] = duration;
    s.endTime = pts + std::max<int64_t>(duration, 1);
    if (avcodec_send_frame(s.encoder, s.frame) < 0) return ioErr;
    const OSErr err = s.Drain();
    if (err != noErr) return err;
    ++s.frames;
    if (s.fragmentUnits > 0 && s.endTime - s.fragmentStart >= s.fragmentUnits) {
        s.fragmentStart = s.endTime;
        return s.CutFragment();
    }
    return noErr;
}

OSErr MovieFileWriter::Finish() {
    if (!mState) return paramErr;
    std::unique_ptr<State> state = std::move(mState);
    mFinishedFailure = noErr;
    mKeptPath.clear();
    mFinishedFrames = 0;
    if (state->frames == 0) return noMovieFound;  // the temporary file goes with the state
    if (state->fragmentUnits > 0) {
        // The last fragment and the fragment index. Whatever fails, the file ends after its
        // last whole fragment (the index is optional: the fragments play without it).
        if (state->failure == noErr) {
            OSErr err = avcodec_send_frame(state->encoder, nullptr) < 0 ? OSErr(ioErr) : state->Drain();
            if (err == noErr) err = state->CutFragment();
            if (err == noErr) {
                const int trailer = av_write_trailer(state->format);
                avio_flush(state->format->pb);
                if (state->OutputStatus(trailer) == noErr) state->keptSize = off_t(avio_tell(state->format->pb));
            }
        }
        mFinishedFailure = state->failure;
        avio_closep(&state->format->pb);  // anything it still writes past keptSize is cut below
        if (state->keptFrames == 0) return state->failure != noErr ? state->failure : OSErr(ioErr);
        // Its whole fragments are on the disk already, whatever the rest of the finishing meets.
        mFinishedFrames = state->keptFrames;
        // Cut only where something follows the last whole fragment (some FUSE file systems,
        // fusefat among them, take no truncation at all).
        struct stat written{};
        const bool cut = fstat(state->lockFd, &written) != 0 || written.st_size != state->keptSize;
        if ((cut && ftruncate(state->lockFd, state->keptSize) != 0) || fdatasync(state->lockFd) != 0) {
            if (errno != EINVAL) return ioErr;
        }
        return GiveName(*state);
    }
    if (avcodec_send_frame(state->encoder, nullptr) < 0) return ioErr;
    OSErr err = state->Drain();
    if (err != noErr) return err;
    if (av_write_trailer(state->format) < 0) return ioErr;
    if (avio_closep(&state->format->pb) < 0) return ioErr;
    mFinishedFrames = state->frames;
    return GiveName(*state);
}

namespace {

// Where a complete movie that could not take the name `path` is kept: moved from `temporary` to the
// first free "<name> video[ n].<ext>" beside it; `temporary` when none can be taken.
std::string KeepVisible(const std::string &temporary, const std::string &path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = extension ? path.substr(0, dot) : path;
    const std::string suffix = extension ? path.substr(dot) : std::string();
    for (int n = 1; n < 100; ++n) {
        const std::string kept = stem + " video" + (n == 1 ? std::string() : " " + std::to_string(n)) + suffix;
        const int error = lumora::carbon::NameWithoutReplacing(temporary.c_str(), kept.c_str());
        if (error == 0) return kept;
        if (error != EEXIST) break;
    }
    return temporary;
}

}  // namespace

OSErr MovieFileWriter::GiveName(State &state) {
    // The complete movie takes its name, never replacing a file of that name. Where it cannot,
    // it is kept whole (the only copy of what was recorded) under a free name the user sees beside
    // it, "<name> video.<ext>" ("<name> video 2.<ext>", ...), else at its temporary name.
    const int error = lumora::carbon::NameWithoutReplacing(state.temporary.c_str(), state.path.c_str());
    if (error != 0) mKeptPath = KeepVisible(state.temporary, state.path);
    state.temporary.clear();  // named or kept: the state's destructor leaves it
    return error == 0 ? OSErr(noErr) : error == EEXIST ? OSErr(dupFNErr) : OSErr(ioErr);
}

}  // namespace lumora::qtkit
