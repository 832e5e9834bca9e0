/*
 * Finds effect-pack bundles on disk, loads each pack's code, keeps the object its factory returns,
 * and answers composition names and data from those objects. loadBundlesAtPaths drives the work:
 * it drops the previous objects and bundles, walks the paths in order, trial-opens every
 * composition, then installs the new bundle list and tells the delegate. Pack objects are released
 * before the bundles, on reload and in the destructor.
 */
#include "QFXBundleController.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>
#include <QuartzComposer/QCComposition.h>

#include <QFileInfo>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

NS_REGISTER_CLASS(QFXBundleController);

namespace {

constexpr char kCompositionNamesKey[] = "compositionNames";
constexpr char kCompositionFileNamesKey[] = "compositionFileNames";
constexpr char kBundleExtension[] = ".qfxbundle";

// Returns empty on a null URL or when the path does not fit the 4096-byte buffer; callers treat
// empty as failure.
std::string PathOfURL(CFURLRef url) {
    if (url == nullptr) return {};
    UInt8 buffer[4096];
    if (!CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) return {};
    return reinterpret_cast<const char *>(buffer);
}

// The URL comes back with a reference the caller owns (Create rule), so callers adopt it into a
// CFHolder.
CFURLRef URLOfPath(const QString &path) {
    const QByteArray bytes = path.toUtf8();
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(bytes.constData()),
                                                   CFIndex(bytes.size()), true);
}

// A file name without its last extension ("a.b.qtz" -> "a.b"; no extension: unchanged).
QString DeletingPathExtension(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf('.');
    const qsizetype slash = fileName.lastIndexOf('/');
    // dot <= 0 keeps names like ".qtz" whole. dot < slash + 2 keeps a dot that lies in a folder
    // part or right after a slash: "a.b/c" has dot 1 and slash 3, so it stays unchanged.
    if (dot <= 0 || dot < slash + 2) return fileName;
    return fileName.left(dot);
}

}  // namespace

QFXBundleController::QFXBundleController(QObject *parent) : NSObject(parent) {}

QFXBundleController::~QFXBundleController() {
    // The pack objects' code lives in the bundles: the objects go first.
    mFxbundles.clear();
    setBundles({});
}

void QFXBundleController::setBundles(std::vector<CFHolder<CFBundleRef>> bundles) { mBundles = std::move(bundles); }

QStringList QFXBundleController::qfxBundlePathsInFolder(const QString &folder) {
    namespace fs = std::filesystem;
    QStringList paths;
    std::error_code error;
    const fs::path root = folder.toStdString();
    // The error_code overloads do not throw. A missing folder gives an empty list, and an error
    // mid-walk keeps what was found so far.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
    if (error) return paths;
    std::vector<std::string> found;
    for (; it != end; it.increment(error)) {
        if (error) break;
        const fs::path &entry = it->path();
        // The walk does not stop at a match, so an entry with the extension nested inside another
        // one is listed too. Plain files with the extension also match.
        if (entry.extension() == kBundleExtension) found.push_back(entry.lexically_relative(root).string());
    }
    // The sort compares the relative paths as byte strings, so the order is case-sensitive.
    std::sort(found.begin(), found.end());
    for (const std::string &relative : found) paths.append(QString::fromStdString((root / relative).string()));
    return paths;
}

QStringList QFXBundleController::qfxBundlePaths() {
    CFBundleRef main = CFBundleGetMainBundle();
    const auto plugIns = CFHolder<CFURLRef>::adopt(main ? CFBundleCopyBuiltInPlugInsURL(main) : nullptr);
    const std::string folder = PathOfURL(plugIns.get());
    if (folder.empty()) return {};
    return qfxBundlePathsInFolder(QString::fromStdString(folder));
}

void QFXBundleController::awakeFromNib() { loadBundlesAtPaths(qfxBundlePaths()); }

void QFXBundleController::report(const QString &line) { mLoadReports.append(line); }

void QFXBundleController::loadBundlesAtPaths(const QStringList &paths) {
    // The change is announced before the old objects go and completed after the new ones are in,
    // so observers see a single change.
    willChangeValueForKey(kCompositionNamesKey);
    willChangeValueForKey(kCompositionFileNamesKey);
    mFxbundles.clear();
    setBundles({});
    mLoadReports.clear();
    std::vector<CFHolder<CFBundleRef>> bundles;

    for (const QString &path : paths) {
        const QString pack = DeletingPathExtension(QFileInfo(path).fileName());
        const auto url = CFHolder<CFURLRef>::adopt(URLOfPath(path));
        auto held = CFHolder<CFBundleRef>::adopt(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
        CFBundleRef bundle = held.get();
        if (bundle == nullptr) continue;
        CFBundleLoadExecutable(bundle);
        // The bundle is kept once it is created, even when a later step skips the pack.
        bundles.push_back(std::move(held));

        const auto executableURL = CFHolder<CFURLRef>::adopt(CFBundleCopyExecutableURL(bundle));
        const std::string executable = PathOfURL(executableURL.get());
        if (executable.empty()) continue;
        // Opened once more by us and never closed: the pack's code stays for the process.
        void *image = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (image == nullptr) continue;
        void *factory = dlsym(image, kBundleFactoryFn);
        if (!VERIFY_TEXT(factory != nullptr, " code : NSIsSymbolNameDefinedInImage(mach_image, kBundleFactoryFn)")) {
            report(pack + ": no " + kBundleFactoryFn);
            continue;
        }
        // The shared_ptr owns the new object and deletes it through the virtual destructor when
        // the pack list is cleared.
        std::shared_ptr<QFXBundleProtocol> object(reinterpret_cast<QFXBundleFactoryFunction>(factory)());
        if (!object) continue;

        // Every composition opens now, or its pack and name are reported now.
        for (const QString &fileName : object->compositionFileNames()) {
            const QByteArray data = object->compositionDataForCompositionFileName(fileName);
            std::string error = "no data";
            // Opening only checks the data and discards the result. Empty data is reported with
            // the text "no data".
            if (!data.isEmpty() && QCComposition::compositionWithBytes(data.constData(), size_t(data.size()), &error))
                continue;
            const QString line = pack + ": the composition " + fileName + " does not open: " + QString::fromStdString(error);
            VERIFY_TEXT(false, (" code : " + line).toUtf8().constData());
            report(line);
        }
        // The pack object is kept even when some of its compositions failed, so their names stay
        // in the lists.
        mFxbundles.push_back(std::move(object));
    }
    setBundles(std::move(bundles));

    didChangeValueForKey(kCompositionFileNamesKey);
    didChangeValueForKey(kCompositionNamesKey);
    // The delegate QObject is cast to the interface. An object that does not implement it, or one
    // already deleted, gets no call.
    if (auto *delegate = dynamic_cast<QFXBundleControllerDelegate *>(mDelegate.data()))
        delegate->qfxbundleDidFinishLoadingCompositions(this, compositionNames());
}

QStringList QFXBundleController::compositionFileNames() const {
    QStringList names;
    for (const auto &pack : mFxbundles) names.append(pack->compositionFileNames());
    return names;
}

QStringList QFXBundleController::compositionNames() const {
    QStringList names;
    for (const QString &fileName : compositionFileNames()) names.append(DeletingPathExtension(fileName));
    return names;
}

QByteArray QFXBundleController::compositionDataWithCompositionName(const QString &name) const {
    // Only file names ending in ".qtz" can be found by name. When two packs list the same file,
    // the earlier pack wins.
    const QString fileName = name + ".qtz";
    for (const auto &pack : mFxbundles)
        if (pack->compositionFileNames().contains(fileName)) return pack->compositionDataForCompositionFileName(fileName);
    return QByteArray();
}
