/*
 * Turns a raw MIDI byte stream into complete messages, one byte at a time, and calls the
 * completion block for each. A state field carries over between bytes and packets. Channel
 * messages collect in one record and keep their status for running status, and system-common
 * messages collect in another. System exclusive bytes accumulate in a bounded buffer until 0xF7.
 * Real-time bytes are reported as they come without disturbing a message being read.
 */
#include "UFMIDIMessageParser.h"

#include <cstring>

std::unique_ptr<UFMIDIMessageParser> UFMIDIMessageParser::parserWithMessageCompletionBlock(
    UFMIDIMessageCompletionBlock block) {
    return std::make_unique<UFMIDIMessageParser>(std::move(block));
}

UFMIDIMessageParser::UFMIDIMessageParser(UFMIDIMessageCompletionBlock block) : mCompletionBlock(std::move(block)) {}

// Return values are dropped; because the state persists, a message split across two packets
// completes on the second.
void UFMIDIMessageParser::parseNextPacket(const MIDIPacket *packet) {
    if (packet == nullptr) {
        return;
    }
    const uint16_t length = packet->length;
    const uint8_t *data = packet->data;
    for (uint16_t i = 0; i < length; ++i) {
        parseNextRawDataByteAnswerMessageSent(data[i]);
    }
}

// Bytes below 0x80 are data, 0x80 to 0xEF are channel status, and 0xF0 and above are system bytes.
bool UFMIDIMessageParser::parseNextRawDataByteAnswerMessageSent(uint8_t byte) {
    if (byte < 0x80) {
        return parseDataByteAnswerMessageSent(byte);
    }
    if (byte < 0xF0) {
        return parseStatusByteAnswerMessageSent(byte);
    }
    return parseSystemByteAnswerMessageSent(byte);
}

bool UFMIDIMessageParser::parseDataByteAnswerMessageSent(uint8_t byte) {
    // DataOne keeps its state and DataSecondOfTwo returns to FirstOfTwo, so later data bytes reuse
    // the last status: C0 05 07 reports two program changes and 90 3C 40 3E 40 reports two note
    // ons. System states end in Idle, where stray data bytes fall to the default case and are
    // dropped.
    switch (mState) {
        case kStateDataOne:
            mMessage.messageByte0 = byte;
            complete(kUFMIDIMessageKindData, &mMessage);
            return true;
        case kStateDataFirstOfTwo:
            mMessage.messageByte0 = byte;
            mState = kStateDataSecondOfTwo;
            return false;
        case kStateDataSecondOfTwo:
            mMessage.messageByte1 = byte;
            mState = kStateDataFirstOfTwo;
            complete(kUFMIDIMessageKindData, &mMessage);
            return true;
        case kStateSysEx:
            sysexPut7BITS(byte);
            return false;
        case kStateSystemDataOne:
            mSystem.messageByte0 = byte;
            mState = kStateIdle;
            complete(kUFMIDIMessageKindSystem, &mSystem);
            return true;
        case kStateSystemFirstOfTwo:
            mSystem.messageByte0 = byte;
            mState = kStateSystemSecondOfTwo;
            return false;
        case kStateSystemSecondOfTwo:
            mSystem.messageByte1 = byte;
            mState = kStateIdle;
            complete(kUFMIDIMessageKindSystem, &mSystem);
            return true;
        default:
            mState = kStateIdle;
            return false;
    }
}

bool UFMIDIMessageParser::parseStatusByteAnswerMessageSent(uint8_t byte) {
    // Both data bytes are zeroed, so a one-byte message reports 0 as its second byte. A status
    // byte in the middle of system exclusive abandons it unreported, and the later 0xF7 is then
    // ignored.
    mMessage = tagUFMIDIMessage{byte, 0, 0};
    // Program change and channel pressure carry one data byte, the others two.
    mState = (byte >= 0xC0 && byte <= 0xDF) ? kStateDataOne : kStateDataFirstOfTwo;
    return false;
}

bool UFMIDIMessageParser::parseSystemByteAnswerMessageSent(uint8_t byte) {
    // 0xF1 and 0xF3 take one data byte, 0xF2 takes two and 0xF6 none; 0xF4 and 0xF5 end any
    // message being read, while 0xFD changes nothing and is not reported.
    switch (byte) {
        case 0xF0:
            mState = kStateSysEx;
            sysexClearData();
            sysexPutEXC();
            return false;
        case 0xF1:
        case 0xF3:
            mSystem = tagUFMIDISystemMessage{byte, 0, 0};
            mState = kStateSystemDataOne;
            return false;
        case 0xF2:
            mSystem = tagUFMIDISystemMessage{byte, 0, 0};
            mState = kStateSystemFirstOfTwo;
            return false;
        case 0xF6:
            mSystem = tagUFMIDISystemMessage{byte, 0, 0};
            mState = kStateIdle;
            complete(kUFMIDIMessageKindSystem, &mSystem);
            return true;
        case 0xF7:
            if (mState != kStateSysEx) {
                return false;
            }
            mState = kStateIdle;
            sysexPutEOX();
            complete(kUFMIDIMessageKindSysEx, &mSysex);
            return true;
        case 0xF4:
        case 0xF5:
            mState = kStateIdle;
            return false;
        case 0xFD:
            return false;
        default: {
            // Real time (0xF8-0xFC, 0xFE, 0xFF): reported in its own record, so a system-common
            // message being read keeps its bytes, and the state stays as it was.
            tagUFMIDISystemMessage realTime{byte, 0, 0};
            complete(kUFMIDIMessageKindSystem, &realTime);
            return true;
        }
    }
}

void UFMIDIMessageParser::sysexClearData() {
    // Zeroes the length as well as the data, so the next system exclusive starts at the beginning
    // of the buffer.
    std::memset(&mSysex, 0, sizeof(mSysex));
}

// Once the buffer is full, further bytes, the closing 0xF7 included, are dropped and the length
// stays at capacity.
void UFMIDIMessageParser::sysexPutBYTE(uint8_t byte) {
    if (mSysex.messageLength < kUFMIDISysExCapacity) {
        mSysex.messageData[mSysex.messageLength++] = byte;
    }
}

void UFMIDIMessageParser::sysexPut7BITS(uint8_t byte) {
    sysexPutBYTE(byte);
}

void UFMIDIMessageParser::sysexPutEXC() {
    sysexPutBYTE(0xF0);
}

void UFMIDIMessageParser::sysexPutEOX() {
    sysexPutBYTE(0xF7);
}
