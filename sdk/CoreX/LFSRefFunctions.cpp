/*
 * Wraps Carbon File Manager calls as helpers that answer success as a bool (one overload passes on
 * the OSErr), and most zero or empty their outputs first, so a failure leaves no stale value. They
 * convert between FSRef, POSIX paths, FSSpec volume and folder IDs, and Unicode names.
 * bool_FSRef_MakeLatentFromPath backs the latent form used by LFSRef: it walks a path's base and
 * name pairs and keeps the deepest existing folder together with the remaining relative name.
 */
#include <CoreX/LFSRefFunctions.h>

#include <climits>
#include <cstring>
#include <vector>

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/LHFSUnicodeName.h>
#include <CoreX/LUnixPath.h>

bool bool_FSRef_IsValid(const FSRef &fileRef) {
    // Asks the catalog for no fields, so the call only tests whether the reference still names an
    // item.
    return FSGetCatalogInfo(&fileRef, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) == noErr;
}

bool bool_FSRef_ConstructFromPath(FSRef &out_file_ref, const char *in_unix_path, bool *out_is_directory) {
    std::memset(&out_file_ref, 0, sizeof out_file_ref);
    if (out_is_directory != nullptr) *out_is_directory = false;
    if (in_unix_path == nullptr || in_unix_path[0] == 0) return false;
    Boolean isDirectory = false;
    FSRef file_ref;
    // FSPathMakeRef resolves only items that exist, so a path to a missing item fails and leaves
    // the zeroed reference.
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(in_unix_path), &file_ref, &isDirectory) != noErr) return false;
    out_file_ref = file_ref;
    if (out_is_directory != nullptr) *out_is_directory = isDirectory != 0;
    return true;
}

bool bool_FSRef_GetUnixPath(const FSRef &fileRef, char *out_unix_path, std::size_t buffer_size) {
    if (out_unix_path == nullptr || buffer_size == 0) return false;
    out_unix_path[0] = 0;
    // FSRefMakePath takes a UInt32 size, so a larger buffer size is clamped instead of being
    // truncated by the cast.
    if (buffer_size > UINT32_MAX) buffer_size = UINT32_MAX;
    const OSStatus status = FSRefMakePath(&fileRef, reinterpret_cast<UInt8 *>(out_unix_path), UInt32(buffer_size));
    if (status != noErr) out_unix_path[0] = 0;
    return status == noErr;
}

bool bool_FSRef_GetUnixPath(const FSRef &fileRef, std::string &out_unix_path) {
    out_unix_path.clear();
    std::vector<char> path_buffer(PATH_MAX, 0);
    // A path longer than the PATH_MAX buffer makes FSRefMakePath fail, giving false and an empty
    // string.
    if (!bool_FSRef_GetUnixPath(fileRef, path_buffer.data(), path_buffer.size())) return false;
    out_unix_path.assign(path_buffer.data());
    return true;
}

bool bool_FSRef_IsFolder(const FSRef &fileRef) {
    FSCatalogInfo info;
    std::memset(&info, 0, sizeof info);
    return FSGetCatalogInfo(&fileRef, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) == noErr &&
           (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
}

bool bool_FSRef_MakeLatentFromPath(const char *in_unix_path, FSRef &out_folder_ref, std::string &out_latent_path) {
    std::memset(&out_folder_ref, 0, sizeof out_folder_ref);
    out_latent_path.clear();
    if (!VERIFY(in_unix_path!=NULL)) return false;
    const LUnixPath unix_path(in_unix_path);
    if (unix_path.IsEmpty()) return false;

    // The deepest base that resolves wins, with the name part that follows it.
    FSRef found_ref;
    std::string found_latent_path;
    bool found = false;
    bool out_is_directory = false;
    std::string base;
    std::string name;
    // Each base that resolves overwrites the previous find, so the last one, the deepest, wins;
    // bases that do not resolve are skipped.
    for (bool more = unix_path.GetFirstPair(base, name); more; more = unix_path.GetNextPair(base, name)) {
        FSRef base_ref;
        bool is_directory = false;
        if (!bool_FSRef_ConstructFromPath(base_ref, base.c_str(), &is_directory)) continue;
        found_ref = base_ref;
        found_latent_path = name;
        out_is_directory = is_directory;
        found = true;
    }
    if (!found) return false;
    // The winning base must be a folder; if the deepest existing item on the path is a file, the
    // whole call fails.
    if (!VERIFY(out_is_directory)) return false;
    out_folder_ref = found_ref;
    out_latent_path = found_latent_path;
    return true;
}

bool bool_FSRef_RenameUnicode(const FSRef &fileRef, const HFSUniStr255 &in_name, FSRef *newFileRef) {
    FSRef renamed;
    const OSErr err = FSRenameUnicode(&fileRef, in_name.length, in_name.unicode, kTextEncodingUnicodeDefault, &renamed);
    if (err != noErr) return false;
    // newFileRef may be null when only the rename itself matters.
    if (newFileRef != nullptr) *newFileRef = renamed;
    return true;
}

bool bool_FSSpec_MakeFSRef(const FSSpec &in_file_spec, FSRef &out_file_ref) {
    return FSpMakeFSRef(&in_file_spec, &out_file_ref) == noErr;
}

bool bool_FSSpec_GetVolumeFolderID(const FSSpec &in_file_spec, FSVolumeRefNum &out_volume_id, long &out_folder_id,
                                   bool *out_is_folder) {
    if (out_is_folder != nullptr) *out_is_folder = false;
    FSRef item_ref;
    const OSErr err = FSpMakeFSRef(&in_file_spec, &item_ref);
    // An existing folder gives its own volume and node ID with out_is_folder true. An existing
    // file, or fnfErr, falls through to the FSSpec's vRefNum and parID. Any other error fails.
    if (err == noErr) {
        FSCatalogInfo info;
        std::memset(&info, 0, sizeof info);
        if (FSGetCatalogInfo(&item_ref, kFSCatInfoNodeFlags | kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr,
                             nullptr, nullptr) != noErr)
            return false;
        if ((info.nodeFlags & kFSNodeIsDirectoryMask) != 0) {
            out_volume_id = info.volume;
            out_folder_id = long(info.nodeID);
            if (out_is_folder != nullptr) *out_is_folder = true;
            return true;
        }
    } else if (err != fnfErr) {
        return false;
    }
    // A file, or nothing of that name: the FSSpec's folder.
    out_volume_id = in_file_spec.vRefNum;
    out_folder_id = in_file_spec.parID;
    return true;
}

bool bool_FSRef_ConstructVolumeFolderName(FSRef &out_file_ref, FSVolumeRefNum volume_id, long folder_id) {
    std::memset(&out_file_ref, 0, sizeof out_file_ref);
    FSRefParam pb;
    std::memset(&pb, 0, sizeof pb);
    FSRef folder_ref;
    pb.ioVRefNum = volume_id;
    pb.ioDirID = folder_id;
    pb.ioNamePtr = nullptr;
    pb.newRef = &folder_ref;
    // With no name, PBMakeFSRefSync gives the folder that volume_id and folder_id name; a result
    // that is not a folder is rejected and the output stays zeroed.
    if (PBMakeFSRefSync(&pb) != noErr) return false;
    if (!bool_FSRef_IsFolder(folder_ref)) return false;
    out_file_ref = folder_ref;
    return true;
}

OSErr FSRef_ConstructFromParentAndRelativeName(FSRef &out_Ref, const FSRef *parent, const HFSUniStr255 &relative) {
    std::memset(&out_Ref, 0, sizeof out_Ref);
    // paramErr for a null parent; FSMakeFSRefUnicode looks relative up inside parent, and out_Ref
    // stays zeroed when it returns an error.
    if (parent == nullptr) return paramErr;
    FSRef found;
    const OSErr result = FSMakeFSRefUnicode(parent, relative.length, relative.unicode, kTextEncodingUnicodeDefault, &found);
    if (result == noErr) out_Ref = found;
    return result;
}

bool FSRef_ConstructFromParentAndRelativeName(FSRef &out_Ref, const FSRef *parent, const char *relative_path) {
    std::memset(&out_Ref, 0, sizeof out_Ref);
    if (parent == nullptr || relative_path == nullptr) return false;
    LHFSUnicodeName relative;
    // The UTF-8 relative path is converted to a Unicode name, and the OSErr overload then does the
    // lookup; any error is reported through VERIFY.
    if (!VERIFY(relative_path && relative.Construct(relative_path))) return false;
    OSErr result;
    return VERIFY(noErr==(result = FSRef_ConstructFromParentAndRelativeName(out_Ref, parent, relative)));
}
