/*
 * Saves QImages as numbered picture files in a process-wide folder and stamps them with a Finder
 * type and creator. The settings live in one mutex-guarded struct. Each save first captures the
 * folder and creator under that lock. It then runs synchronously on one serial dispatch queue,
 * where a name is claimed, the picture is encoded by Qt, written through CoreNumberedFilename and
 * stamped. A second mutex guards the set of claimed paths, so WriteNewFile can tell a path this
 * writer claimed from a new one, and failed saves give their claim back.
 */
#include <RiradI/CocoaGraphics/NSBitmapImageRep_QuickSaveFile.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreNumberedFilename.h>
#include <CoreX/LFSRefFunctions.h>
#include <dispatch/dispatch.h>

namespace QuickSaveFile {
namespace {

constexpr OSType kCreatorPreview = MakeFourCharCode("prvw");
constexpr OSType kCreatorQuickTime = MakeFourCharCode("TVOD");
constexpr OSType kCreatorPhotoshop = MakeFourCharCode("8BIM");
constexpr OSType kCreatoriPhoto = MakeFourCharCode("iPho");
constexpr float kDefaultJPEGCompressionFactor = 0.75f;

// The process-wide settings. The folder is kept as a path: every save builds its own finder
// from the path it captured, so no save reads a finder that another thread re-points.
struct Settings {
    // Guards every other field; each accessor below holds it only for a single read or write.
    std::mutex lock;
    std::string folder;  // "" until set up
    int location = CoreNumberedFilename::kFolderPictures;
    int type = QuikSaveImageType_JPEG;
    OSType creator = kCreatorPreview;
};

// A function-local static, so it is built once on first use, even when threads make that first
// call together.
Settings &TheSettings() {
    static Settings settings;
    return settings;
}

// The one serial queue every save runs on, and the names claimed on it and not yet written.
dispatch_queue_t SaveQueue() {
    // Serial, so within this process the search for a free name, the claim and the write of one
    // save never interleave with another's.
    static const dispatch_queue_t queue = dispatch_queue_create("QuickSaveFile", DISPATCH_QUEUE_SERIAL);
    return queue;
}

// Held only briefly around the set, which lives for the whole process.
std::mutex sClaimedLock;
std::set<std::string> &ClaimedPaths() {
    static std::set<std::string> claimed;
    return claimed;
}

bool IsFolder(const std::string &path) {
    struct stat info;
    // An empty path fails before any stat call; a symbolic link to a folder counts, since stat
    // follows links.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Run before every use of the folder, with the settings locked: keeps a folder that still
// exists, else sets one up from the location.
bool ClassInitialize(Settings &settings) {
    if (IsFolder(settings.folder)) return true;
    CoreNumberedFilename sNumberedFilename;
    const int sDefaultLocation = settings.location;
    bool fOk;
    VERIFY(fOk=sNumberedFilename.Construct(sDefaultLocation));
    // On failure the folder becomes empty, which CaptureRequest passes on and callers check before
    // saving.
    settings.folder = fOk ? sNumberedFilename.DefaultFolderPath() : "";
    return fOk;
}

struct SaveRequest {
    std::string folder;
    OSType creator;
};

// Copies the folder and creator under the lock, so a save uses one consistent pair even if the
// settings change right after.
SaveRequest CaptureRequest() {
    Settings &settings = TheSettings();
    std::lock_guard<std::mutex> hold(settings.lock);
    SaveRequest request;
    request.folder = ClassInitialize(settings) ? settings.folder : std::string();
    request.creator = settings.creator;
    return request;
}

bool EndsWithNoCase(const std::string &text, const char *suffix) {
    const std::size_t length = std::strlen(suffix);
    if (text.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - length + i])) != suffix[i]) return false;
    return true;
}

// The format without a recognised image extension at its end: the finder adds the type's.
std::string NameFormatWithoutExtension(const char *format) {
    std::string name = format;
    // Only the first match is dropped, so "a.png.jpg" becomes "a.png"; ".jpeg" never ends in
    // ".jpg", so the order is harmless.
    for (const char *extension : {".jpg", ".jpeg", ".png", ".tif", ".tiff"}) {
        if (EndsWithNoCase(name, extension)) {
            name.resize(name.size() - std::strlen(extension));
            break;
        }
    }
    return name;
}

std::string ClaimNextName(const std::string &folder, const char *inNameFormatString, int type) {
    if (folder.empty() || inNameFormatString == nullptr) return {};
    CoreNumberedFilename sNumberedFilename;
    if (!VERIFY(sNumberedFilename.Construct(folder.c_str()))) return {};
    const std::string nameFormat = NameFormatWithoutExtension(inNameFormatString);
    // The extension follows the type, not the format: "Shot %d.png" saved as JPEG ends in ".jpg".
    const char *fileExtension = extensionForQuikSaveImageType(type);
    char firstUnixPathAvailable[CoreNumberedFilename::kPathBufferSize];
    if (!VERIFY(sNumberedFilename.FindFirstAvailableNamedPath(firstUnixPathAvailable, nameFormat.c_str(), fileExtension)))
        return {};
    // Recorded so WriteNewFile accepts this existing empty file, and ReleaseClaim can give it
    // back.
    std::lock_guard<std::mutex> hold(sClaimedLock);
    ClaimedPaths().insert(firstUnixPathAvailable);
    return firstUnixPathAvailable;
}

// True only when the path was in the set, so a second release of the same path answers false.
bool ForgetClaim(const std::string &path) {
    std::lock_guard<std::mutex> hold(sClaimedLock);
    return ClaimedPaths().erase(path) != 0;
}

bool ReleaseClaim(const std::string &path) {
    if (!ForgetClaim(path)) return false;
    // Only paths in the set reach CoreNumberedFilename, so a path this writer never claimed is
    // left alone.
    return CoreNumberedFilename::ReleaseClaimedPath(path.c_str());
}

QByteArray Encode(const QImage &image, const char *format, int quality) {
    QByteArray bytes;
    if (image.isNull()) return bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, format);
    // A negative quality keeps the writer's default; JPEG passes 0..100.
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) {
        CoreMachDebugLog("QuickSaveFile: the %s writer failed: %s", format, writer.errorString().toUtf8().constData());
        return {};
    }
    return bytes;
}

// Writes the bytes at a path this writer claimed, or claims the path first when nothing is
// there. Never replaces an existing file; leaves nothing behind on failure.
bool WriteNewFile(const std::string &path, const QByteArray &bytes) {
    bool claimedHere = false;
    {
        std::lock_guard<std::mutex> hold(sClaimedLock);
        claimedHere = ClaimedPaths().count(path) == 0;
    }
    if (claimedHere) {
        // O_EXCL fails if anything already exists at the path and O_NOFOLLOW refuses a symbolic
        // link, so an existing file is never touched.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (!VERIFY_TEXT(fd >= 0, " code : the file does not exist yet")) return false;
        ::close(fd);
        std::lock_guard<std::mutex> hold(sClaimedLock);
        // Recorded so that, if the write below fails, ReleaseClaim finds the path and gives it
        // back.
        ClaimedPaths().insert(path);
    }
    // On success the path leaves the set, since the file now holds the picture.
    if (CoreNumberedFilename::WriteClaimedPath(path.c_str(), bytes.constData(), static_cast<std::size_t>(bytes.size()))) {
        ForgetClaim(path);
        return true;
    }
    // A path claimed earlier by ClaimNextName is not released here; its caller decides what
    // happens to it.
    if (claimedHere) ReleaseClaim(path);
    return false;
}

// Reads the Finder information, writes it back with the new codes when they differ. A file
// system without Finder information counts as stamped.
bool FSRef_SetFileTypeCreator(const FSRef &fileRef, OSType filetype, OSType creator) {
    FSCatalogInfo info;
    // Zeroed so fields that are not fetched hold no stray bytes when the struct is written back.
    std::memset(&info, 0, sizeof info);
    OSErr status = FSGetCatalogInfo(&fileRef, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (status == errFSOperationNotSupported) return true;
    if (status != noErr) return false;
    FileInfo finder;
    // The Finder bytes are copied into a FileInfo, changed and copied back, so the other Finder
    // fields keep their values.
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    if (finder.fileType == filetype && finder.fileCreator == creator) return true;
    finder.fileType = filetype;
    finder.fileCreator = creator;
    std::memcpy(info.finderInfo, &finder, sizeof finder);
    status = FSSetCatalogInfo(&fileRef, kFSCatInfoFinderInfo, &info);
    return status == noErr || status == errFSOperationNotSupported;
}

bool StampFile(const char *in_pathname, OSType filetype, OSType creator) {
    FSRef fileRef;
    if (!VERIFY(bool_FSRef_ConstructFromPath(fileRef, in_pathname))) return false;
    bool result;
    VERIFY(result = FSRef_SetFileTypeCreator(fileRef, filetype, creator ));
    return result;
}

// Null means StampFile; atomic so setFileStamperForTesting can swap it while saves read it on the
// queue.
std::atomic<FileStamper> sStamper{nullptr};

// Encodes, writes atomically, then stamps (best effort).
bool SavePicture(const QImage &image, const std::string &inOutputFileName, int type, float factor, OSType creator) {
    QByteArray imageData;
    switch (type) {
    // PNG and TIFF use the writer's default quality; only JPEG takes the factor.
    case QuikSaveImageType_PNG: imageData = Encode(image, "png", -1); break;
    case QuikSaveImageType_TIFF: imageData = Encode(image, "tiff", -1); break;
    default:
        if (!VERIFY_TEXT(factor >= 0.0f && factor <= 1.0f, " code : 0 <= compressionFactor <= 1")) return false;
        // A factor of 0.75 becomes quality 75; the range check before it rejects NaN, which fails
        // both comparisons.
        imageData = Encode(image, "jpeg", static_cast<int>(std::lround(factor * 100.0f)));
        break;
    }
    // An empty result covers a null image and any writer failure, both caught before anything is
    // written.
    if (!VERIFY(!imageData.isEmpty())) return false;
    if (!VERIFY(WriteNewFile(inOutputFileName, imageData))) return false;
    const FileStamper stamper = sStamper.load();
    const OSType filetype = fileTypeForQuikSaveImageType(type);
    // Stamping comes only after the bytes are on disk, and a failure is only logged, so the answer
    // stays true.
    const bool stamped = stamper != nullptr ? stamper(inOutputFileName.c_str(), filetype, creator)
                                            : StampFile(inOutputFileName.c_str(), filetype, creator);
    if (!stamped)
        CoreMachDebugLog("QuickSaveFile: %s was saved, but its file type and creator could not be set",
                         inOutputFileName.c_str());
    return true;
}

// A null QString gives an empty string, which every caller rejects.
std::string Utf8(const QString &text) { return text.isNull() ? std::string() : text.toUtf8().toStdString(); }

// Runs one save on the save queue with the creator captured now.
bool SaveOnQueue(const QImage &image, const QString &path, int type, float factor) {
    const std::string target = Utf8(path);
    if (!VERIFY(!target.empty())) return false;
    // Only the creator is used here; captured before queueing, so a later setQuikCreatorCode does
    // not change this save.
    const SaveRequest request = CaptureRequest();
    bool result = false;
    // dispatch_sync waits for the block, so the captured references stay valid; this must not be
    // called from a block already on the save queue, where it would wait on itself.
    dispatch_sync(SaveQueue(), [&] { result = SavePicture(image, target, type, factor, request.creator); });
    return result;
}

}  // namespace

// ---- settings --------------------------------------------------------------------------

std::string quickSaveFolderUnixPath() {
    Settings &settings = TheSettings();
    std::lock_guard<std::mutex> hold(settings.lock);
    // Recomputes the folder from the location when the stored one no longer exists.
    if (!VERIFY(ClassInitialize(settings))) return {};
    return settings.folder;
}

bool setQuickSaveFolderUnixPathUTF8(const char *quickSaveFolderUnixPath) {
    if (!VERIFY(quickSaveFolderUnixPath != nullptr)) return false;
    CoreNumberedFilename sNumberedFilename;
    // The path is checked before the lock is taken, and the stored value is CoreNumberedFilename's
    // DefaultFolderPath, not the string passed in.
    if (!VERIFY(sNumberedFilename.Construct(quickSaveFolderUnixPath))) return false;
    Settings &settings = TheSettings();
    std::lock_guard<std::mutex> hold(settings.lock);
    settings.folder = sNumberedFilename.DefaultFolderPath();
    return true;
}

bool setQuickSaveFolderUnixPath(const QString &path) {
    const std::string utf8_unix_path = Utf8(path);
    if (!VERIFY(!utf8_unix_path.empty())) return false;
    return setQuickSaveFolderUnixPathUTF8(utf8_unix_path.c_str());
}

bool setQuikSaveLocation(int location) {
    CoreNumberedFilename sNumberedFilename;
    const int sDefaultLocation = location;
    // The location is stored even when its folder cannot be set up; the old folder is kept then.
    const bool fOk = VERIFY(sNumberedFilename.Construct(sDefaultLocation));
    Settings &settings = TheSettings();
    std::lock_guard<std::mutex> hold(settings.lock);
    settings.location = location;
    if (fOk) settings.folder = sNumberedFilename.DefaultFolderPath();
    return fOk;
}

int defaultQuikSaveLocation() {
    Settings &settings = TheSettings();
    std::lock_guard<std::mutex> hold(settings.lock);
    return settings.location;
}

bool setGrabFolderSubDirectory(const QString &) { return false; }

void setQuikSaveImageType(int type) {
    Settings &settings = TheSettings();
    std::lock_guard<std::mutex> hold(settings.lock);
    settings.type = type;
}

int defaultQuikSaveImageType() {
    Settings &settings = TheSettings();
    std::lock_guard<std::mutex> hold(settings.lock);
    return settings.type;
}

void setQuikCreatorCode(OSType creator) {
    Settings &settings = TheSettings();
    std::lock_guard<std::mutex> hold(settings.lock);
    settings.creator = creator;
}

OSType defaultQuikCreatorCode() {
    Settings &settings = TheSettings();
    std::lock_guard<std::mutex> hold(settings.lock);
    return settings.creator;
}

void setQuikCreatorPreviewApp() { setQuikCreatorCode(kCreatorPreview); }
void setQuikCreatorQuickTimeApp() { setQuikCreatorCode(kCreatorQuickTime); }
void setQuikCreatorPhotoshopApp() { setQuikCreatorCode(kCreatorPhotoshop); }
void setQuikCreatoriPhotoApp() { setQuikCreatorCode(kCreatoriPhoto); }

// Any other value, negative ones included, falls to JPEG.
const char *extensionForQuikSaveImageType(int type) {
    switch (type) {
    case QuikSaveImageType_PNG: return "png";
    case QuikSaveImageType_TIFF: return "tiff";
    default: return "jpg";
    }
}

OSType fileTypeForQuikSaveImageType(int type) {
    switch (type) {
    case QuikSaveImageType_PNG: return MakeFourCharCode("PNGf");
    case QuikSaveImageType_TIFF: return MakeFourCharCode("TIFF");
    default: return MakeFourCharCode("JPEG");
    }
}

// ---- saving ----------------------------------------------------------------------------

QString saveToNextNumberedFileName(const QImage &image, const char *format) {
    if (!VERIFY(format != nullptr)) return {};
    int type = defaultQuikSaveImageType();
    // Tested in this order anywhere in the format, so "a.jpg.png" is JPEG, ".tiff" matches ".tif",
    // and ".jpeg" falls to the default type.
    if (std::strstr(format, ".jpg") != nullptr) type = QuikSaveImageType_JPEG;
    else if (std::strstr(format, ".png") != nullptr) type = QuikSaveImageType_PNG;
    else if (std::strstr(format, ".tif") != nullptr) type = QuikSaveImageType_TIFF;
    return saveToNextNumberedFileNameWithQuikSaveImageType(image, format, type);
}

QString saveToNextNumberedFileNameWithQuikSaveImageType(const QImage &image, const char *format, int type) {
    if (!VERIFY(format != nullptr)) return {};
    const SaveRequest request = CaptureRequest();
    // The folder check runs before queueing, so no block is scheduled without a folder.
    if (!VERIFY(!request.folder.empty())) return {};
    std::string written;
    dispatch_sync(SaveQueue(), [&] {
        // The claim and the write run in one block, so no other queued save can take this name
        // between them.
        const std::string claimed = ClaimNextName(request.folder, format, type);
        if (claimed.empty()) return;
        bool result;
        VERIFY(result=SavePicture(image, claimed, type, kDefaultJPEGCompressionFactor, request.creator));
        if (result) written = claimed;
        else ReleaseClaim(claimed);
    });
    // written stays empty on any failure, which becomes a null QString.
    return written.empty() ? QString() : QString::fromUtf8(written.data(), static_cast<qsizetype>(written.size()));
}

QString nextNumberedFileNameString(const char *format, int type) {
    const SaveRequest request = CaptureRequest();
    if (!VERIFY(!request.folder.empty())) return {};
    std::string claimed;
    // The name stays claimed after the block returns; filling or releasing it is up to the caller.
    dispatch_sync(SaveQueue(), [&] { claimed = ClaimNextName(request.folder, format, type); });
    return claimed.empty() ? QString() : QString::fromUtf8(claimed.data(), static_cast<qsizetype>(claimed.size()));
}

bool releaseNumberedFileName(const QString &path) {
    const std::string claimed = Utf8(path);
    bool released = false;
    // Only paths in the claimed set are released, so an already written or foreign path answers
    // false.
    dispatch_sync(SaveQueue(), [&] { released = ReleaseClaim(claimed); });
    return released;
}

bool saveToPictureFileName(const QImage &image, const QString &path, int type) {
    // The factor is passed but used only when the type selects JPEG.
    return SaveOnQueue(image, path, type, kDefaultJPEGCompressionFactor);
}

bool saveAsJPEG(const QImage &image, const QString &path) {
    return SaveOnQueue(image, path, QuikSaveImageType_JPEG, kDefaultJPEGCompressionFactor);
}

bool saveAsJPEGWithCompressionFactor(const QImage &image, const QString &path, float factor) {
    return SaveOnQueue(image, path, QuikSaveImageType_JPEG, factor);
}

bool saveAsPNG(const QImage &image, const QString &path) {
    return SaveOnQueue(image, path, QuikSaveImageType_PNG, kDefaultJPEGCompressionFactor);
}

bool saveAsTIFF(const QImage &image, const QString &path) {
    return SaveOnQueue(image, path, QuikSaveImageType_TIFF, kDefaultJPEGCompressionFactor);
}

bool SetFileTypeCreatorCode(const char *in_pathname, int type) {
    if (!VERIFY(in_pathname != nullptr)) return false;
    // The creator is read through the locked getter, so the setting at call time is stamped.
    return StampFile(in_pathname, fileTypeForQuikSaveImageType(type), defaultQuikCreatorCode());
}

// exchange answers the previous stamper in the same atomic step, so a test can put it back
// afterwards.
FileStamper setFileStamperForTesting(FileStamper stamper) { return sStamper.exchange(stamper); }

}  // namespace QuickSaveFile
