/*
 * Wraps CGL pixel buffers and pixel formats in objects that hold one CGL reference each, taken in
 * the constructor and released in the destructor, and implements the pixel-buffer part of
 * NSOpenGLContext. NSOpenGLContext forwards to CGL and turns any refusal into false or 0.
 * setPixelBuffer attaches first and keeps the shared_ptr only on success; clearDrawable detaches
 * and then drops it, with mPixelBufferLock guarding the kept pointer.
 */
#include <OpenGL/NSOpenGL.h>

#include <mutex>
#include <utility>

// ---- NSOpenGLPixelBuffer --------------------------------------------------------------------

NSOpenGLPixelBuffer::NSOpenGLPixelBuffer(::CGLPBufferObj pbuffer) : mPBuffer(CGLRetainPBuffer(pbuffer)) {
    // Read once here; the getters below return these cached values without asking CGL again.
    CGLDescribePBuffer(mPBuffer, &mWidth, &mHeight, &mTarget, &mInternalFormat, &mMaxLevel);
}

NSOpenGLPixelBuffer::~NSOpenGLPixelBuffer() { CGLReleasePBuffer(mPBuffer); }

std::shared_ptr<NSOpenGLPixelBuffer> NSOpenGLPixelBuffer::initWithTextureTarget(GLenum target, GLenum internalFormat,
                                                                                GLint maxLevel, GLsizei pixelsWide,
                                                                                GLsizei pixelsHigh) {
    ::CGLPBufferObj pbuffer = nullptr;
    // CGL checks size, target, format and level; any refusal yields a null pointer and no object.
    if (CGLCreatePBuffer(pixelsWide, pixelsHigh, target, internalFormat, maxLevel, &pbuffer) != kCGLNoError)
        return nullptr;
    auto made = std::make_shared<NSOpenGLPixelBuffer>(pbuffer);
    // Creation leaves a count of 1 and the constructor's retain makes 2; this release brings it
    // back to 1, so the last shared_ptr owner's destructor frees the pixel buffer.
    CGLReleasePBuffer(pbuffer);  // the object holds its own reference
    return made;
}

GLenum NSOpenGLPixelBuffer::textureTarget() const { return mTarget; }
GLenum NSOpenGLPixelBuffer::textureInternalFormat() const { return mInternalFormat; }
GLint NSOpenGLPixelBuffer::textureMaxMipMapLevel() const { return mMaxLevel; }
GLsizei NSOpenGLPixelBuffer::pixelsWide() const { return mWidth; }
GLsizei NSOpenGLPixelBuffer::pixelsHigh() const { return mHeight; }

// ---- NSOpenGLPixelFormat --------------------------------------------------------------------

NSOpenGLPixelFormat::NSOpenGLPixelFormat(::CGLPixelFormatObj format) : mFormat(CGLRetainPixelFormat(format)) {}

NSOpenGLPixelFormat::~NSOpenGLPixelFormat() { CGLReleasePixelFormat(mFormat); }

// ---- NSOpenGLContext: pixel buffers ---------------------------------------------------------

bool NSOpenGLContext::setPixelBuffer(std::shared_ptr<NSOpenGLPixelBuffer> pixelBuffer, GLenum face, GLint level,
                                     GLint screen) {
    if (mContext == nullptr || pixelBuffer == nullptr) return false;
    // On refusal the pixel buffer kept earlier stays kept, matching CGL, which keeps its earlier
    // drawable too.
    if (CGLSetPBuffer(mContext, pixelBuffer->CGLPBufferObj(), face, level, screen) != kCGLNoError) return false;
    std::lock_guard<std::mutex> guard(mPixelBufferLock);
    mPixelBuffer = std::move(pixelBuffer);
    return true;
}

std::shared_ptr<NSOpenGLPixelBuffer> NSOpenGLContext::pixelBuffer() const {
    std::lock_guard<std::mutex> guard(mPixelBufferLock);
    // A copy of the shared_ptr, so the caller's pixel buffer stays alive even if clearDrawable
    // runs meanwhile.
    return mPixelBuffer;
}

bool NSOpenGLContext::setTextureImageToPixelBuffer(const NSOpenGLPixelBuffer *pixelBuffer, GLenum source) {
    return mContext != nullptr && pixelBuffer != nullptr &&
           CGLTexImagePBuffer(mContext, pixelBuffer->CGLPBufferObj(), source) == kCGLNoError;
}

GLuint NSOpenGLContext::textureOfPixelBuffer(const NSOpenGLPixelBuffer *pixelBuffer) {
    GLuint texture = 0;
    if (mContext == nullptr || pixelBuffer == nullptr ||
        CGLGetPBufferTexture(mContext, pixelBuffer->CGLPBufferObj(), &texture) != kCGLNoError)
        return 0;
    return texture;
}

void NSOpenGLContext::clearDrawable() {
    if (mContext != nullptr) CGLClearDrawable(mContext);
    // Moved out under the lock but destroyed only when this function returns, so CGLReleasePBuffer
    // in the destructor runs after the lock is released.
    std::shared_ptr<NSOpenGLPixelBuffer> released;
    {
        std::lock_guard<std::mutex> guard(mPixelBufferLock);
        released = std::move(mPixelBuffer);
    }
}

GLint NSOpenGLContext::currentVirtualScreen() const {
    GLint screen = 0;
    // A failure and screen 0 give the same answer.
    if (mContext == nullptr || CGLGetVirtualScreen(mContext, &screen) != kCGLNoError) return 0;
    return screen;
}
