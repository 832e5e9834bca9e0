// The application keeps one camera bridge running from the first Share on: switched on twice
// it starts one, switched off it keeps it and tells it, destroyed it ends it, one that is
// killed comes back, one that cannot run is not started over and over. The bridge here is a
// stand-in script that records its process id and the lines it is told, and runs until its
// standard input ends, as the real one does with --exit-with-stdin.
#include "LumoraApp/Sharing/LumoraCameraBridgeProcess.h"

#include <QCoreApplication>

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
