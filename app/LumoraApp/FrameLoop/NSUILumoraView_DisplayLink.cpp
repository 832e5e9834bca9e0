// NSUILumoraView(DisplayLink): the camera view as the display link's delegate. Once per screen
// refresh, on the display-link thread, the controller has the view lock its drawable (the view's
// CGL context), asks whether a new frame is available, has it draw and flush, and unlocks.
//
// The drawing takes no lock of the frame step: it draws the shown frame's texture, which it takes
// under the hand-over lock of LumoraShownFrame for as long as a name and a fence are exchanged.
// A frame step (holding the composition lock and the render buffer's) never holds it up.
#include "NSUILumoraView.h"

#include <Foundation/NSException.h>
#include <OpenGL/gl.h>
#include <OpenGL/glext.h>

bool NSUILumoraView::displayLinkLockDrawable(NSUIDisplayLinkViewController *) {
    const CGLContextObj context = renderContext();
    return context != nullptr && CGLLockContext(context) == kCGLNoError;
}

bool NSUILumoraView::displayLinkShouldRenderForTime(NSUIDisplayLinkViewController *, const CVTimeStamp *) {
    // Acquire: the texture the main thread finished before setting the flag is what we draw.
    return mRenderFrameAvailable.load(std::memory_order_acquire);
}

void NSUILumoraView::displayLinkRenderForTime(NSUIDisplayLinkViewController *, const CVTimeStamp *) {
    renderSceneDisplayLink();
    // Cleared after the drawing: a frame marked available meanwhile counts as drawn.
    mRenderFrameAvailable.store(false, std::memory_order_release);
}

void NSUILumoraView::displayLinkFlushDrawable(NSUIDisplayLinkViewController *) {
    // The scene's end flushed and swapped the window; a context still current here is the view's.
    const CGLContextObj context = renderContext();
    if (context != nullptr && CGLGetCurrentContext() == context) glFlushRenderAPPLE();
}

void NSUILumoraView::displayLinkUnlockDrawable(NSUIDisplayLinkViewController *) {
    if (const CGLContextObj context = renderContext()) CGLUnlockContext(context);
}

void NSUILumoraView::renderSceneDisplayLink() {
    mDisplayLinkWaits.fetch_add(1, std::memory_order_relaxed);
    renderScene();
    mDisplayLinkFrames.fetch_add(1, std::memory_order_relaxed);
}

double NSUILumoraView::displayLinkWaitSeconds() const {
    const LumoraShownFrame::Waits waits = mShownFrame.waits();
    return waits.lockSeconds + waits.fenceSeconds;
}

uint64_t NSUILumoraView::displayLinkWaitCount() const { return mDisplayLinkWaits.load(std::memory_order_relaxed); }
