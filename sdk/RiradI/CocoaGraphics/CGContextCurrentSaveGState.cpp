/*
 * Saves the state only when a current context with a port exists, and restores only that retained
 * context, so each save gets exactly one restore.
 */
#include "CGContextCurrentSaveGState.h"

#include <AppKit/NSGraphicsContext.h>

CGContextCurrentSaveGState::CGContextCurrentSaveGState() {
    if (const auto current = NSGraphicsContext::currentContext(); current != nullptr) {
        mContext = CFHolder<CGContextRef>::retain(current->graphicsPort());
        if (mContext) CGContextSaveGState(mContext.get());
    }
}

CGContextCurrentSaveGState::~CGContextCurrentSaveGState() {
    if (mContext) CGContextRestoreGState(mContext.get());
}
