/*
 * Runs the client end of a Mach-port surface-sharing connection: it looks the server up by name,
 * checks in with an identifier derived from the signed bundle ID, then keeps the surface of each
 * broadcast frame and forwards frames, commands, connects and disconnects to an unowned delegate.
 * Being connected means mCheckedIn is set and a server port exists. A failed connect and the death
 * of the server port both go through disconnect, which clears the flag and the cached surface so
 * the next attempt starts anew. Delegate, identifiers and flag are atomics; the cached surface is
 * guarded by mSurfaceLock.
 */
#include "IOSurfaceMachClientConnection.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreX/UCodeEntitlements.h>
#include <FrameSharing/Mach/IOSurfaceIPC.h>

#include <IOSurface/IOSurface.h>
#include <dispatch/dispatch.h>

#include <vector>

std::shared_ptr<IOSurfaceMachClientConnection> IOSurfaceMachClientConnection::clientConnectionWithServerPortName(
    const std::string &name, IOSurfaceMachClientConnectionDelegate *delegate) {
    // The connect result is not checked: the connection comes back even when the service is
    // absent, and callers must ask isConnected.
    auto connection = std::make_shared<IOSurfaceMachClientConnection>();
    connection->initWithServerPortName(name, delegate);
    return connection;
}

void IOSurfaceMachClientConnection::initWithServerPortName(const std::string &name,
                                                           IOSurfaceMachClientConnectionDelegate *delegate) {
    initWithDelegate(delegate);
    mDelegate.store(delegate);
    // Identifiers are zeroed before connecting, so a failed attempt leaves both at 0.
    setClientIndex(0);
    setClientID(0);
    connectWithServerMachPortName(name);
}

IOSurfaceMachClientConnection::~IOSurfaceMachClientConnection() {
    setClientIndex(0);
    setClientID(0);
    setCachedSurface(nullptr);
}

// Both this class's copy, used by the delegated calls, and the base's delegate are replaced.
void IOSurfaceMachClientConnection::setDelegate(IOSurfaceMachClientConnectionDelegate *delegate) {
    mDelegate.store(delegate);
    setConnectionDelegate(delegate);
}

std::optional<std::string> IOSurfaceMachClientConnection::clientUniqueIdentifierString() {
    // The signing identifier of the running program is its main bundle's identifier.
    const auto identifier = CFHolder<CFStringRef>::adopt(UCodeEntitlements::sEntitlements().CopySignedBundleID());
    if (!identifier) return std::nullopt;
    const CFIndex length =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(identifier.get()), kCFStringEncodingUTF8) + 1;
    // The size is the most UTF-8 bytes the string may need plus the terminator; at least one byte
    // is allocated even for a non-positive size.
    std::vector<char> buffer(size_t(length > 0 ? length : 1));
    if (CFStringGetCString(identifier.get(), buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8))
        return std::string(buffer.data());
    return std::nullopt;
}

uint64_t IOSurfaceMachClientConnection::clientUniqueIdentifier() {
    return IOSurfaceConnectionClientID::uniqueIdentifierWithString(clientUniqueIdentifierString());
}

bool IOSurfaceMachClientConnection::connectWithServerMachPortName(const std::string &name) {
    return connectWithServerMachPortName(name, clientUniqueIdentifier());
}

bool IOSurfaceMachClientConnection::connectWithServerMachPortName(const std::string &name, uint64_t clientID) {
    std::shared_ptr<NSMachPort> server = NSMachBootstrapServer::sharedInstance()->portForName(name);
    if (server == nullptr) return false;
    // Ports of an earlier connection (a server that died unnoticed) go first.
    if (serverPort() != nullptr || localPort() != nullptr) disconnect();
    if (!connectWithServerMachPort(server)) {
        // Disconnecting here releases whatever part of the port setup did succeed.
        disconnect();
        return false;
    }
    runServerConnectionOnMachPort(server);
    if (std::shared_ptr<NSMachPort> local = localPort()) runLocalConnectionOnMachPort(local);
    uint32_t index = 0;
    // The check-in sends the identifier with type 1 and gets back this client's index from the
    // server.
    if (!mach_call_ClientCheckIn(clientID, 1, &index)) {
        // Not checked in, no frames will come: let go, so that the next attempt starts anew.
        disconnect();
        return false;
    }
    setClientID(clientID);
    setClientIndex(index);
    // The flag is set before the delegate is told, so clientConnected already sees isConnected
    // answer true.
    mCheckedIn.store(true);
    delegatedClientConnected();
    return true;
}

bool IOSurfaceMachClientConnection::isConnected() const { return mCheckedIn.load() && serverPort() != nullptr; }

int32_t IOSurfaceMachClientConnection::mach_message_BroadcastFrameSurfaceTime(uint64_t surfaceTime,
                                                                               uint32_t surfaceID) {
    // The looked-up surface is adopted, so this scope's reference is dropped at the block's end
    // while the cache keeps its own; an unknown identifier is skipped and still answers 0.
    if (const auto surface = CFHolder<IOSurfaceRef>::adopt(IOSurfaceLookup(surfaceID))) {
        setCachedSurface(surface.get());
        delegatedClientSurfaceArrived(surface.get(), surfaceTime);
    }
    return 0;
}

int32_t IOSurfaceMachClientConnection::mach_message_BroadcastControlCommand(uint64_t commandName,
                                                                             uint64_t commandValue) {
    delegatedClientControlCommand(commandName, commandValue);
    return 0;
}

void IOSurfaceMachClientConnection::serverPortDied(const std::shared_ptr<NSMachPort> &port) {
    // Only the death of the current server port counts; notices for older ports are ignored.
    if (port == nullptr || port != serverPort()) return;
    // The delegate hears of it before teardown, while the connection's state is still intact.
    delegatedClientDisconnected();
    disconnect();
}

bool IOSurfaceMachClientConnection::disconnect() {
    // Cleared first, so isConnected answers false for the whole teardown.
    mCheckedIn.store(false);
    const bool result = IOSurfaceMachConnection::disconnect();
    releaseCachedClientSurfaces();
    return result;
}

IOSurfaceRef IOSurfaceMachClientConnection::cachedSurfaceCopy() const {
    std::lock_guard<std::mutex> lock(mSurfaceLock);
    // The temporary holder retains and release hands that reference to the caller, who must
    // release it.
    return CFHolder<IOSurfaceRef>(mCachedSurface).release();
}

bool IOSurfaceMachClientConnection::hasCachedSurface() const {
    std::lock_guard<std::mutex> lock(mSurfaceLock);
    return bool(mCachedSurface);
}

void IOSurfaceMachClientConnection::setCachedSurface(IOSurfaceRef surface) {
    // Declared before the lock guard, so it is destroyed after the lock is let go and the old
    // surface is released outside mSurfaceLock.
    CFHolder<IOSurfaceRef> old;  // let go after the lock
    std::lock_guard<std::mutex> lock(mSurfaceLock);
    // Setting the same surface again changes nothing and skips the retain and release.
    if (surface == mCachedSurface.get()) return;
    old = std::exchange(mCachedSurface, CFHolder<IOSurfaceRef>::retain(surface));
}

bool IOSurfaceMachClientConnection::sendServerFrameSurface(IOSurfaceRef surface, uint64_t surfaceTime) {
    if (serverPort() == nullptr || surface == nullptr) return false;
    const uint32_t surfaceID = IOSurfaceGetID(surface);
    // A weak reference lets the queued block skip a connection destroyed before it runs; true
    // means the send was queued, not delivered.
    std::weak_ptr<MachMessageConnection> weak = weak_from_this();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, surfaceTime, surfaceID] {
        if (auto self = std::static_pointer_cast<IOSurfaceMachClientConnection>(weak.lock()))
            self->mach_call_ClientFrameIn(surfaceTime, surfaceID);
    });
    return true;
}

bool IOSurfaceMachClientConnection::sendServerFrameSurfaceWithCurrentTimeStamp(IOSurfaceRef surface) {
    return sendServerFrameSurface(surface, currentHostGetSurfaceTimeStamp());
}

void IOSurfaceMachClientConnection::delegatedClientConnected() {
    // Each delegated call is skipped while no delegate is set.
    if (auto *delegate = mDelegate.load()) delegate->clientConnected(this);
}

void IOSurfaceMachClientConnection::delegatedClientDisconnected() {
    if (auto *delegate = mDelegate.load()) delegate->clientDisconnected(this);
}

void IOSurfaceMachClientConnection::delegatedClientSurfaceArrived(IOSurfaceRef surface, uint64_t surfaceTime) {
    if (auto *delegate = mDelegate.load()) delegate->clientSurfaceArrived(this, surface, surfaceTime);
}

void IOSurfaceMachClientConnection::delegatedClientControlCommand(uint64_t commandName, uint64_t commandValue) {
    if (auto *delegate = mDelegate.load()) delegate->clientControlCommand(this, commandName, commandValue);
}
