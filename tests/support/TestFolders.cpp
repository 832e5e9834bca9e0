/*
 * Keeps the test program's home folder in one file-local string, set once and read by every
 * ScopedFolder. A ScopedFolder makes a uniquely named folder below it, or below /tmp while it is
 * unset, and removes that folder's whole tree when destroyed. The other helpers read and write
 * whole files and resolve descriptors through /proc.
 */
#include "support/TestFolders.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::test {

namespace {

std::string gHome;

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    return ::remove(path);
}

}  // namespace

void SetHomeFolder(const std::string &home) { gHome = home; }

const std::string &HomeFolder() { return gHome; }

ScopedFolder::ScopedFolder(const std::string &stem) {
    std::string pattern = (gHome.empty() ? std::string("/tmp") : gHome) + "/" + stem + "-XXXXXX";
    // mkdtemp fills in the six X's in place, so `pattern` then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    mPath = pattern;
}

ScopedFolder::~ScopedFolder() { RemoveTree(mPath); }

bool RemoveTree(const std::string &path) {
    struct stat info;
    // A path that is already gone counts as removed.
    if (::lstat(path.c_str(), &info) != 0) return true;
    // FTW_DEPTH visits contents before their folder, so remove() finds each folder empty; FTW_PHYS
    // removes links themselves instead of following them.
    return ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool WriteFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    return static_cast<bool>(out.flush());
}

std::string PathOfDescriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    // readlink adds no terminating zero, so the returned length bounds the string.
    const ssize_t length = readlink(link, path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

}  // namespace lumora::test
