// Surfaces as Mach ports: a memory-entry send right on a descriptor of the surface.
#include <IOSurface/IOSurfaceRef.h>

#include <unistd.h>

namespace {

// Takes ownership of fd and closes it on every path where it is not negative.
// mach_memory_entry_make_fd keeps its own duplicate, so the port outlives this close.
mach_port_t MemoryEntry(int fd) {
    if (fd < 0) return MACH_PORT_NULL;
    mach_port_t port = MACH_PORT_NULL;
    const kern_return_t result = mach_memory_entry_make_fd(fd, &port);
    ::close(fd);
    return result == KERN_SUCCESS ? port : MACH_PORT_NULL;
}

}  // namespace

mach_port_t IOSurfaceCreateMachPort(IOSurfaceRef buffer) { return MemoryEntry(IOSurfaceCreateFileDescriptor(buffer)); }

mach_port_t IOSurfaceCreateReadOnlyMachPort(IOSurfaceRef buffer) {
    return MemoryEntry(IOSurfaceCreateReadOnlyFileDescriptor(buffer));
}

// The descriptor copied out of the port is this function's to close; the lookup leaves the
// descriptor it is given open.
IOSurfaceRef IOSurfaceLookupFromMachPort(mach_port_t port) {
    const int fd = mach_memory_entry_copy_fd(port);
    if (fd < 0) return nullptr;
    IOSurfaceRef surface = IOSurfaceLookupFromFileDescriptor(fd);
    ::close(fd);
    return surface;
}
