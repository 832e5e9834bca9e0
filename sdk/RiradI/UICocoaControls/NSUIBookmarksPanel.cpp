/*
 * Builds the floating bookmarks tool window from the nib and wires it to a bookmarks controller.
 * The constructor loads the nib with mLoadingNib set, so an awakeFromNib sent during the load
 * returns early. The owner's later awakeFromNib then runs once: it creates a controller if none
 * was set, passes it the array controller, table and editor, connects the named buttons and
 * restores the frame. Clicks reach the controller either through the forwarding methods or
 * directly, with the controller checked for null at click time. The state is saved on close and on
 * quit, but only after awake.
 */
#include "NSUIBookmarksPanel.h"

#include "NSUITextViewTakesStringValue.h"

#include <AppKit/NSNib.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSException.h>
#include <Foundation/NSUserDefaults.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

NS_REGISTER_CLASS(NSUIBookmarksPanel);

NSUIBookmarksPanel::NSUIBookmarksPanel(QWidget *parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("Bookmarks"));
    setObjectName(QStringLiteral("NSUIBookmarksPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Owned by the panel and made before the nib loads, so it exists for awakeFromNib to hand over
    // even when the nib fails.
    mArrayController = new NSArrayController(this);
    // The nib sends awakeFromNib to its owner when it is loaded; the panel wakes only when its
    // own owner says so, once the contents are in place.
    mLoadingNib = true;
    QList<QObject *> topLevel;
    const std::unique_ptr<NSNib> nib = NSNib::initWithNibNamed(QStringLiteral("NSUIBookmarksPanel"));
    // Only the first top-level object is used, and only if it is a widget; on any failure the
    // panel is left without contents.
    if (nib && nib->instantiateNibWithOwner(this, &topLevel) && !topLevel.isEmpty()) {
        if (auto *contents = qobject_cast<QWidget *>(topLevel.first())) {
            layout->addWidget(contents);
            resize(contents->size());
        }
    }
    // Cleared after the load so that the owner's awakeFromNib is not ignored.
    mLoadingNib = false;
    // Quitting without closing the panel still saves its state.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &NSUIBookmarksPanel::savePanelState);
}

NSUIBookmarksPanel::~NSUIBookmarksPanel() = default;

// These outlet accessors answer null, or do nothing, while there is no controller, so a value set
// before a controller exists is lost.
QTableView *NSUIBookmarksPanel::mBookmarkTableView() const { return mController ? mController->outletTableView() : nullptr; }
void NSUIBookmarksPanel::setmBookmarkTableView(QTableView *tableView) {
    if (mController) mController->setOutletTableView(tableView);
}
NSTextView *NSUIBookmarksPanel::mBookmarkSettingsText() const { return mController ? mController->outletTextView() : nullptr; }
void NSUIBookmarksPanel::setmBookmarkSettingsText(NSTextView *textView) {
    if (mController) mController->setoutletTextView(textView);
}
QObject *NSUIBookmarksPanel::mBookmarkTargetObject() const { return mController ? mController->outletTarget() : nullptr; }
void NSUIBookmarksPanel::setmBookmarkTargetObject(QObject *target) {
    if (mController) mController->setOutletTarget(target);
}
NSArrayController *NSUIBookmarksPanel::presetsArrayController() const {
    return mController ? mController->outletArrayController() : nullptr;
}
void NSUIBookmarksPanel::setpresetsArrayController(NSArrayController *controller) {
    if (mController) mController->setOutletArrayController(controller);
}

// Looks the button up by object name among all descendants; a missing one is logged and left
// unconnected. The clicked button itself is passed as sender, and the connection ends with the
// panel.
void NSUIBookmarksPanel::connectButton(const char *name, void (NSUIBookmarksPanel::*forward)(QObject *)) {
    auto *button = findChild<QAbstractButton *>(QString::fromLatin1(name));
    if (button == nullptr) {
        NSLog(QStringLiteral("NSUIBookmarksPanel: the nib has no button %1").arg(QString::fromLatin1(name)));
        return;
    }
    connect(button, &QAbstractButton::clicked, this, [this, forward, button] { (this->*forward)(button); });
}

// mController is read at each click, not at connection, so a click reaches whatever controller is
// set then, or nothing once it is gone.
void NSUIBookmarksPanel::connectControllerButton(const char *name,
                                                 void (NSUIBookmarksController::*action)(QObject *)) {
    auto *button = findChild<QAbstractButton *>(QString::fromLatin1(name));
    if (button == nullptr) {
        NSLog(QStringLiteral("NSUIBookmarksPanel: the nib has no button %1").arg(QString::fromLatin1(name)));
        return;
    }
    connect(button, &QAbstractButton::clicked, this, [this, action, button] {
        if (mController) (mController->*action)(button);
    });
}

void NSUIBookmarksPanel::awakeFromNib() {
    // The mAwake guard makes the wiring, and so each button connection, happen once; during the
    // nib load mAwake stays false, so the later call still runs.
    if (mAwake || mLoadingNib) return;
    mAwake = true;
    // A controller set beforehand, by a subclass or through outletBookmarksController, is kept;
    // otherwise the panel creates and owns one.
    if (!mController) mController = new NSUIBookmarksController(this);
    mController->setOutletArrayController(mArrayController);
    mController->setOutletTableView(mTableView);
    mController->setoutletTextView(mTextView);
    connectButton("outletAddCurrentButton", &NSUIBookmarksPanel::addNewPresetForCurrentDesign);
    connectButton("outletAddEmptyButton", &NSUIBookmarksPanel::addNewPresetForEmptyDesign);
    connectButton("outletDuplicateButton", &NSUIBookmarksPanel::duplicateCurrentPreset);
    connectButton("outletRemoveButton", &NSUIBookmarksPanel::removeCurrentPreset);
    connectButton("outletReadButton", &NSUIBookmarksPanel::settingsScriptRead);
    connectButton("outletApplyButton", &NSUIBookmarksPanel::settingsScriptApply);
    connectControllerButton("outletCopyButton", &NSUIBookmarksController::actionCopyToPasteboardAsText);
    connectControllerButton("outletPasteButton", &NSUIBookmarksController::actionPasteFromPasteboardAsText);
    connectControllerButton("outletImportButton", &NSUIBookmarksController::actionImportXML);
    connectControllerButton("outletExportButton", &NSUIBookmarksController::actionExportXML);
    // Runs after the outlets are set, because the controller's awakeFromNib configures the editor
    // and table and fills the array controller.
    mController->awakeFromNib();
    // Restored last, after the nib sized the panel, so a saved frame takes precedence over the
    // nib's size.
    restoreFrame();
}

void NSUIBookmarksPanel::addNewPresetForCurrentDesign(QObject *sender) {
    if (mController) mController->actionAddNewPresetForCurrentPreset(sender);
}
void NSUIBookmarksPanel::addNewPresetForEmptyDesign(QObject *sender) {
    if (mController) mController->actionAddNewPresetForEmptyPreset(sender);
}
void NSUIBookmarksPanel::removeCurrentPreset(QObject *sender) {
    if (mController) mController->actionDeleteCurrentPreset(sender);
}
void NSUIBookmarksPanel::duplicateCurrentPreset(QObject *sender) {
    if (mController) mController->actionDuplicateCurrentPreset(sender);
}
void NSUIBookmarksPanel::settingsScriptRead(QObject *sender) {
    if (mController) mController->actionPresetScriptRead(sender);
}
void NSUIBookmarksPanel::settingsScriptApply(QObject *sender) {
    if (mController) mController->actionPresetScriptApply(sender);
}
void NSUIBookmarksPanel::applyDesignCodesToBookmarkTarget(const QString &designCodes) {
    if (mController) mController->applyPresetScriptToBookmarkTarget(designCodes);
}
void NSUIBookmarksPanel::addNewPresetForScript(const QString &script) {
    if (mController) mController->addNewPresetForScript(script);
}
QVariantMap NSUIBookmarksPanel::newPresetWithScript(const QString &script) const {
    return mController ? mController->newPresetWithScript(script) : QVariantMap();
}
QVariantMap NSUIBookmarksPanel::newPresetWithEmptyDesign() const {
    return mController ? mController->newPresetWithEmptyPreset() : QVariantMap();
}
QVariantMap NSUIBookmarksPanel::newPresetWithCurrentDesign() const {
    return mController ? mController->newPresetWithCurrentPreset() : QVariantMap();
}

QString NSUIBookmarksPanel::frameDefaultsKey() const {
    // Keyed by the runtime class name, so a subclass keeps its own frame; this class gives
    // "NSUIBookmarksPanelFrame".
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral("Frame");
}

void NSUIBookmarksPanel::savePanelState() {
    // Skipped before awake, so a frame that was never restored does not overwrite the saved one.
    if (!mAwake) return;
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    NSWindow::saveFrameUsingName(this, frameDefaultsKey());
    // savePresetsToUserDefaults synchronises on success, so the defaults are synchronised here
    // only when there is no controller or the list could not be stored.
    if (!mController || !mController->savePresetsToUserDefaults()) defaults.synchronize();
}

void NSUIBookmarksPanel::restoreFrame() { NSWindow::setFrameUsingName(this, frameDefaultsKey()); }

void NSUIBookmarksPanel::closeEvent(QCloseEvent *event) {
    savePanelState();
    QWidget::closeEvent(event);
}

void NSUIBookmarksPanel::keyPressEvent(QKeyEvent *event) {
    // Only a bare Escape closes the panel; with any modifier the key goes on to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
