// LumoraCameraBridgeProcess: keeps the camera bridge (Contents/Helpers/LumoraCameraBridge,
// which shows the shared frames to other programs as the PipeWire camera "Lumora") running
// while Share is on, as a child of the application.
//
// setRunning(true) starts it when it is not running; setRunning(false) and destruction end it
// (its standard input is closed, which ends a bridge started with --exit-with-stdin; SIGTERM
// and then SIGKILL if it does not go). Its standard input is a pipe the application holds, so
// a bridge outlives no application, however the application ends. A bridge that ends by
// itself while wanted is started again a second later, unless it ended within its first
// seconds (it cannot run here: no component, no PipeWire library); that is said in one line.
// Its own lines go to the application's standard output.
//
// Main thread only (Qt Core: QProcess, QTimer).
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QProcess;

class LumoraCameraBridgeProcess {
public:
    // The bundle's bridge; an empty path when the bundle has none.
    static QString bundledBridgePath();

    explicit LumoraCameraBridgeProcess(QString program, QStringList arguments = {QStringLiteral("--exit-with-stdin")});
    ~LumoraCameraBridgeProcess();
    LumoraCameraBridgeProcess(const LumoraCameraBridgeProcess &) = delete;
    LumoraCameraBridgeProcess &operator=(const LumoraCameraBridgeProcess &) = delete;

    void setRunning(bool wanted);
    bool isRunning() const;
    qint64 processId() const;
    // How long a bridge must have run for its end to be taken as a crash and restarted.
    void setShortestUsefulRunMs(int ms) { mShortestUsefulRunMs = ms; }

private:
    void start();
    void stop();
    void finished(int exitCode, bool crashed);

    QString mProgram;
    QStringList mArguments;
    bool mWanted = false;
    bool mGaveUp = false;
    int mShortestUsefulRunMs = 3000;
    std::unique_ptr<QProcess> mProcess;
    QElapsedTimer mRunning;
    QTimer mRestart;
};
