#include "systools/SysInfo.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "BuildConfig.h"
#include "support/TempFolder.h"

namespace {

struct TVersionCase {
    TOSVersionNumbers Numbers;
    const char* Expected;
};

void PrintTo(const TVersionCase& Case, std::ostream* Out) {
    *Out << Case.Numbers.Major << "." << Case.Numbers.Minor << "." << Case.Numbers.Build;
}


class OSVersion : public ::testing::TestWithParam<TVersionCase> {};

TEST_P(OSVersion, NameFromTheTable) { EXPECT_EQ(FormatOSVersionName(GetParam().Numbers), GetParam().Expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OSVersion,
    ::testing::Values(TVersionCase{{6, 3, 9600, ""}, "Windows 8.1 Build 9600"},
                      TVersionCase{{6, 1, 7601, "Service Pack 1"}, "Windows 7 Build 7601 (Service Pack 1)"},
                      TVersionCase{{6, 4, 9841, ""}, " Build 9841"}, TVersionCase{{5, 3, 1, ""}, " Build 1"},
                      TVersionCase{{11, 0, 22000, ""}, "11.0 Build 22000"},
                      TVersionCase{{10, 7, 19045, ""}, "Windows 10 Build 19045"},
                      TVersionCase{{5, 0, 2195, ""}, "Windows 2000 Build 2195"},
                      TVersionCase{{5, 2, 3790, ""}, "Windows XP64 Build 3790"},
                      TVersionCase{{6, 0, 6002, ""}, "Vista Build 6002"},
                      TVersionCase{{4, 10, 1998, ""}, "4.10 Build 1998"}));

TEST(SysInfo, VersionTextOfThisSystem) {
    EXPECT_EQ(FormatOSVersionText("Windows 8.1 Build 9600", true), "Windows 8.1 Build 9600 64-bit");
    EXPECT_EQ(FormatOSVersionText("X", false), "X 32-bit");
    const std::string text = OSVersionText();
    EXPECT_EQ(text, OSVersionName() + (IsWindows64() ? " 64-bit" : " 32-bit"));
    EXPECT_NE(OSVersionName().find("Linux"), std::string::npos);
}

TEST(SysInfo, FileVersionOfOurProgramIsTheProjectVersion) {
    EXPECT_EQ(GetFileVersion(ORVANE_BINARY_DIR "/bin/orvane-plugin-host"), ORVANE_VERSION);
    EXPECT_EQ(GetFileVersion("/bin/sh"), "0.0.0.0");
    EXPECT_EQ(GetFileVersion("/nonexistent/program"), "0.0.0.0");
}

TEST(SysInfo, IsFileEmpty) {
    TTempFolder folder;
    EXPECT_TRUE(IsFileEmpty(folder / "missing"));
    EXPECT_TRUE(IsFileEmpty(folder / "missing-folder/missing"));
    EXPECT_TRUE(IsFileEmpty(folder.Write("zero", "")));
    EXPECT_TRUE(IsFileEmpty(folder.Write("bom", "\xEF\xBB\xBF")));
    EXPECT_FALSE(IsFileEmpty(folder.Write("bom+1", "\xEF\xBB\xBF" "a")));
    EXPECT_FALSE(IsFileEmpty(folder.Write("three", "abc")));
    EXPECT_FALSE(IsFileEmpty(folder.Write("one", "\n")));
}

TEST(SysInfo, UniqueFileName) {
    TTempFolder folder;
    EXPECT_EQ(UniqueFileName(folder / "log.txt"), folder / "log.txt");
    folder.Write("log.txt", "");
    folder.Write("log_1.txt", "");
    EXPECT_EQ(UniqueFileName(folder / "log.txt"), folder / "log_2.txt");
    folder.Write("log", "");
    EXPECT_EQ(UniqueFileName(folder / "log"), folder / "log_1");
    std::filesystem::create_directory(folder / "a.b");
    folder.Write("a.b/name", "");
    EXPECT_EQ(UniqueFileName(folder / "a.b/name"), folder / "a.b/name_1");
    folder.Write("x.tar.gz", "");
    EXPECT_EQ(UniqueFileName(folder / "x.tar.gz"), folder / "x.tar_1.gz");
}

TEST(SysInfo, AppendCreatesTheFolderChainAndAPrivateFile) {
    TTempFolder folder;
    const std::string file = folder / "a/b/c/log.txt";
    AppendToFile(file, "abc", 3, false);
    AppendToFile(file, "defgh", 2, false);
    EXPECT_EQ(TTempFolder::Read(file), "abcde");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    AppendToFile(file, "new", 3, true);
    EXPECT_EQ(TTempFolder::Read(file), "new");
    AppendLineToFile(file, "line");
    AppendLineToFile(file, "");
    EXPECT_EQ(TTempFolder::Read(file), "newline\r\n\r\n");
}

TEST(SysInfo, AppendErrorsPropagate) {
    TTempFolder folder;
    const std::string blocker = folder.Write("file", "x");
    EXPECT_ANY_THROW(AppendToFile(blocker + "/sub/log.txt", "a", 1, false));
    EXPECT_THROW(AppendLineToFile(folder.Path(), "a"), std::system_error); // a folder is not a file
}

TEST(SysInfo, FileModifiedTime) {
    TTempFolder folder;
    const std::string file = folder.Write("f", "x");
    const timespec times[2] = {{1700000000, 0}, {1700000000, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto expected = std::chrono::system_clock::from_time_t(1700000000) + std::chrono::milliseconds(250);
    EXPECT_DOUBLE_EQ(FileModifiedTime(file), ToDateTime(expected));
    const std::string link = folder / "link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_DOUBLE_EQ(FileModifiedTime(link), ToDateTime(expected)); // links are followed
    EXPECT_EQ(FileModifiedTime(folder / "missing"), 0.0);
}

TEST(SysInfo, FindFileOnPath) {
    EXPECT_NE(FindFileOnPath("libc.so.6").find("/libc.so.6"), std::string::npos);
    EXPECT_EQ(FindFileOnPath("libnot-there.so.1"), "");
    EXPECT_EQ(FindFileOnPath(""), "");
}

TEST(SysInfo, ChangeFilePath) {
    EXPECT_EQ(ChangeFilePath("/a/b/prog.ini", "/home/u/conf"), "/home/u/conf/prog.ini");
    EXPECT_EQ(ChangeFilePath("/a/b/prog.ini", "/home/u/conf/"), "/home/u/conf/prog.ini");
    EXPECT_EQ(ChangeFilePath("prog.ini", "/x"), "/x/prog.ini");
    EXPECT_EQ(ChangeFilePath("/a/b/", "/x"), "/x/");
}

} // namespace
