#include "systools/StringList.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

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

TEST(StringList, DelimitedTextRoundTripsBlanksQuotesAndEmptyEntries) {
    TStringList List;
    List.Assign({"a b", "", "say \"hi\"", "x;y", "plain"});
    EXPECT_EQ(List.DelimitedText(), "\"a b\";;\"say \"\"hi\"\"\";\"x;y\";plain");
    TStringList Copy;
    Copy.SetDelimitedText(List.DelimitedText());
    EXPECT_EQ(Copy, List);

    TStringList Commas(',');
    Commas.SetDelimitedText("a,b;c d");
    EXPECT_EQ(Commas.Items(), (Items{"a", "b;c", "d"}));
}

TEST(TextHelpers, TrimAndCompare) {
    EXPECT_EQ(TrimBlanks(std::string_view("\t\x01 a b \r\n", 9)), "a b");
    EXPECT_EQ(TrimBlanks(" \x7f "), "\x7f");
    EXPECT_TRUE(SameText("AbC", "aBc"));
    EXPECT_FALSE(SameText("ab", "abc"));
    EXPECT_EQ(LowerAscii("HTTP://X.Ä"), "http://x.Ä");
}

} // namespace
