/*
 * Runs THostSettings from several threads at once. The test thread sets ports, domains, log name
 * and idle time, saves and reloads every tenth round, and restores defaults every 25th. Meanwhile
 * three readers loop over the HTTP port, both domain list checks and SettingsText until Stop is
 * set. A torn or half-replaced value shows up as a port other than the two written or as a check
 * that loses "bank.example".
 */
#include "settings/U_Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "SettingsFixture.h"

namespace {

class SettingsConcurrency : public SettingsFolder {};

// The UI thread edits, loads and saves while listener and connection threads read ports and check origins.
TEST_F(SettingsConcurrency, ReadersSeeWholeValuesWhileTheUiThreadEdits) {
    THostSettings Host((Dir() / "settings.ini").string());
    Host.Load();
    Host.Server().SetDomains("bank.example");

    std::atomic<bool> Stop{false};
    std::atomic<int> Failures{0};
    std::vector<std::thread> Readers;
    Readers.reserve(3);
    for (int I = 0; I < 3; ++I) {
        Readers.emplace_back([&] {
            while (!Stop.load()) {
                const int Port = Host.Server_RPC().Port();
                // 11754 is also the default HTTP port, so it stays valid after SetDefaults.
                if (Port != 11754 && Port != 2000)
                    ++Failures;
                if (!Host.Server().DomainList().IsTrusted("https://bank.example", ""))
                    ++Failures;
                if (Host.Server().DomainList().AllowOrigin("https://bank.example") != "https://bank.example")
                    ++Failures;
                if (Host.SettingsText().find("Domains: bank.example") == std::string::npos)
                    ++Failures;
            }
        });
    }
    for (int Round = 0; Round < 100; ++Round) {
        Host.Server_RPC().SetPort(Round % 2 == 0 ? 2000 : 11754);
        Host.Server().SetDomains(Round % 2 == 0 ? "bank.example;shop.example" : "bank.example");
        Host.SetLogFileName("round" + std::to_string(Round) + ".log");
        Host.SetIdleTime(Round);
        if (Round % 10 == 0) {
            Host.Save();
            Host.Load();
        }
        if (Round % 25 == 0)
            Host.SetDefaults();
    }
    // Stop is set only after the last round, so the readers overlap every edit.
    Stop = true;
    for (std::thread& Reader : Readers)
        Reader.join();
    EXPECT_EQ(Failures.load(), 0);
}

} // namespace
