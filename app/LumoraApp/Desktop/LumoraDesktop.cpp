#include <LumoraApp/Desktop/LumoraDesktop.h>

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSUserNotice.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

constexpr char kLauncher[] = "xdg-open";
// How long the file manager may take to answer before the launcher is asked instead.
constexpr int kFileManagerMilliseconds = 3000;

// Starts the launcher with the argument in a session of its own, its input from /dev/null
// and default signal handling; its process id, or -1 (errno set).
pid_t StartLauncher(const QByteArray &argument) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Signals ignored here would stay ignored in the launcher and what it starts.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char name[sizeof kLauncher];
    std::memcpy(name, kLauncher, sizeof kLauncher);
    QByteArray copy = argument;
    char *argv[] = {name, copy.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, kLauncher, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

// Reaps the launcher; whether it ended with status 0.
bool Reap(pid_t pid) {
    int status = 0;
    pid_t reaped;
    do reaped = ::waitpid(pid, &status, 0);
    while (reaped < 0 && errno == EINTR);
    return reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

namespace LumoraDesktop {

void open(const QUrl &url, const QString &failure) {
    const QByteArray argument = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
    const pid_t pid = StartLauncher(argument);
    if (pid < 0) {
        CoreMachDebugLog("LumoraDesktop: %s does not start: %s\n", kLauncher, std::strerror(errno));
        NSPostUserNotice(failure);
        return;
    }
    const int descriptor = int(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0) {
        // A kernel without process descriptors: a thread of its own waits for the launcher.
        std::thread([pid, failure] {
            if (!Reap(pid)) NSPostUserNotice(failure);
        }).detach();
        return;
    }
    // The descriptor reads when the launcher has ended.
    auto *ended = new QSocketNotifier(descriptor, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(ended, &QSocketNotifier::activated, ended, [ended, descriptor, pid, failure] {
        ended->setEnabled(false);
        ::close(descriptor);
        if (!Reap(pid)) {
            CoreMachDebugLog("LumoraDesktop: %s failed\n", kLauncher);
            NSPostUserNotice(failure);
        }
        ended->deleteLater();
    });
}

void reveal(const QString &path, const QString &failure) {
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open(QUrl::fromLocalFile(folder), failure);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto *answer = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerMilliseconds), QCoreApplication::instance());
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer, [answer, folder, failure] {
        if (answer->isError()) open(QUrl::fromLocalFile(folder), failure);
        answer->deleteLater();
    });
}

}  // namespace LumoraDesktop
