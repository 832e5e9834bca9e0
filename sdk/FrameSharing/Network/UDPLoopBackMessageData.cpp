/*
 * Builds and reads the fixed 78-byte datagram, writing each number byte by byte in little-endian
 * order so the layout does not depend on the host's byte order; the zeroed area and the length
 * limits keep the text NUL-terminated.
 */
#include <FrameSharing/Network/UDPLoopBackMessageData.h>

#include <cstdio>
#include <cstring>

namespace {
void PutLittle(uint8_t *place, uint64_t value, int bytes) {
    // For example, value 0x0102 with bytes 2 gives place[0] = 0x02 and place[1] = 0x01.
    for (int i = 0; i < bytes; ++i) place[i] = uint8_t(value >> (8 * i));
}
uint64_t GetLittle(const uint8_t *place, int bytes) {
    uint64_t value = 0;
    // Reads from the highest byte down, shifting each earlier result left by 8 bits.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | place[i];
    return value;
}
}  // namespace

UDPLoopBackMessageData::UDPLoopBackMessageData() { std::memset(mArea, 0, sizeof mArea); }

UDPLoopBackMessageData::UDPLoopBackMessageData(uint16_t type, uint64_t valueA, uint64_t valueB, const char *text)
    : UDPLoopBackMessageData() {
    std::memcpy(mArea, "PIyb", 4);
    PutLittle(mArea + 4, type, 2);
    PutLittle(mArea + 6, valueA, 8);
    PutLittle(mArea + 14, valueB, 8);
    // At most 55 characters are copied without a NUL; bytes 22 through 77 start zeroed, so a
    // terminator remains.
    if (text != nullptr) std::memcpy(mArea + kFieldsSize, text, strnlen(text, kMaxTextLength));
}

bool UDPLoopBackMessageData::HasMagic() const { return std::memcmp(mArea, "PIyb", 4) == 0; }
uint16_t UDPLoopBackMessageData::GetMessageType() const { return uint16_t(GetLittle(mArea + 4, 2)); }
uint64_t UDPLoopBackMessageData::GetValueA() const { return GetLittle(mArea + 6, 8); }
uint64_t UDPLoopBackMessageData::GetValueB() const { return GetLittle(mArea + 14, 8); }

size_t UDPLoopBackMessageData::sendMessageDataSize() const {
    // Text "abc" gives 22 + 3 + 1 = 26 bytes, counting the NUL; the scan stops at 55 characters.
    return kFieldsSize + strnlen(GetText(), kAreaSize - kFieldsSize - 1) + 1;
}

std::string UDPLoopBackMessageData::description() const {
    char text[160];
    // The first four bytes are read as a little-endian number; snprintf cuts the result at 159
    // characters.
    std::snprintf(text, sizeof text, "messageID:%04x messageType:%d %llx %llx %s", unsigned(GetLittle(mArea, 4)),
                  int(GetMessageType()), static_cast<unsigned long long>(GetValueA()),
                  static_cast<unsigned long long>(GetValueB()), GetText());
    return text;
}

void UDPLoopBackMessageData::SetReceived(const void *bytes, size_t length) {
    std::memset(mArea, 0, sizeof mArea);
    // At most 77 bytes are copied, so byte 77 stays zero and GetText is terminated; a null buffer
    // leaves the area all zero, and HasMagic then fails.
    if (bytes != nullptr) std::memcpy(mArea, bytes, length < kReceiveSize ? length : kReceiveSize);
}
