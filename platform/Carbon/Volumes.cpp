// Volumes (mounted file systems) and folder ids, as Files.h describes them.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "FileRefs.h"

namespace lumora::carbon {

namespace {

// Undoes the octal escapes of a mountinfo field ("\040" for a space).
std::string Unescape(const std::string &field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Only an escape of exactly three octal digits, the first 0 to 3 so that the byte fits, is
        // decoded: "\040" is 4*8+0 = 32, a space. Any other backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The mount points listed in /proc/self/mountinfo, in the file's order.
std::vector<std::string> MountPoints() {
    std::vector<std::string> points;
    // The "e" mode opens with close-on-exec; an unreadable file gives an empty list, which
    // FindMountPoint falls back from.
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen("/proc/self/mountinfo", "re"), &std::fclose);
    if (!file) return points;
    char *line = nullptr;
    size_t capacity = 0;
    while (::getline(&line, &capacity, file.get()) > 0) {
        // id parent major:minor root mount-point ...
        const char *field = line;
        // Four spaces are skipped to reach the fifth field: in "36 35 98:0 / /mnt/data rw" the
        // field is /mnt/data. Lines with fewer fields are dropped.
        for (int skip = 0; skip < 4 && field != nullptr; ++skip) {
            field = std::strchr(field, ' ');
            if (field != nullptr) ++field;
        }
        if (field == nullptr) continue;
        const char *end = std::strchr(field, ' ');
        if (end == nullptr) continue;
        points.push_back(Unescape(std::string(field, size_t(end - field))));
    }
    std::free(line);
    return points;
}

bool IsBelowOrAt(const std::string &path, const std::string &folder) {
    // Every absolute path is below the root; otherwise the prefix must end at a slash, so /mnt/a
    // is below /mnt but /mntx is not.
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// The mount point of the object at the canonical `path` on `device`.
std::string FindMountPoint(const std::string &path, UInt64 device) {
    // The longest containing mount point is the deepest mount over the path.
    std::string best;
    for (const std::string &point : MountPoints()) {
        // Of equal mount points the last one listed is the one on top.
        if (IsBelowOrAt(path, point) && point.size() >= best.size()) best = point;
    }
    struct stat info;
    // The chosen point is kept only when it stands on the object's device.
    if (!best.empty() && ::stat(best.c_str(), &info) == 0 && UInt64(info.st_dev) == device) return best;
    // No usable list (or a file system whose objects report another device than its
    // mount, such as a subvolume): the topmost folder above the object on its device.
    std::string top = path;
    // Climbs while the parent stays on the same device: /data/a/b on a device mounted at /data
    // stops at /data.
    while (top != "/") {
        const std::string parent = ParentPath(top);
        if (parent.empty() || ::stat(parent.c_str(), &info) != 0 || UInt64(info.st_dev) != device) break;
        top = parent;
    }
    return top;
}

struct FolderNote {
    UInt64 inode = 0;
    UInt64 birth = 0;  // 0 when unknown
    std::string path;
    bool gone = false;  // searched for in vain: deleted (or out of reach)
};

class VolumeTable {
public:
    static VolumeTable &Shared() {
        static VolumeTable *table = new VolumeTable;  // never destroyed: used during exit
        return *table;
    }

    // Volumes are matched on device, mount point and root inode together, so a file system seen at
    // another mount point or with another root inode gets a new entry and refNum.
    OSErr volumeOf(const std::string &path, const struct stat &info, Volume &volume) {
        const std::string root = FindMountPoint(path, UInt64(info.st_dev));
        struct stat rootInfo;
        if (::stat(root.c_str(), &rootInfo) != 0) return StatusFromErrno(errno);
        std::lock_guard<std::mutex> lock(mMutex);
        for (const Volume &known : mVolumes) {
            if (known.device == UInt64(info.st_dev) && known.root == root && known.rootInode == UInt64(rootInfo.st_ino)) {
                volume = known;
                return noErr;
            }
        }
        // refNums count down from -100, one per entry, and no entry is ever removed, so a volume
        // keeps its refNum. The limit is 32668 entries, the last of which gets -32767.
        if (mVolumes.size() >= size_t(kFirstRefNum - SHRT_MIN)) return tmfoErr;
        Volume made;
        made.refNum = FSVolumeRefNum(kFirstRefNum - short(mVolumes.size()));
        made.device = UInt64(info.st_dev);
        made.rootInode = UInt64(rootInfo.st_ino);
        made.root = root;
        // The root volume has an empty name; any other takes the last component of its mount
        // point.
        made.name = root == "/" ? std::string() : LeafName(root);
        mVolumes.push_back(made);
        volume = made;
        return noErr;
    }

    bool byRefNum(FSVolumeRefNum refNum, Volume &volume) {
        std::lock_guard<std::mutex> lock(mMutex);
        // This is the inverse of the refNum numbering: -100 is index 0 and -101 is index 1;
        // refNums above -100 give a negative index and fail.
        const int index = kFirstRefNum - refNum;
        if (index < 0 || size_t(index) >= mVolumes.size()) return false;
        volume = mVolumes[size_t(index)];
        return true;
    }

    long idOf(const Volume &volume, const std::string &path, const struct stat &info) {
        const UInt64 inode = UInt64(info.st_ino);
        // The volume's root folder always gets fsRtDirID, whatever its inode number.
        if (UInt64(info.st_dev) == volume.device && inode == volume.rootInode) return fsRtDirID;
        std::lock_guard<std::mutex> lock(mMutex);
        long id;
        // An inode above fsRtDirID that fits in a long is used as the id directly. Others, small
        // or too big, get ids counted down from LONG_MAX, one per (volume, inode) pair, and the
        // same id is reused on later calls.
        if (inode > UInt64(fsRtDirID) && inode <= UInt64(LONG_MAX)) {
            id = long(inode);
        } else {
            // An inode number that cannot be its own id.
            auto [found, added] = mOwnIDs.try_emplace({volume.refNum, inode}, mNextOwnID);
            if (added) --mNextOwnID;
            id = found->second;
        }
        // Only folders are noted, with path and birth time, so that FolderOfID can find them again
        // by id; a later call for the same id replaces the note.
        if (S_ISDIR(info.st_mode)) mFolders[{volume.refNum, id}] = FolderNote{inode, BirthTimeOf(path), path};
        return id;
    }

    bool note(FSVolumeRefNum refNum, long id, FolderNote &note) {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mFolders.find({refNum, id});
        if (found == mFolders.end()) return false;
        note = found->second;
        return true;
    }

    bool isOwnID(long id) {
        std::lock_guard<std::mutex> lock(mMutex);
        // Ids handed out by the countdown are those above mNextOwnID; while mNextOwnID is still
        // LONG_MAX, no id qualifies.
        return id > mNextOwnID;
    }

    void renote(FSVolumeRefNum refNum, long id, const FolderNote &note) {
        std::lock_guard<std::mutex> lock(mMutex);
        mFolders[{refNum, id}] = note;
    }

    std::vector<FSVolumeRefNum> volumesKnowing(long id) {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<FSVolumeRefNum> volumes;
        for (const Volume &volume : mVolumes) {
            // The root id is known on every volume; any other id is known only where a folder was
            // noted under it.
            if (id == fsRtDirID || mFolders.count({volume.refNum, id}) != 0) volumes.push_back(volume.refNum);
        }
        return volumes;
    }

private:
    static constexpr short kFirstRefNum = -100;
    std::mutex mMutex;
    std::vector<Volume> mVolumes;  // index = kFirstRefNum - refNum
    // Notes for folders seen by idOf, keyed by volume refNum and id.
    std::map<std::pair<FSVolumeRefNum, long>, FolderNote> mFolders;
    // Ids given to inodes that cannot serve as their own id, per volume.
    std::map<std::pair<FSVolumeRefNum, UInt64>, long> mOwnIDs;
    // The next own id to hand out, decremented after each one.
    long mNextOwnID = LONG_MAX;
};

bool RootStillThere(const Volume &volume) {
    struct stat info;
    // Device and root inode are checked as well, so a volume that was unmounted, or replaced by
    // another at its mount point, no longer counts.
    return ::stat(volume.root.c_str(), &info) == 0 && UInt64(info.st_dev) == volume.device &&
           UInt64(info.st_ino) == volume.rootInode;
}

// True when `birth` is unknown or the object at `path` was born then.
bool BornAt(const std::string &path, UInt64 birth) { return birth == 0 || BirthTimeOf(path) == birth; }

bool IsFolderWith(const std::string &path, UInt64 device, UInt64 inode, UInt64 birth) {
    struct stat info;
    // lstat is used so that a symbolic link at the noted path never counts as the folder.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && UInt64(info.st_dev) == device &&
           UInt64(info.st_ino) == inode && BornAt(path, birth);
}

// `skip`: a folder below `start` searched already ("" for none), left out with what it holds.
bool SearchBelow(UInt64 device, UInt64 inode, bool directory, const std::string &start, const std::string &skip,
                 std::string &found, UInt64 birth) {
    // The search is breadth-first, so folders near start are read first, and at most
    // kSearchFolderLimit folders are read.
    std::deque<std::string> queue{start};
    int visited = 0;
    while (!queue.empty() && visited < kSearchFolderLimit) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat info;
        if (::fstat(fd, &info) != 0 || UInt64(info.st_dev) != device) {
            ::close(fd);
            continue;  // another file system mounted here
        }
        DIR *dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            continue;
        }
        ++visited;
        while (struct dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            const std::string path = JoinPath(folder, name);
            bool isFolder = entry->d_type == DT_DIR;
            // d_ino is compared first, so lstat runs only for candidates or entries of unknown
            // type. Symbolic links to folders are never queued, since neither lstat nor DT_DIR
            // follows them.
            if (entry->d_type == DT_UNKNOWN || UInt64(entry->d_ino) == inode) {
                struct stat child;
                if (::lstat(path.c_str(), &child) != 0) continue;
                isFolder = S_ISDIR(child.st_mode);
                if (UInt64(child.st_dev) == device && UInt64(child.st_ino) == inode && isFolder == directory &&
                    BornAt(path, birth)) {
                    ::closedir(dir);
                    found = path;
                    return true;
                }
            }
            // skip keeps a subtree that was searched already out of the queue.
            if (isFolder && path != skip) queue.push_back(path);
        }
        ::closedir(dir);
    }
    return false;
}

}  // namespace

OSErr VolumeOfObject(const std::string &path, const struct stat &info, Volume &volume) {
    return VolumeTable::Shared().volumeOf(path, info, volume);
}

OSErr VolumeOfRefNum(FSVolumeRefNum refNum, Volume &volume) {
    if (!VolumeTable::Shared().byRefNum(refNum, volume) || !RootStillThere(volume)) return nsvErr;
    return noErr;
}

OSErr DefaultVolume(Volume &volume, std::string *workingFolder) {
    // getcwd with a null buffer allocates; realpath then resolves symbolic links so that
    // FindMountPoint sees a canonical path.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return StatusFromErrno(errno);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(cwd.get(), nullptr), &std::free);
    if (!resolved) return StatusFromErrno(errno);
    struct stat info;
    if (::stat(resolved.get(), &info) != 0) return StatusFromErrno(errno);
    if (workingFolder != nullptr) *workingFolder = resolved.get();
    return VolumeOfObject(resolved.get(), info, volume);
}

long ObjectID(const Volume &volume, const std::string &path, const struct stat &info) {
    return VolumeTable::Shared().idOf(volume, path, info);
}

std::vector<FSVolumeRefNum> VolumesKnowingFolder(long dirID) {
    std::vector<FSVolumeRefNum> volumes = VolumeTable::Shared().volumesKnowing(dirID);
    Volume working;
    if (DefaultVolume(working) == noErr) {
        // The working folder's volume is moved to the front and the others keep their order;
        // nothing moves when that volume does not know the id.
        for (size_t i = 0; i < volumes.size(); ++i) {
            if (volumes[i] == working.refNum) {
                volumes.erase(volumes.begin() + long(i));
                volumes.insert(volumes.begin(), working.refNum);
                break;
            }
        }
    }
    return volumes;
}

std::string NearestExistingFolder(const std::string &path, UInt64 device) {
    std::string folder = path;
    while (!folder.empty()) {
        struct stat info;
        // Climbs until a folder on the device exists; when ParentPath gives an empty string, the
        // answer is empty.
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && UInt64(info.st_dev) == device) return folder;
        folder = ParentPath(folder);
    }
    return std::string();
}

UInt64 BirthTimeOf(const std::string &path) {
    struct statx info;
    // AT_SYMLINK_NOFOLLOW times a link itself; where the file system clears STATX_BTIME in the
    // mask, the answer is 0, which BornAt takes as unknown.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_BTIME) == 0)
        return 0;
    // Nanoseconds since the epoch: 1 s and 5 ns give 1000000005.
    return UInt64(info.stx_btime.tv_sec) * 1000000000u + info.stx_btime.tv_nsec;
}

bool FindInode(UInt64 device, UInt64 inode, bool directory, const std::vector<std::string> &starts,
               std::string &found, UInt64 birth) {
    std::string searched;
    for (const std::string &start : starts) {
        if (start.empty()) continue;
        // With starts [/v/a, /v], the search of /v skips /v/a, which was searched first; a start
        // that does not contain the previous one skips nothing.
        const std::string skip = IsBelowOrAt(searched, start) && searched != start ? searched : std::string();
        if (SearchBelow(device, inode, directory, start, skip, found, birth)) return true;
        searched = start;
    }
    return false;
}

OSErr FolderOfID(const Volume &volume, long dirID, std::string &path) {
    if (!RootStillThere(volume)) return nsvErr;
    if (dirID == fsRtDirID) {
        path = volume.root;
        return noErr;
    }
    // Ids at or below fsRtDirID, other than the root's, never name a folder.
    if (dirID <= fsRtDirID) return dirNFErr;
    FolderNote note;
    const bool noted = VolumeTable::Shared().note(volume.refNum, dirID, note);
    if (noted && IsFolderWith(note.path, volume.device, note.inode, note.birth)) {
        path = note.path;
        return noErr;
    }
    // A folder once searched for in vain is not searched again until idOf notes it anew.
    if (noted && note.gone) return dirNFErr;
    if (!noted) {
        // An own id without a note cannot be turned back into an inode.
        if (VolumeTable::Shared().isOwnID(dirID)) return dirNFErr;
        note.inode = UInt64(dirID);  // an id this process has not handed out: an inode number
    }
    // The folder was renamed or moved (or the id is new here): look for its inode.
    std::vector<std::string> starts;
    if (noted) {
        // The nearest remaining ancestor of the old place is searched first, then the whole
        // volume.
        const std::string nearest = NearestExistingFolder(ParentPath(note.path), volume.device);
        // The root itself is left out here because it is pushed last in any case.
        if (IsBelowOrAt(nearest, volume.root) && nearest != volume.root) starts.push_back(nearest);
    }
    starts.push_back(volume.root);
    std::string found;
    // note.birth is 0 for an id that was not noted, so any folder with that inode matches.
    if (!FindInode(volume.device, note.inode, true, starts, found, note.birth)) {
        if (noted) {
            note.gone = true;
            VolumeTable::Shared().renote(volume.refNum, dirID, note);
        }
        return dirNFErr;
    }
    note.path = found;
    // The new path is noted, so the next lookup finds it directly.
    VolumeTable::Shared().renote(volume.refNum, dirID, note);
    path = found;
    return noErr;
}

OSErr MountPointOf(const std::string &path, std::string &mountPoint) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return StatusFromErrno(errno);
    struct stat info;
    if (::stat(resolved.get(), &info) != 0) return StatusFromErrno(errno);
    mountPoint = FindMountPoint(resolved.get(), UInt64(info.st_dev));
    return noErr;
}

OSErr VolumeMountPoint(FSVolumeRefNum vRefNum, std::string &mountPoint) {
    Volume volume;
    const OSErr status = VolumeOfRefNum(vRefNum, volume);
    if (status != noErr) return status;
    mountPoint = volume.root;
    return noErr;
}

mode_t NewFileMode() {
    FILE *status = std::fopen("/proc/self/status", "re");
    // 022 is the mask used when the status file or its Umask line is missing.
    unsigned mask = 022;
    if (status != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(status);
    }
    // For example, umask 027 gives 0666 & ~027 = 0640.
    return mode_t(0666 & ~(mask & 0777));
}

}  // namespace lumora::carbon

using namespace lumora::carbon;

OSErr FlushVol(ConstStr63Param, FSVolumeRefNum vRefNum) {
    Volume volume;
    // vRefNum 0 means the volume of the working folder; the volume name is ignored.
    OSErr status = vRefNum == 0 ? DefaultVolume(volume) : VolumeOfRefNum(vRefNum, volume);
    if (status != noErr) return status;
    const int fd = ::open(volume.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return StatusFromErrno(errno);
    // syncfs writes back the whole file system that holds the root, not only this process's files.
    status = ::syncfs(fd) == 0 ? OSErr(noErr) : StatusFromErrno(errno);
    ::close(fd);
    return status;
}
