/*
 * Hosts the colour wheel nibbler as a menu item's view and, once its nib has loaded, ties itself,
 * the wheel nibbler and a menu view controller together. awakeFromNibbler first records the
 * wheel's nib size for the size hints. It then makes the controller if none was set, fills only
 * the empty outlets and sends awakeFromNib before the base class's own awake step. The thumbnail
 * flag lives here, and its change signal drives the controller's two notifications.
 */
#include "NSUIColorMenuViewNibbler.h"

#include "NSUIColorMenuViewController.h"
#include "NSUIColorWheelViewNibbler.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIColorMenuViewNibbler);

NSUIColorMenuViewNibbler::NSUIColorMenuViewNibbler(QWidget *parent) : NSUIViewNibbler(parent) {}

NSUIColorMenuViewNibbler::~NSUIColorMenuViewNibbler() = default;

void NSUIColorMenuViewNibbler::setShowPreviewThumbnailImage(bool show) {
    // An unchanged value emits nothing, so the controller does not re-announce its preview.
    if (show == mShowPreviewThumbnailImage) return;
    mShowPreviewThumbnailImage = show;
    emit showPreviewThumbnailImageChanged();
}

NSUIColorMenuViewController *NSUIColorMenuViewNibbler::colorViewController() const {
    return qobject_cast<NSUIColorMenuViewController *>(nibblerController());
}

QSize NSUIColorMenuViewNibbler::sizeHint() const {
    return mNibViewSize.isValid() ? mNibViewSize : NSUIViewNibbler::sizeHint();
}

QSize NSUIColorMenuViewNibbler::minimumSizeHint() const {
    return mNibViewMinimumSize.isValid() ? mNibViewMinimumSize : NSUIViewNibbler::minimumSizeHint();
}

void NSUIColorMenuViewNibbler::awakeFromNibbler() {
    auto *wheel = qobject_cast<NSUIColorWheelViewNibbler *>(nibblerView());
    if (wheel != nullptr) {
        // Before the view is fitted to this nibbler: the size it was given in the nib.
        if (!mNibViewSize.isValid()) {
            mNibViewSize = wheel->size();
            mNibViewMinimumSize = wheel->minimumSize();
            // Layouts and menus ask for sizeHint again after this.
            updateGeometry();
        }
        // A wheel that already has a delegate keeps it; otherwise its notices come here and go on
        // through colorWheelControllerDidChange.
        if (wheel->delegate() == nullptr) wheel->setDelegate(this);
    }
    NSUIColorMenuViewController *controller = colorViewController();
    if (controller == nullptr) {
        // The controller is parented to this nibbler, so it is deleted with it.
        controller = new NSUIColorMenuViewController(this);
        setNibblerController(controller);
    }
    if (controller->outletColorMenuViewNibbler() == nullptr) controller->setOutletColorMenuViewNibbler(this);
    if (controller->outletColorWheelViewNibbler() == nullptr && wheel != nullptr)
        controller->setOutletColorWheelViewNibbler(wheel);
    if (controller->outletViewHostedInMenuItem() == nullptr) controller->setOutletViewHostedInMenuItem(this);
    controller->awakeFromNib();
    NSUIViewNibbler::awakeFromNibbler();
}

void NSUIColorMenuViewNibbler::colorWheelControllerDidChange(QObject *controller) {
    QObject *target = delegate();
    if (target != nullptr && target != this && respondsToSelector(target, "colorWheelControllerDidChange"))
        performSelector(target, "colorWheelControllerDidChange", NSKeyValueCoding::variantFromObject(controller));
}
