/*
 * Tests how environment references are expanded with Windows rules on this platform, how variables
 * are looked up by name, and how the per-user temporary folder is created and checked. Expansion
 * cases run as one parameterized test with one set and one unset variable. The UserTemp fixture
 * points TMPDIR at a scratch folder and checks the folder named after the effective user id, which
 * %Temp% and %TMP% expand to.
 */
#include "platform/Environment.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempFolder.h"

namespace {

// One expansion case: the input text and the text it should expand to.
struct TExpandCase {
    const char* Text;
    const char* Expected;
};

// Names each parameterized case by its input text in test output.
void PrintTo(const TExpandCase& Case, std::ostream* Out) { *Out << ::testing::PrintToString(std::string(Case.Text)); }


class EnvironmentExpand : public ::testing::TestWithParam<TExpandCase> {};

// TScopedEnv sets one variable and removes the other for the case, then restores both afterwards.
TEST_P(EnvironmentExpand, FollowsTheWindowsRules) {
    const TScopedEnv value("ORVANE_ENV_TEST", "value");
    const TScopedEnv unset("ORVANE_ENV_UNSET", nullptr);
    EXPECT_EQ(ExpandEnvironmentStrings(GetParam().Text), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentExpand,
    ::testing::Values(TExpandCase{"a%ORVANE_ENV_TEST%b", "avalueb"},
                      TExpandCase{"%orvane_env_test%", "value"},            // names ignore case
                      TExpandCase{"%ORVANE_ENV_UNSET%", "%ORVANE_ENV_UNSET%"}, // undefined stays as written
                      TExpandCase{"100%", "100%"},                           // unclosed "%" kept
                      TExpandCase{"%%", "%%"},                               // the empty name is undefined
                      TExpandCase{"%", "%"}, TExpandCase{"", ""},
                      // the closing "%" of an undefined name may open the next reference
                      TExpandCase{"%ORVANE_ENV_UNSET%ORVANE_ENV_TEST%", "%ORVANE_ENV_UNSETvalue"},
                      TExpandCase{"50% of %ORVANE_ENV_TEST%", "50% of value"},
                      TExpandCase{"\xD0\x9F%ORVANE_ENV_TEST%\xD0\x9F", "\xD0\x9Fvalue\xD0\x9F"}));

// When two spellings are both set, the exact name finds its own value. A third spelling matches
// either one, and both values are five characters long, so only the length is checked.
TEST(Environment, ExactCaseWinsOverOtherSpellings) {
    const TScopedEnv lower("orvane_case_test", "lower");
    const TScopedEnv upper("ORVANE_CASE_TEST", "upper");
    EXPECT_EQ(GetEnvVar("ORVANE_CASE_TEST"), "upper");
    EXPECT_EQ(GetEnvVar("orvane_case_test"), "lower");
    EXPECT_EQ(ExpandEnvironmentStrings("%Orvane_Case_Test%").size(), 5u);
}

// %AppData% takes its value from XDG_CONFIG_HOME, the same folder UserConfigHome returns.
TEST(Environment, AppDataIsTheUserConfigFolder) {
    const TScopedEnv config("XDG_CONFIG_HOME", "/some/config");
    EXPECT_EQ(ExpandEnvironmentStrings("%AppData%/Orvane"), "/some/config/Orvane");
    EXPECT_EQ(UserConfigHome(), "/some/config");
}

// The text is read as 100000 empty names, none of them defined, so it comes back unchanged; the
// case also checks that long input is handled.
TEST(Environment, LongTextWithManyPercentSigns) {
    const std::string text(200000, '%');
    EXPECT_EQ(ExpandEnvironmentStrings(text), text);
}

// Members are built in order: the scratch folder, then TMPDIR pointing at it, then the expected
// folder TMPDIR/orvane-<effective uid>.
class UserTemp : public ::testing::Test {
protected:
    TTempFolder Base;
    TScopedEnv TmpDir{"TMPDIR", Base.Path().c_str()};
    std::string Expected = Base / ("orvane-" + std::to_string(geteuid()));
};

// lstat makes sure a real folder was made, not a symlink to one. It must have mode 0700 and belong
// to the user. %Temp% and %TMP% both expand to it, and a second call returns the same folder.
TEST_F(UserTemp, CreatesAPrivateFolderOwnedByTheUser) {
    EXPECT_EQ(UserTempFolder(), Expected);
    struct stat info {};
    ASSERT_EQ(lstat(Expected.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(ExpandEnvironmentStrings("%Temp%/x"), Expected + "/x");
    EXPECT_EQ(ExpandEnvironmentStrings("%TMP%"), Expected);
    EXPECT_EQ(UserTempFolder(), Expected); // an existing sound folder is reused
}

TEST_F(UserTemp, RefusesAFolderOpenToOthers) {
    // chmod sets the mode again because the umask may have removed bits at mkdir.
    ASSERT_EQ(mkdir(Expected.c_str(), 0755), 0);
    ASSERT_EQ(chmod(Expected.c_str(), 0755), 0);
    std::string error;
    // The folder is refused with an error text, and %Temp% is then left as written.
    EXPECT_EQ(UserTempFolder(&error), "");
    EXPECT_NE(error.find("open to other users"), std::string::npos);
    EXPECT_EQ(ExpandEnvironmentStrings("%Temp%/x"), "%Temp%/x");
}

// A symlink at the expected name is refused even though its target is a private folder.
TEST_F(UserTemp, RefusesASymlink) {
    const std::string target = Base / "elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), Expected.c_str()), 0);
    std::string error;
    EXPECT_EQ(UserTempFolder(&error), "");
    EXPECT_FALSE(error.empty());
}

TEST_F(UserTemp, RefusesAFile) {
    Base.Write("orvane-" + std::to_string(geteuid()), "x");
    EXPECT_EQ(UserTempFolder(), "");
}

// A relative TMPDIR is ignored and /tmp is used in its place.
TEST_F(UserTemp, RelativeTmpDirFallsBackToTmp) {
    const TScopedEnv relative("TMPDIR", "relative/folder");
    EXPECT_EQ(UserTempFolder(), "/tmp/orvane-" + std::to_string(geteuid()));
}

} // namespace
