// LumoraWindowMessages: what the user must be told without being stopped (a recording the
// disk could not hold, a snapshot that was not saved, settings restored from their backup) is
// shown in the camera window, not only logged. Anything may post, from any thread; the
// window shows the newest message in its notice line (the one `NSPostUserNotice` uses) for a while (non-modal). Messages posted
// before a window listens wait for it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>

class LumoraWindowMessages : public QObject {
    Q_OBJECT
public:
    // The one instance, living on the application's main thread; never destroyed.
    static LumoraWindowMessages &shared();
    // Logs the message and hands it to the window on the main thread.
    static void post(const QString &message);

    // The window that shows the messages: it hears messagePosted, and is given at once what
    // waited for it (returned).
    QStringList attachWindow();
    void detachWindow();

signals:
    void messagePosted(const QString &message);

private:
    LumoraWindowMessages() = default;
    void deliver(const QString &message);

    std::mutex mMutex;
    bool mWindow = false;
    QStringList mWaiting;
};
