// A consumer of the camera node "Lumora" for the camera bridge's tests, in plain libpipewire
// (BGRx, 640 x 480), that holds buffers as a program reading them does. Runs until killed or
// until its standard input ends (then it leaves cleanly: its stream is destroyed, still holding
// what it holds).
//
//   check <n> [<ms>]
//                 takes every frame and gives its buffer back when the next one comes, but
//                 keeps every <n>-th for <n> frames (as a program keeping a picture a while
//                 does: its buffers are not given back in the order they came), and works <ms>
//                 on each frame (0 by default; more than a period: a program slower than the
//                 camera). A frame is whole when the red of the first pixel of every row is
//                 the same (the test server's frame number); a buffer is written
//                 under it when its bytes changed between its arrival and its giving back; a
//                 frame of the server's picture is older when its number is behind the one of
//                 the picture before (modulo 256, for frames sent less than 2 s apart), or its
//                 header's time is (an old buffer sent again; the placeholder is no
//                 picture), and a placeholder when it is no picture of the server's after one
//                 was. Prints "frames <n> whole <w> torn <t> written <c> older <o> placeholders
//                 <p>" every second and once more at the end, and after it "busy <count> ...":
//                 the busy count (SPA_META_Busy) of each of its buffers, as a signed number
//                 (a count below zero: someone counted itself out of a buffer it never took).
//   hold <n>      keeps the first <n> buffers it gets for good and gives back the others at
//                 once; prints "holding <n>" once it holds them.
//
// Either prints "streaming" once its stream first streams (its link formed). A buffer its
// stream takes away (a link negotiated again) is let go without being read again.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480, kStride = kWidth * 4;
// Less than half the way round the server's numbers (256) at its rate.
constexpr int64_t kUnwrapNs = 2000000000;

struct Held {
    pw_buffer *buffer;
    std::vector<uint8_t> copy;  // its bytes when it came (check)
    uint64_t until = 0;         // given back when this many frames came (check)
};

struct Consumer {
    pw_main_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    bool check = false;
    size_t keep = 0;
    long workMs = 0;
    spa_source *reader = nullptr;    // reads the next buffer come
    std::deque<pw_buffer *> arrived;  // taken from the stream, not read yet
    std::deque<Held> held;
    std::vector<pw_buffer *> buffers;  // every buffer the stream has
    bool saidHolding = false, saidStreaming = false;
    uint64_t frames = 0, whole = 0, torn = 0, written = 0, older = 0, placeholders = 0;
    int lastNumber = -1;
    int64_t lastPts = 0;

    void Report() {
        if (!check) return;
        std::printf("frames %llu whole %llu torn %llu written %llu older %llu placeholders %llu\n",
                    (unsigned long long)frames, (unsigned long long)whole, (unsigned long long)torn,
                    (unsigned long long)written, (unsigned long long)older, (unsigned long long)placeholders);
        std::string busy = "busy";
        for (pw_buffer *buffer : buffers) {
            const auto *meta = static_cast<const spa_meta_busy *>(
                spa_buffer_find_meta_data(buffer->buffer, SPA_META_Busy, sizeof(spa_meta_busy)));
            busy += meta != nullptr ? " " + std::to_string(int32_t(__atomic_load_n(&meta->count, __ATOMIC_SEQ_CST))) : " -";
        }
        std::printf("%s\n", busy.c_str());
        std::fflush(stdout);
    }

    static const uint8_t *Data(pw_buffer *buffer) {
        spa_data &d = buffer->buffer->datas[0];
        if (d.data == nullptr || d.chunk->size < kStride * kHeight || d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) return nullptr;
        return static_cast<const uint8_t *>(d.data) + d.chunk->offset;
    }

    void GiveBack(Held &h) {
        if (check && !h.copy.empty()) {
            const uint8_t *now = Data(h.buffer);
            if (now == nullptr || std::memcmp(now, h.copy.data(), h.copy.size()) != 0) ++written;
        }
        pw_stream_queue_buffer(stream, h.buffer);
    }

    // The stream's process: takes the buffers come and leaves their reading to the loop (one a
    // turn, ReadNext), as programs do: one slower than the camera still comes back to its loop
    // (its reports, its input) between frames. Reading them here, as they keep coming in while
    // one is read, never let the loop go on once frames came faster than it read them.
    void Process() {
        while (pw_buffer *buffer = pw_stream_dequeue_buffer(stream)) arrived.push_back(buffer);
        if (!arrived.empty()) pw_loop_signal_event(pw_main_loop_get_loop(loop), reader);
    }

    void ReadNext() {
        if (arrived.empty()) return;
        pw_buffer *buffer = arrived.front();
        arrived.pop_front();
        if (!arrived.empty()) pw_loop_signal_event(pw_main_loop_get_loop(loop), reader);
        Read(buffer);
    }

    void Read(pw_buffer *buffer) {
        const uint8_t *frame = Data(buffer);
        if (frame == nullptr) {
            pw_stream_queue_buffer(stream, buffer);
            return;
        }
        if (!check) {
            if (held.size() < keep) held.push_back({buffer, {}});
            else pw_stream_queue_buffer(stream, buffer);
            if (held.size() == keep && !saidHolding) {
                saidHolding = true;
                std::printf("holding %zu\n", keep);
                std::fflush(stdout);
            }
            return;
        }
        ++frames;
        bool same = true;
        for (uint32_t row = 1; row < kHeight && same; ++row) same = frame[row * kStride + 2] == frame[2];
        ++(same ? whole : torn);
        // The number counts modulo 256: behind means less than half the way round behind.
        // The server's picture: blue 255 at the right, green 255 at the top and 0 at the
        // bottom (BGRx).
        const uint8_t *lastRow = frame + size_t(kHeight - 1) * kStride;
        if (frame[(kWidth - 1) * 4] >= 250 && frame[1] >= 250 && lastRow[1] <= 5) {
            const int number = frame[2];
            // Behind by the number, between frames the camera sent less than kUnwrapNs apart (the
            // times in their headers): after a longer gap (every buffer held a while) the server
            // may have gone more than half the way round. A time gone back is an old buffer.
            const auto *header = static_cast<const spa_meta_header *>(
                spa_buffer_find_meta_data(buffer->buffer, SPA_META_Header, sizeof(spa_meta_header)));
            const int64_t pts = header != nullptr ? header->pts : 0;
            const bool behind = lastNumber >= 0 && number != lastNumber && ((lastNumber - number) & 0xff) < 128;
            const bool timeBack = header != nullptr && lastPts != 0 && pts < lastPts;
            if (timeBack || (behind && (header == nullptr || lastPts == 0 || pts - lastPts < kUnwrapNs))) ++older;
            lastNumber = number;
            lastPts = pts;
        } else if (lastNumber >= 0) {
            ++placeholders;
        }
        for (Held &h : held)
            if (h.until <= frames) GiveBack(h);
        std::erase_if(held, [&](const Held &h) { return h.until <= frames; });
        held.push_back({buffer, std::vector<uint8_t>(frame, frame + size_t(kStride) * kHeight),
                        frames + (frames % keep == 0 ? keep : 1)});
        if (workMs > 0) {
            const timespec work{workMs / 1000, (workMs % 1000) * 1000000};
            nanosleep(&work, nullptr);
        }
    }

    void Removed(pw_buffer *buffer) {
        std::erase(buffers, buffer);
        std::erase(arrived, buffer);
        std::erase_if(held, [&](const Held &h) { return h.buffer == buffer; });
    }
};

Consumer &Of(void *data) { return *static_cast<Consumer *>(data); }

}  // namespace

int main(int argc, char **argv) {
    const bool check = argc >= 3 && std::strcmp(argv[1], "check") == 0;
    if (!(check && argc <= 4) && !(argc == 3 && std::strcmp(argv[1], "hold") == 0)) {
        std::fprintf(stderr, "usage: %s check <n> [<ms>] | hold <n>\n", argv[0]);
        return 64;
    }
    Consumer consumer;
    consumer.check = check;
    consumer.keep = std::max<size_t>(std::strtoul(argv[2], nullptr, 10), 1);
    consumer.workMs = argc == 4 ? std::min(std::strtol(argv[3], nullptr, 10), 10000L) : 0;
    pw_init(nullptr, nullptr);
    consumer.loop = pw_main_loop_new(nullptr);
    pw_loop *loop = pw_main_loop_get_loop(consumer.loop);

    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = [](void *data) { Of(data).Process(); };
    events.add_buffer = [](void *data, pw_buffer *buffer) { Of(data).buffers.push_back(buffer); };
    events.remove_buffer = [](void *data, pw_buffer *buffer) { Of(data).Removed(buffer); };
    events.state_changed = [](void *data, pw_stream_state, pw_stream_state state, const char *error) {
        if (state == PW_STREAM_STATE_STREAMING && !Of(data).saidStreaming) {
            Of(data).saidStreaming = true;
            std::printf("streaming\n");
            std::fflush(stdout);
        }
        if (state == PW_STREAM_STATE_ERROR) {
            std::printf("error %s\n", error != nullptr ? error : "");
            std::fflush(stdout);
            pw_main_loop_quit(Of(data).loop);
        }
    };
    consumer.reader = pw_loop_add_event(loop, [](void *data, uint64_t) { Of(data).ReadNext(); }, &consumer);
    consumer.stream = pw_stream_new_simple(
        loop, "Lumora test consumer",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                          PW_KEY_TARGET_OBJECT, "Lumora", nullptr),
        &events, &consumer);
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle size{kWidth, kHeight};
    const spa_fraction rate{30, 1}, lowest{0, 1}, highest{1000, 1};
    const spa_pod *params[1] = {static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &lowest, &highest)))};
    pw_stream_connect(consumer.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                      pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);

    // The end of standard input ends it; a report every second.
    spa_source *input = pw_loop_add_io(loop, STDIN_FILENO, SPA_IO_IN | SPA_IO_HUP | SPA_IO_ERR, false,
                                       [](void *data, int fd, uint32_t) {
                                           char chunk[64];
                                           if (::read(fd, chunk, sizeof chunk) <= 0) pw_main_loop_quit(Of(data).loop);
                                       },
                                       &consumer);
    spa_source *timer = pw_loop_add_timer(loop, [](void *data, uint64_t) { Of(data).Report(); }, &consumer);
    timespec second{1, 0};
    pw_loop_update_timer(loop, timer, &second, &second, false);

    pw_main_loop_run(consumer.loop);
    consumer.Report();
    pw_loop_destroy_source(loop, timer);
    pw_loop_destroy_source(loop, consumer.reader);
    pw_loop_destroy_source(loop, input);
    pw_stream_destroy(consumer.stream);
    pw_main_loop_destroy(consumer.loop);
    pw_deinit();
    return 0;
}
