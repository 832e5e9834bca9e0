/*
 * Checks that a view's action is sent to its target, both read from the view's target and action
 * properties, either at once on the caller's thread or queued to the main queue from another
 * thread. Receiver records each value and the thread it ran on, so the test can see that a queued
 * send runs on the thread that drains the main queue.
 */
#include <RiradI/CocoaFoundation/category_NSViewControlTarget.h>

#include <Foundation/NSKeyValueCoding.h>

#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

class Receiver : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void takeValue(const QVariant &value) {
        values.push_back(value);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<QVariant> values;
    std::vector<std::thread::id> threads;
};

class TargetView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *target MEMBER target)
    Q_PROPERTY(QByteArray action MEMBER action)
public:
    QObject *target = nullptr;
    QByteArray action;
};

using namespace category_NSViewControlTarget;

TEST(ViewControlTarget, PerformsAtOnceOrQueuesToTheMainQueue) {
    // Drains work left over from earlier tests so the drain counts below see only this test's
    // items.
    dispatch_main_queue_drain();
    Receiver receiver;
    TargetView view;
    view.target = &receiver;
    // The action name with a trailing colon reaches takeValue with one argument, as the first send
    // shows.
    view.action = "takeValue:";

    performTargetActionWithObject(&view, 7);
    ASSERT_EQ(receiver.values.size(), 1u);
    EXPECT_EQ(receiver.values[0], QVariant(7));

    // Queued from another thread: runs on the main thread when the main queue is served.
    std::thread([&] { queueTargetActionWithObject(&view, QStringLiteral("queued")); }).join();
    EXPECT_EQ(receiver.values.size(), 1u);
    EXPECT_EQ(dispatch_main_queue_drain(), 1);
    ASSERT_EQ(receiver.values.size(), 2u);
    EXPECT_EQ(receiver.values[1], QVariant("queued"));
    // The queued send ran on the test's own thread, the one that drained the main queue, not on
    // the thread that queued it.
    EXPECT_EQ(receiver.threads[1], std::this_thread::get_id());

    // A nil target or action is reported and sends nothing; a view without them is ignored.
    view.action.clear();
    performTargetActionWithObject(&view, 1);
    view.action = "takeValue:";
    view.target = nullptr;
    performTargetActionWithObject(&view, 1);
    QObject plain;
    performTargetActionWithObject(&plain, 1);
    EXPECT_EQ(receiver.values.size(), 2u);
    EXPECT_EQ(dispatch_main_queue_drain(), 0);
}

}  // namespace

#include "ViewControlTargetTest.moc"
