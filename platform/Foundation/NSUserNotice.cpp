/*
 * Posts a user notice through the default notification centre: at once when called on the
 * application's thread or when no Qt application exists, otherwise queued to that application's
 * event loop.
 */
#include <Foundation/NSUserNotice.h>

#include <Foundation/NSNotification.h>

#include <QCoreApplication>
#include <QThread>
#include <QVariantMap>

void NSPostUserNotice(const QString &message) {
    QCoreApplication *application = QCoreApplication::instance();
    // The message is captured by value, so a queued call still holds it after this function
    // returns.
    const auto post = [message] {
        NSNotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(NSUserNoticeNotification), nullptr,
            QVariantMap{{QString::fromLatin1(NSUserNoticeMessageKey), message}});
    };
    // The window's observers touch widgets: they hear notices on the main thread only.
    if (application == nullptr || QThread::currentThread() == application->thread()) post();
    else QMetaObject::invokeMethod(application, post, Qt::QueuedConnection);
}
