// OpenGL texture caches: pixel buffers into rectangle textures of the cache's share group.

#include <CoreVideo/CVImageBuffer.h>
#include <CoreVideo/CVOpenGLTextureCache.h>
#include <CoreVideo/CVYCbCr.h>

#include <CoreFoundation/CFRuntime.h>
#include <OpenGL/CGLIOSurface.h>
#include <OpenGL/CGLPixelStore.h>
#include <OpenGL/gl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// Textures can be released on any thread without this context current, so their destructors only
// queue names in `released`. The names are deleted later, with the context current, by texture
// creation, by flush or by this destructor.
struct __CVOpenGLTextureCache final : cf::Object {
    __CVOpenGLTextureCache() : cf::Object(CVOpenGLTextureCacheGetTypeID()) {}
    ~__CVOpenGLTextureCache() override;

    // Deletes the released textures' names; the cache's context is current.
    void deleteReleased() {
        // Swapping under the lock empties the queue at once and keeps the GL call outside the
        // mutex, so texture destructors on other threads never wait on GL. Names queued after the
        // swap wait for the next call.
        std::vector<GLuint> names;
        {
            std::lock_guard<std::mutex> guard(mutex);
            names.swap(released);
        }
        if (!names.empty()) glDeleteTextures(GLsizei(names.size()), names.data());
    }

    CGLContextObj context = nullptr;          // retained
    CGLPixelFormatObj pixelFormat = nullptr;  // retained
    // Guards only `released`; the context and pixel format are set once at creation and not
    // changed afterwards.
    std::mutex mutex;
    std::vector<GLuint> released;  // names of released textures, deleted with the context current
};

// A texture is an image buffer: it answers CVBufferRetain and CVBufferRelease.
struct __CVOpenGLTexture final : cf::Object {
    __CVOpenGLTexture() : cf::Object(CVOpenGLTextureGetTypeID()) {}
    // The name is queued before the cache is released. If this texture holds the last reference,
    // the cache's destructor then finds the name already queued and deletes it. Reversing the two
    // steps would push into a freed cache.
    ~__CVOpenGLTexture() override {
        {
            std::lock_guard<std::mutex> guard(cache->mutex);
            cache->released.push_back(name);
        }
        CFRelease(static_cast<CFTypeRef>(cache));
        CVBufferRelease(image);
    }

    // Holding the cache keeps its context alive for as long as any of its textures exist. Holding
    // the image keeps the pixel buffer, and any surface or memory behind it, alive while the
    // texture may read it.
    __CVOpenGLTextureCache *cache = nullptr;  // retained
    CVImageBufferRef image = nullptr;         // retained
    GLuint name = 0;
    size_t width = 0;
    size_t height = 0;
};

namespace {

// Callers treat a null result as "not a texture".
__CVOpenGLTexture *TextureOf(CVOpenGLTextureRef image) {
    return cf::As<__CVOpenGLTexture>(image, CVOpenGLTextureGetTypeID());
}

__CVOpenGLTextureCache *CacheOf(CVOpenGLTextureCacheRef cache) {
    return cf::As<__CVOpenGLTextureCache>(cache, CVOpenGLTextureCacheGetTypeID());
}

// The cache's context current on this thread for the scope (when another context, or none,
// was), and the previous one current again after it.
class ContextScope {
public:
    // If the context is already current, nothing is switched and ok() stays true. Otherwise the
    // previous context is retained so it stays valid while ours is current. mSwitched is set
    // before the switch, so the destructor releases it even when the switch fails.
    explicit ContextScope(CGLContextObj context) : mPrevious(CGLGetCurrentContext()) {
        if (mPrevious == context) return;
        if (mPrevious != nullptr) CGLRetainContext(mPrevious);
        mSwitched = true;
        mOK = CGLSetCurrentContext(context) == kCGLNoError;
    }
    ~ContextScope() {
        if (!mSwitched) return;
        // When the switch failed, set is not called again.
        if (mOK) CGLSetCurrentContext(mPrevious);
        CGLReleaseContext(mPrevious);
    }
    ContextScope(const ContextScope &) = delete;
    ContextScope &operator=(const ContextScope &) = delete;
    bool ok() const { return mOK; }

private:
    CGLContextObj mPrevious;
    bool mSwitched = false;
    bool mOK = true;
};

// Uploads a locked pixel buffer into level 0 of the texture bound to the rectangle target.
// False when GL refuses it.
bool UploadPixels(CVPixelBufferRef buffer) {
    const OSType format = CVPixelBufferGetPixelFormatType(buffer);
    const size_t width = CVPixelBufferGetWidth(buffer), height = CVPixelBufferGetHeight(buffer);
    const size_t rowBytes = CVPixelBufferGetBytesPerRow(buffer);
    const uint8_t *base = static_cast<const uint8_t *>(CVPixelBufferGetBaseAddress(buffer));
    // 32ARGB is paired with the packed 8_8_8_8 type under GL_BGRA. Every other format reaching
    // here, 32BGRA and the converted 2vuy rows alike, is laid out B,G,R,A and uses the _REV type.
    const GLenum type =
        format == kCVPixelFormatType_32ARGB ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV;
    std::vector<uint8_t> converted;
    const uint8_t *pixels = base;
    // The unpack row length is counted in 4-byte pixels, so it describes the stride exactly only
    // when rowBytes divides by 4. For example, 4100 bytes gives 1025 pixels, while 4102 bytes
    // takes the copy path below.
    GLint rowLength = GLint(rowBytes / 4);
    // '2vuy' cannot be given to GL as RGBA. It is converted on the CPU into tightly packed BGRA
    // rows, width*4 bytes apart, using the buffer's matrix tag, so the row length becomes the
    // width.
    if (format == kCVPixelFormatType_422YpCbCr8) {
        converted.resize(width * height * 4);
        CVYCbCr::Convert422ToRGB32(base, rowBytes, converted.data(), width * 4, width, height,
                                   CVYCbCr::TagOfImageBuffer(buffer), CVYCbCr::PairOrder::CbYCrY,
                                   CVYCbCr::PixelOrder::BGRA);
        pixels = converted.data();
        rowLength = GLint(width);
    } else if (rowBytes % 4 != 0) {
        // Copies only width*4 bytes of each row into a packed buffer. For example, width 3 with
        // rowBytes 14 copies 12 bytes per row.
        converted.resize(width * height * 4);
        for (size_t y = 0; y < height; ++y) std::memcpy(&converted[y * width * 4], base + y * rowBytes, width * 4);
        pixels = converted.data();
        rowLength = GLint(width);
    }
    {
        CGLPixelStoreScope pixelStore(CGLPixelStoreScope::kUnpack, rowLength, 1);
        // Fills level 0 of whatever rectangle texture the caller has bound, with internal format
        // RGBA8.
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA, type, pixels);
    }
    return glGetError() == GL_NO_ERROR;
}

}  // namespace

// The context is made current only when names are queued. No lock is needed: every texture retains
// the cache, so by now no texture is left to queue a name. Names are deleted before the context is
// released, because that context must be current for the deletion.
__CVOpenGLTextureCache::~__CVOpenGLTextureCache() {
    if (!released.empty()) {
        ContextScope scope(context);
        if (scope.ok()) deleteReleased();  // else the process exits, and its textures with it
    }
    CGLReleaseContext(context);
    CGLReleasePixelFormat(pixelFormat);
}

CFTypeID CVOpenGLTextureGetTypeID(void) {
    static const CFTypeID type = cf::RegisterType("CVOpenGLTexture");
    return type;
}

CVOpenGLTextureRef CVOpenGLTextureRetain(CVOpenGLTextureRef texture) { return CVBufferRetain(texture); }
void CVOpenGLTextureRelease(CVOpenGLTextureRef texture) { CVBufferRelease(texture); }

// Always the rectangle target for a texture, 0 for any other object.
GLenum CVOpenGLTextureGetTarget(CVOpenGLTextureRef image) {
    return TextureOf(image) != nullptr ? GLenum(GL_TEXTURE_RECTANGLE) : 0;
}

GLuint CVOpenGLTextureGetName(CVOpenGLTextureRef image) {
    const __CVOpenGLTexture *texture = TextureOf(image);
    return texture != nullptr ? texture->name : 0;
}

// The buffer's first row goes to texture row 0, the bottom in GL coordinates, so every texture is
// upside down in GL terms. Any other object gives false.
Boolean CVOpenGLTextureIsFlipped(CVOpenGLTextureRef image) { return TextureOf(image) != nullptr; }

// A texture reports the size recorded at creation. Anything else falls through to the pixel buffer
// getters, which return 0 for non-buffers, giving CGSizeZero.
CGSize CVImageBufferGetEncodedSize(CVImageBufferRef imageBuffer) {
    if (const __CVOpenGLTexture *texture = TextureOf(imageBuffer))
        return CGSize{CGFloat(texture->width), CGFloat(texture->height)};
    return CGSize{CGFloat(CVPixelBufferGetWidth(imageBuffer)), CGFloat(CVPixelBufferGetHeight(imageBuffer))};
}

CFTypeID CVOpenGLTextureCacheGetTypeID(void) {
    static const CFTypeID type = cf::RegisterType("CVOpenGLTextureCache");
    return type;
}

// The allocator and both dictionaries are ignored. Whenever cacheOut is given, it is null on every
// failure. The retains taken here are balanced in the destructor.
CVReturn CVOpenGLTextureCacheCreate(CFAllocatorRef, CFDictionaryRef, CGLContextObj cglContext,
                                    CGLPixelFormatObj cglPixelFormat, CFDictionaryRef,
                                    CVOpenGLTextureCacheRef *cacheOut) {
    if (cacheOut == nullptr) return kCVReturnInvalidArgument;
    *cacheOut = nullptr;
    if (cglContext == nullptr || cglPixelFormat == nullptr) return kCVReturnInvalidArgument;
    auto *cache = new __CVOpenGLTextureCache;
    cache->context = CGLRetainContext(cglContext);
    cache->pixelFormat = CGLRetainPixelFormat(cglPixelFormat);
    *cacheOut = cache;
    return kCVReturnSuccess;
}

CVOpenGLTextureCacheRef CVOpenGLTextureCacheRetain(CVOpenGLTextureCacheRef textureCache) {
    if (textureCache != nullptr) CFRetain(textureCache);
    return textureCache;
}

void CVOpenGLTextureCacheRelease(CVOpenGLTextureCacheRef textureCache) {
    if (textureCache != nullptr) CFRelease(textureCache);
}

// Only pixel buffers are accepted. Names queued by released textures are deleted first, in the
// context that made them. The previous rectangle binding is saved and restored on both success and
// failure.
CVReturn CVOpenGLTextureCacheCreateTextureFromImage(CFAllocatorRef, CVOpenGLTextureCacheRef textureCache,
                                                    CVImageBufferRef sourceImage, CFDictionaryRef,
                                                    CVOpenGLTextureRef *textureOut) {
    if (textureOut == nullptr) return kCVReturnInvalidArgument;
    *textureOut = nullptr;
    __CVOpenGLTextureCache *cache = CacheOf(textureCache);
    if (cache == nullptr || sourceImage == nullptr || CFGetTypeID(sourceImage) != CVPixelBufferGetTypeID())
        return kCVReturnInvalidArgument;
    ContextScope scope(cache->context);
    if (!scope.ok()) return kCVReturnError;
    cache->deleteReleased();

    const OSType format = CVPixelBufferGetPixelFormatType(sourceImage);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previous);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    // These are set explicitly on every new name; rectangle textures allow neither mipmaps nor
    // repeat wrapping.
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    bool made = false;
    // A surface-backed buffer is bound to the texture without copying. '2vuy' is excluded because
    // it needs converting. The format-to-type choice matches UploadPixels.
    if (IOSurfaceRef surface = CVPixelBufferGetIOSurface(sourceImage);
        surface != nullptr && format != kCVPixelFormatType_422YpCbCr8) {
        made = CGLTexImageIOSurface2D(cache->context, GL_TEXTURE_RECTANGLE, GL_RGBA8,
                                      GLsizei(CVPixelBufferGetWidth(sourceImage)),
                                      GLsizei(CVPixelBufferGetHeight(sourceImage)), GL_BGRA,
                                      format == kCVPixelFormatType_32ARGB ? GL_UNSIGNED_INT_8_8_8_8
                                                                          : GL_UNSIGNED_INT_8_8_8_8_REV,
                                      surface, 0) == kCGLNoError;
    }
    // Buffers in memory, '2vuy' and surfaces whose elements are not the pixels.
    if (!made && CVPixelBufferLockBaseAddress(sourceImage, kCVPixelBufferLock_ReadOnly) == kCVReturnSuccess) {
        made = UploadPixels(sourceImage);
        // Unlocked with the same read-only flag, since the buffer counts read and write locks
        // separately.
        CVPixelBufferUnlockBaseAddress(sourceImage, kCVPixelBufferLock_ReadOnly);
    }
    // Restored before either return below.
    glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(previous));
    if (!made) {
        // The failure code is the same whether GL refused the pixels or the buffer could not be
        // locked.
        glDeleteTextures(1, &name);
        return kCVReturnAllocationFailed;
    }

    auto *texture = new __CVOpenGLTexture;
    // Texture retains the cache and the source buffer; their sizes are recorded for
    // CVImageBufferGetEncodedSize.
    texture->cache = static_cast<__CVOpenGLTextureCache *>(const_cast<void *>(CFRetain(textureCache)));
    texture->image = CVBufferRetain(sourceImage);
    texture->name = name;
    texture->width = CVPixelBufferGetWidth(sourceImage);
    texture->height = CVPixelBufferGetHeight(sourceImage);
    *textureOut = reinterpret_cast<CVOpenGLTextureRef>(static_cast<cf::Object *>(texture));
    return kCVReturnSuccess;
}

// The flags are ignored. The check under the lock means a flush with nothing queued never switches
// contexts.
void CVOpenGLTextureCacheFlush(CVOpenGLTextureCacheRef textureCache, CVOptionFlags) {
    __CVOpenGLTextureCache *cache = CacheOf(textureCache);
    if (cache == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(cache->mutex);
        if (cache->released.empty()) return;
    }
    ContextScope scope(cache->context);
    if (scope.ok()) cache->deleteReleased();
}
