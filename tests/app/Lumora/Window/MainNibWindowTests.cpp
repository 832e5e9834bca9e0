// The main nib in a window on the X server, in the test's own process, the way the program
// runs it: start-up, the application object, the nib with the delegate as owner, the launch.
//  - the camera window shows the test camera's moving colour bars through "iSight" (pixels
//    read from the window with the window-image layer);
//  - launch and terminate reach the controllers in their order (recording controllers in the
//    inspector's and the bookmarks panel's places);
//  - quitting leaves no thread and no file in the runtime folder behind;
//  - every menu item the application names is there and works on what the nib joined: the
//    recorder makes a movie of the live picture, the effect stepper and amount reach the
//    composition, the look is copied as text and pasted back as a bookmark, the feed's saved
//    designs are listed in the Designs menu.
#include <Lumora/LumoraMainNib.h>
#include <Lumora/LumoraInputPanel.h>
#include <Lumora/LumoraMainWindow.h>
#include <Lumora/LumoraInstallerPanel.h>

#include "WindowPixels.h"
#include "sdk/RiradI/RiradITestApplication.h"

#include <CoreGraphics/CGWindow.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGDataProvider.h>
#include <Foundation/NSApplication.h>
#include <Foundation/NSNotification.h>
#include <LumoraApp/Feeds/LumoraBookmarksPanel.h>
#include <LumoraApp/EffectPacks/LumoraInterpolationController.h>
#include <CocoaQZ/QTKit/QRecordingNote.h>
#include <LumoraApp/Skin/LumoraScreenPlace.h>
#include <LumoraApp/Snapshots/LumoraRecorder.h>
#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>
#include <LumoraApp/Startup/AppHelpMenuController.h>
#include <LumoraApp/Startup/AppInspector.h>
#include <LumoraApp/Snapshots/SnapViewWindowController.h>
#include <LumoraApp/Startup/LumoraStartup.h>
#include <LumoraApp/EffectPacks/LumoraStepperController.h>
#include <LumoraApp/MIDI/QMIDIController.h>
#include <QCam/Camera/QCamSwitcher.h>
#include <QCam/CameraControls/NSUIBaseImageControls.h>
#include <QCam/CameraControls/QCamReflecterView.h>
#include <QTKit/MovieFileWriter.h>
#include <LumoraApp/CameraSources/CamInputVDIGController.h>
#include <AppKit/NSButton.h>
#include <QTKit/MovieFlattener.h>
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UICocoaControls/NSUIImageViewParam.h>
#include <LumoraApp/FrameLoop/LumoraLayerViewNibbler.h>
#include <RiradI/UICocoaControls/NSUIBookmarksController.h>
#include <RiradI/UIParamMapping/ATOM_FEED.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>
#include <RiradI/UIParamMapping/NSUIDesignFeed.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/UIParamMapping/NSUIPersistentPrefs.h>
#include <AppKit/NSWindow.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>
#include <dispatch/dispatch.h>
#include <LumoraApp/FrameLoop/NSUILumoraView.h>
#include <LumoraApp/TintStage/QTZInputController.h>
#include <LumoraApp/FrameLoop/UCoreFnSampler.h>
#include <QuickTime/TestCamera.h>
#include <QCam/Camera/QCamDefaultCaptureFormat.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QMenuBar>
#include <QMultiMap>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QScreen>
#include <QPixmap>
#include <QImage>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

#include "support/EventLoop.h"
#include "support/FakeLauncher.h"
#include "support/XcbTestKeyboard.h"
#include "support/NumberedMovies.h"
#include "support/TestFolders.h"
#include "support/WindowManager.h"
#include "support/media/TestMedia.h"

#include "MainNibTest.h"

namespace {

using namespace window_pixels;

QStringList RuntimeFiles() {
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return folder.isEmpty() ? QStringList() : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

class Recorder : public QObject {
    Q_OBJECT
public:
    Recorder(QString name, QStringList *journal) : mName(std::move(name)), mJournal(journal) {}
    Q_INVOKABLE void applicationDidFinishLaunching(const NSNotification &) { mJournal->append(mName + " launch"); }
    Q_INVOKABLE void applicationWillTerminate(const NSNotification &) { mJournal->append(mName + " terminate"); }

private:
    QString mName;
    QStringList *mJournal;
};

class MainNibWindow : public MainNibTest {};

// One run of the application: start, launch, a few seconds of frames, what the test does
// with the running application, the main window closed. With recorders the launch order is
// journaled in the inspector's and the bookmarks panel's places; without, the nib's own
// panels launch.
struct Session {
    int frames = 0;
    int ticks = 0;  // render-timer ticks that found a picture (composed or composed already)
    WindowPixels first, later;
    QRect viewArea;
    bool compositionOpen = false;
    QStringList journal;
};

using SessionHook = std::function<void(LumoraMainNib &)>;

QAction *Item(LumoraMainNib &nib, const char *name) { return nib.mainWindow()->findChild<QAction *>(QString::fromLatin1(name)); }

// beforeLaunch runs once the nib is loaded and observed, as the program hands over the files
// named on its command line.
Session RunSession(const SessionHook &whileRunning = {}, bool recorders = true, const SessionHook &beforeLaunch = {}) {
    Session session;
    NSApplication application;
    LumoraMainNib nib;
    if (!nib.load()) return session;
    AppController *delegate = nib.delegate();
    Recorder inspector("inspector", &session.journal), bookmarks("bookmarks", &session.journal);
    if (recorders) {
        delegate->outletAppInspector = &inspector;
        delegate->outletBookmarksPanel = &bookmarks;
    }
    delegate->observeApplication();
    NSNotificationCenter::ObserverToken token = NSNotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(NSApplicationDidFinishLaunchingNotification), nullptr, [&nib, &session](const NSNotification &) {
            nib.didFinishLaunching();
            session.journal.append(nib.renderView()->isCompositionOpenPrivate() ? "effect open" : "no effect");
        });
    if (beforeLaunch) beforeLaunch(nib);
    NSUILumoraView *view = nib.renderView();
    QWidget *window = nib.mainWindow();
    window->show();
    // Limits for a loaded machine: the window's surface is waited for, not timed.
    if (!QTest::qWaitForWindowExposed(window, 60000) || !SpinUntil([view] { return view->hasWindowSurface(); }, 60000))
        return session;
    QTimer::singleShot(0, [&] {
        // Frames enough for the camera to have started and the bars to show.
        SpinUntil([view] { return view->displayLinkFrameCount() >= 30; }, 20000);
        Spin(500);
        session.frames = int(view->displayLinkFrameCount());
        session.ticks = int(view->composedFrameCount() + view->unchangedTickCount());
        session.first = Capture(CGWindowID(window->winId()));
        Spin(400);
        session.later = Capture(CGWindowID(window->winId()));
        session.viewArea = QRect(view->mapTo(window, QPoint(0, 0)), view->size());
        session.compositionOpen = view->isCompositionOpenPrivate();
        if (whileRunning) whileRunning(nib);
        delegate->windowShouldClose(window);  // the camera window closes: the application ends
    });
    application.run();
    NSNotificationCenter::defaultCenter().removeObserver(token);
    nib.close();
    return session;
}

// The threads of the process by id, but for the global queues' pool: its threads live as long as
// the process and it grows to the peak of the parallel work asked of it (the masks' row bands),
// which depends on the machine's load.
QStringList Threads() {
    QStringList threads;
    for (const QString &id : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(id));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "dispatch-pool") threads.append(id);
    }
    return threads;
}

// The runtime folder's files, but for what lives as long as the user's session: the surface
// registry and the lock files beside service names.
QStringList SessionRuntimeFiles() {
    QStringList files;
    for (const QString &name : RuntimeFiles())
        if (name != QLatin1String("IOSurface.registry") && !name.endsWith(QLatin1String(".lock"))) files.append(name);
    return files;
}

TEST_F(MainNibWindow, TheCameraWindowShowsTheTestCameraThroughISightAndQuitsClean) {
    const QStringList runtimeBefore = SessionRuntimeFiles();
    const Session session = RunSession();
    EXPECT_GE(session.frames, 30);
    EXPECT_TRUE(session.compositionOpen);
    ASSERT_GT(session.first.width, 100);
    ASSERT_EQ(session.first.width, session.later.width);
    ASSERT_TRUE(QRect(0, 0, session.first.width, session.first.height).contains(session.viewArea));
    EXPECT_NEAR(double(session.viewArea.width()) / session.viewArea.height(), 640.0 / 480.0, 0.01) << "the picture keeps 4:3";
    // The bars of the test camera, moving: the picture is live.
    const QRect bars = session.viewArea.adjusted(0, session.viewArea.height() / 4, 0, -session.viewArea.height() / 4);
    EXPECT_GE(BarColoursSeen(session.first, bars), 5);
    EXPECT_NE(session.first.pixels, session.later.pixels) << "the bars move from frame to frame";
    // Launch and terminate in their order, the effect opened once the controllers launched.
    EXPECT_EQ(session.journal, (QStringList{"inspector launch", "bookmarks launch", "effect open", "bookmarks terminate",
                                            "inspector terminate"}));
    EXPECT_EQ(SessionRuntimeFiles(), runtimeBefore) << SessionRuntimeFiles().join(", ").toStdString();
}

TEST_F(MainNibWindow, WithoutACameraTheLoopRunsAllTheSame) {
    // No V4L2 camera and the test camera unplugged: launch does not wait for one.
    LumoraTestCameraSetUnplugged(true);
    const Session session = RunSession();
    LumoraTestCameraSetUnplugged(false);
    // A still picture is composed and drawn once per change; the loop ticks on.
    EXPECT_GE(session.frames, 1);
    EXPECT_GE(session.ticks, 30);
    EXPECT_TRUE(session.compositionOpen);
}

TEST_F(MainNibWindow, ARunLeavesNoThreadBehind) {
    // The first run starts what lives as long as the process (the GL driver's and Qt's
    // threads, the frame-sharing run loops); a second run adds nothing that stays.
    RunSession();
    Spin(300);
    const QStringList after = Threads();
    const Session again = RunSession();
    EXPECT_GE(again.frames, 30);
    EXPECT_TRUE(SpinUntil([&] { return Threads().size() <= after.size(); }, 5000))
        << Threads().size() << " threads after the second run, " << after.size() << " after the first";
}

TEST_F(MainNibWindow, EveryMenuItemIsThereAndJoinedToWhatItWorksOn) {
    LumoraMainNib nib;
    ASSERT_TRUE(nib.load());
    QWidget *window = nib.mainWindow();
    const struct {
        const char *name;
        bool enabled;
        const char *shortcut;
    } items[] = {
        {"menuOpenComposition", true, "Ctrl+O"},       {"menuReloadComposition", true, "Ctrl+R"},
        {"menuOpenBackgroundImage", true, ""},         {"menuOpenStencilImage", true, ""},
        {"menuRevealSnapshotFolder", true, ""},        {"menuQuit", true, "Ctrl+Q"},
        {"menuCopy", true, "Ctrl+C"},                  {"menuPaste", true, "Ctrl+V"},
        {"menuSnapShotTexture", true, "Ctrl+T"},       {"menuSnapShotDefaults", true, ""},
        {"menuSnapShotFormatJPEG", true, ""},          {"menuOpenSnapshot", true, ""},
        {"menuSnapshotCountDown", true, ""},
        {"menuToggleMovieRecording", true, "Ctrl+Shift+R"},
        {"menuPreviousEffect", true, "Ctrl+Up"},       {"menuNextEffect", true, "Ctrl+Down"},
        {"menuBookmarks", true, "Ctrl+B"},             {"menuCheckNewDesigns", true, ""},
        {"menuRefreshDesigns", true, ""},              {"menuInputSettings", true, "Ctrl+Shift+I"},
        {"menuInspector", true, "Ctrl+I"},             {"menuFilters", true, "Ctrl+Shift+F"},
        {"menuHelpContents", true, "F1"},
        {"_menuCheckForUpdates", true, ""},            {"menuInstallPlugIns", true, ""},
        {"mMenuItemAboutApp", true, ""},
    };
    for (const auto &item : items) {
        auto *action = window->findChild<QAction *>(QString::fromLatin1(item.name));
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->isEnabled(), item.enabled) << item.name;
        EXPECT_EQ(action->shortcut().toString(), QString::fromLatin1(item.shortcut)) << item.name;
    }
    AppController *delegate = nib.delegate();
    NSUILumoraView *view = nib.renderView();
    EXPECT_EQ(delegate->_openRecentMenu.data(), window->findChild<QMenu *>("_openRecentMenu"));
    // The nib's plain objects are connected, and so are the objects joined to it.
    EXPECT_NE(delegate->outletInputController.data(), nullptr);
    EXPECT_NE(delegate->outletPicturesFolder.data(), nullptr);
    EXPECT_NE(delegate->outletMoviesFolder.data(), nullptr);
    EXPECT_NE(view->lumoraBuffer(), nullptr);
    EXPECT_EQ(view->outletMenuItemOpenSnapshot.data(), Item(nib, "menuOpenSnapshot")) << "a menu item as an outlet";
    EXPECT_EQ(view->outletLumoraRecorder.data(), nib.recorder());
    EXPECT_NE(view->outletInterpolator.data(), nullptr);
    EXPECT_EQ(view->lumoraBuffer()->interpolationController(), view->outletInterpolator.data());
    EXPECT_EQ(delegate->outletBookmarksPanel.data(), nib.bookmarksPanel());
    ASSERT_NE(nib.bookmarksPanel(), nullptr);
    EXPECT_EQ(nib.bookmarksPanel()->mBookmarkTargetObject(), view);
    EXPECT_NE(view->outletBrowseController.data(), nullptr);
    ASSERT_NE(nib.midiController(), nullptr);
    EXPECT_EQ(nib.midiController()->outletAppController(), delegate) << "a MIDI note asks the delegate for a snapshot";
    // The effect pop-up: "iSight", a separator, then every effect of the packs, in the packs' order.
    const QStringList titles = nib.effectTitles();
    ASSERT_GT(titles.size(), 40);
    EXPECT_EQ(titles.first(), "iSight");
    EXPECT_TRUE(nib.effectsPopup()->itemText(1).isEmpty()) << "the separator";
    EXPECT_EQ(nib.stepper()->lumoraStepperMaximumValue(), nib.effectsPopup()->count() - 3);
    // At launch the About item takes its title and the window its picture's aspect ratio.
    delegate->applicationDidFinishLaunching(NSNotification());
    EXPECT_EQ(delegate->mMenuItemAboutApp->text(), "&About Lum@ra 2.0.4");
    delegate->applicationWillTerminate(NSNotification());
}

// Spins until the recorder has said its recording is finished (`finished`, set by its
// recordingFinished signal) and made the movie, for at most 30 s.
void WaitForTheMovie(LumoraRecorder *recorder, const bool &finished) {
    SpinUntil([&] {
        recorder->waitUntilFlatteningsFinished();
        dispatch_main_queue_drain();
        return finished;
    }, 30000);
}

TEST_F(MainNibWindow, RecordMovieMakesAMovieOfTheLivePictureWithSound) {
    const QString movies = USandboxMoviesFolder::defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(movies));
    bool recording = false, finished = false, made = false;
    QString moviePath;
    const Session session = RunSession([&](LumoraMainNib &nib) {
        QAction *record = Item(nib, "menuToggleMovieRecording");
        LumoraRecorder *recorder = nib.recorder();
        if (record == nullptr || recorder == nullptr) return;
        QObject::connect(recorder, &QMovieRecorderController::recordingFinished, [&](const QString &path, bool succeeded) {
            finished = true;
            made = succeeded;
            moviePath = path;
        });
        nib.mainWindow()->findChild<QToolButton *>("recordButton")->click();  // the bar's button is the item's
        recording = recorder->isRecording() && record->isChecked();
        recorder->waitUntilStarted();  // its files made off the window (long on a loaded machine)
        Spin(1500);
        record->trigger();
        EXPECT_FALSE(record->isChecked());
        WaitForTheMovie(recorder, finished);
    });
    EXPECT_GE(session.frames, 30);
    EXPECT_TRUE(recording) << "the item starts the recorder and shows it";
    ASSERT_TRUE(finished);
    EXPECT_TRUE(made);
    EXPECT_EQ(QFileInfo(moviePath).fileName(), "Lumora 0000.mov");
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(moviePath.toStdString(), info), 0);
    EXPECT_TRUE(info.hasVideo);
    EXPECT_TRUE(info.hasAudio) << "the test microphone's sound";
    EXPECT_EQ(info.width, 640);
    // One movie frame per camera frame the loop took: at 30 a second that is about 45, but a
    // loaded machine under the sanitizers takes far fewer, so only "several" is asked.
    EXPECT_GE(info.videoFrames, 5) << "a second and a half of the camera's frames";
    // Nothing but the movie is left in the folder.
    EXPECT_EQ(QDir(movies).entryList(QDir::Files), QStringList{"Lumora 0000.mov"});
}

TEST_F(MainNibWindow, WithoutAMicrophoneTheWindowSaysSoWithoutABoxAndThePictureIsRecorded) {
    const QString movies = USandboxMoviesFolder::defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(movies));
    for (const QString &file : QDir(movies).entryList(QDir::Files)) QFile::remove(QDir(movies).filePath(file));
    ::setenv("LUMORA_TEST_MICROPHONE", "0", 1);
    ::setenv("LUMORA_SOUND_INPUT_DEVICE", "hw:CARD=NoSuchCard", 1);
    bool finished = false, made = false, sawBox = false;
    QString moviePath, message;
    RunSession([&](LumoraMainNib &nib) {
        // A box that would block the window is counted and closed, so that the test goes on.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&sawBox] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                sawBox = true;
                modal->close();
            }
        });
        watch.start(20);
        LumoraRecorder *recorder = nib.recorder();
        QObject::connect(recorder, &QMovieRecorderController::recordingFinished, [&](const QString &path, bool succeeded) {
            finished = true;
            made = succeeded;
            moviePath = path;
        });
        Item(nib, "menuToggleMovieRecording")->trigger();
        recorder->waitUntilStarted();
        SpinUntil([&nib] { return !nib.windowMessage().isEmpty(); }, 3000);
        message = nib.windowMessage();
        Spin(1000);
        Item(nib, "menuToggleMovieRecording")->trigger();
        WaitForTheMovie(recorder, finished);
    });
    ::setenv("LUMORA_TEST_MICROPHONE", "1", 1);
    ::unsetenv("LUMORA_SOUND_INPUT_DEVICE");
    EXPECT_FALSE(sawBox) << "no modal box";
    EXPECT_TRUE(message.contains("without sound")) << message.toStdString();
    EXPECT_TRUE(message.contains("hw:CARD=NoSuchCard")) << message.toStdString();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(made);
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(moviePath.toStdString(), info), 0);
    EXPECT_TRUE(info.hasVideo);
    EXPECT_FALSE(info.hasAudio);
    EXPECT_GE(info.videoFrames, 3);
}

TEST_F(MainNibWindow, QuittingWhileRecordingFinishesTheMovie) {
    const QString movies = USandboxMoviesFolder::defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(movies));
    bool recording = false;
    RunSession([&](LumoraMainNib &nib) {
        Item(nib, "menuToggleMovieRecording")->trigger();
        recording = nib.recorder()->isRecording();
        nib.recorder()->waitUntilStarted();
        Spin(1000);
    });  // the window closes with the recording under way
    ASSERT_TRUE(recording);
    const QString movie = QDir(movies).filePath("Lumora 0000.mov");
    EXPECT_TRUE(SpinUntil([&] { return QFileInfo::exists(movie); }, 10000));
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movie.toStdString(), info), 0);
    EXPECT_GE(info.videoFrames, 3) << "a second of the camera's frames (few on a loaded machine)";
    EXPECT_EQ(QDir(movies).entryList(QDir::Files), QStringList{"Lumora 0000.mov"}) << "nothing half-made left beside it";
}

// Spins until the main window shows a message, for at most `milliseconds`, and gives what it
// shows then in `shown`.
void WaitForTheMessage(LumoraMainNib &nib, int milliseconds, QString &shown) {
    auto *window = qobject_cast<LumoraMainWindow *>(nib.mainWindow());
    ASSERT_NE(window, nullptr);
    SpinUntil([&] {
        dispatch_main_queue_drain();
        return !window->currentMessage().isEmpty();
    }, milliseconds);
    shown = window->currentMessage();
}

// What a killed recording leaves: in the movies folder its hidden video, fragments of 640 x 480
// grey frames, and its claimed movie name, empty; in the state folder its note.
void LeaveAKilledRecording(const QString &movies) {
    lumora::qtkit::MovieFileWriter writer;
    lumora::qtkit::MovieFileWriter::Format format;
    format.pixelFormat = 'BGRA';
    format.codec = kAnimationCodecType;
    format.fragmentSeconds = 1.0;
    ASSERT_EQ(writer.Open(QDir(movies).filePath("Lumora 0000.qt").toStdString(), 640, 480, format), noErr);
    const std::vector<uint8_t> grey(640 * 480 * 4, 0x80);
    for (int n = 0; n < 40; ++n) ASSERT_EQ(writer.WriteFrame(grey.data(), 640 * 4, n * 20, 20), noErr);
    QFile left(QString::fromStdString(writer.temporaryPath()));
    ASSERT_TRUE(left.copy(QDir(movies).filePath(".Lumora 0000.qt.Kil1ed")));
    QFile claim(QDir(movies).filePath("Lumora 0000.mov"));
    ASSERT_TRUE(claim.open(QIODevice::WriteOnly));
    ASSERT_NE(QRecordingNote::noteRecording(claim.fileName(), {}), nullptr);  // the note stays
}  // the writer goes with its own temporary file

TEST_F(MainNibWindow, ARecordingCutOffByAKillIsRecoveredAtStartAndTheWindowSaysSo) {
    const QString movies = USandboxMoviesFolder::defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(movies));
    LeaveAKilledRecording(movies);
    QString shown;
    RunSession([&](LumoraMainNib &nib) {
        ASSERT_NO_FATAL_FAILURE(WaitForTheMessage(nib, 20000, shown));
    });
    EXPECT_EQ(shown, QStringLiteral("A recording that was cut off has been recovered as \u201cLumora 0000.mov\u201d."));
    EXPECT_EQ(QDir(movies).entryList(QDir::Files | QDir::Hidden), QStringList{"Lumora 0000.mov"});
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(QDir(movies).filePath("Lumora 0000.mov").toStdString(), info), 0);
    EXPECT_EQ(info.width, 640);
    EXPECT_NEAR(info.videoSeconds, 1.0, 1 / 30.0) << "the whole fragment; the open one was never on the disk";
}

TEST_F(MainNibWindow, ARecordingKilledInTheRememberedMoviesFolderIsRecoveredAtTheNextStart) {
    // A first start with the Videos folder elsewhere: the settings remember it as the movies
    // folder, also once the variable is gone.
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    defaults.removeObject(QStringLiteral("AppController"));
    ASSERT_TRUE(defaults.synchronize());
    const QString old = QDir::home().filePath(QStringLiteral("OldVideos"));
    ::setenv("XDG_VIDEOS_DIR", old.toLocal8Bit().constData(), 1);
    RunSession();
    ::unsetenv("XDG_VIDEOS_DIR");
    ASSERT_TRUE(QFileInfo(old).isDir());
    ASSERT_NE(USandboxMoviesFolder::defaultFolderPath(), old);

    // A recording in that folder, with the test microphone, killed after five seconds of sound.
    QProcess recording;
    recording.start(QStringLiteral(LUMORA_RECORDING_PROCESS), {QStringLiteral("record-sound"), old});
    ASSERT_TRUE(recording.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    while (!recording.canReadLine() && timer.elapsed() < 60000) recording.waitForReadyRead(1000);
    ASSERT_EQ(recording.readLine().trimmed(), "recording");
    const auto hidden = [&old](const QString &pattern) {
        const QFileInfoList found = QDir(old).entryInfoList({pattern}, QDir::Files | QDir::Hidden);
        return found.isEmpty() ? qint64(-1) : found.first().size();
    };
    constexpr qint64 kBytesPerSecond = 48000 * 2 * 2;
    while (hidden(".Lumora 0000.aiff.*") < 5 * kBytesPerSecond && timer.elapsed() < 90000) QThread::msleep(50);
    ASSERT_GE(hidden(".Lumora 0000.aiff.*"), 5 * kBytesPerSecond);
    recording.kill();
    ASSERT_TRUE(recording.waitForFinished(30000));
    ASSERT_GT(hidden(".Lumora 0000.qt.*"), 0);
    ASSERT_EQ(QFileInfo(QDir(old).filePath("Lumora 0000.mov")).size(), 0) << "the claimed name, empty";

    // The next start, without the variable: the recording comes back where it was made, and
    // the next one goes beside it.
    QString shown;
    bool finished = false;
    RunSession([&](LumoraMainNib &nib) {
        ASSERT_NO_FATAL_FAILURE(WaitForTheMessage(nib, 60000, shown));
        LumoraRecorder *recorder = nib.recorder();
        QObject::connect(recorder, &QMovieRecorderController::recordingFinished, [&] { finished = true; });
        Item(nib, "menuToggleMovieRecording")->trigger();
        recorder->waitUntilStarted();
        Spin(1000);
        Item(nib, "menuToggleMovieRecording")->trigger();
        WaitForTheMovie(recorder, finished);
    });
    const QString movie = QDir(old).filePath(QStringLiteral("Lumora 0000.mov"));
    EXPECT_EQ(shown.toStdString(),
              QStringLiteral("A recording that was cut off has been recovered as \u201c%1\u201d.").arg(movie).toStdString());
    EXPECT_TRUE(finished);
    EXPECT_EQ(QDir(old).entryList(QDir::Files | QDir::Hidden).join(" | ").toStdString(), "Lumora 0000.mov | Lumora 0001.mov")
        << "no wreck beside them";
    lumora::qtkit::MovieFileInfo info;
    ASSERT_EQ(lumora::qtkit::GetMovieFileInfo(movie.toStdString(), info), 0);
    EXPECT_TRUE(info.hasVideo);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_GE(info.audioSeconds, 4.9) << "the five seconds of sound";
    EXPECT_GE(info.videoSeconds, 1.0);
}

// A settings file cut short before the program starts, with its last good copy beside it.
class MainNibWindowDamagedSettings : public MainNibWindow {
protected:
    void SetUp() override {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs an X display (scripts/test runs this under Xvfb)";
        NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(defaults.filePath()).absolutePath()));
        QFile backup(defaults.backupFilePath());
        ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
        backup.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>lumoraTestKept</key><string>yes</string></dict></plist>");
        backup.close();
        QFile cut(defaults.filePath());
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>lumoraTestKept</key><str");
        cut.close();
        MainNibWindow::SetUp();
    }
};

TEST_F(MainNibWindowDamagedSettings, TheWindowSaysOnceThatTheSettingsWereRestored) {
    // Settings read before this test wrote the damaged file (another test of this process)
    // never meet it.
    const QStringList damaged = QFileInfo(NSUserDefaults::standardUserDefaults().filePath()).dir().entryList({"*.damaged"});
    if (NSUserDefaults::standardUserDefaults().stringForKey("lumoraTestKept") != QLatin1String("yes") || damaged.isEmpty())
        GTEST_SKIP() << "the settings of this process were read before the test damaged them";
    QString shown;
    RunSession([&](LumoraMainNib &nib) {
        auto *window = qobject_cast<LumoraMainWindow *>(nib.mainWindow());
        ASSERT_NE(window, nullptr);
        shown = window->currentMessage();
    });
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The settings file \u201c"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("restored from its last good copy"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(damaged.first())) << shown.toStdString();
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("lumoraTestKept"), QStringLiteral("yes"));
    // Told once: a second run of the window has nothing to say.
    QString again = QStringLiteral("unset");
    RunSession([&](LumoraMainNib &nib) { again = qobject_cast<LumoraMainWindow *>(nib.mainWindow())->currentMessage(); });
    EXPECT_EQ(again, QString());
}

TEST_F(MainNibWindow, TheStepperAndTheAmountReachTheComposition) {
    QString afterNext, afterPrevious, atTop, playingAtTop, aboveTop;
    double amount = -1;
    RunSession([&](LumoraMainNib &nib) {
        QComboBox *popup = nib.effectsPopup();
        // From "iSight" (the bar's button is the item's): the first effect of the packs.
        nib.mainWindow()->findChild<QToolButton *>("nextEffectButton")->click();
        afterNext = nib.renderView()->compositionName();
        Item(nib, "menuNextEffect")->trigger();
        Item(nib, "menuPreviousEffect")->trigger();
        afterPrevious = nib.renderView()->compositionName();
        Item(nib, "menuPreviousEffect")->trigger();  // above the packs' first effect: "iSight"
        atTop = popup->currentText();
        playingAtTop = nib.renderView()->compositionName();
        Item(nib, "menuPreviousEffect")->trigger();  // at the top: nothing above
        aboveTop = popup->currentText();
        auto *slider = nib.mainWindow()->findChild<NSSlider *>("effectAmountSlider");
        slider->setValue(slider->maximum());
        amount = qobject_cast<LumoraInterpolationController *>(nib.renderView()->outletInterpolator.data())->inputEffectAmountNormal();
        riradi_test::SaveScreenshot(nib.mainWindow(), QStringLiteral("CameraWindow"));
    });
    const QStringList titles = [] {
        LumoraMainNib nib;
        return nib.load() ? nib.effectTitles() : QStringList();
    }();
    ASSERT_GT(titles.size(), 1);
    EXPECT_EQ(afterNext, titles.at(1));
    EXPECT_EQ(afterPrevious, titles.at(1));
    EXPECT_EQ(atTop, "iSight") << "the arrows reach every item of the pop-up";
    EXPECT_EQ(playingAtTop, "iSight");
    EXPECT_EQ(aboveTop, "iSight");
    EXPECT_DOUBLE_EQ(amount, 1.0);
}

// What the effect pop-up shows when the composition playing is none of its items, or one of
// them chosen some other way than in the pop-up.
struct PopUpShows {
    int index = -2;
    QString text;  // the item's title, or the title shown without an item
    QString playingName, playingPath;
};

PopUpShows Shown(LumoraMainNib &nib) {
    const QComboBox *popup = nib.effectsPopup();
    return {popup->currentIndex(), popup->currentIndex() < 0 ? popup->placeholderText() : popup->currentText(),
            nib.renderView()->compositionName(), nib.renderView()->compositionPath()};
}

// A composition file that is none of the pop-up's items: a copy of "iSight" under another name.
QString LookFile() {
    const QString look = QDir::home().filePath(QStringLiteral("My Look.qtz"));
    if (!QFileInfo::exists(look)) QFile::copy(QCoreApplication::applicationDirPath() + "/iSight.qtz", look);
    return look;
}

TEST_F(MainNibWindow, TheEffectPopUpShowsTheCompositionOpenedFromAFile) {
    const QString look = LookFile();
    ASSERT_TRUE(QFileInfo::exists(look));
    PopUpShows opened, previous, reopenedByName;
    RunSession([&](LumoraMainNib &nib) {
        Item(nib, "menuNextEffect")->trigger();  // a pack's effect plays first
        nib.delegate()->setOpenPanel([look](const QStringList &) { return std::make_pair(true, look); });
        Item(nib, "menuOpenComposition")->trigger();
        opened = Shown(nib);
        // Up from a file's composition: the top of the pop-up.
        Item(nib, "menuPreviousEffect")->trigger();
        previous = Shown(nib);
        // A pack's effect opened by name elsewhere (a bookmark, MIDI) is its item again.
        nib.renderView()->openCompositionName(nib.effectTitles().at(2), false);
        reopenedByName = Shown(nib);
    });
    EXPECT_EQ(opened.playingPath, look);
    EXPECT_EQ(opened.index, -1) << "no item stands for the file";
    EXPECT_EQ(opened.text, "My Look");
    EXPECT_EQ(previous.index, 0);
    EXPECT_EQ(previous.playingName, "iSight");
    EXPECT_EQ(reopenedByName.index, 3) << "the packs' second effect";
    EXPECT_EQ(reopenedByName.text, reopenedByName.playingName);
}

// File > Open Recent lists a composition as soon as it is opened, in the same run, first.
TEST_F(MainNibWindow, OpenRecentListsTheCompositionJustOpened) {
    const QString look = LookFile();
    ASSERT_TRUE(QFileInfo::exists(look));
    AppController::clearRecentDocuments();
    QStringList before, after;
    RunSession([&](LumoraMainNib &nib) {
        QMenu *recent = nib.mainWindow()->findChild<QMenu *>(QStringLiteral("_openRecentMenu"));
        ASSERT_NE(recent, nullptr);
        const auto items = [recent] {
            QStringList texts;
            for (QAction *item : recent->actions())
                if (!item->isSeparator()) texts << item->text();
            return texts;
        };
        before = items();
        nib.delegate()->setOpenPanel([look](const QStringList &) { return std::make_pair(true, look); });
        Item(nib, "menuOpenComposition")->trigger();
        after = items();
    });
    EXPECT_EQ(before, QStringList{"&Clear Menu"});
    EXPECT_EQ(after, (QStringList{"My Look.qtz", "&Clear Menu"}));
    AppController::clearRecentDocuments();
}

TEST_F(MainNibWindow, AtLaunchTheStoredEffectPlaysAndACompositionNamedToTheProgramWinsOverIt) {
    const QStringList titles = [] {
        LumoraMainNib nib;
        return nib.load() ? nib.effectTitles() : QStringList();
    }();
    ASSERT_GT(titles.size(), 3);
    const QString stored = titles.at(3);
    NSUserDefaultSaveObject("outletEffectsPopupButton", QVariant(stored));
    // The nib's own panels launch, as in the program (the bookmarks panel among them).
    PopUpShows plain, named;
    RunSession([&](LumoraMainNib &nib) { plain = Shown(nib); }, false);
    const QString look = LookFile();
    RunSession([&](LumoraMainNib &nib) { named = Shown(nib); }, false,
               [&look](LumoraMainNib &nib) { nib.delegate()->applicationOpenFiles({look}); });
    NSUserDefaultSaveObject("outletEffectsPopupButton", QVariant(QStringLiteral("iSight")));
    EXPECT_EQ(plain.playingName, stored) << "the effect chosen last time plays";
    EXPECT_EQ(plain.text, stored);
    EXPECT_EQ(named.playingPath, look) << "the composition named on the command line plays";
    EXPECT_EQ(named.text, "My Look");
}

TEST_F(MainNibWindow, TheWindowsPlaceAndTheAmountComeBackAtTheNextLaunch) {
    QString placed, again;
    double amountAgain = -1, sliderAgain = -1;
    RunSession([&](LumoraMainNib &nib) {
        QWidget *window = nib.mainWindow();
        window->move(window->pos() + QPoint(37, 23));
        Spin(200);
        placed = NSWindow::stringWithSavedFrame(window);
        auto *tweening = qobject_cast<LumoraInterpolationController *>(nib.renderView()->outletInterpolator.data());
        tweening->setInputEffectAmount(0.8);
    });
    RunSession([&](LumoraMainNib &nib) {
        again = NSWindow::stringWithSavedFrame(nib.mainWindow());
        amountAgain = qobject_cast<LumoraInterpolationController *>(nib.renderView()->outletInterpolator.data())
                          ->inputEffectAmountNormal();
        sliderAgain = nib.mainWindow()->findChild<NSSlider *>("effectAmountSlider")->doubleValue();
    });
    NSUserDefaults::standardUserDefaults().removeObject(QStringLiteral("LumoraEffectAmount"));
    NSUserDefaults::standardUserDefaults().removeObject(QStringLiteral("LumoraMainWindowFrame"));
    EXPECT_FALSE(placed.isEmpty());
    EXPECT_EQ(again, placed) << "the camera window opens where it was left";
    EXPECT_NEAR(amountAgain, 0.8, 1e-6) << "the amount of the last run";
    EXPECT_NEAR(sliderAgain, 0.8, 0.01);
}

// The panels open at Quit (Ctrl+Q) are open again at the next launch; one left closed stays
// closed.
TEST_F(MainNibWindow, ThePanelsOpenAtQuitAreOpenAgainAtTheNextLaunch) {
    const struct {
        const char *item;  // the menu item that opens it
        bool opened;
        std::function<QWidget *(LumoraMainNib &)> panel;
    } panels[] = {
        {"menuInputSettings", true, [](LumoraMainNib &nib) { return nib.inputPanel()->widget(); }},
        {"menuBookmarks", true, [](LumoraMainNib &nib) -> QWidget * { return nib.bookmarksPanel(); }},
        {"menuInspector", true, [](LumoraMainNib &nib) { return qobject_cast<QWidget *>(nib.delegate()->outletAppInspector.data()); }},
        {"menuFilters", false, [](LumoraMainNib &nib) { return nib.filtersPanel()->widget(); }},
    };
    QStringList openAtQuit, openAgain;
    const auto openPanels = [&panels](LumoraMainNib &nib) {
        QStringList open;
        for (const auto &p : panels)
            if (p.panel(nib) != nullptr && p.panel(nib)->isVisible()) open << p.item;
        return open;
    };
    RunSession([&](LumoraMainNib &nib) {
        for (const auto &p : panels)
            if (p.opened) Item(nib, p.item)->trigger();
        Spin(300);
        openAtQuit = openPanels(nib);
        Item(nib, "menuQuit")->trigger();
    }, false);
    RunSession([&](LumoraMainNib &nib) {
        Spin(300);
        openAgain = openPanels(nib);
    }, false);
    for (const char *key : {LumoraInputPanel::kVisibleKey, LumoraBookmarksPanel::kVisibleKey, AppInspector::kVisibleKey})
        NSUserDefaults::standardUserDefaults().removeObject(QString::fromLatin1(key));
    const std::string opened = "menuInputSettings menuBookmarks menuInspector";
    ASSERT_EQ(openAtQuit.join(' ').toStdString(), opened);
    EXPECT_EQ(openAgain.join(' ').toStdString(), opened);
}

TEST_F(MainNibWindow, TheAboutBoxNamesTheApplicationAsItsMenuItemDoes) {
    QString item, title, text;
    RunSession([&](LumoraMainNib &nib) {
        QAction *about = Item(nib, "mMenuItemAboutApp");
        item = about->text();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->close();
            }
        });
        watch.start(20);
        about->trigger();
        SpinUntil([&title] { return !title.isEmpty(); }, 5000);
    });
    EXPECT_EQ(item, "&About Lum@ra 2.0.4");
    EXPECT_EQ(title, "About Lum@ra");
    EXPECT_TRUE(text.startsWith("Lum@ra 2.0.4")) << text.toStdString();
}

TEST_F(MainNibWindow, TheLookIsCopiedAsTextAndPastedBackAsABookmark) {
    QString copied, playing;
    qsizetype before = -1, after = -1;
    RunSession([&](LumoraMainNib &nib) {
        NSUIBookmarksController *bookmarks = nib.bookmarksPanel()->outletBookmarksController();
        QApplication::clipboard()->clear();
        Item(nib, "menuCopy")->trigger();
        copied = QApplication::clipboard()->text();
        playing = nib.renderView()->compositionName();
        before = bookmarks->presets().size();
        Item(nib, "menuPaste")->trigger();
        after = bookmarks->presets().size();
        LumoraMainNib::showPanel(nib.bookmarksPanel());
        riradi_test::SaveScreenshot(nib.bookmarksPanel(), QStringLiteral("BookmarksPanel"));
    });
    EXPECT_FALSE(playing.isEmpty()) << "the effect opened at launch is named";
    EXPECT_TRUE(copied.contains("camera.composition.menu=" + playing + ";")) << copied.toStdString();
    EXPECT_EQ(after, before + 1);
}

TEST_F(MainNibWindow, TheCameraDeviceMenuListsTheCamerasAndSwitchesBetweenThem) {
    // Items after "No Camera" and its separator: the cameras, the one in use checked.
    struct Listing {
        QStringList cameras;
        QString checked;
        bool channelOpen = false;
    };
    const auto list = [](LumoraMainNib &nib) {
        Listing listing;
        QMenu *menu = nib.mainWindow()->findChild<QMenu *>("menuCameraDevice");
        emit menu->aboutToShow();
        const QList<QAction *> items = menu->actions();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i)->isChecked()) listing.checked = items.at(i)->text();
            if (i >= 2 && !items.at(i)->isSeparator()) listing.cameras.append(items.at(i)->text());
        }
        listing.channelOpen = nib.inputPanel()->reflecterView()->camReflecter()->HasVideoChannel();
        return listing;
    };
    Listing atLaunch, afterNoCamera, afterCamera;
    QString first;
    RunSession([&](LumoraMainNib &nib) {
        atLaunch = list(nib);
        QMenu *menu = nib.mainWindow()->findChild<QMenu *>("menuCameraDevice");
        ASSERT_GE(menu->actions().size(), 3);
        menu->actions().first()->trigger();  // "No Camera"
        afterNoCamera = list(nib);
        if (atLaunch.cameras.isEmpty()) return;
        first = atLaunch.cameras.first();
        for (QAction *item : menu->actions())
            if (item->text() == first) item->trigger();
        afterCamera = list(nib);
    });
    ASSERT_FALSE(atLaunch.cameras.isEmpty()) << "the test camera is listed";
    EXPECT_TRUE(atLaunch.channelOpen);
    EXPECT_EQ(atLaunch.checked, first);
    EXPECT_FALSE(afterNoCamera.channelOpen);
    EXPECT_EQ(afterNoCamera.checked, "&No Camera");
    EXPECT_TRUE(afterCamera.channelOpen);
    EXPECT_EQ(afterCamera.checked, first);
}

TEST_F(MainNibWindow, WithTheCountDownOnTheSnapshotIsTakenThreeSecondsLater) {
    const QString pictures = USandboxPicturesFolder::defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(pictures));
    const auto taken = [&pictures] { return QDir(pictures).entryList(QDir::Files); };
    struct Shot {
        qint64 milliseconds = -1;
        QStringList countingFaces;
        QStringList files;
    };
    const auto shoot = [&](LumoraMainNib &nib, bool countDown) {
        Shot shot;
        Item(nib, "menuOpenSnapshot")->setChecked(false);
        Item(nib, "menuSnapshotCountDown")->setChecked(countDown);
        auto *button = nib.mainWindow()->findChild<QToolButton *>("snapshotButton");
        const QStringList before = taken();
        QElapsedTimer timer;
        timer.start();
        button->click();
        SpinUntil([&] {
            if (!shot.countingFaces.contains(button->text())) shot.countingFaces.append(button->text());
            return taken().size() > before.size();
        }, 15000);
        shot.milliseconds = timer.elapsed();
        shot.files = taken();
        return shot;
    };
    Shot counted, atOnce;
    RunSession([&](LumoraMainNib &nib) {
        counted = shoot(nib, true);
        SpinUntil([&] { return nib.mainWindow()->findChild<QToolButton *>("snapshotButton")->text() == "S&napshot"; }, 5000);
        atOnce = shoot(nib, false);
    });
    ASSERT_EQ(counted.files.size(), 1);
    EXPECT_GE(counted.milliseconds, 2500) << "three seconds counted down";
    EXPECT_TRUE(counted.countingFaces.contains("3…") && counted.countingFaces.contains("1…"))
        << counted.countingFaces.join(" ").toStdString();
    ASSERT_EQ(atOnce.files.size(), 2);
    EXPECT_LT(atOnce.milliseconds, counted.milliseconds);
    EXPECT_FALSE(atOnce.countingFaces.contains("3…"));
}

// The colour chart of the colour checks: flat patches side by side.
struct ColourPatch {
    const char *name;
    int r, g, b;
};
const ColourPatch kChart[] = {{"red", 255, 0, 0},       {"green", 0, 255, 0}, {"blue", 0, 0, 255},
                              {"white", 255, 255, 255}, {"grey", 128, 128, 128}, {"black", 0, 0, 0},
                              {"skin", 224, 172, 105}};
constexpr int kChartPatches = int(sizeof kChart / sizeof kChart[0]);

// A 640 x 480 picture of the chart's patches as vertical stripes, saved as PNG.
QString WriteChart(const QString &folder) {
    QImage chart(640, 480, QImage::Format_RGB32);
    for (int x = 0; x < 640; ++x) {
        const ColourPatch &p = kChart[x * kChartPatches / 640];
        for (int y = 0; y < 480; ++y) chart.setPixel(x, y, qRgb(p.r, p.g, p.b));
    }
    const QString path = folder + "/chart.png";
    return chart.save(path) ? path : QString();
}

// The mean colour of the middle of stripe `index` of `stripes` across `area` of a picture.
struct Mean {
    int r = 0, g = 0, b = 0;
};
template <typename PixelAt>
Mean StripeMean(const QRect &area, int index, int stripes, const PixelAt &pixelAt) {
    const int x0 = area.left() + area.width() * (2 * index + 1) / (2 * stripes);
    const int y0 = area.top() + area.height() / 2;
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = y0 - 4; y <= y0 + 4; ++y)
        for (int x = x0 - 3; x <= x0 + 3; ++x, ++n) {
            const uint32_t p = pixelAt(x, y);
            r += p >> 16 & 255, g += p >> 8 & 255, b += p & 255;
        }
    return Mean{int(r / n), int(g / n), int(b / n)};
}

// Each stripe within `tolerance` of its patch (the picture may show the chart mirrored).
template <typename PixelAt>
void ExpectChart(const QRect &area, int tolerance, const char *where, const PixelAt &pixelAt) {
    const Mean first = StripeMean(area, 0, kChartPatches, pixelAt);
    const bool mirrored = std::abs(first.r - kChart[kChartPatches - 1].r) + std::abs(first.g - kChart[kChartPatches - 1].g) <
                          std::abs(first.r - kChart[0].r) + std::abs(first.g - kChart[0].g);
    for (int i = 0; i < kChartPatches; ++i) {
        const ColourPatch &p = kChart[mirrored ? kChartPatches - 1 - i : i];
        const Mean m = StripeMean(area, i, kChartPatches, pixelAt);
        EXPECT_NEAR(m.r, p.r, tolerance) << where << ": " << p.name;
        EXPECT_NEAR(m.g, p.g, tolerance) << where << ": " << p.name;
        EXPECT_NEAR(m.b, p.b, tolerance) << where << ": " << p.name;
    }
}

TEST_F(MainNibWindow, AStillPictureShowsItsTrueColoursInTheViewTheSnapshotAndTheMovie) {
    // The still goes into the 4:2:2 output frame in the library's matrix and is drawn by the
    // renderer: both must agree on the matrix, or red is no longer red.
    const QString chart = WriteChart(QDir::homePath());
    ASSERT_FALSE(chart.isEmpty());
    const QString pictures = USandboxPicturesFolder::defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(pictures));
    const QString movies = USandboxMoviesFolder::defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(movies));
    WindowPixels shot;
    QRect area;
    QStringList snapshots;
    QString moviePath;
    RunSession([&](LumoraMainNib &nib) {
        ASSERT_TRUE(nib.cameraInputController()->openFileName(chart));
        Spin(1500);
        shot = Capture(CGWindowID(nib.mainWindow()->winId()));
        area = QRect(nib.renderView()->mapTo(nib.mainWindow(), QPoint(0, 0)), nib.renderView()->size());
        Item(nib, "menuOpenSnapshot")->setChecked(false);
        Item(nib, "menuSnapshotCountDown")->setChecked(false);
        nib.mainWindow()->findChild<QToolButton *>("snapshotButton")->click();
        SpinUntil([&] { return !QDir(pictures).entryList(QDir::Files).isEmpty(); }, 15000);
        Spin(200);
        snapshots = QDir(pictures).entryList(QDir::Files);
        // A second of the chart recorded.
        LumoraRecorder *recorder = nib.recorder();
        bool finished = false;
        QObject::connect(recorder, &QMovieRecorderController::recordingFinished,
                         [&](const QString &path, bool) { finished = true, moviePath = path; });
        nib.mainWindow()->findChild<QToolButton *>("recordButton")->click();
        recorder->waitUntilStarted();
        Spin(1000);
        Item(nib, "menuToggleMovieRecording")->trigger();
        WaitForTheMovie(recorder, finished);
    });
    ASSERT_GT(shot.width, 100);
    ExpectChart(area, 3, "the view", [&](int x, int y) { return shot.at(x, y); });
    ASSERT_FALSE(snapshots.isEmpty());
    const QImage snapshot(pictures + "/" + snapshots.first());
    ASSERT_FALSE(snapshot.isNull()) << snapshots.join(", ").toStdString();
    ExpectChart(snapshot.rect(), 3, "the snapshot", [&](int x, int y) { return uint32_t(snapshot.pixel(x, y)); });
    // The movie's first frame, decoded by the movie layer into an ARGB world (bytes A R G B).
    ASSERT_FALSE(moviePath.isEmpty());
    std::vector<uint8_t> frame;
    ASSERT_EQ(lumora::test::DrawMovieFrameARGB(moviePath.toStdString(), 640, 480, 0, frame), 0);
    ExpectChart(QRect(0, 0, 640, 480), 6, "the movie", [&](int x, int y) {
        const uint8_t *p = frame.data() + (size_t(y) * 640 + size_t(x)) * 4;
        return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    });
}

TEST_F(MainNibWindow, FramesAreSharedFromLaunchUntilTheShareButtonTurnsItOff) {
    struct State {
        bool sharing = false, checked = false;
    };
    std::vector<State> states;
    RunSession([&](LumoraMainNib &nib) {
        auto *button = nib.mainWindow()->findChild<QToolButton *>("shareButton");
        const auto note = [&] { states.push_back({nib.renderView()->isBroadcasting(), button->isChecked()}); };
        note();
        button->click();
        note();
        button->click();
        note();
    });
    ASSERT_EQ(states.size(), 3u);
    EXPECT_TRUE(states[0].sharing && states[0].checked) << "on from launch";
    EXPECT_TRUE(!states[1].sharing && !states[1].checked) << "off";
    EXPECT_TRUE(states[2].sharing && states[2].checked) << "on again";
}

TEST_F(MainNibWindow, TheSavedDesignsAreListedInTheDesignsMenu) {
    // Designs saved by an earlier download, and no check on start-up: nothing is downloaded.
    QVariantMap designs;
    for (const char *name : {"Alpha", "Beta"})
        designs.insert(name, ATOM_FEED_ITEM::toVariant(ATOM_FEED_ITEM::atomFeedItemWithTitle(
                                 name, NSUIDesignCodes::codeStringFromDictionary({{"design", name}}))));
    ASSERT_TRUE(NSUIDesignFeed::setPrefsDesignsDictionary(designs, QStringLiteral("Dedorodurero")));
    NSUserDefaults::standardUserDefaults().setObject(QVariant(qlonglong(0)), QStringLiteral("menuDesignsCheckNewDesignsOnStartup:"));
    QStringList listed;
    bool checkOnStartup = true;
    RunSession([&](LumoraMainNib &nib) {
        const QList<QAction *> items = nib.mainWindow()->findChild<QMenu *>("menuDesigns")->actions();
        for (qsizetype i = items.indexOf(Item(nib, "menuDesignsSeparator")) + 1; i > 0 && i < items.size(); ++i)
            listed.append(items.at(i)->text());
        checkOnStartup = Item(nib, "menuCheckNewDesigns")->isChecked();
    }, false);
    EXPECT_EQ(listed, (QStringList{"Alpha", "Beta"}));
    EXPECT_FALSE(checkOnStartup);
    EXPECT_EQ(ATOM_FEED_HTTP_GET::runningBackgroundGets(), 0);
}

// ---- Sources chosen by the user ---------------------------------------------------------------

// Chooses `path` in the file dialog that picking the source pop-up's item opens, as a user
// does; the dialog's name filters.
QStringList ChooseSourceFile(LumoraMainNib &nib, int item, const QString &path) {
    QStringList filters;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            filters = dialog->nameFilters();
            // Typed into the name field, as selectFile leaves the field alone while it has the focus.
            dialog->selectFile(path);
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) name->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");  // what its Open button does
        } else if (auto *other = qobject_cast<QDialog *>(modal)) {
            // Nothing else may stop the user: say what it was and close it, not hang.
            ADD_FAILURE() << "a modal window: " << other->windowTitle().toStdString();
            other->reject();
        }
    });
    poll.start(50);
    auto *popup = nib.mainWindow()->findChild<QComboBox *>("sourcePopup");
    popup->setCurrentIndex(item);
    Q_EMIT popup->activated(item);
    poll.stop();
    return filters;
}

QString Notice(LumoraMainNib &nib) { return static_cast<LumoraMainWindow *>(nib.mainWindow())->notice(); }

// The colour in the middle of the camera view, as one of the movie's (-1 for none).
int MovieColourAt(LumoraMainNib &nib) {
    const WindowPixels shot = Capture(CGWindowID(nib.mainWindow()->winId()));
    const QRect area(nib.renderView()->mapTo(nib.mainWindow(), QPoint(0, 0)), nib.renderView()->size());
    if (shot.width == 0 || !QRect(0, 0, shot.width, shot.height).contains(area.center())) return -1;
    const uint32_t p = shot.at(area.center().x(), area.center().y());
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(p >> 16 & 255) - int(colours[i] >> 16 & 255)) < 48 &&
            std::abs(int(p >> 8 & 255) - int(colours[i] >> 8 & 255)) < 48 && std::abs(int(p & 255) - int(colours[i] & 255)) < 48)
            return i;
    return -1;
}

// The movie's colours as the view shows them, one entry a change, for about `milliseconds`.
std::vector<int> WatchMovieColours(LumoraMainNib &nib, int milliseconds) {
    std::vector<int> seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        Spin(30);
        const int colour = MovieColourAt(nib);
        if (colour >= 0 && (seen.empty() || seen.back() != colour)) seen.push_back(colour);
    }
    return seen;
}

// Whether two 0xRRGGBB colours are alike: each component within 48.
bool NearColour(uint32_t p, uint32_t q) {
    return std::abs(int(p >> 16 & 255) - int(q >> 16 & 255)) < 48 && std::abs(int(p >> 8 & 255) - int(q >> 8 & 255)) < 48 &&
           std::abs(int(p & 255) - int(q & 255)) < 48;
}

uint32_t Rgb(const lumora::test::Colour &c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

// The quadrant picture (QuadrantPicture: red, green above; blue, white below) as the area of
// the shot shows it filled: the colour in the middle of each quarter, in the picture's order.
// The view may show the picture mirrored, as a mirror does: the side where red is is its left.
std::array<uint32_t, 4> QuadrantsShown(const WindowPixels &shot, const QRect &area) {
    const int top = area.top() + area.height() / 4, bottom = area.top() + 3 * area.height() / 4;
    int redSide = area.left() + area.width() / 4, otherSide = area.left() + 3 * area.width() / 4;
    if (!NearColour(shot.at(redSide, top), 0xFF0000)) std::swap(redSide, otherSide);
    return {shot.at(redSide, top), shot.at(otherSide, top), shot.at(redSide, bottom), shot.at(otherSide, bottom)};
}

// Files that cannot be shown are refused with a notice in the camera window naming the file
// and the reason, and the picture of before (the test camera) stays; a TIFF is listed and shown.
TEST_F(MainNibWindow, AFileThatCannotBeShownIsRefusedInTheWindowAndTheCameraStays) {
    using namespace lumora::test;
    ScopedFolder folder("sources");
    const std::string png = folder.file("whole.png");
    ASSERT_TRUE(WritePNG(png, 64, 48, QuadrantPicture(64, 48), true));
    const std::string whole = ReadFile(png);
    const struct {
        const char *file;
        int item;  // 1 still, 2 movie
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"notes.png", 1, "just some text", "its content is not a PNG, JPEG or TIFF image"},
        {"empty.jpg", 1, "", "the file is empty"},
        {"cut.png", 1, whole.substr(0, whole.size() / 2), "the image is damaged or cut short"},
        {"notes.pdf", 1, "just some text", "its content is not a PDF document Lumora can read"},
        {"notes.mov", 2, "just some text", "its content is not a movie with pictures Lumora can play"},
    };
    for (const auto &c : cases) ASSERT_TRUE(WriteFile(folder.file(c.file), c.bytes));
    const std::string tiff = folder.file("quadrants.tif");
    ASSERT_TRUE(WriteTIFF(tiff, 64, 48, QuadrantPicture(64, 48)));
    struct Seen {
        QString notice;
        int popup = -1;
        int bars = 0;
    };
    std::vector<Seen> seen;
    ASSERT_TRUE(WriteFile(folder.file("notes.qtz"), "just some text"));
    QString compositionNotice;
    bool effectStays = false;
    QStringList stillFilters;
    WindowPixels tiffShot;
    QRect area;
    RunSession([&](LumoraMainNib &nib) {
        auto *popup = nib.mainWindow()->findChild<QComboBox *>("sourcePopup");
        const auto viewArea = [&nib] { return QRect(nib.renderView()->mapTo(nib.mainWindow(), QPoint(0, 0)), nib.renderView()->size()); };
        for (const auto &c : cases) {
            ChooseSourceFile(nib, c.item, QString::fromStdString(folder.file(c.file)));
            Spin(300);
            area = viewArea();
            const QRect bars = area.adjusted(0, area.height() / 4, 0, -area.height() / 4);
            seen.push_back({Notice(nib), popup->currentIndex(), BarColoursSeen(Capture(CGWindowID(nib.mainWindow()->winId())), bars)});
        }
        // A composition that does not open (File > Open Composition…): said, the effect stays.
        nib.delegate()->openFile(QString::fromStdString(folder.file("notes.qtz")));
        compositionNotice = Notice(nib);
        effectStays = nib.renderView()->isCompositionOpenPrivate();
        stillFilters = ChooseSourceFile(nib, 1, QString::fromStdString(tiff));
        Spin(1500);
        area = viewArea();
        tiffShot = Capture(CGWindowID(nib.mainWindow()->winId()));
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(seen[i].notice, QStringLiteral("Cannot open “%1”: %2.").arg(cases[i].file, cases[i].reason));
        EXPECT_EQ(seen[i].popup, 0) << "the pop-up goes back to the camera";
        EXPECT_GE(seen[i].bars, 5) << "the camera's picture stays";
    }
    EXPECT_EQ(compositionNotice, QStringLiteral("Cannot open “notes.qtz”: it is not a composition Lumora can play."));
    EXPECT_TRUE(effectStays);
    ASSERT_FALSE(stillFilters.isEmpty());
    EXPECT_TRUE(stillFilters.first().contains("*.tif") && stillFilters.first().contains("*.tiff")) << stillFilters.first().toStdString();
    // The TIFF's quadrants: red and green above, blue below the red (the view may show the
    // picture mirrored, as a mirror does).
    ASSERT_GT(tiffShot.width, 0);
    const std::array<uint32_t, 4> tiffShown = QuadrantsShown(tiffShot, area);
    for (int quadrant : {0, 1, 2})
        EXPECT_TRUE(NearColour(tiffShown[quadrant], Rgb(lumora::test::kQuadrantColours[quadrant]))) << quadrant << ": " << std::hex << tiffShown[quadrant];
}

// A background or stencil picture that cannot be read is refused with the notice a source
// gets; the notice lies over the picture without moving or resizing the view, the background
// picture of before stays, and the next picture taken clears the notice.
TEST_F(MainNibWindow, ABackgroundOrStencilPictureThatCannotBeReadIsRefusedAndTheViewStays) {
    using namespace lumora::test;
    ScopedFolder folder("pictures");
    const std::string good = folder.file("quadrants.png");
    ASSERT_TRUE(WritePNG(good, 64, 48, QuadrantPicture(64, 48), true));
    const std::string whole = ReadFile(good);
    const struct {
        const char *menu;
        const char *file;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"menuOpenBackgroundImage", "notes.png", "just some text", "its content is not a PNG, JPEG or TIFF image"},
        {"menuOpenBackgroundImage", "empty.jpg", "", "the file is empty"},
        {"menuOpenBackgroundImage", "cut.png", whole.substr(0, whole.size() / 2), "the image is damaged or cut short"},
        {"menuOpenStencilImage", "notes.tif", "just some text", "its content is not a PNG, JPEG or TIFF image"},
        {"menuOpenStencilImage", "empty.png", "", "the file is empty"},
    };
    for (const auto &c : cases) ASSERT_TRUE(WriteFile(folder.file(c.file), c.bytes));
    struct Seen {
        QString notice;
        QRect view;
        QString background;  // the inspector's background picture
    };
    std::vector<Seen> seen;
    QRect viewBefore;
    QString afterSuccess = "unset";
    RunSession([&](LumoraMainNib &nib) {
        const auto viewRect = [&nib] { return QRect(nib.renderView()->mapTo(nib.mainWindow(), QPoint(0, 0)), nib.renderView()->size()); };
        auto *background = nib.inspector()->findChild<NSUIImageViewParam *>("backgroundImageView");
        const auto choose = [&nib](const char *menu, const std::string &path) {
            nib.delegate()->setOpenPanel([path](const QStringList &) { return std::make_pair(true, QString::fromStdString(path)); });
            Item(nib, menu)->trigger();
            Spin(200);
        };
        choose("menuOpenBackgroundImage", good);
        viewBefore = viewRect();
        for (const auto &c : cases) {
            choose(c.menu, folder.file(c.file));
            seen.push_back({Notice(nib), viewRect(), category_NSUIDropViewParam::pathParamValue(background)});
        }
        choose("menuOpenStencilImage", good);
        afterSuccess = Notice(nib);
    }, false);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(seen[i].notice.toStdString(), QStringLiteral("Cannot open “%1”: %2.").arg(cases[i].file, cases[i].reason).toStdString());
        EXPECT_EQ(seen[i].view, viewBefore) << "the notice does not move the picture";
        EXPECT_EQ(seen[i].background.toStdString(), good) << "the picture of before stays the background";
    }
    EXPECT_TRUE(afterSuccess.isEmpty()) << afterSuccess.toStdString();
}

// A good picture opened with File > Open Background Image… becomes the inspector's background
// picture: its picture view shows it, and with the picture drawn and the layer off the camera
// window shows it filling the view (mirrored or not: the view may mirror, as a mirror does).
TEST_F(MainNibWindow, ABackgroundPictureOpenedFromTheFileMenuIsShownInTheInspectorAndTheCameraWindow) {
    using namespace lumora::test;
    ScopedFolder folder("pictures");
    const std::string good = folder.file("quadrants.png");
    ASSERT_TRUE(WritePNG(good, 64, 48, QuadrantPicture(64, 48), true));
    QString path;
    QImage well;
    WindowPixels shot;
    QRect area;
    RunSession([&](LumoraMainNib &nib) {
        nib.delegate()->setOpenPanel([&good](const QStringList &) { return std::make_pair(true, QString::fromStdString(good)); });
        Item(nib, "menuOpenBackgroundImage")->trigger();
        Spin(200);
        QWidget *inspector = nib.inspector();
        auto *picture = inspector->findChild<NSUIImageViewParam *>("backgroundImageView");
        if (picture == nullptr) return;
        // A dialog cancelled afterwards keeps the picture.
        nib.delegate()->setOpenPanel([](const QStringList &) { return std::make_pair(false, QString()); });
        Item(nib, "menuOpenBackgroundImage")->trigger();
        Spin(200);
        path = category_NSUIDropViewParam::pathParamValue(picture);
        // The picture drawn, the layer (the camera) off.
        NSUILumoraView *view = nib.renderView();
        const uint64_t composed = view->composedFrameCount();
        inspector->findChild<QAbstractButton *>("backgroundImageDraw")->click();
        inspector->findChild<QAbstractButton *>("textureEnabledSwitch")->click();
        SpinUntil([view, composed] { return view->composedFrameCount() > composed + 2; }, 3000);
        const uint64_t shown = view->displayLinkFrameCount();
        SpinUntil([view, shown] { return view->displayLinkFrameCount() > shown + 2; }, 3000);
        Spin(200);
        area = QRect(view->mapTo(nib.mainWindow(), QPoint(0, 0)), view->size());
        shot = Capture(CGWindowID(nib.mainWindow()->winId()));
        inspector->show();
        (void)QTest::qWaitForWindowExposed(inspector);
        well = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }, false);
    EXPECT_EQ(path.toStdString(), good);
    // The picture view shows the picture: its red quadrant, and beside and below it the green,
    // blue and white ones.
    ASSERT_FALSE(well.isNull());
    QRect red;
    for (int y = 0; y < well.height(); ++y)
        for (int x = 0; x < well.width(); ++x)
            if (NearColour(well.pixel(x, y) & 0xFFFFFF, 0xFF0000)) red |= QRect(x, y, 1, 1);
    ASSERT_GE(red.width(), 4) << "no red in the picture view";
    const QPoint centre = red.center(), right(red.width(), 0), down(0, red.height());
    const auto at = [&well](QPoint p) { return well.valid(p) ? well.pixel(p) & 0xFFFFFF : 0u; };
    EXPECT_TRUE(NearColour(at(centre + right), 0x00FF00)) << std::hex << at(centre + right);
    EXPECT_TRUE(NearColour(at(centre + down), 0x0000FF)) << std::hex << at(centre + down);
    EXPECT_TRUE(NearColour(at(centre + right + down), 0xFFFFFF)) << std::hex << at(centre + right + down);
    // The camera window shows all four quadrants.
    ASSERT_GT(shot.width, area.right());
    ASSERT_GT(shot.height, area.bottom());
    const std::array<uint32_t, 4> shown = QuadrantsShown(shot, area);
    for (int quadrant : {0, 1, 2, 3})
        EXPECT_TRUE(NearColour(shown[quadrant], Rgb(lumora::test::kQuadrantColours[quadrant]))) << quadrant << ": " << std::hex << shown[quadrant];
}

// Pixels of the area brighter than dark grey (any component above 60), out of 1000.
int LitPerMille(const WindowPixels &shot, const QRect &area) {
    int lit = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3, ++all) {
            const uint32_t p = shot.at(x, y);
            lit += (p >> 16 & 255) > 60 || (p >> 8 & 255) > 60 || (p & 255) > 60 ? 1 : 0;
        }
    return all == 0 ? 0 : lit * 1000 / all;
}

// A picture opened with File > Open Stencil Image… becomes the Input Settings' stencil, as one
// chosen in its well: the well shows it (black on the left, white on the right), and with
// Stencil on the camera window shows the camera's bars through the white half and black where
// the picture is black (on either side: the view may mirror, as a mirror does).
TEST_F(MainNibWindow, AStencilPictureOpenedFromTheFileMenuIsTheStencilOfTheCameraWindow) {
    const QString fixture = qEnvironmentVariable("LUMORA_TEST_DATA") + QStringLiteral("/stencilHalves.png");
    ASSERT_TRUE(QFile::exists(fixture)) << fixture.toStdString();
    QString path;
    QImage well;
    WindowPixels before, after;
    QRect area;
    RunSession([&](LumoraMainNib &nib) {
        NSUILumoraView *view = nib.renderView();
        QWidget *panel = nib.inputPanel()->widget();
        auto *stencil = panel->findChild<NSUIImageViewParam *>("stencilImageWell");
        auto *enabled = panel->findChild<QAbstractButton *>("outletSampleMaskEnabled");
        if (stencil == nullptr || enabled == nullptr) return;
        const auto shoot = [&nib, view] {
            const uint64_t composed = view->composedFrameCount();
            SpinUntil([view, composed] { return view->composedFrameCount() > composed + 2; }, 5000);
            const uint64_t shown = view->displayLinkFrameCount();
            SpinUntil([view, shown] { return view->displayLinkFrameCount() > shown + 2; }, 5000);
            Spin(200);
            return Capture(CGWindowID(nib.mainWindow()->winId()));
        };
        nib.delegate()->setOpenPanel([&fixture](const QStringList &) { return std::make_pair(true, fixture); });
        Item(nib, "menuOpenStencilImage")->trigger();
        Spin(200);
        path = category_NSUIDropViewParam::pathParamValue(stencil);
        before = shoot();  // Stencil still off
        enabled->click();
        after = shoot();
        area = QRect(view->mapTo(nib.mainWindow(), QPoint(0, 0)), view->size());
        nib.inputPanel()->show();
        (void)QTest::qWaitForWindowExposed(panel);
        Spin(100);
        well = stencil->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }, false);
    EXPECT_EQ(path, fixture);
    ASSERT_FALSE(well.isNull());
    // The picture (64 x 48) in the middle of the well, not scaled up.
    const QPoint middle(well.width() / 2, well.height() / 2);
    EXPECT_LT(qGray(well.pixel(middle - QPoint(12, 0))), 40) << "the well shows the picture's black half";
    EXPECT_GT(qGray(well.pixel(middle + QPoint(12, 0))), 215) << "and its white half";
    ASSERT_GT(after.width, area.right());
    // The halves of the view, a little away from the middle, where the stencil's edge is.
    const QRect left(area.left(), area.top(), area.width() / 2 - 8, area.height());
    const QRect right(area.center().x() + 8, area.top(), area.right() - area.center().x() - 8, area.height());
    EXPECT_GE(BarColoursSeen(before, left), 2) << "before Stencil is on the camera's bars fill the view";
    EXPECT_GE(BarColoursSeen(before, right), 2);
    const bool blackLeft = LitPerMille(after, left) < LitPerMille(after, right);
    const QRect &black = blackLeft ? left : right, &through = blackLeft ? right : left;
    EXPECT_LT(LitPerMille(after, black), 20) << "the stencil's black half blacks the picture out";
    EXPECT_GE(BarColoursSeen(after, through), 2) << "the bars show through its white half";
}

// Text that is not a look (prose, settings of nothing the studio has, markers without settings,
// no text), a look cut short (in the middle of a line, no end marker) and a look naming an effect
// the studio does not have are refused in the notice line and add no bookmark; a look copied
// from the studio is added.
TEST_F(MainNibWindow, PastedTextThatIsNotALookIsRefusedAndAddsNoBookmark) {
    using Text = std::function<QString(const QString &copied)>;  // from the look Edit > Copy gives
    const auto given = [](const char *text) { return Text([text](const QString &) { return QString::fromUtf8(text); }); };
    const struct {
        const char *name;
        Text text;
        const char *refusal;  // the notice's end (null: a bookmark is added)
    } cases[] = {
        {"prose", given("hello world, not a look"), "the text is not a look."},
        {"unknown settings", given("colour=red;\r\nsize=12;"), "the text is not a look."},
        {"markers alone", given("com.tarvex.bookmark.begin;\r\ncom.tarvex.bookmark.end;\r\n"), "the text is not a look."},
        {"no text", given(""), "the clipboard holds no text."},
        {"half a look", [](const QString &copied) { return copied.left(copied.indexOf("camera.draw.angle=") + 20); },
         "the look is cut short: its end marker is missing."},
        {"an effect Lumora does not have",
         [](const QString &copied) {
             return QString(copied).replace(QRegularExpression("camera\\.composition\\.menu=[^;]*;"),
                                            "camera.composition.menu=No Such Effect;");
         },
         "the look names the effect “No Such Effect”, which Lumora does not have."},
        {"a look", [](const QString &copied) { return copied; }, nullptr},
    };
    struct Seen {
        QString pasted, notice;
        qsizetype added = -1;
    };
    std::vector<Seen> seen;
    RunSession([&](LumoraMainNib &nib) {
        NSUIBookmarksController *bookmarks = nib.bookmarksPanel()->outletBookmarksController();
        auto *window = static_cast<LumoraMainWindow *>(nib.mainWindow());
        QApplication::clipboard()->clear();
        Item(nib, "menuCopy")->trigger();
        const QString copied = QApplication::clipboard()->text();
        for (const auto &c : cases) {
            const QString text = c.text(copied);
            QApplication::clipboard()->clear();
            if (!text.isEmpty()) QApplication::clipboard()->setText(text);
            window->clearNotice();
            const qsizetype before = bookmarks->presets().size();
            Item(nib, "menuPaste")->trigger();
            Spin(50);
            seen.push_back({text, Notice(nib), bookmarks->presets().size() - before});
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        SCOPED_TRACE(seen[i].pasted.toStdString());
        EXPECT_EQ(seen[i].added, cases[i].refusal == nullptr ? 1 : 0);
        if (cases[i].refusal == nullptr) EXPECT_TRUE(seen[i].notice.isEmpty()) << seen[i].notice.toStdString();
        else {
            EXPECT_TRUE(seen[i].notice.startsWith(QStringLiteral("No bookmark was added"))) << seen[i].notice.toStdString();
            EXPECT_TRUE(seen[i].notice.endsWith(QString::fromUtf8(cases[i].refusal))) << seen[i].notice.toStdString();
        }
    }
}

// Without a file manager or a web browser (no session bus; no launcher on PATH, or one that
// fails because nothing is behind it), what would have shown a folder or a page says so in the
// notice line, with the folder or the address, so that the user can go there by hand. A
// launcher that opens them is handed the folder or the address and nothing is said.
class MainNibWindowWithoutDesktop : public MainNibWindow {
protected:
    void SetUp() override {
        // Before anything in the process reaches for the session bus.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-test-no-bus", 1);
        for (const char *name : {"BROWSER", "DEFAULT_BROWSER", "SNAP"}) ::unsetenv(name);
        MainNibWindow::SetUp();
    }
};

TEST_F(MainNibWindowWithoutDesktop, WhatCannotBeShownIsSaidWithTheFolderOrTheAddress) {
    lumora::test::ScopedFolder programs("no-programs");  // PATH while the items are used
    lumora::test::ScopedFolder snapshots("snapshots");
    const std::string snapshot = snapshots.file("Snapshot.png");
    ASSERT_TRUE(lumora::test::WritePNG(snapshot, 8, 8, lumora::test::QuadrantPicture(8, 8), false));
    const QString snapshotFolder = QFileInfo(QString::fromStdString(snapshot)).absolutePath();
    enum Launcher { kNone, kFailing, kOpening };
    struct Seen {
        Launcher launcher;
        const char *what;
        QString expected;  // the folder or address the notice names, or the launcher is handed
        QString notice;
        QString handed;
    };
    std::vector<Seen> seen;
    RunSession([&](LumoraMainNib &nib) {
        auto *window = static_cast<LumoraMainWindow *>(nib.mainWindow());
        QObject *pictures = nib.delegate()->outletPicturesFolder.data();
        const QString picturesFolder = pictures != nullptr ? pictures->property("folderPath").toString() : QString();
        SnapViewWindow *viewer = SnapViewWindowController::snapViewForMediaPath(QString::fromStdString(snapshot));
        const struct {
            const char *what;
            QString expected;
            std::function<void()> action;
        } items[] = {
            {"Show Snapshots Folder", QDir::toNativeSeparators(picturesFolder), [&] { Item(nib, "menuRevealSnapshotFolder")->trigger(); }},
            {"Lumora Help", AppHelpMenuController::appWebPageURL(QStringLiteral("help")).toString(),
             [&] { Item(nib, "menuHelpContents")->trigger(); }},
            {"Check for Updates", AppHelpMenuController::appWebPageURL(QStringLiteral("updates")).toString(),
             [&] { Item(nib, "_menuCheckForUpdates")->trigger(); }},
            {"Reveal", QDir::toNativeSeparators(snapshotFolder),
             [&] { if (viewer != nullptr) viewer->toolbarItemAction(QString::fromLatin1(SnapViewWindow::kRevealItem)); }},
        };
        for (const Launcher launcher : {kNone, kFailing, kOpening}) {
            const QByteArray path = qgetenv("PATH");
            std::unique_ptr<lumora::test::FakeLauncher> fake;
            if (launcher == kNone) ::setenv("PATH", programs.path().c_str(), 1);
            else fake = std::make_unique<lumora::test::FakeLauncher>(launcher == kFailing ? 3 : 0);
            int runs = 0;
            for (const auto &item : items) {
                window->clearNotice();
                item.action();
                QString handed;
                if (fake) {
                    const QStringList arguments = fake->Runs(++runs);
                    // Reaped: what the launcher's answer makes said is in the notice line.
                    handed = arguments.size() == runs ? arguments.back() : QString();
                } else {
                    SpinUntil([&] { return !Notice(nib).isEmpty(); }, 10000);
                }
                seen.push_back({launcher, item.what, item.expected, Notice(nib), handed});
            }
            fake.reset();
            ::setenv("PATH", path.constData(), 1);
        }
        if (viewer != nullptr) viewer->close();
    }, false);
    ASSERT_EQ(seen.size(), 12u) << "every item was used";
    for (const Seen &s : seen) {
        SCOPED_TRACE(std::string(s.what) + (s.launcher == kNone ? ", no launcher" : s.launcher == kFailing ? ", failing" : ", opening"));
        EXPECT_FALSE(s.expected.isEmpty());
        if (s.launcher == kOpening) {
            EXPECT_TRUE(s.notice.isEmpty()) << s.notice.toStdString();
            EXPECT_EQ(s.handed, s.expected);
        } else {
            EXPECT_TRUE(s.notice.contains(s.expected)) << s.notice.toStdString();
        }
    }
}

// The Input panel's preview shows the picture whole in its own shape, centred in a view of
// another shape, not stretched to the view's.
TEST_F(MainNibWindow, TheInputPanelPreviewKeepsThePicturesShape) {
    using namespace lumora::test;
    ScopedFolder folder("preview");
    const std::string white = folder.file("white.png");
    ASSERT_TRUE(WritePNG(white, 64, 48, std::vector<uint8_t>(64 * 48 * 4, 255), true));
    QRect drawn;
    QSize view;
    RunSession([&](LumoraMainNib &nib) {
        nib.inputPanel()->show();
        ChooseSourceFile(nib, 1, QString::fromStdString(white));
        QCamReflecterView *reflecter = nib.inputPanel()->reflecterView();
        reflecter->setActivePreview(true);
        Spin(500);
        const QImage shot = reflecter->grab().toImage().convertToFormat(QImage::Format_RGB32);
        view = shot.size();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) > 200) drawn |= QRect(x, y, 1, 1);
    });
    SCOPED_TRACE(QString("view %1 x %2").arg(view.width()).arg(view.height()).toStdString());
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NE(view.width() * 3, view.height() * 4) << "a view of another shape than the picture's";
    EXPECT_NEAR(double(drawn.width()) / drawn.height(), 4.0 / 3.0, 0.04) << drawn.width() << " x " << drawn.height();
    EXPECT_TRUE(drawn.width() == view.width() || drawn.height() == view.height()) << "as large as the view allows";
    EXPECT_NEAR(drawn.center().x(), (view.width() - 1) / 2.0, 1.5);
    EXPECT_NEAR(drawn.center().y(), (view.height() - 1) / 2.0, 1.5);
}

// What the camera window's view shows of the camera's bars (the rows between a quarter and
// three quarters of its height): mean luma, its mean distance from that mean, the least and
// the most luma and the most chroma (the largest difference of two components of a pixel).
// The bars move right by 4 camera pixels a frame and the view shows two and a half periods of
// them (the camera's 640 pixels): over the whole view, the mean of one picture went up and down
// by 30 with the half period at its edge. Only the columns that show whole periods of the bars
// are measured, each of them, so that a picture measures the same wherever its bars are.
struct PictureMeasure {
    double luma = 0, spread = 0, least = 255, chroma = 0, most = 0;
};

PictureMeasure MeasureView(LumoraMainNib &nib) {
    const WindowPixels shot = Capture(CGWindowID(nib.mainWindow()->winId()));
    const QRect area(nib.renderView()->mapTo(nib.mainWindow(), QPoint(0, 0)), nib.renderView()->size());
    // The picture fills the view (it keeps the camera frame's shape): a period of the bars is
    // 8 bars of kTestCameraBarWidth camera pixels.
    const double cameraWidth = QCamDefaultCaptureFormat::Get().format._Width;
    const double period = double(area.width()) * 8.0 * double(int(kTestCameraBarWidth)) / cameraWidth;
    const int columns = int(std::lround(std::floor(double(area.width()) / period) * period));
    std::vector<double> lumas;
    PictureMeasure m;
    for (int y = area.top() + area.height() / 4; y < area.top() + 3 * area.height() / 4; y += 3)
        for (int x = area.left(); x < area.left() + columns; ++x) {
            if (x >= shot.width || y >= shot.height) continue;
            const uint32_t p = shot.at(x, y);
            const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            lumas.push_back(luma);
            m.least = std::min(m.least, luma);
            m.most = std::max(m.most, luma);
            m.chroma = std::max(m.chroma, double(std::max({r, g, b}) - std::min({r, g, b})));
        }
    if (lumas.empty()) return m;
    for (double luma : lumas) m.luma += luma / double(lumas.size());
    for (double luma : lumas) m.spread += std::abs(luma - m.luma) / double(lumas.size());
    return m;
}

// Clicks the input panel's button of that object name (the panel may be closed).
void ClickInputPanelButton(LumoraMainNib &nib, const char *name) {
    if (auto *button = nib.inputPanel()->widget()->findChild<QAbstractButton *>(QString::fromLatin1(name))) button->click();
}

// The view before and after a key on one of the input panel's sliders, from the defaults (the
// panel's Reset Defaults clicked first), each waited for as a loaded machine may take a while,
// for at most `milliseconds`: `before` is measured until `measure` is back within 1 of what
// it is for `plain`, the camera's picture as the defaults leave it (the adjustments off), so
// that it is not the picture of the slider moved before; `after` until `measure` moved from
// `before` by more than `mark` the way `direction` says.
struct SliderMove {
    PictureMeasure before, after;
};

SliderMove MoveSlider(LumoraMainNib &nib, const PictureMeasure &plain, const char *slider, Qt::Key key,
                      double PictureMeasure::*measure, int direction, int milliseconds, double mark = 8.0) {
    QWidget *panel = nib.inputPanel()->widget();
    ClickInputPanelButton(nib, "resetButton");
    SliderMove move{MeasureView(nib), {}};
    QElapsedTimer timer;
    timer.start();
    while (std::abs(move.before.*measure - plain.*measure) > 1.0 && timer.elapsed() < milliseconds) {
        Spin(100);
        move.before = MeasureView(nib);
    }
    if (QWidget *control = panel->findChild<QWidget *>(QString::fromLatin1(slider))) QTest::keyClick(control, key);
    timer.restart();
    do {
        Spin(100);
        move.after = MeasureView(nib);
    } while ((move.after.*measure - move.before.*measure) * direction <= mark && timer.elapsed() < milliseconds);
    return move;
}

// The picture controls change the frames of the live camera: each moves the picture the way
// its name says, and saturation at its least gives grey. A still picture goes out as it is:
// the panel shows them disabled for it, and enabled again for the camera.
TEST_F(MainNibWindow, ThePictureControlsMoveTheCamerasPictureAndAreDisabledForAStill) {
    using namespace lumora::test;
    ScopedFolder folder("controls");
    const std::string still = folder.file("quadrants.png");
    ASSERT_TRUE(WritePNG(still, 64, 48, QuadrantPicture(64, 48), true));
    const char *const sliders[] = {"brightnessSlider", "contrastSlider", "saturationSlider", "gammaSlider",
                                   "blackLevelSlider", "whiteLevelSlider"};
    using Measure = double PictureMeasure::*;
    const struct {
        const char *slider;
        Qt::Key key;  // End: the slider's top, Home: its bottom
        Measure measure;
        int direction;  // +1 up, -1 down
        double mark;    // the least move asked for, well within what the bars show
    } cases[] = {
        {"brightnessSlider", Qt::Key_End, &PictureMeasure::luma, +1, 8.0},
        {"brightnessSlider", Qt::Key_Home, &PictureMeasure::luma, -1, 8.0},
        // Contrast at its top doubles the luma's distance from the middle, but the bars keep
        // their chroma and all but the grey ones reach the top or the bottom of a component:
        // the spread of their luma on the screen grows from 75 to 82 only.
        {"contrastSlider", Qt::Key_End, &PictureMeasure::spread, +1, 3.5},
        {"contrastSlider", Qt::Key_Home, &PictureMeasure::spread, -1, 8.0},
        {"gammaSlider", Qt::Key_End, &PictureMeasure::luma, +1, 8.0},
        {"gammaSlider", Qt::Key_Home, &PictureMeasure::luma, -1, 8.0},
        {"blackLevelSlider", Qt::Key_End, &PictureMeasure::least, +1, 8.0},  // black lifted
        {"whiteLevelSlider", Qt::Key_End, &PictureMeasure::luma, +1, 8.0},
        {"saturationSlider", Qt::Key_Home, &PictureMeasure::chroma, -1, 8.0},
    };
    std::vector<SliderMove> seen;
    PictureMeasure plain;
    QStringList enabledForStill, disabledForCamera;
    RunSession([&](LumoraMainNib &nib) {
        // The panel is left closed: open, it would lie over the camera window's picture.
        QWidget *window = nib.inputPanel()->widget();
        plain = MeasureView(nib);
        ClickInputPanelButton(nib, "enabledButton");
        for (const auto &c : cases)
            seen.push_back(MoveSlider(nib, plain, c.slider, c.key, c.measure, c.direction, 5000, c.mark));
        ClickInputPanelButton(nib, "resetButton");
        ChooseSourceFile(nib, 1, QString::fromStdString(still));
        Spin(300);
        for (const char *slider : sliders)
            if (window->findChild<QWidget *>(slider)->isEnabled()) enabledForStill << slider;
        ChooseSourceFile(nib, 0, QString());
        Spin(300);
        for (const char *slider : sliders)
            if (!window->findChild<QWidget *>(slider)->isEnabled()) disabledForCamera << slider;
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const auto &c = cases[i];
        const double before = seen[i].before.*c.measure, after = seen[i].after.*c.measure;
        SCOPED_TRACE(std::string(c.slider) + (c.key == Qt::Key_End ? " at its top" : " at its bottom"));
        EXPECT_NEAR(before, plain.*c.measure, 1.0) << "Reset Defaults gives the camera's own picture back";
        EXPECT_GT((after - before) * c.direction, c.mark) << before << " then " << after;
    }
    EXPECT_GT(seen.back().before.chroma, 100.0) << "the bars are coloured";
    EXPECT_LT(seen.back().after.chroma, 12.0) << "saturation at its least: grey";
    EXPECT_TRUE(enabledForStill.isEmpty()) << enabledForStill.join(' ').toStdString();
    EXPECT_TRUE(disabledForCamera.isEmpty()) << disabledForCamera.join(' ').toStdString();
}

// Gamma bends the picture between black and white and leaves both where they are: at either
// end of its slider the camera's black bar stays black and its white bar white.
TEST_F(MainNibWindow, GammaAtEitherEndKeepsTheBlackAndWhiteOfTheCamerasBars) {
    const struct {
        Qt::Key key;    // Home: the slider's bottom, End: its top
        int direction;  // of the mean luma
    } cases[] = {{Qt::Key_Home, -1}, {Qt::Key_End, +1}};
    std::vector<PictureMeasure> neutral, moved;
    PictureMeasure plain;
    RunSession([&](LumoraMainNib &nib) {
        plain = MeasureView(nib);
        ClickInputPanelButton(nib, "enabledButton");
        for (const auto &c : cases) {
            const SliderMove move = MoveSlider(nib, plain, "gammaSlider", c.key, &PictureMeasure::luma, c.direction, 10000);
            Spin(300);  // and a few frames more
            neutral.push_back(move.before);
            moved.push_back(MeasureView(nib));
        }
        ClickInputPanelButton(nib, "resetButton");
    });
    ASSERT_EQ(moved.size(), std::size(cases));
    for (size_t i = 0; i < moved.size(); ++i) {
        SCOPED_TRACE(cases[i].key == Qt::Key_Home ? "gamma at its bottom" : "gamma at its top");
        EXPECT_NEAR(neutral[i].luma, plain.luma, 1.0) << "gamma back at its middle leaves the picture as it is";
        EXPECT_LE(neutral[i].least, 12.0) << "the black bar is black";
        EXPECT_GE(neutral[i].most, 240.0) << "the white bar is white";
        // The bars' mean of 127 goes to 147 at the top, to 67 at the bottom.
        EXPECT_GT((moved[i].luma - neutral[i].luma) * cases[i].direction, 8.0)
            << "the picture between them moves: " << neutral[i].luma << " then " << moved[i].luma;
        EXPECT_LE(moved[i].least, 12.0) << "black stays black";
        EXPECT_GE(moved[i].most, 240.0) << "white stays white";
    }
}

// Low light acts only while its box shows, as every picture control does: Adjust the picture
// switched off hides the box and takes its effect away (the box keeps its tick), also at the
// next launch, where Adjust starts off; switched on again, the ticked box acts again.
TEST_F(MainNibWindow, LowLightActsOnlyWhileItsBoxShowsAlsoAfterARestart) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    const QString lowLightKey = QString::fromLatin1(NSUICamImageControls::kLowLightKey);
    defaults.removeObject(lowLightKey);
    // The least luma of the view once it is at most (above false) or more than (above true)
    // the mark, or after 10 s.
    const auto waitForLeast = [](LumoraMainNib &nib, double mark, bool above) {
        double least = MeasureView(nib).least;
        QElapsedTimer timer;
        timer.start();
        while ((above ? least <= mark : least > mark) && timer.elapsed() < 10000) {
            Spin(100);
            least = MeasureView(nib).least;
        }
        return least;
    };
    const auto button = [](LumoraMainNib &nib, const char *name) {
        return nib.inputPanel()->widget()->findChild<NSButton *>(QString::fromLatin1(name));
    };
    double plain = -1, lifted = -1, adjustOff = -1;
    bool boxHidden = false;
    RunSession([&](LumoraMainNib &nib) {
        Spin(500);
        plain = MeasureView(nib).least;
        button(nib, "enabledButton")->click();
        button(nib, "lowLightButton")->click();
        lifted = waitForLeast(nib, 30.0, true);
        button(nib, "enabledButton")->click();
        boxHidden = button(nib, "lowLightButton")->isHidden() && button(nib, "lowLightButton")->state() == 1;
        adjustOff = waitForLeast(nib, 12.0, false);
    });
    const qint64 stored = defaults.integerForKey(lowLightKey);
    double restarted = -1, liftedAgain = -1;
    bool restartedHidden = false;
    RunSession([&](LumoraMainNib &nib) {
        Spin(800);
        restartedHidden = button(nib, "enabledButton")->state() == 0 && button(nib, "lowLightButton")->isHidden() &&
                          button(nib, "lowLightButton")->state() == 1;
        restarted = waitForLeast(nib, 12.0, false);
        button(nib, "enabledButton")->click();
        liftedAgain = waitForLeast(nib, 30.0, true);
        button(nib, "lowLightButton")->click();
        button(nib, "enabledButton")->click();
    });
    defaults.removeObject(lowLightKey);
    EXPECT_LE(plain, 12.0) << "the camera's black bar";
    EXPECT_GT(lifted, 30.0) << "low light lifts the blacks";
    EXPECT_TRUE(boxHidden) << "Adjust off hides the ticked box";
    EXPECT_LE(adjustOff, 12.0) << "hidden, low light does nothing";
    ASSERT_EQ(stored, 1) << "the box's tick is remembered";
    EXPECT_TRUE(restartedHidden) << "at the next launch Adjust is off and the ticked box hidden";
    EXPECT_LE(restarted, 12.0) << "at the next launch, hidden, low light does nothing";
    EXPECT_GT(liftedAgain, 30.0) << "Adjust on again: the ticked box acts";
}

// A wide still picture or movie keeps its shape in the camera window, as a PDF page does:
// fitted into the view and centred, with bars above and below. The red disc in the middle of
// the white 16:9 picture is as wide as it is high.
TEST_F(MainNibWindow, AWidePictureOrMovieKeepsItsShapeBetweenBars) {
    using namespace lumora::test;
    ScopedFolder folder("shape");
    constexpr int kWidth = 320, kHeight = 180, kDiameter = 108;
    const std::string png = folder.file("wide.png");
    ASSERT_TRUE(WritePNG(png, kWidth, kHeight, DiscPicture(kWidth, kHeight, kDiameter), false));
    const std::string movie = folder.file("wide.mov");
    MovieOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.paint = [](int x, int y, const Colour &) { return DiscColour(x, y, kWidth, kHeight, kDiameter); };
    ASSERT_TRUE(WriteMovie(movie, "mjpeg", 10, {kRed, kRed, kRed, kRed}, options));
    const struct {
        const char *name;
        int item;  // in the source pop-up
        std::string path;
    } cases[] = {{"the picture", 1, png}, {"the movie", 2, movie}};
    struct Seen {
        QString notice;
        QRect view, picture, disc;
    };
    std::vector<Seen> seen;
    RunSession([&](LumoraMainNib &nib) {
        for (const auto &c : cases) {
            ChooseSourceFile(nib, c.item, QString::fromStdString(c.path));
            Seen s;
            s.notice = Notice(nib);
            s.view = QRect(nib.renderView()->mapTo(nib.mainWindow(), QPoint(0, 0)), nib.renderView()->size());
            const auto covered = [&s](const WindowPixels &shot) { return shot.width > s.view.right() && shot.height > s.view.bottom(); };
            // Until the disc shows in the middle of the view, at most 10 s.
            QElapsedTimer timer;
            timer.start();
            WindowPixels shot;
            do {
                Spin(200);
                shot = Capture(CGWindowID(nib.mainWindow()->winId()));
            } while ((!covered(shot) || !NearColour(shot.at(s.view.center().x(), s.view.center().y()), 0xFF0000)) &&
                     timer.elapsed() < 10000);
            Spin(300);
            shot = Capture(CGWindowID(nib.mainWindow()->winId()));
            if (covered(shot))
                for (int y = s.view.top(); y <= s.view.bottom(); ++y)
                    for (int x = s.view.left(); x <= s.view.right(); ++x) {
                        const uint32_t p = shot.at(x, y);
                        if (NearColour(p, 0xFF0000)) s.disc |= QRect(x, y, 1, 1);
                        if (NearColour(p, 0xFF0000) || NearColour(p, 0xFFFFFF)) s.picture |= QRect(x, y, 1, 1);
                    }
            seen.push_back(s);
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Seen &s = seen[i];
        SCOPED_TRACE(std::string(cases[i].name) + ": disc " + std::to_string(s.disc.width()) + " x " +
                     std::to_string(s.disc.height()) + ", picture " + std::to_string(s.picture.width()) + " x " +
                     std::to_string(s.picture.height()) + " in a view of " + std::to_string(s.view.width()) + " x " +
                     std::to_string(s.view.height()));
        EXPECT_TRUE(s.notice.isEmpty()) << s.notice.toStdString();
        ASSERT_FALSE(s.disc.isEmpty());
        EXPECT_NEAR(double(s.disc.width()) / s.disc.height(), 1.0, 0.05) << "the disc is round";
        EXPECT_NEAR(double(s.picture.width()) / s.picture.height(), 16.0 / 9.0, 0.08) << "the picture is 16:9";
        EXPECT_GE(s.picture.width(), s.view.width() - 4) << "as wide as the view";
        EXPECT_NEAR(s.picture.center().y(), s.view.center().y(), 3.0) << "centred, bars above and below";
        EXPECT_NEAR(s.disc.width(), double(s.picture.width()) * kDiameter / kWidth, 6.0);
    }
}

// Every text of every panel shows whole at the panel's default size, as a fresh installation
// opens it: no label and no switch is cut short.
TEST_F(MainNibWindow, EveryTextOfEveryPanelShowsWholeAtItsDefaultSize) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    for (const QString &key : defaults.dictionaryRepresentation().keys()) defaults.removeObject(key);
    QStringList panels, cut;
    RunSession([&](LumoraMainNib &nib) {
        for (const char *item : {"menuInputSettings", "menuInspector", "menuFilters", "menuBookmarks", "menuInstallPlugIns"}) {
            QAction *action = Item(nib, item);
            if (action != nullptr) action->trigger();
            else ADD_FAILURE() << "no " << item;
        }
        Spin(600);
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window == nib.mainWindow() || qobject_cast<QMenu *>(window) != nullptr) continue;
            panels << window->windowTitle();
            const auto where = [window](QWidget *widget, const QString &text) {
                return QStringLiteral("%1: %2 “%3” (%4 x %5)")
                    .arg(window->windowTitle(), widget->objectName(), text.left(60))
                    .arg(widget->width())
                    .arg(widget->height());
            };
            for (QLabel *label : window->findChildren<QLabel *>()) {
                if (!label->isVisibleTo(window) || label->text().isEmpty()) continue;
                const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                    : label->sizeHint().width() <= label->width() &&
                                                          label->minimumSizeHint().height() <= label->height();
                if (!fits) cut << where(label, label->text());
            }
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                if (!button->isVisibleTo(window) || button->text().isEmpty() || qobject_cast<QToolButton *>(button) != nullptr)
                    continue;
                if (button->minimumSizeHint().width() > button->width()) cut << where(button, button->text());
            }
        }
    }, false);
    EXPECT_GE(panels.size(), 5) << panels.join(", ").toStdString();
    EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
}

// The open dialogs start in the user's Pictures (pictures, backgrounds, stencils) or Videos
// (movies) folder, not the program's working folder; then where a file of the kind was last
// chosen.
TEST_F(MainNibWindow, TheOpenDialogsStartInPicturesOrVideosThenWhereTheUserWentLast) {
    using namespace lumora::test;
    const QString home = QDir::homePath();
    ASSERT_TRUE(QDir().mkpath(home + "/Pictures") && QDir().mkpath(home + "/Videos"));
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    for (const QString &key : defaults.dictionaryRepresentation().keys())
        if (key.startsWith("LumoraOpenFolder.")) defaults.removeObject(key);
    ScopedFolder folder("chosen");
    const std::string picture = folder.file("quadrants.png");
    ASSERT_TRUE(WritePNG(picture, 64, 48, QuadrantPicture(64, 48), true));
    QStringList started;
    RunSession([&](LumoraMainNib &nib) {
        // Where the dialog that `open` shows starts; `choose` is typed into it, or it is cancelled.
        const auto startOf = [&started](const std::function<void()> &open, const QString &choose = QString()) {
            QString start = "no dialog";
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                    start = dialog->directory().absolutePath();
                    if (choose.isEmpty()) {
                        dialog->reject();
                        return;
                    }
                    dialog->selectFile(choose);
                    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) name->setText(choose);
                    QMetaObject::invokeMethod(dialog, "accept");
                }
            });
            poll.start(50);
            open();
            poll.stop();
            started << start;
        };
        auto *popup = nib.mainWindow()->findChild<QComboBox *>("sourcePopup");
        const auto source = [popup](int item) {
            return [popup, item] {
                popup->setCurrentIndex(item);
                Q_EMIT popup->activated(item);
            };
        };
        startOf([&nib] { Item(nib, "menuOpenBackgroundImage")->trigger(); });
        startOf(source(1));
        startOf(source(2));
        startOf([&nib] { Item(nib, "menuOpenStencilImage")->trigger(); }, QString::fromStdString(picture));
        startOf([&nib] { Item(nib, "menuOpenBackgroundImage")->trigger(); });
        startOf(source(1));
        startOf(source(2));
    });
    const QString chosen = QFileInfo(QString::fromStdString(picture)).absolutePath();
    EXPECT_EQ(started, (QStringList{home + "/Pictures", home + "/Pictures", home + "/Videos", home + "/Pictures", chosen,
                                    chosen, home + "/Videos"}));
}

// A picture well's Open dialog belongs to the panel whose well opened it (the stencil well of
// Input Settings, the background well of the Inspector), not to the camera window; after Cancel
// the keyboard is back on the well, in its panel (so that Ctrl+V there is not the camera
// window's Paste Look as Bookmark).
TEST_F(MainNibWindow, AWellsOpenDialogBelongsToItsPanelAndTheKeyboardComesBackToTheWell) {
    struct Asked {
        std::string well;
        bool dialog = false, ownedByThePanel = false, focusBack = false, panelActive = false;
    };
    std::vector<Asked> asked;
    RunSession([&](LumoraMainNib &nib) {
        const struct {
            const char *well;
            QWidget *panel;
        } wells[] = {{"stencilImageWell", nib.inputPanel()->widget()}, {"backgroundImageView", nib.inspector()}};
        for (const auto &w : wells) {
            ASSERT_NE(w.panel, nullptr) << w.well;
            w.panel->show();
            auto *well = w.panel->findChild<NSUIImageViewParam *>(w.well);
            ASSERT_NE(well, nullptr) << w.well;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w.panel, 10000)) << w.well;
            w.panel->activateWindow();
            well->setFocus(Qt::OtherFocusReason);
            Spin(200);
            Asked a{w.well};
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                    a.dialog = true;
                    a.ownedByThePanel = dialog->parentWidget() != nullptr && dialog->parentWidget()->window() == w.panel;
                    dialog->reject();
                }
            });
            poll.start(50);
            well->choosePicture();
            poll.stop();
            SpinUntil([&] { return QApplication::focusWidget() == well && QApplication::activeWindow() == w.panel; }, 3000);
            a.focusBack = QApplication::focusWidget() == well;
            a.panelActive = QApplication::activeWindow() == w.panel;
            asked.push_back(a);
        }
    });
    ASSERT_EQ(asked.size(), 2u);
    for (const Asked &a : asked) {
        SCOPED_TRACE(a.well);
        EXPECT_TRUE(a.dialog);
        EXPECT_TRUE(a.ownedByThePanel) << "the dialog belongs to the well's panel";
        EXPECT_TRUE(a.focusBack) << "the keyboard back on the well";
        EXPECT_TRUE(a.panelActive) << "its panel the active window";
    }
}

// A movie chosen as the source plays in the view, in its order and looping; Pause holds its
// picture and Play goes on. The Input panel's preview shows it too.
// A snapshot viewer opens whole on the screen, beside the camera window where there is room,
// and never over its menu bar, even with the camera window at the screen's top-left; with the
// keyboard on a viewer (real key presses on the X server), the application's shortcuts work as
// from the camera window (five quick Ctrl+T, five snapshots; Ctrl+Q quits), and Escape and
// Ctrl+W close the viewer.
TEST_F(MainNibWindow, AViewerOpensBesideTheMenuBarAndTheApplicationsKeysWorkFromIt) {
    using namespace lumora::test;
    namespace key = lumora::test::keysym;
    const XcbTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.Has({key::kControl, key::kEscape, key::kQ, key::kT, key::kW}));
    const QString pictures = USandboxPicturesFolder::defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(pictures));
    const auto taken = [&pictures] { return QDir(pictures).entryList(QDir::Files).size(); };
    ScopedFolder folder("viewer");
    const QString picture = QString::fromStdString(folder.file("Snapshot.png"));
    ASSERT_TRUE(WritePNG(picture.toStdString(), 64, 48, QuadrantPicture(64, 48), false));

    struct Place {
        const char *camera;
        QRect area, cameraFrame, menuBar, viewer;
    };
    std::vector<Place> places;
    struct Keys {
        const char *keys;
        bool closed = false;
    };
    std::vector<Keys> closing;
    qsizetype before = -1, after = -1;
    bool quit = false, quitByKeys = false;
    const NSNotificationCenter::ObserverToken quitting = NSNotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(NSApplicationWillTerminateNotification), nullptr, [&quit](const NSNotification &) { quit = true; });
    RunSession([&](LumoraMainNib &nib) {
        QWidget *camera = nib.mainWindow();
        auto *menuBar = camera->findChild<QMenuBar *>();
        ASSERT_NE(menuBar, nullptr);
        const QRect area = camera->screen()->availableGeometry();
        // The viewer opened with the keyboard on it; null when it never got it.
        const auto open = [&]() -> QPointer<SnapViewWindow> {
            QPointer<SnapViewWindow> viewer = SnapViewWindowController::snapViewForMediaPath(picture);
            if (viewer == nullptr || !QTest::qWaitForWindowExposed(viewer)) return nullptr;
            viewer->activateWindow();
            if (!SpinUntil([&] { return viewer && QApplication::activeWindow() == viewer; }, 10000)) return nullptr;
            return viewer;
        };
        // At the screen's top-left, at its own size (room at its right) and nearly as large as
        // the area (no room beside or below it).
        const struct {
            const char *name;
            QSize size;
        } cameras[] = {{"own size", camera->size()}, {"nearly the screen", area.size() - QSize(100, 100)}};
        for (const auto &c : cameras) {
            camera->setGeometry(QRect(area.topLeft(), c.size));
            SpinUntil([&] { return camera->frameGeometry().topLeft() == area.topLeft(); }, 5000);
            SnapViewWindowController::resetCascadeCount();
            QPointer<SnapViewWindow> viewer = SnapViewWindowController::snapViewForMediaPath(picture);
            if (viewer == nullptr || !QTest::qWaitForWindowExposed(viewer)) continue;
            places.push_back({c.name, area, camera->frameGeometry(), QRect(menuBar->mapToGlobal(QPoint(0, 0)), menuBar->size()),
                              viewer->frameGeometry()});
            delete viewer.data();
        }

        // Escape and Ctrl+W close the viewer that has the keyboard.
        const struct {
            const char *name;
            std::vector<uint32_t> chord;
        } closers[] = {{"Escape", {key::kEscape}}, {"Ctrl+W", {key::kControl, key::kW}}};
        for (const auto &c : closers) {
            QPointer<SnapViewWindow> viewer = open();
            if (viewer == nullptr) continue;
            keyboard.Chord(c.chord);
            closing.push_back({c.name, SpinUntil([&] { return viewer.isNull() || !viewer->isVisible(); }, 10000)});
            delete viewer.data();
        }

        // Five quick snapshots from a viewer (each opens a viewer of its own), then Quit.
        QPointer<SnapViewWindow> viewer = open();
        if (viewer == nullptr) return;
        before = taken();
        for (int i = 0; i < 5; ++i) keyboard.Chord({key::kControl, key::kT});
        SpinUntil([&] { return taken() >= before + 5; }, 60000);
        after = taken();
        if (viewer != nullptr) {
            viewer->activateWindow();
            SpinUntil([&] { return viewer && QApplication::activeWindow() == viewer; }, 10000);
        }
        keyboard.Chord({key::kControl, key::kQ});
        quitByKeys = SpinUntil([&] { return quit; }, 10000);  // before the session's own close
        std::vector<QPointer<SnapViewWindow>> viewers;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *each = qobject_cast<SnapViewWindow *>(widget)) viewers.emplace_back(each);
        for (const QPointer<SnapViewWindow> &each : viewers) delete each.data();
    });
    NSNotificationCenter::defaultCenter().removeObserver(quitting);

    ASSERT_EQ(places.size(), 2u);
    for (const Place &p : places) {
        SCOPED_TRACE(p.camera);
        EXPECT_TRUE(p.area.contains(p.viewer)) << "the whole viewer on the screen";
        EXPECT_FALSE(p.viewer.intersects(p.menuBar)) << "the menu bar uncovered";
    }
    EXPECT_FALSE(places[0].viewer.intersects(places[0].cameraFrame)) << "beside the camera window, where there is room";
    ASSERT_EQ(closing.size(), 2u);
    for (const Keys &k : closing) EXPECT_TRUE(k.closed) << k.keys;
    EXPECT_EQ(after - before, 5) << "every Ctrl+T a snapshot";
    EXPECT_TRUE(quitByKeys) << "Ctrl+Q from a viewer quits";
}

TEST_F(MainNibWindow, AMovieChosenAsTheSourcePlaysLoopingAndPauses) {
    using namespace lumora::test;
    ScopedFolder folder("movie");
    // Red, green, blue, white: half a second each.
    const std::string movie = folder.file("colours.mov");
    ASSERT_TRUE(WriteMovie(movie, "mjpeg", 2, {kRed, kGreen, kBlue, kWhite}));
    std::vector<int> playing, paused, again;
    QString notice;
    int previewKind = -1;
    RunSession([&](LumoraMainNib &nib) {
        ChooseSourceFile(nib, 2, QString::fromStdString(movie));
        notice = Notice(nib);
        playing = WatchMovieColours(nib, 5000);
        previewKind = nib.inputPanel()->cameraController()->camReflectorView()->camReflecter()->PreviewKind();
        nib.inputPanel()->widget()->findChild<NSButton *>("pauseButton")->click();
        Spin(300);
        paused = WatchMovieColours(nib, 1200);
        nib.inputPanel()->widget()->findChild<NSButton *>("playButton")->click();
        again = WatchMovieColours(nib, 1500);
    });
    EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
    // Each colour follows the one before, round and round.
    // Each colour follows one before it (a busy machine may miss a quarter of a second, never
    // go back), every colour is seen, and red comes again after the others: it loops.
    std::string order;
    for (int colour : playing) order += "RGBW"[colour];
    SCOPED_TRACE(order);
    ASSERT_GE(playing.size(), 6u) << "the movie plays and loops";
    int wraps = 0;
    for (size_t i = 1; i < playing.size(); ++i) {
        const int step = (playing[i] - playing[i - 1] + 4) % 4;
        EXPECT_TRUE(step == 1 || step == 2) << i << ": " << playing[i - 1] << " then " << playing[i];
        wraps += playing[i] < playing[i - 1] ? 1 : 0;
    }
    for (int colour = 0; colour < 4; ++colour)
        EXPECT_NE(std::find(playing.begin(), playing.end(), colour), playing.end()) << colour;
    EXPECT_GE(wraps, 1);
    EXPECT_EQ(previewKind, 3) << "the Input panel's preview shows the movie";
    EXPECT_EQ(paused.size(), 1u) << "paused: one picture";
    EXPECT_GE(again.size(), 2u) << "playing again";
}

// The camera window's Alt letters, checked over all of it as the desktops' accelerator checks
// do: every menu, labelled control and button with a text has a letter, and no two of them
// share one; every item of every menu (submenus and the items the program adds included) has a
// letter, and no two items of one menu share one. Every menu opens with Alt and its letter, and
// F10 opens the first menu (real key presses on the X server).
TEST_F(MainNibWindow, EveryMenuItemAndControlHasAnAltLetterOfItsOwnAndF10OpensTheFirstMenu) {
    using namespace lumora::test;
    namespace key = lumora::test::keysym;
    const XcbTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.Has({key::kAlt, key::kF10}));
    QStringList shared, missing, notOpened;
    QString firstByF10;
    RunSession([&](LumoraMainNib &nib) {
        QWidget *camera = nib.mainWindow();
        auto *bar = camera->findChild<QMenuBar *>();
        ASSERT_NE(bar, nullptr);
        // Each group's Alt keys (the window: its menus', its labels' and its buttons'; a menu: its
        // items'): every one has its own.
        const auto check = [&shared, &missing](const QString &group, const QList<std::pair<QString, QString>> &texts) {
            QMultiMap<QString, QString> takers;
            for (const auto &[text, what] : texts) {
                const QKeySequence mnemonic = QKeySequence::mnemonic(text);
                if (mnemonic.isEmpty()) missing << group + ": " + what;
                else takers.insert(mnemonic.toString(), what);
            }
            for (const QString &mnemonic : takers.uniqueKeys())
                if (takers.count(mnemonic) > 1)
                    shared << group + ": " + mnemonic + " for " + QStringList(takers.values(mnemonic)).join(", ");
        };
        QList<std::pair<QString, QString>> window;
        for (QAction *menu : bar->actions()) window.append({menu->text(), "the menu " + menu->text()});
        for (QLabel *label : camera->findChildren<QLabel *>())
            if (label->window() == camera && label->buddy() != nullptr) window.append({label->text(), "the label " + label->text()});
        // The buttons that show a text (not the effect arrows, which show only their arrow).
        for (QAbstractButton *button : camera->findChildren<QAbstractButton *>()) {
            const auto *tool = qobject_cast<QToolButton *>(button);
            if (button->window() == camera && !button->text().isEmpty() &&
                (tool == nullptr || tool->toolButtonStyle() != Qt::ToolButtonIconOnly))
                window.append({button->text(), "the button " + button->text()});
        }
        check(QStringLiteral("the camera window"), window);
        // The menus as they are shown: the ones the program fills as they open, filled. The items
        // named after what is outside the program (recent files, cameras, designs) carry those
        // names as they are.
        const QStringList namedOutside{"_openRecentMenu", "menuCameraDevice", "menuDesigns"};
        std::function<void(QMenu *, const QString &)> walk = [&](QMenu *menu, const QString &path) {
            Q_EMIT menu->aboutToShow();
            QList<std::pair<QString, QString>> items;
            for (QAction *item : menu->actions()) {
                if (item->isSeparator() || !item->isVisible()) continue;
                if (namedOutside.contains(menu->objectName()) && item->objectName().isEmpty()) continue;
                items.append({item->text(), item->text()});
                if (item->menu() != nullptr) walk(item->menu(), path + " > " + item->text());
            }
            check(path, items);
        };
        for (QAction *menu : bar->actions())
            if (menu->menu() != nullptr) walk(menu->menu(), menu->text());

        const auto closeMenus = [camera] {
            while (QWidget *popup = QApplication::activePopupWidget()) popup->close();
            camera->activateWindow();
            SpinUntil([camera] { return QApplication::activeWindow() == camera; }, 5000);
        };
        // What a chord opens: the title of the menu shown, or nothing.
        const auto opens = [&](const std::vector<uint32_t> &chord) {
            closeMenus();
            keyboard.Chord(chord);
            SpinUntil([] { return QApplication::activePopupWidget() != nullptr; }, 3000);
            const auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            const QString title = menu != nullptr ? menu->title() : QString();
            closeMenus();
            return title;
        };
        for (QAction *menu : bar->actions()) {
            const QString mnemonic = QKeySequence::mnemonic(menu->text()).toString();
            const QString letter = mnemonic.section(QLatin1Char('+'), -1).toLower();
            if (letter.size() != 1 || opens({key::kAlt, uint32_t(letter.at(0).unicode())}) != menu->text())
                notOpened << menu->text();
        }
        firstByF10 = opens({key::kF10});
    });
    EXPECT_TRUE(shared.isEmpty()) << shared.join(" | ").toStdString();
    EXPECT_TRUE(missing.isEmpty()) << "without a letter: " << missing.join(" | ").toStdString();
    EXPECT_TRUE(notOpened.isEmpty()) << "not opened by their Alt key: " << notOpened.join(", ").toStdString();
    EXPECT_EQ(firstByF10, "&File");
}

// Spins until the window is shown with the frame a window manager gave it (within 10 s).
bool Framed(QWidget *window) {
    return QTest::qWaitForWindowExposed(window, 10000) &&
           SpinUntil([window] { return window->frameGeometry() != window->geometry(); }, 10000);
}

// The window managers the placement tests run under: two that frame and place windows each
// their own way (icewm keeps a task bar out of the work area).
const QString kWindowManagers[] = {QStringLiteral("openbox"), QStringLiteral("icewm")};

QRect ScreenRect(const QWidget *widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

// The camera window's controls: its frame above and below its picture.
QList<QRect> CameraControls(const QWidget *camera) {
    const QRect frame = camera->frameGeometry();
    const QRect picture = ScreenRect(camera->findChild<QWidget *>(QStringLiteral("cameraFrame")));
    return {QRect(frame.topLeft(), QPoint(frame.right(), picture.top() - 1)),
            QRect(QPoint(frame.left(), picture.bottom() + 1), frame.bottomRight())};
}

// The window framed, then given a little time to be placed whole in the area and clear of the
// bar (its own frame is known only once framed); its frame.
QRect FramedAndPlaced(QWidget *window, const QRect &area, const QRect &bar) {
    if (!Framed(window)) return window->frameGeometry();
    SpinUntil([&] { return area.contains(window->frameGeometry()) && !window->frameGeometry().intersects(bar); }, 2000);
    return window->frameGeometry();
}

QString FrameText(const QRect &frame) {
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

struct PlacedPanel {
    const char *name;
    const char *item;  // the menu item that opens it
    QString frameKey, visibleKey;
    std::function<QWidget *(LumoraMainNib &)> panel;
};

const std::vector<PlacedPanel> &PlacedPanels() {
    static const std::vector<PlacedPanel> panels{
        {"1-D Filters", "menuFilters", QString::fromLatin1(LumoraFiltersPanel::kFrameKey),
         QString::fromLatin1(LumoraFiltersPanel::kVisibleKey), [](LumoraMainNib &nib) { return nib.filtersPanel()->widget(); }},
        {"Bookmarks", "menuBookmarks", QStringLiteral("LumoraBookmarksPanelFrame"),
         QString::fromLatin1(LumoraBookmarksPanel::kVisibleKey), [](LumoraMainNib &nib) -> QWidget * { return nib.bookmarksPanel(); }},
        {"Inspector", "menuInspector", QString::fromLatin1(AppInspector::kFrameKey), QString::fromLatin1(AppInspector::kVisibleKey),
         [](LumoraMainNib &nib) { return qobject_cast<QWidget *>(nib.delegate()->outletAppInspector.data()); }},
        {"Input Settings", "menuInputSettings", QString::fromLatin1(LumoraInputPanel::kFrameKey),
         QString::fromLatin1(LumoraInputPanel::kVisibleKey), [](LumoraMainNib &nib) { return nib.inputPanel()->widget(); }},
    };
    return panels;
}

void ForgetPanels() {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    for (const PlacedPanel &p : PlacedPanels()) {
        defaults.removeObject(p.frameKey);
        defaults.removeObject(p.visibleKey);
    }
}

// Under a window manager, as on a desktop (a frame of its own around each window): a panel
// never shown in a run keeps the frame it had, so a first run stores none; a panel opens with
// its whole frame (title bar and borders included) in the work area, also from a frame stored
// off the screen, and when it opens again at launch; a frame stored whole in the work area is
// the user's place and kept as it was, also over the camera window's menu bar; one that is not
// (as "0 0 w h", which earlier runs wrote for panels never shown: its title bar off the screen)
// is placed clear of the bar.
TEST_F(MainNibWindow, UnderAWindowManagerAPanelOpensWholeOnTheScreenAndClearOfTheMenuBar) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    struct Opened {
        std::string manager, panel, stored;
        QRect area, bar, frame, geometry, asked;
    };
    std::vector<Opened> opened;
    QStringList stored;
    for (const QString &name : kWindowManagers) {
        const lumora::test::WindowManager manager(name);
        ASSERT_TRUE(manager.ready()) << name.toStdString();
        ForgetPanels();
        RunSession({}, false);  // a run in which no panel is opened
        for (const PlacedPanel &p : PlacedPanels())
            if (!defaults.stringForKey(p.frameKey).isEmpty()) stored << name + ": " + p.frameKey + " " + defaults.stringForKey(p.frameKey);

        RunSession([&](LumoraMainNib &nib) {
            QWidget *camera = nib.mainWindow();
            const QRect area = camera->screen()->availableGeometry();
            // The camera window at the screen's top-left: its menu bar where a panel at 0,0 goes.
            camera->move(area.topLeft());
            SpinUntil([&] { return camera->frameGeometry().topLeft() == area.topLeft(); }, 5000);
            const QWidget *bar = camera->findChild<QMenuBar *>();
            ASSERT_NE(bar, nullptr);
            const QRect barArea = ScreenRect(bar);
            for (const PlacedPanel &p : PlacedPanels()) {
                QWidget *panel = p.panel(nib);
                ASSERT_NE(panel, nullptr) << p.name;
                const QSize size = panel->size();
                // Nothing stored: where it opens first; then frames stored by earlier runs.
                const QRect inside(area.right() + 1 - size.width() - 40, area.bottom() + 1 - size.height() - 40, size.width(),
                                   size.height());
                const struct {
                    const char *name;
                    QRect frame;  // null: none stored
                } frames[] = {
                    {"none stored", QRect()},
                    {"over the menu bar", QRect(QPoint(0, 0), size)},
                    {"its inside just under the menu bar", QRect(QPoint(barArea.left() + 20, barArea.bottom() + 1), size)},
                    {"off the screen's top-left", QRect(QPoint(-400, -300), size)},
                    {"mostly off the bottom-right", QRect(area.bottomRight() - QPoint(60, 60), size)},
                    {"ending at the work area's bottom-right", QRect(area.bottomRight() - QPoint(size.width(), size.height()) +
                                                                         QPoint(1, 1), size)},
                    {"well inside", inside},
                };
                for (const auto &f : frames) {
                    panel->hide();
                    // As a stored frame is restored.
                    if (!f.frame.isNull()) NSWindow::setFrameFromString(panel, FrameText(f.frame));
                    Item(nib, p.item)->trigger();
                    const QRect frame = FramedAndPlaced(panel, area, barArea);
                    opened.push_back({name.toStdString(), p.name, f.name, area, barArea, frame, panel->geometry(), f.frame});
                }
                panel->hide();
            }
        }, false);
        // Open at the last quit, with a frame over the menu bar: open again at launch, placed.
        for (const PlacedPanel &p : PlacedPanels()) {
            defaults.setObject(QStringLiteral("0 0 400 300"), p.frameKey);
            defaults.setInteger(1, p.visibleKey);
        }
        defaults.setBool(true, QString::fromLatin1(LumoraInputPanel::kVisibleKey));
        RunSession([&](LumoraMainNib &nib) {
            QWidget *camera = nib.mainWindow();
            const QRect area = camera->screen()->availableGeometry();
            const QWidget *bar = camera->findChild<QMenuBar *>();
            ASSERT_NE(bar, nullptr);
            const QRect barArea = ScreenRect(bar);
            for (const PlacedPanel &p : PlacedPanels()) {
                QWidget *panel = p.panel(nib);
                const QRect frame = FramedAndPlaced(panel, area, barArea);
                opened.push_back({name.toStdString(), p.name, "at launch", area, barArea, frame, panel->geometry(), QRect()});
            }
        }, false);
        ForgetPanels();
    }
    EXPECT_TRUE(stored.isEmpty()) << stored.join(", ").toStdString();
    ASSERT_EQ(opened.size(), std::size(kWindowManagers) * PlacedPanels().size() * 8);
    for (const Opened &o : opened) {
        SCOPED_TRACE(o.manager + ", " + o.panel + ", " + o.stored + ": frame " + FrameText(o.frame).toStdString() +
                     ", area " + FrameText(o.area).toStdString() + ", bar " + FrameText(o.bar).toStdString());
        EXPECT_TRUE(o.area.contains(o.frame)) << "the whole frame on the screen";
        // A stored frame whole on the screen is the user's place: kept as it was, even over the
        // menu bar; any other is placed clear of the bar.
        const QMargins decorations(o.geometry.left() - o.frame.left(), o.geometry.top() - o.frame.top(),
                                   o.frame.right() - o.geometry.right(), o.frame.bottom() - o.geometry.bottom());
        if (!o.asked.isNull() && o.area.contains(o.asked.marginsAdded(decorations))) {
            EXPECT_TRUE(o.geometry == o.asked || !o.frame.intersects(o.bar)) << "kept as it was, else clear of the bar";
        } else {
            EXPECT_FALSE(o.frame.intersects(o.bar)) << "the menu bar uncovered";
        }
        if (o.stored == "well inside") {
            EXPECT_EQ(o.geometry, o.asked) << "a good frame kept as it was";
        }
    }
}

// Under a window manager, a window shown before any other is framed (as at launch) is placed by
// the decorations the manager will give it, asked before it is mapped: its inside ending at the
// work area's bottom-right, it is mapped with its whole frame in the area. Openbox and icewm on a
// busy machine now and then put a window back where it was mapped after the program moved it
// once framed, so a window placed only then could stay with its bottom border past the screen.
TEST_F(MainNibWindow, UnderAWindowManagerAWindowIsMappedWhereItsWholeFrameIsOnTheScreen) {
    NSApplication application;
    for (const QString &name : kWindowManagers) {
        SCOPED_TRACE(name.toStdString());
        const lumora::test::WindowManager manager(name);
        ASSERT_TRUE(manager.ready());
        QWidget window;
        window.setWindowTitle(QStringLiteral("Placed"));
        new LumoraWindowPlace(&window);
        const QRect area = window.screen()->availableGeometry();
        const QSize size(300, 200);
        window.setGeometry(QRect(area.bottomRight() - QPoint(size.width(), size.height()) + QPoint(1, 1), size));
        window.show();
        const QRect mapped = window.geometry();  // nothing processed since: where it is mapped
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
        ASSERT_TRUE(SpinUntil([&] { return LumoraScreenPlace::framed(&window); }, 10000));
        const QMargins decorations = LumoraScreenPlace::decorations(&window);
        EXPECT_FALSE(decorations.isNull());
        EXPECT_TRUE(area.contains(mapped.marginsAdded(decorations)))
            << "mapped at " << FrameText(mapped).toStdString() << " with decorations " << decorations.left() << " "
            << decorations.top() << " " << decorations.right() << " " << decorations.bottom() << " in "
            << FrameText(area).toStdString();
    }
}

// Under a window manager, with the camera window low on the screen and its menu bar across it,
// a panel left over the bar with no room above or under the bar for its least height opens
// whole on the screen at its least size or larger (over the camera window rather than cut off
// the screen's bottom); the frame the program gave it is not saved at quit, one the user then
// moved it to is.
TEST_F(MainNibWindow, UnderAWindowManagerAPanelIsNeverCutBelowItsLeastSizeAndOnlyTheUsersFrameIsSaved) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    const QString key = QString::fromLatin1(AppInspector::kFrameKey);
    struct Run {
        std::string manager, moved;
        QRect area, frame;
        QSize size, least;
        QString left, storedAfter;
    };
    std::vector<Run> runs;
    for (const QString &name : kWindowManagers) {
        const lumora::test::WindowManager manager(name);
        ASSERT_TRUE(manager.ready()) << name.toStdString();
        for (const bool moved : {false, true}) {
            ForgetPanels();
            Run run{name.toStdString(), moved ? "moved by the user" : "left as placed", {}, {}, {}, {}, {}, {}};
            RunSession([&](LumoraMainNib &nib) {
                QWidget *camera = nib.mainWindow();
                auto *panel = qobject_cast<QWidget *>(nib.delegate()->outletAppInspector.data());
                ASSERT_NE(panel, nullptr);
                const QRect area = camera->screen()->availableGeometry();
                const int least = panel->minimumSizeHint().height();
                // The menu bar across the screen's middle, with less room above and under it than
                // the panel's least height with its title bar.
                camera->setGeometry(area.left() + 100, area.center().y() - 40, area.width() - 200, area.height() / 2);
                const QWidget *bar = camera->findChild<QMenuBar *>();
                SpinUntil([&] { return camera->geometry().top() == area.center().y() - 40; }, 5000);
                Spin(300);
                // Over the bar, as the user left it; stored as such.
                const QRect left(area.left() + 140, ScreenRect(bar).top() - 20, 400, least + 60);
                run.left = FrameText(left);
                defaults.setObject(run.left, key);
                NSWindow::setFrameUsingName(panel, key);
                Item(nib, "menuInspector")->trigger();
                run.frame = FramedAndPlaced(panel, area, ScreenRect(bar));
                run.area = area;
                run.size = panel->size();
                run.least = panel->minimumSize().expandedTo(panel->minimumSizeHint());
                if (moved) {
                    panel->move(area.topLeft() + QPoint(10, 10));
                    SpinUntil([&] { return panel->pos() == area.topLeft() + QPoint(10, 10); }, 5000);
                }
            }, false);
            run.storedAfter = defaults.stringForKey(key);
            runs.push_back(run);
        }
    }
    ForgetPanels();
    ASSERT_EQ(runs.size(), 2 * std::size(kWindowManagers));
    for (const Run &r : runs) {
        SCOPED_TRACE(r.manager + ", " + r.moved + ": frame " + FrameText(r.frame).toStdString() + ", area " +
                     FrameText(r.area).toStdString() + ", stored " + r.storedAfter.toStdString());
        EXPECT_TRUE(r.area.contains(r.frame)) << "the whole frame on the screen";
        EXPECT_GE(r.size.height(), r.least.height()) << "not cut below its least height";
        if (r.moved == "moved by the user") {
            EXPECT_NE(r.storedAfter.toStdString(), r.left.toStdString()) << "the user's new frame saved";
        } else {
            EXPECT_EQ(r.storedAfter.toStdString(), r.left.toStdString()) << "the user's frame stays, not the one the program gave";
        }
    }
}

// Under a window manager, panels opened for the first time (none has a place of its own) open
// where they cover neither each other nor the camera window's controls: the 1-D Filters and the
// Bookmarks panels, which the screen has room for under the camera window at its least size.
TEST_F(MainNibWindow, UnderAWindowManagerNewPanelsCoverNeitherEachOtherNorTheCameraWindowsControls) {
    struct Opened {
        std::string manager, panel;
        QRect frame;
    };
    std::vector<Opened> opened;
    std::vector<std::pair<std::string, QList<QRect>>> controls;
    for (const QString &name : kWindowManagers) {
        const lumora::test::WindowManager manager(name);
        ASSERT_TRUE(manager.ready()) << name.toStdString();
        ForgetPanels();
        RunSession([&](LumoraMainNib &nib) {
            QWidget *camera = nib.mainWindow();
            const QRect area = camera->screen()->availableGeometry();
            camera->setGeometry(QRect(area.topLeft() + QPoint(0, 30), camera->minimumSize()));
            SpinUntil([&] { return camera->frameGeometry().top() > area.top(); }, 5000);
            Spin(300);
            controls.emplace_back(name.toStdString(), CameraControls(camera));
            const QRect bar = ScreenRect(camera->findChild<QMenuBar *>());
            for (const PlacedPanel &p : {PlacedPanels()[0], PlacedPanels()[1]}) {
                Item(nib, p.item)->trigger();
                opened.push_back({name.toStdString(), p.name, FramedAndPlaced(p.panel(nib), area, bar)});
            }
        }, false);
        ForgetPanels();
    }
    ASSERT_EQ(opened.size(), std::size(kWindowManagers) * 2);
    for (size_t i = 0; i < opened.size(); ++i) {
        const Opened &o = opened[i];
        SCOPED_TRACE(o.manager + ", " + o.panel + ": frame " + FrameText(o.frame).toStdString());
        for (const auto &[manager, rects] : controls) {
            if (manager != o.manager) continue;
            for (const QRect &control : rects)
                EXPECT_FALSE(o.frame.intersects(control)) << "over the camera window's controls " << FrameText(control).toStdString();
        }
        for (size_t j = 0; j < i; ++j) {
            if (opened[j].manager != o.manager) continue;
            EXPECT_FALSE(o.frame.intersects(opened[j].frame)) << "over " << opened[j].panel << " " << FrameText(opened[j].frame).toStdString();
        }
    }
}

// Under a window manager, viewers opened quickly one after another (as quick snapshots open
// them) each open whole on the screen, clear of the menu bar and of the camera window's
// controls, never exactly where an earlier one is (also once their cascade starts over), and the
// first two, with room over the camera window's picture, do not cover each other; whether the
// camera window is at its own size (too wide for a viewer beside it) or nearly fills the screen.
TEST_F(MainNibWindow, UnderAWindowManagerEachViewerOpensOffsetFromTheLastAndWholeOnTheScreen) {
    using namespace lumora::test;
    ScopedFolder folder("viewers");
    const QString picture = QString::fromStdString(folder.file("Snapshot.png"));
    ASSERT_TRUE(WritePNG(picture.toStdString(), 64, 48, QuadrantPicture(64, 48), false));
    struct Burst {
        std::string manager;
        const char *camera;
        QRect area, bar, cameraFrame;
        QList<QRect> controls;
        std::vector<QRect> frames;
    };
    std::vector<Burst> bursts;
    constexpr size_t kViewers = 20;
    for (const QString &name : kWindowManagers) {
        const WindowManager manager(name);
        ASSERT_TRUE(manager.ready()) << name.toStdString();
        RunSession([&](LumoraMainNib &nib) {
            QWidget *camera = nib.mainWindow();
            const QRect area = camera->screen()->availableGeometry();
            const QWidget *bar = camera->findChild<QMenuBar *>();
            ASSERT_NE(bar, nullptr);
            const struct {
                const char *name;
                QSize size;
            } cameras[] = {{"own size", camera->size()}, {"nearly the screen", area.size() - QSize(120, 120)}};
            for (const auto &c : cameras) {
                camera->move(area.topLeft());
                camera->resize(c.size);
                SpinUntil([&] { return camera->frameGeometry().topLeft() == area.topLeft() && camera->size() == c.size; }, 5000);
                Spin(300);
                Burst burst{name.toStdString(), c.name, area, ScreenRect(bar), camera->frameGeometry(), CameraControls(camera), {}};
                SnapViewWindowController::resetCascadeCount();
                std::vector<QPointer<SnapViewWindow>> viewers;
                for (size_t i = 0; i < kViewers; ++i) viewers.emplace_back(SnapViewWindowController::snapViewForMediaPath(picture));
                for (const QPointer<SnapViewWindow> &viewer : viewers) {
                    if (viewer == nullptr) continue;
                    burst.frames.push_back(FramedAndPlaced(viewer, area, burst.bar));
                }
                for (const QPointer<SnapViewWindow> &viewer : viewers) delete viewer.data();
                bursts.push_back(burst);
            }
        });
    }
    ASSERT_EQ(bursts.size(), 2 * std::size(kWindowManagers));
    for (const Burst &b : bursts) {
        SCOPED_TRACE(b.manager + ", " + b.camera);
        ASSERT_EQ(b.frames.size(), kViewers) << "every viewer shown";
        for (size_t i = 0; i < b.frames.size(); ++i) {
            SCOPED_TRACE("viewer " + std::to_string(i) + " " + FrameText(b.frames[i]).toStdString());
            EXPECT_TRUE(b.area.contains(b.frames[i])) << "whole on the screen";
            EXPECT_FALSE(b.frames[i].intersects(b.bar)) << "clear of the menu bar";
            for (const QRect &control : b.controls)
                EXPECT_FALSE(b.frames[i].intersects(control)) << "over the camera window's controls " << FrameText(control).toStdString();
            for (size_t j = 0; j < i; ++j)
                EXPECT_NE(b.frames[i].topLeft(), b.frames[j].topLeft()) << "exactly on viewer " << j;
        }
        EXPECT_FALSE(b.frames[1].intersects(b.frames[0])) << "the second viewer beside the first";
    }
}

TEST(AspectFrame, TheViewKeepsItsRatioCentredInAnyFrame) {
    const struct {
        QSize frame;
        QSizeF ratio;
        QRect view;
    } cases[] = {
        {{640, 480}, {640, 480}, {0, 0, 640, 480}},
        {{800, 480}, {640, 480}, {80, 0, 640, 480}},
        {{640, 600}, {4, 3}, {0, 60, 640, 480}},
        {{0, 0}, {4, 3}, {0, 0, 0, 0}},
        {{300, 200}, {0, 0}, {0, 0, 300, 200}},
    };
    for (const auto &c : cases) EXPECT_EQ(LumoraAspectFrame::fittedRect(c.frame, c.ratio), c.view) << c.frame.width();
}

// The camera window narrows: at 640 px inside and at its least size, which is smaller, every
// control of its bar is whole in the window and overlaps no other (two rows under the picture),
// and the least size with the window manager's frame fits an 800 x 600 screen; wide, the bar is
// one row. Every panel's least height with a title bar fits a 1366 x 768 screen's work area under
// a task bar (742 px) below the camera window's menu bar; what does not fit scrolls.
TEST_F(MainNibWindow, TheCameraWindowNarrowsWithEveryControlWholeAndEveryPanelFitsALaptopScreen) {
    struct Width {
        int width = 0;
        bool oneRow = false;
        QStringList cut, overlapping;
    };
    std::vector<Width> widths;
    QSize least;
    int menuBar = 0;
    std::vector<std::pair<QString, QSize>> panels;
    RunSession([&](LumoraMainNib &nib) {
        QWidget *camera = nib.mainWindow();
        auto *bar = camera->findChild<LumoraControlBar *>(QStringLiteral("controlBar"));
        ASSERT_NE(bar, nullptr);
        least = camera->minimumSize();
        menuBar = camera->findChild<QMenuBar *>()->sizeHint().height();
        for (const int width : {0, 640, 1270}) {
            Width w;
            const QSize size(std::max(width, least.width()), std::max(least.height(), 300));
            camera->resize(size);
            SpinUntil([&] { return camera->size() == size; }, 3000);
            Spin(100);
            w.width = camera->width();
            w.oneRow = bar->isOneRow();
            QList<QWidget *> controls;
            for (QWidget *control : bar->findChildren<QWidget *>())
                if (control->isVisibleTo(camera)) controls << control;
            const auto rect = [camera](const QWidget *control) { return QRect(control->mapTo(camera, QPoint(0, 0)), control->size()); };
            for (qsizetype i = 0; i < controls.size(); ++i) {
                const QWidget *control = controls[i];
                if (!camera->rect().contains(rect(control)) || control->width() < control->minimumSizeHint().width())
                    w.cut << control->objectName();
                for (qsizetype j = 0; j < i; ++j)
                    if (rect(control).intersects(rect(controls[j])))
                        w.overlapping << control->objectName() + "/" + controls[j]->objectName();
            }
            widths.push_back(w);
        }
        for (const PlacedPanel &p : PlacedPanels())
            if (QWidget *panel = p.panel(nib))
                panels.emplace_back(QString::fromLatin1(p.name), panel->minimumSize().expandedTo(panel->minimumSizeHint()));
        if (QWidget *installer = nib.installerPanel() != nullptr ? nib.installerPanel()->widget() : nullptr)
            panels.emplace_back(QStringLiteral("Install Plug-ins"), installer->minimumSize().expandedTo(installer->minimumSizeHint()));
    }, false);
    // Title bar and borders, as openbox and icewm draw them (at most).
    const QMargins frame(4, 30, 4, 4);
    EXPECT_LE(least.width(), 640);
    EXPECT_TRUE(QRect(0, 0, 800, 600).contains(QRect(QPoint(0, 0), least.grownBy(frame))))
        << "least " << least.width() << "x" << least.height();
    ASSERT_EQ(widths.size(), 3u);
    for (const Width &w : widths) {
        SCOPED_TRACE("inside width " + std::to_string(w.width));
        EXPECT_TRUE(w.cut.isEmpty()) << w.cut.join(", ").toStdString();
        EXPECT_TRUE(w.overlapping.isEmpty()) << w.overlapping.join(", ").toStdString();
    }
    EXPECT_FALSE(widths[1].oneRow) << "two rows at 640 px";
    EXPECT_TRUE(widths[2].oneRow) << "one row when wide";
    EXPECT_EQ(panels.size(), PlacedPanels().size() + 1);
    for (const auto &[name, size] : panels)
        EXPECT_LE(size.height() + frame.top() + frame.bottom(), 742 - menuBar)
            << name.toStdString() << ": least " << size.width() << "x" << size.height();
}

}  // namespace

#include "MainNibWindowTests.moc"
