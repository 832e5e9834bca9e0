/*
 * Implements both controllers: adding, removing and the end of editing in the bound table all go
 * through tableViewDidChangeContentArray, which rearranges the objects and then calls the
 * delegate's arrayControllerDidChangeContents when the delegate answers it. The synchronised
 * subclass extends that step by posting its content array under its key, and each receiving
 * controller other than the sender replaces its content in a block queued on the main queue,
 * guarded against the receiver being destroyed first.
 */
#include "NSUITableViewArrayController.h"

#include <Foundation/NSObjCRuntime.h>

#include <dispatch/dispatch.h>

#include <QAbstractItemDelegate>

namespace {
const QString kContentKey = QStringLiteral("content");
}  // namespace

NSUITableViewArrayController::NSUITableViewArrayController(QObject *parent) : NSArrayController(parent) {}

// Both the editing connection and every notification observation are dropped, so neither the
// table's delegate nor the notification center calls into a destroyed controller.
NSUITableViewArrayController::~NSUITableViewArrayController() {
    disconnect(mEditingConnection);
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// The base adds first, so the delegate, told afterwards, sees the list that already holds the new
// object.
void NSUITableViewArrayController::addObject(const QVariant &object) {
    NSArrayController::addObject(object);
    tableViewDidChangeContentArray();
}

void NSUITableViewArrayController::remove() {
    NSArrayController::remove();
    tableViewDidChangeContentArray();
}

void NSUITableViewArrayController::awakeFromNib() {
    // Without a table, nothing is bound and no editing connection is made.
    if (mTableView == nullptr) return;
    bindTableView(mTableView);
    // Dropping any earlier connection keeps a second awakeFromNib from connecting twice, which
    // would report each end of editing twice.
    disconnect(mEditingConnection);
    // Editing in the table ends when its delegate closes the editor (committed or not).
    mEditingConnection = connect(mTableView->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                                 &NSUITableViewArrayController::tableViewTextEditingDidEnd);
}

void NSUITableViewArrayController::tableViewDidChangeContentArray() {
    rearrangeObjects();
    // Read once from the QPointer: null when no delegate was set or it has been destroyed, and
    // then nobody is told.
    QObject *delegate = mDelegate;
    if (delegate != nullptr && respondsToSelector(delegate, kArrayControllerDidChangeContentsSelector))
        performSelector(delegate, kArrayControllerDidChangeContentsSelector, QVariant::fromValue<QObject *>(this));
}

void NSUITableViewArrayController::tableViewTextEditingDidEnd() { tableViewDidChangeContentArray(); }

NSUISynchronizedArrayController::NSUISynchronizedArrayController(QObject *parent)
    : NSUITableViewArrayController(parent), mSynchronizationKey(defaultSynchronizationKey()) {}

NSUISynchronizedArrayController::~NSUISynchronizedArrayController() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    mSynchronizationKey.clear();
}

QString NSUISynchronizedArrayController::defaultSynchronizationKey() {
    return QString::fromLatin1(staticMetaObject.className());
}

// Observation is removed under the current key before the key changes, since it was registered
// under that name; an empty key leaves the controller observing nothing, and
// notificationSendReloadContentArray then posts nothing.
void NSUISynchronizedArrayController::setOutletSynchronizationKey(const QString &key) {
    NSNotificationCenter &center = NSNotificationCenter::defaultCenter();
    if (mObserving) center.removeObserver(this, mSynchronizationKey, nullptr);
    mSynchronizationKey = key;
    mObserving = !key.isEmpty();
    if (mObserving) center.addObserver(this, "notificationReceiveReloadContentArray", key, nullptr);
}

// The base step (rearrange, tell the delegate) runs before broadcasting, so other controllers
// receive the already rearranged content.
void NSUISynchronizedArrayController::tableViewDidChangeContentArray() {
    NSUITableViewArrayController::tableViewDidChangeContentArray();
    notificationSendReloadContentArray();
}

void NSUISynchronizedArrayController::notificationSendReloadContentArray() {
    if (mSynchronizationKey.isEmpty()) return;
    NSNotificationCenter::defaultCenter().postNotificationName(mSynchronizationKey, this,
                                                               {{kContentKey, contentArray()}});
}

void NSUISynchronizedArrayController::notificationReceiveReloadContentArray(const NSNotification &notification) {
    // Ignoring its own post keeps a controller from reloading the list it has just sent.
    if (notification.object() == nullptr || notification.object() == this) return;
    const QVariant array = notification.userInfo().value(kContentKey);
    if (array.typeId() != QMetaType::QVariantList) return;
    const QVariantList objects = array.toList();
    // The list is captured by value and the controller through a QPointer, so a controller
    // destroyed before the main queue runs the block is skipped.
    dispatch_async(dispatch_get_main_queue(), [self = QPointer<NSUISynchronizedArrayController>(this), objects] {
        if (self == nullptr) return;
        self->setContentArray(objects);
        self->rearrangeObjects();
    });
}
