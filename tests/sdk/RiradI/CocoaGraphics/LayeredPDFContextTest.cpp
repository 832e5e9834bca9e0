// The layered PDF writer: pages and their layers, read back through the PDF reader.
#include <RiradI/CocoaGraphics/UFLayeredPDFContext.h>

#include <CoreGraphics/CoreGraphics.h>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "support/TestFolders.h"

namespace {

// Builds a file URL from the path's bytes, marked as not a directory, and opens it as a PDF
// document. The URL is released at once because only the document is handed back. The caller owns
// the result and must release it with CGPDFDocumentRelease. The result is null when the file
// cannot be opened as a PDF, which the tests check before any page is read.
CGPDFDocumentRef OpenDocument(const std::string &path) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(path.data()), CFIndex(path.size()), false);
    CGPDFDocumentRef document = CGPDFDocumentCreateWithURL(url);
    CFRelease(url);
    return document;
}

// The page rendered into A, R, G, B bytes of its size in points.
struct Rendered {
    // Holds width × height pixels, row after row, 4 bytes each, with no padding between rows, so
    // the offset of any pixel can be computed from width alone.
    std::vector<uint8_t> bytes;
    size_t width;
    // Returns a copy of the 4 bytes at byte offset (row × width + x) × 4. For example, at(20, 40)
    // on a 160-wide page starts at (40 × 160 + 20) × 4 = 25680. x must be below width and row
    // below height.
    std::vector<uint8_t> at(size_t x, size_t row) const {
        const uint8_t *p = bytes.data() + (row * width + x) * 4;
        return {p, p + 4};
    }
};

Rendered Render(CGPDFPageRef page, size_t width, size_t height) {
    // The buffer starts at zero, so any pixel the page never paints reads back as kClear.
    Rendered rendered{std::vector<uint8_t>(width * height * 4, 0), width};
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // A row length of width × 4 matches the indexing in at(). Premultiplied alpha-first with the
    // default byte order puts A, R, G, B in memory, the order the expected colours below use.
    CGContextRef context = CGBitmapContextCreate(rendered.bytes.data(), width, height, 8, width * 4, space,
                                                 kCGImageAlphaPremultipliedFirst);
    CGColorSpaceRelease(space);
    CGContextDrawPDFPage(context, page);
    CGBitmapContextWillAccessData(context);
    // The pixels live in rendered.bytes, not in the context, so releasing the context before
    // returning keeps them.
    CGContextRelease(context);
    return rendered;
}

// The returned block records each rect it is handed, then fills the left widthPart of that rect,
// starting at x = 0 and at full height, with an opaque colour. For example, widthPart 0.75 on a
// 160-point page fills x from 0 to 120. The pointer is captured by value, so the vector must
// outlive every call the context makes.
UFLayeredPDFContext::DrawBlock FillBlock(CGFloat red, CGFloat green, CGFloat blue, CGFloat widthPart,
                                         std::vector<CGRect> *rects) {
    return [=](CGContextRef context, CGRect rect) {
        rects->push_back(rect);
        CGContextSetRGBFillColor(context, red, green, blue, 1);
        CGContextFillRect(context, CGRectMake(0, 0, rect.size.width * widthPart, rect.size.height));
    };
}

// Expected pixels in the A, R, G, B byte order that Render produces.
const std::vector<uint8_t> kRed{255, 255, 0, 0}, kGreen{255, 0, 255, 0}, kBlue{255, 0, 0, 255},
    kClear{0, 0, 0, 0};

TEST(UFLayeredPDFContext, PagesOfLayersEachOverTheWholePage) {
    lumora::test::ScopedFolder folder("layeredpdf");
    const std::string path = folder.file("snapshot.pdf");
    std::vector<CGRect> rects;
    {
        // pdf lives only in this inner scope, so it is destroyed before the file is opened for
        // reading further down.
        UFLayeredPDFContext pdf(QUrl::fromLocalFile(QString::fromStdString(path)), CGSizeMake(160, 80));
        ASSERT_TRUE(pdf.isValidContext());
        EXPECT_NE(pdf.contextPDF(), nullptr);
        EXPECT_EQ(pdf.outputFileURL().toLocalFile().toStdString(), path);
        EXPECT_TRUE(CGRectEqualToRect(pdf.bounds(), CGRectMake(0, 0, 160, 80)));
        // Page 1: red everywhere first, blue over the left three quarters, green over the left
        // half last and on top.
        pdf.beginPageDraw(FillBlock(1, 0, 0, 1, &rects));
        pdf.pageLayerDraw(FillBlock(0, 0, 1, 0.75, &rects));
        pdf.endPageDraw(FillBlock(0, 1, 0, 0.5, &rects));
        // Page 2: begun and ended without blocks.
        pdf.beginPageDrawPageInfo(nullptr, nullptr);
        pdf.endPageDraw(nullptr);
        // The block is null anyway, so this step checks only that the call is harmless after the
        // last page has ended.
        pdf.pageLayerDraw(nullptr);  // a layer outside a page adds nothing
    }
    // Exactly three rects are recorded: one each from page 1's begin, layer and end blocks. Page 2
    // passes no blocks. Every block receives the whole page rect, not a part of it.
    ASSERT_EQ(rects.size(), 3u);
    for (const CGRect &rect : rects) EXPECT_TRUE(CGRectEqualToRect(rect, CGRectMake(0, 0, 160, 80)));

    CGPDFDocumentRef document = OpenDocument(path);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(CGPDFDocumentGetNumberOfPages(document), 2u);
    for (size_t number : {1u, 2u})
        EXPECT_TRUE(CGRectEqualToRect(CGPDFPageGetBoxRect(CGPDFDocumentGetPage(document, number), kCGPDFMediaBox),
                                      CGRectMake(0, 0, 160, 80)));
    // Tracing row 40 of page 1: x = 20 lies in green's 0–80, x = 100 lies in blue's 80–120 but
    // outside green, and x = 140 lies past 120, where only red was painted.
    const Rendered first = Render(CGPDFDocumentGetPage(document, 1), 160, 80);
    EXPECT_EQ(first.at(20, 40), kGreen);
    EXPECT_EQ(first.at(100, 40), kBlue);
    EXPECT_EQ(first.at(140, 40), kRed);
    const Rendered second = Render(CGPDFDocumentGetPage(document, 2), 160, 80);
    // Nothing is drawn on page 2, so both points keep the zeroed buffer.
    EXPECT_EQ(second.at(20, 40), kClear);
    EXPECT_EQ(second.at(140, 70), kClear);
    CGPDFDocumentRelease(document);
}

TEST(UFLayeredPDFContext, WithoutAContextEveryPageCallDoesNothing) {
    lumora::test::ScopedFolder folder("layeredpdf");
    const struct {
        const char *name;
        QUrl url;
        CGSize size;
    } cases[] = {
        {"not a file", QUrl("https://example.invalid/a.pdf"), CGSizeMake(10, 10)},
        {"no such folder", QUrl::fromLocalFile(QString::fromStdString(folder.file("none/a.pdf"))), CGSizeMake(10, 10)},
        {"no size", QUrl::fromLocalFile(QString::fromStdString(folder.file("a.pdf"))), CGSizeMake(0, 10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gives a context that is expected to be invalid. The counting block shows that
        // begin, layer and end never call back.
        UFLayeredPDFContext pdf(c.url, c.size);
        EXPECT_FALSE(pdf.isValidContext());
        EXPECT_EQ(pdf.contextPDF(), nullptr);
        int called = 0;
        const auto block = [&](CGContextRef, CGRect) { ++called; };
        pdf.beginPageDraw(block);
        pdf.pageLayerDraw(block);
        pdf.endPageDraw(block);
        EXPECT_EQ(called, 0);
    }
    // The "no size" case named a.pdf, so its absence shows that an invalid context leaves no file
    // behind.
    EXPECT_NE(::access(folder.file("a.pdf").c_str(), F_OK), 0);
}

TEST(UFLayeredPDFContext, TheSizeIsKeptInSinglePrecisionWithTheDocumentInformation) {
    lumora::test::ScopedFolder folder("layeredpdf");
    const std::string path = folder.file("info.pdf");
    const void *keys[] = {kCGPDFContextTitle};
    const void *values[] = {CFSTR("Filter")};
    // The CFType callbacks retain the key and the value. info is released only after pdf has been
    // destroyed.
    CFDictionaryRef info = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
    {
        UFLayeredPDFContext pdf(QUrl::fromLocalFile(QString::fromStdString(path)), CGSizeMake(100.1, 50), info);
        // 100.1 held as a float is about 100.0999985, so equality with CGFloat(100.1f), and not
        // with 100.1, shows the width passed through single precision.
        EXPECT_EQ(pdf.bounds().size.width, CGFloat(100.1f));
        pdf.beginPageDraw(nullptr);
        pdf.endPageDraw(nullptr);
    }
    CFRelease(info);
    CGPDFDocumentRef document = OpenDocument(path);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(CGPDFDocumentGetNumberOfPages(document), 1u);
    // The tolerance absorbs the float rounding traced above.
    EXPECT_NEAR(CGPDFPageGetBoxRect(CGPDFDocumentGetPage(document, 1), kCGPDFMediaBox).size.width, 100.1, 1e-3);
    CGPDFDocumentRelease(document);
    // The raw file is searched for the title, which works only while it is stored as a literal PDF
    // string in the file's text.
    EXPECT_NE(lumora::test::ReadFile(path).find("/Title (Filter)"), std::string::npos);
}

}  // namespace
