/*
 * Turns a QVariant connection identifier into a frame-sharing output, and implements the
 * Mach-message output, the UDP output and a set of outputs. The identifier's type chooses the
 * output: numeric types give UDP, a QString gives Mach, and an IOSurfaceSharingConnectionID gives
 * the window server. The Mach output publishes a named service, retrying on its own timer while
 * the name is refused. It remembers which clients hasSurfaceReaders found, so the following
 * broadcast goes only to them. The UDP output forwards to a network server keyed by port. The set
 * passes every call to each member in insertion order and answers whether any member said true.
 */
#include <FrameSharing/Mach/IOSurfaceMachConnection.h>
#include <FrameSharing/Outputs/IOSurfaceSharingServerOutput.h>
#include <FrameSharing/Window/IOSurfaceSharingNSWindowServer.h>

#include <CoreX/CoreMachDebugLog.h>

#include <algorithm>
#include <utility>

// ---- IOSurfaceSharingServerOutput -------------------------------------------------------------

bool IOSurfaceSharingServerOutput::isNumberConnectionID(const QVariant &id) {
    // Floating-point variants also count as numbers; the UDP output later turns them through
    // toULongLong into a 16-bit port.
    switch (id.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool IOSurfaceSharingServerOutput::isStringConnectionID(const QVariant &id) { return id.typeId() == QMetaType::QString; }

bool IOSurfaceSharingServerOutput::isWindowConnectionID(const QVariant &id) {
    return id.metaType() == QMetaType::fromType<IOSurfaceSharingConnectionID>();
}

// Checked in the order number, string, window; any other type, for example a QVariant holding a
// bool, makes no output.
IOSurfaceSharingServerOutputRef IOSurfaceSharingServerOutput::serverOutputWithConnectionID(const QVariant &id) {
    if (!id.isValid()) return nullptr;
    if (isNumberConnectionID(id)) return IOSurfaceSharingServerOutputNetworkUDP::serverOutputWithConnectionID(id);
    if (isStringConnectionID(id)) return IOSurfaceSharingServerOutputMachMessage::serverOutputWithConnectionID(id);
    if (isWindowConnectionID(id)) return IOSurfaceSharingNSWindowServer::serverOutputWithConnectionID(id);
    return nullptr;
}

uint64_t IOSurfaceSharingServerOutput::currentSurfaceTimeStamp() {
    return IOSurfaceMachConnection::currentHostGetSurfaceTimeStamp();
}

bool IOSurfaceSharingServerOutput::broadcastSurface(IOSurfaceRef surface) {
    return broadcastSurfaceWithSurfaceTime(surface, currentSurfaceTimeStamp());
}

QVariant IOSurfaceSharingServerOutput::serverOutputPortNumber() const {
    // A window identifier carries both a number and a name, so a window output answers both this
    // and serverOutputPortName.
    if (isNumberConnectionID(mConnectionID)) return mConnectionID;
    if (isWindowConnectionID(mConnectionID))
        return QVariant::fromValue(mConnectionID.value<IOSurfaceSharingConnectionID>().unsignedPortNumber());
    return QVariant();
}

QString IOSurfaceSharingServerOutput::serverOutputPortName() const {
    if (isStringConnectionID(mConnectionID)) return mConnectionID.toString();
    if (isWindowConnectionID(mConnectionID)) return mConnectionID.value<IOSurfaceSharingConnectionID>().portName();
    return QString();
}

// ---- IOSurfaceSharingServerOutputMachMessage --------------------------------------------------

std::shared_ptr<IOSurfaceSharingServerOutputMachMessage> IOSurfaceSharingServerOutputMachMessage::
    serverOutputWithConnectionID(const QVariant &connectionID) {
    return std::make_shared<IOSurfaceSharingServerOutputMachMessage>(connectionID);
}

IOSurfaceSharingServerOutputMachMessage::IOSurfaceSharingServerOutputMachMessage(const QVariant &connectionID)
    : IOSurfaceSharingServerOutput(connectionID) {
    // This output becomes the server's delegate; outputDisconnect clears that link before the
    // server is released.
    mMachSurfaceServer = IOSurfaceMachServer::serverWithDelegate(this);
}

IOSurfaceSharingServerOutputMachMessage::~IOSurfaceSharingServerOutputMachMessage() { outputDisconnect(); }

bool IOSurfaceSharingServerOutputMachMessage::Publish() {
    const QString name = machPortNameFromConnectionID();
    if (mMachSurfaceServer == nullptr || name.isEmpty()) return false;
    mPublished = mMachSurfaceServer->publishServerConnectionWithServerPortName(name.toStdString());
    // mRefusalLogged limits logging to one line per run of refusals, plus one line when the name
    // is finally had, so a retry every second does not flood the log.
    if (!mPublished && !mRefusalLogged) {
        // Most likely another process holds the name; clients find this one once it is free.
        CoreMachDebugLog("IOSurfaceSharingServerOutputMachMessage: the service \"%s\" cannot be published (is "
                         "another process holding it?); trying again every second\n",
                         name.toUtf8().constData());
        mRefusalLogged = true;
    } else if (mPublished && mRefusalLogged) {
        CoreMachDebugLog("IOSurfaceSharingServerOutputMachMessage: the service \"%s\" is published\n",
                         name.toUtf8().constData());
        mRefusalLogged = false;
    }
    if (mPublished) {
        if (mRetryTimer != nullptr) mRetryTimer->stop();
    } else {
        // Its own timer, not the broadcasts: with the rebroadcast switch off there are none.
        if (mRetryTimer == nullptr) {
            mRetryTimer = std::make_unique<QTimer>();
            mRetryTimer->setInterval(int(kPublishRetrySeconds * 1000));
            // The timer itself is the connection's context object, so destroying it with
            // mRetryTimer.reset() also removes this slot and its captured this pointer.
            QObject::connect(mRetryTimer.get(), &QTimer::timeout, mRetryTimer.get(), [this] {
                // mWantsService stops retries once a disconnect was asked for; mPublished stops
                // them once some other call has already published.
                if (mWantsService && !mPublished) Publish();
            });
        }
        if (!mRetryTimer->isActive()) mRetryTimer->start();
    }
    return mPublished;
}

bool IOSurfaceSharingServerOutputMachMessage::outputConnect() {
    if (mMachSurfaceServer == nullptr || machPortNameFromConnectionID().isEmpty()) return false;
    mWantsService = true;
    return Publish();
}

// The flags and the retry timer are cleared first so no scheduled retry republishes. After
// mMachSurfaceServer is reset, every later call that needs a server answers false, outputConnect
// included.
bool IOSurfaceSharingServerOutputMachMessage::outputDisconnect() {
    mWantsService = false;
    mPublished = false;
    mRetryTimer.reset();
    mAskedReaders.reset();
    if (mMachSurfaceServer == nullptr) return false;
    // The server's thread may still be delivering: it calls no one once the delegate is gone.
    mMachSurfaceServer->setDelegate(nullptr);
    mMachSurfaceServer->disconnect();
    mMachSurfaceServer.reset();
    return true;
}

bool IOSurfaceSharingServerOutputMachMessage::hasSurfaceReaders() {
    if (mMachSurfaceServer == nullptr) return false;
    // Stores the snapshot that the next broadcastSurfaceWithSurfaceTime uses up; each call
    // replaces any earlier snapshot.
    mAskedReaders = mMachSurfaceServer->remoteClients();
    return !mAskedReaders->empty();
}

bool IOSurfaceSharingServerOutputMachMessage::broadcastSurfaceWithSurfaceTime(IOSurfaceRef surface,
                                                                              uint64_t surfaceTime) {
    // std::exchange takes the snapshot and clears it in one step, so one snapshot serves one frame
    // only. A broadcast not preceded by hasSurfaceReaders goes to every client.
    const auto asked = std::exchange(mAskedReaders, std::nullopt);
    if (mMachSurfaceServer == nullptr) return false;
    // The clients are checked in on the server's thread: one checked in since the readers were
    // asked was not read for (the frame may not have been drawn), and gets the next frame.
    if (asked.has_value())
        mMachSurfaceServer->broadcastFrameSurfaceToClients(surface, surfaceTime, *asked);
    else
        mMachSurfaceServer->broadcastFrameSurface(surface, surfaceTime);
    return true;
}

bool IOSurfaceSharingServerOutputMachMessage::setServerOutputPortName(const QString &name) {
    if (mMachSurfaceServer == nullptr) return false;
    // The name is stored before Publish because Publish reads it back through
    // machPortNameFromConnectionID. With an empty name, Publish returns false without arming the
    // timer, while this call still answers true.
    setConnectionID(name);
    mWantsService = true;
    mRefusalLogged = false;  // a refusal of the new name is told too
    // The server object is kept and only disconnected, so its delegate link stays in place for the
    // publication under the new name.
    mMachSurfaceServer->disconnect();
    Publish();
    return true;
}

// ---- IOSurfaceSharingServerOutputNetworkUDP ---------------------------------------------------

std::shared_ptr<IOSurfaceSharingServerOutputNetworkUDP> IOSurfaceSharingServerOutputNetworkUDP::
    serverOutputWithConnectionID(const QVariant &connectionID) {
    return std::make_shared<IOSurfaceSharingServerOutputNetworkUDP>(connectionID);
}

IOSurfaceSharingServerOutputNetworkUDP::IOSurfaceSharingServerOutputNetworkUDP(const QVariant &connectionID)
    : IOSurfaceSharingServerOutput(connectionID) {
    // An invalid identifier leaves mNetworkSurfaceServer null; setConnectionID can create the
    // server later.
    if (connectionID.isValid())
        mNetworkSurfaceServer =
            IOSurfaceSharingNetworkServer::surfaceSharingNetServerWithPortNumber(unsignedNetworkPortFromConnectionID());
}

uint16_t IOSurfaceSharingServerOutputNetworkUDP::unsignedNetworkPortFromConnectionID() const {
    // The uint16_t cast keeps the low 16 bits of the value: 70000 becomes 4464.
    return connectionID().isValid() ? uint16_t(connectionID().toULongLong()) : 0;
}

void IOSurfaceSharingServerOutputNetworkUDP::setConnectionID(const QVariant &connectionID) {
    IOSurfaceSharingServerOutput::setConnectionID(connectionID);
    if (!connectionID.isValid()) return;
    // An existing server is kept and given the new port rather than replaced. An invalid
    // identifier is still stored by the base call but leaves the server untouched.
    if (mNetworkSurfaceServer == nullptr)
        mNetworkSurfaceServer =
            IOSurfaceSharingNetworkServer::surfaceSharingNetServerWithPortNumber(unsignedNetworkPortFromConnectionID());
    else
        mNetworkSurfaceServer->setServerPortNumber(unsignedNetworkPortFromConnectionID());
}

bool IOSurfaceSharingServerOutputNetworkUDP::setServerOutputPortNumber(const QVariant &number) {
    // Always true, even for an invalid number, which only replaces the stored identifier.
    setConnectionID(number);
    return true;
}

bool IOSurfaceSharingServerOutputNetworkUDP::hasServerConnection() {
    return mNetworkSurfaceServer != nullptr && mNetworkSurfaceServer->hasServerConnection();
}

bool IOSurfaceSharingServerOutputNetworkUDP::hasSurfaceReaders() {
    return hasServerConnection() && mNetworkSurfaceServer->hasSurfaceReaders();
}

bool IOSurfaceSharingServerOutputNetworkUDP::broadcastSurfaceWithSurfaceTime(IOSurfaceRef surface,
                                                                             uint64_t surfaceTime) {
    if (mNetworkSurfaceServer == nullptr) return false;
    // The cast goes to the clients known when the frame was made: a frame is drawn only when
    // someone reads it (hasSurfaceReaders, asked before), so a client whose ping came since
    // would be cast a surface not drawn for it. The pings waiting now are served after the
    // cast: such a client is cast the next frame, made knowing it.
    const bool cast = mNetworkSurfaceServer->broadcastSurfaceWithSurfaceTime(surface, surfaceTime);
    // The cast's result counts only while the socket is still open after the cast; otherwise the
    // answer is false even if the cast went out.
    return mNetworkSurfaceServer->hasServerConnection() && cast;
}

// ---- IOSurfaceSharingServerOutputSet ----------------------------------------------------------

std::shared_ptr<IOSurfaceSharingServerOutputSet> IOSurfaceSharingServerOutputSet::serverOutputSet() {
    return std::make_shared<IOSurfaceSharingServerOutputSet>();
}

std::shared_ptr<IOSurfaceSharingServerOutputSet> IOSurfaceSharingServerOutputSet::serverOutputWithConnectionIDs(
    const QVariantList &ids) {
    auto set = serverOutputSet();
    set->addServerOutputsWithConnectionIDs(ids);
    return set;
}

// Members are only disconnected here; other shared owners may keep them alive afterwards.
IOSurfaceSharingServerOutputSet::~IOSurfaceSharingServerOutputSet() { outputDisconnect(); }

bool IOSurfaceSharingServerOutputSet::addServerOutputWithConnectionID(const QVariant &connectionID) {
    IOSurfaceSharingServerOutputRef output = IOSurfaceSharingServerOutput::serverOutputWithConnectionID(connectionID);
    if (output == nullptr) return false;
    addServerOutput(output);
    return true;
}

bool IOSurfaceSharingServerOutputSet::addServerOutputsWithConnectionIDs(const QVariantList &connectionIDs) {
    bool any = false;
    // The call comes before || any so every identifier is tried even after one has succeeded.
    for (const QVariant &id : connectionIDs) any = addServerOutputWithConnectionID(id) || any;
    return any;
}

void IOSurfaceSharingServerOutputSet::addServerOutput(const IOSurfaceSharingServerOutputRef &output) {
    // Refusing the set itself keeps a fan-out call from re-entering this set without end.
    // Duplicates are found by comparing shared pointers, so two outputs made from equal
    // identifiers are both kept.
    if (output == nullptr || output.get() == this) return;
    if (std::find(mOutputs.begin(), mOutputs.end(), output) == mOutputs.end()) mOutputs.push_back(output);
}

template <typename Call>
bool IOSurfaceSharingServerOutputSet::Fan(Call call) {
    bool any = false;
    // Loops over a copy of mOutputs, so a member call that adds to this set does not invalidate
    // the loop. The call comes before || any so every member is reached.
    for (const IOSurfaceSharingServerOutputRef &output : serverOutputs()) any = call(*output) || any;
    return any;
}

bool IOSurfaceSharingServerOutputSet::outputConnect() {
    return Fan([](IOSurfaceSharingServerOutputProtocol &output) { return output.outputConnect(); });
}

bool IOSurfaceSharingServerOutputSet::outputDisconnect() {
    return Fan([](IOSurfaceSharingServerOutputProtocol &output) { return output.outputDisconnect(); });
}

bool IOSurfaceSharingServerOutputSet::hasServerConnection() {
    return Fan([](IOSurfaceSharingServerOutputProtocol &output) { return output.hasServerConnection(); });
}

bool IOSurfaceSharingServerOutputSet::hasSurfaceReaders() {
    return Fan([](IOSurfaceSharingServerOutputProtocol &output) { return output.hasSurfaceReaders(); });
}

bool IOSurfaceSharingServerOutputSet::broadcastSurfaceWithSurfaceTime(IOSurfaceRef surface, uint64_t surfaceTime) {
    return Fan([&](IOSurfaceSharingServerOutputProtocol &output) {
        return output.broadcastSurfaceWithSurfaceTime(surface, surfaceTime);
    });
}

bool IOSurfaceSharingServerOutputSet::setServerOutputPortName(const QString &name) {
    return Fan([&](IOSurfaceSharingServerOutputProtocol &output) {
        // Members that are not IOSurfaceSharingServerOutput subclasses have no port name and count
        // as false; among the rest, only classes that override the setter accept a name.
        auto *named = dynamic_cast<IOSurfaceSharingServerOutput *>(&output);
        return named != nullptr && named->setServerOutputPortName(name);
    });
}

bool IOSurfaceSharingServerOutputSet::setServerOutputPortNumber(const QVariant &number) {
    return Fan([&](IOSurfaceSharingServerOutputProtocol &output) {
        auto *numbered = dynamic_cast<IOSurfaceSharingServerOutput *>(&output);
        return numbered != nullptr && numbered->setServerOutputPortNumber(number);
    });
}
