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

void LumoraCameraBridgeProcess::setRunning(bool wanted) {
    mWanted = wanted;
    if (!wanted) {
        mRestart.stop();
        stop();
    } else if (!isRunning()) {
        mGaveUp = false;
        start();
    }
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
}

void LumoraCameraBridgeProcess::stop() {
    if (!mProcess) return;
    std::unique_ptr<QProcess> process = std::move(mProcess);
    process->disconnect();
    if (process->state() != QProcess::NotRunning) {
        process->closeWriteChannel();
        if (!process->waitForFinished(2000)) {
            process->terminate();
            if (!process->waitForFinished(2000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }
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
