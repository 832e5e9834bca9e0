// No QtGui here (see NUCIButtonImage.h).
#include "NUCIControlImage.h"

#include <AppKit/NSGraphicsContext.h>
#include <RiradI/CocoaGraphics/UFOffscreenBitmapGraphicsContext.h>
#include <Foundation/NSException.h>

// Constructor and destructor are defaulted; the mask pointer starts empty, so maskContext() is
// null until initWithSize makes the mask.
NUCIControlImage::NUCIControlImage() = default;
NUCIControlImage::~NUCIControlImage() = default;

// Returns false only when the mask cannot be made. A failed offscreen bitmap or focus lock still
// answers true, leaving the image sized and masked but with no representation.
bool NUCIControlImage::initWithSize(NSSize sizePixels, int state) {
    if (!initMaskWithSize(sizePixels)) return false;
    UFOffscreenBitmapGraphicsContext offscreen(sizePixels);
    if (offscreen.bitmapImageRep() == nullptr) return true;
    if (offscreen.lockFocusAndEraseTransparent(true) == nullptr) return true;
    // drawInRect is virtual; an NSException thrown by a subclass is logged, and the bitmap is
    // still unlocked and added with whatever was drawn.
    try {
        drawInRect(CGRectMake(0, 0, sizePixels.width, sizePixels.height), state);
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NUCIControlImage::initWithSize:drawContents: exception:%1\n").arg(exception.description()));
    }
    offscreen.unlockFocus();
    addRepresentation(offscreen.bitmapImageRep());
    return true;
}

void NUCIControlImage::drawInRect(CGRect, int) {}
