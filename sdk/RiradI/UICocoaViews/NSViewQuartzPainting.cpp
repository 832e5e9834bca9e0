/*
 * Creates an ARGB32 premultiplied image the size of the view in device pixels and wraps a Core
 * Graphics bitmap context around the same memory. Both the context and QPainter drawing in
 * withPainter write into that one buffer.
 */
#include "NSViewQuartzPainting.h"

#include <QPainter>
#include <QWidget>

NSViewQuartzPainting::NSViewQuartzPainting(const QWidget *view) {
    const qreal ratio = view->devicePixelRatioF();
    const QSize pixels = (QSizeF(view->size()) * ratio).toSize();
    // A zero-sized view leaves both the image and the context null, and withPainter then does
    // nothing.
    if (pixels.isEmpty()) return;
    mImage = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (mImage.isNull()) return;
    mImage.setDevicePixelRatio(ratio);
    mImage.fill(Qt::transparent);
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
    // The flags put alpha first in a little-endian 32-bit word, which matches the QImage pixel
    // words.
    mContext = CFHolder<CGContextRef>::adopt(CGBitmapContextCreate(
        mImage.bits(), size_t(mImage.width()), size_t(mImage.height()), 8, size_t(mImage.bytesPerLine()), space.get(),
        kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little));
    // Scaling by the ratio makes one context unit one point of the view.
    if (mContext) CGContextScaleCTM(mContext.get(), ratio, ratio);
}

NSViewQuartzPainting::~NSViewQuartzPainting() = default;

void NSViewQuartzPainting::withPainter(const std::function<void(QPainter &)> &drawing) {
    if (mImage.isNull()) return;
    // The Will/Did calls wrap the QPainter writes so the context knows its memory was changed
    // outside it.
    if (mContext) CGBitmapContextWillAccessData(mContext.get());
    {
        QPainter painter(&mImage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawing(painter);
    }
    if (mContext) CGBitmapContextDidWriteData(mContext.get());
}

const QImage &NSViewQuartzPainting::image() {
    if (mContext) CGBitmapContextWillAccessData(mContext.get());
    return mImage;
}
