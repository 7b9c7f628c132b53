/*
 * Checks how the command line selects a launch mode, and how the modes that need no window report.
 * ParseLaunchRequest returns a mode, an ini file name and a problem text. RunWithoutWindow prints
 * help, or the problem with the usage, and returns the exit code.
 */
#include "host/U_HeadlessHost.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct TLaunchCase {
    std::vector<const char*> Arguments;
    TLaunchMode Mode;
    std::string IniFileName;
    std::string Problem;
};

class ParseLaunchRequestTest : public ::testing::TestWithParam<TLaunchCase> {};

TEST_P(ParseLaunchRequestTest, TellsWhatTheCommandLineAsksFor) {
    // The program name comes first, as argv[0] would, so only the listed arguments are parsed.
    std::vector<const char*> Argv{"orvane-plugin-host"};
    Argv.insert(Argv.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    const TLaunchRequest Request = ParseLaunchRequest(static_cast<int>(Argv.size()), Argv.data());
    EXPECT_EQ(Request.Mode, GetParam().Mode);
    EXPECT_EQ(Request.IniFileName, GetParam().IniFileName);
    EXPECT_EQ(Request.Problem, GetParam().Problem);
}

// Without --headless, words such as "exit" or "-platform offscreen" leave desktop mode; once
// --headless is given, unknown options and stray words are errors. --ini may come before or after
// --headless but needs it, and the file name is still recorded when that is the problem. --help or
// -h wins even after --headless.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLaunchRequestTest,
    ::testing::Values(TLaunchCase{{}, TLaunchMode::Desktop, "", ""},
                      TLaunchCase{{"exit"}, TLaunchMode::Desktop, "", ""},
                      TLaunchCase{{"-platform", "offscreen"}, TLaunchMode::Desktop, "", ""},
                      TLaunchCase{{"--headless"}, TLaunchMode::Headless, "", ""},
                      TLaunchCase{{"--headless", "--ini", "a.ini"}, TLaunchMode::Headless, "a.ini", ""},
                      TLaunchCase{{"--ini", "a.ini", "--headless"}, TLaunchMode::Headless, "a.ini", ""},
                      TLaunchCase{{"--help"}, TLaunchMode::Help, "", ""},
                      TLaunchCase{{"--headless", "-h"}, TLaunchMode::Help, "", ""},
                      TLaunchCase{{"--headless", "--bogus"}, TLaunchMode::Invalid, "", "Unknown option: --bogus"},
                      TLaunchCase{{"--headless", "exit"}, TLaunchMode::Invalid, "", "Unexpected parameter: exit"},
                      TLaunchCase{{"--headless", "--ini"}, TLaunchMode::Invalid, "", "--ini needs a file name"},
                      TLaunchCase{{"--ini", "a.ini"}, TLaunchMode::Invalid, "a.ini",
                                  "--ini is only understood with --headless"}));

TEST(RunWithoutWindow, HelpGoesToTheOutputAndAnInvalidLineToTheErrorsWithExitCode2) {
    std::ostringstream Out;
    std::ostringstream Err;
    // Help goes to Out with exit code 0 and nothing on Err; the usage line is built from the
    // program name passed in.
    EXPECT_EQ(RunWithoutWindow({TLaunchMode::Help, {}, {}}, "host", Out, Err), 0);
    EXPECT_NE(Out.str().find("Usage: host [--headless [--ini <file>] | --help | exit]"), std::string::npos);
    EXPECT_EQ(Err.str(), "");

    std::ostringstream Out2;
    std::ostringstream Err2;
    // An invalid line writes its problem, a blank line and the usage to Err, and returns 2.
    EXPECT_EQ(RunWithoutWindow({TLaunchMode::Invalid, {}, "Unknown option: --x"}, "host", Out2, Err2), 2);
    EXPECT_TRUE(Err2.str().starts_with("Unknown option: --x\n\nUsage: host")) << Err2.str();
    EXPECT_EQ(Out2.str(), "");
}

} // namespace
