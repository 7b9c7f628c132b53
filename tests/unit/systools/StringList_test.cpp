#include "systools/StringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

struct TJoinCase {
    Items List;
    std::string Text;
};

class JoinAndSplit : public testing::TestWithParam<TJoinCase> {};

TEST_P(JoinAndSplit, WritesTheTextAndReadsTheListBack) {
    const TJoinCase& Case = GetParam();
    EXPECT_EQ(JoinDelimited(Case.List), Case.Text);
    EXPECT_EQ(SplitDelimited(Case.Text), Case.List);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, JoinAndSplit,
    testing::Values(TJoinCase{{}, ""}, TJoinCase{{""}, "\"\""}, TJoinCase{{"a"}, "a"},
                    TJoinCase{{"a", "b.example:8443"}, "a;b.example:8443"}, TJoinCase{{"a", ""}, "a;"},
                    TJoinCase{{"", "a"}, ";a"}, TJoinCase{{"", ""}, ";"}, TJoinCase{{"a", "", "b"}, "a;;b"},
                    TJoinCase{{"a b"}, "\"a b\""}, TJoinCase{{"a;b", "c"}, "\"a;b\";c"},
                    TJoinCase{{"say \"hi\""}, "\"say \"\"hi\"\"\""}, TJoinCase{{"\"", "x"}, "\"\"\"\";x"},
                    TJoinCase{{"tab\there", "line\r\nbreak"}, "\"tab\there\";\"line\r\nbreak\""},
                    TJoinCase{{" lead", "trail "}, "\" lead\";\"trail \""},
                    TJoinCase{{"Банк.рф", "x"}, "Банк.рф;x"}));

struct TSplitCase {
    std::string Text;
    Items List;
};

class SplitOnly : public testing::TestWithParam<TSplitCase> {};

TEST_P(SplitOnly, ReadsHandWrittenText) {
    EXPECT_EQ(SplitDelimited(GetParam().Text), GetParam().List);
}

// Blanks and control characters separate entries outside quotes and are skipped around delimiters.
INSTANTIATE_TEST_SUITE_P(Texts, SplitOnly,
                         testing::Values(TSplitCase{"a b", {"a", "b"}}, TSplitCase{"a ; b", {"a", "b"}},
                                         TSplitCase{"a\r\nb\tc", {"a", "b", "c"}}, TSplitCase{"   ", {}},
                                         TSplitCase{" a ", {"a"}}, TSplitCase{"a; ;b", {"a", "", "b"}},
                                         TSplitCase{"\"open", {"open"}}, TSplitCase{"\"a b\"c;d", {"a b", "c", "d"}},
                                         TSplitCase{"x\"y", {"x\"y"}}, TSplitCase{"a;", {"a", ""}}));

TEST(StringList, LooksUpWithoutRegardToCaseAndKeepsDuplicates) {
    TStringList List;
    List.Add("Bank.Example");
    List.Add("other");
    List.Add("bank.example");
    EXPECT_EQ(List.Count(), 3u);
    EXPECT_EQ(List.IndexOf("BANK.example"), 0u);
    EXPECT_TRUE(List.Contains("OTHER"));
    EXPECT_EQ(List.IndexOf("bank"), TStringList::npos);
    List.Delete(0);
    EXPECT_EQ(List.IndexOf("BANK.EXAMPLE"), 1u);
    EXPECT_THROW(List.Delete(5), std::out_of_range);
}

TEST(StringList, DelimitedTextUsesTheListsOwnCharacters) {
    TStringList List(',', '\'');
    List.SetDelimitedText("a,'b ''c''',d");
    EXPECT_EQ(List.Items(), (Items{"a", "b 'c'", "d"}));
    EXPECT_EQ(List.DelimitedText(), "a,'b ''c''',d");
}

TEST(TextHelpers, TrimAndCompare) {
    EXPECT_EQ(TrimBlanks(std::string_view("\t\x01 a b \r\n", 9)), "a b");
    EXPECT_EQ(TrimBlanks(" \x7f "), "\x7f");
    EXPECT_TRUE(SameText("AbC", "aBc"));
    EXPECT_FALSE(SameText("ab", "abc"));
    EXPECT_EQ(LowerAscii("HTTP://X.Ä"), "http://x.Ä");
}

} // namespace
