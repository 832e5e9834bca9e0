#include "LumoraCameraBridgeProcess.h"

#include <AuthDitto/AuthDittoTool.h>

#include <QProcess>

#include <cstdio>

QString LumoraCameraBridgeProcess::bundledBridgePath() {
    return QString::fromStdString(AuthDittoTool::mainBundlePayloadPathForHelperName("LumoraCameraBridge"));
}

LumoraCameraBridgeProcess::LumoraCameraBridgeProcess(QString program, QStringList arguments)
    : mProgram(std::move(program)), mArguments(std::move(arguments)) {
    mRestart.setSingleShot(true);
    mRestart.setInterval(1000);
    QObject::connect(&mRestart, &QTimer::timeout, [this] {
        if (mWanted && !isRunning()) start();
    });
}

LumoraCameraBridgeProcess::~LumoraCameraBridgeProcess() {
    mWanted = false;
    stop();
}

void LumoraCameraBridgeProcess::setSharing(bool sharing) {
    mSharing = sharing;
    if (sharing && !isRunning()) {
        // The first Share on starts the bridge; after one that could not run, one more try.
        mWanted = true;
        mGaveUp = false;
        mRestart.stop();
        start();
        return;
    }
    tellSharing();
}

void LumoraCameraBridgeProcess::tellSharing() {
    if (!isRunning()) return;
    // Written to the pipe without waiting: the bridge reads its input on its own loop.
    mProcess->write(mSharing ? "sharing on\n" : "sharing off\n");
}

bool LumoraCameraBridgeProcess::isRunning() const { return mProcess && mProcess->state() != QProcess::NotRunning; }

qint64 LumoraCameraBridgeProcess::processId() const { return isRunning() ? mProcess->processId() : 0; }

void LumoraCameraBridgeProcess::start() {
    if (mProgram.isEmpty()) {
        if (!mGaveUp) std::fprintf(stderr, "Lumora: no camera bridge in the application bundle; the PipeWire camera \"Lumora\" is not offered\n");
        mGaveUp = true;
        return;
    }
    mProcess = std::make_unique<QProcess>();
    mProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(mProcess.get(), &QProcess::finished, [this](int exitCode, QProcess::ExitStatus status) {
        finished(exitCode, status == QProcess::CrashExit);
    });
    QObject::connect(mProcess.get(), &QProcess::errorOccurred, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finished(127, false);
    });
    mRunning.start();
    mProcess->start(mProgram, mArguments);
    // A bridge started again while Share is off shows the placeholder at once.
    if (!mSharing) tellSharing();
}

void LumoraCameraBridgeProcess::stop() {
    if (!mProcess) return;
    std::unique_ptr<QProcess> process = std::move(mProcess);
    process->disconnect();
    if (process->state() == QProcess::NotRunning) return;
    // Told by the end of its input, the bridge leaves PipeWire and writes its closing line; one
    // that does not end in time (stopped, stuck) is killed. Either way it is reaped here, so
    // the QProcess never goes with its process still running.
    process->closeWriteChannel();
    if (process->waitForFinished(mLongestOrderlyEndMs)) return;
    std::fprintf(stderr, "Lumora: the camera bridge did not end within %d ms of being told; it is killed\n",
                 mLongestOrderlyEndMs);
    process->kill();
    process->waitForFinished(10000);
}

void LumoraCameraBridgeProcess::finished(int exitCode, bool crashed) {
    if (!mWanted || mGaveUp) return;
    if (!crashed && mRunning.isValid() && mRunning.elapsed() < mShortestUsefulRunMs) {
        std::fprintf(stderr, "Lumora: the camera bridge %s ended at once (status %d); the PipeWire camera \"Lumora\" is not offered until Share is switched on again\n",
                     qPrintable(mProgram), exitCode);
        mGaveUp = true;
        return;
    }
    mRestart.start();
}
