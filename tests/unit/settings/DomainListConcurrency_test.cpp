#include "settings/U_DomainList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int CheckerCount = 4;
constexpr int ChecksPerThread = 2000;
constexpr auto AnswerTimeout = std::chrono::seconds(20);

// Connection threads keep checking trusted pages while one of them waits for the user to confirm a new
// domain and the UI thread replaces the entries. The checks must not wait for the answer, and the
// confirmed domain must be trusted afterwards.
TEST(DomainListConcurrency, ChecksRunWhileAQuestionIsOpen) {
    TDomainListPlus List;
    List.AssignDelimitedText("bank.example");

    std::mutex Lock;
    std::condition_variable Changed;
    bool QuestionOpen = false;
    int CheckersDone = 0;
    bool EditsDone = false;
    std::atomic<int> Failures{0};

    List.SetOnConfirmDomain([&](const std::string&, const std::string& Domain) {
        std::unique_lock Guard(Lock);
        QuestionOpen = true;
        Changed.notify_all();
        // The user answers only after every checker and the editor have finished.
        const bool AllDone =
            Changed.wait_for(Guard, AnswerTimeout, [&] { return CheckersDone == CheckerCount && EditsDone; });
        return AllDone && Domain == "new.example:8443";
    });
    std::atomic<int> NewDomainCalls{0};
    List.SetOnNewDomain([&] { ++NewDomainCalls; });

    std::vector<std::thread> Threads;
    Threads.reserve(CheckerCount + 2);
    for (int I = 0; I < CheckerCount; ++I) {
        Threads.emplace_back([&] {
            {
                std::unique_lock Guard(Lock);
                Changed.wait_for(Guard, AnswerTimeout, [&] { return QuestionOpen; });
            }
            for (int Check = 0; Check < ChecksPerThread; ++Check) {
                if (!List.IsTrusted("https://bank.example", "https://bank.example/page"))
                    ++Failures;
                if (List.AllowOrigin("https://Bank.Example") != "https://Bank.Example")
                    ++Failures;
                if (List.Origins().IndexOf(PluginHostName) != 0)
                    ++Failures;
            }
            std::lock_guard Guard(Lock);
            ++CheckersDone;
            Changed.notify_all();
        });
    }
    Threads.emplace_back([&] {
        for (int Round = 0; Round < 200; ++Round)
            List.AssignDelimitedText(Round % 2 == 0 ? "bank.example;shop.example" : "bank.example");
        std::lock_guard Guard(Lock);
        EditsDone = true;
        Changed.notify_all();
    });
    std::atomic<bool> Confirmed{false};
    Threads.emplace_back([&] { Confirmed = List.IsTrusted("https://new.example:8443", ""); });
    for (std::thread& Thread : Threads)
        Thread.join();

    EXPECT_EQ(Failures.load(), 0);
    EXPECT_TRUE(Confirmed.load());
    EXPECT_EQ(NewDomainCalls.load(), 1);
    EXPECT_TRUE(List.IsTrusted("https://NEW.example", ""));
    EXPECT_NE(List.Entries().IndexOf("new.example:8443"), TStringList::npos);
}

// Two threads meeting the same new domain each get their own question, one after the other.
TEST(DomainListConcurrency, ConcurrentConfirmationsAllLand) {
    TDomainListPlus List;
    std::mutex Dialog; // questions are shown one at a time
    std::atomic<int> Questions{0};
    List.SetOnConfirmDomain([&](const std::string&, const std::string&) {
        std::lock_guard Guard(Dialog);
        ++Questions;
        return true;
    });
    std::vector<std::thread> Threads;
    Threads.reserve(8);
    for (int I = 0; I < 8; ++I)
        Threads.emplace_back([&, I] {
            const std::string Origin = "https://site" + std::to_string(I % 4) + ".example";
            EXPECT_TRUE(List.IsTrusted(Origin, ""));
        });
    for (std::thread& Thread : Threads)
        Thread.join();
    for (int I = 0; I < 4; ++I)
        EXPECT_TRUE(List.IsTrusted("https://site" + std::to_string(I) + ".example", ""));
    EXPECT_EQ(List.Count(), static_cast<std::size_t>(Questions.load()));
    EXPECT_EQ(List.Origins().Count(), List.Count() + 1);
}

} // namespace
