/*
 * Claims numbered file names in one user folder and lets the caller fill them atomically. A
 * Construct overload first sets the folder reference and its Unix path; a failure clears the path.
 * FindFirstAvailableNamedPathNumber then builds "folder/name.extension" for numbers from 0 upward
 * and claims the first free one by creating it empty and exclusively. The caller then either fills
 * it with WriteClaimedPath or removes it with ReleaseClaimedPath; both act only while the file is
 * still a regular, empty file.
 */
#include <CoreX/CoreNumberedFilename.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/LFSRefFunctions.h>

namespace {

// A printf format with exactly one conversion of an int (flags, width and precision
// allowed; no '*', no length modifier) and any number of "%%".
bool IsOneIntegerFormat(const char *format) {
    // Each '%' is checked in place and "%%" is skipped. "Shot %03d" gives one conversion and true,
    // "%d-%d" gives two and false, and "%s", "%ld" or "%*d" fail at the conversion letter. A lone
    // trailing '%' stops on the terminator, so the loop never reads past it.
    int conversions = 0;
    for (const char *p = format; *p != 0; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != 0 && std::strchr("-+ #0'", *p) != nullptr) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (*p == 0 || std::strchr("diouxX", *p) == nullptr) return false;
        ++conversions;
    }
    return conversions == 1;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The name for one number; false when it does not fit.
bool FormatName(char (&name)[CoreNumberedFilename::kPathBufferSize], const char *nameFormat, int number) {
    // snprintf answers the length it needed, so a result at or beyond the buffer's size means the
    // name was cut.
    const int written = std::snprintf(name, sizeof name, nameFormat, number);
    return written >= 0 && static_cast<std::size_t>(written) < sizeof name;
}
#pragma GCC diagnostic pop

// Partial writes are resumed from where they stopped and EINTR is retried. A zero-byte write or
// any other error gives false.
bool WriteAll(int fd, const void *bytes, std::size_t length) {
    const char *next = static_cast<const char *>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(fd, next, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// A regular file (not a link) that holds nothing: a claimed name not written yet.
bool IsClaimedFile(const char *path, struct stat &info) {
    // lstat does not follow a symbolic link. The zero size separates a claim that has not been
    // written from a finished file.
    return ::lstat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

}  // namespace

CoreNumberedFilename::CoreNumberedFilename() {
    std::memset(&sUserDefaultFolder, 0, sizeof sUserDefaultFolder);
    std::memset(sUserDefaultFolderPath, 0, sizeof sUserDefaultFolderPath);
}

// Delegating to the zeroing constructor means a failed Construct leaves the folder reference and
// path zeroed.
CoreNumberedFilename::CoreNumberedFilename(int inFolderEnum) : CoreNumberedFilename() {
    VERIFY(Construct(inFolderEnum));
}

// Unknown values fall through to the Desktop folder.
OSType CoreNumberedFilename::LocationFromEnum(int inFolderEnum) {
    switch (inFolderEnum) {
    case kFolderPictures: return kPictureDocumentsFolderType;
    case kFolderDesktopPictures: return kDesktopPicturesFolderType;
    case kFolderDocuments: return kDocumentsFolderType;
    case kFolderMovies: return kMovieDocumentsFolderType;
    case kFolderDesktop:
    default: return kDesktopFolderType;
    }
}

bool CoreNumberedFilename::Construct(int inFolderEnum) {
    bool fOk;
    VERIFY(fOk = Construct(LocationFromEnum(inFolderEnum)));
    return fOk;
}

bool CoreNumberedFilename::Construct(OSType inFolderLocation) {
    sUserDefaultFolderPath[0] = 0;
    const short domain = kUserDomain;
    // On failure the reference is zeroed again, as the default constructor leaves it.
    if (VERIFY_OSERR(FSFindFolder(domain, inFolderLocation, kDontCreateFolder, &sUserDefaultFolder)) != noErr) {
        std::memset(&sUserDefaultFolder, 0, sizeof sUserDefaultFolder);
        return false;
    }
    return FillFolderPath();
}

bool CoreNumberedFilename::Construct(const char *inFolderUnixPath) {
    sUserDefaultFolderPath[0] = 0;
    bool is_directory = false;
    if (!VERIFY(bool_FSRef_ConstructFromPath(sUserDefaultFolder, inFolderUnixPath, &is_directory))) return false;
    // The path exists but names something other than a folder.
    if (!VERIFY(is_directory)) {
        std::memset(&sUserDefaultFolder, 0, sizeof sUserDefaultFolder);
        return false;
    }
    return FillFolderPath();
}

bool CoreNumberedFilename::FillFolderPath() {
    // Cleared first so that any failure leaves "", which FindFirstAvailableNamedPathNumber
    // refuses.
    sUserDefaultFolderPath[0] = 0;
    const FSRef &fileRef = sUserDefaultFolder;
    bool fOk;
    if (!VERIFY(bool_FSRef_IsValid(fileRef))) fOk = false;
    else fOk = bool_FSRef_GetUnixPath(sUserDefaultFolder, sUserDefaultFolderPath, sizeof sUserDefaultFolderPath);
    if (!VERIFY(fOk)) sUserDefaultFolderPath[0] = 0;
    return fOk;
}

bool CoreNumberedFilename::IsConstructed() const { return bool_FSRef_IsValid(sUserDefaultFolder); }

const char *CoreNumberedFilename::DefaultFolderPath() const {
    VERIFY(IsConstructed());
    return sUserDefaultFolderPath;
}

bool CoreNumberedFilename::FindFirstAvailableNamedPathNumber(char (&outPath)[kPathBufferSize], const char *nameFormat,
                                                             const char *extension, int &outNumber) const {
    std::memset(outPath, 0, sizeof outPath);
    outNumber = 0;
    if (!VERIFY(IsConstructed())) return false;
    // The null test runs before IsOneIntegerFormat, which dereferences the format.
    if (!VERIFY(nameFormat && IsOneIntegerFormat(nameFormat))) return false;
    if (!VERIFY(extension && extension[0])) return false;
    if (!VERIFY(sUserDefaultFolderPath[0])) return false;

    // With folder "/Users/u/Pictures", format "Shot %03d" and extension "png", this tries
    // "/Users/u/Pictures/Shot 000.png", then "Shot 001.png" when that exists, and so on.
    for (int number = 0; number < int(kNumberCount); ++number) {
        char name[kPathBufferSize];
        char candidate[kPathBufferSize];
        bool fits = FormatName(name, nameFormat, number);
        if (fits) {
            const int written =
                std::snprintf(candidate, sizeof candidate, "%s/%s.%s", sUserDefaultFolderPath, name, extension);
            fits = written >= 0 && static_cast<std::size_t>(written) < sizeof candidate;
        }
        // A longer number never makes a shorter path: the search ends here.
        if (!VERIFY_TEXT(fits, " code : candidate_length<sizeof(candidate)")) return false;

        // Claim the name: only one creator can succeed, and an existing item (a file, a
        // folder, a symbolic link even when it dangles) is never opened.
        int fd;
        do {
            // The empty file created here is the claim; it stays on disk after close until it is
            // written or released. Its mode is 0666 less the umask.
            fd = ::open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            ::close(fd);
            // The whole buffer is copied, so outPath stays zero-filled after the terminator.
            std::memcpy(outPath, candidate, sizeof candidate);
            outNumber = number;
            return true;
        }
        // Saved before logging, since the log's own calls may change errno.
        const int open_errno = errno;
        // Only EEXIST means the number is taken. Any other error, such as a denied permission,
        // ends the search.
        if (open_errno == EEXIST) continue;
        CoreMachDebugLog("CoreNumberedFilename: cannot create \"%s\": %s\n", candidate, std::strerror(open_errno));
        // Always false here; used only to write the check's report line.
        VERIFY(open_errno==EEXIST);
        return false;
    }
    CoreMachDebugLog("CoreNumberedFilename: all %d numbered names \"%s\" with extension \"%s\" are taken in \"%s\"\n",
                     int(kNumberCount), nameFormat, extension, sUserDefaultFolderPath);
    VERIFY_TEXT(false, " code : first_available_number<kNumberCount");
    return false;
}

bool CoreNumberedFilename::FindFirstAvailableNamedPath(char (&outPath)[kPathBufferSize], const char *nameFormat,
                                                       const char *extension) const {
    int number = 0;
    return FindFirstAvailableNamedPathNumber(outPath, nameFormat, extension, number);
}

bool CoreNumberedFilename::WriteClaimedPath(const char *claimedPath, const void *bytes, std::size_t length) {
    if (!VERIFY(claimedPath && (bytes || length==0))) return false;
    struct stat claimed;
    if (!VERIFY(IsClaimedFile(claimedPath, claimed))) return false;

    // The temporary file sits beside the claimed one, so the rename stays within one file system.
    // For example, "/a/Shot 000.png" gives "/a/.Shot 000.png.XXXXXX", and "x.png" gives
    // "./.x.png.XXXXXX".
    const std::string path = claimedPath;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";

    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (!VERIFY(fd>=0)) return false;
    bool fOk = WriteAll(fd, bytes, length);
    // The new file takes the claimed file's permission bits, which already reflect the umask.
    fOk = fOk && ::fchmod(fd, claimed.st_mode & 07777) == 0;
    // The data reaches the disk before the name points at it.
    fOk = fOk && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is never leaked.
    fOk = (::close(fd) == 0) && fOk;
    // The claimed file must still be the one claimed: never replace anything else.
    struct stat now;
    // The same device and inode, still empty, prove nothing replaced the claim meanwhile.
    fOk = fOk && IsClaimedFile(claimedPath, now) && now.st_dev == claimed.st_dev && now.st_ino == claimed.st_ino;
    fOk = fOk && ::rename(temporary.c_str(), claimedPath) == 0;
    if (!VERIFY(fOk)) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Syncing the folder makes the rename durable. A failure here is ignored and the write still
    // counts as done.
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
    return true;
}

bool CoreNumberedFilename::ReleaseClaimedPath(const char *claimedPath) {
    struct stat claimed;
    // A file that has been written, or anything not a regular empty file, is left in place and
    // false is returned.
    if (claimedPath == nullptr || !IsClaimedFile(claimedPath, claimed)) return false;
    return ::unlink(claimedPath) == 0;
}
