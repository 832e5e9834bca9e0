// The built program, the one scripts/run starts, run as another process on the X server with
// the test camera: it shows the camera window with the live picture within seconds and ends
// cleanly (exit status 0, under the sanitizers of the test build: no leak, no error) on SIGTERM
// and on SIGINT, also with a user-defaults file that cannot be read and a file to open that
// does not exist. Ending cleanly includes its camera bridge (Share is on from launch, so the
// bridge runs): it is ended in order, its closing line in the program's standard error, and
// gone with the program; no complaint of a process or GL context left to the exit is written,
// and nothing of the bridge goes to standard output. Without a display that answers (none set,
// or an X or Wayland display nobody serves) it says why in one line and exits with status 2.
#include "WindowPixels.h"

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace window_pixels;

int64_t Number(CFDictionaryRef info, CFStringRef key) {
    int64_t value = 0;
    if (const auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(info, key)))
        CFNumberGetValue(number, kCFNumberSInt64Type, &value);
    return value;
}

// The largest on-screen window of the process, or 0.
CGWindowID WindowOf(qint64 pid) {
    CFArrayRef list = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, kCGNullWindowID);
    if (list == nullptr) return 0;
    CGWindowID found = 0;
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        const auto info = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i));
        if (Number(info, kCGWindowOwnerPID) == pid && found == 0) found = CGWindowID(Number(info, kCGWindowNumber));
    }
    CFRelease(list);
    return found;
}

// Every on-screen window of the process.
std::vector<CGWindowID> WindowsOf(qint64 pid) {
    std::vector<CGWindowID> windows;
    CFArrayRef list = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, kCGNullWindowID);
    if (list == nullptr) return windows;
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        const auto info = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i));
        if (Number(info, kCGWindowOwnerPID) == pid) windows.push_back(CGWindowID(Number(info, kCGWindowNumber)));
    }
    CFRelease(list);
    return windows;
}

// Drawn: more than one colour in it.
bool Drawn(CGWindowID window) {
    const WindowPixels shot = Capture(window);
    for (uint32_t pixel : shot.pixels)
        if (pixel != shot.pixels.front()) return true;
    return false;
}

QProcessEnvironment ProgramEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LUMORA_TEST_CAMERA", "1");
    // Qt's keyboard set-up trips strict_string_checks inside libxkbcommon-x11 (as in the
    // window tests); everything else the sanitizers check as they do for the tests.
    QString asan = environment.value("ASAN_OPTIONS");
    if (!asan.isEmpty()) asan += ':';
    environment.insert("ASAN_OPTIONS", asan + "suppressions=" LUMORA_ASAN_SUPPRESSIONS);
    return environment;
}

std::string FileText(const QString &path) {
    std::ifstream in(path.toStdString());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The camera bridge the process `parent` runs, or 0.
qint64 BridgeOf(qint64 parent) {
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        // "pid (comm) state ppid ...": the parent follows the last ')'.
        const std::string stat = FileText(QStringLiteral("/proc/%1/stat").arg(pid));
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %lld", &state, &ppid) != 2 || ppid != parent) continue;
        if (FileText(QStringLiteral("/proc/%1/cmdline").arg(pid)).find("/LumoraCameraBridge") != std::string::npos)
            return pid;
    }
    return 0;
}

// Alive: there, and not a zombie waiting for a parent that never reaps it.
bool Running(qint64 pid) {
    const std::string stat = FileText(QStringLiteral("/proc/%1/stat").arg(pid));
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs an X display (scripts/test runs this under Xvfb)";
    }
};

TEST_F(Program, ShowsTheLivePictureAndEndsCleanlyOnASignal) {
    const QString defaults = QDir(qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + "/.config"))
                                 .filePath("com.tarvex.Lumora2.plist");
    // Every panel open again at launch, as they were left (their drawn controls render with
    // Core Image, whose context must be gone before the exit).
    const char *const panelsOpen = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                   "<key>LumoraInputPanel.visible</key><true/>"
                                   "<key>LumoraBookmarksPanelVisible</key><integer>1</integer>"
                                   "<key>AppInspectorVisible</key><integer>1</integer>"
                                   "<key>LumoraFiltersPanelVisible</key><integer>1</integer></dict></plist>\n";
    const struct {
        const char *name;
        int signal;
        const char *defaults;  // the defaults file's text; none when null
        QStringList arguments;
        size_t windows;  // 1: the camera window, its live picture checked; more: as many windows drawn
    } cases[] = {
        {"SIGTERM", SIGTERM, nullptr, {}, 1},
        {"SIGINT, unreadable defaults, a file that is not there", SIGINT, "<plist><dict><key>broken",
         {"/nonexistent/design.qtz"}, 1},
        {"SIGTERM, every panel open", SIGTERM, panelsOpen, {}, 4},
    };
    for (const auto &c : cases) {
        QDir().mkpath(QFileInfo(defaults).path());
        QFile::remove(defaults);
        if (c.defaults != nullptr) {
            QFile file(defaults);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.defaults);
        }
        const QString errors = QDir::home().filePath(QStringLiteral("program.stderr"));
        const QString output = QDir::home().filePath(QStringLiteral("program.stdout"));
        QProcess program;
        program.setProcessEnvironment(ProgramEnvironment());
        program.setStandardErrorFile(errors);
        program.setStandardOutputFile(output);
        program.start(QStringLiteral(LUMORA_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForStarted(10000)) << c.name;

        CGWindowID window = 0;
        QElapsedTimer timer;
        timer.start();
        while (window == 0 && timer.elapsed() < 30000 && program.state() == QProcess::Running) {
            QThread::msleep(100);
            window = WindowOf(program.processId());
        }
        ASSERT_NE(window, 0u) << c.name << ": no window";
        if (c.windows == 1) {
            // The bars of the test camera, moving: frames are drawn.
            WindowPixels first, later;
            int bars = 0;
            while (timer.elapsed() < 40000) {
                QThread::msleep(300);
                first = Capture(window);
                bars = first.width > 0 ? BarColoursSeen(first, QRect(0, first.height / 4, first.width, first.height / 2)) : 0;
                if (bars >= 5) break;
            }
            EXPECT_GE(bars, 5) << c.name;
            QThread::msleep(300);
            later = Capture(window);
            EXPECT_NE(first.pixels, later.pixels) << c.name << ": the picture is live";
        } else {
            // The four panels, over the camera window, shown and drawn.
            size_t drawn = 0;
            while (drawn < c.windows && timer.elapsed() < 60000) {
                QThread::msleep(300);
                const std::vector<CGWindowID> windows = WindowsOf(program.processId());
                drawn = size_t(std::count_if(windows.begin(), windows.end(), Drawn));
            }
            EXPECT_GE(drawn, c.windows) << c.name << ": windows drawn";
        }

        // Share is on from launch: the bridge runs as the program's child.
        qint64 bridge = 0;
        timer.restart();
        while (bridge == 0 && timer.elapsed() < 30000) {
            bridge = BridgeOf(program.processId());
            if (bridge == 0) QThread::msleep(100);
        }
        EXPECT_NE(bridge, 0) << c.name << ": no camera bridge";

        ::kill(pid_t(program.processId()), c.signal);
        ASSERT_TRUE(program.waitForFinished(30000)) << c.name;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(program.exitCode(), 0) << c.name;
        const std::string said = FileText(errors), printed = FileText(output);
        for (const char *complaint : {"QProcess: Destroyed while process", "called while the process exits"})
            EXPECT_EQ(said.find(complaint), std::string::npos) << c.name << ": " << complaint << "\n" << said;
        if (bridge != 0) {
            EXPECT_FALSE(Running(bridge)) << c.name << ": the bridge outlived the program";
            EXPECT_NE(said.find("LumoraCameraBridge: stopped after"), std::string::npos)
                << c.name << ": the bridge's closing line\n" << said;
        }
        EXPECT_EQ(printed.find("LumoraCameraBridge"), std::string::npos) << c.name << ": on standard output\n" << printed;
    }
    QFile::remove(defaults);
}

// A display number no X server holds on this machine (no socket, no lock).
std::string UnservedDisplay() {
    for (int number = 4242;; ++number) {
        const std::string n = std::to_string(number);
        if (!QFile::exists(QString::fromStdString("/tmp/.X11-unix/X" + n)) &&
            !QFile::exists(QString::fromStdString("/tmp/.X" + n + "-lock")))
            return ":" + n;
    }
}

TEST_F(Program, WithoutADisplayItSaysSoAndExits) {
    const std::string unserved = UnservedDisplay();
    const struct {
        const char *name;
        std::vector<std::pair<const char *, std::string>> set;  // the rest of the display variables unset
        const char *said;
    } cases[] = {
        {"none set", {}, "DISPLAY is not set"},
        {"an X display nobody serves", {{"DISPLAY", unserved}}, "no X server answers on"},
        {"a Wayland display nobody serves", {{"WAYLAND_DISPLAY", "lumora-nobody"}, {"XDG_SESSION_TYPE", "wayland"}},
         "no Wayland compositor answers on lumora-nobody"},
        {"both nobody serves", {{"DISPLAY", unserved}, {"WAYLAND_DISPLAY", "lumora-nobody"}, {"XDG_SESSION_TYPE", "wayland"}},
         "no X server answers on"},
    };
    for (const auto &c : cases) {
        QProcessEnvironment environment = ProgramEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) environment.remove(name);
        for (const auto &[name, value] : c.set) environment.insert(name, QString::fromStdString(value));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(LUMORA_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(30000)) << c.name;
        const QByteArray said = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.name << "\n" << said.toStdString();
        EXPECT_EQ(program.exitCode(), 2) << c.name << "\n" << said.toStdString();
        EXPECT_TRUE(said.startsWith("Lumora: no display") && said.count('\n') == 1 && said.contains(c.said))
            << c.name << ": one line that says why\n" << said.toStdString();
    }
}

}  // namespace
