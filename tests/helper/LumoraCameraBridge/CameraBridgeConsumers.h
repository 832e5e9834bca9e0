// The consumers of the camera node the bridge's session tests run, behind one helper, and what
// they saw in one report (Seen): GStreamer's pipewiresrc and ffmpeg through PipeWire's V4L2
// wrapper (frames written to a file, checked here), the tests' libpipewire consumer (a line per
// buffer: its time and the picture it holds) and the holding consumer (keeps buffers, reports
// what it saw every second).
//
// What a frame is, by the cast server's picture (CameraBridgeCasts.h): 'u' a whole frame of the
// server's (red the same everywhere: the frame's number), 't' the server's picture with more
// than one number in it (torn), 'b' black, 'o' anything else (the placeholder).
#pragma once

#include "CameraBridgeCasts.h"
#include "PipeWireSession.h"

#include "support/ChildProcess.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace camerabridgetest {

inline bool Have(const char *program) {
    return RunProgram({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}, 5000) == 0;
}

// The next line of the child's output that contains `text` (at most `ms`); "" when none came.
inline std::string LineWith(lumora::test::ChildProcess &child, const std::string &text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return "";
        const std::string line = child.line(left);
        if (line.find(text) != std::string::npos) return line;
        if (line.empty() && std::chrono::steady_clock::now() >= end) return "";
    }
}

// Closes the child's input and waits at most `ms` for its end: its exit status, or -1 (then
// killed) when it did not end.
inline int EndWithin(lumora::test::ChildProcess &child, int ms) {
    child.closeInput();
    for (int waited = 0; waited <= ms; waited += 10) {
        int status = 0;
        if (::waitpid(child.pid(), &status, WNOHANG) == child.pid()) {
            child.finish();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        SleepMs(10);
    }
    child.finish(true);
    return -1;
}

inline bool Alive(lumora::test::ChildProcess &child) {
    int status = 0;
    return child.pid() > 0 && ::waitpid(child.pid(), &status, WNOHANG) == 0;
}

// A buffer of the tests' libpipewire consumer: its pts, arrival (CLOCK_MONOTONIC ns), size and
// corrupted flag.
struct Buffer {
    int64_t pts = -1;
    uint64_t received = 0;
    size_t bytes = 0;
    bool corrupted = false;
};

// What a consumer saw.
struct Seen {
    int status = -1;             // its exit status (-1: still running, or stopped at its limit)
    uint64_t frames = 0;
    std::string kinds;           // each frame's kind, in order (files, the libpipewire consumer)
    std::vector<int> numbers;    // each frame's number (red), -1 where it had none
    int worst = 0;               // files: the largest error of green, blue or red within a frame
    uint64_t torn = 0, written = 0, older = 0, placeholders = 0;  // the holding consumer's counts
    uint64_t start = 0;          // the libpipewire consumer: CLOCK_MONOTONIC ns before it connected
    std::vector<Buffer> buffers;

    // The distinct frame numbers of the server's pictures.
    std::set<int> Numbers() const {
        std::set<int> distinct;
        for (size_t i = 0; i < numbers.size(); ++i)
            if (i < kinds.size() && kinds[i] == 'u') distinct.insert(numbers[i]);
        return distinct;
    }
    // The kinds after the placeholders a consumer may get first (no announcement within the
    // first-frame wait).
    std::string AfterLeadingPlaceholders() const {
        const size_t first = kinds.find_first_not_of('o');
        return first == std::string::npos ? std::string() : kinds.substr(first);
    }
    // Frames whose number is behind the one of the picture before (numbers count modulo 256).
    int OlderFrames() const {
        int older = 0, last = -1;
        for (size_t i = 0; i < numbers.size() && i < kinds.size(); ++i) {
            if (kinds[i] != 'u') continue;
            if (last >= 0 && numbers[i] != last && ((last - numbers[i]) & 0xff) < 128) ++older;
            last = numbers[i];
        }
        return older;
    }
};

// The frames of a file: RGB24, or YUY2 decoded here as BT.601 video range (what the node says
// they are). A frame in which not even the top row is the server's picture is 'o'; every other
// frame is checked whole: green and blue of every pixel against the picture, red against the
// frame's first pixel ('u' within `tolerance`, 't' beyond).
inline Seen CheckFile(const std::string &path, bool yuy2, int tolerance) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    Seen seen;
    const size_t frameBytes = size_t(kWidth) * kHeight * (yuy2 ? 2 : 3);
    seen.frames = bytes.size() / frameBytes;
    if (bytes.size() % frameBytes != 0) seen.worst = 1000;
    for (size_t f = 0; f < seen.frames; ++f) {
        const uint8_t *frame = bytes.data() + f * frameBytes;
        auto pixel = [&](unsigned x, unsigned row, double rgb[3]) {
            if (!yuy2) {
                const uint8_t *p = frame + (size_t(row) * kWidth + x) * 3;
                for (int i = 0; i < 3; ++i) rgb[i] = p[i];
                return;
            }
            const uint8_t *pair = frame + size_t(row) * kWidth * 2 + (x / 2) * 4;
            const double y = (pair[x % 2 == 0 ? 0 : 2] - 16) * 255.0 / 219.0;
            const double pb = (pair[1] - 128) * 255.0 / 224.0, pr = (pair[3] - 128) * 255.0 / 224.0;
            rgb[0] = y + 1.402 * pr;
            rgb[1] = y - 0.344136 * pb - 0.714136 * pr;
            rgb[2] = y + 1.772 * pb;
        };
        int near = 0;
        for (unsigned x = 0; x < kWidth; ++x) {
            double rgb[3];
            pixel(x, 0, rgb);
            const GreenBlue want = Expected(x, 0);
            near += std::fabs(rgb[1] - want.green) <= 8 && std::fabs(rgb[2] - want.blue) <= 8;
        }
        if (near <= int(kWidth) / 2) {
            seen.kinds += 'o';
            seen.numbers.push_back(-1);
            continue;
        }
        double first[3];
        pixel(0, 0, first);
        int worst = 0;
        for (unsigned row = 0; row < kHeight; ++row)
            for (unsigned x = 0; x < kWidth; ++x) {
                double rgb[3];
                pixel(x, row, rgb);
                const GreenBlue want = Expected(x, row);
                const double off =
                    std::max({std::fabs(rgb[0] - first[0]), std::fabs(rgb[1] - want.green), std::fabs(rgb[2] - want.blue)});
                worst = std::max(worst, int(std::ceil(off - 1e-9)));
            }
        seen.worst = std::max(seen.worst, worst);
        seen.kinds += worst <= tolerance ? 'u' : 't';
        seen.numbers.push_back(int(std::lround(first[0])));
    }
    return seen;
}

// gst-launch-1.0 taking `frames` buffers of the node in `format` and writing them to `path` as
// `out` (RGB or YUY2), stopped after `ms`; checked within `tolerance`.
inline Seen GStreamerFrames(const std::string &format, const std::string &out, const std::string &path, int frames,
                            int tolerance, int ms = 60000) {
    std::vector<std::string> pipeline = {"gst-launch-1.0", "-q", "pipewiresrc", "target-object=Lumora",
                                         "num-buffers=" + std::to_string(frames), "!", "video/x-raw,format=" + format};
    if (out != format) pipeline.insert(pipeline.end(), {"!", "videoconvert", "!", "video/x-raw,format=" + out});
    pipeline.insert(pipeline.end(), {"!", "filesink", "location=" + path});
    std::string said;
    ::unlink(path.c_str());
    const int status = RunProgram(pipeline, ms, &said);
    if (status != 0) std::fprintf(stderr, "consumer (%s): status %d: %s\n", format.c_str(), status, said.c_str());
    Seen seen = CheckFile(path, out == "YUY2", tolerance);
    seen.status = status;
    return seen;
}

// ffmpeg through PipeWire's V4L2 wrapper taking `frames` YUY2 frames into `path`, at most `ms`.
inline Seen V4L2Frames(const std::string &path, int frames, int ms) {
    std::string said;
    ::unlink(path.c_str());
    const int status =
        RunProgram({"pw-v4l2", "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "v4l2", "-i", "/dev/video0", "-frames:v",
                    std::to_string(frames), "-f", "rawvideo", "-pix_fmt", "yuyv422", "-y", path},
                   ms, &said);
    if (status != 0) std::fprintf(stderr, "pw-v4l2 ffmpeg: status %d: %s\n", status, said.c_str());
    Seen seen = CheckFile(path, true, 6);
    seen.status = status;
    return seen;
}

// One line of the tests' libpipewire consumer ("start <ns>" or "buffer <pts> <received> <bytes>
// <corrupted> <kind> <red>") added to `seen`; false for any other line.
inline bool ReadConsumerLine(const std::string &line, Seen &seen) {
    unsigned long long start = 0, received = 0;
    long long pts = 0;
    size_t bytes = 0;
    int corrupted = 0, red = -1;
    char kind = '?';
    if (std::sscanf(line.c_str(), "start %llu", &start) == 1) {
        seen.start = start;
        return true;
    }
    if (std::sscanf(line.c_str(), "buffer %lld %llu %zu %d %c %d", &pts, &received, &bytes, &corrupted, &kind, &red) != 6)
        return false;
    seen.buffers.push_back({pts, received, bytes, corrupted != 0});
    seen.kinds += kind;
    seen.numbers.push_back(red);
    ++seen.frames;
    return true;
}

// The next buffer of the tests' libpipewire consumer running as `consumer`, added to `seen`
// (at most `ms`); false when none came (its other lines are left out).
inline bool NextBuffer(lumora::test::ChildProcess &consumer, int ms, Seen &seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const size_t before = seen.buffers.size();
        const std::string line = consumer.line(int(left.count()) + 1);
        if (ReadConsumerLine(line, seen) && seen.buffers.size() > before) return true;
        if (line.empty() && !consumer.running()) return false;
    }
}

// The tests' libpipewire consumer taking `buffers` buffers, at most 90 s.
inline Seen TestConsumerBuffers(int buffers) {
    Seen seen;
    std::string said;
    seen.status = RunProgram({LUMORA_CAMERA_BRIDGE_CONSUMER, std::to_string(buffers)}, 90000, &said);
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        if (!ReadConsumerLine(line, seen)) std::fprintf(stderr, "consumer: %s\n", line.c_str());
    return seen;
}

// The holding consumer ("check <n>" or "hold <n>"), running until its input is closed.
class HoldingConsumer {
public:
    // `workMs`: how long a check consumer works on each frame.
    HoldingConsumer(const char *mode, int n, int workMs = 0) : mChild(Arguments(mode, n, workMs)) {}

    lumora::test::ChildProcess &Child() { return mChild; }
    // Waits (at most `ms`) until it says it holds its buffers.
    bool Holds(int ms) { return LineWith(mChild, "holding", ms) != ""; }
    // Waits (at most `ms`) until it says its stream streams (its link formed).
    bool Streams(int ms) { return LineWith(mChild, "streaming", ms) != ""; }
    // Its reports until one counts at least `frames` (at most `ms`); the last it made.
    const Seen &Next(uint64_t frames, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Read(mChild.line(1000));
            if (mLast.frames >= frames && mLast.frames > 0) break;
        }
        return mLast;
    }
    // Its reports of the next `ms`: the last it made (what it saw up to now).
    const Seen &Latest(int ms = 1200) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (auto now = end - std::chrono::milliseconds(ms); now < end; now = std::chrono::steady_clock::now())
            Read(mChild.line(int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1));
        return mLast;
    }
    // The busy counts of its buffers in its last report (check), as it said them.
    const std::string &Busy() const { return mBusy; }
    // Its reports come so far (none waited for); the last it made.
    const Seen &SoFar() {
        for (std::string line; !(line = mChild.line(0)).empty();) Read(line);
        return mLast;
    }
    // Its input closed: it leaves cleanly with its last report.
    const Seen &Finish(int ms = 10000) {
        mChild.closeInput();
        for (std::string line; !(line = mChild.line(ms)).empty();) Read(line);
        mLast.status = EndWithin(mChild, ms);
        return mLast;
    }

private:
    static std::vector<std::string> Arguments(const char *mode, int n, int workMs) {
        std::vector<std::string> arguments{LUMORA_CAMERA_BRIDGE_HOLDING_CONSUMER, mode, std::to_string(n)};
        if (workMs > 0) arguments.push_back(std::to_string(workMs));
        return arguments;
    }
    // "frames <n> whole <w> torn <t> written <c> older <o> placeholders <p>", "busy <count> ..."
    void Read(const std::string &line) {
        if (line.rfind("busy", 0) == 0) mBusy = line;
        unsigned long long f, w, t, c, o, p;
        if (std::sscanf(line.c_str(), "frames %llu whole %llu torn %llu written %llu older %llu placeholders %llu", &f, &w,
                        &t, &c, &o, &p) != 6)
            return;
        mLast.frames = f, mLast.torn = t, mLast.written = c, mLast.older = o, mLast.placeholders = p;
    }

    lumora::test::ChildProcess mChild;
    Seen mLast;
    std::string mBusy;
};

}  // namespace camerabridgetest
