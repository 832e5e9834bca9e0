/*
 * Extends the design feed with an optional requirement filter and a menu section rebuilt from the
 * filtered names. Owners store a separator range plus a target and action with the setDesignMenu
 * calls; the refresh variants also trigger a rebuild, and so do the feed's designDictionaryChanged
 * calls after downloads. A rebuild removes the old items in the range and inserts one item per
 * filtered name, sorted ignoring case, each wired through NSMenuItemQt and left off.
 */
#include "NSUIDesignFeedMenu.h"

#include "NSMenuItemQt.h"
#include "mutex_NSMenu.h"

#include <Foundation/NSException.h>

#include <QMenu>

#include <algorithm>

NSUIDesignFeedMenu::NSUIDesignFeedMenu(QObject *parent) : NSUIDesignFeed(parent) {}

NSUIDesignFeedMenu::~NSUIDesignFeedMenu() = default;

// Feed set-up runs first; the menu fields are then reset, so a re-initialised object forgets any
// earlier menu.
void NSUIDesignFeedMenu::initFeedMenuWithCategory(const QString &category, const QString &feedURL,
                                                  const QString &prefsKey, const QString &updateURL) {
    initFeedWithCategory(category, feedURL, prefsKey, updateURL);
    mFromMenuSeparator = nullptr;
    mToMenuSeparatorOrNil = nullptr;
    mMenuTarget = nullptr;
    mMenuAction.clear();
    mFilterDesignsByRequirements = false;
}

std::unique_ptr<NSUIDesignFeedMenu> NSUIDesignFeedMenu::designFeedMenuWithCategory(const QString &category,
                                                                                   const QString &feedURL,
                                                                                   const QString &prefsKey,
                                                                                   const QString &updateURL) {
    auto menu = std::make_unique<NSUIDesignFeedMenu>();
    menu->initFeedMenuWithCategory(category, feedURL, prefsKey, updateURL);
    return menu;
}

std::unique_ptr<NSUIDesignFeedMenu> NSUIDesignFeedMenu::designFeedMenuWithCategory(const QString &category,
                                                                                   const QString &feedURL,
                                                                                   const QString &prefsKey) {
    return designFeedMenuWithCategory(category, feedURL, prefsKey, QString());
}

std::optional<bool> NSUIDesignFeedMenu::shouldFilterDesign(const NSUIDesignCodes &) { return std::nullopt; }

// Overriding this makes every reader of the design set, the menu included, see the filtered set.
QVariantMap NSUIDesignFeedMenu::designDictionary() { return filteredDesignsByRequirements(); }

QVariantMap NSUIDesignFeedMenu::filteredDesignsByRequirements() {
    std::lock_guard lock(mLock);
    QVariantMap designs = NSUIDesignFeed::designDictionary();
    if (!mFilterDesignsByRequirements) return designs;
    // Iterates a copy of the keys, so removing from designs inside the loop is allowed.
    for (const QString &name : designs.keys()) {
        const std::unique_ptr<NSUIDesignCodes> design = designNamed(name);
        const std::optional<bool> hide = shouldFilterDesign(*design);
        // The first nullopt means the class has no test, so the whole unfiltered set is returned
        // at once.
        if (!hide) return designs;  // no test in this class
        if (*hide) designs.remove(name);
    }
    return designs;
}

QStringList NSUIDesignFeedMenu::filteredDesignNames() {
    QStringList names = filteredDesignsByRequirements().keys();
    // Stable and case-insensitive: e.g. "beta", "Alpha", "gamma" come out as Alpha, beta, gamma.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

bool NSUIDesignFeedMenu::setDesignMenuFromSeparator(QAction *fromSeparator, QAction *toSeparatorOrNil,
                                                    QObject *target, const QByteArray &action) {
    if (fromSeparator == nullptr || target == nullptr || action.isEmpty()) return false;
    mFromMenuSeparator = fromSeparator;
    mToMenuSeparatorOrNil = toSeparatorOrNil;
    mMenuTarget = target;
    mMenuAction = action;
    return true;
}

bool NSUIDesignFeedMenu::refreshDesignMenuFromSeparator(QAction *fromSeparator, QAction *toSeparatorOrNil,
                                                        QObject *target, const QByteArray &action) {
    if (!setDesignMenuFromSeparator(fromSeparator, toSeparatorOrNil, target, action)) return false;
    // Passes the feed itself and goes through the override, so the items are rebuilt here.
    designDictionaryChanged(QVariant::fromValue<QObject *>(this));
    return true;
}

bool NSUIDesignFeedMenu::setDesignMenu(QAction *fromSeparator, QObject *target, const QByteArray &action) {
    return setDesignMenuFromSeparator(fromSeparator, nullptr, target, action);
}

bool NSUIDesignFeedMenu::refreshDesignMenu(QAction *fromSeparator, QObject *target, const QByteArray &action) {
    return refreshDesignMenuFromSeparator(fromSeparator, nullptr, target, action);
}

void NSUIDesignFeedMenu::buildMenuWithTarget(QObject *target, const QByteArray &action) {
    QAction *from = mFromMenuSeparator;
    if (from == nullptr || !from->isSeparator()) return;
    QMenu *menu = NSMenuItemQt::menu(from);
    if (menu == nullptr) return;
    const QStringList names = filteredDesignNames();
    // Items are inserted starting at the slot just after the first separator.
    const int first = int(menu->actions().indexOf(from)) + 1;
    if (mToMenuSeparatorOrNil) {
        const int to = int(menu->actions().indexOf(mToMenuSeparatorOrNil.data()));
        // A second separator that comes before the first, or is absent from this menu (index -1),
        // aborts the rebuild with a log entry and leaves the old items.
        if (to < first) {
            NSLog(QStringLiteral("%1: the second separator does not follow the first in its menu; the designs are not shown")
                      .arg(description()));
            return;
        }
        NSMenuRemoveItemsInRange(menu, first, to);
    } else {
        NSMenuRemoveItemsFromIndex(menu, first);
    }
    for (qsizetype position = 0; position < names.size(); ++position) {
        // Actions are re-read each pass because every insertion shifts them: with the separator at
        // 2, names go to 3, 4, 5, each before whatever now sits there (the second separator, if
        // any); past the end, nullptr appends.
        const QList<QAction *> items = menu->actions();
        const int at = first + int(position);
        auto *item = new QAction(names.at(position), menu);
        menu->insertAction(at < items.size() ? items.at(at) : nullptr, item);
        NSMenuItemQt::setTargetAction(item, target, action);
        NSMenuItemQt::setState(item, NSOffState);
    }
}

void NSUIDesignFeedMenu::designDictionaryChanged(const QVariant &argument) {
    NSUIDesignFeed::designDictionaryChanged(argument);
    // QPointer fields go null when their object is destroyed, so a deleted separator or target
    // stops rebuilds.
    if (mFromMenuSeparator && mMenuTarget && !mMenuAction.isEmpty()) buildMenuWithTarget(mMenuTarget, mMenuAction);
}
