// Naming a file without replacing anything, on a folder of the test home's file system (which
// takes renameat2's RENAME_NOREPLACE) and on a FAT file system through FUSE (which takes neither
// that flag nor hard links).
#include <gtest/gtest.h>

#include <Carbon/Files.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FatFolder.h"
#include "support/TestFolders.h"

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

TEST(FileNaming, NamesWithoutReplacingOnAFileSystemWithoutHardLinks) {
    lumora::test::OnEachFatKind([&](const lumora::test::FatKind &kind, lumora::test::FatFolder &fat) {
        ASSERT_TRUE(WriteFile(fat.file("a"), "a"));
        ASSERT_NE(link(fat.file("a").c_str(), fat.file("b").c_str()), 0) << kind.name << " has no hard links";
        NamesWithoutReplacing(fat.path());
    });
}

}  // namespace
