// The MIDI input layer: the byte-stream parser as one table (running status, real-time bytes
// inside messages and inside system exclusive, the 1024-byte cap, the system-common messages,
// packets split anywhere), the channel decoding (listening channel, velocity-0 releases), the
// input port's packet walk, and the small helpers.
#include <LumoraApp/MIDI/UFMIDIInputController.h>
#include <LumoraApp/MIDI/UFMIDIMessageParser.h>
#include <LumoraApp/MIDI/UFMIDIObject.h>

#include <CoreMIDI/MIDIEventCoding.h>
#include <Foundation/NSException.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Formats one byte as two lowercase hex digits, e.g. 0x3C gives "3c"; the four-byte buffer holds
// the two digits and the terminator snprintf writes.
std::string Hex(uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof(text), "%02x", byte);
    return text;
}

// "data 90 3c 40", "system f8 00 00", "sysex 5 f0..f7": one line per report.
std::string Describe(int kind, const void *record) {
    // A system exclusive record shows its length and only its first and last bytes, so a 1024-byte
    // message still compares as one short line such as "sysex 1024 f0..f7"; a zero length gives
    // just "sysex 0" and reads no data.
    if (kind == kUFMIDIMessageKindSysEx) {
        const auto *sysex = static_cast<const tagUFMIDISysExMessage *>(record);
        std::string text = "sysex " + std::to_string(sysex->messageLength);
        if (sysex->messageLength > 0) {
            text += " " + Hex(sysex->messageData[0]) + ".." + Hex(sysex->messageData[sysex->messageLength - 1]);
        }
        return text;
    }
    // Every other record is read as a status and two data bytes, with the prefix chosen by kind;
    // the expected reports show the bytes a message does not use as 00, e.g. a clock as "system f8
    // 00 00".
    const auto *message = static_cast<const tagUFMIDIMessage *>(record);
    return std::string(kind == kUFMIDIMessageKindData ? "data " : "system ") + Hex(message->messageStatus) + " " +
           Hex(message->messageByte0) + " " + Hex(message->messageByte1);
}

// Builds a complete system exclusive message of dataBytes + 2 bytes: 0xF0, data cycling through
// 0x10..0x6F so that none is a status byte, then 0xF7. SysEx(1022) is 1024 bytes long; in
// SysEx(1098) the 1024th byte is data index 1022, and 0x10 + 1022 % 0x60 = 0x10 + 62 = 0x4E, which
// is why the cut message ends "4e".
Bytes SysEx(size_t dataBytes) {
    Bytes bytes{0xF0};
    for (size_t i = 0; i < dataBytes; ++i) bytes.push_back(uint8_t(0x10 + i % 0x60));
    bytes.push_back(0xF7);
    return bytes;
}

// One row of the parser table: the name shows in failure traces, and reports lists the lines
// Describe must produce, in the order the parser hands them over.
struct ParserCase {
    const char *name;
    std::vector<Bytes> packets;  // fed in turn to one parser
    std::vector<std::string> reports;
};

// The order in each row is the order of completion: a real-time byte inside a message is reported
// at once, before the message it interrupts, and a status byte arriving mid-exclusive drops the
// exclusive without a report.
const ParserCase kParserCases[] = {
    {"running status: two notes from one status", {{0x90, 0x3C, 0x40, 0x3E, 0x40}},
     {"data 90 3c 40", "data 90 3e 40"}},
    {"a release under running status is reported as it came", {{0x90, 0x3C, 0x40, 0x3C, 0x00}},
     {"data 90 3c 40", "data 90 3c 00"}},
    {"pitch bend on channel 16 takes two data bytes", {{0xEF, 0x00, 0x40}}, {"data ef 00 40"}},
    {"program change takes one data byte, running", {{0xC5, 0x10, 0x11}}, {"data c5 10 00", "data c5 11 00"}},
    {"data bytes without a status are ignored", {{0x3C, 0x40, 0x90, 0x3C, 0x40}}, {"data 90 3c 40"}},
    // Real-time bytes may come anywhere and change nothing around them.
    {"a clock between the data bytes of a note", {{0x90, 0x3C, 0xF8, 0x40}}, {"system f8 00 00", "data 90 3c 40"}},
    {"a clock between running-status notes", {{0x90, 0x3C, 0x40, 0xF8, 0x3E, 0x40}},
     {"data 90 3c 40", "system f8 00 00", "data 90 3e 40"}},
    {"every real-time byte is reported", {{0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF}},
     {"system f8 00 00", "system f9 00 00", "system fa 00 00", "system fb 00 00", "system fc 00 00",
      "system fe 00 00", "system ff 00 00"}},
    {"the undefined real-time byte 0xfd is ignored in place", {{0x90, 0x3C, 0xFD, 0x40}}, {"data 90 3c 40"}},
    {"a clock inside system exclusive", {{0xF0, 0x01, 0xF8, 0x02, 0xF7}}, {"system f8 00 00", "sysex 4 f0..f7"}},
    {"active sensing inside system exclusive, then running status is still gone",
     {{0xF0, 0x01, 0xFE, 0x02, 0xF7, 0x3C, 0x40}}, {"system fe 00 00", "sysex 4 f0..f7"}},
    {"system exclusive of 1024 bytes keeps its end", {SysEx(1022)}, {"sysex 1024 f0..f7"}},
    {"system exclusive of 1100 bytes is cut at 1024", {SysEx(1098)}, {"sysex 1024 f0..4e"}},
    {"a status byte abandons system exclusive", {{0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40, 0xF7}}, {"data 90 3c 40"}},
    {"an end of exclusive on its own is ignored", {{0xF7, 0x90, 0x3C, 0x40}}, {"data 90 3c 40"}},
    // System-common messages carry their own status and end running status.
    {"quarter frame after a note", {{0x90, 0x3C, 0x40, 0xF1, 0x25, 0x3E, 0x40}},
     {"data 90 3c 40", "system f1 25 00"}},
    {"song position", {{0xF2, 0x10, 0x20}}, {"system f2 10 20"}},
    {"song select after a controller", {{0xB0, 0x07, 0x7F, 0xF3, 0x05, 0x06}}, {"data b0 07 7f", "system f3 05 00"}},
    {"a clock inside a song position", {{0xF2, 0x10, 0xF8, 0x20}}, {"system f8 00 00", "system f2 10 20"}},
    {"tune request", {{0x90, 0x3C, 0x40, 0xF6, 0x3E, 0x40}}, {"data 90 3c 40", "system f6 00 00"}},
    {"undefined 0xf4 and 0xf5 end running status", {{0x90, 0x3C, 0x40, 0xF4, 0x3E, 0x40, 0xF5}},
     {"data 90 3c 40"}},
    // Packets end anywhere: the state carries over.
    {"a note split over three packets", {{0x90}, {0x3C}, {0x40, 0x3E}, {0x40}}, {"data 90 3c 40", "data 90 3e 40"}},
    {"system exclusive split over packets", {{0xF0, 0x01}, {0x02}, {0xF7}}, {"sysex 4 f0..f7"}},
    {"a clock in its own packet inside a split note", {{0x90, 0x3C}, {0xF8}, {0x40}},
     {"system f8 00 00", "data 90 3c 40"}},
};

// Each row gets a fresh parser, so no state leaks between rows, while all packets of one row go to
// the same parser one byte at a time, which is how a split note or exclusive must still complete.
TEST(MIDIMessageParser, TheByteStream) {
    for (const ParserCase &c : kParserCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> reports;
        UFMIDIMessageParser parser([&](int kind, const void *record) { reports.push_back(Describe(kind, record)); });
        // A parser that has seen no byte must start idle.
        EXPECT_EQ(parser.state(), UFMIDIMessageParser::kStateIdle);
        size_t completed = 0;
        for (const Bytes &packet : c.packets) {
            // The answer is true when a byte completes a message; the count of true answers must
            // match the number of reports, so stray data bytes and ignored bytes such as 0xFD
            // cannot count as completed messages.
            for (uint8_t byte : packet) completed += parser.parseNextRawDataByteAnswerMessageSent(byte) ? 1 : 0;
        }
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(completed, c.reports.size());
    }
}

// Without a completion block the parser still tracks its state and answers true on the third byte
// of a note.
TEST(MIDIMessageParser, CompletesWithoutABlockAndFeedsWholePackets) {
    UFMIDIMessageParser parser;
    EXPECT_FALSE(parser.parseNextRawDataByteAnswerMessageSent(0x90));
    EXPECT_FALSE(parser.parseNextRawDataByteAnswerMessageSent(0x3C));
    EXPECT_TRUE(parser.parseNextRawDataByteAnswerMessageSent(0x40));

    std::vector<std::string> reports;
    // The block is set only after 0x90 was consumed, yet 0x3E 0x41 still complete under that
    // running status, so setting a block keeps the parser's state.
    parser.setCompletionBlock([&](int kind, const void *record) { reports.push_back(Describe(kind, record)); });
    // A one-packet list stamped 0 holding these bytes; parseNextPacket walks that packet's bytes
    // through the same state, ending with the clock report.
    std::vector<uint8_t> storage = MIDIEventCoding::packetListForBytes({0x3E, 0x41, 0xF8}, 0);
    parser.parseNextPacket(&reinterpret_cast<const MIDIPacketList *>(storage.data())->packet[0]);
    EXPECT_EQ(reports, (std::vector<std::string>{"data 90 3e 41", "system f8 00 00"}));
}

// A delegate that records what the port hands it.
class RecordingPortDelegate : public UFMIDIClientInputPortDelegate {
public:
    // The bitmask the port asks for to decide which of the callbacks below to call; each callback
    // appends one line.
    explicit RecordingPortDelegate(unsigned operations) : mOperations(operations) {}
    unsigned midiInputPortDelegateOperations() const override { return mOperations; }
    // Records the whole packet's length and its time in seconds; std::to_string prints six
    // decimals, e.g. "1.500000".
    void midiInputPortMidiPacket(UFMIDIClientInputPort *, const MIDIPacket *packet, double seconds) override {
        reports.push_back("packet " + std::to_string(packet->length) + " at " + std::to_string(seconds));
    }
    void midiInputPortMidiMessageData(UFMIDIClientInputPort *, const tagUFMIDIMessage *message,
                                      double seconds) override {
        reports.push_back(Describe(kUFMIDIMessageKindData, message) + " at " + std::to_string(seconds));
    }
    void midiInputPortMidiMessageRealTime(UFMIDIClientInputPort *, const tagUFMIDISystemMessage *message,
                                          double seconds) override {
        reports.push_back(Describe(kUFMIDIMessageKindSystem, message) + " at " + std::to_string(seconds));
    }
    void midiInputPortMidiMessageSysEx(UFMIDIClientInputPort *, const tagUFMIDISysExMessage *message,
                                       double seconds) override {
        reports.push_back(Describe(kUFMIDIMessageKindSysEx, message) + " at " + std::to_string(seconds));
    }
    // Every callback line, in call order.
    std::vector<std::string> reports;

private:
    unsigned mOperations;
};

// Two packets in one list: a note cut in the middle, with its own time stamps.
std::vector<uint8_t> TwoPacketList() {
    std::vector<uint8_t> storage(64);
    auto *list = reinterpret_cast<MIDIPacketList *>(storage.data());
    MIDIPacket *packet = MIDIPacketListInit(list);
    const uint8_t first[] = {0xF0, 0x01, 0xF7, 0x90, 0x3C};
    const uint8_t second[] = {0x40, 0xF8};
    packet = MIDIPacketListAdd(list, storage.size(), packet, 1500000000, sizeof(first), first);
    MIDIPacketListAdd(list, storage.size(), packet, 2000000000, sizeof(second), second);
    return storage;
}

// A packet-only delegate gets the raw lengths 5 and 2 without parsing; the note is stamped with
// the time of the packet that completes it (2.0, not 1.5); messages of kinds not asked for are not
// handed over; a delegate asking for nothing gets nothing.
TEST(MIDIClientInputPort, HandsTheDelegateWhatItImplements) {
    using Delegate = UFMIDIClientInputPortDelegate;
    struct Case {
        const char *name;
        unsigned operations;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"packets only: nothing is parsed", Delegate::kOperationMidiPacket,
         {"packet 5 at 1.500000", "packet 2 at 2.000000"}},
        {"messages, each with its packet's time", Delegate::kOperationMidiMessageData,
         {"data 90 3c 40 at 2.000000"}},
        {"every kind of message",
         Delegate::kOperationMidiMessageData | Delegate::kOperationMidiMessageRealTime |
             Delegate::kOperationMidiMessageSysEx,
         {"sysex 3 f0..f7 at 1.500000", "data 90 3c 40 at 2.000000", "system f8 00 00 at 2.000000"}},
        {"a delegate that implements nothing", 0, {}},
    };
    const std::vector<uint8_t> storage = TwoPacketList();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new port per case keeps the parser state of one case, such as the note split over the
        // two packets, from reaching the next.
        UFMIDIClientInputPort port;
        RecordingPortDelegate delegate(c.operations);
        port.setDelegate(&delegate);
        // The second argument is passed as null; everything the port hands over comes from the
        // list.
        port.midiPacket(reinterpret_cast<const MIDIPacketList *>(storage.data()), nullptr);
        EXPECT_EQ(delegate.reports, c.reports);
    }
}

// A null list given to the packet parser must throw an NSException whose name and reason are the
// texts checked below.
TEST(MIDIClientInputPort, ANullListRaises) {
    UFMIDIClientInputPort port;
    RecordingPortDelegate delegate(UFMIDIClientInputPortDelegate::kOperationMidiMessageData);
    port.setDelegate(&delegate);
    try {
        port.midiPacketParser(nullptr, nullptr);
        // Reached only when the call returns normally, which counts as a failure.
        ADD_FAILURE() << "no exception";
    } catch (const NSException &exception) {
        EXPECT_EQ(exception.name(), "REQUIRED FAILED");
        EXPECT_EQ(exception.reason(), "result:0");
    }
}

// The stamp 2500000000 is printed as "   2.500" (three decimals, width eight) after "timeStamp:",
// then a tab and each of the four bytes followed by a space, in the hex or decimal forms the
// expected text shows.
TEST(MIDIClientInputPort, LogsAPacket) {
    std::vector<uint8_t> storage(32);
    auto *list = reinterpret_cast<MIDIPacketList *>(storage.data());
    const uint8_t bytes[] = {0x90, 0x7E, 0x7F, 0x00};
    MIDIPacket *packet = MIDIPacketListAdd(list, storage.size(), MIDIPacketListInit(list), 2500000000, 4, bytes);
    EXPECT_EQ(UFMIDIClientInputPort::logMidiPacket(packet), "midiPacket: timeStamp:    2.500\t0x90 126 0x7f 0 ");
}

// The note helper builds one packet stamped 0 from status 0x90 or 0x80 plus the channel, the note
// value and the velocity, masking every field: channel 17 & 15 = 1 gives 0x91, 200 & 127 = 72, and
// 255 becomes 127.
TEST(MIDIHelpers, NotePacketsAndChannels) {
    struct Case {
        bool on;
        unsigned channel, value, velocity;
        Bytes bytes;
    };
    const Case cases[] = {
        {true, 0, 60, 100, {0x90, 60, 100}},
        {false, 15, 60, 0, {0x8F, 60, 0}},
        {true, 17, 200, 255, {0x91, 200 & 127, 127}},  // every field is masked
    };
    for (const Case &c : cases) {
        // sizeof(MIDIPacketList) leaves room for one packet of three bytes.
        std::vector<uint8_t> storage(sizeof(MIDIPacketList));
        auto *list = reinterpret_cast<MIDIPacketList *>(storage.data());
        UFMIDINotePacketList::packetListForNoteOn(list, c.on, c.channel, c.value, c.velocity);
        ASSERT_EQ(list->numPackets, 1u);
        EXPECT_EQ(list->packet[0].timeStamp, 0u);
        EXPECT_EQ(Bytes(list->packet[0].data, list->packet[0].data + list->packet[0].length), c.bytes);
    }
    // Listening channel 0 answers every message; otherwise listening channels count from 1 and the
    // message's status nibble from 0, so listening channel 3 answers nibble 2 but not nibble 3.
    EXPECT_TRUE(UFMIDIChannel::inputChannelShouldRespondToMessage(0, 9));
    EXPECT_TRUE(UFMIDIChannel::inputChannelShouldRespondToMessage(3, 2));
    EXPECT_FALSE(UFMIDIChannel::inputChannelShouldRespondToMessage(3, 3));
    // Seventeen input names: "**" for listening to every channel first, "16" last; the output
    // names begin at "01".
    EXPECT_EQ(UFMIDIChannel::inputChannelNames().size(), 17);
    EXPECT_EQ(UFMIDIChannel::inputChannelNames().front(), "**");
    EXPECT_EQ(UFMIDIChannel::inputChannelNames().back(), "16");
    EXPECT_EQ(UFMIDIChannel::outputChannelNames().front(), "01");
    // Controller names run from 0 to 127, padded to two digits below 10 so that 7 reads "07",
    // while 127 keeps three digits.
    const QStringList controls = UFMIDIChannelInController::controlMessageNames();
    ASSERT_EQ(controls.size(), 128);
    EXPECT_EQ(controls[0], "00");
    EXPECT_EQ(controls[7], "07");
    EXPECT_EQ(controls[127], "127");
}

// Formats each decoded note and controller with its channel, e.g. "note ch0 60 on 100" or "control
// ch1 7=127", in arrival order.
class RecordingChannelDelegate : public UFMIDIChannelInControllerDelegate {
public:
    void midiChannelInNoteEvent(UFMIDIChannelInController *, const tagUFMIDINote *note) override {
        events.push_back("note ch" + std::to_string(note->channelNumber) + " " + std::to_string(note->noteValue) +
                         (note->noteOn ? " on " : " off ") + std::to_string(note->noteVelocity));
    }
    void midiChannelInControlChange(UFMIDIChannelInController *, const tagUFMIDIControlChange *control) override {
        events.push_back("control ch" + std::to_string(control->channelNumber) + " " +
                         std::to_string(control->controlMessage) + "=" + std::to_string(control->controlValue));
    }
    std::vector<std::string> events;
};

// Each case decodes one packet on a fresh controller. Under running status, 60 0 is reported as a
// note off with velocity 0; a real 0x85 note off keeps channel 5 and release velocity 64;
// listening channel 3 passes status nibble 2 only, so 0x93 and 0xB1 are dropped; program change,
// pitch bend, poly pressure and clock give nothing; and once 0xF1 takes 60 as its data byte, 100
// has no status and is no note.
TEST(MIDIChannelInController, DecodesNotesAndControllersOfItsChannel) {
    struct Case {
        const char *name;
        int listenChannel;
        Bytes bytes;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"a press and its release under running status", 0, {0x90, 60, 100, 60, 0},
         {"note ch0 60 on 100", "note ch0 60 off 0"}},
        {"note off", 0, {0x85, 60, 64}, {"note ch5 60 off 64"}},
        {"control change", 0, {0xB1, 7, 127, 6, 0}, {"control ch1 7=127", "control ch1 6=0"}},
        {"listening to channel 3 takes status nibble 2 only", 3, {0x92, 60, 1, 0x93, 61, 1, 0xB1, 7, 1, 0xB2, 7, 2},
         {"note ch2 60 on 1", "control ch2 7=2"}},
        {"other messages are ignored", 0, {0xC0, 5, 0xE0, 0, 64, 0xA0, 60, 10, 0xF8}, {}},
        {"a quarter frame after a note is no note", 0, {0x90, 60, 100, 0xF1, 60, 100}, {"note ch0 60 on 100"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UFMIDIChannelInController controller;
        // awakeFromNib comes first: the assertion below expects the controller's input port to
        // exist after it.
        controller.awakeFromNib();
        RecordingChannelDelegate delegate;
        controller.setDelegate(&delegate);
        // The listening channel is set before any byte arrives, so every message of the packet is
        // filtered by it.
        controller.setListenChannel(c.listenChannel);
        ASSERT_NE(controller.midiInputPort(), nullptr);
        // One packet stamped 3000000000; the port parses it and the controller turns its messages
        // into delegate calls.
        std::vector<uint8_t> storage = MIDIEventCoding::packetListForBytes(c.bytes, 3000000000);
        controller.midiInputPort()->midiPacket(reinterpret_cast<const MIDIPacketList *>(storage.data()), nullptr);
        EXPECT_EQ(delegate.events, c.events);
    }
}

// Records each key-value change as "key=new value", in the order the notifications arrive.
class KeyObserver : public NSObject {
public:
    void observeValueForKeyPath(const QString &keyPath, QObject *, const QVariantMap &change, void *) override {
        seen.push_back(keyPath.toStdString() + "=" + change.value(NSKeyValueChangeNewKey).toString().toStdString());
    }
    std::vector<std::string> seen;
};

TEST(MIDIChannelInController, KeepsTheLastRecordsForTheInterface) {
    UFMIDIChannelInController controller;
    controller.awakeFromNib();
    RecordingChannelDelegate delegate;
    controller.setDelegate(&delegate);
    KeyObserver observer;
    controller.addObserver(&observer, QStringLiteral("midiNoteValue"), NSKeyValueObservingOptionNew);
    controller.addObserver(&observer, QStringLiteral("midiControlValue"), NSKeyValueObservingOptionNew);
    std::vector<uint8_t> storage = MIDIEventCoding::packetListForBytes({0x94, 62, 90, 62, 0, 0xB4, 2, 127}, 4000000000);
    controller.midiInputPort()->midiPacket(reinterpret_cast<const MIDIPacketList *>(storage.data()), nullptr);
    const tagUFMIDINote note = controller.lastNote();
    EXPECT_EQ(note.messageTime, 4.0);
    EXPECT_EQ(note.channelNumber, 4);
    EXPECT_EQ(note.noteValue, 62);
    EXPECT_EQ(note.noteVelocity, 0);
    EXPECT_FALSE(note.noteOn);
    EXPECT_EQ(controller.property("midiControlMessage").toInt(), 2);
    EXPECT_EQ(controller.property("midiControlValue").toInt(), 127);
    EXPECT_EQ(controller.property("midiControlChannel").toInt(), 4);
    // Announced for the interface, once per decoded message.
    EXPECT_EQ(observer.seen, (std::vector<std::string>{"midiNoteValue=62", "midiNoteValue=62", "midiControlValue=127"}));
    // Both observers are removed here: observer is declared after controller, so it is destroyed
    // first when the test ends.
    controller.removeObserver(&observer, QStringLiteral("midiNoteValue"));
    controller.removeObserver(&observer, QStringLiteral("midiControlValue"));
    // A listening channel above 16 is stored as 16.
    controller.setListenChannel(40);
    EXPECT_EQ(controller.listenChannel(), 16);
    EXPECT_EQ(controller.outletInputPortName(), "UFMIDIClientInputPort");
    EXPECT_EQ(controller.midiClientName(), "UFMIDIChannelInController");
}

}  // namespace
