// The other process of the bootstrap-name tests. Modes:
//   hold <name>   checks the name in, prints the result code and holds the service until
//                 its standard input ends
//   silent <name> <count>  a hostile neighbour: opens <count> connections to the service's
//                 socket, prints "connected <how many>", sends nothing on them, waits (at
//                 most 20 s) for the service to close them, prints "closed <how many it
//                 closed>" and holds the rest until its standard input ends
//   speak <name> <count>  a greedy neighbour: looks the name up <count> times (a connection
//                 each) and sends one message (id 1) on each, prints "spoke", and holds
//                 them until its standard input ends
//   crowd <name> <count>  many neighbours: <count> processes, each connecting to the
//                 service's socket and sending one junk message (a sound message of id 12345
//                 and no reply right), then holding its connection. Prints "spoke <how many
//                 sent>", waits (at most 30 s) for the service to close them, prints "closed
//                 <how many it closed>" and ends them all when its standard input ends
#include <Mach/bootstrap.h>
#include <Mach/message.h>
#include <Mach/port.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool ServiceAddress(const char *name, sockaddr_un &address) {
    const std::string path = std::string(bootstrap_runtime_folder()) + "/" + name;
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// One process of the crowd: connects, sends its junk message, tells the parent ('s' sent, 'f'
// failed), holds the connection until the service closes it (then 'c') or the parent dies.
[[noreturn]] void CrowdMember(const sockaddr_un &address, int report) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    bool sent = false;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        mach_msg_header_t junk{};
        junk.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
        junk.msgh_size = sizeof junk;
        junk.msgh_id = 12345;
        sent = ::send(fd, &junk, sizeof junk, MSG_NOSIGNAL) == ssize_t(sizeof junk);
    }
    (void)!::write(report, sent ? "s" : "f", 1);
    if (sent) {
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        (void)!::write(report, "c", 1);
    }
    ::pause();
    ::_exit(0);
}

int Crowd(const char *name, int count) {
    sockaddr_un address;
    if (!ServiceAddress(name, address)) return 1;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return 1;
    std::vector<pid_t> members;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) CrowdMember(address, report[1]);
        if (pid > 0) members.push_back(pid);
    }
    ::close(report[1]);
    size_t answered = 0, sent = 0, closed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool toldSent = false;
    while (std::chrono::steady_clock::now() < end && (answered < members.size() || closed < sent)) {
        pollfd in{report[0], POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0) continue;
        char what;
        if (::read(report[0], &what, 1) != 1) break;
        if (what == 'c') {
            ++closed;
        } else {
            ++answered;
            sent += what == 's';
        }
        if (!toldSent && answered == members.size()) {
            std::printf("spoke %zu\n", sent);
            std::fflush(stdout);
            toldSent = true;
        }
    }
    if (!toldSent) std::printf("spoke %zu\n", sent);
    std::printf("closed %zu\n", closed);
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    for (pid_t pid : members) ::kill(pid, SIGKILL);
    for (pid_t pid : members) ::waitpid(pid, nullptr, 0);
    return 0;
}

int Silent(const char *name, int count) {
    const std::string path = std::string(bootstrap_runtime_folder()) + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return 1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::vector<int> connections;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        connections.push_back(fd);
    }
    std::printf("connected %zu\n", connections.size());
    std::fflush(stdout);
    // Waits (at most 20 s) for the service to close them all.
    char byte;
    size_t closed = 0;
    for (int step = 0; step < 400 && closed < connections.size(); ++step) {
        ::usleep(50 * 1000);
        closed = 0;
        for (int fd : connections) closed += ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }
    std::printf("closed %zu\n", closed);
    std::fflush(stdout);
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}

int Speak(const char *name, int count) {
    std::vector<mach_port_t> rights;
    for (int i = 0; i < count; ++i) {
        mach_port_t right = MACH_PORT_NULL;
        if (bootstrap_look_up(bootstrap_port, name, &right) != KERN_SUCCESS) continue;
        mach_msg_header_t message{};
        message.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
        message.msgh_size = sizeof message;
        message.msgh_remote_port = right;
        message.msgh_id = 1;
        (void)mach_msg(&message, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof message, 0, MACH_PORT_NULL, 1000,
                       MACH_PORT_NULL);
        rights.push_back(right);
    }
    std::printf("spoke\n");
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "crowd") == 0) return Crowd(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "speak") == 0) return Speak(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "silent") == 0) return Silent(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
        mach_port_t port = MACH_PORT_NULL;
        const kern_return_t result = bootstrap_check_in(bootstrap_port, argv[2], &port);
        std::printf("%d\n", result);
        std::fflush(stdout);
        char byte;
        while (::read(0, &byte, 1) > 0) {
        }
        return 0;
    }
    return 2;
}
