// A PipeWire daemon and WirePlumber of a test's own, in the test's private runtime folder
// ($XDG_RUNTIME_DIR, made fresh by the test main) with a WirePlumber drop-in that switches off
// the device monitors and the flatpak portal, so neither needs a session bus nor touches the
// machine's devices. Every wait has a time limit; every process started is ended (SIGTERM,
// then SIGKILL) when the session goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace camerabridgetest {

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A program started from PATH with its output (both streams) going to `log`, or read
// through a pipe when no log is given.
class Process {
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process() { Stop(); }

    bool Start(const std::vector<std::string> &arguments, const std::string &log = {}) {
        Stop();
        int out[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!log.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        } else if (::pipe2(out, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        }
        std::vector<std::string> copy = arguments;
        std::vector<char *> argv;
        for (std::string &argument : copy) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (out[1] >= 0) ::close(out[1]);
        mOutput = out[0];
        mOutputText.clear();
        return mPid > 0;
    }
    pid_t Pid() const { return mPid; }
    bool Running() {
        if (mPid <= 0) return false;
        int status = 0;
        if (::waitpid(mPid, &status, WNOHANG) == mPid) {
            mStatus = status;
            mPid = -1;
            return false;
        }
        return true;
    }
    // Waits up to `ms` for the end; the exit status, -1 when it is still running (or was
    // ended by a signal: 128 + the signal).
    int Wait(int ms) {
        for (int waited = 0; Running(); waited += 10) {
            ReadOutput(0);
            if (waited >= ms) return -1;
            SleepMs(10);
        }
        ReadOutput(0);
        return WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : 128 + WTERMSIG(mStatus);
    }
    void Signal(int number) {
        if (mPid > 0) ::kill(mPid, number);
    }
    // SIGTERM, a second to end, then SIGKILL.
    void Stop() {
        if (Running()) {
            Signal(SIGTERM);
            if (Wait(2000) == -1) {
                Signal(SIGKILL);
                Wait(2000);
            }
        }
        if (mOutput >= 0) ::close(mOutput);
        mOutput = -1;
    }
    // What the piped output said so far (read for up to `ms`).
    const std::string &ReadOutput(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (mOutput >= 0) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{mOutput, POLLIN, 0};
            if (::poll(&p, 1, left > 0 ? left : 0) <= 0) break;
            char chunk[4096];
            const ssize_t got = ::read(mOutput, chunk, sizeof chunk);
            if (got <= 0) break;
            mOutputText.append(chunk, size_t(got));
        }
        return mOutputText;
    }

private:
    pid_t mPid = -1;
    int mStatus = 0;
    int mOutput = -1;
    std::string mOutputText;
};

// Runs a program to its end, at most `ms`; its exit status (-1 when it had to be killed) and
// its output.
inline int RunProgram(const std::vector<std::string> &arguments, int ms, std::string *output = nullptr) {
    Process process;
    if (!process.Start(arguments)) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (process.Running() && std::chrono::steady_clock::now() < end) process.ReadOutput(20);
    const int status = process.Running() ? -1 : process.Wait(0);
    if (output != nullptr) *output = process.ReadOutput(0);
    return status;
}

// Runs a program until its output says `text` or it ends, at most `ms`; then it is stopped.
// Whether the text came, with the output.
inline bool RunUntilSaid(const std::vector<std::string> &arguments, const std::string &text, int ms, std::string *output) {
    Process process;
    if (!process.Start(arguments)) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool said = false;
    while (!said && process.Running() && std::chrono::steady_clock::now() < end)
        said = process.ReadOutput(20).find(text) != std::string::npos;
    said = process.ReadOutput(0).find(text) != std::string::npos;
    if (output != nullptr) *output = process.ReadOutput(0);
    return said;
}

class PipeWireSession {
public:
    PipeWireSession() {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        const char *config = std::getenv("XDG_CONFIG_HOME");
        mRuntime = runtime != nullptr ? runtime : "/tmp";
        ::mkdir(mRuntime.c_str(), 0700);
        ::chmod(mRuntime.c_str(), 0700);
        const std::string configHome = config != nullptr ? config : mRuntime + "/config";
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        for (const std::string &folder : {configHome, configHome + "/wireplumber", configHome + "/wireplumber/main.lua.d"})
            ::mkdir(folder.c_str(), 0700);
        // After the stock configuration (50-*), before it is switched on (90-enable-all).
        std::ofstream(configHome + "/wireplumber/main.lua.d/60-lumora-test-headless.lua")
            << "alsa_monitor.enabled = false\n"
               "v4l2_monitor.enabled = false\n"
               "libcamera_monitor.enabled = false\n"
               "default_access.properties[\"enable-flatpak-portal\"] = false\n";
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("PIPEWIRE_REMOTE");
    }
    ~PipeWireSession() {
        mSessionManager.Stop();
        mDaemon.Stop();
    }

    const std::string &RuntimeFolder() const { return mRuntime; }
    std::string Log(const char *name) const { return mRuntime + "/" + name + ".log"; }

    // Starts the daemon and waits (at most `ms`) until its socket takes connections.
    bool StartDaemon(int ms = 10000) {
        if (!mDaemon.Start({"pipewire"}, Log("pipewire"))) return false;
        const std::string socketPath = mRuntime + "/pipewire-0";
        for (int waited = 0; waited < ms; waited += 20) {
            if (!mDaemon.Running()) return false;
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
            const bool up = s >= 0 && ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            if (s >= 0) ::close(s);
            if (up) return true;
            SleepMs(20);
        }
        return false;
    }
    // Starts WirePlumber and waits (at most `ms`) until it is a client of the daemon.
    bool StartSessionManager(int ms = 15000) {
        if (!mSessionManager.Start({"wireplumber"}, Log("wireplumber"))) return false;
        for (int waited = 0; waited < ms; waited += 100) {
            if (!mSessionManager.Running()) return false;
            std::string clients;
            if (RunProgram({"pw-cli", "ls", "Client"}, 5000, &clients) == 0 &&
                clients.find("\"WirePlumber\"") != std::string::npos)
                return true;
            SleepMs(100);
        }
        return false;
    }
    bool Start() { return StartDaemon() && StartSessionManager(); }
    // The daemon killed as a crash would (WirePlumber goes with it).
    void KillDaemon() {
        mDaemon.Signal(SIGKILL);
        mDaemon.Wait(5000);
        mSessionManager.Stop();
    }

    // The properties of the node named `name`, once it is listed (at most `ms`); empty when it
    // never is.
    std::map<std::string, std::string> NodeProperties(const std::string &name, int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 100) {
            std::string listing;
            if (RunProgram({"pw-cli", "ls", "Node"}, 5000, &listing) == 0) {
                for (const auto &node : ParseListing(listing)) {
                    auto found = node.find("node.name");
                    if (found != node.end() && found->second == name) return node;
                }
            }
            SleepMs(100);
        }
        return {};
    }

    // Waits (at most `ms`) until the daemon says the node named `name` is in `state` ("running":
    // it streams to a consumer whose link is negotiated and started). Whether it came to be.
    bool WaitForNodeState(const std::string &name, const std::string &state, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            const auto node = NodeProperties(name, 5000);
            const auto id = node.find("id");
            std::string dump;
            if (id != node.end() && RunProgram({"pw-dump", "-N", id->second}, 5000, &dump) == 0 &&
                dump.find("\"state\": \"" + state + "\"") != std::string::npos)
                return true;
            SleepMs(100);
        }
        return false;
    }

    // pw-cli's listing: "\tid N, type ..." then "\t\tkey = \"value\"" lines.
    static std::vector<std::map<std::string, std::string>> ParseListing(const std::string &listing) {
        std::vector<std::map<std::string, std::string>> objects;
        size_t start = 0;
        while (start < listing.size()) {
            size_t end = listing.find('\n', start);
            if (end == std::string::npos) end = listing.size();
            std::string line = listing.substr(start, end - start);
            start = end + 1;
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos) continue;
            line.erase(0, first);
            if (line.rfind("id ", 0) == 0) {
                objects.emplace_back();
                objects.back()["id"] = line.substr(3, line.find(',') - 3);
                continue;
            }
            const size_t equals = line.find(" = ");
            if (objects.empty() || equals == std::string::npos) continue;
            std::string value = line.substr(equals + 3);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            objects.back()[line.substr(0, equals)] = value;
        }
        return objects;
    }

private:
    std::string mRuntime;
    Process mDaemon, mSessionManager;
};

}  // namespace camerabridgetest
