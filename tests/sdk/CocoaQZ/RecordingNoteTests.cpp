// The note of a recording under way (QRecordingNote) against another instance's scan for the
// notes of cut-off recordings, interleaved at the one point where they meet: after the writer
// has made its new file and before it locks it. This program's flock(2) runs the scan there.
#include <CocoaQZ/QTKit/QRecordingNote.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/TestFolders.h"

namespace {

// Run once, by the next flock of a file named ".Recording-*", before it locks.
std::function<void(const std::string &path)> gBeforeNoteLock;
std::atomic<bool> gArmed{false};

std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    if (gArmed.load()) {
        const std::string path = PathOf(fd);
        if (path.find("/.Recording-") != std::string::npos && gArmed.exchange(false)) gBeforeNoteLock(path);
    }
    return real(fd, operation);
}

namespace {

QStringList NoteFiles() {
    return QDir(QRecordingNote::notesFolderPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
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
        {"a whole scan", [](const std::string &, int &) { EXPECT_TRUE(QRecordingNote::unfinishedNotes().empty()); }},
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
        std::unique_ptr<QRecordingNote> note = QRecordingNote::noteRecording(movie);
        EXPECT_FALSE(gArmed.exchange(false)) << "the writer locked a new file";
        if (scanned >= 0) {
            // The scan goes on: the file it holds is a hidden note nobody holds, and goes.
            unlink(scannedPath.c_str());
            close(scanned);
        }
        ASSERT_NE(note, nullptr) << "the recording is noted";
        EXPECT_EQ(note->moviePath(), movie);
        EXPECT_EQ(NoteFiles(), QStringList{QFileInfo(note->path()).fileName()}) << "in place, and nothing else";
        EXPECT_TRUE(QRecordingNote::unfinishedNotes().empty()) << "a recording under way: no scan takes its note";
        note->drop();
        EXPECT_TRUE(NoteFiles().isEmpty());
    }
}

}  // namespace
