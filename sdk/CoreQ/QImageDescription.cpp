/*
 * Wraps one image description handle in mHandle, with mIsOwner deciding whether Dispose frees it.
 * Field reads go through Record, which refuses a handle too short for the record or with an idSize
 * outside its bounds, so getters answer 0 rather than read past the handle. Extensions are fetched
 * from QuickTime as new handles, read under QHandleLock, decoded from big-endian and disposed;
 * adds encode big-endian into a temporary handle that is disposed after QuickTime takes it.
 * GetExtension_rowb falls back to a rule for 4:2:2 codecs when no usable 'rowb' extension exists.
 */
#include <CoreQ/QImageDescription.h>

#include <cstring>

#include <CoreX/CoreMachDebugLog.h>

namespace {

// The add methods refuse a type of 0.
constexpr OSType kInvalidTypeId = 0;

inline uint32_t FromBigEndian32(const uint8_t b[4]) {
    // Bytes {0x00, 0x00, 0x0A, 0x00} read as 2560 on any host byte order.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

inline void ToBigEndian32(uint32_t v, uint8_t b[4]) {
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}

// Locks a handle while it is read and restores its former lock state.
class QHandleLock {
public:
    // The former state is saved before HLock so the destructor restores it; a handle that was
    // already locked stays locked.
    explicit QHandleLock(Handle h) : mHandle(h), mState(HGetState(h)) { HLock(h); }
    ~QHandleLock() { HSetState(mHandle, mState); }
    QHandleLock(const QHandleLock &) = delete;
    QHandleLock &operator=(const QHandleLock &) = delete;
    long HandleSizeBytes() const { return long(GetHandleSize(mHandle)); }
    const void *Bytes() const { return *mHandle; }

private:
    Handle mHandle;
    SInt8 mState;
};

// The codec types of the 'rowb' fallback rule, whose rows take two bytes per pixel.
bool IsYUV422CodecType(CodecType type) {
    switch (type) {
    case MakeFourCharCode("2vuy"):
    case MakeFourCharCode("UYVY"):
    case MakeFourCharCode("YVYU"):
    case MakeFourCharCode("yuvs"):
    case MakeFourCharCode("yuvu"): return true;
    default: return false;
    }
}

}  // namespace

QImageDescription::QImageDescription(ImageDescriptionHandle hImageDescription) : mHandle(nullptr), mIsOwner(false) {
    // VERIFY only reports; a null handle leaves the object empty.
    VERIFY(Construct(hImageDescription));
}

QImageDescription::QImageDescription(PixMapHandle hPixMap) : mHandle(nullptr), mIsOwner(false) {
    VERIFY(Construct(hPixMap));
}

QImageDescription::~QImageDescription() { Dispose(); }

void QImageDescription::Dispose() {
    // Only owned handles are freed; an adopted one stays with its owner.
    if (mIsOwner && mHandle != nullptr) DisposeHandle(reinterpret_cast<Handle>(mHandle));
    mHandle = nullptr;
    mIsOwner = false;
}

bool QImageDescription::Construct(ImageDescriptionHandle hImageDescription, bool owner) {
    // Adopting the handle already held keeps it alive.
    if (hImageDescription != mHandle) Dispose();
    // Ownership is cleared before the null check, so a rejected handle never leaves the object
    // claiming one.
    mIsOwner = false;
    if (!VERIFY(mHandle = hImageDescription)) return false;
    mIsOwner = owner;
    return true;
}

bool QImageDescription::Construct(PixMapHandle hPixMap) {
    Dispose();
    ImageDescriptionHandle hImageDescription = nullptr;
    const OSErr err = MakeImageDescriptionForPixMap(hPixMap, &hImageDescription);
    if (VERIFY_OSERR(err) != noErr || hImageDescription == nullptr) return false;
    mHandle = hImageDescription;
    // MakeImageDescriptionForPixMap made a new handle, so this object frees it.
    mIsOwner = true;
    long rowBytes = 0;
    // The extension is added only when neither an extension nor the 4:2:2 rule gives row bytes; a
    // failed add is reported but Construct still answers true.
    if (!GetExtension_rowb(rowBytes)) {
        uint8_t rowb_extension[4];
        ToBigEndian32(uint32_t(SInt32(GetPixRowBytes(hPixMap))), rowb_extension);
        const OSErr addErr = AddExtension(rowb_extension, sizeof(rowb_extension), kImageDescriptionRowBytesExtension);
        if (addErr != noErr)
            _CoreMachDebugVerifyOSerrBody(addErr, __func__, __FILE__, __LINE__,
                                          " code : AddExtension(rowb_extension, 'rowb')");
    }
    return true;
}

const ImageDescription *QImageDescription::Record() const {
    if (mHandle == nullptr || *mHandle == nullptr) return nullptr;
    const Size size = GetHandleSize(reinterpret_cast<Handle>(mHandle));
    if (size < Size(sizeof(ImageDescription))) return nullptr;
    const SInt32 idSize = (*mHandle)->idSize;
    // Example: a handle of N bytes whose idSize says N + 4 yields null, so every getter answers 0.
    if (idSize < SInt32(sizeof(ImageDescription)) || idSize > size) return nullptr;
    return *mHandle;
}

SInt16 QImageDescription::GetWidth() const {
    const ImageDescription *record = Record();
    return record != nullptr ? record->width : 0;
}

SInt16 QImageDescription::GetHeight() const {
    const ImageDescription *record = Record();
    return record != nullptr ? record->height : 0;
}

CoreQ::Dimensions QImageDescription::GetDimensions() const { return CoreQ::Dimensions{GetHeight(), GetWidth()}; }

CodecType QImageDescription::GetCodecType() const {
    const ImageDescription *record = Record();
    return record != nullptr ? record->cType : 0;
}

SInt32 QImageDescription::DataSize() const {
    const ImageDescription *record = Record();
    // Unlike the other getters, a missing record is reported here.
    if (!VERIFY(record)) return 0;
    return record->dataSize;
}

OSErr QImageDescription::GetImageDescriptionExtension(Handle &extension, OSType idType, long index) const {
    extension = nullptr;
    if (!VERIFY(mHandle)) return paramErr;
    const OSErr err = ::GetImageDescriptionExtension(mHandle, &extension, long(idType), index);
    // A missing extension is the normal answer to a probe, so it goes back without a report.
    if (err == codecExtensionNotFoundErr) return err;
    // noErr with no handle becomes -1, so callers never see success without a handle.
    if (err == noErr && !VERIFY(extension)) return -1;
    VERIFY_OSERR(err);
    return err;
}

OSErr QImageDescription::GetExtension(void *buffer, long in_data_size, OSType idType, long index) const {
    bool copied = false;
    return ReadExtension(buffer, in_data_size, idType, index, copied);
}

OSErr QImageDescription::ReadExtension(void *buffer, long in_data_size, OSType idType, long index, bool &copied) const {
    copied = false;
    if (!VERIFY(buffer) || !VERIFY(in_data_size>0)) return paramErr;
    // Zeroing first means every failure path leaves the buffer all zero.
    std::memset(buffer, 0, size_t(in_data_size));
    Handle extension = nullptr;
    const OSErr err = GetImageDescriptionExtension(extension, idType, index);
    if (err != noErr) return err;
    {
        QHandleLock lock(extension);
        // The size must match exactly: a 2-byte extension read into a 4-byte buffer is not copied.
        copied = VERIFY(in_data_size==lock.HandleSizeBytes());
        if (copied) std::memcpy(buffer, lock.Bytes(), size_t(in_data_size));
    }
    // The fetched handle is new and belongs to this function.
    DisposeHandle(extension);
    return err;
}

bool QImageDescription::GetExtension_rowb(long &rowBytes, long index) const {
    rowBytes = 0;
    if (mHandle == nullptr) return false;
    Handle extension = nullptr;
    // Read quietly: a missing extension is the usual case and falls to the codec rule.
    if (::GetImageDescriptionExtension(mHandle, &extension, long(kImageDescriptionRowBytesExtension), index) == noErr &&
        extension != nullptr) {
        long value = 0;
        bool present = false;
        {
            QHandleLock lock(extension);
            if (lock.HandleSizeBytes() == 4) {
                value = long(SInt32(FromBigEndian32(static_cast<const uint8_t *>(lock.Bytes()))));
                // Only a 4-byte, positive value counts; 0 or a negative value falls through to the
                // codec rule.
                present = value > 0;
            }
        }
        DisposeHandle(extension);
        if (present) {
            rowBytes = value;
            return true;
        }
    }
    const ImageDescription *record = Record();
    if (record == nullptr) return false;
    const ImageDescription &desc = *record;
    if (!IsYUV422CodecType(desc.cType)) return false;
    // A description without a height has no defined division; fall back to the width.
    const long value = desc.dataSize > 0 && desc.height > 0 ? long(desc.dataSize) / desc.height : long(desc.width) * 2;
    // A width of 0 or below still yields no row bytes.
    if (value <= 0) return false;
    rowBytes = value;
    return true;
}

bool QImageDescription::GetExtension_cspc(OSType &colorSpace, long index) const {
    uint8_t bytes[4];
    bool copied = false;
    colorSpace = 0;
    if (mHandle == nullptr) return false;
    // copied is false when the extension's size is not 4, which counts as not read.
    if (ReadExtension(bytes, sizeof(bytes), kImageDescriptionColorSpaceExtension, index, copied) != noErr || !copied)
        return false;
    colorSpace = FromBigEndian32(bytes);
    return true;
}

bool QImageDescription::GetExtension_gama(Fixed &gamma, long index) const {
    uint8_t bytes[4];
    bool copied = false;
    gamma = 0;
    if (mHandle == nullptr) return false;
    if (ReadExtension(bytes, sizeof(bytes), kImageDescriptionGammaExtension, index, copied) != noErr || !copied)
        return false;
    // The 32 bits are taken as they stand as a Fixed.
    gamma = Fixed(FromBigEndian32(bytes));
    return true;
}

bool QImageDescription::GetExtension_fiel(FieldInfoImageDescriptionExtension2 &fieldInfo, long index) const {
    uint8_t bytes[2];
    bool copied = false;
    fieldInfo = FieldInfoImageDescriptionExtension2{0, 0};
    if (mHandle == nullptr) return false;
    if (ReadExtension(bytes, sizeof(bytes), kImageDescriptionFieldInfoExtension, index, copied) != noErr || !copied)
        return false;
    fieldInfo.fields = bytes[0];
    // The two bytes are kept unchanged, without checking their values.
    fieldInfo.detail = bytes[1];
    return true;
}

OSErr QImageDescription::AddImageDescriptionExtension(Handle extension, OSType idType) {
    if (!VERIFY_TEXT(extension != nullptr, " code : extension!=nil")) return paramErr;
    // Both are checked before QuickTime is called, so a bad type or empty object never reaches it.
    if (!VERIFY(idType!=kInvalidTypeId) || !VERIFY(mHandle)) return paramErr;
    return VERIFY_OSERR(::AddImageDescriptionExtension(mHandle, extension, long(idType)));
}

OSErr QImageDescription::AddExtension(const void *data, long size, OSType idType) {
    if (!VERIFY(idType!=kInvalidTypeId)) return paramErr;
    if (!VERIFY(data) || !VERIFY(size>0)) return paramErr;
    Handle extension = nullptr;
    OSErr err = VERIFY_OSERR(PtrToHand(data, &extension, size));
    if (err != noErr) return err;
    err = AddImageDescriptionExtension(extension, idType);
    // The temporary handle is disposed on success and on failure alike.
    DisposeHandle(extension);
    return err;
}

OSErr QImageDescription::AddImageDescriptionExtension_S32(long value, OSType idType) {
    uint8_t bytes[4];
    // The value keeps only its low 32 bits.
    ToBigEndian32(uint32_t(SInt32(value)), bytes);
    return AddExtension(bytes, sizeof(bytes), idType);
}

OSErr QImageDescription::AddImageDescriptionExtension_U32(unsigned long value, OSType idType) {
    uint8_t bytes[4];
    ToBigEndian32(uint32_t(value), bytes);
    return AddExtension(bytes, sizeof(bytes), idType);
}

bool QImageDescription::AddExtension_rowb(long rowBytes) {
    long existing = 0;
    // When an extension or the 4:2:2 rule already answers, rowBytes is ignored: a '2vuy'
    // description with no extension gets nothing added.
    if (GetExtension_rowb(existing)) return true;
    return VERIFY(noErr == AddImageDescriptionExtension_S32(rowBytes, kImageDescriptionRowBytesExtension));
}
