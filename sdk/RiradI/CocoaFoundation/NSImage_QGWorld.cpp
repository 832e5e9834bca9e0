/*
 * Moves pixels between bitmap image representations and QGWorld offscreen worlds. SourceLayoutOf
 * reads a bitmap's 8-bit layout, and CopyRow rewrites one row of it as A, R, G, B with straight
 * alpha. copyToWorldWithSameDimensions runs these row by row. constructNewWorldWithImageContents
 * first reshapes the world to fit, and copyToWorldWithAnyDimensions goes through a temporary world
 * and AspectFitRect to resample into a centred rectangle. QGWorldBitmapAlias and
 * bitmapWithGWorldData instead point one side at the other's pixels, and the NSImage overloads use
 * OnFirstBitmap to run the same operations on an image's first bitmap representation.
 */
#include "NSImage_QGWorld.h"

#include "NSImage_RiradI.h"

#include <CoreX/CoreMachDebugLog.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *kFile = "/Code/sdk/RiradI/CocoaFoundation/NSImage_QGWorld";
// World dimensions are stored as SInt16, so no side may be larger than this.
constexpr long kMaxWorldSide = 32767;

inline void Report(const char *function, int line, const char *text) {
    _CoreMachDebugVerifyBody(function, kFile, line, text);
}

// Only a constructed world whose pixel map is k32ARGBPixelFormat can take the four-byte writes of
// CopyRow.
bool IsARGBWorld(const QGWorld &world) {
    return world.IsConstructed() && QPixMap_GetPixelFormat(world.GetPixMap()) == k32ARGBPixelFormat;
}

// Straight colour from premultiplied: c x 255 / a, rounded; 0 where a is 0.
inline uint8_t Unpremultiplied(unsigned c, unsigned a) {
    if (a == 0) return 0;
    // Adding a / 2 rounds to nearest: c = 100, a = 128 gives (25500 + 64) / 128 = 199. The clamp
    // handles colour larger than alpha: c = 200, a = 100 would give 510, which becomes 255.
    return uint8_t(std::min(255u, (c * 255u + a / 2u) / a));
}

// The 8-bit layouts the copy reads, and where their samples are in a pixel.
struct SourceLayout {
    enum Kind { kGrey, kRGB, kRGBA } kind;
    long step;         // bytes from one pixel to the next
    int red;           // offset of red (green and blue follow)
    int alpha;         // offset of alpha (kRGBA)
    bool premultiplied;
};

bool SourceLayoutOf(const NSBitmapImageRep &bitmap, SourceLayout &layout) {
    // Only integer 8-bit samples are handled; anything else returns false without a report, and no
    // bytes are copied.
    if (bitmap.bitsPerSample() != 8 || (bitmap.bitmapFormat() & NSFloatingPointSamplesBitmapFormat)) return false;
    const bool first = (bitmap.bitmapFormat() & NSAlphaFirstBitmapFormat) != 0;
    // The step comes from bits per pixel, not from the sample count, so 3-sample RGB padded to 32
    // bits steps 4 bytes and skips the padding byte.
    layout.step = bitmap.bitsPerPixel() / 8;
    // A bitmap counts as premultiplied unless it is flagged non-premultiplied.
    layout.premultiplied = (bitmap.bitmapFormat() & NSAlphaNonpremultipliedBitmapFormat) == 0;
    layout.alpha = 0;
    layout.red = 0;
    if (bitmap.samplesPerPixel() == 1 && !bitmap.hasAlpha()) {
        layout.kind = SourceLayout::kGrey;
    } else if (bitmap.samplesPerPixel() == 3 && !bitmap.hasAlpha()) {
        layout.kind = SourceLayout::kRGB;
        // With alpha-first flags and a 4-byte step, the unused byte comes first and red sits at
        // offset 1; in a packed 24-bit pixel, red is always at 0.
        layout.red = first && layout.step >= 4 ? 1 : 0;  // a skipped byte first (X, R, G, B)
    } else if (bitmap.samplesPerPixel() == 4 && bitmap.hasAlpha()) {
        layout.kind = SourceLayout::kRGBA;
        layout.red = first ? 1 : 0;
        // Alpha first puts A at 0 and R, G, B at 1 to 3; alpha last puts R, G, B at 0 to 2 and A
        // at 3.
        layout.alpha = first ? 0 : 3;
    } else {
        // Grey with alpha and other sample counts have no layout here.
        return false;
    }
    return true;
}

// One row of pixels into A, R, G, B with straight alpha.
void CopyRow(const SourceLayout &layout, const uint8_t *in, uint8_t *out, long width) {
    switch (layout.kind) {
    case SourceLayout::kGrey:
        for (long x = 0; x < width; ++x, in += layout.step, out += 4) {
            out[0] = 255;
            out[1] = out[2] = out[3] = in[0];
        }
        return;
    case SourceLayout::kRGB:
        for (long x = 0; x < width; ++x, in += layout.step, out += 4) {
            out[0] = 255;
            out[1] = in[layout.red];
            out[2] = in[layout.red + 1];
            out[3] = in[layout.red + 2];
        }
        return;
    case SourceLayout::kRGBA:
        // Straight alpha stored first in packed 4-byte pixels is already byte for byte the world's
        // A, R, G, B, so each row is copied whole.
        if (!layout.premultiplied && layout.alpha == 0 && layout.step == 4) {
            std::memcpy(out, in, size_t(width) * 4);  // already A, R, G, B
            return;
        }
        for (long x = 0; x < width; ++x, in += layout.step, out += 4) {
            const uint8_t a = in[layout.alpha];
            const uint8_t *rgb = in + layout.red;
            out[0] = a;
            // At alpha 255, premultiplied and straight colour are the same, so the division is
            // skipped.
            if (layout.premultiplied && a != 255) {
                out[1] = Unpremultiplied(rgb[0], a);
                out[2] = Unpremultiplied(rgb[1], a);
                out[3] = Unpremultiplied(rgb[2], a);
            } else {
                out[1] = rgb[0];
                out[2] = rgb[1];
                out[3] = rgb[2];
            }
        }
        return;
    }
}

}  // namespace

OSType PixelFormatFromBitmapImageRep(const NSBitmapImageRep *inBitmapImageRep) {
    static constexpr const char *kFunction = "PixelFormatFromBitmapImageRep";
    if (inBitmapImageRep == nullptr) {
        Report(kFunction, 37, " code : inBitmapImageRep");
        return 0;
    }
    const long bitsPerPixel = inBitmapImageRep->bitsPerPixel();
    const long samplesPerPixel = inBitmapImageRep->samplesPerPixel();
    // The choice rests only on bits per pixel and samples per pixel; sample size and
    // premultiplication are not checked.
    if (bitsPerPixel == 8 && samplesPerPixel == 1) return k8IndexedGrayPixelFormat;
    if (bitsPerPixel == 24 && samplesPerPixel == 3) return k24RGBPixelFormat;
    if (bitsPerPixel == 32 && samplesPerPixel == 4) {
        // An alpha-last 32-bit bitmap is still described as ARGB; only the report marks the
        // mismatch.
        if ((inBitmapImageRep->bitmapFormat() & NSAlphaFirstBitmapFormat) == 0)
            Report(kFunction, 48, " code : bitmapFormat==NSAlphaFirstBitmapFormat");
        return k32ARGBPixelFormat;
    }
    return 0;
}

// ---- QGWorldBitmapAlias

QGWorldBitmapAlias::~QGWorldBitmapAlias() { Release(); }

void QGWorldBitmapAlias::Release() {
    // The world is disposed before the bitmap is released, because the world points into the
    // bitmap's pixels.
    Dispose();
    mBitmapImageRep.reset();
}

bool QGWorldBitmapAlias::Construct(std::shared_ptr<NSBitmapImageRep> inBitmapImageRep) {
    static constexpr const char *kFunction = "Construct";
    // Whatever the alias held before is dropped first, and each failure path below calls Release
    // again, so a false result leaves nothing held.
    Release();
    if (!inBitmapImageRep) {
        Report(kFunction, 67, " code : inBitmapImageRep");
        return false;
    }
    mBitmapImageRep = std::move(inBitmapImageRep);  // kept while the world uses its pixels
    void *pixelBaseAddress = mBitmapImageRep->bitmapData();
    const OSType pixelFormat = PixelFormatFromBitmapImageRep(mBitmapImageRep.get());
    if (pixelBaseAddress == nullptr || pixelFormat == 0) {
        Report(kFunction, 73, pixelBaseAddress == nullptr ? " code : pixelBaseAddress" : " code : pixelFormat");
        Release();
        return false;
    }
    const long pixelsWide = mBitmapImageRep->pixelsWide(), pixelsHigh = mBitmapImageRep->pixelsHigh();
    // The limit is checked before the sides are narrowed to SInt16 for the dimensions, which take
    // height first and width second.
    if (pixelsWide > kMaxWorldSide || pixelsHigh > kMaxWorldSide) {
        Report(kFunction, 75, " code : pixelsWide<=32767 && pixelsHigh<=32767");
        Release();
        return false;
    }
    const CoreQ::Dimensions surfaceSize{SInt16(pixelsHigh), SInt16(pixelsWide)};
    const long rowBytes = mBitmapImageRep->bytesPerRow();
    const bool fOk = QGWorld::ConstructAlias(pixelBaseAddress, rowBytes, surfaceSize, pixelFormat);
    if (!fOk) {
        Report(kFunction, 78,
               " code : fOk = superclass_t::ConstructAlias(pixelBaseAddress, rowBytes, surfaceSize, pixelFormat )");
        Release();
    }
    return fOk;
}

namespace QGWorlds {

// ---- NSBitmapImageRep(QGWorlds)

std::shared_ptr<NSBitmapImageRep> bitmapWithGWorldData(const QGWorldPixelRecord *bitmapData) {
    static constexpr const char *kFunction = "+[NSBitmapImageRep(QGWorlds) bitmapWithGWorldData:]";
    if (bitmapData == nullptr) {
        Report(kFunction, 101, " code : bitmapData");
        return nullptr;
    }
    if (bitmapData->pixelFormat != k32ARGBPixelFormat) {
        Report(kFunction, 101, " code : bitmapData->pixelFormat==k32ARGBPixelFormat");
        return nullptr;
    }
    // A record without pixels or rows, or whose rows are shorter than its width, describes no
    // picture (and a null base address would have the bitmap allocate pixels of its own).
    if (bitmapData->baseAddr == nullptr || bitmapData->rowBytes <= 0) {
        Report(kFunction, 103, " code : bitmapImageRep");
        return nullptr;
    }
    // The arguments describe one interleaved plane: 8 bits a sample, 4 samples with alpha, not
    // planar, 32 bits a pixel, alpha first and not premultiplied, which matches the ARGB world.
    auto bitmapImageRep = NSBitmapImageRep::initWithBitmapDataPlanes(
        static_cast<unsigned char *>(bitmapData->baseAddr), bitmapData->width, bitmapData->height, 8, 4, true, false,
        NSCalibratedRGBColorSpace, NSAlphaFirstBitmapFormat | NSAlphaNonpremultipliedBitmapFormat,
        bitmapData->rowBytes, 32);
    if (!bitmapImageRep) {
        Report(kFunction, 103, " code : bitmapImageRep");
        return nullptr;
    }
    return bitmapImageRep;
}

unsigned char *getStartOfScanLine(const NSBitmapImageRep &bitmap, long row) {
    // Rows are bytesPerRow apart and not checked against the height: row 2 of a bitmap with 400
    // bytes per row starts 800 bytes in.
    return bitmap.bitmapData() + row * bitmap.bytesPerRow();
}

bool sameDimensions(const NSBitmapImageRep &bitmap, const QGWorld &theWorld) {
    if (!theWorld.IsConstructed()) return false;
    const CoreQ::QPoint size = theWorld.GetSize();
    const NSSize imageSize = RiradI::sizePixels(bitmap);
    // The world's v is compared with the height and h with the width, each truncated to long.
    return long(size.v) == long(imageSize.height) && long(size.h) == long(imageSize.width);
}

bool copyToWorldWithSameDimensions(const NSBitmapImageRep &bitmap, QGWorld &theWorld) {
    static constexpr const char *kFunction = "-[NSBitmapImageRep(QGWorlds) copyToWorldWithSameDimensions:]";
    const PixMapHandle hPixMap = theWorld.GetPixMap();
    if (hPixMap == nullptr) {
        Report(kFunction, 158, " code : hPixMap");
        return false;
    }
    // Four bytes are written a pixel, for every pixel of the bitmap.
    if (QPixMap_GetPixelFormat(hPixMap) != k32ARGBPixelFormat) {
        Report(kFunction, 160, " code : QPixMap_GetPixelFormat(hPixMap)==k32ARGBPixelFormat");
        return false;
    }
    // The copy writes bounds-sized rows from a bitmap of the same size; this check keeps reads and
    // writes inside both.
    if (!sameDimensions(bitmap, theWorld)) {
        Report(kFunction, 161, " code : sameDimensions(bitmap, theWorld)");
        return false;
    }
    SourceLayout layout;
    // Layouts with no mapping return false here without a report.
    if (!SourceLayoutOf(bitmap, layout)) return false;

    // The holder keeps the world's pixels locked.
    const Rect bounds = theWorld.GetBounds();
    // The sides are worked out in long so that subtracting SInt16 bounds cannot overflow.
    const long height = long(bounds.bottom) - bounds.top, width = long(bounds.right) - bounds.left;
    uint8_t *worldBase = reinterpret_cast<uint8_t *>(GetPixBaseAddr(hPixMap));
    const long worldRowBytes = GetPixRowBytes(hPixMap);
    for (long row = 0; row < height; ++row)
        CopyRow(layout, getStartOfScanLine(bitmap, row), worldBase + row * worldRowBytes, width);
    return true;
}

bool constructNewWorldWithImageContents(const NSBitmapImageRep &bitmap, QGWorld &theWorld) {
    static constexpr const char *kFunction = "-[NSBitmapImageRep(QGWorlds) constructNewWorldWithImageContents:]";
    // A world of the right size and format is reused as it is; any other world is disposed and
    // built again at the bitmap's pixel size.
    if (!sameDimensions(bitmap, theWorld) || !IsARGBWorld(theWorld)) {
        theWorld.Dispose();
        const NSSize imageSize = RiradI::sizePixels(bitmap);
        const bool fits = imageSize.width <= kMaxWorldSide && imageSize.height <= kMaxWorldSide;
        // A failed or oversized build is only reported here; the world then stays unconstructed
        // and the check below returns false.
        if (!fits || !theWorld.Construct(CoreQ::QPoint(long(imageSize.width), long(imageSize.height))))
            Report(kFunction, 275, " code : theWorld.Construct(QPoint(imageSize.width,imageSize.height))");
    }
    if (!theWorld.IsConstructed()) {
        Report(kFunction, 278, " code : theWorld.IsConstructed()");
        return false;
    }
    if (!copyToWorldWithSameDimensions(bitmap, theWorld)) {
        Report(kFunction, 280, " code : copyToWorldWithSameDimensions(bitmap, theWorld)");
        return false;
    }
    return true;
}

AspectFit AspectFitRect(long sourceWidth, long sourceHeight, const Rect &destination, Rect &target) {
    target = destination;
    const long destinationWidth = long(destination.right) - destination.left;
    const long destinationHeight = long(destination.bottom) - destination.top;
    // Empty or inverted sizes would divide by zero, so the whole destination is returned
    // unchanged.
    if (sourceWidth < 1 || sourceHeight < 1 || destinationWidth < 1 || destinationHeight < 1) return AspectFit::kWhole;
    const float sourceRatio = float(sourceWidth) / float(sourceHeight);
    const float destinationRatio = float(destinationWidth) / float(destinationHeight);
    // Ratios that match to two decimals count as equal: 1.333 and 1.336 both give 133, so the
    // whole destination is used.
    if (long(sourceRatio * 100.0f) == long(destinationRatio * 100.0f)) return AspectFit::kWhole;
    if (destinationRatio > sourceRatio) {
        // Example: source 100 x 200 (ratio 0.5) into 300 x 300 at the origin gives width 150,
        // margin 75, left 75, right 225.
        const long width = long(float(destinationHeight) * sourceRatio);
        const long margin = (long(destination.right) - width - destination.left) / 2;
        target.left = SInt16(destination.left + margin);
        target.right = SInt16(destination.right - margin);
        return AspectFit::kWider;
    }
    // Example: source 400 x 200 (ratio 2) into 300 x 300 at the origin gives height 150, margin
    // 75, top 75, bottom 225.
    const long height = long(float(destinationWidth) / sourceRatio);
    const long margin = (long(destination.bottom) - height - destination.top) / 2;
    target.top = SInt16(destination.top + margin);
    target.bottom = SInt16(destination.bottom - margin);
    return AspectFit::kTaller;
}

bool copyToWorldWithAnyDimensions(const NSBitmapImageRep &bitmap, QGWorld &theWorld) {
    static constexpr const char *kFunction = "-[NSBitmapImageRep(QGWorlds) copyToWorldWithAnyDimensions:]";
    if (!theWorld.IsConstructed()) {
        Report(kFunction, 288, " code : theWorld.IsConstructed()");
        return false;
    }
    if (!IsARGBWorld(theWorld)) {
        Report(kFunction, 289, " code : theWorld.GetPixelFormat()==k32ARGBPixelFormat");
        return false;
    }
    // Same-size bitmaps skip the temporary world and the resampling.
    if (sameDimensions(bitmap, theWorld)) {
        const bool copied = copyToWorldWithSameDimensions(bitmap, theWorld);
        if (!copied) Report(kFunction, 293, " code : copyToWorldWithSameDimensions(bitmap, theWorld)");
        return copied;
    }
    QGWorld imageWorld;
    // The temporary world brings any supported bitmap layout to ARGB at the bitmap's own size
    // before resampling.
    if (!constructNewWorldWithImageContents(bitmap, imageWorld)) {
        Report(kFunction, 299, " code : constructNewWorldWithImageContents(bitmap, imageWorld)");
        return false;
    }
    const CoreQ::QPoint imageSize = imageWorld.GetSize();
    Rect rect;
    // The image world's h is its width and v is its height.
    const AspectFit fit = AspectFitRect(imageSize.h, imageSize.v, theWorld.GetBounds(), rect);
    if (fit == AspectFit::kWhole) {
        QPixMap_Resize_ARGB32_Bilinear(theWorld.GetPixMap(), imageWorld.GetPixMap());
        return true;
    }
    // The margins keep what the world held.
    QGWorld constrainedSubImage;
    // An alias over the target rectangle makes the resize fill only that rectangle. If the alias
    // cannot be built, the image is stretched over the whole world instead.
    if (constrainedSubImage.ConstructAliasOverRect(theWorld, rect)) {
        QPixMap_Resize_ARGB32_Bilinear(constrainedSubImage.GetPixMap(), imageWorld.GetPixMap());
    } else {
        Report(kFunction, fit == AspectFit::kWider ? 320 : 339,
               " code : constrainedSubImage.ConstructAliasOverRect(theWorld, rect)");
        QPixMap_Resize_ARGB32_Bilinear(theWorld.GetPixMap(), imageWorld.GetPixMap());
    }
    return true;
}

bool constructNewWorldForImageContents(const std::shared_ptr<NSBitmapImageRep> &bitmap,
                                       QGWorldBitmapAlias &theWorldAlias) {
    return theWorldAlias.Construct(bitmap);
}

// ---- NSImage(QGWorlds)

std::shared_ptr<NSImage> imageWithGWorldData(const QGWorldPixelRecord *bitmapData) {
    static constexpr const char *kFunction = "+[NSImage(QGWorlds) imageWithGWorldData:]";
    // Reports made inside bitmapWithGWorldData come first; this adds a second report for the
    // image.
    auto bitmapRep = bitmapWithGWorldData(bitmapData);
    if (!bitmapRep) {
        Report(kFunction, 365, " code : bitmapRep");
        return nullptr;
    }
    auto image = std::make_shared<NSImage>();
    image->addRepresentation(std::move(bitmapRep));
    return image;
}

namespace {

template <typename Operation>
bool OnFirstBitmap(const NSImage &image, const char *function, int line, const char *failure, Operation operation) {
    // The representation is held in a shared pointer while the operation runs.
    const std::shared_ptr<NSBitmapImageRep> bitmapRep = RiradI::firstBitmapImageRep(image);
    if (!bitmapRep) {
        Report(function, line, " code : bitmapRep");
        return false;
    }
    const bool done = operation(*bitmapRep);
    // Only the operation's own failure gets the caller's failure text; a missing bitmap gets the
    // fixed text above.
    if (!done) Report(function, line + 2, failure);
    return done;
}

}  // namespace

// This overload and the two below differ only in the operation and the report texts they pass to
// OnFirstBitmap.
bool constructNewWorldWithImageContents(const NSImage &image, QGWorld &theWorld) {
    return OnFirstBitmap(image, "-[NSImage(QGWorlds) constructNewWorldWithImageContents:]", 382,
                         " code : constructNewWorldWithImageContents(*bitmapRep, theWorld)",
                         [&](const NSBitmapImageRep &bitmap) { return constructNewWorldWithImageContents(bitmap, theWorld); });
}

bool copyToWorldWithSameDimensions(const NSImage &image, QGWorld &theWorld) {
    return OnFirstBitmap(image, "-[NSImage(QGWorlds) copyToWorldWithSameDimensions:]", 396,
                         " code : copyToWorldWithSameDimensions(*bitmapRep, theWorld)",
                         [&](const NSBitmapImageRep &bitmap) { return copyToWorldWithSameDimensions(bitmap, theWorld); });
}

bool copyToWorldWithAnyDimensions(const NSImage &image, QGWorld &theWorld) {
    return OnFirstBitmap(image, "-[NSImage(QGWorlds) copyToWorldWithAnyDimensions:]", 410,
                         " code : copyToWorldWithAnyDimensions(*bitmapRep, theWorld)",
                         [&](const NSBitmapImageRep &bitmap) { return copyToWorldWithAnyDimensions(bitmap, theWorld); });
}

}  // namespace QGWorlds
