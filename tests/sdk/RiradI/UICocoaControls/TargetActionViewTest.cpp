/*
 * Exercises the target-action path end to end: a target and action set by key path and sent at
 * once or queued to the main dispatch queue, a subclass whose own target sees its inner controls
 * updated first, a text field that forwards each value it takes, the leading-number rules of text
 * fields, and a text view that takes a string value. Receiver records what each action brings, and
 * on which thread, so the tests can tell a sent action from a queued one. Queued blocks run only
 * when a test calls dispatch_main_queue_drain on the test thread.
 */
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UICocoaControls/NSUITargetActionView.h>
#include <RiradI/UICocoaControls/NSUITextFieldForwarder.h>
#include <RiradI/UICocoaControls/NSUITextViewTakesStringValue.h>

#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <dispatch/dispatch.h>

#include "../RiradITestApplication.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using NSKeyValueCoding::setValueForKeyPath;
using NSKeyValueCoding::valueForKey;

class Receiver : public QObject {
    Q_OBJECT
public:
    // Records the value and the calling thread on every call, but adds to texts only when the
    // value wraps an object that has a valid stringValue property; a plain number such as
    // QVariant(7) leaves texts shorter than values.
    Q_INVOKABLE void takeValue(const QVariant &value) {
        values.push_back(value);
        threads.push_back(std::this_thread::get_id());
        if (QObject *sender = NSKeyValueCoding::objectFromVariant(value); sender && sender->property("stringValue").isValid())
            texts.push_back(sender->property("stringValue").toString());
    }
    std::vector<QVariant> values;
    std::vector<std::thread::id> threads;
    std::vector<QString> texts;
};

// A panel holding a view by outlet, as a nib does; the target and action are set by key path.
class Panel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *outletView MEMBER outletView)
public:
    // Exposed as a MEMBER property so that a key path such as "outletView.target" can step through
    // the panel to the view.
    QObject *outletView = nullptr;
};

// A composite control whose inner value is brought into line by updateViewControls, and which
// answers a delegate as its target.
class Composite : public NSUITargetActionView {
    Q_OBJECT
public:
    // Counts the calls, so a receiver can tell whether the inner controls were updated before the
    // action reached it.
    void updateViewControls() override { ++updates; }
    // The action goes to the delegate returned here; setTarget is never called on a Composite.
    QObject *target() const override { return delegate; }
    int updates = 0;
    QObject *delegate = nullptr;
};

class UpdateCheckingReceiver : public QObject {
    Q_OBJECT
public:
    // Stores the sender's update count as the action arrives; the static_cast expects every sender
    // to be a Composite.
    Q_INVOKABLE void takeValue(QObject *sender) { updatesSeen.push_back(static_cast<Composite *>(sender)->updates); }
    std::vector<int> updatesSeen;
};

class TargetAction : public ::testing::Test, public riradi_test::WithApplication {
protected:
    // Draining first runs any block an earlier test left queued, so the counts returned by later
    // drains in this test start from zero.
    void SetUp() override { dispatch_main_queue_drain(); }
};

TEST_F(TargetAction, PerformAndQueue) {
    Receiver receiver;
    NSUITargetActionView view;
    Panel panel;
    panel.outletView = &view;
    // The key path first reads the panel's outletView property, then sets target on that view; the
    // receiver goes in wrapped as a QObject pointer.
    setValueForKeyPath(&panel, QVariant::fromValue<QObject *>(&receiver), "outletView.target");
    setValueForKeyPath(&panel, QByteArray("takeValue:"), "outletView.action");
    EXPECT_EQ(view.target(), &receiver);

    // Performed: the target's method has run when the call returns.
    view.performTargetActionWithObject(QVariant(7));
    ASSERT_EQ(receiver.values.size(), 1u);
    EXPECT_EQ(receiver.values[0], QVariant(7));

    // Queued from another thread: nothing yet; later on the main thread.
    std::thread([&] { view.queueTargetActionWithObject(&view); }).join();
    EXPECT_EQ(receiver.values.size(), 1u);
    // The drain returns the number of blocks it ran: exactly one, the queued action.
    EXPECT_EQ(dispatch_main_queue_drain(), 1);
    ASSERT_EQ(receiver.values.size(), 2u);
    EXPECT_EQ(NSKeyValueCoding::objectFromVariant(receiver.values[1]), &view);
    // The queued action ran on the thread that drained the queue, not on the worker that queued
    // it.
    EXPECT_EQ(receiver.threads[1], std::this_thread::get_id());

    // Queued on the main thread too: after the call returns.
    view.queueTargetActionWithObject(QVariant(8));
    // Queueing on the main thread still does not run the action inline.
    EXPECT_EQ(receiver.values.size(), 2u);
    dispatch_main_queue_drain();
    EXPECT_EQ(receiver.values.size(), 3u);

    // A target without an action, or an action without a target, sends nothing, silently.
    view.setAction(QByteArray());
    view.performTargetActionWithObject(QVariant(1));
    view.queueTargetActionWithObject(QVariant(1));
    view.setAction("takeValue:");
    view.setTarget(nullptr);
    view.performTargetActionWithObject(QVariant(1));
    view.queueTargetActionWithObject(QVariant(1));
    // A drain count of zero shows that neither a missing action nor a nil target queued a block.
    EXPECT_EQ(dispatch_main_queue_drain(), 0);
    EXPECT_EQ(receiver.values.size(), 3u);

    // A destroyed target reads nil.
    {
        Receiver shortLived;
        view.setTarget(&shortLived);
    }
    // Once shortLived is destroyed, the target reads as a null QObject pointer through key-value
    // coding.
    EXPECT_EQ(valueForKey(&view, "target"), QVariant::fromValue<QObject *>(nullptr));
    // Sending with that nil target does nothing and throws nothing.
    view.performTargetActionWithObject(QVariant(1));

    // A target that does not answer the action is the caller's error.
    QObject mute;
    view.setTarget(&mute);
    // Unlike a nil target, a live target without an invokable takeValue makes the perform throw
    // NSException.
    EXPECT_THROW(view.performTargetActionWithObject(QVariant(1)), NSException);
    EXPECT_TRUE(view.acceptsFirstMouse(nullptr));
}

TEST_F(TargetAction, OverriddenTargetAndUpdatesFirst) {
    UpdateCheckingReceiver delegate;
    Composite composite;
    composite.delegate = &delegate;
    composite.setAction("takeValue:");
    // The combined call runs updateViewControls and then sends the action at once, so the delegate
    // records 1.
    composite.updateViewControlsPerformAction(&composite);
    ASSERT_EQ(delegate.updatesSeen.size(), 1u);
    EXPECT_EQ(delegate.updatesSeen[0], 1);  // the target saw the inner controls already updated

    composite.updateViewControlsQueueAction(&composite);
    // The queued form updates the controls at once (updates is 2) but holds the action back until
    // the drain.
    EXPECT_EQ(composite.updates, 2);
    EXPECT_EQ(delegate.updatesSeen.size(), 1u);
    dispatch_main_queue_drain();
    ASSERT_EQ(delegate.updatesSeen.size(), 2u);
    EXPECT_EQ(delegate.updatesSeen[1], 2);
}

TEST_F(TargetAction, TextFieldForwarderForwardsEveryValue) {
    Receiver receiver;
    NSUITextFieldForwarder field;
    field.setTarget(&receiver);
    field.setAction("takeValue:");
    NSSlider slider;
    slider.setMaxValue(10);
    slider.setDoubleValue(2.5);

    // Each row pairs one of the field's take*ValueFrom members with the text the field should hold
    // once it has taken the value.
    struct Row {
        void (NSTextField::*take)(QObject *);
        const char *text;
    };
    // The slider holds 2.5 out of 10, so the double, float and string rows give "2.5" and the int
    // row gives "2".
    const std::vector<Row> rows = {
        {&NSTextField::takeDoubleValueFrom, "2.5"},
        {&NSTextField::takeFloatValueFrom, "2.5"},
        {&NSTextField::takeIntValueFrom, "2"},
        {&NSTextField::takeStringValueFrom, "2.5"},  // the slider has no text
        {&NSTextField::takeObjectValueFrom, "junk"},
    };
    NSTextField source;
    source.setStringValue("junk");
    for (size_t i = 0; i < rows.size(); ++i) {
        // The first three rows take from the slider; the string and object rows take from the
        // source text field.
        QObject *sender = i < 3 ? static_cast<QObject *>(&slider) : static_cast<QObject *>(&source);
        if (i == 3) source.setStringValue("2.5");
        if (i == 4) source.setStringValue("junk");
        (field.*rows[i].take)(sender);
        ASSERT_EQ(receiver.values.size(), i + 1) << i;
        EXPECT_EQ(NSKeyValueCoding::objectFromVariant(receiver.values[i]), &field);  // the field, not the sender
        // Reading the field's stringValue inside the action shows that the field already holds the
        // new value when the action is sent.
        EXPECT_EQ(receiver.texts[i], QString::fromLatin1(rows[i].text));
    }

    // A target without the method, a nil target or no action: the value is taken, nothing sent.
    QObject mute;
    field.setTarget(&mute);
    // Here a target without the method is not an error, unlike performTargetActionWithObject in
    // the first test.
    EXPECT_NO_THROW(field.takeDoubleValueFrom(&slider));
    field.setTarget(nullptr);
    field.takeDoubleValueFrom(&slider);
    field.setTarget(&receiver);
    field.setAction(QByteArray());
    field.takeDoubleValueFrom(&slider);
    EXPECT_EQ(receiver.values.size(), rows.size());
    // Although nothing was sent in these three cases, the field still took the slider's value.
    EXPECT_EQ(field.stringValue(), QStringLiteral("2.5"));

    // From another thread the caller waits while the main thread runs the action.
    field.setAction("takeValue:");
    // Atomic because the worker writes the flag while the test thread reads it.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        // forwardActionEventFrom blocks the worker until the main thread runs the action, so the
        // loop below has to keep draining the queue for it to return.
        field.forwardActionEventFrom(nullptr);
        done = true;
    });
    // The 20-second deadline ends the draining loop if the flag is never set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        dispatch_main_queue_drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    ASSERT_EQ(receiver.values.size(), rows.size() + 1);
    EXPECT_EQ(receiver.threads.back(), std::this_thread::get_id());

    // Return in the field sends its action with the typed text.
    field.clear();
    QTest::keyClicks(&field, "0.75");
    // Return sends the action with the text typed so far; the field then reads 0.75 as its
    // doubleValue.
    QTest::keyClick(&field, Qt::Key_Return);
    ASSERT_EQ(receiver.values.size(), rows.size() + 2);
    EXPECT_EQ(receiver.texts.back(), QStringLiteral("0.75"));
    EXPECT_DOUBLE_EQ(valueForKey(&field, "doubleValue").toDouble(), 0.75);
}

TEST_F(TargetAction, TextFieldNumbers) {
    // Each row gives a text, its leading double and its leading int. For example, "  -3.5e2px"
    // skips spaces and reads -350 as a double but stops at the dot for -3 as an int; "1e" ignores
    // an exponent with no digits; "1e999" overflows to infinity while the int reads 1;
    // "-99999999999" clamps to the int minimum; "nan" reads 0.
    const std::vector<std::tuple<QString, double, int>> rows = {
        {"0.25", 0.25, 0}, {"  -3.5e2px", -350, -3}, {"8b1", 8, 8}, {"yes", 0, 0}, {".5", 0.5, 0},
        {"1e", 1, 1}, {"+7.", 7, 7}, {"", 0, 0}, {"1e999", std::numeric_limits<double>::infinity(), 1},
        {"-99999999999", -99999999999.0, std::numeric_limits<int>::min()}, {"nan", 0, 0},
    };
    for (const auto &[text, number, integer] : rows) {
        EXPECT_EQ(NSTextField::leadingDoubleValue(text), number) << text.toStdString();
        EXPECT_EQ(NSTextField::leadingIntValue(text), integer) << text.toStdString();
    }
    NSTextField field;
    field.setDoubleValue(0.1);
    // setDoubleValue(0.1) shows the short form "0.1".
    EXPECT_EQ(field.stringValue(), QStringLiteral("0.1"));
    field.setFloatValue(0.1f);
    // The float 0.1f also shows "0.1", not the longer digits the float gives when widened to a
    // double.
    EXPECT_EQ(field.stringValue(), QStringLiteral("0.1"));
}

TEST_F(TargetAction, TextViewTakesStringValue) {
    NSUITextViewTakesStringValue view;
    view.setStringValue("first");
    // taken is read before the typing; the check below shows that later typing does not change it.
    const QString taken = valueForKey(&view, "stringValue").toString();
    // Moving the cursor to the end makes the typed text append to "first".
    view.moveCursor(QTextCursor::End);
    QTest::keyClicks(&view, " typing");
    EXPECT_EQ(taken, QStringLiteral("first"));
    EXPECT_TRUE(view.stringValue().endsWith(QStringLiteral(" typing")));

    NSTextField source;
    source.setStringValue("from the field");
    view.takeStringValueFrom(&source);
    EXPECT_EQ(view.string(), QStringLiteral("from the field"));
    QObject mute;
    // An object with no stringValue makes takeStringValueFrom throw, and the check below shows the
    // text is left as it was.
    EXPECT_THROW(view.takeStringValueFrom(&mute), NSException);
    EXPECT_EQ(view.string(), QStringLiteral("from the field"));
}

}  // namespace

#include "TargetActionViewTest.moc"
