/*
 * Shows exact bytes in a borderless window and reads them back. The window's size comes from the
 * packet's byte count through CGImageDataWrapper. Its single child view keeps the last written
 * image and a QImage of the same pixels under a mutex. It paints them unblended over black, so the
 * screen holds the bytes as written. Conversions run both ways between CGImage and QImage RGB32,
 * and both rely on the B,G,R,X little-endian layout. Static helpers look a window up by title, and
 * optionally owner, in the window list and capture it by identifier.
 */
#include <CoreFoundation/CFHolder.h>
#include <FrameSharing/Window/CGImageDataWrapper.h>
#include <FrameSharing/Window/NSWindowExactBytes.h>

#include <CoreX/UCoreCGWindowList.h>

#include <CoreFoundation/CFData.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGWindow.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>

#include <cstdlib>
#include <cstring>

namespace {

// The image's pixels as a QImage of the same layout (opaque RGB32); null for an image of
// another kind.
QImage ImageOf(CGImageRef image) {
    // Same rule as the reader's: only 8-bit components in 32-bit pixels qualify, and any other
    // image gives a null QImage.
    if (image == nullptr || CGImageGetBitsPerComponent(image) != 8 || CGImageGetBitsPerPixel(image) != 32)
        return QImage();
    const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image), rowBytes = CGImageGetBytesPerRow(image);
    const auto data = CFHolder<CFDataRef>::adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
    if (!data) return QImage();
    QImage result;
    if (size_t(CFDataGetLength(data.get())) >= rowBytes * height && width > 0 && height > 0) {
        result = QImage(int(width), int(height), QImage::Format_RGB32);
        // The written images are B,G,R,X in memory: QImage's RGB32 on a little-endian machine.
        for (size_t y = 0; y < height; ++y)
            std::memcpy(result.scanLine(int(y)), CFDataGetBytePtr(data.get()) + y * rowBytes, width * 4);
    }
    return result;
}

// Called by the data provider when the image's last reference goes; it frees the malloc'd buffer.
void FreeData(void *, const void *data, size_t) { std::free(const_cast<void *>(data)); }

CGImageRef CGImageOf(const QImage &source) {
    // Conversion yields tightly known 4-byte pixels; a null source stays null and yields no image.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return nullptr;
    // Rows are packed without QImage's stride padding, so for a width of 5 each row is exactly 20
    // bytes.
    const size_t rowBytes = size_t(image.width()) * 4, size = rowBytes * size_t(image.height());
    void *pixels = std::malloc(size);
    if (pixels == nullptr) return nullptr;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(static_cast<uint8_t *>(pixels) + size_t(y) * rowBytes, image.constScanLine(y), rowBytes);
    const auto provider = CFHolder<CGDataProviderRef>::adopt(CGDataProviderCreateWithData(nullptr, pixels, size, FreeData));
    if (!provider) {
        // The provider never took the buffer, so it is freed here, or it would be lost.
        std::free(pixels);
        return nullptr;
    }
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
    // No-alpha-skip-first with 32-bit little-endian order describes B,G,R,X in memory, the same
    // bytes QImage RGB32 holds. The provider and color space holders can drop their references
    // afterwards because the image retains what it needs.
    return CGImageCreate(size_t(image.width()), size_t(image.height()), 8, 32, rowBytes, space.get(),
                         kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, provider.get(), nullptr, false,
                         kCGRenderingIntentDefault);
}

}  // namespace

// ---- NSViewExactBytes -------------------------------------------------------------------------

NSViewExactBytes::NSViewExactBytes(QWidget *parent) : QWidget(parent) {
    // The view paints every pixel itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

NSViewExactBytes::~NSViewExactBytes() {
    std::lock_guard<std::mutex> lock(mLock);
    mImageDataWritten.reset();
}

void NSViewExactBytes::setImageDataWritten(CGImageRef image) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mImageDataWritten = CFHolder<CGImageRef>::retain(image);
        // The QImage is built once per write, under the lock, so paintEvent only draws.
        mShown = ImageOf(image);
    }
    // Painted with the event loop's next paint (several frames in one go give one paint of
    // the last): the frame loop does not wait for the window system.
    update();
}

CGImageRef NSViewExactBytes::imageDataWritten() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mImageDataWritten.get();
}

CGImageRef NSViewExactBytes::imageDataWrittenCopy() const {
    std::lock_guard<std::mutex> lock(mLock);
    return CFHolder<CGImageRef>(mImageDataWritten).release();
}

bool NSViewExactBytes::hasImageDataWritten() const {
    std::lock_guard<std::mutex> lock(mLock);
    return bool(mImageDataWritten);
}

// A fresh rendering of the widget as a new image that the caller owns; null if the grab fails.
CGImageRef NSViewExactBytes::imageDataRead() { return CGImageOf(grab().toImage()); }

void NSViewExactBytes::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Source mode replaces pixels instead of blending, so each byte lands on screen exactly as
    // written.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Held while drawing, since setImageDataWritten may replace mShown from another call.
    std::lock_guard<std::mutex> lock(mLock);
    // Black first, so any area the image does not cover has fixed bytes.
    painter.fillRect(rect(), Qt::black);
    if (!mShown.isNull()) painter.drawImage(QPoint(0, 0), mShown);
}

// ---- NSWindowExactBytes -----------------------------------------------------------------------

CGRect NSWindowExactBytes::calculatedContentRectFromRawDataSizeBytes(uint32_t rawDataSizeBytes) {
    size_t width = 0, height = 0;
    CGImageDataWrapper::calculatedPixelSize(rawDataSizeBytes, width, height);
    return CGRectMake(0, 0, CGFloat(width), CGFloat(height));
}

NSWindowExactBytes::NSWindowExactBytes(uint32_t rawDataSizeBytes)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnBottomHint),
      mRawDataSizeBytes(rawDataSizeBytes) {
    const CGRect content = calculatedContentRectFromRawDataSizeBytes(rawDataSizeBytes);
    // Zero sizes are raised to 1 because a widget cannot be 0 by 0. The resulting 1-pixel window
    // is the case writeImageData rejects with width() <= 1.
    const QSize size(std::max(1, int(content.size.width)), std::max(1, int(content.size.height)));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(size);
    mView = new NSViewExactBytes(this);
    mView->setGeometry(0, 0, size.width(), size.height());
    move(0, 0);
    // A window whose content would be empty is never shown, so it never appears in the window
    // list.
    if (content.size.width > 0) {
        show();
        // Only a window system has an order of windows.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) lower();
    }
}

NSWindowExactBytes::~NSWindowExactBytes() = default;

uint32_t NSWindowExactBytes::quartzWindowID() const {
    // winId() would create a native window, so 0 is reported until one exists.
    return testAttribute(Qt::WA_WState_Created) ? uint32_t(winId()) : 0;
}

bool NSWindowExactBytes::writeImageData(CGImageRef image) {
    if (image == nullptr || mRawDataSizeBytes == 0 || width() <= 1) return false;
    mView->setImageDataWritten(image);
    // Whether the view now holds an image, which is true after a successful retain.
    return mView->hasImageDataWritten();
}

CGImageRef NSWindowExactBytes::copyWindowGlobalImage() const { return createWindowImageWithWindowID(quartzWindowID()); }

CGImageRef NSWindowExactBytes::createWindowImageWithWindowID(uint32_t windowID) {
    // 0 names no window and gives no image instead of a capture.
    if (windowID == 0) return nullptr;
    // A null rectangle captures the window at its own bounds, opaque, as a new image the caller
    // must release.
    return CGWindowListCreateImage(CGRectNull, kCGWindowListOptionIncludingWindow, windowID,
                                   kCGWindowImageShouldBeOpaque);
}

uint32_t NSWindowExactBytes::findGlobalWindowWithName(const QString &name, const QString &ownerName) {
    if (name.isEmpty()) return 0;
    const QByteArray nameBytes = name.toUtf8(), ownerBytes = ownerName.toUtf8();
    const auto nameHolder = CFHolder<CFStringRef>::adopt(CFStringCreateWithBytes(
        nullptr, reinterpret_cast<const UInt8 *>(nameBytes.constData()), nameBytes.size(), kCFStringEncodingUTF8, false));
    const auto ownerHolder = CFHolder<CFStringRef>::adopt(
        ownerName.isEmpty() ? nullptr
                            : CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(ownerBytes.constData()),
                                                      ownerBytes.size(), kCFStringEncodingUTF8, false));
    CFStringRef cfName = nameHolder.get(), cfOwner = ownerHolder.get();
    if (cfName == nullptr) return 0;
    uint32_t found = 0;
    UCoreCGWindowList_FindWindowNameWithOptions(cfName, kCGWindowListOptionAll, [&](CFIndex, CFDictionaryRef info) {
        // With no owner given, every window with the title matches. When several entries match,
        // each one overwrites found, so the last reported wins.
        if (cfOwner == nullptr || UCoreCGWindowInfo_HasWindowOwnerName(info, cfOwner))
            found = UCoreCGWindowInfo_GetWindowID(info);
        return true;
    });
    return found;
}
