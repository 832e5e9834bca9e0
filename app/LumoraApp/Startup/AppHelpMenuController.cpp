/*
 * Turns a page identifier into an address on the redirect service and opens it in the desktop's
 * browser. Each help-menu action names its own page; only the downloads action opens its fixed
 * address directly, without the redirect.
 */
#include "AppHelpMenuController.h"

#include <Foundation/NSObjCRuntime.h>
#include <LumoraApp/Desktop/LumoraDesktop.h>

NS_REGISTER_CLASS(AppHelpMenuController);

AppHelpMenuController::AppHelpMenuController(QObject *parent) : NSObject(parent) {}

QUrl AppHelpMenuController::appWebPageURL(const QString &pageID) {
    // Every character must be printable ASCII (0x21 to 0x7E) and must not be '#', '&' or '=',
    // which would split the query. One bad character makes the whole identifier give an invalid
    // URL.
    if (pageID.isEmpty()) return QUrl();
    for (QChar c : pageID)
        if (c.isSpace() || c == QLatin1Char('#') || c == QLatin1Char('&') || c == QLatin1Char('=') ||
            c.unicode() < 0x21 || c.unicode() > 0x7E)
            return QUrl();
    // For "help" this is the redirect address followed by ?page=help&version=…&bundle=…, and the
    // strict parse below must then accept it.
    const QString address = QStringLiteral("%1?page=%2&version=%3&bundle=%4")
                                .arg(QLatin1String(kRedirectAddress), pageID, QLatin1String(kVersion),
                                     QLatin1String(kBundle));
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

void AppHelpMenuController::openInBrowser(const QUrl &url) {
    // Said where the user looks, with the address, so that it can be opened by hand.
    LumoraDesktop::open(url, tr("Cannot open %1: no web browser answered.").arg(url.toString()));
}

bool AppHelpMenuController::launchAppWebPageByID(const QString &pageID) {
    const QUrl url = appWebPageURL(pageID);
    // When no address can be formed nothing opens, and the menu actions ignore the false.
    if (!url.isValid()) return false;
    openInBrowser(url);
    return true;
}

void AppHelpMenuController::menuHelpApplicationHelp(QObject *) { launchAppWebPageByID(QStringLiteral("help")); }
void AppHelpMenuController::menuHelpCheckForUpdates(QObject *) { launchAppWebPageByID(QStringLiteral("updates")); }
void AppHelpMenuController::menuHelpTechSupport(QObject *) { launchAppWebPageByID(QStringLiteral("support")); }
void AppHelpMenuController::menuHelpBlog(QObject *) { launchAppWebPageByID(QStringLiteral("blog")); }
void AppHelpMenuController::menuHelpVisitDownloadsPage(QObject *) {
    openInBrowser(QUrl(QLatin1String(kDownloadsPageAddress)));
}
