#include "LumoraMainNib.h"

#include "LumoraInputPanel.h"
#include "LumoraMainWindow.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSWindow.h>
#include <CocoaGL/NSOGLTextureMatrixController.h>
#include <CocoaQZ/DisplayLink/NSUIDisplayLink.h>
#include <CocoaQZ/Audio/QAudioFileRecorder.h>
#include <CocoaQZ/QTKit/QAudioFileRecorderLink.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSApplication.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserDefaults.h>
#include <LumoraApp/Startup/AppHelpMenuController.h>
#include <LumoraApp/Startup/AppInspector.h>
#include <LumoraApp/Startup/LumoraStartup.h>
#include <LumoraApp/CameraSources/CamInputVDIGController.h>
#include <LumoraApp/Sharing/LumBroadcastControl.h>
#include <LumoraApp/Feeds/LumBrowseController.h>
#include <LumoraApp/Snapshots/LumCountDownCtrl.h>
#include <LumoraApp/Feeds/LumoraBookmarksPanel.h>
#include <LumoraApp/Snapshots/LumoraFileDialogFolders.h>
#include <LumoraApp/EffectPacks/LumoraInterpolationController.h>
#include <LumoraApp/FrameLoop/LumoraLayerViewNibbler.h>
#include <LumoraApp/Snapshots/LumoraRecorder.h>
#include <LumoraApp/Skin/LumoraScreenPlace.h>
#include <LumoraApp/Skin/LumoraScrolling.h>
#include <LumoraApp/Skin/LumoraWindowMessages.h>
#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>
#include <LumoraApp/EffectPacks/LumoraStepperController.h>
#include <LumoraApp/FrameLoop/NSUILumoraView.h>
#include <LumoraApp/FrameLoop/QActualFPSController.h>
#include <LumoraApp/EffectPacks/QFXBundleController.h>
#include <LumoraApp/MIDI/QMIDIController.h>
#include <LumoraApp/TintStage/QTZInputController.h>
#include <LumoraApp/FrameLoop/UCoreFnSampler.h>
#include <LumoraApp/MIDI/UFMIDIInputController.h>
#include <QCam/CameraControls/NSUICamMenuController.h>
#include <QCam/CameraControls/QCamPlayController.h>
#include <QCam/CameraControls/QCamReflecterView.h>
#include <QCam/QAsyncStillFrameMovieRecorder.h>
#include <QCam/QImageCompressionSettings.h>
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UICocoaControls/NSUIBookmarksController.h>
#include <RiradI/UICocoaControls/NSUIImageViewParam.h>
#include <RiradI/USecuritySandbox/USandboxFolderController.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>
#include <dispatch/dispatch.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <functional>

// The nib's plain objects and views that the form names by class.
NS_REGISTER_CLASS(QTZInputController);
NS_REGISTER_CLASS(LumoraRenderBuffer);
NS_REGISTER_CLASS(NSUIDisplayLinkViewController);
NS_REGISTER_CLASS(LumoraInterpolationController);

namespace {

const char kDefaultEffect[] = "iSight";
// The user defaults of the camera window's place and of the effect amount.
constexpr char kWindowFrameKey[] = "LumoraMainWindowFrame";
constexpr char kEffectAmountKey[] = "LumoraEffectAmount";
// The effect pop-up's first item from the packs ("iSight" and a separator come before).
constexpr int kFirstPackEffect = 2;
// How long quitting waits for a recording under way to become its movie.
constexpr qint64 kFinishRecordingMilliseconds = 30000;
// The switcher's source numbers (QCamReflecter).
constexpr int32_t kSwitcherBlack = 0, kSwitcherCamera = 2;

// The snapshot button's face while the shutter counts down: the seconds left, from the image
// the count-down names on it ("ButtonSnapshotTimer", "...One", "...Two", "...Fire").
class LumoraCountDownFace : public QObject {
public:
    LumoraCountDownFace(QToolButton *button, QString title) : QObject(button), mButton(button), mTitle(std::move(title)) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == mButton && event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "imageName") {
            const QString image = mButton->property("imageName").toString();
            const QString text = image.endsWith(QLatin1String("Timer")) ? QStringLiteral("3…")
                                 : image.endsWith(QLatin1String("One")) ? QStringLiteral("2…")
                                 : image.endsWith(QLatin1String("Two")) ? QStringLiteral("1…")
                                                                        : mTitle;
            mButton->setText(text);
        }
        return false;
    }

private:
    QToolButton *mButton;
    QString mTitle;
};

template <typename T>
T *Child(QObject *root, const char *name) {
    return root != nullptr ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

}  // namespace

namespace {

// The value given to a Qt command-line option ("-platform xcb", "--platform xcb"), or null.
const char *OptionValue(int argc, char **argv, const char *option) {
    for (int i = 1; i + 1 < argc; ++i) {
        const char *name = argv[i][0] == '-' && argv[i][1] == '-' ? argv[i] + 1 : argv[i];
        if (std::strcmp(name, option) == 0) return argv[i + 1];
    }
    return nullptr;
}

// Whether an X server answers on that display, asked as Qt's xcb platform asks it.
bool XServerAnswers(const char *display) {
    xcb_connection_t *connection = xcb_connect(display, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// Whether a Wayland compositor answers (WAYLAND_DISPLAY, or its default), asked as Qt's
// wayland platform asks it; libwayland-client is loaded only for this, as Qt loads it with that
// platform only.
bool WaylandCompositorAnswers() {
    void *library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    using Connect = void *(*)(const char *);
    using Disconnect = void (*)(void *);
    using LogHandler = void (*)(const char *, va_list);
    using SetLogHandler = void (*)(LogHandler);
    const auto connect = reinterpret_cast<Connect>(dlsym(library, "wl_display_connect"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "wl_display_disconnect"));
    // Its own complaints (no XDG_RUNTIME_DIR, say) are not for the user: the one line is ours.
    if (const auto setLogHandler = reinterpret_cast<SetLogHandler>(dlsym(library, "wl_log_set_handler_client")))
        setLogHandler([](const char *, va_list) {});
    void *display = connect != nullptr && disconnect != nullptr ? connect(nullptr) : nullptr;
    if (display != nullptr) disconnect(display);
    dlclose(library);
    return display != nullptr;
}

}  // namespace

std::string LumoraDisplayProblem(int argc, char **argv) {
    // The platforms Qt tries, in its order: the one named by -platform or QT_QPA_PLATFORM (a
    // list split by ';'), else Wayland first in a Wayland session, then X.
    QByteArray platforms = OptionValue(argc, argv, "-platform");
    if (platforms.isEmpty()) platforms = qgetenv("QT_QPA_PLATFORM");
    if (platforms.isEmpty()) platforms = qgetenv("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
    const char *xDisplay = OptionValue(argc, argv, "-display");
    if (xDisplay == nullptr) xDisplay = std::getenv("DISPLAY");
    std::string refused;
    for (const QByteArray &entry : platforms.split(';')) {
        const QByteArray platform = entry.split(':').first().trimmed();  // without its options
        if (platform == "xcb") {
            if (xDisplay == nullptr || *xDisplay == '\0') {
                refused += refused.empty() ? "DISPLAY is not set" : ", DISPLAY is not set";
                continue;
            }
            if (XServerAnswers(xDisplay)) return {};
            refused += (refused.empty() ? "no X server answers on " : ", no X server answers on ") + std::string(xDisplay);
        } else if (platform.startsWith("wayland")) {
            if (WaylandCompositorAnswers()) return {};
            const char *wayland = std::getenv("WAYLAND_DISPLAY");
            refused += (refused.empty() ? "no Wayland compositor answers on " : ", no Wayland compositor answers on ") +
                       std::string(wayland != nullptr && *wayland != '\0' ? wayland : "wayland-0");
        } else if (!platform.isEmpty()) {
            return {};  // offscreen, minimal, eglfs...: Qt needs no window system for them
        }
    }
    return refused.empty() ? std::string("no platform named") : refused;
}

LumoraMainNib::LumoraMainNib() : mDelegate(std::make_unique<AppController>()) {}

LumoraMainNib::~LumoraMainNib() { close(); }

void LumoraMainNib::keepPlaceAndAmount() {
    // The camera window's place and the effect amount are kept for the next launch (the
    // effect itself is kept by the camera view), once the application has run. The window's
    // place only while it is still on the screen: termination takes it down.
    if (!mLaunched || !mWindow) return;
    NSWindow::saveFrameUsingName(mWindow.get(), QString::fromLatin1(kWindowFrameKey));
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    if (auto *tweening = Child<LumoraInterpolationController>(mWindow.get(), "interpolator"))
        defaults.setDouble(tweening->inputEffectAmountNormal(), QString::fromLatin1(kEffectAmountKey));
    defaults.synchronize();
}

void LumoraMainNib::close() {
    NSNotificationCenter::defaultCenter().removeObserver(mTerminateToken);
    keepPlaceAndAmount();
    mLaunched = false;
    NSUIImageViewParam::setPictureChooser(nullptr);
    // The delegate's folders and the MIDI settings are saved while they are still there.
    if (mDelegate) UPersistentObjectsController::unregisterPersistentObjectShared(mDelegate.get());
    if (mMidiController) UPersistentObjectsController::unregisterPersistentObjectShared(mMidiController.data());
    // A recording under way is finished into its movie, not cut off: the sound is closed, then
    // video and sound are joined (the recorder reports it on the main queue).
    if (mRecorder && mRecorder->isRecording()) {
        bool finished = false;
        const QMetaObject::Connection done = QObject::connect(mRecorder.data(), &QMovieRecorderController::recordingFinished,
                                                              [&finished] { finished = true; });
        mRecorder->stopRecording(nullptr);
        QElapsedTimer timer;
        timer.start();
        while (!finished && timer.elapsed() < kFinishRecordingMilliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            dispatch_main_queue_drain();
        }
        QObject::disconnect(done);
        if (!finished) CoreMachDebugLog("Lumora: the movie being recorded was not finished in time; its files are kept\n");
    }
    if (mMessagesConnection) {
        QObject::disconnect(mMessagesConnection);
        LumoraWindowMessages::shared().detachWindow();
    }
    // The recorder uses the movies folder, an object of the window's nib, to the end.
    delete mRecorder.data();
    delete mFrameRecorder.data();
    mFiltersPanel.reset();
    mInstallerPanel.reset();  // waits for an install under way
    mWindow.reset();
    for (const QPointer<QObject> &object : mOwned) delete object.data();
    mOwned.clear();
    mSoundRecorder.reset();
}

LumoraRecorder *LumoraMainNib::recorder() const { return mRecorder.data(); }
LumoraBookmarksPanel *LumoraMainNib::bookmarksPanel() const { return mBookmarksPanel.data(); }
QMIDIController *LumoraMainNib::midiController() const { return mMidiController.data(); }

LumoraStepperController *LumoraMainNib::stepper() const {
    return Child<LumoraStepperController>(mWindow.get(), "stepperController");
}

void LumoraMainNib::showPanel(QWidget *panel) {
    if (panel == nullptr) return;
    panel->show();
    panel->raise();
    panel->activateWindow();
}

NSUILumoraView *LumoraMainNib::renderView() const { return qobject_cast<NSUILumoraView *>(mDelegate->outletRenderView.data()); }

QComboBox *LumoraMainNib::effectsPopup() const { return Child<QComboBox>(mWindow.get(), "outletEffectsPopupButton"); }

bool LumoraMainNib::load() {
    std::unique_ptr<NSNib> nib = NSNib::initWithNibNamed(QStringLiteral("MainMenu"));
    QList<QObject *> topLevel;
    if (nib == nullptr || !nib->instantiateNibWithOwner(mDelegate.get(), &topLevel) || topLevel.isEmpty()) {
        CoreMachDebugLog("Lumora: the main nib does not load\n");
        for (QObject *object : topLevel) delete object;
        return false;
    }
    mWindow.reset(qobject_cast<QWidget *>(topLevel.takeFirst()));
    for (QObject *object : topLevel) delete object;
    if (auto *window = qobject_cast<LumoraMainWindow *>(mWindow.get())) window->setDelegate(mDelegate.get());
    // Every panel that scrolls shows the control the keyboard reaches, and the wheel over a control
    // without focus scrolls the panel.
    LumoraScrolling::followFocus();

    // Menu items: actions are no widgets, so the delegate's are found by name.
    mDelegate->_openRecentMenu = Child<QMenu>(mWindow.get(), "_openRecentMenu");
    mDelegate->mMenuItemAboutApp = Child<QAction>(mWindow.get(), "mMenuItemAboutApp");
    mDelegate->_menuCheckForUpdates = Child<QAction>(mWindow.get(), "_menuCheckForUpdates");
    mDelegate->rebuildOpenRecentMenu();

    joinCameraSource();
    joinLayerPanel();
    fillEffectsPopup();
    joinEffectControls();
    joinRecorder();
    joinBookmarksPanel();
    joinMIDI();
    joinFiltersPanel();
    joinCameraMenu();
    joinCountDown();
    joinSharing();
    // The panel that installs the bundle's plug-ins for every program on the machine.
    mInstallerPanel = std::make_unique<LumoraInstallerPanel>();
    joinMenuItems();
    // A picture well clicked opens the dialog File ▸ Open Background Image… opens, in the
    // folder pictures were last opened from.
    NSUIImageViewParam::setPictureChooser([delegate = QPointer<AppController>(mDelegate.get())](QWidget *view) {
        return delegate ? delegate->openFileForTypes(LumoraStillImageExtensions(), view) : NSUIImageViewParam::defaultPictureChooser(view);
    });
    // Where the camera window was last time (a stored text that is no frame leaves it be),
    // placed whole on the screen of the day each time it is shown.
    NSWindow::setFrameUsingName(mWindow.get(), QString::fromLatin1(kWindowFrameKey));
    new LumoraWindowPlace(mWindow.get());
    mTerminateToken = NSNotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(NSApplicationWillTerminateNotification), nullptr,
        [this](const NSNotification &) { keepPlaceAndAmount(); });
    joinWindowMessages();
    return true;
}

void LumoraMainNib::joinWindowMessages() {
    // Messages for the user go to the camera window's status line; a settings file that had to
    // be restored is told there once.
    auto *window = qobject_cast<LumoraMainWindow *>(mWindow.get());
    if (window == nullptr) return;
    LumoraWindowMessages &messages = LumoraWindowMessages::shared();
    mMessagesConnection =
        QObject::connect(&messages, &LumoraWindowMessages::messagePosted, window, &LumoraMainWindow::showMessage);
    LumoraWindowMessages::post(NSUserDefaults::standardUserDefaults().takeDamageNotice());
    for (const QString &message : messages.attachWindow()) window->showMessage(message);
}

void LumoraMainNib::joinMenuItems() {
    QWidget *window = mWindow.get();
    AppController *delegate = mDelegate.get();
    auto connectItem = [window](const char *name, QObject *receiver, std::function<void(QAction *)> handler) {
        QAction *action = Child<QAction>(window, name);
        if (action == nullptr || receiver == nullptr) {
            if (action != nullptr) action->setEnabled(false);  // what it works on is not there
            return;
        }
        QObject::connect(action, &QAction::triggered, receiver, [action, handler] { handler(action); });
    };
    struct Item {
        const char *name;
        void (AppController::*action)(QObject *);
    };
    // The menu items' shortcuts are the application's: they work from every window of it (a
    // viewer, a panel), not only from the camera window that holds the menu bar. A modal box
    // still keeps them from the windows behind it, and a text field its own editing keys.
    for (QAction *action : window->findChildren<QAction *>())
        if (!action->shortcut().isEmpty()) action->setShortcutContext(Qt::ApplicationShortcut);
    // F10 opens the first menu, as in the desktops' own programs (Qt gives the menu bar no key
    // but each menu's Alt letter, which the window's menus and labels each have their own of).
    if (auto *bar = Child<QMenuBar>(window, "menuBar"); bar != nullptr && !bar->actions().isEmpty()) {
        auto *firstMenu = new QShortcut(QKeySequence(Qt::Key_F10), window);
        QObject::connect(firstMenu, &QShortcut::activated, bar, [bar] { bar->setActiveAction(bar->actions().constFirst()); });
    }
    const Item items[] = {
        {"menuOpenComposition", &AppController::openComposition},
        {"menuReloadComposition", &AppController::reloadComposition},
        {"menuOpenBackgroundImage", &AppController::openBackgroundImage},
        {"menuOpenStencilImage", &AppController::openStencilImage},
        {"menuRevealSnapshotFolder", &AppController::revealSnapshotFolderAction},
        {"menuSnapShotDefaults", &AppController::snapShotDefaults},
        {"menuSnapShotFormatJPEG", &AppController::snapShotFormatJPEG},
    };
    for (const Item &item : items) {
        auto method = item.action;
        connectItem(item.name, delegate, [delegate, method](QAction *action) { (delegate->*method)(action); });
    }
    connectItem("menuQuit", window, [this](QAction *) { mDelegate->windowShouldClose(mWindow.get()); });
    // The box names the application as the item that opens it does.
    connectItem("mMenuItemAboutApp", window, [window](QAction *) {
        QMetaObject::invokeMethod(window, [window] {
            const QString name = QString::fromLatin1(AppController::kApplicationName);
            const QString version = QString::fromLatin1(AppController::kApplicationVersion);
            QMessageBox::about(window, QObject::tr("About %1").arg(name),
                               QObject::tr("%1 %2\nA live-camera effects studio.").arg(name, version));
        }, Qt::QueuedConnection);
    });

    // The panels.
    connectItem("menuInputSettings", mDelegate->outletInputPanel.data(),
                [delegate](QAction *) { showPanel(delegate->outletInputPanel.data()); });
    connectItem("menuInspector", qobject_cast<QWidget *>(mDelegate->outletAppInspector.data()),
                [delegate](QAction *) { showPanel(qobject_cast<QWidget *>(delegate->outletAppInspector.data())); });
    connectItem("menuBookmarks", mBookmarksPanel.data(), [this](QAction *) { showPanel(mBookmarksPanel.data()); });
    QWidget *filters = mFiltersPanel ? mFiltersPanel->widget() : nullptr;
    connectItem("menuFilters", filters, [filters](QAction *) { showPanel(filters); });
    QWidget *installer = mInstallerPanel ? mInstallerPanel->widget() : nullptr;
    connectItem("menuInstallPlugIns", installer, [this](QAction *) { mInstallerPanel->show(); });

    // Bookmarks travel as text: the look is copied as its settings text, and text pasted
    // becomes a bookmark.
    NSUIBookmarksController *bookmarks = mBookmarksPanel ? mBookmarksPanel->outletBookmarksController() : nullptr;
    connectItem("menuCopy", bookmarks, [bookmarks](QAction *action) { bookmarks->actionCopyToPasteboardAsText(action); });
    connectItem("menuPaste", bookmarks, [bookmarks](QAction *action) { bookmarks->actionPasteFromPasteboardAsText(action); });
    connectItem("menuRefreshDesigns", mBookmarksPanel.data(),
                [this](QAction *action) { mBookmarksPanel->menuDesignsRefreshWebFeeds(action); });

    // The help menu opens the product's pages in the browser.
    auto *help = Child<AppHelpMenuController>(window, "helpMenuController");
    connectItem("menuHelpContents", help, [help](QAction *action) { help->menuHelpApplicationHelp(action); });
    connectItem("_menuCheckForUpdates", help, [help](QAction *action) { help->menuHelpCheckForUpdates(action); });

    // Movie recording: the item's mark follows the recorder.
    QAction *record = Child<QAction>(window, "menuToggleMovieRecording");
    connectItem("menuToggleMovieRecording", mRecorder.data(), [this](QAction *action) {
        mRecorder->startStopRecording(action);
        action->setChecked(mRecorder->isRecording());
    });
    if (record != nullptr && mRecorder) {
        const auto follow = [this, record] { record->setChecked(mRecorder && mRecorder->isRecording()); };
        // A Record press shows at once; a start that could not be made takes the mark back.
        QObject::connect(mRecorder.data(), &QMovieRecorderController::recordingStarted, record, follow);
        QObject::connect(mRecorder.data(), &QMovieRecorderController::recordingFinished, record, follow);
    }

    // The bar's buttons are the menu items' (a form cannot name an action before it is made).
    const struct {
        const char *button, *item;
    } buttons[] = {{"snapshotButton", "menuSnapShotTexture"},
                   {"recordButton", "menuToggleMovieRecording"},
                   {"previousEffectButton", "menuPreviousEffect"},
                   {"nextEffectButton", "menuNextEffect"}};
    for (const auto &pair : buttons) {
        auto *button = Child<QToolButton>(window, pair.button);
        QAction *action = Child<QAction>(window, pair.item);
        if (button != nullptr && action != nullptr) button->setDefaultAction(action);
    }

    // The effect stepper: raising its value walks up the pop-up. The stepper walks the packs'
    // effects only; above the first of them is the pop-up's own "iSight", which the arrows
    // reach too. A composition opened from a file is none of the items: the previous one is
    // then "iSight", the next one the first effect of the packs.
    LumoraStepperController *steps = stepper();
    connectItem("menuPreviousEffect", steps, [this, steps](QAction *) {
        QComboBox *popup = steps->effectsPopupButton();
        const int current = popup != nullptr ? popup->currentIndex() : 0;
        if (current == 0) return;  // at the top
        if (current > 0 && current != kFirstPackEffect) {
            steps->setLumoraStepperIndex(steps->lumoraStepperIndex() + 1);
            return;
        }
        const QString top = QString::fromLatin1(kDefaultEffect);
        if (mDelegate->openBundleComposition(top) && popup->currentIndex() != 0) popup->setCurrentIndex(0);
    });
    connectItem("menuNextEffect", steps, [steps](QAction *) {
        // From the pop-up's own items the first effect of the packs is next.
        const QComboBox *popup = steps->effectsPopupButton();
        if (popup != nullptr && popup->currentIndex() < kFirstPackEffect) steps->setStepperIndex(0);
        else steps->setLumoraStepperIndex(steps->lumoraStepperIndex() - 1);
    });
}

void LumoraMainNib::joinCameraSource() {
    // The source chain and the tint stage live in the input settings panel, which feeds them
    // to the input controller.
    auto *input = qobject_cast<QTZInputController *>(mDelegate->outletInputController.data());
    if (input == nullptr) return;
    auto *panel = new LumoraInputPanel(input, mWindow.get());
    mDelegate->outletInputPanel = panel->widget();
    mInputPanel = panel;
    mCameraController = panel->cameraController();
    mOwned << panel;

    if (QComboBox *popup = Child<QComboBox>(mWindow.get(), "sourcePopup"))
        QObject::connect(popup, &QComboBox::activated, mDelegate.get(), [this](int index) { selectSource(index); });
}

void LumoraMainNib::selectSource(int source) {
    QComboBox *popup = Child<QComboBox>(mWindow.get(), "sourcePopup");
    QCamReflecterView *reflecter = mCameraController ? mCameraController->camReflectorView() : nullptr;
    if (reflecter == nullptr || reflecter->camReflecter() == nullptr) return;
    if (source == kSourceStill || source == kSourceMovie) {
        using Kind = QCamPlayController::FileKind;
        const QString filter = source == kSourceStill
                                   ? QObject::tr("Images and PDF (%1 %2)")
                                         .arg(QCamPlayController::dialogPatternsOf(Kind::Raster), QCamPlayController::dialogPatternsOf(Kind::Vector))
                                   : QObject::tr("Movies (%1)").arg(QCamPlayController::dialogPatternsOf(Kind::Movie));
        const QString kind = source == kSourceStill ? LumoraFileDialogFolders::kPictures : LumoraFileDialogFolders::kMovies;
        const QString path = QFileDialog::getOpenFileName(mWindow.get(), QObject::tr("Choose a Source"),
                                                          LumoraFileDialogFolders::startFolder(kind), filter);
        if (!path.isEmpty()) LumoraFileDialogFolders::rememberFile(kind, path);
        if (path.isEmpty() || !openSourceFile(path)) {
            if (popup != nullptr) popup->setCurrentIndex(mSource);  // the source of before stays
            return;
        }
        if (auto *window = qobject_cast<LumoraMainWindow *>(mWindow.get())) window->clearNotice();
    } else {
        reflecter->camReflecter()->SetSourceMode(source == kSourceCamera ? kSwitcherCamera : kSwitcherBlack, false);
    }
    mSource = source;
    if (popup != nullptr) popup->setCurrentIndex(source);
}

bool LumoraMainNib::openSourceFile(const QString &path) {
    // The play controller decides, and tells the user why when it refuses.
    if (!mCameraController) return false;
    return mCameraController->openFileName(path);
}

void LumoraMainNib::didFinishLaunching() {
    selectSource(kSourceCamera);
    openSelectedEffect();
    // The controllers start from their defaults at launch; the amount of the last run then
    // takes their place (the slider follows the tweening).
    const QVariant amount = NSUserDefaults::standardUserDefaults().objectForKey(QString::fromLatin1(kEffectAmountKey));
    bool isNumber = false;
    const double value = amount.toDouble(&isNumber);
    if (auto *tweening = Child<LumoraInterpolationController>(mWindow.get(), "interpolator"))
        if (isNumber && std::isfinite(value) && value >= 0.0 && value <= 1.0) tweening->setInputEffectAmount(value);
    mLaunched = true;
}

void LumoraMainNib::joinLayerPanel() {
    NSUILumoraView *view = renderView();
    auto *buffer = view != nullptr ? view->lumoraBuffer() : nullptr;
    if (buffer == nullptr) return;
    // The inspector holds the layer panel with its controls and its matrix form.
    std::unique_ptr<NSNib> nib = NSNib::initWithNibNamed(QStringLiteral("AppInspector"));
    QList<QObject *> topLevel;
    AppInspector *inspector = nullptr;
    if (nib != nullptr && nib->instantiateNibWithOwner(nullptr, &topLevel) && !topLevel.isEmpty())
        inspector = qobject_cast<AppInspector *>(topLevel.takeFirst());
    for (QObject *object : topLevel) delete object;
    LumoraLayerViewNibbler *panel = inspector != nullptr ? inspector->lumoraLayerController() : nullptr;
    if (panel == nullptr) {
        // Without the inspector the composition's texture is shown all the same, not mirrored.
        CoreMachDebugLog("Lumora: the inspector nib does not load\n");
        delete inspector;
        inspector = nullptr;
        panel = new LumoraLayerViewNibbler;
        panel->hide();
        auto *textureOn = new NSButton(panel);
        textureOn->setState(1);
        auto *matrix = new NSOGLTextureMatrixController(panel);
        matrix->set_textureEnabled(textureOn);
        panel->setLayerMatrixController(matrix);
        mOwned << panel;
    } else {
        mInspector = inspector;
        // Taller than a small screen: it scrolls.
        LumoraScrolling::scrollContents(inspector);
        mOwned << inspector;
        mDelegate->outletAppInspector = inspector;
        view->outletInspector = inspector;
    }
    // The layer draws for the render buffer: its size is the background picture's.
    panel->setDelegate(buffer);
    buffer->setLayerController(panel);
    view->outletLumoraLayerController = panel;
}

QStringList LumoraMainNib::effectTitles() const {
    QStringList titles;
    if (const QComboBox *popup = effectsPopup())
        for (int index = 0; index < popup->count(); ++index)
            if (!popup->itemText(index).isEmpty()) titles.append(popup->itemText(index));
    if (titles.isEmpty()) titles.append(QString::fromLatin1(kDefaultEffect));
    return titles;
}

void LumoraMainNib::fillEffectsPopup() {
    // The pop-up's own items: "iSight" (from the form), then the separator before the effects
    // the stepper added from the packs as they loaded.
    QComboBox *popup = effectsPopup();
    if (popup == nullptr) return;
    if (popup->findText(QString::fromLatin1(kDefaultEffect)) != 0) popup->insertItem(0, QString::fromLatin1(kDefaultEffect));
    popup->insertSeparator(1);
    AppController *delegate = mDelegate.get();
    QObject::connect(popup, &QComboBox::activated, delegate, [delegate, popup](int index) {
        if (index == 0) delegate->openBundleComposition(popup->itemText(0));
    });
}

void LumoraMainNib::joinEffectControls() {
    // The amount slider and the tweening's amount follow each other.
    auto *slider = Child<NSSlider>(mWindow.get(), "effectAmountSlider");
    auto *tweening = Child<LumoraInterpolationController>(mWindow.get(), "interpolator");
    if (slider == nullptr || tweening == nullptr) return;
    slider->setDoubleValue(tweening->inputEffectAmountNormal());
    QObject::connect(slider, &NSSlider::doubleValueChanged, tweening, [slider, tweening] {
        if (slider->doubleValue() != tweening->inputEffectAmountNormal()) tweening->setInputEffectAmount(slider->doubleValue());
    });
    QObject::connect(tweening, &LumoraInterpolationController::inputEffectAmountChanged, slider, [slider, tweening] {
        const QSignalBlocker blocker(slider);
        slider->setDoubleValue(tweening->inputEffectAmountNormal());
    });
}

void LumoraMainNib::joinRecorder() {
    // Rendered frames into a movie of still frames, the microphone beside it, joined into
    // "Lumora NNNN.mov" in the movies folder when the recording stops.
    NSUILumoraView *view = renderView();
    auto *movies = qobject_cast<USandboxUserFolder *>(mDelegate->outletMoviesFolder.data());
    auto *settings = Child<QImageCompressionSettings>(mWindow.get(), "compressionSettings");
    if (view == nullptr || movies == nullptr) return;
    auto *frames = new QAsyncStillFrameMovieRecorder;
    frames->outletCompressionSettings = settings;
    // No sound input device is no reason to stop: the picture is recorded without sound and
    // the window says so once for the recording, in its message line. A modal box here would
    // sit over the Stop button while the recording goes on behind it.
    QAudioFileRecorder::setErrorPresenter([](const QString &error) {
        LumoraWindowMessages::post(QObject::tr("Recording the picture without sound: %1").arg(error));
    });
    mSoundRecorder = std::make_unique<QAudioFileRecorderLink>();
    auto *recorder = new LumoraRecorder;
    recorder->outletMoviesFolder = movies;
    recorder->outletStillFrameRecorder = frames;
    recorder->outletAudioFileRecorder = mSoundRecorder.get();
    recorder->outletAsyncStillFrameMovieRecorder = frames;
    recorder->outletCompressionSettings = settings;
    recorder->awakeFromNib();
    view->outletLumoraRecorder = recorder;
    mRecorder = recorder;
    mFrameRecorder = frames;
    // The recorder goes before the writers it uses.
    mOwned << recorder << frames;
}

void LumoraMainNib::joinBookmarksPanel() {
    // The bookmarks panel, a tool window of the camera window, with the design browser at its
    // top; the feed's designs are listed in Effects > Designs after its separator.
    NSUILumoraView *view = renderView();
    if (view == nullptr) return;
    auto *panel = new LumoraBookmarksPanel(mWindow.get());
    panel->setOutletBookmarkMenu(Child<QMenu>(mWindow.get(), "menuDesigns"));
    panel->setOutletCheckNewDesignsOnStartup(Child<QAction>(mWindow.get(), "menuCheckNewDesigns"));
    // A form cannot make a separator that has a name: the named item becomes one here.
    QAction *separator = Child<QAction>(mWindow.get(), "menuDesignsSeparator");
    if (separator != nullptr) separator->setSeparator(true);
    panel->setOutletDedorodureroDesignsMenuSeparator(separator);
    if (std::unique_ptr<NSNib> nib = NSNib::initWithNibNamed(QStringLiteral("LumBrowseController"))) {
        QList<QObject *> topLevel;
        if (nib->instantiateNibWithOwner(nullptr, &topLevel) && !topLevel.isEmpty()) {
            if (auto *browse = qobject_cast<LumBrowseController *>(topLevel.takeFirst())) {
                if (auto *layout = qobject_cast<QVBoxLayout *>(panel->layout())) layout->insertWidget(0, browse);
                else browse->setParent(panel);
                browse->setPresetsPanel(panel);
                panel->setOutletBrowseController(browse);
                view->outletBrowseController = browse;
            }
        }
        for (QObject *object : topLevel) delete object;
    }
    panel->awakeFromNib();
    panel->setmBookmarkTargetObject(view);
    mDelegate->outletBookmarksPanel = panel;
    mBookmarksPanel = panel;
    mOwned << panel;
}

void LumoraMainNib::joinCameraMenu() {
    // Camera > Camera Device: "No Camera" and the cameras the system has, the one in use
    // checked; choosing one switches the camera source to it (through the input panel's camera
    // controls).
    QMenu *devices = Child<QMenu>(mWindow.get(), "menuCameraDevice");
    QAction *placeholder = Child<QAction>(mWindow.get(), "menuCameraDevicesPlaceholder");
    QCamPlayController *controls = mInputPanel ? mInputPanel->cameraControls() : nullptr;
    QCamReflecterView *reflecter = mInputPanel ? mInputPanel->reflecterView() : nullptr;
    if (devices == nullptr || placeholder == nullptr || controls == nullptr || reflecter == nullptr) {
        if (devices != nullptr) devices->setEnabled(false);
        return;
    }
    placeholder->setSeparator(true);  // a form cannot make a separator that has a name
    auto *menu = new NSUICamMenuController(mInputPanel->widget());
    menu->hide();
    menu->setCameraMenuSeparator(placeholder);
    menu->setRemoveCameraMenuSeparatorPlaceholder(true);
    menu->setTarget(controls);
    menu->setAction("cameraDeviceInputChanged");
    controls->setProperty("_cameraMenuController", QVariant::fromValue(menu));
    // The list and its check mark as they are whenever the menu opens.
    QPointer<QCamReflecterView> view(reflecter);
    auto update = [menu, view] {
        if (view && view->camReflecter() != nullptr) menu->updateForCameraGrabber(view->camReflecter());
    };
    QObject::connect(devices, &QMenu::aboutToShow, menu, update);
    update();
}

void LumoraMainNib::joinSharing() {
    // The Share button: frames go out to other programs while it is on (the camera view turns
    // it on at launch); while the application runs the virtual camera is linked into the
    // user's components.
    auto *button = Child<QToolButton>(mWindow.get(), "shareButton");
    NSUILumoraView *view = renderView();
    if (button == nullptr || view == nullptr) return;
    auto *control = new LumBroadcastControl(mWindow.get());
    control->hide();
    control->setOutletRebroadcastButton(button);
    view->outletCameraRebroadcastControl = control;
    button->setChecked(control->isBroadcasting());
    QObject::connect(button, &QToolButton::clicked, control, [control] { control->broadcastButtonChanged(control->outletRebroadcastButton()); });
    QObject::connect(control, &NSUICamBroadcastControlUDP::broadcastEnabledChanged, button, [control, button] {
        const QSignalBlocker blocker(button);
        button->setChecked(control->isBroadcasting());
    });
}

void LumoraMainNib::joinCountDown() {
    // The shutter: Snapshot (the bar's button and Camera > Snapshot) counts three seconds down
    // first when Camera > Count Down Before a Snapshot is on, then the camera view takes the
    // picture in the default format (the view's own snapShotTexture takes none).
    QAction *snapshot = Child<QAction>(mWindow.get(), "menuSnapShotTexture");
    auto *button = Child<QToolButton>(mWindow.get(), "snapshotButton");
    NSUILumoraView *view = renderView();
    if (snapshot == nullptr || view == nullptr) return;
    auto *countDown = new LumCountDownCtrl(mWindow.get());
    countDown->hide();
    countDown->setEnabledSwitch(Child<QAction>(mWindow.get(), "menuSnapshotCountDown"));
    countDown->setSnapshotButton(button);
    countDown->setTarget(mDelegate.get());
    countDown->setAction("snapShotDefaults");
    view->outletShutterCountDown = countDown;
    QObject::connect(snapshot, &QAction::triggered, countDown, [countDown, snapshot] { countDown->beginCountDown(snapshot); });
    if (button == nullptr) return;
    // The seconds left on the button while it counts.
    const QString title = snapshot->iconText();
    new LumoraCountDownFace(button, title);
}

void LumoraMainNib::joinFiltersPanel() {
    // The two 1-D filter curves the effects take, edited in their panel, moved by MIDI and kept
    // in the bookmarks.
    mFiltersPanel = std::make_unique<LumoraFiltersPanel>(mWindow.get());
    if (NSUILumoraView *view = renderView()) mFiltersPanel->join(view->lumoraBuffer(), view, mMidiController.data());
}

void LumoraMainNib::joinMIDI() {
    // MIDI from every source: a note takes a snapshot through the delegate, controllers move
    // the effect amount and parameter. Without a MIDI system it stays silent.
    auto *tweening = Child<LumoraInterpolationController>(mWindow.get(), "interpolator");
    auto *channel = new UFMIDIChannelInController;
    channel->setOutletInputPortName(QStringLiteral("Lumora MIDI In"));
    channel->awakeFromNib();
    auto *midi = new QMIDIController;
    midi->setOutletMIDIChannelInController(channel);
    midi->setOutletInterpolationController(tweening);
    midi->setOutletAppController(mDelegate.get());
    midi->awakeFromNib();
    UPersistentObjectsController::registerPersistentObjectShared(midi, true);
    mMidiController = midi;
    mOwned << midi << channel;
}

QString LumoraMainNib::windowMessage() const {
    const auto *window = qobject_cast<const LumoraMainWindow *>(mWindow.get());
    return window != nullptr ? window->currentMessage() : QString();
}

bool LumoraMainNib::openSelectedEffect() {
    QComboBox *popup = effectsPopup();
    const QString title = popup != nullptr ? popup->currentText() : QString();
    if (!title.isEmpty() && mDelegate->openBundleComposition(title)) return true;
    if (popup != nullptr) popup->setCurrentText(QString::fromLatin1(kDefaultEffect));
    return mDelegate->openBundleComposition(QString::fromLatin1(kDefaultEffect));
}
