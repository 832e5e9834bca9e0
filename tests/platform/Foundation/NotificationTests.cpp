/*
 * Exercises NSNotificationCenter and the code that posts through it. Observers are added either by
 * selector string on a QObject or as a callback that returns a token, and each is filtered by
 * notification name and by posting object, where an empty name or a null object matches anything.
 * Delivery runs inside the posting call on the posting thread, and it copes with observers removed
 * during delivery or destroyed while still registered. NSApplication posts its launch and
 * termination notices through the default center, and its loop serves Carbon timers on the main
 * event loop. User notices posted from any thread arrive on the application's thread.
 */
#include <gtest/gtest.h>

#include <Carbon/CarbonEvents.h>
#include <Foundation/NSApplication.h>
#include <Foundation/NSException.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSUserNotice.h>

#include <QThread>
#include <QTimer>

#include <stdexcept>
#include <thread>

#include "TestApplication.h"

// Selectors name these methods by string: a trailing colon means the method takes the
// notification, as noteArrived: does, and no colon means no argument, as for ping. wrongParameter
// lets "wrongParameter:" resolve to a method whose parameter is not a notification, which
// registration must refuse. mSeen keeps the names in order of arrival and mPings counts the calls.
class NoteListener : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void noteArrived(const NSNotification &notification) { mSeen.append(notification.name()); }
    Q_INVOKABLE void ping() { ++mPings; }
    Q_INVOKABLE void wrongParameter(int) {}
    QStringList mSeen;
    int mPings = 0;
};

namespace {

// Trace of the posts below: A from otherPoster matches only the name-A registration, so mSeen is
// [A]. B from otherPoster matches nothing. B from poster reaches the callback with k=2 and ping
// (1). A from poster reaches noteArrived and ping (2).
TEST(FoundationNotifications, NamesObjectsAndObservers) {
    NSNotificationCenter center;
    NoteListener listener;
    QObject poster;
    QObject otherPoster;
    center.addObserver(&listener, "noteArrived:", QStringLiteral("A"), nullptr);  // any poster
    center.addObserver(&listener, "ping", QString(), &poster);                    // any name of one poster
    QVariantMap received;
    auto token = center.addObserverForName(QStringLiteral("B"), &poster, [&](const NSNotification &notification) {
        received = notification.userInfo();
        EXPECT_EQ(notification.object(), &poster);
    });

    center.postNotificationName(QStringLiteral("A"), &otherPoster);
    center.postNotificationName(QStringLiteral("B"), &otherPoster, {{QStringLiteral("k"), 1}});
    EXPECT_TRUE(received.isEmpty());
    center.postNotificationName(QStringLiteral("B"), &poster, {{QStringLiteral("k"), 2}});
    center.postNotificationName(QStringLiteral("A"), &poster);
    EXPECT_EQ(listener.mSeen, (QStringList{QStringLiteral("A"), QStringLiteral("A")}));
    EXPECT_EQ(listener.mPings, 2);
    EXPECT_EQ(received.value(QStringLiteral("k")), QVariant(2));

    // Removing by name and poster drops only the noteArrived: registration, and removing by token
    // drops the callback. The next two posts from poster each reach only ping, so mPings goes from
    // 2 to 4 and mSeen keeps its two entries.
    center.removeObserver(&listener, QStringLiteral("A"), nullptr);
    center.removeObserver(token);
    received.clear();
    center.postNotificationName(QStringLiteral("A"), &poster);
    center.postNotificationName(QStringLiteral("B"), &poster, {{QStringLiteral("k"), 3}});
    EXPECT_EQ(listener.mSeen.size(), 2);
    EXPECT_EQ(listener.mPings, 4);
    EXPECT_TRUE(received.isEmpty());

    // Selectors are resolved when the observer is added, so an unknown method or a mismatched
    // parameter throws at once rather than at delivery.
    EXPECT_THROW(center.addObserver(&listener, "noSuch:", QStringLiteral("A"), nullptr), NSException);
    EXPECT_THROW(center.addObserver(&listener, "wrongParameter:", QStringLiteral("A"), nullptr), NSException);
}

TEST(FoundationNotifications, RemovalDuringDeliveryAndDestroyedObservers) {
    NSNotificationCenter center;
    // Both tokens are declared before the first callback so that it can capture them by reference.
    // first is assigned once addObserverForName returns, which is before any post reads it.
    NSNotificationCenter::ObserverToken second;
    int firstCalls = 0;
    int secondCalls = 0;
    NSNotificationCenter::ObserverToken first;
    first = center.addObserverForName(QStringLiteral("N"), nullptr, [&](const NSNotification &) {
        ++firstCalls;
        center.removeObserver(second);  // the later observer is not called any more
        center.removeObserver(first);   // nor is this one, next time
    });
    second = center.addObserverForName(QStringLiteral("N"), nullptr, [&](const NSNotification &) { ++secondCalls; });
    // On the first post the first observer runs, removes the second before it is reached and then
    // removes itself, so secondCalls stays 0. The second post finds no observer at all.
    center.postNotificationName(QStringLiteral("N"), nullptr);
    center.postNotificationName(QStringLiteral("N"), nullptr);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);

    {
        // shortLived is destroyed without a removeObserver call, so the post below must not reach
        // the freed object.
        NoteListener shortLived;
        center.addObserver(&shortLived, "ping", QStringLiteral("N"), nullptr);
    }
    center.postNotificationName(QStringLiteral("N"), nullptr);  // nothing calls the destroyed listener

    // Delivery runs on the poster's thread; an observer's exception reaches the poster.
    std::thread::id deliveredOn;
    center.addObserverForName(QStringLiteral("T"), nullptr, [&](const NSNotification &) {
        deliveredOn = std::this_thread::get_id();
    });
    std::thread::id posterThread;
    std::thread poster([&] {
        posterThread = std::this_thread::get_id();
        center.postNotificationName(QStringLiteral("T"), nullptr);
    });
    poster.join();
    EXPECT_EQ(deliveredOn, posterThread);
    center.addObserverForName(QStringLiteral("X"), nullptr, [](const NSNotification &) { throw std::runtime_error("x"); });
    EXPECT_THROW(center.postNotificationName(QStringLiteral("X"), nullptr), std::runtime_error);
}

TEST(FoundationNotifications, ApplicationPostsLaunchAndTerminationOnce) {
    TestApplication();
    NSNotificationCenter &center = NSNotificationCenter::defaultCenter();
    QStringList seen;
    QObject *sender = nullptr;
    // The default center outlives this test and these callbacks capture locals by reference, so
    // each registration is removed at the end.
    auto launch = center.addObserverForName(NSApplicationWillFinishLaunchingNotification, nullptr,
                                            [&](const NSNotification &n) {
                                                seen.append(n.name());
                                                sender = n.object();
                                            });
    auto launched = center.addObserverForName(NSApplicationDidFinishLaunchingNotification, nullptr,
                                              [&](const NSNotification &n) { seen.append(n.name()); });
    auto quit = center.addObserverForName(NSApplicationWillTerminateNotification, nullptr,
                                          [&](const NSNotification &n) { seen.append(n.name()); });
    {
        NSApplication application;
        EXPECT_EQ(NSApplication::sharedApplication(), &application);
        EXPECT_THROW(NSApplication second, NSException);
        // A zero-delay timer fires only once run() serves events, so the termination comes from
        // inside the loop and run() then returns 0.
        QTimer::singleShot(0, &application, [&] { application.terminate(nullptr); });
        EXPECT_EQ(application.run(), 0);
        // Calling finishLaunching and terminate again after run() must post nothing more, since
        // the expected list holds each notification only once.
        application.finishLaunching();
        application.terminate(nullptr);
        EXPECT_EQ(sender, &application);
    }
    EXPECT_EQ(NSApplication::sharedApplication(), nullptr);
    EXPECT_EQ(seen, (QStringList{NSApplicationWillFinishLaunchingNotification, NSApplicationDidFinishLaunchingNotification,
                                 NSApplicationWillTerminateNotification}));
    center.removeObserver(launch);
    center.removeObserver(launched);
    center.removeObserver(quit);
}

// Offscreen movies tick on the main thread's Carbon timers: the application's Qt loop must serve
// them, a repeating one and one armed later from another thread alike, and nothing after
// they are removed.
TEST(FoundationNotifications, TheApplicationLoopServesTheMainThreadsCarbonTimers) {
    TestApplication();
    struct Counts {
        int repeating = 0, once = 0;
    } counts;
    // Captureless lambdas convert to the plain function pointer that the UPP type takes, and each
    // receives &counts as its data.
    const EventLoopTimerUPP countRepeating = [](EventLoopTimerRef, void *data) { ++static_cast<Counts *>(data)->repeating; };
    const EventLoopTimerUPP countOnce = [](EventLoopTimerRef, void *data) { ++static_cast<Counts *>(data)->once; };
    EventLoopTimerRef repeating = nullptr, once = nullptr;
    // The repeating timer fires at once and then every 10 ms. The other timer has no interval and
    // an endless delay, so it waits until another thread, 50 ms into the run, sets it to fire 20
    // ms later.
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.0, 0.01, countRepeating, &counts, &repeating), noErr);
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0.0, countOnce, &counts, &once), noErr);
    {
        NSApplication application;
        QTimer::singleShot(50, &application, [&] {
            std::thread([once] { SetEventLoopTimerNextFireTime(once, 0.02); }).join();
        });
        // Ends once the one-shot has fired and the repeating timer has fired five times, then
        // five times more (time for the one-shot to fire again if it wrongly would); at the
        // latest after a minute, however loaded the machine.
        int endAt = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &application, [&] {
            // For example, if the one-shot fires when repeating is 7, endAt becomes 12, and the
            // loop ends once repeating reaches 12.
            if (endAt < 0 && counts.once > 0 && counts.repeating >= 5) endAt = counts.repeating + 5;
            if (endAt < 0 || counts.repeating < endAt) return;
            watch.stop();
            application.terminate(nullptr);
        });
        watch.start(5);
        QTimer::singleShot(60000, &application, [&] { application.terminate(nullptr); });
        EXPECT_EQ(application.run(), 0);
    }
    // Ending the run takes at least 5 firings and then 5 more, so 10 is the floor unless the
    // one-minute fallback ended the run.
    EXPECT_GE(counts.repeating, 10) << "a timer every 10 ms";
    EXPECT_EQ(counts.once, 1);
    RemoveEventLoopTimer(repeating);
    RemoveEventLoopTimer(once);
}

// A user notice reaches the window's observers on the main thread, whichever thread posts it.
TEST(FoundationNotifications, UserNoticesAreDeliveredOnTheMainThread) {
    QCoreApplication *application = &TestApplication();
    QStringList messages;
    QList<QThread *> threads;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(NSUserNoticeNotification), nullptr, [&](const NSNotification &n) {
            messages.append(n.userInfo().value(QString::fromLatin1(NSUserNoticeMessageKey)).toString());
            threads.append(QThread::currentThread());
        });
    NSPostUserNotice(QStringLiteral("here"));
    std::thread([] { NSPostUserNotice(QStringLiteral("from elsewhere")); }).join();
    // Waits at most about a second, in 100 rounds of up to 10 ms, for both notices. The notice
    // from the joined thread is delivered on this thread, so it arrives only while events are
    // processed.
    for (int i = 0; i < 100 && messages.size() < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    NSNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(messages, (QStringList{"here", "from elsewhere"}));
    EXPECT_EQ(threads, (QList<QThread *>{application->thread(), application->thread()}));
}

}  // namespace

#include "NotificationTests.moc"
