#include "systools/OvSysTools.h"
#include "systools/SysInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

namespace {

// The helpers keep no state: many threads at once get what one thread gets, the private temporary folder
// included, even when they all create it at the same moment.
TEST(OvSysToolsConcurrency, ManyThreadsGetTheSameAnswers) {
    TTempFolder base;
    const TScopedEnv tmpdir("TMPDIR", base.Path().c_str());
    const std::string text = "%Temp%/%PID%/%ExeName%/%FullExeName|Dir\\%/%AppData%/%Unknown%";
    std::atomic<int> mismatches{0};
    std::vector<std::string> first(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < first.size(); ++t) {
        threads.emplace_back([&, t] {
            first[t] = ExpandConfigVars(text);
            for (int i = 0; i < 100; ++i) {
                if (ExpandConfigVars(text) != first[t] || GetIniFileName().empty() || OSVersionText().empty()) {
                    ++mismatches;
                }
                FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Now());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    for (const auto& result : first) {
        EXPECT_EQ(result, first[0]);
    }
    EXPECT_EQ(first[0].find("%Temp%"), std::string::npos) << first[0];
}

} // namespace
