/*
 * Finds a standard folder of a domain with FSFindFolder (kCreateFolder) and, when a sub-folder
 * name was given, the one named folder inside it, creating it when missing. It then hands the
 * folder out as an FSRef, a new CFURL or a CoreUnixPath. Every getter repeats the lookup from the
 * stored location, domain and sub-folder name, so nothing is cached. The constructor's lookup only
 * creates the folders early and reports a failure. GetUnixPath goes from the FSRef to a URL and
 * then to the path.
 */
#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreUserFolder.h>

#include <cstring>

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreUnixPath.h>
#include <CoreX/LFSRef.h>

CoreUserFolder::CoreUserFolder(OSType inFindFolderLocation, short inFindFolderDomain)
    : CoreUserFolder(nullptr, inFindFolderLocation, inFindFolderDomain) {}

CoreUserFolder::CoreUserFolder(const char *inSubFolderName, OSType inFindFolderLocation, short inFindFolderDomain)
    : mSubFolderName(inSubFolderName), mFindFolderLocation(inFindFolderLocation),
      mFindFolderDomain(inFindFolderDomain) {
    FSRef foundFolderRef;
    VERIFY(GetFileRef(foundFolderRef));
}

bool CoreUserFolder::FSRefOfFoundFolder(FSRef &out_foundFolderRef, OSType inFindFolderLocation,
                                        short inFindFolderDomain, const char *inSubFolderName) {
    // The out-reference is zeroed first, so every failure below leaves a zeroed FSRef rather than
    // a stale one.
    std::memset(&out_foundFolderRef, 0, sizeof out_foundFolderRef);
    FSRef foundFolderRef;
    if (VERIFY_OSERR(FSFindFolder(inFindFolderDomain, inFindFolderLocation, kCreateFolder, &foundFolderRef)) != noErr)
        return false;
    if (inSubFolderName == nullptr) {
        out_foundFolderRef = foundFolderRef;
        return true;
    }

    LFSRef nestedFolder;
    // The nested reference names the sub-folder inside the found folder; only a single name is
    // joined here, not a path.
    if (!VERIFY(nestedFolder.Construct(&foundFolderRef, inSubFolderName))) return false;
    if (!nestedFolder.IsFolder()) {
        // Another process may create it at the same time: then it is there all the same.
        const bool created = nestedFolder.CreateFolder();
        if (!VERIFY(created || nestedFolder.IsFolder())) return false;
    }
    bool fOk;
    // The normalized reference of the sub-folder is what callers get back, not the parent folder
    // found above.
    VERIFY(fOk = nestedFolder.GetNormalizedRef(out_foundFolderRef));
    return fOk;
}

bool CoreUserFolder::GetFileRef(FSRef &out_file_ref) const {
    bool fOk;
    VERIFY(fOk = FSRefOfFoundFolder(out_file_ref, mFindFolderLocation, mFindFolderDomain, mSubFolderName));
    return fOk;
}

CFURLRef CoreUserFolder::GetURLRef() const {
    FSRef foundFolderRef;
    if (!VERIFY(GetFileRef(foundFolderRef))) return nullptr;
    CFURLRef resultURL;
    VERIFY(resultURL = ::CFURLCreateFromFSRef(kCFAllocatorDefault,&foundFolderRef));
    return resultURL;
}

bool CoreUserFolder::GetUnixPath(CoreUnixPath &out_unix_path) const {
    out_unix_path.Empty();
    // GetURLRef answers a new URL, so the holder adopts it and releases it on both return paths.
    const auto urlRef = CFHolder<CFURLRef>::adopt(GetURLRef());
    if (!VERIFY(urlRef)) return false;
    return out_unix_path.Construct(urlRef.get());
}
