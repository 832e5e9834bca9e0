// A folder on a FAT or exFAT file system of the test's own: a small image made by mkfs.vfat or
// mkfs.exfat and mounted through FUSE by fusefat or exfat-fuse (dosfstools, fusefat, exfatprogs and
// exfat-fuse, in the test package list). Neither has hard links, as some network and FUSE file
// systems and the kernel's own vfat and exfat: what a user records to on a memory card or a USB
// stick. Unmounted when destroyed; it can be unmounted and mounted again meanwhile.
#pragma once

#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <linux/loop.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fcntl.h>

extern char **environ;

namespace lumora::test {

// A file system the folder can be on: the programs that make and mount it.
struct FatKind {
    const char *name;
    std::vector<std::string> mkfs;   // Followed by the image.
    std::vector<std::string> mount;  // Followed by the image (or its loop device) and the mount point.
    // Whether the driver takes only a block device when run by root: the image is then mounted
    // through a loop device (exfat-fuse mounts root's file systems with FUSE's blkdev).
    bool blockDeviceForRoot;
};
inline const FatKind kFat{"FAT", {"/sbin/mkfs.vfat"}, {"/usr/bin/fusefat", "-o", "rw+"}, false};
inline const FatKind kExFat{"exFAT", {"/usr/sbin/mkfs.exfat"}, {"/sbin/mount.exfat-fuse"}, true};
inline const std::vector<FatKind> kFatKinds{kFat, kExFat};

class FatFolder {
public:
    // `megabytes`: the image's size. `mountPoint`: an existing folder to mount it at (another
    // image may be mounted there before or after it), by default a folder of its own.
    explicit FatFolder(const FatKind &kind = kFat, int megabytes = 64, const std::string &mountPoint = {})
        : mKind(kind), mImage(mScratch.file("fat.img")), mMountPoint(mountPoint.empty() ? mScratch.file("mounted") : mountPoint) {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            mWhyNot = "/dev/fuse cannot be opened";
            mNoDevice = true;
            return;
        }
        const int fd = ::open(mImage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, off_t(megabytes) << 20) == 0;
        if (fd >= 0) ::close(fd);
        if (!sized || (mountPoint.empty() && ::mkdir(mMountPoint.c_str(), 0700) != 0)) {
            mWhyNot = "the image cannot be made";
            return;
        }
        std::vector<std::string> mkfs = kind.mkfs;
        mkfs.push_back(mImage);
        if (!Run(mkfs)) {
            mWhyNot = mkfs[0] + " failed";
            return;
        }
        mount();
    }
    // Unmounts it (a stick pulled out); mount() mounts it again at the same place.
    void unmount() {
        if (mPath.empty()) return;
        // Retried while the file system still finishes a write of a file just closed.
        for (int attempt = 0; attempt < 50 && !Run({"/bin/fusermount", "-u", "-q", mPath}); ++attempt) ::usleep(100000);
        mPath.clear();
    }
    bool mount() {
        if (!mPath.empty()) return true;
        std::string device = mImage;
        int loop = -1;
        if (mKind.blockDeviceForRoot && ::geteuid() == 0 && (loop = AttachLoopDevice(mImage, device)) < 0) {
            mWhyNot = "no loop device can be had for the image";
            mNoDevice = true;
            return false;
        }
        std::vector<std::string> mount = mKind.mount;
        mount.insert(mount.end(), {device, mMountPoint});
        // The driver returns once the file system is mounted (it goes on in the background),
        // holding the loop device from then on.
        const bool ran = Run(mount);
        if (loop >= 0) ::close(loop);
        if (!ran) {
            mWhyNot = mount[0] + " failed";
            return false;
        }
        struct statfs info{};
        if (::statfs(mMountPoint.c_str(), &info) != 0 || info.f_type != kFuseMagic) {
            mWhyNot = mount[0] + " mounted nothing";
            return false;
        }
        mPath = mMountPoint;
        return true;
    }
    ~FatFolder() { unmount(); }
    FatFolder(const FatFolder &) = delete;
    FatFolder &operator=(const FatFolder &) = delete;

    bool mounted() const { return !mPath.empty(); }
    const std::string &whyNot() const { return mWhyNot; }
    // Whether it was not mounted for want of a device the machine does not give (FUSE, a loop
    // device): the one reason a test may skip.
    bool noDevice() const { return mNoDevice; }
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
    // Attaches the image to a free loop device that detaches itself once its last holder (the
    // mounted driver) closes it; the device, open, or -1.
    static int AttachLoopDevice(const std::string &image, std::string &device) {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) return -1;
        const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        int attached = -1;
        // Another test may take the free device between the asking and the attaching.
        for (int attempt = 0; file >= 0 && attempt < 20 && attached < 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) break;
            device = "/dev/loop" + std::to_string(number);
            const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (loop < 0) continue;
            loop_config config{};
            config.fd = unsigned(file);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            // Held until the driver opened it, else the device would detach at once.
            if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) attached = loop;
            else ::close(loop);
        }
        if (file >= 0) ::close(file);
        ::close(control);
        return attached;
    }

    static constexpr long kFuseMagic = 0x65735546;
    FatKind mKind;
    ScopedFolder mScratch{"fat"};
    std::string mImage;
    std::string mMountPoint;
    std::string mPath;
    std::string mWhyNot;
    bool mNoDevice = false;
};

// Runs `row` on a mounted folder of each file system, a failed assertion ending only its row;
// the test is skipped where a device the fixture needs is missing.
template <typename Row>
void OnEachFatKind(Row &&row) {
    for (const FatKind &kind : kFatKinds) {
        SCOPED_TRACE(kind.name);
        [&] {
            FatFolder fat(kind);
            if (fat.noDevice()) GTEST_SKIP() << fat.whyNot();
            ASSERT_TRUE(fat.mounted()) << fat.whyNot();
            row(kind, fat);
        }();
    }
}

}  // namespace lumora::test
