// The camera source switcher's cost per 640 x 480 frame, source by source, against the floor
// of one memcpy of a 640 x 480 '2vuy' frame (614400 bytes) in the same run:
//
//   Memcpy2vuyFrame          the floor
//   CameraFrame/0,1,2        one test-camera frame (captured once) through the switcher's
//                            camera path into the sink: plain copy (0), through the luma
//                            table (1), with low-light equalisation (2)
//   CameraTick               a grab tick that waits for the next test-camera frame (the
//                            camera runs at 1000 frames per second: about 1 ms is its pacing,
//                            the rest its pattern drawing and the switcher's work)
//   StillFrame               a still source's tick (the converted frame copied into the sink)
//   StillImageDraw           a 640 x 480 PNG drawn into the still bitmap and converted
//   PDFPageDraw              a PDF page drawn into the still bitmap and converted
//   MovieFrame               one MPEG-4 640 x 480 movie frame decoded into the 2vuy world and
//                            written into the sink
#include <benchmark/benchmark.h>

#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGPDFContext.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <QCam/Camera/QCamDefaultCaptureFormat.h>
#include <QCam/Camera/QCamOutputBase.h>
#include <QCam/Camera/QCamReflecter.h>
#include <QuickTime/FixMath.h>
#include <QuickTime/Movies.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every generated image, page and movie and the switcher's frames share this size. At 2 bytes per
// pixel, 640 x 480 gives the 614400-byte floor.
constexpr int kWidth = 640, kHeight = 480;

// The process id keeps runs that share a directory apart. With no TMPDIR and pid 4242, "still.png"
// becomes "/tmp/lumora-qcam-bench-4242-still.png".
std::string TempPath(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/lumora-qcam-bench-" + std::to_string(::getpid()) + "-" + name;
}

CFURLRef URLOf(const std::string &path) {
    // A Create call, so the caller owns the URL and must CFRelease it. The final false marks the
    // path as a file, not a directory.
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                   CFIndex(path.size()), false);
}

// Bars of eight colours.
void PaintBars(CGContextRef context, double width, double height) {
    const double colours[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int i = 0; i < 8; ++i) {
        CGContextSetRGBFillColor(context, colours[i][0], colours[i][1], colours[i][2], 1);
        // Each bar is an eighth of the width: at 640 wide, bar i covers x from 80 * i to 80 * i +
        // 80, at full height.
        CGContextFillRect(context, CGRectMake(i * width / 8, 0, width / 8, height));
    }
}

// Draws the bars into a 640 x 480 bitmap, takes an image of it and writes that image as a
// one-image PNG. It returns false when any object cannot be made or the write fails, and it
// releases what it made in every case.
bool WritePNG(const std::string &path) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef bitmap = CGBitmapContextCreate(nullptr, kWidth, kHeight, 8, 0, space, kCGImageAlphaPremultipliedFirst);
    CGColorSpaceRelease(space);
    if (bitmap == nullptr) return false;
    PaintBars(bitmap, kWidth, kHeight);
    CGImageRef image = CGBitmapContextCreateImage(bitmap);
    CGContextRelease(bitmap);
    CFURLRef url = URLOf(path);
    CGImageDestinationRef destination = CGImageDestinationCreateWithURL(url, kUTTypePNG, 1, nullptr);
    CFRelease(url);
    // A missing destination or image skips the write but still reaches the releases below.
    bool ok = destination != nullptr && image != nullptr;
    if (ok) {
        CGImageDestinationAddImage(destination, image, nullptr);
        ok = CGImageDestinationFinalize(destination);
    }
    if (destination != nullptr) CFRelease(destination);
    if (image != nullptr) CGImageRelease(image);
    return ok;
}

// Writes a one-page PDF of the bars with an ellipse centred on the page: the rect at 160, 120, 320
// x 240 has its middle at 320, 240. Only the context's creation is checked.
bool WritePDF(const std::string &path) {
    CFURLRef url = URLOf(path);
    const CGRect box = CGRectMake(0, 0, kWidth, kHeight);
    CGContextRef pdf = CGPDFContextCreateWithURL(url, &box, nullptr);
    CFRelease(url);
    if (pdf == nullptr) return false;
    CGPDFContextBeginPage(pdf, nullptr);
    PaintBars(pdf, kWidth, kHeight);
    CGContextSetRGBFillColor(pdf, 0.2, 0.4, 0.8, 1);
    CGContextFillEllipseInRect(pdf, CGRectMake(160, 120, 320, 240));
    CGPDFContextEndPage(pdf);
    // Closing finishes the document before the context is released.
    CGPDFContextClose(pdf);
    CGContextRelease(pdf);
    return true;
}

// An MPEG-4 movie of `frames` frames at 30 per second, each a moving gradient.
bool WriteMovie(const std::string &path, int frames) {
    AVFormatContext *format = nullptr;
    // The "mov" muxer is chosen by name. The context is freed at the end whatever fails after this
    // point.
    if (avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str()) < 0) return false;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream *stream = codec != nullptr ? avformat_new_stream(format, nullptr) : nullptr;
    AVCodecContext *encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    bool ok = stream != nullptr && encoder != nullptr && frame != nullptr && packet != nullptr;
    if (ok) {
        encoder->width = kWidth;
        encoder->height = kHeight;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = AVRational{1, 30};
        encoder->framerate = AVRational{30, 1};
        // At most 10 frames separate key frames, so the decoder never goes far back when a later
        // seek lands between them.
        encoder->gop_size = 10;
        encoder->bit_rate = 4000000;
        // Containers that keep codec headers out of the stream need the encoder to emit them
        // separately.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(encoder, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
        // Set to the encoder's base before the header is written; the muxer may change it, which
        // is why packets are rescaled in drain.
        stream->time_base = encoder->time_base;
    }
    // The file is opened and the header written only after the encoder opened. A muxer needs both
    // before any packet.
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
    if (ok) {
        frame->format = encoder->pix_fmt;
        frame->width = kWidth;
        frame->height = kHeight;
        // The planes may have padded rows, which is why the loops below index by linesize and not
        // by width.
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    // Sends one frame, or nullptr to flush, then writes every packet the encoder has ready. It
    // stops at the first failed send or write, with timestamps converted from the 1/30 base to the
    // stream's.
    auto drain = [&](AVFrame *input) {
        if (avcodec_send_frame(encoder, input) < 0) return false;
        while (avcodec_receive_packet(encoder, packet) >= 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
        return true;
    };
    for (int n = 0; ok && n < frames; ++n) {
        // The encoder may still hold the previous frame's buffer, so the frame is made writable
        // before it is drawn again.
        ok = av_frame_make_writable(frame) >= 0;
        for (int y = 0; ok && y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t(x + y + n * 3);
        for (int y = 0; ok && y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x) {
                // The 4:2:0 chroma planes are half size in each direction, 320 x 240 here.
                frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + y / 4);
                frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + x / 4 + n);
            }
        // In the 1/30 time base, frame n is shown at n / 30 seconds.
        frame->pts = n;
        ok = ok && drain(frame);
    }
    // A nullptr frame drains the encoder's delayed packets before the trailer finishes the file.
    ok = ok && drain(nullptr) && av_write_trailer(format) >= 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    // pb is set only when avio_open succeeded, so only an opened file is closed.
    if (format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

// A switcher writing into a sink, with its buffers made.
struct Switcher {
    QCamOutputBuffer sink;
    QCamReflecter reflecter;
    // The output is set before it is enabled and before buffers are allocated, so the buffers are
    // made for that sink.
    Switcher() {
        reflecter.SetOutput(&sink);
        reflecter.SetOutputEnabled(true);
        reflecter.AllocateOutputBuffers();
    }
};

void BM_Memcpy2vuyFrame(benchmark::State &state) {
    // Two buffers of 640 * 480 * 2 = 614400 bytes, the source filled with 16.
    std::vector<uint8_t> a(size_t(kWidth) * kHeight * 2, 16), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        // Keeps the compiler from dropping the copy, whose result is otherwise never read.
        benchmark::ClobberMemory();
    }
    // Reported as bytes per second, so the floor reads as memory bandwidth.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_Memcpy2vuyFrame);

// Keeps a copy of the last camera frame's data.
class CapturingReflecter : public QCamReflecter {
public:
    std::vector<char> lastFrame;
    // The frame's bytes are copied before the base class handles them, so the switcher still does
    // its normal work on every grabbed frame.
    OSErr DefaultDataProc(Ptr data, long dataSize, CVFrameRef frame) override {
        lastFrame.assign(data, data + dataSize);
        return QCamReflecter::DefaultDataProc(data, dataSize, frame);
    }
};

// Opens the test camera, grabs until one frame has been captured, then replays that same frame
// through CameraFrameArrived. The timing excludes the camera's pacing and pattern drawing.
void BM_CameraFrame(benchmark::State &state) {
    ::setenv("LUMORA_TEST_CAMERA", "1", 1);
    QCamOutputBuffer sink;
    CapturingReflecter reflecter;
    reflecter.SetOutput(&sink);
    reflecter.SetOutputEnabled(true);
    const Rect rect = QCamDefaultCaptureFormat::Get().FrameRect();
    if (reflecter.BeginCamera(rect, 32, nullptr) != noErr || reflecter.StartRecord() != noErr) {
        state.SkipWithError("the test camera could not be opened");
        return;
    }
    // Ticks are only useful once playing, and the loop runs until the first frame has been
    // captured.
    reflecter.SetPlayState(1);
    while (reflecter.lastFrame.empty()) reflecter.GrabTick();
    // Argument 0 times the plain copy, 1 turns on the luma table, and 2 also turns on low-light
    // equalisation.
    if (state.range(0) >= 1) reflecter.SetImageAdjustmentsEnabled(true);
    if (state.range(0) == 2) reflecter.SetLowLight(true);
    for (auto _ : state) reflecter.CameraFrameArrived(reflecter.lastFrame.data(), long(reflecter.lastFrame.size()));
    // Reached only when the camera opened; the early return above skips it.
    reflecter.EndCamera();
}
BENCHMARK(BM_CameraFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_CameraTick(benchmark::State &state) {
    ::setenv("LUMORA_TEST_CAMERA", "1", 1);
    Switcher s;
    const Rect rect = QCamDefaultCaptureFormat::Get().FrameRect();
    // The channel's rate is raised to 1000 frames per second as a 16.16 fixed-point value, so a
    // fresh frame arrives about every millisecond.
    if (s.reflecter.BeginCamera(rect, 32, nullptr) != noErr ||
        SGSetFrameRate(s.reflecter.mVideoChannel, Long2Fix(1000)) != noErr || s.reflecter.Prepare() != noErr ||
        s.reflecter.StartRecord() != noErr) {
        state.SkipWithError("the test camera could not be opened");
        return;
    }
    s.reflecter.SetPlayState(1);
    // Each iteration ticks until a tick reports at least one frame, so one iteration is one frame
    // however many empty ticks it took.
    for (auto _ : state) {
        do {
            s.reflecter.GrabTick();
        } while (s.reflecter.mFramesThisTick == 0);
    }
    s.reflecter.EndCamera();
}
BENCHMARK(BM_CameraTick)->Unit(benchmark::kMicrosecond);

void BM_StillFrame(benchmark::State &state) {
    Switcher s;
    // Still mode is set before the loop, so every timed tick copies the converted still into the
    // sink.
    s.reflecter.SetSourceMode(QCamReflecter::kSourceStill, true);
    for (auto _ : state) s.reflecter.GrabTick();
}
BENCHMARK(BM_StillFrame)->Unit(benchmark::kMicrosecond);

void BM_StillImageDraw(benchmark::State &state) {
    const std::string path = TempPath("still.png");
    // The PNG is written once, before timing; only the draw and conversion are timed.
    if (!WritePNG(path)) {
        state.SkipWithError("the PNG could not be written");
        return;
    }
    CFURLRef url = URLOf(path);
    Switcher s;
    // true draws the file as an image; the PDF case below passes false for the same call.
    for (auto _ : state) s.reflecter.DrawStillDocument(true, url);
    CFRelease(url);
    ::unlink(path.c_str());
}
BENCHMARK(BM_StillImageDraw)->Unit(benchmark::kMicrosecond);

void BM_PDFPageDraw(benchmark::State &state) {
    const std::string path = TempPath("page.pdf");
    if (!WritePDF(path)) {
        state.SkipWithError("the PDF could not be written");
        return;
    }
    CFURLRef url = URLOf(path);
    Switcher s;
    for (auto _ : state) s.reflecter.DrawStillDocument(false, url);
    CFRelease(url);
    ::unlink(path.c_str());
}
BENCHMARK(BM_PDFPageDraw)->Unit(benchmark::kMicrosecond);

// Writes a 120-frame movie, opens it in the switcher and seeks one frame forward per iteration.
// Each timed step is a single frame's work.
void BM_MovieFrame(benchmark::State &state) {
    constexpr int kFrames = 120;
    const std::string path = TempPath("movie.mov");
    if (!WriteMovie(path, kFrames)) {
        state.SkipWithError("the movie could not be written");
        return;
    }
    CFURLRef url = URLOf(path);
    Switcher s;
    s.reflecter.OpenMovieFile(url);
    CFRelease(url);
    Movie movie = s.reflecter.CurrentMovie();
    // The case needs the movie to be drawn into the 2vuy frame; otherwise it is skipped and the
    // file removed.
    if (movie == nullptr || !s.reflecter.mMovieDrawn2vuy) {
        state.SkipWithError("the movie did not open into the 2vuy frame");
        ::unlink(path.c_str());
        return;
    }
    // Stopped so the player does not advance the movie by itself; only the seeks below move it.
    s.reflecter.MoviePlayer().Stop();
    const TimeScale scale = GetMovieTimeScale(movie);
    int n = 0;
    for (auto _ : state) {
        // The next frame, forward: one decode, one draw, one write into the sink.
        n = (n + 1) % kFrames;
        // Seeks to the middle of frame n: with a time scale of 600 and n = 5, 3000 / 30 + 600 / 60
        // = 110. The 64-bit product keeps n * scale from overflowing.
        SetMovieTimeValue(movie, TimeValue(int64_t(n) * scale / 30 + scale / 60));
        MoviesTask(movie, 0);
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_MovieFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
