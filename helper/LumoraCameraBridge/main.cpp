// LumoraCameraBridge: Lumora's picture as a PipeWire camera (see CameraNode.h).
//
//   LumoraCameraBridge [--component <Lumora2.VDIG.component>] [--fps <1..120>] [--exit-with-stdin]
//
// The component is by default the one of the application bundle the bridge ships in
// (Contents/Helpers/ beside Contents/PlugIns/). --exit-with-stdin: the bridge ends when its
// standard input ends, so a supervising program that goes away, however it goes, takes the
// bridge with it.
#include "CameraNode.h"

#include <pipewire/pipewire.h>

#include <climits>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string DefaultComponent() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    buffer[length] = '\0';
    std::string path(buffer);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash) + "/../PlugIns/Lumora2.VDIG.component";
}

int Usage(const char *problem) {
    std::fprintf(stderr,
                 "LumoraCameraBridge: %s\n"
                 "usage: LumoraCameraBridge [--component <Lumora2.VDIG.component>] [--fps <1..120>] [--exit-with-stdin]\n",
                 problem);
    return 64;
}

}  // namespace

int main(int argc, char **argv) {
    // SIGINT and SIGTERM are taken by the loop (a signalfd): blocked before any thread starts,
    // so that none of PipeWire's threads takes them with the default action.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    camerabridge::BridgeOptions options;
    options.component = DefaultComponent();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--component" && i + 1 < argc) {
            options.component = argv[++i];
        } else if (argument == "--fps" && i + 1 < argc) {
            char *end = nullptr;
            const long fps = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || fps < 1 || fps > 120) return Usage("the frame rate is a whole number from 1 to 120");
            options.fps = int(fps);
        } else if (argument == "--exit-with-stdin") {
            options.exitWithStandardInput = true;
        } else {
            return Usage(("unknown argument " + argument).c_str());
        }
    }
    // Our own lines say what matters; PipeWire's library stays quiet unless asked to speak.
    if (std::getenv("PIPEWIRE_DEBUG") == nullptr) ::setenv("PIPEWIRE_DEBUG", "0", 1);
    pw_init(&argc, &argv);
    int status;
    {
        camerabridge::CameraNode node(options);
        status = node.Run();
    }
    pw_deinit();
    return status;
}
