// The frame-sharing side of the camera bridge's tests, in a process of its own: the casts of
// CameraBridgeCasts.h at the frame rate given (default 30). Prints "serving" once the port and
// the surfaces are there (or "busy"). SIGUSR1 stops announcing (Share off) and SIGUSR2 starts
// again, each answered by a line "off" or "on"; a change in the number of clients that pinged
// lately is told by a line "clients <n>"; the end of standard input ends it.
//
// Lines on standard input switch the picture, each answered by the line itself:
// - "still <seconds>": a black picture, as the application shares one that does not change:
//   drawn into the next surface and announced once every <seconds>, and only while clients
//   ping (the application draws no shared frame for nobody), so the surfaces keep the last
//   camera frames meanwhile;
// - "gone": each period, the announcement of a surface that is gone, nothing drawn;
// - "camera": the camera frames again.
// With "rewrite" after the frame rate, each frame is announced first and then drawn into the
// same one surface, slowly (a row at a time, with pauses, under one write lock for the whole
// picture): whoever reads the surface after the announcement meets the next frame's write. The
// next frame is announced a period after the write ended, however long the write took (a loaded
// machine stretches its pauses), so the surface also lies whole, unwritten, a period each time.
#include "CameraBridgeCasts.h"

#include <poll.h>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>
#include <unistd.h>

namespace {
volatile sig_atomic_t gSharing = 1;
}

int main(int argc, char **argv) {
    std::signal(SIGUSR1, [](int) { gSharing = 0; });
    std::signal(SIGUSR2, [](int) { gSharing = 1; });
    const int fps = argc > 1 ? std::atoi(argv[1]) : 30;
    if (fps < 1 || fps > 240) return 64;
    const bool rewrite = argc > 2 && std::strcmp(argv[2], "rewrite") == 0;
    camerabridgetest::Casts casts;
    if (!casts.Open()) {
        std::printf("busy\n");
        std::fflush(stdout);
        return 1;
    }
    std::printf("serving\n");
    std::fflush(stdout);
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1000000000 / fps);
    auto due = Clock::now();
    bool sharing = true;
    size_t clients = 0;
    double stillSeconds = 0;  // 0: the camera frames
    bool gone = false;
    auto stillDue = Clock::now();
    std::string input;
    for (uint64_t frame = 1;;) {
        const auto now = Clock::now();
        const int waitMs = due > now ? int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) : 0;
        pollfd watch[1] = {{0, POLLIN, 0}};
        if (::poll(watch, 1, std::min(waitMs, 2)) > 0) {
            char chunk[64];
            const ssize_t got = ::read(0, chunk, sizeof chunk);
            if (got <= 0) break;
            input.append(chunk, size_t(got));
            for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                const std::string line = input.substr(0, end);
                if (line.rfind("still ", 0) == 0) {
                    stillSeconds = std::max(0.001, std::atof(line.c_str() + 6));
                    stillDue = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stillSeconds));
                } else if (line == "gone") {
                    gone = true;
                } else if (line == "camera") {
                    stillSeconds = 0;
                    gone = false;
                } else {
                    continue;
                }
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
        }
        if (sharing != (gSharing != 0)) {
            sharing = gSharing != 0;
            std::printf("%s\n", sharing ? "on" : "off");
            std::fflush(stdout);
        }
        casts.Serve(0);
        if (const size_t now = casts.Clients(); now != clients) {
            clients = now;
            std::printf("clients %zu\n", clients);
            std::fflush(stdout);
        }
        if (Clock::now() < due) continue;
        due += period;
        if (!sharing) continue;
        if (gone) {
            casts.CastGone();
        } else if (stillSeconds > 0) {
            if (Clock::now() < stillDue) continue;
            stillDue += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stillSeconds));
            if (clients > 0) casts.CastBlack(frame++);
        } else if (rewrite) {
            casts.AnnounceThenRewrite(frame++, period / 2);
            due = Clock::now() + period;
        } else {
            casts.Cast(frame++);
        }
    }
    return 0;
}
