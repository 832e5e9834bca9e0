/*
 * Keeps the rebroadcast switch in an atomic flag and makes or removes the component link at launch
 * and termination.
 */
#include "NSUICamBroadcastControlUDP.h"

#include <LumoraApp/CameraSources/shared_vdig_bundle.h>

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUICamBroadcastControlUDP);

NSUICamBroadcastControlUDP::NSUICamBroadcastControlUDP(QWidget *parent) : NSUITargetActionView(parent) {}

NSUICamBroadcastControlUDP::~NSUICamBroadcastControlUDP() = default;

bool NSUICamBroadcastControlUDP::hasSharedMemoryCameraOutputComponent() { return true; }

void NSUICamBroadcastControlUDP::setBroadcastEnabled(bool enabled) {
    // The exchange gives the old value, so the signal is emitted only on a real change; the hook
    // still runs on every call.
    const bool previous = mBroadcastEnabled.exchange(enabled, std::memory_order_acq_rel);
    updateSharedLibraryBroadcastingState();
    if (previous != enabled) emit broadcastEnabledChanged();
}

void NSUICamBroadcastControlUDP::updateSharedLibraryBroadcastingState() {}

void NSUICamBroadcastControlUDP::broadcastButtonChanged(QObject *) {
    if (mRebroadcastButton.isNull()) return;
    bool enabled = mBroadcastEnabled.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads `enabled` with the current value, so the loop
    // stores the negation of whatever is there last and a concurrent set is not lost.
    while (!mBroadcastEnabled.compare_exchange_weak(enabled, !enabled, std::memory_order_acq_rel)) {
    }
    updateSharedLibraryBroadcastingState();
    // The flip changes the value every time, so the signal is emitted without a check.
    emit broadcastEnabledChanged();
}

void NSUICamBroadcastControlUDP::applicationDidFinishLaunching(const NSNotification &) { startBroadcasting(); }

void NSUICamBroadcastControlUDP::applicationWillTerminate(const NSNotification &) { stopBroadcasting(); }

void NSUICamBroadcastControlUDP::startBroadcasting() { installQuickTimeComponentSymbolicLink(); }

void NSUICamBroadcastControlUDP::stopBroadcasting() { removeQuickTimeComponentSymbolicLink(); }

bool NSUICamBroadcastControlUDP::installQuickTimeComponentSymbolicLink() {
    // The result is returned as well as reported, but startBroadcasting and stopBroadcasting
    // discard it.
    const bool installed = shared_vdig_bundle::Shared().InstallLocalLibraryQuickTime(true);
    VERIFY_TEXT(installed, " code : TARVEX_InstallLocalLibraryQuickTime(1)");
    return installed;
}

bool NSUICamBroadcastControlUDP::removeQuickTimeComponentSymbolicLink() {
    const bool removed = shared_vdig_bundle::Shared().InstallLocalLibraryQuickTime(false);
    VERIFY_TEXT(removed, " code : TARVEX_InstallLocalLibraryQuickTime(0)");
    return removed;
}
