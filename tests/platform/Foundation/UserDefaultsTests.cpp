/*
 * Exercises NSUserDefaults, which keeps each identifier's settings as an XML property list in the
 * folder named by XDG_CONFIG_HOME, so every test needs that variable set. Values set in memory
 * reach the file only through synchronize, which also leaves a .backup copy of the last good
 * write. On opening, a file that does not parse, is over 16 MB or is no regular file is moved
 * aside under a name ending in .damaged. The settings then come back from the backup, or else
 * start from defaults, and takeDamageNotice tells this once. Helpers list the settings files, stat
 * without following links, and release a reader stuck on a FIFO.
 */
#include <gtest/gtest.h>

#include <Foundation/NSException.h>
#include <Foundation/NSUserDefaults.h>

#include <QColor>
#include <QDir>
#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestFolders.h"

namespace {

using lumora::test::ReadFile;
using lumora::test::WriteFile;
using namespace std::string_literals;

// For identifier org.lumora.roundtrip this gives "$XDG_CONFIG_HOME/org.lumora.roundtrip.plist".
// The variable must be set, because a null getenv result cannot build a std::string.
std::string ConfigFile(const char *identifier) {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/" + identifier + ".plist";
}

TEST(FoundationUserDefaults, TypedValuesSurviveSynchronizeInTheConfigFolder) {
    // A fixed UTC instant, so the comparison after reading back depends on neither the local zone
    // nor the current time.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    {
        // The writer lives in its own scope, so the second instance below reads only what
        // synchronize put on disk.
        NSUserDefaults defaults(QStringLiteral("org.lumora.roundtrip"));
        EXPECT_EQ(defaults.filePath().toStdString(), ConfigFile("org.lumora.roundtrip"));
        defaults.setObject(QStringLiteral("Grün"), QStringLiteral("string"));
        defaults.setBool(true, QStringLiteral("bool"));
        defaults.setInteger(-12, QStringLiteral("integer"));
        defaults.setFloat(0.5f, QStringLiteral("float"));
        defaults.setDouble(2.25, QStringLiteral("double"));
        defaults.setObject(QByteArray("\0\1", 2), QStringLiteral("data"));
        defaults.setObject(QVariantList{1, QStringLiteral("x")}, QStringLiteral("array"));
        defaults.setObject(QVariantMap{{QStringLiteral("k"), 2}}, QStringLiteral("dictionary"));
        defaults.setObject(when, QStringLiteral("date"));
        defaults.setObject(qulonglong(UINT64_MAX), QStringLiteral("unsigned"));
        defaults.setObject(1, QStringLiteral("removed"));
        // removeObject and setting an invalid QVariant both delete the key, so neither "removed"
        // nor "niled" is read back.
        defaults.removeObject(QStringLiteral("removed"));
        defaults.setObject(1, QStringLiteral("niled"));
        defaults.setObject(QVariant(), QStringLiteral("niled"));
        // An unsupported type throws and leaves nothing stored under the key.
        EXPECT_THROW(defaults.setObject(QColor(Qt::red), QStringLiteral("colour")), NSException);
        EXPECT_FALSE(defaults.objectForKey(QStringLiteral("colour")).isValid());
        EXPECT_TRUE(defaults.synchronize());
    }
    // rfind from position 0 can only match at the start, so this checks that the file begins with
    // the XML declaration.
    EXPECT_EQ(ReadFile(ConfigFile("org.lumora.roundtrip")).rfind("<?xml", 0), 0u);

    NSUserDefaults again(QStringLiteral("org.lumora.roundtrip"));
    EXPECT_EQ(again.stringForKey(QStringLiteral("string")), QStringLiteral("Grün"));
    EXPECT_TRUE(again.boolForKey(QStringLiteral("bool")));
    EXPECT_EQ(again.integerForKey(QStringLiteral("integer")), -12);
    EXPECT_EQ(again.floatForKey(QStringLiteral("float")), 0.5f);
    EXPECT_EQ(again.doubleForKey(QStringLiteral("double")), 2.25);
    EXPECT_EQ(again.dataForKey(QStringLiteral("data")), QByteArray("\0\1", 2));
    // Integers read back as qlonglong, inside arrays and dictionaries too, so the expected values
    // use that type.
    EXPECT_EQ(again.arrayForKey(QStringLiteral("array")), (QVariantList{qlonglong(1), QStringLiteral("x")}));
    EXPECT_EQ(again.dictionaryForKey(QStringLiteral("dictionary")), (QVariantMap{{QStringLiteral("k"), qlonglong(2)}}));
    EXPECT_EQ(again.objectForKey(QStringLiteral("date")).toDateTime(), when);
    // UINT64_MAX comes back intact as an unsigned value through objectForKey, but the signed
    // integer getter gives 0 for it.
    EXPECT_EQ(again.objectForKey(QStringLiteral("unsigned")), QVariant(qulonglong(UINT64_MAX)));
    EXPECT_EQ(again.integerForKey(QStringLiteral("unsigned")), 0) << "out of range, as for a real";
    EXPECT_FALSE(again.objectForKey(QStringLiteral("removed")).isValid());
    EXPECT_FALSE(again.objectForKey(QStringLiteral("niled")).isValid());
}

// The typed getters convert where they can. The text "42" reads as 42 and 42.0, "YES" as true, and
// other text as false and 0. A number reads as its text, while a list gives a null string and an
// empty dictionary, and an integer gives empty data.
TEST(FoundationUserDefaults, TypedGettersAndRegisteredDefaults) {
    NSUserDefaults defaults(QStringLiteral("org.lumora.getters"));
    defaults.setObject(QStringLiteral("42"), QStringLiteral("text42"));
    defaults.setObject(QStringLiteral("YES"), QStringLiteral("yes"));
    defaults.setObject(QStringLiteral("words"), QStringLiteral("words"));
    defaults.setObject(3, QStringLiteral("three"));
    defaults.setObject(QVariantList{}, QStringLiteral("list"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("text42")), 42);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("text42")), 42.0);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("yes")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("words")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("words")), 0);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("three")), QStringLiteral("3"));
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("list")).isNull());
    EXPECT_TRUE(defaults.dataForKey(QStringLiteral("three")).isEmpty());
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("list")).isEmpty());

    // Registered values fill only keys that have no stored value. They appear in
    // dictionaryRepresentation but are kept out of the file.
    defaults.registerDefaults({{QStringLiteral("three"), 4}, {QStringLiteral("fallback"), 5}});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("three")), 3) << "stored values come first";
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("fallback")), 5);
    EXPECT_EQ(defaults.dictionaryRepresentation().value(QStringLiteral("fallback")), QVariant(5));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(ReadFile(ConfigFile("org.lumora.getters")).find("fallback"), std::string::npos)
        << "registered defaults are not written";
    // The constructor refuses an identifier that would lead out of the config folder.
    EXPECT_THROW(NSUserDefaults(QStringLiteral("../escape")), NSException);
}

TEST(FoundationUserDefaults, SynchronizeReplacesTheFileAtomically) {
    const std::string path = ConfigFile("org.lumora.atomic");
    NSUserDefaults defaults(QStringLiteral("org.lumora.atomic"));
    defaults.setObject(QStringLiteral("first"), QStringLiteral("value"));
    ASSERT_TRUE(defaults.synchronize());
    const std::string before = ReadFile(path);

    // A reader that has the old file open keeps reading the whole old file: the new one is
    // written beside it and renamed over it, never rewritten in place.
    const int oldFile = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(oldFile, 0);
    defaults.setObject(QString(5000, u'x'), QStringLiteral("value"));
    ASSERT_TRUE(defaults.synchronize());
    std::string seen(before.size() + 100, '\0');
    const ssize_t got = ::pread(oldFile, seen.data(), seen.size(), 0);
    ::close(oldFile);
    // A failed read returns -1, which is clamped to an empty string so that the comparison fails
    // instead of the resize taking a huge size.
    seen.resize(size_t(got > 0 ? got : 0));
    EXPECT_EQ(seen, before);
    EXPECT_NE(ReadFile(path).find(std::string(5000, 'x')), std::string::npos);

    // A folder that cannot be made fails the write and keeps the change for the next one.
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    // With a regular file as its parent, "not-a-folder/config" cannot be created.
    const std::string blocker = lumora::test::HomeFolder() + "/not-a-folder";
    ASSERT_TRUE(WriteFile(blocker, "file"));
    ::setenv("XDG_CONFIG_HOME", (blocker + "/config").c_str(), 1);
    defaults.setObject(QStringLiteral("third"), QStringLiteral("value"));
    // The failure shows that the folder is taken from XDG_CONFIG_HOME again when writing. The
    // value "third" stays pending, and the next call, with the variable restored, writes it.
    EXPECT_FALSE(defaults.synchronize());
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(NSUserDefaults(QStringLiteral("org.lumora.atomic")).stringForKey(QStringLiteral("value")), QStringLiteral("third"));
}

TEST(FoundationUserDefaults, UnreadableFileStartsEmptyAndIsReplaced) {
    const std::string path = ConfigFile("org.lumora.broken");
    ::mkdir(std::getenv("XDG_CONFIG_HOME"), 0700);
    // The s suffix makes std::string literals that keep their embedded NUL. The first entry has no
    // NUL, so a plain literal is enough for it.
    const std::string broken[] = {
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>",                          // truncated
        "<plist><dict><key>a</key><string>x\0y</string></dict></plist>"s,  // NUL in a string
        "<plist><dict><key>a\0</key><integer>1</integer></dict></plist>"s,  // NUL in a key
    };
    for (const std::string &contents : broken) {
        SCOPED_TRACE(contents);
        ASSERT_TRUE(lumora::test::WriteFile(path, contents));
        // Each broken file opens as empty settings and is replaced by the next successful write.
        NSUserDefaults defaults(QStringLiteral("org.lumora.broken"));
        EXPECT_FALSE(defaults.objectForKey(QStringLiteral("a")).isValid());
        defaults.setInteger(1, QStringLiteral("b"));
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(NSUserDefaults(QStringLiteral("org.lumora.broken")).integerForKey(QStringLiteral("b")), 1);
    }

    // The standard defaults live in the same folder, under the program's identifier.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults().filePath().startsWith(QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + u'/'));
    // standardUserDefaults returns one shared instance each time.
    EXPECT_EQ(&NSUserDefaults::standardUserDefaults(), &NSUserDefaults::standardUserDefaults());
}

// The names in the config folder that start with the identifier (FIFOs and links to devices
// too), sorted.
std::vector<std::string> SettingsFiles(const std::string &identifier) {
    std::vector<std::string> names;
    // QDir::System is what brings entries other than regular files into the listing, and
    // QDir::Name sorts the names.
    for (const QString &name : QDir(QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME"))).entryList(QDir::Files | QDir::System, QDir::Name))
        if (name.startsWith(QString::fromStdString(identifier))) names.push_back(name.toStdString());
    return names;
}

// A good write creates the file and an identical .backup. Cutting 12 bytes makes the file
// unparseable, so opening restores the backup's contents, moves the cut file aside and tells the
// user once. When the backup is broken too, the settings start empty and a second damaged copy is
// kept.
TEST(FoundationUserDefaults, ACutFileIsKeptAsideAndTheSettingsComeBackFromTheLastGoodCopy) {
    const std::string identifier = "org.lumora.cut";
    const std::string path = ConfigFile(identifier.c_str());
    const QVariantMap bookmarks{{QStringLiteral("Warm"), QStringLiteral("camera.interpolation.time=0.5;")}};
    {
        NSUserDefaults defaults(QString::fromStdString(identifier));
        defaults.setObject(bookmarks, QStringLiteral("bookmarks"));
        defaults.setInteger(3, QStringLiteral("count"));
        ASSERT_TRUE(defaults.synchronize());
        // takeDamageNotice returns a null string when nothing was wrong.
        EXPECT_EQ(defaults.takeDamageNotice(), QString()) << "nothing to tell";
    }
    EXPECT_EQ(ReadFile(path + ".backup"), ReadFile(path)) << "the last good copy is what was written";
    const std::string good = ReadFile(path);

    // 12 bytes cut off the end: the file no longer reads.
    ASSERT_TRUE(WriteFile(path, good.substr(0, good.size() - 12)));
    const std::string damaged = ReadFile(path);
    {
        NSUserDefaults defaults(QString::fromStdString(identifier));
        EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("bookmarks")), bookmarks);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("count")), 3);
        const QString notice = defaults.takeDamageNotice();
        EXPECT_TRUE(notice.contains(QStringLiteral("restored from its last good copy"))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QStringLiteral(".damaged"))) << notice.toStdString();
        EXPECT_EQ(defaults.takeDamageNotice(), QString()) << "told once";
    }
    // Kept aside as it was, and the file itself whole again at once.
    const std::vector<std::string> files = SettingsFiles(identifier);
    // Sorted by name: the plain file first, then the damaged copy with its tag between ".plist."
    // and ".damaged", then the backup.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], identifier + ".plist");
    EXPECT_EQ(files[2], identifier + ".plist.backup");
    // The size check guards the compare, since ".damaged" is 8 characters long.
    EXPECT_TRUE(files[1].rfind(identifier + ".plist.", 0) == 0 && files[1].size() > 8 &&
                files[1].compare(files[1].size() - 8, 8, ".damaged") == 0)
        << files[1];
    EXPECT_EQ(ReadFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/" + files[1]), damaged);
    // The file is rewritten from the backup while it is being opened, before any synchronize.
    EXPECT_EQ(ReadFile(path), good);
    {
        NSUserDefaults defaults(QString::fromStdString(identifier));
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("count")), 3);
        EXPECT_EQ(defaults.takeDamageNotice(), QString()) << "the next start finds nothing wrong";
    }

    // Both damaged: the settings start from their defaults, and the damaged file is still kept.
    ASSERT_TRUE(WriteFile(path, damaged));
    // "<plist>" on its own does not parse, so the backup is damaged as well.
    ASSERT_TRUE(WriteFile(path + ".backup", "<plist>"));
    {
        NSUserDefaults defaults(QString::fromStdString(identifier));
        EXPECT_FALSE(defaults.objectForKey(QStringLiteral("count")).isValid());
        EXPECT_TRUE(defaults.takeDamageNotice().contains(QStringLiteral("start from their defaults")));
    }
    // The plain file, the backup and two damaged copies.
    EXPECT_EQ(SettingsFiles(identifier).size(), 4u) << "a second damaged copy beside the first";

    // One value of the wrong type still costs only that value.
    {
        NSUserDefaults defaults(QString::fromStdString(identifier));
        // A string under "count" is stored as given. integerForKey then gives 0 for it, yet
        // bookmarks read back whole and no notice is raised, so a type mismatch does not count as
        // damage.
        defaults.setObject(QStringLiteral("not a number"), QStringLiteral("count"));
        defaults.setObject(bookmarks, QStringLiteral("bookmarks"));
        ASSERT_TRUE(defaults.synchronize());
    }
    NSUserDefaults defaults(QString::fromStdString(identifier));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("count")), 0);
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("bookmarks")), bookmarks);
    EXPECT_EQ(defaults.takeDamageNotice(), QString());
}

// Opens the other end of a FIFO at the path when it is still being waited for after three
// seconds, so that a reader blocked on it goes on (and the test fails on the time taken rather
// than hanging).
class FifoWatchdog {
public:
    // The thread waits up to three seconds for mDone. On timeout it opens the FIFO for writing
    // with O_NONBLOCK, which under POSIX succeeds only while a reader has it open, and closing it
    // at once gives that reader end-of-file.
    explicit FifoWatchdog(std::string path)
        : mThread([this, path = std::move(path)] {
              std::unique_lock<std::mutex> lock(mMutex);
              if (mWake.wait_for(lock, std::chrono::seconds(3), [this] { return mDone; })) return;
              const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (writer >= 0) ::close(writer);
          }) {}
    // mDone is set under the lock before notifying, so the waiting thread cannot miss it. It then
    // returns without touching the FIFO, and join waits for it to finish.
    ~FifoWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDone = true;
        }
        mWake.notify_all();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mDone = false;
    // Declared last because members start in declaration order, so the thread never runs before
    // the mutex, condition variable and flag exist.
    std::thread mThread;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// lstat reports on a link itself rather than on its target. A failure is recorded as a test
// failure, and a zeroed stat is returned.
struct stat Lstat(const std::string &path) {
    struct stat info = {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Settings files that are no sane file are never read whole nor waited on: each is kept aside
// as a damaged file, the settings come back from the last good copy, and the user is told once.
TEST(FoundationUserDefaults, ASettingsFileThatIsNoSaneFileIsKeptAsideAndTheLastGoodCopyRestored) {
    const std::string identifier = "org.lumora.odd";
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    const std::string path = ConfigFile(identifier.c_str());
    // Cut off inside an element, so it cannot parse.
    const std::string cut = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>count</key><inte";
    // A whole property list, but of 16 MB and more.
    const std::string oversize = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>count</key><integer>7</integer>"
                                 "<key>padding</key><string>" + std::string(16 << 20, 'x') + "</string></dict></plist>";
    struct Case {
        const char *name;
        std::function<bool()> make;
        std::function<void(const std::string &kept, const struct stat &before)> check;
    };
    // Each case puts something odd in place of the good file, and its check looks at what was kept
    // aside under the .damaged name.
    const Case cases[] = {
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", path.c_str()) == 0; },
         [](const std::string &kept, const struct stat &) {
             // readlink does not add a terminating NUL, so the buffer starts zeroed and one byte
             // of it is never filled.
             char target[64] = {};
             EXPECT_TRUE(S_ISLNK(Lstat(kept).st_mode)) << "the link itself is kept";
             EXPECT_GT(::readlink(kept.c_str(), target, sizeof target - 1), 0);
             EXPECT_STREQ(target, "/dev/zero");
             struct stat device = {};
             EXPECT_TRUE(::stat("/dev/zero", &device) == 0 && S_ISCHR(device.st_mode)) << "nothing written into /dev";
         }},
        {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0600) == 0; },
         [](const std::string &kept, const struct stat &) { EXPECT_TRUE(S_ISFIFO(Lstat(kept).st_mode)); }},
        {"a property list over 16 MB", [&] { return WriteFile(path, oversize); },
         [&](const std::string &kept, const struct stat &) { EXPECT_EQ(off_t(Lstat(kept).st_size), off_t(oversize.size())); }},
        // Root reads it all the same: cut short, it is damaged for root too.
        {"mode 000, cut short", [&] { return WriteFile(path, cut) && ::chmod(path.c_str(), 0) == 0; },
         [&](const std::string &kept, const struct stat &before) {
             const struct stat info = Lstat(kept);
             EXPECT_TRUE(S_ISREG(info.st_mode));
             EXPECT_NE(info.st_mode & S_IRUSR, 0u) << "the owner can read what was kept";
             EXPECT_NE(info.st_ino, before.st_ino) << "a copy, not a link sharing the file's mode";
             EXPECT_EQ(ReadFile(kept), cut);
             EXPECT_NE(Lstat(ConfigFile("org.lumora.odd")).st_mode & S_IRUSR, 0u) << "the new file reads at the next start";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes every file left by the previous case, odd entries included, so that each case
        // starts from only what its own good write makes.
        for (const std::string &name : SettingsFiles(identifier)) ::unlink((config + "/" + name).c_str());
        {
            NSUserDefaults defaults(QString::fromStdString(identifier));
            defaults.setInteger(3, QStringLiteral("count"));
            // Creates the file and its backup holding count 3, which is the value recovery must
            // bring back.
            ASSERT_TRUE(defaults.synchronize());
        }
        const std::string good = ReadFile(path);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_TRUE(c.make());
        struct stat before = {};
        ::stat(path.c_str(), &before);

        QString notice;
        qint64 count = 0;
        const auto start = std::chrono::steady_clock::now();
        {
            // Opening happens while the watchdog runs. A reader blocked on the FIFO would be
            // released after three seconds, and the two-second limit below would then fail instead
            // of the test hanging.
            FifoWatchdog watchdog(path);
            NSUserDefaults defaults(QString::fromStdString(identifier));
            count = defaults.integerForKey(QStringLiteral("count"));
            notice = defaults.takeDamageNotice();
            EXPECT_EQ(defaults.takeDamageNotice(), QString()) << "told once";
        }
        EXPECT_LT(SecondsSince(start), 2.0) << "no waiting for a writer";
        EXPECT_EQ(count, 3);
        EXPECT_TRUE(notice.contains(QStringLiteral("restored from its last good copy"))) << notice.toStdString();

        const std::vector<std::string> files = SettingsFiles(identifier);
        EXPECT_EQ(files.size(), 3u);
        // The checks below index files[1], so they are skipped when the count is wrong.
        if (files.size() != 3u) continue;
        EXPECT_TRUE(files[1].size() > 8 && files[1].compare(files[1].size() - 8, 8, ".damaged") == 0) << files[1];
        EXPECT_TRUE(notice.contains(QString::fromStdString(files[1]))) << notice.toStdString();
        EXPECT_TRUE(S_ISREG(Lstat(path).st_mode)) << "a settings file again in its place";
        EXPECT_EQ(ReadFile(path), good);
        c.check(config + "/" + files[1], before);
        NSUserDefaults again(QString::fromStdString(identifier));
        EXPECT_EQ(again.takeDamageNotice(), QString()) << "the next start finds nothing wrong";
    }

    // A last good copy that is a link to a FIFO is not waited on either, and the FIFO is left a
    // FIFO: the copy written anew takes the link's place.
    for (const std::string &name : SettingsFiles(identifier)) ::unlink((config + "/" + name).c_str());
    const std::string fifo = config + "/elsewhere.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), (path + ".backup").c_str()), 0);
    ASSERT_TRUE(WriteFile(path, cut));
    const auto start = std::chrono::steady_clock::now();
    {
        FifoWatchdog watchdog(fifo);
        NSUserDefaults defaults(QString::fromStdString(identifier));
        EXPECT_TRUE(defaults.takeDamageNotice().contains(QStringLiteral("start from their defaults")));
    }
    EXPECT_LT(SecondsSince(start), 2.0) << "no waiting for a writer";
    EXPECT_TRUE(S_ISFIFO(Lstat(fifo).st_mode));
    // The backup is a regular file again, so the new copy replaced the link rather than being
    // written through it into the FIFO.
    EXPECT_TRUE(S_ISREG(Lstat(path + ".backup").st_mode));
    ::unlink(fifo.c_str());
}

}  // namespace
