/*
 * Implements the loopback cast server. Open binds the socket and shrinks its receive buffer. Each
 * frame, hasServerConnection drains the waiting datagrams; ServeDatagram acknowledges each ping
 * and records or refreshes its sender with a restarted timer. CastMessage first expires stale
 * senders and then sends to the rest. IOSurfaceSharingNetworkServer owns the server; its
 * mSocketOpen flag, set only by hasServerConnection, gates the broadcasts.
 */
#include <FrameSharing/Network/UDPLoopbackMessageServer.h>

#include <Mach/mach_time.h>

#include <sys/socket.h>

namespace {
double SecondsSince(const CoreMachElapsedTime &time) {
    // Nanoseconds to seconds: 1,250,000,000 ns gives 1.25, the expiry threshold.
    return double(time.Elapsed_nsec()) / 1000.0 / 1000.0 / 1000.0;
}
}  // namespace

bool UDPLoopbackMessageServer::Open() {
    if (mSocket.IsOpen()) return true;
    if (!mSocket.Open(mProtocol.GetServerListenerPort(), true)) return false;
    // A receive buffer that holds fewer datagrams than one turn serves (the kernel doubles the
    // size asked; a datagram costs it several hundred bytes), whatever the system's default:
    // each turn empties it, so a real ping never waits behind junk for more than a turn.
    const int size = kReceiveBufferBytes;
    (void)::setsockopt(mSocket.GetDescriptor(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return true;
}

void UDPLoopbackMessageServer::Close() {
    mSocket.Close();
    // A reopened server starts with an empty client table.
    mActiveClients.clear();
}

bool UDPLoopbackMessageServer::ServeOneDatagram() {
    uint8_t buffer[UDPLoopBackMessageData::kReceiveSize];
    UDPNetwork::IPAddress sender;
    const size_t length = mSocket.Receive(sender, buffer, sizeof buffer);
    if (length == 0) return false;
    return ServeDatagram(sender, buffer, length);
}

size_t UDPLoopbackMessageServer::ServeWaitingDatagrams(size_t limit) {
    uint8_t buffer[UDPLoopBackMessageData::kReceiveSize];
    size_t received = 0;
    // An empty datagram counts too: junk of any size must not end the turn early.
    while (received < limit) {
        UDPNetwork::IPAddress sender;
        size_t length = 0;
        // False when nothing is waiting, which ends the turn before the limit is reached.
        if (!mSocket.ReceiveDatagram(sender, buffer, sizeof buffer, length)) break;
        ++received;
        if (length > 0) ServeDatagram(sender, buffer, length);
    }
    return received;
}

void UDPLoopbackMessageServer::Expire() {
    for (auto it = mActiveClients.begin(); it != mActiveClients.end();) {
        // A client at exactly kActiveSeconds (1.25 s) is already dropped.
        if (SecondsSince(it->second.lastPing) >= kActiveSeconds)
            it = mActiveClients.erase(it);
        else
            ++it;
    }
}

bool UDPLoopbackMessageServer::ServeDatagram(const UDPNetwork::IPAddress &sender, const void *bytes, size_t length) {
    // Non-loopback senders are rejected before any parsing.
    if (!sender.IsLoopback()) return false;
    UDPLoopBackMessageData message;
    message.SetReceived(bytes, length);
    if (!message.HasMagic() || message.GetMessageType() != UDPLoopBackMessageData::MessageType_ClientPing) return false;
    const uint64_t id = sender.GetAddressPortUniqueID();
    // Only a sender not yet in the table can cause an eviction; a known sender is just refreshed
    // below.
    if (mActiveClients.find(id) == mActiveClients.end()) {
        // Stale entries are expired first, so an active client is evicted only if expiry frees no
        // room.
        if (mActiveClients.size() >= kMaxActiveClients) Expire();
        if (mActiveClients.size() >= kMaxActiveClients) {
            // Full of active senders: the one heard from longest ago makes room.
            auto longestUnheard = mActiveClients.begin();
            // The largest elapsed time marks the sender heard from longest ago; the scan covers at
            // most 64 entries.
            for (auto it = mActiveClients.begin(); it != mActiveClients.end(); ++it)
                if (it->second.lastPing.Elapsed_nsec() > longestUnheard->second.lastPing.Elapsed_nsec())
                    longestUnheard = it;
            mActiveClients.erase(longestUnheard);
        }
    }
    const UDPLoopBackMessageData ack(UDPLoopBackMessageData::MessageType_ServerAck, 0, 0,
                                     "from server:MessageType_ServerAck.");
    // The send result is not checked: the sender is recorded even if the acknowledgement fails.
    mSocket.Send(sender, ack.data(), ack.sendMessageDataSize());
    // operator[] creates the entry for a new id and returns the existing one for a known id.
    UDPActiveClient &client = mActiveClients[id];
    client.address = sender;
    client.lastPing.Start();
    return true;
}

size_t UDPLoopbackMessageServer::CastMessage(const UDPLoopBackMessageData &message) {
    // Expiring first means only clients that pinged less than 1.25 s ago are sent to.
    Expire();
    size_t sent = 0;
    // std::map iterates in ascending id order, so that is the send order.
    for (const auto &[id, client] : mActiveClients)
        sent += mSocket.Send(client.address, message.data(), message.sendMessageDataSize()) ? 1 : 0;
    return sent;
}

std::shared_ptr<IOSurfaceSharingNetworkServer> IOSurfaceSharingNetworkServer::surfaceSharingNetServerWithPortNumber(
    uint16_t port) {
    return serverOutputWithConnectionID(port);
}

std::shared_ptr<IOSurfaceSharingNetworkServer> IOSurfaceSharingNetworkServer::serverOutputWithConnectionID(
    uint64_t connectionID) {
    return std::make_shared<IOSurfaceSharingNetworkServer>(connectionID);
}

IOSurfaceSharingNetworkServer::IOSurfaceSharingNetworkServer(uint64_t connectionID) {
    // The flag starts false even though setServerPortNumber opens the socket; the next
    // hasServerConnection sets it, since Open returns true when the socket is already open.
    mSocketOpen = false;
    // The cast keeps the low 16 bits: connectionID 95836 (65536 + 30300) gives port 30300.
    setServerPortNumber(uint16_t(connectionID));
}

void IOSurfaceSharingNetworkServer::setServerPortNumber(uint16_t port) {
    // Closing also clears the client table.
    if (_loopbackServer.IsOpen()) _loopbackServer.Close();
    _loopbackServer.Protocol().SetServerListenerPort(port);
    _loopbackServer.Open();
}

bool IOSurfaceSharingNetworkServer::hasServerConnection() {
    // Open is retried only while the flag is clear; once set, the flag stays true.
    if (!mSocketOpen) mSocketOpen = _loopbackServer.Open();
    if (mSocketOpen) _loopbackServer.ServeWaitingDatagrams();
    return mSocketOpen;
}

bool IOSurfaceSharingNetworkServer::broadcastSurfaceWithSurfaceTime(IOSurfaceRef surface, uint64_t surfaceTime) {
    if (!mSocketOpen) return false;
    const UDPLoopBackMessageData cast(UDPLoopBackMessageData::MessageType_ServerDataCast,
                                      surface != nullptr ? IOSurfaceGetID(surface) : 0, surfaceTime,
                                      "from server:MessageType_ServerDataCast.");
    _loopbackServer.CastMessage(cast);
    return true;
}

bool IOSurfaceSharingNetworkServer::broadcastSurface(IOSurfaceRef surface) {
    mach_timebase_info_data_t timebase{0, 0};
    uint64_t now = 0;
    // numer/denom turns ticks into nanoseconds: with 125/3, 24 ticks give 1000 ns; a failed query
    // or a zero denom leaves the time at 0.
    if (mach_timebase_info(&timebase) == KERN_SUCCESS && timebase.denom != 0)
        now = mach_absolute_time() * timebase.numer / timebase.denom;
    return broadcastSurfaceWithSurfaceTime(surface, now);
}
