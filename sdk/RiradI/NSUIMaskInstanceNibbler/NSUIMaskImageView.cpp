/*
 * Holds a retained grey mask image under a recursive lock and draws it in place of the picture.
 * Readers take their own reference inside the lock, so paintEvent keeps the image alive even if
 * another thread replaces it. Each setter call triggers a redisplay on the view's thread.
 */
#include "NSUIMaskImageView.h"

#include <CoreFoundation/CFHolder.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaViews/NSViewQuartzPainting.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>
#include <QThread>

NS_REGISTER_CLASS(NSUIMaskImageView);

NSUIMaskImageView::NSUIMaskImageView(QWidget *parent) : NSUIImageViewParam(parent) {}

NSUIMaskImageView::~NSUIMaskImageView() = default;

CGImageRef NSUIMaskImageView::maskImageRef() const {
    std::lock_guard<std::recursive_mutex> guard(mMaskImageLock);
    return mMaskImageRef.get();
}

CGImageRef NSUIMaskImageView::maskImageRefCopy() const {
    std::lock_guard<std::recursive_mutex> guard(mMaskImageLock);
    // Copying the holder takes a reference while the lock is held, and release passes that
    // reference to the caller, who must drop it.
    return CFHolder<CGImageRef>(mMaskImageRef).release();
}

void NSUIMaskImageView::setMaskImageRef(CGImageRef image) {
    {
        std::lock_guard<std::recursive_mutex> guard(mMaskImageLock);
        if (image != mMaskImageRef.get()) mMaskImageRef = CFHolder<CGImageRef>::retain(image);
    }
    // Runs after the lock is released, and runs even when the image did not change.
    maskImageRefChanged();
}

void NSUIMaskImageView::maskImageRefChanged() {
    if (QThread::currentThread() == thread())
        update();
    else
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void NSUIMaskImageView::paintEvent(QPaintEvent *event) {
    const auto mask = CFHolder<CGImageRef>::adopt(maskImageRefCopy());
    if (!mask) {
        NSUIImageViewParam::paintEvent(event);
        return;
    }
    NSViewQuartzPainting painting(this);
    if (CGContextRef context = painting.context()) {
        // The image is stretched to the widget's full size, whatever its own aspect ratio.
        const CGRect bounds = CGRectMake(0, 0, width(), height());
        CGContextSetRGBFillColor(context, 1, 1, 1, 1);
        CGContextFillRect(context, bounds);
        CGContextSaveGState(context);
        CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
        CGContextSetAlpha(context, 1.0);
        CGContextSetBlendMode(context, kCGBlendModeNormal);
        CGContextDrawImage(context, bounds, mask.get());
        CGContextRestoreGState(context);
        // This runs only when a context exists; otherwise nothing is drawn this time.
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), painting.image());
    }
}
