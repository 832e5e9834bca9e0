/*
 * Connects one MIDI client and input port to every source and connects them again when the setup
 * changes. The channel controller then takes each decoded message and filters it by the channel in
 * the low nibble of its status byte. It stores the message in the atomic note or control record,
 * announces the change by key-value observing and passes the record to its delegate. This path
 * runs on the MIDI thread and holds the delegate mutex from the delegate check to the last
 * notification, which is what lets setDelegate wait out a call in progress.
 */
#include "UFMIDIInputController.h"

#include <RiradI/CocoaFoundation/NSObject_MultipleKVO.h>

#include <algorithm>

NS_REGISTER_CLASS(UFMIDIInputController);
NS_REGISTER_CLASS(UFMIDIChannelInController);

// UFMIDIInputController

UFMIDIInputController::UFMIDIInputController(QObject *parent)
    : NSObject(parent), mOutletInputPortName(QStringLiteral("UFMIDIClientInputPort")) {}

// The base destructor runs after the subclass one, so stopMIDI can run twice; the second call
// finds both pointers already empty and resets nothing.
UFMIDIInputController::~UFMIDIInputController() {
    stopMIDI();
}

void UFMIDIInputController::stopMIDI() {
    mMidiClient.reset();
    mMidiInputPort.reset();
}

// When no client can be made, no port is made either and midiInputPort stays null, which the
// setup-change handler checks before connecting again.
void UFMIDIInputController::awakeFromNib() {
    mMidiClient = UFMIDIClient::midiClientWithName(midiClientName());
    if (!mMidiClient) {
        return;
    }
    mMidiClient->setDelegate(this);
    mMidiInputPort = mMidiClient->inputPortWithName<UFMIDIClientInputPort>(mOutletInputPortName);
    mMidiInputPort->setDelegate(this);
    mMidiInputPort->connectAllMIDIInputSources();
}

// Any other notification, a null message, or a port that was never made or was already released by
// stopMIDI is ignored.
void UFMIDIInputController::midiClientNotificationMessage(UFMIDIClient *, const MIDINotification *message) {
    if (message != nullptr && message->messageID == kMIDIMsgSetupChanged && mMidiInputPort) {
        mMidiInputPort->connectAllMIDIInputSources();
    }
}

// Raw packets are not used here; the channel controller also asks for decoded messages through its
// operations mask and reads them in midiInputPortMidiMessageData.
void UFMIDIInputController::midiInputPortMidiPacket(UFMIDIClientInputPort *, const MIDIPacket *, double) {}

// UFMIDIChannelInController

UFMIDIChannelInController::UFMIDIChannelInController(QObject *parent) : UFMIDIInputController(parent) {}

UFMIDIChannelInController::~UFMIDIChannelInController() {
    stopMIDI();
}

void UFMIDIChannelInController::setDelegate(UFMIDIChannelInControllerDelegate *delegate) {
    // Taking the decoding mutex makes this wait for a delegate call in progress; because the mutex
    // is recursive, a delegate may clear itself from inside its own callback on the MIDI thread
    // without deadlock.
    std::lock_guard lock(mDelegateMutex);
    mDelegate.store(delegate);
}

void UFMIDIChannelInController::setListenChannel(int channel) {
    // For example 20 is stored as 16 and -3 as 0.
    mListenChannel.store(std::clamp(channel, 0, 16), std::memory_order_relaxed);
}

QStringList UFMIDIChannelInController::controlMessageNames() {
    QStringList names;
    for (int message = 0; message < 128; ++message) {
        // Padded to two digits, so 5 gives "05" while 127 stays "127".
        names << QString::asprintf("%02d", message);
    }
    return names;
}

tagUFMIDINote UFMIDIChannelInController::lastNote() const {
    // Built from separate atomic loads; the boolean on flag becomes 1 or 0.
    return tagUFMIDINote{midiNoteTime(), uint8_t(midiNoteChannel()), int8_t(midiNoteOn() ? 1 : 0),
                         uint8_t(midiNoteValue()), uint8_t(midiNoteVelocity())};
}

tagUFMIDIControlChange UFMIDIChannelInController::lastControl() const {
    return tagUFMIDIControlChange{mControlTime.load(std::memory_order_relaxed), uint8_t(midiControlChannel()),
                                  uint8_t(midiControlMessage()), uint8_t(midiControlValue())};
}

void UFMIDIChannelInController::midiInputPortMidiMessageData(UFMIDIClientInputPort *, const tagUFMIDIMessage *message,
                                                             double seconds) {
    if (message == nullptr) {
        return;
    }
    // For status 0x93 the channel is 3 and the kind, taken below, is 0x90; how this 0-based
    // channel compares with the listening setting is left to UFMIDIChannel.
    const int channel = message->messageStatus & 0x0F;
    if (!UFMIDIChannel::inputChannelShouldRespondToMessage(listenChannel(), channel)) {
        return;
    }
    // The lock is held to the end of the handler, across the notifications and the delegate call,
    // so a delegate cleared on another thread is not called after setDelegate returns.
    std::lock_guard lock(mDelegateMutex);
    UFMIDIChannelInControllerDelegate *delegate = mDelegate.load();
    if (delegate == nullptr) {
        return;
    }
    const int kind = message->messageStatus & 0xF0;
    // Control change: the first data byte is the controller number and the second the value, so B2
    // 07 64 gives channel 2, controller 7, value 100.
    if (kind == 0xB0) {
        static const QSet<QString> keys{QStringLiteral("midiControlChannel"), QStringLiteral("midiControlMessage"),
                                        QStringLiteral("midiControlValue")};
        MultipleKVO::willChangeValueForMultipleKeys(this, keys);
        const tagUFMIDIControlChange control{seconds, uint8_t(channel), message->messageByte0, message->messageByte1};
        mControlTime.store(control.messageTime, std::memory_order_relaxed);
        mControlChannel.store(control.channelNumber, std::memory_order_relaxed);
        mControlMessage.store(control.controlMessage, std::memory_order_relaxed);
        mControlValue.store(control.controlValue, std::memory_order_relaxed);
        // Here the delegate runs between the will and did notifications, whereas for notes it runs
        // after both.
        delegate->midiChannelInControlChange(this, &control);
        MultipleKVO::didChangeValueForMultipleKeys(this, keys);
    } else if (kind == 0x90 || kind == 0x80) {
        static const QSet<QString> keys{QStringLiteral("midiNoteTime"), QStringLiteral("midiNoteChannel"),
                                        QStringLiteral("midiNoteValue"), QStringLiteral("midiNoteVelocity"),
                                        QStringLiteral("midiNoteOn")};
        MultipleKVO::willChangeValueForMultipleKeys(this, keys);
        // A note on with velocity 0 is how running status releases a key: a note off.
        const bool on = kind == 0x90 && message->messageByte1 != 0;
        const tagUFMIDINote note{seconds, uint8_t(channel), int8_t(on ? 1 : 0), message->messageByte0,
                                 message->messageByte1};
        mNoteTime.store(note.messageTime, std::memory_order_relaxed);
        mNoteChannel.store(note.channelNumber, std::memory_order_relaxed);
        mNoteValue.store(note.noteValue, std::memory_order_relaxed);
        mNoteVelocity.store(note.noteVelocity, std::memory_order_relaxed);
        mNoteOn.store(on, std::memory_order_relaxed);
        MultipleKVO::didChangeValueForMultipleKeys(this, keys);
        delegate->midiChannelInNoteEvent(this, &note);
    }
}
