/*
 * Works out where payloads carried in the application bundle come from and where they install.
 * Location names are matched against a fixed table and turned into a sub-folder of a Carbon
 * domain's Library folder, and a source path's last component becomes the installed name; any
 * empty piece makes the result "". Version strings "a.b.c" are parsed strictly and packed either
 * into a display code or into an ordered code used by every "at least" check. The running version
 * comes from Gestalt, so all the named version checks are false when it cannot be read.
 */
#include "AuthDittoTool.h"

#include <Carbon/Folders.h>
#include <Carbon/Gestalt.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFURL.h>

#include <climits>
#include <sys/stat.h>

namespace {

// Matched by exact name; an unlisted name has no Location and so no folder or destination.
constexpr AuthDittoTool::Location kLocations[] = {
    {"Library.QuickTime", kLocalDomain, "QuickTime"},
    {"Library.CoreMediaIO", kLocalDomain, "CoreMediaIO/Plug-Ins/DAL"},
    {"Library.CoreImage", kLocalDomain, "Graphics/Image Units"},
    {"Library.QuartzComposer", kLocalDomain, "Graphics/Quartz Composer Plug-Ins"},
    {"Library.Compositions", kLocalDomain, "Compositions"},
};

bool IsPlainName(const std::string &name) {
    // Rejecting "." and ".." stops a name from naming the folder or its parent; the NUL check
    // matters because a std::string may hold a NUL that c_str would cut short.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string BundleFile(const std::string &name, const std::string &bundle, const char *folder) {
    if (!IsPlainName(name)) return {};
    // An empty bundle falls back to the main bundle; with no main bundle either, nothing is found.
    const std::string root = bundle.empty() ? AuthDittoTool::payloadBundle() : bundle;
    if (root.empty()) return {};
    // For name "X.plugin" and folder "PlugIns" this tests "<root>/Contents/PlugIns/X.plugin" and
    // answers it only when stat succeeds.
    return AuthDittoTool::bundleValidPathThatExistsOrNil(root + "/Contents/" + folder + "/" + name);
}

// "a.b.c" as three unsigned numbers; false for anything else (signs, spaces, empty parts,
// values beyond 32 bits).
bool VersionParts(std::string_view text, unsigned long parts[3]) {
    int index = 0;
    size_t at = 0;
    for (;;) {
        if (index == 3) return false;
        size_t end = text.find('.', at);
        const std::string_view part = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Nine digits at most keep the value below 1000000000, so the accumulation cannot
        // overflow; an empty part rejects "10..6" and a trailing ".".
        if (part.empty() || part.size() > 9) return false;
        unsigned long value = 0;
        for (const char c : part) {
            // Signs, spaces and any other non-digit fail the whole string.
            if (c < '0' || c > '9') return false;
            value = value * 10 + unsigned(c - '0');
        }
        parts[index++] = value;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    // Fewer than three parts, as in "10.6", stop with index 2 and fail.
    return index == 3;
}

bool RunningIsAtLeast(const char *required) {
    // Both strings go through the ordered code, so an unreadable running version gives false.
    return AuthDittoSystem::systemVersionIsAtLeast(AuthDittoSystem::runningSystemVersionString(), required);
}

}  // namespace

const AuthDittoTool::Location *AuthDittoTool::locationWithName(std::string_view locationName) {
    for (const Location &location : kLocations) {
        if (locationName == location.name) return &location;
    }
    return nullptr;
}

std::string AuthDittoTool::payloadBundle() {
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr) return {};
    const auto url = CFHolder<CFURLRef>::adopt(CFBundleCopyBundleURL(bundle));
    if (!url) return {};
    char buffer[PATH_MAX];
    // A path that does not fit in PATH_MAX bytes answers "".
    if (!CFURLGetFileSystemRepresentation(url.get(), true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer)) return {};
    std::string path(buffer);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string AuthDittoTool::bundleValidPathThatExistsOrNil(const std::string &path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
    return path;
}

std::string AuthDittoTool::mainBundlePayloadPathForPlugInName(const std::string &name, const std::string &bundle) {
    return BundleFile(name, bundle, "PlugIns");
}

std::string AuthDittoTool::mainBundlePayloadPathForResourceName(const std::string &name, const std::string &bundle) {
    return BundleFile(name, bundle, "Resources");
}

std::string AuthDittoTool::mainBundlePayloadPathForHelperName(const std::string &name, const std::string &bundle) {
    return BundleFile(name, bundle, "Helpers");
}

std::string AuthDittoTool::libraryFolderInDomain(short domain, const std::string &subPath) {
    std::string library;
    // A lookup error or an empty folder answers "" rather than a relative sub-path.
    if (lumora::carbon::FolderPath(domain, kDomainLibraryFolderType, library) != noErr || library.empty()) return {};
    while (library.size() > 1 && library.back() == '/') library.pop_back();
    return subPath.empty() ? library : library + "/" + subPath;
}

std::string AuthDittoTool::usersLibraryFolderWithSubDirectoryPathName(const std::string &subPath) {
    return libraryFolderInDomain(kUserDomain, subPath);
}

std::string AuthDittoTool::slashLibraryFolderWithSubDirectoryPathName(const std::string &subPath) {
    return libraryFolderInDomain(kLocalDomain, subPath);
}

std::string AuthDittoTool::systemLibraryFolderWithSubDirectoryPathName(const std::string &subPath) {
    return libraryFolderInDomain(kSystemDomain, subPath);
}

std::string AuthDittoTool::locationPathWithLocationName(std::string_view locationName) {
    const Location *location = locationWithName(locationName);
    return location == nullptr ? std::string() : libraryFolderInDomain(location->domain, location->subFolder);
}

std::string AuthDittoTool::payloadNameWithSourcePath(std::string_view sourcePath) {
    const size_t slash = sourcePath.rfind('/');
    // "a/b/Foo.plugin" gives "Foo.plugin"; "dir/" gives "", which IsPlainName then rejects.
    std::string name(slash == std::string_view::npos ? sourcePath : sourcePath.substr(slash + 1));
    if (!IsPlainName(name) || name.size() > NAME_MAX) return {};
    return name;
}

std::string AuthDittoTool::destinationWithLocationName(std::string_view locationName, std::string_view sourcePath) {
    const std::string folder = locationPathWithLocationName(locationName);
    const std::string name = payloadNameWithSourcePath(sourcePath);
    // Both halves must be known; no destination is formed from a partial result.
    if (folder.empty() || name.empty()) return {};
    return folder + "/" + name;
}

unsigned AuthDittoSystem::systemVersionWithSystemVersionString(std::string_view version) {
    unsigned long parts[3];
    if (!VersionParts(version, parts)) return 0;
    const unsigned long major = parts[0], minor = parts[1], fix = parts[2];
    // minor*16 is masked to one byte, so minor 16 and above wraps; 10.9.5 gives 0x90 + 5 = 0x95,
    // then 0x1000 + 0x95 = 0x1095.
    const unsigned long low = ((minor * 16) & 0xFF) + (fix & 15);
    if (major == 10) return unsigned(0x1000 + low);
    // For 12.3.0: (12<<12) − 0xA000 = 0x2000, plus 0x30 gives 0x2030, OR 0x1000 gives 0x3030.
    if (major > 10) return unsigned((((major << 12) - 0xA000) + low) | 0x1000) & 0xFFFFFFFFu;
    // Every major below 10 gives this same fixed value.
    return 0x1060;
}

unsigned AuthDittoSystem::systemVersionOrderWithSystemVersionString(std::string_view version) {
    unsigned long parts[3];
    if (!VersionParts(version, parts)) return 0;
    // Clamping keeps each value inside its field; 4095<<20 still fits in 32 bits, so no field
    // spills into another.
    const unsigned long major = parts[0] < 4095 ? parts[0] : 4095;
    const unsigned long minor = parts[1] < 1023 ? parts[1] : 1023;
    const unsigned long fix = parts[2] < 1023 ? parts[2] : 1023;
    // 10.9.5 gives 10485760 + 9216 + 5 = 10494981, and 10.10.0 gives 10496000, so the later
    // version compares higher.
    return unsigned((major << 20) | (minor << 10) | fix);
}

std::string AuthDittoSystem::runningSystemVersionString() {
    SInt32 major = 0, minor = 0, fix = 0;
    // Any failed Gestalt call answers "", which every comparison then treats as unreadable.
    if (Gestalt(gestaltSystemVersionMajor, &major) != noErr || Gestalt(gestaltSystemVersionMinor, &minor) != noErr ||
        Gestalt(gestaltSystemVersionBugFix, &fix) != noErr)
        return {};
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(fix);
}

bool AuthDittoSystem::systemVersionIsAtLeast(std::string_view running, std::string_view required) {
    const unsigned have = systemVersionOrderWithSystemVersionString(running);
    const unsigned need = systemVersionOrderWithSystemVersionString(required);
    // Zero marks an unreadable string; "0.0.0" also packs to 0 and so counts as unreadable.
    return have != 0 && need != 0 && have >= need;
}

unsigned AuthDittoSystem::systemMinimumRequiredUINT32() const {
    // Read from the member at each call, so a changed systemMinimumRequired takes effect at once.
    return systemVersionWithSystemVersionString(systemMinimumRequired);
}

bool AuthDittoSystem::systemMeetsMinimumRequirement() const {
    return systemVersionIsAtLeast(runningSystemVersionString(), systemMinimumRequired);
}

// Each check reads the running version afresh on every call; nothing is cached.
bool AuthDittoSystem::systemSnowLeopardOrLater() { return RunningIsAtLeast("10.6.0"); }
bool AuthDittoSystem::systemMacAppStoreOrLater() { return RunningIsAtLeast("10.6.6"); }
bool AuthDittoSystem::systemSnowLeopardFinalOrLater() { return RunningIsAtLeast("10.6.8"); }
bool AuthDittoSystem::systemLionOrLater() { return RunningIsAtLeast("10.7.0"); }
bool AuthDittoSystem::systemMacAppStoreWithInAppPurchasesOrLater() { return RunningIsAtLeast("10.7.0"); }
bool AuthDittoSystem::systemLionFinalOrLater() { return RunningIsAtLeast("10.7.5"); }
bool AuthDittoSystem::systemMountainLionOrLater() { return RunningIsAtLeast("10.8.0"); }
bool AuthDittoSystem::systemMountainLionFinalOrLater() { return RunningIsAtLeast("10.8.5"); }
bool AuthDittoSystem::systemMavericksOrLater() { return RunningIsAtLeast("10.9.0"); }
