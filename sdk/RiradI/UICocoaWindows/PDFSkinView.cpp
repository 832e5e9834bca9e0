/*
 * Draws a skin image by rendering it with Core Graphics into an offscreen painting, then copying
 * that image onto the widget with Qt. The image is looked up by the window title via
 * setResourceImage. drawSkin is the virtual step that subclasses replace; paintEvent supplies the
 * cleared context and the saved state around it.
 */
#include "PDFSkinView.h"

#include <AppKit/NSGraphicsContext.h>
#include <CoreFoundation/CFHolder.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaViews/NSViewQuartzPainting.h>

#include <QPainter>

NS_REGISTER_CLASS(PDFSkinView);

PDFSkinView::PDFSkinView(QWidget *parent) : QWidget(parent) {
    // A translucent background is needed so that the cleared and transparent pixels show what lies
    // behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    initView();
}

PDFSkinView::~PDFSkinView() = default;

void PDFSkinView::initView() { mPDFSkinImage.reset(); }

bool PDFSkinView::setResourceImage(const QString &name) {
    mPDFSkinImage = NSImage::imageNamed(name);
    // The previous image is dropped even when the name is not found.
    return mPDFSkinImage != nullptr;
}

bool PDFSkinView::setResourceImageFromWindowTitle() {
    QWidget *skinWindow = window();
    if (skinWindow == nullptr || skinWindow->windowTitle().isEmpty()) return false;
    return setResourceImage(skinWindow->windowTitle());
}

void PDFSkinView::awakeFromNib() {
    if (setResourceImageFromWindowTitle()) update();
}

void PDFSkinView::paintEvent(QPaintEvent *) {
    NSViewQuartzPainting painting(this);
    CGContextRef context = painting.context();
    if (context == nullptr) return;
    // Clearing first keeps pixels outside the image fully transparent.
    CGContextClearRect(context, CGRectMake(0, 0, width(), height()));
    CFHolder<CGImageRef> image;
    // Only the first representation is drawn; without an image or representations, the view stays
    // clear.
    if (mPDFSkinImage && !mPDFSkinImage->representations().empty())
        image = CFHolder<CGImageRef>::adopt(NSBitmapImageRepCreateCGImage(mPDFSkinImage->representations().front()));
    if (image) {
        CGContextSaveGState(context);
        CGContextSetBlendMode(context, kCGBlendModeNormal);  // source over
        drawSkin(context, image.get());
        CGContextRestoreGState(context);
    }
    QPainter painter(this);
    // Source mode copies alpha as well, instead of blending over what is already there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), painting.image());
    painter.end();
    invalidateWindowShadow();
}

void PDFSkinView::drawSkin(CGContextRef context, CGImageRef image) {
    // Drawn at its own size, so a larger image is clipped and a smaller one leaves the rest clear.
    const NSSize size = mPDFSkinImage->size();
    CGContextDrawImage(context, CGRectMake(0, 0, size.width, size.height), image);
}

void PDFSkinView::invalidateWindowShadow() {}
