// The camera bridge beside a writer that dies holding the application's surfaces: another
// process of the user finds the three shared surfaces through the surface registry, takes a
// write lock of each and is killed before it writes (the test's application draws only the
// frame's number into a surface, so pixels written there would stay). The consumer streaming meanwhile, and
// one linking afterwards, get the application's new pictures again, whole.
#include "CameraBridgeCasts.h"
#include "PipeWireSession.h"

#include "support/ChildProcess.h"
#include "support/OwnLoopbackNetwork.h"

#include <IOSurface/IOSurfaceFormat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using camerabridgetest::RunProgram;
using lumora::test::ChildProcess;

uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

bool Have(const char *program) {
    return RunProgram({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}, 5000) == 0;
}

// The global surfaces the registry of this test's runtime folder lists.
std::vector<std::string> ListedSurfaces() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::ifstream file(std::string(runtime != nullptr ? runtime : "/tmp") + "/IOSurface.registry", std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    std::vector<std::string> ids;
    if (const std::optional<iosurface::Registry> registry = iosurface::ParseRegistry(bytes.str()))
        for (const iosurface::RegistryEntry &entry : registry->entries)
            if (entry.id != 0) ids.push_back(std::to_string(entry.id));
    return ids;
}

// A buffer as the test consumer (helper/CameraBridgeTestConsumer.cpp) tells it: when it came,
// what picture it holds ('u' a whole frame of the server's) and the frame's number.
struct Seen {
    uint64_t received = 0;
    char kind = '?';
    int red = -1;
};

// The consumer's next buffer (at most `ms`); false when none came.
bool NextBuffer(ChildProcess &consumer, int ms, Seen &seen) {
    const uint64_t end = NowNs() + uint64_t(ms) * 1000000;
    for (uint64_t now = NowNs(); now < end; now = NowNs()) {
        const std::string line = consumer.line(int((end - now) / 1000000) + 1);
        long long pts = 0;
        unsigned long long received = 0;
        size_t bytes = 0;
        int corrupted = 0;
        if (std::sscanf(line.c_str(), "buffer %lld %llu %zu %d %c %d", &pts, &received, &bytes, &corrupted, &seen.kind,
                        &seen.red) == 6) {
            seen.received = received;
            return true;
        }
        if (line.empty() && !consumer.running()) return false;
    }
    return false;
}

TEST(CameraBridgeGoneWriter, AWriterKilledHoldingTheSharedSurfacesStopsNoConsumer) {
    if (!Have("pipewire") || !Have("wireplumber") || !Have("pw-cli"))
        GTEST_SKIP() << "PipeWire or WirePlumber is not installed (scripts/packages-test.txt)";
    if (!lumora::test::OwnLoopbackNetwork()) std::fprintf(stderr, "sharing the machine's network: port 30300 may be busy\n");
    camerabridgetest::PipeWireSession session;
    ASSERT_TRUE(session.Start()) << "see " << session.Log("pipewire") << " and " << session.Log("wireplumber");
    ChildProcess server({LUMORA_CAMERA_BRIDGE_SERVER, "30"});
    ASSERT_EQ(server.line(30000), "serving");
    ChildProcess bridge({LUMORA_CAMERA_BRIDGE, "--component", LUMORA_VDIG_COMPONENT, "--exit-with-stdin"}, true);
    const uint64_t limit = NowNs() + 30000000000ull;
    while (bridge.line(1000).find("is PipeWire node") == std::string::npos)
        ASSERT_LT(NowNs(), limit) << "the bridge never published its node";
    const std::vector<std::string> surfaces = ListedSurfaces();
    ASSERT_GE(surfaces.size(), 3u) << "the application's three surfaces";

    // A consumer streams the application's pictures.
    ChildProcess consumer({LUMORA_CAMERA_BRIDGE_CONSUMER, "100000"});
    Seen seen;
    do ASSERT_TRUE(NextBuffer(consumer, 30000, seen)) << "the consumer gets no frames";
    while (seen.kind != 'u');

    // The writer that dies: every surface locked for writing, then killed.
    std::vector<std::string> arguments = {LUMORA_IOSURFACE_HELPER, "lock-hold"};
    arguments.insert(arguments.end(), surfaces.begin(), surfaces.end());
    ChildProcess writer(arguments);
    ASSERT_EQ(writer.line(30000), "writing");
    const int redAtKill = seen.red;
    writer.finish(true);
    const uint64_t killed = NowNs();

    // After a second the pictures are the application's new ones again: no torn frame, and
    // most buffers a picture not seen before (the application draws 30 a second, the node
    // sends 30). Whether the node sends something else between two of them (the placeholder,
    // an older frame) is the node's own rule, checked by its tests.
    uint64_t firstNew = 0;
    std::string kinds;
    std::set<int> numbers;
    int after = 0;
    while (after < 60 && NextBuffer(consumer, 30000, seen)) {
        if (firstNew == 0 && seen.received >= killed && seen.kind == 'u' && seen.red != redAtKill) firstNew = seen.received;
        if (seen.received < killed + 1000000000ull) continue;
        ++after;
        kinds += seen.kind;
        if (seen.kind == 'u') numbers.insert(seen.red);
    }
    consumer.finish(true);
    EXPECT_EQ(after, 60) << "the consumer streaming got no more frames";
    EXPECT_EQ(kinds.find('t'), std::string::npos) << kinds;
    EXPECT_GE(numbers.size(), size_t(after / 2)) << "new pictures, not the same few again: " << kinds;
    if (firstNew != 0)
        std::fprintf(stderr, "the first new picture came %.3f s after the writer was killed\n",
                     double(int64_t(firstNew - killed)) / 1e9);

    // A consumer linking afterwards: the pictures after the placeholder it may get first.
    ChildProcess next({LUMORA_CAMERA_BRIDGE_CONSUMER, "100000"});
    kinds.clear();
    numbers.clear();
    while (kinds.size() < 60 && NextBuffer(next, 30000, seen)) {
        if (kinds.empty() && seen.kind == 'o') continue;
        kinds += seen.kind;
        if (seen.kind == 'u') numbers.insert(seen.red);
    }
    EXPECT_EQ(kinds.size(), 60u) << "the next consumer got no frames";
    EXPECT_EQ(kinds.find('t'), std::string::npos) << kinds;
    EXPECT_GE(numbers.size(), size_t(30)) << "the next consumer: new pictures, not the same few again: " << kinds;
    next.finish(true);
    bridge.closeInput();
    server.closeInput();
}

}  // namespace
