#include "platform/FileVersion.h"

#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "support/TempFolder.h"

namespace {

const std::string ThisTest = ORVANE_BINARY_DIR "/bin/unit_platform_FileVersion_test";

TEST(FileVersion, ReadsTheRecordTheBuildEmbeds) {
    // The test build embeds a version of its own into this test program.
    EXPECT_EQ(ReadFileVersion(ThisTest), "9.8.7.6");
}

TEST(FileVersion, FilesWithoutARecord) {
    TTempFolder folder;
    EXPECT_EQ(ReadFileVersion("/bin/sh"), "0.0.0.0");
    EXPECT_EQ(ReadFileVersion(folder / "missing"), "0.0.0.0");
    EXPECT_EQ(ReadFileVersion(folder.Path()), "0.0.0.0");
    EXPECT_EQ(ReadFileVersion(folder.Write("text", "OrvaneFileVersion=1.2.3.4")), "0.0.0.0");
    EXPECT_EQ(ReadFileVersion(folder.Write("empty", "")), "0.0.0.0");
}

TEST(FileVersion, DamagedImagesGiveTheFallback) {
    const std::string image = TTempFolder::Read(ThisTest);
    ASSERT_GT(image.size(), 64u);
    EXPECT_EQ(ReadFileVersionFromImage(image), "9.8.7.6");
    // Cut anywhere in the header or the section table: never a crash, never a wrong version.
    for (const std::size_t size : {std::size_t{4}, std::size_t{16}, std::size_t{63}, image.size() / 2}) {
        EXPECT_EQ(ReadFileVersionFromImage(std::string_view(image).substr(0, size)), "0.0.0.0") << size;
    }
    std::string wrong_class = image;
    wrong_class[4] = 9;
    EXPECT_EQ(ReadFileVersionFromImage(wrong_class), "0.0.0.0");
}

} // namespace
