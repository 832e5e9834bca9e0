/*
 * Rebuilds the camera menu's items after a placeholder action from the grabber's device list, and
 * turns the user's choice into a camera switch. A chosen item stores its name, passes it to the
 * delegate in a queued call, and fires the view's target action. changeCameraGrabberDevice then
 * applies the stored name to the grabber, rebuilds the menu and posts the available-cameras
 * notification. Every controller observes that notification and rebuilds from the grabber it
 * cached in updateForCameraGrabber, skipping notifications it posted itself.
 */
#include <CoreFoundation/CFHolder.h>
#include <QCam/CameraControls/NSUICamMenuController.h>

#include <CoreFoundation/CFString.h>
#include <QCam/Camera/QCamSwitcher.h>
#include <CoreX/CoreMachDebugLog.h>
#include <RiradI/UICocoaMenus/NSMenuItemQt.h>
#include <RiradI/UICocoaMenus/mutex_NSMenu.h>

#include <QMenu>
#include <QMetaObject>

namespace {

QString TextOf(const std::string &name) { return QString::fromStdString(name); }

// The name has a Mac OS Roman form (what device names are).
bool HasMacRomanForm(const QString &name) {
    // Fails when the name cannot be written in Mac OS Roman, or when it needs more than 255 bytes
    // plus the terminating NUL.
    const QByteArray utf8 = name.toUtf8();
    const auto string =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, utf8.constData(), kCFStringEncodingUTF8));
    if (!string) return false;
    char roman[256];  // a device name is a Pascal string: at most 255 bytes
    return CFStringGetCString(string.get(), roman, sizeof roman, kCFStringEncodingMacRoman);
}

// A case-sensitive substring match: a name is dropped when it contains any filter anywhere in it.
bool IsFiltered(const QString &name) {
    for (const QString &filter : NSUICamMenuController::deviceNameFilters())
        if (name.contains(filter)) return true;
    return false;
}

}  // namespace

const QStringList &NSUICamMenuController::deviceNameFilters() {
    static const QStringList sFilters = {QStringLiteral("(Ocellix)")};
    return sFilters;
}

NSUICamMenuController::NSUICamMenuController(QWidget *parent)
    : NSUITargetActionView(parent), _cachedCammeraGrabber(nullptr), _removeCameraMenuSeparatorPlaceholder(false) {
    initTargetActionView();
}

// Removes the observer so that the available-cameras notification never reaches a deleted
// controller.
NSUICamMenuController::~NSUICamMenuController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void NSUICamMenuController::initTargetActionView() {
    _cameraDeviceInputName.clear();
    _removeCameraMenuSeparatorPlaceholder = false;
    NSNotificationCenter::defaultCenter().addObserver(this, "cameraHardwareDeviceListChanged",
                                                      QString::fromLatin1(kAvailableCamerasChangedNotification),
                                                      nullptr);
}

// Keeps the grabber's order and drops empty names and filtered names.
QStringList NSUICamMenuController::cameraDeviceNames(QCamSwitcher *grabber) {
    QStringList names;
    if (grabber == nullptr) return names;
    for (const std::string &name : grabber->CameraDeviceNames()) {
        const QString text = TextOf(name);
        if (!text.isEmpty() && !IsFiltered(text)) names.append(text);
    }
    return names;
}

// If there is no placeholder, this returns before the grabber is cached, so later notifications
// rebuild from the previously cached grabber.
void NSUICamMenuController::updateForCameraGrabber(QCamSwitcher *grabber) {
    QAction *placeholder = mCameraMenuSeparator.data();
    if (placeholder == nullptr) return;
    _cachedCammeraGrabber = grabber;
    QMenu *menu = NSMenuItemQt::menu(placeholder);
    if (!VERIFY_TEXT(menu != nullptr, " code : cameraMenu")) return;
    // Removes every item after the placeholder, so nothing from the previous build is left over.
    NSMenuRemoveItemsFromIndex(menu, int(menu->actions().indexOf(placeholder)) + 1);

    const QString noCameraTitle = QString::fromLatin1(kNoCameraTitle);
    const bool channelOpen = grabber != nullptr && grabber->HasVideoChannel();
    std::string current;
    QString currentName = noCameraTitle;
    bool noCamera = true;
    // A device name is shown as current only when a channel is open and the grabber reports that
    // device; otherwise the no-camera entry is checked.
    if (channelOpen && grabber->CurrentCameraDeviceName(current)) {
        currentName = TextOf(current);
        noCamera = false;
    }

    // A separator placeholder gets a new no-camera item added after it. A non-separator
    // placeholder is itself used as the no-camera item.
    const bool placeholderIsSeparator = placeholder->isSeparator();
    QAction *noCameraItem = placeholder;
    if (placeholderIsSeparator) {
        noCameraItem = new QAction(QString::fromLatin1(kNoCameraItemText), menu);
        noCameraItem->setObjectName(QStringLiteral("menuNoCamera"));
        menu->addAction(noCameraItem);
    }
    menu->addSeparator();
    NSMenuItemQt::setTargetAction(noCameraItem, this, "cameraSelectionChanged");
    NSMenuItemQt::setState(noCameraItem, noCamera ? NSOnState : NSOffState);
    if (noCamera) _cameraDeviceInputName = noCameraTitle;
    // Once the separator is removed, the no-camera item becomes the placeholder, so the next
    // rebuild takes the non-separator branch.
    if (placeholderIsSeparator && _removeCameraMenuSeparatorPlaceholder) {
        menu->removeAction(placeholder);
        mCameraMenuSeparator = noCameraItem;
    }

    for (const QString &name : cameraDeviceNames(grabber)) {
        QAction *item = new QAction(name, menu);
        menu->addAction(item);
        NSMenuItemQt::setTargetAction(item, this, "cameraSelectionChanged");
        NSMenuItemQt::setState(item, channelOpen && name == currentName ? NSOnState : NSOffState);
        if (name == currentName) _cameraDeviceInputName = name;
    }
}

void NSUICamMenuController::cameraSelectionChanged(QObject *item) {
    const QAction *action = qobject_cast<QAction *>(item);
    // The visible no-camera item text is mapped to kNoCameraTitle, the value that
    // changeCameraGrabberDevice checks for. The target action fires even when the sender is not an
    // action with text.
    if (action != nullptr && !action->text().isEmpty())
        setCameraDeviceInputName(action->text() == QLatin1String(kNoCameraItemText) ? QString::fromLatin1(kNoCameraTitle)
                                                                                     : action->text());
    performTargetActionWithObject(static_cast<QObject *>(this));
}

void NSUICamMenuController::setCameraDeviceInputName(const QString &name) {
    _cameraDeviceInputName = name;
    QObject *target = mDelegate.data();
    // The delegate is called only if it declares this exact signature. The call is queued, so it
    // runs after the current menu event finishes.
    if (target != nullptr &&
        target->metaObject()->indexOfMethod("camMenuControllerDidSelectCameraDeviceName(QString)") >= 0)
        QMetaObject::invokeMethod(target, "camMenuControllerDidSelectCameraDeviceName", Qt::QueuedConnection,
                                  Q_ARG(QString, name));
}

bool NSUICamMenuController::changeCameraGrabberDevice(QCamSwitcher *grabber) {
    // Returns false without a grabber, with no stored name, or when the name has no Mac OS Roman
    // form.
    if (grabber == nullptr || _cameraDeviceInputName.isEmpty() || !HasMacRomanForm(_cameraDeviceInputName))
        return false;
    bool changed = false;
    // Choosing no camera always counts as a change. A device counts as a change only when
    // UseCameraDevice reports one.
    if (_cameraDeviceInputName == QString::fromLatin1(kNoCameraTitle)) {
        grabber->CloseCamera();
        changed = true;
    } else {
        changed = grabber->UseCameraDevice(_cameraDeviceInputName.toStdString());
    }
    if (!changed) return false;
    updateForCameraGrabber(grabber);
    // Posted with this controller as the object, so this controller's own observer ignores it and
    // other controllers rebuild.
    NSNotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kAvailableCamerasChangedNotification), this);
    return true;
}

// Rebuilds only this menu and posts no notification, so other controllers do not see the change.
bool NSUICamMenuController::useNextCameraGrabberDevice(QCamSwitcher *grabber) {
    if (grabber == nullptr || !grabber->UseNextCameraDevice()) return false;
    updateForCameraGrabber(grabber);
    return true;
}

bool NSUICamMenuController::usePrevCameraGrabberDevice(QCamSwitcher *grabber) {
    if (grabber == nullptr || !grabber->UsePrevCameraDevice()) return false;
    updateForCameraGrabber(grabber);
    return true;
}

void NSUICamMenuController::cameraHardwareDeviceListChanged(const NSNotification &notification) {
    // Skips notifications this controller posted, since it already rebuilt its menu in
    // changeCameraGrabberDevice.
    if (notification.object() == this || _cachedCammeraGrabber == nullptr) return;
    updateForCameraGrabber(_cachedCammeraGrabber);
}
