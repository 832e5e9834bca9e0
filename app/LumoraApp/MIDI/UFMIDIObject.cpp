/*
 * Wraps Core MIDI clients, ports and endpoints in owning objects and converts Core Foundation
 * properties into Qt values. A client passes itself as the context of its notification callback,
 * and an input port does the same for its read callback. Each static callback casts that context
 * back and forwards to a member. An input port hands each packet list to its delegate as raw
 * packets, or feeds it through one parser it keeps and routes each completed message to the
 * delegate by kind. The CF helpers in the anonymous namespace turn strings and numbers into
 * QString and QVariant.
 */
#include "UFMIDIObject.h"

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFString.h>
#include <Foundation/NSException.h>

#include <QDebug>

#include <cstdio>

namespace {

QString qStringFromCF(CFStringRef string) {
    if (string == nullptr) {
        return {};
    }
    // Sizes the buffer for the worst-case UTF-8 length plus one byte for the terminating NUL, so
    // the conversion cannot run short; a failed conversion answers a null QString.
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    QByteArray buffer(size, '\0');
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8)) {
        return {};
    }
    return QString::fromUtf8(buffer.constData());
}

CFHolder<CFStringRef> CFStringOf(const QString &text) {
    return CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, text.toUtf8().constData(), kCFStringEncodingUTF8));
}

// Only strings and numbers convert; any other CF type, such as the nested dictionaries of a deep
// property list, becomes an invalid QVariant.
QVariant variantFromCF(CFTypeRef value) {
    if (value == nullptr) {
        return {};
    }
    if (CFGetTypeID(value) == CFStringGetTypeID()) {
        return qStringFromCF(static_cast<CFStringRef>(value));
    }
    if (CFGetTypeID(value) == CFNumberGetTypeID()) {
        auto number = static_cast<CFNumberRef>(value);
        // Float numbers are read as double; all others as a signed 64-bit integer, so integer
        // properties keep their full range in a qlonglong.
        if (CFNumberIsFloatType(number)) {
            double real = 0;
            CFNumberGetValue(number, kCFNumberDoubleType, &real);
            return real;
        }
        int64_t integer = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &integer);
        return qlonglong(integer);
    }
    return {};
}

}  // namespace

// Raises an exception named "REQUIRED FAILED" whose reason carries the result, e.g. 0 gives
// "result:0".
void UFMIDIRequiredFailed(int result) {
    NSException::raise(QStringLiteral("REQUIRED FAILED"), QStringLiteral("result:%1").arg(result));
}

// UFMIDIObject

UFMIDIObject::~UFMIDIObject() = default;

// The base has no Core MIDI object, so every method here that calls midiObject() on a plain
// UFMIDIObject raises; subclasses override this.
MIDIObjectRef UFMIDIObject::midiObject() const {
    UFMIDIRequiredFailed(0);
}

QVariantMap UFMIDIObject::midiProperties(bool deep) const {
    QVariantMap properties;
    CFHolder<CFPropertyListRef> held;
    // A call error or a missing list answers an empty map.
    if (MIDIObjectGetProperties(midiObject(), held.put(), deep) != noErr || !held) {
        return properties;
    }
    CFPropertyListRef list = held.get();
    if (CFGetTypeID(list) == CFDictionaryGetTypeID()) {
        auto dictionary = static_cast<CFDictionaryRef>(list);
        CFIndex count = CFDictionaryGetCount(dictionary);
        std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
        for (CFIndex i = 0; i < count; ++i) {
            // Entries whose key is not a string are skipped; a property list that is not a
            // dictionary also yields an empty map.
            if (CFGetTypeID(keys[size_t(i)]) == CFStringGetTypeID()) {
                properties.insert(qStringFromCF(static_cast<CFStringRef>(keys[size_t(i)])),
                                  variantFromCF(values[size_t(i)]));
            }
        }
    }
    return properties;
}

SInt32 UFMIDIObject::integerPropertyWithID(CFStringRef property) const {
    MIDIObjectRef object = midiObject();
    SInt32 value = 0;
    // Answers 0 both when the property is missing and when its value really is 0, so callers
    // cannot tell the two apart.
    if (object == 0 || MIDIObjectGetIntegerProperty(object, property, &value) != noErr) {
        return 0;
    }
    return value;
}

QString UFMIDIObject::stringPropertyWithID(CFStringRef property) const {
    MIDIObjectRef object = midiObject();
    CFHolder<CFStringRef> value;
    if (object == 0 || MIDIObjectGetStringProperty(object, property, value.put()) != noErr || !value) {
        return {};
    }
    return qStringFromCF(value.get());
}

QString UFMIDIObject::displayName() const {
    QString name = stringPropertyWithID(kMIDIPropertyDisplayName);
    if (name.isNull()) {
        // Fallback when no name could be read, e.g. an endpoint with reference 0x1A2B gives
        // "UFMIDIEndpoint midiObject:00001a2b".
        return QString::asprintf("%s midiObject:%08lx", className().toUtf8().constData(), (unsigned long)midiObject());
    }
    return name;
}

QString UFMIDIObject::description() const {
    QString properties;
    // Streams the deep property map through QDebug without quotes into the string.
    QDebug(&properties).noquote() << midiProperties(true);
    return QString::asprintf("%s self.midiObject=%04lx ", className().toUtf8().constData(),
                             (unsigned long)midiObject()) +
           displayName() + QLatin1Char(' ') + properties;
}

// UFMIDIEndpoint

std::unique_ptr<UFMIDIEndpoint> UFMIDIEndpoint::endpointWithMIDIEndpoint(MIDIEndpointRef endpoint) {
    // The one-argument form wraps a reference it does not own, so the destructor leaves the
    // endpoint alone.
    return std::make_unique<UFMIDIEndpoint>(endpoint, false);
}

std::unique_ptr<UFMIDIEndpoint> UFMIDIEndpoint::endpointWithMIDIEndpoint(MIDIEndpointRef endpoint,
                                                                         bool disposeEndPoint) {
    return std::make_unique<UFMIDIEndpoint>(endpoint, disposeEndPoint);
}

UFMIDIEndpoint::UFMIDIEndpoint(MIDIEndpointRef endpoint, bool disposeEndPoint)
    : mMidiEndpoint(endpoint), mDisposeEndPoint(disposeEndPoint) {}

UFMIDIEndpoint::~UFMIDIEndpoint() {
    // Only endpoints this layer created, with the flag set, are disposed; wrappers of the
    // machine's sources and destinations are not.
    if (mDisposeEndPoint && mMidiEndpoint != 0) {
        MIDIEndpointDispose(mMidiEndpoint);
    }
}

std::unique_ptr<UFMIDIEndpoint> UFMIDIEndpoint::sourceEndpointWithClient(const UFMIDIClient &client,
                                                                         const QString &outputSourceName) {
    const auto name = CFStringOf(outputSourceName);
    MIDIEndpointRef endpoint = 0;
    if (client.midiClient() == 0 || MIDISourceCreate(client.midiClient(), name.get(), &endpoint) != noErr) {
        return nullptr;
    }
    // The virtual source was created here, so its wrapper owns it and disposes it when destroyed.
    return endpointWithMIDIEndpoint(endpoint, true);
}

std::unique_ptr<UFMIDIEndpoint> UFMIDIEndpoint::endpointWithUniqueID(MIDIUniqueID uniqueID) {
    MIDIObjectRef object = 0;
    MIDIObjectType type = kMIDIObjectType_Other;
    if (MIDIObjectFindByUniqueID(uniqueID, &object, &type) != noErr || object == 0) {
        return nullptr;
    }
    // Devices, entities and any other object type found by the ID are rejected; only plain sources
    // and destinations pass, and the wrapper does not own them.
    if (type != kMIDIObjectType_Source && type != kMIDIObjectType_Destination) {
        return nullptr;
    }
    return endpointWithMIDIEndpoint(object);
}

std::unique_ptr<UFMIDIEndpoint> UFMIDIEndpoint::destinationEndpointWithName(const QString &name) {
    // Builds a fresh list on each call and scans it in order; the first match is moved out, and
    // the other wrappers are destroyed without disposing their endpoints.
    for (auto &destination : destinations()) {
        if (destination->displayName() == name) {
            return std::move(destination);
        }
    }
    return nullptr;
}

std::vector<std::unique_ptr<UFMIDIEndpoint>> UFMIDIEndpoint::sources() {
    std::vector<std::unique_ptr<UFMIDIEndpoint>> endpoints;
    ItemCount count = MIDIGetNumberOfSources();
    for (ItemCount i = 0; i < count; ++i) {
        // Null references are skipped, so the vector can be shorter than the count Core MIDI
        // reported.
        if (MIDIEndpointRef endpoint = MIDIGetSource(i)) {
            endpoints.push_back(endpointWithMIDIEndpoint(endpoint));
        }
    }
    return endpoints;
}

std::vector<std::unique_ptr<UFMIDIEndpoint>> UFMIDIEndpoint::destinations() {
    std::vector<std::unique_ptr<UFMIDIEndpoint>> endpoints;
    ItemCount count = MIDIGetNumberOfDestinations();
    for (ItemCount i = 0; i < count; ++i) {
        if (MIDIEndpointRef endpoint = MIDIGetDestination(i)) {
            endpoints.push_back(endpointWithMIDIEndpoint(endpoint));
        }
    }
    return endpoints;
}

bool UFMIDIEndpoint::receivedMIDIPacketList(const MIDIPacketList *packetList) const {
    // Injects the list as if received on this endpoint; Core MIDI answers an error for an endpoint
    // that is not a virtual source, giving false.
    return packetList != nullptr && MIDIReceived(mMidiEndpoint, packetList) == noErr;
}

// UFMIDIPort

UFMIDIPort::UFMIDIPort(MIDIPortRef port, const QString &portName) : mMidiPort(port), mPortName(portName) {}

UFMIDIPort::~UFMIDIPort() {
    if (mMidiPort != 0) {
        MIDIPortDispose(mMidiPort);
    }
}

bool UFMIDIPort::connectSource(const UFMIDIEndpoint &endpoint) const {
    // No connection context is passed, so readProc always receives a null source context for
    // connections made here.
    return mMidiPort != 0 && MIDIPortConnectSource(mMidiPort, endpoint.midiEndpoint(), nullptr) == noErr;
}

// UFMIDIClientInputPort

std::unique_ptr<UFMIDIClientInputPort> UFMIDIClientInputPort::inputPortWithClient(const UFMIDIClient &client,
                                                                                  const QString &inputPortName) {
    return std::make_unique<UFMIDIClientInputPort>(client, inputPortName);
}

UFMIDIClientInputPort::UFMIDIClientInputPort() = default;

UFMIDIClientInputPort::UFMIDIClientInputPort(const UFMIDIClient &client, const QString &inputPortName) {
    mPortName = inputPortName;
    if (client.midiClient() == 0) {
        return;
    }
    const auto name = CFStringOf(inputPortName);
    MIDIPortRef port = 0;
    // This object is the callback context, so it must keep its address while the port exists; on
    // failure mMidiPort stays 0 and the port never receives.
    if (MIDIInputPortCreate(client.midiClient(), name.get(), readProc, this, &port) == noErr) {
        mMidiPort = port;
    }
}

UFMIDIClientInputPort::~UFMIDIClientInputPort() {
    // Disposing of the port waits for a read callback in progress, which uses this object.
    if (mMidiPort != 0) {
        MIDIPortDispose(mMidiPort);
        // Zeroing the reference keeps the UFMIDIPort destructor, which runs next, from disposing
        // the port a second time.
        mMidiPort = 0;
    }
}

void UFMIDIClientInputPort::setDelegate(UFMIDIClientInputPortDelegate *delegate) {
    // Both flags are cleared first, so a null delegate switches off both the raw-packet and the
    // parsing paths. Example: operations kOperationMidiPacket | kOperationMidiMessageSysEx sets
    // both flags.
    mDelegatePacketData = false;
    mDelegateMessageData = false;
    mDelegate = delegate;
    if (delegate == nullptr) {
        return;
    }
    unsigned operations = delegate->midiInputPortDelegateOperations();
    mDelegatePacketData = (operations & UFMIDIClientInputPortDelegate::kOperationMidiPacket) != 0;
    mDelegateMessageData = (operations & (UFMIDIClientInputPortDelegate::kOperationMidiMessageData |
                                          UFMIDIClientInputPortDelegate::kOperationMidiMessageRealTime |
                                          UFMIDIClientInputPortDelegate::kOperationMidiMessageSysEx)) != 0;
}

int UFMIDIClientInputPort::connectAllMIDIInputSources() const {
    int connected = 0;
    // The temporary source wrappers do not dispose their endpoints, so the connections survive the
    // loop.
    for (const auto &source : UFMIDIEndpoint::sources()) {
        if (connectSource(*source)) {
            ++connected;
        }
    }
    return connected;
}

void UFMIDIClientInputPort::readProc(const MIDIPacketList *packetList, void *readProcRefCon, void *srcConnRefCon) {
    if (readProcRefCon == nullptr) {
        // Raises rather than dereference a null context.
        UFMIDIRequiredFailed(0);
    }
    static_cast<UFMIDIClientInputPort *>(readProcRefCon)->midiPacket(packetList, srcConnRefCon);
}

void UFMIDIClientInputPort::midiPacket(const MIDIPacketList *packetList, void *sourceConnection) {
    // When both flags are set, one list goes to the delegate as raw packets first and is then
    // parsed.
    if (mDelegatePacketData && mDelegate != nullptr) {
        midiPacketData(packetList, sourceConnection);
    }
    if (mDelegateMessageData && mDelegate != nullptr) {
        midiPacketParser(packetList, sourceConnection);
    }
}

// The log branch runs only when this public method is called directly without a packet delegate;
// from midiPacket the delegate branch is taken.
void UFMIDIClientInputPort::midiPacketData(const MIDIPacketList *packetList, void *) {
    if (packetList == nullptr) {
        UFMIDIRequiredFailed(0);
    }
    const MIDIPacket *packet = &packetList->packet[0];
    for (UInt32 i = 0; i < packetList->numPackets; ++i) {
        if (mDelegatePacketData && mDelegate != nullptr) {
            mDelegate->midiInputPortMidiPacket(this, packet, secondsOfTimeStamp(packet->timeStamp));
        } else {
            qInfo().noquote() << logMidiPacket(packet);
        }
        // Packets vary in length, so the next one is found with MIDIPacketNext rather than by
        // indexing.
        packet = MIDIPacketNext(packet);
    }
}

void UFMIDIClientInputPort::midiPacketParser(const MIDIPacketList *packetList, void *) {
    if (packetList == nullptr) {
        UFMIDIRequiredFailed(0);
    }
    const MIDIPacket *packet = &packetList->packet[0];
    for (UInt32 i = 0; i < packetList->numPackets; ++i) {
        // The parser is made once, on the first list, and kept for the port's life, so running
        // status and a system-exclusive message split across packets or lists carry over.
        if (!mParser) {
            mParser = UFMIDIMessageParser::parserWithMessageCompletionBlock([this](int kind, const void *record) {
                // The delegate and its operations are read again for each completed message, so a
                // delegate replaced later is used at once; the flags from setDelegate only decide
                // whether parsing runs.
                UFMIDIClientInputPortDelegate *delegate = mDelegate;
                if (delegate == nullptr) {
                    return;
                }
                unsigned operations = delegate->midiInputPortDelegateOperations();
                switch (kind) {
                    case kUFMIDIMessageKindData:
                        if (operations & UFMIDIClientInputPortDelegate::kOperationMidiMessageData) {
                            delegate->midiInputPortMidiMessageData(
                                this, static_cast<const tagUFMIDIMessage *>(record), mPacketSeconds);
                        }
                        break;
                    // Kind 1 covers system-common messages as well as real-time ones; both go to
                    // the real-time callback.
                    case kUFMIDIMessageKindSystem:
                        if (operations & UFMIDIClientInputPortDelegate::kOperationMidiMessageRealTime) {
                            delegate->midiInputPortMidiMessageRealTime(
                                this, static_cast<const tagUFMIDISystemMessage *>(record), mPacketSeconds);
                        }
                        break;
                    case kUFMIDIMessageKindSysEx:
                        if (operations & UFMIDIClientInputPortDelegate::kOperationMidiMessageSysEx) {
                            delegate->midiInputPortMidiMessageSysEx(
                                this, static_cast<const tagUFMIDISysExMessage *>(record), mPacketSeconds);
                        }
                        break;
                    default:
                        break;
                }
            });
        }
        // Set before parsing so each message completed inside this packet reports this packet's
        // time; a message begun in an earlier packet gets the time of the packet that completes
        // it.
        mPacketSeconds = secondsOfTimeStamp(packet->timeStamp);
        mParser->parseNextPacket(packet);
        packet = MIDIPacketNext(packet);
    }
}

QString UFMIDIClientInputPort::logMidiPacket(const MIDIPacket *packet) {
    QString text = QString::asprintf("midiPacket: timeStamp:%9.3lf\t", secondsOfTimeStamp(packet->timeStamp));
    const uint16_t length = packet->length;
    for (uint16_t i = 0; i < length; ++i) {
        uint8_t byte = packet->data[i];
        // Example: the bytes 0x90 60 100 log as "0x90 60 100 "; the byte 127 itself prints in hex
        // as "0x7f".
        text += byte < 127 ? QString::asprintf("%d ", byte) : QString::asprintf("0x%x ", byte);
    }
    return text;
}

// UFMIDIClientOutputPort

std::unique_ptr<UFMIDIClientOutputPort> UFMIDIClientOutputPort::outputPortWithClient(const UFMIDIClient &client,
                                                                                    const QString &outputPortName) {
    return std::make_unique<UFMIDIClientOutputPort>(client, outputPortName);
}

UFMIDIClientOutputPort::UFMIDIClientOutputPort(const UFMIDIClient &client, const QString &outputPortName) {
    mPortName = outputPortName;
    if (client.midiClient() == 0) {
        return;
    }
    const auto name = CFStringOf(outputPortName);
    MIDIPortRef port = 0;
    // Like the input port but with no read callback; on failure mMidiPort stays 0 and sendEndpoint
    // answers false.
    if (MIDIOutputPortCreate(client.midiClient(), name.get(), &port) == noErr) {
        mMidiPort = port;
    }
}

bool UFMIDIClientOutputPort::sendEndpoint(const UFMIDIEndpoint &endpoint, const MIDIPacketList *packetList) const {
    return mMidiPort != 0 && packetList != nullptr && MIDISend(mMidiPort, endpoint.midiEndpoint(), packetList) == noErr;
}

// UFMIDIClient

std::unique_ptr<UFMIDIClient> UFMIDIClient::midiClientWithName(const QString &name) {
    return std::make_unique<UFMIDIClient>(name);
}

UFMIDIClient::UFMIDIClient(const QString &clientName) {
    const auto name = CFStringOf(clientName);
    MIDIClientRef client = 0;
    // The status is kept even on failure; the name is only recorded on success, so a failed client
    // reports an empty midiClientName.
    mCreationStatus = MIDIClientCreate(name.get(), notifyProc, this, &client);
    if (mCreationStatus == noErr) {
        mMidiClient = client;
        mMidiClientName = clientName;
    }
}

UFMIDIClient::~UFMIDIClient() {
    if (mMidiClient != 0) {
        MIDIClientDispose(mMidiClient);
    }
}

void UFMIDIClient::notifyProc(const MIDINotification *message, void *refCon) {
    if (refCon == nullptr) {
        // Raises rather than dereference a null context.
        UFMIDIRequiredFailed(0);
    }
    static_cast<UFMIDIClient *>(refCon)->midiNotificationMessage(message);
}

void UFMIDIClient::midiNotificationMessage(const MIDINotification *message) {
    // Notifications arriving while no delegate is set are dropped.
    if (mDelegate != nullptr) {
        mDelegate->midiClientNotificationMessage(this, message);
    }
}

// UFMIDINotePacketList

void UFMIDINotePacketList::packetListForNoteOn(MIDIPacketList *packetList, bool noteOn, unsigned noteChannel,
                                               unsigned noteValue, unsigned noteVelocity) {
    // Example: note on, channel 2, note 60, velocity 100 gives 0x92, 60, 100; channel 17 masks to
    // 1 and gives 0x91.
    const UInt8 bytes[3] = {UInt8((noteChannel & 15) | (noteOn ? 0x90 : 0x80)), UInt8(noteValue & 127),
                            UInt8(noteVelocity & 127)};
    MIDIPacket *packet = MIDIPacketListInit(packetList);
    // Time stamp 0 asks for immediate delivery. The list size passed is sizeof(MIDIPacketList), so
    // the caller's buffer must be at least that large.
    MIDIPacketListAdd(packetList, sizeof(MIDIPacketList), packet, 0, sizeof(bytes), bytes);
}

// UFMIDIChannel

bool UFMIDIChannel::inputChannelShouldRespondToMessage(int listenChannel, int messageChannel) {
    // The listen channel counts from 1 with 0 meaning all, while the message channel counts from
    // 0; e.g. listen 3 responds to message channel 2.
    return listenChannel == 0 || listenChannel == messageChannel + 1;
}

QStringList UFMIDIChannel::inputChannelNames() {
    // "**" comes first so that a list index equals the listen channel, with index 0 meaning all.
    QStringList names{QStringLiteral("**")};
    names += outputChannelNames();
    return names;
}

QStringList UFMIDIChannel::outputChannelNames() {
    QStringList names;
    // Index n of this list names message channel n, e.g. index 0 is "01".
    for (int channel = 1; channel <= 16; ++channel) {
        names << QString::asprintf("%02d", channel);
    }
    return names;
}
