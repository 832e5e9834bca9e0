// A window manager (openbox or icewm, scripts/packages-test.txt) on an X server for as long as
// it lives, as a desktop has one: windows get title bars and borders, and the manager places
// them where they ask (or where it likes when they ask nowhere); icewm also keeps a task bar at
// the screen's bottom, out of the work area. The window tests' own X servers run none
// (tests/support/own-x-server), so only the tests that make one are managed.
//
// Ready once it owns the screen's window-manager selection (WM_S0, ICCCM) and answers requests
// (see Managing); stopped with SIGTERM and waited for.
#pragma once

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <cstring>

namespace lumora::test {

class WindowManager {
public:
    // The manager by its program's name, on the display named (the test's own when empty).
    explicit WindowManager(const QString &name = QStringLiteral("openbox"), const QString &display = QString())
        : mDisplay(display.toLocal8Bit()) {
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty()) return;
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mProcess.setStandardOutputFile(QProcess::nullDevice());
        if (!display.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), display);
            mProcess.setProcessEnvironment(environment);
        }
        mProcess.start(program, name == QLatin1String("openbox") ? QStringList{QStringLiteral("--sm-disable")} : QStringList{});
        if (!mProcess.waitForStarted(10000)) return;
        QElapsedTimer waited;
        waited.start();
        while (!Managing() && mProcess.state() == QProcess::Running && waited.elapsed() < 30000) QThread::msleep(20);
        mReady = Managing();
    }
    ~WindowManager() {
        if (mProcess.state() == QProcess::NotRunning) return;
        mProcess.terminate();
        if (!mProcess.waitForFinished(10000)) {
            mProcess.kill();
            mProcess.waitForFinished(10000);
        }
    }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // Managing the screen.
    bool ready() const { return mReady; }

private:
    // Whether a window manager owns the first screen's selection and handles requests: it
    // answers a window's request for the frame it would give it (_NET_REQUEST_FRAME_EXTENTS), as
    // openbox and icewm do. A manager that owns the selection may still be starting: openbox
    // then drops such a request, and takes windows mapped meanwhile where they were when it
    // found them, undoing a move their program made after it framed them.
    bool Managing() const {
        xcb_connection_t *connection = xcb_connect(mDisplay.isEmpty() ? nullptr : mDisplay.constData(), nullptr);
        bool answered = false;
        if (xcb_connection_has_error(connection) == 0) {
            const auto atom = [connection](const char *name) {
                xcb_intern_atom_reply_t *reply =
                    xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
                const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
                std::free(reply);
                return value;
            };
            xcb_get_selection_owner_reply_t *owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom("WM_S0")), nullptr);
            const bool owned = owner != nullptr && owner->owner != XCB_NONE;
            std::free(owner);
            if (owned) {
                const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
                const xcb_window_t probe = xcb_generate_id(connection);
                xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
                xcb_client_message_event_t request{};
                request.response_type = XCB_CLIENT_MESSAGE;
                request.format = 32;
                request.window = probe;
                request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
                xcb_send_event(connection, 0, screen->root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char *>(&request));
                const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
                QElapsedTimer waited;
                waited.start();
                while (!answered && waited.elapsed() < 1000) {
                    xcb_get_property_reply_t *reply = xcb_get_property_reply(
                        connection, xcb_get_property(connection, 0, probe, extents, XCB_GET_PROPERTY_TYPE_ANY, 0, 4), nullptr);
                    answered = reply != nullptr && xcb_get_property_value_length(reply) == 16;
                    std::free(reply);
                    if (!answered) QThread::msleep(10);
                }
                xcb_destroy_window(connection, probe);
            }
        }
        xcb_disconnect(connection);
        return answered;
    }

    QByteArray mDisplay;
    QProcess mProcess;
    bool mReady = false;
};

}  // namespace lumora::test
