/*
 * Holds one open fork of a file through its File Manager reference number, with -1 meaning closed.
 * Open closes any fork already held, stores the number only on success, and the destructor closes
 * whatever is still open. Read, Write and the position and size calls work on that number and
 * refuse a closed object. The static members create or delete a named fork of an FSRef without
 * opening it; the data and resource fork names come from the shared LHFSUnicodeName records.
 */
#include <CoreX/LFileFork.h>

#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/LFSRef.h>
#include <CoreX/LHFSUnicodeName.h>

LFileFork::~LFileFork() {
    if (IsOpen()) Close();
}

bool LFileFork::Open(const FSRef *theFileRef, const HFSUniStr255 &forkName, SInt8 permissions) {
    // An earlier fork is closed first so its reference number is not lost when mRef is
    // overwritten.
    if (IsOpen()) Close();
    if (!VERIFY(theFileRef)) return false;
    FSIORefNum forkRef = -1;
    const OSErr err = FSOpenFork(theFileRef, forkName.length, forkName.unicode, permissions, &forkRef);
    bool fOk;
    if (!VERIFY(fOk = (err==noErr))) return false;
    // mRef is set only after a successful open, so a failed Open leaves the object closed.
    mRef = forkRef;
    return fOk;
}

bool LFileFork::OpenData(const LFSRef &theFileRef, SInt8 permissions) {
    FSRef normalRef;
    if (!VERIFY(theFileRef.GetNormalizedRef(normalRef))) return false;
    return Open(&normalRef, LHFSUnicodeName::sDataFork(), permissions);
}

bool LFileFork::OpenData(const FSSpec &theSpec, SInt8 permissions) {
    FSRef theRef;
    // The FSSpec must name an existing file, since FSpMakeFSRef fails otherwise.
    if (!VERIFY(noErr==FSpMakeFSRef(&theSpec, &theRef))) return false;
    bool fOk;
    VERIFY(fOk = Open(&theRef,LHFSUnicodeName::sDataFork(),permissions));
    return fOk;
}

bool LFileFork::Create(const FSRef *theFileRef, const HFSUniStr255 &forkName) {
    if (!VERIFY(theFileRef)) return false;
    return VERIFY(noErr==::FSCreateFork(theFileRef, forkName.length, forkName.unicode));
}

bool LFileFork::CreateData(const FSRef *theFileRef) { return Create(theFileRef, LHFSUnicodeName::sDataFork()); }

bool LFileFork::CreateData(const FSSpec &theFileSpec) {
    FSRef theRef;
    if (!VERIFY(noErr==::FSpMakeFSRef(&theFileSpec,&theRef))) return false;
    bool fOk;
    VERIFY(fOk=Create(&theRef,LHFSUnicodeName::sDataFork()));
    return fOk;
}

bool LFileFork::Read(void *buffer, ByteCount requestCount, ByteCount *actualCount, UInt16 positionMode,
                     SInt64 positionOffset) {
    // *actualCount is zeroed first, so it is meaningful on every return, even a closed fork.
    if (actualCount != nullptr) *actualCount = 0;
    if (!VERIFY(IsOpen())) return false;
    ByteCount done = 0;
    const OSErr err = FSReadFork(mRef, positionMode, positionOffset, requestCount, buffer, &done);
    if (actualCount != nullptr) *actualCount = done;
    // The end of the fork after the bytes that were there is an ordinary answer.
    if (err == eofErr) return done > 0 || requestCount == 0;
    return VERIFY(err==noErr);
}

bool LFileFork::Write(const void *buffer, ByteCount requestCount, ByteCount *actualCount, UInt16 positionMode,
                      SInt64 positionOffset) {
    if (actualCount != nullptr) *actualCount = 0;
    if (!VERIFY(IsOpen())) return false;
    ByteCount done = 0;
    const OSErr err = FSWriteFork(mRef, positionMode, positionOffset, requestCount, buffer, &done);
    // The byte count is passed out even when the write fails part way.
    if (actualCount != nullptr) *actualCount = done;
    return VERIFY(err==noErr);
}

bool LFileFork::GetPosition(SInt64 &out_position) {
    out_position = 0;
    if (!VERIFY(IsOpen())) return false;
    return VERIFY(noErr==FSGetForkPosition(mRef, &out_position));
}

bool LFileFork::SetPosition(UInt16 positionMode, SInt64 positionOffset) {
    if (!VERIFY(IsOpen())) return false;
    return VERIFY(noErr==FSSetForkPosition(mRef, positionMode, positionOffset));
}

bool LFileFork::GetSize(SInt64 &out_size) {
    out_size = 0;
    if (!VERIFY(IsOpen())) return false;
    return VERIFY(noErr==FSGetForkSize(mRef, &out_size));
}

bool LFileFork::Close() {
    OSErr err;
    // mRef is reset to -1 whatever FSCloseFork answers, so the object never keeps a number the
    // File Manager may have dropped.
    const bool fOk = VERIFY(noErr==(err=::FSCloseFork(mRef)));
    mRef = -1;
    return fOk;
}

bool LFileFork::DeleteForkName(const FSRef *theFileRef, const HFSUniStr255 &forkName) {
    if (!VERIFY(theFileRef)) return false;
    const FSRef &theFileRefToDelete = *theFileRef;
    OSErr err = ::FSDeleteFork(&theFileRefToDelete, forkName.length, forkName.unicode);
    // A missing fork counts as deleted, without a report, so deleting twice is harmless.
    if (err == errFSForkNotFound) return true;
    return VERIFY_OSERR(err) == noErr;
}

bool LFileFork::DeleteResourceFork(const FSRef *theFileRef) {
    return DeleteForkName(theFileRef, LHFSUnicodeName::sResourceFork());
}

bool LFileFork::DeleteDataFork(const FSRef *theFileRef) { return DeleteForkName(theFileRef, LHFSUnicodeName::sDataFork()); }
