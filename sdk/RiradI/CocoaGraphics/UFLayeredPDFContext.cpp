/*
 * Writes a PDF file page by page, and each piece of drawing goes into a CGLayer the size of the
 * page that is then drawn over the page. The constructor either makes the PDF context or leaves it
 * null, and every page method checks isValidContext first. A page runs beginPageDraw, any
 * pageLayerDraw calls, then endPageDraw.
 */
#include "UFLayeredPDFContext.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGLayer.h>
#include <CoreGraphics/CGPDFContext.h>

UFLayeredPDFContext::UFLayeredPDFContext(const QUrl &outputFileURL, CGSize contextSize, QObject *parent)
    : UFLayeredPDFContext(outputFileURL, contextSize, nullptr, parent) {}

UFLayeredPDFContext::UFLayeredPDFContext(const QUrl &outputFileURL, CGSize contextSize,
                                         CFDictionaryRef auxiliaryPDFInfo, QObject *parent)
    : NSObject(parent), mOutputFileURL(outputFileURL), mContextWidth(static_cast<float>(contextSize.width)),
      mContextHeight(static_cast<float>(contextSize.height)) {
    // A URL that is not a file leaves mContextPDF null, so isValidContext stays false.
    if (!outputFileURL.isLocalFile()) return;
    const QByteArray path = outputFileURL.toLocalFile().toUtf8();
    const auto url = CFHolder<CFURLRef>::adopt(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(path.constData()), path.size(), false));
    if (!url) return;
    // bounds() reads the float width and height, which the initializer list has already set.
    const CGRect mediaBox = bounds();
    mContextPDF = CFHolder<CGContextRef>::adopt(CGPDFContextCreateWithURL(url.get(), &mediaBox, auxiliaryPDFInfo));
}

UFLayeredPDFContext::~UFLayeredPDFContext() = default;

CGRect UFLayeredPDFContext::bounds() const { return CGRectMake(0, 0, mContextWidth, mContextHeight); }

void UFLayeredPDFContext::beginPageDraw(const DrawBlock &block) { beginPageDrawPageInfo(block, nullptr); }

void UFLayeredPDFContext::beginPageDrawPageInfo(const DrawBlock &block, CFDictionaryRef pageInfo) {
    if (!isValidContext()) return;
    CGPDFContextBeginPage(mContextPDF.get(), pageInfo);
    // The layer is drawn after the page begins, so it lands on the new page.
    if (block) pageLayerDraw(block);
}

void UFLayeredPDFContext::endPageDraw(const DrawBlock &block) {
    if (!isValidContext()) return;
    // The closing layer is drawn before the page ends, so it lies over the page's earlier layers.
    if (block) pageLayerDraw(block);
    CGPDFContextEndPage(mContextPDF.get());
}

void UFLayeredPDFContext::pageLayerDraw(const DrawBlock &block) {
    if (!isValidContext()) return;
    const CGRect rect = bounds();
    const auto layer = CFHolder<CGLayerRef>::adopt(CGLayerCreateWithContext(mContextPDF.get(), rect.size, nullptr));
    // When no layer can be made, both the block and the drawing onto the page are skipped.
    if (!layer) return;
    if (block) block(CGLayerGetContext(layer.get()), rect);
    CGContextDrawLayerInRect(mContextPDF.get(), rect, layer.get());
}
