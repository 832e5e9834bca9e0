/*
 * Keeps the mask in step with the picture of an NSImageView. maskUpdate takes the view's current
 * image and its first bitmap rep (RiradI::firstBitmapImageRep) and passes it to
 * maskUpdateFromBitmapData, which resizes the picture when needed. The view is tracked through a
 * QPointer, so a destroyed view reads as null and updates just return false.
 */
#include "NSCGMaskContextFromImageView.h"

#include <AppKit/NSImageView.h>
#include <RiradI/CocoaFoundation/NSImage_RiradI.h>

#include <CoreX/CoreMachDebugLog.h>

namespace {
constexpr const char *kFile = "/Code/sdk/RiradI/CocoaGraphics/NSCGMaskContextFromImageView";
}

NSCGMaskContextFromImageView::NSCGMaskContextFromImageView(NSImageView *imageView, unsigned maskWidth,
                                                           unsigned maskHeight, QObject *parent)
    : NSCGMaskContextBase(maskWidth, maskHeight, parent), _imageView(imageView) {
    // Called in the constructor body, so the call reaches this class's override and the new mask
    // takes the view's picture at once.
    maskUpdate();
}

NSCGMaskContextFromImageView::~NSCGMaskContextFromImageView() = default;

// QPointer holds a QObject, so a cast is needed; it yields null after the view is destroyed.
NSImageView *NSCGMaskContextFromImageView::imageView() const { return static_cast<NSImageView *>(_imageView.data()); }

void NSCGMaskContextFromImageView::setImageView(NSImageView *imageView) {
    if (imageView == this->imageView()) return;
    _imageView = imageView;
}

bool NSCGMaskContextFromImageView::maskUpdate() {
    static constexpr const char *kFunction = "-[NSCGMaskContextFromImageView maskUpdate]";
    NSImageView *view = imageView();
    // No view or no image returns false, with no report and the mask unchanged.
    if (view == nullptr) return false;
    const std::shared_ptr<NSImage> image = view->image();
    if (!image) return false;
    const std::shared_ptr<NSBitmapImageRep> bitmapImageRep = RiradI::firstBitmapImageRep(*image);
    if (!bitmapImageRep) {
        _CoreMachDebugVerifyBody(kFunction, kFile, 65, " code : bitmapImageRep");
        return false;
    }
    const bool updated = maskUpdateFromBitmapData(bitmapImageRep.get());
    if (!updated) _CoreMachDebugVerifyBody(kFunction, kFile, 67, " code : maskUpdateFromBitmapData(bitmapImageRep)");
    return updated;
}
