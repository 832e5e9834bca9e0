// The upload paths of NSOGLTextureBase: bitmaps, raw pixel data, 2vuy frames, widget contents and
// the transparent fill.
#include <CocoaGL/NSOGLTextureBase.h>
#include <CocoaGL/NSOGL2vuyPixels.h>
#include <CocoaGL/NSOGLTextureUploadScopes.h>

#include <RiradI/CocoaGraphics/NSBitmapImageRep_NSGraphicsContext.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <CoreX/CoreMachDebugLog.h>

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <Foundation/NSException.h>
#include <OpenGL/glext.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <vector>

namespace {

using NSOGLTextureUpload::BindingScope;
using NSOGLTextureUpload::UnpackForRowBytes;
using NSOGLTextureUpload::UnpackScope;

// Zero and kNoTextureName both mean there is no texture object; the upload paths check this before
// binding anything.
bool IsRealName(GLuint name) { return name != 0 && name != NSOGLTextureBase::kNoTextureName; }

}  // namespace

// ---- Pixel data ------------------------------------------------------------------------------------

bool NSOGLTextureBase::textureUpdateFromPixelData(const void *pixelData, std::size_t rowBytes, unsigned bitsPerPixel,
                                                  unsigned samplesPerPixel, bool hasAlpha) {
    // A null pointer or zero row bytes returns before the dirty flag is touched, so the texture
    // still asks for an update.
    if (!VERIFY(pixelData)) return false;
    if (!VERIFY(rowBytes)) return false;
    OpenGL::CGLContextState scope;
    // Without a current context or a real name nothing is bound and the dirty flag stays set.
    if (CGLGetCurrentContext() == nullptr || !IsRealName(textureName())) return false;

    // The source layout. A layout is taken only when its bits per pixel are the GL format's
    // own, so that OpenGL never reads past a pixel of another size.
    GLenum format = 0;
    std::size_t pixelBytes = 0;
    // The layouts are tried in order: 8 bits with 1 sample and no alpha, then 24 bits with 3
    // samples and no alpha, then any 32-bit layout as RGBA whatever its sample count or alpha
    // flag. So 32 bits with 3 samples uploads as GL_RGBA, while 24 bits with alpha matches nothing
    // and leaves format at 0.
    if (bitsPerPixel == 8 && samplesPerPixel == 1 && !hasAlpha) {
        format = GL_LUMINANCE;
        pixelBytes = 1;
    } else if (bitsPerPixel == 24 && samplesPerPixel == 3 && !hasAlpha) {
        format = GL_RGB;
        pixelBytes = 3;
    } else if (bitsPerPixel == 32) {
        format = GL_RGBA;
        pixelBytes = 4;
    }

    bool uploaded = false;
    {
        BindingScope binding(*this);
        if (format == 0) {
            VERIFY(0);  // an unknown layout: nothing uploaded, the texture counts as updated
        } else {
            GLint rowLength = 0, alignment = 1;
            // With 4-byte pixels and width 600, 2560 row bytes gives rows 640 pixels apart. 2558
            // is not a whole number of pixels and 2396 is under 600 × 4 = 2400, so both are
            // refused.
            const bool rowBytesFit = UnpackForRowBytes(rowBytes, pixelBytes, textureWidth(), rowLength, alignment);
            if (VERIFY(rowBytesFit)) {
                UnpackScope unpack(rowLength, alignment);
                // Errors left by earlier calls are drained so that the glGetError below reflects
                // only this upload.
                OpenGL::DiscardGLErrors();
                glTexImage2D(textureTarget(), 0, GL_RGBA, GLsizei(textureWidth()), GLsizei(textureHeight()), 0, format,
                             GL_UNSIGNED_BYTE, pixelData);
                uploaded = glGetError() == GL_NO_ERROR;
                OpenGL::DiscardGLErrors();
            } else {
                return false;  // refused row bytes: the dirty flag stays
            }
        }
    }
    // Reached on success, on a GL error and on an unknown layout alike, so the dirty flag clears
    // even when uploaded is false.
    setTextureUpdateNeeded(false);
    return uploaded;
}

// ---- Bitmaps ---------------------------------------------------------------------------------------

bool NSOGLTextureBase::textureUpdateFromBitmapDataSameSize(const std::shared_ptr<NSBitmapImageRep> &bitmap) {
    if (!VERIFY(bitmap)) return false;
    const bool fFloatingPoint = (bitmap->bitmapFormat() & NSFloatingPointSamplesBitmapFormat) != 0;
    // Float samples are refused because the pixel path always describes its data as
    // GL_UNSIGNED_BYTE.
    if (!VERIFY(fFloatingPoint==false)) return false;
    // OpenGL reads the texture's width and height from the bitmap's bytes.
    if (!VERIFY(bitmap->pixelsWide() >= long(textureWidth()) && bitmap->pixelsHigh() >= long(textureHeight())))
        return false;
    // bytesPerRow becomes the row stride. A bitmap larger than the texture therefore uploads its
    // first width pixels of its first height rows, stepping by the bitmap's full row.
    const bool uploaded = textureUpdateFromPixelData(bitmap->bitmapData(), std::size_t(bitmap->bytesPerRow()),
                                                     unsigned(bitmap->bitsPerPixel()),
                                                     unsigned(bitmap->samplesPerPixel()), bitmap->hasAlpha());
    // A GL error or an unknown layout inside the pixel path is reported here as well.
    return VERIFY(uploaded);
}

bool NSOGLTextureBase::textureUpdateFromBitmapData(const std::shared_ptr<NSBitmapImageRep> &bitmap) {
    if (bitmap == nullptr) return false;
    // Only an exact size match uploads directly. Any other size is redrawn by the resize path, so
    // a 641 × 480 bitmap for a 640 × 480 texture is scaled, not cropped.
    if (bitmap->pixelsWide() == long(textureWidth()) && bitmap->pixelsHigh() == long(textureHeight()))
        return textureUpdateFromBitmapDataSameSize(bitmap);
    return textureUpdateFromBitmapDataResize(bitmap);
}

namespace {

// A new R, G, B, A bitmap (8-bit, alpha last, premultiplied) of the size, transparent, with
// the image drawn scaled over its whole extent when one is given. Null when the size has no
// pixel or the bitmap cannot be made.
std::shared_ptr<NSBitmapImageRep> TransparentBitmap(GLuint width, GLuint height, const NSImage *image) {
    // Null data planes let the bitmap allocate its own storage, and row bytes and bits per pixel
    // of 0 let it choose them.
    auto bitmap = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, long(width), long(height), 8, 4, true, false,
                                                             NSDeviceRGBColorSpace, NSBitmapFormat(0), 0, 0);
    // With no image the new bitmap is returned as it is, which gives the transparent fill.
    if (bitmap == nullptr || image == nullptr) return bitmap;
    auto context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
    if (context == nullptr) return nullptr;
    // Drawing goes to the current graphics context, so the previous state is saved and the
    // bitmap's context is current only around the draw.
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(context);
    try {
        NSImageDrawInRect(*image, CGRectMake(0, 0, CGFloat(width), CGFloat(height)), CGRectZero,
                          NSCompositingOperationSourceOver, 1.0);
    } catch (...) {
        // An exception from drawing still restores the saved state before it propagates, so the
        // bitmap's context is not left current.
        NSGraphicsContext::restoreGraphicsState();
        throw;
    }
    NSGraphicsContext::restoreGraphicsState();
    // Flushed so the drawing reaches the bitmap before its bytes are read for the upload.
    context->flushGraphics();
    return bitmap;
}

}  // namespace

bool NSOGLTextureBase::textureUpdateFromBitmapDataResize(const std::shared_ptr<NSBitmapImageRep> &bitmap) {
    // NSException from imaging becomes false here; other exceptions pass through.
    try {
        if (bitmap == nullptr) return false;
        // The image's point size equals the bitmap's pixel size, so drawing into the texture-sized
        // rect scales each side by texture over bitmap: 1280 × 960 into 640 × 480 halves both.
        NSImage image(NSMakeSize(double(bitmap->pixelsWide()), double(bitmap->pixelsHigh())));
        image.addRepresentation(bitmap);
        // The redrawn bitmap has exactly the texture's size, so the same-size path's size check
        // passes.
        const auto resized = TransparentBitmap(textureWidth(), textureHeight(), &image);
        if (resized == nullptr) return false;
        return textureUpdateFromBitmapDataSameSize(resized);
    } catch (const NSException &) {
        return false;
    }
}

bool NSOGLTextureBase::textureUpdateFromBitmapDataResize_NewVersionDoesNotWorkWithMasks(
    const std::shared_ptr<NSBitmapImageRep> &bitmap) {
    // Scales over black through the category helper; unlike the other resize path, no exception is
    // caught here.
    const auto resized = category_NSGraphicsContext::bitmapImageRepWithBitmap(bitmap, textureSize(), QColor(0, 0, 0));
    if (resized == nullptr) return false;
    return textureUpdateFromBitmapDataSameSize(resized);
}

bool NSOGLTextureBase::textureUpdateTransparent_GL_RGBA() {
    try {
        // A null bitmap makes textureUpdateFromBitmapData answer false at once; otherwise the
        // sizes match and it takes the same-size path.
        return textureUpdateFromBitmapData(TransparentBitmap(textureWidth(), textureHeight(), nullptr));
    } catch (const NSException &) {
        return false;
    }
}

// ---- Widget contents --------------------------------------------------------------------------------

bool NSOGLTextureBase::textureUpdateFromViewContents(QWidget *view, NSOpenGLContext *textureContext) {
    if (view == nullptr) return false;
    // A widget of another size is refused rather than scaled; all checks finish before anything is
    // grabbed or made current.
    if (view->width() != int(textureWidth()) || view->height() != int(textureHeight())) return false;
    if (textureContext == nullptr || textureContext->CGLContextObj() == nullptr) return false;
    if (!IsRealName(textureName()) || textureWidth() == 0 || textureHeight() == 0) return false;

    // grab renders at the widget's device pixel ratio and can return more pixels than its logical
    // size, hence the rescale below.
    QImage picture = view->grab().toImage();
    if (picture.isNull()) return false;
    if (picture.width() != int(textureWidth()) || picture.height() != int(textureHeight()))
        picture = picture.scaled(int(textureWidth()), int(textureHeight()), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    // A drawable read into a texture: its bottom row is texture row 0.
    picture = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied).mirrored(false, true);

    OpenGL::CGLContextState scope(textureContext);
    BindingScope binding(*this);
    // The row length in pixels is the line stride over 4 bytes per converted pixel; QImage lines
    // are 32-bit aligned, so alignment 4 matches.
    UnpackScope unpack(GLint(picture.bytesPerLine() / 4), 4);
    glTexImage2D(textureTarget(), 0, GL_RGBA, picture.width(), picture.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.constBits());
    // Errors are drained and ignored: once the upload is issued the answer is true, and the dirty
    // flag is left alone.
    OpenGL::DiscardGLErrors();
    return true;
}

// ---- 2vuy frames ------------------------------------------------------------------------------------

namespace {

// Uploads converted RGBA rows (tightly packed) into the bound texture as GL_RGB8.
void Upload2vuyPixels(GLenum target, GLuint width, GLuint height, const uint8_t *rgba) {
    // Row length 0 with alignment 1 reads rows tightly packed at width × 4 bytes, matching the
    // converted buffer.
    UnpackScope unpack(0, 1);
    glTexParameteri(target, GL_TEXTURE_PRIORITY, 0);
    OpenGL::DiscardGLErrors();
    // GL_RGB8 storage drops the alpha of the converted pixels.
    glTexImage2D(target, 0, GL_RGB8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    OpenGL::DiscardGLErrors();
}

}  // namespace

bool NSOGLTextureBase::textureUpdateFrom_2vuy_data(const void *pixelData, std::size_t rowBytes,
                                                   uint32_t pixelFormat, CVYCbCr::Tag tag) {
    // Checked before the target, so a null frame answers false even for a 2D texture.
    if (pixelData == nullptr || rowBytes == 0) return false;
    // Other targets clear the dirty flag and answer true before the pixel format or the context is
    // checked.
    if (textureTarget() != GL_TEXTURE_RECTANGLE_EXT) {
        setTextureUpdateNeeded(false);
        return true;
    }
    if (pixelFormat != k2vuyPixelFormat) return false;
    const GLuint width = textureWidth(), height = textureHeight();
    // Rows of whole pairs, at least a row of the texture's width apart.
    if (rowBytes % 2 != 0 || rowBytes < std::size_t(width + 1) / 2 * 4) return false;
    OpenGL::CGLContextState scope;
    if (CGLGetCurrentContext() == nullptr || !IsRealName(textureName())) return false;

    // The whole frame is converted on the CPU before anything is bound; 1920 × 1080 takes
    // 8,294,400 bytes here.
    std::vector<uint8_t> rgba(std::size_t(width) * height * 4);
    NSOGL2vuyPixels::ConvertToRGBA(static_cast<const uint8_t *>(pixelData), rowBytes, rgba.data(),
                                   std::size_t(width) * 4, width, height, tag);
    {
        BindingScope binding(*this);
        Upload2vuyPixels(textureTarget(), width, height, rgba.data());
    }
    // Reached only after the upload; every earlier false return leaves the dirty flag set.
    setTextureUpdateNeeded(false);
    return true;
}

bool NSOGLTextureBase::textureUpdateFrom_2vuy_data_PBO(std::intptr_t offset, uint32_t pixelFormat,
                                                       CVYCbCr::Tag tag) {
    OpenGL::CGLContextState scope;
    if (CGLGetCurrentContext() == nullptr) return false;
    // The context is checked first here. A non-rectangle target answers true without clearing the
    // dirty flag, unlike the client-memory path.
    if (textureTarget() != GL_TEXTURE_RECTANGLE_EXT) return true;
    if (pixelFormat != k2vuyPixelFormat || !IsRealName(textureName())) return false;

    // The frame is read from the bound buffer, rows of whole pairs tightly packed.
    const GLuint width = textureWidth(), height = textureHeight();
    // Width 640 gives 1280-byte rows, and 480 rows need 614,400 bytes from the offset.
    const std::size_t rowBytes = std::size_t(width + 1) / 2 * 4;
    const std::size_t frameBytes = rowBytes * height;
    GLint buffer = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
    OpenGL::DiscardGLErrors();
    // Without a bound buffer, or with a negative offset, the call refuses before the buffer size
    // is queried.
    if (buffer == 0 || offset < 0) return false;
    GLint64 bufferSize = 0;
    glGetBufferParameteri64v(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &bufferSize);
    OpenGL::DiscardGLErrors();
    // Compares by subtraction after checking offset ≤ size, so no sum can overflow. A size of
    // 614,400 with offset 1 leaves 614,399 bytes, one short of the frame, so it is refused.
    if (bufferSize < 0 || std::uint64_t(offset) > std::uint64_t(bufferSize) ||
        std::uint64_t(bufferSize) - std::uint64_t(offset) < frameBytes)
        return false;

    std::vector<uint8_t> rgba(std::size_t(width) * height * 4);
    // A frame with zero width or height skips mapping, since a zero-length range cannot be mapped.
    if (frameBytes != 0) {
        const void *mapped = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, GLintptr(offset), GLsizeiptr(frameBytes),
                                              GL_MAP_READ_BIT);
        // A failed map returns with the dirty flag still set.
        if (mapped == nullptr) {
            OpenGL::DiscardGLErrors();
            return false;
        }
        NSOGL2vuyPixels::ConvertToRGBA(static_cast<const uint8_t *>(mapped), rowBytes, rgba.data(),
                                       std::size_t(width) * 4, width, height, tag);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        OpenGL::DiscardGLErrors();
    }
    {
        BindingScope binding(*this);
        Upload2vuyPixels(textureTarget(), width, height, rgba.data());
    }
    setTextureUpdateNeeded(false);
    return true;
}
