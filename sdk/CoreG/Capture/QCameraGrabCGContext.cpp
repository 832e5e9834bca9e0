/*
 * Implements the grabber whose frame buffer is a bitmap context over an offscreen world.
 * CreateFrameBuffer builds or keeps that buffer, BeginDecompression starts mDecomSeq into its
 * world with a matrix from the camera's rectangle onto the buffer's, and DefaultDataProc
 * decompresses each frame into it between the bitmap's access calls. Close and the destructor
 * release the buffer only after the base has closed, so nothing is still writing into the world
 * when it goes.
 */
#include <CoreG/Capture/QCameraGrabCGContext.h>

#include <CoreX/CoreMachDebugLog.h>

QCameraGrabCGContext::QCameraGrabCGContext() : mFrameBufferQGWorld(&mFrameBuffer.mGWorld) {}

QCameraGrabCGContext::~QCameraGrabCGContext() {
    // The component was set up to deliver into the frame buffer's world: stop everything
    // that uses the world before the world goes.
    mDecomSeq.SequenceEnd();
    QCameraGrabberBase::Close();
    ReleaseFrameBuffer();
}

OSErr QCameraGrabCGContext::StopRecord() {
    QCameraGrabberBase::StopRecord();
    return OSErr(VERIFY_OSERR(mDecomSeq.SequenceEnd()));
}

OSErr QCameraGrabCGContext::Close() {
    const OSErr err = QCameraGrabberBase::Close();
    ReleaseFrameBuffer();
    return err;
}

bool QCameraGrabCGContext::IsFrameBufferConstructed() { return mFrameBuffer.IsConstructed(); }

GWorldPtr QCameraGrabCGContext::GetFrameBufferGWorldPtr() { return mFrameBufferQGWorld->mGWorld; }

PixMapHandle QCameraGrabCGContext::GetFrameBufferPixMap() { return mFrameBufferQGWorld->GetPixMap(); }

bool QCameraGrabCGContext::GetFrameBufferImageDescription(QImageDescription &description) {
    const PixMapHandle pixmap = GetFrameBufferPixMap();
    if (pixmap == nullptr) return false;
    return description.Construct(pixmap);
}

void QCameraGrabCGContext::ReleaseFrameBuffer() { mFrameBuffer.Destruct(); }

bool QCameraGrabCGContext::CreateFrameBuffer(const Rect &frameRect, OSType inFrameBufferPixelFormat) {
    // A buffer of another size or format is dropped here, so the branch below builds a new one; a
    // matching buffer is kept as it is.
    if (IsFrameBufferConstructed() && !mFrameBufferQGWorld->IsSameSizeAndFormat(frameRect, inFrameBufferPixelFormat))
        ReleaseFrameBuffer();
    if (!IsFrameBufferConstructed()) {
        // Only ARGB32 is built, to match the bitmap type below; any other format fails here before
        // anything is allocated.
        if (!VERIFY(inFrameBufferPixelFormat==k32ARGBPixelFormat)) return false;
        const int width = frameRect.right - frameRect.left;
        const int height = frameRect.bottom - frameRect.top;
        if (!mFrameBuffer.Construct(width, height, CoreGraphics::kBitmapType_ARGB32)) {
            // A bitmap whose world could not be made is still constructed: undo it.
            ReleaseFrameBuffer();
            return false;
        }
    }
    if (!IsFrameBufferConstructed()) return false;
    mFrameBufferRect = frameRect;
    mFrameBufferPixelFormat = inFrameBufferPixelFormat;
    // The rectangle and format are recorded only once a buffer exists, and the answer is whatever
    // OnFrameBufferCreated answers.
    return OnFrameBufferCreated();
}

OSErr QCameraGrabCGContext::BeginDecompression(const QImageDescription &description, const Rect &sourceRect,
                                               const Rect &destinationRect) {
    MatrixRecord matrix;
    // For example, a 640x480 source onto a 320x240 destination gives a matrix that scales by one
    // half in each direction.
    RectMatrix(&matrix, &sourceRect, &destinationRect);
    return mDecomSeq.DecompressSequenceBegin(description.GetHandle(), GetFrameBufferGWorldPtr(), &matrix,
                                             codecNormalQuality, bestSpeedCodec);
}

OSErr QCameraGrabCGContext::DefaultDataProc(Ptr data, long dataSize, CVFrameRef) {
    // The decompressor writes the frame buffer's bytes through its world.
    mFrameBuffer.WillAccessPixels();
    const OSErr err = OSErr(VERIFY_OSERR(mDecomSeq.DecompressSequenceFrameS(data, dataSize)));
    // This runs even when decompression failed, so each WillAccessPixels is always paired with
    // DidWritePixels.
    mFrameBuffer.DidWritePixels();
    return err;
}
