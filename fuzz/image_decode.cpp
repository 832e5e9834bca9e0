// Pictures from outside data, kept small and fast (the faster entry of `image_data`): the same
// readers — Qt's image readers, chosen by content, and PDF documents — with the pixels capped
// rather than the parsing: Qt refuses any image that would need more than 1 MB, and a PDF's
// first page is drawn scaled into a 32 x 32 bitmap whatever size its box claims; poppler's
// global set-up is made once for the run, not once per document. A picture
// that is read has pixels, and becomes an image whose bitmap has its size.
#include "FuzzSupport.h"

#include <AppKit/NSImage.h>
#include <CoreFoundation/CFData.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGPDFPage.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cmath>

namespace {

constexpr int kSide = 32;

CGPDFDocumentRef DocumentOf(const char *bytes, size_t size) {
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes), CFIndex(size));
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    CFRelease(data);
    CGPDFDocumentRef document = CGPDFDocumentCreateWithProvider(provider);
    CGDataProviderRelease(provider);
    return document;
}

// poppler sets up its global state (fonts and all) when the first document is made and drops
// it with the last: one document kept for the whole run keeps that from costing every input.
void KeepPopplerSetUp() {
    static const char kPage[] = "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>endobj\n"
                                "trailer<</Root 1 0 R>>\n%%EOF\n";
    static CGPDFDocumentRef kept = DocumentOf(kPage, sizeof kPage - 1);
    (void)kept;
}

void ReadWithQt(const QByteArray &bytes) {
    QByteArray held = bytes;
    QBuffer buffer(&held);
    if (!buffer.open(QIODevice::ReadOnly)) return;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return;
    const QImage picture = reader.read();
    if (picture.isNull()) return;
    LUMORA_CHECK(picture.width() >= 1 && picture.height() >= 1 && picture.constBits() != nullptr);
    const auto image = NSImage::imageWithQImage(picture);
    LUMORA_CHECK(image != nullptr && !image->representations().empty());
    const auto &rep = image->representations().front();
    LUMORA_CHECK(rep->pixelsWide() == picture.width() && rep->pixelsHigh() == picture.height());
    LUMORA_CHECK(rep->bitmapData() != nullptr);
}

void DrawPDF(const QByteArray &bytes) {
    // As the image reader does: poppler takes a document whose header is in its first 1024 bytes.
    if (!bytes.left(1024).contains("%PDF-")) return;
    KeepPopplerSetUp();
    CGPDFDocumentRef document = DocumentOf(bytes.constData(), size_t(bytes.size()));
    if (document == nullptr) return;
    if (CGPDFPageRef page = CGPDFDocumentGetPage(document, 1)) {
        const CGRect box = CGPDFPageGetBoxRect(page, kCGPDFCropBox);
        if (!CGRectIsNull(box) && std::isfinite(box.size.width) && std::isfinite(box.size.height) &&
            box.size.width >= 1 && box.size.height >= 1) {
            static unsigned char pixels[kSide * kSide * 4];
            CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
            CGContextRef context = CGBitmapContextCreate(pixels, kSide, kSide, 8, kSide * 4, space,
                                                         kCGImageAlphaPremultipliedLast);
            CGColorSpaceRelease(space);
            LUMORA_CHECK(context != nullptr);
            CGContextScaleCTM(context, kSide / box.size.width, kSide / box.size.height);
            CGContextTranslateCTM(context, -box.origin.x, -box.origin.y);
            CGContextDrawPDFPage(context, page);
            CGBitmapContextWillAccessData(context);
            CGContextRelease(context);
        }
    }
    CGPDFDocumentRelease(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool limited = [] {
        QImageReader::setAllocationLimit(1);  // megabytes
        return true;
    }();
    (void)limited;
    if (size == 0) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    ReadWithQt(bytes);
    DrawPDF(bytes);
    return 0;
}
