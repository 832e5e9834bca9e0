/*
 * Routes user notices to the window that shows them. post logs each message and then delivers it
 * on the shared object's thread. deliver either emits messagePosted or, when no window is
 * attached, makes the message wait. attachWindow hands back what waited, and detachWindow makes
 * later messages wait again.
 */
#include <LumoraApp/Skin/LumoraWindowMessages.h>

#include <CoreX/CoreMachDebugLog.h>

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace {
constexpr qsizetype kMaximumWaiting = 16;  // the newest; no window may ever come
}

LumoraWindowMessages &LumoraWindowMessages::shared() {
    // Made on first use and moved to the application's thread when one exists, so queued
    // deliveries run there.
    static LumoraWindowMessages *messages = [] {
        auto *made = new LumoraWindowMessages;
        if (QCoreApplication *application = QCoreApplication::instance()) made->moveToThread(application->thread());
        return made;
    }();
    return *messages;
}

void LumoraWindowMessages::post(const QString &message) {
    if (message.isEmpty()) return;
    CoreMachDebugLog("Lumora: %s\n", qPrintable(message));
    LumoraWindowMessages &messages = shared();
    if (QThread::currentThread() == messages.thread()) {
        messages.deliver(message);
        return;
    }
    QMetaObject::invokeMethod(&messages, [&messages, message] { messages.deliver(message); }, Qt::QueuedConnection);
}

void LumoraWindowMessages::deliver(const QString &message) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mWindow) {
            mWaiting << message;
            // Only the newest 16 are kept: a seventeenth drops the oldest.
            if (mWaiting.size() > kMaximumWaiting) mWaiting.removeFirst();
            return;
        }
    }
    // Emitted after the lock is released, so a slot may call attachWindow or detachWindow without
    // deadlock.
    emit messagePosted(message);
}

QStringList LumoraWindowMessages::attachWindow() {
    std::lock_guard<std::mutex> lock(mMutex);
    mWindow = true;
    return std::exchange(mWaiting, QStringList());
}

void LumoraWindowMessages::detachWindow() {
    std::lock_guard<std::mutex> lock(mMutex);
    mWindow = false;
}
