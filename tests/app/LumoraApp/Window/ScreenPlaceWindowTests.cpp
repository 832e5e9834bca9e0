// Windows kept to the placing rule (LumoraApp/Skin/LumoraScreenPlace.h) on the X server, under
// real window managers (openbox, icewm) and under a window manager that does not answer what it
// is asked:
//  - showing a window never holds the interface thread for the window manager's answer to
//    _NET_REQUEST_FRAME_EXTENTS, whether it answers no decorations (0,0,0,0) or never answers;
//  - a panel is transient for the camera window itself (WM_TRANSIENT_FOR), and a click on the
//    camera window's picture leaves it above the camera window (openbox's stacking order);
//  - a place the user gave a panel over the camera window's menu bar, whole on the screen, is
//    kept;
//  - a window manager with a task bar that starts after the windows are shown (icewm) gets them
//    fitted to the work area it leaves.
#include <LumoraApp/Skin/LumoraScreenPlace.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "sdk/RiradI/RiradITestApplication.h"
#include "support/EventLoop.h"
#include "support/WindowManager.h"
#include "support/XcbTestPointer.h"

namespace {


// A connection of the test's own to the X server, for what the window manager sees.
class XConnection {
public:
    XConnection() : mConnection(xcb_connect(nullptr, nullptr)) {}
    ~XConnection() { xcb_disconnect(mConnection); }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    xcb_connection_t *get() const { return mConnection; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root; }
    xcb_atom_t atom(const char *name) const {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(mConnection, xcb_intern_atom(mConnection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    // A property's 32-bit values.
    std::vector<uint32_t> values(xcb_window_t window, xcb_atom_t property) const {
        std::vector<uint32_t> list;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            mConnection, xcb_get_property(mConnection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
        if (reply != nullptr && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            list.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return list;
    }

private:
    xcb_connection_t *mConnection;
};

// A window manager that says it runs (EWMH: _NET_SUPPORTING_WM_CHECK on the root) and manages
// nothing; it hears _NET_REQUEST_FRAME_EXTENTS and answers no decorations (0,0,0,0), or never.
class MuteWindowManager {
public:
    explicit MuteWindowManager(bool answersNoDecorations) : mAnswers(answersNoDecorations) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(mX.get())).data;
        mCheck = xcb_generate_id(mX.get());
        xcb_create_window(mX.get(), XCB_COPY_FROM_PARENT, mCheck, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const xcb_atom_t check = mX.atom("_NET_SUPPORTING_WM_CHECK");
        xcb_change_property(mX.get(), XCB_PROP_MODE_REPLACE, mCheck, check, XCB_ATOM_WINDOW, 32, 1, &mCheck);
        xcb_change_property(mX.get(), XCB_PROP_MODE_REPLACE, screen->root, check, XCB_ATOM_WINDOW, 32, 1, &mCheck);
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(mX.get(), screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(mX.get());
        mRequest = mX.atom("_NET_REQUEST_FRAME_EXTENTS");
        mExtents = mX.atom("_NET_FRAME_EXTENTS");
        mThread = std::thread([this] { Serve(); });
    }
    ~MuteWindowManager() {
        mStop = true;
        mThread.join();
        xcb_delete_property(mX.get(), mX.root(), mX.atom("_NET_SUPPORTING_WM_CHECK"));
        xcb_destroy_window(mX.get(), mCheck);
        xcb_flush(mX.get());
    }
    MuteWindowManager(const MuteWindowManager &) = delete;
    MuteWindowManager &operator=(const MuteWindowManager &) = delete;

    int requests() const { return mRequests; }

private:
    void Serve() {
        while (!mStop) {
            xcb_generic_event_t *event = xcb_poll_for_event(mX.get());
            if (event == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (message->type == mRequest) {
                    ++mRequests;
                    if (mAnswers) {
                        const uint32_t none[4] = {0, 0, 0, 0};
                        xcb_change_property(mX.get(), XCB_PROP_MODE_REPLACE, message->window, mExtents, XCB_ATOM_CARDINAL, 32, 4,
                                            none);
                        xcb_flush(mX.get());
                    }
                }
            }
            std::free(event);
        }
    }

    XConnection mX;
    const bool mAnswers;
    xcb_window_t mCheck = 0;
    xcb_atom_t mRequest = XCB_ATOM_NONE, mExtents = XCB_ATOM_NONE;
    std::atomic<bool> mStop{false};
    std::atomic<int> mRequests{0};
    std::thread mThread;
};

// A camera window as the program's: a main window with a menu bar over a picture.
struct CameraWindow {
    QMainWindow window;
    QLabel *picture = nullptr;
    CameraWindow() {
        window.setWindowTitle(QStringLiteral("Camera"));
        window.menuBar()->addMenu(QStringLiteral("&File"));
        window.menuBar()->addMenu(QStringLiteral("&Edit"));
        picture = new QLabel(QStringLiteral("picture"));
        picture->setObjectName(QStringLiteral("cameraFrame"));
        picture->setMinimumSize(640, 480);
        window.setCentralWidget(picture);
        new LumoraWindowPlace(&window);
    }
};

// A panel as the program's: a tool window of its own, kept to the rule.
std::unique_ptr<QWidget> Panel(const QString &title, const QSize &size) {
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool);
    panel->setWindowTitle(title);
    panel->resize(size);
    new LumoraWindowPlace(panel.get());
    return panel;
}

QRect ScreenRect(const QWidget *widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

std::string Text(const QRect &r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

class ScreenPlaceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs an X display (scripts/test runs this under Xvfb)";
        riradi_test::WindowApplication();
    }
};

// The longest a show may hold the interface thread: far under the 0.5 s the old wait took.
constexpr qint64 kLongestShowMs = 150;

TEST_F(ScreenPlaceWindow, AWindowManagerThatAnswersNoDecorationsOrNeverHoldsNoShow) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers 0,0,0,0" : "never answers");
        // A window like the camera window shown first: what a first show costs (fonts, keyboard,
        // menu bar) is not the wait's.
        QMainWindow warmUp;
        warmUp.menuBar()->addMenu(QStringLiteral("&File"));
        warmUp.setCentralWidget(new QLabel(QStringLiteral("picture")));
        warmUp.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&warmUp, 10000));
        const MuteWindowManager manager(answers);
        CameraWindow camera;
        std::vector<std::unique_ptr<QWidget>> panels;
        std::vector<qint64> shows;
        QElapsedTimer timer;
        timer.start();
        camera.window.show();
        shows.push_back(timer.restart());
        for (int i = 0; i < 3; ++i) {
            panels.push_back(Panel(QStringLiteral("Panel %1").arg(i), QSize(300, 200)));
            timer.restart();
            panels.back()->show();
            shows.push_back(timer.elapsed());
            Spin(50);
        }
        EXPECT_TRUE(SpinUntil([&] { return manager.requests() >= 4; }, 5000)) << "every window's decorations asked";
        for (size_t i = 0; i < shows.size(); ++i) EXPECT_LT(shows[i], kLongestShowMs) << "show " << i << " held the thread";
        if (answers) {
            // An answer of no decorations is an answer: the frame is the window itself.
            Spin(200);
            for (const auto &panel : panels) EXPECT_TRUE(LumoraScreenPlace::decorations(panel.get()).isNull());
        }
    }
}

TEST_F(ScreenPlaceWindow, APanelIsTransientForTheCameraWindowAndStaysAboveItUnderOpenbox) {
    const lumora::test::WindowManager manager(QStringLiteral("openbox"));
    ASSERT_TRUE(manager.ready());
    CameraWindow camera;
    camera.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&camera.window, 10000));
    ASSERT_TRUE(SpinUntil([&] { return LumoraScreenPlace::framed(&camera.window); }, 10000));
    auto panel = Panel(QStringLiteral("Panel"), QSize(300, 200));
    // Over the camera window's picture, where a click on the picture would bury it.
    panel->setGeometry(QRect(ScreenRect(camera.picture).center() - QPoint(150, 100), QSize(300, 200)));
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), 10000));
    ASSERT_TRUE(SpinUntil([&] { return LumoraScreenPlace::framed(panel.get()); }, 10000));
    Spin(300);

    const XConnection x;
    const std::vector<uint32_t> transientFor = x.values(xcb_window_t(panel->winId()), XCB_ATOM_WM_TRANSIENT_FOR);
    ASSERT_EQ(transientFor.size(), 1u);
    EXPECT_EQ(transientFor[0], uint32_t(camera.window.winId())) << "transient for the camera window itself";

    // A click on the picture beside the panel.
    const QRect picture = ScreenRect(camera.picture);
    const lumora::test::XcbTestPointer pointer;
    ASSERT_TRUE(pointer.Connected());
    pointer.Click(picture.left() + 20, picture.top() + 20);
    Spin(500);
    const std::vector<uint32_t> stacking = x.values(x.root(), x.atom("_NET_CLIENT_LIST_STACKING"));
    const auto at = [&stacking](WId window) {
        return std::find(stacking.begin(), stacking.end(), uint32_t(window)) - stacking.begin();
    };
    ASSERT_LT(size_t(at(panel->winId())), stacking.size());
    ASSERT_LT(size_t(at(camera.window.winId())), stacking.size());
    EXPECT_GT(at(panel->winId()), at(camera.window.winId())) << "the panel above the camera window (bottom to top)";
}

TEST_F(ScreenPlaceWindow, APlaceTheUserGaveOverTheMenuBarIsKeptUnderAWindowManager) {
    for (const QString &name : {QStringLiteral("openbox"), QStringLiteral("icewm")}) {
        SCOPED_TRACE(name.toStdString());
        const lumora::test::WindowManager manager(name);
        ASSERT_TRUE(manager.ready());
        CameraWindow camera;
        const QRect area = camera.window.screen()->availableGeometry();
        camera.window.move(area.topLeft() + QPoint(20, 100));
        camera.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&camera.window, 10000));
        ASSERT_TRUE(SpinUntil([&] { return LumoraScreenPlace::framed(&camera.window); }, 10000));
        // Low enough for a title bar above its menu bar (a window manager may have put it
        // elsewhere as it mapped it).
        camera.window.move(area.topLeft() + QPoint(20, 100));
        ASSERT_TRUE(SpinUntil([&] { return camera.window.frameGeometry().top() == area.top() + 100; }, 5000));
        Spin(300);
        const QRect bar = ScreenRect(camera.window.menuBar());
        // Input Settings' height, its title bar just above the menu bar: whole on the screen.
        auto panel = Panel(QStringLiteral("Input Settings"), QSize(420, 745));
        const QRect asked(bar.left() + 40, bar.top() - 10, 420, 745);
        panel->setGeometry(asked);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), 10000));
        ASSERT_TRUE(SpinUntil([&] { return LumoraScreenPlace::framed(panel.get()); }, 10000));
        Spin(500);
        ASSERT_TRUE(area.contains(LumoraScreenPlace::frameOf(panel.get()))) << "whole: " << Text(LumoraScreenPlace::frameOf(panel.get()));
        EXPECT_EQ(panel->geometry(), asked) << "kept, not moved or shortened: " << Text(panel->geometry());
    }
}

// A task bar (a dock window reserving the screen's bottom, _NET_WM_STRUT) mapped on a connection
// of the test's own; gone with it.
class TaskBar {
public:
    explicit TaskBar(int height) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(mX.get())).data;
        mWindow = xcb_generate_id(mX.get());
        xcb_create_window(mX.get(), XCB_COPY_FROM_PARENT, mWindow, screen->root, 0, int16_t(screen->height_in_pixels - height),
                          screen->width_in_pixels, uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                          nullptr);
        const uint32_t dock = mX.atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(mX.get(), XCB_PROP_MODE_REPLACE, mWindow, mX.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
        const uint32_t strut[4] = {0, 0, 0, uint32_t(height)};
        xcb_change_property(mX.get(), XCB_PROP_MODE_REPLACE, mWindow, mX.atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
        const uint32_t partial[12] = {0, 0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, 0, uint32_t(screen->width_in_pixels - 1)};
        xcb_change_property(mX.get(), XCB_PROP_MODE_REPLACE, mWindow, mX.atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                            partial);
        xcb_map_window(mX.get(), mWindow);
        xcb_flush(mX.get());
    }
    ~TaskBar() {
        xcb_destroy_window(mX.get(), mWindow);
        xcb_flush(mX.get());
    }
    TaskBar(const TaskBar &) = delete;
    TaskBar &operator=(const TaskBar &) = delete;

private:
    XConnection mX;
    xcb_window_t mWindow = 0;
};

// Windows at the screen's bottom, then a window manager with a task bar starting (icewm), or a
// task bar starting under a window manager that runs (openbox): fitted to the work area left.
TEST_F(ScreenPlaceWindow, WindowsAreFittedToTheWorkAreaOfAWindowManagerOrTaskBarThatStartsLate) {
    for (const bool taskBarLate : {true, false}) {
        SCOPED_TRACE(taskBarLate ? "a task bar starting under openbox" : "icewm starting");
        std::optional<lumora::test::WindowManager> manager;
        if (taskBarLate) {
            manager.emplace(QStringLiteral("openbox"));
            ASSERT_TRUE(manager->ready());
        }
        CameraWindow camera;
        const QRect screen = camera.window.screen()->geometry();
        ASSERT_EQ(camera.window.screen()->availableGeometry(), screen) << "no task bar yet";
        camera.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&camera.window, 10000));
        auto panel = Panel(QStringLiteral("Bookmarks"), QSize(420, 300));
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), 10000));
        // At the screen's bottom, where the task bar goes.
        Spin(500);
        camera.window.move(screen.left() + 10, screen.bottom() + 1 - camera.window.frameGeometry().height());
        panel->move(screen.right() + 1 - 440, screen.bottom() + 1 - panel->frameGeometry().height());
        Spin(500);

        std::optional<TaskBar> bar;
        if (taskBarLate) {
            bar.emplace(40);
        } else {
            manager.emplace(QStringLiteral("icewm"));
            ASSERT_TRUE(manager->ready());
        }
        ASSERT_TRUE(SpinUntil([&] { return camera.window.screen()->availableGeometry() != screen; }, 20000)) << "a task bar";
        const auto whole = [&](const QWidget *window) {
            return LumoraScreenPlace::framed(window) &&
                   camera.window.screen()->availableGeometry().contains(LumoraScreenPlace::frameOf(window));
        };
        SpinUntil([&] { return whole(&camera.window) && whole(panel.get()); }, 10000);
        const QRect area = camera.window.screen()->availableGeometry();
        EXPECT_TRUE(area.contains(LumoraScreenPlace::frameOf(&camera.window)))
            << "camera window " << Text(LumoraScreenPlace::frameOf(&camera.window)) << " in " << Text(area);
        EXPECT_TRUE(area.contains(LumoraScreenPlace::frameOf(panel.get())))
            << "panel " << Text(LumoraScreenPlace::frameOf(panel.get())) << " in " << Text(area);
        panel.reset();
        bar.reset();
        manager.reset();
        // The work area of the window manager gone goes with it.
        const XConnection x;
        xcb_delete_property(x.get(), x.root(), x.atom("_NET_WORKAREA"));
        xcb_flush(x.get());
        SpinUntil([&] { return camera.window.screen()->availableGeometry() == screen; }, 5000);
    }
}

}  // namespace
