// The host's state read by connection threads while the UI thread starts and stops the listeners, and many TLS
// handshakes at once over one listener's shared context.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/U_PluginHost.h"
#include "integration/HostTestFixture.h"
#include "integration/HttpsTestSupport.h"
#include "settings/U_Settings.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

// Takes THostTestFixture as it is, so the tests reach the host through FHost.
class TServerControlTest : public THostTestFixture {};

TEST_F(TServerControlTest, StatusIsReadSafelyWhileTheServersStartAndStop) {
    std::atomic<bool> Done{false};
    std::atomic<int> StartedSeen{0};
    std::mutex SeenLock;
    std::condition_variable Seen;
    std::vector<std::jthread> Readers;
    for (int I = 0; I < 2; ++I) {
        // Two readers poll the status text and IsStarted without pause until Done, counting each
        // status text that contains the mode marker.
        Readers.emplace_back([&] {
            while (!Done.load()) {
                const std::string Text = FHost->GetStatusText();
                if (Text.find("Режим: HTTP/HTTPS") != std::string::npos) {
                    {
                        // Incrementing under SeenLock means the main thread, which checks the
                        // count under the same lock, cannot miss the notification.
                        const std::lock_guard Guard(SeenLock);
                        ++StartedSeen;
                    }
                    Seen.notify_all();
                }
                static_cast<void>(FHost->IsStarted());
            }
        });
    }
    for (int Round = 0; Round < 3; ++Round) {
        // The count taken before the start lets the wait below recognise a new sighting; if none
        // comes within 10 s, the round stops the servers anyway.
        const int SeenBefore = StartedSeen.load();
        ASSERT_TRUE(FHost->StartServers());
        // Stop only once a reader has seen this start, so each round overlaps reading with both changes.
        {
            std::unique_lock Lock(SeenLock);
            Seen.wait_for(Lock, 10s, [&] { return StartedSeen.load() != SeenBefore; });
        }
        FHost->StopServers();
        EXPECT_FALSE(FHost->IsStarted());
    }
    Done = true;
    // Destroying the jthreads joins them, so the readers have ended before the final check.
    Readers.clear();
    EXPECT_GT(StartedSeen.load(), 0);
}

TEST_F(TServerControlTest, ParallelHandshakesShareTheListenersContext) {
    ASSERT_TRUE(FHost->StartServers());
    // The port is the second member of the returned pair, and the test stops if it is 0.
    const int Port = FHost->WaitForListeners(10s).second;
    ASSERT_NE(Port, 0);
    constexpr int Clients = 8;
    std::vector<std::string> Replies(Clients);
    {
        std::vector<std::jthread> Threads;
        Threads.reserve(Clients);
        for (int I = 0; I < Clients; ++I)
            Threads.emplace_back([&, I] { Replies[I] = TlsTest::Curl("https", Port, "--max-time 60"); });
    }
    for (const std::string& Reply : Replies) {
        EXPECT_TRUE(Reply.starts_with("HTTP/1.0 200\r\n")) << Reply;
        EXPECT_NE(Reply.find("Режим: HTTP/HTTPS"), std::string::npos) << Reply;
    }
}

} // namespace
