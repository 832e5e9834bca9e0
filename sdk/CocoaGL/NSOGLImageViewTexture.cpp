/*
 * Fills the texture from the image its view shows. Initialisation records the view and marks an
 * update as needed when the view has an image. textureUpdate then turns that image into a bitmap,
 * uploads it and records in mHoldsPicture whether a picture was uploaded.
 */
#include "NSOGLImageViewTexture.h"

#include <RiradI/CocoaGraphics/NSBitmapImageRep_NSGraphicsContext.h>

#include <QColor>

NSOGLImageViewTexture::~NSOGLImageViewTexture() { _imageView = nullptr; }

void NSOGLImageViewTexture::initWithImageView(NSImageView *imageView, GLenum target, GLuint width, GLuint height) {
    initWithTextureTarget(target, width, height);
    _imageView = imageView;
    setTextureUpdateNeeded(imageView != nullptr && imageView->image() != nullptr);
}

void NSOGLImageViewTexture::initWithImageView(NSImageView *imageView, GLenum target, GLuint width, GLuint height,
                                              NSOpenGLContext *) {
    initWithImageView(imageView, target, width, height);
}

bool NSOGLImageViewTexture::textureUpdate() {
    if (!textureUpdateNeeded()) return false;
    bool result = false;
    NSImageView *view = _imageView.data();
    const std::shared_ptr<NSImage> image = view ? view->image() : nullptr;
    if (image) {
        std::shared_ptr<NSBitmapImageRep> bitmap = category_NSGraphicsContext::bitmapImageRepFromImageTIFFData(image.get());
        // When the image's pixel size differs from the texture's, for example 800 x 600 against
        // 640 x 480, the image is redrawn at the texture's size over black before upload.
        if (bitmap && (bitmap->pixelsWide() != long(textureWidth()) || bitmap->pixelsHigh() != long(textureHeight())))
            bitmap = category_NSGraphicsContext::bitmapImageRepWithImage(
                image.get(), NSMakeSize(textureWidth(), textureHeight()), QColor(Qt::black));
        if (bitmap) result = textureUpdateFromBitmapData(bitmap);
    }
    setTextureUpdateNeeded(false);
    mHoldsPicture = result;
    return result;
}
