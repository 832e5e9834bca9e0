/*
 * Shows a mask controller's composite over a gray checkerboard and passes each change on to the
 * view's own target. When the controller announces a merge through maskContextChanged:, the view
 * takes the composite's size as its logical bounds, schedules a repaint and fires its action.
 * paintEvent draws into a Quartz context scaled from those bounds to the widget's size, then
 * copies the resulting image onto the widget.
 */
#include "NSUIMaskControllerView.h"

#include "NSUIMaskController.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaViews/NSViewQuartzPainting.h>

#include <QPainter>

#include <cmath>

NS_REGISTER_CLASS(NSUIMaskControllerView);

NSUIMaskControllerView::NSUIMaskControllerView(QWidget *parent) : NSUITargetActionView(parent) {}

NSUIMaskControllerView::~NSUIMaskControllerView() = default;

CGRect NSUIMaskControllerView::bounds() const {
    // Once set, the logical size replaces the widget size; e.g. bounds of 320 x 240 on a 640 x 480
    // widget are drawn at twice the scale by paintEvent.
    if (mHasBoundsSize) return CGRectMake(0, 0, mBoundsSize.width, mBoundsSize.height);
    return CGRectMake(0, 0, width(), height());
}

void NSUIMaskControllerView::setBoundsSize(CGSize size) {
    mBoundsSize = size;
    mHasBoundsSize = true;
}

std::vector<CGRect> NSUIMaskControllerView::checkerboardSquares(CGRect rect) {
    std::vector<CGRect> squares;
    const CGFloat height = rect.size.height;
    const CGFloat rowEnd = rect.size.width * 2;
    // An infinite size would never end the loops below, so a non-finite size yields no squares.
    if (!std::isfinite(height) || !std::isfinite(rowEnd)) return squares;
    for (CGFloat y = 0; y < height; y += kCheckerSquare) {
        for (CGFloat x = 0;; x += kCheckerSquare) {
            squares.push_back(CGRectMake(x, y, kCheckerSquare, kCheckerSquare));
            // The break comes after the push, so each row holds at least one square and ends with
            // the first square that passes rowEnd.
            if (x + kCheckerSquare > rowEnd) break;
        }
    }
    return squares;
}

CGFloat NSUIMaskControllerView::checkerboardGray(CGFloat x, CGFloat y) {
    // A square whose origin sum is an even multiple of the square size is light and the others are
    // dark, so neighbouring squares alternate.
    return std::fmod(x + y, 2 * kCheckerSquare) == 0 ? 0.8 : 0.5;
}

void NSUIMaskControllerView::eraseBackground(CGRect rect, CGContextRef context) {
    if (context == nullptr) return;
    CGContextClearRect(context, rect);
    for (const CGRect &square : checkerboardSquares(rect)) {
        CGContextSetGrayFillColor(context, checkerboardGray(square.origin.x, square.origin.y), 1.0);
        CGContextFillRect(context, square);
    }
}

void NSUIMaskControllerView::drawRect(CGContextRef context, CGRect) {
    const CGRect rect = bounds();
    CGContextSaveGState(context);
    eraseBackground(rect, context);
    CGContextRestoreGState(context);
    CGContextSaveGState(context);
    if (VERIFY_TEXT(maskController() != nullptr, " code : _MaskController"))
        maskController()->drawPreview(context, rect);
    CGContextRestoreGState(context);
}

void NSUIMaskControllerView::maskContextChanged(QObject *sender) {
    adjustBoundsToMatchMaskController();
    update();
    performTargetActionWithObject(sender);
}

void NSUIMaskControllerView::onMaskChanged(QObject *sender) { maskContextChanged(sender); }

void NSUIMaskControllerView::adjustBoundsToMatchMaskController() {
    if (maskController() == nullptr) return;
    const CGSize size = maskController()->maskDimensions();
    const CGRect current = bounds();
    // Bounds change only when the sizes differ, so repeated announcements of an unchanged
    // composite leave the scaling as it is.
    if (size.width != current.size.width || size.height != current.size.height) setBoundsSize(size);
}

void NSUIMaskControllerView::paintEvent(QPaintEvent *) {
    NSViewQuartzPainting painting(this);
    CGContextRef context = painting.context();
    if (context == nullptr) return;
    const CGRect rect = bounds();
    // A zero-sized bound skips the scaling, so no division by zero reaches the transform.
    if (rect.size.width > 0 && rect.size.height > 0)
        CGContextScaleCTM(context, width() / rect.size.width, height() / rect.size.height);
    drawRect(context, rect);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), painting.image());
}
