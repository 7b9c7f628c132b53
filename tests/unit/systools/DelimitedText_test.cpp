/*
 * Checks SplitDelimitedText and JoinDelimitedText, which turn a semicolon-separated list into
 * entries and back. Join must quote exactly the entries that split would otherwise cut, trim or
 * drop, so that the two functions round trip.
 */
#include "systools/DelimitedText.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::string>;

struct SplitCase {
    std::string Text;
    Entries Expected;
};

TEST(DelimitedTextTest, SplitsLikeAStringList) {
    // Whitespace separates entries like the delimiter does, but empty text yields no entries,
    // while an empty field between delimiters is kept. Inside quotes a doubled quote is one quote,
    // an unclosed quote runs to the end, and text right after a closing quote starts a new entry.
    const SplitCase Cases[] = {
        {"", {}},
        {"   ", {}},
        {"a.example", {"a.example"}},
        {"a.example;b.example", {"a.example", "b.example"}},
        {" a.example ; b.example ", {"a.example", "b.example"}},
        {"a.example b.example", {"a.example", "b.example"}},
        {"a.example\tb.example\r\nc.example", {"a.example", "b.example", "c.example"}},
        {"a;;b", {"a", "", "b"}},
        {";a", {"", "a"}},
        {"a;", {"a", ""}},
        {"\"a b\";c", {"a b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"semi;colon\"", {"semi;colon"}},
        {"\"open", {"open"}},
        {"\"a\"b;c", {"a", "b", "c"}},
        {"\"\"", {""}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(SplitDelimitedText(Case.Text), Case.Expected) << "text: [" << Case.Text << "]";
}

TEST(DelimitedTextTest, OtherDelimiter) {
    // With a comma as delimiter the semicolon is ordinary text.
    EXPECT_EQ(SplitDelimitedText("a,b;c", ','), (Entries{"a", "b;c"}));
}

TEST(DelimitedTextTest, JoinQuotesOnlyWhatSplitWouldBreak) {
    EXPECT_EQ(JoinDelimitedText({"a.example", "b.example:8443"}), "a.example;b.example:8443");
    EXPECT_EQ(JoinDelimitedText({"a b", "semi;colon", "q\"uote", "tab\there"}),
              "\"a b\";\"semi;colon\";\"q\"\"uote\";\"tab\there\"");
    EXPECT_EQ(JoinDelimitedText({}), "");
    // A lone empty entry needs quotes, since an empty string splits to nothing; after another
    // entry, the trailing delimiter alone brings it back.
    EXPECT_EQ(JoinDelimitedText({""}), "\"\"");
    EXPECT_EQ(JoinDelimitedText({"a", ""}), "a;");
}

TEST(DelimitedTextTest, JoinThenSplitGivesTheEntriesBack) {
    const Entries Lists[] = {
        {"a.example"},
        {"a b", "c;d", "\"quoted\"", "x"},
        {"", "a"},
        {"a", "", "b"},
        {""},
        {"ünïcödé.example", "with\nnewline"},
    };
    for (const auto& List : Lists)
        EXPECT_EQ(SplitDelimitedText(JoinDelimitedText(List)), List) << JoinDelimitedText(List);
}

} // namespace
