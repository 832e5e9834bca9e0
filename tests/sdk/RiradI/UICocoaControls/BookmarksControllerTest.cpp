// The bookmarks controller over an array controller, a table and an editor (offscreen): taking,
// applying, duplicating and reading bookmarks, the clipboard, export and import files (with
// equal names and hostile files), and the list in the user defaults.
#include <RiradI/UICocoaControls/NSUIBookmarksController.h>
#include <RiradI/UICocoaControls/NSUITextViewTakesStringValue.h>

#include <RiradI/CocoaFoundation/NSDictionaryPropertyListArchiving.h>
#include <RiradI/UIParamMapping/ATOM_FEED.h>
#include <RiradI/UIParamMapping/NSUIBookmarksTarget.h>
#include <RiradI/UIParamMapping/NSUIDesignFeed.h>

#include <Foundation/NSPropertyList.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSUserNotice.h>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTableView>

#include "../RiradITestApplication.h"
#include "support/TestFolders.h"

namespace {

// A target whose settings are one map: it answers them and takes what it is given.
class Target : public QObject, public protocol_NSUIBookmarksTarget {
    Q_OBJECT
public:
    // Every call is logged in applied, empty maps included, but only a non-empty map replaces
    // settings, so applying an empty bookmark leaves the target's state as it was; the answer is
    // always true.
    bool setSettingsDictionary(const QVariantMap &given) override {
        applied.push_back(given);
        if (!given.isEmpty()) settings = given;
        return true;
    }
    // The bool argument is ignored: the answer is whatever settings last held, starting from level
    // 0.5.
    QVariantMap currentSettingsDictionary(bool) override { return settings; }
    // With the default design this gives "My Warm", the name a bookmark taken from the target
    // receives in the second test.
    QString currentSettingsDictionaryName() override { return "My " + design; }

    QVariantMap settings{{"level", "0.5"}};
    QString design = "Warm";
    // Tests compare its size before and after a call to tell whether anything reached the target
    // at all.
    std::vector<QVariantMap> applied;
};

// A controller whose file dialogs answer set paths and whose reports are kept.
class Controller : public NSUIBookmarksController {
    Q_OBJECT
public:
    // The paths the overridden dialogs return; an empty import path stands for a cancelled dialog,
    // as the last import case shows.
    QString exportPath;
    QString importPath;
    // Each report is kept as "title: message", so the import tests can match prefixes such as
    // "Import failed: Nothing was imported".
    QStringList reports;

protected:
    QString chooseExportFile() override { return exportPath; }
    QString chooseImportFile() override { return importPath; }
    void reportFileProblem(const QString &title, const QString &message) override { reports << title + ": " + message; }
};

// It has only its class name, which is enough for the key test to expect
// "OtherControllerpresetDataSerializationKey".
class OtherController : public NSUIBookmarksController {
    Q_OBJECT
};

// Builds a row with the two keys the controller reads for a bookmark.
QVariantMap Preset(const QString &name, const QString &code) {
    return {{"presetNameString", name}, {"presetCodeString", code}};
}

QStringList Names(const QVariantList &list) {
    QStringList names;
    // A row without a string name contributes an empty string rather than being skipped, so the
    // result keeps one entry per row.
    for (const QVariant &row : list) names << row.toMap().value("presetNameString").toString();
    return names;
}

// Expected codes go through the same conversion the target protocol offers, so the comparisons do
// not depend on the script's text format.
QString Code(const QVariantMap &settings) { return protocol_NSUIBookmarksTarget::scriptFromDictionary(settings); }

class BookmarksControllerTest : public riradi_test::WithApplication, public ::testing::Test {
protected:
    void SetUp() override {
        // Removing whatever list an earlier run stored under this controller's key makes each
        // test's awakeFromNib see a first launch. The outlets are wired here, before any test
        // calls awakeFromNib.
        NSUserDefaults::standardUserDefaults().removeObject(controller.presetDataSerializationKey());
        controller.setOutletArrayController(&arrayController);
        controller.setOutletTableView(&table);
        controller.setoutletTextView(&editor);
        controller.setOutletTarget(&target);
    }
    // The rows shown, in order.
    QStringList Rows() const { return Names(arrayController.arrangedObjects()); }
    void Select(qsizetype row) { arrayController.setSelectionIndexes(NSIndexSet{row}); }

    // Members are destroyed in reverse order, so the controller goes before the target, array
    // controller, table and editor it points to.
    Target target;
    NSArrayController arrayController;
    QTableView table;
    NSUITextViewTakesStringValue editor;
    Controller controller;
    lumora::test::ScopedFolder folder{"bookmarks"};
};

// The key is the class name followed by "presetDataSerializationKey", so the base, this subclass
// and OtherController each store their lists apart; the base also gives its class name as the
// export file name and "My Bookmark" as the default name, and holds no list before anything is
// loaded.
TEST_F(BookmarksControllerTest, EachClassKeepsItsListUnderItsOwnKey) {
    EXPECT_EQ(controller.presetDataSerializationKey(), "ControllerpresetDataSerializationKey");
    NSUIBookmarksController base;
    EXPECT_EQ(base.presetDataSerializationKey(), "NSUIBookmarksControllerpresetDataSerializationKey");
    EXPECT_EQ(OtherController().presetDataSerializationKey(), "OtherControllerpresetDataSerializationKey");
    EXPECT_EQ(base.defaultXMLExportFileName(), "NSUIBookmarksController");
    EXPECT_EQ(base.presetNameDefaultValue(), "My Bookmark");
    EXPECT_FALSE(base.hasPresetsArray());
}

TEST_F(BookmarksControllerTest, TakesAndAppliesTheTargetsSettings) {
    controller.awakeFromNib();  // nothing stored: a first launch
    // Taking the current preset uses the target's name ("My Warm"); the empty preset gets the
    // default name and the target's empty script; both are appended in call order.
    controller.actionAddNewPresetForCurrentPreset();
    controller.actionAddNewPresetForEmptyPreset();
    ASSERT_EQ(Rows(), (QStringList{"My Warm", "My Bookmark"}));
    const QVariantList rows = arrayController.arrangedObjects();
    EXPECT_EQ(rows[0].toMap().value("presetCodeString"), Code({{"level", "0.5"}}));
    EXPECT_EQ(rows[1].toMap().value("presetCodeString"), target.emptySettingsDictionaryScript());

    // The editor shows the selected bookmark, and applying it sets the target.
    Select(0);
    // The editor shows the code with CR LF turned into LF, while the stored code keeps CR LF, as
    // the check after setString shows.
    EXPECT_EQ(editor.string(), Code({{"level", "0.5"}}).replace("\r\n", "\n")) << "the editor's line breaks";
    target.settings = {{"level", "0.9"}};
    // Applying the selected row overwrites the target's 0.9 with the stored 0.5.
    controller.actionPresetScriptApply();
    EXPECT_EQ(target.settings, (QVariantMap{{"level", "0.5"}}));

    // Editing the text edits the bookmark (its lines ended by CR LF again).
    editor.setString(Code({{"level", "0.1"}}));
    // Changing the editor's text writes straight back into the selected row, with no separate save
    // call.
    EXPECT_EQ(controller.selectedPreset()->value("presetCodeString"), Code({{"level", "0.1"}}));

    controller.applyPresetScriptToBookmarkTarget(Code({{"level", "0.7"}}));
    EXPECT_EQ(target.settings, (QVariantMap{{"level", "0.7"}}));
    const size_t applied = target.applied.size();
    // A null text never reaches the target, whereas an empty map would still be logged in applied.
    controller.applyPresetScriptToBookmarkTarget(QString());
    EXPECT_EQ(target.applied.size(), applied) << "a null text applies nothing";

    // Without a target nothing is made or applied.
    controller.setOutletTarget(nullptr);
    controller.actionAddNewPresetForCurrentPreset();
    controller.actionPresetScriptApply();
    // With the target gone neither action changes anything, so the two rows from before remain.
    EXPECT_EQ(arrayController.arrangedObjects().size(), 2);
}

TEST_F(BookmarksControllerTest, DuplicateAndReadKeepTheirPlaceOnAFirstLaunch) {
    controller.awakeFromNib();
    ASSERT_FALSE(controller.hasPresetsArray()) << "nothing was stored";
    // Each code differs by its "n" value, so a row that moved or was overwritten can be told apart
    // later.
    for (const char *name : {"A", "B", "C", "D"}) controller.addNewPresetForScript(Code({{"n", name}}), name);

    Select(0);
    // The copy is inserted right after its source with " 1" appended and becomes the selection
    // (index 1); copying "A 1" then gives "A 1 1", so the suffix is added to the current name
    // rather than counted up.
    controller.actionDuplicateCurrentPreset();
    EXPECT_EQ(Rows(), (QStringList{"A", "A 1", "B", "C", "D"}));
    EXPECT_EQ(arrayController.selectionIndex(), 1);
    controller.actionDuplicateCurrentPreset();
    EXPECT_EQ(Rows(), (QStringList{"A", "A 1", "A 1 1", "B", "C", "D"}));

    // Reading the target into the fourth bookmark keeps it fourth and keeps its name.
    Select(3);
    target.settings = {{"level", "read"}};
    // Reading replaces the selected row's code in place: row 3 ("B") now holds the target's
    // settings, and row 4 still holds C's own code, so nothing shifted.
    controller.actionPresetScriptRead();
    EXPECT_EQ(Rows(), (QStringList{"A", "A 1", "A 1 1", "B", "C", "D"}));
    EXPECT_EQ(arrayController.arrangedObjects()[3].toMap().value("presetCodeString"), Code({{"level", "read"}}));
    EXPECT_EQ(arrayController.arrangedObjects()[4].toMap().value("presetCodeString"), Code({{"n", "C"}}));

    // No selection: both do nothing.
    arrayController.setAvoidsEmptySelection(false);
    arrayController.setSelectionIndexes(NSIndexSet());
    controller.actionDuplicateCurrentPreset();
    controller.actionPresetScriptRead();
    EXPECT_EQ(Rows().size(), 6);

    Select(5);
    // Deleting the last row ("D", index 5) removes only that row.
    controller.actionDeleteCurrentPreset();
    EXPECT_EQ(Rows(), (QStringList{"A", "A 1", "A 1 1", "B", "C"}));
}

TEST_F(BookmarksControllerTest, CopiesAndPastesSettingsAsText) {
    controller.awakeFromNib();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Copying puts the code for the target's current settings (level 0.5) on the clipboard as
    // plain text.
    controller.actionCopyToPasteboardAsText();
    EXPECT_EQ(clipboard->text(), Code({{"level", "0.5"}}));

    // Only a whole look becomes a bookmark: empty text, text without settings and a look cut
    // short (in the middle of its last line) add nothing, and the user is told why.
    QStringList notices;
    // Every user notice posted while the token is registered adds its message here; the observer
    // is removed once the pastes are done.
    const NSNotificationCenter::ObserverToken token = NSNotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(NSUserNoticeNotification), nullptr,
        [&](const NSNotification &n) { notices << n.userInfo().value(QString::fromLatin1(NSUserNoticeMessageKey)).toString(); });
    const QString look = Code({{"level", "0.25"}, {"tone", "warm"}});
    // The third text keeps the look only up to "wa", two characters into "warm", which the comment
    // above places in its last line.
    for (const QString &text : {QString(), QStringLiteral("any text at all"), look.left(look.indexOf("warm") + 2)}) {
        clipboard->setText(text);
        controller.actionPasteFromPasteboardAsText();
    }
    EXPECT_TRUE(Rows().isEmpty()) << "no look, no bookmark";
    // One notice per rejected paste, in the order the texts were tried.
    EXPECT_EQ(notices, (QStringList{"No bookmark was added: the clipboard holds no text.",
                                    "No bookmark was added from the clipboard: the text is not a look.",
                                    "No bookmark was added from the clipboard: the look is cut short: its end marker is missing."}));

    clipboard->setText(look);
    controller.actionPasteFromPasteboardAsText();
    NSNotificationCenter::defaultCenter().removeObserver(token);
    // A whole look becomes one row under the default name with its text unchanged, and adds no
    // further notice.
    ASSERT_EQ(Rows(), QStringList{"My Bookmark"});
    EXPECT_EQ(arrayController.arrangedObjects()[0].toMap().value("presetCodeString"), look);
    EXPECT_EQ(notices.size(), 3);
}

TEST_F(BookmarksControllerTest, ExportKeepsBookmarksWithEqualNames) {
    controller.awakeFromNib();
    controller.addNewPresetForScript("a1", "A");
    controller.addNewPresetForScript("a2", "A");
    controller.addNewPresetForScript("a3", "A 2");  // the name a renamed copy would take
    controller.addNewPresetForScript("a4", "A");
    // A row with a null name, added before the row that is really named "My Bookmark".
    controller.addNewPresetForScriptDictionary(NSUIBookmarksController::newPresetWithScript("u", QString()));
    controller.addNewPresetForScript("m", "My Bookmark");

    // Rows named explicitly keep their names, and later rows with a name already in use are
    // numbered from 2, skipping names taken: "A 2" belongs to a3, so a2 gets "A 3" and a4 "A 4";
    // the nameless row gets "My Bookmark 2" even though m, which holds "My Bookmark", comes after
    // it.
    const QVariantMap named = controller.allPresetsDictionaryWithNamedPresets();
    QVariantMap codes;
    for (auto entry = named.cbegin(); entry != named.cend(); ++entry) {
        // Inside each entry the stored name matches the key, so an import shows the renamed names.
        EXPECT_EQ(entry.value().toMap().value("presetNameString"), entry.key()) << "the file's names agree";
        codes.insert(entry.key(), entry.value().toMap().value("presetCodeString"));
    }
    EXPECT_EQ(codes, (QVariantMap{{"A", "a1"}, {"A 3", "a2"}, {"A 2", "a3"}, {"A 4", "a4"}, {"My Bookmark 2", "u"},
                                  {"My Bookmark", "m"}}));

    // Through the export action and back through the import action into a fresh list.
    controller.exportPath = QString::fromStdString(folder.file("exported"));
    controller.actionExportXML();
    // The chosen path had no extension; the export adds ".plist".
    const QString written = controller.exportPath + ".plist";
    ASSERT_TRUE(QFile::exists(written)) << "the file type is added";

    // A fresh controller with only an array controller (no table, editor or target) is enough for
    // import.
    NSArrayController otherRows;
    Controller other;
    other.setOutletArrayController(&otherRows);
    other.importPath = written;
    other.actionImportXML();
    EXPECT_TRUE(other.reports.isEmpty()) << other.reports.join("\n").toStdString();
    QVariantMap imported;
    for (const QVariant &row : otherRows.arrangedObjects())
        imported.insert(row.toMap().value("presetNameString").toString(), row.toMap().value("presetCodeString"));
    EXPECT_EQ(imported, codes);
}

TEST_F(BookmarksControllerTest, ImportTakesOnlyBookmarks) {
    controller.awakeFromNib();
    controller.addNewPresetForScript("kept", "Existing");
    const QString path = QString::fromStdString(folder.file("hostile.plist"));
    // Only "good" and "extra" are bookmarks; the other five fail: a number in place of a map, a
    // numeric name, no code, a list as code, and a feed item.
    const QVariantMap designs{
        {"good", Preset("Good", "g")},
        {"number", 5},
        {"numberName", QVariantMap{{"presetNameString", 5}, {"presetCodeString", "x"}}},
        {"noCode", QVariantMap{{"presetNameString", "x"}}},
        {"listCode", QVariantMap{{"presetNameString", "x"}, {"presetCodeString", QVariantList{"a"}}}},
        {"extra", QVariantMap{{"presetNameString", "Extra"}, {"presetCodeString", "e"}, {"other", "dropped"}}},
        {"feedEntry", ATOM_FEED_ITEM::toVariant(ATOM_FEED_ITEM::atomFeedItemWithTitle("T", "c"))},
    };
    ASSERT_TRUE(NSUIDesignFeed::saveDesigns(designs, QUrl::fromLocalFile(path)));

    controller.importPath = path;
    controller.actionImportXML();
    // The imported rows are appended after the existing one.
    EXPECT_EQ(Rows(), (QStringList{"Existing", "Extra", "Good"}));
    // The unknown key "other" is dropped, leaving only name and code.
    EXPECT_EQ(arrayController.arrangedObjects()[1].toMap(), Preset("Extra", "e")) << "only the two entries";
    // The skipped entries produce a single report naming each key in quotes and their count.
    ASSERT_EQ(controller.reports.size(), 1);
    for (const char *skipped : {"\"number\"", "\"numberName\"", "\"noCode\"", "\"listCode\"", "\"feedEntry\""})
        EXPECT_TRUE(controller.reports[0].contains(skipped)) << skipped;
    EXPECT_TRUE(controller.reports[0].contains("5 entries")) << controller.reports[0].toStdString();

    // Damaged, foreign and missing files: a clear error and nothing changes.
    struct Case {
        const char *name;
        std::string content;
    };
    // Each file fails as a whole: random bytes, the first 200 bytes of a valid archive, and a
    // valid property list whose root is an array rather than a dictionary.
    const Case cases[] = {
        {"garbage.plist", "\x01\x02 not a property list"},
        {"truncated.plist", PropertyListArchiving::propertyListData(designs).left(200).toStdString()},
        {"plain-list.plist", NSPropertyListSerialization::dataWithPropertyList(QVariantList{Preset("x", "y")}).toStdString()},
    };
    for (const Case &file : cases) {
        controller.reports.clear();
        controller.importPath = QString::fromStdString(folder.file(file.name));
        ASSERT_TRUE(lumora::test::WriteFile(folder.file(file.name), file.content));
        controller.actionImportXML();
        EXPECT_EQ(Rows(), (QStringList{"Existing", "Extra", "Good"})) << file.name;
        ASSERT_EQ(controller.reports.size(), 1) << file.name;
        EXPECT_TRUE(controller.reports[0].startsWith("Import failed: Nothing was imported")) << file.name;
    }
    QString error;
    // The direct call reports failure through its result and puts the reason in the error
    // out-parameter.
    EXPECT_FALSE(controller.importPresetsFromFile(QString::fromStdString(folder.file("missing.plist")), nullptr, &error));
    EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();

    controller.reports.clear();
    controller.importPath.clear();
    controller.actionImportXML();
    EXPECT_TRUE(controller.reports.isEmpty()) << "a cancelled dialog does nothing";
}

TEST_F(BookmarksControllerTest, TheListSurvivesInTheUserDefaults) {
    controller.awakeFromNib();
    controller.addNewPresetForScript("a", "A");
    controller.addNewPresetForScript("b", "B");
    ASSERT_TRUE(controller.savePresetsToUserDefaults());

    // A later launch: the stored file read by a defaults object of its own, then a new controller.
    NSUserDefaults onDisk(NSUserDefaults::standardUserDefaults().applicationIdentifier());
    EXPECT_FALSE(onDisk.dataForKey("ControllerpresetDataSerializationKey").isEmpty());
    NSArrayController rows;
    Controller next;
    next.setOutletArrayController(&rows);
    // The new controller is also a Controller, so it reads the same key the first one wrote.
    next.awakeFromNib();
    EXPECT_EQ(Names(rows.arrangedObjects()), (QStringList{"A", "B"}));

    // An emptied list stays empty.
    arrayController.setContent({});
    ASSERT_TRUE(controller.savePresetsToUserDefaults());
    next.loadPresetsFromUserDefaults();
    EXPECT_TRUE(next.hasPresetsArray());
    EXPECT_TRUE(next.presetsArray().isEmpty());

    // Rows that are no bookmarks are left out; unreadable data clears the loaded list.
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // Of the three rows only the map with both a name and a code survives the load.
    defaults.setObject(NSPropertyListSerialization::dataWithPropertyList(
                           QVariantList{Preset("ok", "1"), 7, QVariantMap{{"presetNameString", "no code"}}}),
                       "ControllerpresetDataSerializationKey");
    next.loadPresetsFromUserDefaults();
    EXPECT_EQ(Names(next.presetsArray()), QStringList{"ok"});
    // Data that does not parse drops the loaded list entirely.
    defaults.setObject(QByteArray("<plist><array><dict>"), "ControllerpresetDataSerializationKey");
    next.loadPresetsFromUserDefaults();
    EXPECT_FALSE(next.hasPresetsArray());
    // A value that is not data also clears a list that was set just before.
    defaults.setObject(QString("text"), "ControllerpresetDataSerializationKey");
    next.setPresetsArray({Preset("x", "y")});
    next.loadPresetsFromUserDefaults();
    EXPECT_FALSE(next.hasPresetsArray());
    defaults.removeObject("ControllerpresetDataSerializationKey");
    next.setPresetsArray({Preset("x", "y")});
    next.loadPresetsFromUserDefaults();
    EXPECT_EQ(Names(next.presetsArray()), QStringList{"x"}) << "nothing stored leaves the list as it was";

    NSUIBookmarksController bare;
    // Without an array controller there is nothing to save, and saving reports failure.
    EXPECT_FALSE(bare.savePresetsToUserDefaults()) << "no array controller";
}

}  // namespace

#include "BookmarksControllerTest.moc"
