// What the hand-drawn sliders share: orientation, the knob rectangle over orientation and
// flipping, images turned by 90 degrees (pixel by pixel), the capsule, the label text and the new image.
#include <RiradI/UICocoaControls/NSSliderCell_Labeling.h>

#include <AppKit/NSGraphicsContext.h>

#include "../RiradITestApplication.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

namespace {

// Compares every field with exact equality, so each expected knob rectangle must come out exactly,
// not merely close.
bool SameRect(CGRect a, CGRect b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// A frame taller than wide counts as vertical, wider than tall as horizontal, and a square as
// neither; alwaysHorizontalFrame swaps the width and height of a vertical frame and keeps its
// origin, so 20 x 100 at (5, 5) becomes 100 x 20 at (5, 5).
TEST(SliderCellLabeling, OrientationAndHorizontalFrame) {
    EXPECT_TRUE(NSSliderCell_Labeling::isVertical(CGRectMake(0, 0, 20, 100)));
    EXPECT_FALSE(NSSliderCell_Labeling::isHorizontal(CGRectMake(0, 0, 20, 100)));
    EXPECT_TRUE(NSSliderCell_Labeling::isHorizontal(CGRectMake(0, 0, 100, 20)));
    EXPECT_FALSE(NSSliderCell_Labeling::isVertical(CGRectMake(0, 0, 20, 20)));
    EXPECT_FALSE(NSSliderCell_Labeling::isHorizontal(CGRectMake(0, 0, 20, 20)));
    EXPECT_TRUE(SameRect(NSSliderCell_Labeling::alwaysHorizontalFrame(CGRectMake(5, 5, 20, 100)),
                         CGRectMake(5, 5, 100, 20)));
    EXPECT_TRUE(SameRect(NSSliderCell_Labeling::alwaysHorizontalFrame(CGRectMake(5, 5, 100, 20)),
                         CGRectMake(5, 5, 100, 20)));
}

// One row of the knob table: a label for failure messages, the cell frame, whether the view is
// flipped, the value to set and the knob rectangle expected.
struct KnobCase {
    const char *what;
    CGRect frame;
    bool flipped;
    double value;  // in a range of 0 to 10
    CGRect knob;
};

// Each expected knob is a square whose side is the frame's short side, moved along the long side
// by the value's share of the range times the free length. Example: a vertical 20 x 100 frame
// leaves 80 points of travel, so value 5 of 10 puts the knob 40 up when unflipped; flipped, the
// maximum sits at the frame origin and 2.5 lands at 80 − 20 = 60. Horizontal knobs run from the
// left, flipped or not, and a square frame has no travel at all.
TEST(SliderCellLabeling, KnobRectangle) {
    const KnobCase cases[] = {
        {"vertical, unflipped, middle", CGRectMake(0, 0, 20, 100), false, 5, CGRectMake(0, 40, 20, 20)},
        {"vertical, unflipped, minimum at the bottom", CGRectMake(0, 0, 20, 100), false, 0, CGRectMake(0, 0, 20, 20)},
        {"vertical, unflipped, maximum at the top", CGRectMake(0, 0, 20, 100), false, 10, CGRectMake(0, 80, 20, 20)},
        {"vertical, flipped, maximum at the top", CGRectMake(3, 7, 20, 100), true, 10, CGRectMake(3, 7, 20, 20)},
        {"vertical, flipped, minimum at the bottom", CGRectMake(3, 7, 20, 100), true, 0, CGRectMake(3, 87, 20, 20)},
        {"vertical, flipped, a quarter", CGRectMake(0, 0, 20, 100), true, 2.5, CGRectMake(0, 60, 20, 20)},
        {"horizontal, unflipped", CGRectMake(4, 6, 100, 20), false, 5, CGRectMake(44, 6, 20, 20)},
        {"horizontal, flipped", CGRectMake(4, 6, 100, 20), true, 10, CGRectMake(84, 6, 20, 20)},
        {"horizontal, minimum", CGRectMake(4, 6, 100, 20), false, 0, CGRectMake(4, 6, 20, 20)},
        {"square", CGRectMake(1, 2, 30, 30), true, 7, CGRectMake(1, 2, 30, 30)},
    };
    // One cell with the range 0 to 10 serves every row; only its value changes from row to row.
    NSSliderCell cell;
    cell.setMinValue(0);
    cell.setMaxValue(10);
    for (const KnobCase &c : cases) {
        cell.setDoubleValue(c.value);
        const CGRect knob = NSSliderCell_Labeling::calculateKnobRectForCellFrame(cell, c.frame, c.flipped);
        EXPECT_TRUE(SameRect(knob, c.knob)) << c.what << ": " << knob.origin.x << "," << knob.origin.y << " "
                                            << knob.size.width << "x" << knob.size.height;
        // Besides the exact match, every knob must lie wholly inside its frame.
        EXPECT_TRUE(knob.origin.x >= c.frame.origin.x && knob.origin.y >= c.frame.origin.y &&
                    CGRectGetMaxX(knob) <= CGRectGetMaxX(c.frame) && CGRectGetMaxY(knob) <= CGRectGetMaxY(c.frame))
            << c.what;
    }
    // An empty range puts the knob at the minimum.
    cell.setMaxValue(0);
    // The value left on the cell is 7, from the square row, yet the knob is still expected at the
    // left end, x 0.
    EXPECT_TRUE(SameRect(NSSliderCell_Labeling::calculateKnobRectForCellFrame(cell, CGRectMake(0, 0, 100, 20), false),
                         CGRectMake(0, 0, 20, 20)));
}

// A 3 x 2 picture of six different colours, row 0 at the top.
QImage Asymmetric() {
    // All six colours differ, so any wrong turn or mirroring shows up as a mismatched pixel.
    QImage picture(3, 2, QImage::Format_ARGB32);
    const QRgb colours[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                {qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture.setPixel(x, y, colours[y][x]);
    return picture;
}

// Where pixel (x, y) of a w x h picture goes when the picture turns on the screen.
QPoint Turned(int x, int y, int w, int h, int degrees) {
    switch (degrees) {
    // Example: in a 3 x 2 picture, pixel (0, 0) goes to (0, 2), the bottom-left corner of the 2 x
    // 3 result.
    case 90: return {y, w - 1 - x};    // counter-clockwise
    // Example: pixel (0, 0) of a 3 x 2 picture goes to (1, 0), the top-right corner of the 2 x 3
    // result.
    case -90: return {h - 1 - y, x};   // clockwise
    case 180: return {w - 1 - x, h - 1 - y};
    // Any other angle, 0 included, leaves the pixel where it is.
    default: return {x, y};
    }
}

// Reads a CGImage back by drawing it at its own size into a new 8-bit-per-channel, alpha-first
// RGBA bitmap context, flushing before the conversion so the QImage holds the drawn pixels.
QImage FromCGImage(CGImageRef image) {
    auto bitmap = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, long(CGImageGetWidth(image)),
                                                             long(CGImageGetHeight(image)), 8, 4, true, false,
                                                             NSDeviceRGBColorSpace, NSAlphaFirstBitmapFormat, 0, 32);
    auto context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
    CGContextDrawImage(context->graphicsPort(),
                       CGRectMake(0, 0, CGImageGetWidth(image), CGImageGetHeight(image)), image);
    context->flushGraphics();
    return bitmap->toQImage();
}

TEST(SliderCellLabeling, CoreGraphicsImageTurnsPixelForPixel) {
    riradi_test::Application();
    const QImage source = Asymmetric();
    auto image = NSImage::imageWithQImage(source);
    // The test owns this CGImage and releases it after the loop.
    CGImageRef cgSource = NSBitmapImageRepCreateCGImage(image->representations().front());
    ASSERT_NE(cgSource, nullptr);
    // Both quarter turns swap the width and height; 180 and 0 keep the picture 3 x 2.
    for (int degrees : {90, -90, 180, 0}) {
        CGImageRef turned = NSSliderCell_Labeling::coreGraphicsImageCreateRotated(cgSource, degrees);
        ASSERT_NE(turned, nullptr);
        const QImage result = FromCGImage(turned);
        const bool swapped = degrees == 90 || degrees == -90;
        ASSERT_EQ(result.width(), swapped ? 2 : 3) << degrees;
        ASSERT_EQ(result.height(), swapped ? 3 : 2) << degrees;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const QPoint to = Turned(x, y, 3, 2, degrees);
                EXPECT_EQ(result.pixel(to), source.pixel(x, y)) << degrees << " degrees, pixel " << x << "," << y;
            }
        }
        // Each turned image is released within its own pass of the loop.
        CGImageRelease(turned);
    }
    CGImageRelease(cgSource);
    // A null source image gives a null result.
    EXPECT_EQ(NSSliderCell_Labeling::coreGraphicsImageCreateRotated(nullptr, 90), nullptr);
}

TEST(SliderCellLabeling, BitmapDataTransformTurnsTheImage) {
    riradi_test::Application();
    const QImage source = Asymmetric();
    // The bitmap path must give a single representation, 2 x 3, whose pixels sit where Turned puts
    // them for 90 degrees.
    auto turned = NSSliderCell_Labeling::rotateImageWithBitmapDataTransform(*NSImage::imageWithQImage(source), 90);
    ASSERT_EQ(turned->representations().size(), 1u);
    const QImage result = turned->representations().front()->toQImage();
    ASSERT_EQ(result.size(), QSize(2, 3));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(result.pixel(Turned(x, y, 3, 2, 90)), source.pixel(x, y));
    // An image without a bitmap gives an empty image.
    EXPECT_TRUE(NSSliderCell_Labeling::rotateImageWithBitmapDataTransform(NSImage(NSMakeSize(3, 2)), 90)
                    ->representations()
                    .empty());
}

TEST(SliderCellLabeling, OffscreenTurnSwapsTheSizeAndKeepsTheImageForZero) {
    riradi_test::Application();
    QImage wide(100, 20, QImage::Format_ARGB32);
    wide.fill(Qt::white);
    // Only the rightmost column is red, so after a counter-clockwise quarter turn the red must lie
    // along the top row while the bottom row stays white.
    for (int y = 0; y < 20; ++y) wide.setPixel(99, y, qRgb(255, 0, 0));  // a red right edge
    auto image = NSImage::imageWithQImage(wide);
    // A turn of zero returns the very same image object, as the pointer comparison checks.
    EXPECT_EQ(NSSliderCell_Labeling::rotateImage(image, nullptr, 0), image);
    auto turned = NSSliderCell_Labeling::rotateImage(image, nullptr, 90);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->size().width, 20);
    EXPECT_EQ(turned->size().height, 100);
    const QImage result = turned->representations().front()->toQImage();
    EXPECT_EQ(result.size(), QSize(20, 100));
    EXPECT_EQ(result.pixel(10, 0), qRgb(255, 0, 0));  // the right edge is now the top
    EXPECT_EQ(result.pixel(10, 99), qRgb(255, 255, 255));
    // A null image gives null.
    EXPECT_EQ(NSSliderCell_Labeling::rotateImage(nullptr, nullptr, 90), nullptr);
}

TEST(SliderCellLabeling, NewImageIsClearAndLozengeDrawsGrey) {
    riradi_test::Application();
    // A rectangle of zero width gives no offscreen image.
    EXPECT_EQ(NSSliderCell_Labeling::beginNewImageWithLockedFocus(CGRectMake(0, 0, 0, 10)), nullptr);
    // The scale 2.0 doubles the pixel size, so the 40 x 10 rectangle gives an 80 x 20 bitmap;
    // focus stays locked, so the drawing that follows goes into it until unlockFocus.
    auto offscreen = NSSliderCell_Labeling::beginNewImageWithLockedFocus(CGRectMake(0, 0, 40, 10), 2.0);
    ASSERT_NE(offscreen, nullptr);
    EXPECT_TRUE(offscreen->isLocked());
    NSSliderCell_Labeling::drawLozengeBackground(CGRectMake(0, 0, 40, 10), 0.5f, 1.0f);
    offscreen->unlockFocus();
    const QImage pixels = offscreen->bitmapImageRep()->toQImage();
    ASSERT_EQ(pixels.size(), QSize(80, 20));
    EXPECT_EQ(qAlpha(pixels.pixel(0, 0)), 0);     // the corner stays clear
    // Pixel (40, 10) is the centre at double scale; the test expects the arguments 0.5 and 1.0 to
    // show there as red near 128 at full alpha.
    EXPECT_EQ(qAlpha(pixels.pixel(40, 10)), 255);  // the middle is the capsule
    EXPECT_NEAR(qRed(pixels.pixel(40, 10)), 128, 2);
    // Without a current context nothing is drawn and nothing fails.
    NSSliderCell_Labeling::drawLozengeBackground(CGRectMake(0, 0, 40, 10));
    // Both calls come after unlockFocus, and the test only requires that they return.
    NSSliderCell_Labeling::drawTextInRect(CGRectMake(0, 0, 40, 10), "1.00", 11, Qt::black);
}

TEST(SliderCellLabeling, LabelTextIsWholeAndCentred) {
    riradi_test::Application();
    // The label of a self-labelling slider: small text, a trailing newline, centred in a
    // lozenge about 200 points wide.
    const struct {
        const char *text;
        int minimumWidth;
    } cases[] = {{"Amount", 30}, {"Amount   0.50\n", 55}};
    for (const auto &c : cases) {
        // Each case draws into a fresh 200 x 22 offscreen image at the default scale.
        auto offscreen = NSSliderCell_Labeling::beginNewImageWithLockedFocus(CGRectMake(0, 0, 200, 22));
        ASSERT_NE(offscreen, nullptr);
        NSSliderCell_Labeling::drawTextInRect(CGRectMake(12, 4.4, 176, 13.2), c.text, 9, Qt::white);
        offscreen->unlockFocus();
        const QImage pixels = offscreen->bitmapImageRep()->toQImage();
        // x0 starts past the right edge and x1 before the left, so if no pixel reaches alpha 64
        // the two stay crossed and the assert below fails.
        int x0 = pixels.width(), x1 = -1;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                if (qAlpha(pixels.pixel(x, y)) >= 64) x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
        ASSERT_LT(x0, x1) << c.text << ": no ink";
        // The minimum widths, 30 and 55, check that the whole text is drawn rather than only its
        // first word.
        EXPECT_GE(x1 - x0, c.minimumWidth) << c.text;
        // The text rectangle, 12 to 188, is centred on x 100, so the middle of the inked span must
        // fall within 1.5 pixels of it, and the case with a trailing newline is held to the same
        // centre.
        EXPECT_NEAR((x0 + x1) / 2.0, 100, 1.5) << c.text;
    }
}

}  // namespace
