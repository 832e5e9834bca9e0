/*
 * Tests PersistentKeyPaths and its helpers. They read the values of listed key paths from an
 * object into a dictionary and set them back, following renames. They save and load such
 * dictionaries as archived records in the user defaults, and write and import defaults files in
 * the application support folder. PropertyListArchiving round-trips plain values. Model offers a
 * number, strings and a nested map, so a key path like options.depth reaches into the map. Records
 * and defaults files use different archive root keys, and each reader rejects data written under
 * the other key.
 */
#include <RiradI/CocoaFoundation/NSDictionaryPropertyListArchiving.h>
#include <RiradI/CocoaFoundation/PersistentKeyPaths.h>

#include <Foundation/NSException.h>
#include <Foundation/NSKeyedArchiver.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSPropertyList.h>
#include <Foundation/NSUserDefaults.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>

#include "support/TestFolders.h"

namespace {

using namespace PersistentKeyPaths;

class Model : public NSObject {
    Q_OBJECT
    Q_PROPERTY(double amount MEMBER amount)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString renamed MEMBER renamed)
    Q_PROPERTY(QVariantMap options MEMBER options)
public:
    double amount = 0.5;
    QString label;  // nil-like: an empty string is a value, a null QVariant is not
    QString renamed;
    // options.depth resolves to 3 in this map, while options.missing resolves to nil.
    QVariantMap options{{"depth", 3}};
};

TEST(PersistentKeyPaths, BuildsTheDictionaryOfTheListedKeyPaths) {
    Model model;
    model.label = "x";
    QObject plain;
    const QVariantMap dictionary = persistentDictionaryWithValuesForKeyPaths(
        &model, {"amount", "label", "options.depth", "options.missing", "noSuchKey"});
    // The missing map entry is nil and left out; the undefined key raises, is logged and left out.
    EXPECT_EQ(dictionary, (QVariantMap{{"amount", 0.5}, {"label", "x"}, {"options.depth", 3}}));
    // A null object gives an empty dictionary.
    EXPECT_TRUE(persistentDictionaryWithValuesForKeyPaths(nullptr, {"amount"}).isEmpty());
    EXPECT_EQ(persistentPlistFileExtension(), "plist");
}

TEST(PersistentKeyPaths, AppliesListedAndRenamedKeysOnly) {
    Model model;
    const QVariantMap stored{{"amount", 0.9}, {"gone", "removed property"}, {"oldName", "moved"},
                             {"options.depth", 7}, {"noSuchKey", 1}};
    const QVariantMap updated{{"oldName", "renamed"}};
    // The result is 3: amount, options.depth and oldName, which is renamed to renamed, are set.
    // noSuchKey is listed but undefined on Model, and gone is not listed.
    EXPECT_EQ(setPersistentDictionary(&model, stored, {"amount", "options.depth", "noSuchKey"}, &updated), 3);
    EXPECT_DOUBLE_EQ(model.amount, 0.9);
    EXPECT_EQ(model.renamed, "moved");  // set at the new key path though "oldName" is not listed
    EXPECT_EQ(model.options.value("depth"), QVariant(7));
    // An empty dictionary sets nothing and returns 0, and so does a null object.
    EXPECT_EQ(setPersistentDictionary(&model, {}, {"amount"}), 0);
    EXPECT_EQ(setPersistentDictionary(nullptr, stored, {"amount"}), 0);
}

TEST(PersistentKeyPaths, SavesUnderTheRecordKeyAndKeepsOldRecordsForEmptyDictionaries) {
    Model model;
    model.amount = 0.125;
    // Saves only amount, archived under the record key "ModelRecord".
    ASSERT_TRUE(persistentObjectSaveKeyPaths(&model, {"amount"}, "ModelRecord").has_value());

    const QByteArray data = NSUserDefaults::standardUserDefaults().dataForKey("ModelRecord");
    // Records are stored as XML property lists.
    ASSERT_TRUE(data.startsWith("<?xml"));
    const QVariantMap plist = NSPropertyListSerialization::propertyListWithData(data).toMap();
    // $top holds the archive root under UPersistentObjectsController, the record root key.
    EXPECT_TRUE(plist.value("$top").toMap().contains("UPersistentObjectsController"));
    // The record key and the defaults-file key do not read each other's data.
    EXPECT_FALSE(PropertyListArchiving::dictionaryWithPropertyListData(data).has_value());

    // Nothing to save: false, and the older record stays.
    EXPECT_FALSE(savePersistentObjectData({}, "ModelRecord"));
    // Saving with no object or with a null key gives no result and writes nothing.
    EXPECT_FALSE(persistentObjectSaveKeyPaths(nullptr, {"amount"}, "ModelRecord").has_value());
    EXPECT_FALSE(persistentObjectSaveKeyPaths(&model, {"amount"}, QString()).has_value());
    Model fresh;
    // Loading into a new model proves the older record survived the failed saves above.
    const auto loaded = persistentObjectLoadKeyPaths(&fresh, {"amount"}, "ModelRecord");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_DOUBLE_EQ(fresh.amount, 0.125);
    EXPECT_TRUE(loadPersistentObjectDataForKey("NoRecordHere").isEmpty());

    // A value that cannot be archived: nothing is saved.
    EXPECT_FALSE(savePersistentObjectData({{"object", QVariant::fromValue<QObject *>(&model)}}, "ModelRecord"));
    // The failed save left the earlier record in place, so amount is still 0.125.
    EXPECT_DOUBLE_EQ(loadPersistentObjectDataForKey("ModelRecord").value("amount").toDouble(), 0.125);
}

TEST(PersistentKeyPaths, DefaultsFilesAreSavedAtomicallyAndImportedWithChecks) {
    const QVariantMap values{{"camera.zoom", 2.5}, {"tint", QColor(Qt::red)}, {"list", QVariantList{1, "a"}}};
    // Writes ImportTest.plist into the application support folder.
    ASSERT_TRUE(persistentObjectSaveDefaultValues(values, "ImportTest"));
    const QString path = DirectoryLocations::applicationSupportDirectoryFileName("ImportTest.plist").toLocalFile();
    // The support folder lies under the test's home folder, in a subfolder named by the
    // application identifier.
    EXPECT_TRUE(path.startsWith(QString::fromStdString(lumora::test::HomeFolder())));
    EXPECT_TRUE(path.endsWith("/" + DirectoryLocations::applicationIdentifier() + "/ImportTest.plist"));
    const auto imported = persistentObjectImportValuesFromFile(path);
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->value("camera.zoom"), QVariant(2.5));
    EXPECT_EQ(imported->value("tint").value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(imported->value("list").toList().size(), 2);

    // Files that are unreadable for one reason or another give nothing.
    lumora::test::ScopedFolder folder("imports");
    const QByteArray archive = PropertyListArchiving::propertyListData({{"a", 1}});
    QByteArray foreignClass = archive;
    // Replacing the dictionary class name in the archive with another class name must make the
    // import refuse the file.
    foreignClass.replace("<string>NSDictionary</string>", "<string>NSFileWrapper</string>");
    const struct {
        const char *name;
        QByteArray content;
    } unreadable[] = {
        {"array-root.plist", NSKeyedArchiver::archivedDataWithRootObject(
                                 QVariantList{1, 2}, PropertyListArchiving::kDefaultKey)},
        {"string-root.plist", NSKeyedArchiver::archivedDataWithRootObject(
                                  QStringLiteral("text"), PropertyListArchiving::kDefaultKey)},
        {"other-key.plist", PropertyListArchiving::propertyListData({{"a", 1}}, "UPersistentObjectsController")},
        {"plain-plist.plist", NSPropertyListSerialization::dataWithPropertyList(QVariantMap{{"a", 1}})},
        {"truncated.plist", archive.left(archive.size() / 2)},
        {"foreign-class.plist", foreignClass},
        {"empty.plist", QByteArray()},
        {"garbage.plist", QByteArray("\x00\x01garbage", 9)},
    };
    // Each file is written and then must give no value, whether its root, its key, its format or
    // its classes are wrong.
    for (const auto &c : unreadable) {
        const std::string file = folder.file(c.name);
        ASSERT_TRUE(lumora::test::WriteFile(file, c.content.toStdString()));
        EXPECT_FALSE(persistentObjectImportValuesFromFile(QString::fromStdString(file)).has_value()) << c.name;
    }
    EXPECT_FALSE(persistentObjectImportValuesFromFile(QString::fromStdString(folder.file("missing.plist"))).has_value());

    // No bundle resource of that name: empty defaults.
    EXPECT_TRUE(persistentObjectDefaultValuesForPersistentDataKey("NoSuchDefaults").isEmpty());
    // A null key likewise gives empty defaults.
    EXPECT_TRUE(persistentObjectDefaultValuesForPersistentDataKey(QString()).isEmpty());
}

TEST(DirectoryLocations, FindsOrCreatesTheSupportFolder) {
    // error starts out non-empty to show that a successful call clears it.
    QString error = "stale";
    const QString path = DirectoryLocations::findOrCreateDirectory(DirectoryLocations::NSApplicationSupportDirectory,
                                                                   DirectoryLocations::NSUserDomainMask,
                                                                   "Nested/Folder", &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(QDir(path).exists());
    EXPECT_TRUE(path.endsWith("/Nested/Folder"));
    // This directory and domain pair gives a null path and sets the message checked below.
    EXPECT_TRUE(DirectoryLocations::findOrCreateDirectory(5, 1, QString(), &error).isNull());
    EXPECT_EQ(error, "No path found for directory in domain.");
    EXPECT_TRUE(DirectoryLocations::applicationSupportDirectory().toLocalFile().endsWith("/"));
}

TEST(PropertyListArchiving, RoundTripsEverySupportedValue) {
    const QVariantMap dictionary{
        {"string", QString::fromUtf8("Grüße")},
        {"integer", 42},
        {"real", 0.25},
        {"bool", true},
        {"data", QByteArray("\x00\xff", 2)},
        {"date", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)},
        {"array", QVariantList{1, "two", QVariantList{3}}},
        {"nested", QVariantMap{{"inner", "value"}}},
        {"color", QColor::fromRgbF(0.5, 0.25, 1, 0.75)},
    };
    const QByteArray data = PropertyListArchiving::propertyListData(dictionary);
    EXPECT_TRUE(data.startsWith("<?xml"));
    const auto back = PropertyListArchiving::dictionaryWithPropertyListData(data);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->value("string"), dictionary.value("string"));
    // Integers may come back as a wider type, hence toLongLong.
    EXPECT_EQ(back->value("integer").toLongLong(), 42);
    EXPECT_DOUBLE_EQ(back->value("real").toDouble(), 0.25);
    EXPECT_TRUE(back->value("bool").toBool());
    EXPECT_EQ(back->value("data").toByteArray(), QByteArray("\x00\xff", 2));
    EXPECT_EQ(back->value("date").toDateTime(), dictionary.value("date").toDateTime());
    EXPECT_EQ(back->value("array").toList().size(), 3);
    EXPECT_EQ(back->value("nested").toMap().value("inner"), QVariant("value"));
    const QColor color = back->value("color").value<QColor>();
    // Colour components are compared within 1e-3, since they are not checked for exact equality.
    EXPECT_NEAR(color.alphaF(), 0.75, 1e-3);
    EXPECT_NEAR(color.greenF(), 0.25, 1e-3);

    // The same data read under the record root key gives an empty optional.
    EXPECT_FALSE(PropertyListArchiving::dictionaryWithPropertyListData(data, "UPersistentObjectsController"));
    // Data that is not a property list at all throws NSException instead of returning empty.
    EXPECT_THROW(PropertyListArchiving::dictionaryWithPropertyListData(QByteArray("not a plist")), NSException);
    // A QPoint cannot be archived, so the whole dictionary produces empty data.
    EXPECT_TRUE(PropertyListArchiving::propertyListData({{"bad", QVariant::fromValue(QPoint(1, 2))}}).isEmpty());
}

}  // namespace

#include "PersistentKeyPathsTest.moc"
