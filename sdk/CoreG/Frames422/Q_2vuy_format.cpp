/*
 * Resets, copies, reads and writes the geometry of a 4:2:2 frame against QuickTime image
 * descriptions. ConstructFromImageDescription clears the record first and writes its fields only
 * after every check has passed, so a refused description always leaves the cleared format.
 * GetImageDescription builds a new handle, fills the record, attaches the extensions, and hands
 * the handle to the QImageDescription. Extension failures there are only reported; only a failed
 * allocation or a failed hand-over makes it answer false.
 */
#include <CoreG/Frames422/Q_2vuy_format.h>

#include <cstring>

#include <CoreQ/QImageDescription.h>
#include <CoreX/CoreMachDebugLog.h>
#include <QuickTime/MacMemory.h>

// The state after this is the one IsValid refuses: no size and no row bytes, with '2vuy' and
// BT.709 as the defaults.
void Q_2vuy_format::Clear() {
    _Width = 0;
    _Height = 0;
    _RowBytes = 0;
    _PixelFormat = k2vuyPixelFormat;
    _Matrix = kQTMatrix_ITU_R_709_2;
}

// The fields are copied even when they are invalid. A 0-wide format is taken over, and the answer
// is false.
bool Q_2vuy_format::SetFormat(const Q_2vuy_format &format) {
    _Width = format._Width;
    _Height = format._Height;
    _RowBytes = format._RowBytes;
    _PixelFormat = format._PixelFormat;
    _Matrix = format._Matrix;
    return IsValid();
}

bool Q_2vuy_format::ConstructFromImageDescription(ImageDescriptionHandle hImageDescription) {
    Clear();
    // A null handle or a null master pointer is refused before anything is dereferenced.
    if (hImageDescription == nullptr || *hImageDescription == nullptr) return false;
    // The fields read below must lie inside the handle's block.
    if (GetHandleSize(reinterpret_cast<Handle>(hImageDescription)) < Size(sizeof(ImageDescription))) return false;
    const ImageDescription &description = **hImageDescription;
    if (!Is422(description.cType)) return false;
    if (description.width < 1 || description.height < 1) return false;

    // This is computed in long so that doubling the SInt16 width cannot overflow; width 1920 gives
    // 3840.
    long rowBytes = long(description.width) * 2;
    SInt32 extensionRowBytes = 0;
    const OSStatus rowBytesStatus =
        ICMImageDescriptionGetProperty(hImageDescription, kQTPropertyClass_ImageDescription,
                                       kICMImageDescriptionPropertyID_RowBytes, sizeof extensionRowBytes,
                                       &extensionRowBytes, nullptr);
    // A 'rowb' extension can only widen the rows. For width 720 it must be at least 1440, so 1536
    // is taken and 1200 refuses the description.
    if (rowBytesStatus == noErr) {
        if (extensionRowBytes < rowBytes) return false;
        rowBytes = extensionRowBytes;
    } else if (rowBytesStatus != codecExtensionNotFoundErr) {
        return false;  // idSize or the extensions are not well formed
    }
    // The record is zeroed so that a failed read cannot match. Only an 'nclc' colour naming BT.601
    // changes _Matrix; anything else keeps the BT.709 that Clear set.
    NCLCColorInfoImageDescriptionExtension colour{};
    if (ICMImageDescriptionGetProperty(hImageDescription, kQTPropertyClass_ImageDescription,
                                       kICMImageDescriptionPropertyID_NCLCColorInfo, sizeof colour, &colour,
                                       nullptr) == noErr &&
        colour.colorParamType == kVideoColorInfoImageDescriptionExtensionType &&
        colour.matrix == kQTMatrix_ITU_R_601_4)
        _Matrix = kQTMatrix_ITU_R_601_4;
    _PixelFormat = description.cType;
    _Width = description.width;
    _Height = description.height;
    _RowBytes = UInt32(rowBytes);
    return true;
}

bool Q_2vuy_format::GetImageDescription(QImageDescription &out) const {
    OSErr err = noErr;
    // NewHandleClear leaves zero in every field that is not set below.
    ImageDescriptionHandle _desc =
        reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(Size(sizeof(ImageDescription))));
    // When the handle is non-null but MemError reports an error, the handle is disposed so that it
    // is not leaked.
    if (VERIFY_OSERR(err = MemError()) != noErr || _desc == nullptr) {
        if (_desc != nullptr) DisposeHandle(reinterpret_cast<Handle>(_desc));
        return false;
    }

    ImageDescription &description = **_desc;
    description.idSize = SInt32(sizeof(ImageDescription));
    description.cType = _PixelFormat;
    description.resvd1 = 0;
    description.resvd2 = 0;
    description.dataRefIndex = 0;
    description.version = 2;
    description.revisionLevel = 0;
    description.vendor = SInt32(MakeFourCharCode("appl"));
    description.temporalQuality = 0;
    description.spatialQuality = codecLosslessQuality;
    description.width = _Width;
    description.height = _Height;
    // Both resolutions are 72.0 in 16.16 fixed point.
    description.hRes = 0x00480000;
    description.vRes = 0x00480000;
    // The size counts width x 2 bytes a row, not the row bytes; 720 x 486 gives 699840.
    description.dataSize = SInt32(long(_Width) * long(_Height) * 2);
    description.frameCount = 1;
    description.name[0] = 0;
    description.depth = 24;
    description.clutID = -1;

    FieldInfoImageDescriptionExtension2 fieldInfo = {1, 0};
    // err is overwritten by each call, so a failed extension only shows in the report.
    VERIFY_OSERR(err = ICMImageDescriptionSetProperty(_desc, kQTPropertyClass_ImageDescription, kICMImageDescriptionPropertyID_FieldInfo, sizeof(FieldInfoImageDescriptionExtension2), &fieldInfo));

    CleanApertureImageDescriptionExtension cleanAperture = {UInt32(_Width), 1, UInt32(_Height), 1, 0, 1, 0, 1};
    VERIFY_OSERR(err = ICMImageDescriptionSetProperty(_desc, kQTPropertyClass_ImageDescription, kICMImageDescriptionPropertyID_CleanAperture, sizeof(CleanApertureImageDescriptionExtension), &cleanAperture));

    PixelAspectRatioImageDescriptionExtension pixelAspectRatio = {1, 1};
    VERIFY_OSERR(err = ICMImageDescriptionSetProperty(_desc, kQTPropertyClass_ImageDescription, kICMImageDescriptionPropertyID_PixelAspectRatio, sizeof(PixelAspectRatioImageDescriptionExtension), &pixelAspectRatio));

    // The transfer function is always BT.709; only the primaries and the matrix follow the frame's
    // matrix.
    const bool bt601 = _Matrix == kQTMatrix_ITU_R_601_4;
    NCLCColorInfoImageDescriptionExtension colour = {kVideoColorInfoImageDescriptionExtensionType, bt601 ? kQTPrimaries_SMPTE_C : kQTPrimaries_ITU_R709_2, kQTTransferFunction_ITU_R709_2, bt601 ? kQTMatrix_ITU_R_601_4 : kQTMatrix_ITU_R_709_2};
    VERIFY_OSERR(err = ICMImageDescriptionSetProperty(_desc, kQTPropertyClass_ImageDescription, kICMImageDescriptionPropertyID_NCLCColorInfo, sizeof(NCLCColorInfoImageDescriptionExtension), &colour));

    // Rows wider than their pixels must be labelled, or readers of the description would
    // take them as width x 2 bytes.
    if (_RowBytes != UInt32(long(_Width) * 2)) {
        SInt32 rowBytes = SInt32(_RowBytes);
        VERIFY_OSERR(err = ICMImageDescriptionSetProperty(_desc, kQTPropertyClass_ImageDescription, kICMImageDescriptionPropertyID_RowBytes, sizeof(SInt32), &rowBytes));
    }

    // The answer is whatever Construct returns for taking over the handle.
    return out.Construct(_desc, true);
}
