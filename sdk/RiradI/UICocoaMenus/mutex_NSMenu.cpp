/*
 * Treats a whole QMenu, or a QComboBox standing in for a pop-up, as one set of exclusive items,
 * where the string value read and written for parameter mapping is the selected title. Item state,
 * target and action go through NSMenuItemQt, and actions are sent with
 * performSelectorOnMainThread. A pop-up's change is instead announced through NSParamMapping.
 * ParamControl forwards to whichever guarded control it holds, and the removal helpers cut items
 * when menus are rebuilt.
 */
#include "mutex_NSMenu.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UIParamMapping/NSUIParamMapping.h>

namespace mutex_NSMenu {

namespace {

// A null menu reads as an empty one, so every function built on this treats null as having no
// items.
QList<QAction *> Items(QMenu *menu) { return menu == nullptr ? QList<QAction *>() : menu->actions(); }

QAction *ItemWithTitle(QMenu *menu, const QString &title) {
    for (QAction *item : Items(menu))
        if (item->text() == title) return item;
    return nullptr;
}

}  // namespace

void setNoneSelected(QMenu *menu) {
    for (QAction *item : Items(menu)) NSMenuItemQt::setState(item, NSOffState);
}

void setNoneSelected(QMenu *menu, bool) { setNoneSelected(menu); }

QAction *exclusiveSelection(QMenu *menu) {
    const QList<QAction *> items = Items(menu);
    for (QAction *item : items)
        if (NSMenuItemQt::state(item) == NSOnState) return item;
    return items.isEmpty() ? nullptr : items.first();
}

void selectExclusive(QMenu *menu, QAction *item) {
    setNoneSelected(menu);
    NSMenuItemQt::setState(item, NSOnState);
}

void selectExclusiveTitlePerformAction(QMenu *menu, const QString &title, bool performAction) {
    QAction *item = ItemWithTitle(menu, title);
    if (item == nullptr) return;
    selectExclusive(menu, item);
    // The item itself, wrapped as a variant, is the object its action receives.
    if (performAction) mutex_NSMenu::performAction(item, NSKeyValueCoding::variantFromObject(item));
}

void selectExclusiveTitle(QMenu *menu, const QString &title) { selectExclusiveTitlePerformAction(menu, title, true); }

QString stringParamValue(QMenu *menu) {
    QAction *selected = exclusiveSelection(menu);
    return selected == nullptr ? QString() : selected->text();
}

void setStringParamValue(QMenu *menu, const QString &title) { selectExclusiveTitle(menu, title); }

void selectExclusive(QAction *item) { selectExclusive(NSMenuItemQt::menu(item), item); }

void performAction(QAction *item, const QVariant &object) {
    if (item == nullptr) return;
    QObject *target = NSMenuItemQt::target(item);
    const QByteArray action = NSMenuItemQt::action(item);
    if (!VERIFY_TEXT(target != nullptr, "[self target]")) return;
    if (!VERIFY_TEXT(!action.isEmpty(), " code : [self action]")) return;
    // An NSException from dispatching is logged with the item's title and then dropped, so the
    // caller carries on.
    try {
        performSelectorOnMainThread(target, action, object, true);
    } catch (const NSException &exception) {
        CoreMachDebugLog("menu item \"%s\": %s\n", item->text().toUtf8().constData(),
                         exception.reason().toUtf8().constData());
    }
}

int exclusiveSelection(QComboBox *popUp) {
    if (popUp == nullptr || popUp->count() == 0) return -1;
    // currentIndex is -1 when nothing is current; entry 0 then stands in, as the first item does
    // for menus.
    return popUp->currentIndex() >= 0 ? popUp->currentIndex() : 0;
}

QString stringParamValue(QComboBox *popUp) {
    const int selected = exclusiveSelection(popUp);
    return selected < 0 ? QString() : popUp->itemText(selected);
}

void setStringParamValue(QComboBox *popUp, const QString &title) {
    if (popUp == nullptr) return;
    const int index = popUp->findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) return;
    popUp->setCurrentIndex(index);
    NSParamMapping::paramTargetActionWithObject(popUp, popUp);
}

// Being the control's child ties this object's lifetime to it, and the QPointer reads null if the
// control goes first.
ParamControl::ParamControl(QMenu *menu) : QObject(menu), mMenu(menu) {}

ParamControl::ParamControl(QComboBox *popUp) : QObject(popUp), mPopUp(popUp) {}

QString ParamControl::stringParamValue() const {
    if (mMenu) return mutex_NSMenu::stringParamValue(mMenu.data());
    if (mPopUp) return mutex_NSMenu::stringParamValue(mPopUp.data());
    return QString();
}

void ParamControl::setStringParamValue(const QString &title) {
    if (mMenu) mutex_NSMenu::setStringParamValue(mMenu.data(), title);
    else if (mPopUp) mutex_NSMenu::setStringParamValue(mPopUp.data(), title);
}

}  // namespace mutex_NSMenu

namespace {

void RemoveItem(QMenu *menu, QAction *item) {
    menu->removeAction(item);
    // Deletion is deferred and limited to items the menu owns; an action owned elsewhere is only
    // detached.
    if (item->parent() == menu) item->deleteLater();
}

}  // namespace

void NSMenuRemoveItemsFromIndex(QMenu *menu, int index) {
    if (menu == nullptr) return;
    if (!VERIFY(index>=0)) return;
    // The list is copied first, so the indices keep referring to the original order while the menu
    // shrinks.
    const QList<QAction *> items = menu->actions();
    for (qsizetype at = index; at < items.size(); ++at) RemoveItem(menu, items[at]);
}

void NSMenuRemoveItemsInRange(QMenu *menu, int start, int end) {
    if (menu == nullptr) return;
    if (!VERIFY(start>=0)) return;
    const QList<QAction *> items = menu->actions();
    const int itemCount = static_cast<int>(items.size());
    // Example: with 5 items, start 2 and end 9, the bad end is reported and becomes 5, so items 2,
    // 3 and 4 are removed.
    if (!VERIFY(end<=itemCount)) end = itemCount;
    for (int at = start; at < end; ++at) RemoveItem(menu, items[at]);
}
