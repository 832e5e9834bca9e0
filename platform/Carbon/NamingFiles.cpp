#include "Files.h"

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::carbon {

namespace {

bool IsEmptyRegular(const char *path) {
    struct stat info{};
    return lstat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// Renames onto the empty file at `to` made here (`made`) or the caller's claim, and takes back
// the one made here when the rename fails (only while it is still the file made).
int RenameOntoClaim(const char *from, const char *to, int made) {
    struct stat claim{};
    const bool known = made >= 0 && fstat(made, &claim) == 0;
    if (rename(from, to) == 0) {
        if (made >= 0) close(made);
        return 0;
    }
    const int error = errno;
    if (made >= 0) {
        struct stat now{};
        if (known && lstat(to, &now) == 0 && now.st_dev == claim.st_dev && now.st_ino == claim.st_ino) unlink(to);
        close(made);
    }
    return error;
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
            // file is renamed onto its own claim.
            const int made = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (made >= 0) {
                flock(made, LOCK_EX | LOCK_NB);
                return RenameOntoClaim(from, to, made);
            }
            error = errno;
        }
    }
    if (error == EEXIST && overEmptyClaim && IsEmptyRegular(to)) return RenameOntoClaim(from, to, -1);
    return error;
}

}  // namespace lumora::carbon
