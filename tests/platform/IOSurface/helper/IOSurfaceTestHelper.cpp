// The other process of the surface tests. Modes:
//   inspect <id>     looks the surface up and prints "width height rowBytes format seed useCount
//                    firstByte lastByte" (or "none"), then fills it with 0x5A under a write lock,
//                    adds a use and prints "seed useCount", and exits
//   inspect-fd <fd>  the same with the surface behind an inherited descriptor
//   create-hold      makes a global 32 x 32 'BGRA' surface filled with 0x77, prints its id and
//                    holds it until its standard input ends
//   gradient <id>    writes the 4-byte pixels of the surface under a write lock, pixel (x, y)
//                    being the bytes x, y, 0x80, 0xFF (x and y modulo 256), and prints the
//                    seed after the unlock (or "none")
//   read <id> <x> <y>...  prints the seed at a read-only lock and the 4-byte pixels at the
//                    points as 8 hexadecimal digits each (bytes in memory order), one line
//   resize <id>      a hostile holder: looks the surface up, makes a descriptor of it and
//                    tries to shrink it to nothing and to grow it, printing "shrink <errno
//                    name or ok> grow <errno name or ok>" (or "none")
//   resize-fd <fd>   the same with the surface behind an inherited descriptor
//   write-hold <id>...  a writer caught in the middle: takes a write lock of each surface,
//                    fills the first half of its memory with 0x66, prints "writing", and when a
//                    byte comes on its standard input fills the second halves, unlocks and prints
//                    the seeds after the unlocks (at the end of its input it unlocks without a
//                    word)
//   lock-hold <id>...  the same without touching the pixels: a writer killed after its lock and
//                    before its first write leaves the picture as it was
//   drop-hold <id>   a writer that lets go in the middle: takes a write lock, fills the first
//                    half of the memory with 0x66, lets go of its only reference while locked,
//                    prints "dropped" and waits for the end of its standard input
//   write-frames <id>  a writer that goes on: prints "writing frames", then writes frame after
//                    frame (frame n fills the whole memory with n modulo 255 plus 1, under one
//                    write lock) until its standard input ends
//   lock-registry <path>  a hostile neighbour: takes the registry file's exclusive lock,
//                    prints "locked" and keeps it until its standard input ends
//   churn <fd>       a hostile sender: prints "churning", then shrinks the memory behind the
//                    inherited descriptor to nothing and restores it (its size and first
//                    page) again and again until its standard input ends, and prints
//                    "shrinks <how many succeeded>"
#include <IOSurface/IOSurface.h>

#include <CoreFoundation/CFNumber.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Inspect(IOSurfaceRef surface) {
    if (surface == nullptr) {
        std::printf("none\n");
        return 0;
    }
    uint8_t *bytes = static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface));
    const size_t size = IOSurfaceGetAllocSize(surface);
    std::printf("%zu %zu %zu %08x %u %d %u %u\n", IOSurfaceGetWidth(surface), IOSurfaceGetHeight(surface),
                IOSurfaceGetBytesPerRow(surface), unsigned(IOSurfaceGetPixelFormat(surface)),
                unsigned(IOSurfaceGetSeed(surface)), int(IOSurfaceGetUseCount(surface)), unsigned(bytes[0]),
                unsigned(bytes[size - 1]));
    uint32_t seed = 0;
    IOSurfaceLock(surface, 0, nullptr);
    std::memset(bytes, 0x5A, size);
    IOSurfaceSetYCbCrMatrix(surface, 6);
    IOSurfaceIncrementUseCount(surface);
    IOSurfaceUnlock(surface, 0, &seed);
    std::printf("%u %d\n", unsigned(seed), int(IOSurfaceGetUseCount(surface)));
    std::fflush(stdout);
    CFRelease(surface);
    return 0;
}

CFNumberRef Number(int value) { return CFNumberCreate(nullptr, kCFNumberIntType, &value); }

int CreateHold() {
    CFNumberRef width = Number(32), bytesPerElement = Number(4), format = Number(0x42475241);
    const void *keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfaceBytesPerElement, kIOSurfacePixelFormat,
                          kIOSurfaceIsGlobal};
    const void *values[] = {width, width, bytesPerElement, format, kCFBooleanTrue};
    CFDictionaryRef properties = CFDictionaryCreate(nullptr, keys, values, 5, &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks);
    IOSurfaceRef surface = IOSurfaceCreate(properties);
    CFRelease(properties);
    CFRelease(width);
    CFRelease(bytesPerElement);
    CFRelease(format);
    if (surface == nullptr) {
        std::printf("none\n");
        return 1;
    }
    std::memset(IOSurfaceGetBaseAddress(surface), 0x77, IOSurfaceGetAllocSize(surface));
    std::printf("%u\n", unsigned(IOSurfaceGetID(surface)));
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    CFRelease(surface);
    return 0;
}

IOSurfaceRef LookupArgument(const char *id) { return IOSurfaceLookup(IOSurfaceID(std::strtoul(id, nullptr, 10))); }

int WriteHold(const std::vector<IOSurfaceRef> &surfaces, bool write) {
    for (IOSurfaceRef surface : surfaces)
        if (surface == nullptr) {
            std::printf("none\n");
            return 1;
        }
    for (IOSurfaceRef surface : surfaces) {
        IOSurfaceLock(surface, 0, nullptr);
        if (write) std::memset(IOSurfaceGetBaseAddress(surface), 0x66, IOSurfaceGetAllocSize(surface) / 2);
    }
    std::printf("writing\n");
    std::fflush(stdout);
    char byte;
    const bool go = ::read(0, &byte, 1) == 1;
    std::string seeds;
    for (IOSurfaceRef surface : surfaces) {
        const size_t size = IOSurfaceGetAllocSize(surface);
        if (go && write) std::memset(static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface)) + size / 2, 0x66, size - size / 2);
        uint32_t seed = 0;
        IOSurfaceUnlock(surface, 0, &seed);
        seeds += (seeds.empty() ? "" : " ") + std::to_string(seed);
        CFRelease(surface);
    }
    if (go) std::printf("%s\n", seeds.c_str());
    std::fflush(stdout);
    return 0;
}

int DropHold(IOSurfaceRef surface) {
    if (surface == nullptr) {
        std::printf("none\n");
        return 1;
    }
    IOSurfaceLock(surface, 0, nullptr);
    std::memset(IOSurfaceGetBaseAddress(surface), 0x66, IOSurfaceGetAllocSize(surface) / 2);
    CFRelease(surface);
    std::printf("dropped\n");
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}

int WriteFrames(IOSurfaceRef surface) {
    if (surface == nullptr) {
        std::printf("none\n");
        return 1;
    }
    std::printf("writing frames\n");
    std::fflush(stdout);
    for (uint64_t n = 1;; ++n) {
        pollfd input{0, POLLIN, 0};
        if (::poll(&input, 1, 0) > 0) break;  // a byte or the end: either ends it
        IOSurfaceLock(surface, 0, nullptr);
        std::memset(IOSurfaceGetBaseAddress(surface), int(n % 255 + 1), IOSurfaceGetAllocSize(surface));
        IOSurfaceUnlock(surface, 0, nullptr);
    }
    CFRelease(surface);
    return 0;
}

int Gradient(IOSurfaceRef surface) {
    if (surface == nullptr || IOSurfaceGetBytesPerElement(surface) != 4) {
        std::printf("none\n");
        return 1;
    }
    uint32_t seed = 0;
    IOSurfaceLock(surface, 0, nullptr);
    uint8_t *base = static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface));
    for (size_t y = 0; y < IOSurfaceGetHeight(surface); ++y) {
        uint8_t *pixel = base + y * IOSurfaceGetBytesPerRow(surface);
        for (size_t x = 0; x < IOSurfaceGetWidth(surface); ++x, pixel += 4) {
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y);
            pixel[2] = 0x80;
            pixel[3] = 0xFF;
        }
    }
    IOSurfaceUnlock(surface, 0, &seed);
    std::printf("%u\n", unsigned(seed));
    CFRelease(surface);
    return 0;
}

int Read(IOSurfaceRef surface, int count, char **points) {
    if (surface == nullptr || IOSurfaceGetBytesPerElement(surface) != 4) {
        std::printf("none\n");
        return 1;
    }
    uint32_t seed = 0;
    IOSurfaceLock(surface, kIOSurfaceLockReadOnly, &seed);
    std::string line = std::to_string(seed);
    const uint8_t *base = static_cast<const uint8_t *>(IOSurfaceGetBaseAddress(surface));
    for (int i = 0; i + 1 < count; i += 2) {
        const size_t x = std::strtoul(points[i], nullptr, 10), y = std::strtoul(points[i + 1], nullptr, 10);
        if (x >= IOSurfaceGetWidth(surface) || y >= IOSurfaceGetHeight(surface)) continue;
        const uint8_t *pixel = base + y * IOSurfaceGetBytesPerRow(surface) + x * 4;
        char text[16];
        std::snprintf(text, sizeof text, " %02x%02x%02x%02x", pixel[0], pixel[1], pixel[2], pixel[3]);
        line += text;
    }
    IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
    std::printf("%s\n", line.c_str());
    CFRelease(surface);
    return 0;
}

const char *Outcome(int result) { return result == 0 ? "ok" : errno == EPERM ? "EPERM" : "failed"; }

int Resize(IOSurfaceRef surface) {
    if (surface == nullptr) {
        std::printf("none\n");
        return 1;
    }
    const int fd = IOSurfaceCreateFileDescriptor(surface);
    const off_t size = off_t(IOSurfaceGetAllocSize(surface));
    const char *shrink = Outcome(::ftruncate(fd, 0));
    const char *grow = Outcome(::ftruncate(fd, size * 4 + 8192));
    std::printf("shrink %s grow %s\n", shrink, grow);
    ::close(fd);
    CFRelease(surface);
    return 0;
}

int Churn(int fd) {
    struct stat status;
    char page[4096];
    if (::fstat(fd, &status) != 0 || ::pread(fd, page, sizeof page, 0) != ssize_t(sizeof page)) return 1;
    // One round before saying so, so that a shrink that can happen has happened at least once.
    long shrinks = ::ftruncate(fd, 0) == 0 ? 1 : 0;
    (void)!::ftruncate(fd, status.st_size);
    (void)!::pwrite(fd, page, sizeof page, 0);
    std::printf("churning\n");
    std::fflush(stdout);
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        char byte;
        while (::read(0, &byte, 1) > 0) {
        }
        done = true;
    });
    while (!done) {
        if (::ftruncate(fd, 0) == 0) ++shrinks;
        (void)!::ftruncate(fd, status.st_size);
        (void)!::pwrite(fd, page, sizeof page, 0);
    }
    watcher.join();
    std::printf("shrinks %ld\n", shrinks);
    return 0;
}

int LockRegistry(const char *path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "inspect" && argc == 3) return Inspect(IOSurfaceLookup(IOSurfaceID(std::strtoul(argv[2], nullptr, 10))));
    if (mode == "inspect-fd" && argc == 3) return Inspect(IOSurfaceLookupFromFileDescriptor(std::atoi(argv[2])));
    if (mode == "create-hold") return CreateHold();
    if (mode == "gradient" && argc == 3) return Gradient(LookupArgument(argv[2]));
    if (mode == "read" && argc >= 3) return Read(LookupArgument(argv[2]), argc - 3, argv + 3);
    if (mode == "resize" && argc == 3) return Resize(LookupArgument(argv[2]));
    if (mode == "resize-fd" && argc == 3) return Resize(IOSurfaceLookupFromFileDescriptor(std::atoi(argv[2])));
    if (mode == "churn" && argc == 3) return Churn(std::atoi(argv[2]));
    if (mode == "lock-registry" && argc == 3) return LockRegistry(argv[2]);
    if ((mode == "write-hold" || mode == "lock-hold") && argc >= 3) {
        std::vector<IOSurfaceRef> surfaces;
        for (int i = 2; i < argc; ++i) surfaces.push_back(LookupArgument(argv[i]));
        return WriteHold(surfaces, mode == "write-hold");
    }
    if (mode == "drop-hold" && argc == 3) return DropHold(LookupArgument(argv[2]));
    if (mode == "write-frames" && argc == 3) return WriteFrames(LookupArgument(argv[2]));
    std::fprintf(stderr,
                 "usage: IOSurfaceTestHelper inspect <id> | inspect-fd <fd> | create-hold | gradient <id> | write-hold <id>... | "
                 "lock-hold <id>... | "
                 "drop-hold <id> | write-frames <id> | "
                 "read <id> <x> <y>... | resize <id> | resize-fd <fd> | churn <fd> | "
                 "lock-registry <path>\n");
    return 2;
}
