// What reaches standard error while a piece of code runs and, when asked, what it gives
// syslog: glibc copies each message syslog takes to standard error, as "<ident>: message",
// while the log is opened with LOG_PERROR; the mask says which priorities syslog takes.
// (A later openlog of the code under test, such as the ASL layer's, ends the copy: a test
// that relies on it logs a marker of its own at the end.)
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "support/TestFolders.h"

namespace lumora::test {

constexpr int kAllPriorities = LOG_UPTO(LOG_DEBUG);

// ident empty: standard error only, syslog's messages not copied.
inline std::string StandardErrorDuring(const std::function<void()> &run, const char *ident = "",
                                       int mask = kAllPriorities) {
    ScopedFolder folder("stderr-capture");
    const std::string path = folder.file("stderr.txt");
    // glibc keeps the options of openlog past closelog: they are set either way.
    const bool logged = ident[0] != '\0';
    openlog(logged ? ident : nullptr, logged ? LOG_PERROR : 0, LOG_USER);
    const int previous = setlogmask(mask);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    setlogmask(previous);
    openlog(nullptr, 0, LOG_USER);
    closelog();
    return ReadFile(path);
}

}  // namespace lumora::test
