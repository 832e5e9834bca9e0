// The localisation panel on the X11 display: it opens from its nib with every control, follows
// the selected language, relabels bound controls after a language change, and keeps its frame
// across a restart.
#include <RiradI/UILocalLanguage/UILocalLanguageBinding.h>
#include <RiradI/UILocalLanguage/UILocalLanguageController.h>
#include <RiradI/UILocalLanguage/UILocalLanguageNSSegmentedControl.h>
#include <RiradI/UILocalLanguage/UILocalizationPanelController.h>

#include <Foundation/NSUserDefaults.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>

#include <RiradI/UIParamMapping/ATOM_FEED.h>

#include "../../RiradITestApplication.h"
#include "sdk/RiradI/UIParamMapping/FeedTestServer.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>

// The AddressSanitizer suppressions of this program, read at start-up.
extern "C" const char *__asan_default_options() { return "suppressions=" LUMORA_ASAN_SUPPRESSIONS; }

namespace {

using riradi_test::WindowApplication;

// Fixture for every panel test: SetUp fails rather than skips when no X display is set, and both
// SetUp and TearDown empty the language dictionary. Emptying it brings every bound text back to
// its default, as the relabelling test shows, so no translation set by one test leaks into the
// next.
class LocalizationPanelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_FAIL() << "the gui tests run on an X display (xvfb-run)";
        WindowApplication();
        UILocalLanguageController::language()->setSettingsDictionary({});
    }
    void TearDown() override { UILocalLanguageController::language()->setSettingsDictionary({}); }
};

TEST_F(LocalizationPanelWindow, OpensFromItsNibWithEveryControlAndFollowsTheSelectedLanguage) {
    UILocalizationPanelController *controller = UILocalizationPanelController::sharedController();
    ASSERT_NE(controller, nullptr);
    // Called twice on purpose: the nibbler's constructed() count must still be 1 afterwards, so a
    // repeated awake does not build the panel's controls a second time.
    controller->awakeFromNib();
    controller->awakeFromNib();  // loads once
    UILocalizationPanel *panel = controller->localizationPanelWindow();
    ASSERT_NE(panel, nullptr);
    // The panel must be a Qt::Tool window, not an ordinary top-level window.
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    UILocalizationNibbler *nibbler = panel->localizationNibbler();
    ASSERT_NE(nibbler, nullptr);
    EXPECT_EQ(nibbler->constructed(), 1u);

    // Eight named outlets. Each one must be found by its object name and carry a non-empty tool
    // tip and accessible name; the failure message names the control.
    const char *controls[] = {"outletLanguagesTableView",     "outletEditorTableView",        "outletUpdateButton",
                              "outletRevertButton",           "outletNewLanguageButton",      "outletCompleteLanguageButton",
                              "outletRemoveLanguageButton",   "outletRemoteLanguagesButton"};
    for (const char *name : controls) {
        auto *widget = panel->findChild<QWidget *>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_FALSE(widget->toolTip().isEmpty()) << name;
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << name;
    }
    // The published languages sit between the two separators of the language menu.
    auto *remote = panel->findChild<QToolButton *>("outletRemoteLanguagesButton");
    // The remote-languages button shows the nibbler's own localisation menu. Items added to that
    // menu, such as the fetched languages in the next test, therefore appear under this button.
    ASSERT_EQ(remote->menu(), nibbler->localizationMenu());
    EXPECT_TRUE(nibbler->remoteLanguagesMenuSeparator()->isSeparator());
    EXPECT_TRUE(nibbler->remoteLanguagesLastSeparator()->isSeparator());

    // Two languages; the editor shows the selected one and writes edits back from the button.
    NSUIDNDArrayController *languages = nibbler->languagesArrayController();
    // Two keys encoded into one code string by codeStringFromDictionary. Each key becomes one
    // editor row, so the editor is expected to show 2 rows.
    const QVariantMap french{{"app.title", "Titre"}, {"app.ok", "D'accord"}};
    // The second language has an empty code string; selecting it later must give an editor with no
    // rows.
    languages->setContent({QVariantMap{{"presetNameString", "Fran\u00e7ais"},
                                       {"presetCodeString", NSUIDesignCodes::codeStringFromDictionary(french)}},
                           QVariantMap{{"presetNameString", "Empty"}, {"presetCodeString", ""}}});
    // The selection is set before the panel is shown, so the editor opens on the French entry.
    languages->setSelectionIndexes({0});
    controller->localizationPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTableView *editorTable = nibbler->editorTableView();
    EXPECT_EQ(editorTable->model()->rowCount(), 2);
    // Row 1 holds "app.title" because QVariantMap sorts its keys: "app.ok" comes before
    // "app.title", so "app.ok" takes row 0.
    EXPECT_EQ(editorTable->model()->index(1, 0).data().toString(), "app.title");
    EXPECT_TRUE(nibbler->updateButton()->isEnabled());
    riradi_test::SaveScreenshot(panel, "UILocalizationPanel");

    // Editing the value column changes only the editor's model. The stored code string changes
    // only after the update button is clicked, which the check below confirms by decoding
    // content()[0] again.
    editorTable->model()->setData(editorTable->model()->index(1, 1), "Le titre");
    QTest::mouseClick(nibbler->updateButton(), Qt::LeftButton);
    EXPECT_EQ(NSUIDesignCodes::codesWithCodeString(languages->content().at(0).toMap().value("presetCodeString").toString())
                  ->codeDictionary()
                  .value("app.title")
                  .toString(),
              "Le titre");

    // Selecting the language without texts empties the editor and disables its buttons.
    nibbler->languagesTableView()->selectRow(1);
    // A row picked in the languages table must reach the array controller's selection, and from
    // there the editor and its buttons.
    EXPECT_EQ(languages->selectionIndexes(), NSIndexSet{1});
    EXPECT_EQ(editorTable->model()->rowCount(), 0);
    EXPECT_FALSE(nibbler->updateButton()->isEnabled());
    EXPECT_FALSE(nibbler->revertButton()->isEnabled());

    // Escape must hide the panel. qWaitFor polls until the window is no longer visible or gives
    // up.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }));
}

// New, Add Missing Texts and the published languages' menu reach the panel's languages
// controller, which the panel sets up for the languages blog at launch. Launch brings the saved
// languages up to date with one download from the blog (which the test's machine does not
// reach: the saved ones stay); the list is then fetched from a local server.
TEST_F(LocalizationPanelWindow, ThePanelsControlsReachItsLanguagesController) {
    UILocalizationPanelController *panelController = UILocalizationPanelController::sharedController();
    ASSERT_NE(panelController, nullptr);
    panelController->awakeFromNib();
    UILocalizationPanel *panel = panelController->localizationPanelWindow();
    ASSERT_NE(panel, nullptr);
    UILocalizationNibbler *nibbler = panel->localizationNibbler();
    // qobject_cast proves the bookmarks controller is the concrete
    // UILocalizationBookmarksController. The next line proves it is the same object as the
    // nibbler's typed accessor.
    auto *controller = qobject_cast<UILocalizationBookmarksController *>(nibbler->bookmarksController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller, nibbler->localizationBookmarksController());
    // Target and local language controller are both the shared language singleton. This is why
    // triggering a menu item below changes what stringWithID returns.
    EXPECT_EQ(controller->outletTarget(), UILocalLanguageController::language());
    EXPECT_EQ(controller->outletLocalLanguageController(), UILocalLanguageController::language());
    NSUIDNDArrayController *languages = nibbler->languagesArrayController();
    EXPECT_EQ(controller->outletArrayController(), languages);
    // The panel starts with no languages, so New later yields exactly one entry.
    languages->setContent({});

    // Seeds the saved designs under the controller's own serialization key: one item "Italiano"
    // whose code string sets app.title to "Titolo".
    ASSERT_TRUE(NSUIDesignFeed::setPrefsDesignsDictionary(
        {{"Italiano", ATOM_FEED_ITEM::toVariant(ATOM_FEED_ITEM::atomFeedItemWithTitle("Italiano", "app.title=Titolo;"))}},
        controller->designFeedUserSerializationKey()));
    // Launch fills in the blog settings and starts exactly one background download, counted by
    // runningBackgroundGets. The test waits for it to end before reading the menu.
    panel->applicationDidFinishLaunching(NSNotification());
    EXPECT_EQ(controller->blogspotDomain(), kUILocalizationBlogspotDomain);
    EXPECT_EQ(controller->blogspotLabelPrimary(), "uilumora2");
    EXPECT_EQ(controller->blogspotLabelSecondary(), "uiglobal");
    EXPECT_TRUE(controller->feedburnerSameLabel());
    ASSERT_NE(controller->localizationsAtomFeed(), nullptr);
    EXPECT_EQ(ATOM_FEED_HTTP_GET::runningBackgroundGets(), 1);
    EXPECT_TRUE(feed_test::WaitUntil([] { return ATOM_FEED_HTTP_GET::runningBackgroundGets() == 0; }));

    panelController->localizationPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QMenu *menu = nibbler->localizationMenu();
    // Returns the menu action with this exact text, or nullptr when there is none. It is called
    // again inside WaitUntil to poll for the fetched "Svenska" item.
    const auto item = [menu](const QString &title) -> QAction * {
        for (QAction *action : menu->actions())
            if (action->text() == title) return action;
        return nullptr;
    };
    ASSERT_NE(item("Italiano"), nullptr);
    // Triggering the saved item applies its codes to the shared language, so "app.title" now reads
    // "Titolo".
    item("Italiano")->trigger();
    EXPECT_EQ(UILocalLanguageController::stringWithID("app.title"), "Titolo");

    // New adds exactly one language, named "English (US)".
    QTest::mouseClick(panel->findChild<QPushButton *>("outletNewLanguageButton"), Qt::LeftButton);
    ASSERT_EQ(languages->content().size(), 1);
    EXPECT_EQ(languages->content().at(0).toMap().value("presetNameString").toString(), "English (US)");
    // Add Missing Texts appends a second entry. Its codes hold the active "Titolo" for app.title
    // and the English language name under its own key.
    QTest::mouseClick(panel->findChild<QPushButton *>("outletCompleteLanguageButton"), Qt::LeftButton);
    ASSERT_EQ(languages->content().size(), 2);
    const QVariantMap completed = NSUIDesignCodes::codesWithCodeString(
        languages->content().at(1).toMap().value("presetCodeString").toString())->codeDictionary();
    EXPECT_EQ(completed.value("app.title").toString(), "Titolo");
    EXPECT_EQ(completed.value("app.string.localization.usenglish").toString(), "English (US)");

    // The menu's refresh item fetches the published languages (here from the local server).
    feed_test::FeedTestServer server;
    // The local server answers with a one-entry Atom document. Pointing the controller's feed at
    // it keeps the refresh off the network.
    server.Set("/languages.xml", feed_test::Response{200, feed_test::AtomDocument({{"Svenska", "app.title=Titel;"}})});
    controller->localizationsAtomFeed()->setFeedURL(server.URL("/languages.xml"));
    nibbler->refreshRemoteLanguagesItem()->trigger();
    EXPECT_TRUE(feed_test::WaitUntil([&] { return item("Svenska") != nullptr; }));
    // One refresh must make exactly one request.
    EXPECT_EQ(server.Hits("/languages.xml"), 1);

    // Quitting saves the languages and the published ones.
    panel->applicationWillTerminate(NSNotification());
    EXPECT_EQ(NSUIDesignFeed::designsDictionaryFromPrefs(controller->designFeedUserSerializationKey())->keys(),
              QStringList{"Svenska"});
    // Leaves the shared controller with no languages and the panel closed for later tests.
    languages->setContent({});
    panel->close();
}

TEST_F(LocalizationPanelWindow, ALanguageChangeRelabelsBoundControls) {
    QWidget window;
    // "Mode" is the label's default text; it must come back when the dictionary is emptied.
    auto *label = new QLabel("Mode", &window);
    auto *segments = new UILocalLanguageNSSegmentedControl(&window);
    segments->setLabels({"Camera", "Movie"});
    // One key path per segment, in segment order: index 0 to "Kamera", index 1 to "Film".
    segments->setLocalizedSegmentKeyPaths({"win.mode.segment.0.label", "win.mode.segment.1.label"});
    segments->move(0, 30);
    // Binds the label's "text" property to the key; a null result means the binding was refused.
    ASSERT_NE(UILocalLanguageBinding::bind(label, "text", "win.mode.title"), nullptr);
    segments->awakeFromNib();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The checks run right after the call, with no event processing in between, so relabelling
    // happens at once when the dictionary is set.
    UILocalLanguageController::language()->setSettingsDictionary(
        {{"win.mode.title", "Modus"}, {"win.mode.segment.0.label", "Kamera"}, {"win.mode.segment.1.label", "Film"}});
    EXPECT_EQ(label->text(), "Modus");
    EXPECT_EQ(segments->labels(), (QStringList{"Kamera", "Film"}));
    EXPECT_EQ(segments->segmentButton(0)->text(), "Kamera");

    // An empty dictionary restores the texts given at construction, for the label and for both
    // segments.
    UILocalLanguageController::language()->setSettingsDictionary({});
    EXPECT_EQ(label->text(), "Mode");
    EXPECT_EQ(segments->labels(), (QStringList{"Camera", "Movie"}));
}

TEST_F(LocalizationPanelWindow, FrameAndOpenStateSurviveARestart) {
    {
        UILocalizationPanel panel;
        panel.setGeometry(140, 160, 500, 420);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.persistentObjectSaveData();
    }
    // Flushes the saved defaults before the second panel loads them.
    NSUserDefaults::standardUserDefaults().synchronize();
    UILocalizationPanel restored;
    restored.persistentObjectLoadData();
    // The frame is kept as "x y width height": setGeometry(140, 160, 500, 420) comes back as "140
    // 160 500 420".
    EXPECT_EQ(restored.panelFrame(), "140 160 500 420");
    EXPECT_TRUE(restored.isVisible());
    // A damaged value leaves the frame alone.
    restored.setPanelFrame("1 2 x 4");
    restored.setPanelFrame("1 2 0 4");
    EXPECT_EQ(restored.panelFrame(), "140 160 500 420");
}

}  // namespace
