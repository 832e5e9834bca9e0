// The client process of the frame-sharing tests. Modes:
//   mach <service> <frames>  looks the service up, checks in with the identifier of
//                            "com.example.client" and type 1 and prints "checkin <ok>
//                            <index>"; then for each frame surface that arrives prints
//                            "frame <surface id> <time> <first pixel as 8 hex digits>"
//                            (bytes in memory order), and ends after <frames> frames or when
//                            its standard input ends
//   read <surface id>        looks the surface up, prints its first pixel (or "none") and ends
//   udp <port> <frames>      pings the UDP server on 127.0.0.1:<port> from the first free
//                            client port, prints "ack <size> <type> <text>" for the answer,
//                            then "cast <size> <surface id> <time> <first pixel>" for each
//                            frame datagram, pinging every half second
//   frame-in <service> <check in: 0|1> <frames>
//                            a hostile sender: looks the service up, checks in or not, then
//                            sends <frames> ClientFrameIn requests carrying a memfd with a
//                            sound surface header that is not sealed, while another thread
//                            shrinks and regrows it, and prints "sent <answered requests>"
//                            (then " failed" and <count>x<code> of each failure, if any)
//   junk <port> <datagrams>  a hostile neighbour: sends <datagrams> junk datagrams (empty ones,
//                            pings with a wrong magic, bytes of no meaning) to 127.0.0.1:<port>
//                            as fast as it can and prints "sent"
//   ping-crowd <port> <senders> <interval ms> <seconds>
//                            a hostile neighbour: pings 127.0.0.1:<port> from <senders> sockets
//                            of its own, each every <interval ms>, reading and dropping what
//                            comes back; prints "pinging <senders>" after the first round and
//                            goes on until its standard input ends or <seconds> have passed
//   hog <service> <clients>  a hostile neighbour: checks in <clients> times with a port of its
//                            own each, answers every frame sent to any of them, prints "checked
//                            in <how many were taken>" and goes on until its standard input ends
//   truncate <service> <frames>  checks in like "mach", then for each frame surface that
//                            arrives makes a descriptor of it, opens that again for writing,
//                            tries to shrink the memory to nothing and prints "frame <surface
//                            id> access <read-only|read-write> shrink <ok|EPERM|failed>"
#include <FrameSharing/Mach/IOSurfaceIPC.h>
#include <FrameSharing/Mach/IOSurfaceMachConnection.h>
#include <FrameSharing/Mach/IOSurfaceSharing.h>
#include <FrameSharing/Network/UDPLoopbackMessageServer.h>

#include <IOSurface/IOSurface.h>
#include <IOSurface/IOSurfaceFormat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/mman.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string FirstPixel(uint32_t surfaceID) {
    IOSurfaceRef surface = IOSurfaceLookup(surfaceID);
    if (surface == nullptr) return "none";
    char text[16] = "none";
    if (IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr) == kIOReturnSuccess) {
        const auto *bytes = static_cast<const uint8_t *>(IOSurfaceGetBaseAddress(surface));
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
        IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
    }
    CFRelease(surface);
    return text;
}

// Makes a descriptor of the surface, tells how it is open, and tries to shrink the memory
// through it opened anew for writing (as a hostile client would): "access <read-only|
// read-write> shrink <ok|EPERM|failed>".
std::string Shrink(uint32_t surfaceID) {
    IOSurfaceRef surface = IOSurfaceLookup(surfaceID);
    if (surface == nullptr) return "none";
    const int fd = IOSurfaceCreateFileDescriptor(surface);
    CFRelease(surface);
    if (fd < 0) return "none";
    const bool readOnly = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
    const int writable = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
    const int result = writable >= 0 ? ::ftruncate(writable, 0) : -1;
    const std::string outcome = result == 0 ? "ok" : errno == EPERM ? "EPERM" : "failed";
    if (writable >= 0) ::close(writable);
    ::close(fd);
    return std::string("access ") + (readOnly ? "read-only" : "read-write") + " shrink " + outcome;
}

class Client : public IOSurfaceMachConnection {
public:
    bool truncating = false;
    bool quiet = false;  // answers frames without a word
    int32_t mach_message_BroadcastFrameSurfaceTime(uint64_t time, uint32_t surfaceID) override {
        if (quiet) return 0;
        if (truncating) {
            std::printf("frame %u %s\n", surfaceID, Shrink(surfaceID).c_str());
            std::fflush(stdout);
            ++frames;
            return 0;
        }
        const std::string pixel = FirstPixel(surfaceID);
        std::printf("frame %u %llu %s\n", surfaceID, static_cast<unsigned long long>(time), pixel.c_str());
        std::fflush(stdout);
        ++frames;
        return 0;
    }
    std::atomic<int> frames{0};
};

bool InputEnded() {
    pollfd input{0, POLLIN, 0};
    if (::poll(&input, 1, 10) <= 0) return false;
    char byte;
    return ::read(0, &byte, 1) <= 0;
}

std::shared_ptr<Client> Connect(const char *service, bool checkIn) {
    std::shared_ptr<NSMachPort> server = NSMachBootstrapServer::sharedInstance()->portForName(service);
    if (server == nullptr) {
        std::printf("checkin 0 0\n");
        return nullptr;
    }
    auto client = std::make_shared<Client>();
    client->initWithDelegate(nullptr);
    if (!client->connectWithServerMachPort(server)) return nullptr;
    client->runServerConnectionOnMachPort(server);
    client->runLocalConnectionOnMachPort(client->localPort());
    if (!checkIn) return client;
    uint32_t index = 0;
    const bool ok = client->mach_call_ClientCheckIn(
        IOSurfaceConnectionClientID::uniqueIdentifierWithString(std::string("com.example.client")), 1, &index);
    std::printf("checkin %d %u\n", ok ? 1 : 0, index);
    std::fflush(stdout);
    return client;
}

int RunMach(const char *service, int frames, bool truncating = false) {
    std::shared_ptr<Client> client = Connect(service, true);
    if (client == nullptr) return 1;
    client->truncating = truncating;
    while (client->frames.load() < frames && !InputEnded()) {
    }
    client->disconnect();
    return 0;
}

int RunFrameIn(const char *service, bool checkIn, int frames) {
    std::shared_ptr<Client> client = Connect(service, checkIn);
    if (client == nullptr) return 1;
    // A surface header that is sound in every way, on memory that is not sealed.
    iosurface::SharedHeader header{};
    header.magic = iosurface::kHeaderMagic;
    header.version = iosurface::kHeaderVersion;
    header.headerSize = iosurface::kHeaderSize;
    header.id = 4000000001u;
    header.width = 16;
    header.height = 16;
    header.bytesPerElement = 4;
    header.bytesPerRow = 64;
    header.pixelFormat = 0x42475241;
    header.allocSize = 1024;
    header.state = iosurface::kStateAlive;
    const off_t size = off_t(iosurface::kHeaderSize + header.allocSize);
    const int fd = ::memfd_create("frame-in", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, size) != 0 || ::pwrite(fd, &header, sizeof header, 0) != ssize_t(sizeof header))
        return 1;
    mach_port_t memory = MACH_PORT_NULL;
    if (mach_memory_entry_make_fd(fd, &memory) != KERN_SUCCESS) return 1;
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            (void)!::ftruncate(fd, 0);
            (void)!::ftruncate(fd, size);
            (void)!::pwrite(fd, &header, sizeof header, 0);
        }
    });
    int answered = 0;
    std::map<kern_return_t, int> failures;
    for (int i = 0; i < frames; ++i) {
        const kern_return_t result = mach_IOSurfaceSharingConnectClient_ClientFrameIn(
            client->serverPortName(), client->localPortName(), uint64_t(i), memory, 5000);
        if (result == KERN_SUCCESS) ++answered;
        else ++failures[result];
    }
    done = true;
    churn.join();
    std::string failed;
    for (const auto &[code, count] : failures) failed += " " + std::to_string(count) + "x" + std::to_string(code);
    std::printf("sent %d%s%s\n", answered, failed.empty() ? "" : " failed", failed.c_str());
    std::fflush(stdout);
    while (!InputEnded()) {
    }
    mach_port_deallocate(mach_task_self(), memory);
    ::close(fd);
    client->disconnect();
    return 0;
}

int RunJunk(uint16_t port, int datagrams) {
    UDPNetwork::Socket socket;
    if (!socket.Open(0, true)) return 1;
    const UDPNetwork::IPAddress server(0x7F000001, port);
    UDPLoopBackMessageData wrongMagic(UDPLoopBackMessageData::MessageType_ClientPing, 0, 0, "MessageType_ClientPing");
    uint8_t bytes[77];
    std::memcpy(bytes, wrongMagic.data(), wrongMagic.sendMessageDataSize());
    bytes[0] = 'X';
    for (int i = 0; i < datagrams; ++i) {
        const size_t size = i % 3 == 0 ? 0 : i % 3 == 1 ? wrongMagic.sendMessageDataSize() : 77;
        if (i % 3 == 2) std::memset(bytes, i & 0xFF, sizeof bytes);
        (void)socket.Send(server, bytes, size);
        if (i % 3 == 2) bytes[0] = 'X', std::memcpy(bytes + 1, wrongMagic.data() + 1, 3);
    }
    std::printf("sent\n");
    std::fflush(stdout);
    while (!InputEnded()) {
    }
    return 0;
}

int RunPingCrowd(uint16_t port, int senders, int intervalMs, int seconds) {
    if (senders <= 0) return 2;
    std::vector<std::unique_ptr<UDPNetwork::Socket>> sockets;
    for (int i = 0; i < senders; ++i) {
        auto socket = std::make_unique<UDPNetwork::Socket>();
        if (!socket->Open(0, true)) return 1;
        sockets.push_back(std::move(socket));
    }
    const UDPNetwork::IPAddress server(0x7F000001, port);
    const UDPLoopBackMessageData ping(UDPLoopBackMessageData::MessageType_ClientPing, 0, 0, "MessageType_ClientPing");
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    const auto step = std::chrono::microseconds(int64_t(intervalMs) * 1000 / senders);
    bool told = false;
    // Each sender's pings spread evenly over the interval.
    auto next = Clock::now();
    size_t turn = 0;
    while (Clock::now() < end && !InputEnded()) {
        const auto now = Clock::now();
        while (next <= now) {
            UDPNetwork::Socket &socket = *sockets[turn % sockets.size()];
            (void)socket.Send(server, ping.data(), ping.sendMessageDataSize());
            uint8_t buffer[UDPLoopBackMessageData::kAreaSize];
            UDPNetwork::IPAddress sender;
            while (socket.Receive(sender, buffer, sizeof buffer) > 0) {
            }
            ++turn;
            next += step;
            if (!told && turn == sockets.size()) {
                std::printf("pinging %zu\n", sockets.size());
                std::fflush(stdout);
                told = true;
            }
        }
    }
    return 0;
}

int RunHog(const char *service, int count) {
    std::vector<std::shared_ptr<Client>> clients;
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<NSMachPort> server = NSMachBootstrapServer::sharedInstance()->portForName(service);
        if (server == nullptr) break;
        auto client = std::make_shared<Client>();
        client->quiet = true;
        client->initWithDelegate(nullptr);
        if (!client->connectWithServerMachPort(server)) break;
        client->runServerConnectionOnMachPort(server);
        client->runLocalConnectionOnMachPort(client->localPort());
        uint32_t index = 0;
        if (client->mach_call_ClientCheckIn(uint64_t(1000 + i), 1, &index)) ++taken;
        clients.push_back(std::move(client));
    }
    std::printf("checked in %d\n", taken);
    std::fflush(stdout);
    while (!InputEnded()) {
    }
    for (const auto &client : clients) client->disconnect();
    return 0;
}

int RunUDP(uint16_t port, int frames) {
    UDPLoopbackMessageProtocol protocol(port);
    UDPNetwork::Socket socket;
    for (uint16_t own = protocol.GetClientFirstPort(); own <= protocol.GetClientLastPort(); ++own)
        if (socket.Open(own, true)) break;
    if (!socket.IsOpen()) return 1;
    const UDPLoopBackMessageData ping(UDPLoopBackMessageData::MessageType_ClientPing, 0, 0, "MessageType_ClientPing");
    auto lastPing = std::chrono::steady_clock::now();
    socket.Send(protocol.GetServerIPAddress(), ping.data(), ping.sendMessageDataSize());
    int casts = 0;
    while (casts < frames && !InputEnded()) {
        if (std::chrono::steady_clock::now() - lastPing > std::chrono::milliseconds(500)) {
            socket.Send(protocol.GetServerIPAddress(), ping.data(), ping.sendMessageDataSize());
            lastPing = std::chrono::steady_clock::now();
        }
        uint8_t buffer[UDPLoopBackMessageData::kAreaSize];
        UDPNetwork::IPAddress sender;
        const size_t size = socket.Receive(sender, buffer, sizeof buffer);
        if (size == 0) continue;
        UDPLoopBackMessageData message;
        message.SetReceived(buffer, size);
        if (message.GetMessageType() == UDPLoopBackMessageData::MessageType_ServerAck) {
            std::printf("ack %zu %d %s\n", size, int(message.GetMessageType()), message.GetText());
        } else if (message.GetMessageType() == UDPLoopBackMessageData::MessageType_ServerDataCast) {
            const std::string pixel = FirstPixel(uint32_t(message.GetValueA()));
            std::printf("cast %zu %llu %llu %s\n", size, static_cast<unsigned long long>(message.GetValueA()),
                        static_cast<unsigned long long>(message.GetValueB()), pixel.c_str());
            ++casts;
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "mach") == 0) return RunMach(argv[2], std::atoi(argv[3]));
    if (argc == 5 && std::strcmp(argv[1], "frame-in") == 0)
        return RunFrameIn(argv[2], std::atoi(argv[3]) != 0, std::atoi(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "truncate") == 0) return RunMach(argv[2], std::atoi(argv[3]), true);
    if (argc == 4 && std::strcmp(argv[1], "junk") == 0) return RunJunk(uint16_t(std::atoi(argv[2])), std::atoi(argv[3]));
    if (argc == 6 && std::strcmp(argv[1], "ping-crowd") == 0)
        return RunPingCrowd(uint16_t(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc == 4 && std::strcmp(argv[1], "hog") == 0) return RunHog(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        std::printf("%s\n", FirstPixel(uint32_t(std::strtoul(argv[2], nullptr, 10))).c_str());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "udp") == 0) return RunUDP(uint16_t(std::atoi(argv[2])), std::atoi(argv[3]));
    return 2;
}
