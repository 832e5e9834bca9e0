// A plain libpipewire camera to hold the camera bridge against: a PipeWire video source shaped
// like PipeWire's own video-src example (a driving output stream whose timer triggers one
// frame a period, mapped buffers, a header meta), with the bridge's node properties and formats
// (640 x 480, YUY2 or 32-bit RGB) so that a consumer links to it as it does to "Lumora".
// Its picture moves: every frame differs from the one before.
//
//   reference-camera [--name N] [--fps N] [--buffers DEFAULT,MIN,MAX] [--data memfd|memptr|both]
//                    [--hold-first-ms N] [--reoffer-after-ms N] [--reoffer-paused yes|no]
//                    [--pause-ms N] [--renew format|buffers] [--write-old-buffers yes|no]
//
// The options play one of the bridge's ways at a time: --buffers its buffer count (the
// example's is 8,2,64), --data the memory it offers, --hold-first-ms a first frame held back
// after each start, --reoffer-after-ms the format offered again that long after streaming
// began (the bridge's renewal, which makes the daemon negotiate every link anew), and SIGUSR1
// offers it again at once, as often as it comes; --reoffer-paused yes pauses the stream across
// each offer (paused, started again at once); --renew buffers asks for its buffers again instead
// of offering its format (their count one more, then one less, each time), which the daemon
// allocates anew without negotiating the format. SIGUSR2 pauses the stream and starts it again
// --pause-ms later (at once by default), with no offer. --write-old-buffers yes plays the bridge's
// answer to a consumer PipeWire leaves on its old buffers: the buffers an offer replaced are kept
// and each frame is written into the old buffer of its number too (CameraRetiredBuffers, built
// with it), whoever is linked. It prints one line per start and per
// negotiated format, and ends on SIGINT or SIGTERM.
#include "../../helper/LumoraCameraBridge/CameraRetiredBuffers.h"

#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/pod/builder.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr uint64_t kNsPerSecond = 1000000000ull;

struct Options {
    std::string name = "Reference";
    int fps = 30;
    int buffers = 8, minBuffers = 2, maxBuffers = 64;
    uint32_t dataTypes = (1u << SPA_DATA_MemFd) | (1u << SPA_DATA_MemPtr);
    int holdFirstMs = 0;
    int reofferAfterMs = 0;
    bool reofferPaused = false;
    int pauseMs = 0;
    bool renewBuffers = false;
    bool writeOldBuffers = false;
};

struct Camera {
    Options options;
    pw_main_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    spa_source *timer = nullptr;
    spa_source *resume = nullptr;
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    uint32_t stride = 0;
    uint64_t frame = 0;
    uint64_t firstDue = 0;
    uint64_t reofferDue = 0;
    bool streaming = false;
    bool reoffered = false;
    bool moreBuffers = false;
    unsigned buffersAdded = 0;  // --renew buffers: asking one buffer more this time
    camerabridge::CameraRetiredBuffers oldBuffers;  // --write-old-buffers yes
    std::vector<pw_buffer *> aside;                 // dequeued, not sent: read under their numbers
};

uint64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * kNsPerSecond + uint64_t(now.tv_nsec);
}

const spa_pod *Format(spa_pod_builder &b, spa_video_format format, int fps) {
    const spa_rectangle size{kWidth, kHeight};
    const spa_fraction rate{uint32_t(fps), 1};
    return static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(format),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
}

// YUY2 first, then the 32-bit RGB layouts, as the bridge offers them; or only `only`.
uint32_t Formats(spa_pod_builder &b, int fps, spa_video_format only, const spa_pod *params[8]) {
    if (only != SPA_VIDEO_FORMAT_UNKNOWN) {
        params[0] = Format(b, only, fps);
        return 1;
    }
    const spa_video_format all[] = {SPA_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                    SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                                    SPA_VIDEO_FORMAT_ARGB};
    uint32_t count = 0;
    for (spa_video_format format : all) params[count++] = Format(b, format, fps);
    return count;
}

// A moving picture: diagonal bands that shift by a pixel every frame, a bar whose height is
// the frame number modulo the picture's height. In the RGB layouts it carries what the bridge
// tests' consumer reads of their frame server's picture: the frame number (modulo 256) as the
// red of every pixel, green falling from 255 at the top to 0 at the bottom, blue 255 at the
// right.
void Draw(const Camera &camera, uint8_t *out) {
    const unsigned shift = unsigned(camera.frame);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t *row = out + size_t(y) * camera.stride;
        const bool bar = unsigned(y) < camera.frame % kHeight;
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t v = uint8_t(((unsigned(x + y) + shift) / 16 % 2) ? 200 : 40);
            const uint8_t b = (bar && x < 64) || x == kWidth - 1 ? 255 : v;
            const uint8_t g = uint8_t((kHeight - 1 - y) * 255 / (kHeight - 1)), r = uint8_t(shift);
            if (camera.format == SPA_VIDEO_FORMAT_YUY2) {
                // Luma from the bands, neutral chroma with a tint that moves.
                row[x * 2] = b;
                row[x * 2 + 1] = uint8_t(x % 2 ? 128 + (r >> 2) : 128 + (g >> 2));
                continue;
            }
            uint8_t *p = row + x * 4;
            switch (camera.format) {
            case SPA_VIDEO_FORMAT_BGRx: case SPA_VIDEO_FORMAT_BGRA: p[0] = b; p[1] = g; p[2] = r; p[3] = 255; break;
            case SPA_VIDEO_FORMAT_RGBx: case SPA_VIDEO_FORMAT_RGBA: p[0] = r; p[1] = g; p[2] = b; p[3] = 255; break;
            default: p[0] = 255; p[1] = r; p[2] = g; p[3] = b; break;  // xRGB, ARGB
            }
        }
    }
}

void Process(void *data) {
    auto &camera = *static_cast<Camera *>(data);
    // --write-old-buffers: a buffer whose number a consumer reads in an old buffer now is set
    // aside, as the bridge does, and tried first the next time.
    pw_buffer *buffer = nullptr;
    const auto reading = [&](pw_buffer *b) { return camera.options.writeOldBuffers && camera.oldBuffers.Reading(b); };
    if (const auto free = std::find_if(camera.aside.begin(), camera.aside.end(), [&](pw_buffer *b) { return !reading(b); });
        free != camera.aside.end()) {
        buffer = *free;
        camera.aside.erase(free);
    }
    while (buffer == nullptr) {
        pw_buffer *next = pw_stream_dequeue_buffer(camera.stream);
        if (next == nullptr) return;
        if (reading(next)) camera.aside.push_back(next);
        else buffer = next;
    }
    spa_buffer *b = buffer->buffer;
    spa_data &d = b->datas[0];
    const uint32_t size = camera.stride * kHeight;
    if (d.data != nullptr && d.maxsize >= size && camera.format != SPA_VIDEO_FORMAT_UNKNOWN) {
        Draw(camera, static_cast<uint8_t *>(d.data));
        d.chunk->size = size;
    } else {
        d.chunk->size = 0;
    }
    d.chunk->offset = 0;
    d.chunk->stride = int32_t(camera.stride);
    if (auto *h = static_cast<spa_meta_header *>(spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)))) {
        h->pts = int64_t(Now());
        h->flags = 0;
        h->seq = camera.frame;
        h->dts_offset = 0;
    }
    ++camera.frame;
    if (camera.options.writeOldBuffers) camera.oldBuffers.Mirror(buffer);
    pw_stream_queue_buffer(camera.stream, buffer);
}

// The Buffers and Meta params for the format negotiated: --buffers, with one buffer more when asked.
void AskBuffers(Camera &camera, bool oneMore) {
    const Options &o = camera.options;
    const int count = oneMore ? std::min(o.buffers + 1, o.maxBuffers) : o.buffers;
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[2];
    params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(count, o.minBuffers, o.maxBuffers), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(int(camera.stride * kHeight)), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(int(camera.stride)), SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(int(o.dataTypes))));
    params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))));
    pw_stream_update_params(camera.stream, params, 2);
}

// The format streamed offered again: the daemon negotiates every link anew, with new buffers.
void Reoffer(Camera &camera) {
    if (camera.options.renewBuffers) {
        camera.moreBuffers = !camera.moreBuffers;
        std::printf("reference-camera: its buffers are asked again\n");
        std::fflush(stdout);
        AskBuffers(camera, camera.moreBuffers);
        return;
    }
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[8];
    const uint32_t count = Formats(b, camera.options.fps, camera.format, params);
    std::printf("reference-camera: the format is offered again\n");
    std::fflush(stdout);
    if (camera.options.reofferPaused) pw_stream_set_active(camera.stream, false);
    pw_stream_update_params(camera.stream, params, count);
    if (camera.options.reofferPaused) pw_stream_set_active(camera.stream, true);
}

// The stream paused, then started again once --pause-ms passed.
void Pause(Camera &camera) {
    std::printf("reference-camera: paused for %d ms\n", camera.options.pauseMs);
    std::fflush(stdout);
    pw_stream_set_active(camera.stream, false);
    if (camera.options.pauseMs == 0) {
        pw_stream_set_active(camera.stream, true);
        return;
    }
    timespec after{camera.options.pauseMs / 1000, long(camera.options.pauseMs % 1000) * 1000000}, once{0, 0};
    pw_loop_update_timer(pw_main_loop_get_loop(camera.loop), camera.resume, &after, &once, false);
}

void Tick(void *data, uint64_t) {
    auto &camera = *static_cast<Camera *>(data);
    const uint64_t now = Now();
    if (!camera.streaming || now < camera.firstDue) return;
    if (camera.options.reofferAfterMs > 0 && !camera.reoffered && now >= camera.reofferDue) {
        camera.reoffered = true;
        Reoffer(camera);
    }
    pw_stream_trigger_process(camera.stream);
}

void StateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error) {
    auto &camera = *static_cast<Camera *>(data);
    const bool streaming = state == PW_STREAM_STATE_STREAMING;
    std::printf("reference-camera: %s%s%s\n", pw_stream_state_as_string(state), error ? ": " : "", error ? error : "");
    std::fflush(stdout);
    if (streaming && !camera.streaming) {
        camera.firstDue = Now() + uint64_t(camera.options.holdFirstMs) * 1000000ull;
        camera.reofferDue = Now() + uint64_t(camera.options.reofferAfterMs) * 1000000ull;
    }
    camera.streaming = streaming;
    timespec period{0, long(kNsPerSecond / uint64_t(camera.options.fps))}, never{0, 0};
    pw_loop_update_timer(pw_main_loop_get_loop(camera.loop), camera.timer, streaming ? &period : &never,
                         streaming ? &period : &never, false);
}

void ParamChanged(void *data, uint32_t id, const spa_pod *param) {
    auto &camera = *static_cast<Camera *>(data);
    if (id != SPA_PARAM_Format || param == nullptr) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    camera.format = info.format;
    camera.stride = uint32_t(kWidth * (info.format == SPA_VIDEO_FORMAT_YUY2 ? 2 : 4));
    std::printf("reference-camera: format %s\n", spa_debug_type_find_short_name(spa_type_video_format, info.format));
    std::fflush(stdout);
    camera.moreBuffers = false;
    AskBuffers(camera, false);
}

int Usage() {
    std::fprintf(stderr, "usage: reference-camera [--name N] [--fps N] [--buffers DEFAULT,MIN,MAX] "
                         "[--data memfd|memptr|both] [--hold-first-ms N] [--reoffer-after-ms N] "
                         "[--reoffer-paused yes|no] [--pause-ms N] [--renew format|buffers] "
                         "[--write-old-buffers yes|no]\n");
    return 64;
}

}  // namespace

int main(int argc, char **argv) {
    Camera camera;
    Options &o = camera.options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        const char *v = argv[++i];
        if (a == "--name") o.name = v;
        else if (a == "--fps") o.fps = std::atoi(v);
        else if (a == "--buffers") {
            if (std::sscanf(v, "%d,%d,%d", &o.buffers, &o.minBuffers, &o.maxBuffers) != 3) return Usage();
        } else if (a == "--data") {
            o.dataTypes = std::strcmp(v, "memfd") == 0    ? 1u << SPA_DATA_MemFd
                          : std::strcmp(v, "memptr") == 0 ? 1u << SPA_DATA_MemPtr
                                                          : (1u << SPA_DATA_MemFd) | (1u << SPA_DATA_MemPtr);
        } else if (a == "--hold-first-ms") o.holdFirstMs = std::atoi(v);
        else if (a == "--reoffer-after-ms") o.reofferAfterMs = std::atoi(v);
        else if (a == "--reoffer-paused") o.reofferPaused = std::strcmp(v, "yes") == 0;
        else if (a == "--pause-ms") o.pauseMs = std::atoi(v);
        else if (a == "--renew") o.renewBuffers = std::strcmp(v, "buffers") == 0;
        else if (a == "--write-old-buffers") o.writeOldBuffers = std::strcmp(v, "yes") == 0;
        else return Usage();
    }
    if (o.fps < 1 || o.fps > 120 || o.buffers < o.minBuffers || o.buffers > o.maxBuffers || o.minBuffers < 1 ||
        o.pauseMs < 0)
        return Usage();

    pw_init(&argc, &argv);
    camera.loop = pw_main_loop_new(nullptr);
    pw_loop *loop = pw_main_loop_get_loop(camera.loop);
    auto quit = [](void *data, int) { pw_main_loop_quit(static_cast<Camera *>(data)->loop); };
    pw_loop_add_signal(loop, SIGINT, quit, &camera);
    pw_loop_add_signal(loop, SIGTERM, quit, &camera);
    pw_loop_add_signal(loop, SIGUSR1, [](void *data, int) { Reoffer(*static_cast<Camera *>(data)); }, &camera);
    pw_loop_add_signal(loop, SIGUSR2, [](void *data, int) { Pause(*static_cast<Camera *>(data)); }, &camera);
    camera.timer = pw_loop_add_timer(loop, Tick, &camera);
    camera.resume = pw_loop_add_timer(
        loop, [](void *data, uint64_t) { pw_stream_set_active(static_cast<Camera *>(data)->stream, true); }, &camera);

    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = StateChanged;
    events.param_changed = ParamChanged;
    events.process = Process;
    events.add_buffer = [](void *data, pw_buffer *buffer) {
        auto &camera = *static_cast<Camera *>(data);
        std::printf("reference-camera: buffer %u added\n", ++camera.buffersAdded);
        std::fflush(stdout);
        camera.oldBuffers.Added(buffer);
    };
    events.remove_buffer = [](void *data, pw_buffer *buffer) {
        auto &camera = *static_cast<Camera *>(data);
        if (camera.options.writeOldBuffers && camera.streaming) camera.oldBuffers.Removed(buffer, {0}, false);
        std::erase(camera.aside, buffer);
    };
    camera.stream = pw_stream_new_simple(
        loop, o.name.c_str(),
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                          PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, o.name.c_str(), PW_KEY_NODE_DESCRIPTION,
                          o.name.c_str(), nullptr),
        &events, &camera);
    uint8_t buffer[2048];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[8];
    const uint32_t count = Formats(b, o.fps, SPA_VIDEO_FORMAT_UNKNOWN, params);
    if (camera.stream == nullptr ||
        pw_stream_connect(camera.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, count) < 0) {
        std::fprintf(stderr, "reference-camera: PipeWire refused the stream\n");
        return 69;
    }
    pw_main_loop_run(camera.loop);
    camera.streaming = false;
    pw_stream_destroy(camera.stream);
    pw_main_loop_destroy(camera.loop);
    pw_deinit();
    return 0;
}
