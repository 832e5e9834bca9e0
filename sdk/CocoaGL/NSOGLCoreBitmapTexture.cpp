/*
 * Wraps a CoreGraphics bitmap context as an OpenGL texture. The factory refuses unusable bitmaps,
 * keeps the bitmap pointer and sizes the texture from its width and height. textureUpdate later
 * uploads the bitmap's pixels and picks a path by pixel type: grey bitmaps go through the shared
 * pixel-data upload, while ARGB and XRGB bitmaps go through a direct glTexImage2D inside binding
 * and unpack scopes. That direct upload clears the update-needed flag only when GL reports no
 * error. The mask variant sets linear filtering and clamping that depends on the target.
 */
#include <CocoaGL/NSOGLCoreBitmapTexture.h>
#include <CocoaGL/NSOGLTextureUploadScopes.h>

#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <CoreX/CoreMachDebugLog.h>
#include <OpenGL/glext.h>

namespace {

constexpr const char *kFile = "NSOGLCoreBitmapTexture";

// Zero and the base's no-texture marker both mean there is no texture, so an upload is skipped for
// either one.
bool IsRealName(GLuint name) { return name != 0 && name != NSOGLTextureBase::kNoTextureName; }

// Logs a failed condition with the caller's function name and line, then returns the condition so
// callers can test and bail out in one expression.
bool Check(bool ok, const char *function, int line, const char *text) {
    if (!ok) _CoreMachDebugVerifyBody(function, kFile, line, text);
    return ok;
}

// A bitmap needs both dimensions, a drawing context and pixel memory; anything less is refused, so
// no texture is made for it.
bool IsUsable(const CoreGraphics::BitmapContext *bitmap) {
    return bitmap != nullptr && bitmap->mImageWidth != 0 && bitmap->mImageHeight != 0 && bitmap->mContext.get() != nullptr &&
           bitmap->mImageDataBytes != nullptr;
}

}  // namespace

// Returns null rather than a texture whose initialisation failed.
std::shared_ptr<NSOGLCoreBitmapTexture> NSOGLCoreBitmapTexture::textureWithBitmapContext(
    CoreGraphics::BitmapContext *bitmapContext, GLenum target) {
    auto texture = std::make_shared<NSOGLCoreBitmapTexture>();
    if (!texture->initWithBitmapContext(bitmapContext, target)) return nullptr;
    return texture;
}

NSOGLCoreBitmapTexture::NSOGLCoreBitmapTexture() = default;
NSOGLCoreBitmapTexture::~NSOGLCoreBitmapTexture() = default;

// Only the pointer is stored, not owned; textureUpdate dereferences it later, so the bitmap must
// outlive the texture.
bool NSOGLCoreBitmapTexture::initWithBitmapContext(CoreGraphics::BitmapContext *bitmapContext, GLenum target) {
    if (!IsUsable(bitmapContext)) return false;
    mBitmapContext = bitmapContext;
    initWithTextureTarget(target, bitmapContext->mImageWidth, bitmapContext->mImageHeight);
    return true;
}

// The OpenGL context argument is ignored; uploads use whichever context is current when they run.
bool NSOGLCoreBitmapTexture::initWithBitmapContext(CoreGraphics::BitmapContext *bitmapContext, GLenum target,
                                                   NSOpenGLContext * /*openGLContext*/) {
    return initWithBitmapContext(bitmapContext, target);
}

bool NSOGLCoreBitmapTexture::textureUpdate() {
    static constexpr const char *kFunction = "-[NSOGLCoreBitmapTexture textureUpdate]";
    CoreGraphics::BitmapContext *bitmap = mBitmapContext;
    if (!Check(bitmap != nullptr, kFunction, __LINE__, " code : _bitmapContext")) return false;
    // Missing pixel memory returns false quietly, without the debug report that a null bitmap
    // gets.
    if (bitmap->mImageDataBytes == nullptr) return false;
    switch (bitmap->mImageType) {
    case CoreGraphics::kBitmapType_Gray8:
        bitmap->WillAccessPixels();
        return textureUpdateFromPixelData(bitmap->mImageDataBytes, bitmap->mImageRowBytes, bitmap->mImageBitsPerPixel,
                                          bitmap->mImageChannels, false);
    case CoreGraphics::kBitmapType_ARGB32:
    case CoreGraphics::kBitmapType_XRGB32:
        bitmap->WillAccessPixels();
        // A,R,G,B bytes read as one 32-bit B,G,R,A value with B in the high byte.
        return textureUpdateFrom_ARGB_PixelData(bitmap->mImageDataBytes, bitmap->mImageRowBytes, GL_BGRA,
                                                GL_UNSIGNED_INT_8_8_8_8);
    // Other bitmap types upload nothing and return false, leaving the update-needed flag
    // untouched.
    default:
        return false;
    }
}

bool NSOGLCoreBitmapTexture::textureUpdateFrom_ARGB_PixelData(const void *pixelData, std::size_t pixelDataRowBytes,
                                                              GLenum pixelFormat, GLenum pixelType) {
    static constexpr const char *kFunction =
        "-[NSOGLCoreBitmapTexture textureUpdateFrom_ARGB_PixelData:pixelDataRowBytes:pixelFormat:pixelType:]";
    if (!Check(pixelData != nullptr, kFunction, __LINE__, " code : pixelData")) return false;
    if (!Check(pixelDataRowBytes != 0, kFunction, __LINE__, " code : pixelDataRowBytes")) return false;
    // Rows must hold a whole number of 4-byte pixels; the helper then derives the GL unpack row
    // length and alignment for those row bytes at this width.
    GLint rowLength = 0, alignment = 1;
    const bool rowBytesFit = pixelDataRowBytes % 4 == 0 &&
                             NSOGLTextureUpload::UnpackForRowBytes(pixelDataRowBytes, 4, textureWidth(), rowLength,
                                                                   alignment);
    if (!Check(rowBytesFit, kFunction, __LINE__, " code : pixelDataRowBytes>=textureWidth*4")) return false;
    // With no current context or no real texture name there is nothing to upload into, so this
    // returns false without a debug report.
    if (CGLGetCurrentContext() == nullptr || !IsRealName(textureName())) return false;

    bool uploaded = false;
    {
        NSOGLTextureUpload::BindingScope binding(*this);
        NSOGLTextureUpload::UnpackScope unpack(rowLength, alignment);
        // Earlier errors are discarded first so the following glGetError reflects only this
        // upload; the second discard leaves no stale error behind.
        OpenGL::DiscardGLErrors();
        // Storage is GL_RGBA8 at the full texture size; textureUpdate passes BGRA with 8_8_8_8 as
        // the source format and type.
        glTexImage2D(textureTarget(), 0, GL_RGBA8, GLsizei(textureWidth()), GLsizei(textureHeight()), 0, pixelFormat,
                     pixelType, pixelData);
        uploaded = glGetError() == GL_NO_ERROR;
        OpenGL::DiscardGLErrors();
    }
    // When the upload fails, the update-needed flag keeps its previous value.
    if (uploaded) setTextureUpdateNeeded(false);
    return uploaded;
}

std::shared_ptr<NSOGLCoreBitmapMaskTexture> NSOGLCoreBitmapMaskTexture::textureWithBitmapContext(
    CoreGraphics::BitmapContext *bitmapContext, GLenum target) {
    auto texture = std::make_shared<NSOGLCoreBitmapMaskTexture>();
    if (!texture->initWithBitmapContext(bitmapContext, target)) return nullptr;
    return texture;
}

void NSOGLCoreBitmapMaskTexture::initTextureProperties() {
    const GLenum target = textureTarget();
    // Rectangle targets get edge clamping and all other targets get border clamping, applied to
    // both axes.
    const GLint wrap = target == GL_TEXTURE_RECTANGLE_EXT ? GL_CLAMP_TO_EDGE : GL_CLAMP_TO_BORDER;
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    // Any errors from setting these parameters are dropped rather than reported.
    OpenGL::DiscardGLErrors();
}
