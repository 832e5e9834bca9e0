#include <VDig/FrameBuffer/CGImageDataWrapper.h>
#include <CoreFoundation/CFHolder.h>

bool CGImageDataWrapper::SetCGImageBufferImage(UVideoFrameBuffer::CGImageBuffer &buffer, CGImageRef image) {
    if (buffer.HasCFTypeRef()) buffer.mCFTypeRefData.Release();
    if (!buffer.SetCFTypeRef(image)) return false;
    // The image held now, kept alive while its bytes are copied outside the image lock.
    const auto held = CFHolder<CGImageRef>::adopt(buffer.CopyCFTypeRef());
    return held && buffer.mCFTypeRefData.CopyImageData(held.get());
}
