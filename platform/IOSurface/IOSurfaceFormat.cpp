/*
 * Builds and checks the bytes that processes share about surfaces. MakeGeometry derives a
 * surface's row pitch and pixel size and bounds them. IsSoundHeader runs that derivation again on
 * a header copied out of shared memory and requires the stored values, and the memory size, to
 * match it exactly. ParseRegistry and SerializeRegistry turn the fixed-size registry file into a
 * Registry and back, using native-endian 32-bit fields at fixed offsets. Parsing rejects the whole
 * file on any malformed entry instead of skipping that entry.
 */
#include <IOSurface/IOSurfaceFormat.h>

#include <cstring>

namespace iosurface {

// The zero and upper-bound checks come first, so the later products cannot overflow. For example,
// width 101 with 4 bytes per element gives a minimum of 404 bytes, a default row of 416 bytes, and
// allocSize 416 × height.
bool MakeGeometry(uint64_t width, uint64_t height, uint64_t bytesPerElement, uint64_t bytesPerRow, Geometry &out) {
    if (width == 0 || height == 0 || bytesPerElement == 0) return false;
    if (width > kMaxSide || height > kMaxSide || bytesPerElement > kMaxBytesPerElement) return false;
    const uint64_t minimum = width * bytesPerElement;  // at most 2^22, no overflow
    // Rounds the minimum up to a multiple of 16 by adding 15 and clearing the low four bits: (404
    // + 15) & ~15 = 416, while 400 stays 400.
    if (bytesPerRow == 0) bytesPerRow = (minimum + 15) & ~uint64_t(15);
    // A caller-given row shorter than its pixels is refused, and capping it at 1 GiB keeps the
    // uint32_t cast below exact.
    if (bytesPerRow < minimum || bytesPerRow > kMaxAllocSize) return false;
    const uint64_t allocSize = bytesPerRow * height;  // at most 2^30 x 2^16, no overflow
    if (allocSize > kMaxAllocSize) return false;
    // Every field fits in 32 bits here, since each has passed a bound of at most 2^30.
    out = Geometry{uint32_t(width), uint32_t(height), uint32_t(bytesPerElement), uint32_t(bytesPerRow), allocSize};
    return true;
}

// A header's bytesPerRow of 0 fails at the second comparison below, because MakeGeometry would
// replace it with the default.
bool IsSoundHeader(const SharedHeader &header, uint64_t fileSize, uint32_t expectedID) {
    if (header.magic != kHeaderMagic || header.version != kHeaderVersion || header.headerSize != kHeaderSize)
        return false;
    if ((header.flags & ~kFlagGlobal) != 0 || header.state != kStateAlive) return false;
    if (header.id == 0 || (expectedID != 0 && header.id != expectedID)) return false;
    Geometry geometry;
    // The geometry is recomputed from the copied fields instead of trusting allocSize, so a header
    // that claims more pixels than its rows hold is rejected.
    if (!MakeGeometry(header.width, header.height, header.bytesPerElement, header.bytesPerRow, geometry)) return false;
    if (geometry.bytesPerRow != header.bytesPerRow || geometry.allocSize != header.allocSize) return false;
    // allocSize is known to be at most 2^30 here, so the sum cannot overflow; the memory must hold
    // the header page and the pixels, with nothing more.
    return fileSize == kHeaderSize + header.allocSize;
}

namespace {

// Native byte order; memcpy allows any alignment. The caller keeps offset + 4 within bytes.
uint32_t ReadU32(std::string_view bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void WriteU32(std::string &bytes, size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, sizeof value); }

}  // namespace

// The exact size check makes every offset read below lie inside bytes. The header is magic,
// version, capacity and nextID at 0, 4, 8 and 12. Each entry then holds its id, 4 bytes that must
// be zero, device at 8, inode at 16, and holder pairs (pid, fd) from 24.
std::optional<Registry> ParseRegistry(std::string_view bytes) {
    if (bytes.size() != kRegistryFileSize) return std::nullopt;
    if (ReadU32(bytes, 0) != kRegistryMagic || ReadU32(bytes, 4) != kRegistryVersion) return std::nullopt;
    if (ReadU32(bytes, 8) != kRegistryCapacity) return std::nullopt;
    Registry registry;
    registry.nextID = ReadU32(bytes, 12);
    if (registry.nextID == 0) return std::nullopt;
    for (uint32_t i = 0; i < kRegistryCapacity; ++i) {
        // Each entry takes 24 + 8 × 8 = 88 bytes, so entry 2 starts at 16 + 176 = 192.
        const size_t at = kRegistryHeaderSize + kRegistryEntrySize * size_t(i);
        RegistryEntry &entry = registry.entries[i];
        entry.id = ReadU32(bytes, at);
        if (ReadU32(bytes, at + 4) != 0) return std::nullopt;
        std::memcpy(&entry.device, bytes.data() + at + 8, 8);
        std::memcpy(&entry.inode, bytes.data() + at + 16, 8);
        for (uint32_t h = 0; h < kRegistryHolders; ++h) {
            RegistryHolder &holder = entry.holders[h];
            holder.pid = int32_t(ReadU32(bytes, at + 24 + 8 * size_t(h)));
            holder.fd = int32_t(ReadU32(bytes, at + 28 + 8 * size_t(h)));
            // A holder is either all zero (free) or a positive pid with a non-negative descriptor.
            if (holder.pid < 0 || holder.fd < 0 || (holder.pid == 0 && holder.fd != 0)) return std::nullopt;
            if (entry.id == 0 && holder.pid != 0) return std::nullopt;
        }
        // A free entry must be zero throughout, holders included, so a half-cleared entry makes
        // the whole file unsound.
        if (entry.id == 0 && (entry.device != 0 || entry.inode != 0)) return std::nullopt;
    }
    return registry;
}

// Starts from a zero-filled file, so free entries, skipped holders and the padding word are left
// as the zeros that ParseRegistry requires; entries past the capacity are ignored, and a shorter
// vector leaves the remaining entries free.
std::string SerializeRegistry(const Registry &registry) {
    std::string bytes(kRegistryFileSize, '\0');
    WriteU32(bytes, 0, kRegistryMagic);
    WriteU32(bytes, 4, kRegistryVersion);
    WriteU32(bytes, 8, kRegistryCapacity);
    WriteU32(bytes, 12, registry.nextID);
    for (uint32_t i = 0; i < kRegistryCapacity && i < registry.entries.size(); ++i) {
        const size_t at = kRegistryHeaderSize + kRegistryEntrySize * size_t(i);
        const RegistryEntry &entry = registry.entries[i];
        if (entry.id == 0) continue;
        WriteU32(bytes, at, entry.id);
        std::memcpy(bytes.data() + at + 8, &entry.device, 8);
        std::memcpy(bytes.data() + at + 16, &entry.inode, 8);
        for (uint32_t h = 0; h < kRegistryHolders; ++h) {
            // A holder with no positive pid, or with a negative descriptor, is left as zero, that
            // is, free.
            if (entry.holders[h].pid <= 0 || entry.holders[h].fd < 0) continue;
            WriteU32(bytes, at + 24 + 8 * size_t(h), uint32_t(entry.holders[h].pid));
            WriteU32(bytes, at + 28 + 8 * size_t(h), uint32_t(entry.holders[h].fd));
        }
    }
    return bytes;
}

}  // namespace iosurface
