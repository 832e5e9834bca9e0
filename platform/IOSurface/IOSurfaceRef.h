// Pixel surfaces that several processes map at once.
//
// A surface is a block of pixels in shared memory with a small shared header (geometry,
// pixel format, modification seed, use count). Global surfaces are found by their id from
// any process of the same user (IOSurfaceLookup) while a process that holds them is listed
// for them; every surface can also travel to another process as a file descriptor
// (IOSurfaceCreateFileDescriptor, sent over a Unix socket, and
// IOSurfaceLookupFromFileDescriptor on the other side). A surface's memory lives while any
// process holds a reference to it, or an exported descriptor that is still open, and its size
// is sealed: no process can shrink or grow it under the others.
//
// Locks do not exclude other writers: they bracket CPU access, and an unlock after a lock
// that was not read-only advances the seed, which every process sees. A write lock is also
// counted where every process sees it, from the lock to the unlock, so a reader in another
// process can tell a surface being written from one that is not (IOSurfaceReadUnwritten). A
// count whose process is gone is no write under way, but leaves the pixels unfinished until the
// next write.
#pragma once

#include <cstddef>
#include <cstdint>

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <Mach/kern_return.h>
#include <Mach/port.h>

typedef struct __IOSurface *IOSurfaceRef;
typedef uint32_t IOSurfaceID;

typedef kern_return_t IOReturn;
#define kIOReturnSuccess 0
#define kIOReturnError ((IOReturn)0xE00002BC)
#define kIOReturnNoMemory ((IOReturn)0xE00002BD)
#define kIOReturnNoResources ((IOReturn)0xE00002BE)
#define kIOReturnBadArgument ((IOReturn)0xE00002C2)

typedef uint32_t IOSurfaceLockOptions;
enum : uint32_t {
    kIOSurfaceLockReadOnly = 0x00000001,
    kIOSurfaceLockAvoidSync = 0x00000002,
};

// Keys of the properties dictionary of IOSurfaceCreate. Width, height and bytes per element
// are required (CFNumber); bytes per row is optional (at least width x bytes per element;
// by default that rounded up to 16 bytes); the pixel format is a CFNumber (four-character
// code, 0 when absent); "IOSurfaceIsGlobal" is a CFBoolean or CFNumber (false when absent).
extern const CFStringRef kIOSurfaceWidth;
extern const CFStringRef kIOSurfaceHeight;
extern const CFStringRef kIOSurfaceBytesPerElement;
extern const CFStringRef kIOSurfaceBytesPerRow;
extern const CFStringRef kIOSurfacePixelFormat;
extern const CFStringRef kIOSurfaceIsGlobal;

CFTypeID IOSurfaceGetTypeID(void);

// A new surface, or null when a property is missing, out of range, or the memory cannot be
// had. Created (release with CFRelease).
IOSurfaceRef IOSurfaceCreate(CFDictionaryRef properties);
// The global surface of this id, from any process of this user, while a process that holds
// it is listed for it (its creator and those that looked it up, up to eight); null for an
// unknown or destroyed id, a surface that is not global (unless this process holds it), or
// memory that is not a sound, sealed surface. The mapping this process already holds is
// answered as it is (read-only when it was received read-only). Created.
IOSurfaceRef IOSurfaceLookup(IOSurfaceID csid);
IOSurfaceID IOSurfaceGetID(IOSurfaceRef buffer);

// Brackets CPU access. seed (optional) receives the seed at the lock. kIOReturnBadArgument
// for a null surface or unknown options. Unless the options hold kIOSurfaceLockAvoidSync,
// what this process has drawn into the surface with OpenGL and not yet written into its
// memory is written first (see OpenGL/CGLIOSurface.h). A write lock of a mapping that can
// write answers kIOReturnNoResources when 64 other live processes write the surface.
IOReturn IOSurfaceLock(IOSurfaceRef buffer, IOSurfaceLockOptions options, uint32_t *seed);
// Ends a lock taken with the same read-only option; after a lock that was not read-only the
// seed advances. seed (optional) receives the seed after the unlock. kIOReturnBadArgument
// when this process holds no such lock.
IOReturn IOSurfaceUnlock(IOSurfaceRef buffer, IOSurfaceLockOptions options, uint32_t *seed);

void *IOSurfaceGetBaseAddress(IOSurfaceRef buffer);
// Bytes of pixel memory from the base address (bytes per row x height).
size_t IOSurfaceGetAllocSize(IOSurfaceRef buffer);
size_t IOSurfaceGetWidth(IOSurfaceRef buffer);
size_t IOSurfaceGetHeight(IOSurfaceRef buffer);
size_t IOSurfaceGetBytesPerElement(IOSurfaceRef buffer);
size_t IOSurfaceGetBytesPerRow(IOSurfaceRef buffer);
OSType IOSurfaceGetPixelFormat(IOSurfaceRef buffer);
uint32_t IOSurfaceGetSeed(IOSurfaceRef buffer);

// The use count is shared by every process that maps the surface.
void IOSurfaceIncrementUseCount(IOSurfaceRef buffer);
// Never goes below zero.
void IOSurfaceDecrementUseCount(IOSurfaceRef buffer);
int32_t IOSurfaceGetUseCount(IOSurfaceRef buffer);
Boolean IOSurfaceIsInUse(IOSurfaceRef buffer);
// Lumora's own: whether a process other than the surface's creator looked it up or locked it
// within the last `seconds`. The creator asks it to learn whether anyone reads what it draws
// (a reader that holds only a read-only mapping is not seen).
Boolean IOSurfaceReadElsewhereWithin(IOSurfaceRef buffer, double seconds);
// Lumora's own: whether any live process holds the surface locked for writing (a lock that is
// not read-only, of a mapping that can write). A process that ended, or let go of its mapping,
// while holding such a lock writes no more: it is not counted here, but what it left is not
// read as whole either (IOSurfaceReadUnwritten) until the next write lock of any process ends.
Boolean IOSurfaceIsBeingWritten(IOSurfaceRef buffer);
// Lumora's own: why surfaces of other processes cannot be looked up now: a sentence naming the
// per-user registry when it cannot be opened as this user's regular file (written into `text`,
// at most `size` bytes with the terminating zero), else nothing (false, `text` empty).
Boolean IOSurfaceRegistryProblem(char *text, size_t size);
// Lumora's own: calls read(context, base address) only when no process holds the surface
// locked for writing, no write left it unfinished (see IOSurfaceIsBeingWritten) and its seed is
// `seed`, and answers whether all still hold after the call: true means no write touched the
// memory while it was read (writers that lock, as every writer must). False without a call when either fails first; after a call, what was
// read is to be thrown away.
Boolean IOSurfaceReadUnwritten(IOSurfaceRef buffer, uint32_t seed, void (*read)(void *context, const void *base),
                               void *context);
// Ours (Linux): the Y'CbCr matrix the surface's pixels are written in, as the matrix index of
// an image description's 'nclc' extension (1 BT.709, 6 BT.601; 0 when the writer said
// nothing, which a reader of 4:2:2 takes as BT.709). It lives in the shared header, so every
// process that maps the surface reads what its writer set; a read-only mapping cannot set it.
void IOSurfaceSetYCbCrMatrix(IOSurfaceRef buffer, uint32_t matrix);
uint32_t IOSurfaceGetYCbCrMatrix(IOSurfaceRef buffer);

// A new file descriptor (close-on-exec) that refers to the surface and keeps it alive until
// it is closed, for sending to another process; -1 on failure. The caller closes it. It is
// read-only when this process maps the surface read-only.
int IOSurfaceCreateFileDescriptor(IOSurfaceRef buffer);
// The surface behind a descriptor made by IOSurfaceCreateFileDescriptor (in this or another
// process); the descriptor stays the caller's. Null when it is not a sound surface, or its
// memory is not sealed against shrinking and growing (a memfd), since whoever else holds it
// could cut it under this process's readers. Created. A descriptor opened read-only gives a
// read-only mapping: its pixels must only be read, its unlocks never advance the seed and its
// use count does not change.
IOSurfaceRef IOSurfaceLookupFromFileDescriptor(int fd);

// Ours (Linux): a read-only descriptor of the surface, for a process that only reads it, which
// then maps it read-only (see IOSurfaceLookupFromFileDescriptor); -1 on failure.
int IOSurfaceCreateReadOnlyFileDescriptor(IOSurfaceRef buffer);

// A send right (a memory entry, Mach/port.h) that carries the surface to another process
// in a port descriptor and keeps it alive while it exists; MACH_PORT_NULL on failure. The
// caller gives the right up with mach_port_deallocate.
mach_port_t IOSurfaceCreateMachPort(IOSurfaceRef buffer);
// Ours (Linux): the same on a read-only descriptor (IOSurfaceCreateReadOnlyFileDescriptor).
mach_port_t IOSurfaceCreateReadOnlyMachPort(IOSurfaceRef buffer);
// The surface behind a right made by IOSurfaceCreateMachPort in this or another process; the
// right stays the caller's. Null when it is not a sound surface. Created.
IOSurfaceRef IOSurfaceLookupFromMachPort(mach_port_t port);
