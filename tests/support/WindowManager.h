// A window manager (openbox or icewm, scripts/packages-test.txt) on an X server for as long as
// it lives, as a desktop has one: windows get title bars and borders, and the manager places
// them where they ask (or where it likes when they ask nowhere); icewm also keeps a task bar at
// the screen's bottom, out of the work area. The window tests' own X servers run none
// (tests/support/own-x-server), so only the tests that make one are managed.
//
// Ready once it owns the screen's window-manager selection (WM_S0, ICCCM); stopped with SIGTERM
// and waited for.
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
    // Whether a window manager owns the first screen's selection.
    bool Managing() const {
        xcb_connection_t *connection = xcb_connect(mDisplay.isEmpty() ? nullptr : mDisplay.constData(), nullptr);
        bool owned = false;
        if (xcb_connection_has_error(connection) == 0) {
            const char name[] = "WM_S0";
            xcb_intern_atom_reply_t *atom =
                xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
            if (atom != nullptr) {
                xcb_get_selection_owner_reply_t *owner =
                    xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
                owned = owner != nullptr && owner->owner != XCB_NONE;
                std::free(owner);
                std::free(atom);
            }
        }
        xcb_disconnect(connection);
        return owned;
    }

    QByteArray mDisplay;
    QProcess mProcess;
    bool mReady = false;
};

}  // namespace lumora::test
