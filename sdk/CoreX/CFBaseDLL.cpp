/*
 * Loads framework bundles at run time and calls C functions through them. I_CFBundleDLL owns one
 * CFBundle through a CFHolder and pairs loading its executable with unloading it. CFBaseDLL builds
 * the URL of a name, either in a Folder Manager folder or in a folder of the main bundle. The two
 * process-wide T_CFBaseDLL handles find their framework in the system Frameworks folder on first
 * use. The SystemFramework wrappers look up getcwd, mprotect or chdir by name on every call and
 * set errno to ENOSYS when the framework or the symbol cannot be reached.
 */
#include <CoreFoundation/CFHolder.h>
#include <CoreX/CFBaseDLL.h>

#include <cerrno>
#include <climits>

#include <Carbon/Carbon.h>
#include <CoreX/CoreMachDebugLog.h>

// ---- I_CFBundleDLL ----------------------------------------------------------------------

I_CFBundleDLL::~I_CFBundleDLL() { Unload(); }

// Any bundle already held is unloaded first, so one object never holds two. If CFBundleCreate
// succeeds but the executable fails to load, mBundle keeps the bundle and IsLoaded stays false.
bool I_CFBundleDLL::LoadFromURL(CFURLRef url) {
    if (url == nullptr) return false;
    if (mBundle) Unload();
    mBundle = CFHolder<CFBundleRef>::adopt(CFBundleCreate(kCFAllocatorSystemDefault, url));
    return mBundle && CFBundleLoadExecutable(mBundle.get());
}

// Answers false and keeps the bundle when a bundle exists but its executable is not loaded.
bool I_CFBundleDLL::Unload() {
    if (!IsLoaded()) return false;
    CFBundleUnloadExecutable(mBundle.get());
    mBundle.reset();
    return true;
}

bool I_CFBundleDLL::IsLoaded() const {
    return mBundle && CFBundleIsExecutableLoaded(mBundle.get());
}

// ---- CFBaseDLL ----------------------------------------------------------------------------

CFURLRef CFBaseDLL::URLOfNameInFindFolder(CFStringRef name, OSType folderType, short domain,
                                          CFStringRef subfolder) {
    if (name == nullptr) return nullptr;
    FSRef folderRef;
    // Because of kDontCreateFolder, a missing folder makes this call fail and the method answers
    // null; the folder is not made.
    if (FSFindFolder(domain, folderType, kDontCreateFolder, &folderRef) != noErr) return nullptr;
    auto folder = CFHolder<CFURLRef>::adopt(CFURLCreateFromFSRef(kCFAllocatorDefault, &folderRef));
    if (!folder) return nullptr;
    if (subfolder != nullptr) {
        // The subfolder is appended as a directory (true) and the name as a file (false).
        // Assigning to the holder releases the parent URL. For example, "X.framework" with
        // subfolder "Sub" gives <folder>/Sub/X.framework.
        folder = CFHolder<CFURLRef>::adopt(
            CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, folder.get(), subfolder, true));
        if (!folder) return nullptr;
    }
    return CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, folder.get(), name, false);
}

namespace {

// The main bundle's folder for a bundle location (0 and 3 to 7); created, or null.
CFURLRef CopyMainBundleFolder(CFBaseDLL::Location location) {
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr) return nullptr;
    switch (location) {
    case CFBaseDLL::kLocation_ExecutableFolder: {
        const auto executable = CFHolder<CFURLRef>::adopt(CFBundleCopyExecutableURL(bundle));
        if (!executable) return nullptr;
        // Removing the last path component turns the executable's URL into the URL of the folder
        // that holds it.
        return CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorSystemDefault, executable.get());
    }
    case CFBaseDLL::kLocation_BundlePrivateFrameworks: return CFBundleCopyPrivateFrameworksURL(bundle);
    case CFBaseDLL::kLocation_BundleSharedFrameworks: return CFBundleCopySharedFrameworksURL(bundle);
    case CFBaseDLL::kLocation_BundleResources: return CFBundleCopyResourcesDirectoryURL(bundle);
    case CFBaseDLL::kLocation_BundlePlugIns: return CFBundleCopyBuiltInPlugInsURL(bundle);
    case CFBaseDLL::kLocation_BundleSharedSupport: return CFBundleCopySharedSupportURL(bundle);
    default: return nullptr;
    }
}

}  // namespace

// Locations 1, 2 and 8 to 10 go through the Folder Manager with no subfolder; locations 0 and 3 to
// 7 go through the main bundle. The holder releases the folder URL, so only the appended URL is
// handed to the caller.
CFURLRef CFBaseDLL::URLOfNameInLocation(CFStringRef name, Location location) {
    if (name == nullptr) return nullptr;
    switch (location) {
    case kLocation_SystemFrameworks:
        return URLOfNameInFindFolder(name, kFrameworksFolderType, kSystemDomain);
    case kLocation_LocalFrameworks:
        return URLOfNameInFindFolder(name, kFrameworksFolderType, kLocalDomain);
    case kLocation_LocalComponents:
        return URLOfNameInFindFolder(name, kQuickTimeComponentsFolderType, kLocalDomain);
    case kLocation_SystemComponents:
        return URLOfNameInFindFolder(name, kQuickTimeComponentsFolderType, kSystemDomain);
    case kLocation_UserComponents:
        return URLOfNameInFindFolder(name, kQuickTimeComponentsFolderType, kUserDomain);
    case kLocation_ExecutableFolder:
    case kLocation_BundlePrivateFrameworks:
    case kLocation_BundleSharedFrameworks:
    case kLocation_BundleResources:
    case kLocation_BundlePlugIns:
    case kLocation_BundleSharedSupport: {
        const auto folder = CFHolder<CFURLRef>::adopt(CopyMainBundleFolder(location));
        if (!folder) return nullptr;
        return CFURLCreateCopyAppendingPathComponent(kCFAllocatorSystemDefault, folder.get(), name, false);
    }
    default:
        return nullptr;
    }
}

// When url is null or its path does not fit the 1024-byte buffer, path keeps its old text. The
// answered pointer is valid only while path is neither changed nor destroyed.
const char *CFBaseDLL::PathFromURL(CFURLRef url, std::string &path) {
    char buffer[1024];
    if (url != nullptr &&
        CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(buffer), sizeof(buffer))) {
        path = buffer;
    }
    return path.c_str();
}

void CFBaseDLL::print_URL(const char *, CFURLRef) {}

// ---- The process-wide handles --------------------------------------------------------------

// Made on first use and never destroyed (see the header).
T_CFBaseDLL<I_CFBundleDLL> &SystemFramework::System() {
    // The function-local static is initialised once, even with several threads calling at first.
    // The framework itself loads later, on the first lookup.
    static T_CFBaseDLL<I_CFBundleDLL> *handle = new T_CFBaseDLL<I_CFBundleDLL>(CFSTR("System.framework"));
    return *handle;
}

T_CFBaseDLL<I_CFBundleDLL> &CoreServicesFramework::CoreServices() {
    static T_CFBaseDLL<I_CFBundleDLL> *handle =
        new T_CFBaseDLL<I_CFBundleDLL>(CFSTR("CoreServices.framework"));
    return *handle;
}

char *SystemFramework::getcwd(char *buffer, unsigned long size) {
    typedef char *(*Function)(char *, size_t);
    auto function = reinterpret_cast<Function>(System().FunctionPointerForName(CFSTR("getcwd")));
    if (function == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return function(buffer, size);
}

int SystemFramework::mprotect(const void *address, unsigned long length, int protection) {
    typedef int (*Function)(void *, size_t, int);
    auto function = reinterpret_cast<Function>(System().FunctionPointerForName(CFSTR("mprotect")));
    if (function == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    // The looked-up function type takes a non-const address, hence the const_cast.
    return function(const_cast<void *>(address), length, protection);
}

int SystemFramework::chdir(const char *in_utf8_path_string) {
    // The framework is loaded before the path is checked, so an unavailable framework gives ENOSYS
    // even for a null path.
    if (!System().LoadSystemFramework()) {
        errno = ENOSYS;
        return -1;
    }
    if (!VERIFY(in_utf8_path_string)) return -1;
    typedef int (*Function)(const char *);
    auto function = reinterpret_cast<Function>(System().FunctionPointerForName(CFSTR("chdir")));
    if (function == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return function(in_utf8_path_string);
}
