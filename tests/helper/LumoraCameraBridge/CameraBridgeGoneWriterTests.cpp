// The camera bridge beside a writer that dies holding the application's surfaces: another
// process of the user finds the three shared surfaces through the surface registry, takes a
// write lock of each and is killed before it writes (the test's application draws only the
// frame's number into a surface, so pixels written there would stay). The consumer streaming meanwhile, and
// one linking afterwards, get the application's new pictures again, whole.
#include "CameraBridgeSession.h"

#include <IOSurface/IOSurfaceFormat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace camerabridgetest;
using lumora::test::ChildProcess;

uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

// The global surfaces the registry in `folder` lists.
std::vector<std::string> ListedSurfaces(const std::string &folder) {
    std::ifstream file(folder + "/IOSurface.registry", std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    std::vector<std::string> ids;
    if (const std::optional<iosurface::Registry> registry = iosurface::ParseRegistry(bytes.str()))
        for (const iosurface::RegistryEntry &entry : registry->entries)
            if (entry.id != 0) ids.push_back(std::to_string(entry.id));
    return ids;
}

TEST_F(CameraBridgeSession, AWriterKilledHoldingTheSharedSurfacesStopsNoConsumer) {
    StartAll();
    const std::vector<std::string> surfaces = ListedSurfaces(mSession.RuntimeFolder());
    ASSERT_GE(surfaces.size(), 3u) << "the application's three surfaces";

    // A consumer streams the application's pictures.
    ChildProcess consumer({LUMORA_CAMERA_BRIDGE_CONSUMER, "100000"});
    Seen seen;
    do ASSERT_TRUE(NextBuffer(consumer, 30000, seen)) << "the consumer gets no frames";
    while (seen.kinds.back() != 'u');

    // The writer that dies: every surface locked for writing, then killed.
    std::vector<std::string> arguments = {LUMORA_IOSURFACE_HELPER, "lock-hold"};
    arguments.insert(arguments.end(), surfaces.begin(), surfaces.end());
    ChildProcess writer(arguments);
    ASSERT_EQ(writer.line(30000), "writing");
    const int redAtKill = seen.numbers.back();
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
        const uint64_t received = seen.buffers.back().received;
        const char kind = seen.kinds.back();
        const int red = seen.numbers.back();
        if (firstNew == 0 && received >= killed && kind == 'u' && red != redAtKill) firstNew = received;
        if (received < killed + 1000000000ull) continue;
        ++after;
        kinds += kind;
        if (kind == 'u') numbers.insert(red);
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
    Seen linked;
    while (linked.AfterLeadingPlaceholders().size() < 60 && NextBuffer(next, 30000, linked)) {
    }
    kinds = linked.AfterLeadingPlaceholders();
    EXPECT_EQ(kinds.size(), 60u) << "the next consumer got no frames";
    EXPECT_EQ(kinds.find('t'), std::string::npos) << kinds;
    EXPECT_GE(linked.Numbers().size(), size_t(30)) << "the next consumer: new pictures, not the same few again: " << kinds;
    next.finish(true);
}

}  // namespace
