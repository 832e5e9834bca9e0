// LumoraCameraBridgeProcess: keeps the camera bridge (Contents/Helpers/LumoraCameraBridge,
// which shows the shared frames to other programs as the PipeWire camera "Lumora") running
// as a child of the application from the first time Share is switched on.
//
// setSharing(true) starts it when it is not running; setSharing(false) leaves it running and
// tells it (a line on its standard input), so that the camera stays in the programs that use
// it and shows its placeholder until Share is on again. Destruction ends it in order: its
// standard input is closed (the bridge takes its node out of PipeWire and writes its closing
// line), the GUI thread waits for it to end (2 s at most, setLongestOrderlyEndMs), and a bridge
// that has not ended by then is killed; either way it is reaped before the destructor returns.
// Its standard input is a pipe the application holds and it runs with --exit-with-stdin, so a
// bridge outlives no application, however the application ends. A bridge that ends by itself is
// started again a second later, unless it ended within its first seconds (it cannot run here:
// no component, no PipeWire library); that is said in one line. Its own lines (standard error
// and output) go to the application's.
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

    void setSharing(bool sharing);
    bool isRunning() const;
    qint64 processId() const;
    // How long a bridge must have run for its end to be taken as a crash and restarted.
    void setShortestUsefulRunMs(int ms) { mShortestUsefulRunMs = ms; }
    // How long destruction waits for the bridge to end on its own before it is killed.
    void setLongestOrderlyEndMs(int ms) { mLongestOrderlyEndMs = ms; }

private:
    void start();
    void stop();
    void finished(int exitCode, bool crashed);
    void tellSharing();

    QString mProgram;
    QStringList mArguments;
    bool mWanted = false;
    bool mSharing = false;
    bool mGaveUp = false;
    int mShortestUsefulRunMs = 3000;
    int mLongestOrderlyEndMs = 2000;
    std::unique_ptr<QProcess> mProcess;
    QElapsedTimer mRunning;
    QTimer mRestart;
};
