/*
 * Extends the UDP broadcast control with a camera bridge process. On each state update the base
 * class updates first; the bridge is then created the first time broadcasting is on and is told
 * the switch state from then on. Termination sets a flag that stops any later creation, then
 * destroys the bridge.
 */
#include "LumBroadcastControl.h"

#include "LumoraCameraBridgeProcess.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(LumBroadcastControl);

LumBroadcastControl::LumBroadcastControl(QWidget *parent) : NSUICamBroadcastControlUDP(parent) {}

LumBroadcastControl::~LumBroadcastControl() = default;

void LumBroadcastControl::updateSharedLibraryBroadcastingState() {
    NSUICamBroadcastControlUDP::updateSharedLibraryBroadcastingState();
    if (mTerminating) return;
    if (!mCameraBridge) {
        if (!isBroadcasting()) return;
        mCameraBridge = std::make_unique<LumoraCameraBridgeProcess>(LumoraCameraBridgeProcess::bundledBridgePath());
    }
    mCameraBridge->setSharing(isBroadcasting());
}

void LumBroadcastControl::applicationWillTerminate(const NSNotification &notification) {
    NSUICamBroadcastControlUDP::applicationWillTerminate(notification);
    mTerminating = true;
    mCameraBridge.reset();
}
