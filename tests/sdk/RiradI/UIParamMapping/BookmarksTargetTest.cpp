/*
 * Tests, with GoogleTest, how a bookmarks target turns its settings dictionary into a script and
 * back, and how the persistent-prefs helpers store and load user-default values. The recording
 * Target keeps each dictionary that setSettingsDictionary gets in applied and returns its answer
 * field, so the tests count entries in applied to see whether a script reached the target.
 * TextField, TableWithSource, MenuItem and ExclusiveMenu are small QObjects whose invokable
 * methods and properties give the push, take and save helpers something to read and write. The
 * prefs tests share the standard user defaults, so each uses its own keys.
 */
#include <RiradI/UIParamMapping/NSUIBookmarksTarget.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>
#include <RiradI/UIParamMapping/NSUIPersistentPrefs.h>

#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSUserDefaults.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"

namespace {

// A target that keeps what it is given and answers fixed settings.
class Target : public QObject, public protocol_NSUIBookmarksTarget {
    Q_OBJECT
public:
    // Keeps every dictionary it is given, in call order, and returns the configurable answer; the
    // tests read applied.size() to tell whether a call reached the target at all.
    bool setSettingsDictionary(const QVariantMap &settings) override {
        applied.push_back(settings);
        return answer;
    }
    QVariantMap currentSettingsDictionary(bool includeAllParameters) override {
        // The value "a=b; c" holds both separators of the script format, so the round trip sees it
        // written escaped as name=a\=b\; c; and read back unchanged.
        QVariantMap settings{{"bookmark.version", 1}, {"name", "a=b; c"}};
        if (includeAllParameters) settings.insert("extra", 0.5);
        return settings;
    }
    std::vector<QVariantMap> applied;
    bool answer = true;
};

class TextField : public QObject {
    Q_OBJECT
public:
    // Invokable so the push and take helpers can read and write the text through the meta-object
    // system without knowing this type.
    Q_INVOKABLE QString stringValue() const { return text; }
    Q_INVOKABLE void setStringValue(const QString &value) { text = value; }
    QString text;
};

// The take helper follows dataSource to the object that holds the text, and does nothing while it
// is null.
class TableWithSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *dataSource MEMBER dataSource)
public:
    QObject *dataSource = nullptr;
};

// The base class alone refuses any dictionary and reports only a version entry, so its empty
// script still carries com.tarvex.version=1 between the markers, each line ending in CRLF.
TEST(BookmarksTarget, DefaultsOfEveryTarget) {
    protocol_NSUIBookmarksTarget plain;
    EXPECT_FALSE(plain.setSettingsDictionary({{"a", "1"}}));
    EXPECT_EQ(plain.currentSettingsDictionary(true), (QVariantMap{{"com.tarvex.version", 1}}));
    EXPECT_EQ(plain.currentSettingsDictionaryName(),
              "NSObject(protocol_NSUIBookmarksTarget)::currentSettingsDictionaryName");
    EXPECT_EQ(plain.emptySettingsDictionaryScript(),
              "com.tarvex.bookmark.begin;\r\ncom.tarvex.version=1;\r\ncom.tarvex.bookmark.end;\r\n");
}

TEST(BookmarksTarget, ScriptsTravelBothWays) {
    Target target;
    // Entries are written sorted by key between the begin and end markers, with '=' and ';' inside
    // a value escaped by a backslash.
    const QString script = target.currentSettingsDictionaryScript();
    EXPECT_EQ(script, "com.tarvex.bookmark.begin;\r\nbookmark.version=1;\r\nname=a\\=b\\; c;\r\n"
                      "com.tarvex.bookmark.end;\r\n");
    // The flag reaches currentSettingsDictionary(includeAllParameters), which adds "extra" only
    // when it is true.
    EXPECT_TRUE(target.currentSettingsDictionaryScript(true).contains("extra=0.5;"));

    EXPECT_TRUE(target.setSettingsDictionaryScript(script));
    ASSERT_EQ(target.applied.size(), 1u);
    // Read back, every value is a string: the integer version 1 returns as "1".
    EXPECT_EQ(target.applied[0], (QVariantMap{{"bookmark.version", "1"}, {"name", "a=b; c"}}));

    // A text without entries passes an empty dictionary and answers the target's answer.
    target.answer = false;
    EXPECT_FALSE(target.setSettingsDictionaryScript("no entries"));
    EXPECT_TRUE(target.applied.back().isEmpty());
    // A null script never reaches the target: applied stays at two, the count after the "no
    // entries" call.
    EXPECT_FALSE(target.setSettingsDictionaryScript(QString()));
    EXPECT_EQ(target.applied.size(), 2u);

    TextField field;
    // Writes the current script into the field; the null destination on the next call must pass
    // without effect.
    target.pushSettingsDictionaryScriptTo(&field);
    EXPECT_EQ(field.text, script);
    target.pushSettingsDictionaryScriptTo(nullptr);

    field.text = "x=1;";
    // A bare "x=1;" without markers is still read as one entry.
    target.takeSettingsDictionaryScriptFrom(&field);
    EXPECT_EQ(target.applied.back(), (QVariantMap{{"x", "1"}}));
    TableWithSource table;
    target.takeSettingsDictionaryScriptFrom(&table);  // no data source: nothing
    EXPECT_EQ(target.applied.size(), 3u);
    // With a data source set, the text is taken from the source instead of from the table itself.
    table.dataSource = &field;
    field.text = "y=2;";
    target.takeSettingsDictionaryScriptFrom(&table);
    EXPECT_EQ(target.applied.back(), (QVariantMap{{"y", "2"}}));
    field.text.clear();
    target.takeSettingsDictionaryScriptFrom(&field);  // empty text: nothing
    QObject mute;
    // A plain QObject offers no text, so, like the empty field above, it leaves applied at four.
    target.takeSettingsDictionaryScriptFrom(&mute);
    EXPECT_EQ(target.applied.size(), 4u);
}

TEST(NSUIPersistentPrefs, LoadsStoredValuesOfTheExpectedKindOnly) {
    NSUserDefaultSaveObject("prefs.count", 12);
    EXPECT_EQ(NSUserDefaultLoadKind("prefs.count", 3), 12);
    EXPECT_DOUBLE_EQ(NSUserDefaultLoadKind("prefs.count", 0.5), 12.0);
    EXPECT_EQ(NSUserDefaultLoadKind("prefs.count", QStringLiteral("default")), "default");
    EXPECT_EQ(NSUserDefaultLoadKind("prefs.missing", 3), 3);

    // setObject takes the value first and the key second.
    NSUserDefaults::standardUserDefaults().setObject(QStringLiteral("text"), "prefs.text");
    EXPECT_EQ(NSUserDefaultLoadKind("prefs.text", 5), 5);  // a string where a number is expected
    EXPECT_EQ(NSUserDefaultLoadKind("prefs.text", QStringLiteral("d")), "text");

    // A null key is reported; nothing is stored and the default comes back.
    NSUserDefaultSaveObject(nullptr, 1);
    // The null-key save above stored nothing, so the load falls back to the default 4.
    EXPECT_EQ(NSUserDefaultLoadKind(nullptr, 4), 4);
    NSUserDefaultSaveObject("prefs.menu", nullptr);
    // Saving a null object leaves the key without a valid value.
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().objectForKey("prefs.menu").isValid());
}

class MenuItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title MEMBER title)
public:
    QString title;
};

class ExclusiveMenu : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *exclusiveSelection MEMBER exclusiveSelection)
public:
    QObject *exclusiveSelection = nullptr;
};

TEST(NSUIPersistentPrefs, SavesTheTitleOfTheMenusSelection) {
    ExclusiveMenu menu;
    // Saving a menu stores the title of its exclusiveSelection, never the menu object itself.
    NSUserDefaultSaveObject("prefs.menu.title", &menu);  // no selection: nothing
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().objectForKey("prefs.menu.title").isValid());
    MenuItem item;
    item.title = "Large";
    menu.exclusiveSelection = &item;
    NSUserDefaultSaveObject("prefs.menu.title", &menu);
    EXPECT_EQ(NSUserDefaultLoadKind("prefs.menu.title", QString()), "Large");
    // Saved for good: a fresh reader of the file sees it.
    NSUserDefaults reader(NSUserDefaults::standardUserDefaults().applicationIdentifier());
    EXPECT_EQ(reader.stringForKey("prefs.menu.title"), "Large");
}


// Any value is stored as it is; a nil value, a null menu and a menu without a selected title
// are each reported as "inObject" and store nothing.
class NSUIPersistentPrefsReports : public corex_test::DebugLogFileTest {};

TEST_F(NSUIPersistentPrefsReports, StoresValuesAndReportsWhatHasNone) {
    // Plain QVariant values store as given and write nothing to the debug log.
    NSUserDefaultSaveObject("prefs.object", QVariant(QStringLiteral("plain")));
    EXPECT_EQ(NSUserDefaultLoadKind("prefs.object", QString()), "plain");
    NSUserDefaultSaveObject("prefs.object", QVariant(2.5));
    EXPECT_DOUBLE_EQ(NSUserDefaultLoadKind("prefs.object", 0.0), 2.5);
    EXPECT_EQ(LogText(), "");

    ExclusiveMenu menu;
    // None of these calls may store anything, so the 2.5 saved above must still load after each
    // one.
    const std::vector<std::function<void()>> nothingToStore = {
        [] { NSUserDefaultSaveObject("prefs.object", QVariant()); },
        [] { NSUserDefaultSaveObject("prefs.object", static_cast<QObject *>(nullptr)); },
        [&] { NSUserDefaultSaveObject("prefs.object", &menu); },
    };
    for (std::size_t index = 0; index < nothingToStore.size(); ++index) {
        SCOPED_TRACE(index);
        // Clearing first makes the logged message belong to this call alone; SCOPED_TRACE names
        // the index in any failure.
        ClearLog();
        nothingToStore[index]();
        EXPECT_NE(LogText().find("VERIFY FAILED: inObject in "), std::string::npos) << LogText();
        EXPECT_DOUBLE_EQ(NSUserDefaultLoadKind("prefs.object", 0.0), 2.5);
    }
}

}  // namespace

#include "BookmarksTargetTest.moc"
