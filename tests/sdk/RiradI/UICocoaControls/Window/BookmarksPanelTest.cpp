// The bookmarks panel on the X11 display: made from its nib with every control named, its
// buttons reaching the controller, Escape closing it, and its list and frame surviving a
// restart through the user defaults.
#include <RiradI/UICocoaControls/NSUIBookmarksPanel.h>

#include <RiradI/UIParamMapping/NSUIBookmarksTarget.h>

#include <Foundation/NSUserDefaults.h>

#include "../../RiradITestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <cstdlib>

// The program's AddressSanitizer suppressions are named once, in FineSliderWindowTest.cpp.

namespace {

// Acts as the panel's bookmarks target, holding a small settings map.
class Target : public QObject, public protocol_NSUIBookmarksTarget {
    Q_OBJECT
public:
    // An empty map leaves the current settings as they were; the call returns true either way.
    bool setSettingsDictionary(const QVariantMap &given) override {
        if (!given.isEmpty()) settings = given;
        return true;
    }
    QVariantMap currentSettingsDictionary(bool) override { return settings; }
    // The fixed name here becomes the title of the bookmark made by "add current".
    QString currentSettingsDictionaryName() override { return "My Warm"; }
    // The level entry is what the script editor is expected to show as "level=0.5;".
    QVariantMap settings{{"level", "0.5"}};
};

class OnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        // Without an X display the test fails rather than being skipped.
        if (std::getenv("DISPLAY") == nullptr) GTEST_FAIL() << "the gui tests run on an X display (xvfb-run)";
        riradi_test::WindowApplication();
        NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
        // Removing both stored keys gives an empty bookmark list and a default frame; the end of
        // the test checks that both keys are written again.
        defaults.removeObject("NSUIBookmarksControllerpresetDataSerializationKey");
        defaults.removeObject("NSUIBookmarksPanelFrame");
    }
};

// Collects presetNameString from each row; a row that is not a map gives an empty name.
QStringList Names(const QVariantList &rows) {
    QStringList names;
    for (const QVariant &row : rows) names << row.toMap().value("presetNameString").toString();
    return names;
}

TEST_F(OnDisplay, ThePanelShowsEveryControlAndKeepsItsStateAcrossARestart) {
    Target target;
    auto panel = std::make_unique<NSUIBookmarksPanel>();
    // The panel is built in code, so awakeFromNib is called by hand before its outlets are read.
    panel->awakeFromNib();
    panel->setmBookmarkTargetObject(&target);
    ASSERT_NE(panel->outletBookmarksController(), nullptr);
    EXPECT_EQ(panel->mBookmarkTableView(), panel->outletTableView());
    EXPECT_EQ(panel->mBookmarkSettingsText(), panel->outletScriptEditorView());
    ASSERT_NE(panel->presetsArrayController(), nullptr);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));

    // Every control, with a tooltip and an accessible name, in reading order for Tab.
    const char *controls[] = {"outletTableView",        "outletAddCurrentButton", "outletAddEmptyButton",
                              "outletDuplicateButton",  "outletRemoveButton",     "outletScriptEditorView",
                              "outletReadButton",       "outletApplyButton",      "outletCopyButton",
                              "outletPasteButton",      "outletImportButton",     "outletExportButton"};
    QStringList expected;
    for (const char *name : controls) {
        auto *control = panel->findChild<QWidget *>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_FALSE(control->toolTip().isEmpty()) << name;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << name;
        // Each control must accept focus from Tab.
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << name;
        expected << name;
    }
    QStringList chain;
    QWidget *first = panel->findChild<QWidget *>(controls[0]);
    QWidget *at = first;
    // Walks once around the focus chain from the table, noting each listed control the first time
    // it is reached; the walk stops on returning to the start or on a null widget.
    do {
        if (expected.contains(at->objectName()) && !chain.contains(at->objectName())) chain << at->objectName();
        at = at->nextInFocusChain();
    } while (at != first && at != nullptr);
    EXPECT_EQ(chain, expected) << "Tab follows the reading order";

    panel->setGeometry(120, 90, 480, 540);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));

    // The buttons reach the controller: two bookmarks, the second duplicated.
    panel->findChild<QAbstractButton *>("outletAddCurrentButton")->click();
    panel->findChild<QAbstractButton *>("outletAddEmptyButton")->click();
    panel->findChild<QAbstractButton *>("outletDuplicateButton")->click();
    EXPECT_EQ(Names(panel->presetsArrayController()->arrangedObjects()),
              (QStringList{"My Warm", "My Bookmark", "My Bookmark 1"}));
    panel->presetsArrayController()->setSelectionIndexes(NSIndexSet{0});
    // The short wait lets the script editor show the selected bookmark's settings.
    QTest::qWait(20);
    EXPECT_TRUE(panel->outletScriptEditorView()->string().contains("level=0.5;"));
    riradi_test::SaveScreenshot(panel.get(), "NSUIBookmarksPanel");

    // Escape closes the panel, which keeps its state.
    const QRect frame = panel->geometry();
    QTest::keyClick(panel->outletTableView(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    panel.reset();

    // The next launch reads the stored file.
    NSUserDefaults onDisk(NSUserDefaults::standardUserDefaults().applicationIdentifier());
    EXPECT_FALSE(onDisk.dataForKey("NSUIBookmarksControllerpresetDataSerializationKey").isEmpty());
    EXPECT_FALSE(onDisk.stringForKey("NSUIBookmarksPanelFrame").isEmpty());
    // A second panel stands for the next launch: it must restore both the list and the frame.
    NSUIBookmarksPanel next;
    next.awakeFromNib();
    EXPECT_EQ(Names(next.presetsArrayController()->arrangedObjects()),
              (QStringList{"My Warm", "My Bookmark", "My Bookmark 1"}));
    EXPECT_EQ(next.geometry(), frame);
}

}  // namespace

#include "BookmarksPanelTest.moc"
