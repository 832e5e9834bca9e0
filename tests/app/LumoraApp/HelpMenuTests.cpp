// The help menu's actions: the address each hands the desktop's launcher (a fake xdg-open on
// PATH), the redirect address with its values as they are, page identifiers that make no
// valid address opening nothing, and a launcher that cannot open the page (none on PATH, or
// one that fails: no browser behind it) said with the address.
#include <LumoraApp/Startup/AppHelpMenuController.h>

#include <gtest/gtest.h>

#include <QObject>
#include <QUrl>

#include <functional>

#include "sdk/RiradI/RiradITestApplication.h"
#include "support/FakeLauncher.h"

namespace {

using lumora::test::FakeLauncher;

class HelpMenu : public ::testing::Test, public riradi_test::WithApplication {
protected:
    AppHelpMenuController controller;
};

TEST_F(HelpMenu, EachActionOpensItsPage) {
    FakeLauncher browser(0);
    const QString redirect = QStringLiteral("http://www.tarvex.com/redirect.php?page=%1&version=2.0.4&bundle=Lum@ra");
    const struct {
        const char *action;
        std::function<void()> run;
        QString address;
    } cases[] = {
        {"help", [&] { controller.menuHelpApplicationHelp(nullptr); }, redirect.arg(QLatin1String("help"))},
        {"updates", [&] { controller.menuHelpCheckForUpdates(nullptr); }, redirect.arg(QLatin1String("updates"))},
        {"support", [&] { controller.menuHelpTechSupport(nullptr); }, redirect.arg(QLatin1String("support"))},
        {"blog", [&] { controller.menuHelpBlog(nullptr); }, redirect.arg(QLatin1String("blog"))},
        {"downloads", [&] { controller.menuHelpVisitDownloadsPage(nullptr); },
         QString::fromLatin1(AppHelpMenuController::kDownloadsPageAddress)},
    };
    QStringList addresses;
    for (const auto &c : cases) {
        c.run();
        addresses << c.address;
    }
    addresses.sort();
    EXPECT_EQ(browser.Sorted(int(addresses.size())), addresses);
    EXPECT_TRUE(browser.notices.isEmpty()) << browser.notices.join('\n').toStdString();
}

TEST_F(HelpMenu, APageThatMakesNoAddressOpensNothing) {
    FakeLauncher browser(0);
    for (const char *page : {"", "two words", "a#b", "a&version=9", "x=y", "caf\xc3\xa9", "tab\t"}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(controller.launchAppWebPageByID(QString::fromUtf8(page)));
    }
    EXPECT_TRUE(controller.launchAppWebPageByID(QStringLiteral("faq-2")));
    EXPECT_EQ(browser.Runs(1), QStringList{"http://www.tarvex.com/redirect.php?page=faq-2&version=2.0.4&bundle=Lum@ra"});
}

// A launcher that ends with a failure (xdg-open's 3: no program for the address; 4: the
// program failed) or none at all: the notice names the address, so that it can be opened by
// hand.
TEST_F(HelpMenu, APageTheLauncherCannotOpenIsSaidWithItsAddress) {
    const QString address = AppHelpMenuController::appWebPageURL(QStringLiteral("updates")).toString();
    for (const int status : {3, 4}) {
        SCOPED_TRACE(status);
        FakeLauncher browser(status);
        controller.menuHelpCheckForUpdates(nullptr);
        EXPECT_EQ(browser.Runs(1), QStringList{address});
        ASSERT_EQ(browser.notices.size(), 1);
        EXPECT_TRUE(browser.notices.front().contains(address)) << browser.notices.front().toStdString();
    }
    FakeLauncher listening(0);
    const QByteArray path = qgetenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    controller.menuHelpApplicationHelp(nullptr);
    ::setenv("PATH", path.constData(), 1);
    ASSERT_EQ(listening.notices.size(), 1);
    EXPECT_TRUE(listening.notices.front().contains(AppHelpMenuController::appWebPageURL(QStringLiteral("help")).toString()));
}

}  // namespace
