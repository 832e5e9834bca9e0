// The MIDI byte stream other programs send us, straight into the message parser of the input
// port (the smaller, faster entry of midi_packets: no packet lists, no channel controller, no
// sequencer conversions). Every message has the status range and data bytes of its kind,
// system exclusive starts with 0xF0, keeps at most 1024 bytes and ends with 0xF7 when it was
// kept whole; and real-time bytes, which may come anywhere, change nothing else: the same
// bytes without them give the same other messages.
#include "FuzzSupport.h"

#include <LumoraApp/MIDI/UFMIDIMessageParser.h>

#include <string>
#include <vector>

namespace {

bool RealTime(uint8_t byte) { return byte >= 0xF8; }

// Every message the parser reports for the bytes, as text (kind, status, data), real-time
// messages left out when asked.
std::vector<std::string> Messages(const std::vector<uint8_t> &bytes, bool withRealTime) {
    std::vector<std::string> messages;
    UFMIDIMessageParser parser([&](int kind, const void *record) {
        std::string text(1, char('0' + kind));
        if (kind == kUFMIDIMessageKindData) {
            const auto *m = static_cast<const tagUFMIDIMessage *>(record);
            LUMORA_CHECK(m->messageStatus >= 0x80 && m->messageStatus < 0xF0);
            LUMORA_CHECK(m->messageByte0 < 0x80 && m->messageByte1 < 0x80);
            text += {char(m->messageStatus), char(m->messageByte0), char(m->messageByte1)};
        } else if (kind == kUFMIDIMessageKindSystem) {
            const auto *m = static_cast<const tagUFMIDISystemMessage *>(record);
            const uint8_t s = m->messageStatus;
            LUMORA_CHECK(s == 0xF1 || s == 0xF2 || s == 0xF3 || s == 0xF6 || (RealTime(s) && s != 0xFD));
            LUMORA_CHECK(m->messageByte0 < 0x80 && m->messageByte1 < 0x80);
            if (RealTime(s) && !withRealTime) return;
            text += {char(s), char(m->messageByte0), char(m->messageByte1)};
        } else {
            LUMORA_CHECK(kind == kUFMIDIMessageKindSysEx);
            const auto *m = static_cast<const tagUFMIDISysExMessage *>(record);
            LUMORA_CHECK(m->messageLength >= 2 && m->messageLength <= kUFMIDISysExCapacity);
            LUMORA_CHECK(m->messageData[0] == 0xF0);
            LUMORA_CHECK(m->messageLength == kUFMIDISysExCapacity || m->messageData[m->messageLength - 1] == 0xF7);
            text.append(reinterpret_cast<const char *>(m->messageData), m->messageLength);
        }
        messages.push_back(std::move(text));
    });
    for (uint8_t byte : bytes) parser.parseNextRawDataByteAnswerMessageSent(byte);
    return messages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> withoutRealTime;
    for (uint8_t byte : bytes)
        if (!RealTime(byte)) withoutRealTime.push_back(byte);
    LUMORA_CHECK(Messages(bytes, false) == Messages(withoutRealTime, false));
    return 0;
}
