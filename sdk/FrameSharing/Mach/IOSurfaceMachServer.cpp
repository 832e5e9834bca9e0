/*
 * Keeps the server's table of checked-in clients, keyed by client port name, and the state each
 * client needs so that frame broadcasts never wait. A check-in adds or replaces an entry within
 * the overall and per-process limits and tells the delegate. A broadcast copies the table, makes
 * one read-only port for the surface, sends it to each client, then drops the clients whose send
 * failed or who stopped answering. Each client counts its unanswered broadcasts under its own
 * mutex and takes replies on a reply port registered with the server run-loop thread. Entries
 * leave the table under its lock, and their reply ports are closed only after that lock is
 * released.
 */
#include <CoreFoundation/CFHolder.h>
#include <FrameSharing/Mach/IOSurfaceMachServer.h>

#include <FrameSharing/Mach/IOSurfaceIPC.h>
#include <FrameSharing/Mach/IOSurfaceSharing.h>

#include <Mach/MachPortRunLoop.h>
#include <Mach/bootstrap.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

using Clock = std::chrono::steady_clock;

// --- Remote client ----------------------------------------------------------------------

std::shared_ptr<IOSurfaceMachServerRemoteClient> IOSurfaceMachServerRemoteClient::remoteClientWithPortName(
    uint32_t portName, uint64_t clientID, uint64_t clientType, pid_t process) {
    // Created through make_shared because sendFrameSurface calls shared_from_this, which needs a
    // shared_ptr to own the object.
    return std::make_shared<IOSurfaceMachServerRemoteClient>(portName, clientID, clientType, process);
}

// The key is the port name itself (keyNameWithPortName returns it unchanged), and mPort wraps that
// same name.
IOSurfaceMachServerRemoteClient::IOSurfaceMachServerRemoteClient(uint32_t portName, uint64_t clientID,
                                                                 uint64_t clientType, pid_t process)
    : mPortName(portName), mPort(NSMachPort::portWithMachPort(portName)), mKeyName(keyNameWithPortName(portName)),
      mClientID(clientID), mClientType(clientType), mProcess(process) {}

// A client freed without an explicit close still leaves the run loop and releases its reply port's
// rights.
IOSurfaceMachServerRemoteClient::~IOSurfaceMachServerRemoteClient() { closeReplyPort(); }

std::string IOSurfaceMachServerRemoteClient::description() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "RemoteClient\nportName:%08lx\nmachPort:<NSMachPort: 0x%x>\nkeyName:%u\nclientID:%08llx\n"
                  "clientType:%08llx\n",
                  static_cast<unsigned long>(mPortName), mPort != nullptr ? mPort->machPort() : 0u, mKeyName,
                  static_cast<unsigned long long>(mClientID), static_cast<unsigned long long>(mClientType));
    return text;
}

int IOSurfaceMachServerRemoteClient::pendingReplies() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPending;
}

void IOSurfaceMachServerRemoteClient::closeReplyPort() {
    // The reply port is moved out under the lock and handled after it: a second call finds null
    // and returns, and no run-loop call is made while mMutex, which the reply handler also takes,
    // is held.
    std::shared_ptr<NSMachPort> reply;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        reply = std::move(mReplyPort);
    }
    if (reply == nullptr) return;
    if (MachPortRunLoop *loop = MachMessageConnection::serverRunLoopThread()) loop->removePort(reply);
    reply->releaseRights();
}

bool IOSurfaceMachServerRemoteClient::sendFrameSurface(uint64_t surfaceTime, uint32_t surfacePort) {
    std::shared_ptr<NSMachPort> reply;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The time-out is checked before the cap, so a client with four unanswered broadcasts is
        // skipped for up to two seconds and then dropped: pending 4 with 1.0 s waited answers
        // true, pending 2 with 2.5 s waited answers false.
        if (mPending > 0) {
            const double waited = std::chrono::duration<double>(Clock::now() - mWaitingSince).count();
            if (waited > kIOSurfaceMachServerClientReplyTimeout) return false;
            if (mPending >= kIOSurfaceMachServerMaxPendingReplies) return true;  // skipped this time
        }
        // The stall checks come first, so even a frame without a surface can drop a client that
        // stopped answering.
        if (surfacePort == 0) return true;  // nothing to send
        // The reply port is made on the first send; when it cannot be made, the frame is skipped
        // rather than the client dropped.
        if (mReplyPort == nullptr) {
            mReplyPort = NSMachPort::port();
            if (mReplyPort == nullptr) return true;
            // A weak delegate, so the reply port on the run loop does not keep the client alive.
            mReplyPort->setDelegate(std::weak_ptr<IOSurfaceMachServerRemoteClient>(shared_from_this()));
            if (MachPortRunLoop *loop = MachMessageConnection::serverRunLoopThread()) loop->addPort(mReplyPort);
        }
        reply = mReplyPort;
    }
    // Counted before the send: the reply may come back before mach_msg returns.
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // mWaitingSince starts with the first unanswered broadcast and is reset by every reply:
        // sends at 0 s and 1 s, a reply at 1.5 s and a check at 3.6 s find 2.1 s waited, and the
        // client is dropped.
        if (mPending++ == 0) mWaitingSince = Clock::now();
    }
    IOSurfaceSharing::Request_BroadcastFrameSurface request;
    IOSurfaceSharing_BuildBroadcastFrameSurface(request, mPortName, reply->machPort(), surfaceTime, surfacePort);
    // A zero time-out with MACH_SEND_TIMEOUT makes a full queue return at once instead of blocking
    // the broadcast.
    const mach_msg_return_t result = mach_msg(&request.Head, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof request, 0,
                                              MACH_PORT_NULL, 0, MACH_PORT_NULL);
    if (result == MACH_MSG_SUCCESS) return true;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // No reply will come for a message that was not sent, so its count is taken back.
        if (mPending > 0) --mPending;
    }
    // A full queue: the wait for replies decides. Any other failure: the client is gone.
    return result == MACH_SEND_TIMED_OUT;
}

void IOSurfaceMachServerRemoteClient::handleMachMessage(void *msg) {
    auto *message = static_cast<mach_msg_header_t *>(msg);
    // Any message on the reply port counts as one answer, including the notice of a dropped reply
    // right; destroying it releases whatever rights it carried.
    mach_msg_destroy(message);
    std::lock_guard<std::mutex> lock(mMutex);
    if (mPending > 0) --mPending;
    mWaitingSince = Clock::now();
}

// --- Server -----------------------------------------------------------------------------

std::shared_ptr<IOSurfaceMachServer> IOSurfaceMachServer::serverWithDelegate(IOSurfaceMachServerDelegate *delegate) {
    auto server = std::make_shared<IOSurfaceMachServer>();
    // The base initialiser runs on the object already owned by the shared_ptr.
    server->initWithDelegate(delegate);
    return server;
}

void IOSurfaceMachServer::initWithDelegate(IOSurfaceMachServerDelegate *delegate) {
    MachMessageConnection::initWithDelegate(delegate);
    std::lock_guard<std::mutex> lock(mRemoteClientsLock);
    mRemoteClients.clear();
    mOutputMachPortName.clear();
}

IOSurfaceMachServer::~IOSurfaceMachServer() {
    std::map<uint32_t, std::shared_ptr<IOSurfaceMachServerRemoteClient>> clients;
    {
        std::lock_guard<std::mutex> lock(mRemoteClientsLock);
        // The table is swapped out so the reply ports are closed without holding its lock.
        clients.swap(mRemoteClients);
    }
    for (auto &[key, client] : clients) client->closeReplyPort();
}

IOSurfaceMachServerDelegate *IOSurfaceMachServer::delegate() const {
    // Null when the delegate set is not a server delegate, which makes every delegated call below
    // do nothing.
    return dynamic_cast<IOSurfaceMachServerDelegate *>(connectionDelegate());
}

bool IOSurfaceMachServer::publishServerConnectionWithServerPortName(const std::string &name) {
    // Stored before publishing, so the name is kept even when publishing fails.
    mOutputMachPortName = name;
    return publishServerConnectionOnMachPort(NSMachBootstrapServer::sharedInstance()->servicePortWithName(name));
}

bool IOSurfaceMachServer::publishServerConnectionOnMachPort(const std::shared_ptr<NSMachPort> &port) {
    if (port == nullptr) return false;
    if (!connectWithServerMachPort(port)) return false;
    // Peers that connect and never check in (spoken or not) cannot hold the service's places.
    bootstrap_require_known_senders(port->machPort(), uint32_t(kIOSurfaceMachServerCheckInTime * 1000));
    return runServerConnectionOnMachPort(port);
}

bool IOSurfaceMachServer::setServerOutputPortName(const std::string &name) {
    mOutputMachPortName = name;
    // Disconnecting also empties the client table, so every client has to check in again on the
    // new name.
    disconnect();
    return publishServerConnectionWithServerPortName(mOutputMachPortName);
}

std::string IOSurfaceMachServer::serverOutputPortName() const { return mOutputMachPortName; }

bool IOSurfaceMachServer::stopServer() { return disconnect(); }

bool IOSurfaceMachServer::disconnect() {
    // The base disconnect runs first; the clients are then closed outside the table lock.
    const bool result = MachMessageConnection::disconnect();
    // The clients were checked in on that service: they go with it.
    std::map<uint32_t, std::shared_ptr<IOSurfaceMachServerRemoteClient>> clients;
    {
        std::lock_guard<std::mutex> lock(mRemoteClientsLock);
        clients.swap(mRemoteClients);
    }
    for (auto &[key, client] : clients) client->closeReplyPort();
    return result;
}

// A copy, so callers can send to the clients without holding the table's lock.
std::vector<std::shared_ptr<IOSurfaceMachServerRemoteClient>> IOSurfaceMachServer::remoteClients() const {
    std::lock_guard<std::mutex> lock(mRemoteClientsLock);
    std::vector<std::shared_ptr<IOSurfaceMachServerRemoteClient>> clients;
    clients.reserve(mRemoteClients.size());
    for (const auto &[key, client] : mRemoteClients) clients.push_back(client);
    return clients;
}

bool IOSurfaceMachServer::DropClient(const std::shared_ptr<IOSurfaceMachServerRemoteClient> &client) {
    {
        std::lock_guard<std::mutex> lock(mRemoteClientsLock);
        auto found = mRemoteClients.find(client->keyName());
        // The pointer must match: a port name that checked in again has a newer entry under the
        // same key, which a drop of the old client must not remove.
        if (found == mRemoteClients.end() || found->second != client) return false;
        mRemoteClients.erase(found);
    }
    client->closeReplyPort();
    return true;
}

bool IOSurfaceMachServer::broadcastFrameSurface(IOSurfaceRef surface, uint64_t surfaceTimeStamp) {
    return SendFrameSurface(surface, surfaceTimeStamp, remoteClients());
}

bool IOSurfaceMachServer::broadcastFrameSurfaceToClients(
    IOSurfaceRef surface, uint64_t surfaceTimeStamp,
    const std::vector<std::shared_ptr<IOSurfaceMachServerRemoteClient>> &clients) {
    // Kept in table order; a client in `clients` that has left the table is not sent to.
    std::vector<std::shared_ptr<IOSurfaceMachServerRemoteClient>> current = remoteClients(), kept;
    for (const auto &client : current)
        if (std::find(clients.begin(), clients.end(), client) != clients.end()) kept.push_back(client);
    return SendFrameSurface(surface, surfaceTimeStamp, kept);
}

bool IOSurfaceMachServer::SendFrameSurface(IOSurfaceRef surface, uint64_t surfaceTimeStamp,
                                           const std::vector<std::shared_ptr<IOSurfaceMachServerRemoteClient>> &clients) {
    // With no clients the call answers true at once, without making a port.
    if (clients.empty()) return true;
    // One port for the frame, copied to every client (no surface: no port, nothing sent). Clients
    // only read the frames: the descriptor is read-only (and, as every surface, cannot be resized).
    const uint32_t surfacePort = surface != nullptr ? IOSurfaceCreateReadOnlyMachPort(surface) : 0;
    std::vector<std::shared_ptr<IOSurfaceMachServerRemoteClient>> dropped;
    for (const auto &client : clients)
        if (!client->sendFrameSurface(surfaceTimeStamp, surfacePort)) dropped.push_back(client);
    // Given up once, after every send (nothing is done for 0).
    IOSurfaceIPC::deallocateRemotingSurfaceID(surfacePort);
    // Dropped after the loop through DropClient, so a client that left the table meanwhile (for
    // example, its port died) is not reported to the delegate a second time.
    for (const auto &client : dropped)
        if (DropClient(client)) delegatedClientDisconnected(client->port());
    // True whatever the sends did; failures show only as dropped clients.
    return true;
}

uint64_t IOSurfaceMachServer::broadcastFrameSurfaceWithCurrentTimeStamp(IOSurfaceRef surface) {
    const uint64_t time = currentHostGetSurfaceTimeStamp();
    // The broadcast's result is not checked; the time stamp it used is returned.
    broadcastFrameSurface(surface, time);
    return time;
}

bool IOSurfaceMachServer::broadcastControlCommandName(uint64_t commandName, uint64_t commandValue) {
    // Each call waits for its reply, so the loop runs on a copy of the table, outside the lock;
    // the calls' results are ignored.
    for (const auto &client : remoteClients())
        mach_call_BroadcastControlCommand(client->portName(), commandName, commandValue);
    return true;
}

bool IOSurfaceMachServer::hasClientWithUniqueID(uint64_t clientID) const {
    std::lock_guard<std::mutex> lock(mRemoteClientsLock);
    // A linear search; client IDs are not table keys and may repeat, so the first match answers.
    for (const auto &[key, client] : mRemoteClients)
        if (client->clientID() == clientID) return true;
    return false;
}

bool IOSurfaceMachServer::hasClientWithUniqueIdentifierString(const std::optional<std::string> &string) const {
    // No string gives ID 0, so this then asks for a client that checked in with ID 0.
    return hasClientWithUniqueID(IOSurfaceConnectionClientID::uniqueIdentifierWithString(string));
}

size_t IOSurfaceMachServer::addRemoteClient(const std::shared_ptr<IOSurfaceMachServerRemoteClient> &client) {
    std::shared_ptr<IOSurfaceMachServerRemoteClient> replaced;
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mRemoteClientsLock);
        // A null client adds nothing; the current count is still returned.
        if (client != nullptr) {
            auto &slot = mRemoteClients[client->keyName()];
            replaced = std::exchange(slot, client);
        }
        count = mRemoteClients.size();
    }
    // Adding the entry's own client again leaves its reply port open.
    if (replaced != nullptr && replaced != client) replaced->closeReplyPort();
    return count;
}

size_t IOSurfaceMachServer::removeRemoteClientWithPortName(uint32_t portName) {
    std::shared_ptr<IOSurfaceMachServerRemoteClient> removed;
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mRemoteClientsLock);
        auto found = mRemoteClients.find(IOSurfaceMachServerRemoteClient::keyNameWithPortName(portName));
        if (found != mRemoteClients.end()) {
            removed = std::move(found->second);
            mRemoteClients.erase(found);
        }
        count = mRemoteClients.size();
    }
    if (removed != nullptr) removed->closeReplyPort();
    return count;
}

std::shared_ptr<IOSurfaceMachServerRemoteClient> IOSurfaceMachServer::retainedRemoteClientWithMachPort(
    uint32_t portName) const {
    std::lock_guard<std::mutex> lock(mRemoteClientsLock);
    auto found = mRemoteClients.find(IOSurfaceMachServerRemoteClient::keyNameWithPortName(portName));
    return found == mRemoteClients.end() ? nullptr : found->second;
}

int32_t IOSurfaceMachServer::mach_message_ClientCheckIn(uint32_t clientPortName, uint64_t clientID,
                                                          uint64_t clientType, uint32_t *outClientIndex) {
    // Nothing is stored and no right is given up for an invalid name.
    if (!MACH_PORT_VALID(clientPortName)) return MIG_TYPE_ERROR;
    // The process at the other end of the connection this came over (0, one more process of
    // its own, when it did not come over one).
    pid_t process = 0;
    if (bootstrap_last_sender_process(serverPortName(), &process) != KERN_SUCCESS) process = 0;
    std::shared_ptr<IOSurfaceMachServerRemoteClient> client, replaced;
    {
        std::lock_guard<std::mutex> lock(mRemoteClientsLock);
        auto found = mRemoteClients.find(IOSurfaceMachServerRemoteClient::keyNameWithPortName(clientPortName));
        // A repeated port does not grow the table, so the limits are not checked again; the entry
        // is still replaced below with the new ID and type.
        if (found != mRemoteClients.end()) {
            // The same port again: one name, and the entry's port object already holds a
            // reference of it.
            mach_port_deallocate(mach_task_self(), clientPortName);
        } else {
            size_t ofProcess = 0;
            // Clients whose process is unknown (0) share one count: eight such clients fill it,
            // and a ninth is refused.
            for (const auto &[key, other] : mRemoteClients) ofProcess += other->process() == process ? 1 : 0;
            if (mRemoteClients.size() >= kIOSurfaceMachServerMaxClients ||
                ofProcess >= kIOSurfaceMachServerMaxClientsPerProcess) {
                mach_port_deallocate(mach_task_self(), clientPortName);
                return KERN_RESOURCE_SHORTAGE;
            }
        }
        client = IOSurfaceMachServerRemoteClient::remoteClientWithPortName(clientPortName, clientID, clientType,
                                                                           process);
        auto &slot = mRemoteClients[client->keyName()];
        replaced = std::exchange(slot, client);
        // The index is the table size after the insert: the first client gets 1, and a repeated
        // check-in gets the current size.
        if (outClientIndex != nullptr) *outClientIndex = uint32_t(mRemoteClients.size());
    }
    // Closed after the lock; `replaced` is the entry of the same port name from an earlier
    // check-in.
    if (replaced != nullptr) replaced->closeReplyPort();
    // The connection this came over is a client's now: the Mach layer keeps it.
    bootstrap_mark_last_sender_known(serverPortName());
    // The delegate hears of the check-in before any disconnection found just below.
    delegatedClientCheckIn(clientID);
    // A port that died before its client entered the table was not seen by clientPortDied.
    if (client->port() == nullptr || !client->port()->isValid()) {
        if (DropClient(client)) delegatedClientDisconnected(client->port());
    }
    return 0;
}

int32_t IOSurfaceMachServer::mach_message_ClientFrameIn(uint32_t clientPortName, uint64_t surfaceTime,
                                                          uint32_t surfaceID) {
    std::shared_ptr<IOSurfaceMachServerRemoteClient> client = retainedRemoteClientWithMachPort(clientPortName);
    // A frame from a port that never checked in is answered 0 and not delivered.
    if (client == nullptr) return 0;
    // IOSurfaceLookup returns a reference that the holder releases at the end of the call;
    // identifier 0 or an unknown surface reaches the delegate as null.
    const auto surface = CFHolder<IOSurfaceRef>::adopt(surfaceID != 0 ? IOSurfaceLookup(surfaceID) : nullptr);
    delegatedClientFrameIn(client->clientID(), surface.get(), surfaceTime);
    return 0;
}

bool IOSurfaceMachServer::acceptsClientFrameFromPort(uint32_t clientPortName) const {
    return retainedRemoteClientWithMachPort(clientPortName) != nullptr;
}

void IOSurfaceMachServer::clientPortDied(const std::shared_ptr<NSMachPort> &port) {
    std::vector<std::shared_ptr<IOSurfaceMachServerRemoteClient>> removed;
    {
        std::lock_guard<std::mutex> lock(mRemoteClientsLock);
        for (auto it = mRemoteClients.begin(); it != mRemoteClients.end();) {
            // Every entry whose port equals the dead one is removed, yet the delegate is told only
            // once.
            if (it->second->port() != nullptr && it->second->port()->isEqual(*port)) {
                removed.push_back(std::move(it->second));
                it = mRemoteClients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto &client : removed) client->closeReplyPort();
    // A client a broadcast dropped already was told of then: its port's death is no second
    // disconnection.
    if (!removed.empty()) delegatedClientDisconnected(port);
}

void IOSurfaceMachServer::serverPortDied(const std::shared_ptr<NSMachPort> &port) {
    // The base handling runs first; only the death of this server's own port is reported as a
    // server disconnection.
    IOSurfaceMachConnection::serverPortDied(port);
    std::shared_ptr<NSMachPort> server = serverPort();
    if (server != nullptr && server->isEqual(*port)) delegatedServerDisconnected(port);
}

void IOSurfaceMachServer::delegatedClientCheckIn(uint64_t clientID) {
    // Each delegated call does nothing when no server delegate is set.
    if (IOSurfaceMachServerDelegate *delegate = this->delegate()) delegate->surfaceServerConnectedClientWithID(this, clientID);
}

void IOSurfaceMachServer::delegatedClientFrameIn(uint64_t clientID, IOSurfaceRef surface, uint64_t surfaceTime) {
    if (IOSurfaceMachServerDelegate *delegate = this->delegate())
        delegate->surfaceServerClientIDSurfaceRefSurfaceTime(this, clientID, surface, surfaceTime);
}

void IOSurfaceMachServer::delegatedClientDisconnected(const std::shared_ptr<NSMachPort> &port) {
    if (IOSurfaceMachServerDelegate *delegate = this->delegate())
        delegate->surfaceServerDisconnectedClientWithPort(this, port);
}

void IOSurfaceMachServer::delegatedServerDisconnected(const std::shared_ptr<NSMachPort> &port) {
    if (IOSurfaceMachServerDelegate *delegate = this->delegate())
        delegate->surfaceServerDisconnectedServerPort(this, port);
}
