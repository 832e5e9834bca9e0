/*
 * Renders Core Image images into CPU bitmaps: a renderer owns one ARGB32 sRGB bitmap of a fixed
 * pixel size, made once by initWithSizePixels (imageRendererWithSizePixels answers null when that
 * fails). Each render goes through a context picked by renderContextWithGPUContext: the caller's
 * GPU context, or else one offscreen context on the root sharing context, made on first need and
 * cached. renderImageGpuContext writes into the renderer's own bitmap, and
 * renderImageIntoBitmapContextGpuContext into a caller's bitmap of a matching layout. After a
 * render, the pixel accessors expose those bitmap bytes.
 */
#include <CocoaQZ/CoreImage/CIImageRenderer.h>

#include <CocoaGL/NSOGLSharingContext.h>

#include <cmath>
#include <exception>

namespace {

// The largest side taken: the bitmap's row bytes (4 x width) and size stay far inside 32 bits.
constexpr float kMaxSide = 32768.0f;

// The whole pixels of a side, or 0 when the side is below one pixel, not finite or too large.
int WholePixels(float side) {
    // Sides are truncated: 640.7 gives 640, while 0.5, NaN or 40000 give 0 and make initialisation
    // fail.
    if (!std::isfinite(side) || side < 1.0f || side > kMaxSide) return 0;
    return static_cast<int>(side);
}

}  // namespace

std::shared_ptr<CIImageRenderer> CIImageRenderer::imageRendererWithSizePixels(float widthPixels, float heightPixels) {
    auto renderer = std::make_shared<CIImageRenderer>();
    if (!renderer->initWithSizePixels(widthPixels, heightPixels)) return nullptr;
    return renderer;
}

CIImageRenderer::CIImageRenderer() = default;

CIImageRenderer::~CIImageRenderer() { mBitmapContext.Destruct(); }

bool CIImageRenderer::initWithSizePixels(float widthPixels, float heightPixels) {
    // A second initialisation is refused, so the first bitmap and size stay in place.
    if (mBitmapContext.IsConstructed()) return false;
    const int width = WholePixels(widthPixels);
    const int height = WholePixels(heightPixels);
    if (width == 0 || height == 0) return false;
    auto colorSpace = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
    if (!colorSpace) return false;
    if (!mBitmapContext.Construct(width, height, CoreGraphics::kBitmapType_ARGB32)) return false;
    // The requested floats are kept untruncated: a width of 640.7 is stored as 640.7 while the
    // bitmap is 640 pixels wide.
    mSizePixels[0] = widthPixels;
    mSizePixels[1] = heightPixels;
    mBitmapColorSpace = std::move(colorSpace);
    return true;
}

void *CIImageRenderer::imagePixelData() const { return mBitmapContext.mImageDataBytes; }

size_t CIImageRenderer::imagePixelRowBytes() const { return mBitmapContext.mImageRowBytes; }

size_t CIImageRenderer::imagePixelDataSize() const {
    return size_t(mBitmapContext.mImageRowBytes) * size_t(mBitmapContext.mImageHeight);
}

CIContextRef CIImageRenderer::renderContextWithGPUContext(const CIContextRef &gpuContext) {
    if (gpuContext != nullptr) return gpuContext;
    // The lock lets only one offscreen context be made across threads. Without a root context the
    // answer is null, and the cache stays empty, so the next call tries again.
    std::lock_guard<std::mutex> guard(mContextLock);
    if (mOffscreenContext == nullptr) {
        const std::shared_ptr<NSOpenGLContext> root = NSOGLSharingContext::rootSharingContext();
        if (root == nullptr || root->CGLContextObj() == nullptr) return nullptr;
        mOffscreenContext = CIContext::offscreenContext(root->CGLContextObj());
    }
    return mOffscreenContext;
}

bool CIImageRenderer::renderImageGpuContext(const CIImageRef &image, const CIContextRef &gpuContext) {
    if (image == nullptr || gpuContext == nullptr || !mBitmapColorSpace || !mBitmapContext.IsConstructed())
        return false;
    // The bounds cover the whole bitmap from the origin, so the image's region (0, 0, width,
    // height) fills it and anything of the image outside that region is not drawn.
    const CGRect bounds = CGRectMake(0, 0, double(mBitmapContext.mImageWidth), double(mBitmapContext.mImageHeight));
    const bool rendered = gpuContext->render(image, mBitmapContext.mImageDataBytes, mBitmapContext.mImageRowBytes,
                                             bounds, kCIFormatARGB8, mBitmapColorSpace.get());
    // The bytes were written behind Quartz's back: its next drawing starts from them.
    if (rendered) mBitmapContext.DidWritePixels();
    return rendered;
}

bool CIImageRenderer::renderImage(const CIImageRef &image) {
    if (image == nullptr) return false;
    // Passing null selects the cached offscreen context, which may itself be null, and then the
    // render answers false.
    return renderImageGpuContext(image, renderContextWithGPUContext(nullptr));
}

bool CIImageRenderer::renderImageIntoBitmapContextGpuContext(const CIImageRef &image,
                                                             CoreGraphics::BitmapContext *bitmapContext,
                                                             const CIContextRef &gpuContext) {
    if (image == nullptr || bitmapContext == nullptr || !bitmapContext->IsConstructed()) return false;
    // kCIFormatARGB8 fills 4 bytes a pixel, alpha first: the layouts with A or a skipped byte
    // before R, G, B.
    if (bitmapContext->mImageType != CoreGraphics::kBitmapType_ARGB32 &&
        bitmapContext->mImageType != CoreGraphics::kBitmapType_XRGB32)
        return false;
    // An std::exception thrown while picking the context or rendering becomes a false answer, with
    // the bitmap possibly partly written.
    try {
        const CIContextRef context = renderContextWithGPUContext(gpuContext);
        if (context == nullptr) return false;
        const CGRect bounds = CGRectMake(0, 0, double(bitmapContext->mImageWidth), double(bitmapContext->mImageHeight));
        const bool rendered = context->render(image, bitmapContext->mImageDataBytes, bitmapContext->mImageRowBytes,
                                              bounds, kCIFormatARGB8, bitmapContext->mImageColorspace.get());
        if (rendered) bitmapContext->DidWritePixels();
        return rendered;
    } catch (const std::exception &) {
        return false;
    }
}
