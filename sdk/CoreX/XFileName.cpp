/*
 * Wraps one LFSRef and forwards every question and file operation to it. The Construct overloads
 * fill the reference from another name, an FSRef, an FSSpec, a parent folder plus a name, or a
 * POSIX path. Each overload then answers with IsConstructed. Most calls pass the reference's
 * result through VERIFY, so a failure is logged, and return that result unchanged.
 */
#include <CoreX/XFileName.h>

#include <cstring>

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/LFSRefFunctions.h>
#include <CoreX/LUnixPath.h>
#include <CoreX/MAC_fopen.h>

namespace {

// Later than: high seconds, then low seconds, then the fraction, all unsigned.
bool IsLater(const UTCDateTime &lhs, const UTCDateTime &rhs) {
    // Comparing the most significant field first orders the whole second count and then the
    // fraction. For example, highSeconds 1 with lowSeconds 0 is later than highSeconds 0 with
    // lowSeconds 4000000000.
    if (lhs.highSeconds != rhs.highSeconds) return lhs.highSeconds > rhs.highSeconds;
    if (lhs.lowSeconds != rhs.lowSeconds) return lhs.lowSeconds > rhs.lowSeconds;
    return lhs.fraction > rhs.fraction;
}

}  // namespace

bool XFileName::Construct(const XFileName *copyOf) {
    if (!VERIFY(copyOf)) {
        // A null source empties the name, so no earlier value survives.
        m_filename = LFSRef();
        return false;
    }
    m_filename = copyOf->m_filename;
    return IsConstructed();
}

bool XFileName::Construct(const FSRef &in_file_ref) {
    VERIFY(m_filename.Construct(&in_file_ref));
    return IsConstructed();
}

bool XFileName::Construct(const LFSRef &in_file_ref) {
    m_filename = in_file_ref;
    return IsConstructed();
}

bool XFileName::Construct(const FSSpec &in_file_spec, ConstStr255Param in_name) {
    VERIFY(m_filename.Construct(in_file_spec, in_name));
    return IsConstructed();
}

bool XFileName::Construct(const FSRef &parent, const char *relative_path) {
    FSRef item_ref;
    // On failure the name is emptied rather than left pointing at its previous item.
    if (!FSRef_ConstructFromParentAndRelativeName(item_ref, &parent, relative_path)) {
        m_filename = LFSRef();
        return false;
    }
    VERIFY(m_filename.Construct(&item_ref));
    return IsConstructed();
}

bool XFileName::Construct(const char *in_unix_path) {
    VERIFY(m_filename.Construct(in_unix_path));
    bool fOk;
    // The assignment inside VERIFY keeps the result while a failure is still logged.
    VERIFY(fOk=IsConstructed());
    return fOk;
}

bool XFileName::IsConstructed() const {
    FSSpec file_spec;
    std::string unix_path;
    // Both conversions are made and then thrown away. The name counts as valid only when both
    // succeed.
    return m_filename.GetFileSpec(file_spec) && m_filename.GetUnixPath(unix_path);
}

bool XFileName::IsNewerThan(const XFileName &rhs) const {
    UTCDateTime our_time;
    UTCDateTime their_time;
    // If either time cannot be read the answer is false, which callers cannot tell apart from "not
    // newer".
    if (!VERIFY(GetDateTimeModified(our_time) && rhs.GetDateTimeModified(their_time))) return false;
    return IsLater(our_time, their_time);
}

bool XFileName::GetDateTimeModified(UTCDateTime &out_time) const {
    bool fOk;
    VERIFY(fOk=m_filename.GetDateTimeModified(out_time));
    return fOk;
}

bool XFileName::GetDateTimeCreated(UTCDateTime &out_time) const {
    bool fOk;
    VERIFY(fOk=m_filename.GetDateTimeCreated(out_time));
    return fOk;
}

bool XFileName::GetFileTypeCreator(OSType &out_type, OSType &out_code) const {
    bool fOk;
    VERIFY(fOk=m_filename.GetFileTypeCreator(out_type, out_code));
    return fOk;
}

bool XFileName::DeleteFile() {
    LFSRef &non_const = m_filename;
    bool fOk;
    VERIFY(fOk=non_const.FileDelete());
    return fOk;
}

bool XFileName::RenameFile(const char *in_filename) {
    LFSRef &non_const = m_filename;
    bool fOk;
    VERIFY(fOk=non_const.RenameFile(in_filename));
    return fOk;
}

bool XFileName::GetJustName(std::string &s_unix_name) const {
    bool fOk;
    VERIFY(fOk = m_filename.GetJustName(s_unix_name));
    return fOk;
}

bool XFileName::GetParentFolder(XFileName &out_folder) const {
    bool fOk;
    VERIFY(fOk = m_filename.GetParentFolder(out_folder.m_filename));
    return fOk;
}

bool XFileName::Exists() const { return m_filename.FileExists() || m_filename.IsFolder(); }

bool XFileName::GetSystemRepresentation(FSRef &out_file_ref) const {
    // The FSRef is zeroed first, so a failed call leaves no stale bytes in the caller's copy.
    std::memset(&out_file_ref, 0, sizeof out_file_ref);
    // A failure to normalise returns without being logged; only an invalid normalised ref is
    // logged.
    if (!m_filename.GetNormalizedRef(out_file_ref)) return false;
    bool fOk;
    VERIFY(fOk = bool_FSRef_IsValid(out_file_ref));
    return fOk;
}

bool XFileName::GetSystemRepresentation(LUnixPath &out_unix_path) const {
    bool fOk;
    VERIFY(fOk = m_filename.GetUnixPath(out_unix_path));
    return fOk;
}

bool XFileName::GetSystemRepresentation(FSSpec &out_file_spec) const {
    bool fOk;
    VERIFY(fOk = m_filename.GetFileSpec(out_file_spec));
    return fOk;
}

std::FILE *XFileName::fopen(const char *open_mode) const {
    FSSpec theSpec;
    // The file is opened through its FSSpec. Without one the result is null and nothing is opened.
    if (!VERIFY(GetSystemRepresentation(theSpec))) return nullptr;
    std::FILE *file;
    file = MAC_fopen(&theSpec,open_mode,MakeFourCharCode("BINA"),MakeFourCharCode("BINA"));
    return file;
}
