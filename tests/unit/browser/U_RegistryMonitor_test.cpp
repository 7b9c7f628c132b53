/*
 * Tests the proxy-exception check against a file-backed registry in the per-test config home, plus
 * RootKeyToStr's names. CheckProxyOverride reads ProxyEnable and ProxyOverride from the Internet
 * Settings key. When the proxy is on and the host name is missing, it asks a question through the
 * callback and appends the name on a yes. Fixture helpers seed either value, read back the
 * override list and record the questions asked.
 */
#include "browser/U_RegistryMonitor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "support/ConfigHomeFixture.h"
#include "support/HostLogCapture.h"

namespace fs = std::filesystem;

namespace {

const std::string HostName = ORVANE_PLUGIN_HOST_NAME;
const std::string StartQuestion = "Добавить криптоплагин в список исключений прокси?";
// A seen change puts an extra line, ended by CRLF, before the normal start question.
const std::string ChangeQuestion = "Изменились настройки исключений прокси.\r\n" + StartQuestion;

// CurrentUser and LocalMachine use short names and the others use full names; an unknown value
// prints in decimal, so 0x80000007 gives "UNKNOWN(2147483655)".
TEST(RootKeyToStrTest, NamesThePredefinedKeys) {
    EXPECT_EQ(RootKeyToStr(TRootKey::ClassesRoot), "HKEY_CLASSES_ROOT");
    EXPECT_EQ(RootKeyToStr(TRootKey::CurrentUser), "HKCU");
    EXPECT_EQ(RootKeyToStr(TRootKey::LocalMachine), "HKLM");
    EXPECT_EQ(RootKeyToStr(TRootKey::Users), "HKEY_USERS");
    EXPECT_EQ(RootKeyToStr(TRootKey::PerformanceData), "HKEY_PERFORMANCE_DATA");
    EXPECT_EQ(RootKeyToStr(TRootKey::CurrentConfig), "HKEY_CURRENT_CONFIG");
    EXPECT_EQ(RootKeyToStr(TRootKey::DynData), "HKEY_DYN_DATA");
    EXPECT_EQ(RootKeyToStr(static_cast<TRootKey>(0x80000007)), "UNKNOWN(2147483655)");
    EXPECT_EQ(RootKeyToStr(static_cast<TRootKey>(0)), "UNKNOWN(0)");
}

class ProxyOverrideTest : public TConfigHomeFixture {
protected:
    // std::nullopt leaves that value unwritten, so a test can build a key that lacks either one.
    void SetProxy(std::optional<std::int32_t> Enable, std::optional<std::string> Overrides) {
        TRegistry Registry;
        ASSERT_TRUE(Registry.OpenKey(InternetSettingsKey, true));
        if (Enable)
            Registry.WriteInteger("ProxyEnable", *Enable);
        if (Overrides)
            Registry.WriteString("ProxyOverride", *Overrides);
    }

    static std::string Overrides() {
        TRegistry Registry;
        EXPECT_TRUE(Registry.OpenKeyReadOnly(InternetSettingsKey));
        return Registry.ReadString("ProxyOverride");
    }

    // Runs the check answering Answer; returns the questions asked.
    std::vector<std::string> Check(bool Answer, bool ChangeSeen = false) {
        std::vector<std::string> Questions;
        // No monitor takes part here, so the sender is nullptr.
        CheckProxyOverride(nullptr, ChangeSeen, [&](const std::string& Question) {
            Questions.push_back(Question);
            return Answer;
        });
        return Questions;
    }

    THostLogCapture FLog;
};

struct TProxyCase {
    std::int32_t Enable;
    std::string Before;
    bool Answer;
    bool Asked;
    std::string After;
};

// Only ProxyEnable 1 leads to a question. Presence is a substring test, so "*.<name>;x" and
// "pre<name>post" count as present. When appending, a ';' is added only if the list is non-empty
// and does not already end with one.
TEST_F(ProxyOverrideTest, AddsTheHostNameOnlyWhenMissingAndWanted) {
    const TProxyCase Cases[] = {
        {0, "", true, false, ""},
        {0, "<local>", true, false, "<local>"},
        {2, "", true, false, ""},
        {1, "", true, true, HostName},
        {1, "", false, true, ""},
        {1, "<local>;", true, true, "<local>;" + HostName},
        {1, "<local>", true, true, "<local>;" + HostName},
        {1, "*.example;<local>", true, true, "*.example;<local>;" + HostName},
        {1, "*." + HostName + ";x", true, false, "*." + HostName + ";x"},
        {1, "pre" + HostName + "post", true, false, "pre" + HostName + "post"},
        {1, "ORVANE.LOCALHOST", true, true, "ORVANE.LOCALHOST;" + HostName},
    };
    for (const auto& Case : Cases) {
        SetProxy(Case.Enable, Case.Before);
        const auto Questions = Check(Case.Answer);
        EXPECT_EQ(Questions.size(), Case.Asked ? 1U : 0U) << Case.Enable << " [" << Case.Before << "]";
        EXPECT_EQ(Overrides(), Case.After) << Case.Enable << " [" << Case.Before << "]";
    }
}

// ChangeSeen selects the longer question.
TEST_F(ProxyOverrideTest, QuestionNamesASeenChange) {
    SetProxy(1, "");
    EXPECT_EQ(Check(false, false), std::vector<std::string>{StartQuestion});
    EXPECT_EQ(Check(false, true), std::vector<std::string>{ChangeQuestion});
}

// The missing name is logged on every check that finds it missing, and the addition only on a yes.
// The third check finds the name already there and logs nothing more.
TEST_F(ProxyOverrideTest, LogsTheMissingNameAndTheAddition) {
    SetProxy(1, "<local>");
    Check(false);
    EXPECT_EQ(FLog.Count("Domain not found in proxy overrides!"), 1U) << FLog.Text();
    EXPECT_FALSE(FLog.Contains("Adding domain"));
    Check(true);
    EXPECT_TRUE(FLog.ContainsInOrder({"Domain not found in proxy overrides!", "Domain not found in proxy overrides!",
                                      "Adding domain to proxy overrides..."}))
        << FLog.Text();
    Check(true);
    EXPECT_EQ(FLog.Count("Domain not found in proxy overrides!"), 2U);
}

// A missing ProxyOverride reads as empty, so the list becomes the host name alone.
TEST_F(ProxyOverrideTest, MissingOverrideListReadsAsEmpty) {
    SetProxy(1, std::nullopt);
    EXPECT_EQ(Check(true).size(), 1U);
    EXPECT_EQ(Overrides(), HostName);
}

// A null answerer counts as a refusal and is logged. The log must then show the refusal note
// followed by the start question.
TEST_F(ProxyOverrideTest, NoAnswererMeansNo) {
    SetProxy(1, "<local>");
    CheckProxyOverride(nullptr, false, nullptr);
    CheckProxyOverride(nullptr, false, RefuseProxyQuestion);
    EXPECT_EQ(Overrides(), "<local>");
    EXPECT_TRUE(FLog.ContainsInOrder({"No user to ask: proxy exception not added", StartQuestion})) << FLog.Text();
}

// With no key, nothing is asked and the check does not create the key.
TEST_F(ProxyOverrideTest, MissingKeyAsksNothing) {
    EXPECT_TRUE(Check(true).empty());
    EXPECT_FALSE(fs::exists(Home() / "Orvane"));
}

// A missing ProxyEnable, ProxyEnable stored as a string and ProxyOverride stored as an integer
// each raise ERegistryException.
TEST_F(ProxyOverrideTest, UnreadableValuesRaise) {
    SetProxy(std::nullopt, "<local>");
    EXPECT_THROW(Check(true), ERegistryException);
    {
        TRegistry Registry;
        ASSERT_TRUE(Registry.OpenKey(InternetSettingsKey, false));
        Registry.WriteString("ProxyEnable", "1");
    }
    EXPECT_THROW(Check(true), ERegistryException);
    {
        TRegistry Registry;
        ASSERT_TRUE(Registry.OpenKey(InternetSettingsKey, false));
        Registry.WriteInteger("ProxyEnable", 1);
        Registry.WriteInteger("ProxyOverride", 7);
    }
    EXPECT_THROW(Check(true), ERegistryException);
}

// The answerer damages values.reg before saying yes, so the write fails. The failure is logged, no
// exception is raised, and the file is left as the answerer wrote it.
TEST_F(ProxyOverrideTest, FailedWriteIsLoggedNotRaised) {
    SetProxy(1, "<local>");
    const fs::path Values = Home() / "Orvane" / "registry" / "Software" / "Microsoft" / "Windows" / "CurrentVersion" /
                            "Internet Settings" / "values.reg";
    ASSERT_TRUE(fs::exists(Values));
    EXPECT_NO_THROW(CheckProxyOverride(nullptr, false, [&](const std::string&) {
        std::ofstream(Values, std::ios::trunc) << "damaged\n";
        return true;
    }));
    std::ifstream File(Values);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()), "damaged\n");
    EXPECT_TRUE(FLog.ContainsInOrder({"Adding domain to proxy overrides...", "Adding domain to proxy overrides: ",
                                      "Damaged registry file"}))
        << FLog.Text();
}

} // namespace
