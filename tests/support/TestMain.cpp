// The main of every test program: points HOME and the XDG folders at a fresh temporary
// folder before any test runs, and removes it afterwards.
//
// A death test's child (the program run again by GoogleTest to run one statement and die)
// keeps the folders of the test that started it, which removes them: a folder of its own
// would outlive it. The folder is removed by the last exit handler to run, registered before
// any other: Mesa writes its shader cache into it from exit handlers of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "support/TestFolders.h"

namespace {
char *gHomeToRemove = nullptr;

void RemoveHome() {
    lumora::test::RemoveTree(gHomeToRemove);
    std::free(gHomeToRemove);
}
}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) {
            if (const char *home = std::getenv("HOME")) lumora::test::SetHomeFolder(home);
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("lumora test: mkdtemp");
        return 2;
    }
    const std::string home = pattern;
    lumora::test::SetHomeFolder(home);
    gHomeToRemove = ::strdup(home.c_str());
    std::atexit(RemoveHome);

    const std::pair<const char *, const char *> folders[] = {
        {"XDG_CONFIG_HOME", "/.config"}, {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},   {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_RUNTIME_DIR", "/run"},
    };
    ::setenv("HOME", home.c_str(), 1);
    for (const auto &[name, suffix] : folders) {
        const std::string path = home + suffix;
        ::setenv(name, path.c_str(), 1);
    }
    ::mkdir((home + "/run").c_str(), 0700);

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
