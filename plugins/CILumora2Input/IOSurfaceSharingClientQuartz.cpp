/*
 * Keeps one process-wide client that counts its users atomically and, through a private serial
 * queue, starts looking for the sharing service when the count goes from zero to one and stops
 * when it drops back to zero. While the search runs it holds a connection under a mutex and
 * retries every interval with delayed blocks. Each block is checked against a generation number
 * and a weak token, so blocks from an earlier search or a destroyed client do nothing. Readers on
 * any thread take a copy of the connection under the lock to answer whether it is connected and to
 * build an image from its latest surface.
 */
#include "IOSurfaceSharingClientQuartz.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreMachDebugLog.h>

#include <dispatch/dispatch.h>

IOSurfaceSharingClientQuartz &IOSurfaceSharingClientQuartz::sharedClient() {
    // Never destroyed: filters may count out from other threads while the process exits.
    static IOSurfaceSharingClientQuartz *client = new IOSurfaceSharingClientQuartz;
    return *client;
}

IOSurfaceSharingClientQuartz::IOSurfaceSharingClientQuartz(std::string serviceName)
    : mServiceName(std::move(serviceName)),
      mQueue(dispatch_queue_create("IOSurfaceSharingClientQuartz", DISPATCH_QUEUE_SERIAL)) {}

IOSurfaceSharingClientQuartz::~IOSurfaceSharingClientQuartz() {
    // Retries already waiting find the token gone and do nothing.
    dispatch_sync(mQueue, [this] {
        endLookingForServerConnection();
        mAlive.reset();
    });
    dispatch_release(mQueue);
}

void IOSurfaceSharingClientQuartz::connect() { sharedClient().connectCount(); }

void IOSurfaceSharingClientQuartz::disconnect() {
    CoreMachDebugLogString("IOSurfaceSharingClientQuartz::disconnect ->\n");
    sharedClient().disconnectCount();
    CoreMachDebugLogString("IOSurfaceSharingClientQuartz::disconnect <-\n");
}

int64_t IOSurfaceSharingClientQuartz::connectCount() {
    CoreMachDebugLogString("IOSurfaceSharingClientQuartz::connectCount\n");
    // fetch_add answers the old value, so +1 is the new count; only the 0→1 step queues a
    // reconcile (three users counting in give 1, 2, 3, and only the first queues one).
    const int64_t count = mConnectCount.fetch_add(1) + 1;
    if (count == 1) dispatch_async(mQueue, [this] { reconcile(); });
    return count;
}

int64_t IOSurfaceSharingClientQuartz::disconnectCount() {
    CoreMachDebugLogString("IOSurfaceSharingClientQuartz::disconnectCount\n");
    int64_t count = mConnectCount.load();
    // A failed compare_exchange_weak reloads count, and the loop stops once it reads zero, so the
    // count never goes below zero; counting out at 0 answers 0 and queues nothing.
    while (count > 0 && !mConnectCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) return 0;
    // Only the 1→0 step queues a reconcile, which then finds the count at zero and stops the
    // search.
    if (count == 1) dispatch_async(mQueue, [this] { reconcile(); });
    return count - 1;
}

void IOSurfaceSharingClientQuartz::reconcile() {
    // Counts in and out of several threads may arrive in any order; the count as it is now
    // decides.
    if (mConnectCount.load() > 0)
        beginLookingForServerConnection();
    else
        endLookingForServerConnection();
}

void IOSurfaceSharingClientQuartz::beginLookingForServerConnection() {
    // A repeated start keeps the current connection and retry chain rather than making a second
    // one.
    if (mLooking) return;
    CoreMachDebugLogString("IOSurfaceSharingClientQuartz::beginLookingForServerConnection\n");
    mLooking = true;
    // Any retry block carrying an earlier generation now returns at once.
    const uint64_t generation = ++mGeneration;
    // `this` becomes the connection's delegate, which is how clientDisconnected is reached.
    auto connection = IOSurfaceMachClientConnection::clientConnectionWithServerPortName(mServiceName, this);
    {
        std::lock_guard<std::mutex> lock(mConnectionLock);
        mClientConnection = std::move(connection);
    }
    // The first retry fires one interval later (0.5 s), then keeps rescheduling itself.
    scheduleRetry(generation);
}

void IOSurfaceSharingClientQuartz::scheduleRetry(uint64_t generation) {
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kIOSurfaceSharingClientRetryInterval * NSEC_PER_SEC)),
                   mQueue, [this, generation, alive = std::weak_ptr<int>(mAlive)] {
                       // The weak token is tested before any member is read; a stopped search or a
                       // newer generation ends this retry chain.
                       if (alive.expired() || !mLooking || generation != mGeneration) return;
                       tryEstablishServerConnection();
                       // The chain keeps running while connected; tryEstablishServerConnection
                       // then does nothing.
                       scheduleRetry(generation);
                   });
}

void IOSurfaceSharingClientQuartz::tryEstablishServerConnection() {
    std::shared_ptr<IOSurfaceMachClientConnection> connection = clientConnection();
    if (connection != nullptr && !connection->isConnected())
        connection->connectWithServerMachPortName(mServiceName);
}

void IOSurfaceSharingClientQuartz::endLookingForServerConnection() {
    mLooking = false;
    // Bumping the generation makes the retry already waiting return without rescheduling.
    ++mGeneration;
    std::shared_ptr<IOSurfaceMachClientConnection> connection;
    {
        std::lock_guard<std::mutex> lock(mConnectionLock);
        // Only the swap happens under the lock; the disconnect below runs after it is released.
        connection = std::move(mClientConnection);
        mClientConnection.reset();
    }
    if (connection != nullptr) {
        // Clearing the delegate first stops the connection from calling back into this client
        // during or after its disconnect.
        connection->setDelegate(nullptr);
        connection->disconnect();
    }
}

void IOSurfaceSharingClientQuartz::waitForPendingWork() {
    // The empty block returns only after every block queued before it has run; a dispatch_after
    // retry whose time has not yet come is not waited for.
    dispatch_sync(mQueue, [] {});
}

bool IOSurfaceSharingClientQuartz::isConnected() const {
    std::shared_ptr<IOSurfaceMachClientConnection> connection = clientConnection();
    return connection != nullptr && connection->isConnected();
}

std::shared_ptr<IOSurfaceMachClientConnection> IOSurfaceSharingClientQuartz::clientConnection() const {
    std::lock_guard<std::mutex> lock(mConnectionLock);
    // A copy of the shared pointer, so the caller keeps the connection alive even if
    // endLookingForServerConnection drops it meanwhile.
    return mClientConnection;
}

CIImageRef IOSurfaceSharingClientQuartz::currentSurfaceImage() const {
    std::shared_ptr<IOSurfaceMachClientConnection> connection = clientConnection();
    if (connection == nullptr) return nullptr;
    // adopt takes over the returned reference, so the holder releases it when the function
    // returns.
    const auto surface = CFHolder<IOSurfaceRef>::adopt(connection->cachedSurfaceCopy());
    if (!surface) return nullptr;
    return CIImage::imageWithIOSurface(surface.get());
}

CIImageRef IOSurfaceSharingClientQuartz::currentImage() { return sharedClient().currentSurfaceImage(); }

void IOSurfaceSharingClientQuartz::destroySharedClient() {
    IOSurfaceSharingClientQuartz &client = sharedClient();
    // Runs synchronously on the queue; the count is left as it is, so a later count of 0→1 starts
    // the search again.
    dispatch_sync(client.mQueue, [&client] { client.endLookingForServerConnection(); });
}

void IOSurfaceSharingClientQuartz::clientDisconnected(IOSurfaceMachClientConnection *connection) {
    // The service went away: the connection lets go of its ports and surface (on the notice's
    // thread, at once), and the search connects again once the service is back.
    if (connection != nullptr) connection->disconnect();
}
