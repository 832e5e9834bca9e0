// Naming a file without replacing anything, on a folder of the test home's file system (which
// takes renameat2's RENAME_NOREPLACE) and on a FAT file system through FUSE (which takes neither
// that flag nor hard links); and a file written at the name right before the naming (a test
// hook in rename and renameat2) stays.
#include <gtest/gtest.h>

#include <Carbon/Files.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FatFolder.h"
#include "support/TestFolders.h"

namespace {

// Run once, right before a rename, or a renameat2 other than RENAME_NOREPLACE's, to the name
// gHookedName: the test's hand between the naming's last look at the name and its act.
std::function<void()> gBeforeRename;
std::string gHookedName;
std::atomic<bool> gHookArmed{false};

void BeforeRenameTo(const char *to) {
    if (to != nullptr && gHookArmed.load() && to == gHookedName && gHookArmed.exchange(false)) gBeforeRename();
}

}  // namespace

extern "C" int rename(const char *from, const char *to) noexcept {
    BeforeRenameTo(to);
    static const auto real = reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags) noexcept {
    if (flags != RENAME_NOREPLACE) BeforeRenameTo(to);
    static const auto real = reinterpret_cast<int (*)(int, const char *, int, const char *, unsigned int)>(dlsym(RTLD_NEXT, "renameat2"));
    return real(fromFolder, from, toFolder, to, flags);
}

namespace {

using lumora::test::ReadFile;
using lumora::test::WriteFile;

bool Exists(const std::string &path) {
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
}

void NamesWithoutReplacing(const std::string &folder) {
    struct Case {
        const char *name;
        const char *atTheName;  // nullptr: nothing there
        bool overEmptyClaim;
        int error;
    };
    for (const Case &c : {Case{"a free name", nullptr, false, 0}, Case{"a name holding a file", "theirs", false, EEXIST},
                          Case{"a name holding a file, claimed", "theirs", true, EEXIST},
                          Case{"an empty file not claimed", "", false, EEXIST},
                          Case{"the caller's empty claim", "", true, 0}}) {
        SCOPED_TRACE(c.name);
        const std::string from = folder + "/.written.XXXXXX", to = folder + "/Named.mov";
        ASSERT_TRUE(WriteFile(from, "recorded"));
        if (c.atTheName != nullptr) {
            ASSERT_TRUE(WriteFile(to, c.atTheName));
        }
        EXPECT_EQ(lumora::carbon::NameWithoutReplacing(from.c_str(), to.c_str(), c.overEmptyClaim), c.error);
        if (c.error == 0) {
            EXPECT_EQ(ReadFile(to), "recorded");
            EXPECT_FALSE(Exists(from)) << "the old name goes";
        } else {
            EXPECT_EQ(ReadFile(from), "recorded") << "the file stays where it was";
            EXPECT_EQ(ReadFile(to), c.atTheName);
        }
        unlink(from.c_str());
        unlink(to.c_str());
    }
}

// A file put at the name after it was looked at and before the file takes it: written into the
// empty claim (a copy onto it), or put there by a rename (a file system without RENAME_EXCHANGE
// cannot tell that one: `byRename` only where it can). The claim is the caller's, or made by the
// naming itself (`withoutLinks`: on a file system without hard links).
void AFileWrittenAtTheNameRightBeforeTheNamingStays(const std::string &folder, bool byRename, bool withoutLinks) {
    for (const bool callersClaim : {true, false}) {
        if (!callersClaim && !withoutLinks) continue;
        SCOPED_TRACE(callersClaim ? "the caller's claim" : "a claim made by the naming");
        const std::string from = folder + "/.written.XXXXXX", to = folder + "/Named.mov", theirs = folder + "/theirs";
        ASSERT_TRUE(WriteFile(from, "recorded"));
        if (callersClaim) {
            ASSERT_TRUE(WriteFile(to, ""));
        }
        gHookedName = to;
        gBeforeRename = [&] {
            if (byRename) {
                ASSERT_TRUE(WriteFile(theirs, "theirs"));
                ASSERT_EQ(rename(theirs.c_str(), to.c_str()), 0);
            } else {
                const int fd = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(write(fd, "theirs", 6), 6);
                close(fd);
            }
        };
        gHookArmed = true;
        EXPECT_EQ(lumora::carbon::NameWithoutReplacing(from.c_str(), to.c_str(), callersClaim), EEXIST);
        EXPECT_FALSE(gHookArmed.exchange(false)) << "the naming renamed nothing onto the name";
        EXPECT_EQ(ReadFile(to), "theirs");
        EXPECT_EQ(ReadFile(from), "recorded") << "the file stays where it was";
        unlink(from.c_str());
        unlink(to.c_str());
    }
}

TEST(FileNaming, NamesWithoutReplacingWhereTheKernelDoesIt) {
    lumora::test::ScopedFolder folder("naming");
    NamesWithoutReplacing(folder.path());
    // A symbolic link at the name is no claim, even one to an empty file.
    const std::string from = folder.file("from"), to = folder.file("to");
    ASSERT_TRUE(WriteFile(from, "recorded") && WriteFile(folder.file("empty"), ""));
    ASSERT_EQ(symlink("empty", to.c_str()), 0);
    EXPECT_EQ(lumora::carbon::NameWithoutReplacing(from.c_str(), to.c_str(), true), EEXIST);
    EXPECT_EQ(ReadFile(from), "recorded");
}

TEST(FileNaming, AFileWrittenAtTheClaimRightBeforeTheNamingStays) {
    lumora::test::ScopedFolder folder("naming");
    for (const bool byRename : {false, true}) {
        SCOPED_TRACE(byRename ? "put there by a rename" : "written into the claim");
        AFileWrittenAtTheNameRightBeforeTheNamingStays(folder.path(), byRename, false);
    }
    lumora::test::OnEachFatKind([&](const lumora::test::FatKind &, lumora::test::FatFolder &fat) {
        AFileWrittenAtTheNameRightBeforeTheNamingStays(fat.path(), false, true);
    });
}

TEST(FileNaming, NamesWithoutReplacingOnAFileSystemWithoutHardLinks) {
    lumora::test::OnEachFatKind([&](const lumora::test::FatKind &kind, lumora::test::FatFolder &fat) {
        ASSERT_TRUE(WriteFile(fat.file("a"), "a"));
        ASSERT_NE(link(fat.file("a").c_str(), fat.file("b").c_str()), 0) << kind.name << " has no hard links";
        NamesWithoutReplacing(fat.path());
    });
}

}  // namespace
