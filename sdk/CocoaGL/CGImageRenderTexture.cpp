/*
 * Builds render textures that draw with a named shader program and hand their surface out as a
 * CGImage. The colour space is a retained holder guarded by its own mutex: it is set to sRGB once
 * initWithIOSurface yields a surface, and cleared in the destructor.
 * renderToCGImageLockingSurfacePixels renders first, then wrapSurfaceFBOWithCGImageRef takes a
 * retained copy of the space under the lock and makes the image outside it, so a concurrent
 * setImageColorSpace cannot release the space while it is in use.
 */
#include <CocoaGL/CGImageRenderTexture.h>
#include <CoreFoundation/CFHolder.h>

std::shared_ptr<CGImageRenderTexture> CGImageRenderTexture::textureWithShaderName(const std::string &shaderName,
                                                                                  uint32_t textureWidth,
                                                                                  uint32_t textureHeight) {
    return textureWithShaderSourceClass(nullptr, shaderName, textureWidth, textureHeight);
}

std::shared_ptr<CGImageRenderTexture> CGImageRenderTexture::textureWithShaderSourceClass(
    NSOGLShaderSourceCodeClassRef sourceClass, const std::string &shaderName, uint32_t textureWidth,
    uint32_t textureHeight) {
    return makeWithShader<CGImageRenderTexture>(sourceClass, shaderName, textureWidth, textureHeight);
}

// CGColorSpaceCreateWithName follows the Create rule, so each call hands the caller one reference
// to release.
CGColorSpaceRef CGImageRenderTexture::defaultImageColorSpace() { return CGColorSpaceCreateWithName(kCGColorSpaceSRGB); }

CGImageRenderTexture::CGImageRenderTexture() = default;

// Going through the setter releases the space under the lock.
CGImageRenderTexture::~CGImageRenderTexture() { setImageColorSpace(nullptr); }

void CGImageRenderTexture::initWithIOSurface(IOSurfaceRef surface, const std::string &shaderName,
                                             NSOGLShaderSourceCodeClassRef sourceClass) {
    NSOGLRenderTextureFBOWithShader::initWithIOSurface(surface, shaderName, sourceClass);
    // Without a surface no colour space is made, so wrapSurfaceFBOWithCGImageRef later answers
    // false.
    if (this->surface() != nullptr) createImageColorSpace();
}

void CGImageRenderTexture::createImageColorSpace() {
    // Adopting takes over the +1 from defaultImageColorSpace; the setter retains its own
    // reference, and the holder's release at scope end balances the create.
    const auto colorSpace = CFHolder<CGColorSpaceRef>::adopt(defaultImageColorSpace());
    setImageColorSpace(colorSpace.get());
}

CGColorSpaceRef CGImageRenderTexture::imageColorSpace() const {
    std::lock_guard<std::mutex> guard(mColorSpaceLock);
    return mImageColorSpace.get();
}

CGColorSpaceRef CGImageRenderTexture::imageColorSpaceCopy() const {
    std::lock_guard<std::mutex> guard(mColorSpaceLock);
    // Copying the holder adds a retain, and release hands that reference to the caller; an empty
    // holder yields null.
    return CFHolder<CGColorSpaceRef>(mImageColorSpace).release();
}

void CGImageRenderTexture::setImageColorSpace(CGColorSpaceRef colorSpace) {
    std::lock_guard<std::mutex> guard(mColorSpaceLock);
    // Assigning releases the previous space; retaining null leaves the holder empty.
    mImageColorSpace = CFHolder<CGColorSpaceRef>::retain(colorSpace);
}

bool CGImageRenderTexture::renderToCGImageLockingSurfacePixels(bool lockSurface, const ImageBlock &completion) {
    // The scene is rendered even without a block, and that case answers true.
    renderScene(true);
    if (!completion) return true;
    return wrapSurfaceFBOWithCGImageRef(completion, lockSurface);
}

bool CGImageRenderTexture::wrapSurfaceFBOWithCGImageRef(const ImageBlock &block, bool lockSurfaceDontCopyPixels) {
    if (!block) return false;
    // A retained copy keeps the space alive for the image even if another thread replaces it
    // meanwhile.
    const auto colorSpace = CFHolder<CGColorSpaceRef>::adopt(imageColorSpaceCopy());
    if (!colorSpace) return false;
    CFHolder<CGImageRef> image;
    if (surface() != nullptr) {
        image = CFHolder<CGImageRef>::adopt(lockSurfaceDontCopyPixels
                                                ? createSurfaceImageLockingSurfaceWithColorSpace(colorSpace.get())
                                                : createSurfaceImageByCopyingPixelsWithColorSpace(colorSpace.get()));
    }
    if (!image) return false;
    // The holder releases the image after the block returns, so the block must retain it to keep
    // it.
    block(image.get());
    return true;
}

void CGImageRenderTexture::renderSceneSelf() {
    const std::shared_ptr<protocol_NSOGLDynamicTexture> source = sourceTexture();
    // With no source there is nothing to flip, so the plain render runs.
    if (source == nullptr) {
        NSOGLRenderTextureFBOWithShader::renderSceneSelf();
        return;
    }
    // The flip is put back also when the drawing throws.
    struct FlipScope {
        protocol_NSOGLDynamicTexture &texture;
        bool saved;
        ~FlipScope() { texture.setFlipVertical(saved); }
    } flip{*source, source->flipVertical()};
    // The old value is saved in the scope guard before it is overwritten.
    source->setFlipVertical(true);
    NSOGLRenderTextureFBOWithShader::renderSceneSelf();
}
