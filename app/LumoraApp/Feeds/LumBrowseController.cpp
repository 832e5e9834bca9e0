/*
 * Drives the design pop-up, a QPushButton whose menu lists the bookmarks panel's design names
 * below a separator, with one checked item as the current design. The panel supplies the names and
 * loads designs. This controller rebuilds the menu, keeps the checked item and the button text in
 * step, and steps through the names with the next and previous buttons. A feed update rebuilds the
 * menu and keeps the current name.
 */
#include "LumBrowseController.h"

#include "LumoraBookmarksPanel.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaMenus/NSMenuItemQt.h>
#include <RiradI/UICocoaMenus/mutex_NSMenu.h>

#include <QAbstractButton>

NS_REGISTER_CLASS(LumBrowseController);

LumBrowseController::LumBrowseController(QWidget *parent) : NSUIViewHolder(parent) {}

LumBrowseController::~LumBrowseController() = default;

LumoraBookmarksPanel *LumBrowseController::presetsPanel() const {
    return qobject_cast<LumoraBookmarksPanel *>(mPresetsPanel.data());
}
void LumBrowseController::setPresetsPanel(LumoraBookmarksPanel *panel) { mPresetsPanel = panel; }
QObject *LumBrowseController::presetsPanelObject() const { return mPresetsPanel.data(); }
void LumBrowseController::setPresetsPanelObject(QObject *panel) {
    mPresetsPanel = qobject_cast<LumoraBookmarksPanel *>(panel);
}

QObject *LumBrowseController::designPopupObject() const { return mDesignPopup.data(); }
void LumBrowseController::setDesignPopupObject(QObject *popUp) { mDesignPopup = qobject_cast<QPushButton *>(popUp); }

QMenu *LumBrowseController::designMenu() const { return mDesignPopup ? mDesignPopup->menu() : nullptr; }

void LumBrowseController::linkButton(QObject *button, void (LumBrowseController::*action)(QObject *)) {
    auto *qt = qobject_cast<QAbstractButton *>(button);
    if (qt == nullptr) return;
    // The lambda passes the clicked button as the action's sender; objects that are not buttons
    // are skipped.
    connect(qt, &QAbstractButton::clicked, this, [this, action, qt] { (this->*action)(qt); });
}

void LumBrowseController::awakeFromNib() {
    // The guard keeps a second call from adding duplicate click connections.
    if (mAwake) return;
    mAwake = true;
    // The pop-up's control tint has no counterpart in Qt's styles; the button keeps the desktop's.
    if (mDesignPopup && mDesignPopup->menu() == nullptr) {
        auto *menu = new QMenu(mDesignPopup);
        QAction *separator = menu->addSeparator();
        mDesignPopup->setMenu(menu);
        // A separator set from the nib takes precedence; the new one is used only when none was
        // set.
        if (!mDesignSeparator) mDesignSeparator = separator;
    }
    linkButton(mNextButton, &LumBrowseController::nextDesign);
    linkButton(mPrevButton, &LumBrowseController::prevDesign);
    linkButton(mReloadButton, &LumBrowseController::reloadDesign);
}

QString LumBrowseController::designName() const {
    if (!VERIFY_TEXT(mDesignPopup, " code : _DesignPopup")) return QStringLiteral("");
    QMenu *menu = designMenu();
    if (menu == nullptr) return QStringLiteral("");
    // Only an item that is on counts: a menu where nothing is on has no selection.
    for (QAction *item : menu->actions())
        if (!item->isSeparator() && NSMenuItemQt::state(item) == NSOnState) return item->text();
    return QStringLiteral("");
}

void LumBrowseController::setDesignName(const QString &name) {
    if (QMenu *menu = designMenu()) {
        // A name the menu does not list selects nothing, so that the selection never disagrees
        // with the name shown.
        mutex_NSMenu::setNoneSelected(menu);
        mutex_NSMenu::selectExclusiveTitlePerformAction(menu, name, false);
    }
    // The button shows the name even when no menu item matched it.
    if (mDesignPopup) mDesignPopup->setText(name);
}

void LumBrowseController::selectDesignNameFromSenderTitle(QObject *sender) {
    LumoraBookmarksPanel *panel = presetsPanel();
    if (panel != nullptr) panel->menuDedorodureroDesignsSelectItem(sender);
}

void LumBrowseController::reloadDesign(QObject *) {
    QMenu *menu = designMenu();
    if (menu == nullptr) return;
    for (QAction *item : menu->actions())
        if (!item->isSeparator() && NSMenuItemQt::state(item) == NSOnState) {
            // The checked item itself is handed to the panel's select call as the sender.
            selectDesignNameFromSenderTitle(item);
            return;
        }
}

void LumBrowseController::nextDesign(QObject *sender) { stepDesignBy(+1, sender); }

void LumBrowseController::prevDesign(QObject *sender) { stepDesignBy(-1, sender); }

void LumBrowseController::stepDesignBy(int step, QObject *sender) {
    LumoraBookmarksPanel *panel = presetsPanel();
    const QStringList names = panel != nullptr ? panel->designNames() : QStringList();
    const qsizetype index = names.indexOf(designName());
    // A current name that is empty or not among the panel's names stops the step.
    if (!VERIFY_TEXT(index >= 0, " code : designIndex!=NSNotFound")) return;
    const qsizetype stepped = index + step;
    // Example: names A, B, C with C current. A step of +1 gives 3, which is out of range, so C
    // stays and is only reloaded. A step of -1 from C gives B.
    const qsizetype next = stepped >= 0 && stepped < names.size() ? stepped : index;
    setDesignName(names.at(next));
    reloadDesign(sender);
}

void LumBrowseController::rebuildDesignMenu(QObject *) { rebuildDesignNamePopUpButtonMenu(); }

void LumBrowseController::rebuildDesignNamePopUpButtonMenu() {
    QMenu *menu = designMenu();
    if (!VERIFY_TEXT(menu != nullptr, " code : designMenu")) return;
    // The index is -1 when no separator is known or the separator is no longer in the menu.
    const int separator = mDesignSeparator ? int(menu->actions().indexOf(mDesignSeparator.data())) : -1;
    if (!VERIFY_TEXT(separator >= 0, " code : _DesignSeparator")) return;
    // Everything below the separator is removed; items above it stay.
    NSMenuRemoveItemsFromIndex(menu, separator + 1);
    LumoraBookmarksPanel *panel = presetsPanel();
    if (!VERIFY_TEXT(panel != nullptr && panel->dedorodureroDesignsFeed() != nullptr, " code : designNames")) return;
    const QStringList names = panel->designNames();
    // An empty list leaves nothing below the separator and does not change the button's
    // visibility.
    if (names.isEmpty()) return;
    mDesignPopup->setVisible(true);
    for (const QString &name : names) {
        auto *item = new QAction(name, menu);
        menu->addAction(item);
        NSMenuItemQt::setTargetAction(item, this, kSelectDesignAction);
    }
}

void LumBrowseController::designFeedUpdated(const QVariant &) {
    // The name is read before the rebuild because the rebuild discards the checked item. A name
    // that is no longer listed is still shown but selects nothing.
    const QString name = designName();
    rebuildDesignNamePopUpButtonMenu();
    if (!name.isEmpty()) setDesignName(name);
}
