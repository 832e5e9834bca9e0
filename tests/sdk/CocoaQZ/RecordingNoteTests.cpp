// The note of a recording under way (QRecordingNote) against another instance's scan for the
// notes of cut-off recordings, interleaved at the one point where they meet: after the writer
// has made its new file and before it locks it (this program's flock(2) runs the scan there);
// the scan of thousands of notes under the usual limit of 1024 open files, and its drops
// against notes other processes hold; which folder a note takes for its recording's.
#include <CocoaQZ/QTKit/QRecordingNote.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/ChildProcess.h"
#include "support/NumberedMovies.h"
#include "support/TestFolders.h"

namespace {

// Run once, by the next flock of a file named ".Recording-*", before it locks.
std::function<void(const std::string &path)> gBeforeNoteLock;
std::atomic<bool> gArmed{false};

}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    if (gArmed.load()) {
        const std::string path = lumora::test::PathOfDescriptor(fd);
        if (path.find("/.Recording-") != std::string::npos && gArmed.exchange(false)) gBeforeNoteLock(path);
    }
    return real(fd, operation);
}

// Syncs to the disk while counted.
std::atomic<bool> gCountingSyncs{false};
std::atomic<int> gSyncs{0};

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (gCountingSyncs.load()) ++gSyncs;
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    using Fdatasync = int (*)(int);
    static const auto real = reinterpret_cast<Fdatasync>(dlsym(RTLD_NEXT, "fdatasync"));
    if (gCountingSyncs.load()) ++gSyncs;
    return real(fd);
}

extern "C" int syncfs(int fd) noexcept {
    using Syncfs = int (*)(int);
    static const auto real = reinterpret_cast<Syncfs>(dlsym(RTLD_NEXT, "syncfs"));
    if (gCountingSyncs.load()) ++gSyncs;
    return real(fd);
}

namespace {

QStringList NoteFiles() {
    return QDir(QRecordingNote::notesFolderPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

bool NoUnfinishedNotes() {
    for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) {
        ADD_FAILURE() << "found " << unfinished.note->path().toStdString();
        return false;
    }
    return true;
}

TEST(RecordingNote, AScanBetweenItsMakingAndItsLockNeitherTakesNorUnlocksIt) {
    struct Case {
        const char *name;
        // What the other instance's scan does with the new file; `scanned` is the file it holds
        // (-1 when it is done with it).
        std::function<void(const std::string &path, int &scanned)> scan;
    };
    const Case cases[] = {
        // It finds the file unlocked and takes it (a note its writer died before putting in place).
        {"a whole scan", [](const std::string &, int &) { EXPECT_TRUE(NoUnfinishedNotes()); }},
        // It has locked the file and is about to decide, while the writer tries its lock.
        {"a scan holding the file",
         [](const std::string &path, int &scanned) {
             scanned = open(path.c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_GE(scanned, 0);
             ASSERT_EQ(flock(scanned, LOCK_EX | LOCK_NB), 0);
         }},
    };
    lumora::test::ScopedFolder movies("Movies");
    const QString movie = QString::fromStdString(movies.file("Lumora 0000.mov"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int scanned = -1;
        std::string scannedPath;
        gBeforeNoteLock = [&](const std::string &path) {
            scannedPath = path;
            c.scan(path, scanned);
        };
        gArmed = true;
        std::unique_ptr<QRecordingNote> note = QRecordingNote::noteRecording(movie, {});
        EXPECT_FALSE(gArmed.exchange(false)) << "the writer locked a new file";
        if (scanned >= 0) {
            // The scan goes on: the file it holds is a hidden note nobody holds, and goes.
            unlink(scannedPath.c_str());
            close(scanned);
        }
        ASSERT_NE(note, nullptr) << "the recording is noted";
        EXPECT_EQ(note->moviePath(), movie);
        EXPECT_EQ(NoteFiles(), QStringList{QFileInfo(note->path()).fileName()}) << "in place, and nothing else";
        EXPECT_TRUE(NoUnfinishedNotes()) << "a recording under way: no scan takes its note";
        note->drop();
        EXPECT_TRUE(NoteFiles().isEmpty());
    }
}

// The usual soft limit of open files for the scope.
class ScopedFileLimit {
public:
    explicit ScopedFileLimit(rlim_t files) {
        getrlimit(RLIMIT_NOFILE, &mSaved);
        rlimit lowered = mSaved;
        lowered.rlim_cur = std::min<rlim_t>(files, mSaved.rlim_max);
        mSet = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedFileLimit() { setrlimit(RLIMIT_NOFILE, &mSaved); }
    bool set() const { return mSet; }

private:
    rlimit mSaved{};
    bool mSet = false;
};

int OpenDescriptors() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count - 3;  // ".", ".." and the listing's own
}

// Whether another open file of the note could lock it now.
bool LockedElsewhere(const QString &path) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
}

// `count` notes of cut-off recordings in the notes folder; their names, in order.
QStringList WriteNotes(int count, const std::string &movies) {
    const std::string folder = QRecordingNote::notesFolderPath().toStdString();
    QDir().mkpath(QString::fromStdString(folder));
    QStringList names;
    for (int n = 0; n < count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Recording-%06d.plist", n);
        const std::string text = "<plist version=\"1.0\"><dict><key>movie</key><string>" + movies + "/Lumora " +
                                 std::to_string(1000 + n) + ".mov</string></dict></plist>";
        if (!lumora::test::WriteFile(folder + "/" + name, text)) return {};
        names << name;
    }
    return names;
}

TEST(RecordingNote, AScanOfThousandsOfNotesUnderTheUsualLimitOfOpenFilesHoldsOneAtATime) {
    lumora::test::ScopedFolder movies("Movies");
    constexpr int kNotes = 3000;
    const QStringList written = WriteNotes(kNotes, movies.path());
    ASSERT_EQ(written.size(), kNotes);
    ScopedFileLimit limit(1024);
    ASSERT_TRUE(limit.set());
    const int before = OpenDescriptors();
    int most = 0, unlocked = 0;
    QStringList visited, unreadable;
    for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) {
        if (!unfinished.error.isEmpty()) unreadable << unfinished.error;
        if (visited.size() % 100 == 0) {
            if (!LockedElsewhere(unfinished.note->path())) ++unlocked;
            most = std::max(most, OpenDescriptors() - before);
        }
        visited << QFileInfo(unfinished.note->path()).fileName();
    }
    visited.sort();
    EXPECT_EQ(visited, written) << "every note, once";
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.size() << " unreadable, the first: " << unreadable.value(0).toStdString();
    EXPECT_EQ(unlocked, 0) << "each note is locked while it is visited";
    EXPECT_LE(most, 2) << "descriptors held by the scan at once";
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(NoteFiles(), written) << "a scan alone drops nothing";

    // With no descriptor to spare once the notes are listed, each is passed by: not unreadable,
    // and left for a later scan.
    auto starved = QRecordingNote::unfinishedNotes();
    std::vector<int> spent;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) spent.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    int passed = 0;
    for (QRecordingNote::Unfinished &unfinished : starved) {
        ++passed;
        unfinished.note->drop();
    }
    for (const int fd : spent) close(fd);
    EXPECT_EQ(passed, 0);
    EXPECT_EQ(NoteFiles(), written);

    for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) unfinished.note->drop();
    EXPECT_TRUE(NoteFiles().isEmpty());
}

TEST(RecordingNote, NoDropRemovesANoteAnotherProcessHolds) {
    // A scan that drops every note it is given (as a recovery drops each note it is done with),
    // past a thousand notes of dead writers, under the usual limit of open files, meets the note
    // of a recording another process is making.
    struct Case {
        const char *name;
        // The shell script the other process runs, its note at $1 (a name no note has yet, or
        // held by this scan when `whileVisited`): it prints "held" once it holds it, then keeps
        // it until its input ends.
        const char *holder;
        bool whileVisited;
    };
    const Case cases[] = {
        {"held before the scan meets it", "exec 9<\"$1\" && flock -n 9 && echo held && cat >/dev/null", false},
        // Another note put at its name while the scan holds the one it took there.
        {"put at its name while the scan holds it",
         "t=\"$1.new\"; : >\"$t\" && exec 9<\"$t\" && flock -n 9 && mv \"$t\" \"$1\" && echo held && cat >/dev/null", true},
    };
    lumora::test::ScopedFolder movies("Movies");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kNotes = 1500;
        ASSERT_EQ(WriteNotes(kNotes, movies.path()).size(), kNotes);
        // The newest note: the scan meets it last.
        const QString live = QRecordingNote::notesFolderPath() + QStringLiteral("/Recording-Li5eOn.plist");
        ASSERT_TRUE(lumora::test::WriteFile(live.toStdString(), "<plist version=\"1.0\"><dict><key>movie</key><string>" +
                                                                    movies.file("Lumora 0000.mov") + "</string></dict></plist>"));
        const timespec later[2] = {{time(nullptr) + 60, 0}, {time(nullptr) + 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(live).constData(), later, 0), 0);
        std::unique_ptr<lumora::test::ChildProcess> holder;
        const auto hold = [&] {
            holder = std::make_unique<lumora::test::ChildProcess>(
                std::vector<std::string>{"/bin/sh", "-c", c.holder, "sh", live.toStdString()});
            ASSERT_EQ(holder->line(), "held");
        };
        if (!c.whileVisited) hold();
        {
            ScopedFileLimit limit(1024);
            ASSERT_TRUE(limit.set());
            int unreadable = 0;
            for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) {
                if (!unfinished.error.isEmpty()) ++unreadable;
                if (c.whileVisited && unfinished.note->path() == live) hold();
                unfinished.note->drop();
            }
            EXPECT_EQ(unreadable, 0);
        }
        EXPECT_EQ(NoteFiles(), QStringList{QFileInfo(live).fileName()}) << "the held note stays; the others go";
        EXPECT_TRUE(LockedElsewhere(live));
        holder.reset();
        QFile::remove(live);
    }
}

TEST(RecordingNote, TheRecordingsFolderIsTheOneItWasMadeIn) {
    // The recording's folder is then replaced at its path, as a disk that is not mounted leaves
    // its empty mount point: the note waits for its own folder.
    struct Case {
        const char *name;
        // Run in the movies folder's parent, the folder at "Movies", the recording's there.
        const char *change;
        bool there;
        // The note is written as notes were before they said their folder.
        bool earlierNote = false;
    };
    const Case cases[] = {
        {"the folder it was made in", "true", true},
        {"no folder at its path", "mv Movies Away", false},
        {"an empty folder at its path", "mv Movies Away && mkdir Movies", false},
        {"a file at its path", "mv Movies Away && : >Movies", false},
        // A disk mounted again, under another device number or with other inode numbers.
        {"another folder holding its files", "mv Movies Away && mkdir Movies && mv Away/.Lumora* Movies/", true},
        {"another folder holding its claim alone", "mv Movies Away && mkdir Movies && mv Away/*.mov Movies/", true},
        {"another folder holding the user's own movie of its name",
         "mv Movies Away && mkdir Movies && echo mine >'Movies/Lumora 0000.mov' && : >'Movies/.Lumora 0000.qt.Ab12Cd'", false},
        {"another folder holding another recording's files",
         "mv Movies Away && mkdir Movies && : >'Movies/Lumora 00000.mov' && : >'Movies/.Lumora 0001.qt.Ab12Cd'", false},
        {"an empty folder, the note written before", "mv Movies Away && mkdir Movies", true, true},
        {"no folder, the note written before", "mv Movies Away", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::ScopedFolder disk("Disk");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(disk.file("Movies"))));
        const std::string movie = disk.file("Movies/Lumora 0000.mov");
        ASSERT_TRUE(lumora::test::WriteFile(movie, ""));
        ASSERT_TRUE(lumora::test::WriteFile(disk.file("Movies/.Lumora 0000.aiff.Zz99Yy"), lumora::test::AiffBytes(0.2)));
        if (c.earlierNote) {
            QDir().mkpath(QRecordingNote::notesFolderPath());
            ASSERT_TRUE(lumora::test::WriteFile(QRecordingNote::notesFolderPath().toStdString() + "/Recording-Ear1Er.plist",
                                                "<plist version=\"1.0\"><dict><key>movie</key><string>" + movie +
                                                    "</string></dict></plist>"));
        } else {
            ASSERT_NE(QRecordingNote::noteRecording(QString::fromStdString(movie), {}), nullptr);  // its writer dies
        }
        ASSERT_EQ(std::system(("cd '" + disk.path() + "' && " + c.change).c_str()), 0);
        int found = 0;
        for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) {
            ++found;
            EXPECT_EQ(unfinished.note->folderIsThere(), c.there);
            unfinished.note->drop();
        }
        EXPECT_EQ(found, 1);
    }
}

TEST(RecordingNote, NotesWaitingForTheirFolderCostNoSyncAndAreMarkedOnce) {
    // The notes of recordings whose folder is not there, marked waiting once the user has been
    // told, at one start and the next; one written before notes were marked by their name.
    lumora::test::ScopedFolder movies("Movies");
    const std::string absent = movies.path() + "/Absent";
    constexpr int kNotes = 1000;
    QStringList written = WriteNotes(kNotes, absent);
    ASSERT_EQ(written.size(), kNotes);
    const std::string folder = QRecordingNote::notesFolderPath().toStdString();
    ASSERT_TRUE(lumora::test::WriteFile(folder + "/Recording-Ear1Er.plist",
                                        "<plist version=\"1.0\"><dict><key>movie</key><string>" + absent +
                                            "/Lumora 0000.mov</string><key>waiting</key><true/></dict></plist>"));
    struct Seen {
        int waiting = 0, marked = 0;
        std::set<ino_t> inodes;
    };
    const auto start = [] {
        Seen seen;
        gSyncs = 0;
        gCountingSyncs = true;
        for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) {
            EXPECT_FALSE(unfinished.note->folderIsThere());
            if (unfinished.note->waiting()) ++seen.waiting;
            if (unfinished.note->markWaiting()) ++seen.marked;
            EXPECT_TRUE(unfinished.note->waiting());
            struct stat info{};
            if (stat(QFile::encodeName(unfinished.note->path()).constData(), &info) == 0) seen.inodes.insert(info.st_ino);
        }
        gCountingSyncs = false;
        return seen;
    };
    const Seen first = start();
    EXPECT_EQ(first.waiting, 1) << "the note marked before";
    EXPECT_EQ(first.marked, kNotes + 1);
    EXPECT_EQ(gSyncs.load(), 0) << "a mark is no note written anew";
    const Seen next = start();
    EXPECT_EQ(next.waiting, kNotes + 1);
    EXPECT_EQ(next.marked, kNotes + 1);
    EXPECT_EQ(gSyncs.load(), 0);
    EXPECT_EQ(next.inodes, first.inodes) << "no note is written anew";
    EXPECT_EQ(QRecordingNote::notedMovies().size(), kNotes + 1) << "a waiting note's recording is still the note's";
    for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) unfinished.note->drop();
    EXPECT_TRUE(NoteFiles().isEmpty());
}

TEST(RecordingNote, NotesGatheredAreMarkedWaitingOnlyWhenAskedAndOnlyIfStillTheSame) {
    // A recovery gathers the notes whose folder is not there, tells the user, then marks them:
    // what it gathered is marked then and only then, each note as it was gathered.
    lumora::test::ScopedFolder movies("Movies");
    const QStringList written = WriteNotes(4, movies.path() + "/Absent");
    ASSERT_EQ(written.size(), 4);
    const QString folder = QRecordingNote::notesFolderPath() + QLatin1Char('/');
    std::vector<QRecordingNote::Reference> gathered;
    for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) gathered.push_back(unfinished.note->reference());
    ASSERT_EQ(gathered.size(), 4u);
    const auto waitingNotes = [] {
        QStringList waiting;
        for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes())
            if (unfinished.note->waiting()) waiting << QFileInfo(unfinished.movie).fileName();
        waiting.sort();
        return waiting;
    };
    EXPECT_TRUE(waitingNotes().isEmpty()) << "nothing is marked while gathered (a quit then marks nothing)";

    // Since: the second is held by another process, the third's name holds another note, the
    // fourth is gone.
    lumora::test::ChildProcess holder({"/bin/sh", "-c", "exec 9<\"$1\" && flock -n 9 && echo held && cat >/dev/null", "sh",
                                       (folder + written[1]).toStdString()});
    ASSERT_EQ(holder.line(), "held");
    const std::string third = (folder + written[2]).toStdString();
    ASSERT_TRUE(lumora::test::WriteFile(third + ".new", lumora::test::ReadFile(third)));
    ASSERT_EQ(rename((third + ".new").c_str(), third.c_str()), 0);
    ASSERT_EQ(unlink((folder + written[3]).toStdString().c_str()), 0);
    EXPECT_EQ(QRecordingNote::markWaiting(gathered), 1);
    holder.finish();
    EXPECT_EQ(waitingNotes(), QStringList{"Lumora 1000.mov"});
    // Gathered again, the marked one is marked already.
    gathered.clear();
    for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) gathered.push_back(unfinished.note->reference());
    EXPECT_EQ(QRecordingNote::markWaiting(gathered), 3);
    EXPECT_EQ(waitingNotes(), (QStringList{"Lumora 1000.mov", "Lumora 1001.mov", "Lumora 1002.mov"}));
    for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) unfinished.note->drop();
}

}  // namespace
