/*
 * Checks the domain list classes one call at a time, and each test builds its own list.
 * NormalizeDomain reduces a URL or header value to a lowercase host, optionally with its port.
 * TDomainList keeps the entries as typed and derives an origin list led by PluginHostName;
 * IsTrusted and AllowOrigin judge request headers against that origin list. TDomainListPlus also
 * takes a confirmation handler that is asked about an unknown page. On a yes it stores the domain
 * with its port and calls the new-domain handler.
 */
#include "settings/U_DomainList.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One row of the NormalizeDomain table: the input text, whether the port is kept, and the expected
// result.
struct TNormalizeCase {
    std::string Value;
    bool KeepPort;
    std::string Expected;
};

// gtest uses PrintTo to name a failing row. Characters below a space, such as the tab and CR/LF of
// the whitespace row, print as '~' so the name stays on one line, and "with port" is appended only
// when KeepPort is set.
void PrintTo(const TNormalizeCase& Case, std::ostream* Out) {
    *Out << '[';
    for (char C : Case.Value)
        *Out << (static_cast<unsigned char>(C) < ' ' ? '~' : C);
    *Out << (Case.KeepPort ? "] with port" : "]");
}

class NormalizeDomainTable : public testing::TestWithParam<TNormalizeCase> {};

TEST_P(NormalizeDomainTable, GivesTheBareHost) {
    EXPECT_EQ(NormalizeDomain(GetParam().Value, GetParam().KeepPort), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeDomainTable,
    testing::Values(TNormalizeCase{"https://Bank.Example:8443/pay?x=1", false, "bank.example"},
                    TNormalizeCase{"https://Bank.Example:8443/pay?x=1", true, "bank.example:8443"},
                    TNormalizeCase{" \t HTTP://Shop.Example \r\n", false, "shop.example"},
                    TNormalizeCase{"file:///C:/pages/index.html", false, "file"},
                    TNormalizeCase{"file:///C:/pages/index.html", true, "file:"},
                    TNormalizeCase{"null", false, "null"}, TNormalizeCase{"http:///path", false, ""},
                    TNormalizeCase{"https:///", true, ""}, TNormalizeCase{"", false, ""},
                    TNormalizeCase{"Bank.Example", false, "bank.example"},
                    TNormalizeCase{"bank.example:8443", false, "bank.example"},
                    // Only the first occurrence of each prefix goes, wherever it stands.
                    TNormalizeCase{"xhttp://a.example", false, "xa.example"},
                    TNormalizeCase{"http://http://a.example", false, "http"},
                    TNormalizeCase{"https://evil.example/?https://bank.example", false, "evil.example"},
                    TNormalizeCase{"https://evil.example/http://bank.example", false, "evil.example"},
                    TNormalizeCase{"HTTPS://ÄBC.Example", false, "Äbc.example"}));

TEST(DomainList, OriginsAreLedByThePluginHostAndSkipBlankEntries) {
    TDomainList List;
    EXPECT_EQ(List.Origins().Items(), std::vector<std::string>{std::string(PluginHostName)});
    EXPECT_TRUE(List.AssignDelimitedText("https://Bank.Example:8443/pay;\" \";;\"\t\";http:///x;shop.example;bank.example"));
    EXPECT_EQ(List.Entries().Items(),
              (std::vector<std::string>{"https://Bank.Example:8443/pay", "http:///x", "shop.example", "bank.example"}));
    EXPECT_EQ(List.Origins().Items(), (std::vector<std::string>{std::string(PluginHostName), "bank.example",
                                                                "shop.example", "bank.example"}));
    // The kept entries are rejoined with ';', without the dropped blanks.
    EXPECT_EQ(List.DelimitedText(), "https://Bank.Example:8443/pay;http:///x;shop.example;bank.example");
}

// AssignDelimitedText returns whether the entries changed. Empty text on an empty list gives
// false, and the same two entries again give false even though the first text had an empty field.
// Case counts as a change, so "A.example" gives true, and its two entries make 3 origins with the
// plugin host.
TEST(DomainList, AssigningTheSameTextChangesNothing) {
    TDomainList List;
    EXPECT_FALSE(List.AssignDelimitedText(""));
    EXPECT_TRUE(List.AssignDelimitedText("a.example;;b.example"));
    EXPECT_EQ(List.DelimitedText(), "a.example;b.example");
    EXPECT_FALSE(List.AssignDelimitedText("a.example;b.example"));
    EXPECT_TRUE(List.AssignDelimitedText("A.example;b.example"));
    EXPECT_EQ(List.Origins().Count(), 3u);
}

// Each header that is present must normalize, without port, to an origin; scheme and port don't
// matter, a missing header is skipped, and TDomainList trusts a request with neither. One
// untrusted header is enough to refuse. "bank.example.evil.example" is refused because the whole
// host must match, not a prefix. The plugin's own page passes because PluginHostName leads the
// origins.
TEST(DomainList, ChecksEachHeaderAgainstTheOrigins) {
    TDomainList List;
    List.AssignDelimitedText("https://Bank.Example:8443/pay");
    const std::string PluginPage = "https://" + std::string(PluginHostName) + ":11755/status";
    struct TCase {
        std::string Origin, Referer;
        bool Trusted;
    };
    const std::vector<TCase> Cases = {
        {"https://bank.example", "", true},
        {"http://BANK.EXAMPLE:1234", "https://bank.example/page", true},
        {"", "https://bank.example:9/x", true},
        {"", "", true},
        {"https://bank.example", "https://evil.example/x", false},
        {"https://evil.example", "", false},
        {"null", "", false},
        {"https://bank.example.evil.example", "", false},
        {"", PluginPage, true},
    };
    // The streamed headers name the failing row.
    for (const TCase& Case : Cases)
        EXPECT_EQ(List.IsTrusted(Case.Origin, Case.Referer), Case.Trusted) << Case.Origin << " | " << Case.Referer;
}

// An empty Origin gives "*", and a trusted Origin is echoed exactly as sent, with its case and
// port. Anything else gives "null".
TEST(DomainList, AllowOriginEchoesOnlyTrustedOrigins) {
    TDomainList List;
    List.AssignDelimitedText("bank.example");
    EXPECT_EQ(List.AllowOrigin(""), "*");
    EXPECT_EQ(List.AllowOrigin("https://Bank.Example:8443"), "https://Bank.Example:8443");
    EXPECT_EQ(List.AllowOrigin("https://evil.example"), "null");
}

// A confirmation handler that records its questions and answers from a script.
struct TConfirmRecorder {
    // Each question as (page, domain), in call order.
    std::vector<std::pair<std::string, std::string>> Questions;
    // Returned by every confirmation; tests set it before Bind.
    bool Answer = true;
    // Counts calls of the new-domain handler.
    int NewDomainCalls = 0;

    // Both handlers capture this, so the recorder must outlive every IsTrusted call on List.
    void Bind(TDomainListPlus& List) {
        List.SetOnConfirmDomain([this](const std::string& Page, const std::string& Domain) {
            Questions.emplace_back(Page, Domain);
            return Answer;
        });
        List.SetOnNewDomain([this] { ++NewDomainCalls; });
    }
};

// Without a handler, TDomainListPlus refuses a request with neither header, unlike TDomainList,
// and refuses an unknown origin without asking.
TEST(DomainListPlus, WithoutHandlerRefusesUntrustedAndEmptyRequests) {
    TDomainListPlus List;
    List.AssignDelimitedText("bank.example");
    EXPECT_FALSE(List.IsTrusted("", ""));
    EXPECT_FALSE(List.IsTrusted("https://evil.example", ""));
    EXPECT_TRUE(List.IsTrusted("https://bank.example", ""));
}

// A request with neither header is refused even with a handler set, and the handler is never
// called for it.
TEST(DomainListPlus, NeitherHeaderIsRefusedWithoutAQuestion) {
    TDomainListPlus List;
    TConfirmRecorder Recorder;
    Recorder.Bind(List);
    EXPECT_FALSE(List.IsTrusted("", ""));
    EXPECT_TRUE(Recorder.Questions.empty());
}

// Only the Referer is untrusted here, so the question gets the raw Referer as the page and
// "partner.example:8443", lowercased with its port kept, as the domain. After a yes the entry
// keeps the port and the origin list gets the host without it. A later request from that host,
// with another scheme or path, passes with no second question.
TEST(DomainListPlus, UntrustedRefererIsAskedAboutWithItsPort) {
    TDomainListPlus List;
    List.AssignDelimitedText("bank.example");
    TConfirmRecorder Recorder;
    Recorder.Bind(List);

    EXPECT_TRUE(List.IsTrusted("https://bank.example", "https://Partner.Example:8443/embed?x=1"));
    ASSERT_EQ(Recorder.Questions.size(), 1u);
    EXPECT_EQ(Recorder.Questions[0].first, "https://Partner.Example:8443/embed?x=1");
    EXPECT_EQ(Recorder.Questions[0].second, "partner.example:8443");
    EXPECT_EQ(Recorder.NewDomainCalls, 1);
    // Stored with its port, trusted without it.
    EXPECT_EQ(List.DelimitedText(), "bank.example;partner.example:8443");
    EXPECT_EQ(List.Origins().Items().back(), "partner.example");
    EXPECT_TRUE(List.IsTrusted("https://partner.example", "http://partner.example/other"));
    EXPECT_EQ(Recorder.Questions.size(), 1u);
}

// Confirming the Referer's domain makes this call return true, but the Origin's domain is not
// stored. AllowOrigin therefore still answers "null" for it.
TEST(DomainListPlus, ConfirmedRefererDoesNotMakeAnUntrustedOriginAllowed) {
    TDomainListPlus List;
    TConfirmRecorder Recorder;
    Recorder.Bind(List);
    EXPECT_TRUE(List.IsTrusted("https://other.example", "https://page.example/x"));
    EXPECT_EQ(Recorder.Questions.at(0).second, "page.example");
    EXPECT_EQ(List.AllowOrigin("https://other.example"), "null");
}

// A "null" Origin is asked about with "null" as both page and domain. A refusal stores nothing and
// calls no new-domain handler, so the same request asks again.
TEST(DomainListPlus, RefusalStoresNothingAndAsksAgainNextTime) {
    TDomainListPlus List;
    TConfirmRecorder Recorder;
    Recorder.Answer = false;
    Recorder.Bind(List);
    EXPECT_FALSE(List.IsTrusted("null", ""));
    EXPECT_FALSE(List.IsTrusted("null", ""));
    ASSERT_EQ(Recorder.Questions.size(), 2u);
    EXPECT_EQ(Recorder.Questions[1], (std::pair<std::string, std::string>{"null", "null"}));
    EXPECT_EQ(List.Count(), 0u);
    EXPECT_EQ(Recorder.NewDomainCalls, 0);
}

// A page whose host is empty or holds a CR or a space is refused before any question. The origin
// list stays at the plugin host alone.
TEST(DomainListPlus, PageWithoutAPlausibleHostIsRefusedWithoutAQuestion) {
    TDomainListPlus List;
    TConfirmRecorder Recorder;
    Recorder.Bind(List);
    EXPECT_FALSE(List.IsTrusted("https:///x", ""));
    EXPECT_FALSE(List.IsTrusted("", "https://a\rb.example/x"));
    EXPECT_FALSE(List.IsTrusted("https://a b.example", ""));
    EXPECT_TRUE(Recorder.Questions.empty());
    EXPECT_EQ(List.Origins().Count(), 1u);
}

// Setting nullptr clears a handler; the list then acts as if none were set and refuses the unknown
// origin.
TEST(DomainListPlus, ClearedHandlerIsNoLongerCalled) {
    TDomainListPlus List;
    TConfirmRecorder Recorder;
    Recorder.Bind(List);
    List.SetOnConfirmDomain(nullptr);
    List.SetOnNewDomain(nullptr);
    EXPECT_FALSE(List.IsTrusted("https://new.example", ""));
    EXPECT_TRUE(Recorder.Questions.empty());
}

} // namespace
