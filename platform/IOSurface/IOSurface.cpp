// Surfaces in shared memory.
//
// Every surface is a memfd sealed against shrinking and growing before any other process can
// reach it, so nobody (another holder, a peer it was handed to, a peer posing as one) can cut
// the memory under a mapping and make its readers fault; a descriptor received from elsewhere
// is refused unless it is sealed the same way. Every process maps a surface once (a Mapping,
// shared by all of its references). A global surface is also listed in the per-user registry
// with the processes that hold it open: another process finds it by id by opening a listed
// holder's descriptor through /proc, and lists itself. The memory lives while any process
// holds a descriptor or a mapping of it; the registry entry while a listed holder does (the
// last one to go clears it, and a lookup or creation that finds holders gone drops them).
//
// The registry is a file any process of the user can write. One that is not sound is started
// afresh, which drops every process's entries: so a process lists its live global surfaces
// again whenever it finds them missing, at once when it is the one that starts afresh, and
// otherwise within kListingCheckInterval (a thread of its own looks while it holds any), so
// that lookups by id go on working. A fresh registry counts its ids from a random start, away
// from the ids of surfaces that live on but are not listed again yet.
//
// Writers. A write lock is counted where every process sees it, in the header, so that a reader
// in another process can tell whether anyone writes the pixels: each writing process counts its
// own write locks in a slot of its own (SharedHeader::writers). A process owns a slot while it
// holds an open-file-description lock (F_OFD_SETLK) on the slot's byte of the memory, taken
// through the descriptor of its mapping, which only it opened. The kernel lets that lock go when
// the last descriptor of it closes: when the process ends in any way (killed, crashed, exited)
// or its mapping ends. So whether a count belongs to a live writer is asked of the kernel
// (F_OFD_GETLK), never decided by a process id, which is used again after its process ends and
// means another process in another pid namespace. The rules:
// - A count in a slot that a live process holds is a write under way: no read is trusted.
// - A count in a slot that nobody holds is a write that began and never ended (its writer is
//   gone, or let go of its mapping while writing): the pixels may be half written, so no read is
//   trusted either, though nobody writes (IOSurfaceIsBeingWritten says false).
// - The next process to lock the surface for writing clears such counts: it takes the slot's lock
//   (so no other process can touch the slot meanwhile), advances the seed, zeroes the count and
//   lets the slot go. Its own count is up before it does, and its unlock advances the seed past
//   whatever the gone writer left. A mapping that ends with write locks held advances the seed
//   itself and leaves its counts to be cleared so.
// - Readers never write the header and take no lock: they load counts and ask the kernel about
//   slots with a count, so a read-only mapping reads as any other. writeLocks, the sum of the
//   counts, is raised after a slot's count and lowered after it: 0 there means no slot has one.
// A child forked without exec shares its parent's descriptors: while it lives without exec, a
// slot of its parent stays held; it writes through a descriptor of its own. Past kWriterSlots
// live writers a write lock is refused.
#include <IOSurface/IOSurfaceRef.h>
#include <Mach/runtime_folder.h>

#include <IOSurface/IOSurfaceFormat.h>
#include <IOSurface/IOSurfaceSync.h>

#include <CoreFoundation/CFInternal.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFRuntime.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

LUMORA_CF_CONSTANT_STRING(gKeyWidth, "IOSurfaceWidth");
LUMORA_CF_CONSTANT_STRING(gKeyHeight, "IOSurfaceHeight");
LUMORA_CF_CONSTANT_STRING(gKeyBytesPerElement, "IOSurfaceBytesPerElement");
LUMORA_CF_CONSTANT_STRING(gKeyBytesPerRow, "IOSurfaceBytesPerRow");
LUMORA_CF_CONSTANT_STRING(gKeyPixelFormat, "IOSurfacePixelFormat");
LUMORA_CF_CONSTANT_STRING(gKeyIsGlobal, "IOSurfaceIsGlobal");
const CFStringRef kIOSurfaceWidth = &gKeyWidth.object;
const CFStringRef kIOSurfaceHeight = &gKeyHeight.object;
const CFStringRef kIOSurfaceBytesPerElement = &gKeyBytesPerElement.object;
const CFStringRef kIOSurfaceBytesPerRow = &gKeyBytesPerRow.object;
const CFStringRef kIOSurfacePixelFormat = &gKeyPixelFormat.object;
const CFStringRef kIOSurfaceIsGlobal = &gKeyIsGlobal.object;

namespace {

using namespace iosurface;

template <class T>
std::atomic_ref<T> Shared(T &field) {
    static_assert(std::atomic_ref<T>::is_always_lock_free, "shared between processes");
    return std::atomic_ref<T>(field);
}

bool IsOwnRegularFile(const struct stat &status) {
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

// The registry's lock is held only for moments; a process of the user could hold it forever,
// so it is waited for at most this long, and the operation then fails instead of hanging.
constexpr auto kRegistryLockWait = std::chrono::milliseconds(500);
// Set when a wait ran out, cleared when the lock is had again: meanwhile the lock is tried
// once without waiting, so a process that keeps it costs this one a single wait in all.
std::atomic<bool> gRegistryKeptElsewhere{false};

// Takes an exclusive flock, waiting at most kRegistryLockWait; 0 on success.
int LockExclusiveBounded(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kRegistryLockWait;
    const bool wait = !gRegistryKeptElsewhere.load(std::memory_order_relaxed);
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            gRegistryKeptElsewhere.store(false, std::memory_order_relaxed);
            return 0;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (!wait || std::chrono::steady_clock::now() >= deadline) {
            gRegistryKeptElsewhere.store(true, std::memory_order_relaxed);
            return -1;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

// This process's view of one surface.
struct Mapping {
    int fd = -1;
    bool global = false;
    std::atomic<bool> listed{false};  // this process is a holder in the registry's entry of the surface
    bool writable = true;  // mapped read-write (a read-only descriptor maps read-only)
    pid_t process = ::getpid();  // a child forked without exec shares the descriptor, never its listing
    dev_t device = 0;
    ino_t inode = 0;
    uint8_t *memory = nullptr;
    size_t mapSize = 0;
    IOSurfaceID id = 0;
    Geometry geometry;
    OSType pixelFormat = 0;

    std::mutex lockMutex;
    uint32_t readLocks = 0;
    uint32_t writeLocks = 0;
    // The slot this process owns among the surface's writers (see "Writers" above), valid in
    // writerProcess only: a child forked without exec takes a slot of its own, through a
    // descriptor of its own (writerFD). Changed under lockMutex.
    std::atomic<pid_t> writerProcess{0};
    std::atomic<int> writerSlot{-1};
    int writerFD = -1;

    // Made here without a name and never handed out: no other process can map it (see
    // IOSurfaceSync.h). Cleared for good by the first descriptor or port made of it.
    std::atomic<bool> privateToProcess{false};
    // A copy elsewhere in this process (a texture) is newer than the memory.
    std::atomic<bool> contentsElsewhere{false};
    // Made by IOSurfaceCreate in this process (a child forked without exec has another pid).
    bool madeHere = false;

    Mapping() = default;
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping();

    SharedHeader &header() const { return *reinterpret_cast<SharedHeader *>(memory); }
    uint8_t *base() const { return memory + kHeaderSize; }
};

constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;

// Takes `count` out of a shared count (never below zero: the count is in memory any process of
// the user can write).
void SubtractShared(uint32_t &field, uint32_t count) {
    std::atomic_ref<uint32_t> locks = Shared(field);
    uint32_t value = locks.load(std::memory_order_acquire);
    while (value != 0 && !locks.compare_exchange_weak(value, value > count ? value - count : 0, std::memory_order_acq_rel)) {
    }
}

// --- Writers (see the top of this file) ----------------------------------------------------

// Takes (F_WRLCK) or lets go (F_UNLCK) of a slot's lock through fd, without waiting; whether
// that happened (false when another open file description holds it).
bool LockWriterSlot(int fd, uint32_t slot, int type) {
    struct flock lock {};
    lock.l_type = short(type);
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offsetof(SharedHeader, writers) + slot * sizeof(uint32_t));
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether an open file description other than fd's holds the slot's lock: a live writer (or one
// clearing the slot). A question the kernel cannot answer counts as held.
bool WriterSlotHeld(int fd, uint32_t slot) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offsetof(SharedHeader, writers) + slot * sizeof(uint32_t));
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// The slot this process owns, or -1.
int OwnSlot(const Mapping &mapping) {
    return mapping.writerProcess.load(std::memory_order_acquire) == ::getpid() ? mapping.writerSlot.load(std::memory_order_acquire)
                                                                               : -1;
}

// The descriptor through which this process holds its slot's lock: the mapping's own (opened by
// this process, so its open file description is this process's alone), or in a child forked
// without exec, which shares its parent's, one of the child's own.
int WriterLockFD(const Mapping &mapping) { return mapping.process == ::getpid() ? mapping.fd : mapping.writerFD; }

enum class Writing { None, Live, Unfinished };

// What the counts say of the surface now: no count, a write under way in a live process, or
// only counts that their gone writers left. Loads and questions to the kernel only. (A child
// forked without exec asks through its parent's open file description, which hides the
// parent's own slot from it: that count reads as unfinished, never as none.)
Writing WritersNow(const Mapping &mapping) {
    SharedHeader &header = mapping.header();
    if (Shared(header.writeLocks).load(std::memory_order_acquire) == 0) return Writing::None;
    const int own = OwnSlot(mapping);
    Writing found = Writing::None;
    for (uint32_t slot = 0; slot < kWriterSlots; ++slot) {
        if (Shared(header.writers[slot]).load(std::memory_order_acquire) == 0) continue;
        if (int(slot) == own || WriterSlotHeld(mapping.fd, slot)) return Writing::Live;
        found = Writing::Unfinished;
    }
    return found;
}

// Clears the count that a gone writer left in a slot whose lock this process has taken, while
// a count of its own is up (so no read passes meanwhile): the seed advances, then the count goes.
void ClearGoneWriter(const Mapping &mapping, uint32_t slot, uint32_t count) {
    SharedHeader &header = mapping.header();
    if (count == 0) return;
    Shared(header.seed).fetch_add(1, std::memory_order_acq_rel);
    SubtractShared(header.writers[slot], count);
    SubtractShared(header.writeLocks, count);
}

// This process's slot among the surface's writers, taken when it has none (under lockMutex);
// false when none can be had. `left` gets the count a gone writer left in a slot just taken,
// for the caller to clear once its own count is up.
bool OwnWriterSlot(Mapping &mapping, uint32_t &left) {
    left = 0;
    if (OwnSlot(mapping) >= 0) return true;
    if (mapping.writerProcess.load(std::memory_order_relaxed) != ::getpid()) {
        // A descriptor of a parent (forked without exec) is closed here; the parent keeps its lock.
        if (mapping.writerFD >= 0) ::close(mapping.writerFD);
        mapping.writerFD = -1;
        mapping.writerSlot.store(-1, std::memory_order_release);
        mapping.writerProcess.store(::getpid(), std::memory_order_release);
    }
    if (mapping.process != ::getpid() && mapping.writerFD < 0) {
        const std::string path = "/proc/self/fd/" + std::to_string(mapping.fd);
        mapping.writerFD = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    const int fd = WriterLockFD(mapping);
    if (fd < 0) return false;
    for (uint32_t slot = 0; slot < kWriterSlots; ++slot) {
        if (!LockWriterSlot(fd, slot, F_WRLCK)) continue;
        left = Shared(mapping.header().writers[slot]).load(std::memory_order_acquire);
        mapping.writerSlot.store(int(slot), std::memory_order_release);
        return true;
    }
    return false;
}

// Clears the counts that gone writers left in other slots than this process's (see the top of
// this file), with a count of this process's up.
void ClearGoneWriters(const Mapping &mapping) {
    SharedHeader &header = mapping.header();
    const int own = OwnSlot(mapping), fd = WriterLockFD(mapping);
    for (uint32_t slot = 0; slot < kWriterSlots; ++slot) {
        if (int(slot) == own || Shared(header.writers[slot]).load(std::memory_order_acquire) == 0) continue;
        if (!LockWriterSlot(fd, slot, F_WRLCK)) continue;  // a live writer's
        ClearGoneWriter(mapping, slot, Shared(header.writers[slot]).load(std::memory_order_acquire));
        LockWriterSlot(fd, slot, F_UNLCK);
    }
}

// --- The registry -----------------------------------------------------------------------

std::mutex &RegistryMutex() {
    static std::mutex *mutex = new std::mutex;  // never destroyed: the listing check runs until exit
    return *mutex;
}

std::string RegistryPath(const std::string &folder) { return folder + "/IOSurface.registry"; }

// The registry in the file, read without its lock (a write under way reads as unsound).
std::optional<Registry> ReadRegistry(int fd) {
    std::string bytes(kRegistryFileSize + 1, '\0');
    const ssize_t read = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(read > 0 ? size_t(read) : 0);
    return ParseRegistry(bytes);
}

// The first id of a fresh registry: random, below the range of LocalID.
uint32_t FreshRegistryID() {
    uint32_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != ssize_t(sizeof value))
        value = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint32_t(::getpid());
    return 1 + value % 0xEFFFFFFEu;
}

// A surface this process is listed for, as the registry should show it.
struct Listing {
    std::weak_ptr<Mapping> mapping;
    IOSurfaceID id = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int fd = -1;
};
class RegistryScope;
std::vector<Listing> OwnListings(std::vector<std::shared_ptr<Mapping>> &held);
void ListOwn(RegistryScope &scope, const std::vector<Listing> &own);

// The registry file, locked for this scope (a mutex for this process's threads, an exclusive
// flock for the other processes, given up on after kRegistryLockWait: then not ok()). A file
// that is not a sound registry starts afresh, with this process's live global surfaces listed
// again. `create`: make the file when there is none (else not ok()).
class RegistryScope {
public:
    explicit RegistryScope(bool create = true) : mLock(RegistryMutex()) {
        const std::string folder = LumoraPrivateRuntimeFolder();
        if (folder.empty()) return;
        mFD = ::open(RegistryPath(folder).c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (mFD < 0) return;
        struct stat status;
        if (::fstat(mFD, &status) != 0 || !IsOwnRegularFile(status) || LockExclusiveBounded(mFD) != 0) {
            ::close(mFD);
            mFD = -1;
            return;
        }
        if (std::optional<Registry> parsed = ReadRegistry(mFD)) {
            registry = std::move(*parsed);
        } else {
            registry = Registry();
            registry.nextID = FreshRegistryID();
            dirty = true;
            // Let go after the lock (member order): a reference let go here could be the last.
            ListOwn(*this, OwnListings(mHeld));
        }
    }
    ~RegistryScope() {
        if (mFD < 0) return;
        if (dirty) {
            const std::string bytes = SerializeRegistry(registry);
            if (::pwrite(mFD, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()))
                (void)::ftruncate(mFD, off_t(bytes.size()));
        }
        ::close(mFD);  // drops the flock
    }
    RegistryScope(const RegistryScope &) = delete;
    RegistryScope &operator=(const RegistryScope &) = delete;

    bool ok() const { return mFD >= 0; }

    RegistryEntry *find(IOSurfaceID id) {
        for (RegistryEntry &entry : registry.entries)
            if (entry.id == id) return &entry;
        return nullptr;
    }
    void clear(RegistryEntry &entry) {
        entry = RegistryEntry();
        dirty = true;
    }
    IOSurfaceID allocateID() {
        for (;;) {
            const IOSurfaceID id = registry.nextID;
            registry.nextID = id + 1 == 0 ? 1 : id + 1;
            dirty = true;
            if (id != 0 && find(id) == nullptr) return id;
        }
    }

    Registry registry;
    bool dirty = false;

private:
    std::vector<std::shared_ptr<Mapping>> mHeld;
    std::unique_lock<std::mutex> mLock;
    int mFD = -1;
};

std::string HolderPath(const RegistryHolder &holder) {
    return "/proc/" + std::to_string(holder.pid) + "/fd/" + std::to_string(holder.fd);
}

// Whether the holder still has the entry's memory open under that descriptor number.
bool HolderAlive(const RegistryEntry &entry, const RegistryHolder &holder) {
    struct stat status;
    return holder.pid > 0 && ::stat(HolderPath(holder).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           uint64_t(status.st_dev) == entry.device && uint64_t(status.st_ino) == entry.inode;
}

// Drops the holders that are gone, and the entry when none is left.
void PruneEntry(RegistryScope &scope, RegistryEntry &entry) {
    bool any = false;
    for (RegistryHolder &holder : entry.holders) {
        if (holder.pid == 0) continue;
        if (HolderAlive(entry, holder)) {
            any = true;
        } else {
            holder = RegistryHolder();
            scope.dirty = true;
        }
    }
    if (!any) scope.clear(entry);
}

void PruneAll(RegistryScope &scope) {
    for (RegistryEntry &entry : scope.registry.entries)
        if (entry.id != 0) PruneEntry(scope, entry);
}

// Lists this process as a holder of the entry (when there is room); whether it is listed.
bool AddHolder(RegistryScope &scope, RegistryEntry &entry, int fd) {
    const RegistryHolder self{int32_t(::getpid()), int32_t(fd)};
    for (RegistryHolder &holder : entry.holders)
        if (holder == self) return true;
    for (RegistryHolder &holder : entry.holders)
        if (holder.pid == 0) {
            holder = self;
            scope.dirty = true;
            return true;
        }
    return false;
}

// --- Listing this process's surfaces again ------------------------------------------------

// How often a process that holds global surfaces looks whether the registry still lists them.
constexpr auto kListingCheckInterval = std::chrono::milliseconds(200);

// Lists each of `own` where the registry lacks it: under its id, unless a live surface of
// another memory has that id meanwhile. A surface whose last reference went meanwhile is left
// to its end, which drops its listing after this scope.
void ListOwn(RegistryScope &scope, const std::vector<Listing> &own) {
    for (const Listing &listing : own) {
        if (listing.mapping.expired()) continue;
        RegistryEntry *entry = scope.find(listing.id);
        if (entry != nullptr && (entry->device != listing.device || entry->inode != listing.inode)) {
            PruneEntry(scope, *entry);
            if (entry->id != 0) continue;
            entry = nullptr;
        }
        if (entry == nullptr) {
            if ((entry = scope.find(0)) == nullptr) {
                PruneAll(scope);
                if ((entry = scope.find(0)) == nullptr) continue;
            }
            entry->id = listing.id;
            entry->device = listing.device;
            entry->inode = listing.inode;
            scope.dirty = true;
        }
        AddHolder(scope, *entry, listing.fd);
    }
}

// Whether the registry lists each of `own` with this process as a holder, read without the lock.
bool ListedInPlace(const std::vector<Listing> &own) {
    const std::string folder = LumoraPrivateRuntimeFolder();
    if (folder.empty()) return true;
    const int fd = ::open(RegistryPath(folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return true;  // none: whoever makes it again finds nothing to drop
    struct stat status;
    std::optional<Registry> registry;
    if (::fstat(fd, &status) == 0 && IsOwnRegularFile(status)) registry = ReadRegistry(fd);
    ::close(fd);
    if (!registry) return false;
    for (const Listing &listing : own) {
        const RegistryEntry *found = nullptr;
        for (const RegistryEntry &entry : registry->entries)
            if (entry.id == listing.id) found = &entry;
        if (found == nullptr || found->device != listing.device || found->inode != listing.inode) return false;
        const RegistryHolder self{int32_t(::getpid()), int32_t(listing.fd)};
        if (std::find(std::begin(found->holders), std::end(found->holders), self) == std::end(found->holders))
            return false;
    }
    return true;
}

void CheckListings() {
    std::vector<Listing> own;
    {
        std::vector<std::shared_ptr<Mapping>> held;
        own = OwnListings(held);
    }  // let go before the registry's lock is taken: a reference let go under it could be the last
    if (own.empty() || ListedInPlace(own)) return;
    RegistryScope scope(/*create*/ false);
    if (scope.ok()) ListOwn(scope, own);
}

// Starts the listing check of this process (once; again in a child forked without exec).
void WatchListings() {
    static std::mutex *mutex = new std::mutex;
    static pid_t watching = 0;
    std::lock_guard<std::mutex> lock(*mutex);
    if (watching == ::getpid()) return;
    try {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(kListingCheckInterval);
                CheckListings();
            }
        }).detach();
        watching = ::getpid();
    } catch (const std::system_error &) {
        // No thread now (the process is out of them): the next surface listed tries again.
    }
}

// --- This process's surfaces --------------------------------------------------------------

struct ProcessTable {
    std::mutex mutex;
    std::unordered_map<IOSurfaceID, std::weak_ptr<Mapping>> mappings;
};

ProcessTable &Table() {
    static ProcessTable *table = new ProcessTable;  // never destroyed: surfaces may outlive statics
    return *table;
}

std::shared_ptr<Mapping> FindMapping(IOSurfaceID id) {
    ProcessTable &table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.mappings.find(id);
    return found == table.mappings.end() ? nullptr : found->second.lock();
}

void Remember(const std::shared_ptr<Mapping> &mapping) {
    {
        ProcessTable &table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        std::weak_ptr<Mapping> &entry = table.mappings[mapping->id];
        if (entry.expired()) entry = mapping;
    }
    if (mapping->listed) WatchListings();
}

// The surfaces this process is listed for (not those of a parent it was forked from); `held`
// gets a reference of each, for the caller to let go where no lock of this file is held.
std::vector<Listing> OwnListings(std::vector<std::shared_ptr<Mapping>> &held) {
    std::vector<Listing> own;
    ProcessTable &table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto &[id, entry] : table.mappings) {
        std::shared_ptr<Mapping> mapping = entry.lock();
        if (mapping == nullptr) continue;
        if (mapping->listed && mapping->process == ::getpid())
            own.push_back({mapping, mapping->id, uint64_t(mapping->device), uint64_t(mapping->inode), mapping->fd});
        held.push_back(std::move(mapping));  // never the last reference under the table's lock
    }
    return own;
}

Mapping::~Mapping() {
    // Write locks this process never let go of (its last reference went while locked): the seed
    // advances, and closing the slot's descriptor leaves their count as a gone writer's, so that
    // no read is trusted until the next writer (see "Writers" above).
    // The slot's lock goes when the descriptor holding it closes, at the end here.
    if (memory != nullptr && writeLocks != 0 && OwnSlot(*this) >= 0) Shared(header().seed).fetch_add(1, std::memory_order_acq_rel);
    if (writerFD >= 0) ::close(writerFD);
    {
        ProcessTable &table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.mappings.find(id);
        if (found != table.mappings.end() && found->second.expired()) table.mappings.erase(found);
    }
    if (listed && process == ::getpid()) {
        RegistryScope scope;
        RegistryEntry *entry = scope.ok() ? scope.find(id) : nullptr;
        if (entry != nullptr && entry->device == uint64_t(device) && entry->inode == uint64_t(inode)) {
            const RegistryHolder self{int32_t(process), int32_t(fd)};
            bool others = false;
            for (RegistryHolder &holder : entry->holders) {
                if (holder == self) {
                    holder = RegistryHolder();
                    scope.dirty = true;
                } else if (holder.pid != 0) {
                    others = true;
                }
            }
            if (!others) scope.clear(*entry);
        }
    }
    if (memory != nullptr) ::munmap(memory, mapSize);
    if (fd >= 0) ::close(fd);
}

// Whether the memory behind fd can never shrink (nor grow) under a mapping: a memfd on the
// kernel's own tmpfs (not hugetlbfs, whose faults can fail), sealed against both.
bool SealedAgainstResizing(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    struct statfs filesystem;
    return seals >= 0 && (seals & kSizeSeals) == kSizeSeals && ::fstatfs(fd, &filesystem) == 0 &&
           filesystem.f_type == TMPFS_MAGIC;
}

// Maps a surface's memory from a descriptor and checks it (sealed, owned, a sound header
// with the expected id): a Mapping without listing, or null (the caller still owns fd then).
// A descriptor opened read-only is mapped read-only.
std::shared_ptr<Mapping> MapChecked(int fd, IOSurfaceID expectedID) {
    struct stat status;
    if (!SealedAgainstResizing(fd) || ::fstat(fd, &status) != 0 || !IsOwnRegularFile(status) ||
        status.st_size < off_t(kHeaderSize) || uint64_t(status.st_size) > kHeaderSize + kMaxAllocSize)
        return nullptr;
    const int access = ::fcntl(fd, F_GETFL);
    if (access < 0 || (access & O_ACCMODE) == O_WRONLY) return nullptr;
    const bool writable = (access & O_ACCMODE) == O_RDWR;
    const size_t size = size_t(status.st_size);
    void *memory = ::mmap(nullptr, size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return nullptr;
    SharedHeader *shared = static_cast<SharedHeader *>(memory);
    SharedHeader copy;
    copy.magic = Shared(shared->magic).load(std::memory_order_acquire);
    if (copy.magic == kHeaderMagic) {
        std::memcpy(&copy, shared, sizeof copy);
        copy.state = Shared(shared->state).load(std::memory_order_acquire);
    }
    if (copy.magic != kHeaderMagic || !IsSoundHeader(copy, size, expectedID)) {
        ::munmap(memory, size);
        return nullptr;
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->memory = static_cast<uint8_t *>(memory);
    mapping->mapSize = size;
    mapping->writable = writable;
    mapping->device = status.st_dev;
    mapping->inode = status.st_ino;
    mapping->id = copy.id;
    mapping->global = (copy.flags & kFlagGlobal) != 0;
    mapping->geometry = Geometry{copy.width, copy.height, copy.bytesPerElement, copy.bytesPerRow, copy.allocSize};
    mapping->pixelFormat = copy.pixelFormat;
    mapping->fd = fd;
    return mapping;
}

// A listed global surface opened through one of its holders, under the registry's lock; this
// process becomes a holder. Holders that are gone are dropped on the way.
std::shared_ptr<Mapping> OpenGlobal(RegistryScope &scope, IOSurfaceID id) {
    RegistryEntry *entry = scope.find(id);
    if (entry == nullptr) return nullptr;
    PruneEntry(scope, *entry);
    if (entry->id == 0) return nullptr;
    for (const RegistryHolder &holder : entry->holders) {
        if (holder.pid == 0) continue;
        // Non-blocking and no controlling terminal: whatever a hostile holder put under that
        // number is only looked at, and refused below unless it is a sound surface.
        const int fd = ::open(HolderPath(holder).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) continue;
        std::shared_ptr<Mapping> mapping = MapChecked(fd, id);
        if (mapping == nullptr) {
            ::close(fd);
            continue;
        }
        if (!mapping->global || uint64_t(mapping->device) != entry->device || uint64_t(mapping->inode) != entry->inode)
            continue;  // the mapping closes fd; it is listed nowhere
        mapping->listed = AddHolder(scope, *entry, mapping->fd);
        return mapping;
    }
    return nullptr;
}

}  // namespace

struct __IOSurface final : cf::Object {
    explicit __IOSurface(std::shared_ptr<Mapping> mapping)
        : cf::Object(IOSurfaceGetTypeID()), mapping(std::move(mapping)) {}
    bool isEqual(const cf::Object &other) const override {
        return mapping == static_cast<const __IOSurface &>(other).mapping;
    }
    CFHashCode hash() const override { return CFHashCode(mapping->id); }

    const std::shared_ptr<Mapping> mapping;
};

namespace {

IOSurfaceRef NewReference(std::shared_ptr<Mapping> mapping) {
    return mapping != nullptr ? new __IOSurface(std::move(mapping)) : nullptr;
}

Mapping *MappingOf(IOSurfaceRef buffer) {
    __IOSurface *surface = cf::As<__IOSurface>(buffer, IOSurfaceGetTypeID());
    return surface != nullptr ? surface->mapping.get() : nullptr;
}

// A non-negative integer property; absent answers `fallback`, anything else answers false.
bool IntegerProperty(CFDictionaryRef properties, CFStringRef key, uint64_t fallback, uint64_t &value) {
    const void *object = CFDictionaryGetValue(properties, key);
    if (object == nullptr) {
        value = fallback;
        return true;
    }
    SInt64 number = 0;
    if (CFGetTypeID(object) != CFNumberGetTypeID() ||
        !CFNumberGetValue(static_cast<CFNumberRef>(object), kCFNumberSInt64Type, &number) || number < 0)
        return false;
    value = uint64_t(number);
    return true;
}

bool BooleanProperty(CFDictionaryRef properties, CFStringRef key, bool &value) {
    const void *object = CFDictionaryGetValue(properties, key);
    value = false;
    if (object == nullptr) return true;
    if (CFGetTypeID(object) == CFBooleanGetTypeID()) {
        value = CFBooleanGetValue(static_cast<CFBooleanRef>(object));
        return true;
    }
    uint64_t number;
    if (!IntegerProperty(properties, key, 0, number)) return false;
    value = number != 0;
    return true;
}

// Makes a new surface's memory (a memfd sealed against resizing before anyone else can see
// it), fills its header and maps it.
std::shared_ptr<Mapping> MakeSurface(IOSurfaceID id, const Geometry &geometry, OSType format, bool global) {
    const int fd = ::memfd_create("IOSurface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    const size_t size = size_t(kHeaderSize + geometry.allocSize);
    struct stat status;
    void *memory = MAP_FAILED;
    if (::ftruncate(fd, off_t(size)) == 0 && ::fcntl(fd, F_ADD_SEALS, kSizeSeals | F_SEAL_SEAL) == 0 &&
        ::fstat(fd, &status) == 0)
        memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    SharedHeader &header = *static_cast<SharedHeader *>(memory);
    header.version = kHeaderVersion;
    header.headerSize = kHeaderSize;
    header.id = id;
    header.width = geometry.width;
    header.height = geometry.height;
    header.bytesPerElement = geometry.bytesPerElement;
    header.bytesPerRow = geometry.bytesPerRow;
    header.pixelFormat = format;
    header.flags = global ? kFlagGlobal : 0;
    header.allocSize = geometry.allocSize;
    header.state = kStateAlive;
    header.seed = 1;
    header.useCount = 0;
    header.ycbcrMatrix = 0;
    Shared(header.magic).store(kHeaderMagic, std::memory_order_release);

    auto mapping = std::make_shared<Mapping>();
    mapping->fd = fd;
    mapping->global = global;
    mapping->memory = static_cast<uint8_t *>(memory);
    mapping->mapSize = size;
    mapping->device = status.st_dev;
    mapping->inode = status.st_ino;
    mapping->madeHere = true;
    mapping->id = id;
    mapping->geometry = geometry;
    mapping->pixelFormat = format;
    return mapping;
}

}  // namespace

CFTypeID IOSurfaceGetTypeID(void) {
    static const CFTypeID type = cf::RegisterType("IOSurface");
    return type;
}

namespace {
void WatchForks();

// Ids from the top of the range, far from where the registry's count is.
IOSurfaceID LocalID() {
    static std::atomic<uint32_t> next{0xF0000000u};
    for (;;) {
        uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
        if (id < 0xF0000000u || id == 0xFFFFFFFFu) {
            next.store(0xF0000000u, std::memory_order_relaxed);
            continue;
        }
        // Not FindMapping: a reference made here could be the last, and end under the registry's lock.
        ProcessTable &table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.mappings.find(id);
        if (found == table.mappings.end() || found->second.expired()) return id;
    }
}
}  // namespace

IOSurfaceRef IOSurfaceCreate(CFDictionaryRef properties) {
    if (properties == nullptr || CFGetTypeID(properties) != CFDictionaryGetTypeID()) return nullptr;
    uint64_t width, height, bytesPerElement, bytesPerRow, format;
    bool global;
    if (!IntegerProperty(properties, kIOSurfaceWidth, 0, width) ||
        !IntegerProperty(properties, kIOSurfaceHeight, 0, height) ||
        !IntegerProperty(properties, kIOSurfaceBytesPerElement, 0, bytesPerElement) ||
        !IntegerProperty(properties, kIOSurfaceBytesPerRow, 0, bytesPerRow) ||
        !IntegerProperty(properties, kIOSurfacePixelFormat, 0, format) || format > UINT32_MAX ||
        !BooleanProperty(properties, kIOSurfaceIsGlobal, global))
        return nullptr;
    // An explicit row length of 0 is refused; only an absent one takes the default.
    if (CFDictionaryGetValue(properties, kIOSurfaceBytesPerRow) != nullptr && bytesPerRow == 0) return nullptr;
    Geometry geometry;
    if (!MakeGeometry(width, height, bytesPerElement, bytesPerRow, geometry)) return nullptr;

    std::shared_ptr<Mapping> mapping;
    {
        RegistryScope scope;
        if (global) {
            if (!scope.ok()) return nullptr;
            PruneAll(scope);
            RegistryEntry *freeEntry = scope.find(0);
            if (freeEntry == nullptr) return nullptr;
            const IOSurfaceID id = scope.allocateID();
            if ((mapping = MakeSurface(id, geometry, OSType(format), true)) == nullptr) return nullptr;
            freeEntry->id = id;
            freeEntry->device = uint64_t(mapping->device);
            freeEntry->inode = uint64_t(mapping->inode);
            mapping->listed = AddHolder(scope, *freeEntry, mapping->fd);
        } else {
            // Without the registry (no runtime folder, or its lock kept elsewhere) an id of this
            // process's own range does: a surface that is not global is found by id here only.
            mapping = MakeSurface(scope.ok() ? scope.allocateID() : LocalID(), geometry, OSType(format), false);
            if (mapping == nullptr) return nullptr;
            mapping->privateToProcess.store(true, std::memory_order_release);
            WatchForks();
        }
        Remember(mapping);
    }
    return NewReference(std::move(mapping));
}

namespace {

uint32_t MonotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint32_t ms = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    return ms != 0 ? ms : 1;
}

// A look or a lock by another process than the creator is told to the creator through the
// header (IOSurfaceReadElsewhereWithin). A read-only mapping cannot write it.
void NoteReader(const Mapping *mapping) {
    if (mapping == nullptr || !mapping->writable || (mapping->madeHere && mapping->process == ::getpid())) return;
    Shared(mapping->header().readElsewhereAt).store(MonotonicMilliseconds(), std::memory_order_relaxed);
}

}  // namespace

IOSurfaceRef IOSurfaceLookup(IOSurfaceID csid) {
    if (csid == 0) return nullptr;
    std::shared_ptr<Mapping> mapping = FindMapping(csid);
    if (mapping == nullptr) {
        RegistryScope scope;
        if (scope.ok() && (mapping = OpenGlobal(scope, csid)) != nullptr) Remember(mapping);
    }
    NoteReader(mapping.get());
    return NewReference(std::move(mapping));
}

IOSurfaceID IOSurfaceGetID(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? mapping->id : 0;
}

namespace {

std::atomic<iosurface::LockSyncHandler> gLockSyncHandler{nullptr};

// Before a fork: a child forked without exec maps every surface of this process, so none
// stays private and what waits elsewhere is written before the child can look.
void PrepareFork() {
    std::vector<std::shared_ptr<Mapping>> live;
    {
        ProcessTable &table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        for (const auto &[id, entry] : table.mappings)
            if (std::shared_ptr<Mapping> mapping = entry.lock()) live.push_back(std::move(mapping));
    }
    const LockSyncHandler handler = gLockSyncHandler.load(std::memory_order_acquire);
    for (std::shared_ptr<Mapping> &mapping : live) {
        mapping->privateToProcess.store(false, std::memory_order_release);
        if (handler == nullptr || !mapping->contentsElsewhere.load(std::memory_order_acquire)) continue;
        IOSurfaceRef reference = NewReference(mapping);
        handler(reference);
        CFRelease(reference);
    }
}

void WatchForks() {
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(PrepareFork, nullptr, nullptr); });
}

}  // namespace

void iosurface::SetLockSyncHandler(LockSyncHandler handler) {
    gLockSyncHandler.store(handler, std::memory_order_release);
}

bool iosurface::IsPrivateToProcess(IOSurfaceRef surface) {
    const Mapping *mapping = MappingOf(surface);
    return mapping != nullptr && mapping->privateToProcess.load(std::memory_order_acquire);
}

void iosurface::SetContentsElsewhere(IOSurfaceRef surface, bool elsewhere) {
    if (Mapping *mapping = MappingOf(surface)) mapping->contentsElsewhere.store(elsewhere, std::memory_order_release);
}

bool iosurface::ContentsElsewhere(IOSurfaceRef surface) {
    const Mapping *mapping = MappingOf(surface);
    return mapping != nullptr && mapping->contentsElsewhere.load(std::memory_order_acquire);
}

IOReturn IOSurfaceLock(IOSurfaceRef buffer, IOSurfaceLockOptions options, uint32_t *seed) {
    Mapping *mapping = MappingOf(buffer);
    if (mapping == nullptr || (options & ~(kIOSurfaceLockReadOnly | kIOSurfaceLockAvoidSync)) != 0)
        return kIOReturnBadArgument;
    if ((options & kIOSurfaceLockAvoidSync) == 0) {
        if (const LockSyncHandler handler = gLockSyncHandler.load(std::memory_order_acquire)) handler(buffer);
    }
    const bool readOnly = (options & kIOSurfaceLockReadOnly) != 0;
    {
        std::lock_guard<std::mutex> lock(mapping->lockMutex);
        if (!readOnly && mapping->writable) {
            uint32_t left = 0;
            if (!OwnWriterSlot(*mapping, left)) return kIOReturnNoResources;
            // Counted where every process sees it before the caller can write (the fence keeps
            // the writes after the count; IOSurfaceReadUnwritten reads in the other order): the
            // slot first, then the sum.
            SharedHeader &header = mapping->header();
            const uint32_t slot = uint32_t(OwnSlot(*mapping));
            Shared(header.writers[slot]).fetch_add(1, std::memory_order_seq_cst);
            Shared(header.writeLocks).fetch_add(1, std::memory_order_seq_cst);
            ClearGoneWriter(*mapping, slot, left);
            ClearGoneWriters(*mapping);
            std::atomic_thread_fence(std::memory_order_release);
        }
        ++(readOnly ? mapping->readLocks : mapping->writeLocks);
    }
    NoteReader(mapping);
    if (seed != nullptr) *seed = Shared(mapping->header().seed).load(std::memory_order_acquire);
    return kIOReturnSuccess;
}

IOReturn IOSurfaceUnlock(IOSurfaceRef buffer, IOSurfaceLockOptions options, uint32_t *seed) {
    Mapping *mapping = MappingOf(buffer);
    if (mapping == nullptr || (options & ~(kIOSurfaceLockReadOnly | kIOSurfaceLockAvoidSync)) != 0)
        return kIOReturnBadArgument;
    const bool readOnly = (options & kIOSurfaceLockReadOnly) != 0;
    int slot = -1;  // the slot this write lock was counted in
    {
        std::lock_guard<std::mutex> lock(mapping->lockMutex);
        uint32_t &count = readOnly ? mapping->readLocks : mapping->writeLocks;
        if (count == 0) return kIOReturnBadArgument;
        --count;
        if (!readOnly) slot = OwnSlot(*mapping);
    }
    // A read-only mapping cannot have written, nor write the seed.
    SharedHeader &header = mapping->header();
    const uint32_t now = readOnly || !mapping->writable ? Shared(header.seed).load(std::memory_order_acquire)
                                                        : Shared(header.seed).fetch_add(1, std::memory_order_acq_rel) + 1;
    // The seed moves before the counts go down (the slot's, then the sum): a reader that sees
    // them back where they were also sees the new seed.
    if (slot >= 0) {
        SubtractShared(header.writers[slot], 1);
        SubtractShared(header.writeLocks, 1);
    }
    if (seed != nullptr) *seed = now;
    return kIOReturnSuccess;
}

Boolean IOSurfaceRegistryProblem(char *text, size_t size) {
    std::string problem;
    const std::string folder = LumoraPrivateRuntimeFolder();
    if (folder.empty()) {
        problem = "there is no private runtime folder for the surface registry";
    } else {
        const std::string path = RegistryPath(folder);
        // None yet is no problem: the first global surface makes it.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat status;
        if (fd < 0 && errno != ENOENT)
            problem = "the surface registry " + path + " cannot be opened (" + std::strerror(errno) + ")";
        else if (::fstat(fd, &status) != 0 || !IsOwnRegularFile(status))
            problem = "the surface registry " + path + " is not a regular file of this user";
        if (fd >= 0) ::close(fd);
    }
    if (text != nullptr && size > 0) {
        const size_t length = std::min(problem.size(), size - 1);
        std::memcpy(text, problem.data(), length);
        text[length] = '\0';
    }
    return !problem.empty();
}

Boolean IOSurfaceIsBeingWritten(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping != nullptr && WritersNow(*mapping) == Writing::Live;
}

Boolean IOSurfaceReadUnwritten(IOSurfaceRef buffer, uint32_t seed, void (*read)(void *context, const void *base),
                               void *context) {
    const Mapping *mapping = MappingOf(buffer);
    if (mapping == nullptr || read == nullptr) return false;
    SharedHeader &header = mapping->header();
    auto unwritten = [&] {
        // The counts first: a writer that has let go advanced the seed before it counted down.
        return WritersNow(*mapping) == Writing::None && Shared(header.seed).load(std::memory_order_acquire) == seed;
    };
    if (!unwritten()) return false;
    read(context, mapping->base());
    // Whatever the read saw of a write that began meanwhile, the count (or the seed, when that
    // write has ended) now shows it.
    std::atomic_thread_fence(std::memory_order_acquire);
    return unwritten();
}

void *IOSurfaceGetBaseAddress(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? mapping->base() : nullptr;
}

size_t IOSurfaceGetAllocSize(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? size_t(mapping->geometry.allocSize) : 0;
}

size_t IOSurfaceGetWidth(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? mapping->geometry.width : 0;
}

size_t IOSurfaceGetHeight(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? mapping->geometry.height : 0;
}

size_t IOSurfaceGetBytesPerElement(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? mapping->geometry.bytesPerElement : 0;
}

size_t IOSurfaceGetBytesPerRow(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? mapping->geometry.bytesPerRow : 0;
}

OSType IOSurfaceGetPixelFormat(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? mapping->pixelFormat : 0;
}

uint32_t IOSurfaceGetSeed(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? Shared(mapping->header().seed).load(std::memory_order_acquire) : 0;
}

void IOSurfaceIncrementUseCount(IOSurfaceRef buffer) {
    if (const Mapping *mapping = MappingOf(buffer); mapping != nullptr && mapping->writable)
        Shared(mapping->header().useCount).fetch_add(1, std::memory_order_acq_rel);
}

void IOSurfaceDecrementUseCount(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    if (mapping == nullptr || !mapping->writable) return;
    std::atomic_ref<int32_t> count = Shared(mapping->header().useCount);
    int32_t value = count.load(std::memory_order_acquire);
    while (value > 0 && !count.compare_exchange_weak(value, value - 1, std::memory_order_acq_rel)) {
    }
}

int32_t IOSurfaceGetUseCount(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    if (mapping == nullptr) return 0;
    const int32_t value = Shared(mapping->header().useCount).load(std::memory_order_acquire);
    return value > 0 ? value : 0;
}

Boolean IOSurfaceIsInUse(IOSurfaceRef buffer) { return IOSurfaceGetUseCount(buffer) > 0; }

Boolean IOSurfaceReadElsewhereWithin(IOSurfaceRef buffer, double seconds) {
    const Mapping *mapping = MappingOf(buffer);
    if (mapping == nullptr || !(seconds >= 0)) return false;
    const uint32_t at = Shared(mapping->header().readElsewhereAt).load(std::memory_order_relaxed);
    if (at == 0) return false;
    // Modulo 2^32 ms, so the answer holds across the counter's wrap (every 49 days).
    const uint32_t ago = MonotonicMilliseconds() - at;
    return double(ago) <= seconds * 1000.0;
}

void IOSurfaceSetYCbCrMatrix(IOSurfaceRef buffer, uint32_t matrix) {
    if (const Mapping *mapping = MappingOf(buffer); mapping != nullptr && mapping->writable)
        Shared(mapping->header().ycbcrMatrix).store(matrix, std::memory_order_release);
}

uint32_t IOSurfaceGetYCbCrMatrix(IOSurfaceRef buffer) {
    const Mapping *mapping = MappingOf(buffer);
    return mapping ? Shared(mapping->header().ycbcrMatrix).load(std::memory_order_acquire) : 0;
}

namespace {

// A new open file description of the same memory, close-on-exec, opened for reading only
// when fd is or when asked.
int Reopen(int fd, bool readOnly = false) {
    const int access = ::fcntl(fd, F_GETFL);
    if (access < 0) return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), ((access & O_ACCMODE) == O_RDWR && !readOnly ? O_RDWR : O_RDONLY) | O_CLOEXEC);
}

int CreateFileDescriptor(IOSurfaceRef buffer, bool readOnly) {
    Mapping *mapping = MappingOf(buffer);
    if (mapping == nullptr) return -1;
    // Whoever receives the descriptor maps the memory and cannot ask this process for what
    // it keeps elsewhere: from now on the memory is written at every sync point, and what
    // waits elsewhere is written before the descriptor exists.
    mapping->privateToProcess.store(false, std::memory_order_release);
    if (mapping->contentsElsewhere.load(std::memory_order_acquire)) {
        if (const LockSyncHandler handler = gLockSyncHandler.load(std::memory_order_acquire)) handler(buffer);
    }
    return Reopen(mapping->fd, readOnly);
}

}  // namespace

int IOSurfaceCreateFileDescriptor(IOSurfaceRef buffer) { return CreateFileDescriptor(buffer, false); }

int IOSurfaceCreateReadOnlyFileDescriptor(IOSurfaceRef buffer) { return CreateFileDescriptor(buffer, true); }

IOSurfaceRef IOSurfaceLookupFromFileDescriptor(int fd) {
    if (fd < 0) return nullptr;
    // Only memory that can never shrink is mapped: whoever holds another descriptor of it
    // could otherwise cut it under this process's readers.
    struct stat status;
    SharedHeader copy;
    if (!SealedAgainstResizing(fd) || ::fstat(fd, &status) != 0 || !IsOwnRegularFile(status) ||
        ::pread(fd, &copy, sizeof copy, 0) != ssize_t(sizeof copy) ||
        !IsSoundHeader(copy, uint64_t(status.st_size), 0))
        return nullptr;

    std::shared_ptr<Mapping> mapping = FindMapping(copy.id);
    if (mapping != nullptr && mapping->device == status.st_dev && mapping->inode == status.st_ino) {
        NoteReader(mapping.get());
        return NewReference(std::move(mapping));
    }
    mapping.reset();  // another surface of that id (from another registry) stays as it is

    const int own = Reopen(fd);
    if (own < 0) return nullptr;
    struct stat ownStatus;
    if (::fstat(own, &ownStatus) != 0 || ownStatus.st_dev != status.st_dev || ownStatus.st_ino != status.st_ino ||
        (mapping = MapChecked(own, copy.id)) == nullptr) {
        ::close(own);
        return nullptr;
    }
    {
        RegistryScope scope;
        // A global surface this process now holds is listed, so that others find it through
        // this process too.
        RegistryEntry *entry = mapping->global && scope.ok() ? scope.find(copy.id) : nullptr;
        if (entry != nullptr && entry->device == uint64_t(ownStatus.st_dev) && entry->inode == uint64_t(ownStatus.st_ino))
            mapping->listed = AddHolder(scope, *entry, mapping->fd);
        Remember(mapping);
    }
    NoteReader(mapping.get());
    return NewReference(std::move(mapping));
}
