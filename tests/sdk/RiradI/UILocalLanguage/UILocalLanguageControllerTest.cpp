/*
 * Tests the shared language controller, which looks up string IDs in the selected language and
 * falls back to US English defaults, along with the bindings that keep widget texts in step with
 * it. The static string ID table is filled before main. Each element records its current text as
 * an ID's default when it binds. setSettingsDictionary replaces the selection, sends will and did
 * notifications around the key-value changes, and retitles bound elements. Each test starts and
 * ends with an empty selection, but recorded defaults last for the whole process, so the tests use
 * distinct IDs.
 */
#include <RiradI/UILocalLanguage/UILocalLanguageBinding.h>
#include <RiradI/UILocalLanguage/UILocalLanguageController.h>
#include <RiradI/UILocalLanguage/UILocalLanguageStringID.h>

#include <RiradI/CocoaFoundation/PersistentKeyPaths.h>
#include <RiradI/CocoaFoundation/UPersistentObjectsController.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSObject.h>

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>

#include <algorithm>
#include <memory>

#include "sdk/RiradI/RiradITestApplication.h"

namespace {

// Static string IDs, entered before main. The second entry of one ID replaces the first.
const UILocalLanguageStringID kReplacedFirst("test.static.replaced", "first text");
// Same ID as kReplacedFirst, so the table keeps this later text, and a lookup through
// kReplacedFirst also answers "second text".
const UILocalLanguageStringID kReplacedSecond("test.static.replaced", "second text");
// A UTF-8 text with a non-ASCII character, checked to come back unchanged through both the QString
// and the UTF-8 accessors.
const UILocalLanguageStringID kFrench("test.static.french", "Fran\xC3\xA7" "ais");
// Its table text becomes the ID's default before the label that binds this ID later can record its
// own text.
const UILocalLanguageStringID kStaticBeforeBinding("test.static.bound", "from the table");

UILocalLanguageController *Controller() { return UILocalLanguageController::language(); }

// Records every key-value notification it gets, with the text the controller gives then.
class Recorder : public NSObject {
public:
    explicit Recorder(std::vector<QString> *events) : mEvents(events) {}
    // Logs each change as "kvo keyPath=new value", the form the notification test sorts and
    // compares.
    void observeValueForKeyPath(const QString &keyPath, QObject *, const QVariantMap &change, void *) override {
        mEvents->push_back(QStringLiteral("kvo %1=%2").arg(keyPath, change.value(NSKeyValueChangeNewKey).toString()));
    }

private:
    std::vector<QString> *mEvents;
};

// Requires the shared instance to exist and empties the selection before and after each test;
// defaults registered by a test are not removed.
class UILocalLanguageControllerTest : public ::testing::Test, public riradi_test::WithApplication {
protected:
    void SetUp() override {
        ASSERT_NE(Controller(), nullptr);
        Controller()->setSettingsDictionary({});
    }
    void TearDown() override { Controller()->setSettingsDictionary({}); }
};

TEST_F(UILocalLanguageControllerTest, OneSharedInstanceUnderEveryName) {
    UILocalLanguageController *shared = Controller();
    EXPECT_EQ(UILocalLanguageController::language(), shared);
    // Creating either class through the template, or the subclass by its name, gives back the one
    // shared instance and no new object.
    EXPECT_EQ(UNibSingleton::allocInit<UILocalLanguageController>(), shared);
    EXPECT_EQ(UNibSingleton::allocInit<UFLocalLanguageController>(), shared);
    EXPECT_EQ(NSClassCreateInstance(NSClassFromString("UFLocalLanguageController")), shared);
    EXPECT_EQ(UILocalLanguageController::instanceKey(), "UILocalLanguageController");
}

TEST_F(UILocalLanguageControllerTest, StaticTableEntersDefaultsAndTheLaterEntryWins) {
    EXPECT_EQ(UILocalLanguageStringTable::defaultTexts().at("test.static.replaced"), "second text");
    // The later table entry is also what the controller holds as the nib default for that ID.
    EXPECT_EQ(Controller()->nibDefaults().value("test.static.replaced").toString(), "second text");
    EXPECT_EQ(UILocalLanguageStringWithID(kReplacedFirst), "second text");

    // The accessors convert from and to UTF-8, in the selected language too.
    EXPECT_EQ(UILocalLanguageStringWithID(kFrench), QString::fromUtf8("Fran\xC3\xA7" "ais"));
    EXPECT_EQ(UILocalLanguageStringWithIDUTF8(kFrench), "Fran\xC3\xA7" "ais");
    // Once the selection has a text for the ID, the UTF-8 accessor answers that text instead of
    // the table's.
    Controller()->setSettingsDictionary({{"test.static.french", QString::fromUtf8("Franz\xC3\xB6sisch")}});
    EXPECT_EQ(UILocalLanguageStringWithIDUTF8(kFrench), "Franz\xC3\xB6sisch");
}

// Lookup order: a selected text wins, even an empty one, then the registered default, else a null
// string.
TEST_F(UILocalLanguageControllerTest, LookupPrecedence) {
    UILocalLanguageController::registerDefaultValue("default both", "precedence.both");
    UILocalLanguageController::registerDefaultValue("default only", "precedence.defaultOnly");
    UILocalLanguageController::registerDefaultValue("default of emptied", "precedence.emptied");
    Controller()->setSettingsDictionary({{"precedence.both", "selected both"},
                                         {"precedence.selectionOnly", "selected only"},
                                         {"precedence.emptied", ""}});
    struct Case {
        const char *stringID;
        QString selected;  // with the selection above
        QString reset;     // after resetting to the US English defaults
    };
    const Case cases[] = {
        {"precedence.both", "selected both", "default both"},
        {"precedence.defaultOnly", "default only", "default only"},
        {"precedence.selectionOnly", "selected only", QString()},
        {"precedence.emptied", "", "default of emptied"},  // an empty selected text still wins
        {"precedence.none", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stringID);
        const QString text = UILocalLanguageController::stringWithID(c.stringID);
        EXPECT_EQ(text, c.selected);
        // Null and empty are checked apart: a missing text is null, while an empty selected text
        // is empty but not null.
        EXPECT_EQ(text.isNull(), c.selected.isNull());
    }
    // The reset empties the selection, so "precedence.selectionOnly" turns null and
    // "precedence.emptied" answers its default.
    Controller()->actionResetLanguageToDefaultUSEnglishLocalization(nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stringID);
        const QString text = UILocalLanguageController::stringWithID(c.stringID);
        EXPECT_EQ(text, c.reset);
        EXPECT_EQ(text.isNull(), c.reset.isNull());
    }
    // A key path naming a value of the controller answers that value.
    EXPECT_EQ(Controller()->valueForKeyPath("current").toMap(), Controller()->nibDefaults());
}

TEST_F(UILocalLanguageControllerTest, RequestedKeyPathsRecordEveryAsk) {
    // An unknown ID answers null but is still recorded as asked.
    EXPECT_TRUE(UILocalLanguageController::stringWithID("requested.unknown.id").isNull());
    EXPECT_TRUE(Controller()->requestedKeyPaths().contains("requested.unknown.id"));

    // An unknown single key answers an invalid value and is still recorded, and even "current"
    // gives nothing when asked through plain key-value coding.
    EXPECT_FALSE(Controller()->valueForKey("requestedSingleKey").isValid());
    EXPECT_FALSE(NSKeyValueCoding::valueForKey(Controller(), "current").isValid());
    EXPECT_TRUE(Controller()->requestedKeyPaths().contains("requestedSingleKey"));
    // The answer for an undefined key is the key appended to "valueForUndefinedKey:".
    EXPECT_EQ(Controller()->valueForUndefinedKey("zz").toString(), "valueForUndefinedKey:zz");

    // Binding walks the ID from its root key: both are asked.
    QLabel label("text");
    // Binding asks for the root key "requestedroot" as well as the full ID, so both are recorded.
    UILocalLanguageBinding::bind(&label, "text", "requestedroot.label");
    EXPECT_TRUE(Controller()->requestedKeyPaths().contains("requestedroot"));
    EXPECT_TRUE(Controller()->requestedKeyPaths().contains("requestedroot.label"));
}

TEST_F(UILocalLanguageControllerTest, FirstRecordedDefaultWins) {
    // Defaults last as long as the process: fresh IDs for each run of the test.
    static int run = 0;
    // Repeated runs in one process get fresh prefixes such as "first1." and "first2.", because an
    // earlier run's defaults would otherwise win.
    const QString prefix = QStringLiteral("first%1.").arg(++run);
    // Only the first registration of an ID answers true; the second returns false and the default
    // stays "registered".
    EXPECT_TRUE(UILocalLanguageController::registerDefaultValue("registered", prefix + "registered"));
    EXPECT_FALSE(UILocalLanguageController::registerDefaultValue("again", prefix + "registered"));
    // The fallback passed in is recorded only when the ID has no default: "later" loses here,
    // while the unasked ID records and answers "asked".
    EXPECT_EQ(UILocalLanguageController::stringWithIDDefaultValue(prefix + "registered", "later"), "registered");
    EXPECT_EQ(UILocalLanguageController::stringWithIDDefaultValue(prefix + "asked", "asked"), "asked");
    // An invalid value is not recorded and the call answers false.
    EXPECT_FALSE(Controller()->recordKeyPath(prefix + "nil", QVariant()));

    // Two elements binding one ID with different texts: the first one's text is the default,
    // and both show it.
    QLabel first("Open");
    QPushButton second("Open the file");
    UILocalLanguageBinding::bind(&first, "text", prefix + "bound.open");
    // The label bound first, so its "Open" becomes the default, and the button is retitled to it.
    UILocalLanguageBinding::bind(&second, "text", prefix + "bound.open");
    EXPECT_EQ(Controller()->nibDefaults().value(prefix + "bound.open").toString(), "Open");
    EXPECT_EQ(second.text(), "Open");

    // The static table is recorded before any element binds.
    QLabel bound("from the nib");
    // The static table already set this ID's default, so binding replaces the label's nib text
    // with "from the table".
    UILocalLanguageBinding::bind(&bound, "text", "test.static.bound");
    EXPECT_EQ(bound.text(), "from the table");
}

TEST_F(UILocalLanguageControllerTest, CaptureAsksTitleStringValueThenTheBoundProperty) {
    QGroupBox box("Group title");
    QLineEdit edit;
    edit.setText("typed");
    edit.setPlaceholderText("Search");
    QLabel label("Keep me");
    // The default is captured from the element's title and string value before the bound property
    // is tried, as the test name states.
    UILocalLanguageBinding::bind(&box, "title", "capture.box");
    UILocalLanguageBinding::bind(&edit, "placeholderText", "capture.edit");
    // The last component names a slot that answers nothing: it is never sent.
    UILocalLanguageBinding::bind(&label, "text", "capture.clear");
    // The last component names a property of the element: its value is the default.
    QLabel named("label text");
    // The ID's last component, objectName, matches a property of the label, so that property's
    // value becomes the default in place of the label's text.
    named.setObjectName("objectNameValue");
    UILocalLanguageBinding::bind(&named, "text", "capture.objectName");

    const QVariantMap defaults = Controller()->nibDefaults();
    EXPECT_EQ(defaults.value("capture.box").toString(), "Group title");
    EXPECT_EQ(defaults.value("capture.edit").toString(), "Search");
    // The clear slot is never sent, so the label keeps "Keep me" and that text is recorded as the
    // default.
    EXPECT_EQ(defaults.value("capture.clear").toString(), "Keep me");
    EXPECT_EQ(label.text(), "Keep me");
    EXPECT_EQ(defaults.value("capture.objectName").toString(), "objectNameValue");
    // Binding placeholderText captured "Search" and left the typed text alone.
    EXPECT_EQ(edit.text(), "typed");
}

TEST_F(UILocalLanguageControllerTest, OneNotificationPairPerChangeAroundTheRootKeySends) {
    std::vector<QString> events;
    Recorder recorder(&events);
    Controller()->setSettingsDictionary({{"n.u", "old n"}});
    Controller()->addObserver(&recorder, "m.t", NSKeyValueObservingOptionNew);
    Controller()->addObserver(&recorder, "n.u", NSKeyValueObservingOptionNew);
    // The root key "o" is in neither the old nor the new selection, so no change is sent for
    // "o.v".
    Controller()->addObserver(&recorder, "o.v", NSKeyValueObservingOptionNew);  // root key not affected

    NSNotificationCenter &center = NSNotificationCenter::defaultCenter();
    const auto will = center.addObserverForName(UILocalLanguageControllerWillChangeLanguage, Controller(),
                                                [&](const NSNotification &) {
        // At will-change the old selection is still in place, so "n.u" still reads "old n".
        events.push_back("will n.u=" + UILocalLanguageController::stringWithID("n.u"));
    });
    const auto did = center.addObserverForName(UILocalLanguageControllerDidChangeLanguage, Controller(),
                                               [&](const NSNotification &) {
        // At did-change the new selection is already in place, so "m.t" reads "new m".
        events.push_back("did m.t=" + UILocalLanguageController::stringWithID("m.t"));
    });
    // The new selection drops "n.u" and adds "m.t", so the root keys "n" and "m" change.
    EXPECT_TRUE(Controller()->setSettingsDictionary({{"m.t", "new m"}}));
    center.removeObserver(will);
    center.removeObserver(did);
    Controller()->removeObserver(&recorder, "m.t");
    Controller()->removeObserver(&recorder, "n.u");
    Controller()->removeObserver(&recorder, "o.v");

    // Exactly four events are expected: the will notification, one key-value send for each
    // affected observed path, and the did notification.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.front(), "will n.u=old n");
    EXPECT_EQ(events.back(), "did m.t=new m");
    // The two sends between will and did are sorted because their order is not asserted. "n.u" is
    // now absent, so its new value converts to an empty string.
    std::vector<QString> sends(events.begin() + 1, events.end() - 1);
    std::sort(sends.begin(), sends.end());
    EXPECT_EQ(sends, (std::vector<QString>{"kvo m.t=new m", "kvo n.u="}));
}

TEST_F(UILocalLanguageControllerTest, RootKeys) {
    // The root key is the text before the first dot, the whole key when it has no dot, and empty
    // for an empty key path.
    EXPECT_EQ(UILocalLanguageController::rootKeyForKeyPath("app.string.x"), "app");
    EXPECT_EQ(UILocalLanguageController::rootKeyForKeyPath("single"), "single");
    EXPECT_EQ(UILocalLanguageController::rootKeyForKeyPath(""), "");
    EXPECT_EQ(UILocalLanguageController::rootKeysForAllKeyPaths({"a.b", "a.c", "d"}), (QSet<QString>{"a", "d"}));
    // The selector is the last component of the key path; an empty key path gives a null string.
    EXPECT_EQ(UILocalLanguageController::selectorFromKeyPath("a.b.title"), "title");
    EXPECT_EQ(UILocalLanguageController::selectorFromKeyPath("title"), "title");
    EXPECT_TRUE(UILocalLanguageController::selectorFromKeyPath("").isNull());
}

TEST_F(UILocalLanguageControllerTest, LanguageChangeRetitlesBoundElements) {
    QLabel label("Hello");
    QPushButton button("Quit");
    QGroupBox box("Options");
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({"Name", "Size"});
    UILocalLanguageTableColumn column(&model, 1);
    // Column 5 does not exist in the two-column model, so its header title reads empty both as the
    // default and after the change.
    UILocalLanguageTableColumn missing(&model, 5);
    QMenu menu("Language");
    QMenu submenu("Language");
    UILocalLanguageNSMenuItem item("Language", &menu);
    // The item carries a submenu, and retitling the item also renames its parent menu and the
    // submenu, as checked below.
    item.setMenu(&submenu);
    menu.addAction(&item);
    auto gone = std::make_unique<QLabel>("Gone");

    UILocalLanguageBinding::bind(&label, "text", "change.label.hello");
    UILocalLanguageBinding::bind(&button, "text", "change.button.quit");
    UILocalLanguageBinding::bind(&box, "title", "change.box.options");
    UILocalLanguageBinding::bind(&column, "headerTitle", "change.column.size");
    UILocalLanguageBinding::bind(&missing, "headerTitle", "change.column.missing");
    UILocalLanguageBinding::bind(&item, "title", "change.menu.language");
    UILocalLanguageBinding::bind(gone.get(), "text", "change.label.gone");
    // Destroying the label drops its binding, so the language change below must skip it without
    // touching freed memory.
    gone.reset();  // its binding goes with it

    EXPECT_EQ(Controller()->nibDefaults().value("change.column.size").toString(), "Size");
    EXPECT_EQ(Controller()->nibDefaults().value("change.column.missing").toString(), "");

    Controller()->setSettingsDictionary({{"change.label.hello", "Bonjour"},
                                         {"change.button.quit", "Quitter"},
                                         {"change.box.options", "Réglages"},
                                         {"change.column.size", "Taille"},
                                         {"change.column.missing", "Rien"},
                                         {"change.menu.language", "Langue"},
                                         {"change.label.gone", "Parti"}});
    EXPECT_EQ(label.text(), "Bonjour");
    EXPECT_EQ(button.text(), "Quitter");
    EXPECT_EQ(box.title(), QString::fromUtf8("Réglages"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Taille");
    EXPECT_EQ(column.headerTitle(), "Taille");
    EXPECT_EQ(missing.headerTitle(), "");
    EXPECT_EQ(item.text(), "Langue");
    EXPECT_EQ(menu.title(), "Langue");
    EXPECT_EQ(submenu.title(), "Langue");

    // A shared selection whose text is no text leaves the element as it is.
    Controller()->setSettingsDictionary({{"change.label.hello", QVariantMap{{"x", 1}}}});
    EXPECT_EQ(label.text(), "Bonjour");

    // Back to the defaults the elements showed when they bound.
    Controller()->actionResetLanguageToDefaultUSEnglishLocalization(nullptr);
    EXPECT_EQ(label.text(), "Hello");
    EXPECT_EQ(button.text(), "Quit");
    EXPECT_EQ(box.title(), "Options");
    EXPECT_EQ(column.headerTitle(), "Size");
    EXPECT_EQ(submenu.title(), "Language");

    // An unbound element no longer follows.
    UILocalLanguageBinding::unbind(&label, "text");
    // After unbind, bindingOf answers null, and only the still-bound button follows the new
    // selection to "Beenden".
    EXPECT_EQ(UILocalLanguageBinding::bindingOf(&label, "text"), nullptr);
    Controller()->setSettingsDictionary({{"change.label.hello", "Hallo"}, {"change.button.quit", "Beenden"}});
    EXPECT_EQ(label.text(), "Hello");
    EXPECT_EQ(button.text(), "Beenden");
}

TEST_F(UILocalLanguageControllerTest, BookmarkTargetOperations) {
    UILocalLanguageController::registerDefaultValue("Save", "bookmark.save");
    // The script wraps "ID=text;" entries between begin and end markers with CRLF line ends, and
    // parsing it replaces the selection with its one entry.
    EXPECT_TRUE(Controller()->setSettingsDictionaryScript("com.tarvex.bookmark.begin;\r\nbookmark.save=Sichern;\r\n"
                                                          "com.tarvex.bookmark.end;\r\n"));
    EXPECT_EQ(UILocalLanguageController::stringWithID("bookmark.save"), "Sichern");
    EXPECT_EQ(Controller()->currentSettingsDictionary(true), (QVariantMap{{"bookmark.save", "Sichern"}}));
    // The name is "UI for " followed by the current locale ID.
    EXPECT_EQ(Controller()->currentSettingsDictionaryName(), "UI for " + UILocalLanguageController::currentLocaleID());
    // The US English export writes each default as "ID=text;" followed by CRLF.
    EXPECT_TRUE(Controller()->defaultsForUSEnglishLocalization().contains("bookmark.save=Save;\r\n"));
    EXPECT_EQ(Controller()->defaultValueForKeyPathInCurrentLocale("bookmark.save"), QVariant());
}

TEST_F(UILocalLanguageControllerTest, SelectionPersistsUnderTheInstanceKey) {
    UPersistentObjectsController *registry = UPersistentObjectsController::sharedPersistentObjectsController();
    const std::vector<QObject *> members = registry->objects();
    // The shared instance is registered with the persistent objects controller, under the instance
    // key, with persistentSettings as its only key path.
    EXPECT_NE(std::find(members.begin(), members.end(), Controller()), members.end());
    EXPECT_EQ(Controller()->persistenceObjectKey(), "UILocalLanguageController");
    EXPECT_EQ(Controller()->persistentObjectKeyPaths(), QSet<QString>{"persistentSettings"});

    Controller()->setSettingsDictionary({{"persist.title", "Titel"}});
    // Saving writes the selection as the map stored under persistentSettings.
    Controller()->persistentObjectSaveData();
    EXPECT_EQ(PersistentKeyPaths::loadPersistentObjectDataForKey("UILocalLanguageController"),
              (QVariantMap{{"persistentSettings", QVariantMap{{"persist.title", "Titel"}}}}));

    QLabel label("Title");
    UILocalLanguageBinding::bind(&label, "text", "persist.title");
    Controller()->setSettingsDictionary({});
    EXPECT_EQ(label.text(), "Title");
    // Loading puts back the saved selection and retitles the bound label from "Title" to "Titel".
    Controller()->persistentObjectLoadData();
    EXPECT_EQ(Controller()->current(), (QVariantMap{{"persist.title", "Titel"}}));
    EXPECT_EQ(label.text(), "Titel");
}

}  // namespace
