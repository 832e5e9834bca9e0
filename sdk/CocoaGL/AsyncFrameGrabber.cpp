/*
 * Runs a pool of frame readers that move between a free queue and a filled queue owned by a
 * controller. The grabber takes the oldest free reader to begin a frame; the reader stamps its
 * time and mouse point, then reads either on the caller's thread or on its own serial queue. On
 * success it files itself in the filled queue; otherwise it returns to the free queue. The grabber
 * then hands the oldest filled reader to capturedFrameReady. In the CGImage variant, synchronous
 * readers take the single pending image posted to their queue and turn it into a pixel buffer that
 * wraps the image bytes without copying them.
 */
#include "AsyncFrameGrabber.h"

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreX/CoreMachDebugLog.h>

#include <chrono>
#include <utility>

namespace {

constexpr double kReferenceDateUnixSeconds = 978307200.0;  // 2001-01-01 00:00:00 UTC

std::mutex gMouseMutex;
// Built on first call; guarded by gMouseMutex at every read and write.
std::function<CGPoint()> &MouseLocationFunction() {
    static std::function<CGPoint()> function;
    return function;
}

CGPoint CurrentMouseLocation() {
    std::function<CGPoint()> function;
    {
        std::lock_guard<std::mutex> lock(gMouseMutex);
        // The function is copied out under the lock and called after it is released, so a slow
        // callback does not block setMouseLocationFunction.
        function = MouseLocationFunction();
    }
    // With no function set, the point is the origin.
    return function ? function() : CGPoint{0, 0};
}

// The pixel buffer's bytes are a CFData it holds a reference on; the reference goes with it.
void ReleaseCFDataCallback(void *releaseRefCon, const void * /*baseAddress*/) {
    // Adopting and then dropping the holder releases the one reference passed as refCon when the
    // buffer was made.
    const auto held = CFHolder<CFDataRef>::adopt(static_cast<CFDataRef>(releaseRefCon));
}

}  // namespace

double AsyncGrabberTimeNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Seconds counted from the reference date instead of the Unix epoch.
    return std::chrono::duration<double>(since).count() - kReferenceDateUnixSeconds;
}

// MARK: reader

AsyncBaseReader::AsyncBaseReader(int pixelsWide, int pixelsHigh, AsyncFrameQueueController *frameQueue)
    : mFrameQueue(frameQueue), mPixels{CGFloat(pixelsWide), CGFloat(pixelsHigh)} {
    // A null attribute makes a serial queue, so one reader's reads run one at a time and in order.
    mReaderQueue = dispatch_queue_create("AsyncBaseReader", nullptr);
}

AsyncBaseReader::~AsyncBaseReader() {
    if (mReaderQueue != nullptr) {
        dispatch_sync(mReaderQueue, [] {});
        dispatch_release(mReaderQueue);
    }
    mFrameQueue = nullptr;
}

void AsyncBaseReader::setMouseLocationFunction(std::function<CGPoint()> function) {
    std::lock_guard<std::mutex> lock(gMouseMutex);
    MouseLocationFunction() = std::move(function);
}

void AsyncBaseReader::asyncBeginCaptureFrameWithSequenceStartTime(double startTime) {
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        // Stored under the mutex because recordFrameCaptureTime may read it on the reader queue.
        mCaptureSequenceStartTime = startTime;
    }
    // Synchronous readers read inline on the caller's thread, so the frame may already be filled
    // when this returns.
    if (mSynchronousOperation) {
        readFrameSynchronized();
        return;
    }
    // The block keeps the reader alive until it has run.
    std::shared_ptr<AsyncBaseReader> self = shared_from_this();
    dispatch_async(mReaderQueue, [self] { self->readFrameSynchronized(); });
}

void AsyncBaseReader::readFrameSynchronized() {
    recordFrameCaptureTime();
    if (!readFrameAsyncBegin()) {
        // Nothing to capture: the reader goes back to the free queue rather than out of
        // both queues for good.
        asyncReuseCaptureFrame();
    }
}

void AsyncBaseReader::recordFrameCaptureTime() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // With a sequence start of 100.0 and now at 100.25, the frame is stamped 0.25 s.
    mRecordTime = AsyncGrabberTimeNow() - mCaptureSequenceStartTime;
    const CGPoint mouse = CurrentMouseLocation();
    // The y value is flipped against the reader's height: height 480 and mouse y 100 give 380.
    mCapturePoint = CGPoint{mouse.x, mPixels.height - mouse.y};
}

double AsyncBaseReader::captureFrameTimeStamp() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mRecordTime;
}

CGPoint AsyncBaseReader::point() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mCapturePoint;
}

void AsyncBaseReader::addSelfToFrameFilledQueue() {
    if (mFrameQueue != nullptr) mFrameQueue->addItemToFilledQ(shared_from_this());
}

void AsyncBaseReader::asyncReuseCaptureFrame() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mFrameQueue != nullptr) mFrameQueue->addItemToFreeQ(shared_from_this());
}

// MARK: queue controller

AsyncFrameQueueController::AsyncFrameQueueController()
    : mFreeQ(FrameQueue<AsyncBaseReader>::emptyObjectQueue()),
      mFilledQ(FrameQueue<AsyncBaseReader>::emptyObjectQueue()) {}

AsyncFrameQueueController::~AsyncFrameQueueController() {
    // Emptying both queues drops the readers they still hold.
    mFreeQ->removeAllObjects();
    mFilledQ->removeAllObjects();
}

// MARK: grabber

void AsyncBaseGrabber::setImageSizePixels(CGSize size) {
    mImageSizePixels = size;
    // The outlet is optional; without one only the stored size changes.
    if (outletFormat != nullptr) outletFormat->setInputFrameSize(size);
}

std::shared_ptr<AsyncFrameQueueController> AsyncBaseGrabber::frameQueueController() {
    std::lock_guard<std::mutex> lock(mControllerMutex);
    return mFrameQueueController;
}

void AsyncBaseGrabber::setFrameQueueController(std::shared_ptr<AsyncFrameQueueController> controller) {
    std::shared_ptr<AsyncFrameQueueController> old;
    // old is declared before the lock, so the previous controller is released after the lock, and
    // its destructor's queue emptying runs outside mControllerMutex.
    std::lock_guard<std::mutex> lock(mControllerMutex);
    old = std::exchange(mFrameQueueController, std::move(controller));
}

void AsyncBaseGrabber::beginAsyncCaptureSequence() {
    // A start of 0 means no sequence yet; later calls keep the first start, and -1 marks that no
    // frame has begun.
    if (mCaptureStart == 0.0) {
        mCaptureStart = now();
        mCaptureLast = -1.0;
    }
}

bool AsyncBaseGrabber::beginAsyncFrameWithCaptureFrameTime(double time) {
    const std::shared_ptr<AsyncFrameQueueController> controller = frameQueueController();
    if (!controller) return false;
    // An empty free queue means no reader is available.
    const std::shared_ptr<AsyncBaseReader> reader = controller->copyAndRemoveOldestItemFromFreeQ();
    if (!reader) return false;  // every reader is out: the frame is dropped
    // The reader gets the sequence start and measures its own offset from it.
    reader->asyncBeginCaptureFrameWithSequenceStartTime(mCaptureStart);
    // Updated only when a reader was found, so a dropped frame does not reset the rate timer.
    mCaptureLast = time;
    return true;
}

void AsyncBaseGrabber::endAsynchFrame() {
    const std::shared_ptr<AsyncFrameQueueController> controller = frameQueueController();
    if (!controller) return;
    const std::shared_ptr<AsyncBaseReader> reader = controller->copyAndRemoveOldestItemFromFilledQ();
    // At most one filled reader is handed on per call.
    if (reader) capturedFrameReady(reader);
}

void AsyncBaseGrabber::captureFramesWithUnlimitedFrameRate() {
    beginAsyncCaptureSequence();
    beginAsyncFrameWithCaptureFrameTime(now());
    endAsynchFrame();
}

void AsyncBaseGrabber::captureFramesWithMinimumFrameRate(double framesPerSecond) {
    beginAsyncCaptureSequence();
    const double time = now();
    // The first frame of a sequence always begins (the last time is -1); after that only
    // when strictly more than one frame interval has passed.
    if (mCaptureLast < 0.0 || (framesPerSecond > 0.0 && time - mCaptureLast > 1.0 / framesPerSecond))
        beginAsyncFrameWithCaptureFrameTime(time);
    endAsynchFrame();
}

// MARK: still images

CGImageFrameQueue::CGImageFrameQueue(int readerCount, int pixelsWide, int pixelsHigh) {
    // Every reader starts in the free queue and gets a raw pointer back to this queue.
    for (int index = 0; index < readerCount; ++index)
        addItemToFreeQ(std::make_shared<CGImageFrame>(pixelsWide, pixelsHigh, this));
}

CGImageFrameQueue::~CGImageFrameQueue() {
    setPendingFrame(nullptr);
    mPendingFrameTime = 0.0;
}

CGImageRef CGImageFrameQueue::pendingFrame() {
    std::lock_guard<std::mutex> lock(mPendingMutex);
    // No reference is added; the pointer stays valid only while this image is the pending one.
    return mPendingFrame.get();
}

CGImageRef CGImageFrameQueue::pendingFrameCopy() {
    std::lock_guard<std::mutex> lock(mPendingMutex);
    // The caller owns the returned reference; readFrameAsyncBegin adopts it.
    return CFHolder<CGImageRef>(mPendingFrame).release();
}

void CGImageFrameQueue::setPendingFrame(CGImageRef image) {
    CFHolder<CGImageRef> old;  // let go after the lock
    std::lock_guard<std::mutex> lock(mPendingMutex);
    // A null image clears the pending frame.
    old = std::exchange(mPendingFrame, CFHolder<CGImageRef>::retain(image));
}

CGImageFrame::CGImageFrame(int pixelsWide, int pixelsHigh, CGImageFrameQueue *frameQueue)
    : AsyncBaseReader(pixelsWide, pixelsHigh, frameQueue) {
    // Synchronous readers read inline, never on their reader queue.
    setSynchronousOperation(true);
}

CGImageFrame::~CGImageFrame() { setFrameImage(nullptr); }

CGImageRef CGImageFrame::frameImage() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mFrameImage.get();
}

CGImageRef CGImageFrame::frameImageCopy() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return CFHolder<CGImageRef>(mFrameImage).release();
}

void CGImageFrame::setFrameImage(CGImageRef image) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mFrameImage = CFHolder<CGImageRef>::retain(image);
}

bool CGImageFrame::readFrameAsyncBegin() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The cast holds because the constructor accepts only a CGImageFrameQueue.
    auto *queue = static_cast<CGImageFrameQueue *>(mFrameQueue);
    if (queue == nullptr) return false;
    const auto image = CFHolder<CGImageRef>::adopt(queue->pendingFrameCopy());
    if (!image) return false;
    // Clearing the pending frame after taking it stops the next reader from taking the same image.
    queue->setPendingFrame(nullptr);
    setFrameImage(image.get());
    // Answering true keeps readFrameSynchronized from also putting the reader back in the free
    // queue.
    addSelfToFrameFilledQueue();
    return true;
}

CVPixelBufferRef CGImageFrame::readFrameAsyncFinishWithCopyPixelBuffer() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mFrameImage) return nullptr;
    CVPixelBufferRef buffer = CGImagePixelBuffer::copyPixelBufferWithCGImage(mFrameImage.get());
    // The reader's image reference is dropped once the buffer is made, and null when the
    // conversion fails.
    setFrameImage(nullptr);
    return buffer;
}

void *CGImageFrame::readFrameAsyncFinishWithCopyNativeBuffer() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The reader's image becomes null, and the caller must release the reference.
    return mFrameImage.release();  // the reader's reference passes to the caller
}

CVPixelBufferRef CGImagePixelBuffer::copyPixelBufferWithCGImage(CGImageRef image) {
    if (image == nullptr) return nullptr;
    const size_t imageWidth = CGImageGetWidth(image);
    const size_t imageHeight = CGImageGetHeight(image);
    const size_t imageRowBytes = CGImageGetBytesPerRow(image);
    // The bytes are taken as four-byte BGRA pixels with no conversion.
    const OSType imagePixelFormat = 'BGRA';
    auto imageData = CFHolder<CFDataRef>::adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
    CFDataRef imageDataRef = imageData.get();
    if (imageDataRef == nullptr) return nullptr;
    // A 640×480 image with 2560 bytes per row needs 1228800 bytes and rows of at least 640 × 4 =
    // 2560 bytes.
    if (size_t(CFDataGetLength(imageDataRef)) < imageRowBytes * imageHeight || imageRowBytes < imageWidth * 4) {
        VerifyCVReturn(kCVReturnInvalidSize, __func__, __FILE__, __LINE__, "image bytes do not cover the frame");
        return nullptr;
    }
    const void *imageDataBytes = CFDataGetBytePtr(imageDataRef);
    CVPixelBufferRef imagePixelBuffer = nullptr;
    // The buffer points at the CFData's bytes without copying them, and the CFData rides along as
    // refCon for ReleaseCFDataCallback.
    const CVReturn result =
        CVPixelBufferCreateWithBytes(kCFAllocatorDefault, imageWidth, imageHeight, imagePixelFormat,
                                     const_cast<void *>(imageDataBytes), imageRowBytes, ReleaseCFDataCallback,
                                     const_cast<void *>(static_cast<const void *>(imageDataRef)), nullptr,
                                     &imagePixelBuffer);
    if (result != kCVReturnSuccess) {
        VerifyCVReturn(result, __func__, __FILE__, __LINE__,
                       "CVPixelBufferCreateWithBytes(kCFAllocatorDefault, imageWidth, imageHeight, "
                       "imagePixelFormat, (void*)imageDataBytes, imageRowBytes, "
                       "sCVPixelBufferReleaseCFDataRefCallback, (void*)imageDataRef, "
                       "(CFDictionaryRef)pixelBufferAttributes, &imagePixelBuffer)");
        // If a buffer was made despite the error, its callback owns the data and the holder must
        // let go; otherwise the holder releases it on return.
        if (imagePixelBuffer != nullptr) (void)imageData.release();  // the buffer's callback has it
        return nullptr;
    }
    (void)imageData.release();  // the buffer's release callback lets it go
    return imagePixelBuffer;
}

const char *CVReturnName(CVReturn code) {
    // Turns known codes into readable names for the log line; any other code gets a generic text.
    switch (code) {
        case 0: return "kCVReturnSuccess = 0";
        case -6660: return "kCVReturnError = kCVReturnFirst";
        case -6661: return "kCVReturnInvalidArgument = -6661";
        case -6662: return "kCVReturnAllocationFailed = -6662";
        case -6670: return "kCVReturnInvalidDisplay = -6670";
        case -6671: return "kCVReturnDisplayLinkAlreadyRunning = -6671";
        case -6672: return "kCVReturnDisplayLinkNotRunning = -6672";
        case -6673: return "kCVReturnDisplayLinkCallbacksNotSet = -6673";
        case -6680: return "kCVReturnInvalidPixelFormat = -6680";
        case -6681: return "kCVReturnInvalidSize = -6681";
        case -6682: return "kCVReturnInvalidPixelBufferAttributes = -6682";
        case -6683: return "kCVReturnPixelBufferNotOpenGLCompatible = -6683";
        case -6690: return "kCVReturnPoolAllocationFailed = -6690";
        case -6691: return "kCVReturnInvalidPoolAttributes = -6691";
        default: return "CVReturn (UNKNOWN)";
    }
}

void VerifyCVReturn(CVReturn code, const char *function, const char *file, int line, const char *expression) {
    // One log line gives the code, its name, the failed expression, and the file, line and
    // function.
    CoreMachDebugLog("VERIFY_CVRETURN FAILED: CVReturn:%d (%s) %s in %s:%d (%s)\n", int(code), CVReturnName(code),
                     expression, file, line, function);
}
