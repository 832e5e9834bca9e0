#include "MovieFlattener.h"

#include <Carbon/Files.h>
#include <QuickTime/MediaLog.h>
#include <QuickTime/Movies.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace lumora::qtkit {

namespace {

// avformat_close_input frees the context and nulls only the deleter's local copy; it suits
// contexts opened by avformat_open_input.
struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Output contexts were not opened by avformat_open_input, so their file is closed before the
// context is freed; pb is already null when FlattenMovieFiles closed it itself.
struct OutputCloser {
    void operator()(AVFormatContext *context) const {
        if (context->pb != nullptr) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

struct PacketFree {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

// input takes the context as soon as avformat_open_input succeeds, so a failed stream probe still
// leaves it closed by the deleter. stat follows links, and anything but a regular file answers
// noMovieFound rather than fnfErr.
OSErr OpenInput(const std::string &path, Input &input) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return fnfErr;
    if (!S_ISREG(info.st_mode)) return noMovieFound;
    lumora::qt::UseMediaLog();
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return noMovieFound;
    input.reset(context);
    if (avformat_find_stream_info(context, nullptr) < 0) return noMovieFound;
    return noErr;
}

// Attached pictures are skipped, so a cover image is never taken as the video track; -1 when no
// stream of the type exists.
int FirstStream(AVFormatContext *context, AVMediaType type) {
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVStream *stream = context->streams[index];
        if (stream->codecpar->codec_type != type) continue;
        if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
        return int(index);
    }
    return -1;
}

// A failed write of the output as a status: dskFulErr when the disk is full (or the quota
// used up), whether the muxer answered it or only the output's own error says so.
OSErr WriteStatus(const AVFormatContext *output, int averror) {
    // The output's own pb error wins over the returned code, so a full disk is reported as
    // dskFulErr even when the call returned some other failure.
    const int error = output != nullptr && output->pb != nullptr && output->pb->error < 0 ? output->pb->error : averror;
    return error == AVERROR(ENOSPC) || error == AVERROR(EDQUOT) ? OSErr(dskFulErr) : OSErr(ioErr);
}

// The temporary file, always removed unless kept.
struct Temporary {
    std::string path;
    bool made = false;
    // Only a file this code created is removed, so a path that open refused, such as an existing
    // file, is left alone.
    ~Temporary() {
        if (made) unlink(path.c_str());
    }
};

// Copies every packet of one stream. untilDamage: a file cut short ends at its last whole
// packet (a read error or a packet the demuxer marks as cut ends the copy) rather than
// failing; then noMovieFound when not one packet was whole.
//
// A fragmented movie's packets come without durations: each is written once the next one is
// read, lasting until it; the last one lasts to the end of its stream (else as long as the one
// before it), so no frame of the copy is cut short.
OSErr CopyPackets(AVFormatContext *input, int inputIndex, AVFormatContext *output, AVStream *outStream,
                  AVPacket *packet, bool untilDamage) {
    AVStream *inStream = input->streams[inputIndex];
    int64_t first = AV_NOPTS_VALUE;
    int64_t copied = 0;
    int64_t lastDuration = 0;
    std::unique_ptr<AVPacket, PacketFree> held(av_packet_alloc());
    if (!held) return memFullErr;
    bool holding = false;
    // For a held packet with dts 1000, a next dts of 1512 gives duration 512. For the last packet,
    // a stream starting at 0 with duration 10000 and dts 9600 gives toEnd 400, kept since 400 <=
    // 4*512; a toEnd of 5000 would fall back to 512.
    const auto writeHeld = [&](int64_t nextDts) -> OSErr {
        AVPacket *out = held.get();
        if (out->duration <= 0 && out->dts != AV_NOPTS_VALUE) {
            if (nextDts != AV_NOPTS_VALUE && nextDts > out->dts) {
                out->duration = nextDts - out->dts;
            } else if (inStream->duration > 0) {
                const int64_t start = inStream->start_time != AV_NOPTS_VALUE ? inStream->start_time : 0;
                const int64_t toEnd = start + inStream->duration - out->dts;
                out->duration = toEnd > 0 && (lastDuration <= 0 || toEnd <= 4 * lastDuration) ? toEnd : lastDuration;
            } else {
                out->duration = lastDuration;
            }
        }
        if (out->duration > 0) lastDuration = out->duration;
        // Both tracks start at zero.
        if (first == AV_NOPTS_VALUE) first = out->dts != AV_NOPTS_VALUE ? out->dts : out->pts;
        if (first != AV_NOPTS_VALUE) {
            if (out->pts != AV_NOPTS_VALUE) out->pts -= first;
            if (out->dts != AV_NOPTS_VALUE) out->dts -= first;
        }
        av_packet_rescale_ts(out, inStream->time_base, outStream->time_base);
        out->stream_index = outStream->index;
        // A byte position in the input means nothing in the output.
        out->pos = -1;
        // The interleaving writer takes the packet's reference; the unref then leaves held empty
        // for the next move either way.
        const int written = av_interleaved_write_frame(output, out);
        av_packet_unref(out);
        holding = false;
        if (written < 0) return WriteStatus(output, written);
        ++copied;
        return noErr;
    };
    // Writes a still-held packet, bounded by nextDts, then in untilDamage mode answers
    // noMovieFound when nothing at all was written.
    const auto finish = [&](int64_t nextDts) -> OSErr {
        if (holding)
            if (const OSErr err = writeHeld(nextDts); err != noErr) return err;
        return copied > 0 || !untilDamage ? OSErr(noErr) : OSErr(noMovieFound);
    };
    for (;;) {
        const int read = av_read_frame(input, packet);
        // In untilDamage mode a read error ends the copy like end of file, keeping every packet
        // read before it.
        if (read == AVERROR_EOF || (read < 0 && untilDamage)) return finish(AV_NOPTS_VALUE);
        if (read < 0) return ioErr;
        if (packet->stream_index != inputIndex) {
            av_packet_unref(packet);
            continue;
        }
        // The cut packet is dropped, but its dts still bounds the duration of the held packet
        // before it.
        if (untilDamage && (packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
            const int64_t dts = packet->dts;
            av_packet_unref(packet);
            return finish(dts);
        }
        // Packets are written one behind the reader, because a missing duration is only known once
        // the next packet's dts is.
        if (holding)
            if (const OSErr err = writeHeld(packet->dts); err != noErr) {
                av_packet_unref(packet);
                return err;
            }
        // Moving the reference leaves packet blank for the next av_read_frame.
        av_packet_move_ref(held.get(), packet);
        holding = true;
    }
}

}  // namespace

OSErr FlattenMovieFiles(const MovieFlattenRequest &request) {
    if (request.videoPath.empty() || request.temporaryPath.empty() || request.moviePath.empty()) return paramErr;
    Input video;
    if (const OSErr err = OpenInput(request.videoPath, video); err != noErr) return err;
    const int videoIndex = FirstStream(video.get(), AVMEDIA_TYPE_VIDEO);
    if (videoIndex < 0) return noMovieFound;
    Input audio;
    int audioIndex = -1;
    if (!request.audioPath.empty()) {
        if (const OSErr err = OpenInput(request.audioPath, audio); err != noErr) return err;
        audioIndex = FirstStream(audio.get(), AVMEDIA_TYPE_AUDIO);
        if (audioIndex < 0) return noMovieFound;
    }

    // The reference file: made exclusively, removed on every path.
    Temporary temporary{request.temporaryPath};
    // O_EXCL makes creation fail with EEXIST when anything already has the name, answered as
    // dupFNErr; the mode is still reduced by the umask.
    const int fd = open(request.temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? OSErr(dupFNErr) : errno == ENOENT ? OSErr(fnfErr) : WriteStatus(nullptr, AVERROR(errno));
    temporary.made = true;
    // The callback sees the new, still empty file's descriptor before it is closed.
    if (request.madeReference) request.madeReference(fd);
    close(fd);

    AVFormatContext *outputContext = nullptr;
    if (avformat_alloc_output_context2(&outputContext, nullptr, "mov", request.temporaryPath.c_str()) < 0 ||
        outputContext == nullptr)
        return ioErr;
    Output output(outputContext);
    AVStream *videoOut = avformat_new_stream(outputContext, nullptr);
    if (videoOut == nullptr || avcodec_parameters_copy(videoOut->codecpar, video->streams[videoIndex]->codecpar) < 0)
        return memFullErr;
    // A zero tag lets the mov muxer choose its own tag for the codec instead of carrying over the
    // input's.
    videoOut->codecpar->codec_tag = 0;
    // The muxer may change this time base in avformat_write_header, which is why CopyPackets
    // rescales to outStream->time_base.
    videoOut->time_base = video->streams[videoIndex]->time_base;
    AVStream *audioOut = nullptr;
    if (audioIndex >= 0) {
        audioOut = avformat_new_stream(outputContext, nullptr);
        if (audioOut == nullptr ||
            avcodec_parameters_copy(audioOut->codecpar, audio->streams[audioIndex]->codecpar) < 0)
            return memFullErr;
        audioOut->codecpar->codec_tag = 0;
        audioOut->time_base = audio->streams[audioIndex]->time_base;
    }
    if (!request.copyright.empty()) av_dict_set(&outputContext->metadata, "copyright", request.copyright.c_str(), 0);
    if (const int opened = avio_open(&outputContext->pb, request.temporaryPath.c_str(), AVIO_FLAG_WRITE); opened < 0)
        return WriteStatus(nullptr, opened);
    if (const int header = avformat_write_header(outputContext, nullptr); header < 0) return WriteStatus(outputContext, header);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) return memFullErr;
    // Video is copied in full before audio, and both copies reuse one packet as their read buffer.
    OSErr err = CopyPackets(video.get(), videoIndex, outputContext, videoOut, packet.get(), request.untilDamage);
    if (err == noErr && audioOut != nullptr)
        err = CopyPackets(audio.get(), audioIndex, outputContext, audioOut, packet.get(), request.untilDamage);
    if (err != noErr) return err;
    // The trailer can return success while a buffered write has already failed, so pb->error is
    // checked too.
    if (const int trailer = av_write_trailer(outputContext); trailer < 0 || outputContext->pb->error < 0)
        return WriteStatus(outputContext, trailer);
    if (const int closed = avio_closep(&outputContext->pb); closed < 0) return WriteStatus(nullptr, closed);
    output.reset();

    // The final name: free, or the empty file claimed for this movie. Anything else stays.
    const int named = lumora::carbon::NameWithoutReplacing(request.temporaryPath.c_str(), request.moviePath.c_str(), true);
    // Once named, the file is the movie, so the guard must no longer unlink it.
    if (named != 0) return named == EEXIST ? dupFNErr : ioErr;
    temporary.made = false;
    return noErr;
}

OSErr CutMovieToWholeFragments(const std::string &path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? fnfErr : ioErr;
    const OSErr err = CutMovieToWholeFragments(fd);
    close(fd);
    return err;
}

OSErr CutMovieToWholeFragments(int fd) {
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return ioErr;
    // The bytes 00 00 00 18 read as 24.
    const auto bigEndian = [](const unsigned char *bytes, int count) {
        uint64_t value = 0;
        for (int n = 0; n < count; ++n) value = value << 8 | bytes[n];
        return value;
    };
    const uint64_t size = uint64_t(info.st_size);
    uint64_t at = 0, whole = 0;
    bool header = false;
    // Each box starts with a 4-byte size and a 4-byte type; 16 bytes are read so that a 64-bit
    // size after the type is covered too.
    while (at + 8 <= size) {
        unsigned char head[16];
        const ssize_t got = pread(fd, head, sizeof head, off_t(at));
        if (got < 8) break;
        uint64_t boxSize = bigEndian(head, 4);
        if (boxSize == 1) {  // a 64-bit size follows the type
            if (got < 16) break;
            boxSize = bigEndian(head + 8, 8);
        } else if (boxSize == 0) {  // the box runs to the end of the file
            boxSize = size - at;
        }
        // A size under 8 or past the end of the file marks a cut box, and the walk stops there
        // with whole at the end of the last complete box before it.
        if (boxSize < 8 || boxSize > size - at) break;
        at += boxSize;
        if (std::memcmp(head + 4, "moov", 4) == 0) header = true;
        // For ftyp, moov, moof, mdat, moof, then a cut mdat, whole ends after the first mdat, so
        // the trailing moof without its data is cut off.
        if (std::memcmp(head + 4, "moof", 4) != 0) whole = at;
    }
    // Without a 'moov' the file is left untouched and noMovieFound answered.
    OSErr err = header ? OSErr(noErr) : OSErr(noMovieFound);
    // The file is truncated and synced only when something follows the last whole box.
    if (header && whole < size && (ftruncate(fd, off_t(whole)) != 0 || fdatasync(fd) != 0)) err = ioErr;
    return err;
}

OSErr GetMovieFileInfo(const std::string &path, MovieFileInfo &info) {
    // Reset first, so any failing return leaves every field at its default.
    info = MovieFileInfo{};
    Input input;
    if (const OSErr err = OpenInput(path, input); err != noErr) return err;
    auto seconds = [&](const AVStream *stream) {
        // Without a stream duration, the container's duration in AV_TIME_BASE units is used, and 0
        // when neither is known.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return stream->duration * av_q2d(stream->time_base);
        return input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0.0;
    };
    if (const int index = FirstStream(input.get(), AVMEDIA_TYPE_VIDEO); index >= 0) {
        const AVStream *stream = input->streams[index];
        info.hasVideo = true;
        info.videoSeconds = seconds(stream);
        // A fragmented movie's header counts no frames: its fragments' index does.
        info.videoFrames = stream->nb_frames > 0 ? stream->nb_frames : avformat_index_get_entries_count(stream);
        info.width = stream->codecpar->width;
        info.height = stream->codecpar->height;
        info.videoCodec = avcodec_get_name(stream->codecpar->codec_id);
    }
    if (const int index = FirstStream(input.get(), AVMEDIA_TYPE_AUDIO); index >= 0) {
        info.hasAudio = true;
        info.audioSeconds = seconds(input->streams[index]);
    }
    if (const AVDictionaryEntry *entry = av_dict_get(input->metadata, "copyright", nullptr, 0))
        info.copyright = entry->value;
    return noErr;
}

}  // namespace lumora::qtkit
