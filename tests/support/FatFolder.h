// A folder on a FAT file system of the test's own: a small image made by mkfs.vfat and mounted
// through FUSE by fusefat (dosfstools and fusefat, in the test package list). FAT has no hard
// links, as exFAT, some network and FUSE file systems, and the kernel's own vfat: what a user
// records to on a memory card or a USB stick. Unmounted when destroyed.
#pragma once

#include "support/TestFolders.h"

#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fcntl.h>

extern char **environ;

namespace lumora::test {

class FatFolder {
public:
    // `megabytes`: the image's size.
    explicit FatFolder(int megabytes = 64) {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            mWhyNot = "/dev/fuse cannot be opened";
            return;
        }
        const std::string image = mScratch.file("fat.img"), mountPoint = mScratch.file("mounted");
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, off_t(megabytes) << 20) == 0;
        if (fd >= 0) ::close(fd);
        if (!sized || ::mkdir(mountPoint.c_str(), 0700) != 0) {
            mWhyNot = "the image cannot be made";
            return;
        }
        if (!Run({"/sbin/mkfs.vfat", image})) {
            mWhyNot = "mkfs.vfat failed";
            return;
        }
        // fusefat returns once the file system is mounted (it goes on in the background).
        if (!Run({"/usr/bin/fusefat", "-o", "rw+", image, mountPoint})) {
            mWhyNot = "fusefat failed";
            return;
        }
        struct statfs info{};
        if (::statfs(mountPoint.c_str(), &info) != 0 || info.f_type != kFuseMagic) {
            mWhyNot = "fusefat mounted nothing";
            return;
        }
        mPath = mountPoint;
    }
    ~FatFolder() {
        if (mPath.empty()) return;
        // Retried while the file system still finishes a write of a file just closed.
        for (int attempt = 0; attempt < 50 && !Run({"/bin/fusermount", "-u", "-q", mPath}); ++attempt) ::usleep(100000);
    }
    FatFolder(const FatFolder &) = delete;
    FatFolder &operator=(const FatFolder &) = delete;

    bool mounted() const { return !mPath.empty(); }
    const std::string &whyNot() const { return mWhyNot; }
    const std::string &path() const { return mPath; }
    std::string file(const std::string &name) const { return mPath + "/" + name; }

    // Runs the program with its output to /dev/null; whether it exited with 0.
    static bool Run(std::vector<std::string> arguments) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char *> argv;
        for (std::string &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!spawned) return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    static constexpr long kFuseMagic = 0x65735546;
    ScopedFolder mScratch{"fat"};
    std::string mPath;
    std::string mWhyNot;
};

}  // namespace lumora::test
