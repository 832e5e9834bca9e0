// The bytes that processes share about surfaces: the header at the start of every surface's
// memory and the per-user registry file of global ids. Both come from other processes, so
// every reader here checks what it reads and answers false for anything unsound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iosurface {

// The pixels start one page into the memory, so that rows are page aligned.
inline constexpr uint32_t kHeaderSize = 4096;
inline constexpr uint32_t kHeaderMagic = 0x4C535246;  // 'LSRF'
inline constexpr uint32_t kHeaderVersion = 1;
inline constexpr uint32_t kFlagGlobal = 1;
inline constexpr uint32_t kStateAlive = 1;
inline constexpr uint32_t kStateDestroyed = 2;
// Upper bounds of what a surface may ask for: no side past 65536, at most 64 bytes an element
// and 1 GiB of pixels.
inline constexpr uint64_t kMaxSide = 65536;
inline constexpr uint64_t kMaxBytesPerElement = 64;
inline constexpr uint64_t kMaxAllocSize = uint64_t(1) << 30;

// Write counts are kept per writing process: one slot each, at most this many processes at once
// (the rule is at the top of IOSurface.cpp).
inline constexpr uint32_t kWriterSlots = 64;

// At the start of the shared memory. magic is written last by the creator (release) and read
// first (acquire); state, seed, useCount, writeLocks and writers change while the surface lives
// and are only accessed atomically. Fields are only ever added at the end (zero in memory made
// before them), so that every reader finds each one where it always was.
struct SharedHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t headerSize;
    uint32_t id;
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerElement;
    uint32_t bytesPerRow;
    uint32_t pixelFormat;
    uint32_t flags;
    uint64_t allocSize;
    uint32_t state;
    uint32_t seed;
    int32_t useCount;
    // When a process other than the creator last looked the surface up or locked it, in
    // milliseconds of CLOCK_MONOTONIC modulo 2^32 (0: never).
    uint32_t readElsewhereAt;
    // The Y'CbCr matrix of the pixels (IOSurfaceSetYCbCrMatrix; 0: not said), accessed
    // atomically.
    uint32_t ycbcrMatrix;
    // The sum of the writers' counts below: raised after a slot's count, lowered after it, so
    // that 0 tells a reader that no slot holds a count.
    uint32_t writeLocks;
    // The write locks (a lock that is not read-only, of a mapping that can write) each writing
    // process holds, in the slot it owns: counted up before the lock returns, down after the
    // unlock has advanced the seed.
    uint32_t writers[kWriterSlots];
};
static_assert(offsetof(SharedHeader, writeLocks) == 68 && offsetof(SharedHeader, writers) == 72);
static_assert(sizeof(SharedHeader) == 72 + 4 * kWriterSlots && sizeof(SharedHeader) <= kHeaderSize);

struct Geometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerElement = 0;
    uint32_t bytesPerRow = 0;
    uint64_t allocSize = 0;
};

// The geometry of a new surface; bytesPerRow 0 asks for the default (width x bytes per
// element rounded up to 16). False when a value is zero, past the bounds, or a row is
// shorter than its pixels.
bool MakeGeometry(uint64_t width, uint64_t height, uint64_t bytesPerElement, uint64_t bytesPerRow, Geometry &out);

// A header read from shared memory (a copy, so that the other process cannot change it while
// it is checked). Sound when the magic, version, header size and flags are known, the
// geometry is what MakeGeometry accepts with exactly rows x height bytes, the memory is
// exactly header + pixels (fileSize), the state is alive, and the id is expectedID (any id
// when expectedID is 0, never 0 itself).
bool IsSoundHeader(const SharedHeader &header, uint64_t fileSize, uint32_t expectedID);

// The registry: a fixed-size file of a header and one entry per live global surface: its id,
// the device and inode of its memory, and the processes that hold it open (a process id and
// the number of its descriptor of the memory), through which another process opens the same
// memory by id ("/proc/<pid>/fd/<fd>"). The memory itself has no name anyone could resize it
// by: it is a memfd sealed against shrinking and growing.
inline constexpr uint32_t kRegistryMagic = 0x4C535247;  // 'LSRG'
inline constexpr uint32_t kRegistryVersion = 2;
inline constexpr uint32_t kRegistryCapacity = 256;
inline constexpr uint32_t kRegistryHolders = 8;
inline constexpr size_t kRegistryHeaderSize = 16;
inline constexpr size_t kRegistryEntrySize = 24 + 8 * size_t(kRegistryHolders);
inline constexpr size_t kRegistryFileSize = kRegistryHeaderSize + kRegistryEntrySize * size_t(kRegistryCapacity);

struct RegistryHolder {
    int32_t pid = 0;  // 0: no holder
    int32_t fd = 0;
    bool operator==(const RegistryHolder &) const = default;
};

struct RegistryEntry {
    uint32_t id = 0;  // 0: a free entry (all of it zero)
    uint64_t device = 0;
    uint64_t inode = 0;
    RegistryHolder holders[kRegistryHolders];
    bool operator==(const RegistryEntry &) const = default;
};

struct Registry {
    uint32_t nextID = 1;
    std::vector<RegistryEntry> entries = std::vector<RegistryEntry>(kRegistryCapacity);
};

// The registry in these bytes, or nothing when they are not a sound registry file (a free
// entry or holder that is not all zero, a holder with a negative descriptor, a next id of 0).
std::optional<Registry> ParseRegistry(std::string_view bytes);
std::string SerializeRegistry(const Registry &registry);

}  // namespace iosurface
