/*
 * Builds and reshapes the lazy image recipes. Each factory checks a source's size, retains its
 * handles into a shared Source, and wraps it with a sampler transform, a clamp rectangle and an
 * extent. Crops and transforms make new images that share the same Source with an updated matrix,
 * clamp and extent. Geometry is worked out on Box, a rectangle held as edges clamped to ±kEdge, so
 * null or non-finite input becomes empty and extent arithmetic stays finite. CIImageFoldSampler
 * flattens an image into the matrix and rectangles that a renderer passes as uniforms.
 */
#include <CoreImage/CIImage.h>

#include <CoreFoundation/CFBase.h>
#include <CoreVideo/CVPixelBuffer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Half the largest double: every edge lies in [-kEdge, kEdge], so a width is at most DBL_MAX.
constexpr double kEdge = DBL_MAX / 2;

// A rectangle as its edges; empty when x0 >= x1 or y0 >= y1.
struct Box {
    double x0, y0, x1, y1;
    // Written as a negation so that a box with a NaN edge also counts as empty.
    bool empty() const { return !(x0 < x1 && y0 < y1); }
};

// An infinite edge becomes ±kEdge, so boxes built from infinite coordinates still have a finite
// width.
double clampEdge(double v) { return std::clamp(v, -kEdge, kEdge); }

bool finiteRect(CGRect r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// Null or non-finite rectangles are empty boxes; the rest are standardized and clamped.
Box boxFromRect(CGRect r) {
    // Both cases give the zero box, which empty() reports as empty.
    if (CGRectIsNull(r) || !finiteRect(r)) return Box{0, 0, 0, 0};
    // Negative sizes are standardized: an origin of 10 with a width of -4 gives x0 6 and x1 10.
    double xa = r.origin.x, xb = r.origin.x + r.size.width;
    double ya = r.origin.y, yb = r.origin.y + r.size.height;
    return Box{clampEdge(std::min(xa, xb)), clampEdge(std::min(ya, yb)), clampEdge(std::max(xa, xb)),
               clampEdge(std::max(ya, yb))};
}

CGRect rectFromBox(Box b) {
    // Every empty result leaves as CGRectNull, the value images use to mean empty.
    if (b.empty()) return CGRectNull;
    // With clamped edges, x1 - x0 is at most 2 * kEdge = DBL_MAX, so the width stays finite.
    return CGRectMake(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

// The result may be inverted when the boxes miss each other; callers test it with empty().
Box intersect(Box a, Box b) {
    return Box{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// True for the box of CIRectInfinite, whose edges sit exactly at ±kEdge.
bool isInfiniteBox(Box b) { return b.x0 <= -kEdge && b.y0 <= -kEdge && b.x1 >= kEdge && b.y1 >= kEdge; }

bool finiteTransform(CGAffineTransform t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// Either no shear terms or a pure axis swap, so a box maps onto a box exactly and the bounding box
// adds nothing.
bool axisAligned(CGAffineTransform t) { return (t.b == 0 && t.c == 0) || (t.a == 0 && t.d == 0); }

// The bounding box of a box's image. A coordinate that overflows is clamped to the infinite
// edges; one that comes out NaN (opposite overflows) widens that axis to the whole line.
Box transformBox(Box b, CGAffineTransform t) {
    if (b.empty()) return b;
    // An infinite box is kept as it is rather than mapped corner by corner, which could overflow.
    if (isInfiniteBox(b)) return b;
    const double xs[2] = {b.x0, b.x1}, ys[2] = {b.y0, b.y1};
    // Starts inverted so that the first mapped corner sets both bounds.
    Box out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    bool wideX = false, wideY = false;
    for (double x : xs) {
        for (double y : ys) {
            // A corner gives NaN when two terms overflow with opposite signs, for example t.a * x
            // = +inf and t.c * y = -inf.
            double px = t.a * x + t.c * y + t.tx;
            double py = t.b * x + t.d * y + t.ty;
            if (std::isnan(px)) wideX = true;
            else out.x0 = std::min(out.x0, px), out.x1 = std::max(out.x1, px);
            if (std::isnan(py)) wideY = true;
            else out.y0 = std::min(out.y0, py), out.y1 = std::max(out.y1, py);
        }
    }
    if (wideX) out.x0 = -kEdge, out.x1 = kEdge;
    if (wideY) out.y0 = -kEdge, out.y1 = kEdge;
    // An overflowed ±inf bound is clamped back to ±kEdge.
    return Box{clampEdge(out.x0), clampEdge(out.y0), clampEdge(out.x1), clampEdge(out.y1)};
}

// The inverse, or false when the transform is singular or the inverse is not finite.
bool invert(CGAffineTransform t, CGAffineTransform *out) {
    if (!finiteTransform(t)) return false;
    double det = t.a * t.d - t.b * t.c;
    // A zero determinant means the transform is singular; an overflowed determinant is rejected as
    // well.
    if (!std::isfinite(det) || det == 0) return false;
    CGAffineTransform inv;
    inv.a = t.d / det;
    inv.b = -t.b / det;
    inv.c = -t.c / det;
    inv.d = t.a / det;
    // The inverse translation is -(A⁻¹ · t). For a scale of 2 with tx 10, inv.a is 0.5 and inv.tx
    // is -5.
    inv.tx = -(inv.a * t.tx + inv.c * t.ty);
    inv.ty = -(inv.b * t.tx + inv.d * t.ty);
    // A tiny determinant can still overflow the quotients, so the result is checked again.
    if (!finiteTransform(inv)) return false;
    *out = inv;
    return true;
}

constexpr CGAffineTransform kIdentity{1, 0, 0, 1, 0, 0};

// A picture size fit for a source: whole, positive pixels.
bool validSize(CGSize size) {
    // Rejects fractions such as 0.5, NaN, zero and sizes above 1e9 on either axis.
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 && size.height >= 1 &&
           size.width <= 1e9 && size.height <= 1e9 && size.width == std::floor(size.width) &&
           size.height == std::floor(size.height);
}

}  // namespace

// x1 = -kEdge + DBL_MAX = kEdge, so the box of this rectangle reaches ±kEdge on every side.
const CGRect CIRectInfinite = {{-kEdge, -kEdge}, {DBL_MAX, DBL_MAX}};

// Goes through boxFromRect, so a rectangle written with negative sizes is recognized too.
bool CIRectIsInfinite(CGRect rect) { return !CGRectIsNull(rect) && isInfiniteBox(boxFromRect(rect)); }

size_t CIFormatBytesPerPixel(CIFormat format) {
    switch (format) {
    case kCIFormatARGB8:
    case kCIFormatBGRA8:
    case kCIFormatRGBA8:
        return 4;
    case kCIFormatRGBAf:
        return 16;
    default:
        // A 0 here makes imageWithBitmapData reject the format.
        return 0;
    }
}

CIImage::Source::~Source() {
    // Releases only the handles a factory retained; fields left null are skipped.
    if (cgImage) CGImageRelease(cgImage);
    if (surface) CFRelease(surface);
    if (imageBuffer) CVBufferRelease(imageBuffer);
    if (data) CFRelease(data);
    if (colorSpace) CFRelease(colorSpace);
}

CIImage::CIImage(std::shared_ptr<const Source> source, CGAffineTransform toSource, CGRect clamp, CGRect extent,
                 bool exactClamp)
    : m_source(std::move(source)), m_toSource(toSource), m_clamp(clamp), m_extent(extent),
      m_exactClamp(exactClamp) {}

CIImage::~CIImage() = default;

CIImageRef CIImage::makeSource(std::shared_ptr<Source> source) {
    if (source->kind == SourceKind::Color) {
        // A colour is sampled directly in the plane: identity matrix, with infinite clamp and
        // extent.
        return CIImageRef(new CIImage(std::move(source), kIdentity, CIRectInfinite, CIRectInfinite, true));
    }
    const CGSize size = source->size;
    // Rows stored top first are read through a vertical flip: plane y -> pixel row height - y.
    const CGAffineTransform toSource = source->flipped ? CGAffineTransform{1, 0, 0, -1, 0, size.height} : kIdentity;
    const CGRect bounds = CGRectMake(0, 0, size.width, size.height);
    return CIImageRef(new CIImage(std::move(source), toSource, bounds, bounds, true));
}

CIImageRef CIImage::imageWithTexture(GLuint name, CGSize size, bool flipped, CGColorSpaceRef colorSpace) {
    if (name == 0 || !validSize(size)) return nullptr;
    auto source = std::make_shared<Source>();
    source->kind = SourceKind::GLTexture;
    source->texture = name;
    source->size = size;
    source->flipped = flipped;
    // Retained here and released by ~Source.
    if (colorSpace) source->colorSpace = static_cast<CGColorSpaceRef>(const_cast<void *>(CFRetain(colorSpace)));
    return makeSource(std::move(source));
}

CIImageRef CIImage::imageWithCGImage(CGImageRef image, bool opaque) {
    if (!image) return nullptr;
    const CGSize size = CGSizeMake(double(CGImageGetWidth(image)), double(CGImageGetHeight(image)));
    if (!validSize(size)) return nullptr;
    auto source = std::make_shared<Source>();
    source->kind = SourceKind::CGImage;
    const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
    // Opaque when the caller says so, or when the alpha info shows the image has no alpha channel.
    source->opaque = opaque || alpha == kCGImageAlphaNone || alpha == kCGImageAlphaNoneSkipFirst ||
                     alpha == kCGImageAlphaNoneSkipLast;
    source->cgImage = CGImageRetain(image);
    source->size = size;
    // CGImage rows are stored top first, so they are read through the vertical flip.
    source->flipped = true;
    return makeSource(std::move(source));
}

CIImageRef CIImage::imageWithIOSurface(IOSurfaceRef surface, CGColorSpaceRef colorSpace) {
    if (!surface) return nullptr;
    const CGSize size = CGSizeMake(double(IOSurfaceGetWidth(surface)), double(IOSurfaceGetHeight(surface)));
    if (!validSize(size)) return nullptr;
    auto source = std::make_shared<Source>();
    source->kind = SourceKind::IOSurface;
    source->surface = static_cast<IOSurfaceRef>(const_cast<void *>(CFRetain(surface)));
    if (colorSpace) source->colorSpace = static_cast<CGColorSpaceRef>(const_cast<void *>(CFRetain(colorSpace)));
    source->size = size;
    source->flipped = true;
    return makeSource(std::move(source));
}

CIImageRef CIImage::imageWithCVImageBuffer(CVImageBufferRef imageBuffer) {
    if (!imageBuffer) return nullptr;
    const CGSize size = CVImageBufferGetEncodedSize(imageBuffer);
    if (!validSize(size)) return nullptr;
    auto source = std::make_shared<Source>();
    source->kind = SourceKind::CVImageBuffer;
    source->imageBuffer = CVBufferRetain(imageBuffer);
    // Y'CbCr carries no alpha: its frames decode opaque.
    source->opaque = CVPixelBufferGetPixelFormatType(static_cast<CVPixelBufferRef>(imageBuffer)) ==
                     kCVPixelFormatType_422YpCbCr8;
    source->size = size;
    source->flipped = true;
    return makeSource(std::move(source));
}

CIImageRef CIImage::imageWithBitmapData(CFDataRef data, size_t bytesPerRow, CGSize size, CIFormat format,
                                        CGColorSpaceRef colorSpace) {
    const size_t pixelBytes = CIFormatBytesPerPixel(format);
    if (!data || pixelBytes == 0 || !validSize(size)) return nullptr;
    const size_t width = size_t(size.width), height = size_t(size.height);
    // Division avoids overflowing width * pixelBytes. For a width of 100 in BGRA8 with 399 bytes
    // per row, 399 / 4 = 99 < 100, so the data is rejected.
    if (bytesPerRow / pixelBytes < width) return nullptr;
    const CFIndex length = CFDataGetLength(data);
    // Checks that height rows fit without multiplying. With 40000 bytes and a height of 100, the
    // largest accepted bytesPerRow is 400.
    if (length < 0 || bytesPerRow > size_t(length) / height) return nullptr;
    auto source = std::make_shared<Source>();
    source->kind = SourceKind::Bitmap;
    source->data = static_cast<CFDataRef>(CFRetain(data));
    source->bytesPerRow = bytesPerRow;
    source->format = format;
    source->size = size;
    source->flipped = true;
    if (colorSpace) source->colorSpace = static_cast<CGColorSpaceRef>(const_cast<void *>(CFRetain(colorSpace)));
    return makeSource(std::move(source));
}

CIImageRef CIImage::imageWithColor(const CIColor &color) {
    auto source = std::make_shared<Source>();
    source->kind = SourceKind::Color;
    source->color = color;
    return makeSource(std::move(source));
}

CIImageRef CIImage::emptyImage() {
    auto source = std::make_shared<Source>();
    source->kind = SourceKind::Color;
    // A null extent and clamp make isEmpty true whatever colour the source holds.
    return CIImageRef(new CIImage(std::move(source), kIdentity, CGRectNull, CGRectNull, true));
}

CIImageRef CIImage::imageWithKernelApplication(std::shared_ptr<const CIKernelApplication> application, CGRect domain) {
    if (!application) return nullptr;
    // The domain is standardized and clamped; a non-finite domain becomes null, which gives an
    // empty image.
    const CGRect bounds = CGRectIsNull(domain) ? CGRectNull : rectFromBox(boxFromRect(domain));
    auto source = std::make_shared<Source>();
    source->kind = SourceKind::Kernel;
    source->application = std::move(application);
    source->domain = bounds;
    // The identity matrix makes the image's plane the kernel's working space itself.
    return CIImageRef(new CIImage(std::move(source), kIdentity, bounds, bounds, true));
}

CIImageRef CIImage::imageByCroppingToRect(CGRect rect) const {
    const Box extent = intersect(boxFromRect(m_extent), boxFromRect(rect));
    // An empty result keeps the source and matrix and nulls only the rectangles.
    if (CGRectIsNull(m_extent) || extent.empty()) {
        return CIImageRef(new CIImage(m_source, m_toSource, CGRectNull, CGRectNull, m_exactClamp));
    }
    // The crop is taken into source pixels and narrows the clamp. On a flipped source 100 high,
    // cropping to (0, 0, 50, 40) gives source rows 60 to 100.
    Box clamp = intersect(boxFromRect(m_clamp), transformBox(extent, m_toSource));
    if (clamp.empty()) return CIImageRef(new CIImage(m_source, m_toSource, CGRectNull, CGRectNull, m_exactClamp));
    return CIImageRef(new CIImage(m_source, m_toSource, rectFromBox(clamp), rectFromBox(extent),
                                  m_exactClamp && axisAligned(m_toSource)));
}

CIImageRef CIImage::imageByApplyingTransform(CGAffineTransform transform) const {
    CGAffineTransform inverse;
    // The sampler maps destination to source, so it needs the inverse of the transform.
    if (CGRectIsNull(m_extent) || !invert(transform, &inverse)) {
        return CIImageRef(new CIImage(m_source, m_toSource, CGRectNull, CGRectNull, m_exactClamp));
    }
    // Applies the inverse first, then the old sampler. Under a scale of 2, the new point (10, 10)
    // goes to (5, 5) in the old plane and then to the source.
    const CGAffineTransform toSource = CGAffineTransformConcat(inverse, m_toSource);
    const Box extent = transformBox(boxFromRect(m_extent), transform);
    if (!finiteTransform(toSource) || extent.empty()) {
        return CIImageRef(new CIImage(m_source, m_toSource, CGRectNull, CGRectNull, m_exactClamp));
    }
    // The clamp is in source pixels, which a transform of the plane does not move, so it is kept
    // unchanged.
    return CIImageRef(new CIImage(m_source, toSource, m_clamp, rectFromBox(extent), m_exactClamp));
}

CGRect CIImage::definition() const {
    // Floor and ceil would change nothing useful for a null or infinite extent, so those are
    // returned as they are.
    if (CGRectIsNull(m_extent) || CIRectIsInfinite(m_extent)) return m_extent;
    const Box b = boxFromRect(m_extent);
    // An extent from x 0.5 to 10.2 grows to 0 to 11.
    return rectFromBox(Box{clampEdge(std::floor(b.x0)), clampEdge(std::floor(b.y0)), clampEdge(std::ceil(b.x1)),
                           clampEdge(std::ceil(b.y1))});
}

CIImageFoldedSampler CIImageFoldSampler(const CIImageRef &image) {
    // The defaults describe an empty image: identity matrix, null rectangles and a null image.
    CIImageFoldedSampler folded{};
    folded.matrix = CIMatrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    folded.clampRect = CGRectNull;
    folded.extent = CGRectNull;
    folded.exactClamp = true;
    if (!image || image->isEmpty()) return folded;
    const CGAffineTransform t = image->samplerTransform();
    folded.image = image;
    // An affine transform maps x' = a·x + c·y + tx and y' = b·x + d·y + ty, hence the rows (a, c,
    // tx) and (b, d, ty).
    folded.matrix = CIMatrix3{{t.a, t.c, t.tx, t.b, t.d, t.ty, 0, 0, 1}};
    folded.clampRect = image->clampRect();
    folded.extent = image->extent();
    folded.exactClamp = image->clampIsExact();
    return folded;
}

CGPoint CIMatrix3ApplyToPoint(const CIMatrix3 &matrix, CGPoint p) {
    const double *m = matrix.m;
    double w = m[6] * p.x + m[7] * p.y + m[8];
    // A zero or non-finite w is treated as 1, so a sampler matrix whose last row is (0, 0, 1) acts
    // as a plain affine map.
    if (w == 0 || !std::isfinite(w)) w = 1;
    return CGPointMake((m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w);
}
