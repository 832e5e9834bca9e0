/*
 * Keeps the application's preferences and recent-documents list in the user defaults, passes
 * launch and terminate notifications on to its outlets, and opens compositions. The anonymous
 * helpers let it call a method on another object only when that object's meta-object lists the
 * method with the exact signature. A path goes through openFile or openBundleComposition: a render
 * view that has the matching method opens it itself; otherwise the bytes are read and passed to
 * openCompositionData, which checks them, rewrites them with QTZInputController and hands them to
 * the NSUILumoraView. A path given to openFiles before launch completes is held in
 * launchFileOpenPath and opened one event-loop turn after applicationDidFinishLaunching.
 */
#include "AppController.h"

#include <LumoraApp/Snapshots/LumoraFileDialogFolders.h>
#include "LumoraStartup.h"
#include <LumoraApp/Desktop/LumoraDesktop.h>
#include <LumoraApp/FrameLoop/NSUILumoraView.h>
#include <LumoraApp/EffectPacks/QFXBundleController.h>
#include <LumoraApp/TintStage/QTZInputController.h>
#include <QCam/Camera/QCamReflecter.h>

#include <RiradI/CocoaFoundation/NSAttributedString_NSCFString_ValueTransformer.h>
#include <RiradI/CocoaFoundation/PersistentKeyPaths.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreImage/CIPlugIn.h>
#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreMachElapsedTime.h>
#include <Foundation/NSApplication.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSUserNotice.h>
#include <Foundation/NSValueTransformer.h>
#include <QuartzComposer/QCComposition.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <QWidget>

NS_REGISTER_CLASS(AppController);

namespace {

// An unset or invalid key reads as the fallback wrapped as a bool, so autoDetectVDIG reads true
// and the three load keys read false until something is written.
QVariant Preference(const char *key, bool fallback) {
    const QVariant stored = NSUserDefaults::standardUserDefaults().objectForKey(QString::fromLatin1(key));
    return stored.isValid() ? stored : QVariant(fallback);
}

// Every write is followed by synchronize, so each setter persists its value at once rather than
// batching.
void SetPreference(const char *key, const QVariant &value) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(value, QString::fromLatin1(key));
    defaults.synchronize();
}

// The object when it has the invokable method of that signature; null otherwise.
QObject *Implementing(QObject *object, const char *signature) {
    // indexOfMethod only finds slots, signals and Q_INVOKABLE methods under their normalized
    // signature, e.g. "clearNotice()"; a plain member function with the same name still gives
    // null.
    return object != nullptr && object->metaObject()->indexOfMethod(signature) >= 0 ? object : nullptr;
}

// The signature is the name plus "(QObject*)". False when the object is null, lacks that exact
// method, or invokeMethod fails; the direct connection runs the call before this returns.
bool SendObject(QObject *object, const char *method, QObject *argument) {
    const QByteArray signature = QByteArray(method) + "(QObject*)";
    QObject *target = Implementing(object, signature.constData());
    return target != nullptr && QMetaObject::invokeMethod(target, method, Qt::DirectConnection, Q_ARG(QObject *, argument));
}

// Same as SendObject, but for a method taking one QString, e.g.
// "openBackgroundImagePath(QString)".
bool SendString(QObject *object, const char *method, const QString &argument) {
    const QByteArray signature = QByteArray(method) + "(QString)";
    QObject *target = Implementing(object, signature.constData());
    return target != nullptr && QMetaObject::invokeMethod(target, method, Qt::DirectConnection, Q_ARG(QString, argument));
}

}  // namespace

// The clock holds the construction time in microseconds: 2,500,000,000 ns gives 2,500,000.0.
AppController::AppController(QObject *parent)
    : NSObject(parent), _masterTimeClock(double(CoreMachElapsedTime::GetNanoseconds()) / 1000.0) {
    initialize();
}

AppController::~AppController() {
    // Persistent objects unregister before they go (saved then, if still registered).
    UPersistentObjectsController::unregisterPersistentObjectShared(this);
    // Only removed when observeApplication registered it, which is what sets mObserving.
    if (mObserving) NSNotificationCenter::defaultCenter().removeObserver(this);
}

void AppController::initialize() {
    // The function-local static's initializer runs once per process, with the first controller
    // built, so later controllers neither load the plug-ins nor register the transformer again.
    static const bool once = [] {
        CIPlugIn::loadAllPlugIns();
        NSValueTransformer::setValueTransformer(std::make_shared<NSAttributedString_NSCFString_ValueTransformer>(),
                                                QStringLiteral("attributedStringFromCoreFoundationString"));
        return true;
    }();
    (void)once;
}

// ---- Class preferences ----------------------------------------------------------------------

QVariant AppController::class_autoDetectVDIG() { return Preference("autoDetectVDIG", true); }
void AppController::class_setAutoDetectVDIG(const QVariant &value) { SetPreference("autoDetectVDIG", value); }
QVariant AppController::class_loadAvistor() { return Preference("loadAvistor", false); }
void AppController::class_setLoadAvistor(const QVariant &value) { SetPreference("loadAvistor", value); }
QVariant AppController::class_loadMovidra() { return Preference("loadMovidra", false); }
void AppController::class_setLoadMovidra(const QVariant &value) { SetPreference("loadMovidra", value); }
QVariant AppController::class_loadWindrakeVDIG() { return Preference("loadWindrakeVDIG", false); }
void AppController::class_setLoadWindrakeVDIG(const QVariant &value) { SetPreference("loadWindrakeVDIG", value); }

QSet<QString> AppController::persistentObjectKeyPaths() const {
    // Both paths reach the bookmark data of the folder outlets; the persistence controller this
    // object registers with saves these.
    return {QStringLiteral("outletMoviesFolder.sandboxBookmarkData"), QStringLiteral("outletPicturesFolder.sandboxBookmarkData")};
}

// ---- Life cycle -----------------------------------------------------------------------------

void AppController::awakeFromNib() {
    // Cleared first so that any openFiles call arriving before the finish-launching notification
    // only stores its path.
    setLaunchComplete(false);
    // The outlet is used when it is a persistence controller, else the shared one; when neither
    // exists nothing is registered.
    auto *persistent = qobject_cast<UPersistentObjectsController *>(outletPersistentObjects.data());
    if (persistent == nullptr) persistent = UPersistentObjectsController::sharedPersistentObjectsController();
    if (persistent != nullptr) persistent->registerPersistentObject(this);
    rebuildOpenRecentMenu();
}

void AppController::observeApplication() {
    // Guards against a second registration, which would deliver every notification twice.
    if (mObserving) return;
    mObserving = true;
    NSNotificationCenter &centre = NSNotificationCenter::defaultCenter();
    centre.addObserver(this, "applicationDidFinishLaunching", QString::fromLatin1(NSApplicationDidFinishLaunchingNotification), nullptr);
    centre.addObserver(this, "applicationWillTerminate", QString::fromLatin1(NSApplicationWillTerminateNotification), nullptr);
    // Only Active and Inactive states are passed on; other application states change nothing.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) applicationDidBecomeActive(NSNotification());
            else if (state == Qt::ApplicationInactive) applicationDidResignActive(NSNotification());
        });
    }
}

void AppController::forward(QObject *target, const char *selector, const NSNotification &notification) {
    // A null target, or one lacking selector(NSNotification), is skipped without notice.
    const QByteArray signature = QByteArray(selector) + "(NSNotification)";
    if (QObject *object = Implementing(target, signature.constData()))
        QMetaObject::invokeMethod(object, selector, Qt::DirectConnection, Q_ARG(NSNotification, notification));
}

void AppController::applicationDidFinishLaunching(const NSNotification &notification) {
    if (QWidget *window = outletMainWindow.data()) {
        // The panel stays above the camera window as the window's own tool window.
        if (QWidget *panel = outletInputPanel.data()) panel->setWindowFlag(Qt::Tool, true);
        // The picture keeps its shape: the view's frame, else the window's, gives the ratio.
        auto *view = qobject_cast<QWidget *>(outletRenderView.data());
        // An empty view size falls back to the window's: a 640×480 view stores an aspectRatio of
        // 640×480, i.e. 4:3.
        const QSize frame = view != nullptr && !view->size().isEmpty() ? view->size() : window->size();
        window->setProperty("aspectRatio", QSizeF(frame));
    }
    // trimmed drops the format's line end; the leading '&' makes the first letter the Alt key.
    if (QAction *about = mMenuItemAboutApp.data()) {
        // The format's line end is a menu title's no more; its first letter is its Alt letter.
        about->setText(QLatin1Char('&') + QString::asprintf(kAboutFormat, kApplicationName, kApplicationVersion).trimmed());
    }
    // Launch goes inspector, render view, bookmarks, input controller; termination starts with the
    // input controller.
    forward(outletAppInspector.data(), "applicationDidFinishLaunching", notification);
    forward(outletRenderView.data(), "applicationDidFinishLaunching", notification);
    forward(outletBookmarksPanel.data(), "applicationDidFinishLaunching", notification);
    forward(outletInputController.data(), "applicationDidFinishLaunching", notification);
    // Set before the deferred open so that files handed over from now on open at once.
    setLaunchComplete(true);
    if (!launchFileOpenPath().isEmpty()) {
        QPointer<AppController> self(this);
        // A zero timeout runs after this notification's handling finishes; the QPointer skips the
        // call if the controller was deleted meanwhile.
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            const QString path = self->launchFileOpenPath();
            // Cleared before opening so the stored path opens once only.
            self->setLaunchFileOpenPath(QString());
            if (!path.isEmpty()) self->openFile(path);
        });
    }
}

void AppController::applicationWillTerminate(const NSNotification &notification) {
    forward(outletInputController.data(), "applicationWillTerminate", notification);
    forward(outletRenderView.data(), "applicationWillTerminate", notification);
    forward(outletBookmarksPanel.data(), "applicationWillTerminate", notification);
    forward(outletAppInspector.data(), "applicationWillTerminate", notification);
}

void AppController::applicationDidBecomeActive(const NSNotification &) {
    // The camera runs only while the application is active; resigning turns it off below.
    if (auto *input = qobject_cast<QTZInputController *>(outletInputController.data())) input->setCameraActive(true);
}

void AppController::applicationDidResignActive(const NSNotification &) {
    if (auto *input = qobject_cast<QTZInputController *>(outletInputController.data())) input->setCameraActive(false);
}

bool AppController::windowShouldClose(QObject *sender) {
    // Only the main window's close quits the application; every window is allowed to close.
    if (sender != nullptr && sender == outletMainWindow.data()) {
        if (NSApplication *application = NSApplication::sharedApplication()) application->terminate(this);
        else QCoreApplication::quit();
    }
    return true;
}

// ---- Opening --------------------------------------------------------------------------------

void AppController::openComposition(QObject *) {
    const QString path = openFileForType(QStringLiteral("qtz"));
    // An empty path, as after a cancelled dialog, stops here without opening.
    if (!VERIFY_TEXT(!path.isEmpty(), " code : compositionPath")) return;
    openFile(path);
}

QString AppController::openFileForType(const QString &type) { return openFileForTypes(QStringList{type}); }

// The extensions decide a kind, which picks the dialog's start folder; when mOpenPanel is set it
// replaces the dialog and returns the accepted flag and path. For {"png","jpg"} the filter reads
// "Files (*.png *.jpg)".
QString AppController::openFileForTypes(const QStringList &extensions, QWidget *from) {
    // Each kind of file opens where the last one of its kind came from.
    const QString kind = LumoraFileDialogFolders::kindOfExtensions(extensions);
    std::pair<bool, QString> answer{false, QString()};
    if (mOpenPanel) {
        answer = mOpenPanel(extensions);
    } else {
        QStringList patterns;
        for (const QString &extension : extensions) patterns.append(QStringLiteral("*.") + extension);
        // exec runs a nested event loop in which the asking widget may be deleted; the guarded
        // pointer lets focus be handed back only if it still exists and is visible.
        const QPointer<QWidget> asker(from);
        // The dialog is modal to the asker's top-level window, else to the main window.
        QWidget *owner = from != nullptr ? from->window() : outletMainWindow.data();
        QFileDialog panel(owner, tr("Open"), LumoraFileDialogFolders::startFolder(kind));
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setNameFilter(tr("Files (%1)").arg(patterns.join(QLatin1Char(' '))));
        const bool accepted = panel.exec() == QDialog::Accepted;
        const QStringList files = panel.selectedFiles();
        answer = {accepted, files.isEmpty() ? QString() : files.first()};
        if (asker != nullptr && asker->isVisible()) {
            asker->window()->activateWindow();
            asker->setFocus(Qt::OtherFocusReason);
        }
    }
    // A cancel returns empty without touching the remembered folder.
    if (!answer.first) return QString();
    // An OK without a file is no success.
    if (!VERIFY_TEXT(!answer.second.isEmpty(), " code : result = [openPanel filename]")) return QString();
    // Remembered only after success, so the next dialog of this kind starts in this file's folder.
    LumoraFileDialogFolders::rememberFile(kind, answer.second);
    return answer.second;
}

bool AppController::openCompositionData(const QByteArray &data, const QString &what) {
    auto *view = qobject_cast<NSUILumoraView *>(renderView());
    if (view == nullptr) return false;
    // Stays "no data" only when the bytes are empty, where the notice says the file is empty
    // instead.
    std::string error = "no data";
    // The parsed composition is not kept; this only checks that the bytes parse.
    if (data.isEmpty() || !QCComposition::compositionWithBytes(data.constData(), size_t(data.size()), &error)) {
        CoreMachDebugLog("AppController: %s does not open as a composition: %s\n", what.toUtf8().constData(), error.c_str());
        NSPostUserNotice(tr("Cannot open “%1”: it is not a composition Lumora can play (%2).")
                             .arg(QFileInfo(what).fileName(), data.isEmpty() ? tr("the file is empty") : QString::fromStdString(error)));
        return false;
    }
    // The composition's video input becomes the published camera input.
    QByteArray opened = data;
    // When CFDataCreate fails or the transform returns null, the unrewritten bytes go to the view.
    const auto bytes = CFHolder<CFDataRef>::adopt(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(data.constData()), CFIndex(data.size())));
    if (bytes) {
        if (const auto rewritten = CFHolder<CFDataRef>::adopt(QTZInputController::transformCompositionData(bytes.get())))
            opened = QByteArray(reinterpret_cast<const char *>(CFDataGetBytePtr(rewritten.get())),
                                int(CFDataGetLength(rewritten.get())));
    }
    view->openCompositionPrivateData(opened);
    // Success is read back from the view, not taken from the open call.
    return view->isCompositionOpenPrivate();
}

bool AppController::openFile(const QString &path) {
    if (path.isEmpty()) return false;
    // Recorded before the open is tried, so a file that fails still lands in Open Recent; the
    // absolute path keeps one entry per file.
    noteNewRecentDocument(QFileInfo(path).absoluteFilePath());
    rebuildOpenRecentMenu();
    // A view that opens paths itself answers for itself.
    QObject *view = renderView();
    const QByteArray signature = "openCompositionPath(QString)";
    // That view reads the file and reports success itself; only the notice on failure is posted
    // here.
    if (QObject *target = Implementing(view, signature.constData())) {
        bool opened = false;
        QMetaObject::invokeMethod(target, "openCompositionPath", Qt::DirectConnection, Q_RETURN_ARG(bool, opened),
                                  Q_ARG(QString, path));
        if (!opened)
            NSPostUserNotice(tr("Cannot open “%1”: it is not a composition Lumora can play.").arg(QFileInfo(path).fileName()));
        return opened;
    }
    // Otherwise the whole file is read here; a read failure is reported with QFile's own error
    // text.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        CoreMachDebugLog("AppController: cannot read %s\n", path.toUtf8().constData());
        NSPostUserNotice(tr("Cannot open “%1”: %2.").arg(QFileInfo(path).fileName(), file.errorString()));
        return false;
    }
    return openCompositionData(file.readAll(), path);
}

// Only the first path is used. Before launch completes it is stored and reported as opened; a
// later call overwrites it.
bool AppController::openFiles(const QStringList &paths) {
    if (paths.isEmpty()) return false;
    const QString &first = paths.first();
    if (!launchComplete()) {
        setLaunchFileOpenPath(first);  // the last one handed over before launch wins
        return true;
    }
    return openFile(first);
}

bool AppController::openBundleComposition(const QString &name) {
    if (name.isEmpty()) return false;
    // The camera view opens it by name, and so records it as the composition that plays (its
    // bookmarks and the effect pop-up name it).
    if (QObject *view = Implementing(renderView(), "openCompositionName(QString,bool)")) {
        bool opened = false;
        QMetaObject::invokeMethod(view, "openCompositionName", Qt::DirectConnection, Q_RETURN_ARG(bool, opened),
                                  Q_ARG(QString, name), Q_ARG(bool, false));
        return opened;
    }
    if (auto *packs = qobject_cast<QFXBundleController *>(outletEffectPacks.data())) {
        const QByteArray data = packs->compositionDataWithCompositionName(name);
        // Empty data from the packs falls through to the resources folder.
        if (!data.isEmpty()) return openCompositionData(data, name);
    }
    const QString resource = DirectoryLocations::mainBundleResourcesFolder() + QStringLiteral("/") + name + QStringLiteral(".qtz");
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        CoreMachDebugLog("AppController: no composition named %s\n", name.toUtf8().constData());
        return false;
    }
    return openCompositionData(file.readAll(), name);
}

void AppController::selectCompositionByName(QObject *menuItem) {
    // A menu item gives its text; any other object, e.g. a combo box, its currentText property;
    // null does nothing.
    if (auto *action = qobject_cast<QAction *>(menuItem)) openBundleComposition(action->text());
    else if (menuItem != nullptr) openBundleComposition(menuItem->property("currentText").toString());
}

void AppController::reloadComposition(QObject *) {
    // The view's current bytes go straight back to it, skipping the check and rewrite in
    // openCompositionData; nothing happens without composition data.
    if (auto *view = qobject_cast<NSUILumoraView *>(renderView())) {
        const QByteArray data = view->compositionData();
        if (!data.isEmpty()) view->openCompositionPrivateData(data);
    }
}

void AppController::openBackgroundImage(QObject *) {
    // Both pickers offer the same extensions; the method name alone decides which view method
    // receives the path.
    openPicturePath(openFileForTypes(LumoraStillImageExtensions()), "openBackgroundImagePath");
}

void AppController::openStencilImage(QObject *) {
    openPicturePath(openFileForTypes(LumoraStillImageExtensions()), "openStencilImagePath");
}

void AppController::openPicturePath(const QString &path, const char *method) {
    // A cancelled dialog changes nothing: an empty path would take the picture the user set away.
    if (path.isEmpty()) return;
    // Read here first, by the reader the still source uses, so that the view never gets a
    // picture it would silently fail to show.
    std::string why;
    // encodeName gives the path in the file-system encoding the reader expects.
    if (!QCamReflecter::ProbeStillFile(true, QFile::encodeName(path).toStdString(), &why)) {
        CoreMachDebugLog("AppController: refusing the picture %s: %s\n", path.toUtf8().constData(), why.c_str());
        NSPostUserNotice(tr("Cannot open “%1”: %2.").arg(QFileInfo(path).fileName(), QString::fromStdString(why)));
        return;
    }
    // Does nothing when the view lacks the method.
    SendString(renderView(), method, path);
    // The window's notice of an earlier failure no longer holds.
    if (QObject *window = Implementing(outletMainWindow.data(), "clearNotice()"); window != nullptr)
        QMetaObject::invokeMethod(window, "clearNotice", Qt::DirectConnection);
}

// ---- Snapshots and folders ------------------------------------------------------------------

void AppController::snapShotTexture(QObject *sender) { SendObject(renderView(), "snapShotTexture", sender); }

void AppController::snapShotDefaults(QObject *) {
    if (QObject *view = Implementing(renderView(), "snapShotSceneWithDefaultImageFormat()"))
        QMetaObject::invokeMethod(view, "snapShotSceneWithDefaultImageFormat", Qt::DirectConnection);
}

void AppController::snapShotFormatJPEG(QObject *) {
    // The integer 0 is passed as the format argument.
    if (QObject *view = Implementing(renderView(), "snapShotSceneWithImageFormat(int)"))
        QMetaObject::invokeMethod(view, "snapShotSceneWithImageFormat", Qt::DirectConnection, Q_ARG(int, 0));
}

bool AppController::revealSnapshotFolder(quint64 modifierFlags) {
    // The command mask picks the movies folder, else the pictures folder.
    QObject *folder = (modifierFlags & kCommandKeyMask) != 0 ? outletMoviesFolder.data() : outletPicturesFolder.data();
    const QString path = folder != nullptr ? folder->property("folderPath").toString() : QString();
    // False without a folder outlet or path; true means a reveal was asked for, not that one
    // succeeded.
    if (path.isEmpty()) return false;
    // Said where the user looks, with the folder, so that it can be found by hand.
    LumoraDesktop::reveal(path, tr("Cannot show the folder %1: no file manager answered.").arg(QDir::toNativeSeparators(path)));
    return true;
}

void AppController::revealSnapshotFolderAction(QObject *) {
    // Control held maps to kCommandKeyMask, so this action reveals the movies folder with Control
    // down.
    const bool command = (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0;
    revealSnapshotFolder(command ? kCommandKeyMask : 0);
}

// ---- Recent documents -----------------------------------------------------------------------

QStringList AppController::recentDocuments() {
    QStringList paths;
    // Only non-empty strings are kept; entries of other types are dropped.
    for (const QVariant &value : NSUserDefaults::standardUserDefaults().arrayForKey(QString::fromLatin1(kRecentDocumentsKey)))
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) paths.append(value.toString());
    return paths;
}

void AppController::noteNewRecentDocument(const QString &path) {
    if (path.isEmpty()) return;
    QStringList paths = recentDocuments();
    // Removing then prepending moves an existing path to the front without duplicating it; with
    // the list full, a new path drops the last, oldest entry.
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > kRecentDocumentsLimit) paths.removeLast();
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // Stored as a list of string variants, the shape recentDocuments reads back.
    defaults.setObject(QVariant(QVariantList(paths.begin(), paths.end())), QString::fromLatin1(kRecentDocumentsKey));
    defaults.synchronize();
}

void AppController::clearRecentDocuments() {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // With the key gone, recentDocuments reads an empty list.
    defaults.removeObject(QString::fromLatin1(kRecentDocumentsKey));
    defaults.synchronize();
}

void AppController::rebuildOpenRecentMenu() {
    QMenu *menu = _openRecentMenu.data();
    if (menu == nullptr) return;
    // The old items, owned by the menu, are deleted before it is refilled.
    menu->clear();
    const QStringList paths = recentDocuments();
    for (const QString &path : paths) {
        QAction *item = menu->addAction(QFileInfo(path).fileName());
        item->setToolTip(path);
        // Each item captures its own path by value, so it opens that file even if the list
        // changes.
        connect(item, &QAction::triggered, this, [this, path] { openFile(path); });
    }
    if (!paths.isEmpty()) menu->addSeparator();
    QAction *clear = menu->addAction(tr("&Clear Menu"));
    clear->setObjectName(QStringLiteral("menuClearRecent"));
    // Clear is always present, disabled with no recents; the separator appears only above real
    // items.
    clear->setEnabled(!paths.isEmpty());
    connect(clear, &QAction::triggered, this, [this] {
        // Rebuilt after clearing so the menu is left with only the disabled Clear item.
        clearRecentDocuments();
        rebuildOpenRecentMenu();
    });
}
