// Data providers, images and image masks, and the pixel layouts they are read in.
#include <CoreGraphics/CGInternal.h>

#include <algorithm>
#include <bit>
#include <cmath>

// Works out where each colour sits in the bytes of a bitmap layout, makes data providers and
// images over bytes that stay where they are, and turns an image's pixels into a cairo surface and
// pattern for drawing. LayoutFor builds the PixelLayout an image keeps, and ReadPixel and
// CreateImageSurface read pixels through it. Each read of provider bytes, whether into a surface
// or by CGDataProviderCopyData, runs PrepareProviderBytes first. Images retain their provider and
// colour space, and a part of an image keeps its parent's provider alive through its own
// provider's info. Cairo's ARGB32 is a native-endian 32-bit word, so the byte offsets in
// isCairoARGB hold only on little-endian machines.
static_assert(std::endian::native == std::endian::little, "cairo's ARGB32 is taken as B,G,R,A in memory");

namespace cgimpl {

// True only for premultiplied 4-byte RGB with alpha at byte 3, red at 2, green at 1 and blue at 0.
// For example, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little gives x=0,r=1,g=2,b=3
// before the reversal and alpha=3,r=2,g=1,b=0 after it.
bool PixelLayout::isCairoARGB() const {
    return kind == Kind::RGB && bytesPerPixel == 4 && premultiplied && alpha == 3 && red == 2 && green == 1 &&
           blue == 0;
}

// Fills layout and answers true only for 8-bit integer components. With forContext set, 24-bit
// pixels and alpha that is not premultiplied are refused as well. The layout is reset only after
// the first check, so a refusal there leaves the caller's layout as it was.
bool LayoutFor(size_t bitsPerComponent, size_t bitsPerPixel, CGBitmapInfo info, CGColorSpaceModel model,
               bool forContext, PixelLayout &layout) {
    if (bitsPerComponent != 8 || (info & kCGBitmapFloatComponents)) return false;
    const uint32_t alphaInfo = info & kCGBitmapAlphaInfoMask;
    const uint32_t order = info & kCGBitmapByteOrderMask;
    layout = PixelLayout{};
    // Grey needs the monochrome model and no alpha. Every other kind of pixel needs the RGB model.
    if (bitsPerPixel == 8) {
        if (model != kCGColorSpaceModelMonochrome || alphaInfo != kCGImageAlphaNone) return false;
        layout.kind = PixelLayout::Kind::Gray;
        layout.bytesPerPixel = 1;
        return true;
    }
    if (model != kCGColorSpaceModelRGB) return false;
    layout.kind = PixelLayout::Kind::RGB;
    // 24-bit pixels are R,G,B in that order and accept only the default or 32-bit big-endian
    // order.
    if (bitsPerPixel == 24) {
        if (forContext || alphaInfo != kCGImageAlphaNone) return false;
        if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big) return false;
        layout.bytesPerPixel = 3;
        layout.red = 0;
        layout.green = 1;
        layout.blue = 2;
        return true;
    }
    if (bitsPerPixel != 32) return false;
    bool little;
    // The 16-bit byte orders, and any other value, are refused for 32-bit pixels.
    if (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Big) {
        little = false;
    } else if (order == kCGBitmapByteOrder32Little) {
        little = true;
    } else {
        return false;
    }
    bool first, hasAlpha;
    switch (alphaInfo) {
    case kCGImageAlphaPremultipliedFirst: first = true, hasAlpha = true; break;
    case kCGImageAlphaPremultipliedLast: first = false, hasAlpha = true; break;
    case kCGImageAlphaFirst:
        if (forContext) return false;
        first = true, hasAlpha = true, layout.premultiplied = false;
        break;
    case kCGImageAlphaLast:
        if (forContext) return false;
        first = false, hasAlpha = true, layout.premultiplied = false;
        break;
    case kCGImageAlphaNoneSkipFirst: first = true, hasAlpha = false; break;
    case kCGImageAlphaNoneSkipLast: first = false, hasAlpha = false; break;
    default: return false;
    }
    // Big-endian order: X,R,G,B (first) or R,G,B,X (last); little-endian reverses the four.
    int8_t x = first ? 0 : 3, r = first ? 1 : 0, g = first ? 2 : 1, b = first ? 3 : 2;
    // For example, premultiplied last in little-endian order starts as x=3,r=0,g=1,b=2 and becomes
    // x=0,r=3,g=2,b=1, so the bytes are A,B,G,R in memory.
    if (little) x = 3 - x, r = 3 - r, g = 3 - g, b = 3 - b;
    layout.bytesPerPixel = 4;
    layout.red = r;
    layout.green = g;
    layout.blue = b;
    (hasAlpha ? layout.alpha : layout.skip) = x;
    return true;
}

// Answers one pixel as a premultiplied A,R,G,B word. Grey 0x80 becomes 0xFF808080, and a layout
// without alpha reads as 255. Colours that are not premultiplied are multiplied with rounding:
// r=200 with a=128 gives (25600+127)/255 = 100.
uint32_t ReadPixel(const PixelLayout &layout, const uint8_t *p) {
    if (layout.kind == PixelLayout::Kind::Gray) return 0xFF000000u | (uint32_t(p[0]) * 0x010101u);
    uint32_t a = layout.alpha >= 0 ? p[layout.alpha] : 255;
    uint32_t r = p[layout.red], g = p[layout.green], b = p[layout.blue];
    if (!layout.premultiplied && a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Runs the provider's prepare callback, when it has one, before syncing its byte range, so that
// bytes kept in a texture are in memory before the sync.
void PrepareProviderBytes(const CGDataProvider *provider) {
    // The bytes may wait elsewhere (a surface's texture), or be the memory of a bitmap context
    // whose shadow is ahead of them.
    if (provider->mPrepare) provider->mPrepare(provider->mInfo);
    BitmapStore::SyncMemory(provider->mData, provider->mSize);
}

// The surface is destroyed with cairo_surface_destroy when the last SurfacePtr holding it goes.
SurfacePtr MakeSurfacePtr(cairo_surface_t *surface) {
    return SurfacePtr(surface, [](cairo_surface_t *s) { cairo_surface_destroy(s); });
}

// Answers a new surface that the caller owns, or null. Images over 32767 pixels in either
// direction are refused. With coverage set, a mask or grey image becomes an A8 surface; otherwise
// an image that is not a mask becomes ARGB32, or RGB24 when its layout has no alpha.
cairo_surface_t *CreateImageSurface(CGImageRef image, bool coverage) {
    if (!image || image->mWidth > 32767 || image->mHeight > 32767) return nullptr;
    const int width = int(image->mWidth), height = int(image->mHeight);
    const PixelLayout &layout = image->mLayout;
    const uint8_t *data = image->mProvider->mData;
    PrepareProviderBytes(image->mProvider);
    cairo_surface_t *surface;
    if (coverage) {
        // An RGB image has no single byte to use as coverage.
        if (!image->mIsMask && layout.kind != PixelLayout::Kind::Gray) return nullptr;
        surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        uint8_t *out = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = data + size_t(y) * image->mBytesPerRow;
            uint8_t *dst = out + size_t(y) * stride;
            // An image mask's sample is the part of the paint it blocks; a grey value is the
            // part it lets through.
            if (image->mIsMask) {
                // Mask sample 0 gives coverage 255 and sample 255 gives 0.
                for (int x = 0; x < width; ++x) dst[x] = uint8_t(255 - row[x]);
            } else {
                std::copy(row, row + width, dst);
            }
        }
    } else {
        if (image->mIsMask) return nullptr;
        // RGB24 still keeps four bytes per pixel, and ReadPixel's 0xFF alpha fills the byte cairo
        // ignores.
        const cairo_format_t format = layout.hasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
        surface = cairo_image_surface_create(format, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        uint8_t *out = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = data + size_t(y) * image->mBytesPerRow;
            uint8_t *dstRow = out + size_t(y) * stride;
            // Premultiplied B,G,R,A is cairo's own layout: the row as it is.
            if (layout.isCairoARGB()) {
                // Only width*4 bytes are copied, leaving the row padding of both strides alone.
                std::copy(row, row + size_t(width) * 4, dstRow);
                continue;
            }
            auto *dst = reinterpret_cast<uint32_t *>(dstRow);
            for (int x = 0; x < width; ++x) dst[x] = ReadPixel(layout, row + size_t(x) * layout.bytesPerPixel);
        }
    }
    // The pixels were written straight into the surface's memory, so cairo is told they changed.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// shouldInterpolate set to false wins over any quality. Default and any quality not named here get
// CAIRO_FILTER_GOOD.
cairo_filter_t FilterFor(CGInterpolationQuality quality, bool shouldInterpolate) {
    if (!shouldInterpolate) return CAIRO_FILTER_NEAREST;
    switch (quality) {
    case kCGInterpolationNone: return CAIRO_FILTER_NEAREST;
    case kCGInterpolationLow: return CAIRO_FILTER_BILINEAR;
    case kCGInterpolationHigh: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_GOOD;
    }
}

// The pattern's matrix maps user space to image pixels with y flipped. For a 200x100 image in rect
// (10,20,100,50), x'=2(x-10) and y'=2(70-y), so user y=70 (the rect's top) is row 0 and y=20 is
// row 100. PAD repeats the edge pixels so that filtering at the rect's border does not fade into
// transparency. The caller owns the pattern.
cairo_pattern_t *CreateImagePattern(cairo_surface_t *surface, CGRect rect, cairo_filter_t filter) {
    const double w = cairo_image_surface_get_width(surface);
    const double h = cairo_image_surface_get_height(surface);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
    // User space -> image pixels: x from the rect's left, rows from its top (max y).
    cairo_matrix_t m;
    cairo_matrix_init(&m, w / rect.size.width, 0, 0, -h / rect.size.height, -rect.origin.x * w / rect.size.width,
                      (rect.origin.y + rect.size.height) * h / rect.size.height);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, filter);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    return pattern;
}

}  // namespace cgimpl

// ---- data providers

CFTypeID CGDataProviderGetTypeID(void) {
    // The type is registered once, on the first call, and every later call answers the same id.
    static const CFTypeID type = cf::RegisterType("CGDataProvider");
    return type;
}

CGDataProvider::CGDataProvider() : cf::Object(CGDataProviderGetTypeID()) {}

// The release callback gets back the info, data and size it was created with, and the CFData and
// backing references taken at creation are let go.
CGDataProvider::~CGDataProvider() {
    if (mRelease) mRelease(mInfo, mData, mSize);
    if (mCFData) CFRelease(mCFData);
    if (mBacking) CFRelease(mBacking);
}

// The bytes are neither copied nor checked. A size of 0 is accepted, but null data makes no
// provider.
CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData) {
    if (!data) return nullptr;
    auto *provider = new CGDataProvider;
    provider->mData = static_cast<const uint8_t *>(data);
    provider->mSize = size;
    provider->mInfo = info;
    provider->mRelease = releaseData;
    return provider;
}

// The provider retains backing and stores prepare; a null result from the plain create leaves both
// untouched.
CGDataProviderRef CGDataProviderCreateWithBackedData(void *info, const void *data, size_t size, CFTypeRef backing,
                                                     CGDataProviderPrepareDataCallback prepare,
                                                     CGDataProviderReleaseDataCallback releaseData) {
    CGDataProviderRef provider = CGDataProviderCreateWithData(info, data, size, releaseData);
    if (!provider) return nullptr;
    provider->mPrepare = prepare;
    provider->mBacking = backing ? CFRetain(backing) : nullptr;
    return provider;
}

// Objects of any other type are refused. The provider reads the CFData's own bytes, which its
// retain keeps alive.
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
    if (!data || CFGetTypeID(data) != CFDataGetTypeID()) return nullptr;
    auto *provider = new CGDataProvider;
    provider->mCFData = static_cast<CFDataRef>(CFRetain(data));
    provider->mData = CFDataGetBytePtr(data);
    provider->mSize = size_t(CFDataGetLength(data));
    return provider;
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
    if (provider) CFRetain(provider);
    return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider) {
    if (provider) CFRelease(provider);
}

// The bytes are prepared first, so the copy holds their current state and not a stale one.
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
    if (!provider) return nullptr;
    cgimpl::PrepareProviderBytes(provider);
    return CFDataCreate(kCFAllocatorDefault, provider->mData, CFIndex(provider->mSize));
}

// ---- images

CFTypeID CGImageGetTypeID(void) {
    static const CFTypeID type = cf::RegisterType("CGImage");
    return type;
}

CGImage::CGImage() : cf::Object(CGImageGetTypeID()) {}

CGImage::~CGImage() {
    CGColorSpaceRelease(mSpace);
    CGDataProviderRelease(mProvider);
}

namespace {

// The bytes an image of this shape reads: every row but the last in full, the last up to its
// last pixel. False on overflow or an empty image.
bool BytesNeeded(size_t width, size_t height, size_t bytesPerRow, size_t bytesPerPixel, size_t &needed) {
    // Example: width 10, height 3, 48 bytes per row and 4 bytes per pixel give rowLength 40, rows
    // 96 and needed 136, not 144; the last row's padding is not required. Each step is checked for
    // overflow.
    if (width == 0 || height == 0) return false;
    size_t rowLength, rows;
    if (__builtin_mul_overflow(width, bytesPerPixel, &rowLength)) return false;
    if (bytesPerRow < rowLength) return false;
    if (__builtin_mul_overflow(height - 1, bytesPerRow, &rows)) return false;
    return !__builtin_add_overflow(rows, rowLength, &needed);
}

// The image retains the space and the provider, and the caller keeps its own references. A
// provider holding fewer than the needed bytes makes no image.
CGImageRef MakeImage(size_t width, size_t height, size_t bitsPerPixel, size_t bytesPerRow, CGColorSpaceRef space,
                     CGBitmapInfo info, CGDataProviderRef provider, bool shouldInterpolate,
                     CGColorRenderingIntent intent, bool isMask, const cgimpl::PixelLayout &layout) {
    size_t needed;
    if (!provider || !BytesNeeded(width, height, bytesPerRow, layout.bytesPerPixel, needed)) return nullptr;
    if (provider->mSize < needed) return nullptr;
    auto *image = new CGImage;
    image->mWidth = width;
    image->mHeight = height;
    image->mBitsPerPixel = bitsPerPixel;
    image->mBytesPerRow = bytesPerRow;
    image->mSpace = CGColorSpaceRetain(space);
    image->mBitmapInfo = info;
    image->mProvider = CGDataProviderRetain(provider);
    image->mShouldInterpolate = shouldInterpolate;
    image->mIntent = intent;
    image->mIsMask = isMask;
    image->mLayout = layout;
    return image;
}

// info is the parent provider retained in CGImageCreateWithImageInRect, released when the part's
// provider goes.
void ReleaseParentProvider(void *info, const void *, size_t) {
    CGDataProviderRelease(static_cast<CGDataProviderRef>(info));
}

void PrepareParentProvider(void *info) { cgimpl::PrepareProviderBytes(static_cast<CGDataProviderRef>(info)); }

}  // namespace

// Decode arrays and null spaces are refused. With forContext false, 24-bit pixels and alpha that
// is not premultiplied are allowed.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat *decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent) {
    cgimpl::PixelLayout layout;
    if (decode || !space) return nullptr;
    if (!cgimpl::LayoutFor(bitsPerComponent, bitsPerPixel, bitmapInfo, CGColorSpaceGetModel(space), false, layout))
        return nullptr;
    return MakeImage(width, height, bitsPerPixel, bytesPerRow, space, bitmapInfo, provider, shouldInterpolate,
                     intent, false, layout);
}

CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, CGDataProviderRef provider, const CGFloat *decode,
                             bool shouldInterpolate) {
    if (decode || bitsPerComponent != 8 || bitsPerPixel != 8) return nullptr;
    cgimpl::PixelLayout layout;  // one byte per sample
    return MakeImage(width, height, bitsPerPixel, bytesPerRow, nullptr, kCGImageAlphaNone, provider,
                     shouldInterpolate, kCGRenderingIntentDefault, true, layout);
}

// CGRectIntegral rounds outward: rect (1.5,2.2,3,3) becomes (1,2,4,4) and is then clipped to the
// image bounds.
CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect) {
    if (!image) return nullptr;
    // Non-finite values are refused before the conversions to size_t below, where they would be
    // undefined.
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height))
        return nullptr;
    const CGRect bounds = CGRectMake(0, 0, CGFloat(image->mWidth), CGFloat(image->mHeight));
    const CGRect part = CGRectIntersection(CGRectIntegral(rect), bounds);
    if (CGRectIsEmpty(part)) return nullptr;
    const auto x = size_t(part.origin.x), y = size_t(part.origin.y);
    const auto width = size_t(part.size.width), height = size_t(part.size.height);
    const size_t bytesPerPixel = image->mLayout.bytesPerPixel;
    size_t needed;
    // The part keeps its parent's stride. Because the part lies inside the bounds, its start
    // offset plus needed ends at (y+h-1)*bytesPerRow+(x+w)*bytesPerPixel, which never passes the
    // parent's own needed bytes.
    if (!BytesNeeded(width, height, image->mBytesPerRow, bytesPerPixel, needed)) return nullptr;

    // The parent stays alive as long as the part's provider. When creating that provider fails, no
    // release callback runs, hence the explicit release below.
    CGDataProviderRef parent = CGDataProviderRetain(image->mProvider);
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        parent, parent->mData + y * image->mBytesPerRow + x * bytesPerPixel, needed, ReleaseParentProvider);
    if (!provider) {
        CGDataProviderRelease(parent);
        return nullptr;
    }
    // A part reads its parent's bytes: they are brought up to date as the parent's are. It has
    // no backing object (its bytes start inside the object's).
    if (parent->mPrepare) provider->mPrepare = PrepareParentProvider;
    CGImageRef part_image = MakeImage(width, height, image->mBitsPerPixel, image->mBytesPerRow, image->mSpace,
                                      image->mBitmapInfo, provider, image->mShouldInterpolate, image->mIntent,
                                      image->mIsMask, image->mLayout);
    // MakeImage took its own reference to the provider. When MakeImage fails, this release
    // destroys the provider, which in turn releases the parent.
    CGDataProviderRelease(provider);
    return part_image;
}

CGImageRef CGImageRetain(CGImageRef image) {
    if (image) CFRetain(image);
    return image;
}

void CGImageRelease(CGImageRef image) {
    if (image) CFRelease(image);
}

// Each getter answers 0, null, false or a default for a null image.
size_t CGImageGetWidth(CGImageRef image) { return image ? image->mWidth : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->mHeight : 0; }
size_t CGImageGetBitsPerComponent(CGImageRef image) { return image ? image->mBitsPerComponent : 0; }
size_t CGImageGetBitsPerPixel(CGImageRef image) { return image ? image->mBitsPerPixel : 0; }
size_t CGImageGetBytesPerRow(CGImageRef image) { return image ? image->mBytesPerRow : 0; }
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) { return image ? image->mSpace : nullptr; }
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image) { return image ? image->mBitmapInfo : 0; }
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) {
    return image ? CGImageAlphaInfo(image->mBitmapInfo & kCGBitmapAlphaInfoMask) : kCGImageAlphaNone;
}
CGDataProviderRef CGImageGetDataProvider(CGImageRef image) { return image ? image->mProvider : nullptr; }
// The reference is not retained and lives only as long as the provider does.
CFTypeRef CGImageGetBackingObject(CGImageRef image) {
    return image && image->mProvider ? image->mProvider->mBacking : nullptr;
}
bool CGImageGetShouldInterpolate(CGImageRef image) { return image && image->mShouldInterpolate; }
CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image) {
    return image ? image->mIntent : kCGRenderingIntentDefault;
}
bool CGImageIsMask(CGImageRef image) { return image && image->mIsMask; }
