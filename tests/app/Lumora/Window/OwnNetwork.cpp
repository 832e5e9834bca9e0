// The main nib shares frames from launch on the application's fixed UDP port (30300), in this
// process and in the program that ProgramTests starts. Window tests run side by side, so each
// test process (and the program it starts) gets a network of its own before any test runs.
#include <cstdio>

#include "support/OwnLoopbackNetwork.h"

namespace {

[[maybe_unused]] const bool kOwnNetwork = [] {
    const bool own = lumora::test::OwnLoopbackNetwork();
    if (!own) std::fprintf(stderr, "sharing the machine's network: port 30300 may be busy\n");
    return own;
}();

}  // namespace
