/*
 * Factory for language design-feed menus: each call makes a new menu, runs
 * initFeedMenuWithCategory with the given category, feed URL, preferences key and update URL, and
 * returns it owned by the caller.
 */
#include "UILocalizationDesignFeedMenu.h"

UILocalizationDesignFeedMenu::UILocalizationDesignFeedMenu(QObject *parent) : NSUIDesignFeedMenu(parent) {}

UILocalizationDesignFeedMenu::~UILocalizationDesignFeedMenu() = default;

std::unique_ptr<UILocalizationDesignFeedMenu> UILocalizationDesignFeedMenu::designFeedMenuWithCategory(
    const QString &category, const QString &feedURL, const QString &prefsKey, const QString &updateURL) {
    auto menu = std::make_unique<UILocalizationDesignFeedMenu>();
    menu->initFeedMenuWithCategory(category, feedURL, prefsKey, updateURL);
    return menu;
}

// Three-argument form: forwards an empty update URL to the four-argument factory.
std::unique_ptr<UILocalizationDesignFeedMenu> UILocalizationDesignFeedMenu::designFeedMenuWithCategory(
    const QString &category, const QString &feedURL, const QString &prefsKey) {
    return designFeedMenuWithCategory(category, feedURL, prefsKey, QString());
}
