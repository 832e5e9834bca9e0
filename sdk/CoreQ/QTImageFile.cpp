/*
 * Loads a still image file and draws it, scaled, into an offscreen world through QuickTime
 * graphics importers. LoadImageFileRef first opens a temporary importer on the file to read its
 * width, height, pixel layout and the importer's subtype, closes that importer again, and then
 * reads the whole data fork into a locked handle. DrawIntoGWorldScaledToBounds opens an importer
 * of the recorded subtype over the in-memory data, sets a scale and translation matrix and draws;
 * a successful draw unloads the data. mImportRef and mImageData are the state these steps share,
 * and CloseImporter and UnloadImage release them.
 */
#include <CoreQ/QTImageFile.h>

#include <cstdint>

#include <CoreX/CoreMachDebugLog.h>
#include <QuickTime/MacMemory.h>
#include <QuickTime/Movies.h>

#include <CoreQ/QImageDescription.h>

namespace {

// The subtype that marks an object with no image loaded; Empty restores it.
constexpr OSType kNoImageType = MakeFourCharCode("none");

bool bool_FSRef_ConstructFromPath(FSRef &outRef, const char *inPath) {
    return inPath != nullptr && FSPathMakeRef(reinterpret_cast<const UInt8 *>(inPath), &outRef, nullptr) == noErr;
}

// Components per pixel and bits per component of a colour space or codec type.
void PixelLayoutOf(OSType colorSpace, UInt32 &components, UInt32 &bits) {
    // Types not listed here count as three 8-bit components, so 'b48r' gives 3 x 16 while any
    // unlisted type gives 3 x 8.
    switch (colorSpace) {
    case k32ARGBPixelFormat: components = 4, bits = 8; break;
    case MakeFourCharCode("b32a"): components = 2, bits = 16; break;   // grey and alpha
    case MakeFourCharCode("b48r"): components = 3, bits = 16; break;   // red, green, blue
    case MakeFourCharCode("b64a"): components = 4, bits = 16; break;
    default: components = 3, bits = 8; break;
    }
}

}  // namespace

void QTImageFile::Empty() {
    mImageType = kNoImageType;
    mBitsPerComponent = 0;
    mComponentsPerPixel = 0;
    mWidth = 0;
    mHeight = 0;
    mImportRef = nullptr;
    mImageData = nullptr;
    mImageDataSize = 0;
}

bool QTImageFile::LoadImageUnixPath(const char *inImageUnixPath) {
    FSRef imageFileRef;
    if (!VERIFY(bool_FSRef_ConstructFromPath(imageFileRef, inImageUnixPath))) return false;
    return LoadImageFileRef(imageFileRef);
}

bool QTImageFile::LoadImageFileRef(const FSRef &inFileRef) {
    // The release must come before Empty: Empty only nulls the handles, so calling it first would
    // drop the importer and the data without freeing them.
    UnloadImage();
    Empty();
    mLastError = noErr;
    if (!VERIFY(LoadImageDescription(inFileRef)) || !VERIFY(LoadImageData(inFileRef))) {
        // LoadImageData never sets mLastError, so a failure there, or any other failing step that
        // left noErr, is reported as ioErr.
        if (mLastError == noErr) mLastError = ioErr;
        UnloadImage();
        Empty();
        return false;
    }
    return true;
}

bool QTImageFile::LoadImageDescription(const FSRef &inFileRef) {
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    if (VERIFY_OSERR(QTNewDataReferenceFromFSRef(&inFileRef, 0, &dataRef, &dataRefType)) != noErr) return false;
    CloseImporter();

    OSErr err = VERIFY_OSERR(GetGraphicsImporterForDataRef(dataRef, dataRefType, &mImportRef));
    bool fOk = err == noErr;
    if (fOk) {
        ImageDescriptionHandle hDescription = nullptr;
        err = VERIFY_OSERR(GraphicsImportGetImageDescription(mImportRef, &hDescription));
        fOk = err == noErr;
        if (fOk) {
            QImageDescription description;
            fOk = VERIFY(description.Construct(hDescription, true));
            if (!fOk) err = codecBadDataErr;
            if (fOk) {
                mWidth = description.GetWidth();
                mHeight = description.GetHeight();
                OSType colorSpace = 0;
                if (!description.GetExtension_cspc(colorSpace)) colorSpace = description.GetCodecType();
                PixelLayoutOf(colorSpace, mComponentsPerPixel, mBitsPerComponent);
            }
        }
    }
    if (fOk) {
        ComponentDescription cd{};
        // The importer instance is cast to Component so that GetComponentInfo yields its subtype;
        // OpenImporterForData later uses that subtype to open the same kind of importer over
        // memory.
        fOk = VERIFY_OSERR(GetComponentInfo(reinterpret_cast<Component>(mImportRef), &cd, nullptr, nullptr,
                                            nullptr)) == noErr;
        if (fOk) mImageType = cd.componentSubType;
    }
    // A failing step that left err at noErr, which is the case when GetComponentInfo fails, is
    // recorded as paramErr.
    if (!fOk) mLastError = err != noErr ? err : OSErr(paramErr);
    // The importer is closed even on success: only the metadata is kept, and drawing opens a new
    // importer.
    CloseImporter();
    DisposeHandle(dataRef);
    return fOk;
}

bool QTImageFile::LoadImageData(const FSRef &inFileRef) {
    if (mImageData != nullptr) {
        HUnlock(mImageData);
        DisposeHandle(mImageData);
        mImageData = nullptr;
        mImageDataSize = 0;
    }
    FSSpec fileSpec;
    if (VERIFY_OSERR(FSGetCatalogInfo(&inFileRef, kFSCatInfoNone, nullptr, nullptr, &fileSpec, nullptr)) != noErr)
        return false;
    FSIORefNum fileRefNum = 0;
    if (VERIFY_OSERR(FSpOpenDF(&fileSpec, fsRdPerm, &fileRefNum)) != noErr) return false;

    long eof = 0;
    // eof must be positive and fit in 32 bits, because it is cast to Size for NewHandle and to
    // UInt32 for mImageDataSize.
    bool fOk = VERIFY_OSERR(GetEOF(fileRefNum, &eof)) == noErr && VERIFY(eof > 0 && eof <= INT32_MAX);
    Handle data = nullptr;
    if (fOk) {
        data = NewHandle(Size(eof));
        fOk = VERIFY(data != nullptr);
    }
    if (fOk) {
        // Locking keeps the block from moving while FSRead writes through *data.
        HLockHi(data);
        // The whole fork, or nothing: a read that fails or comes up short (the file shrank
        // since it was sized: eofErr) leaves no data.
        long count = eof;
        fOk = VERIFY_OSERR(FSRead(fileRefNum, &count, *data)) == noErr && VERIFY(count == eof);
        if (!fOk) {
            HUnlock(data);
            DisposeHandle(data);
            data = nullptr;
        }
    }
    // The file is closed on every path that got past the open.
    FSClose(fileRefNum);
    if (!fOk) return false;
    mImageData = data;
    mImageDataSize = UInt32(eof);
    return true;
}

bool QTImageFile::OpenImporterForData(Handle inImageData) {
    CloseImporter();
    // The subtype recorded by LoadImageDescription selects the importer, instead of leaving it to
    // be found from the data.
    mImportRef = OpenDefaultComponent(GraphicsImporterComponentType, mImageType);
    if (!VERIFY(mImportRef != nullptr)) return false;
    if (VERIFY_OSERR(GraphicsImportSetDataHandle(mImportRef, inImageData)) != noErr) {
        CloseImporter();
        return false;
    }
    return true;
}

bool QTImageFile::SetImportGWorldWithScaleFlipVertical(GWorldPtr inGWorld, float inWidth, float inHeight,
                                                       bool inScale, bool inFlipVertical) {
    if (!VERIFY(mImportRef != nullptr) || !VERIFY(!inFlipVertical)) return false;
    if (VERIFY_OSERR(GraphicsImportSetGWorld(mImportRef, inGWorld, nullptr)) != noErr) return false;
    if (!inScale) return true;
    if (!VERIFY(mWidth > 0 && mHeight > 0)) return false;
    MatrixRecord matrix;
    SetIdentityMatrix(&matrix);
    // The factors map the picture's size onto the requested one: a 640 x 480 picture drawn to 320
    // x 240 gets 0.5 on both axes, stored as Fixed.
    matrix.matrix[0][0] = X2Fix(double(inWidth) / mWidth);
    matrix.matrix[1][1] = X2Fix(double(inHeight) / mHeight);
    return VERIFY_OSERR(GraphicsImportSetMatrix(mImportRef, &matrix)) == noErr;
}

bool QTImageFile::DrawIntoGWorldScaledToBounds(GWorldPtr inGWorld, const Rect &inBounds) {
    if (!VERIFY(IsImageDataLoaded())) return false;
    if (!VERIFY(OpenImporterForData(mImageData))) return false;
    // Width and height are computed in int, so bounds such as left -20000 and right 20000 give
    // 40000 instead of wrapping in a short.
    bool fOk = VERIFY(SetImportGWorldWithScaleFlipVertical(inGWorld, float(int(inBounds.right) - inBounds.left),
                                                           float(int(inBounds.bottom) - inBounds.top), true, false));
    // The scale alone places the picture at the world's origin: move it to the rectangle's.
    if (fOk && (inBounds.left != 0 || inBounds.top != 0)) {
        MatrixRecord matrix;
        fOk = VERIFY_OSERR(GraphicsImportGetMatrix(mImportRef, &matrix)) == noErr;
        if (fOk) {
            TranslateMatrix(&matrix, Long2Fix(inBounds.left), Long2Fix(inBounds.top));
            fOk = VERIFY_OSERR(GraphicsImportSetMatrix(mImportRef, &matrix)) == noErr;
        }
    }
    if (fOk) {
        const OSErr err = VERIFY_OSERR(GraphicsImportDraw(mImportRef));
        fOk = err == noErr;
        if (!fOk) mLastError = err;
    }
    // A failed draw closes the importer but keeps the data, so the draw can be tried again without
    // a new load.
    if (!fOk) {
        CloseImporter();
        return false;
    }
    // A successful draw frees the importer and the data, so IsImageDataLoaded is false afterwards
    // and another draw needs another load.
    UnloadImage();
    return true;
}

void QTImageFile::UnloadImage() {
    CloseImporter();
    if (mImageData != nullptr) {
        HUnlock(mImageData);
        DisposeHandle(mImageData);
        mImageData = nullptr;
    }
    mImageDataSize = 0;
}

void QTImageFile::CloseImporter() {
    // It returns early when no importer is open, so repeated calls and calls from several cleanup
    // paths are harmless.
    if (mImportRef == nullptr) return;
    CloseComponent(mImportRef);
    mImportRef = nullptr;
}
