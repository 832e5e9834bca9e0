/*
 * Wraps a Core Video OpenGL texture and copies its target, name, encoded size and vertical flip
 * into plain fields, recomputing the pixel texture coordinates whenever the texture or a flip flag
 * changes. The texture, flips and lock are replaced under the recursive mSync, so setTexture can
 * call textureChanged, which calls updateTextureCoords, each locking again on the same thread. The
 * separate shared recursive lock returned by mutex() is the one lock and unlock take, and
 * updateTextureWithPixelBuffer holds it while it swaps in a texture made by the cache. The cache
 * subclass makes caches from a context and pixel format, retains the one it is given, and drops
 * its texture before its cache when destroyed.
 */
#include <CocoaGL/NSOGLCoreVideoTexture.h>
#include <CocoaGL/NSOGLSharingContext.h>

#include <CoreFoundation/CFHolder.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <CoreVideo/CVImageBuffer.h>
#include <CoreX/CoreMachDebugLog.h>

// ---- NSOGLCoreVideoTexture ------------------------------------------------------------------

NSOGLCoreVideoTexture::NSOGLCoreVideoTexture() : mMutex(std::make_shared<NSOGLRecursiveLock>()) {}

NSOGLCoreVideoTexture::~NSOGLCoreVideoTexture() = default;

void NSOGLCoreVideoTexture::setTexture(CVOpenGLTextureRef texture) {
    // The mutex is recursive because textureChanged and updateTextureCoords lock it again on this
    // thread.
    std::lock_guard<std::recursive_mutex> guard(mSync);
    mTexture = CFHolder<CVOpenGLTextureRef>::retain(texture);
    textureChanged();
}

CVOpenGLTextureRef NSOGLCoreVideoTexture::texture() const {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    return mTexture.get();
}

CVOpenGLTextureRef NSOGLCoreVideoTexture::textureCopy() const {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    // The holder copy takes a reference, and release() hands that reference to the caller, so the
    // member keeps its own.
    return CFHolder<CVOpenGLTextureRef>(mTexture).release();
}

CVOpenGLTextureRef NSOGLCoreVideoTexture::textureRef() const {
    CoreMachDebugLog("NSOGLCoreVideoTexture::textureRef WARNING - SHOULD USE textureCopy instead with CFRelease in client\n");
    return texture();
}

void NSOGLCoreVideoTexture::textureChanged() {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    // After setTexture(nullptr) nothing is cleared: the previous target, name, size, flip and
    // coordinates remain.
    if (!mTexture) return;
    mTextureTarget = CVOpenGLTextureGetTarget(mTexture.get());
    mTextureName = CVOpenGLTextureGetName(mTexture.get());
    const CGSize size = CVImageBufferGetEncodedSize(mTexture.get());
    // Zero, negative or NaN sizes become 0, because the comparison fails; fractions are truncated,
    // e.g. 639.7 gives 639.
    mTextureWidth = size.width > 0 ? uint32_t(size.width) : 0;
    mTextureHeight = size.height > 0 ? uint32_t(size.height) : 0;
    // This overwrites any earlier setFlipVertical with Core Video's own state; mFlipHorizontal is
    // left as it was.
    mFlipVertical = CVOpenGLTextureIsFlipped(mTexture.get());
    updateTextureCoords();
}

void NSOGLCoreVideoTexture::updateTextureCoords() {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    // Example: width 640, height 480, vertical flip only: S runs from 0 to 640, while T runs from
    // 480 (min) to 0 (max).
    const float width = float(mTextureWidth), height = float(mTextureHeight);
    mTextureCoordSMin = mFlipHorizontal ? width : 0;
    mTextureCoordSMax = mFlipHorizontal ? 0 : width;
    mTextureCoordTMin = mFlipVertical ? height : 0;
    mTextureCoordTMax = mFlipVertical ? 0 : height;
}

bool NSOGLCoreVideoTexture::upsideDown() const {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    // With no texture, flipped counts as false, so the answer is mFlipVertical itself; after
    // textureChanged on a flipped texture it is false, and after a later setFlipVertical(false) it
    // is true.
    const bool flipped = mTexture && CVOpenGLTextureIsFlipped(mTexture.get());
    return mFlipVertical != flipped;
}

// These accessors take no lock and do not recompute coordinates; a name or size set here is
// overwritten by the next textureChanged.
void NSOGLCoreVideoTexture::setTextureName(GLuint textureName) { mTextureName = textureName; }
GLuint NSOGLCoreVideoTexture::textureName() const { return mTextureName; }
void NSOGLCoreVideoTexture::setTextureWidth(GLuint textureWidth) { mTextureWidth = textureWidth; }
GLuint NSOGLCoreVideoTexture::textureWidth() const { return mTextureWidth; }
void NSOGLCoreVideoTexture::setTextureHeight(GLuint textureHeight) { mTextureHeight = textureHeight; }
GLuint NSOGLCoreVideoTexture::textureHeight() const { return mTextureHeight; }
GLenum NSOGLCoreVideoTexture::textureTarget() const { return mTextureTarget; }

void NSOGLCoreVideoTexture::setFlipVertical(bool flipVertical) {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    mFlipVertical = flipVertical;
    updateTextureCoords();
}

bool NSOGLCoreVideoTexture::flipVertical() const { return mFlipVertical; }

void NSOGLCoreVideoTexture::setFlipHorizontal(bool flipHorizontal) {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    mFlipHorizontal = flipHorizontal;
    updateTextureCoords();
}

bool NSOGLCoreVideoTexture::flipHorizontal() const { return mFlipHorizontal; }

// New content arrives only through setTexture, so nothing is ever marked for update and the update
// chain does no work.
void NSOGLCoreVideoTexture::setTextureUpdateNeeded(bool) {}
bool NSOGLCoreVideoTexture::textureUpdateNeeded() const { return false; }
bool NSOGLCoreVideoTexture::textureUpdateWithTime(double) { return false; }
bool NSOGLCoreVideoTexture::textureUpdate(const QVariant &) { return false; }
bool NSOGLCoreVideoTexture::textureUpdate() { return false; }

float NSOGLCoreVideoTexture::textureCoordSMin() const { return mTextureCoordSMin; }
float NSOGLCoreVideoTexture::textureCoordSMax() const { return mTextureCoordSMax; }
float NSOGLCoreVideoTexture::textureCoordTMin() const { return mTextureCoordTMin; }
float NSOGLCoreVideoTexture::textureCoordTMax() const { return mTextureCoordTMax; }

void NSOGLCoreVideoTexture::textureWithMatrix(NSOGLQuadMatrixProtocol *matrix) const {
    // Without a current CGL context no GL call is made.
    if (CGLGetCurrentContext() == nullptr) return;
    if (matrix == nullptr) {
        // glLoadIdentity acts on whatever matrix mode is current; its errors are discarded so that
        // later checks do not see them.
        glLoadIdentity();
        OpenGL::DiscardGLErrors();
    } else {
        matrix->applyTextureMatrix(this);
    }
}

void NSOGLCoreVideoTexture::lock() {
    // mutex() copies the shared pointer under mSync, so a concurrent setMutex cannot destroy the
    // lock while it is taken; a null lock makes lock and unlock do nothing.
    if (auto lock = mutex()) lock->lock();
}

void NSOGLCoreVideoTexture::unlock() {
    if (auto lock = mutex()) lock->unlock();
}

// Goes through texture(), so the pointer is read under mSync.
bool NSOGLCoreVideoTexture::isTextureValid() const { return texture() != nullptr; }

std::shared_ptr<NSOGLRecursiveLock> NSOGLCoreVideoTexture::mutex() const {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    return mMutex;
}

void NSOGLCoreVideoTexture::setMutex(std::shared_ptr<NSOGLRecursiveLock> mutex) {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    mMutex = std::move(mutex);
}

// ---- NSOGLCVTextureCacheTexture -------------------------------------------------------------

CVOpenGLTextureCacheRef NSOGLCVTextureCacheTexture::createTextureCacheWithOpenGLContext(
    const NSOpenGLContext *context, const NSOpenGLPixelFormat *pixelFormat) {
    if (context == nullptr || pixelFormat == nullptr) return nullptr;
    CVOpenGLTextureCacheRef cache = nullptr;
    // The CGL objects behind the Cocoa wrappers are passed; no cache or texture attributes are
    // given.
    if (CVOpenGLTextureCacheCreate(kCFAllocatorDefault, nullptr, context->CGLContextObj(),
                                   pixelFormat->CGLPixelFormatObj(), nullptr, &cache) != kCVReturnSuccess) {
        return nullptr;
    }
    // The cache comes from a Create call, so the caller owns this reference.
    return cache;
}

CVOpenGLTextureCacheRef NSOGLCVTextureCacheTexture::createTextureCacheWithDefaultSharedContext() {
    // This uses the shared pixel format, whereas textureWithDefaultSharedContext uses the texture
    // format, so the two default paths can make caches for different formats.
    const auto context = NSOGLSharingContext::rootSharingContext();
    const auto format = NSOGLSharingContext::defaultSharedPixelFormat();
    return createTextureCacheWithOpenGLContext(context.get(), format.get());
}

std::shared_ptr<NSOGLCVTextureCacheTexture> NSOGLCVTextureCacheTexture::textureWithTextureCache(
    CVOpenGLTextureCacheRef cache) {
    auto texture = std::make_shared<NSOGLCVTextureCacheTexture>();
    // A null cache is stored as is; the texture is still returned, and isTextureValid stays false.
    texture->initWithTextureCache(cache);
    return texture;
}

std::shared_ptr<NSOGLCVTextureCacheTexture> NSOGLCVTextureCacheTexture::textureWithOpenGLContext(
    const NSOpenGLContext *context, const NSOpenGLPixelFormat *pixelFormat) {
    // adopt takes over the Create reference and releases it on return; setTextureCache has
    // retained its own by then.
    const auto cache = CFHolder<CVOpenGLTextureCacheRef>::adopt(createTextureCacheWithOpenGLContext(context, pixelFormat));
    if (!cache) return nullptr;
    return textureWithTextureCache(cache.get());  // the texture holds its own reference
}

std::shared_ptr<NSOGLCVTextureCacheTexture> NSOGLCVTextureCacheTexture::textureWithDefaultSharedContext() {
    const auto context = NSOGLSharingContext::rootSharingContext();
    const auto format = NSOGLSharingContext::defaultTexturePixelFormat();
    return textureWithOpenGLContext(context.get(), format.get());
}

NSOGLCVTextureCacheTexture::NSOGLCVTextureCacheTexture() = default;

NSOGLCVTextureCacheTexture::~NSOGLCVTextureCacheTexture() {
    // The texture goes before its cache.
    setTexture(nullptr);
    setTextureCache(nullptr);
}

void NSOGLCVTextureCacheTexture::initWithTextureCache(CVOpenGLTextureCacheRef cache) { setTextureCache(cache); }

void NSOGLCVTextureCacheTexture::initWithNewTextureCacheUsingDefaultSharedContext() {
    // setTextureCache retains the cache, so once the adopted holder leaves scope only the
    // texture's reference remains; a failed creation clears the cache.
    const auto cache = CFHolder<CVOpenGLTextureCacheRef>::adopt(createTextureCacheWithDefaultSharedContext());
    setTextureCache(cache.get());
}

bool NSOGLCVTextureCacheTexture::updateTextureWithPixelBuffer(CFTypeRef pixelBuffer, bool flushCache) {
    bool updated = false;
    if (pixelBuffer != nullptr) {
        // The shared lock is held across creation and setTexture, so a drawer holding it never
        // sees the texture change under it.
        lock();
        {
            // The buffer is retained so it stays alive for this call even if another thread
            // releases it.
            const auto kept = CFHolder<CFTypeRef>::retain(pixelBuffer);
            // A retained copy keeps the cache alive if setTextureCache replaces it meanwhile.
            const auto cache = CFHolder<CVOpenGLTextureCacheRef>::adopt(textureCacheCopy());
            // Any CFTypeRef is accepted, so this type check is what makes the cast below valid.
            if (CFGetTypeID(pixelBuffer) == CVPixelBufferGetTypeID() && cache) {
                CFHolder<CVOpenGLTextureRef> texture;
                auto buffer = static_cast<CVPixelBufferRef>(const_cast<void *>(pixelBuffer));
                // put() receives the created reference and setTexture retains it again, so when
                // the local holder ends only the member holds it; on failure the old texture
                // stays.
                if (CVOpenGLTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache.get(), buffer, nullptr,
                                                               texture.put()) == kCVReturnSuccess &&
                    texture) {
                    setTexture(texture.get());
                    updated = true;
                }
            }
        }
        unlock();
    }
    // The flush runs outside the lock, and also when the buffer was null or the update failed.
    if (flushCache) {
        if (const auto cache = CFHolder<CVOpenGLTextureCacheRef>::adopt(textureCacheCopy()))
            CVOpenGLTextureCacheFlush(cache.get(), 0);
    }
    return updated;
}

bool NSOGLCVTextureCacheTexture::isTextureValid() const { return texture() != nullptr && textureCache() != nullptr; }

CVOpenGLTextureCacheRef NSOGLCVTextureCacheTexture::textureCache() const {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    return mTextureCache.get();
}

CVOpenGLTextureCacheRef NSOGLCVTextureCacheTexture::textureCacheCopy() const {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    // Same hand-over as textureCopy: the caller must release the returned reference.
    return CFHolder<CVOpenGLTextureCacheRef>(mTextureCache).release();
}

void NSOGLCVTextureCacheTexture::setTextureCache(CVOpenGLTextureCacheRef cache) {
    std::lock_guard<std::recursive_mutex> guard(mSync);
    mTextureCache = CFHolder<CVOpenGLTextureCacheRef>::retain(cache);
}
