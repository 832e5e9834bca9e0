/*
 * Loads a named application image into the connected image view, then forwards the change by
 * invoking the view's own action on its target. A menu handler ties the two to a menu item's title
 * and marks that item alone. Every path checks the image view pointer first.
 */
#include "CamBackgroundBox.h"

#include <AppKit/NSImageView.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaMenus/mutex_NSMenu.h>

NS_REGISTER_CLASS(CamBackgroundBox);

CamBackgroundBox::CamBackgroundBox(QWidget *parent) : NSUIRetroBox(parent) {}

CamBackgroundBox::~CamBackgroundBox() = default;

// qobject_cast yields null for anything other than an NSImageView, so a wrong outlet leaves the
// box unconnected rather than storing it.
void CamBackgroundBox::setImageView(QObject *view) { mImageView = qobject_cast<NSImageView *>(view); }

bool CamBackgroundBox::setImageNamed(const QString &name) {
    if (!VERIFY_TEXT(!name.isNull(), " code : imageName")) return false;
    const std::shared_ptr<NSImage> image = NSImage::imageNamed(name);
    if (!VERIFY_TEXT(image != nullptr, " code : imageNamed")) return false;
    auto *view = qobject_cast<NSImageView *>(mImageView.data());
    if (!VERIFY_TEXT(view != nullptr, " code : _imageView")) return false;
    view->setImage(image);
    return true;
}

void CamBackgroundBox::imageChanged(QObject *) {
    QObject *view = mImageView.data();
    if (!VERIFY_TEXT(view != nullptr, " code : _imageView")) return;
    QObject *target = view->property("target").value<QObject *>();
    const QByteArray action = view->property("action").toByteArray();
    // A missing target or action is not an error: the change is simply not forwarded.
    if (target == nullptr || action.isEmpty()) return;
    try {
        // An NSException thrown by the action is logged with its reason and stops here instead of
        // propagating to the caller.
        performSelector(target, action, QVariant::fromValue<QObject *>(view));
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("CamBackgroundBox::imageChanged exception:%1").arg(exception.reason()));
    }
}

void CamBackgroundBox::setImageNamedBySenderTitle(QObject *sender) {
    auto *item = qobject_cast<QAction *>(sender);
    if (item == nullptr) return;
    if (setImageNamed(item->text()))
        imageChanged(item);
    else
        VERIFY_TEXT(false, " code : [self setImageNamed:[sender title]]");
    mutex_NSMenu::selectExclusive(item);
}
