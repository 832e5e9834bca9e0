/*
 * Gives a multi-view client its title, ID and icon, and registers it with its controller when the
 * outlet is set. The title is the tool tip, or else a process-wide instance number, and event
 * turns tool tip changes into multiViewTitleChanged. The default icon is drawn into a 32 by 32
 * bitmap through a temporary graphics context. Qt renders the title into an image, which is then
 * drawn on top.
 */
#include <CoreFoundation/CFHolder.h>
#include <RiradI/NSUIMultiViewController/NSUIMultiViewClientViewHolder.h>

#include <CoreG/Drawing/namespace_CoreGraphics_ScaledRoundRect.h>
#include <CoreX/CoreMachDebugLog.h>
#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSObjCRuntime.h>

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <cmath>
#include <cstdint>

NS_REGISTER_CLASS(NSUIMultiViewClientViewHolder);

namespace {

// Shared by all holders; fetch_add keeps the numbers distinct across threads.
std::atomic<int> sInstanceCounter{0};

// Restores the current graphics context and its state however the drawing ends.
struct SavedGraphicsState {
    SavedGraphicsState() { NSGraphicsContext::saveGraphicsState(); }
    ~SavedGraphicsState() { NSGraphicsContext::restoreGraphicsState(); }
    SavedGraphicsState(const SavedGraphicsState &) = delete;
    SavedGraphicsState &operator=(const SavedGraphicsState &) = delete;
};

}  // namespace

NSUIMultiViewClientViewHolder::NSUIMultiViewClientViewHolder(QWidget *parent) : NSUIViewHolder(parent) {
    // The qualified call makes explicit that the constructor runs this class's version.
    NSUIMultiViewClientViewHolder::initViewAttributes();
}

NSUIMultiViewClientViewHolder::~NSUIMultiViewClientViewHolder() = default;

void NSUIMultiViewClientViewHolder::initViewAttributes() {
    NSUIViewHolder::initViewAttributes();
    // Numbers count from 0 in creation order, so the third holder made gets 2.
    mInstanceNumber = sInstanceCounter.fetch_add(1);
    // Takes bits 8 to 15 of the address: an object at 0x1234AB40 gets 0xAB, that is 171.
    mMultiViewID = static_cast<uint>((reinterpret_cast<std::uintptr_t>(this) >> 8) & 0xFF);
}

QString NSUIMultiViewClientViewHolder::multiViewTitle() const {
    // For example, holder number 2 with no tool tip is titled "2".
    return toolTip().isEmpty() ? QString::number(mInstanceNumber) : toolTip();
}

void NSUIMultiViewClientViewHolder::setMultiViewID(uint multiViewID) {
    mMultiViewID = multiViewID;
    // The ID property shares the title's notify signal, so anything watching either one refreshes.
    emit multiViewTitleChanged();
}

std::shared_ptr<NSImage> NSUIMultiViewClientViewHolder::multiViewIconImage() const {
    return defaultIconImageWithTitle(multiViewTitle());
}

void NSUIMultiViewClientViewHolder::setOutletMultiViewController(QObject *host) {
    setHostViewController(host);
    // The host is kept even when it is not a multi-view controller; only a controller gets the
    // registration.
    if (auto *controller = dynamic_cast<NSUIMultiViewControllerProtocol *>(host))
        controller->registerMultiViewClient(this);
}

QString NSUIMultiViewClientViewHolder::description() const {
    // The ID is padded to at least two digits: ID 7 with the title Mixer gives
    // "NSUIMultiViewClientViewHolder {07:'Mixer'}", while ID 171 prints all three digits.
    return QStringLiteral("%1 {%2:'%3'}")
        .arg(NSStringFromClass(metaObject()))
        .arg(mMultiViewID, 2, 10, QLatin1Char('0'))
        .arg(multiViewTitle());
}

bool NSUIMultiViewClientViewHolder::event(QEvent *event) {
    // The base handles the event first; the title signal follows every tool tip change, whether
    // the event was handled or not.
    const bool handled = NSUIViewHolder::event(event);
    if (event->type() == QEvent::ToolTipChange) emit multiViewTitleChanged();
    return handled;
}

std::shared_ptr<NSImage> NSUIMultiViewClientViewHolder::defaultIconImageWithTitle(const QString &title) {
    constexpr long kSide = 32;
    // Makes a bitmap of 32 by 32 pixels with 8 bits per sample and 4 samples including alpha, not
    // planar, with no data planes passed in.
    std::shared_ptr<NSBitmapImageRep> bitmap = NSBitmapImageRep::initWithBitmapDataPlanes(
        nullptr, kSide, kSide, 8, 4, true, false, NSDeviceRGBColorSpace, NSBitmapFormat(0), 0, 0);
    std::shared_ptr<NSGraphicsContext> context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
    if (bitmap == nullptr || context == nullptr) {
        _CoreMachDebugVerifyBody("+[NSUIMultiViewClientViewHolder defaultIconImageWithTitle:]",
                                 "/Code/sdk/RiradI/NSUIMultiViewController/NSUIMultiViewClientViewHolder", 50,
                                 " code : image");
        return nullptr;
    }
    // The bitmap becomes the image's representation, so drawing into the context fills the
    // returned image.
    auto image = std::make_shared<NSImage>(NSSize{double(kSide), double(kSide)});
    image->addRepresentation(bitmap);
    {
        // Whatever context was current before is restored when this scope ends, including an early
        // exit.
        const SavedGraphicsState saved;
        NSGraphicsContext::setCurrentContext(context);
        CGContextRef port = context->graphicsPort();
        const CGRect whole = CGRectMake(0, 0, kSide, kSide);
        // Starts from transparent pixels, then sets a dark fill and a half-transparent white edge
        // for the rounded rectangle.
        CGContextClearRect(port, whole);
        CGContextSetRGBFillColor(port, 0.1, 0.1, 0.1, 1.0);
        CGContextSetRGBStrokeColor(port, 1, 1, 1, 0.5);
        const CoreGraphics::ScaledRoundRect record(whole, 8, 8);
        CoreGraphics::RoundRectPathDraw(record, port, 0, 0, 1.0);
        drawTextInContext(port, whole, title, 12.0);
        // Flushed before returning so the pixels are in the bitmap.
        context->flushGraphics();
    }
    return image;
}

void NSUIMultiViewClientViewHolder::drawTextInContext(CGContextRef context, CGRect pageRect, const QString &text,
                                                      CGFloat textSize) {
    // A null context, empty text, or a rectangle under one unit on either side draws nothing.
    if (context == nullptr || text.isEmpty() || pageRect.size.width < 1 || pageRect.size.height < 1) return;
    // The text is laid out by Qt in a picture of the rectangle's size and drawn into the
    // context as an image, so any context (bitmap or not) receives the same pixels.
    const int width = static_cast<int>(std::ceil(pageRect.size.width));
    // Sizes round up, so a width of 31.2 becomes 32.
    const int height = static_cast<int>(std::ceil(pageRect.size.height));
    // Pictures over 16384 pixels on a side are not made.
    if (width > 16384 || height > 16384) return;
    QImage picture(width, height, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setBold(true);
        // The size is at least one pixel: 12.0 gives 12, and 0.3 gives 1.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(textSize))));
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Qt centres the text across the picture, starts it at the top and wraps it at word
        // breaks.
        painter.drawText(QRectF(0, 0, width, height), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    std::shared_ptr<NSBitmapImageRep> bitmap = NSBitmapImageRep::imageRepWithQImage(picture);
    // adopt takes ownership of the created image, so it is released when this function returns; a
    // null image draws nothing.
    const auto image = CFHolder<CGImageRef>::adopt(NSBitmapImageRepCreateCGImage(bitmap));
    if (!image) return;
    // The image is drawn at the rectangle's origin with the rounded-up size, so it may reach a
    // fraction of a unit past the rectangle.
    CGContextDrawImage(context, CGRectMake(pageRect.origin.x, pageRect.origin.y, width, height), image.get());
}
