// A folder on a FAT or exFAT file system of the test's own: a small image made by mkfs.vfat or
// mkfs.exfat and mounted through FUSE by fusefat or exfat-fuse (dosfstools, fusefat, exfatprogs and
// exfat-fuse, in the test package list). Neither has hard links, as some network and FUSE file
// systems and the kernel's own vfat and exfat: what a user records to on a memory card or a USB
// stick. Unmounted when destroyed; it can be unmounted and mounted again meanwhile.
#pragma once

#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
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
    // The option that keeps the driver in the foreground (put right after the program).
    const char *foreground;
    // Where the driver does not write what it is given where it is asked to, what it does (the
    // tests cannot see the recorder's writes whole on it); null where it does.
    const char *writeLimit;
};
inline const FatKind kFat{"FAT", {"/sbin/mkfs.vfat"}, {"/usr/bin/fusefat", "-o", "rw+"}, false, "-f",
                          "fusefat puts a write that goes back within a cluster where the write before it ended (libsndfile's "
                          "second writing of a sound's header lands after the first: 82 bytes of header read as samples)"};
// exfat-fuse has no -f of its own: FUSE's debug option keeps it in the foreground.
inline const FatKind kExFat{"exFAT", {"/usr/sbin/mkfs.exfat"}, {"/sbin/mount.exfat-fuse"}, true, "-d", nullptr};
inline const std::vector<FatKind> kFatKinds{kFat, kExFat};

class FatFolder {
public:
    // `megabytes`: the image's size. `ownServer`: the driver runs in the foreground as this
    // process's child, so that the test can take the disk away under a recording (vanish,
    // killServer) and bring it back (mountAgain). `mountPoint`: an existing folder to mount it at
    // (another image may be mounted there before or after it), by default a folder of its own.
    explicit FatFolder(const FatKind &kind = kFat, int megabytes = 64, bool ownServer = false, const std::string &mountPoint = {})
        : mKind(kind), mOwnServer(ownServer), mImage(mScratch.file("fat.img")),
          mMountPoint(mountPoint.empty() ? mScratch.file("mounted") : mountPoint) {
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
    ~FatFolder() {
        if (mServer > 0) ::kill(mServer, SIGCONT);
        unmount();
        if (mServer > 0) {
            // Gone lazily (vanish) it ends once its last file is closed; else it is ended.
            if (!WaitForServer(10000)) {
                ::kill(mServer, SIGKILL);
                WaitForServer(-1);
            }
        }
    }

    // Unmounts it (a stick pulled out); mount() mounts it again at the same place.
    void unmount() {
        if (mPath.empty()) return;
        if (IsFuse(mMountPoint)) {
            // Retried while the file system still finishes a write of a file just closed.
            for (int attempt = 0; attempt < 50 && !Run({"/bin/fusermount", "-u", "-q", mPath}); ++attempt) ::usleep(100000);
        }
        mPath.clear();
    }
    bool mount() {
        if (!mPath.empty()) return true;
        if (!Mount()) return false;
        mPath = mMountPoint;
        return true;
    }

    // The disk pulled: the file system is unmounted lazily (fusermount -u -z), so the path
    // leads into the empty mount point while the files open on it are still written; its server
    // ends once the last of them is closed. An owned server's folder only.
    bool vanish() {
        if (mServer <= 0 || !Run({"/bin/fusermount", "-u", "-z", "-q", mMountPoint})) return false;
        return true;
    }
    // The disk's server killed: every call on the file system fails (ENOTCONN) until the dead
    // mount is taken away (vanish's lazy unmount, done here).
    bool killServer() {
        if (mServer <= 0 || ::kill(mServer, SIGKILL) != 0) return false;
        WaitForServer(-1);
        return Run({"/bin/fusermount", "-u", "-z", "-q", mMountPoint});
    }
    // The disk stops answering (a stalled USB disk, a network share gone quiet): its server is
    // stopped (SIGSTOP), so every call on the file system waits in the kernel until
    // continueServer. The destructor continues it.
    bool stopServer() { return mServer > 0 && ::kill(mServer, SIGSTOP) == 0; }
    bool continueServer() { return mServer > 0 && ::kill(mServer, SIGCONT) == 0; }
    // The disk back at its mount point, once its server ended (after vanish, the last file
    // closed): the image mounted again. False when the server did not end within 10 s or the
    // image could not be mounted.
    bool mountAgain() {
        if (mServer > 0 && !WaitForServer(10000)) return false;
        return Mount();
    }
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
        const pid_t pid = Spawn(std::move(arguments));
        if (pid < 0) return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    // Mounts the image (or its loop device) at the mount point; whether it is mounted.
    bool Mount() {
        std::string device = mImage;
        int loop = -1;
        if (mKind.blockDeviceForRoot && ::geteuid() == 0 && (loop = AttachLoopDevice(mImage, device)) < 0) {
            mWhyNot = "no loop device can be had for the image";
            mNoDevice = true;
            return false;
        }
        const bool mounted = MountDevice(device);
        if (loop >= 0) ::close(loop);
        return mounted;
    }
    bool MountDevice(const std::string &device) {
        std::vector<std::string> mount = mKind.mount;
        mount.insert(mount.end(), {device, mMountPoint});
        if (mOwnServer) {
            // In the foreground: the server is the test's child until it ends.
            mount.insert(mount.begin() + 1, mKind.foreground);
            mServer = Spawn(mount);
            const auto deadline = ::time(nullptr) + 10;
            while (mServer > 0 && !IsFuse(mMountPoint) && ::time(nullptr) < deadline) {
                if (WaitForServer(0)) break;  // it ended without mounting
                ::usleep(10000);
            }
        } else if (!Run(mount)) {
            // The driver returns once the file system is mounted (it goes on in the background),
            // holding the loop device from then on.
            mWhyNot = mount[0] + " failed";
            return false;
        }
        if (!IsFuse(mMountPoint)) {
            mWhyNot = mount[0] + " mounted nothing";
            return false;
        }
        return true;
    }
    static bool IsFuse(const std::string &path) {
        struct statfs info{};
        return ::statfs(path.c_str(), &info) == 0 && info.f_type == kFuseMagic;
    }
    // Waits up to `milliseconds` (-1: for good) for the owned server to end; whether it did.
    bool WaitForServer(int milliseconds) {
        for (int waited = 0; mServer > 0; waited += 10) {
            int status = 0;
            const pid_t ended = ::waitpid(mServer, &status, milliseconds < 0 ? 0 : WNOHANG);
            if (ended == mServer || (ended < 0 && errno != EINTR)) mServer = -1;
            else if (milliseconds >= 0 && waited >= milliseconds) return false;
            else if (ended == 0) ::usleep(10000);
        }
        return true;
    }
    // Starts the program with its output to /dev/null; its process, or -1.
    static pid_t Spawn(std::vector<std::string> arguments) {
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
        return spawned ? pid : -1;
    }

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
    bool mOwnServer;
    pid_t mServer = -1;  // the owned server while it runs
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
