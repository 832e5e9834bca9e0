// NSApplication: the application object over the program's QApplication (or QCoreApplication,
// which must exist first). It binds the main dispatch queue to the Qt event loop while it
// lives, and posts the two application notifications of the default centre, with itself as
// the object: "NSApplicationWillFinishLaunchingNotification" once, before the event loop
// starts, followed at once by "NSApplicationDidFinishLaunchingNotification" (so objects restored
// by the first are complete when the second arrives), and "NSApplicationWillTerminateNotification" once, when the event loop is about to
// end (terminate, or any quit of the Qt application).
//
// It also serves the Carbon event-loop timers of the main thread (movies playing offscreen
// tick on them) from the Qt event loop: a single-shot Qt timer wakes the loop when the
// earliest Carbon timer is due and fires what is due; arming a Carbon timer, from any thread,
// reschedules it.
#pragma once

#include <QObject>
#include <QTimer>

inline constexpr char NSApplicationWillFinishLaunchingNotification[] = "NSApplicationWillFinishLaunchingNotification";
inline constexpr char NSApplicationDidFinishLaunchingNotification[] = "NSApplicationDidFinishLaunchingNotification";
inline constexpr char NSApplicationWillTerminateNotification[] = "NSApplicationWillTerminateNotification";

class NSApplication : public QObject {
    Q_OBJECT
public:
    // Raises "NSInternalInconsistencyException" without a Qt application or when another
    // NSApplication lives.
    NSApplication();
    ~NSApplication() override;

    // The application object; null when none lives.
    static NSApplication *sharedApplication();

    // Posts will- and did-finish-launching (the first call only).
    void finishLaunching();
    // finishLaunching, then the Qt event loop; answers its exit code.
    int run();
    // Posts will-terminate (once) and ends the event loop, leaving the windows open as they are
    // (no close events: a QGuiApplication's quit() would close them all first).
    Q_INVOKABLE void terminate(QObject *sender = nullptr);

private:
    void postWillTerminate();
    // Fires the main thread's due Carbon timers, then waits for the next one.
    void serveCarbonTimers();
    Q_INVOKABLE void scheduleCarbonTimers();

    QTimer mCarbonTimers;

    bool mLaunched = false;
    bool mTerminated = false;
};
