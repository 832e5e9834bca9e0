// A consumer of the camera node for the bridge's tests: a libpipewire stream asking BGRx 640 x
// 480 of the node "Lumora", taking the number of buffers given (default 30), then ending.
// Prints "start <ns>" (CLOCK_MONOTONIC, before it connects), then one line a buffer:
//   buffer <pts> <received ns> <bytes> <corrupted 0/1> <kind> <red>
// where kind tells the picture by the cast server's frames (CameraBridgeCasts.h): 'u' a whole
// frame of the server's (every pixel's green and blue as drawn, red the same everywhere: the
// frame's number, given), 't' the server's picture with more than one number in it (torn),
// 'b' black, 'o' anything else (the placeholder). Ends with status 0 when it got them all,
// 1 when the stream failed or 60 s passed.
#include "CameraBridgeCasts.h"
#include "ConsumerStreamParams.h"

#include <pipewire/pipewire.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

char Kind(const uint8_t *frame, size_t bytes, int &red) {
    using camerabridgetest::kHeight;
    using camerabridgetest::kWidth;
    red = -1;
    if (bytes < size_t(kWidth) * kHeight * 4) return 'o';
    bool picture = true, uniform = true, black = true;
    red = frame[2];
    for (unsigned row = 0; row < kHeight; ++row)
        for (unsigned x = 0; x < kWidth; ++x) {
            const uint8_t *p = frame + (size_t(row) * kWidth + x) * 4;
            const camerabridgetest::GreenBlue want = camerabridgetest::Expected(x, row);
            picture = picture && p[0] == want.blue && p[1] == want.green;
            uniform = uniform && p[2] == red;
            black = black && p[0] == 0 && p[1] == 0 && p[2] == 0;
        }
    if (black) return 'b';
    if (!picture) return 'o';
    return uniform ? 'u' : 't';
}

struct Consumer {
    pw_main_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    int wanted = 30, got = 0;
    bool failed = false;

    static void ParamChanged(void *data, uint32_t id, const spa_pod *param) {
        auto &self = *static_cast<Consumer *>(data);
        camerabridgetest::AskForBufferHeaders(self.stream, id, param);
    }
    static void StateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error) {
        auto &self = *static_cast<Consumer *>(data);
        if (state != PW_STREAM_STATE_ERROR) return;
        std::fprintf(stderr, "consumer: stream error: %s\n", error != nullptr ? error : "");
        self.failed = true;
        pw_main_loop_quit(self.loop);
    }
    static void Process(void *data) {
        auto &self = *static_cast<Consumer *>(data);
        pw_buffer *buffer = pw_stream_dequeue_buffer(self.stream);
        if (buffer == nullptr) return;
        const uint64_t received = NowNs();
        spa_buffer *b = buffer->buffer;
        const spa_data &d = b->datas[0];
        auto *header = static_cast<spa_meta_header *>(spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
        const size_t bytes = d.data != nullptr && d.chunk != nullptr ? d.chunk->size : 0;
        const bool corrupted = (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) ||
                               (d.chunk != nullptr && (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0);
        int red = -1;
        const char kind =
            bytes > 0 ? Kind(static_cast<const uint8_t *>(d.data) + (d.chunk->offset % d.maxsize), bytes, red) : 'o';
        if (self.got < self.wanted) {
            std::printf("buffer %" PRId64 " %" PRIu64 " %zu %d %c %d\n", header != nullptr ? int64_t(header->pts) : int64_t(-1),
                        received, bytes, corrupted ? 1 : 0, kind, red);
            std::fflush(stdout);
        }
        pw_stream_queue_buffer(self.stream, buffer);
        if (++self.got >= self.wanted) pw_main_loop_quit(self.loop);
    }
};

}  // namespace

int main(int argc, char **argv) {
    Consumer consumer;
    if (argc > 1) consumer.wanted = std::atoi(argv[1]);
    if (consumer.wanted < 1) return 64;
    pw_init(&argc, &argv);
    std::printf("start %" PRIu64 "\n", NowNs());
    std::fflush(stdout);
    consumer.loop = pw_main_loop_new(nullptr);
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = &Consumer::Process;
        e.param_changed = &Consumer::ParamChanged;
        e.state_changed = &Consumer::StateChanged;
        return e;
    }();
    pw_properties *props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                                             "Camera", PW_KEY_TARGET_OBJECT, "Lumora", nullptr);
    consumer.stream = pw_stream_new_simple(pw_main_loop_get_loop(consumer.loop), "lumora-test-consumer", props, &events, &consumer);
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[1] = {camerabridgetest::ConsumerFormat(builder, 30)};
    if (consumer.stream == nullptr ||
        pw_stream_connect(consumer.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1) < 0) {
        std::fprintf(stderr, "consumer: no stream\n");
        return 1;
    }
    // A limit: a consumer that gets nothing ends.
    timespec limit{60, 0}, never{0, 0};
    spa_source *timer = pw_loop_add_timer(
        pw_main_loop_get_loop(consumer.loop), [](void *data, uint64_t) { pw_main_loop_quit(static_cast<pw_main_loop *>(data)); },
        consumer.loop);
    pw_loop_update_timer(pw_main_loop_get_loop(consumer.loop), timer, &limit, &never, false);
    pw_main_loop_run(consumer.loop);
    pw_stream_destroy(consumer.stream);
    pw_loop_destroy_source(pw_main_loop_get_loop(consumer.loop), timer);
    pw_main_loop_destroy(consumer.loop);
    pw_deinit();
    return consumer.failed || consumer.got < consumer.wanted ? 1 : 0;
}
