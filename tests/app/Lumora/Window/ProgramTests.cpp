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
#include "support/WindowManager.h"

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <cstring>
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

// The program's user-defaults file.
QString DefaultsFile() {
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + "/.config")).filePath("com.tarvex.Lumora2.plist");
}

// The user defaults of a first start with every panel open: the four panels shown, no place
// stored for any window.
const char *const kPanelsOpen = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                "<key>LumoraInputPanel.visible</key><true/>"
                                "<key>LumoraBookmarksPanelVisible</key><integer>1</integer>"
                                "<key>AppInspectorVisible</key><integer>1</integer>"
                                "<key>LumoraFiltersPanelVisible</key><integer>1</integer></dict></plist>\n";

// Replaces the user-defaults file with `text`; true when written.
bool WriteDefaults(const char *text) {
    const QString defaults = DefaultsFile();
    QDir().mkpath(QFileInfo(defaults).path());
    QFile::remove(defaults);
    QFile file(defaults);
    return file.open(QIODevice::WriteOnly) && file.write(text) == qint64(std::strlen(text));
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs an X display (scripts/test runs this under Xvfb)";
    }
};

TEST_F(Program, ShowsTheLivePictureAndEndsCleanlyOnASignal) {
    const QString defaults = DefaultsFile();
    // Every panel open again at launch, as they were left (their drawn controls render with
    // Core Image, whose context must be gone before the exit).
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
        {"SIGTERM, every panel open", SIGTERM, kPanelsOpen, {}, 4},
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

// An X server of its own, of the size asked, for as long as it lives (Xvfb tells its display
// on standard output once it accepts connections).
class XServer {
public:
    explicit XServer(const QSize &size) {
        mProcess.setStandardErrorFile(QProcess::nullDevice());
        mProcess.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!mProcess.waitForStarted(10000)) return;
        QElapsedTimer waited;
        waited.start();
        while (!mProcess.canReadLine() && mProcess.state() == QProcess::Running && waited.elapsed() < 30000)
            mProcess.waitForReadyRead(1000);
        const QByteArray number = mProcess.readLine().trimmed();
        if (!number.isEmpty()) mDisplay = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~XServer() {
        mProcess.terminate();
        if (!mProcess.waitForFinished(10000)) {
            mProcess.kill();
            mProcess.waitForFinished(10000);
        }
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    QString display() const { return mDisplay; }

private:
    QProcess mProcess;
    QString mDisplay;
};

// What a window manager shows of a program: the work area and the frames of the program's
// windows it manages (_NET_CLIENT_LIST, _NET_WM_PID), each the window grown by the
// decorations the manager reports (_NET_FRAME_EXTENTS), with its title; only windows framed.
struct Desktop {
    QRect workArea;
    std::vector<std::pair<std::string, QRect>> frames;
    std::vector<int> titleBars;    // the top decorations of each frame
    std::vector<QRect> children;   // the largest child window of each frame's window (a native picture), or null
    // Each frame's least size: the window's least size (WM_NORMAL_HINTS) with the decorations.
    std::vector<QSize> leastFrames;
};

Desktop DesktopOf(const QString &display, qint64 pid) {
    Desktop desktop;
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return desktop;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    // A property's 32-bit values.
    const auto values = [connection](xcb_window_t window, xcb_atom_t property) {
        std::vector<uint32_t> list;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
        if (reply != nullptr && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            list.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return list;
    };
    if (const std::vector<uint32_t> area = values(root, atom("_NET_WORKAREA")); area.size() >= 4)
        desktop.workArea = QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
    const xcb_atom_t pidAtom = atom("_NET_WM_PID"), extentsAtom = atom("_NET_FRAME_EXTENTS"), nameAtom = atom("_NET_WM_NAME");
    const xcb_atom_t hintsAtom = atom("WM_NORMAL_HINTS");
    for (const uint32_t window : values(root, atom("_NET_CLIENT_LIST"))) {
        const std::vector<uint32_t> owner = values(window, pidAtom), extents = values(window, extentsAtom);
        if (owner.size() != 1 || owner[0] != uint32_t(pid) || extents.size() != 4) continue;
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        xcb_translate_coordinates_reply_t *at =
            xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
        xcb_get_property_reply_t *name = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, nameAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (geometry != nullptr && at != nullptr) {
            // _NET_FRAME_EXTENTS: left, right, top, bottom.
            const QRect inside(at->dst_x, at->dst_y, geometry->width, geometry->height);
            const std::string title = name != nullptr ? std::string(static_cast<const char *>(xcb_get_property_value(name)),
                                                                    size_t(xcb_get_property_value_length(name)))
                                                      : std::string();
            desktop.frames.emplace_back(title, inside.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3])));
            desktop.titleBars.push_back(int(extents[2]));
            QRect largest;
            if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr)) {
                const xcb_window_t *child = xcb_query_tree_children(tree);
                for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, child[i]), nullptr);
                    xcb_get_window_attributes_reply_t *a =
                        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, child[i]), nullptr);
                    if (g != nullptr && a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                        qint64(g->width) * g->height > qint64(largest.width()) * largest.height())
                        largest = QRect(inside.left() + g->x, inside.top() + g->y, g->width, g->height);
                    std::free(g);
                    std::free(a);
                }
                std::free(tree);
            }
            desktop.children.push_back(largest);
            // WM_SIZE_HINTS: flags, 4 obsolete values, then the least width and height (PMinSize).
            const std::vector<uint32_t> hints = values(window, hintsAtom);
            const QSize least = hints.size() >= 7 && (hints[0] & 16u) != 0 ? QSize(int(hints[5]), int(hints[6])) : QSize(0, 0);
            desktop.leastFrames.push_back(least + QSize(int(extents[0] + extents[1]), int(extents[2] + extents[3])));
        }
        std::free(geometry);
        std::free(at);
        std::free(name);
    }
    xcb_disconnect(connection);
    return desktop;
}

// Starts the program on an X server of `screen` under `manager` and waits (a minute at most)
// until `windows` windows are framed and their frames stayed the same for `settles` seconds;
// `settled` sees the display then, before the program is ended with SIGTERM.
void RunUntilSettled(const QString &manager, QSize screen, size_t windows, int settles, Desktop &desktop,
                     const std::function<void(const QString &display)> &settled = {}) {
    const XServer server(screen);
    ASSERT_FALSE(server.display().isEmpty());
    const lumora::test::WindowManager windowManager(manager, server.display());
    ASSERT_TRUE(windowManager.ready());
    QProcessEnvironment environment = ProgramEnvironment();
    environment.insert("DISPLAY", server.display());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardErrorFile(QDir::home().filePath(QStringLiteral("program.stderr")));
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(QStringLiteral(LUMORA_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    Desktop before;
    QElapsedTimer timer;
    timer.start();
    int same = 0;
    while (timer.elapsed() < 60000 && program.state() == QProcess::Running) {
        QThread::msleep(1000);
        before = desktop;
        desktop = DesktopOf(server.display(), program.processId());
        same = desktop.frames.size() >= windows && desktop.frames == before.frames ? same + 1 : 0;
        if (same >= settles) break;
    }
    if (settled) settled(server.display());
    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(30000));
}

// A picture of the whole screen of the display (24-bit), as a PNG file.
void SaveScreen(const QString &display, const QString &path) {
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, ~0u),
            nullptr);
        if (image != nullptr && xcb_get_image_data_length(image) >= int(screen->width_in_pixels) * screen->height_in_pixels * 4)
            QImage(xcb_get_image_data(image), screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32)
                .save(path, "PNG");
        std::free(image);
    }
    xcb_disconnect(connection);
}

// The string values of the defaults file by key.
std::map<std::string, std::string> StoredStrings(const QString &path) {
    std::map<std::string, std::string> strings;
    const QString text = QString::fromStdString(FileText(path));
    static const QRegularExpression pair(QStringLiteral("<key>([^<]*)</key>\\s*<string>([^<]*)</string>"));
    for (const QRegularExpressionMatch &match : pair.globalMatch(text))
        strings[match.captured(1).toStdString()] = match.captured(2).toStdString();
    return strings;
}

// A laptop started with its large monitor and started again without it (the same home), under
// the window manager named: the camera window and the panels open at the last quit, left by the
// user well inside the large screen, each open again with its whole frame in the small screen's
// work area. The frames the program moved to fit the small screen are not the user's: the ones
// stored stay, for the large screen's return.
void ExpectWindowsWholeOnALargeScreenThenOnASmallerOne(const QString &manager) {
    const QString defaults = DefaultsFile();
    // Where the user left them on a 1280x1024 screen: right and low, whole there.
    const char *const left = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>LumoraMainWindowFrame</key><string>134 230 1012 584</string>"
                             "<key>LumoraInputPanel.visible</key><true/>"
                             "<key>LumoraInputPanel.frame</key><string>820 180 420 720</string>"
                             "<key>LumoraBookmarksPanelVisible</key><integer>1</integer>"
                             "<key>LumoraBookmarksPanelFrame</key><string>60 560 520 400</string>"
                             "<key>AppInspectorVisible</key><integer>1</integer>"
                             "<key>AppInspectorFrame</key><string>840 400 400 560</string>"
                             "<key>LumoraFiltersPanelVisible</key><integer>1</integer>"
                             "<key>LumoraFiltersPanelFrame</key><string>600 520 520 440</string></dict></plist>\n";
    const std::vector<std::string> frameKeys{"LumoraMainWindowFrame", "LumoraInputPanel.frame", "LumoraBookmarksPanelFrame",
                                             "AppInspectorFrame", "LumoraFiltersPanelFrame"};
    constexpr size_t kWindows = 5;  // the camera window and four panels (the frame-sharing window may add one)
    struct Start {
        std::string manager, screen;
        Desktop desktop;
        std::map<std::string, std::string> storedAfter;
    };
    std::vector<Start> starts;
    {
        QDir().mkpath(QFileInfo(defaults).path());
        QFile::remove(defaults);
        {
            QFile file(defaults);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(left);
        }
        for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768)}) {
            SCOPED_TRACE(manager.toStdString());
            Desktop desktop;
            ASSERT_NO_FATAL_FAILURE(RunUntilSettled(manager, screen, kWindows, 1, desktop));
            starts.push_back({manager.toStdString(), std::to_string(screen.width()) + "x" + std::to_string(screen.height()),
                              desktop, StoredStrings(defaults)});
        }
    }
    QFile::remove(defaults);

    ASSERT_EQ(starts.size(), 2u);
    for (const Start &s : starts) {
        SCOPED_TRACE(s.manager + " on " + s.screen);
        EXPECT_FALSE(s.desktop.workArea.isEmpty());
        EXPECT_GE(s.desktop.frames.size(), kWindows) << "every window shown";
        // A window whose least height is more than the work area's starts at its top.
        const QRect area = s.desktop.workArea;
        for (const auto &[title, frame] : s.desktop.frames)
            EXPECT_TRUE(area.contains(frame) || (frame.height() > area.height() && frame.top() == area.top() &&
                                                 area.contains(QRect(frame.topLeft(), QSize(frame.width(), area.height())))))
                << title << ": frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                << " in the work area " << area.width() << "x" << area.height();
    }
    // Nobody moved a window: what the large screen's start stored is what the small one leaves.
    for (size_t i = 0; i < starts.size(); i += 2)
        for (const std::string &key : frameKeys) {
            const auto large = starts[i].storedAfter.find(key), small = starts[i + 1].storedAfter.find(key);
            ASSERT_NE(small, starts[i + 1].storedAfter.end()) << key;
            EXPECT_EQ(large == starts[i].storedAfter.end() ? std::string() : large->second, small->second)
                << starts[i].manager << ": " << key;
        }
}

TEST_F(Program, WindowsLeftOnALargeScreenOpenWholeOnASmallerOneUnderOpenbox) {
    ExpectWindowsWholeOnALargeScreenThenOnASmallerOne(QStringLiteral("openbox"));
}

// icewm keeps a task bar at the screen's bottom, out of the work area.
TEST_F(Program, WindowsLeftOnALargeScreenOpenWholeOnASmallerOneUnderIcewm) {
    ExpectWindowsWholeOnALargeScreenThenOnASmallerOne(QStringLiteral("icewm"));
}

std::string RectText(const QRect &r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// A first start (the four panels open, no place stored) on the screens people have, under the
// window manager named: every window whole in the work area, no panel over the camera window's controls (its frame
// above and below the picture: title bar, menu bar, control bar), no panel over another window's
// title bar. The frames are written out as a table.
void ExpectAFirstStartLeavesTheControlsAndEveryTitleBarInSight(const QString &manager) {
    const QString defaults = DefaultsFile();
    constexpr size_t kWindows = 5;  // the camera window and the four panels
    for (const QSize screen : {QSize(1280, 1024), QSize(1366, 768)}) {
        const std::string where = manager.toStdString() + " on " + std::to_string(screen.width()) + "x" + std::to_string(screen.height());
        SCOPED_TRACE(where);
        ASSERT_TRUE(WriteDefaults(kPanelsOpen));
        // Every window framed, then as it stays (the same frames two seconds later).
        Desktop desktop;
        ASSERT_NO_FATAL_FAILURE(RunUntilSettled(manager, screen, kWindows, 2, desktop));
        QFile::remove(defaults);

        // The camera window (titled "Lumora") and its picture, its largest child window.
        const auto cameraWindow = std::find_if(desktop.frames.begin(), desktop.frames.end(),
                                               [](const auto &frame) { return frame.first == "Lumora"; });
        ASSERT_NE(cameraWindow, desktop.frames.end()) << "the camera window";
        const size_t camera = size_t(cameraWindow - desktop.frames.begin());
        const QRect cameraFrame = desktop.frames[camera].second, picture = desktop.children[camera];
        ASSERT_FALSE(picture.isNull()) << "the camera window's picture";
        const QList<QRect> controls{QRect(QPoint(cameraFrame.left(), cameraFrame.top()), QPoint(cameraFrame.right(), picture.top() - 1)),
                                    QRect(QPoint(cameraFrame.left(), picture.bottom() + 1), cameraFrame.bottomRight())};
        const QRect area = desktop.workArea;
        std::string table = "\n" + where + ", work area " + RectText(area) + ", camera window's controls " +
                            RectText(controls[0]) + " and " + RectText(controls[1]) + "\n";
        for (size_t i = 0; i < desktop.frames.size(); ++i) {
            const auto &[title, frame] = desktop.frames[i];
            const bool whole = area.contains(frame);
            const bool overControls = i != camera && (frame.intersects(controls[0]) || frame.intersects(controls[1]));
            std::string overTitles;
            for (size_t j = 0; j < desktop.frames.size(); ++j) {
                const QRect titleBar(desktop.frames[j].second.topLeft(), QSize(desktop.frames[j].second.width(), desktop.titleBars[j]));
                // Panels stay above the camera window: it never covers their title bars.
                if (j != i && i != camera && frame.intersects(titleBar)) overTitles += " " + desktop.frames[j].first;
            }
            table += "| " + title + " | " + RectText(frame) + " | " + (whole ? "whole" : "NOT WHOLE") + " | " +
                     (overControls ? "OVER CONTROLS" : "-") + " | " + (overTitles.empty() ? "-" : "over title bar of" + overTitles) +
                     " |\n";
            EXPECT_TRUE(whole) << title;
            EXPECT_FALSE(overControls) << title;
            EXPECT_TRUE(overTitles.empty()) << title << " over the title bar of" << overTitles;
        }
        std::printf("%s", table.c_str());
    }
}

TEST_F(Program, AFirstStartLeavesTheControlsAndEveryTitleBarInSightUnderOpenbox) {
    ExpectAFirstStartLeavesTheControlsAndEveryTitleBarInSight(QStringLiteral("openbox"));
}

TEST_F(Program, AFirstStartLeavesTheControlsAndEveryTitleBarInSightUnderIcewm) {
    ExpectAFirstStartLeavesTheControlsAndEveryTitleBarInSight(QStringLiteral("icewm"));
}

// Lumora started for the first time (no place stored) with every panel open, under openbox and
// icewm, on a laptop's 1366 x 768 screen and on 800 x 600 and 640 x 480 ones: the camera
// window's least frame fits an 800 x 600 screen's work area, each panel's least frame fits the
// laptop's work area under the camera window's menu bar, and on 1366 x 768 and 800 x 600 every
// window opens whole in the work area. Each start's frames are printed against its work area.
TEST_F(Program, AtAFirstStartEveryWindowFitsTheScreensPeopleHave) {
    const QString defaults = DefaultsFile();
    constexpr size_t kWindows = 5;
    constexpr int kMenuBar = 30;  // the camera window's menu bar, at most
    for (const QString &manager : {QStringLiteral("openbox"), QStringLiteral("icewm")})
        for (const QSize screen : {QSize(1366, 768), QSize(800, 600), QSize(640, 480)}) {
            const std::string where = manager.toStdString() + " on " + std::to_string(screen.width()) + "x" +
                                      std::to_string(screen.height());
            SCOPED_TRACE(where);
            ASSERT_TRUE(WriteDefaults(kPanelsOpen));
            Desktop desktop;
            ASSERT_NO_FATAL_FAILURE(RunUntilSettled(manager, screen, kWindows, 1, desktop, [&](const QString &display) {
                if (const QString folder = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR"); !folder.isEmpty())
                    SaveScreen(display, QDir(folder).filePath(QStringLiteral("first-start-%1-%2x%3.png")
                                                                  .arg(manager)
                                                                  .arg(screen.width())
                                                                  .arg(screen.height())));
            }));
            QFile::remove(defaults);

            const QRect area = desktop.workArea;
            std::printf("%s: work area %d,%d %dx%d\n", where.c_str(), area.x(), area.y(), area.width(), area.height());
            EXPECT_GE(desktop.frames.size(), kWindows) << "every window shown";
            for (size_t i = 0; i < desktop.frames.size(); ++i) {
                const auto &[title, frame] = desktop.frames[i];
                const QSize least = desktop.leastFrames[i];
                const bool whole = area.contains(frame);
                std::printf("  %-16s frame %d,%d %dx%d, least frame %dx%d, %s\n", title.c_str(), frame.x(), frame.y(),
                            frame.width(), frame.height(), least.width(), least.height(), whole ? "whole" : "NOT WHOLE");
                if (title == "Lumora") {
                    if (screen.width() >= 800) {
                        EXPECT_TRUE(whole) << title;
                        EXPECT_LE(least.width(), area.width()) << title;
                        EXPECT_LE(least.height(), area.height()) << title;
                    }
                    continue;
                }
                // The laptop's work area under icewm's task bar is 742 px high.
                EXPECT_LE(least.height(), 742 - kMenuBar) << title;
                if (screen.width() >= 800) {
                    EXPECT_TRUE(whole) << title;
                }
            }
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
