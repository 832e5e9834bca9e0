/*
 * Draws the NeXT-style control pictures with Core Graphics on first request, encodes them as TIFF
 * through Qt and serves them as NSImages by name. nextImageDataNamed maps a name to a table entry,
 * and EntryData renders each entry once, keeping its bytes under a mutex. nextImageNamed decodes
 * those bytes. The screen variants then use either the "<name><factor>X" entry shown at the plain
 * size, or the plain image enlarged by the screen's device pixel ratio. nextRetinaImageNamed
 * caches the primary-screen result per name, apart from the byte cache.
 */
#include "NSImage_NSNextRetinaImage.h"

#include "UFOffscreenBitmapGraphicsContext.h"

#include <CoreGraphics/CoreGraphics.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QScreen>

#include <cmath>
#include <mutex>

namespace {

using Drawing = void (*)(CGContextRef context, CGFloat width, CGFloat height);

// One picture of the table: its size in points and the pixels drawn per point.
struct Entry {
    // Matched against "<name>.tiff" and also used as the byte cache key.
    const char *fileName;
    CGFloat width;
    CGFloat height;
    // The offscreen context is this many times the point size, and drawing is scaled to match.
    int pixelsPerPoint;
    Drawing draw;
};

constexpr CGFloat kKnobGrey = 0.6666667;

// A bevel inside (0, 0, width, height) of a y-up context: light along the top and left, dark
// along the bottom and right, swapped when pressed.
void Bevel(CGContextRef context, CGFloat width, CGFloat height, bool pressed) {
    // Pressing swaps the two greys, so the light edges become dark.
    const CGFloat light = pressed ? 0.33 : 1.0, dark = pressed ? 1.0 : 0.33;
    CGContextSetLineWidth(context, 1.0);
    CGContextSetGrayStrokeColor(context, light, 1.0);
    // Half-point offsets centre each 1-point line on one pixel row. The pairs are segments: the
    // left edge and the top edge (y is up). The shaded list gives the bottom and right edges.
    const CGPoint lit[] = {{0.5, 0.5}, {0.5, height - 0.5}, {0.5, height - 0.5}, {width - 0.5, height - 0.5}};
    CGContextStrokeLineSegments(context, lit, 4);
    CGContextSetGrayStrokeColor(context, dark, 1.0);
    const CGPoint shaded[] = {{0.5, 0.5}, {width - 0.5, 0.5}, {width - 0.5, 0.5}, {width - 0.5, height - 0.5}};
    CGContextStrokeLineSegments(context, shaded, 4);
}

void Knob(CGContextRef context, CGFloat width, CGFloat height) {
    CGContextSetGrayFillColor(context, kKnobGrey, 1.0);
    CGContextFillRect(context, CGRectMake(0, 0, width, height));
    Bevel(context, width, height, false);
    // A dimple in the middle, lit from the bottom right.
    const CGFloat side = std::min(width, height) * 0.375;
    const CGRect dimple = CGRectMake((width - side) / 2, (height - side) / 2, side, side);
    CGContextSetGrayFillColor(context, 0.33, 1.0);
    CGContextFillEllipseInRect(context, dimple);
    CGContextSetGrayFillColor(context, 0.9, 1.0);
    // A light ellipse moved right and down half a point. The knob-grey fill after it covers the
    // centre, leaving a dark rim at the top left and a light crescent at the bottom right.
    CGContextFillEllipseInRect(context, CGRectInset(CGRectMake(dimple.origin.x + 0.5, dimple.origin.y - 0.5, side, side), 1.0, 1.0));
    CGContextSetGrayFillColor(context, kKnobGrey, 1.0);
    CGContextFillEllipseInRect(context, CGRectInset(dimple, 1.0, 1.0));
}

void KnobThumb(CGContextRef context, CGFloat width, CGFloat height) {
    CGContextSetGrayFillColor(context, kKnobGrey, 1.0);
    CGContextFillRect(context, CGRectMake(0, 0, width, height));
    Bevel(context, width, height, false);
    // A groove down the middle.
    CGContextSetGrayStrokeColor(context, 0.33, 1.0);
    // For the 8 x 16 thumb, a dark line at x 3.5 and a light one at x 4.5, both from y 3 to 13.
    const CGPoint groove[] = {{width / 2 - 0.5, 3}, {width / 2 - 0.5, height - 3}};
    CGContextStrokeLineSegments(context, groove, 2);
    CGContextSetGrayStrokeColor(context, 1.0, 1.0);
    const CGPoint light[] = {{width / 2 + 0.5, 3}, {width / 2 + 0.5, height - 3}};
    CGContextStrokeLineSegments(context, light, 2);
}

// Half a capsule, round on the left or the right.
void KnobCap(CGContextRef context, CGFloat width, CGFloat height, bool left) {
    const CGFloat radius = height / 2;
    // The circle's centre sits on the right edge for the left cap and on x 0 for the right cap, so
    // only one half falls inside the picture.
    const CGFloat centreX = left ? width : 0;
    CGContextSetGrayFillColor(context, kKnobGrey, 1.0);
    CGContextBeginPath(context);
    // The radius is clamped to the width; for 8 x 16, min(8, 8) gives 8.
    CGContextAddArc(context, centreX, radius, std::min(radius, width), 0, 2 * M_PI, 0);
    CGContextFillPath(context);
    CGContextSetLineWidth(context, 1.0);
    CGContextSetGrayStrokeColor(context, left ? 1.0 : 0.33, 1.0);
    CGContextBeginPath(context);
    // Half a point smaller, so the 1-point ring stays inside the fill.
    CGContextAddArc(context, centreX, radius, std::min(radius, width) - 0.5, 0, 2 * M_PI, 0);
    CGContextStrokePath(context);
}

void KnobCapLeft(CGContextRef context, CGFloat width, CGFloat height) { KnobCap(context, width, height, true); }
void KnobCapRight(CGContextRef context, CGFloat width, CGFloat height) { KnobCap(context, width, height, false); }

// The bar's colour: a tile of two dark greys in a checker of single points.
void BarColor(CGContextRef context, CGFloat width, CGFloat height) {
    for (int y = 0; y < int(height); ++y) {
        for (int x = 0; x < int(width); ++x) {
            // Example: (0, 0) is 0.33 and (1, 0) is 0.40. A 4 x 4 tile holds 8 of each, and the 2X
            // entry's CTM turns each square into 2 x 2 pixels.
            CGContextSetGrayFillColor(context, (x + y) % 2 == 0 ? 0.33 : 0.40, 1.0);
            CGContextFillRect(context, CGRectMake(x, y, 1, 1));
        }
    }
}

void OKButtonFace(CGContextRef context, CGFloat width, CGFloat height, bool pressed) {
    CGContextSetGrayFillColor(context, pressed ? 1.0 : kKnobGrey, 1.0);
    CGContextFillRect(context, CGRectMake(0, 0, width, height));
    Bevel(context, width, height, pressed);
    // The return arrow: down the right, then left to an arrow head.
    CGContextSetGrayStrokeColor(context, 0.0, 1.0);
    CGContextSetLineWidth(context, 1.5);
    CGContextBeginPath(context);
    // For 24 x 24, the line runs from (17.28, 18) down to y 10.08, then left to x 7.2. The head's
    // tip is at (5.28, 10.08), its base at x 8.64.
    CGContextMoveToPoint(context, width * 0.72, height * 0.75);
    CGContextAddLineToPoint(context, width * 0.72, height * 0.42);
    CGContextAddLineToPoint(context, width * 0.30, height * 0.42);
    CGContextStrokePath(context);
    CGContextSetGrayFillColor(context, 0.0, 1.0);
    CGContextBeginPath(context);
    CGContextMoveToPoint(context, width * 0.22, height * 0.42);
    CGContextAddLineToPoint(context, width * 0.36, height * 0.56);
    CGContextAddLineToPoint(context, width * 0.36, height * 0.28);
    CGContextClosePath(context);
    CGContextFillPath(context);
}

void OKButton(CGContextRef context, CGFloat width, CGFloat height) { OKButtonFace(context, width, height, false); }
void OKButtonDown(CGContextRef context, CGFloat width, CGFloat height) { OKButtonFace(context, width, height, true); }

// Lookup is a linear search by file name, so order does not matter; only the bar colour has a 2X
// entry.
constexpr Entry kEntries[] = {
    {"NSNeXTOKButtonDown.tiff", 24, 24, 1, OKButtonDown},
    {"NSNeXTSliderBarColor2X.tiff", 4, 4, 2, BarColor},
    {"NSNeXTOKButton.tiff", 24, 24, 1, OKButton},
    {"NSNeXTSliderBarColor.tiff", 4, 4, 1, BarColor},
    {"NSNeXTSliderKnob.tiff", 16, 16, 1, Knob},
    {"NSNeXTSliderKnobCapLeft.tiff", 8, 16, 1, KnobCapLeft},
    {"NSNeXTSliderKnobCapRight.tiff", 8, 16, 1, KnobCapRight},
    {"NSNeXTSliderKnobLarge.tiff", 24, 24, 1, Knob},
    {"NSNeXTSliderKnobThumb.tiff", 8, 16, 1, KnobThumb},
};

QByteArray RenderTIFF(const Entry &entry) {
    const int scale = entry.pixelsPerPoint;
    // Pixel size = point size x scale; the 2X bar is 8 x 8 pixels.
    UFOffscreenBitmapGraphicsContext offscreen(NSMakeSize(entry.width * scale, entry.height * scale));
    // A failed focus gives empty data, which nextImageNamed turns into null.
    if (offscreen.lockFocusAndEraseTransparent(true) == nullptr) return {};
    CGContextRef context = offscreen.graphicsContext();
    // The scale is undone before unlockFocus so it does not stay on the context.
    CGContextSaveGState(context);
    CGContextScaleCTM(context, scale, scale);
    entry.draw(context, entry.width, entry.height);
    CGContextRestoreGState(context);
    offscreen.unlockFocus();
    const QImage picture = offscreen.bitmapImageRep()->toQImage();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    // A null picture or a failed TIFF write gives empty data.
    if (picture.isNull() || !writer.write(picture)) return {};
    return data;
}

// The data of each entry, drawn once.
QByteArray EntryData(const Entry &entry) {
    // Rendering happens while the lock is held, so each entry is drawn once even with callers on
    // several threads. An empty result is stored like any other, so a failed render is not
    // retried.
    static std::mutex lock;
    static QHash<QString, QByteArray> rendered;
    std::lock_guard guard(lock);
    const QString key = QLatin1String(entry.fileName);
    auto found = rendered.constFind(key);
    if (found != rendered.constEnd()) return *found;
    const QByteArray data = RenderTIFF(entry);
    rendered.insert(key, data);
    return data;
}

std::optional<double> BackingScaleFactor(const QScreen *screen) {
    if (screen == nullptr) return std::nullopt;
    const double factor = screen->devicePixelRatio();
    // A null screen or a non-finite ratio gives no factor.
    return std::isfinite(factor) ? std::optional<double>(factor) : std::nullopt;
}

}  // namespace

QByteArray NSImage_NSNextRetinaImage::nextImageDataNamed(const QString &name) {
    // Example: "NSNeXTSliderKnob" is looked up as "NSNeXTSliderKnob.tiff".
    const QString fileName = QStringLiteral("%1.tiff").arg(name);
    for (const Entry &entry : kEntries) {
        if (fileName == QLatin1String(entry.fileName)) return EntryData(entry);
    }
    return {};
}

std::shared_ptr<NSImage> NSImage_NSNextRetinaImage::nextImageNamed(const QString &name) {
    const QByteArray data = nextImageDataNamed(name);
    if (data.isEmpty()) return nullptr;
    return NSImage::imageWithQImage(QImage::fromData(data, "TIFF"));
}

std::shared_ptr<NSImage> NSImage_NSNextRetinaImage::nextImageNamedForScreen(const QString &name,
                                                                             const QScreen *screen) {
    std::shared_ptr<NSImage> plain = nextImageNamed(name);
    const std::optional<double> factor = BackingScaleFactor(screen);
    // Factors below 2 or above 64 keep the plain image.
    if (!factor || *factor < 2.0 || *factor > 64.0) return plain;
    // The factor is truncated: 2.5 looks for "NSNeXTSliderBarColor2X". Other names have no such
    // entry and get null.
    std::shared_ptr<NSImage> variant = nextImageNamed(QStringLiteral("%1%2X").arg(name).arg(int(*factor)));
    // The variant's more numerous pixels are shown at the plain size; the 2X bar is shown at 4 x
    // 4. If the plain image is null, the resize fails and the fallback below runs.
    if (variant != nullptr && nextImageResizeToMatchImageSize(variant.get(), plain.get())) return variant;
    // Example: a 16 x 16 knob on a screen of factor 2 becomes 32 x 32.
    nextImageResizeForScreen(plain.get(), screen);
    return plain;
}

std::shared_ptr<NSImage> NSImage_NSNextRetinaImage::nextImageNamedLoadedForScreen(const QString &name,
                                                                                   const QScreen *screen) {
    std::shared_ptr<NSImage> plain = nextImageNamed(name);
    if (plain == nullptr) return nullptr;
    // nextImageNamedForScreen loads the plain image again itself.
    std::shared_ptr<NSImage> forScreen = nextImageNamedForScreen(name, screen);
    return forScreen != nullptr ? forScreen : plain;
}

std::shared_ptr<NSImage> NSImage_NSNextRetinaImage::nextImageNamedScaledForScreen(const QString &name,
                                                                                   const QScreen *screen) {
    std::shared_ptr<NSImage> plain = nextImageNamed(name);
    // No variant is looked up; a null image or a factor of 1 or less leaves the result unchanged.
    nextImageResizeForScreen(plain.get(), screen);
    return plain;
}

bool NSImage_NSNextRetinaImage::nextImageResizeToMatchImageSize(NSImage *image, const NSImage *reference) {
    if (image == nullptr || reference == nullptr) return false;
    image->setSize(reference->size());
    return true;
}

bool NSImage_NSNextRetinaImage::nextImageResizeForScreen(NSImage *image, const QScreen *screen) {
    const std::optional<double> factor = BackingScaleFactor(screen);
    // Example: a factor of 1.5 turns 16 x 16 into 24 x 24; exactly 1 returns false.
    if (image == nullptr || !factor || *factor <= 1.0) return false;
    const NSSize size = image->size();
    image->setSize(NSMakeSize(size.width * *factor, size.height * *factor));
    return true;
}

std::shared_ptr<NSImage> NSImage_NSNextRetinaImage::nextRetinaImageNamed(const QString &name) {
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<NSImage>> cache;
    {
        std::lock_guard guard(lock);
        // The lookup and the insert each take the lock, but loading happens outside it. Two
        // threads missing on the same name both load, and QHash::insert keeps the later one.
        auto found = cache.constFind(name);
        if (found != cache.constEnd()) return *found;
    }
    std::shared_ptr<NSImage> image = nextImageNamedLoadedForScreen(name, QGuiApplication::primaryScreen());
    // Null results are not cached, so an unknown name is looked up again each time.
    if (image == nullptr) return nullptr;
    std::lock_guard guard(lock);
    return *cache.insert(name, image);
}
