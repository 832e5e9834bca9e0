// Internal to the graphics layers: how a layer that keeps copies of surface pixels (the
// OpenGL layer's surface-backed textures) brings them into the surface before the CPU looks.
// The surface layer knows nothing of that layer; the layer installs a handler instead.
#pragma once

#include <IOSurface/IOSurfaceRef.h>

namespace iosurface {

// Called by IOSurfaceLock, on the locking thread and before the lock is counted, unless the
// options hold kIOSurfaceLockAvoidSync. The handler writes into the surface what is newer
// elsewhere; it locks the surface itself with kIOSurfaceLockAvoidSync, so it is never called
// again from within.
using LockSyncHandler = void (*)(IOSurfaceRef surface);

// Installs the handler (null removes it); one handler for the process, the last one wins.
// IOSurfaceCreateFileDescriptor (and so IOSurfaceCreateMachPort) calls it too, for a surface
// marked with SetContentsElsewhere, before the descriptor is made.
void SetLockSyncHandler(LockSyncHandler handler);

// Whether no other process can reach the surface: made by this process without a name (not
// global), no descriptor or port of it made yet, and no fork since it was made (a child
// forked without exec maps it too; the handler runs for it before the fork). Only then may a layer keep the newest
// pixels away from the memory until this process looks (another process maps the memory and
// sees only what is there).
bool IsPrivateToProcess(IOSurfaceRef surface);

// The surface's "newer elsewhere" state, this process's own: a layer holding pixels newer than
// the memory (a texture drawn into and not yet read back) sets it, and clears it when the
// memory has them again. While it is set, the handler above must write them at every lock
// that does not avoid the sync, from whatever thread locks.
void SetContentsElsewhere(IOSurfaceRef surface, bool elsewhere);
bool ContentsElsewhere(IOSurfaceRef surface);

}  // namespace iosurface
