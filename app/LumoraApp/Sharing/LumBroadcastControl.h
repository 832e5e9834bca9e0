// LumBroadcastControl: the application's rebroadcast control in the main interface; it does
// what NSUICamBroadcastControlUDP does, and keeps the camera bridge (the PipeWire camera
// "Lumora", LumoraCameraBridgeProcess) running from the first time the switch is on until
// termination, and tells it of the switch.
#pragma once

#include "NSUICamBroadcastControlUDP.h"

#include <memory>

class LumoraCameraBridgeProcess;

class LumBroadcastControl : public NSUICamBroadcastControlUDP {
    Q_OBJECT

public:
    Q_INVOKABLE explicit LumBroadcastControl(QWidget *parent = nullptr);
    ~LumBroadcastControl() override;

    // The bridge follows the switch.
    void updateSharedLibraryBroadcastingState() override;
    // The base's, then the bridge ends.
    Q_INVOKABLE void applicationWillTerminate(const NSNotification &notification = NSNotification()) override;

private:
    std::unique_ptr<LumoraCameraBridgeProcess> mCameraBridge;
    bool mTerminating = false;
};
