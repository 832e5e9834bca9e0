// The camera bridge with one consumer, as a user has it: the application's casts at 30 frames
// per second (three surfaces in turn), the bridge in a process of its own, and a PipeWire
// consumer asking BGRx, with a daemon and WirePlumber of the benchmark's own (a private runtime
// folder, and a network of its own where the system allows, since the casts use port 30300).
//
// Counters: the frames per second the consumer gets, the bridge's CPU (user + system, per cent
// of one core, from /proc), and the time from a frame's announcement to the consumer's
// buffer (median and 99th percentile, ms), the frame told by its red byte (its number), plus
// how often the buffer's pts was not its announcement's time. A second case measures the
// bridge's CPU with the casts running and no consumer. Run: CameraBridgeBench (about 30 s;
// needs pipewire, wireplumber, pw-cli). LUMORA_CAMERA_BRIDGE_BINARY names another bridge
// program to measure (one built from an older commit, say) instead of this build's.
#include "CameraBridgeCasts.h"
#include "ConsumerStreamParams.h"
#include "PipeWireSession.h"
#include "support/OwnLoopbackNetwork.h"

#include <benchmark/benchmark.h>

#include <pipewire/pipewire.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <ftw.h>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr int kFps = 30;
constexpr int kWarmUpSeconds = 2, kSeconds = 10;

uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

// Clock ticks of user + system time of a process.
uint64_t CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return utime + stime;
}

// The announcement time of each frame number's low byte (the newest frame with that byte).
struct Announcements {
    std::mutex lock;
    std::array<uint64_t, 256> times{};
};

struct Consumer {
    pw_thread_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    Announcements *announced = nullptr;
    std::atomic<bool> measuring{false};
    std::mutex lock;
    std::vector<double> latencyMs;
    uint64_t frames = 0, ptsOff = 0;
    int lastRed = -1;

    // Once a format is agreed: buffers with a header (pts, sequence).
    static void ParamChanged(void *data, uint32_t id, const spa_pod *param) {
        auto &self = *static_cast<Consumer *>(data);
        camerabridgetest::AskForBufferHeaders(self.stream, id, param);
    }

    static void Process(void *data) {
        auto &self = *static_cast<Consumer *>(data);
        const uint64_t now = NowNs();
        pw_buffer *buffer = pw_stream_dequeue_buffer(self.stream);
        if (buffer == nullptr) return;
        spa_buffer *b = buffer->buffer;
        if (b->datas[0].data != nullptr && b->datas[0].chunk->size > 0 && self.measuring.load()) {
            const int red = static_cast<const uint8_t *>(b->datas[0].data)[b->datas[0].chunk->offset + 2];
            uint64_t announcedAt;
            {
                std::lock_guard<std::mutex> guard(self.announced->lock);
                announcedAt = self.announced->times[size_t(red)];
            }
            auto *header = static_cast<spa_meta_header *>(spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
            std::lock_guard<std::mutex> guard(self.lock);
            ++self.frames;
            // A frame shown again (nothing new announced) has no latency of its own.
            if (red != self.lastRed && announcedAt != 0 && now >= announcedAt) {
                self.latencyMs.push_back(double(now - announcedAt) / 1e6);
                if (header == nullptr || uint64_t(header->pts) != announcedAt) ++self.ptsOff;
            }
            self.lastRed = red;
        }
        pw_stream_queue_buffer(self.stream, buffer);
    }

    bool Start(Announcements &table) {
        announced = &table;
        loop = pw_thread_loop_new("bench-consumer", nullptr);
        if (loop == nullptr) return false;
        pw_thread_loop_lock(loop);
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = &Consumer::Process;
            e.param_changed = &Consumer::ParamChanged;
            return e;
        }();
        pw_properties *props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_TARGET_OBJECT, "Lumora", nullptr);
        stream = pw_stream_new_simple(pw_thread_loop_get_loop(loop), "bench-consumer", props, &events, this);
        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod *params[1] = {camerabridgetest::ConsumerFormat(builder, kFps)};
        const int connected = stream == nullptr ? -1
                                                : pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                                                                    pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT |
                                                                                    PW_STREAM_FLAG_MAP_BUFFERS),
                                                                    params, 1);
        pw_thread_loop_unlock(loop);
        return connected >= 0 && pw_thread_loop_start(loop) >= 0;
    }
    ~Consumer() {
        if (loop != nullptr) pw_thread_loop_stop(loop);
        if (stream != nullptr) pw_stream_destroy(stream);
        if (loop != nullptr) pw_thread_loop_destroy(loop);
    }
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// The bridge program measured: this build's, or the one LUMORA_CAMERA_BRIDGE_BINARY names.
std::string BridgeProgram() {
    const char *other = std::getenv("LUMORA_CAMERA_BRIDGE_BINARY");
    return other != nullptr && *other != '\0' ? other : LUMORA_CAMERA_BRIDGE;
}

// The casts, the bridge and (when `consumers` is 1) a BGRx consumer for kSeconds after a
// warm-up of kWarmUpSeconds.
void MeasureBridge(benchmark::State &state, int consumers) {
    char folder[] = "/tmp/lumora-camera-bridge-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    lumora::test::OwnLoopbackNetwork();
    {
        camerabridgetest::PipeWireSession session;
        camerabridgetest::Casts casts;
        Announcements announced;
        if (!session.Start() || !casts.Open()) {
            state.SkipWithError("no PipeWire session or no cast port");
        } else {
            std::atomic<bool> casting{true};
            std::thread caster([&] {
                uint64_t frame = 1;
                uint64_t due = NowNs();
                while (casting.load()) {
                    casts.Serve(0);
                    const uint64_t now = NowNs();
                    if (now < due) {
                        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(due - now, 2000000)));
                        continue;
                    }
                    due += 1000000000ull / kFps;
                    // The time is taken just before the cast goes out, as the application's is.
                    const uint64_t n = frame++;
                    std::lock_guard<std::mutex> guard(announced.lock);
                    announced.times[n & 0xFF] = casts.Cast(n);
                }
            });
            camerabridgetest::Process bridge;
            bridge.Start({BridgeProgram(), "--component", LUMORA_VDIG_COMPONENT}, session.Log("bridge"));
            pw_init(nullptr, nullptr);
            {
                Consumer consumer;
                const bool listed = !session.NodeProperties("Lumora", 20000).empty();
                if (!listed || (consumers > 0 && !consumer.Start(announced))) {
                    state.SkipWithError("the node or the consumer did not come up");
                } else {
                    std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
                    for (auto _ : state) {
                        const uint64_t ticks0 = CpuTicks(bridge.Pid()), t0 = NowNs();
                        consumer.measuring = true;
                        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
                        consumer.measuring = false;
                        const uint64_t ticks1 = CpuTicks(bridge.Pid()), t1 = NowNs();
                        const double seconds = double(t1 - t0) / 1e9;
                        state.counters["bridge_cpu_pct"] = 100.0 * double(ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK)) / seconds;
                        if (consumers == 0) continue;
                        std::lock_guard<std::mutex> guard(consumer.lock);
                        state.counters["fps"] = double(consumer.frames) / seconds;
                        state.counters["latency_median_ms"] = Percentile(consumer.latencyMs, 0.5);
                        state.counters["latency_p99_ms"] = Percentile(consumer.latencyMs, 0.99);
                        state.counters["frames_timed"] = double(consumer.latencyMs.size());
                        state.counters["pts_not_announcement"] = double(consumer.ptsOff);
                    }
                }
            }
            pw_deinit();
            bridge.Stop();
            casting = false;
            caster.join();
        }
    }
    ::nftw(folder, [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
}

void BM_CameraBridgeOneConsumer(benchmark::State &state) { MeasureBridge(state, 1); }
void BM_CameraBridgeNoConsumer(benchmark::State &state) { MeasureBridge(state, 0); }

BENCHMARK(BM_CameraBridgeOneConsumer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CameraBridgeNoConsumer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
