// The application keeps one camera bridge running from the first Share on: switched on twice
// it starts one, switched off it keeps it and tells it, destroyed it ends it (in order when the
// bridge ends on being told, killed after a bounded wait when it does not; reaped either way),
// one that is killed comes back, one that cannot run is not started over and over. The bridge
// here is a stand-in script that records its process id and the lines it is told, and runs
// until its standard input ends, as the real one does with --exit-with-stdin. The real bridge
// writes its lines, its closing line too, to standard error and nothing to standard output.
#include "LumoraApp/Sharing/LumoraCameraBridgeProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// Runs Qt's events until `done` (at most `ms`).
bool Until(const std::function<bool()> &done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class CameraBridgeProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "CameraBridgeProcessTests";
            static char *argv[] = {name, nullptr};
            mApplication = std::make_unique<QCoreApplication>(argc, argv);
        }
        const std::string folder = std::getenv("HOME");
        mStarts = folder + "/starts";
        mLines = folder + "/lines";
        std::remove(mStarts.c_str());
        std::remove(mLines.c_str());
        mBridge = Script("bridge", "echo $$ >> '" + mStarts + "'\nexec cat >> '" + mLines + "'\n");
        mFailing = Script("failing", "echo $$ >> '" + mStarts + "'\nexit 3\n");
    }
    std::string Script(const std::string &name, const std::string &body) const {
        const std::string path = std::string(std::getenv("HOME")) + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0700);
        return path;
    }
    std::vector<qint64> Starts() const {
        std::vector<qint64> pids;
        std::ifstream in(mStarts);
        for (qint64 pid; in >> pid;) pids.push_back(pid);
        return pids;
    }

    std::string Lines() const {
        std::ifstream in(mLines);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<QCoreApplication> mApplication;
    std::string mStarts, mLines, mBridge, mFailing;
};

TEST_F(CameraBridgeProcess, KeepsOneBridgeAcrossShareOffAndOn) {
    qint64 pid = 0;
    {
        LumoraCameraBridgeProcess bridge(QString::fromStdString(mBridge));
        EXPECT_FALSE(bridge.isRunning());
        bridge.setSharing(false);
        EXPECT_FALSE(bridge.isRunning()) << "nothing starts before Share is first on";
        bridge.setSharing(true);
        bridge.setSharing(true);
        ASSERT_TRUE(Until([&] { return Starts().size() == 1; }));
        pid = bridge.processId();
        EXPECT_EQ(Starts(), std::vector<qint64>{pid});

        // Switched off: the same bridge goes on (a program in a call keeps its camera) and is told.
        bridge.setSharing(false);
        ASSERT_TRUE(Until([&] { return Lines().find("sharing off\n") != std::string::npos; })) << Lines();
        EXPECT_TRUE(bridge.isRunning());
        EXPECT_TRUE(Alive(pid));
        bridge.setSharing(true);
        ASSERT_TRUE(Until([&] { return Lines().find("sharing off\nsharing on\n") != std::string::npos; })) << Lines();
        EXPECT_EQ(bridge.processId(), pid);
        EXPECT_EQ(Starts().size(), 1u);
    }
    EXPECT_FALSE(Alive(pid)) << "gone with the application";
}

// Qt's warnings while `body` runs (QProcess says when one goes with its process running).
std::vector<std::string> WarningsDuring(const std::function<void()> &body) {
    static std::vector<std::string> *sink = nullptr;
    std::vector<std::string> warnings;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (sink != nullptr) sink->push_back(text.toStdString());
    });
    body();
    qInstallMessageHandler(previous);
    sink = nullptr;
    return warnings;
}

TEST_F(CameraBridgeProcess, EndsTheBridgeInOrderOrKillsItAfterTheWait) {
    struct Case {
        const char *what;
        // After its start is recorded; its input carries the supervisor's lines.
        std::string body;
        int longestOrderlyEndMs;
        bool closingLine;
    } cases[] = {
        // A bridge leaving PipeWire takes a moment after its input ends; it is waited for
        // (the wait here is long, so a loaded machine is no reason to kill it).
        {"ends when told", "cat >> '" + mLines + "'\nsleep 0.5\necho closing >> '" + mLines + "'\n", 30000, true},
        // Stopped or stuck: it never reads its input; killed once the wait is over.
        {"never ends", "exec sleep 600 < /dev/null\n", 300, false},
    };
    for (const Case &c : cases) {
        std::remove(mStarts.c_str());
        std::remove(mLines.c_str());
        const std::string program = Script("ending", "echo $$ >> '" + mStarts + "'\n" + c.body);
        qint64 pid = 0;
        const std::vector<std::string> warnings = WarningsDuring([&] {
            LumoraCameraBridgeProcess bridge(QString::fromStdString(program));
            bridge.setLongestOrderlyEndMs(c.longestOrderlyEndMs);
            bridge.setSharing(true);
            ASSERT_TRUE(Until([&] { return Starts().size() == 1; })) << c.what;
            pid = bridge.processId();
        });
        ASSERT_NE(pid, 0) << c.what;
        for (const std::string &warning : warnings) ADD_FAILURE() << c.what << ": " << warning;
        EXPECT_FALSE(Alive(pid)) << c.what << ": ended and reaped before the supervisor is gone";
        EXPECT_EQ(Lines().find("closing\n") != std::string::npos, c.closingLine) << c.what << ": " << Lines();
    }
}

// The real bridge, with no PipeWire daemon to find: what it says (the daemon missing, its
// closing line when its input ends) is on standard error; standard output stays empty.
TEST(CameraBridge, WritesItsLinesToStandardError) {
    const QString runtime = QDir::home().filePath(QStringLiteral("no-daemon-runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    QProcess bridge;
    bridge.setProcessEnvironment(environment);
    bridge.start(QStringLiteral(LUMORA_CAMERA_BRIDGE),
                 {QStringLiteral("--component"), QStringLiteral(LUMORA_VDIG_COMPONENT), QStringLiteral("--exit-with-stdin")});
    ASSERT_TRUE(bridge.waitForStarted(30000));
    QByteArray said, printed;
    const auto readUntil = [&](const char *text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!said.contains(text) && std::chrono::steady_clock::now() < end) {
            bridge.waitForReadyRead(100);
            said += bridge.readAllStandardError();
            printed += bridge.readAllStandardOutput();
        }
        return said.contains(text);
    };
    EXPECT_TRUE(readUntil("no PipeWire daemon answers")) << said.toStdString();
    bridge.closeWriteChannel();
    ASSERT_TRUE(bridge.waitForFinished(30000));
    said += bridge.readAllStandardError();
    printed += bridge.readAllStandardOutput();
    EXPECT_EQ(bridge.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bridge.exitCode(), 0);
    EXPECT_TRUE(said.contains("LumoraCameraBridge: stopped after")) << said.toStdString();
    EXPECT_EQ(printed.toStdString(), "");
}

TEST_F(CameraBridgeProcess, StartsAKilledBridgeAgain) {
    LumoraCameraBridgeProcess bridge(QString::fromStdString(mBridge));
    bridge.setShortestUsefulRunMs(0);
    bridge.setSharing(true);
    ASSERT_TRUE(Until([&] { return Starts().size() == 1; }));
    const qint64 first = bridge.processId();
    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(Until([&] { return Starts().size() == 2 && bridge.isRunning(); }));
    EXPECT_NE(bridge.processId(), first);
}

TEST_F(CameraBridgeProcess, DoesNotStartOverABridgeThatCannotRun) {
    struct Case {
        const char *what;
        std::string program;
        size_t starts;
    } cases[] = {
        {"ends at once", mFailing, 1},
        {"not in the bundle", "", 0},
        {"not there", "/nonexistent/LumoraCameraBridge", 0},
    };
    for (const Case &c : cases) {
        std::remove(mStarts.c_str());
        LumoraCameraBridgeProcess bridge(QString::fromStdString(c.program));
        bridge.setSharing(true);
        // Longer than the restart delay: nothing more is started.
        Until([] { return false; }, 2500);
        EXPECT_EQ(Starts().size(), c.starts) << c.what;
        EXPECT_FALSE(bridge.isRunning()) << c.what;
        // Switched on again: one more try.
        bridge.setSharing(false);
        bridge.setSharing(true);
        Until([] { return false; }, 300);
        EXPECT_EQ(Starts().size(), c.starts * 2) << c.what;
    }
}

}  // namespace
