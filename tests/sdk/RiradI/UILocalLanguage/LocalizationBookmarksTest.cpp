// The languages' bookmarks controller: the published languages' feed and its menu, the launch
// download, new and completed languages, and a language picked, edited, applied and shared
// through its settings text. Downloads go to a server on the loopback interface only.
#include <RiradI/UILocalLanguage/UILocalLanguageController.h>
#include <RiradI/UILocalLanguage/UILocalizationBookmarksController.h>
#include <RiradI/UILocalLanguage/UILocalizationEditorArrayController.h>

#include <RiradI/CocoaFoundation/NSUIDNDArrayController.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/UIParamMapping/ATOM_FEED.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>

#include "sdk/RiradI/RiradITestApplication.h"
#include "sdk/RiradI/UIParamMapping/FeedTestServer.h"

namespace {

using feed_test::FeedTestServer;
using feed_test::Response;

UILocalLanguageController *Language() { return UILocalLanguageController::language(); }

// Turns a settings dictionary into a code string. Settings does the reverse and returns an empty
// map when the string cannot be parsed.
QString Code(const QVariantMap &settings) { return NSUIDesignCodes::codeStringFromDictionary(settings); }
QVariantMap Settings(const QString &code) {
    const auto codes = NSUIDesignCodes::codesWithCodeString(code);
    return codes ? codes->codeDictionary() : QVariantMap();
}

// The controller reading its feed from the test server (when one is given).
class ServedLanguages : public UILocalizationBookmarksController {
public:
    QString servedURL;
    // Only a null servedURL falls back to the class's own feed address; a set but empty string
    // would be used as it is.
    QString designsURL() const override { return servedURL.isNull() ? UILocalizationBookmarksController::designsURL() : servedURL; }
};

// kGerman has two texts and kFrench one, so the two published languages produce different code
// strings.
const QVariantMap kGerman{{"app.title", "Titel"}, {"app.ok", "OK"}};
const QVariantMap kFrench{{"app.title", "Titre"}};

// The language menu as the panel has it, a languages list, and the controller wired to them
// with the interface-language controller as its target. Nothing stored from earlier tests.
class LocalizationBookmarks : public ::testing::Test, public riradi_test::WithApplication {
protected:
    void SetUp() override {
        // Set before any feed is fetched in the test.
        ATOM_FEED::setDownloadLimits(3000, 64 * 1024);
        NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
        // Removes the saved feed and saved presets left by earlier tests, so every test starts
        // from a first launch.
        defaults.removeObject(controller.designFeedUserSerializationKey());
        defaults.removeObject(controller.presetDataSerializationKey());
        Language()->setSettingsDictionary({});
        // The menu has a fixed item, two separators, and a trailing item. Framed shows the
        // published languages placed between the two separators.
        menu.addAction("Check for Published Languages");
        first = menu.addSeparator();
        last = menu.addSeparator();
        menu.addAction("Below");
        controller.setOutletLocalizationMenu(&menu);
        controller.setOutletRemoteLanguagesMenuSeparator(first);
        controller.setOutletRemoteLanguagesLastSeparator(last);
        controller.setOutletArrayController(&languages);
        controller.setOutletLocalLanguageController(Language());
        controller.setOutletTarget(Language());
        // Called only after every outlet is set.
        controller.awakeFromNib();
        // The feed has two entries, each carrying a language's code string HTML-escaped as
        // content. The French title is given as UTF-8 bytes.
        server.Set("/languages.xml",
                   Response{200, feed_test::AtomDocument({{"Deutsch", Code(kGerman).toHtmlEscaped().toUtf8()},
                                                          {"Fran\xC3\xA7" "ais", Code(kFrench).toHtmlEscaped().toUtf8()}})});
        controller.servedURL = server.URL("/languages.xml");
    }
    // Waits for every background GET to end, so no download finishes after the fixture's objects
    // are gone. Then it resets the interface language for the next test.
    void TearDown() override {
        EXPECT_TRUE(feed_test::WaitUntil([] { return ATOM_FEED_HTTP_GET::runningBackgroundGets() == 0; }));
        Language()->setSettingsDictionary({});
    }

    QStringList MenuTitles() const {
        QStringList titles;
        // Separators show as "-" so menus can be compared with Framed's lists.
        for (QAction *item : menu.actions()) titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
        return titles;
    }
    QAction *MenuItem(const QString &title) const {
        // Returns the first action with that exact text, or null when there is none.
        for (QAction *item : menu.actions())
            if (item->text() == title) return item;
        return nullptr;
    }
    // The language menu's titles around the published languages.
    static QStringList Framed(const QStringList &published) {
        return QStringList{"Check for Published Languages", "-"} + published + QStringList{"-", "Below"};
    }
    // An out-of-range row gives an empty map, because QList::value returns a default QVariant
    // there.
    QVariantMap Bookmark(int row) const { return languages.content().value(row).toMap(); }

    // Members are destroyed in reverse order. The controller goes first, before the list, the menu
    // and the server it points at.
    FeedTestServer server;
    QMenu menu;
    QAction *first = nullptr;
    QAction *last = nullptr;
    NSUIDNDArrayController languages;
    ServedLanguages controller;
};

TEST_F(LocalizationBookmarks, FeedAddressesCategoryAndKeys) {
    UILocalizationBookmarksController plain;
    plain.setBlogspotDomain("languages-blog");
    plain.setBlogspotLabelPrimary("uilumora2");
    plain.setBlogspotLabelSecondary("uiglobal");
    plain.setFeedburnerSameLabel(true);
    // With the same-label setting on, both feeds are feed addresses named by the primary and
    // secondary labels.
    EXPECT_EQ(plain.designsURL(), "http://feeds.feedburner.com/uilumora2");
    EXPECT_EQ(plain.moreDesignsURL(), "http://feeds.feedburner.com/uiglobal");
    plain.setFeedburnerSameLabel(false);
    // With it off, the address is built from the blog domain and the primary label, asking for up
    // to 1000 posts.
    EXPECT_EQ(plain.designsURL(), "http://languages-blog.blogspot.com/feeds/posts/default/-/uilumora2?max-results=1000");
    EXPECT_EQ(plain.designFeedCategory(), "UILocalizationBookmarksController");
    // The defaults key is the class name followed by "designFeedUserKey".
    EXPECT_EQ(plain.designFeedUserSerializationKey(), "UILocalizationBookmarksControllerdesignFeedUserKey");
    EXPECT_EQ(plain.defaultXMLExportFileName(), "UILocalizationBookmarksController");
    // Before launch there is no feed: nothing to list, refresh or choose.
    EXPECT_EQ(plain.localizationsAtomFeed(), nullptr);
    EXPECT_TRUE(plain.designNames().isEmpty());
    plain.actionRefreshDynamicMenuWithRemotePresets();
    plain.selectRemotePresetDesignWithName("Deutsch");
    // None of the calls above may start a download while there is no feed.
    EXPECT_EQ(ATOM_FEED_HTTP_GET::runningBackgroundGets(), 0);
}

// A first launch (no languages saved) fetches nothing and shows no languages until the user
// asks; once languages are saved, launch shows them at once and brings them up to date from
// the blog (the blog's list replaces them). The fetch never holds up the main thread.
TEST_F(LocalizationBookmarks, LaunchRefreshesOnlyLanguagesFetchedBefore) {
    struct Case {
        const char *name;
        QVariantMap saved;
        int downloads;
        QStringList itemsAtLaunch;
        QStringList itemsAfterwards;
    };
    const Case cases[] = {
        {"nothing saved", {}, 0, {}, {}},
        {"a language saved",
         {{"Italiano", ATOM_FEED_ITEM::toVariant(ATOM_FEED_ITEM::atomFeedItemWithTitle("Italiano", "x=y;"))}},
         1,
         {"Italiano"},
         {"Deutsch", "Fran\u00e7ais"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = QStringLiteral("/launch-%1.xml").arg(test.downloads);
        // The server answers after 500 ms, and each case uses its own path so the hit count covers
        // only that case.
        server.Set(path, Response{200, feed_test::AtomDocument({{"Deutsch", "a=b;"}, {"Fran\xC3\xA7" "ais", "c=d;"}}), 500});
        // A separate controller that shares the fixture's menu separators but has no list or
        // language controller.
        ServedLanguages launched;
        launched.servedURL = server.URL(path);
        launched.setOutletRemoteLanguagesMenuSeparator(first);
        launched.setOutletRemoteLanguagesLastSeparator(last);
        NSUserDefaults::standardUserDefaults().removeObject(launched.designFeedUserSerializationKey());
        if (!test.saved.isEmpty()) {
            // Saves one language as if an earlier run had downloaded it, which should cause a
            // refresh at launch.
            ASSERT_TRUE(NSUIDesignFeed::setPrefsDesignsDictionary(test.saved, launched.designFeedUserSerializationKey()));
        }

        QElapsedTimer timer;
        timer.start();
        launched.applicationDidFinishLaunching(NSNotification());
        // Launch must return within 300 ms although the answer takes 500 ms, so the download runs
        // in the background.
        EXPECT_LT(timer.elapsed(), 300) << "the server answers after 500 ms";
        ASSERT_NE(launched.localizationsAtomFeed(), nullptr);
        EXPECT_EQ(launched.localizationsAtomFeed()->delegate(), &launched);
        EXPECT_EQ(MenuTitles(), Framed(test.itemsAtLaunch));
        // A GET is running right after launch only in the case where a language was saved.
        EXPECT_EQ(ATOM_FEED_HTTP_GET::runningBackgroundGets(), test.downloads);

        // A second launch notice makes no second feed.
        UILocalizationDesignFeedMenu *feed = launched.localizationsAtomFeed();
        // The feed object must be the same one after the second launch notice.
        launched.applicationDidFinishLaunching(NSNotification());
        EXPECT_EQ(launched.localizationsAtomFeed(), feed);

        EXPECT_TRUE(feed_test::WaitUntil([&] {
            return ATOM_FEED_HTTP_GET::runningBackgroundGets() == 0 && launched.designNames() == test.itemsAfterwards;
        }));
        // Waits another 100 ms, on a condition that is never true, so a late second request would
        // still be counted below.
        feed_test::WaitUntil([] { return false; }, 100);
        // Exactly one request when a language was saved, and none otherwise.
        EXPECT_EQ(server.Hits(path), test.downloads);
        EXPECT_EQ(MenuTitles(), Framed(test.itemsAfterwards));
        // Removes this case's saved languages before the next case or test.
        NSUserDefaults::standardUserDefaults().removeObject(launched.designFeedUserSerializationKey());
    }
}

TEST_F(LocalizationBookmarks, APublishedLanguageIsChosenFromTheMenuAndSavedAtQuit) {
    // Saved languages: no download at launch; the user asks for the list.
    ASSERT_TRUE(NSUIDesignFeed::setPrefsDesignsDictionary(
        {{"Old", ATOM_FEED_ITEM::toVariant(ATOM_FEED_ITEM::atomFeedItemWithTitle("Old", "app.title=Alt;"))}},
        controller.designFeedUserSerializationKey()));
    controller.applicationDidFinishLaunching(NSNotification());
    EXPECT_EQ(server.Hits("/languages.xml"), 0);
    EXPECT_EQ(MenuTitles(), Framed({"Old"}));
    // A download replaces the published languages.
    controller.actionRefreshDynamicMenuWithRemotePresets();
    ASSERT_TRUE(feed_test::WaitUntil([&] { return MenuItem("Deutsch") != nullptr; }));
    EXPECT_EQ(controller.designNames(), (QStringList{"Deutsch", "Fran\u00e7ais"}));
    EXPECT_EQ(MenuTitles(), Framed({"Deutsch", "Fran\u00e7ais"}));

    int changes = 0;
    // Counts language-change notices. Each later check expects exactly one, from the menu choice
    // alone.
    const auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        UILocalLanguageControllerDidChangeLanguage, nullptr, [&](const NSNotification &) { ++changes; });
    // Triggering the menu action applies that language's settings to the interface controller.
    MenuItem("Deutsch")->trigger();
    EXPECT_EQ(Language()->current(), kGerman);
    EXPECT_EQ(UILocalLanguageController::stringWithID("app.title"), "Titel");
    EXPECT_EQ(changes, 1);
    // A name the feed does not have leaves the language alone; so does a null name.
    controller.selectRemotePresetDesignWithName("Klingon");
    controller.selectRemotePresetDesignWithName(QString());
    // A null sender also changes nothing.
    controller.actionSelectRemotePresetFromDynamicMenu(nullptr);
    EXPECT_EQ(Language()->current(), kGerman);
    EXPECT_EQ(changes, 1);
    NSNotificationCenter::defaultCenter().removeObserver(token);

    // Quitting keeps the downloaded languages and the bookmarks.
    controller.actionCreatePresetUsingUSEnglishDefaultsAsTemplate();
    controller.applicationWillTerminate(NSNotification());
    const auto saved = NSUIDesignFeed::designsDictionaryFromPrefs(controller.designFeedUserSerializationKey());
    ASSERT_TRUE(saved.has_value());
    // Only the downloaded names are saved; "Old" went when the download replaced it.
    EXPECT_EQ(saved->keys(), (QStringList{"Deutsch", "Fran\u00e7ais"}));
    ServedLanguages restarted;
    // A fresh controller reads the saved presets back and finds the one bookmark.
    restarted.loadPresetsFromUserDefaults();
    EXPECT_EQ(restarted.presetsArray().size(), 1);
}

// New languages: from the US English texts, or the current language completed with them.
TEST_F(LocalizationBookmarks, NewAndCompletedLanguages) {
    // Registering the defaults makes both keys part of the US English dictionary read below.
    UILocalLanguageController::registerDefaultValue("Apply", "test.l10n.apply");
    UILocalLanguageController::registerDefaultValue("Cancel", "test.l10n.cancel");
    const QVariantMap english = Language()->defaultsDictionaryForUSEnglishLocalization();
    ASSERT_TRUE(english.contains("test.l10n.apply"));
    // A language that has every text but two, and one of its own.
    QVariantMap partial = english;
    partial.remove("test.l10n.apply");
    partial.remove("test.l10n.cancel");
    // Under this key the language names US English in its own words. A new language is expected to
    // take that name when this language is selected.
    partial.insert("app.string.localization.usenglish", "Anglais (US)");
    QVariantMap completed = partial;
    completed.insert("test.l10n.apply", "Apply");
    completed.insert("test.l10n.cancel", "Cancel");
    // The name is read once, with the fixture's empty settings. Completing cases expect it
    // whichever dictionary is selected.
    const QString uiFor = Language()->currentSettingsDictionaryName();

    enum Action { NewFromEnglish, AddMissing };
    struct Case {
        const char *name;
        Action action;
        bool languageController;
        QVariantMap selected;
        bool adds;
        QString bookmarkName;
        QString code;
    };
    // Without a language controller a new language is still added, but with an empty code.
    // Completing then adds nothing.
    const Case cases[] = {
        {"new, US English selected", NewFromEnglish, true, {}, true, "English (US)", Code(english)},
        {"new, named in the current language", NewFromEnglish, true, partial, true, "Anglais (US)", Code(english)},
        {"new without language controller", NewFromEnglish, false, {}, true, "English (US)", ""},
        {"completing a language lacking two texts", AddMissing, true, partial, true, uiFor, Code(completed)},
        {"completing US English adds every text", AddMissing, true, {}, true, uiFor, Code(english)},
        {"completing without language controller", AddMissing, false, partial, false, {}, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The list is emptied before each case so the new bookmark is always row 0.
        languages.setContent({});
        Language()->setSettingsDictionary(test.selected);
        controller.setOutletLocalLanguageController(test.languageController ? Language() : nullptr);
        if (test.action == NewFromEnglish) controller.actionCreatePresetUsingUSEnglishDefaultsAsTemplate();
        else controller.actionAddMissingUIElementsToCustomLanguage();
        // Cases that add nothing stop after the count check.
        ASSERT_EQ(languages.content().size(), test.adds ? 1 : 0);
        if (!test.adds) continue;
        EXPECT_EQ(Bookmark(0).value("presetNameString").toString(), test.bookmarkName);
        EXPECT_EQ(Bookmark(0).value("presetCodeString").toString(), test.code);
    }
}

// A language goes from the US English texts through the row editor into a bookmark, is applied
// to the interface, and travels as a file to another list.
TEST_F(LocalizationBookmarks, PickEditApplyAndShareALanguageThroughItsSettingsText) {
    UILocalLanguageController::registerDefaultValue("Open", "test.l10n.open");
    UILocalizationEditorArrayController editor;
    // The editor shows rows from the same list the bookmarks controller fills.
    editor.setOutletArrayController(&languages);
    editor.awakeFromNib();
    controller.actionCreatePresetUsingUSEnglishDefaultsAsTemplate();
    // Selecting row 0 makes the new bookmark the one the editor lists and edits.
    languages.setSelectionIndexes({0});

    int row = -1;
    // Finds the editor row whose key is test.l10n.open. It stays -1 if no row has that key.
    for (int r = 0; r < editor.numberOfRowsInTableView(); ++r)
        if (editor.tableViewObjectValue("propertyKeyPath", r).toString() == "test.l10n.open") row = r;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(editor.tableViewSetObjectValue("\u00d6ffnen", "propertyKeyValue", row));
    // Writes the edit back into the bookmark's code string, which is then parsed to check the new
    // text.
    editor.updateValues();
    const QString code = Bookmark(0).value("presetCodeString").toString();
    EXPECT_EQ(Settings(code).value("test.l10n.open").toString(), "\u00d6ffnen");

    // Applying the code string makes the edited text the interface's string for that key.
    controller.applyLanguageToControllerTarget(code);
    EXPECT_EQ(UILocalLanguageController::stringWithID("test.l10n.open"), "\u00d6ffnen");

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("languages.plist");
    ASSERT_TRUE(controller.exportPresetsToFile(file));
    NSUIDNDArrayController otherList;
    UILocalizationBookmarksController other;
    other.setOutletArrayController(&otherList);
    QStringList skipped;
    QString error;
    // The import reports skipped entries and an error text, and both are checked so a failure
    // explains itself.
    ASSERT_TRUE(other.importPresetsFromFile(file, &skipped, &error)) << error.toStdString();
    EXPECT_TRUE(skipped.isEmpty());
    ASSERT_EQ(otherList.content().size(), 1);
    EXPECT_EQ(otherList.content().at(0).toMap().value("presetCodeString").toString(), code);
    // The bookmark keeps its name, "English (US)", through the file.
    EXPECT_EQ(otherList.content().at(0).toMap().value("presetNameString").toString(), "English (US)");
}

}  // namespace
