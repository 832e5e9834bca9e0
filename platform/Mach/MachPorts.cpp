// The port name space of this process, mach_msg, the bootstrap names and the dead-name
// watcher (see message.h, port.h and bootstrap.h).
#include <Mach/MachPortsInternal.h>
#include "runtime_folder.h"
#include <Mach/MachWire.h>
#include <Mach/bootstrap.h>
#include <Mach/message.h>
#include <Mach/port.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

extern "C" {
// Copied after the header of the notice that Receive builds when a send-once right goes away
// unused.
const NDR_record_t NDR_record = {0, 0, 0, 0, 1, 0, 0, 0};
// The same fixed value that mach_task_self returns; the bootstrap functions below ignore their
// port argument, and NewName never hands out names below 0x103.
mach_port_t bootstrap_port = 1;
}

namespace MachPorts {

// Each holder of a DescriptorRef (an entry, a snapshot being polled, a message being sent) keeps
// the descriptor open; the last one closes it.
Descriptor::~Descriptor() {
    if (fd >= 0) ::close(fd);
}

namespace {

using Clock = std::chrono::steady_clock;

// The most Connection sources one service port keeps, enforced by MakeRoomLocked.
constexpr size_t kConnectionsPerService = 256;
// Connections that have sent nothing yet (a client sends its first message at once): at most
// this many at a time, the oldest pushed out by a newcomer, and each closed when it has sent
// nothing for kQuietConnectionLife. Peers that never speak cannot lock anyone out.
constexpr size_t kQuietConnectionsPerService = 64;
constexpr auto kQuietConnectionLife = std::chrono::seconds(3);
// A service that asks for known senders (bootstrap_require_known_senders) also closes every
// connection the server has not vouched for within its time, spoken or not, and a newcomer to
// a full service takes the place of the oldest such connection.

enum class InboundKind { Own, Listener, Connection, Once };

// One source a receive right reads: its own socket-pair end, a service's listening socket, an
// accepted connection, or the receiving end of a send-once pair.
struct Inbound {
    DescriptorRef descriptor;
    InboundKind kind;
    Clock::time_point accepted{};  // of a connection
    bool spoke = false;            // a connection that has sent a sound message
    pid_t peer = 0;                // the process at the other end of a connection
    bool known = false;            // the server vouched for its sender
};

// Only connections are ever quiet or unknown, so the other kinds never get a reaping deadline.
bool IsQuiet(const Inbound &in) { return in.kind == InboundKind::Connection && !in.spoke; }
bool IsUnknown(const Inbound &in) { return in.kind == InboundKind::Connection && !in.known; }

// The socket file and the lock of a bootstrap name, given up with the service port.
struct Service {
    // The socket file unlinked when the service is dropped; an empty path unlinks nothing useful,
    // which is how check-in marks a socket that is not its own.
    std::string path;
    int lockFd = -1;
    ~Service() {
        ::unlink(path.c_str());
        if (lockFd >= 0) ::close(lockFd);
    }
};

// One name of the space. It may hold a receive right, a send right or both; a receive right's send
// references are sent through maker.
struct Entry {
    // Receive right.
    bool receive = false;
    // A receive right's COPY_SEND, MOVE_SEND and MAKE_SEND carry this descriptor, so every sender
    // shares the one socket that ends at the receiver.
    DescriptorRef maker;  // the sending end of the port's own socket pair
    std::vector<Inbound> inbound;
    std::shared_ptr<Service> service;
    Clock::duration knownSenderTime{};  // zero: senders need not be known
    // The eventfds of run loops that schedule this port, written when inbound changes; expired
    // ones are dropped as they are found.
    std::vector<std::weak_ptr<Descriptor>> wakers;
    // Send rights (or a receive right's own send references).
    DescriptorRef send;
    // For a plain send right, the count of user references; for a receive right, its own send
    // references.
    uint32_t sendRefs = 0;
    bool sendOnce = false;
    bool memory = false;
    bool dead = false;
    // The key of this name in sockets, or 0 when the name is not indexed there.
    dev_t device = 0;
    ino_t inode = 0;
    // A one-shot dead-name notice, cleared when it fires.
    mach_port_dead_name_callback_t callback = nullptr;
    void *context = nullptr;
};

// The name table of this process. Every member is only touched with mutex held.
class Space {
public:
    std::mutex mutex;
    std::unordered_map<mach_port_name_t, Entry> entries;
    // Lets a socket received again map to the name that already holds it.
    std::map<std::pair<dev_t, ino_t>, mach_port_name_t> sockets;  // send rights by socket

    // Steps by 4 from 0x103 and skips names in use; after wrapping, values below 0x103 and
    // MACH_PORT_DEAD restart at 0x103. The first names are 0x103, 0x107 and so on.
    mach_port_name_t NewName() {
        for (;;) {
            mNext += 4;
            if (mNext < 0x103 || mNext == MACH_PORT_DEAD) mNext = 0x103;
            if (entries.find(mNext) == entries.end()) return mNext;
        }
    }
    Entry *Find(mach_port_name_t name) {
        auto found = entries.find(name);
        return found == entries.end() ? nullptr : &found->second;
    }
    // Drops the sockets index only when it points at this name, wakes the run loops so they stop
    // polling its descriptors, and tells the watcher when a watched name leaves.
    void Erase(mach_port_name_t name) {
        auto found = entries.find(name);
        if (found == entries.end()) return;
        if (found->second.inode != 0) {
            auto index = sockets.find({found->second.device, found->second.inode});
            if (index != sockets.end() && index->second == name) sockets.erase(index);
        }
        Wake(found->second);
        // Read before the erase, since entry is gone afterwards.
        const bool watched = found->second.callback != nullptr && !found->second.dead;
        entries.erase(found);
        if (watched) WatcherChanged();
    }
    // Static so that callers which already hold an Entry can wake its loops; failed writes are
    // ignored.
    static void Wake(Entry &entry) {
        for (auto it = entry.wakers.begin(); it != entry.wakers.end();) {
            if (DescriptorRef waker = it->lock()) {
                const uint64_t one = 1;
                (void)!::write(waker->fd, &one, sizeof one);
                ++it;
            } else {
                it = entry.wakers.erase(it);
            }
        }
    }
    void WatcherChanged();

private:
    mach_port_name_t mNext = 0x103 - 4;
};

Space &TheSpace() {
    static Space *space = new Space;  // lives as long as the process: threads may use it at exit
    return *space;
}

// --- Dead-name watcher ------------------------------------------------------------------

class Watcher {
public:
    // Starts a detached thread that runs for the rest of the process; the Watcher is never
    // deleted, so this stays valid for that thread.
    Watcher() {
        mWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::thread([this] { Run(); }).detach();
    }
    // Makes the thread rebuild its poll set from the space.
    void Changed() {
        const uint64_t one = 1;
        (void)!::write(mWake, &one, sizeof one);
    }

private:
    // Each pass snapshots, under the space lock, the send descriptors of names waiting for a
    // dead-name notice, and polls them with no events requested. Hang-up and error are still
    // reported, and they mean the receiving end is gone.
    void Run() {
        std::vector<pollfd> polls;
        std::vector<std::pair<mach_port_name_t, DescriptorRef>> watched;
        for (;;) {
            polls.clear();
            watched.clear();
            polls.push_back({mWake, POLLIN, 0});
            {
                Space &space = TheSpace();
                std::lock_guard<std::mutex> lock(space.mutex);
                for (auto &[name, entry] : space.entries) {
                    // Memory entries, send-once rights, dead names and names without a callback
                    // are never watched.
                    if (entry.callback == nullptr || entry.dead || entry.memory || entry.send == nullptr) continue;
                    watched.emplace_back(name, entry.send);
                    polls.push_back({entry.send->fd, 0, 0});
                }
            }
            // A failed poll, such as one interrupted by a signal, is retried with a fresh
            // snapshot.
            if (::poll(polls.data(), polls.size(), -1) < 0) continue;
            if (polls[0].revents != 0) {
                uint64_t count;
                (void)!::read(mWake, &count, sizeof count);
            }
            for (size_t i = 1; i < polls.size(); ++i) {
                if ((polls[i].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
                // MarkDead checks that the name still holds this descriptor, so a name freed and
                // reused since the snapshot is left alone.
                MarkDead(watched[i - 1].first, watched[i - 1].second);
            }
        }
    }
    int mWake = -1;

public:
    // The receiver behind `name`'s descriptor is gone: a dead name, and its notice.
    static void MarkDead(mach_port_name_t name, const DescriptorRef &descriptor) {
        // The callback is taken under the lock but called after it is released, so it may call the
        // port functions; the exchange makes it fire only once.
        mach_port_dead_name_callback_t callback = nullptr;
        void *context = nullptr;
        {
            Space &space = TheSpace();
            std::lock_guard<std::mutex> lock(space.mutex);
            Entry *entry = space.Find(name);
            if (entry == nullptr || entry->dead || entry->send != descriptor) return;
            entry->dead = true;
            entry->send.reset();
            auto index = space.sockets.find({entry->device, entry->inode});
            if (index != space.sockets.end() && index->second == name) space.sockets.erase(index);
            // Cleared so that a later Erase does not look for this name in sockets again.
            entry->inode = 0;
            callback = std::exchange(entry->callback, nullptr);
            context = entry->context;
            space.WatcherChanged();
        }
        if (callback != nullptr) callback(name, context);
    }
};

// Only mach_port_request_dead_name_callback starts the thread; until then WatcherChanged does
// nothing, and call_once makes sure one Watcher is created.
Watcher *TheWatcher(bool start) {
    static std::atomic<Watcher *> watcher{nullptr};
    static std::once_flag once;
    if (start) std::call_once(once, [] { watcher.store(new Watcher); });
    return watcher.load();
}

void Space::WatcherChanged() {
    if (Watcher *watcher = TheWatcher(false)) watcher->Changed();
}

// --- Descriptors ------------------------------------------------------------------------

bool MakePair(DescriptorRef &receiving, DescriptorRef &sending) {
    // SEQPACKET keeps message boundaries, so one packet is one Mach message; both ends are
    // non-blocking and close-on-exec, and pair[0] is the end that reads.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return false;
    receiving = std::make_shared<Descriptor>(pair[0]);
    sending = std::make_shared<Descriptor>(pair[1]);
    return true;
}

// A received descriptor counts as a port only when it is a Unix SEQPACKET socket.
bool IsPortSocket(int fd) {
    int domain = 0, type = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) return false;
    length = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

// A memfd, as surfaces use, is a regular file and counts as memory.
bool IsMemory(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// The peer must run as this process's effective user; its pid is given out only when that holds.
bool PeerIsThisUser(int fd, pid_t *process = nullptr) {
    struct ucred credentials;
    socklen_t length = sizeof credentials;
    const bool same = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                      credentials.uid == ::geteuid();
    if (same && process != nullptr) *process = credentials.pid;
    return same;
}

// A send right for a received socket: the name that already holds that socket gets one more
// reference (as a port received twice keeps one name), else a new name. Lock held.
mach_port_name_t InstallSend(Space &space, int fd, bool once) {
    // Send-once rights are never merged and always get a name of their own. When fstat fails, the
    // socket gets a new name that is not indexed.
    struct stat status;
    const bool known = ::fstat(fd, &status) == 0;
    if (!once && known) {
        auto index = space.sockets.find({status.st_dev, status.st_ino});
        if (index != space.sockets.end()) {
            Entry *entry = space.Find(index->second);
            // The received duplicate is closed only when it joins a live plain send right; a dead
            // or send-once name under the same key gets a new name.
            if (entry != nullptr && !entry->dead && entry->send != nullptr && !entry->sendOnce) {
                ::close(fd);
                ++entry->sendRefs;
                return index->second;
            }
        }
    }
    const mach_port_name_t name = space.NewName();
    Entry &entry = space.entries[name];
    entry.send = std::make_shared<Descriptor>(fd);
    entry.sendOnce = once;
    entry.sendRefs = 1;
    if (!once && known) {
        entry.device = status.st_dev;
        entry.inode = status.st_ino;
        space.sockets[{status.st_dev, status.st_ino}] = name;
    }
    return name;
}

// Memory rights are never merged: each received memory descriptor gets a name of its own.
mach_port_name_t InstallMemory(Space &space, int fd) {
    const mach_port_name_t name = space.NewName();
    Entry &entry = space.entries[name];
    entry.send = std::make_shared<Descriptor>(fd);
    entry.memory = true;
    entry.sendRefs = 1;
    return name;
}

// --- Sending ----------------------------------------------------------------------------

// The rights of one message being sent, found under the lock and handed over after it.
struct Outgoing {
    // The socket the packet is written to; held so that it stays open while the lock is released.
    DescriptorRef destination;
    // The reply right first when there is one, then each non-null port descriptor; the receiver
    // takes them in this order.
    std::vector<DescriptorRef> carried;                              // in wire order
    // Receiving ends of new send-once pairs, added to their receive right only after the send
    // succeeds.
    std::vector<std::pair<mach_port_name_t, DescriptorRef>> onceEnds;  // receiving ends to add
    std::vector<mach_port_name_t> moveSend, moveOnce;                   // consumed on success
    mach_port_name_t destinationName = 0;
};

// The descriptor that carries `disposition` of `name`; 0 or an error. Lock held.
kern_return_t Right(Space &space, mach_port_name_t name, uint32_t disposition, bool allowMemory, Outgoing &out,
                    DescriptorRef &descriptor, kern_return_t error) {
    // Dead names and unknown names give error. COPY_SEND and MOVE_SEND use a held plain send right
    // first, else the receive right's own send references. allowMemory is false for destination
    // and reply, so a memory entry can only travel inside a descriptor.
    Entry *entry = space.Find(name);
    if (entry == nullptr || entry->dead) return error;
    switch (disposition) {
    case MACH_MSG_TYPE_COPY_SEND:
    case MACH_MSG_TYPE_MOVE_SEND:
        if (entry->send != nullptr && !entry->sendOnce && (allowMemory || !entry->memory))
            descriptor = entry->send;
        else if (entry->receive && entry->sendRefs > 0)
            descriptor = entry->maker;
        else
            return error;
        // Only recorded here: the reference is given up after the packet has been sent.
        if (disposition == MACH_MSG_TYPE_MOVE_SEND) out.moveSend.push_back(name);
        return KERN_SUCCESS;
    // Needs the receive right only, and does not change sendRefs.
    case MACH_MSG_TYPE_MAKE_SEND:
        if (!entry->receive) return error;
        descriptor = entry->maker;
        return KERN_SUCCESS;
    case MACH_MSG_TYPE_MOVE_SEND_ONCE:
        if (entry->send == nullptr || !entry->sendOnce) return error;
        descriptor = entry->send;
        out.moveOnce.push_back(name);
        return KERN_SUCCESS;
    // Each MAKE_SEND_ONCE makes a new socket pair. The sending end travels, and the receiving end
    // later becomes one of the port's Once sources, which sees either the single reply or the
    // close of an unused right.
    case MACH_MSG_TYPE_MAKE_SEND_ONCE: {
        if (!entry->receive) return error;
        DescriptorRef receiving;
        if (!MakePair(receiving, descriptor)) return MACH_SEND_NO_BUFFER;
        out.onceEnds.emplace_back(name, receiving);
        return KERN_SUCCESS;
    }
    default:
        return error;
    }
}

// Works in three steps: under the lock, it checks every right and collects its descriptor into a
// copy of the message; without the lock, it writes the packet; under the lock again, it consumes
// moved rights and joins send-once ends. Any failure before the write leaves every right as it
// was.
mach_msg_return_t Send(mach_msg_header_t *msg, mach_msg_size_t size, bool timed, mach_msg_timeout_t timeout) {
    if (msg == nullptr || size < sizeof(mach_msg_header_t)) return MACH_SEND_MSG_TOO_SMALL;
    // Bounds the size, and requires a multiple of 4.
    if (size > MACH_MSG_SIZE_MAX || size % 4 != 0) return MACH_SEND_TOO_LARGE;
    std::vector<uint8_t> wire(reinterpret_cast<const uint8_t *>(msg), reinterpret_cast<const uint8_t *>(msg) + size);
    Outgoing out;
    Space &space = TheSpace();
    {
        std::lock_guard<std::mutex> lock(space.mutex);
        const uint32_t bits = msg->msgh_bits;
        if (!MACH_PORT_VALID(msg->msgh_remote_port)) return MACH_SEND_INVALID_DEST;
        kern_return_t result = Right(space, msg->msgh_remote_port, MACH_MSGH_BITS_REMOTE(bits), false, out,
                                     out.destination, MACH_SEND_INVALID_DEST);
        if (result != KERN_SUCCESS) return result;
        out.destinationName = msg->msgh_remote_port;
        // The destination's own once-pair is pointless but harmless: its end joins our port.
        uint32_t wireLocal = 0;
        if (msg->msgh_local_port != MACH_PORT_NULL) {
            DescriptorRef reply;
            result = Right(space, msg->msgh_local_port, MACH_MSGH_BITS_LOCAL(bits), false, out, reply,
                           MACH_SEND_INVALID_REPLY);
            if (result != KERN_SUCCESS) return result;
            out.carried.push_back(reply);
            wireLocal = 1;
        }
        // The descriptor count sits right after the header, at offset 24, and all count
        // descriptors must end within size.
        if ((bits & MACH_MSGH_BITS_COMPLEX) != 0) {
            if (size < 28) return MACH_SEND_MSG_TOO_SMALL;
            uint32_t count;
            std::memcpy(&count, wire.data() + 24, 4);
            if (count > MACH_MSG_PORTS_MAX || MachWire::DescriptorOffset(count) > size) return MACH_SEND_INVALID_DATA;
            for (uint32_t i = 0; i < count; ++i) {
                mach_msg_port_descriptor_t descriptor;
                uint8_t *place = wire.data() + MachWire::DescriptorOffset(i);
                std::memcpy(&descriptor, place, sizeof descriptor);
                if (descriptor.type != MACH_MSG_PORT_DESCRIPTOR) return MACH_SEND_INVALID_TYPE;
                uint32_t carried = 0;
                // A null name carries no descriptor. On the wire, each name is replaced by a flag,
                // 1 or 0, that tells the receiver whether the next descriptor belongs to this
                // slot.
                if (descriptor.name != MACH_PORT_NULL) {
                    DescriptorRef right;
                    result = Right(space, descriptor.name, descriptor.disposition, true, out, right,
                                   MACH_SEND_INVALID_RIGHT);
                    if (result != KERN_SUCCESS) return result;
                    out.carried.push_back(right);
                    carried = 1;
                }
                std::memcpy(place, &carried, 4);
            }
        }
        // Names of this space mean nothing to the receiver, so the remote port is zeroed and the
        // local port becomes the flag that a reply descriptor comes first.
        std::memcpy(wire.data() + 8, "\0\0\0\0", 4);
        std::memcpy(wire.data() + 12, &wireLocal, 4);
    }

    std::vector<int> fds;
    for (const DescriptorRef &descriptor : out.carried) fds.push_back(descriptor->fd);
    iovec io{wire.data(), wire.size()};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    // Sized for at least one int, so data() points at memory even when no control message is
    // attached.
    std::vector<char> control(CMSG_SPACE(sizeof(int) * (fds.empty() ? 1 : fds.size())), 0);
    if (!fds.empty()) {
        header.msg_control = control.data();
        header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr *message = CMSG_FIRSTHDR(&header);
        message->cmsg_level = SOL_SOCKET;
        message->cmsg_type = SCM_RIGHTS;
        message->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(message), fds.data(), sizeof(int) * fds.size());
    }
    // Only used when timed.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    mach_msg_return_t result = MACH_MSG_SUCCESS;
    for (;;) {
        // MSG_NOSIGNAL turns a receiver that is gone into EPIPE instead of SIGPIPE; a full socket
        // is waited on with poll below instead of blocking inside sendmsg.
        if (::sendmsg(out.destination->fd, &header, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) break;
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            int wait = -1;
            if (timed) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    result = MACH_SEND_TIMED_OUT;
                    break;
                }
                // Each wait is capped at 1000 seconds and the loop tries again. Without a timeout,
                // the send waits for room without end.
                wait = int(std::min<long long>(left.count(), 1000 * 1000));
            }
            pollfd poll{out.destination->fd, POLLOUT, 0};
            ::poll(&poll, 1, wait);
            continue;
        }
        // The receiver has closed its end, so the destination becomes a dead name and its notice
        // fires.
        if (error == EPIPE || error == ECONNRESET || error == ECONNREFUSED || error == ENOTCONN) {
            Watcher::MarkDead(out.destinationName, out.destination);
            result = MACH_SEND_INVALID_DEST;
        } else if (error == EMSGSIZE) {
            result = MACH_SEND_TOO_LARGE;
        } else {
            result = MACH_SEND_NO_BUFFER;  // ETOOMANYREFS, ENOBUFS, ENOMEM
        }
        break;
    }
    // On failure, moved rights are not consumed and the new once-pair ends are dropped, which
    // closes them.
    if (result != MACH_MSG_SUCCESS) return result;

    std::lock_guard<std::mutex> lock(space.mutex);
    for (auto &[name, receiving] : out.onceEnds) {
        Entry *entry = space.Find(name);
        if (entry == nullptr || !entry->receive) continue;
        entry->inbound.push_back({receiving, InboundKind::Once});
        // A receiver polling this port is woken so that it polls the new Once end.
        Space::Wake(*entry);
    }
    for (mach_port_name_t name : out.moveSend) {
        Entry *entry = space.Find(name);
        // A moved send reference is dropped; the name goes only when its last reference is moved
        // and it holds no receive right.
        if (entry != nullptr && entry->sendRefs > 0 && --entry->sendRefs == 0 && !entry->receive) space.Erase(name);
    }
    for (mach_port_name_t name : out.moveOnce) space.Erase(name);
    return MACH_MSG_SUCCESS;
}

// --- Receiving --------------------------------------------------------------------------

void CloseAll(const std::vector<int> &fds) {
    for (int fd : fds) ::close(fd);
}

// Turns a checked packet in `bytes` into a message of this name space. False (descriptors
// closed) when it is not sound.
bool Install(uint8_t *bytes, size_t size, std::vector<int> &fds, mach_port_name_t receiving) {
    // MachWire::Check must accept the packet against the number of descriptors received. Each
    // descriptor is then classed as port or memory, the reply is installed first, and the header
    // and descriptors are rewritten in place with names of this space.
    MachWire::Layout layout;
    if (!MachWire::Check(bytes, size, fds.size(), layout)) return false;
    // What each carried descriptor is: only ports may be replies.
    std::vector<bool> memory(fds.size(), false);
    for (size_t i = 0; i < fds.size(); ++i) {
        if (IsPortSocket(fds[i])) continue;
        // A reply, always the first descriptor, must be a port.
        if (i == 0 && layout.hasReply) return false;
        // Anything that is neither a port socket nor a regular file makes the whole message
        // unsound.
        if (!IsMemory(fds[i])) return false;
        memory[i] = true;
    }
    mach_msg_header_t header;
    std::memcpy(&header, bytes, sizeof header);
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    size_t next = 0;
    mach_port_name_t reply = MACH_PORT_NULL;
    if (layout.hasReply) reply = InstallSend(space, fds[next++], layout.replySendOnce);
    const uint32_t replyType = layout.hasReply ? (layout.replySendOnce ? MACH_MSG_TYPE_PORT_SEND_ONCE
                                                                      : MACH_MSG_TYPE_PORT_SEND)
                                               : 0;
    const uint32_t remote = MACH_MSGH_BITS_REMOTE(header.msgh_bits);
    // The receiver gets a send-once local right when the sender addressed this port through a
    // send-once right.
    const uint32_t localType = (remote == MACH_MSG_TYPE_MAKE_SEND_ONCE || remote == MACH_MSG_TYPE_MOVE_SEND_ONCE)
                                   ? MACH_MSG_TYPE_PORT_SEND_ONCE
                                   : MACH_MSG_TYPE_PORT_SEND;
    header.msgh_bits = (header.msgh_bits & MACH_MSGH_BITS_COMPLEX) | MACH_MSGH_BITS(replyType, localType);
    // The received length replaces the sender's msgh_size.
    header.msgh_size = mach_msg_size_t(size);
    header.msgh_remote_port = reply;
    header.msgh_local_port = receiving;
    header.msgh_voucher_port = 0;
    std::memcpy(bytes, &header, sizeof header);
    // A non-zero wire name means that the next descriptor, in arrival order, belongs to this slot.
    for (uint32_t i = 0; i < layout.descriptorCount; ++i) {
        uint8_t *place = bytes + MachWire::DescriptorOffset(i);
        mach_msg_port_descriptor_t descriptor;
        std::memcpy(&descriptor, place, sizeof descriptor);
        const uint32_t sent = descriptor.disposition;
        const bool once = sent == MACH_MSG_TYPE_MAKE_SEND_ONCE || sent == MACH_MSG_TYPE_MOVE_SEND_ONCE;
        mach_port_name_t name = MACH_PORT_NULL;
        uint32_t disposition = MACH_MSG_TYPE_PORT_SEND;
        if (descriptor.name != 0) {
            const size_t index = next++;
            if (memory[index]) {
                name = InstallMemory(space, fds[index]);
            } else {
                name = InstallSend(space, fds[index], once);
                if (once) disposition = MACH_MSG_TYPE_PORT_SEND_ONCE;
            }
        }
        // Rebuilt from zero, so no field the sender wrote passes through besides name, disposition
        // and type.
        descriptor = {};
        descriptor.name = name;
        descriptor.disposition = disposition;
        descriptor.type = MACH_MSG_PORT_DESCRIPTOR;
        std::memcpy(place, &descriptor, sizeof descriptor);
    }
    // Ownership of every descriptor has passed into entries, so the caller's CloseAll closes
    // nothing.
    fds.clear();
    return true;
}

void RemoveInbound(mach_port_name_t name, const DescriptorRef &descriptor) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr) return;
    auto &inbound = entry->inbound;
    inbound.erase(std::remove_if(inbound.begin(), inbound.end(),
                                 [&](const Inbound &in) { return in.descriptor == descriptor; }),
                  inbound.end());
}

// When the connection is closed unless it speaks (quiet) or its sender becomes known (on a
// service that asks for that); max() when it is kept.
Clock::time_point ConnectionDeadline(const Entry &entry, const Inbound &in) {
    // For example, a quiet connection accepted at time t, on a service with a known-sender time of
    // 1 s, is due at min(t + 3 s, t + 1 s) = t + 1 s. Own, Listener and Once sources get max() and
    // are never reaped.
    Clock::time_point deadline = Clock::time_point::max();
    if (IsQuiet(in)) deadline = in.accepted + kQuietConnectionLife;
    if (entry.knownSenderTime != Clock::duration::zero() && IsUnknown(in))
        deadline = std::min(deadline, in.accepted + entry.knownSenderTime);
    return deadline;
}

// Closes the entry's connections whose time is up; answers when the next one's is.
Clock::time_point ReapConnectionsLocked(Entry &entry, Clock::time_point now) {
    // Gives max() when no remaining connection has a deadline.
    auto &inbound = entry.inbound;
    const size_t before = inbound.size();
    inbound.erase(std::remove_if(inbound.begin(), inbound.end(),
                                 [&](const Inbound &in) { return ConnectionDeadline(entry, in) <= now; }),
                  inbound.end());
    if (inbound.size() != before) Space::Wake(entry);  // whoever polls the set polls it anew
    Clock::time_point next = Clock::time_point::max();
    for (const Inbound &in : inbound) next = std::min(next, ConnectionDeadline(entry, in));
    return next;
}

// Makes room for one more connection, from process `newcomer`: pushes out the oldest quiet one
// when the quiet ones, or all of them, are at their bound; then, on a service that asks for
// known senders, the oldest connection whose sender is not known; when every connection has
// spoken (and is known), the oldest of the process that holds the most (more than one, and not
// the newcomer), so that one process cannot crowd out the others. False when there is no room.
bool MakeRoomLocked(Entry &entry, pid_t newcomer) {
    // For example, with 256 connections that have all spoken and are all known, where process A
    // holds 3 and B holds 1, a newcomer C pushes out A's oldest connection. When no process other
    // than the newcomer holds two or more, there is no room.
    size_t connections = 0, quiet = 0;
    auto oldestQuiet = entry.inbound.end(), oldestUnknown = entry.inbound.end();
    std::map<pid_t, size_t> perProcess;
    for (auto it = entry.inbound.begin(); it != entry.inbound.end(); ++it) {
        if (it->kind != InboundKind::Connection) continue;
        ++connections;
        ++perProcess[it->peer];
        if (!it->spoke) {
            ++quiet;
            if (oldestQuiet == entry.inbound.end() || it->accepted < oldestQuiet->accepted) oldestQuiet = it;
        }
        if (!it->known && (oldestUnknown == entry.inbound.end() || it->accepted < oldestUnknown->accepted))
            oldestUnknown = it;
    }
    // The two counts only cover Connection sources.
    if (quiet < kQuietConnectionsPerService && connections < kConnectionsPerService) return true;
    if (oldestQuiet != entry.inbound.end()) {
        entry.inbound.erase(oldestQuiet);
        return true;
    }
    if (entry.knownSenderTime != Clock::duration::zero() && oldestUnknown != entry.inbound.end()) {
        entry.inbound.erase(oldestUnknown);
        return true;
    }
    pid_t greediest = 0;
    // Starting at 1 means a process needs two connections or more before one of them is pushed
    // out.
    size_t most = 1;
    for (const auto &[process, count] : perProcess)
        if (count > most && process != newcomer) {
            greediest = process;
            most = count;
        }
    if (greediest == 0) return false;
    auto oldest = entry.inbound.end();
    for (auto it = entry.inbound.begin(); it != entry.inbound.end(); ++it)
        if (it->kind == InboundKind::Connection && it->peer == greediest &&
            (oldest == entry.inbound.end() || it->accepted < oldest->accepted))
            oldest = it;
    // greediest holds at least two connections here, so oldest is a real element.
    entry.inbound.erase(oldest);
    return true;
}

// The connection that brought the message this thread received last, and the port it came
// to (for bootstrap_mark_last_sender_known).
thread_local mach_port_name_t tLastSenderPort = MACH_PORT_NULL;
// Weak, so that a connection closed later is not kept open by the thread.
thread_local std::weak_ptr<Descriptor> tLastSender;

// After its first sound message, a connection is no longer quiet, so the 3-second deadline no
// longer applies to it.
void MarkSpoke(mach_port_name_t name, const DescriptorRef &descriptor) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    if (Entry *entry = space.Find(name))
        for (Inbound &in : entry->inbound)
            if (in.descriptor == descriptor) in.spoke = true;
}

// Accepts every pending connection of the non-blocking listener. Each one from another user is
// refused, expired connections are reaped, room is made, and the rest join the port's sources.
// Errors other than EINTR and ECONNABORTED, EAGAIN included, end the loop.
void Accept(mach_port_name_t name, const DescriptorRef &listener) {
    for (;;) {
        const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        pid_t peer = 0;
        if (!PeerIsThisUser(fd, &peer)) {
            ::close(fd);
            continue;
        }
        Space &space = TheSpace();
        std::lock_guard<std::mutex> lock(space.mutex);
        Entry *entry = space.Find(name);
        const Clock::time_point now = Clock::now();
        // Reaping first lets expired connections free room before MakeRoomLocked pushes out a live
        // one.
        if (entry != nullptr) ReapConnectionsLocked(*entry, now);
        if (entry == nullptr || !MakeRoomLocked(*entry, peer)) {
            ::close(fd);
            continue;
        }
        entry->inbound.push_back({std::make_shared<Descriptor>(fd), InboundKind::Connection, now, false, peer});
        // A run loop polling this port learns of the new descriptor.
        Space::Wake(*entry);
    }
}

enum class Read { Message, Nothing, Closed, TooLarge };

// The control buffer holds the most port descriptors a message may carry, plus a reply.
// Descriptors are collected even from a truncated packet, so that they can be closed.
Read ReadPacket(const DescriptorRef &descriptor, uint8_t *buffer, mach_msg_size_t capacity, size_t &size,
                std::vector<int> &fds) {
    iovec io{buffer, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (MACH_MSG_PORTS_MAX + 1))];
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(descriptor->fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    fds.clear();
    if (got >= 0) {
        for (cmsghdr *message = CMSG_FIRSTHDR(&header); message != nullptr; message = CMSG_NXTHDR(&header, message)) {
            if (message->cmsg_level != SOL_SOCKET || message->cmsg_type != SCM_RIGHTS) continue;
            const size_t count = (message->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(message) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
    }
    // Any error other than "nothing now" is taken as a closed source.
    if (got < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? Read::Nothing : Read::Closed;
    // A packet of zero bytes with no descriptors is end of file: the peer has closed.
    if (got == 0 && fds.empty()) return Read::Closed;
    // A packet cut short is consumed and dropped, and its descriptors are closed. Cut data gives
    // TooLarge; cut control data alone gives Nothing, so the message is dropped without a word.
    if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        CloseAll(fds);
        fds.clear();
        return (header.msg_flags & MSG_TRUNC) != 0 ? Read::TooLarge : Read::Nothing;
    }
    size = size_t(got);
    return Read::Message;
}

// Each turn snapshots the receive right's sources under the lock, reaping expired connections, and
// polls them all without the lock. It reads ready sources in rotating order and returns the first
// sound message; a receive right given up meanwhile ends the wait with MACH_RCV_INVALID_NAME.
mach_msg_return_t Receive(mach_msg_header_t *msg, mach_msg_size_t capacity, mach_port_name_t name, bool timed,
                          mach_msg_timeout_t timeout) {
    // Cleared at every receive, so the bootstrap sender calls only ever refer to the message just
    // received.
    tLastSenderPort = MACH_PORT_NULL;
    tLastSender.reset();
    if (msg == nullptr || capacity < sizeof(mach_msg_header_t)) return MACH_RCV_TOO_LARGE;
    uint8_t *buffer = reinterpret_cast<uint8_t *>(msg);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    std::vector<Inbound> inbound;
    std::vector<pollfd> polls;
    std::vector<int> fds;
    size_t rotation = 0;
    for (;;) {
        DescriptorRef waker;
        Clock::time_point nextReap;
        {
            Space &space = TheSpace();
            std::lock_guard<std::mutex> lock(space.mutex);
            Entry *entry = space.Find(name);
            if (entry == nullptr || !entry->receive) return MACH_RCV_INVALID_NAME;
            nextReap = ReapConnectionsLocked(*entry, Clock::now());
            inbound = entry->inbound;
        }
        polls.clear();
        for (const Inbound &in : inbound) polls.push_back({in.descriptor->fd, POLLIN, 0});
        int wait = -1;
        if (timed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The poll wait is capped at 1000 seconds, and a deadline already passed gives a poll
            // that returns at once.
            wait = int(std::max<long long>(0, std::min<long long>(left.count(), 1000 * 1000)));
        } else {
            wait = 250;  // a receive right given up meanwhile, or a new once-pair, is seen soon
        }
        // Wakes in time to close the next expired connection; the extra millisecond rounds up.
        if (nextReap != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextReap - Clock::now()).count() + 1;
            wait = int(std::min<long long>(wait, std::max<long long>(0, left)));
        }
        const int ready = ::poll(polls.data(), polls.size(), wait);
        // A poll that fails for a reason other than a signal is reported as a bad name.
        if (ready < 0 && errno != EINTR) return MACH_RCV_INVALID_NAME;
        if (ready <= 0) {
            if (timed && Clock::now() >= deadline) return MACH_RCV_TIMED_OUT;
            continue;
        }
        const size_t count = polls.size();
        bool accepted = false;
        for (size_t step = 0; step < count; ++step) {
            // The scan starts after the source served last, so a busy source cannot starve the
            // others. With 3 sources and index 1 served last, the next scan starts at 2.
            const size_t i = (rotation + step) % count;
            if (polls[i].revents == 0) continue;
            const Inbound &in = inbound[i];
            if (in.kind == InboundKind::Listener) {
                // New connections join the entry, not this snapshot; the next turn polls them.
                Accept(name, in.descriptor);
                accepted = true;
                continue;
            }
            size_t size = 0;
            const Read read = ReadPacket(in.descriptor, buffer, capacity, size, fds);
            if (read == Read::Nothing) continue;
            if (read == Read::Closed) {
                // The port's own end is kept whatever the read reports.
                if (in.kind == InboundKind::Own) continue;
                RemoveInbound(name, in.descriptor);
                // The sending end of a send-once pair closed with nothing sent, so a send-once
                // notice is made up for the receiver; 32 bytes hold the header and the NDR record.
                if (in.kind == InboundKind::Once) {
                    if (capacity < 32) return MACH_RCV_TOO_LARGE;
                    // The send-once right went away unused.
                    mach_msg_header_t header{};
                    header.msgh_bits = MACH_MSGH_BITS(0, MACH_MSG_TYPE_PORT_SEND_ONCE);
                    header.msgh_size = 32;
                    header.msgh_local_port = name;
                    header.msgh_id = MACH_NOTIFY_SEND_ONCE;
                    std::memcpy(buffer, &header, sizeof header);
                    std::memcpy(buffer + sizeof header, &NDR_record, sizeof NDR_record);
                    rotation = i + 1;
                    return MACH_MSG_SUCCESS;
                }
                continue;
            }
            // A Once end carries at most one message and is dropped after it.
            if (in.kind == InboundKind::Once) RemoveInbound(name, in.descriptor);
            if (read == Read::TooLarge) {
                rotation = i + 1;
                return MACH_RCV_TOO_LARGE;
            }
            // Only a connection's message sets a sender for the bootstrap calls, and it marks the
            // connection as having spoken.
            if (Install(buffer, size, fds, name)) {
                tLastSenderPort = name;
                tLastSender.reset();
                if (in.kind == InboundKind::Connection) {
                    MarkSpoke(name, in.descriptor);
                    tLastSender = in.descriptor;
                }
                rotation = i + 1;
                return MACH_MSG_SUCCESS;
            }
            CloseAll(fds);  // not a sound message: destroyed
        }
        // The rotation moves even when nothing was served, so the next scan starts elsewhere.
        rotation++;
        // After an accept, the new connections are polled once more before the timeout is checked.
        if (!accepted && timed && Clock::now() >= deadline) return MACH_RCV_TIMED_OUT;
    }
}

// --- Service names ------------------------------------------------------------------------

bool IsServiceName(const char *name) {
    // Allows only letters, digits, '.', '-' and '_', with no leading '.' and at most 64
    // characters, so a name is one plain file name in the runtime folder: "a.b" passes, while ".x"
    // and "a/b" do not.
    if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
    size_t length = 0;
    for (const char *c = name; *c != '\0'; ++c, ++length) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '.' || *c == '-' || *c == '_';
        if (!ok || length >= 64) return false;
    }
    return true;
}

// The socket address of a name; false when the path does not fit.
bool ServiceAddress(const std::string &folder, const char *name, sockaddr_un &address, std::string &path) {
    // The socket path is folder + "/" + name, and it must fit in sun_path with its terminating
    // zero.
    path = folder + "/" + name;
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The new receive right reads its own socket-pair end and keeps the other end as maker; it starts
// with no send references.
mach_port_name_t NewReceiveRight(Space &space, DescriptorRef receiving, DescriptorRef sending) {
    const mach_port_name_t name = space.NewName();
    Entry &entry = space.entries[name];
    entry.receive = true;
    entry.maker = std::move(sending);
    entry.inbound.push_back({std::move(receiving), InboundKind::Own});
    return name;
}

}  // namespace

// Gives the milliseconds until the next connection expires, rounded up, or -1 when none will or
// the name holds no receive right.
int ReapConnections(mach_port_name_t name) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr || !entry->receive) return -1;
    const Clock::time_point now = Clock::now();
    const Clock::time_point next = ReapConnectionsLocked(*entry, now);
    if (next == Clock::time_point::max()) return -1;
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1);
}

// Appends to descriptors without clearing it; the references keep each descriptor open for the
// caller's poll.
bool ReceiveDescriptors(mach_port_name_t name, std::vector<DescriptorRef> &descriptors) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr || !entry->receive) return false;
    for (const Inbound &in : entry->inbound) descriptors.push_back(in.descriptor);
    return true;
}

// Stores only a weak reference, so a loop that ends without removing its waker is pruned later;
// adding the same waker twice stores it twice.
bool AddWaker(mach_port_name_t name, const DescriptorRef &waker) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr || !entry->receive) return false;
    entry->wakers.push_back(waker);
    return true;
}

// Expired wakers are dropped at the same time.
void RemoveWaker(mach_port_name_t name, const DescriptorRef &waker) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr) return;
    auto &wakers = entry->wakers;
    wakers.erase(std::remove_if(wakers.begin(), wakers.end(),
                                [&](const std::weak_ptr<Descriptor> &w) { return w.lock() == waker || w.expired(); }),
                 wakers.end());
}

}  // namespace MachPorts

using namespace MachPorts;

extern "C" {

// Every task argument below is ignored; this is the only space.
mach_port_t mach_task_self(void) { return 1; }

// Only receive rights can be allocated.
kern_return_t mach_port_allocate(ipc_space_t, mach_port_right_t right, mach_port_name_t *name) {
    if (name == nullptr) return KERN_INVALID_ARGUMENT;
    if (right != MACH_PORT_RIGHT_RECEIVE) return KERN_INVALID_VALUE;
    DescriptorRef receiving, sending;
    if (!MakePair(receiving, sending)) return KERN_RESOURCE_SHORTAGE;
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    *name = NewReceiveRight(space, std::move(receiving), std::move(sending));
    return KERN_SUCCESS;
}

// Only MAKE_SEND on a receive right is accepted, under the right's own name; it adds one send
// reference.
kern_return_t mach_port_insert_right(ipc_space_t, mach_port_name_t name, mach_port_t poly, uint32_t poly_poly) {
    if (name != poly || poly_poly != MACH_MSG_TYPE_MAKE_SEND) return KERN_INVALID_VALUE;
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr) return KERN_INVALID_NAME;
    if (!entry->receive) return KERN_INVALID_RIGHT;
    ++entry->sendRefs;
    return KERN_SUCCESS;
}

// On a receive right, this drops one of its send references and never the receive right itself. A
// send-once right, or the last plain reference, removes the name, dead names included.
kern_return_t mach_port_deallocate(ipc_space_t, mach_port_name_t name) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr) return KERN_INVALID_NAME;
    if (entry->receive) {
        if (entry->sendRefs == 0) return KERN_INVALID_RIGHT;
        --entry->sendRefs;
        return KERN_SUCCESS;
    }
    if (entry->sendOnce || entry->sendRefs <= 1) {
        space.Erase(name);
        return KERN_SUCCESS;
    }
    --entry->sendRefs;
    return KERN_SUCCESS;
}

// A receive right only accepts -1, which destroys the name with every right it holds. For send,
// send-once and dead names, a negative delta deallocates once per unit and stops at the first
// failure, and a positive delta adds references except to a send-once right.
kern_return_t mach_port_mod_refs(ipc_space_t task, mach_port_name_t name, mach_port_right_t right,
                                 mach_port_delta_t delta) {
    if (right == MACH_PORT_RIGHT_RECEIVE) {
        if (delta == 0) return KERN_SUCCESS;
        if (delta != -1) return KERN_INVALID_VALUE;
        Space &space = TheSpace();
        std::lock_guard<std::mutex> lock(space.mutex);
        Entry *entry = space.Find(name);
        if (entry == nullptr) return KERN_INVALID_NAME;
        if (!entry->receive) return KERN_INVALID_RIGHT;
        space.Erase(name);
        return KERN_SUCCESS;
    }
    if (right == MACH_PORT_RIGHT_SEND || right == MACH_PORT_RIGHT_SEND_ONCE || right == MACH_PORT_RIGHT_DEAD_NAME) {
        for (; delta < 0; ++delta) {
            const kern_return_t result = mach_port_deallocate(task, name);
            if (result != KERN_SUCCESS) return result;
        }
        if (delta > 0) {
            Space &space = TheSpace();
            std::lock_guard<std::mutex> lock(space.mutex);
            Entry *entry = space.Find(name);
            if (entry == nullptr) return KERN_INVALID_NAME;
            if (entry->sendOnce) return KERN_INVALID_VALUE;
            entry->sendRefs += uint32_t(delta);
        }
        return KERN_SUCCESS;
    }
    return KERN_INVALID_VALUE;
}

// Removes the name whatever rights it holds.
kern_return_t mach_port_destroy(ipc_space_t, mach_port_name_t name) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    if (space.Find(name) == nullptr) return KERN_INVALID_NAME;
    space.Erase(name);
    return KERN_SUCCESS;
}

// A dead name reports no send rights, only the dead name bit and a receive right if it holds one.
kern_return_t mach_port_type(ipc_space_t, mach_port_name_t name, mach_port_type_t *type) {
    if (type == nullptr) return KERN_INVALID_ARGUMENT;
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr) return KERN_INVALID_NAME;
    mach_port_type_t bits = 0;
    if (entry->dead) bits |= MACH_PORT_TYPE_DEAD_NAME;
    if (entry->receive) bits |= MACH_PORT_TYPE_RECEIVE;
    if (!entry->dead && entry->sendOnce) bits |= MACH_PORT_TYPE_SEND_ONCE;
    if (!entry->dead && !entry->sendOnce && entry->sendRefs > 0) bits |= MACH_PORT_TYPE_SEND;
    *type = bits;
    return KERN_SUCCESS;
}

// Starts the watcher thread on the first call. A name already dead gets its notice at once,
// outside the lock. Only live plain send rights that are not memory can be watched, and a later
// call replaces the callback; a null callback stops the watching.
kern_return_t mach_port_request_dead_name_callback(mach_port_name_t name, mach_port_dead_name_callback_t callback,
                                                   void *context) {
    TheWatcher(true);
    Space &space = TheSpace();
    std::unique_lock<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr) return KERN_INVALID_NAME;
    if (entry->dead) {
        lock.unlock();
        if (callback != nullptr) callback(name, context);
        return KERN_SUCCESS;
    }
    if (entry->send == nullptr || entry->sendOnce || entry->memory) return KERN_INVALID_RIGHT;
    entry->callback = callback;
    entry->context = context;
    space.WatcherChanged();
    return KERN_SUCCESS;
}

// Duplicates fd, so the caller still owns and closes its own; only regular files are accepted.
kern_return_t mach_memory_entry_make_fd(int fd, mach_port_name_t *name) {
    if (name == nullptr || fd < 0 || !IsMemory(fd)) return KERN_INVALID_ARGUMENT;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return KERN_RESOURCE_SHORTAGE;
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    *name = InstallMemory(space, own);
    return KERN_SUCCESS;
}

// Each call makes a new close-on-exec duplicate that the caller owns; -1 for anything but a memory
// entry.
int mach_memory_entry_copy_fd(mach_port_name_t name) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr || !entry->memory || entry->send == nullptr) return -1;
    return ::fcntl(entry->send->fd, F_DUPFD_CLOEXEC, 0);
}

// Reports what the descriptor behind a usable send right is: a socket is a port, and a regular
// file is memory.
kern_return_t mach_port_get_send_kind(mach_port_name_t name, uint32_t *kind) {
    if (kind == nullptr) return KERN_INVALID_ARGUMENT;
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(name);
    if (entry == nullptr) return KERN_INVALID_NAME;
    DescriptorRef descriptor;
    if (!entry->dead && entry->send != nullptr && !entry->sendOnce)
        descriptor = entry->send;
    else if (entry->receive && entry->sendRefs > 0)
        descriptor = entry->maker;
    if (descriptor == nullptr) return KERN_INVALID_RIGHT;
    struct stat status;
    if (::fstat(descriptor->fd, &status) != 0) return KERN_INVALID_RIGHT;
    if (S_ISSOCK(status.st_mode))
        *kind = MACH_PORT_SEND_KIND_PORT;
    else if (S_ISREG(status.st_mode))
        *kind = MACH_PORT_SEND_KIND_MEMORY;
    else
        return KERN_INVALID_RIGHT;
    return KERN_SUCCESS;
}

// Send and receive run in that order within one call; a failed send returns before any receive.
// The notify argument is ignored.
mach_msg_return_t mach_msg(mach_msg_header_t *msg, mach_msg_option_t option, mach_msg_size_t send_size,
                           mach_msg_size_t rcv_size, mach_port_name_t rcv_name, mach_msg_timeout_t timeout,
                           mach_port_name_t) {
    if ((option & MACH_SEND_MSG) != 0) {
        const mach_msg_return_t result = Send(msg, send_size, (option & MACH_SEND_TIMEOUT) != 0, timeout);
        if (result != MACH_MSG_SUCCESS) return result;
    }
    if ((option & MACH_RCV_MSG) != 0) return Receive(msg, rcv_size, rcv_name, (option & MACH_RCV_TIMEOUT) != 0, timeout);
    return MACH_MSG_SUCCESS;
}

// Gives up the reply right and each descriptor's name, reading no descriptor that lies past
// msgh_size; the local port, the receive right, is kept.
void mach_msg_destroy(mach_msg_header_t *msg) {
    if (msg == nullptr) return;
    if (MACH_PORT_VALID(msg->msgh_remote_port)) mach_port_deallocate(mach_task_self(), msg->msgh_remote_port);
    if ((msg->msgh_bits & MACH_MSGH_BITS_COMPLEX) == 0 || msg->msgh_size < 28) return;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(msg);
    uint32_t count;
    std::memcpy(&count, bytes + 24, 4);
    for (uint32_t i = 0; i < count && MachWire::DescriptorOffset(i + 1) <= msg->msgh_size; ++i) {
        mach_port_t name;
        std::memcpy(&name, bytes + MachWire::DescriptorOffset(i), 4);
        if (MACH_PORT_VALID(name)) mach_port_deallocate(mach_task_self(), name);
    }
}

namespace {
// The thread's reply port, given up when the thread ends.
struct ReplyPort {
    mach_port_t name = MACH_PORT_NULL;
    // Gives up the receive right when the thread ends.
    ~ReplyPort() {
        if (name != MACH_PORT_NULL) mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1);
    }
};
thread_local ReplyPort tReply;
}  // namespace

// The thread's port is reused while it is still a receive right, and is made anew when it has been
// given up.
mach_port_t mig_get_reply_port(void) {
    if (tReply.name != MACH_PORT_NULL) {
        mach_port_type_t type = 0;
        if (mach_port_type(mach_task_self(), tReply.name, &type) == KERN_SUCCESS && (type & MACH_PORT_TYPE_RECEIVE))
            return tReply.name;
    }
    if (mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &tReply.name) != KERN_SUCCESS)
        tReply.name = MACH_PORT_NULL;
    return tReply.name;
}

void mig_dealloc_reply_port(mach_port_t reply_port) {
    if (reply_port == MACH_PORT_NULL) return;
    mach_port_mod_refs(mach_task_self(), reply_port, MACH_PORT_RIGHT_RECEIVE, -1);
    if (reply_port == tReply.name) tReply.name = MACH_PORT_NULL;
}

// Does nothing: the reply port stays with the thread.
void mig_put_reply_port(mach_port_t) {}

// A per-thread copy, so the pointer stays valid until this thread calls again.
const char *bootstrap_runtime_folder(void) {
    thread_local std::string folder;
    folder = LumoraPrivateRuntimeFolder();
    return folder.c_str();
}

// The exclusive lock on "<name>.lock" decides who owns the name. The owner unlinks any old socket,
// then binds, restricts the socket to its user, listens, and makes a receive right that reads both
// its own pair and the listener. Returning early drops the Service, which unlinks the socket and
// releases the lock.
kern_return_t bootstrap_check_in(mach_port_t, const char *service_name, mach_port_t *sp) {
    if (sp == nullptr) return KERN_INVALID_ARGUMENT;
    *sp = MACH_PORT_NULL;
    if (!IsServiceName(service_name)) return BOOTSTRAP_BAD_NAME;
    const std::string folder = LumoraPrivateRuntimeFolder();
    if (folder.empty()) return BOOTSTRAP_NOT_PRIVILEGED;
    sockaddr_un address;
    auto service = std::make_shared<Service>();
    if (!ServiceAddress(folder, service_name, address, service->path)) return BOOTSTRAP_BAD_NAME;
    const std::string lockPath = service->path + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return BOOTSTRAP_NOT_PRIVILEGED;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        service->path.clear();  // not ours to remove
        return BOOTSTRAP_NAME_IN_USE;
    }
    service->lockFd = lockFd;
    // Whatever socket is there was left by an owner that is gone.
    ::unlink(service->path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) return KERN_RESOURCE_SHORTAGE;
    auto listening = std::make_shared<Descriptor>(listener);
    // On failure, the listener is closed and the Service is dropped on return, unlinking the path
    // and releasing the lock.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(service->path.c_str(), 0600) != 0 || ::listen(listener, 64) != 0)
        return KERN_FAILURE;
    DescriptorRef receiving, sending;
    if (!MakePair(receiving, sending)) return KERN_RESOURCE_SHORTAGE;
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    const mach_port_name_t name = NewReceiveRight(space, std::move(receiving), std::move(sending));
    Entry &entry = space.entries[name];
    entry.inbound.push_back({std::move(listening), InboundKind::Listener});
    entry.service = std::move(service);
    *sp = name;
    return KERN_SUCCESS;
}

// A time of 0 turns the requirement off, since zero means that senders need not be known.
kern_return_t bootstrap_require_known_senders(mach_port_t service, uint32_t milliseconds) {
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(service);
    if (entry == nullptr) return KERN_INVALID_NAME;
    if (!entry->receive || entry->service == nullptr) return KERN_INVALID_RIGHT;
    entry->knownSenderTime = std::chrono::milliseconds(milliseconds);
    Space::Wake(*entry);  // whoever waits on it learns the new deadlines
    return KERN_SUCCESS;
}

// Applies only to the connection of the last message this thread received, and only when that came
// to this service.
kern_return_t bootstrap_mark_last_sender_known(mach_port_t service) {
    const DescriptorRef sender = tLastSender.lock();
    if (tLastSenderPort != service || sender == nullptr) return KERN_INVALID_RIGHT;
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    Entry *entry = space.Find(service);
    if (entry == nullptr || !entry->receive) return KERN_INVALID_NAME;
    for (Inbound &in : entry->inbound)
        if (in.descriptor == sender) {
            in.known = true;
            return KERN_SUCCESS;
        }
    return KERN_INVALID_RIGHT;  // closed meanwhile
}

// The pid comes from the peer credentials of the last sender's connection, and a pid of 0 or below
// is refused.
kern_return_t bootstrap_last_sender_process(mach_port_t service, pid_t *process) {
    if (process == nullptr) return KERN_INVALID_ARGUMENT;
    const DescriptorRef sender = tLastSender.lock();
    if (tLastSenderPort != service || sender == nullptr) return KERN_INVALID_RIGHT;
    struct ucred credentials;
    socklen_t length = sizeof credentials;
    if (::getsockopt(sender->fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return KERN_INVALID_RIGHT;
    *process = credentials.pid;
    return KERN_SUCCESS;
}

kern_return_t bootstrap_look_up(mach_port_t, const char *service_name, mach_port_t *sp) {
    if (sp == nullptr) return KERN_INVALID_ARGUMENT;
    *sp = MACH_PORT_NULL;
    if (!IsServiceName(service_name)) return BOOTSTRAP_BAD_NAME;
    const std::string folder = LumoraPrivateRuntimeFolder();
    if (folder.empty()) return BOOTSTRAP_NOT_PRIVILEGED;
    sockaddr_un address;
    std::string path;
    if (!ServiceAddress(folder, service_name, address, path)) return BOOTSTRAP_BAD_NAME;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return KERN_RESOURCE_SHORTAGE;
    // A server too busy to accept (its backlog full, as when a neighbour floods it with
    // connections it then closes) is tried again for a moment, then counts as absent: never
    // wait long for it.
    int connected = -1;
    // Retries only EAGAIN and EINTR, 20 times 5 ms apart, about 100 ms in all; a missing socket or
    // a refused connection stops at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        if (connected == 0 || (errno != EAGAIN && errno != EINTR)) break;
        ::usleep(5000);
    }
    // A server of another user counts as absent.
    if (connected != 0 || !PeerIsThisUser(fd)) {
        ::close(fd);
        return BOOTSTRAP_UNKNOWN_SERVICE;
    }
    Space &space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    *sp = InstallSend(space, fd, false);
    return KERN_SUCCESS;
}

}  // extern "C"
