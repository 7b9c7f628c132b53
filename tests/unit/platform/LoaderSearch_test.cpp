/*
 * Tests how the dynamic loader's search folders are collected and searched. ld.so.conf files are
 * parsed with their includes and comments, LD_LIBRARY_PATH entries come first, and a file is
 * looked up folder by folder. The tests use files in a scratch folder and the real libc.
 */
#include "platform/LoaderSearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/TempFolder.h"

namespace {

// Reports whether Item is one of the list's entries.
bool Contains(const std::vector<std::string>& List, const std::string& Item) {
    return std::find(List.begin(), List.end(), Item) != List.end();
}

// Comments, blank lines and the hwcap line add nothing, colon-separated lists are split, and
// trailing slashes are removed. The expected order traces the cycle: a.conf gives a, b and c.
// b.conf re-reads ld.so.conf, whose include is skipped, which adds e, and then d follows. The
// outer file's e is not listed again.
TEST(LoaderSearch, LdSoConfWithIncludesAndComments) {
    TTempFolder folder;
    std::filesystem::create_directory(folder / "conf.d");
    folder.Write("conf.d/a.conf", "# multiarch\n/opt/a/lib\n/opt/b/lib:/opt/c/lib\n");
    folder.Write("conf.d/b.conf", "include ../ld.so.conf\n/opt/d/lib # trailing comment\n");
    const std::string conf = folder.Write("ld.so.conf", "include conf.d/*.conf\n\nhwcap 0 nosegneg\n/opt/e/lib/\n");
    const auto dirs = ReadLdSoConf(conf);
    // Includes are read where they stand; the include cycle through b.conf ends.
    EXPECT_EQ(dirs, (std::vector<std::string>{"/opt/a/lib", "/opt/b/lib", "/opt/c/lib", "/opt/e/lib", "/opt/d/lib"}));
    // A missing file gives an empty list, not an error.
    EXPECT_TRUE(ReadLdSoConf(folder / "missing.conf").empty());
}

// Folders are tried in list order. A folder named like the library does not count as a match, and
// an empty name finds nothing. A full path is returned as it is, even with no folders given.
TEST(LoaderSearch, FirstFolderHoldingTheFileWins) {
    TTempFolder folder;
    std::filesystem::create_directory(folder / "one");
    std::filesystem::create_directory(folder / "two");
    std::filesystem::create_directory(folder / "two/libx.so");
    folder.Write("two/liby.so", "");
    folder.Write("one/liby.so", "");
    const std::vector<std::string> dirs{folder / "one", folder / "two"};
    EXPECT_EQ(FindFileInDirectories("liby.so", dirs), folder / "one/liby.so");
    EXPECT_EQ(FindFileInDirectories("libx.so", dirs), ""); // a folder is not a library
    EXPECT_EQ(FindFileInDirectories("", dirs), "");
    EXPECT_EQ(FindFileInDirectories(folder / "two/liby.so", {}), folder / "two/liby.so");
}

// The fake libc.so.6 in the first LD_LIBRARY_PATH entry hides the system one, which shows that the
// variable's folders are searched before /usr/lib.
TEST(LoaderSearch, LibraryPathComesFirstAndSystemLibrariesAreFound) {
    TTempFolder folder;
    folder.Write("libc.so.6", "");
    const TScopedEnv path("LD_LIBRARY_PATH", (folder.Path() + "::/nonexistent").c_str());
    const auto dirs = LoaderSearchDirectories();
    ASSERT_FALSE(dirs.empty());
    EXPECT_EQ(dirs.front(), folder.Path());
    EXPECT_TRUE(Contains(dirs, "/usr/lib"));
    EXPECT_EQ(FindOnLoaderPath("libc.so.6"), folder / "libc.so.6");
}

// With LD_LIBRARY_PATH unset, the real libc is found in the system folders, and a name nothing
// provides gives an empty result.
TEST(LoaderSearch, SystemLibraryOnTheLoaderPath) {
    const TScopedEnv path("LD_LIBRARY_PATH", nullptr);
    const std::string libc = FindOnLoaderPath("libc.so.6");
    EXPECT_NE(libc.find("/libc.so.6"), std::string::npos) << libc;
    EXPECT_EQ(FindOnLoaderPath("libdoes-not-exist.so.9"), "");
}

} // namespace
