#include "Files.h"

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::carbon {

namespace {

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The empty regular file at `path` (no symbolic link followed) opened for reading; -1 when
// something else is there.
int OpenEmptyClaim(const char *path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat info{};
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// What was written into the claim (held by `claim`) after `from` replaced it is written back at
// `to`, once `from` is back at its own name: nothing written at the name is lost.
void GiveBackWritten(const char *from, const char *to, int claim) {
    if (rename(to, from) != 0) return;
    const int restored = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (restored < 0) return;
    char bytes[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(claim, bytes, sizeof bytes, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || write(restored, bytes, size_t(got)) != got) break;
        at += got;
    }
    close(restored);
}

// Gives `from` the name `to`, where the empty file `claim` (open) is, never replacing anything
// else. Where the kernel exchanges names (RENAME_EXCHANGE), whatever the name holds is swapped
// out whole and looked at there: anything but the claim, still empty, is swapped back. Where it
// does not (FAT, exFAT through FUSE), the name is looked at and then renamed over: a file put
// at the name in between by a rename is replaced (no call of these file systems can tell), but
// one written into the claim (a copy onto it) is written back, and the file stays at `from`.
int RenameOntoClaim(const char *from, const char *to, int claim) {
    struct stat held{}, now{};
    if (fstat(claim, &held) != 0) return errno;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
        if (lstat(from, &now) == 0 && SameFile(now, held) && S_ISREG(now.st_mode) && now.st_size == 0) {
            unlink(from);
            return 0;
        }
        renameat2(AT_FDCWD, to, AT_FDCWD, from, RENAME_EXCHANGE);
        return EEXIST;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (lstat(to, &now) != 0 || !SameFile(now, held) || now.st_size != 0) return EEXIST;
    if (rename(from, to) != 0) return errno;
    if (fstat(claim, &held) == 0 && held.st_size == 0) return 0;
    GiveBackWritten(from, to, claim);
    return EEXIST;
}

}  // namespace

int NameWithoutReplacing(const char *from, const char *to, bool overEmptyClaim) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        if (link(from, to) == 0) {
            unlink(from);
            return 0;
        }
        error = errno;
        if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK) {
            // No hard links: the name is claimed by an empty file made exclusively (locked,
            // as a file being written is, so that nothing takes it for a leftover), then the
            // file is renamed onto its own claim. Where that fails, the claim made here goes
            // (only while its name still holds it, empty).
            const int made = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (made < 0) return errno;
            flock(made, LOCK_EX | LOCK_NB);
            const int named = RenameOntoClaim(from, to, made);
            struct stat claim{}, now{};
            if (named != 0 && fstat(made, &claim) == 0 && claim.st_size == 0 && lstat(to, &now) == 0 && SameFile(now, claim))
                unlink(to);
            close(made);
            return named;
        }
    }
    if (error != EEXIST || !overEmptyClaim) return error;
    const int claim = OpenEmptyClaim(to);
    if (claim < 0) return EEXIST;
    const int named = RenameOntoClaim(from, to, claim);
    close(claim);
    return named;
}

}  // namespace lumora::carbon
