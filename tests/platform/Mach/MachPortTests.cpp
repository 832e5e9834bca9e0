/*
 * Tests a Mach-style port layer: receive and send rights, simple and complex messages whose
 * descriptors carry send and memory-entry rights, send-once replies and the notice sent when one
 * is dropped unused, send and receive timeouts, and dead-name callbacks. It also tests a bootstrap
 * name service backed by sockets in a runtime folder, a run loop that serves ports and timers on
 * its own thread, and surfaces carried as ports. Most tests build messages on the stack, send them
 * with SendSimple or raw mach_msg, read them back with Receive into an aligned buffer, and destroy
 * their ports at the end. Service tests run a helper child process and read the lines it prints.
 * ServedService keeps a service on a run-loop thread whose delegate records message ids under a
 * mutex, and the test thread polls those ids.
 */
#include <gtest/gtest.h>

#include <IOSurface/IOSurface.h>
#include <Mach/MachPortRunLoop.h>
#include <Mach/NSMachPort.h>
#include <Mach/bootstrap.h>
#include <Mach/message.h>
#include <Mach/port.h>

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/ChildProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Allocates a receive right in this task. A failure is only recorded as a non-fatal expectation,
// so the caller gets MACH_PORT_NULL and carries on.
mach_port_t NewPort() {
    mach_port_t port = MACH_PORT_NULL;
    EXPECT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port), KERN_SUCCESS);
    return port;
}

// Drops one reference of the receive right and ignores the result. The tests show that messages
// still queued go with it and that send rights held elsewhere become dead names.
void Destroy(mach_port_t port) { mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1); }

// A non-complex message: the header, then eight bytes of payload. The header is six 32-bit words
// (24 bytes), so sizeof is 32, which is what the receiver sees as msgh_size.
struct SimpleMessage {
    mach_msg_header_t header;
    uint64_t payload;
};

#pragma pack(push, 4)
// Packed to 4 so the descriptors follow the 4-byte body with no padding. The header and body take
// 28 bytes and each descriptor 12, so one descriptor makes 40 and two make 52; senders that fill
// only ports[0] pass 40 as the size.
struct TwoPortMessage {
    mach_msg_header_t header;
    mach_msg_body_t body;
    mach_msg_port_descriptor_t ports[2];
};
#pragma pack(pop)

// Value-initialised first so the padding and unused fields are zero. The disposition says how the
// right is taken from the sender: MAKE_SEND creates one from a receive right, COPY_SEND duplicates
// a send right already held, and MOVE_SEND gives it up.
mach_msg_port_descriptor_t Descriptor(mach_port_t name, uint32_t disposition) {
    mach_msg_port_descriptor_t descriptor{};
    descriptor.name = name;
    descriptor.disposition = disposition;
    descriptor.type = MACH_MSG_PORT_DESCRIPTOR;
    return descriptor;
}

// Sends a 32-byte SimpleMessage with a send timeout in milliseconds; a timeout of 0 gives up at
// once when the destination's queue is full. When reply is given, it goes in the local-port field.
mach_msg_return_t SendSimple(mach_port_t destination, uint32_t disposition, mach_msg_id_t id, uint64_t payload,
                             mach_port_t reply = MACH_PORT_NULL, mach_msg_timeout_t timeout = 1000) {
    SimpleMessage message{};
    // The remote disposition fills the low bits and the local one the next bits. MAKE_SEND_ONCE on
    // the reply makes the receiver find a send-once right as its msgh_remote_port.
    message.header.msgh_bits = MACH_MSGH_BITS(disposition, reply != MACH_PORT_NULL ? MACH_MSG_TYPE_MAKE_SEND_ONCE : 0);
    message.header.msgh_size = sizeof message;
    message.header.msgh_remote_port = destination;
    message.header.msgh_local_port = reply;
    message.header.msgh_id = id;
    message.payload = payload;
    return mach_msg(&message.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof message, 0, MACH_PORT_NULL, timeout,
                    MACH_PORT_NULL);
}

// Receives one message of at most size bytes, by default within 2000 ms; a timeout of 0 only
// polls. Without MACH_RCV_LARGE, a message that doesn't fit is reported as MACH_RCV_TOO_LARGE, and
// the test below shows it is then gone from the queue.
mach_msg_return_t Receive(mach_port_t port, void *buffer, mach_msg_size_t size, mach_msg_timeout_t timeout = 2000) {
    return mach_msg(static_cast<mach_msg_header_t *>(buffer), MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, size, port, timeout,
                    MACH_PORT_NULL);
}

// Counts the entries of /proc/self/fd, which include "." and ".." and the directory's own
// descriptor while it is open. Only the difference between two counts means anything.
int OpenDescriptors() {
    int count = 0;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    // Returns 0 if the directory can't be opened.
    return count;
}

// Inserts a send right under the receive right's own name, so the same name serves as destination
// for COPY_SEND. The second send instead uses MAKE_SEND, which works from the receive right alone.
TEST(MachPorts, MessageArrivesWithTheReceivedHeader) {
    const mach_port_t port = NewPort();
    ASSERT_EQ(mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    ASSERT_EQ(SendSimple(port, MACH_MSG_TYPE_COPY_SEND, 500, 0x1122334455667788ull), MACH_MSG_SUCCESS);
    ASSERT_EQ(SendSimple(port, MACH_MSG_TYPE_MAKE_SEND, 501, 2), MACH_MSG_SUCCESS);
    alignas(8) uint8_t buffer[256];
    auto *received = reinterpret_cast<SimpleMessage *>(buffer);
    ASSERT_EQ(Receive(port, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    // Messages come out in the order sent: 500 before 501.
    EXPECT_EQ(received->header.msgh_id, 500);
    EXPECT_EQ(received->header.msgh_size, sizeof(SimpleMessage));
    // On receipt the local field holds the receiving port's name, and the remote field stays null
    // because no reply right was sent.
    EXPECT_EQ(received->header.msgh_local_port, port);
    EXPECT_EQ(received->header.msgh_remote_port, MACH_PORT_NULL);
    EXPECT_EQ(received->payload, 0x1122334455667788ull);
    ASSERT_EQ(Receive(port, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(received->header.msgh_id, 501);
    // Too small a buffer: the message is destroyed, not cut.
    ASSERT_EQ(SendSimple(port, MACH_MSG_TYPE_COPY_SEND, 502, 3), MACH_MSG_SUCCESS);
    // The 32-byte message doesn't fit in 24 bytes. The zero-timeout receive that follows finds the
    // queue empty, so the message was destroyed rather than left or cut.
    EXPECT_EQ(Receive(port, buffer, 24), MACH_RCV_TOO_LARGE);
    EXPECT_EQ(Receive(port, buffer, sizeof buffer, 0), MACH_RCV_TIMED_OUT);
    // Sends that cannot be.
    EXPECT_EQ(SendSimple(0x7777, MACH_MSG_TYPE_COPY_SEND, 1, 0), MACH_SEND_INVALID_DEST);
    // A receive-right disposition isn't accepted for the destination of a header.
    EXPECT_EQ(SendSimple(port, MACH_MSG_TYPE_MOVE_RECEIVE, 1, 0), MACH_SEND_INVALID_DEST);
    Destroy(port);
    // After Destroy, the name no longer exists at all.
    EXPECT_EQ(Receive(port, buffer, sizeof buffer, 0), MACH_RCV_INVALID_NAME);
}

TEST(MachPorts, RightsTravelAndReachTheirPort) {
    const mach_port_t a = NewPort(), b = NewPort();
    // A memfd holding the 7 bytes "surface" is wrapped in a memory-entry port and then closed. The
    // later pread through a copied descriptor therefore depends on the entry keeping the memory
    // alive.
    const int memory = ::memfd_create("mach-test", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    ASSERT_EQ(::write(memory, "surface", 7), 7);
    mach_port_t entry = MACH_PORT_NULL;
    ASSERT_EQ(mach_memory_entry_make_fd(memory, &entry), KERN_SUCCESS);
    ::close(memory);

    std::vector<mach_port_t> received;
    // Two rounds send the same two rights, so the receiver gets the same ports twice.
    for (int round = 0; round < 2; ++round) {
        TwoPortMessage message{};
        // The complex bit is what makes the receiver read the body and descriptors.
        message.header.msgh_bits = MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND, 0);
        message.header.msgh_size = sizeof message;
        message.header.msgh_remote_port = b;
        message.header.msgh_id = 600;
        message.body.msgh_descriptor_count = 2;
        message.ports[0] = Descriptor(a, MACH_MSG_TYPE_MAKE_SEND);
        // COPY_SEND leaves the sender's own entry right in place for the second round and for the
        // deallocate at the end.
        message.ports[1] = Descriptor(entry, MACH_MSG_TYPE_COPY_SEND);
        ASSERT_EQ(mach_msg(&message.header, MACH_SEND_MSG, sizeof message, 0, 0, 0, 0), MACH_MSG_SUCCESS);
        alignas(8) uint8_t buffer[256];
        ASSERT_EQ(Receive(b, buffer, sizeof buffer), MACH_MSG_SUCCESS);
        auto *got = reinterpret_cast<TwoPortMessage *>(buffer);
        EXPECT_NE(got->header.msgh_bits & MACH_MSGH_BITS_COMPLEX, 0u);
        ASSERT_EQ(got->body.msgh_descriptor_count, 2u);
        // Both rights arrive as plain send rights, whichever disposition they were sent with.
        EXPECT_EQ(got->ports[0].disposition, MACH_MSG_TYPE_PORT_SEND);
        EXPECT_EQ(got->ports[1].disposition, MACH_MSG_TYPE_PORT_SEND);
        // In this layer the received send right for a is named apart from a's receive right.
        EXPECT_NE(got->ports[0].name, a);
        received.push_back(got->ports[0].name);
        // An entry port yields a fresh descriptor of the memory. An ordinary send right yields -1,
        // as checked just after.
        const int fd = mach_memory_entry_copy_fd(got->ports[1].name);
        ASSERT_GE(fd, 0);
        char text[8] = {};
        EXPECT_EQ(::pread(fd, text, 7, 0), 7);
        EXPECT_STREQ(text, "surface");
        ::close(fd);
        EXPECT_EQ(mach_memory_entry_copy_fd(got->ports[0].name), -1);
        // Drops the entry right received this round so that only the sender's own stays.
        mach_port_deallocate(mach_task_self(), got->ports[1].name);
    }
    // The same port received twice keeps one name, with two references.
    ASSERT_EQ(received[0], received[1]);
    // Two receipts gave two user references under one name, so one deallocate still leaves a send
    // right.
    mach_port_deallocate(mach_task_self(), received[0]);
    mach_port_type_t type = 0;
    ASSERT_EQ(mach_port_type(mach_task_self(), received[0], &type), KERN_SUCCESS);
    EXPECT_EQ(type, MACH_PORT_TYPE_SEND);

    // The received right reaches the port it stands for.
    ASSERT_EQ(SendSimple(received[0], MACH_MSG_TYPE_COPY_SEND, 601, 9), MACH_MSG_SUCCESS);
    alignas(8) uint8_t buffer[256];
    ASSERT_EQ(Receive(a, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(reinterpret_cast<SimpleMessage *>(buffer)->header.msgh_id, 601);
    // A move gives the right up once the send succeeded.
    ASSERT_EQ(SendSimple(received[0], MACH_MSG_TYPE_MOVE_SEND, 602, 9), MACH_MSG_SUCCESS);
    // MOVE_SEND used the last reference, so the name disappears once the send succeeds.
    EXPECT_EQ(mach_port_type(mach_task_self(), received[0], &type), KERN_INVALID_NAME);
    mach_port_deallocate(mach_task_self(), entry);
    Destroy(a);
    Destroy(b);
}

TEST(MachPorts, SendOnceReplyAndTheNoticeOfOneDroppedUnused) {
    const mach_port_t server = NewPort(), reply = NewPort();
    ASSERT_EQ(mach_port_insert_right(mach_task_self(), server, server, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    alignas(8) uint8_t buffer[256];
    auto *got = reinterpret_cast<SimpleMessage *>(buffer);

    // A request carrying a reply port, as a client sends to a server.
    ASSERT_EQ(SendSimple(server, MACH_MSG_TYPE_COPY_SEND, 700, 1, reply), MACH_MSG_SUCCESS);
    ASSERT_EQ(Receive(server, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    // The reply right comes to the receiver as msgh_remote_port, of send-once type.
    const mach_port_t once = got->header.msgh_remote_port;
    ASSERT_TRUE(MACH_PORT_VALID(once));
    EXPECT_EQ(MACH_MSGH_BITS_REMOTE(got->header.msgh_bits), uint32_t(MACH_MSG_TYPE_PORT_SEND_ONCE));
    mach_port_type_t type = 0;
    ASSERT_EQ(mach_port_type(mach_task_self(), once, &type), KERN_SUCCESS);
    EXPECT_EQ(type, MACH_PORT_TYPE_SEND_ONCE);
    // Replying with MOVE_SEND_ONCE uses the right up, so the name is invalid right after and the
    // reply lands on reply.
    ASSERT_EQ(SendSimple(once, MACH_MSG_TYPE_MOVE_SEND_ONCE, 800, 2), MACH_MSG_SUCCESS);
    EXPECT_EQ(mach_port_type(mach_task_self(), once, &type), KERN_INVALID_NAME);
    ASSERT_EQ(Receive(reply, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(got->header.msgh_id, 800);

    ASSERT_EQ(SendSimple(server, MACH_MSG_TYPE_COPY_SEND, 701, 1, reply), MACH_MSG_SUCCESS);
    ASSERT_EQ(Receive(server, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    // This time the server drops the send-once right without replying, and the reply port receives
    // a MACH_NOTIFY_SEND_ONCE notice in its place.
    mach_port_deallocate(mach_task_self(), got->header.msgh_remote_port);
    ASSERT_EQ(Receive(reply, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(got->header.msgh_id, MACH_NOTIFY_SEND_ONCE);
    Destroy(server);
    Destroy(reply);
}

TEST(MachPorts, SendAndReceiveTimeOuts) {
    const mach_port_t port = NewPort();
    alignas(8) uint8_t buffer[256];
    auto start = Clock::now();
    // A 50 ms receive on an empty port must wait roughly that long. The 45 ms floor allows a
    // slightly early wake-up, and the one-second ceiling catches a wait that ignores its timeout.
    EXPECT_EQ(Receive(port, buffer, sizeof buffer, 50), MACH_RCV_TIMED_OUT);
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_LT(waited, std::chrono::seconds(1));

    // Nobody reads: the port's queue fills and a timed send gives up.
    int sent = 0;
    // Zero-timeout sends with nobody reading, until one fails. The 100000 bound stops the loop if
    // the queue never fills, and the two checks below require that it did fill, after more than 10
    // messages.
    while (sent < 100000 && SendSimple(port, MACH_MSG_TYPE_MAKE_SEND, 900, 0, MACH_PORT_NULL, 0) == MACH_MSG_SUCCESS)
        ++sent;
    EXPECT_GT(sent, 10);
    EXPECT_LT(sent, 100000);
    start = Clock::now();
    // With the queue full, a 30 ms send waits out its time and then fails.
    EXPECT_EQ(SendSimple(port, MACH_MSG_TYPE_MAKE_SEND, 900, 0, MACH_PORT_NULL, 30), MACH_SEND_TIMED_OUT);
    waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(25));
    EXPECT_LT(waited, std::chrono::seconds(1));
    Destroy(port);  // the queued messages go with it
}

// Global because the callback gets only the name and a context pointer. Tests reset it before each
// request.
std::atomic<int> gDeadNames{0};
void CountDeadName(mach_port_name_t, void *) { ++gDeadNames; }

TEST(MachPorts, ARightWhoseReceiverGoesBecomesADeadName) {
    const mach_port_t a = NewPort(), b = NewPort();
    TwoPortMessage message{};
    message.header.msgh_bits = MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND, 0);
    // 40 bytes: a 24-byte header, a 4-byte body and one 12-byte descriptor.
    message.header.msgh_size = 28 + 12;
    message.header.msgh_remote_port = b;
    message.body.msgh_descriptor_count = 1;
    message.ports[0] = Descriptor(a, MACH_MSG_TYPE_MAKE_SEND);
    ASSERT_EQ(mach_msg(&message.header, MACH_SEND_MSG, 40, 0, 0, 0, 0), MACH_MSG_SUCCESS);
    alignas(8) uint8_t buffer[256];
    ASSERT_EQ(Receive(b, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    // The send right for a, under the name it was received as.
    const mach_port_t send = reinterpret_cast<TwoPortMessage *>(buffer)->ports[0].name;

    gDeadNames = 0;
    // A dead-name request on the send right is accepted, but the receive right itself is refused,
    // as the next line checks.
    ASSERT_EQ(mach_port_request_dead_name_callback(send, &CountDeadName, nullptr), KERN_SUCCESS);
    EXPECT_EQ(mach_port_request_dead_name_callback(a, &CountDeadName, nullptr), KERN_INVALID_RIGHT);
    Destroy(a);
    // The callback comes asynchronously after Destroy. The test polls for it for up to 400 × 5 ms
    // = 2 s.
    for (int i = 0; i < 400 && gDeadNames.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gDeadNames.load(), 1);
    mach_port_type_t type = 0;
    ASSERT_EQ(mach_port_type(mach_task_self(), send, &type), KERN_SUCCESS);
    // The name survives as a dead name until it is deallocated, and sends to it fail as to an
    // invalid destination.
    EXPECT_EQ(type, MACH_PORT_TYPE_DEAD_NAME);
    EXPECT_EQ(SendSimple(send, MACH_MSG_TYPE_COPY_SEND, 1, 0), MACH_SEND_INVALID_DEST);
    // Asking about a name already dead answers at once.
    ASSERT_EQ(mach_port_request_dead_name_callback(send, &CountDeadName, nullptr), KERN_SUCCESS);
    // A request on an already dead name calls back before it returns, so the count is 2 with no
    // wait.
    EXPECT_EQ(gDeadNames.load(), 2);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), send), KERN_SUCCESS);
    Destroy(b);
}

// A process that writes packets straight to a service socket: whatever it sends, only sound
// messages come out, and every descriptor of the others is closed.
TEST(MachPorts, ReceiverDestroysPacketsThatAreNotSoundMessages) {
    mach_port_t service = MACH_PORT_NULL;
    // Check-in creates the service socket in the runtime folder under the service's name. The test
    // then connects to it directly, bypassing the message layer.
    ASSERT_EQ(bootstrap_check_in(bootstrap_port, "test.hostile", &service), KERN_SUCCESS);
    const std::string path = std::string(bootstrap_runtime_folder()) + "/test.hostile";
    const int raw = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Taken after the raw socket is open, so later counts compare only what the cases leave
    // behind.
    const int before = OpenDescriptors();

    // Builds header words in order: bits, size, remote, local, voucher, id, then the body. The
    // size word is left 0; the sound case still arrives with msgh_size 28, so the receiver takes
    // the size from the packet's length.
    auto packet = [](uint32_t bits, uint32_t local, mach_msg_id_t id, std::vector<uint32_t> body) {
        std::vector<uint32_t> words = {bits, 0, 0, local, 0, uint32_t(id)};
        words.insert(words.end(), body.begin(), body.end());
        return words;
    };
    // Sends the first bytes of words, which may be fewer than were built (the short case sends
    // 10), and attaches fds as one SCM_RIGHTS message. The control buffer has room for four
    // descriptors.
    auto sendPacket = [&](const std::vector<uint32_t> &words, size_t bytes, std::vector<int> fds) {
        iovec io{const_cast<uint32_t *>(words.data()), bytes};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
        if (!fds.empty()) {
            header.msg_control = control;
            header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr *message = CMSG_FIRSTHDR(&header);
            message->cmsg_level = SOL_SOCKET;
            message->cmsg_type = SCM_RIGHTS;
            message->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(message), fds.data(), sizeof(int) * fds.size());
        }
        ASSERT_GE(::sendmsg(raw, &header, 0), 0);
    };
    // A pipe and a socket pair give descriptors of two kinds to put where port rights are
    // expected.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    const uint32_t complex = MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
    const uint32_t withReply = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, MACH_MSG_TYPE_MAKE_SEND_ONCE);
    // One crafted packet: its label, header and body words, how many bytes to send, and the
    // descriptors sent with it.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        size_t bytes;
        std::vector<int> fds;
    } cases[] = {
        {"short", packet(0, 0, 1, {}), 10, {}},
        {"reply named, none carried", packet(withReply, 1, 2, {}), 24, {}},
        {"reply with a bad disposition", packet(MACH_MSGH_BITS(19, 16), 1, 3, {}), 24, {pair[1]}},
        {"reply that is not a port", packet(withReply, 1, 4, {}), 24, {pipeEnds[0]}},
        {"descriptor count past the end", packet(complex, 0, 5, {1000}), 28, {}},
        {"descriptor of another type", packet(complex, 0, 6, {1, 1, 0, 0x01110000}), 40, {pair[1]}},
        {"descriptor that is a pipe", packet(complex, 0, 7, {1, 1, 0, 0x00110000}), 40, {pipeEnds[1]}},
        {"descriptor carried but not named", packet(0, 0, 8, {}), 24, {pair[1]}},
        {"named but not carried", packet(complex, 0, 9, {1, 1, 0, 0x00110000}), 40, {}},
        {"sound", packet(0, 0, 10, {42}), 28, {}},
    };
    // All ten go out before anything is received, so the service handles them in a row.
    for (const Case &c : cases) sendPacket(c.words, c.bytes, c.fds);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::close(pair[1]);
    alignas(8) uint8_t buffer[256];
    // Only id 10, the sound case, comes out. Its size is 28: the 24-byte header plus its one body
    // word.
    ASSERT_EQ(Receive(service, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    auto *header = reinterpret_cast<mach_msg_header_t *>(buffer);
    EXPECT_EQ(header->msgh_id, 10);
    EXPECT_EQ(header->msgh_size, 28u);
    EXPECT_EQ(Receive(service, buffer, sizeof buffer, 0), MACH_RCV_TIMED_OUT);
    // Open now besides: our own end of the pair and the service's accepted connection;
    // everything that crossed was closed.
    EXPECT_EQ(OpenDescriptors(), before + 2);
    char byte;
    // recv returns 0, end of stream, only when every copy of pair[1] is closed. That includes the
    // copies that crossed the socket in the packets.
    EXPECT_EQ(::recv(pair[0], &byte, 1, MSG_DONTWAIT), 0);  // its peer is closed everywhere
    ::close(pair[0]);
    ::close(raw);
    Destroy(service);
}

TEST(Bootstrap, NamesAndLookUps) {
    mach_port_t port = MACH_PORT_NULL;
    // Looking up a name nobody checked in gives BOOTSTRAP_UNKNOWN_SERVICE.
    EXPECT_EQ(bootstrap_look_up(bootstrap_port, "test.nobody", &port), BOOTSTRAP_UNKNOWN_SERVICE);
    // Refused names: empty, a leading dot, a slash, a space, a parent path and a newline. A
    // 65-character name is refused too.
    for (const char *bad : {"", ".hidden", "a/b", "a b", "../x", "x\n"})
        EXPECT_EQ(bootstrap_check_in(bootstrap_port, bad, &port), BOOTSTRAP_BAD_NAME) << bad;
    EXPECT_EQ(bootstrap_check_in(bootstrap_port, std::string(65, 'x').c_str(), &port), BOOTSTRAP_BAD_NAME);

    mach_port_t service = MACH_PORT_NULL;
    ASSERT_EQ(bootstrap_check_in(bootstrap_port, "com.example.Name_1-2", &service), KERN_SUCCESS);
    const std::string path = std::string(bootstrap_runtime_folder()) + "/com.example.Name_1-2";
    struct stat status;
    // lstat rather than stat, so the entry itself must be a socket, readable and writable only by
    // its owner.
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    mach_port_t again = MACH_PORT_NULL;
    // A second check-in under a name that is held is refused.
    EXPECT_EQ(bootstrap_check_in(bootstrap_port, "com.example.Name_1-2", &again), BOOTSTRAP_NAME_IN_USE);

    mach_port_t send = MACH_PORT_NULL;
    // A look-up yields a send right, and a message sent on it arrives on the checked-in receive
    // right.
    ASSERT_EQ(bootstrap_look_up(bootstrap_port, "com.example.Name_1-2", &send), KERN_SUCCESS);
    ASSERT_EQ(SendSimple(send, MACH_MSG_TYPE_COPY_SEND, 1000, 77), MACH_MSG_SUCCESS);
    alignas(8) uint8_t buffer[256];
    ASSERT_EQ(Receive(service, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    EXPECT_EQ(reinterpret_cast<SimpleMessage *>(buffer)->payload, 77u);

    // Giving the service up frees the name and removes the socket.
    Destroy(service);
    // Destroying the receive right removes the socket file and the name, so the same name can be
    // checked in again at once.
    EXPECT_NE(::lstat(path.c_str(), &status), 0);
    EXPECT_EQ(bootstrap_look_up(bootstrap_port, "com.example.Name_1-2", &port), BOOTSTRAP_UNKNOWN_SERVICE);
    ASSERT_EQ(bootstrap_check_in(bootstrap_port, "com.example.Name_1-2", &service), KERN_SUCCESS);
    Destroy(service);
    mach_port_deallocate(mach_task_self(), send);
}

TEST(Bootstrap, ANameOfALiveProcessIsRefusedAStaleOneReclaimed) {
    // The helper holds the name in a child process and prints "0" once it has checked in.
    lumora::test::ChildProcess owner({LUMORA_MACH_HELPER, "hold", "test.owned"});
    ASSERT_EQ(owner.line(), "0");
    mach_port_t port = MACH_PORT_NULL;
    EXPECT_EQ(bootstrap_check_in(bootstrap_port, "test.owned", &port), BOOTSTRAP_NAME_IN_USE);
    mach_port_t send = MACH_PORT_NULL;
    ASSERT_EQ(bootstrap_look_up(bootstrap_port, "test.owned", &send), KERN_SUCCESS);
    std::atomic<int> deaths{0};
    gDeadNames = 0;
    // The looked-up right reports a dead name when its owner goes.
    ASSERT_EQ(mach_port_request_dead_name_callback(send, &CountDeadName, nullptr), KERN_SUCCESS);

    owner.finish(true);  // SIGKILL: its socket file stays behind
    const std::string path = std::string(bootstrap_runtime_folder()) + "/test.owned";
    struct stat status;
    // The killed owner's socket file is still on disk.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    for (int i = 0; i < 400 && gDeadNames.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gDeadNames.load(), 1);  // the look-up's right noticed the owner's end
    // A leftover socket without a live owner isn't a service: look-up fails, and check-in then
    // takes the name over.
    EXPECT_EQ(bootstrap_look_up(bootstrap_port, "test.owned", &port), BOOTSTRAP_UNKNOWN_SERVICE);
    ASSERT_EQ(bootstrap_check_in(bootstrap_port, "test.owned", &port), KERN_SUCCESS);
    Destroy(port);
    mach_port_deallocate(mach_task_self(), send);
    (void)deaths;
}

// Records each message served by a run loop. The ids are appended under the mutex before count is
// raised, so once count reads n there are n ids. onThread holds the thread that handled the last
// message.
class CountingDelegate : public NSMachPortDelegate {
public:
    // Called with the received header on the thread running the loop.
    void handleMachMessage(void *msg) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back(static_cast<mach_msg_header_t *>(msg)->msgh_id);
        }
        onThread = std::this_thread::get_id();
        ++count;
    }
    std::mutex mutex;
    std::vector<mach_msg_id_t> ids;
    std::atomic<int> count{0};
    std::thread::id onThread;
};

TEST(MachPortRunLoop, ServesScheduledPortsAndTimersOnItsThread) {
    std::shared_ptr<NSMachPort> port = NSMachPort::port();
    ASSERT_NE(port, nullptr);
    // Wrapping the same name again gives back the same shared object.
    EXPECT_EQ(NSMachPort::portWithMachPort(port->machPort()), port);
    auto delegate = std::make_shared<CountingDelegate>();
    port->setDelegate(delegate);
    std::atomic<MachPortRunLoop *> loop{nullptr};
    std::atomic<int> ticks{0};
    // The loop thread adds its timer before publishing loop. The test thread waits for loop and
    // then schedules the port from outside.
    std::thread thread([&] {
        MachPortRunLoop *own = MachPortRunLoop::currentRunLoop();
        // A run loop obtained on a thread other than the main one.
        EXPECT_FALSE(own->isMainRunLoop());
        // A repeating 10 ms timer counts ticks while the port is served.
        own->addTimer(0.01, true, [&](MachPortRunLoopTimer &) { ++ticks; });
        loop = own;
        own->run();
    });
    while (loop.load() == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loop.load()->addPort(port);
    // Ids 1 to 3, each sent on the port's own name.
    for (mach_msg_id_t id = 1; id <= 3; ++id) ASSERT_EQ(SendSimple(port->machPort(), MACH_MSG_TYPE_COPY_SEND, id, 0), 0);
    // Waited for as events, however long a loaded machine takes to serve them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for both three messages and three ticks, up to a 60-second deadline.
    while ((delegate->count.load() < 3 || ticks.load() < 3) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(delegate->count.load(), 3);
    EXPECT_GE(ticks.load(), 3);
    // Stops the loop before joining its thread. The ids are read only after the join, and they
    // must keep the order sent.
    loop.load()->stop();
    thread.join();
    EXPECT_EQ(delegate->ids, (std::vector<mach_msg_id_t>{1, 2, 3}));

    // Invalidation: the rights go and every observer hears of it once.
    std::vector<mach_port_t> invalid;
    auto owner = std::make_shared<int>(0);
    // Registers under owner and returns a token for removal. The observer gets the invalidated
    // port.
    const uint64_t token = NSMachPort::addPortDidBecomeInvalidObserver(
        owner, [&](const std::shared_ptr<NSMachPort> &dead) { invalid.push_back(dead->machPort()); });
    const mach_port_t name = port->machPort();
    // A second invalidate adds no notice: the observer hears once and the name is gone from the
    // task.
    port->invalidate();
    port->invalidate();
    EXPECT_FALSE(port->isValid());
    EXPECT_EQ(invalid, (std::vector<mach_port_t>{name}));
    mach_port_type_t type;
    EXPECT_EQ(mach_port_type(mach_task_self(), name, &type), KERN_INVALID_NAME);
    NSMachPort::removePortDidBecomeInvalidObserver(token);
}

// A service checked in under `name`, its port served by a run loop on a thread of its own,
// counting what arrives; stopped and invalidated at the end of the scope.
struct ServedService {
    // On a failed check-in, checkedIn stays false and nothing else is set up, so the destructor
    // does nothing. Otherwise the constructor returns only after the loop thread has added the
    // port and published its loop.
    explicit ServedService(const char *name) {
        mach_port_t service = MACH_PORT_NULL;
        checkedIn = bootstrap_check_in(bootstrap_port, name, &service) == KERN_SUCCESS;
        if (!checkedIn) return;
        port = NSMachPort::portWithMachPort(service);
        port->setDelegate(delegate);
        thread = std::thread([this] {
            MachPortRunLoop *own = MachPortRunLoop::currentRunLoop();
            own->addPort(port);
            loop = own;
            own->run();
        });
        while (loop.load() == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stops and joins the loop thread before invalidating the port, so the port is never
    // invalidated while the loop still serves it.
    ~ServedService() {
        if (!checkedIn) return;
        loop.load()->stop();
        thread.join();
        port->invalidate();
    }
    // Tests check this first; the other members are empty when it is false.
    bool checkedIn = false;
    std::shared_ptr<NSMachPort> port;
    // Made when the member is initialised, before the constructor body hands it to the port.
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::atomic<MachPortRunLoop *> loop{nullptr};
    std::thread thread;
};

// A neighbour holds more connections to a service than it accepts, and never sends on them:
// a client that speaks still gets through at once, and the silent ones are closed after a
// few seconds.
TEST(Bootstrap, SilentConnectionsNeitherLockClientsOutNorStay) {
    ServedService served("test.crowded");
    ASSERT_TRUE(served.checkedIn);
    const std::shared_ptr<CountingDelegate> &delegate = served.delegate;

    // The helper opens 300 connections to the service, sends nothing on them, and reports when
    // they are all open.
    lumora::test::ChildProcess neighbour({LUMORA_MACH_HELPER, "silent", "test.crowded", "300"});
    ASSERT_EQ(neighbour.line(), "connected 300");
    // Looked up as a client does, again while the service is busy taking the crowd in.
    mach_port_t send = MACH_PORT_NULL;
    // Retried for up to 100 × 50 ms = 5 s, because look-up may fail while the service is busy
    // taking in the crowd.
    for (int i = 0; i < 100 && bootstrap_look_up(bootstrap_port, "test.crowded", &send) != KERN_SUCCESS; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(MACH_PORT_VALID(send));
    EXPECT_EQ(SendSimple(send, MACH_MSG_TYPE_COPY_SEND, 77, 0), MACH_MSG_SUCCESS);
    // Polls up to 2 s for the delegate to count the client's message.
    for (int i = 0; i < 400 && delegate->count.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(delegate->count.load(), 1);
    // The silent ones go without any traffic; the one that spoke stays.
    EXPECT_EQ(neighbour.line(30000), "closed 300");
    neighbour.finish();
    // The connection that spoke is still served after the silent ones were closed.
    EXPECT_EQ(SendSimple(send, MACH_MSG_TYPE_COPY_SEND, 78, 0), MACH_MSG_SUCCESS);
    for (int i = 0; i < 400 && delegate->count.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(delegate->count.load(), 2);
    mach_port_deallocate(mach_task_self(), send);
}

// One neighbour holds every connection a service keeps, each having spoken: a client of
// another process still gets through, in place of one of the neighbour's connections.
TEST(Bootstrap, OneGreedyProcessCannotCrowdOutTheOthers) {
    ServedService served("test.greedy");
    ASSERT_TRUE(served.checkedIn);
    const std::shared_ptr<CountingDelegate> &delegate = served.delegate;

    // The helper holds 300 connections, each having sent a message, and prints "spoke" when done.
    lumora::test::ChildProcess neighbour({LUMORA_MACH_HELPER, "speak", "test.greedy", "300"});
    ASSERT_EQ(neighbour.line(30000), "spoke");
    mach_port_t send = MACH_PORT_NULL;
    for (int i = 0; i < 100 && bootstrap_look_up(bootstrap_port, "test.greedy", &send) != KERN_SUCCESS; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(MACH_PORT_VALID(send));
    EXPECT_EQ(SendSimple(send, MACH_MSG_TYPE_COPY_SEND, 99, 0), MACH_MSG_SUCCESS);
    // Counts only id 99, so the neighbour's messages don't count as the client's. Reads under the
    // delegate's mutex.
    auto received = [&] {
        std::lock_guard<std::mutex> lock(delegate->mutex);
        return std::count(delegate->ids.begin(), delegate->ids.end(), 99);
    };
    for (int i = 0; i < 1000 && received() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(received(), 1);
    mach_port_deallocate(mach_task_self(), send);
    neighbour.finish();
}

// Vouches (as a server does at a check-in) for the sender of every message of id 1.
class VouchingDelegate : public CountingDelegate {
public:
    // Vouches on the run-loop thread that received the message. The call applies to the last
    // message received on the calling thread, as the refusals in the last test show.
    void handleMachMessage(void *msg) override {
        if (static_cast<mach_msg_header_t *>(msg)->msgh_id == 1)
            vouched.push_back(bootstrap_mark_last_sender_known(service.load()));
        CountingDelegate::handleMachMessage(msg);
    }
    // Atomic because it is set on the test thread and read on the loop thread.
    std::atomic<mach_port_t> service{MACH_PORT_NULL};
    std::vector<kern_return_t> vouched;  // read once the messages are counted
};

// Many processes, each holding one connection on which it sent one junk message, fill a
// service that asks for known senders: a client still gets through (in place of one of them)
// and is vouched for; every connection not vouched for is closed in time, spoken or not, and
// the client's stays.
TEST(Bootstrap, ConnectionsNotVouchedForGoWhateverTheySent) {
    ServedService served("test.known");
    ASSERT_TRUE(served.checkedIn);
    // Replaces the delegate so that the client's id-1 message is vouched for.
    auto delegate = std::make_shared<VouchingDelegate>();
    delegate->service = served.port->machPort();
    served.port->setDelegate(delegate);
    // From now on, connections not vouched for within 1500 ms are closed.
    ASSERT_EQ(bootstrap_require_known_senders(served.port->machPort(), 1500), KERN_SUCCESS);

    lumora::test::ChildProcess crowd({LUMORA_MACH_HELPER, "crowd", "test.known", "300"});
    // The helper prints "spoke N" once N processes have each sent one message; N is parsed from
    // after the six-character prefix.
    const std::string spoke = crowd.line(60000);
    ASSERT_EQ(spoke.rfind("spoke ", 0), 0u) << spoke;
    const int sent = std::atoi(spoke.c_str() + 6);
    // At least 256 connections means the service was full when the client arrived.
    EXPECT_GE(sent, 256);  // the service was full
    mach_port_t send = MACH_PORT_NULL;
    for (int i = 0; i < 100 && bootstrap_look_up(bootstrap_port, "test.known", &send) != KERN_SUCCESS; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(MACH_PORT_VALID(send));
    EXPECT_EQ(SendSimple(send, MACH_MSG_TYPE_COPY_SEND, 1, 0), MACH_MSG_SUCCESS);
    auto received = [&](mach_msg_id_t id) {
        std::lock_guard<std::mutex> lock(delegate->mutex);
        return std::count(delegate->ids.begin(), delegate->ids.end(), id);
    };
    for (int i = 0; i < 1000 && received(1) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(received(1), 1);
    // Exactly one vouch, that of the client's message, succeeded.
    EXPECT_EQ(delegate->vouched, std::vector<kern_return_t>{KERN_SUCCESS});
    // Every connection of the crowd is closed, though the junk on it was served.
    EXPECT_EQ(crowd.line(40000), "closed " + std::to_string(sent));
    // The crowd's messages, id 12345, were delivered before their connections were closed.
    EXPECT_GT(received(12345), 0);
    // Long past the time: the client's connection is still served.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    EXPECT_EQ(SendSimple(send, MACH_MSG_TYPE_COPY_SEND, 78, 0), MACH_MSG_SUCCESS);
    for (int i = 0; i < 400 && received(78) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(received(78), 1);
    mach_port_deallocate(mach_task_self(), send);
    crowd.finish();
}

// The calls refuse what they cannot apply to; a service that never asks keeps a connection
// that spoke (Bootstrap.SilentConnectionsNeitherLockClientsOutNorStay).
TEST(Bootstrap, KnownSenderCallsRefuseWhatTheyCannotApplyTo) {
    mach_port_t plain = NewPort();
    // A plain port that isn't a checked-in service is refused. An unused name is refused as
    // invalid.
    EXPECT_EQ(bootstrap_require_known_senders(plain, 1000), KERN_INVALID_RIGHT);
    EXPECT_EQ(bootstrap_require_known_senders(0x7ffffff3, 1000), KERN_INVALID_NAME);
    // No message was received on this thread.
    EXPECT_EQ(bootstrap_mark_last_sender_known(plain), KERN_INVALID_RIGHT);
    // One that came to the port itself (no connection) cannot be vouched for.
    ASSERT_EQ(SendSimple(plain, MACH_MSG_TYPE_MAKE_SEND, 5, 0), MACH_MSG_SUCCESS);
    alignas(8) uint8_t buffer[128];
    ASSERT_EQ(Receive(plain, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    // A message sent straight to the port came over no connection, so there is still nothing to
    // vouch for.
    EXPECT_EQ(bootstrap_mark_last_sender_known(plain), KERN_INVALID_RIGHT);
    mach_port_mod_refs(mach_task_self(), plain, MACH_PORT_RIGHT_RECEIVE, -1);
}

TEST(MachPorts, SurfaceTravelsAsAPort) {
    // A 16 × 8 surface of 4-byte pixels.
    int32_t width = 16, height = 8, bytes = 4, format = 0x42475241;  // 'BGRA'
    CFMutableDictionaryRef properties =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const std::pair<CFStringRef, int32_t *> values[] = {{kIOSurfaceWidth, &width},
                                                         {kIOSurfaceHeight, &height},
                                                         {kIOSurfaceBytesPerElement, &bytes},
                                                         {kIOSurfacePixelFormat, &format}};
    // Each number is released once the dictionary holds it.
    for (const auto &[key, value] : values) {
        CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, value);
        CFDictionarySetValue(properties, key, number);
        CFRelease(number);
    }
    IOSurfaceRef surface = IOSurfaceCreate(properties);
    CFRelease(properties);
    ASSERT_NE(surface, nullptr);
    // A send right for the surface, carried in a descriptor like any other port.
    const mach_port_t port = IOSurfaceCreateMachPort(surface);
    ASSERT_TRUE(MACH_PORT_VALID(port));
    const mach_port_t b = NewPort();
    TwoPortMessage message{};
    message.header.msgh_bits = MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND, 0);
    message.header.msgh_size = 40;
    message.header.msgh_remote_port = b;
    message.body.msgh_descriptor_count = 1;
    // COPY_SEND keeps this task's own right for the deallocate at the end.
    message.ports[0] = Descriptor(port, MACH_MSG_TYPE_COPY_SEND);
    ASSERT_EQ(mach_msg(&message.header, MACH_SEND_MSG, 40, 0, 0, 0, 0), MACH_MSG_SUCCESS);
    alignas(8) uint8_t buffer[256];
    ASSERT_EQ(Receive(b, buffer, sizeof buffer), MACH_MSG_SUCCESS);
    const mach_port_t received = reinterpret_cast<TwoPortMessage *>(buffer)->ports[0].name;
    // The right received in the message finds the same surface: same ID and same width.
    IOSurfaceRef looked = IOSurfaceLookupFromMachPort(received);
    ASSERT_NE(looked, nullptr);
    EXPECT_EQ(IOSurfaceGetID(looked), IOSurfaceGetID(surface));
    EXPECT_EQ(IOSurfaceGetWidth(looked), 16u);
    // A port that doesn't stand for a surface gives nullptr.
    EXPECT_EQ(IOSurfaceLookupFromMachPort(b), nullptr);
    CFRelease(looked);
    mach_port_deallocate(mach_task_self(), received);
    mach_port_deallocate(mach_task_self(), port);
    Destroy(b);
    CFRelease(surface);
}

}  // namespace
