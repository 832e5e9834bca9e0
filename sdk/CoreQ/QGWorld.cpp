/*
 * Holds one QuickDraw offscreen world in mGWorld, either with pixels of its own (QTNewGWorld) or
 * over pixels another owner keeps (QTNewGWorldFromPtr). Every build path calls Dispose first, so a
 * holder never keeps an earlier world, and locks the new world's pixels; QGWorld_Dispose unlocks
 * them before disposing, so the lock lasts as long as the world. The alias forms all end in
 * ConstructAlias with a base address and row bytes, and the size queries read the pixel map's
 * bounds, throwing when there is no world.
 */
#include <CoreQ/QGWorld.h>

#include <CoreQ/QImageDescription.h>
#include <CoreX/CoreException.h>
#include <CoreX/CoreMachDebugLog.h>

void QGWorld_Dispose(GWorldPtr world) {
    if (world == nullptr) return;
    // Undoes the LockPixels taken when the world was built, before the world goes away.
    if (PixMapHandle pixmap = GetGWorldPixMap(world)) UnlockPixels(pixmap);
    DisposeGWorld(world);
}

QGWorld::QGWorld(CoreQ::Dimensions dimensions, OSType pixelFormat) : mGWorld(nullptr) {
    // A false Construct becomes an exception, so an object made by these two constructors always
    // holds a world.
    if (!Construct(dimensions, pixelFormat)) throw CoreException("Nil exception pointer");
}

QGWorld::QGWorld(CoreQ::QPoint widthHeight, OSType pixelFormat) : mGWorld(nullptr) {
    if (!Construct(widthHeight, pixelFormat)) throw CoreException("Nil exception pointer");
}

QGWorld::~QGWorld() { Dispose(); }

void QGWorld::Dispose() {
    QGWorld_Dispose(mGWorld);
    mGWorld = nullptr;
}

bool QGWorld::Construct(CoreQ::Dimensions dimensions, OSType pixelFormat) {
    // Disposing first means a failed build leaves the holder empty rather than holding the
    // previous world.
    Dispose();
    // Rect is top, left, bottom, right: dimensions {v 480, h 640} give (0, 0, 480, 640), 480 rows
    // of 640 pixels.
    const Rect rect = {0, 0, dimensions.v, dimensions.h};
    const OSErr err = QTNewGWorld(&mGWorld, pixelFormat, &rect, nullptr, nullptr, 0);
    // A non-zero status clears mGWorld whatever QTNewGWorld left in it, so no lock is taken and
    // the answer is false.
    if (VERIFY_OSERR(err) != noErr) mGWorld = nullptr;
    if (mGWorld != nullptr) LockPixels(GetGWorldPixMap(mGWorld));
    return mGWorld != nullptr;
}

bool QGWorld::Construct(CoreQ::QPoint widthHeight, OSType pixelFormat) {
    return Construct(widthHeight.Dimensions(), pixelFormat);
}

bool QGWorld::Construct(const QGWorld &likeThisWorld) {
    if (!VERIFY(likeThisWorld.IsConstructed())) return false;
    // Size and format are copied out before Construct disposes, so passing this holder itself
    // rebuilds it at the same size and format.
    const CoreQ::Dimensions dimensions = likeThisWorld.Dimensions();
    const OSType pixelFormat = likeThisWorld.GetPixelFormat();
    return Construct(dimensions, pixelFormat);
}

bool QGWorld::ConstructAlias(void *inBaseAddr, long inRowBytes, CoreQ::Dimensions dimensions, OSType pixelFormat) {
    Dispose();
    // Checked after Dispose, so a rejected call still leaves the holder empty.
    if (!VERIFY(inBaseAddr) || !VERIFY(inRowBytes)) return false;
    const Rect rect = {0, 0, dimensions.v, dimensions.h};
    const OSErr err = QTNewGWorldFromPtr(&mGWorld, pixelFormat, &rect, nullptr, nullptr, 0, inBaseAddr, inRowBytes);
    if (VERIFY_OSERR(err) != noErr) {
        mGWorld = nullptr;
        return false;
    }
    if (mGWorld != nullptr) LockPixels(GetGWorldPixMap(mGWorld));
    return mGWorld != nullptr;
}

bool QGWorld::ConstructAlias(const QGWorldPixelRecord &pixels) {
    // The record lists width first; Dimensions takes height first, so the two are swapped here.
    return ConstructAlias(pixels.baseAddr, pixels.rowBytes, CoreQ::Dimensions{pixels.height, pixels.width}, pixels.pixelFormat);
}

bool QGWorld::ConstructAlias(void *inBaseAddr, ImageDescriptionHandle hImageDescription) {
    Dispose();
    if (!VERIFY(hImageDescription)) return false;
    // The wrapper adopts without ownership, so the caller's handle is not disposed; the codec type
    // is used as the pixel format.
    const QImageDescription imageDescription(hImageDescription);
    long useRowBytes = 0;
    if (!VERIFY(imageDescription.GetExtension_rowb(useRowBytes))) return false;
    return ConstructAlias(inBaseAddr, useRowBytes, imageDescription.GetDimensions(), imageDescription.GetCodecType());
}

bool QGWorld::ConstructAlias(const QGWorld &inAliasThisWorld) {
    // Aliasing itself would dispose the pixels it is about to borrow.
    if (!VERIFY(&inAliasThisWorld != this)) return false;
    // Dispose comes after the self check and before the other world is read; the other world's
    // pixels stay with it.
    Dispose();
    if (!VERIFY(inAliasThisWorld.IsConstructed())) return false;
    const PixMapHandle pixmap = inAliasThisWorld.GetPixMap();
    void *pixelData = pixmap != nullptr ? GetPixBaseAddr(pixmap) : nullptr;
    if (!VERIFY(pixelData)) return false;
    return ConstructAlias(pixelData, GetPixRowBytes(pixmap), inAliasThisWorld.Dimensions(),
                          inAliasThisWorld.GetPixelFormat());
}

bool QGWorld::ConstructAliasOverRect(const QGWorld &inAliasThisWorld, const Rect &rect) {
    if (!VERIFY(&inAliasThisWorld != this)) return false;
    Dispose();
    if (!VERIFY(inAliasThisWorld.IsConstructed())) return false;
    const PixMapHandle pixmap = inAliasThisWorld.GetPixMap();
    if (!VERIFY(QPixMap_GetPixelFormat(pixmap) == k32ARGBPixelFormat)) return false;
    uint8_t *pixelData = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixmap));
    if (!VERIFY(pixelData)) return false;
    // The alias must not reach outside the other world's pixels.
    const Rect bounds = (*pixmap)->bounds;
    if (!VERIFY(rect.top >= bounds.top && rect.left >= bounds.left && rect.bottom <= bounds.bottom &&
                rect.right <= bounds.right && rect.top < rect.bottom && rect.left < rect.right))
        return false;
    const long rowBytes = GetPixRowBytes(pixmap);
    // Example: bounds (0, 0, 480, 640), rowBytes 2560, rect (10, 20, 110, 220) gives base + 10 x
    // 2560 + 20 x 4 = base + 25680, a 100 x 200 alias whose rows still stride 2560 bytes through
    // the parent.
    uint8_t *base = pixelData + long(rect.top - bounds.top) * rowBytes + long(rect.left - bounds.left) * 4;
    return ConstructAlias(base, rowBytes, CoreQ::Dimensions{SInt16(rect.bottom - rect.top), SInt16(rect.right - rect.left)},
                          k32ARGBPixelFormat);
}

OSType QGWorld::GetPixelFormat() const {
    if (!VERIFY(mGWorld)) return 0;
    return QPixMap_GetPixelFormat(GetGWorldPixMap(mGWorld));
}

bool QGWorld::FillTransparentBlack() {
    // Without a world GetPixelFormat answers 0, so this check also fails then.
    if (!VERIFY(k32ARGBPixelFormat == GetPixelFormat())) return false;
    return QPixMap_FillPixelARGB32(GetGWorldPixMap(mGWorld), 0);
}

Rect QGWorld::GetBounds() const {
    const PixMapHandle pixmap = GetPixMap();
    if (pixmap == nullptr || *pixmap == nullptr) throw CoreException("Nil exception pointer");
    return (*pixmap)->bounds;
}

CoreQ::Dimensions QGWorld::Dimensions() const {
    const Rect bounds = GetBounds();
    return CoreQ::Dimensions{SInt16(bounds.bottom - bounds.top), SInt16(bounds.right - bounds.left)};
}

CoreQ::QPoint QGWorld::GetSize() const {
    const Rect bounds = GetBounds();
    return CoreQ::QPoint(long(bounds.right) - bounds.left, long(bounds.bottom) - bounds.top);
}

bool QGWorld::IsSameSizeAndFormat(const Rect &rect, OSType pixelFormat) const {
    // Only extents are compared: (10, 10, 110, 210) matches a 100-row, 200-column world.
    if (mGWorld == nullptr || GetPixelFormat() != pixelFormat) return false;
    const Rect bounds = GetBounds();
    return long(bounds.right) - bounds.left == long(rect.right) - rect.left &&
           long(bounds.bottom) - bounds.top == long(rect.bottom) - rect.top;
}

bool QGWorld::GetImageDescription(QImageDescription &out, bool addRowBytes) const {
    const PixMapHandle hPixMap = GetPixMap();
    if (!VERIFY(hPixMap)) return false;
    if (!out.Construct(hPixMap)) return false;
    // Row bytes come from the world's own pixel map, so an alias's description carries the
    // parent's stride.
    if (addRowBytes && !out.AddExtension_rowb(GetPixRowBytes(hPixMap))) return false;
    return true;
}
