/*
 * Tests NSUIDesignFeed, which merges designs from a built-in property-list resource with designs
 * fetched from an Atom feed over HTTP, and can keep the fetched set in user defaults under a prefs
 * key. Each test builds a feed through MakeFeed, aimed at a local FeedTestServer whose paths
 * answer with fixed Atom documents, status codes or oversized bodies, and a DesignFeedDelegate
 * records each designFeedUpdated address. Replies arrive through the main dispatch queue, so after
 * a refresh SettleDownloads serves that queue until no download runs. SetUp shortens the download
 * limits, and TearDown settles leftover work, removes the resource file and restores the default
 * limits, so one stalled test cannot slow the next.
 */
#include <gtest/gtest.h>

#include <RiradI/UIParamMapping/ATOM_FEED.h>
#include <RiradI/UIParamMapping/NSUIBookmarksTarget.h>
#include <RiradI/UIParamMapping/NSUIDesignFeed.h>

#include <RiradI/CocoaFoundation/NSDictionaryPropertyListArchiving.h>
#include <Foundation/NSKeyedArchiver.h>
#include <Foundation/NSUserDefaults.h>
#include <dispatch/dispatch.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QThread>

#include <unistd.h>

#include <functional>

#include "../RiradITestApplication.h"
#include "FeedTestServer.h"
#include "support/TestFolders.h"

// A delegate that notes every designFeedUpdated and the designs it saw then.
class DesignFeedDelegate : public QObject {
    Q_OBJECT
public:
    // The argument is the feed address the notification came with, compared against server URLs by
    // the tests.
    Q_INVOKABLE void designFeedUpdated(const QVariant &argument) { mUpdates.append(argument.toString()); }
    QStringList mUpdates;
};

namespace {

using feed_test::AtomDocument;
using feed_test::FeedTestServer;
using feed_test::Response;
using feed_test::WaitUntil;

// Serves the main queue until no download runs and no reply waits (a reply may start the next
// download, so the check is made again after the queue was served).
void SettleDownloads() {
    // EXPECT rather than ASSERT: a timeout is reported, but the test goes on and TearDown still
    // restores the limits.
    EXPECT_TRUE(WaitUntil([] {
        if (ATOM_FEED_HTTP_GET::runningBackgroundGets() > 0) return false;
        // A nonzero drain result means queued work was just served and may have started another
        // download, so the condition fails and is tried again.
        return dispatch_main_queue_drain() == 0 && ATOM_FEED_HTTP_GET::runningBackgroundGets() == 0;
    }));
}

QVariant Item(const QString &title, const QString &content) {
    // Wraps an Atom entry as a QVariant, the form feed designs take inside a design dictionary.
    return ATOM_FEED_ITEM::toVariant(ATOM_FEED_ITEM::atomFeedItemWithTitle(title, content));
}

// {name: content} of feed entries; settings dictionaries as "<settings>".
QVariantMap Contents(const QVariantMap &designs) {
    QVariantMap contents;
    for (auto design = designs.cbegin(); design != designs.cend(); ++design) {
        // fromVariant yields nothing for a value that is not an entry, which sends settings maps
        // to the "<settings>" placeholder, so two dictionaries compare equal when names and codes
        // match.
        const auto item = ATOM_FEED_ITEM::fromVariant(design.value());
        contents.insert(design.key(), item ? item->content() : QStringLiteral("<settings>"));
    }
    return contents;
}

// A script with only the begin and end markers and no version line, unlike the base target's
// emptySettingsDictionaryScript.
QString EmptyCode() { return protocol_NSUIBookmarksTarget::scriptFromDictionary(QVariantMap()); }

class DesignFeedTest : public riradi_test::WithApplication, public ::testing::Test {
protected:
    void SetUp() override {
        // The 64 KiB cap on a feed body is what the 100 KiB /big.xml failure case exceeds.
        ATOM_FEED::setDownloadLimits(2000, 64 * 1024);  // a short time-out: a hang costs 2 s
        mServer.Set("/primary.xml", Response{200, AtomDocument({{"Warm &amp; Bright", "warm code"}, {"Cool", "cool code"}})});
        // The update feed replaces Cool and adds Extra, so the refresh cases can tell a
        // primary-only result from a merged one.
        mServer.Set("/update.xml", Response{200, AtomDocument({{"Cool", "newer cool code"}, {"Extra", "extra code"}}), 200});
        mServer.Set("/empty-feed.xml", Response{200, AtomDocument({})});
        mServer.Set("/slow.xml", Response{200, AtomDocument({{"Slow", "slow code"}}), 400});
        // The process id makes the category, and with it the resource file name, distinct for each
        // test process.
        mCategory = QStringLiteral("DesignFeedTest-%1").arg(::getpid());
    }
    void TearDown() override {
        // Waits for any download the test left running before the limits change back and the
        // resource file goes.
        SettleDownloads();
        if (!mResourcePath.isEmpty()) QFile::remove(mResourcePath);
        ATOM_FEED::setDownloadLimits(ATOM_FEED::kDefaultDownloadTimeoutMilliseconds, ATOM_FEED::kDefaultMaximumFeedBytes);
    }

    // Writes the built-in resource of the category beside the test program (its bundle).
    void WriteBuiltinDesigns(const QVariantMap &designs) {
        // The path is kept so TearDown removes the file even when an assertion ends the test
        // early.
        mResourcePath = QCoreApplication::applicationDirPath() + "/" + mCategory + ".plist";
        ASSERT_TRUE(NSUIDesignFeed::saveDesigns(designs, QUrl::fromLocalFile(mResourcePath)));
    }

    std::unique_ptr<NSUIDesignFeed> MakeFeed(const QString &primary, const QString &update, const QString &prefsKey = QString()) {
        // An empty path becomes a null URL, which leaves out that download; without a prefs key
        // saveToUserDefaults returns false.
        auto feed = NSUIDesignFeed::designFeedWithCategory(mCategory, primary.isEmpty() ? QString() : mServer.URL(primary),
                                                           prefsKey, update.isEmpty() ? QString() : mServer.URL(update));
        // Every feed reports to the shared mDelegate unless a test sets another.
        feed->setDelegate(&mDelegate);
        return feed;
    }

    // Local HTTP server: responses are set per path in SetUp or in a test, and its hit counts show
    // which addresses were fetched.
    FeedTestServer mServer;
    DesignFeedDelegate mDelegate;
    QString mCategory;
    QString mResourcePath;
};

TEST_F(DesignFeedTest, NoResourceAndNothingSavedGivesNoDesigns) {
    auto feed = MakeFeed("/primary.xml", "", "DesignFeedTest.unsaved");
    // With no resource file and nothing under the prefs key, both design sources are empty.
    EXPECT_TRUE(feed->designNames().isEmpty());
    EXPECT_TRUE(feed->designDictionary().isEmpty());
    EXPECT_EQ(feed->description(), QStringLiteral("<NSUIDesignFeed name:%1 url:%2 (designDictionary: 0 items)>")
                                        .arg(mCategory, mServer.URL("/primary.xml")));
    // An unknown design still yields a script, the bare markers, while the feed-only lookup below
    // yields a null string.
    EXPECT_EQ(feed->designCodeStringForDesignNamed("Nobody"), EmptyCode()) << "the two markers only";
    EXPECT_EQ(EmptyCode(), "com.tarvex.bookmark.begin;\r\ncom.tarvex.bookmark.end;\r\n");
    EXPECT_TRUE(feed->feedDesignCodeStringForDesignNamed(QString()).isNull());
    EXPECT_TRUE(feed->feedDesignCodeStringForDesignNamed("Nobody").isNull());

    auto unsaved = MakeFeed("/primary.xml", "");
    unsaved->setFeedDesignDictionary({{"A", Item("A", "a")}});
    EXPECT_FALSE(unsaved->saveToUserDefaults()) << "no prefs key";
}

TEST_F(DesignFeedTest, FeedDesignsOverBuiltinOnes) {
    WriteBuiltinDesigns({{"Alpha", QVariantMap{{"a", "1"}}}, {"Shared", QVariantMap{{"s", "builtin"}}}});
    auto feed = MakeFeed("/primary.xml", "");
    feed->setFeedDesignDictionary({{"Shared", Item("Shared", "feed code")}, {"beta", Item("beta", "beta code")}});

    // Names come back in case-insensitive order, Alpha, beta, Shared, and the name shared by both
    // sources appears once.
    EXPECT_EQ(feed->designNames(), (QStringList{"Alpha", "beta", "Shared"}));
    // A feed entry wins over a built-in design of the same name: Shared gives the feed's content.
    EXPECT_EQ(feed->designCodeStringForDesignNamed("Shared"), "feed code");
    // A built-in design carries no content, so its code is its settings map written as a script.
    EXPECT_EQ(feed->designCodeStringForDesignNamed("Alpha"), protocol_NSUIBookmarksTarget::scriptFromDictionary({{"a", "1"}}));
    const auto alpha = feed->designNamed("Alpha");
    EXPECT_EQ(alpha->title(), "Alpha");
    EXPECT_EQ(alpha->dictionary(), (QVariantMap{{"a", "1"}}));
    // Three items: Alpha, beta and Shared counted once.
    EXPECT_TRUE(feed->description().endsWith("(designDictionary: 3 items)>"));

    // A feed set that holds a settings dictionary (an earlier program saved its merged set):
    // that entry has no content, so the built-in design answers.
    feed->setFeedDesignDictionary({{"Alpha", QVariantMap{{"a", "stale"}}}});
    EXPECT_TRUE(feed->feedDesignCodeStringForDesignNamed("Alpha").isNull());
    EXPECT_EQ(feed->designCodeStringForDesignNamed("Alpha"), protocol_NSUIBookmarksTarget::scriptFromDictionary({{"a", "1"}}));
}

// designFeedUpdated comes with the primary address after the primary reply, and again with the
// update address after the update reply. The update lies over the feed
// designs only.
TEST_F(DesignFeedTest, RefreshSequence) {
    WriteBuiltinDesigns({{"Alpha", QVariantMap{{"a", "1"}}}});
    const struct {
        const char *update;
        QVariantMap contents;
    } cases[] = {
        {"", {{"Warm & Bright", "warm code"}, {"Cool", "cool code"}}},
        {"/update.xml", {{"Warm & Bright", "warm code"}, {"Cool", "newer cool code"}, {"Extra", "extra code"}}},
    };
    // Each case refreshes one feed twice; notifications accumulate, so after refresh n the
    // delegate holds n primary addresses, each followed by the update address when an update path
    // is set.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.update);
        mDelegate.mUpdates.clear();
        auto feed = MakeFeed("/primary.xml", c.update);
        // The stale "Old" entry must vanish: a good primary reply replaces the feed set rather
        // than merging into it.
        feed->setFeedDesignDictionary({{"Old", Item("Old", "old code")}});
        for (int refresh = 1; refresh <= 2; ++refresh) {
            feed->refreshFeedDictionaryFromWebWithHTTP();
            SettleDownloads();
            // The last address fetched: the update one when set, else the primary; http_get still
            // points at it after the refresh.
            const QString notified = mServer.URL(*c.update ? c.update : "/primary.xml");
            QStringList expected;
            for (int i = 0; i < refresh; ++i) {
                expected.append(mServer.URL("/primary.xml"));
                if (*c.update) expected.append(notified);
            }
            EXPECT_EQ(mDelegate.mUpdates, expected);
            EXPECT_EQ(Contents(feed->feedDesignDictionary()), c.contents) << "the built-in Alpha stays out of the feed set";
            ASSERT_TRUE(feed->http_get());
            EXPECT_EQ(feed->http_get()->feedURL(), QUrl(notified));
        }
        // One more than the feed set, for the built-in Alpha.
        EXPECT_EQ(feed->designNames().size(), c.contents.size() + 1);
        EXPECT_EQ(feed->designCodeStringForDesignNamed("Alpha"), protocol_NSUIBookmarksTarget::scriptFromDictionary({{"a", "1"}}));
    }
}

TEST_F(DesignFeedTest, FailuresKeepTheSavedDesigns) {
    const struct {
        const char *path;
        Response response;
    } failures[] = {
        {"/missing.xml", Response{404, "gone"}},
        {"/garbage.xml", Response{200, "{ not xml"}},
        {"/empty.xml", Response{200, ""}},
        {"/rss.xml", Response{200, "<rss><entry><title>t</title><content>c</content></entry></rss>"}},
        {"/hang.xml", Response{200, "", 0, true}},
        {"/big.xml", Response{200, QByteArray(100 * 1024, ' '), 0, false, false}},
    };
    const QVariantMap saved{{"Saved", Item("Saved", "saved code")}};
    // Each case is a primary that fails differently, from a 404 to RSS instead of Atom; the
    // hanging and oversized cases rely on the limits from SetUp, and none may change the saved set
    // or notify the delegate.
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.path);
        mServer.Set(failure.path, failure.response);
        mDelegate.mUpdates.clear();
        auto feed = MakeFeed(failure.path, "/update.xml");
        feed->setFeedDesignDictionary(saved);
        feed->refreshFeedDictionaryFromWebWithHTTP();
        SettleDownloads();
        // Asked for once; Qt's HTTP stack may send an idempotent GET again by itself when the
        // connection drops before the answer is read (seen for the oversized body on a busy machine).
        EXPECT_GE(mServer.Hits(failure.path), 1);
        EXPECT_LE(mServer.Hits(failure.path), 2);
        EXPECT_EQ(Contents(feed->feedDesignDictionary()), Contents(saved));
        EXPECT_TRUE(mDelegate.mUpdates.isEmpty());
    }
    // The update address is fetched only after a good primary reply.
    EXPECT_EQ(mServer.Hits("/update.xml"), 0) << "no update after a failed primary";

    // A failed update keeps what the primary brought, which is announced with the primary's
    // address.
    mServer.Set("/update-missing.xml", Response{404, "gone"});
    // The primary succeeds and replaces the saved set with its two entries; the failed update adds
    // nothing and sends no second notification.
    auto feed = MakeFeed("/primary.xml", "/update-missing.xml");
    feed->setFeedDesignDictionary(saved);
    feed->refreshFeedDictionaryFromWebWithHTTP();
    SettleDownloads();
    EXPECT_EQ(mServer.Hits("/update-missing.xml"), 1);
    // The served title "Warm &amp; Bright" arrives decoded as "Warm & Bright".
    EXPECT_EQ(feed->feedDesignDictionary().keys(), (QStringList{"Cool", "Warm & Bright"}));
    EXPECT_EQ(mDelegate.mUpdates, QStringList{mServer.URL("/primary.xml")});

    // A feed without entries is a feed: it empties the set.
    mDelegate.mUpdates.clear();
    auto emptied = MakeFeed("/empty-feed.xml", "");
    emptied->setFeedDesignDictionary(saved);
    // An Atom document with no entries counts as success and still notifies with its address.
    emptied->refreshFeedDictionaryFromWebWithHTTP();
    SettleDownloads();
    EXPECT_TRUE(emptied->feedDesignDictionary().isEmpty());
    EXPECT_EQ(mDelegate.mUpdates, QStringList{mServer.URL("/empty-feed.xml")});
}

TEST_F(DesignFeedTest, FeedOrDelegateGoneDuringADownload) {
    auto feed = MakeFeed("/slow.xml", "");
    feed->refreshFeedDictionaryFromWebWithHTTP();
    // Waiting for the hit makes sure the download has begun before the feed is destroyed while
    // /slow.xml is still answering.
    ASSERT_TRUE(WaitUntil([&] { return mServer.Hits("/slow.xml") == 1; }));
    feed.reset();
    SettleDownloads();

    auto delegate = std::make_unique<DesignFeedDelegate>();
    auto withDelegate = MakeFeed("/slow.xml", "");
    withDelegate->setDelegate(delegate.get());
    withDelegate->refreshFeedDictionaryFromWebWithHTTP();
    delegate.reset();
    SettleDownloads();
    EXPECT_EQ(withDelegate->feedDesignDictionary().keys(), QStringList{"Slow"});
    // The feed's delegate reads null once the delegate object is destroyed, yet the reply is still
    // applied to the feed.
    EXPECT_EQ(withDelegate->delegate(), nullptr);
}

TEST_F(DesignFeedTest, UserDefaultsSaveAndLoad) {
    const QString key = QStringLiteral("DesignFeedTest.designs");
    auto feed = MakeFeed("/primary.xml", "", key);
    const QVariantMap designs{{"Warm & Bright", Item("Warm & Bright", "warm code")}, {"Cool", Item("Cool", "cool code")}};
    feed->setFeedDesignDictionary(designs);
    ASSERT_TRUE(feed->saveToUserDefaults());
    // The archive written to user defaults carries the prefs key itself, which loading checks
    // later.
    const QByteArray stored = NSUserDefaults::standardUserDefaults().dataForKey(key);
    EXPECT_TRUE(stored.contains(key.toUtf8())) << "archived under the prefs key";
    const auto back = NSUIDesignFeed::designsDictionaryFromPrefs(key);
    ASSERT_TRUE(back);
    EXPECT_EQ(Contents(*back), Contents(designs));
    // A new feed on the same key starts from the saved set.
    EXPECT_EQ(Contents(MakeFeed("/primary.xml", "", key)->feedDesignDictionary()), Contents(designs));

    // A null key or an unused key gives an empty map, unlike the refused values below, which give
    // no map at all.
    EXPECT_EQ(NSUIDesignFeed::designsDictionaryFromPrefs(QString()), QVariantMap());
    EXPECT_EQ(NSUIDesignFeed::designsDictionaryFromPrefs("DesignFeedTest.nothing"), QVariantMap());

    // Values that are no designs archive are refused whole.
    const QVariant badValues[] = {
        QVariant(QStringLiteral("text")),
        QVariant(QByteArray("garbage")),
        QVariant(PropertyListArchiving::propertyListData({{"Cool", Item("Cool", "c")}}, "another key")),
        QVariant(PropertyListArchiving::propertyListData({{"Cool", Item("Cool", "c")}, {"bad", "a string"}}, key)),
    };
    // Plain text, raw bytes, an archive under another key, and an archive with one string among
    // its entries are each refused whole, and a feed on that key starts empty rather than keeping
    // the valid Cool entry.
    for (const QVariant &bad : badValues) {
        NSUserDefaults::standardUserDefaults().setObject(bad, key);
        EXPECT_FALSE(NSUIDesignFeed::designsDictionaryFromPrefs(key));
        EXPECT_TRUE(MakeFeed("/primary.xml", "", key)->feedDesignDictionary().isEmpty());
    }
    // Removes the key so later runs start without it.
    NSUserDefaults::standardUserDefaults().removeObject(key);
}

TEST_F(DesignFeedTest, DesignFiles) {
    // Files go under the test home folder, not the user's own.
    const QString folder = QString::fromStdString(lumora::test::HomeFolder()) + "/designs";
    QDir().mkpath(folder);
    const QUrl url = QUrl::fromLocalFile(folder + "/mine.plist");
    const QVariantMap designs{{"Cool", Item("Cool", "cool code")},
                              {"Settings", QVariantMap{{"a", 1}, {"nested", QVariantList{1, "two"}}}}};
    ASSERT_TRUE(NSUIDesignFeed::saveDesigns(designs, url));
    const auto back = NSUIDesignFeed::loadDesignsPropertyListWithURL(url);
    ASSERT_TRUE(back);
    EXPECT_EQ(Contents(*back), Contents(designs));
    // Numbers keep their kind inside settings: the stored 1 reads back as an integer.
    EXPECT_EQ(back->value("Settings").toMap().value("a").toLongLong(), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"mine.plist"}) << "no temporary file left";

    // A value that cannot be archived: nothing written, the earlier file stays.
    EXPECT_FALSE(NSUIDesignFeed::saveDesigns({{"Point", QVariant(QPoint(1, 2))}}, url));
    EXPECT_TRUE(NSUIDesignFeed::loadDesignsPropertyListWithURL(url));

    // A missing file gives an empty map, unlike refused content, which gives none.
    EXPECT_EQ(NSUIDesignFeed::loadDesignsPropertyListWithURL(QUrl::fromLocalFile(folder + "/none.plist")), QVariantMap())
        << "unreadable: empty";

    // The key used when no key is passed; the array case is archived under it so only its root
    // kind is wrong.
    const QString defaultKey = QString::fromLatin1(PropertyListArchiving::kDefaultKey);
    const struct {
        const char *name;
        QByteArray data;
    } refused[] = {
        {"garbage", "not a property list"},
        {"a plain property list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
        {"an array at the root", NSKeyedArchiver::archivedDataWithRootObject(QVariantList{"a"}, defaultKey)},
        {"another key", PropertyListArchiving::propertyListData(designs, "other")},
        {"a string design", PropertyListArchiving::propertyListData({{"Cool", "just text"}})},
        {"an entry inside settings", PropertyListArchiving::propertyListData({{"S", QVariantMap{{"x", Item("x", "y")}}}})},
    };
    // Each refused data is tried twice, as bytes and from a file, and both readings must fail.
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(NSUIDesignFeed::loadDesignsPropertyList(r.data));
        QFile file(folder + "/bad.plist");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(r.data);
        file.close();
        EXPECT_FALSE(NSUIDesignFeed::loadDesignsPropertyListWithURL(QUrl::fromLocalFile(folder + "/bad.plist")));
    }

    // A class outside the allow-list is refused.
    QByteArray foreign = PropertyListArchiving::propertyListData({{"Cool", Item("Cool", "c")}});
    // Only the archived class name changes, so the refusal comes from that name alone.
    foreign.replace("<string>ATOM_FEED_ITEM</string>", "<string>NSUIDesignFeed</string>");
    EXPECT_FALSE(NSUIDesignFeed::loadDesignsPropertyList(foreign));

    // A built-in resource that is refused gives no built-in designs.
    WriteBuiltinDesigns({});
    // WriteBuiltinDesigns above only sets the path; the file is then overwritten with text that is
    // no property list.
    QFile resource(mResourcePath);
    ASSERT_TRUE(resource.open(QIODevice::WriteOnly | QIODevice::Truncate));
    resource.write("not a property list");
    resource.close();
    EXPECT_TRUE(MakeFeed("/primary.xml", "")->builtinDesignDictionary().isEmpty());
}

}  // namespace

#include "DesignFeedTest.moc"
