// The design feed menu, the bookmarks panel's launch (refresh when the toggle is on or nothing is
// cached, the last design restored), the design browser (stepping without wrap, the pop-up rebuilt
// after a feed update), the texture-matrix defaults, the background box and the nibs.
#include <LumoraApp/Startup/AppInspector.h>
#include <LumoraApp/CameraSources/CamBackgroundBox.h>
#include <LumoraApp/Feeds/LumBrowseController.h>
#include <LumoraApp/FrameLoop/LumMatrixController.h>
#include <LumoraApp/Feeds/LumoraBookmarksPanel.h>
#include <LumoraApp/Feeds/LumoraDesignFeedMenu.h>
#include <LumoraApp/FrameLoop/LumoraLayerViewNibbler.h>

#include <AppKit/NSImage.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSNib.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UICocoaControls/NSUIImageViewParam.h>
#include <RiradI/UICocoaMenus/NSMenuItemQt.h>
#include <RiradI/UIParamMapping/ATOM_FEED.h>
#include <RiradI/UIParamMapping/NSUIBookmarksTarget.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QPushButton>

#include <memory>

#include "sdk/RiradI/RiradITestApplication.h"
#include "sdk/RiradI/UIParamMapping/FeedTestServer.h"

namespace {

using feed_test::WaitUntil;

// The camera view as far as bookmarks go: it records every settings dictionary applied.
class RecordingTarget : public QObject, public protocol_NSUIBookmarksTarget {
    Q_OBJECT
public:
    // Records only the "design" entry of each settings map, in the order applied, and reports
    // every application as accepted.
    bool setSettingsDictionary(const QVariantMap &settings) override {
        applied.push_back(settings.value(QStringLiteral("design")).toString());
        return true;
    }
    std::vector<QString> applied;
};

// A design's settings text, marked with its name.
QString DesignCode(const QString &name, const QString &requiresVersion = QString()) {
    // "requires.version" is stored only for a non-null version, so QString() means a design with
    // no requirement.
    QVariantMap settings{{QStringLiteral("design"), name}};
    if (!requiresVersion.isNull()) settings.insert(QStringLiteral("requires.version"), requiresVersion);
    // The map is turned into the settings text that a feed entry carries.
    return NSUIDesignCodes::codeStringFromDictionary(settings);
}

// Designs as a feed keeps them: {name: feed entry}.
QVariantMap FeedDesigns(const QStringList &names) {
    QVariantMap designs;
    // Each value is keyed by design name and is a feed entry whose title is the name and whose
    // content is the design's settings text.
    for (const QString &name : names)
        designs.insert(name, ATOM_FEED_ITEM::toVariant(ATOM_FEED_ITEM::atomFeedItemWithTitle(name, DesignCode(name))));
    return designs;
}

// An Atom document of designs: (name, required version or null).
QByteArray AtomDesigns(const QList<QPair<QString, QString>> &designs) {
    QList<QPair<QByteArray, QByteArray>> entries;
    // The settings text is HTML-escaped because it becomes the content of an XML entry; the name
    // goes in as written.
    for (const auto &[name, version] : designs)
        entries.append({name.toUtf8(), DesignCode(name, version).toHtmlEscaped().toUtf8()});
    return feed_test::AtomDocument(entries);
}

// The panel reading its feeds from the local server.
class ServedBookmarksPanel : public LumoraBookmarksPanel {
    Q_OBJECT
public:
    // Both feeds are redirected to paths on the local test server, which Launch fills in.
    QString designsURL() const override { return designs; }
    QString moreDesignsURL() const override { return more; }
    QString designs;
    QString more;
};

// The user-defaults keys these tests write. Clearing them keeps one test's stored toggle, cached
// designs or last choice from reaching another.
const char *const kDefaultsKeys[] = {"Dedorodurero", "menuDesignsCheckNewDesignsOnStartup:", "LumoraBookmarksPanel"};

void ClearDefaults() {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    for (const char *key : kDefaultsKeys) defaults.removeObject(QString::fromLatin1(key));
    // Every key in the matrix panel's own table is cleared as well.
    for (const LumMatrixController::DefaultsRow &row : LumMatrixController::defaultsTable())
        defaults.removeObject(QString::fromLatin1(row.key));
}

bool WaitForDownloads() {
    // Background requests end asynchronously. This polls until none is running and returns whether
    // that happened within WaitUntil's time.
    return WaitUntil([] { return ATOM_FEED_HTTP_GET::runningBackgroundGets() == 0; });
}

// The menus and panels of one launch of the application, as the main nib would link them.
struct Launch {
    // Wires the objects in code the way the main nib would. The panel's feeds point at the server,
    // and the bookmark menu gets a refresh item, the start-up toggle and the separator after which
    // design titles are listed.
    explicit Launch(feed_test::FeedTestServer &server) {
        panel.designs = server.URL(QStringLiteral("/designs"));
        panel.more = server.URL(QStringLiteral("/more"));
        menu.addAction(QStringLiteral("Refresh designs"));
        check = menu.addAction(QStringLiteral("Check for new designs on start-up"));
        separator = menu.addSeparator();
        // The pop-up is a child of the panel, which deletes it; its visibility is later checked
        // relative to the panel.
        popUp = new QPushButton(&panel);
        browse.setPresetsPanel(&panel);
        browse.setDesignPopupObject(popUp);
        // The browser is woken with its panel and pop-up already set, before the panel is given
        // the browser and woken itself.
        browse.awakeFromNib();
        panel.setOutletBookmarkMenu(&menu);
        panel.setOutletCheckNewDesignsOnStartup(check);
        panel.setOutletDedorodureroDesignsMenuSeparator(separator);
        panel.setOutletBrowseController(&browse);
        panel.awakeFromNib();
        // The target is set last, after awakeFromNib; every design applied is recorded there.
        panel.setmBookmarkTargetObject(&target);
    }
    // Waits for outstanding downloads so that no reply arrives for a launch whose objects are
    // gone.
    ~Launch() { WaitForDownloads(); }

    void DidFinishLaunching() {
        panel.applicationDidFinishLaunching(NSNotification());
        WaitForDownloads();
        // The condition is never true, so this waits out the whole budget of 50. That gives queued
        // work time to run.
        WaitUntil([] { return false; }, 50);  // the queued restore and any replies
    }
    // The titles after the designs separator of the bookmark menu and of the pop-up.
    QStringList MenuDesigns() const { return After(&menu, separator); }
    QStringList PopUpDesigns() const { return After(browse.designMenu(), browse.designSeparator()); }
    // Returns the titles after the separator. For a menu [Refresh, Check, separator, Alpha, Beta],
    // indexOf gives 2 and the titles are Alpha and Beta. A missing separator makes indexOf -1, so
    // the loop starts at 0 and the at > 0 test stops it at once. A null menu also gives an empty
    // list.
    static QStringList After(const QMenu *menu, const QAction *separator) {
        QStringList titles;
        if (menu == nullptr) return titles;
        const QList<QAction *> items = menu->actions();
        for (qsizetype at = items.indexOf(separator) + 1; at > 0 && at < items.size(); ++at)
            titles.append(items[at]->text());
        return titles;
    }
    // Searches the whole menu, items before the separator included, and returns the first match or
    // nullptr.
    QAction *MenuItem(const QString &title) const {
        for (QAction *item : menu.actions())
            if (item->text() == title) return item;
        return nullptr;
    }

    RecordingTarget target;
    ServedBookmarksPanel panel;
    LumBrowseController browse;
    QMenu menu;
    // check and separator belong to menu, popUp to panel; these are only pointers to them.
    QAction *check = nullptr;
    QAction *separator = nullptr;
    QPushButton *popUp = nullptr;
};

class DesignFeeds : public ::testing::Test, public riradi_test::WithApplication {
protected:
    void SetUp() override {
        ClearDefaults();
    }
    // Cleared again afterwards so that stored state does not outlast the test.
    void TearDown() override { ClearDefaults(); }

    static void CacheDesigns(const QStringList &names) {
        // Stores the designs under the same key the designs feed uses, so a launch finds them
        // cached. An ASSERT here ends only this helper on failure, not the calling test.
        ASSERT_TRUE(NSUIDesignFeed::setPrefsDesignsDictionary(FeedDesigns(names), QStringLiteral("Dedorodurero")));
    }
    static void StoreCheckOnStartup(int state) {
        // The toggle is stored as an integer, 0 for off and 1 for on.
        NSUserDefaults::standardUserDefaults().setObject(QVariant(qlonglong(state)),
                                                         QStringLiteral("menuDesignsCheckNewDesignsOnStartup:"));
    }

    // A fresh server for each test, so its hit counts start at zero.
    feed_test::FeedTestServer server;
};

// ---- The design feed menu

TEST_F(DesignFeeds, DesignsNeedingALaterVersionThanTheApplicationAreHidden) {
    // Only the category is given; the designs come from the built-in dictionary set below.
    const std::unique_ptr<LumoraDesignFeedMenu> feed = LumoraDesignFeedMenu::designFeedMenuWithCategory(
        QStringLiteral("Test Designs"), QString(), QString(), QString());
    ASSERT_NE(feed, nullptr);
    // Filtering by required version is on for a new feed.
    EXPECT_TRUE(feed->filterDesignsByRequirements());
    struct Case {
        const char *name;
        const char *needs;  // null: the design states no version
        bool shown;
    };
    // The cases bracket the application's version at 2.0.4. An equal or earlier version, or none,
    // is shown. Any later one is hidden, even one later only by a fourth component, as 2.0.4.1.
    const Case cases[] = {{"None", nullptr, true},     {"Same", "2.0.4", true},     {"Older", "2.0.3", true},
                          {"Major", "1.9.9", true},    {"Patch", "2.0.4.1", false}, {"Minor", "2.1", false},
                          {"Next", "3", false}};
    QVariantMap builtin;
    for (const Case &c : cases) {
        QVariantMap settings{{"design", c.name}};
        if (c.needs != nullptr) settings.insert(QStringLiteral("requires.version"), c.needs);
        // Built-in designs are keyed by name with the settings map itself as value, not a feed
        // entry.
        builtin.insert(QString::fromLatin1(c.name), settings);
    }
    feed->setBuiltinDesignDictionary(builtin);
    const QStringList names = feed->filteredDesignNames();
    for (const Case &c : cases) EXPECT_EQ(names.contains(QString::fromLatin1(c.name)), c.shown) << c.name;
}

// ---- Launch of the bookmarks panel

TEST_F(DesignFeeds, TheFeedsAreTheDesignBlogsTwoLabelsOverHTTPS) {
    LumoraBookmarksPanel panel;
    const QUrl designs(panel.designsURL());
    const QUrl more(panel.moreDesignsURL());
    // The panel's own feeds use HTTPS and differ by the last component of their path.
    EXPECT_EQ(designs.scheme(), "https");
    EXPECT_EQ(more.scheme(), "https");
    EXPECT_EQ(designs.host(), "lumoradesigns.blogspot.com");
    EXPECT_TRUE(designs.path().endsWith("/lumorafree")) << designs.toString().toStdString();
    EXPECT_TRUE(more.path().endsWith("/lumorapaid")) << more.toString().toStdString();
    // After this call the panel's designs feed takes its category, prefs key and both URLs from
    // the panel: the designs URL as feed and the more-designs URL as update.
    panel.open_wide_for_GDATA_FEEDS();
    ASSERT_NE(panel.dedorodureroDesignsFeed(), nullptr);
    EXPECT_EQ(panel.dedorodureroDesignsFeed()->categoryName(), "Info Dedorodurero");
    // This is the key that CacheDesigns writes.
    EXPECT_EQ(panel.dedorodureroDesignsFeed()->prefsKey(), "Dedorodurero");
    EXPECT_EQ(panel.dedorodureroDesignsFeed()->feedURL(), panel.designsURL());
    EXPECT_EQ(panel.dedorodureroDesignsFeed()->updateURL(), panel.moreDesignsURL());
}

TEST_F(DesignFeeds, LaunchRefreshesWhenTheToggleIsOnOrNothingIsCached) {
    struct Case {
        const char *what;
        int storedToggle;  // -1: never stored
        bool cached;
        bool refreshes;
    };
    // A refresh happens when the stored toggle is 1 or nothing is cached. A toggle that was never
    // stored reads as off.
    const Case cases[] = {{"toggle off, designs cached", 0, true, false},
                          {"toggle never stored, designs cached", -1, true, false},
                          {"toggle on, designs cached", 1, true, true},
                          {"toggle off, nothing cached", 0, false, true},
                          {"toggle on, nothing cached", 1, false, true}};
    // Gives a refresh something to download; the served content is not checked here.
    server.Set(QStringLiteral("/designs"), {200, AtomDesigns({{"Served", QString()}})});
    for (const Case &c : cases) {
        // Cleared for each case, because the fixture clears only around the whole test.
        ClearDefaults();
        if (c.storedToggle >= 0) StoreCheckOnStartup(c.storedToggle);
        if (c.cached) CacheDesigns({"Alpha", "Beta"});
        // Hits add up across cases, so each case compares with the count before its own launch.
        const int before = server.Hits(QStringLiteral("/designs"));
        Launch launch(server);
        launch.DidFinishLaunching();
        EXPECT_EQ(server.Hits(QStringLiteral("/designs")) > before, c.refreshes) << c.what;
        // The toggle reads as on only when 1 was stored.
        EXPECT_EQ(launch.panel.checksNewDesignsOnStartup(), c.storedToggle == 1) << c.what;
        if (c.cached && !c.refreshes) {
            // Without a refresh the menu lists the cached designs in their stored order.
            EXPECT_EQ(launch.MenuDesigns(), QStringList({"Alpha", "Beta"})) << c.what;
        }
    }
}

TEST_F(DesignFeeds, TheLastChosenDesignIsAppliedAgainAtTheNextLaunch) {
    CacheDesigns({"Alpha", "Beta", "Gamma"});
    {
        // The enclosing scope ends the first launch, and waits for its downloads, before the
        // second starts.
        Launch first(server);
        first.DidFinishLaunching();
        EXPECT_TRUE(first.target.applied.empty()) << "nothing chosen yet";
        QAction *beta = first.MenuItem(QStringLiteral("Beta"));
        ASSERT_NE(beta, nullptr);
        // Triggering the menu item applies that design and remembers its name.
        beta->trigger();
        EXPECT_EQ(first.target.applied, std::vector<QString>{"Beta"});
        EXPECT_EQ(first.panel.lastFeedDesignSelected(), "Beta");
        first.panel.applicationWillTerminate(NSNotification());
        // persistentObjectSaveData writes the remembered choice, and the next launch reads it back
        // with persistentObjectLoadData before it finishes launching.
        first.panel.persistentObjectSaveData();
    }
    Launch second(server);
    second.panel.persistentObjectLoadData();
    EXPECT_EQ(second.panel.lastFeedDesignSelected(), "Beta");
    second.DidFinishLaunching();
    // Finishing the launch applies the remembered design once.
    EXPECT_EQ(second.target.applied, std::vector<QString>{"Beta"});
    EXPECT_EQ(server.Hits(QStringLiteral("/designs")), 0) << "designs were cached and the toggle is off";
}

TEST_F(DesignFeeds, ADesignTheFeedNoLongerListsIsNotAppliedAsAnEmptyLook) {
    CacheDesigns({"Alpha"});
    Launch launch(server);
    // The remembered name is one that the cached feed does not hold.
    launch.panel.setLastFeedDesignSelected(QStringLiteral("Withdrawn"));
    launch.DidFinishLaunching();
    // A name missing from the feed is not applied at all.
    EXPECT_TRUE(launch.target.applied.empty());
    QAction stray(QStringLiteral("Withdrawn"));
    // A menu item whose title is not one of the feed's designs applies nothing and leaves the
    // remembered choice unchanged.
    launch.panel.menuDedorodureroDesignsSelectItem(&stray);
    EXPECT_TRUE(launch.target.applied.empty());
    EXPECT_EQ(launch.panel.lastFeedDesignSelected(), "Withdrawn") << "the remembered choice is kept";

    // A stored entry applies its content; missing arguments or entries apply nothing.
    launch.panel.selectDictionaryDesign(FeedDesigns({"Stored"}), QStringLiteral("Stored"));
    launch.panel.selectDictionaryDesign(FeedDesigns({"Stored"}), QStringLiteral("Missing"));
    launch.panel.selectDictionaryDesign({}, QStringLiteral("Stored"));
    EXPECT_EQ(launch.target.applied, std::vector<QString>{"Stored"});
}

TEST_F(DesignFeeds, TheCheckOnStartupToggleFlipsAndIsKeptAcrossLaunches) {
    CacheDesigns({"Alpha"});
    {
        Launch first(server);
        first.DidFinishLaunching();
        // With nothing stored the toggle starts off. Each trigger flips it, so the three triggers
        // leave it on.
        EXPECT_FALSE(first.panel.checksNewDesignsOnStartup());
        first.check->trigger();
        EXPECT_TRUE(first.panel.checksNewDesignsOnStartup());
        first.check->trigger();
        first.check->trigger();
        EXPECT_TRUE(first.panel.checksNewDesignsOnStartup());
        // Quitting stores the toggle in the user defaults.
        first.panel.applicationWillTerminate(NSNotification());
    }
    // The second launch refreshes, so the server now has a reply for it.
    server.Set(QStringLiteral("/designs"), {200, AtomDesigns({{"Alpha", QString()}})});
    Launch second(server);
    second.DidFinishLaunching();
    EXPECT_TRUE(second.panel.checksNewDesignsOnStartup());
    // With the toggle on there is exactly one designs request, although designs are cached.
    EXPECT_EQ(server.Hits(QStringLiteral("/designs")), 1);
}

// ---- The design browser

TEST_F(DesignFeeds, SteppingStopsAtTheEndsAndAppliesTheDesignAgain) {
    CacheDesigns({"Alpha", "Beta", "Gamma"});
    Launch launch(server);
    launch.DidFinishLaunching();
    // The pop-up lists the cached designs after its separator.
    ASSERT_EQ(launch.PopUpDesigns(), QStringList({"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(launch.browse.designName(), "") << "nothing selected yet";

    // setDesignName only selects: the pop-up shows the name, but nothing is applied.
    launch.browse.setDesignName(QStringLiteral("Beta"));
    EXPECT_EQ(launch.popUp->text(), "Beta");
    EXPECT_TRUE(launch.target.applied.empty()) << "setting the name performs nothing";

    struct Step {
        int by;
        const char *expected;
    };
    // Steps stop at the ends without wrapping. From Beta, +1 gives Gamma, +1 stays on Gamma, then
    // -1 three times gives Beta, Alpha and Alpha. Every step applies its design, the repeated ends
    // included, so five designs are applied.
    const Step steps[] = {{+1, "Gamma"}, {+1, "Gamma"}, {-1, "Beta"}, {-1, "Alpha"}, {-1, "Alpha"}};
    std::vector<QString> expectedApplied;
    for (const Step &step : steps) {
        if (step.by > 0) launch.browse.nextDesign(nullptr);
        else launch.browse.prevDesign(nullptr);
        EXPECT_EQ(launch.browse.designName(), step.expected);
        expectedApplied.push_back(QString::fromLatin1(step.expected));
    }
    EXPECT_EQ(launch.target.applied, expectedApplied) << "the last and first designs are applied again";
    // Each step also becomes the remembered choice.
    EXPECT_EQ(launch.panel.lastFeedDesignSelected(), "Alpha");

    // A name the list does not hold selects nothing: no step, nothing applied.
    launch.browse.setDesignName(QStringLiteral("Unknown"));
    // An unknown name leaves no selection, yet the pop-up's text shows it.
    EXPECT_EQ(launch.browse.designName(), "");
    EXPECT_EQ(launch.popUp->text(), "Unknown");
    launch.browse.nextDesign(nullptr);
    launch.browse.reloadDesign(nullptr);
    // With no selection, neither a step nor a reload applies anything.
    EXPECT_EQ(launch.target.applied.size(), expectedApplied.size());
}

TEST_F(DesignFeeds, AFeedUpdateRebuildsTheMenusAndKeepsTheDesignShown) {
    // "Future" needs 9.0, later than the application, so it must not be listed.
    server.Set(QStringLiteral("/designs"),
               {200, AtomDesigns({{"Beta", QString()}, {"Alpha", QString()}, {"Future", QStringLiteral("9.0")}})});
    server.Set(QStringLiteral("/more"), {200, AtomDesigns({})});
    Launch launch(server);
    launch.DidFinishLaunching();  // nothing cached: downloads
    // The pop-up is filled only after the download completes, so the test polls for its size.
    ASSERT_TRUE(WaitUntil([&] { return launch.PopUpDesigns().size() == 2; }));
    EXPECT_EQ(launch.PopUpDesigns(), QStringList({"Alpha", "Beta"})) << "sorted; the later version's design hidden";
    EXPECT_EQ(launch.MenuDesigns(), QStringList({"Alpha", "Beta"}));
    // The pop-up is shown within the panel once the designs have arrived.
    EXPECT_TRUE(launch.popUp->isVisibleTo(&launch.panel));

    launch.browse.setDesignName(QStringLiteral("Beta"));
    server.Set(QStringLiteral("/designs"),
               {200, AtomDesigns({{"Beta", QString()}, {"Alpha", QString()}})});
    server.Set(QStringLiteral("/more"), {200, AtomDesigns({{"Gamma", QString()}})});
    // A manual refresh downloads both feeds; the update feed adds Gamma to the designs.
    launch.panel.menuDesignsRefreshWebFeeds(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return launch.PopUpDesigns().size() == 3; }));
    EXPECT_EQ(launch.PopUpDesigns(), QStringList({"Alpha", "Beta", "Gamma"})) << "the update feed lies over the designs";
    EXPECT_EQ(launch.MenuDesigns(), QStringList({"Alpha", "Beta", "Gamma"}));
    // The rebuilt pop-up keeps the design it had selected.
    EXPECT_EQ(launch.browse.designName(), "Beta");

    // Choosing from the rebuilt pop-up applies that design.
    launch.browse.designMenu()->actions().last()->trigger();
    // The last action of the rebuilt menu is Gamma, and triggering it applies Gamma.
    EXPECT_EQ(launch.target.applied, std::vector<QString>{"Gamma"});

    // The designs are kept for the next launch.
    launch.panel.applicationWillTerminate(NSNotification());
    // Quitting has written the updated designs under the feed's prefs key.
    const std::optional<QVariantMap> saved = NSUIDesignFeed::designsDictionaryFromPrefs(QStringLiteral("Dedorodurero"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->contains(QStringLiteral("Gamma")));
}

TEST_F(DesignFeeds, TheBrowserWithoutPopUpMenuOrFeedChangesNothing) {
    // A browser with no pop-up, no panel and no feed: these calls have to change nothing.
    LumBrowseController bare;
    EXPECT_EQ(bare.designName(), "");
    bare.rebuildDesignNamePopUpButtonMenu();
    bare.nextDesign(nullptr);
    bare.reloadDesign(nullptr);

    // Without DidFinishLaunching the panel has no feed, so the rebuilt pop-up lists nothing and
    // stepping applies nothing.
    Launch launch(server);  // no launch: no feed
    launch.browse.rebuildDesignNamePopUpButtonMenu();
    EXPECT_TRUE(launch.PopUpDesigns().isEmpty());
    launch.browse.nextDesign(nullptr);
    EXPECT_TRUE(launch.target.applied.empty());
}

// ---- The texture-matrix panel

TEST_F(DesignFeeds, TheMatrixDefaultsTable) {
    struct Row {
        const char *key;
        bool isSwitch;
        int switchDefault;
        const char *sliderDefault;
    };
    // Switches keep an integer default and sliders a text default. Rows are checked in order, so
    // the table's order is fixed as well.
    const Row expected[] = {{"outletTextureEnabled", true, 1, ""},          {"outletTextureFlippedX", true, 0, ""},
                            {"outletTextureFlippedY", true, 0, ""},         {"outletMatrixScaleSlider", false, 0, "0.501"},
                            {"outletMatrixAngleZSlider", false, 0, "0.0"},  {"outletMatrixAngleXSlider", false, 0, "0.0"},
                            {"outletMatrixAngleYSlider", false, 0, "0.0"},  {"outletMatrixTranslateXSlider", false, 0, "0.5"},
                            {"outletMatrixTranslateYSlider", false, 0, "0.5"}, {"outletMatrixTranslateZSlider", false, 0, "0.5"}};
    const auto &table = LumMatrixController::defaultsTable();
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t at = 0; at < table.size(); ++at) {
        EXPECT_STREQ(table[at].key, expected[at].key);
        EXPECT_EQ(table[at].isSwitch, expected[at].isSwitch) << expected[at].key;
        if (expected[at].isSwitch) EXPECT_EQ(table[at].switchDefault, expected[at].switchDefault) << expected[at].key;
        else EXPECT_EQ(table[at].sliderDefault, QString::fromLatin1(expected[at].sliderDefault)) << expected[at].key;
    }
}

// Loads the nib, instantiates it without an owner and hands the first top-level object to the
// caller as a matrix controller. A missing nib, a failed instantiation, no objects, or a first
// object of another class each give nullptr.
std::unique_ptr<LumMatrixController> MatrixFromNib() {
    auto nib = NSNib::initWithNibNamed(QStringLiteral("LumMatrixController"));
    if (!nib) return nullptr;
    QList<QObject *> top;
    if (!nib->instantiateNibWithOwner(nullptr, &top) || top.isEmpty()) return nullptr;
    return std::unique_ptr<LumMatrixController>(qobject_cast<LumMatrixController *>(top.first()));
}

TEST_F(DesignFeeds, AFreshInstallationStartsWithTheMatrixDefaults) {
    std::unique_ptr<LumMatrixController> matrix = MatrixFromNib();
    ASSERT_NE(matrix, nullptr);
    // Every key in the defaults table names a property that holds a control of the panel.
    for (const auto &row : LumMatrixController::defaultsTable()) ASSERT_NE(matrix->property(row.key).value<QObject *>(), nullptr) << row.key;
    // Scramble the panel, then launch with nothing stored.
    matrix->setProperty("outletTextureEnabled", matrix->property("outletTextureEnabled"));
    // The controls are moved away from their defaults so that the launch has to set them back.
    qobject_cast<QAbstractButton *>(matrix->_textureEnabled())->setChecked(false);
    qobject_cast<QAbstractButton *>(matrix->_textureFlippedX())->setChecked(true);
    qobject_cast<NSSlider *>(matrix->matrixAngleSlider())->setDoubleValue(0.7);
    qobject_cast<NSSlider *>(matrix->matrixScaleSlider())->setDoubleValue(0.9);
    // With nothing stored, the launch resets each control to its table default.
    matrix->applicationDidFinishLaunching(NSNotification());
    EXPECT_TRUE(matrix->textureEnabled());
    EXPECT_FALSE(matrix->textureFlippedX());
    EXPECT_FALSE(matrix->textureFlippedY());
    EXPECT_DOUBLE_EQ(qobject_cast<NSSlider *>(matrix->matrixScaleSlider())->doubleValue(), 0.501);
    EXPECT_DOUBLE_EQ(qobject_cast<NSSlider *>(matrix->matrixAngleSlider())->doubleValue(), 0.0);
    EXPECT_DOUBLE_EQ(qobject_cast<NSSlider *>(matrix->matrixTranslateXSlider())->doubleValue(), 0.5);
    EXPECT_NEAR(matrix->matrixTranslateYNormal(), 0.5f, 1e-6f);
    // The picture one to one, as after Reset: the scale reads exactly 0.5.
    EXPECT_EQ(matrix->matrixScaleNormal(), 0.5f);
    // Collects the matrix record field by field so two states can be compared as plain vectors.
    const auto values = [&matrix] {
        NSOGLNormalMatrix record;
        matrix->getNormalTextureMatrix(&record);
        return std::vector<float>{record.angle_z, record.angle_x, record.angle_y, record.scale,
                                  record.translate_x, record.translate_y, record.translate_z};
    };
    const std::vector<float> launched = values();
    matrix->setDefaultValues();
    // setDefaultValues gives the same matrix as a launch with nothing stored.
    EXPECT_EQ(launched, values());

    const std::shared_ptr<NSOGLNormalQuadMatrix> quad = matrix->layerQuadMatrices();
    ASSERT_NE(quad, nullptr);
    // Both of the layer quad's matrices are applied.
    EXPECT_TRUE(quad->textureMatrixApply());
    EXPECT_TRUE(quad->modelViewMatrixApply());
}

TEST_F(DesignFeeds, TheMatrixPanelIsStoredAtQuitAndHostileValuesLoadAsDefaults) {
    {
        std::unique_ptr<LumMatrixController> matrix = MatrixFromNib();
        ASSERT_NE(matrix, nullptr);
        qobject_cast<QAbstractButton *>(matrix->_textureFlippedY())->setChecked(true);
        qobject_cast<NSSlider *>(matrix->matrixAngleXSlider())->setDoubleValue(0.25);
        // Quitting stores the panel: switches as 0 or 1 and sliders as text.
        matrix->applicationWillTerminate(NSNotification());
    }
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("outletTextureFlippedY")).toInt(), 1);
    // Slider values are stored as text, here "0.25".
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("outletMatrixAngleXSlider")).toString(), "0.25");
    // Outside data: texts that are no finite number and values of another kind.
    defaults.setObject(QStringLiteral("nan"), QStringLiteral("outletMatrixAngleZSlider"));
    defaults.setObject(QStringLiteral("inf"), QStringLiteral("outletMatrixTranslateXSlider"));
    defaults.setObject(QStringLiteral("wide"), QStringLiteral("outletMatrixScaleSlider"));
    // An integer where slider text is expected is a value of another kind.
    defaults.setObject(QVariant(qlonglong(9)), QStringLiteral("outletMatrixTranslateZSlider"));
    defaults.setObject(QStringLiteral("on"), QStringLiteral("outletTextureEnabled"));

    std::unique_ptr<LumMatrixController> matrix = MatrixFromNib();
    ASSERT_NE(matrix, nullptr);
    matrix->applicationDidFinishLaunching(NSNotification());
    // Values stored at quit load back. NaN, infinity, non-numeric text and an integer load as the
    // table defaults: 0.0, 0.5, 0.501 and 0.5.
    EXPECT_TRUE(matrix->textureFlippedY());
    // "on" where 0 or 1 is expected still reads as enabled, which is also the switch's default of
    // 1.
    EXPECT_TRUE(matrix->textureEnabled());
    EXPECT_DOUBLE_EQ(qobject_cast<NSSlider *>(matrix->matrixAngleXSlider())->doubleValue(), 0.25);
    EXPECT_DOUBLE_EQ(qobject_cast<NSSlider *>(matrix->matrixAngleSlider())->doubleValue(), 0.0);
    EXPECT_DOUBLE_EQ(qobject_cast<NSSlider *>(matrix->matrixTranslateXSlider())->doubleValue(), 0.5);
    EXPECT_DOUBLE_EQ(qobject_cast<NSSlider *>(matrix->matrixScaleSlider())->doubleValue(), 0.501);
    EXPECT_DOUBLE_EQ(qobject_cast<NSSlider *>(matrix->matrixTranslateZSlider())->doubleValue(), 0.5);
}

// ---- The background box and the inspector

class ImageReceiver : public QObject {
    Q_OBJECT
public:
    // The image view's action arrives here and records each sender.
    Q_INVOKABLE void backgroundChanged(QObject *sender) { senders.push_back(sender); }
    std::vector<QObject *> senders;
};

TEST_F(DesignFeeds, TheBackgroundBoxShowsNamedPicturesAndReportsTheChange) {
    auto nib = NSNib::initWithNibNamed(QStringLiteral("CamBackgroundBox"));
    ASSERT_NE(nib, nullptr);
    QList<QObject *> top;
    ASSERT_TRUE(nib->instantiateNibWithOwner(nullptr, &top));
    // The box is the nib's first top-level object, and the test owns it from here on.
    std::unique_ptr<CamBackgroundBox> box(qobject_cast<CamBackgroundBox *>(top.first()));
    ASSERT_NE(box, nullptr);
    auto *view = qobject_cast<NSImageView *>(box->imageView());
    ASSERT_NE(view, nullptr);
    ImageReceiver receiver;
    // Target and action are set as properties; the action name ends in a colon and matches
    // backgroundChanged.
    view->setProperty("target", QVariant::fromValue<QObject *>(&receiver));
    view->setProperty("action", QByteArray("backgroundChanged:"));

    QImage pixels(4, 4, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    const std::shared_ptr<NSImage> picture = NSImage::imageWithQImage(pixels);
    // Registers the picture under a name so the box can find it by that name.
    ASSERT_TRUE(NSImage::setName(QStringLiteral("Feeds Test Background"), picture));

    // An empty or unregistered name fails and leaves the view without an image.
    EXPECT_FALSE(box->setImageNamed(QString()));
    EXPECT_FALSE(box->setImageNamed(QStringLiteral("No Such Background")));
    EXPECT_EQ(view->image(), nullptr);

    QMenu backgrounds;
    QAction *good = backgrounds.addAction(QStringLiteral("Feeds Test Background"));
    QAction *bad = backgrounds.addAction(QStringLiteral("No Such Background"));
    // The sender's title is the picture name. The image is set, the view's action is sent with the
    // view as sender, and the item is marked on.
    box->setImageNamedBySenderTitle(good);
    EXPECT_EQ(view->image(), picture);
    EXPECT_EQ(receiver.senders, std::vector<QObject *>{view});
    EXPECT_EQ(NSMenuItemQt::state(good), NSOnState);

    // An unknown title fails and sends no action, yet that item is marked on and the previous one
    // off.
    box->setImageNamedBySenderTitle(bad);
    EXPECT_EQ(receiver.senders.size(), 1u) << "a failure reports no change";
    EXPECT_EQ(NSMenuItemQt::state(bad), NSOnState) << "the item is marked either way";
    EXPECT_EQ(NSMenuItemQt::state(good), NSOffState);

    CamBackgroundBox bare;
    // A box without an image view cannot show a picture; imageChanged with a null sender is
    // accepted.
    EXPECT_FALSE(bare.setImageNamed(QStringLiteral("Feeds Test Background"))) << "no image view";
    bare.imageChanged(nullptr);
    // Removes the name so the picture does not stay registered after the test.
    NSImage::setName(QStringLiteral("Feeds Test Background"), nullptr);
}

TEST_F(DesignFeeds, TheNibsConnectTheirOutlets) {
    auto browseNib = NSNib::initWithNibNamed(QStringLiteral("LumBrowseController"));
    ASSERT_NE(browseNib, nullptr);
    QList<QObject *> top;
    ASSERT_TRUE(browseNib->instantiateNibWithOwner(nullptr, &top));
    std::unique_ptr<LumBrowseController> browse(qobject_cast<LumBrowseController *>(top.first()));
    ASSERT_NE(browse, nullptr);
    EXPECT_NE(browse->designPopup(), nullptr);
    EXPECT_NE(browse->designMenu(), nullptr) << "the pop-up gets its menu at awakeFromNib";
    EXPECT_NE(browse->designSeparator(), nullptr);
    EXPECT_NE(browse->nextButton(), nullptr);
    EXPECT_NE(browse->prevButton(), nullptr);
    EXPECT_NE(browse->reloadButton(), nullptr);

    auto inspectorNib = NSNib::initWithNibNamed(QStringLiteral("AppInspector"));
    ASSERT_NE(inspectorNib, nullptr);
    top.clear();
    ASSERT_TRUE(inspectorNib->instantiateNibWithOwner(nullptr, &top));
    std::unique_ptr<AppInspector> inspector(qobject_cast<AppInspector *>(top.first()));
    ASSERT_NE(inspector, nullptr);
    EXPECT_NE(inspector->lumoraLayerController(), nullptr);
    // The inspector is not a stay-on-top window.
    EXPECT_FALSE(inspector->windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace

#include "DesignFeedsTests.moc"
