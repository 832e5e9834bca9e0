/*
 * Implements the frame record. A plain frame starts its stack with its own picture. A derived
 * frame copies the source's time stamp and sequence and puts its picture in front of a snapshot of
 * the source's stack. The Core Image picture and the stack are read and swapped under one plain
 * mutex, the Core Graphics picture under a recursive one. The file also supplies the process-wide
 * host clock in nanoseconds and the sequence counter.
 */
#include "CamInputFrame.h"

#include <CoreVideo/CVFrame.h>
#include <Mach/mach_time.h>

#include <utility>

// ---- CamInputFrameImage ------------------------------------------------------------------------

CamInputFrameImage::CamInputFrameImage(CIImageRef image) : mImage(std::move(image)) {}

// CFHolder::retain takes its own reference, so the caller's reference to the image is left
// untouched.
CamInputFrameImage::CamInputFrameImage(CGImageRef image) : mImageRef(CFHolder<CGImageRef>::retain(image)) {}

// ---- CamInputFrame -----------------------------------------------------------------------------

CamInputFrame::CamInputFrame(CIImageRef frameImage, uint64_t frameHostTimeStamp)
    : mFrameImage(std::move(frameImage)), mFrameHostTimeStamp(frameHostTimeStamp),
      mFrameStack(std::make_shared<CamInputFrameStack>()) {
    // A null picture leaves the stack empty.
    if (mFrameImage != nullptr) mFrameStack->emplace_back(mFrameImage);
}

CamInputFrame::CamInputFrame(DerivedTag, const CamInputFrame &source, CamInputFrameImage front)
    : mFrameHostTimeStamp(source.frameHostTimeStamp()), mFrameSequence(source.frameSequence()),
      mFrameStack(std::make_shared<CamInputFrameStack>()) {
    if (front.isCIImage()) mFrameImage = front.ciImage();
    else setFrameImageRef(front.cgImage());
    // A snapshot is copied, so the new frame's stack shares no storage with the source's; for
    // source stack [A] and picture B the result is [B, A].
    const CamInputFrameStack previous = source.frameInputStack();
    mFrameStack->reserve(previous.size() + 1);
    mFrameStack->push_back(std::move(front));
    mFrameStack->insert(mFrameStack->end(), previous.begin(), previous.end());
}

CamInputFrame::~CamInputFrame() {
    setFrameImageRef(nullptr);
    setFrameImage(nullptr);
    setFrameStack(nullptr);
}

CamInputFrameRef CamInputFrame::camInputFrameWithFrameImageFrameHostTimeStamp(CIImageRef frameImage,
                                                                             uint64_t frameHostTimeStamp) {
    return std::make_shared<CamInputFrame>(std::move(frameImage), frameHostTimeStamp);
}

CamInputFrameRef CamInputFrame::camInputFrameWithFrameImage(CIImageRef frameImage) {
    return camInputFrameWithFrameImageFrameHostTimeStamp(std::move(frameImage), currentFrameHostTimeStamp());
}

CamInputFrameRef CamInputFrame::camInputFrameWithFrameImageSourceCamInputFrame(CIImageRef frameImage,
                                                                              const CamInputFrameRef &source) {
    if (frameImage == nullptr || source == nullptr) return nullptr;
    // Built with new because the derived constructor is private and std::make_shared cannot reach
    // it.
    return CamInputFrameRef(new CamInputFrame(DerivedTag{}, *source, CamInputFrameImage(std::move(frameImage))));
}

CamInputFrameRef CamInputFrame::camInputFrameWithFrameImageRefSourceCamInputFrame(CGImageRef frameImageRef,
                                                                                 const CamInputFrameRef &source) {
    if (frameImageRef == nullptr || source == nullptr) return nullptr;
    return CamInputFrameRef(new CamInputFrame(DerivedTag{}, *source, CamInputFrameImage(frameImageRef)));
}

uint64_t CamInputFrame::nextFrameSequence() {
    // One count with the frame records' ids, which camera frames carry as their sequence.
    return CVFrameNextID();
}

uint64_t CamInputFrame::currentFrameHostTimeStamp() {
    static std::once_flag once;
    static mach_timebase_info_data_t timebase = {0, 0};
    static bool known = false;
    // The timebase is queried once across threads; a failed query or a zero denominator makes
    // every later call return 0.
    std::call_once(once, [] { known = mach_timebase_info(&timebase) == KERN_SUCCESS && timebase.denom != 0; });
    if (!known) return 0;
    // Ticks are scaled to nanoseconds: with numerator 125 and denominator 3, 24 ticks give 24 *
    // 125 / 3 = 1000 ns. Multiplying before dividing keeps the precision of a fractional ratio.
    return mach_absolute_time() * uint64_t(timebase.numer) / uint64_t(timebase.denom);
}

CIImageRef CamInputFrame::frameImage() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mFrameImage;
}

void CamInputFrame::setFrameImage(CIImageRef frameImage) {
    // Declared before the guard so it is destroyed after the lock is released; the old image is
    // therefore let go outside the lock.
    CIImageRef previous;
    std::lock_guard<std::mutex> guard(mPropertyLock);
    previous = std::exchange(mFrameImage, std::move(frameImage));
}

CGImageRef CamInputFrame::frameImageRef() const {
    std::lock_guard<std::recursive_mutex> guard(mFrameLock);
    return mFrameImageRef.get();
}

CGImageRef CamInputFrame::frameImageRefCopy() const {
    std::lock_guard<std::recursive_mutex> guard(mFrameLock);
    // Copying the holder adds a reference, and release hands that reference to the caller without
    // dropping it.
    return CFHolder<CGImageRef>(mFrameImageRef).release();
}

void CamInputFrame::setFrameImageRef(CGImageRef frameImageRef) {
    std::lock_guard<std::recursive_mutex> guard(mFrameLock);
    mFrameImageRef = CFHolder<CGImageRef>::retain(frameImageRef);
}

CamInputFrameStackRef CamInputFrame::frameStack() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mFrameStack;
}

void CamInputFrame::setFrameStack(CamInputFrameStackRef frameStack) {
    // As in setFrameImage, the old stack is destroyed after the lock is released.
    CamInputFrameStackRef previous;
    std::lock_guard<std::mutex> guard(mPropertyLock);
    previous = std::exchange(mFrameStack, std::move(frameStack));
}

CamInputFrameStack CamInputFrame::frameInputStack() const {
    const CamInputFrameStackRef stack = frameStack();
    // A frame whose stack was set to null yields an empty snapshot.
    return stack != nullptr ? *stack : CamInputFrameStack();
}
