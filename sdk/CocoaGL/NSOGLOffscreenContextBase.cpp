/*
 * Implements a family of offscreen OpenGL contexts on CGL that differ in what they draw into:
 * nothing, a pixel buffer, a framebuffer object, client memory or an IOSurface. The base class
 * holds the display, sharing role and pixel format under a mutex. It also supplies read-back:
 * glReadPixels into a flipped BGRA buffer, made into a CGImage and optionally written to a file
 * through ImageIO. Each subclass picks a format in pixelFormatObjForDisplay and attaches its
 * backing in copyNewOffscreenCGLContextObject. initWithDisplayID drives both, after storing the
 * display and role they depend on.
 */
#include <CocoaGL/NSOGLOffscreenContextBase.h>

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFURL.h>
#include <CoreG/GL/namespace_Apple_CGL_OffscreenDrawable.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <ImageIO/ImageIO.h>
#include <OpenGL/CGLPixelStore.h>
#include <OpenGL/glext.h>

#include <cstdlib>
#include <cstring>

using OpenGL::DiscardGLErrors;

namespace {

// A size in whole pixels: truncated; negative, NaN and sizes past 32767 (more than any
// context or image here takes) give 0.
uint32_t Pixels(CGFloat size) {
    // The negated comparison also sends NaN to 0, since every comparison with NaN is false. For
    // example, 1279.9 gives 1279 and 0.5 gives 0.
    if (!(size >= 1.0) || size > 32767.0) return 0;
    return static_cast<uint32_t>(size);
}

// A process-wide pixel format object over a CGL format, or null without one; never released.
std::shared_ptr<NSOpenGLPixelFormat> *NewPixelFormat(CGLPixelFormatObj format) {
    // Each caller keeps the result in a function-local static, so the wrapper is built on first
    // use and every later call copies the same shared pointer.
    return new std::shared_ptr<NSOpenGLPixelFormat>(format != nullptr ? std::make_shared<NSOpenGLPixelFormat>(format)
                                                                       : nullptr);
}

}  // namespace

// ---- NSOGLOffscreenContextBase --------------------------------------------------------------

NSOGLOffscreenContextBase::~NSOGLOffscreenContextBase() {
    // Clearing goes through the setter, so the retained CGL format and its wrapper are dropped
    // under the lock that guards them.
    setOpenGLPixelFormatObj(nullptr);
    setOpenGLDisplayID(0);
}

void NSOGLOffscreenContextBase::initWithDisplayID(CGDirectDisplayID displayID, int32_t role) {
    // Display and role are stored before the virtual pixelFormatObjForDisplay runs, so subclass
    // context creation, which follows this call, sees them.
    setOpenGLDisplayID(displayID);
    setOpenGLSharingContextRole(role);
    setOpenGLPixelFormatObj(pixelFormatObjForDisplay(displayID, role));
}

std::shared_ptr<NSOGLOffscreenContextBase> NSOGLOffscreenContextBase::offscreenDrawableWithSharedRoot() {
    // Uses the shares-root role on the main display, so rootGLContext for this instance answers
    // the process-wide shared context.
    return makeWithDisplayID<NSOGLOffscreenContextBase>(CGMainDisplayID(), kNSOGLSharingContextRoleSharesRoot);
}

// This is the default for classes that don't override it; the display and role are ignored.
CGLPixelFormatObj NSOGLOffscreenContextBase::pixelFormatObjForDisplay(CGDirectDisplayID, int32_t) const {
    return Apple_CGL::PixelFormatWindow();
}

// Null unless the role is shares-root. In that case CGLCreateContext below shares objects with the
// process-wide root context.
CGLContextObj NSOGLOffscreenContextBase::rootGLContextObj() const {
    const std::shared_ptr<NSOpenGLContext> root = rootGLContext();
    return root != nullptr ? root->CGLContextObj() : nullptr;
}

// The base creates no context; the CGL subclass overrides this with CGLCreateContext.
CGLContextObj NSOGLOffscreenContextBase::copyNewOffscreenCGLContextObject(CGLPixelFormatObj) { return nullptr; }

CGLPixelFormatObj NSOGLOffscreenContextBase::openGLPixelFormatObj() const {
    std::lock_guard<std::mutex> guard(mSync);
    return mPixelFormatObj.get();
}

void NSOGLOffscreenContextBase::setOpenGLPixelFormatObj(CGLPixelFormatObj pixelFormat) {
    std::lock_guard<std::mutex> guard(mSync);
    // Both the holder and the wrapper are replaced under one lock, so openGLPixelFormatObj and
    // openGLPixelFormat agree for any reader.
    mPixelFormatObj = CFHolder<CGLPixelFormatObj>::retain(pixelFormat);
    mPixelFormat = pixelFormat != nullptr ? std::make_shared<NSOpenGLPixelFormat>(pixelFormat) : nullptr;
}

std::shared_ptr<NSOpenGLPixelFormat> NSOGLOffscreenContextBase::openGLPixelFormat() const {
    std::lock_guard<std::mutex> guard(mSync);
    return mPixelFormat;
}

std::shared_ptr<NSOpenGLContext> NSOGLOffscreenContextBase::rootGLContext() const {
    return mSharingContextRole == kNSOGLSharingContextRoleSharesRoot ? rootSharedOpenGLContext() : nullptr;
}

std::shared_ptr<NSOpenGLContext> NSOGLOffscreenContextBase::rootSharedOpenGLContext() {
    // Made once; a drawable without a context leaves it null for good.
    static const auto *const root = [] {
        const CGLContextObj context = Apple_CGL::OffscreenDrawableFBO::SharedContext();
        return new std::shared_ptr<NSOpenGLContext>(context != nullptr ? std::make_shared<NSOpenGLContext>(context)
                                                                       : nullptr);
    }();
    return *root;
}

std::shared_ptr<NSOpenGLPixelFormat> NSOGLOffscreenContextBase::sharedOpenGLPixelFormat() {
    // Each of these three accessors builds its wrapper once, on the first call, and hands out the
    // same shared pointer afterwards. A null CGL format gives null for good.
    static const auto *const format = NewPixelFormat(Apple_CGL::PixelFormatWindow());
    return *format;
}

std::shared_ptr<NSOpenGLPixelFormat> NSOGLOffscreenContextBase::defaultTexturePixelFormat() {
    static const auto *const format = NewPixelFormat(Apple_CGL::PixelFormatDisplay());
    return *format;
}

std::shared_ptr<NSOpenGLPixelFormat> NSOGLOffscreenContextBase::defaultPBufferPixelFormat() {
    static const auto *const format = NewPixelFormat(Apple_CGL::PixelFormatPBuffer());
    return *format;
}

// Half the display in each direction, halved on whole pixels. A 1920 x 1080 display gives 960 x
// 540, and a 1365-wide one gives 682. Each backing and read-back below is sized by this.
CGRect NSOGLOffscreenContextBase::openGLTargetRect() const {
    const CGSize display = displaySizePixels(openGLDisplayID());
    const auto halfWidth = static_cast<uint32_t>(display.width) / 2;
    const auto halfHeight = static_cast<uint32_t>(display.height) / 2;
    return CGRectMake(0, 0, CGFloat(halfWidth), CGFloat(halfHeight));
}

CGRect NSOGLOffscreenContextBase::defaultOpenGLTargetRect() { return CGRectMake(0, 0, 1280, 800); }

CGSize NSOGLOffscreenContextBase::displaySizePixels(CGDirectDisplayID displayID) {
    return CGSizeMake(CGFloat(CGDisplayPixelsWide(displayID)), CGFloat(CGDisplayPixelsHigh(displayID)));
}

// ---- reading back and writing ---------------------------------------------------------------

CGImageRef NSOGLOffscreenContextBase::copyCGImageWithReadPixelsWithSizePixels(CGSize size, bool flush) {
    // Reads from whatever context is current on this thread; without one there is nothing to read.
    const CGLContextObj current = CGLGetCurrentContext();
    if (current == nullptr) return nullptr;
    const OpenGL::CGLContextStateLock scope(current);
    const uint32_t width = Pixels(size.width);
    const uint32_t height = Pixels(size.height);
    if (width == 0 || height == 0) return nullptr;
    // Four bytes per BGRA pixel: 640 x 480 gives 2560-byte rows and 1,228,800 bytes. Pixels caps
    // each side at 32767, so the product stays small.
    const size_t rowBytes = size_t(width) * 4;
    const size_t bytes = rowBytes * height;
    auto *read = static_cast<uint8_t *>(std::malloc(bytes));
    if (read == nullptr) return nullptr;

    // Pending GL errors are drained before and after each step, so none from earlier code or from
    // this read is left for the next GL call.
    DiscardGLErrors();
    if (flush) {
        glFlush();
        DiscardGLErrors();
    }
    std::memset(read, 0, bytes);  // what a failed read leaves
    {
        // Tightly packed rows into client memory, whatever the caller left in the pack state.
        CGLPixelStoreScope pixelStore(CGLPixelStoreScope::kPack, 0, 4);
        // The origin is the lower-left corner of the read buffer, so rows arrive bottom row first.
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, read);
        DiscardGLErrors();
    }
    DiscardGLErrors();

    auto *upright = static_cast<uint8_t *>(std::malloc(bytes));
    if (upright == nullptr) {
        std::free(read);
        return nullptr;
    }
    // OpenGL's bottom row becomes the image's last row.
    for (uint32_t y = 0; y < height; ++y) std::memcpy(upright + y * rowBytes, read + (height - 1 - y) * rowBytes, rowBytes);
    std::free(read);

    CGImageRef image = nullptr;
    {
        // Generic RGB with 32-bit little-endian order and alpha skipped first matches the bytes
        // read: B, G, R, A in memory, with alpha ignored.
        const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
        const auto bitmap = CFHolder<CGContextRef>::adopt(CGBitmapContextCreate(
            upright, width, height, 8, rowBytes, space.get(), kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst));
        // CGBitmapContextCreateImage copies the pixels, so the image outlives the upright buffer
        // freed below.
        if (bitmap) image = CGBitmapContextCreateImage(bitmap.get());
    }  // the context goes before the memory it draws into
    std::free(upright);
    return image;
}

CGImageRef NSOGLOffscreenContextBase::copyCGImageWithReadPixels(bool flush) {
    const std::shared_ptr<NSOpenGLContext> context = openGLContext();
    if (context == nullptr) return nullptr;
    const OpenGL::CGLContextState scope(context.get());
    // The image takes the target rect's size, which matches the backing each subclass creates for
    // that rect.
    return copyCGImageWithReadPixelsWithSizePixels(openGLTargetRect().size, flush);
}

// Fails on a null image, an empty path, or any CoreFoundation or ImageIO object that can't be
// made. type is the UTI of the file format, such as the JPEG one below.
bool NSOGLOffscreenContextBase::writeCGImageRef(CGImageRef image, const std::string &path, CFStringRef type) {
    if (image == nullptr || path.empty()) return false;
    const auto pathString =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8));
    if (!pathString) return false;
    const auto url = CFHolder<CFURLRef>::adopt(
        CFURLCreateWithFileSystemPath(nullptr, pathString.get(), kCFURLPOSIXPathStyle, false));
    if (!url) return false;
    const auto destination =
        CFHolder<CGImageDestinationRef>::adopt(CGImageDestinationCreateWithURL(url.get(), type, 1, nullptr));
    if (!destination) return false;
    // An empty options dictionary, so the destination's defaults apply.
    const auto options = CFHolder<CFDictionaryRef>::adopt(CFDictionaryCreate(
        nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CGImageDestinationAddImage(destination.get(), image, options.get());
    // Finalize writes the file, and its result is the method's result.
    return CGImageDestinationFinalize(destination.get());
}

bool NSOGLOffscreenContextBase::readPixelsImageSize(CGSize size, const std::string &path, CFStringRef type) {
    // Gives the same answer the null image below would, but before any allocation.
    if (CGLGetCurrentContext() == nullptr) return false;
    // Always flushes, so queued drawing reaches the buffer before the read. The holder releases
    // the image once it is written.
    const auto image = CFHolder<CGImageRef>::adopt(copyCGImageWithReadPixelsWithSizePixels(size, true));
    return writeCGImageRef(image.get(), path, type);
}

bool NSOGLOffscreenContextBase::readPixelsAndWriteToFileSystemPath(const std::string &path, CFStringRef type) {
    const std::shared_ptr<NSOpenGLContext> context = openGLContext();
    if (context == nullptr) return false;
    const OpenGL::CGLContextState scope(context.get());
    return readPixelsImageSize(openGLTargetRect().size, path, type);
}

bool NSOGLOffscreenContextBase::readPixelsAndWriteToFileSystemPath_kUTTypeJPEG(const std::string &path) {
    return readPixelsAndWriteToFileSystemPath(path, kUTTypeJPEG);
}

// Sets a viewport from the lower-left corner over rect, loads an orthographic mapping of one unit
// per pixel, then clears to opaque black.
void NSOGLOffscreenContextBase::reshapeOpenGLContext(CGRect rect) {
    const std::shared_ptr<NSOpenGLContext> context = openGLContext();
    if (context == nullptr) return;
    const OpenGL::CGLContextState scope(context.get());
    // Sizes below one pixel or past 32767 become 0, which gives an empty viewport.
    const auto width = GLsizei(Pixels(rect.size.width));
    const auto height = GLsizei(Pixels(rect.size.height));
    glViewport(0, 0, width, height);
    DiscardGLErrors();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    DiscardGLErrors();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    DiscardGLErrors();
    glClearColor(0, 0, 0, 1);
    DiscardGLErrors();
    glClear(GL_COLOR_BUFFER_BIT);
    DiscardGLErrors();
}

// ---- NSOGLOffscreenContextBaseCGL -----------------------------------------------------------

NSOGLOffscreenContextBaseCGL::~NSOGLOffscreenContextBaseCGL() {
    // Drops the wrapper before the CGL context it wraps, under the same lock the readers take.
    std::lock_guard<std::mutex> guard(mSync);
    mContext.reset();
    mContextObj.reset();
}

void NSOGLOffscreenContextBaseCGL::initWithDisplayID(CGDirectDisplayID displayID, int32_t role) {
    // The base sets the display, role and format first. A null format, as the memory base answers,
    // leaves the instance without a context.
    NSOGLOffscreenContextBase::initWithDisplayID(displayID, role);
    if (const CGLPixelFormatObj format = openGLPixelFormatObj()) {
        // adopt takes over the reference from the copy-style call, setOpenGLContextObj retains its
        // own, and the holder releases the adopted one at the end of the if.
        if (const auto context = CFHolder<CGLContextObj>::adopt(copyNewOffscreenCGLContextObject(format)))
            setOpenGLContextObj(context.get());
    }
    // Drains creation errors only when some context is current, since GL calls need one.
    if (CGLGetCurrentContext() != nullptr) DiscardGLErrors();
}

CGLContextObj NSOGLOffscreenContextBaseCGL::copyNewOffscreenCGLContextObject(CGLPixelFormatObj pixelFormat) {
    CGLContextObj context = nullptr;
    // Shares objects with the root context when rootGLContextObj answers one; otherwise the
    // context stands alone. On failure null is returned.
    if (CGLCreateContext(pixelFormat, rootGLContextObj(), &context) != kCGLNoError) return nullptr;
    return context;
}

std::shared_ptr<NSOpenGLContext> NSOGLOffscreenContextBaseCGL::openGLContext() const {
    std::lock_guard<std::mutex> guard(mSync);
    return mContext;
}

CGLContextObj NSOGLOffscreenContextBaseCGL::openGLContextObj() const {
    std::lock_guard<std::mutex> guard(mSync);
    return mContextObj.get();
}

void NSOGLOffscreenContextBaseCGL::setOpenGLContextObj(CGLContextObj context) {
    {
        // The lock is held only for the swap. Accessors such as openGLContext take this same
        // std::mutex, which one thread can't lock twice.
        std::lock_guard<std::mutex> guard(mSync);
        mContextObj = CFHolder<CGLContextObj>::retain(context);
        mContext = context != nullptr ? std::make_shared<NSOpenGLContext>(context) : nullptr;
    }
    // A null context clears both holders and stops here, since there is nothing to reshape.
    if (context == nullptr) return;
    reshapeOpenGLContext();
    const OpenGL::CGLContextState scope(context);
    DiscardGLErrors();
}

// ---- NSOGLOffscreenContextWithCGLNoBacking --------------------------------------------------

CGLPixelFormatObj NSOGLOffscreenContextWithCGLNoBacking::pixelFormatObjForDisplay(CGDirectDisplayID, int32_t) const {
    return Apple_CGL::PixelFormatDisplay();
}

// ---- NSOGLOffscreenContextWithCGLPBufferBacking ---------------------------------------------

// The context keeps its own reference on the pixel buffer while it has it.
NSOGLOffscreenContextWithCGLPBufferBacking::~NSOGLOffscreenContextWithCGLPBufferBacking() = default;

CGLPixelFormatObj NSOGLOffscreenContextWithCGLPBufferBacking::pixelFormatObjForDisplay(CGDirectDisplayID,
                                                                                      int32_t) const {
    return Apple_CGL::PixelFormatPBuffer();
}

CGLContextObj NSOGLOffscreenContextWithCGLPBufferBacking::copyNewOffscreenCGLContextObject(
    CGLPixelFormatObj pixelFormat) {
    // The context is made first, then a pixel buffer is attached to it. A failed attach still
    // returns the context, without that buffer.
    const CGLContextObj context = NSOGLOffscreenContextBaseCGL::copyNewOffscreenCGLContextObject(pixelFormat);
    if (context != nullptr) {
        const OpenGL::CGLContextStateLock scope(context);
        createOffscreenCGLPBufferObject(context);
    }
    return context;
}

bool NSOGLOffscreenContextWithCGLPBufferBacking::createOffscreenCGLPBufferObject(CGLContextObj context) {
    // One pixel buffer per instance: a second call answers false and keeps the first.
    if (mPBuffer) return false;
    const CGSize size = openGLTargetRect().size;
    // A rectangle-texture RGBA buffer with no mipmap levels, sized to the target rect, e.g. 960 x
    // 540 on a 1920 x 1080 display.
    if (CGLCreatePBuffer(GLsizei(Pixels(size.width)), GLsizei(Pixels(size.height)), GL_TEXTURE_RECTANGLE_EXT, GL_RGBA,
                         0, mPBuffer.put()) != kCGLNoError)
        return false;
    return selectOpenGLContextPBuffer(context);
}

bool NSOGLOffscreenContextWithCGLPBufferBacking::selectOpenGLContextPBuffer(CGLContextObj context) {
    GLint screen = 0;
    if (CGLGetVirtualScreen(context, &screen) != kCGLNoError || !mPBuffer) return false;
    // Attached at face 0, level 0, on the context's current virtual screen.
    return CGLSetPBuffer(context, mPBuffer.get(), 0, 0, screen) == kCGLNoError;
}

// ---- NSOGLOffscreenContextWithCGLDrawableFBO ------------------------------------------------

NSOGLOffscreenContextWithCGLDrawableFBO::~NSOGLOffscreenContextWithCGLDrawableFBO() {
    const CGLContextObj context = openGLContextObj();
    // Tear-down runs only while both the context and the framebuffer object exist. The render is
    // ended before the object is destroyed.
    if (context == nullptr || !NSOGLFrameBufferObjectState::IsValid(&mFBO)) return;
    const OpenGL::CGLContextStateLock scope(context);
    NSOGLFrameBufferObjectState::EndRender(&mFBO, true);
    NSOGLFrameBufferObjectState::Destruct(&mFBO);
}

CGLContextObj NSOGLOffscreenContextWithCGLDrawableFBO::copyNewOffscreenCGLContextObject(
    CGLPixelFormatObj pixelFormat) {
    const CGLContextObj context = NSOGLOffscreenContextBaseCGL::copyNewOffscreenCGLContextObject(pixelFormat);
    if (context != nullptr) {
        const OpenGL::CGLContextStateLock scope(context);
        const CGSize size = openGLTargetRect().size;
        // Rendering into the framebuffer object begins only if it was built at the target size.
        // Otherwise the context comes back without it.
        if (NSOGLFrameBufferObjectState::Construct(&mFBO, Pixels(size.width), Pixels(size.height)))
            NSOGLFrameBufferObjectState::BeginRenderAndSetup(&mFBO);
    }
    return context;
}

// ---- NSOGLOffscreenContextWithCGLMemoryBase -------------------------------------------------

NSOGLOffscreenContextWithCGLMemoryBase::~NSOGLOffscreenContextWithCGLMemoryBase() { freeMemoryBackingBuffer(); }

CGLPixelFormatObj NSOGLOffscreenContextWithCGLMemoryBase::pixelFormatObjForDisplay(CGDirectDisplayID,
                                                                                  int32_t) const {
    return nullptr;
}

bool NSOGLOffscreenContextWithCGLMemoryBase::createMemoryBackingBufferSizePixels(CGSize size) {
    // Any earlier buffer is freed first, so a failed call leaves no buffer and all sizes at 0.
    freeMemoryBackingBuffer();
    const uint32_t width = Pixels(size.width);
    const uint32_t height = Pixels(size.height);
    if (width == 0 || height == 0) return false;
    const uint64_t bytes = uint64_t(width) * 4 * height;  // at most 32767 squared x 4: fits
    // calloc zeroes the memory, so the backing reads all zero until the first draw.
    mBuffer = std::calloc(1, size_t(bytes));
    if (mBuffer == nullptr) return false;
    mWidth = width;
    mHeight = height;
    mRowBytes = width * 4;
    mSizeBytes = uint32_t(bytes);
    return true;
}

void NSOGLOffscreenContextWithCGLMemoryBase::freeMemoryBackingBuffer() {
    std::free(mBuffer);
    mBuffer = nullptr;
    // The sizes are reset with the pointer, so the accessors agree after a free. A second call
    // frees nothing, since free of null does nothing.
    mWidth = mHeight = mRowBytes = mSizeBytes = 0;
}

// ---- NSOGLOffscreenContextWithCGLMemoryBacking ----------------------------------------------

NSOGLOffscreenContextWithCGLMemoryBacking::~NSOGLOffscreenContextWithCGLMemoryBacking() {
    // Someone else may still hold the context: it must not write into freed memory.
    if (const CGLContextObj context = openGLContextObj()) CGLClearDrawable(context);
}

CGLPixelFormatObj NSOGLOffscreenContextWithCGLMemoryBacking::pixelFormatObjForDisplay(CGDirectDisplayID,
                                                                                     int32_t) const {
    // Chosen once per process: an offscreen format with 24-bit colour and 8-bit alpha. If none
    // matches it stays null, and instances get no context.
    static const CGLPixelFormatObj format = [] {
        const CGLPixelFormatAttribute attributes[] = {kCGLPFAOffScreen, kCGLPFAColorSize, CGLPixelFormatAttribute(24),
                                                      kCGLPFAAlphaSize, CGLPixelFormatAttribute(8),
                                                      CGLPixelFormatAttribute(0)};
        CGLPixelFormatObj chosen = nullptr;
        GLint count = 0;
        CGLChoosePixelFormat(attributes, &chosen, &count);
        return chosen;
    }();
    return format;
}

// Memory-backed contexts share with no root context, whatever the role.
CGLContextObj NSOGLOffscreenContextWithCGLMemoryBacking::rootGLContextObj() const { return nullptr; }

CGLContextObj NSOGLOffscreenContextWithCGLMemoryBacking::copyNewOffscreenCGLContextObject(
    CGLPixelFormatObj pixelFormat) {
    const CGLContextObj context = NSOGLOffscreenContextBaseCGL::copyNewOffscreenCGLContextObject(pixelFormat);
    if (context != nullptr) {
        const OpenGL::CGLContextStateLock scope(context);
        // The context draws into the zero-filled buffer; without a buffer it is returned with no
        // drawable.
        if (createMemoryBackingBufferSizePixels(openGLTargetRect().size))
            CGLSetOffScreen(context, GLsizei(offscreenWidth()), GLsizei(offscreenHeight()), GLint(offscreenRowBytes()),
                            offscreenMemoryBuffer());
    }
    return context;
}

CGImageRef NSOGLOffscreenContextWithCGLMemoryBacking::copyCGImageDrawableContents() {
    if (offscreenMemoryBuffer() == nullptr) return nullptr;
    if (const CGLContextObj context = openGLContextObj()) {
        const OpenGL::CGLContextStateLock scope(context);
        CGLFlushDrawable(context);  // the drawing into the memory
    }
    // The buffer is copied into the CFData, so the image stays valid after the backing is redrawn
    // or freed.
    const auto copy = CFHolder<CFDataRef>::adopt(
        CFDataCreate(nullptr, static_cast<const UInt8 *>(offscreenMemoryBuffer()), CFIndex(offscreenSizeBytes())));
    if (!copy) return nullptr;
    const auto provider = CFHolder<CGDataProviderRef>::adopt(CGDataProviderCreateWithCFData(copy.get()));
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
    // Same layout as the buffer: 32 bits per pixel, little-endian with alpha first, so the bytes
    // in memory are B, G, R, A.
    return CGImageCreate(offscreenWidth(), offscreenHeight(), 8, 32, offscreenRowBytes(), space.get(),
                         kCGBitmapByteOrder32Little | kCGImageAlphaFirst, provider.get(), nullptr, true,
                         kCGRenderingIntentDefault);
}

// ---- NSOGLOffscreenContextWithCGLMemoryTexture ----------------------------------------------

NSOGLOffscreenContextWithCGLMemoryTexture::~NSOGLOffscreenContextWithCGLMemoryTexture() {
    if (const CGLContextObj context = openGLContextObj()) CGLClearDrawable(context);  // as the memory backing
    mSurface.reset();
}

CGLPixelFormatObj NSOGLOffscreenContextWithCGLMemoryTexture::pixelFormatObjForDisplay(CGDirectDisplayID,
                                                                                     int32_t) const {
    return Apple_CGL::PixelFormatDisplay();
}

CGLContextObj NSOGLOffscreenContextWithCGLMemoryTexture::copyNewOffscreenCGLContextObject(
    CGLPixelFormatObj pixelFormat) {
    const CGLContextObj context = NSOGLOffscreenContextBaseCGL::copyNewOffscreenCGLContextObject(pixelFormat);
    // The memory buffer is made first, then the surface. If the buffer can't be made, no surface
    // is attached.
    if (context != nullptr && createMemoryBackingBufferSizePixels(openGLTargetRect().size)) createTexture(context);
    return context;
}

IOSurfaceRef NSOGLOffscreenContextWithCGLMemoryTexture::createSurfaceWithSizePixels(CGSize size) {
    // Four bytes per element, as a 'BGRA' pixel is: the surface layer takes no size from the
    // pixel format.
    const int32_t numbers[4] = {int32_t('BGRA'), int32_t(Pixels(size.width)), int32_t(Pixels(size.height)), 4};
    CFHolder<CFNumberRef> values[4];
    // The dictionary retains each CFNumber, so the holders may release theirs when the function
    // returns.
    for (int i = 0; i < 4; ++i) values[i] = CFHolder<CFNumberRef>::adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &numbers[i]));
    const void *keys[5] = {kIOSurfacePixelFormat, kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfaceBytesPerElement,
                           kIOSurfaceIsGlobal};
    const void *objects[5] = {values[0].get(), values[1].get(), values[2].get(), values[3].get(), kCFBooleanFalse};
    const auto properties = CFHolder<CFDictionaryRef>::adopt(
        CFDictionaryCreate(nullptr, keys, objects, 5, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    return properties ? IOSurfaceCreate(properties.get()) : nullptr;
}

IOSurfaceID NSOGLOffscreenContextWithCGLMemoryTexture::surfaceID() const {
    // 0 when no surface has been made.
    return mSurface ? IOSurfaceGetID(mSurface.get()) : 0;
}

bool NSOGLOffscreenContextWithCGLMemoryTexture::createTexture(CGLContextObj context) {
    const std::shared_ptr<NSOpenGLContext> root = rootSharedOpenGLContext();
    if (context == nullptr || root == nullptr) return false;
    const OpenGL::CGLContextState scope(root.get());
    // Gives up unless the root really became current.
    if (CGLGetCurrentContext() != root->CGLContextObj()) return false;
    mTextureTarget = GL_TEXTURE_RECTANGLE_ARB;
    // An existing surface is reused; only the first call makes one, at the target-rect size.
    if (!mSurface) mSurface = CFHolder<IOSurfaceRef>::adopt(createSurfaceWithSizePixels(openGLTargetRect().size));
    if (!mSurface) return false;
    // The context draws into the surface: its pixels, as offscreen memory, receive the drawing
    // at each CGLFlushDrawable.
    return CGLSetOffScreen(context, GLsizei(IOSurfaceGetWidth(mSurface.get())), GLsizei(IOSurfaceGetHeight(mSurface.get())),
                           GLint(IOSurfaceGetBytesPerRow(mSurface.get())), IOSurfaceGetBaseAddress(mSurface.get())) == kCGLNoError;
}
