/*
 * Manages a frame whose pixels belong to a Quartz bitmap. Construct tears down the old frame and
 * bitmap, builds an ARGB bitmap of the requested size, and points the frame data at the bitmap's
 * own memory. Destruct and the destructor drop them in the same order, frame before bitmap.
 * Erasing and text drawing go through the bitmap's CGContext and then call WillAccessPixels.
 * Construct, Destruct, the two erasers and DrawText take the frame lock with TryLockFrameBuffer
 * and give up when it is busy.
 */
#include <VDig/FrameBuffer/UVideoFrameBuffer_GraphicsContext.h>

#include <cmath>

namespace UVideoFrameBuffer {

GraphicsContext::~GraphicsContext() {
    // The bitmap owns the pixels: the frame never outlives it.
    DestructData();
    mBitmapContext.Destruct();
}

bool GraphicsContext::Construct(CGSize size) {
    if (!TryLockFrameBuffer()) return false;
    DestructData();
    mBitmapContext.Destruct();
    // A size that is NaN, infinite or outside 1 ... 0x7FFFFFFF becomes a 0 x 0 format, so nothing
    // is built. Fractional sizes are truncated: 640.9 x 480 gives 640 x 480.
    const bool sizeIsSound = std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 &&
                             size.height >= 1 && size.width <= 0x7FFFFFFF && size.height <= 0x7FFFFFFF;
    const Format format(sizeIsSound ? SInt32(size.width) : 0, sizeIsSound ? SInt32(size.height) : 0, kPixelFormat_ARGB);
    bool made = false;
    // The bitmap must use the format's row bytes exactly, because the frame reads the bitmap's
    // memory with those row bytes. Otherwise the bitmap is dropped again and false is returned.
    if (format.FrameSizeBytes() > 0 &&
        mBitmapContext.Construct(format.mPixelWidth, format.mPixelHeight, CoreGraphics::kBitmapType_ARGB32,
                                 (unsigned long)format.mPixelRowBytes) &&
        mBitmapContext.mImageRowBytes == UInt32(format.mPixelRowBytes)) {
        // The frame points into the bitmap's pixel memory, so the bitmap must stay constructed for
        // as long as the frame data is in use.
        made = ConstructData(format, mBitmapContext.mImageDataBytes, format.FrameSizeBytes());
        SetDefaultDrawTextProperties();
        EraseBackground();
    } else {
        mBitmapContext.Destruct();
    }
    UnlockFrameBuffer();
    return made;
}

void GraphicsContext::Destruct() {
    // When IsEmpty answers true, nothing is dropped, the bitmap included, and the lock is not
    // tried.
    if (IsEmpty() || !TryLockFrameBuffer()) return;
    DestructData();
    mBitmapContext.Destruct();
    UnlockFrameBuffer();
}

void GraphicsContext::SetDefaultDrawTextProperties() {
    mTextMessage.mBackgroundColor = color_4D{0.05f, 0.05f, 0.05f, 1.0f};
    mTextMessage.mFontFillColor = color_4D{0.1f, 0.1f, 0.1f, 1.0f};
    mTextMessage.SetFontName(CFSTR("Gill Sans"));
}

bool GraphicsContext::EraseBackground() {
    if (!mBitmapContext.IsConstructed() || !TryLockFrameBuffer()) return false;
    CGContextRef context = mBitmapContext.mContext.get();
    const CGRect whole = CGRectMake(0, 0, mBitmapContext.mImageWidth, mBitmapContext.mImageHeight);
    // The clear comes before the fill, so a translucent background is laid over transparent black
    // rather than over the old image.
    CGContextClearRect(context, whole);
    const color_4D &background = mTextMessage.mBackgroundColor;
    CGContextSetRGBFillColor(context, background.red, background.green, background.blue, background.alpha);
    CGContextFillRect(context, whole);
    mBitmapContext.WillAccessPixels();
    UnlockFrameBuffer();
    return true;
}

bool GraphicsContext::EraseBackgroundTransparent() {
    if (!mBitmapContext.IsConstructed() || !TryLockFrameBuffer()) return false;
    CGContextClearRect(mBitmapContext.mContext.get(), CGRectMake(0, 0, mBitmapContext.mImageWidth, mBitmapContext.mImageHeight));
    mBitmapContext.WillAccessPixels();
    UnlockFrameBuffer();
    return true;
}

bool GraphicsContext::DrawText(const char *text, CGRect rect) {
    if (!mBitmapContext.IsConstructed() || !TryLockFrameBuffer()) return false;
    mTextMessage.DrawTextInContextCenteredInRect(mBitmapContext.mContext.get(), rect, text);
    mBitmapContext.WillAccessPixels();
    UnlockFrameBuffer();
    return true;
}

bool GraphicsContext::DrawTextCentered(const char *text) {
    return DrawText(text, CGRectMake(0, 0, mFrameBufferFormat.mPixelWidth, mFrameBufferFormat.mPixelHeight));
}

bool GraphicsContext::DrawTextCenteredLowerThird(const char *text) {
    // The rectangle starts at y = 0 and is a third of the height tall: 480 rows give a rectangle
    // about 159.98 high.
    return DrawText(text, CGRectMake(0, 0, mFrameBufferFormat.mPixelWidth, mFrameBufferFormat.mPixelHeight * 0.3333));
}

}  // namespace UVideoFrameBuffer
