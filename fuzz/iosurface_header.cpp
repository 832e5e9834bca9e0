// The readers of what other processes leave in shared memory: a surface's header (through
// IOSurfaceLookupFromFileDescriptor on memory made of the input) and the registry file. The
// first byte chooses. For a surface the next byte chooses the memory's seals, the size a peer
// then tries to give it under the reader and whether the header's write counts are left as
// writers gone in the middle would leave them (any values: the first bytes of the pixels), the
// next 64 bytes are the header at the start of the memory and the rest are the pixels one page
// in. A surface that is answered must be memory nobody can resize (the try fails), have the
// geometry its memory holds, and all of its pixels must be writable; no count left counts as a
// write under way, and once this process has written it, it reads as whole.
#include "FuzzSupport.h"

#include <IOSurface/IOSurface.h>
#include <IOSurface/IOSurfaceFormat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Global surfaces look into the registry: one of this process's own, not the user's.
void UsePrivateRuntimeFolder() {
    // Plain storage, so that it is still there for the exit handler.
    static char folder[4096];
    if (folder[0] != '\0') return;
    const char *tmp = std::getenv("TMPDIR");
    std::snprintf(folder, sizeof folder, "%s/lumora-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (::mkdtemp(folder) == nullptr) lumora::fuzz::Broken("mkdtemp");
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    std::atexit([] {
        ::unlink((std::string(folder) + "/IOSurface.registry").c_str());
        ::rmdir(folder);
    });
}

void Surface(lumora::fuzz::Input &input) {
    const uint8_t change = input.byte();
    std::string header;
    for (int i = 0; i < 64; ++i) header.push_back(char(input.byte()));
    const std::string_view pixels = input.rest();
    const int fd = ::memfd_create("fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) lumora::fuzz::Broken("memfd_create");
    const size_t size = iosurface::kHeaderSize + pixels.size();
    const int seals = ((change & 1) ? F_SEAL_SHRINK : 0) | ((change & 2) ? F_SEAL_GROW : 0);
    if (::ftruncate(fd, off_t(size)) != 0 || ::pwrite(fd, header.data(), header.size(), 0) != 64 ||
        ::pwrite(fd, pixels.data(), pixels.size(), iosurface::kHeaderSize) != ssize_t(pixels.size()) ||
        (seals != 0 && ::fcntl(fd, F_ADD_SEALS, seals) != 0))
        lumora::fuzz::Broken("write the memory");
    const size_t counts = std::min(pixels.size(), sizeof(uint32_t) * (1 + iosurface::kWriterSlots));
    if ((change & 16) != 0 &&
        ::pwrite(fd, pixels.data(), counts, offsetof(iosurface::SharedHeader, writeLocks)) != ssize_t(counts))
        lumora::fuzz::Broken("write the counts");
    if (IOSurfaceRef surface = IOSurfaceLookupFromFileDescriptor(fd)) {
        LUMORA_CHECK(seals == (F_SEAL_SHRINK | F_SEAL_GROW));
        // What a peer holding the memory would do under the reader: cut it to a size of the
        // input's choosing (none, within the header, within the pixels) or grow it.
        const off_t sizes[4] = {0, off_t(iosurface::kHeaderSize / 2), off_t(size) - 1, off_t(size) + 4096};
        LUMORA_CHECK(::ftruncate(fd, sizes[(change >> 2) & 3]) != 0);
        const size_t allocSize = IOSurfaceGetAllocSize(surface);
        LUMORA_CHECK(allocSize == pixels.size());
        LUMORA_CHECK(IOSurfaceGetBytesPerRow(surface) * IOSurfaceGetHeight(surface) == allocSize);
        LUMORA_CHECK(IOSurfaceGetBytesPerRow(surface) >= IOSurfaceGetWidth(surface) * IOSurfaceGetBytesPerElement(surface));
        LUMORA_CHECK(!IOSurfaceIsBeingWritten(surface));
        uint32_t seed = 0;
        LUMORA_CHECK(IOSurfaceLock(surface, 0, &seed) == kIOReturnSuccess);
        auto *bytes = static_cast<volatile uint8_t *>(IOSurfaceGetBaseAddress(surface));
        for (size_t i = 0; i < allocSize; ++i) bytes[i] = uint8_t(bytes[i] + 1);
        LUMORA_CHECK(IOSurfaceUnlock(surface, 0, nullptr) == kIOReturnSuccess);
        LUMORA_CHECK(IOSurfaceGetSeed(surface) == seed + 1);
        LUMORA_CHECK(!IOSurfaceIsBeingWritten(surface));
        LUMORA_CHECK(IOSurfaceReadUnwritten(surface, seed + 1, [](void *, const void *) {}, nullptr));
        IOSurfaceDecrementUseCount(surface);
        LUMORA_CHECK(IOSurfaceGetUseCount(surface) >= 0);
        CFRelease(surface);
    }
    ::close(fd);
}

void Registry(lumora::fuzz::Input &input) {
    const std::string_view bytes = input.rest();
    const std::optional<iosurface::Registry> registry = iosurface::ParseRegistry(bytes);
    if (!registry) return;
    LUMORA_CHECK(registry->nextID != 0);
    LUMORA_CHECK(registry->entries.size() == iosurface::kRegistryCapacity);
    const std::string again = iosurface::SerializeRegistry(*registry);
    LUMORA_CHECK(again == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    UsePrivateRuntimeFolder();
    lumora::fuzz::Input input(data, size);
    if (input.byte() & 1)
        Registry(input);
    else
        Surface(input);
    return 0;
}
