/*
 * Finds a named component file inside the main bundle, looking in Resources and then in PlugIns,
 * and registers it with the Component Manager. registerComponentName chains the lookup into
 * registration, so a missing file stops the process before any file reference is made.
 */
#include "QComponentLoader.h"

#include <Carbon/Files.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreMachDebugLog.h>
#include <QuickTime/Components.h>

#include <climits>
#include <sys/stat.h>

namespace {

// The path of a folder URL joined with the name, when a file (or bundle folder) exists there.
QString ExistingChild(CFURLRef folder, const QString &name) {
    if (folder == nullptr) return QString();
    UInt8 path[PATH_MAX];
    // The folder's path must fit in PATH_MAX bytes; otherwise no path is returned.
    const bool ok = CFURLGetFileSystemRepresentation(folder, true, path, sizeof path);
    if (!ok) return QString();
    const QString candidate = QString::fromUtf8(reinterpret_cast<const char *>(path)) + "/" + name;
    struct stat info;
    // stat follows symbolic links, so a dangling link there counts as missing and a link to a
    // folder counts as present.
    if (::stat(candidate.toUtf8().constData(), &info) != 0) return QString();
    return candidate;
}

}  // namespace

CFBundleRef QComponentLoader::wrapperBundle() {
    CFBundleRef bundle = CFBundleGetMainBundle();
    VERIFY_TEXT(bundle != nullptr, "Failed to get class bundle.");
    return bundle;
}

QString QComponentLoader::componentPathNameInBundle(CFBundleRef bundle, const QString &componentName) {
    // A name containing '/' is refused, so the result is always a direct child of Resources or
    // PlugIns.
    if (bundle == nullptr || componentName.isEmpty() || componentName.contains('/')) return QString();
    const auto resources = CFHolder<CFURLRef>::adopt(CFBundleCopyResourcesDirectoryURL(bundle));
    const QString path = ExistingChild(resources.get(), componentName);
    // A Resources copy shadows a PlugIns entry of the same name.
    if (!path.isEmpty()) return path;
    const auto plugIns = CFHolder<CFURLRef>::adopt(CFBundleCopyBuiltInPlugInsURL(bundle));
    return ExistingChild(plugIns.get(), componentName);
}

QString QComponentLoader::wrapperComponentPathName(const QString &componentName) {
    return componentPathNameInBundle(wrapperBundle(), componentName);
}

bool QComponentLoader::registerComponentName(const QString &componentName) {
    const QString path = wrapperComponentPathName(componentName);
    if (path.isEmpty()) return false;
    return registerComponentPathName(path);
}

bool QComponentLoader::registerComponentPathName(const QString &componentPathName) {
    const QByteArray path = componentPathName.toUtf8();
    // An empty path is refused before FSPathMakeRef is called.
    if (path.isEmpty()) return false;
    FSRef componentFileRef;
    Boolean isDirectoryUnused = false;
    const OSStatus made = FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.constData()), &componentFileRef,
                                        &isDirectoryUnused);
    if (_CoreMachDebugVerifyOSerrCheck(
            made, __func__, __FILE__, __LINE__,
            " code : FSRef_ConstructFromPath(componentFileRef,componentFilePath,&isDirectoryUnused)") != noErr)
        return false;
    const Boolean componentIsGlobal = false;
    const OSErr registered = RegisterComponentFileRef(&componentFileRef, componentIsGlobal);
    return _CoreMachDebugVerifyOSerrCheck(registered, __func__, __FILE__, __LINE__,
                                          " code : RegisterComponentFileRef(&componentFileRef,componentIsGlobal)") ==
           noErr;
}
