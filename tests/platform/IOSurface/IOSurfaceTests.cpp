#include <IOSurface/IOSurface.h>
#include <IOSurface/IOSurfaceFormat.h>

#include <CoreFoundation/CFNumber.h>

#include <gtest/gtest.h>

#include "helper/HelperProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr OSType kBGRA = 0x42475241;

CFNumberRef Number(long long value) { return CFNumberCreate(nullptr, kCFNumberLongLongType, &value); }

// Properties: -1 leaves a key out.
IOSurfaceRef MakeSurface(long long width, long long height, long long bytesPerElement, long long bytesPerRow = -1,
                         bool global = true, OSType format = kBGRA) {
    CFMutableDictionaryRef properties =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const std::pair<CFStringRef, long long> numbers[] = {{kIOSurfaceWidth, width},
                                                         {kIOSurfaceHeight, height},
                                                         {kIOSurfaceBytesPerElement, bytesPerElement},
                                                         {kIOSurfaceBytesPerRow, bytesPerRow},
                                                         {kIOSurfacePixelFormat, format}};
    for (const auto &[key, value] : numbers) {
        if (value == -1) continue;
        CFNumberRef number = Number(value);
        CFDictionarySetValue(properties, key, number);
        CFRelease(number);
    }
    CFDictionarySetValue(properties, kIOSurfaceIsGlobal, global ? kCFBooleanTrue : kCFBooleanFalse);
    IOSurfaceRef surface = IOSurfaceCreate(properties);
    CFRelease(properties);
    return surface;
}

std::string RegistryPath() { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/IOSurface.registry"; }

std::optional<iosurface::Registry> ReadRegistry() {
    std::ifstream file(RegistryPath(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return iosurface::ParseRegistry(bytes.str());
}

// The global surfaces listed in this test program's registry.
int ObjectsInSharedMemory() {
    const std::optional<iosurface::Registry> registry = ReadRegistry();
    if (!registry) return 0;
    int count = 0;
    for (const iosurface::RegistryEntry &entry : registry->entries) count += entry.id != 0;
    return count;
}

void WriteRegistry(const iosurface::Registry &registry) {
    std::ofstream(RegistryPath(), std::ios::binary | std::ios::trunc) << iosurface::SerializeRegistry(registry);
}

TEST(IOSurface, ProcessesShareTheBytesSeedAndUseCount) {
    IOSurfaceRef surface = MakeSurface(640, 480, 4);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(IOSurfaceGetBytesPerRow(surface), 2560u);
    uint8_t *bytes = static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface));
    uint32_t seed = 0;
    ASSERT_EQ(IOSurfaceLock(surface, 0, nullptr), kIOReturnSuccess);
    std::memset(bytes, 0x11, IOSurfaceGetAllocSize(surface));
    bytes[IOSurfaceGetAllocSize(surface) - 1] = 0x22;
    ASSERT_EQ(IOSurfaceUnlock(surface, 0, &seed), kIOReturnSuccess);
    // The creator's own looks and locks are not another reader's.
    IOSurfaceRef own = IOSurfaceLookup(IOSurfaceGetID(surface));
    ASSERT_NE(own, nullptr);
    CFRelease(own);
    EXPECT_FALSE(IOSurfaceReadElsewhereWithin(surface, 3600));
    EXPECT_EQ(IOSurfaceGetYCbCrMatrix(surface), 0u);

    std::string seen, after;
    {
        Helper helper({"inspect", std::to_string(IOSurfaceGetID(surface))});
        seen = helper.line();
        after = helper.line();
    }
    char expected[128];
    std::snprintf(expected, sizeof expected, "640 480 2560 42475241 %u 0 17 34", unsigned(seed));
    EXPECT_EQ(seen, expected);
    // The helper's write, its seed and its use are seen here after it has gone.
    std::snprintf(expected, sizeof expected, "%u 1", unsigned(IOSurfaceGetSeed(surface)));
    EXPECT_EQ(after, expected);
    EXPECT_NE(IOSurfaceGetSeed(surface), seed);
    EXPECT_EQ(IOSurfaceGetUseCount(surface), 1);
    EXPECT_TRUE(IOSurfaceIsInUse(surface));
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[IOSurfaceGetAllocSize(surface) - 1], 0x5A);
    EXPECT_EQ(IOSurfaceGetYCbCrMatrix(surface), 6u) << "the Y'CbCr matrix the helper's write said";
    // The helper's look is told to the creator, and ages.
    EXPECT_TRUE(IOSurfaceReadElsewhereWithin(surface, 3600));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(IOSurfaceReadElsewhereWithin(surface, 0.01));
    EXPECT_FALSE(IOSurfaceReadElsewhereWithin(nullptr, 3600));
    CFRelease(surface);
    EXPECT_EQ(ObjectsInSharedMemory(), 0);
}

TEST(IOSurface, DescriptorsCarrySurfacesThatIdsDoNot) {
    IOSurfaceRef surface = MakeSurface(16, 8, 4, -1, /*global*/ false);
    ASSERT_NE(surface, nullptr);
    std::memset(IOSurfaceGetBaseAddress(surface), 0x33, IOSurfaceGetAllocSize(surface));
    {
        // A surface that is not global is not found by id in another process...
        Helper helper({"inspect", std::to_string(IOSurfaceGetID(surface))});
        EXPECT_EQ(helper.line(), "none");
    }
    EXPECT_FALSE(IOSurfaceReadElsewhereWithin(surface, 3600));  // not found: not read
    const int fd = IOSurfaceCreateFileDescriptor(surface);
    ASSERT_GE(fd, 0);
    {
        // ...but travels as a descriptor.
        Helper helper({"inspect-fd", "3"}, fd);
        EXPECT_EQ(helper.line(), "16 8 64 42475241 1 0 51 51");
        EXPECT_EQ(helper.line(), "2 1");
    }
    EXPECT_TRUE(IOSurfaceReadElsewhereWithin(surface, 3600));
    EXPECT_EQ(static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface))[0], 0x5A);
    // In this process the descriptor answers the same surface.
    IOSurfaceRef again = IOSurfaceLookupFromFileDescriptor(fd);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(CFEqual(again, surface));
    EXPECT_EQ(IOSurfaceGetBaseAddress(again), IOSurfaceGetBaseAddress(surface));
    CFRelease(again);
    ::close(fd);
    CFRelease(surface);
}

// The descriptor keeps the memory; the id is found only while a process holding the surface
// is listed for it.
TEST(IOSurface, AnExportedDescriptorKeepsAGlobalSurfaceAlive) {
    IOSurfaceRef surface = MakeSurface(8, 8, 4);
    ASSERT_NE(surface, nullptr);
    const IOSurfaceID id = IOSurfaceGetID(surface);
    std::memset(IOSurfaceGetBaseAddress(surface), 0x44, IOSurfaceGetAllocSize(surface));
    const int fd = IOSurfaceCreateFileDescriptor(surface);
    ASSERT_GE(fd, 0);
    CFRelease(surface);
    EXPECT_EQ(ObjectsInSharedMemory(), 0);
    EXPECT_EQ(IOSurfaceLookup(id), nullptr);
    IOSurfaceRef found = IOSurfaceLookupFromFileDescriptor(fd);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(IOSurfaceGetID(found), id);
    EXPECT_EQ(static_cast<uint8_t *>(IOSurfaceGetBaseAddress(found))[63], 0x44);
    ::close(fd);
    CFRelease(found);
}

TEST(IOSurface, ASurfaceLivesWhileAnyProcessHoldsIt) {
    Helper helper({"create-hold"});
    const IOSurfaceID id = IOSurfaceID(std::strtoul(helper.line().c_str(), nullptr, 10));
    ASSERT_NE(id, 0u);
    IOSurfaceRef surface = IOSurfaceLookup(id);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface))[0], 0x77);
    EXPECT_EQ(helper.finish(), 0);  // the creator lets go first
    EXPECT_EQ(ObjectsInSharedMemory(), 1);
    IOSurfaceRef again = IOSurfaceLookup(id);
    EXPECT_TRUE(again != nullptr && CFEqual(again, surface));
    if (again != nullptr) CFRelease(again);
    CFRelease(surface);
    EXPECT_EQ(ObjectsInSharedMemory(), 0);
    EXPECT_EQ(IOSurfaceLookup(id), nullptr);
}

TEST(IOSurface, AHolderKilledLeavesAnEntryThatIsReclaimed) {
    // Reclaimed by a lookup of its id, and by the scan of a creation.
    for (const bool byLookup : {true, false}) {
        SCOPED_TRACE(byLookup ? "lookup" : "creation");
        Helper helper({"create-hold"});
        const IOSurfaceID id = IOSurfaceID(std::strtoul(helper.line().c_str(), nullptr, 10));
        ASSERT_NE(id, 0u);
        const int status = helper.finish(/*kill*/ true);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(ObjectsInSharedMemory(), 1);
        if (byLookup) {
            EXPECT_EQ(IOSurfaceLookup(id), nullptr);
            EXPECT_EQ(ObjectsInSharedMemory(), 0);
        } else {
            IOSurfaceRef other = MakeSurface(4, 4, 4);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(ObjectsInSharedMemory(), 1);  // the new one only
            CFRelease(other);
            EXPECT_EQ(ObjectsInSharedMemory(), 0);
        }
        const std::optional<iosurface::Registry> registry = ReadRegistry();
        ASSERT_TRUE(registry.has_value());
        for (const iosurface::RegistryEntry &entry : registry->entries) EXPECT_NE(entry.id, id);
    }
}

TEST(IOSurface, AChildForkedWithoutExecNeverEndsItsParentsSurface) {
    IOSurfaceRef surface = MakeSurface(8, 8, 4);
    ASSERT_NE(surface, nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child shares the parent's lock on the memory: its release must not look last.
        CFRelease(surface);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ObjectsInSharedMemory(), 1);
    {
        Helper helper({"inspect", std::to_string(IOSurfaceGetID(surface))});
        EXPECT_NE(helper.line(), "none");
    }
    CFRelease(surface);
    EXPECT_EQ(ObjectsInSharedMemory(), 0);
}

TEST(IOSurface, UnknownAndDestroyedIdsAnswerNull) {
    EXPECT_EQ(IOSurfaceLookup(0), nullptr);
    EXPECT_EQ(IOSurfaceLookup(0xFFFFFFF0u), nullptr);
    IOSurfaceRef surface = MakeSurface(4, 4, 4);
    ASSERT_NE(surface, nullptr);
    const IOSurfaceID id = IOSurfaceGetID(surface);
    CFRelease(surface);
    EXPECT_EQ(IOSurfaceLookup(id), nullptr);
    EXPECT_EQ(IOSurfaceLookupFromFileDescriptor(-1), nullptr);
    EXPECT_EQ(IOSurfaceGetBaseAddress(nullptr), nullptr);
    EXPECT_EQ(IOSurfaceLock(nullptr, 0, nullptr), kIOReturnBadArgument);
}

TEST(IOSurface, RowBytesAndSizes) {
    struct Case {
        long long width, height, bytesPerElement, bytesPerRow;
        size_t expectedRowBytes;  // 0: refused
    };
    const Case cases[] = {
        {10, 3, 4, -1, 48},           // 40 rounded up to 16
        {640, 480, 4, -1, 2560},
        {10, 3, 4, 64, 64},           // padding asked for
        {10, 3, 4, 41, 41},
        {10, 3, 4, 39, 0},            // shorter than the pixels
        {10, 3, 4, 0, 0},
        {0, 3, 4, -1, 0},
        {10, 0, 4, -1, 0},
        {10, 3, 0, -1, 0},
        {-1, 3, 4, -1, 0},            // width left out
        {-5, 3, 4, -1, 0},
        {70000, 1, 4, -1, 0},         // past the side bound
        {65536, 65536, 4, -1, 0},     // 16 GiB
        {4, 4, 1LL << 40, -1, 0},
        {4, 4, 4, 1LL << 62, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bytesPerElement << " row "
                                        << c.bytesPerRow);
        IOSurfaceRef surface = MakeSurface(c.width, c.height, c.bytesPerElement, c.bytesPerRow);
        if (c.expectedRowBytes == 0) {
            EXPECT_EQ(surface, nullptr);
            if (surface != nullptr) CFRelease(surface);
            continue;
        }
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(IOSurfaceGetBytesPerRow(surface), c.expectedRowBytes);
        EXPECT_EQ(IOSurfaceGetAllocSize(surface), c.expectedRowBytes * size_t(c.height));
        EXPECT_EQ(IOSurfaceGetWidth(surface), size_t(c.width));
        EXPECT_EQ(IOSurfaceGetHeight(surface), size_t(c.height));
        EXPECT_EQ(IOSurfaceGetBytesPerElement(surface), size_t(c.bytesPerElement));
        EXPECT_EQ(IOSurfaceGetPixelFormat(surface), kBGRA);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(IOSurfaceGetBaseAddress(surface)) % 4096, 0u);
        // Every byte of every row is there.
        std::memset(IOSurfaceGetBaseAddress(surface), 0xEE, IOSurfaceGetAllocSize(surface));
        CFRelease(surface);
    }
    EXPECT_EQ(ObjectsInSharedMemory(), 0);
}

TEST(IOSurface, LocksAndSeeds) {
    IOSurfaceRef surface = MakeSurface(4, 4, 4, -1, false);
    ASSERT_NE(surface, nullptr);
    uint32_t atLock = 0, atUnlock = 0;
    const uint32_t first = IOSurfaceGetSeed(surface);
    // Read-only: the seed stays.
    ASSERT_EQ(IOSurfaceLock(surface, kIOSurfaceLockReadOnly, &atLock), kIOReturnSuccess);
    ASSERT_EQ(IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, &atUnlock), kIOReturnSuccess);
    EXPECT_EQ(atLock, first);
    EXPECT_EQ(atUnlock, first);
    // A write lock advances it on unlock, once per unlock.
    ASSERT_EQ(IOSurfaceLock(surface, kIOSurfaceLockAvoidSync, &atLock), kIOReturnSuccess);
    EXPECT_EQ(atLock, first);
    EXPECT_EQ(IOSurfaceGetSeed(surface), first);
    ASSERT_EQ(IOSurfaceUnlock(surface, kIOSurfaceLockAvoidSync, &atUnlock), kIOReturnSuccess);
    EXPECT_EQ(atUnlock, first + 1);
    EXPECT_EQ(IOSurfaceGetSeed(surface), first + 1);
    // Unlocks without their lock, and unknown options.
    EXPECT_EQ(IOSurfaceUnlock(surface, 0, nullptr), kIOReturnBadArgument);
    ASSERT_EQ(IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
    EXPECT_EQ(IOSurfaceUnlock(surface, 0, nullptr), kIOReturnBadArgument);
    EXPECT_EQ(IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
    EXPECT_EQ(IOSurfaceLock(surface, 0x100, nullptr), kIOReturnBadArgument);
    EXPECT_EQ(IOSurfaceGetSeed(surface), first + 1);
    // The use count never goes below zero.
    IOSurfaceDecrementUseCount(surface);
    EXPECT_EQ(IOSurfaceGetUseCount(surface), 0);
    IOSurfaceIncrementUseCount(surface);
    IOSurfaceIncrementUseCount(surface);
    IOSurfaceDecrementUseCount(surface);
    EXPECT_EQ(IOSurfaceGetUseCount(surface), 1);
    EXPECT_TRUE(IOSurfaceIsInUse(surface));
    // A lookup in the creating process answers the same surface, global or not.
    IOSurfaceRef again = IOSurfaceLookup(IOSurfaceGetID(surface));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(CFEqual(again, surface));
    EXPECT_EQ(IOSurfaceGetUseCount(again), 1);
    CFRelease(again);
    CFRelease(surface);
}

// A reader in one process and writers in others, interleaved on purpose: a read is trusted only
// when no write lock was held anywhere and the seed stayed from before the read to after it. A
// write under way does not move the seed until it ends, so the seed alone cannot tell.
TEST(IOSurface, AReadIsTrustedOnlyWhenNoProcessWroteDuringIt) {
    IOSurfaceRef surface = MakeSurface(64, 64, 4);
    ASSERT_NE(surface, nullptr);
    const std::string id = std::to_string(IOSurfaceGetID(surface));
    const auto *bytes = static_cast<const uint8_t *>(IOSurfaceGetBaseAddress(surface));
    const size_t size = IOSurfaceGetAllocSize(surface);
    struct Read {
        int calls = 0;
        std::function<void()> during;
    } read;
    auto reader = [](void *context, const void *) {
        auto &r = *static_cast<Read *>(context);
        ++r.calls;
        if (r.during) r.during();
    };
    const uint32_t seed = IOSurfaceGetSeed(surface);
    EXPECT_FALSE(IOSurfaceIsBeingWritten(surface));
    EXPECT_TRUE(IOSurfaceReadUnwritten(surface, seed, reader, &read));
    EXPECT_EQ(read.calls, 1);
    EXPECT_FALSE(IOSurfaceReadUnwritten(surface, seed + 1, reader, &read)) << "a seed that moved";
    EXPECT_EQ(read.calls, 1);

    // Another process in the middle of a write: half written, the seed not moved yet.
    {
        Helper writer({"write-hold", id});
        ASSERT_EQ(writer.line(), "writing");
        EXPECT_EQ(bytes[0], 0x66);
        EXPECT_NE(bytes[size - 1], 0x66);
        EXPECT_EQ(IOSurfaceGetSeed(surface), seed);
        EXPECT_TRUE(IOSurfaceIsBeingWritten(surface));
        EXPECT_FALSE(IOSurfaceReadUnwritten(surface, seed, reader, &read));
        EXPECT_EQ(read.calls, 1) << "nothing read while it is written";
        ASSERT_EQ(::write(writer.input, "g", 1), 1);
        const std::string after = writer.line();
        EXPECT_EQ(after, std::to_string(seed + 1));
    }
    EXPECT_FALSE(IOSurfaceIsBeingWritten(surface));
    EXPECT_FALSE(IOSurfaceReadUnwritten(surface, seed, reader, &read)) << "written since";
    EXPECT_TRUE(IOSurfaceReadUnwritten(surface, seed + 1, reader, &read));
    EXPECT_EQ(read.calls, 2);

    // A write that begins while the read runs: the read is not trusted, whether the write has
    // ended by the time the read does or not.
    for (const bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "the write ends within the read" : "the write goes on after the read");
        const uint32_t now = IOSurfaceGetSeed(surface);
        std::optional<Helper> writer;
        read.during = [&] {
            writer.emplace(std::vector<std::string>{"write-hold", id});
            ASSERT_EQ(writer->line(), "writing");
            if (!ends) return;
            ASSERT_EQ(::write(writer->input, "g", 1), 1);
            EXPECT_EQ(writer->line(), std::to_string(now + 1));
        };
        EXPECT_FALSE(IOSurfaceReadUnwritten(surface, now, reader, &read));
        read.during = nullptr;
        writer.reset();  // the one still writing unlocks as its input ends
        EXPECT_FALSE(IOSurfaceIsBeingWritten(surface));
    }

    CFRelease(surface);

    // Read-only locks are no writes.
    Helper holder({"create-hold"});
    IOSurfaceRef other = IOSurfaceLookup(IOSurfaceID(std::strtoul(holder.line().c_str(), nullptr, 10)));
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(IOSurfaceLock(other, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
    EXPECT_FALSE(IOSurfaceIsBeingWritten(other));
    ASSERT_EQ(IOSurfaceUnlock(other, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
    ASSERT_EQ(IOSurfaceLock(other, 0, nullptr), kIOReturnSuccess);
    EXPECT_TRUE(IOSurfaceIsBeingWritten(other));
    ASSERT_EQ(IOSurfaceUnlock(other, 0, nullptr), kIOReturnSuccess);
    CFRelease(other);
}

// The one value every byte of the surface's memory has (-1 when they differ), read only while
// nothing writes it; nullopt when the read was not trusted.
std::optional<int> ReadWhole(IOSurfaceRef surface, uint32_t seed) {
    struct Copy {
        std::vector<uint8_t> bytes;
        size_t size;
    } copy{{}, IOSurfaceGetAllocSize(surface)};
    const bool trusted = IOSurfaceReadUnwritten(
        surface, seed,
        [](void *context, const void *base) {
            auto &c = *static_cast<Copy *>(context);
            c.bytes.assign(static_cast<const uint8_t *>(base), static_cast<const uint8_t *>(base) + c.size);
        },
        &copy);
    if (!trusted) return std::nullopt;
    const uint8_t first = copy.bytes.empty() ? 0 : copy.bytes[0];
    return std::all_of(copy.bytes.begin(), copy.bytes.end(), [&](uint8_t b) { return b == first; }) ? int(first) : -1;
}

// A writer that is gone in the middle of a write (killed, or its mapping let go of while it
// held the lock) counts as no writer, but what it half wrote is never read as whole: the seed
// has moved or moves at the next writer's lock, and no read is trusted until a write ends. A
// writer that goes on writing is read again at once.
TEST(IOSurface, AWriterGoneInTheMiddleStopsNoReaderForGood) {
    const struct {
        const char *name;
        const char *mode;
        const char *says;
        bool kill;
    } cases[] = {{"killed while writing", "write-hold", "writing", true},
                 {"let go of its mapping while writing", "drop-hold", "dropped", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IOSurfaceRef surface = MakeSurface(64, 64, 4);
        ASSERT_NE(surface, nullptr);
        const std::string id = std::to_string(IOSurfaceGetID(surface));
        ASSERT_EQ(IOSurfaceLock(surface, 0, nullptr), kIOReturnSuccess);
        std::memset(IOSurfaceGetBaseAddress(surface), 0x11, IOSurfaceGetAllocSize(surface));
        ASSERT_EQ(IOSurfaceUnlock(surface, 0, nullptr), kIOReturnSuccess);
        const uint32_t before = IOSurfaceGetSeed(surface);
        ASSERT_EQ(ReadWhole(surface, before), std::optional<int>(0x11));
        {
            Helper gone({c.mode, id});
            ASSERT_EQ(gone.line(), c.says);
            EXPECT_EQ(IOSurfaceIsBeingWritten(surface), c.kill) << "a mapping let go of holds no lock";
            if (c.kill) gone.finish(true);
        }
        EXPECT_FALSE(IOSurfaceIsBeingWritten(surface)) << "a writer that is gone writes no more";
        EXPECT_TRUE(c.kill || IOSurfaceGetSeed(surface) != before) << "giving a lock back moves the seed";
        EXPECT_EQ(ReadWhole(surface, before), std::nullopt) << "half written, read at the seed before";
        EXPECT_EQ(ReadWhole(surface, IOSurfaceGetSeed(surface)), std::nullopt) << "half written, read at the seed now";

        // A writer that goes on: its frames are read again.
        Helper frames({"write-frames", id});
        ASSERT_EQ(frames.line(), "writing frames");
        const auto start = std::chrono::steady_clock::now();
        std::set<int> seen;
        int torn = 0;
        while (seen.size() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            const std::optional<int> whole = ReadWhole(surface, IOSurfaceGetSeed(surface));
            if (whole == -1) ++torn;
            else if (whole) seen.insert(*whole);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "%s: three new pictures read %.3f s after the writer began\n", c.name, seconds);
        EXPECT_EQ(seen.size(), 3u) << "no new pictures within 30 s";
        EXPECT_EQ(torn, 0) << "reads trusted that were not whole";
        frames.finish();
        CFRelease(surface);
    }
}

// The write counts of a surface's header, as every process sees them: the sum and the slots
// that hold a count.
struct Counts {
    uint32_t sum = 0;
    std::vector<uint32_t> slots;
    bool operator==(const Counts &) const = default;
};
class HeaderView {
public:
    explicit HeaderView(IOSurfaceRef surface) {
        const int fd = IOSurfaceCreateReadOnlyFileDescriptor(surface);
        void *memory = fd >= 0 ? ::mmap(nullptr, iosurface::kHeaderSize, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (fd >= 0) ::close(fd);
        mHeader = memory != MAP_FAILED ? static_cast<iosurface::SharedHeader *>(memory) : nullptr;
    }
    ~HeaderView() {
        if (mHeader != nullptr) ::munmap(mHeader, iosurface::kHeaderSize);
    }
    Counts counts() const {
        Counts c;
        if (mHeader == nullptr) return c;
        c.sum = std::atomic_ref<uint32_t>(mHeader->writeLocks).load();
        for (uint32_t &slot : mHeader->writers)
            if (const uint32_t count = std::atomic_ref<uint32_t>(slot).load(); count != 0) c.slots.push_back(count);
        return c;
    }

private:
    iosurface::SharedHeader *mHeader = nullptr;
};

// Writers of one surface interleaved at the points that matter: each process counts in a slot
// of its own; a slot whose writer is killed keeps its count (no read is trusted) while others
// write, and the next lock clears it, also when a new writer takes that very slot; the threads
// of one process share its slot; a reader sees a write under way only while a live process
// holds one.
TEST(IOSurface, WriteCountsOfLiveAndGoneWritersInterleaved) {
    IOSurfaceRef surface = MakeSurface(32, 32, 4);
    ASSERT_NE(surface, nullptr);
    const std::string id = std::to_string(IOSurfaceGetID(surface));
    HeaderView view(surface);
    using Slots = std::vector<uint32_t>;
    ASSERT_EQ(view.counts(), (Counts{0, Slots{}}));

    // A live writer elsewhere and one here: a slot each.
    std::optional<Helper> first(std::vector<std::string>{"write-hold", id});
    ASSERT_EQ(first->line(), "writing");
    ASSERT_EQ(IOSurfaceLock(surface, 0, nullptr), kIOReturnSuccess);
    EXPECT_EQ(view.counts(), (Counts{2, Slots{1, 1}}));
    // Killed while this process writes: its count stays, counted as no writer.
    first->finish(true);
    first.reset();
    EXPECT_TRUE(IOSurfaceIsBeingWritten(surface)) << "this process still writes";
    uint32_t seed = 0;
    ASSERT_EQ(IOSurfaceUnlock(surface, 0, &seed), kIOReturnSuccess);
    EXPECT_EQ(view.counts(), (Counts{1, Slots{1}}));
    EXPECT_FALSE(IOSurfaceIsBeingWritten(surface));
    EXPECT_EQ(ReadWhole(surface, seed), std::nullopt) << "what the killed writer left";

    // A new writer takes the gone writer's slot (the first free one): the count left is cleared
    // once its own is up, and the seed moves.
    Helper second({"write-hold", id});
    ASSERT_EQ(second.line(), "writing");
    EXPECT_EQ(view.counts(), (Counts{1, Slots{1}}));
    EXPECT_NE(IOSurfaceGetSeed(surface), seed);
    EXPECT_TRUE(IOSurfaceIsBeingWritten(surface));
    ASSERT_EQ(::write(second.input, "g", 1), 1);
    seed = uint32_t(std::strtoul(second.line().c_str(), nullptr, 10));
    EXPECT_EQ(view.counts(), (Counts{0, Slots{}}));
    EXPECT_EQ(ReadWhole(surface, seed), std::optional<int>(0x66));

    // Threads of this process lock at once beside a writer elsewhere that is killed meanwhile:
    // this process counts in one slot, and the killed writer's count goes at a later lock.
    std::optional<Helper> third(std::vector<std::string>{"write-hold", id});
    ASSERT_EQ(third->line(), "writing");
    std::atomic<int> failed{0};
    std::atomic<int> mostSlots{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                if (IOSurfaceLock(surface, 0, nullptr) != kIOReturnSuccess) ++failed;
                const int slots = int(view.counts().slots.size());
                for (int most = mostSlots.load(); slots > most && !mostSlots.compare_exchange_weak(most, slots);) {
                }
                if (IOSurfaceUnlock(surface, 0, nullptr) != kIOReturnSuccess) ++failed;
            }
        });
    third->finish(true);
    third.reset();
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_LE(mostSlots.load(), 2) << "the threads of one process share its slot";
    ASSERT_EQ(IOSurfaceLock(surface, 0, nullptr), kIOReturnSuccess);
    ASSERT_EQ(IOSurfaceUnlock(surface, 0, &seed), kIOReturnSuccess);
    EXPECT_EQ(view.counts(), (Counts{0, Slots{}}));
    EXPECT_FALSE(IOSurfaceIsBeingWritten(surface));
    EXPECT_NE(ReadWhole(surface, seed), std::nullopt);
    CFRelease(surface);
}

// Memory with a header written here, as another process might leave it.
struct Forged {
    iosurface::SharedHeader header{};
    uint64_t fileSize = 0;
};

Forged SoundForgery() {
    Forged forged;
    iosurface::SharedHeader &h = forged.header;
    h.magic = iosurface::kHeaderMagic;
    h.version = iosurface::kHeaderVersion;
    h.headerSize = iosurface::kHeaderSize;
    h.id = 4000000000u;
    h.width = 8;
    h.height = 2;
    h.bytesPerElement = 4;
    h.bytesPerRow = 32;
    h.pixelFormat = kBGRA;
    h.allocSize = 64;
    h.state = iosurface::kStateAlive;
    h.seed = 9;
    forged.fileSize = iosurface::kHeaderSize + 64;
    return forged;
}

// Sealed against resizing unless `seals` says otherwise.
int MemoryWith(const Forged &forged, int seals = F_SEAL_SHRINK | F_SEAL_GROW) {
    const int fd = ::memfd_create("forged", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ::ftruncate(fd, off_t(forged.fileSize)) != 0 ||
        ::pwrite(fd, &forged.header, sizeof forged.header, 0) != ssize_t(sizeof forged.header) ||
        (seals != 0 && ::fcntl(fd, F_ADD_SEALS, seals) != 0))
        return -1;
    return fd;
}

TEST(IOSurface, UnsoundHeadersAreRefused) {
    struct Case {
        const char *what;
        void (*spoil)(Forged &);
    };
    const Case cases[] = {
        {"sound", [](Forged &) {}},
        {"magic", [](Forged &f) { f.header.magic ^= 1; }},
        {"version", [](Forged &f) { f.header.version = 2; }},
        {"header size", [](Forged &f) { f.header.headerSize = 64; }},
        {"flags", [](Forged &f) { f.header.flags = 6; }},
        {"destroyed", [](Forged &f) { f.header.state = iosurface::kStateDestroyed; }},
        {"id 0", [](Forged &f) { f.header.id = 0; }},
        {"row shorter than pixels", [](Forged &f) { f.header.bytesPerRow = 31; }},
        {"alloc size past the memory", [](Forged &f) { f.header.allocSize = 1 << 20; }},
        {"alloc size not rows x height", [](Forged &f) { f.header.allocSize = 60; }},
        {"memory shorter", [](Forged &f) { f.fileSize -= 1; }},
        {"memory longer", [](Forged &f) { f.fileSize += 4096; }},
        {"rows x height overflows 32 bits", [](Forged &f) {
             f.header.width = 65536;
             f.header.height = 65536;
             f.header.bytesPerRow = 262144;
             f.header.allocSize = 0;  // 2^34 truncated
         }},
        {"element too large", [](Forged &f) { f.header.bytesPerElement = 1000; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Forged forged = SoundForgery();
        c.spoil(forged);
        const bool sound = std::strcmp(c.what, "sound") == 0;
        EXPECT_EQ(iosurface::IsSoundHeader(forged.header, forged.fileSize, 0), sound);
        const int fd = MemoryWith(forged);
        ASSERT_GE(fd, 0);
        IOSurfaceRef surface = IOSurfaceLookupFromFileDescriptor(fd);
        EXPECT_EQ(surface != nullptr, sound);
        if (surface != nullptr) {
            EXPECT_EQ(IOSurfaceGetSeed(surface), 9u);
            EXPECT_EQ(IOSurfaceGetAllocSize(surface), 64u);
            CFRelease(surface);
        }
        ::close(fd);
    }
}

// A process given a surface, by id or by descriptor, cannot resize it: the memory is sealed,
// so its maker keeps reading and writing every byte.
TEST(IOSurface, AHolderInAnotherProcessCannotResizeTheSurface) {
    for (const bool byDescriptor : {false, true}) {
        SCOPED_TRACE(byDescriptor ? "descriptor" : "id");
        IOSurfaceRef surface = MakeSurface(64, 64, 4, -1, /*global*/ !byDescriptor);
        ASSERT_NE(surface, nullptr);
        const int fd = byDescriptor ? IOSurfaceCreateFileDescriptor(surface) : -1;
        {
            Helper helper(byDescriptor ? std::vector<std::string>{"resize-fd", "3"}
                                       : std::vector<std::string>{"resize", std::to_string(IOSurfaceGetID(surface))},
                          fd);
            EXPECT_EQ(helper.line(), "shrink EPERM grow EPERM");
        }
        if (fd >= 0) ::close(fd);
        volatile uint8_t *bytes = static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface));
        for (size_t i = 0; i < IOSurfaceGetAllocSize(surface); ++i) bytes[i] = uint8_t(bytes[i] + 1);
        CFRelease(surface);
    }
}

// A sender that shrinks and regrows the memory it sent, as fast as it can, while this process
// takes it: memory that can shrink is never mapped (mapping it would fault here whenever the
// sender cuts it); sealed memory is taken and can never be cut.
TEST(IOSurface, MemoryAPeerResizesUnderTheReaderIsRefused) {
    struct Case {
        const char *what;
        int seals;
        bool taken;
    };
    const Case cases[] = {
        {"not sealed", 0, false},
        {"sealed against growing only", F_SEAL_GROW, false},
        {"sealed against shrinking and growing", F_SEAL_SHRINK | F_SEAL_GROW, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = MemoryWith(SoundForgery(), c.seals);
        ASSERT_GE(fd, 0);
        Helper helper({"churn", "3"}, fd);
        ASSERT_EQ(helper.line(), "churning");
        int taken = 0;
        for (int i = 0; i < 2000; ++i) {
            IOSurfaceRef surface = IOSurfaceLookupFromFileDescriptor(fd);
            if (surface == nullptr) continue;
            ++taken;
            volatile const uint8_t *bytes = static_cast<const uint8_t *>(IOSurfaceGetBaseAddress(surface));
            unsigned sum = 0;
            for (size_t b = 0; b < IOSurfaceGetAllocSize(surface); ++b) sum += bytes[b];
            (void)sum;
            CFRelease(surface);
        }
        EXPECT_EQ(taken, c.taken ? 2000 : 0);
        ::close(helper.input);
        helper.input = -1;
        const std::string shrinks = helper.line();
        if (c.taken)
            EXPECT_EQ(shrinks, "shrinks 0");
        else
            EXPECT_NE(shrinks, "shrinks 0");
        ::close(fd);
    }
}

// A read-only descriptor maps the memory read-only: its pixels are read, its unlocks leave
// the seed and its use counts leave the count as they are, and what is made of it is read-only.
TEST(IOSurface, AReadOnlyDescriptorMapsReadOnly) {
    Forged forged = SoundForgery();
    forged.header.id = 3999999990u;
    const int fd = MemoryWith(forged);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "\x42", 1, iosurface::kHeaderSize + 63), 1);
    const int readOnly = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    IOSurfaceRef surface = IOSurfaceLookupFromFileDescriptor(readOnly);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(static_cast<const uint8_t *>(IOSurfaceGetBaseAddress(surface))[63], 0x42);
    uint32_t seed = 0;
    EXPECT_EQ(IOSurfaceLock(surface, 0, &seed), kIOReturnSuccess);
    EXPECT_EQ(IOSurfaceUnlock(surface, 0, nullptr), kIOReturnSuccess);
    EXPECT_EQ(IOSurfaceGetSeed(surface), seed);
    IOSurfaceIncrementUseCount(surface);
    EXPECT_EQ(IOSurfaceGetUseCount(surface), 0);
    const int again = IOSurfaceCreateFileDescriptor(surface);
    ASSERT_GE(again, 0);
    EXPECT_EQ(::fcntl(again, F_GETFL) & O_ACCMODE, O_RDONLY);
    ::close(again);
    CFRelease(surface);
    ::close(readOnly);
    // A writable surface hands out read-only descriptors when asked.
    IOSurfaceRef made = MakeSurface(4, 4, 4);
    ASSERT_NE(made, nullptr);
    const int given = IOSurfaceCreateReadOnlyFileDescriptor(made);
    ASSERT_GE(given, 0);
    EXPECT_EQ(::fcntl(given, F_GETFL) & O_ACCMODE, O_RDONLY);
    ::close(given);
    CFRelease(made);
    ::close(fd);
}

TEST(IOSurface, AListedHolderOfUnsoundMemoryIsRefusedAndKeptWhileItLives) {
    IOSurfaceRef made = MakeSurface(4, 4, 4);  // makes the registry
    ASSERT_NE(made, nullptr);
    CFRelease(made);
    const IOSurfaceID id = 3999999999u;
    Forged forged = SoundForgery();
    forged.header.id = id;
    forged.header.flags = iosurface::kFlagGlobal;
    struct Case {
        const char *what;
        int seals;
        uint32_t bytesPerRow;
        bool found;
    };
    const Case cases[] = {
        {"a row shorter than its pixels", F_SEAL_SHRINK | F_SEAL_GROW, 8, false},
        {"memory that can shrink", F_SEAL_GROW, 32, false},
        {"sound", F_SEAL_SHRINK | F_SEAL_GROW, 32, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        forged.header.bytesPerRow = c.bytesPerRow;
        const int fd = MemoryWith(forged, c.seals);
        ASSERT_GE(fd, 0);
        struct stat status;
        ASSERT_EQ(::fstat(fd, &status), 0);
        std::optional<iosurface::Registry> registry = ReadRegistry();
        ASSERT_TRUE(registry.has_value());
        iosurface::RegistryEntry &entry = registry->entries[7];
        entry = iosurface::RegistryEntry();
        entry.id = id;
        entry.device = status.st_dev;
        entry.inode = status.st_ino;
        entry.holders[0] = {int32_t(::getpid()), int32_t(fd)};
        WriteRegistry(*registry);
        IOSurfaceRef surface = IOSurfaceLookup(id);
        EXPECT_EQ(surface != nullptr, c.found);
        EXPECT_EQ(ObjectsInSharedMemory(), 1);  // its holder lives, so it stays listed
        if (surface != nullptr) {
            EXPECT_EQ(IOSurfaceGetAllocSize(surface), 64u);
            CFRelease(surface);
        }
        ::close(fd);
        EXPECT_EQ(IOSurfaceLookup(id), nullptr);  // the holder is gone: so is the entry
        EXPECT_EQ(ObjectsInSharedMemory(), 0);
    }
}

// A neighbour keeps the registry's lock: nothing here hangs. What needs the registry (a
// global surface, a lookup by id of another process's surface) fails meanwhile; surfaces that
// are not global are still made; all works again once the lock is let go.
TEST(IOSurface, ARegistryLockKeptElsewhereMakesNothingHang) {
    IOSurfaceRef before = MakeSurface(4, 4, 4);  // makes the registry
    ASSERT_NE(before, nullptr);
    const IOSurfaceID listed = IOSurfaceGetID(before);
    Helper helper({"lock-registry", RegistryPath()});
    ASSERT_EQ(helper.line(), "locked");
    EXPECT_EQ(MakeSurface(4, 4, 4), nullptr);
    IOSurfaceRef local = MakeSurface(4, 4, 4, -1, /*global*/ false);
    ASSERT_NE(local, nullptr);
    IOSurfaceRef again = IOSurfaceLookup(listed);  // held here: found without the registry
    EXPECT_TRUE(again != nullptr && CFEqual(again, before));
    if (again != nullptr) CFRelease(again);
    EXPECT_EQ(IOSurfaceLookup(3999999000u), nullptr);
    CFRelease(local);
    ::close(helper.input);
    helper.input = -1;
    ::waitpid(helper.pid, nullptr, 0);
    helper.pid = -1;
    IOSurfaceRef after = MakeSurface(4, 4, 4);
    ASSERT_NE(after, nullptr);
    CFRelease(after);
    CFRelease(before);
    EXPECT_EQ(ObjectsInSharedMemory(), 0);
}

TEST(IOSurface, TheRegistry) {
    iosurface::Registry registry;
    registry.nextID = 77;
    registry.entries[5].id = 12;
    registry.entries[5].device = 0x1234;
    registry.entries[5].inode = 0x56789;
    registry.entries[5].holders[1] = {4321, 17};
    const std::string bytes = iosurface::SerializeRegistry(registry);
    const std::optional<iosurface::Registry> back = iosurface::ParseRegistry(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->nextID, 77u);
    EXPECT_EQ(back->entries, registry.entries);
    EXPECT_FALSE(iosurface::ParseRegistry(bytes.substr(1)).has_value());
    EXPECT_FALSE(iosurface::ParseRegistry(bytes + "x").has_value());
    EXPECT_FALSE(iosurface::ParseRegistry("").has_value());
    struct Spoil {
        const char *what;
        size_t offset;
        char byte;
    };
    const size_t entry5 = iosurface::kRegistryHeaderSize + 5 * iosurface::kRegistryEntrySize;
    const size_t entry6 = entry5 + iosurface::kRegistryEntrySize;
    const Spoil spoils[] = {
        {"capacity", 8, 5},
        {"next id 0", 12, 0},
        {"a holder's negative descriptor", entry5 + 24 + 8 + 7, char(0x80)},
        {"a descriptor without a process", entry5 + 24 + 16 + 4, 3},
        {"a holder of a free entry", entry6 + 24, 1},
        {"an inode of a free entry", entry6 + 16, 1},
    };
    for (const Spoil &spoil : spoils) {
        SCOPED_TRACE(spoil.what);
        std::string spoiled = bytes;
        spoiled[spoil.offset] = spoil.byte;
        EXPECT_FALSE(iosurface::ParseRegistry(spoiled).has_value());
    }

    // A registry file that is not sound is started afresh, and surfaces are still made.
    { std::ofstream(RegistryPath(), std::ios::binary | std::ios::trunc) << "not a registry"; }
    IOSurfaceRef surface = MakeSurface(4, 4, 4);
    ASSERT_NE(surface, nullptr);
    IOSurfaceRef found = IOSurfaceLookup(IOSurfaceGetID(surface));
    EXPECT_NE(found, nullptr);
    if (found != nullptr) CFRelease(found);
    CFRelease(surface);
    EXPECT_EQ(ObjectsInSharedMemory(), 0);
}

// Another process of the user damages the registry, which drops the entries of this process's
// live surfaces: they are listed again, so that a process started afterwards (a reader that
// restarts) finds them by id and sees their pixels change from frame to frame. When this
// process is the one that meets the damage first (it makes a surface), they are listed at once.
TEST(IOSurface, ADamagedRegistryListsTheLiveSurfacesAgain) {
    struct Case {
        const char *what;
        void (*damage)();
        bool metHere;
    };
    const Case cases[] = {
        {"junk written over it", [] { std::ofstream(RegistryPath(), std::ios::binary | std::ios::trunc) << "junk"; },
         false},
        {"cut short", [] { ASSERT_EQ(::truncate(RegistryPath().c_str(), 100), 0); }, false},
        {"emptied", [] { ASSERT_EQ(::truncate(RegistryPath().c_str(), 0), 0); }, false},
        {"a sound registry without them", [] { WriteRegistry(iosurface::Registry()); }, false},
        {"removed", [] { ASSERT_EQ(::unlink(RegistryPath().c_str()), 0); }, false},
        {"junk met here first", [] { std::ofstream(RegistryPath(), std::ios::binary | std::ios::trunc) << "junk"; },
         true},
    };
    // The first pixel as a reader started now sees it: "none" while it finds no surface.
    auto readElsewhere = [](IOSurfaceID id) {
        Helper helper({"read", std::to_string(id), "0", "0"});
        const std::string line = helper.line();
        return line == "none" ? line : line.substr(line.find(' ') + 1);
    };
    auto paint = [](IOSurfaceRef surface, uint32_t value) {
        ASSERT_EQ(IOSurfaceLock(surface, 0, nullptr), kIOReturnSuccess);
        std::memcpy(IOSurfaceGetBaseAddress(surface), &value, 4);
        ASSERT_EQ(IOSurfaceUnlock(surface, 0, nullptr), kIOReturnSuccess);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IOSurfaceRef first = MakeSurface(8, 8, 4), second = MakeSurface(8, 8, 4);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        paint(first, 0x04030201);
        c.damage();
        IOSurfaceRef made = c.metHere ? MakeSurface(8, 8, 4) : nullptr;
        std::string seen = readElsewhere(IOSurfaceGetID(first));
        if (!c.metHere) {
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                 seen == "none" && std::chrono::steady_clock::now() < end;
                 seen = readElsewhere(IOSurfaceGetID(first)))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(seen, "01020304");
        paint(first, 0x08070605);
        EXPECT_EQ(readElsewhere(IOSurfaceGetID(first)), "05060708");
        paint(second, 0x0C0B0A09);
        EXPECT_EQ(readElsewhere(IOSurfaceGetID(second)), "090a0b0c");
        // Ids made after the damage are not those of the surfaces that live on.
        if (made != nullptr) {
            EXPECT_NE(IOSurfaceGetID(made), IOSurfaceGetID(first));
            EXPECT_NE(IOSurfaceGetID(made), IOSurfaceGetID(second));
            CFRelease(made);
        }
        CFRelease(first);
        CFRelease(second);
        EXPECT_EQ(ObjectsInSharedMemory(), 0);
    }
}

TEST(IOSurface, ThreadsMakeFindAndEndSurfacesTogether) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 25; ++i) {
                IOSurfaceRef surface = MakeSurface(16, 16, 4, -1, i % 2 == 0);
                ASSERT_NE(surface, nullptr);
                IOSurfaceRef found = IOSurfaceLookup(IOSurfaceGetID(surface));
                ASSERT_NE(found, nullptr);
                IOSurfaceLock(found, 0, nullptr);
                static_cast<uint8_t *>(IOSurfaceGetBaseAddress(found))[0] = 1;
                IOSurfaceUnlock(found, 0, nullptr);
                CFRelease(surface);
                CFRelease(found);
            }
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(ObjectsInSharedMemory(), 0);
}

}  // namespace
