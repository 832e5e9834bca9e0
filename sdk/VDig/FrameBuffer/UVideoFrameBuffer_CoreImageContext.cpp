/*
 * Draws Core Image images over the bitmap frame of GraphicsContext, including pixel buffers and
 * IOSurfaces wrapped as images. Construct builds the frame first and then an offscreen CIContext.
 * DrawImageAtPoint renders only the part of the image that covers the frame into the scratch
 * vector mRendered, then blends it into the bitmap's rows while holding the frame lock.
 * DrawIOSurfaceAtPoint wraps the surface in a pixel buffer, and DrawPixelBufferAtPoint turns that
 * buffer into an image.
 */
#include <VDig/FrameBuffer/UVideoFrameBuffer_CoreImageContext.h>
#include <CoreFoundation/CFHolder.h>

#include <VDig/Component/RequiredCoreLog.h>

#include <algorithm>
#include <cmath>

namespace UVideoFrameBuffer {

bool CoreImageContext::Construct(CGSize size) {
    // The old context is dropped first, so a failed frame construction leaves none and
    // DrawImageAtPoint then answers false.
    mCIContext.reset();
    if (!GraphicsContext::Construct(size)) return false;
    mCIContext = CIContext::offscreenContext();
    return mCIContext != nullptr;
}

bool CoreImageContext::DrawImageAtPoint(const CIImageRef &inImage, CGPoint point, bool flip) {
    if (inImage == nullptr || mCIContext == nullptr) return false;
    CIImageRef image = inImage;
    if (flip) {
        const double height = mFrameBufferFormat.mPixelHeight;
        image = image->imageByApplyingTransform(
            CGAffineTransformScale(CGAffineTransformMakeTranslation(0, -height), 1, -1));
    }
    const CGRect extent = image->extent();
    // Null or infinite extents have no pixel rectangle to render, and neither do non-finite
    // points; each gives false before the lock is taken.
    if (CGRectIsNull(extent) || CIRectIsInfinite(extent) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;

    LockFrameBuffer();
    bool drawn = false;
    if (HasValidFrameData()) {
        // The part of the frame the image covers, in whole pixels (bottom-up).
        const double frameWidth = mFrameBufferFormat.mPixelWidth, frameHeight = mFrameBufferFormat.mPixelHeight;
        // Example: point (10.5, -3) with an extent of 100 x 50 in a 640 x 480 frame gives left 10,
        // bottom 0, right ceil(110.5) = 111 and top ceil(47) = 47. That is 101 x 47 pixels.
        const double left = std::max(0.0, std::floor(point.x));
        const double bottom = std::max(0.0, std::floor(point.y));
        const double right = std::min(frameWidth, std::ceil(point.x + extent.size.width));
        const double top = std::min(frameHeight, std::ceil(point.y + extent.size.height));
        // With valid frame data, an image lying wholly outside the frame still counts as drawn,
        // because the size test below simply skips the render.
        drawn = true;
        if (right > left && top > bottom) {
            const size_t width = size_t(right - left), height = size_t(top - bottom);
            // The render rectangle is in image space: the frame window is shifted back by the
            // point and onto the extent's origin. Clipping at a frame edge therefore skips the
            // matching part of the image.
            const CGRect bounds = CGRectMake(extent.origin.x + (left - point.x), extent.origin.y + (bottom - point.y),
                                             double(width), double(height));
            // Zeroed, 4 bytes per pixel, with rows of exactly width * 4 bytes and no padding,
            // matching the row bytes passed to render.
            mRendered.assign(width * height * 4, 0);
            drawn = mCIContext->render(image, mRendered.data(), width * 4, bounds, kCIFormatARGB8,
                                       mBitmapContext.mImageColorspace.get());
            if (drawn) {
                mBitmapContext.WillAccessPixels();
                // Rendered rows run top-down from `top`; the frame's memory rows too.
                for (size_t row = 0; row < height; ++row) {
                    // Example: top 47 in a 480-row frame puts rendered row 0 at memory row 433.
                    const SInt32 y = SInt32(frameHeight - top) + SInt32(row);
                    const UInt8 *src = mRendered.data() + row * width * 4;
                    UInt8 *dst = GetPixelAtPoint(SInt32(left), y);
                    for (size_t x = 0; x < width; ++x, src += 4, dst += 4) {
                        // Source-over on premultiplied ARGB, where byte 0 is alpha. Each
                        // destination byte is scaled by 255 minus the source alpha, rounded, and
                        // the source byte is added. Source alpha 255 replaces the pixel and alpha
                        // 0 keeps it; alpha 128 keeps dst * 127 / 255.
                        const unsigned keep = 255u - src[0];
                        for (int c = 0; c < 4; ++c) dst[c] = UInt8(src[c] + (dst[c] * keep + 127u) / 255u);
                    }
                }
                mBitmapContext.DidWritePixels();
            }
        }
    }
    UnlockFrameBuffer();
    return drawn;
}

bool CoreImageContext::DrawPixelBufferAtPoint(CVPixelBufferRef pixelBuffer, CGPoint point, bool flip) {
    if (pixelBuffer == nullptr) return false;
    return DrawImageAtPoint(CIImage::imageWithCVImageBuffer(pixelBuffer), point, flip);
}

bool CoreImageContext::DrawIOSurfaceAtPoint(IOSurfaceRef surface, CGPoint point, bool flip) {
    CFHolder<CVPixelBufferRef> pixelBufferRef;
    // The pixel buffer is made over the surface with no allocator and no attributes. A failure is
    // logged with its Core Video code and nothing is drawn.
    const CVReturn result = CVPixelBufferCreateWithIOSurface(nullptr, surface, nullptr, pixelBufferRef.put());
    if (result != kCVReturnSuccess) {
        CoreVideoRequiredBody(result, "DrawIOSurfaceAtPoint", __FILE__, __LINE__,
                              "SRC>>CVPixelBufferCreateWithIOSurface(NULL,surface,NULL,&pixelBufferRef)");
        return false;
    }
    return DrawPixelBufferAtPoint(pixelBufferRef.get(), point, flip);
}

}  // namespace UVideoFrameBuffer
