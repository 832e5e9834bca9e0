// The bridge's lines: every one goes to standard error, with the application's log.
#pragma once

#include <cstdio>
#include <string>

namespace camerabridge {

inline void Say(const std::string &line) {
    std::fprintf(stderr, "LumoraCameraBridge: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace camerabridge
