/*
 * Builds the application's design-feed menu and hides each design whose required version, read
 * under kRequiresVersionKey, is not met by kApplicationVersion.
 */
#include "LumoraDesignFeedMenu.h"

LumoraDesignFeedMenu::LumoraDesignFeedMenu(QObject *parent) : NSUIDesignFeedMenu(parent) {}

LumoraDesignFeedMenu::~LumoraDesignFeedMenu() = default;

std::unique_ptr<LumoraDesignFeedMenu> LumoraDesignFeedMenu::designFeedMenuWithCategory(const QString &category,
                                                                                       const QString &feedURL,
                                                                                       const QString &prefsKey,
                                                                                       const QString &updateURL) {
    auto menu = std::make_unique<LumoraDesignFeedMenu>();
    menu->initFeedMenuWithCategory(category, feedURL, prefsKey, updateURL);
    // Set after initFeedMenuWithCategory, which receives the caller's four arguments unchanged;
    // the caller owns the returned menu through the unique_ptr.
    menu->setFilterDesignsByRequirements(true);
    return menu;
}

std::optional<bool> LumoraDesignFeedMenu::shouldFilterDesign(const NSUIDesignCodes &design) {
    // Both constants are ASCII, so fromLatin1 keeps them exact; returning a plain bool means the
    // optional always holds a value here.
    return design.isVersionRequiredAndNotMet(QString::fromLatin1(kRequiresVersionKey),
                                             QString::fromLatin1(kApplicationVersion));
}
