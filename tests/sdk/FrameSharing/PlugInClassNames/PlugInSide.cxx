// Compiled with LUMORA_FRAMESHARING_CILUMORAINPUT, as the image unit compiles the layer.
#include "PlugInSide.h"

#include <FrameSharing/Mach/IOSurfaceMachConnection.h>

#include <typeinfo>

namespace plugin_side {

namespace {
// Holds the one connection that CheckIn keeps alive between calls; Disconnect is the only place it
// is released.
std::shared_ptr<IOSurfaceMachConnection> gClient;
}

void Disconnect() {
    if (gClient != nullptr) gClient->disconnect();
    gClient.reset();
}

// Returns 0 on every failure: an unknown service, a refused connection or a refused check-in all
// look the same to the caller.
uint32_t CheckIn(const char *service) {
    std::shared_ptr<NSMachPort> server = NSMachBootstrapServer::sharedInstance()->portForName(service);
    if (server == nullptr) return 0;
    auto client = std::make_shared<IOSurfaceMachConnection>();
    client->initWithDelegate(nullptr);
    if (!client->connectWithServerMachPort(server)) return 0;
    client->runLocalConnectionOnMachPort(client->localPort());
    uint32_t index = 0;
    const bool ok = client->mach_call_ClientCheckIn(5, 1, &index);
    // Kept even when check-in failed, so a later Disconnect still tears the connection down.
    gClient = client;
    return ok ? index : 0;
}

bool RegistryKnows(uint32_t portName) { return MachMessageConnection::connectionForMachPort(portName) != nullptr; }

std::string ConnectionClassName() { return typeid(MachMessageConnection).name(); }

}  // namespace plugin_side
