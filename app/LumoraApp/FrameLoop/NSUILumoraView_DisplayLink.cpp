// NSUILumoraView(DisplayLink): the camera view as the display link's delegate. Once per screen
// refresh, on the display-link thread, the controller has the view lock its drawable (the view's
// CGL context), asks whether a new frame is available, has it draw and flush, and unlocks.
//
// The drawing takes no lock of the frame step: it draws the shown frame's texture, which it takes
// under the hand-over lock of LumoraShownFrame for as long as a name and a fence are exchanged.
// A frame step (holding the composition lock and the render buffer's) never holds it up, so a
// frame may be presented while a drawing is under way: "available" is taken (cleared) before
// the drawing takes the texture, never after, so such a frame is drawn at the next refresh.
#include "NSUILumoraView.h"

#include <Foundation/NSException.h>
#include <OpenGL/gl.h>
#include <OpenGL/glext.h>

#include <atomic>

bool NSUILumoraView::displayLinkLockDrawable(NSUIDisplayLinkViewController *) {
    const CGLContextObj context = renderContext();
    return context != nullptr && CGLLockContext(context) == kCGLNoError;
}

bool NSUILumoraView::displayLinkShouldRenderForTime(NSUIDisplayLinkViewController *, const CVTimeStamp *) {
    // Acquire: the texture the main thread finished before setting the flag is what we draw.
    return mRenderFrameAvailable.load(std::memory_order_acquire);
}

void NSUILumoraView::displayLinkRenderForTime(NSUIDisplayLinkViewController *, const CVTimeStamp *) {
    // Taken before the drawing takes the shown texture: a frame presented from here on sets the
    // flag again and is drawn at the next refresh (at worst the frame this drawing takes is
    // drawn twice). Acquire: the texture made shown before the flag was set is the one taken.
    mRenderFrameAvailable.exchange(false, std::memory_order_acq_rel);
    // A drawing that raises drew nothing: the frame stays available for the next refresh.
    struct GiveBackOnFault {
        std::atomic<bool> &available;
        bool drawn = false;
        ~GiveBackOnFault() {
            if (!drawn) available.store(true, std::memory_order_release);
        }
    } giveBack{mRenderFrameAvailable};
    renderSceneDisplayLink();
    giveBack.drawn = true;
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
