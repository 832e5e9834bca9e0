/*
 * Implements the connection: the server and local ports are held under mPortMutex, their names are
 * mirrored in atomics, and the ports are scheduled on the two shared run-loop threads. A
 * process-wide registry maps each port name to a strong reference to its connection.
 * connectWithServerMachPort stores and registers both ports. The run*ConnectionOnMachPort methods
 * make the connection the port's delegate and add the port to the matching thread's loop.
 * disconnect undoes this per port: unregister, unschedule, release rights, zero the name.
 * Port-death notices arrive through the observer installed by initWithDelegate, which holds only a
 * weak reference, and anyMachPortDied sorts them.
 */
#include <FrameSharing/Mach/MachMessageConnection.h>

#include <FrameSharing/Mach/MachRunLoopThread.h>

#include <Mach/MachPortRunLoop.h>

#include <unordered_map>

namespace {

// The map holds strong references keyed by Mach port name, so a registered connection stays alive
// until each of its names is unregistered; the mutex guards every access to the map.
struct Registry {
    std::mutex mutex;
    std::unordered_map<uint32_t, std::shared_ptr<MachMessageConnection>> connections;
};

Registry &TheRegistry() {
    // A function-local static is initialised once even under concurrent first calls; the heap
    // object is leaked on purpose so it outlives static destruction.
    static Registry *registry = [] {
        auto *made = new Registry;  // never released: message functions may run until exit
        made->connections.reserve(3);
        return made;
    }();
    return *registry;
}

}  // namespace

// Only releases the rights of ports still held; a connection still in the registry cannot reach
// here, because the registry owns a reference to it.
MachMessageConnection::~MachMessageConnection() {
    // The registry holds registered connections, so nothing is registered any more here.
    {
        std::lock_guard<std::mutex> lock(mPortMutex);
        if (mLocalPort != nullptr) mLocalPort->releaseRights();
        if (mServerPort != nullptr) mServerPort->releaseRights();
    }
    mConnectionDelegate.store(nullptr);
    // A token of 0 means initWithDelegate never added an observer.
    if (mObserverToken != 0) NSMachPort::removePortDidBecomeInvalidObserver(mObserverToken);
}

void MachMessageConnection::initWithDelegate(MachMessageConnectionDelegate *delegate) {
    mConnectionDelegate.store(delegate);
    {
        std::lock_guard<std::mutex> lock(mPortMutex);
        // Clears any earlier ports and names so the object starts unconnected.
        mServerPort.reset();
        mLocalPort.reset();
    }
    mServerPortName.store(0);
    mLocalPortName.store(0);
    // Empty unless a std::shared_ptr already owns this object; the observer would then never reach
    // the connection.
    std::weak_ptr<MachMessageConnection> self = weak_from_this();
    // Only the first call adds an observer; later calls keep the first token.
    if (mObserverToken == 0)
        mObserverToken = NSMachPort::addPortDidBecomeInvalidObserver(self, [self](const std::shared_ptr<NSMachPort> &port) {
            // The weak capture keeps the observer from holding the connection alive; once the
            // connection is gone, lock fails and the notice is dropped.
            if (auto connection = self.lock()) connection->anyMachPortDied(port);
        });
}

bool MachMessageConnection::connectWithServerMachPort(const std::shared_ptr<NSMachPort> &port) {
    if (port == nullptr) return false;
    // The server port is stored and registered before the local port is made, so a false return
    // below still leaves it registered until disconnect.
    setServerPort(port);
    setServerPortName(port->machPort());
    // shared_from_this throws std::bad_weak_ptr if no std::shared_ptr owns this object.
    registerConnection(shared_from_this(), port->machPort());
    std::shared_ptr<NSMachPort> local = NSMachPort::port();
    if (local == nullptr) return false;
    setLocalPort(local);
    setLocalPortName(local->machPort());
    registerConnection(shared_from_this(), local->machPort());
    return true;
}

bool MachMessageConnection::runConnectionOnMachPort(const std::shared_ptr<NSMachPort> &port, MachPortRunLoop *runLoop) {
    if (port == nullptr || runLoop == nullptr) return false;
    // The port holds its delegate weakly, and the delegate is set before scheduling so the first
    // message already finds it.
    port->setDelegate(std::weak_ptr<MachMessageConnection>(shared_from_this()));
    runLoop->addPort(port);
    return true;
}

bool MachMessageConnection::runServerConnectionOnMachPort(const std::shared_ptr<NSMachPort> &port) {
    return runConnectionOnMachPort(port, serverRunLoopThread());
}

bool MachMessageConnection::runLocalConnectionOnMachPort(const std::shared_ptr<NSMachPort> &port) {
    MachPortRunLoop *loop = localRunLoopThread();
    if (loop == nullptr) return false;
    return runConnectionOnMachPort(port, loop);
}

MachPortRunLoop *MachMessageConnection::serverRunLoopThread() {
    // The first call creates the shared thread and waits until its run loop exists.
    return MachRunLoopThread::sharedServerRunLoopThread()->threadRunLoop();
}

MachPortRunLoop *MachMessageConnection::localRunLoopThread() {
    return MachRunLoopThread::sharedLocalRunLoopThread()->threadRunLoop();
}

bool MachMessageConnection::isConnected() const {
    std::lock_guard<std::mutex> lock(mPortMutex);
    return mServerPort != nullptr || mLocalPort != nullptr;
}

bool MachMessageConnection::disconnect() {
    // The registry's reference may be the last one: keep this object until the end.
    std::shared_ptr<MachMessageConnection> keep;
    try {
        // Throws when no std::shared_ptr owns the object any more, as during destruction; teardown
        // then goes on without the extra reference.
        keep = shared_from_this();
    } catch (const std::bad_weak_ptr &) {
        // Called from the destructor.
    }
    std::shared_ptr<NSMachPort> local, server;
    {
        std::lock_guard<std::mutex> lock(mPortMutex);
        // The ports are moved out under the lock so concurrent callers see none, and the slower
        // work below runs without holding it.
        local = std::move(mLocalPort);
        server = std::move(mServerPort);
    }
    if (local != nullptr) {
        // Unregistering first means connectionForMachPort stops finding this object before the
        // port is unscheduled and its rights are released.
        unregisterConnectionForMachPort(local->machPort());
        if (MachPortRunLoop *loop = localRunLoopThread()) loop->removePort(local);
        local->releaseRights();
        // A name is zeroed only when its port was held.
        mLocalPortName.store(0);
    }
    if (server != nullptr) {
        unregisterConnectionForMachPort(server->machPort());
        if (MachPortRunLoop *loop = serverRunLoopThread()) loop->removePort(server);
        server->releaseRights();
        mServerPortName.store(0);
    }
    return true;
}

void MachMessageConnection::anyMachPortDied(const std::shared_ptr<NSMachPort> &port) {
    if (port == nullptr) return;
    // Copies taken under the lock, so the comparisons cannot race with disconnect clearing the
    // fields.
    std::shared_ptr<NSMachPort> server = serverPort(), local = localPort();
    if (server != nullptr && server->isEqual(*port))
        serverPortDied(port);
    else if (local != nullptr && local->isEqual(*port))
        localPortDied(port);
    else
        clientPortDied(port);
}

void MachMessageConnection::serverPortDied(const std::shared_ptr<NSMachPort> &port) {
    if (MachPortRunLoop *loop = serverRunLoopThread()) loop->removePort(port);
}

void MachMessageConnection::localPortDied(const std::shared_ptr<NSMachPort> &port) {
    if (MachPortRunLoop *loop = localRunLoopThread()) loop->removePort(port);
}

// The base class ignores ports that are not its own; subclasses override this.
void MachMessageConnection::clientPortDied(const std::shared_ptr<NSMachPort> &) {}

void MachMessageConnection::delegatedConnectionError(int32_t code) {
    // The delegate is not owned and is read atomically; without one the error is dropped.
    if (MachMessageConnectionDelegate *delegate = connectionDelegate())
        delegate->connectionErrorWithMachResultCode(this, code);
}

bool MachMessageConnection::registerConnection(const std::shared_ptr<MachMessageConnection> &connection,
                                               uint32_t name) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A name already present is overwritten, which drops the previous connection's reference.
    registry.connections[name] = connection;
    return true;
}

bool MachMessageConnection::unregisterConnectionForMachPort(uint32_t name) {
    // Declared before the lock guard, so it is destroyed after the mutex is released; a connection
    // destructor it triggers runs outside the registry lock.
    std::shared_ptr<MachMessageConnection> removed;  // let go after the lock
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.connections.find(name);
    if (found != registry.connections.end()) {
        removed = std::move(found->second);
        registry.connections.erase(found);
    }
    return true;
}

std::shared_ptr<MachMessageConnection> MachMessageConnection::connectionForMachPort(uint32_t name) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.connections.find(name);
    // Returns a strong copy, so the caller keeps the connection alive even if it is unregistered
    // meanwhile.
    return found == registry.connections.end() ? nullptr : found->second;
}

std::shared_ptr<NSMachPort> MachMessageConnection::serverPort() const {
    std::lock_guard<std::mutex> lock(mPortMutex);
    return mServerPort;
}

void MachMessageConnection::setServerPort(std::shared_ptr<NSMachPort> port) {
    std::lock_guard<std::mutex> lock(mPortMutex);
    mServerPort = std::move(port);
}

std::shared_ptr<NSMachPort> MachMessageConnection::localPort() const {
    std::lock_guard<std::mutex> lock(mPortMutex);
    return mLocalPort;
}

void MachMessageConnection::setLocalPort(std::shared_ptr<NSMachPort> port) {
    std::lock_guard<std::mutex> lock(mPortMutex);
    mLocalPort = std::move(port);
}

void MachMessageConnection::handleMachMessage(void *msg) {
    // A plain connection takes no messages: their rights are given up.
    mach_msg_destroy(static_cast<mach_msg_header_t *>(msg));
}
