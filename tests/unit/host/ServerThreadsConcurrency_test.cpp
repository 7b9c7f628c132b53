/*
 * Checks the pool that runs one thread per connection. Each run holds the server end of a socket
 * pair until its gate opens or its thread is asked to stop, so the test sees a run end as
 * end-of-file on the client end. The tests cover the run limit, stopping by owner, refusal after
 * Cleanup, and many starts and reaps from several threads at once.
 */
#include "webserver/ServerThreads.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/UniqueFd.h"

namespace {

// Holds connection runs until it is opened, or until their thread is asked to stop.
class TGate {
public:
    // Returns once the gate is open or a stop is requested on StopToken.
    void Wait(std::stop_token StopToken) {
        std::unique_lock lock(FLock);
        FOpened.wait(lock, std::move(StopToken), [this] { return FOpen; });
    }
    void Open() {
        {
            // FOpen is set under the lock so that a waiter between checking it and sleeping does
            // not miss the change.
            const std::lock_guard lock(FLock);
            FOpen = true;
        }
        FOpened.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable_any FOpened;
    bool FOpen = false;
};

// A connected pair of sockets: the server end goes to a connection, the test keeps the client end.
struct TSocketPair {
    // Ends[0] goes to a TUniqueFd in GatedRun, which closes it; this object closes only the client
    // end.
    TSocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends.data()); }
    ~TSocketPair() { close(Ends[1]); }
    int ServerEnd() { return Ends[0]; }
    // True when the server end was closed within TimeoutMs.
    bool ServerClosed(int TimeoutMs) {
        pollfd entry{Ends[1], POLLIN, 0};
        char byte = 0;
        // A timeout of 0 checks without waiting. A read of zero bytes is end-of-file, which on a
        // stream socket pair means the server end was closed.
        return poll(&entry, 1, TimeoutMs) == 1 && read(Ends[1], &byte, 1) == 0;
    }
    std::array<int, 2> Ends{-1, -1};
};

class ServerThreadsTest : public ::testing::Test {
protected:
    // A run that holds the server end of Pair until Gate opens or its thread is asked to stop.
    static TServerThreads::TBody GatedRun(TSocketPair& Pair, TGate& Gate) {
        // The callable holds the shared owner of the server end, so the socket closes once every
        // copy of the callable is destroyed, whether the run ended or was refused.
        auto serverEnd = std::make_shared<TUniqueFd>(Pair.ServerEnd());
        return [serverEnd, &Gate](std::stop_token StopToken) { Gate.Wait(std::move(StopToken)); };
    }

    // Both hold 0, but the tests pass their addresses, so they stand for two different owners.
    const int OwnerA = 0;
    const int OwnerB = 0;
};

TEST_F(ServerThreadsTest, PastTheLimitARunIsRefusedAndReleasedAtOnce) {
    TServerThreads threads(2);
    TGate gate;
    TSocketPair first, second, third;
    EXPECT_TRUE(threads.Start(GatedRun(first, gate), &OwnerA));
    EXPECT_TRUE(threads.Start(GatedRun(second, gate), &OwnerA));
    // With a limit of 2 and two runs held at the gate, a third start fails, and its callable and
    // socket are released at once.
    EXPECT_FALSE(threads.Start(GatedRun(third, gate), &OwnerA));
    EXPECT_TRUE(third.ServerClosed(5000));
    EXPECT_EQ(threads.RunningCount(), 2U);
    gate.Open();
    threads.StopAndWait(&OwnerA);
    EXPECT_EQ(threads.RunningCount(), 0U);
}

TEST_F(ServerThreadsTest, StopAndWaitEndsOnlyTheOwnersThreads) {
    TServerThreads threads;
    TGate gate_a, gate_b;
    TSocketPair a1, a2, b1;
    ASSERT_TRUE(threads.Start(GatedRun(a1, gate_a), &OwnerA));
    ASSERT_TRUE(threads.Start(GatedRun(a2, gate_a), &OwnerA));
    ASSERT_TRUE(threads.Start(GatedRun(b1, gate_b), &OwnerB));
    threads.StopAndWait(&OwnerA);
    // With a timeout of 0, StopAndWait must already have joined the owner's threads and closed
    // their sockets, while b1 is still held.
    EXPECT_TRUE(a1.ServerClosed(0));
    EXPECT_TRUE(a2.ServerClosed(0));
    EXPECT_FALSE(b1.ServerClosed(0));
    EXPECT_EQ(threads.RunningCount(), 1U);
    gate_b.Open();
    EXPECT_TRUE(b1.ServerClosed(5000)) << "a finished run releases its socket before anyone reaps it";
    threads.Cleanup();
    EXPECT_EQ(threads.RunningCount(), 0U);
}

TEST_F(ServerThreadsTest, AfterCleanupNewConnectionsAreRefused) {
    TServerThreads threads;
    TGate gate;
    TSocketPair running, late;
    ASSERT_TRUE(threads.Start(GatedRun(running, gate), &OwnerA));
    threads.Cleanup();
    EXPECT_TRUE(running.ServerClosed(0));
    // After Cleanup any start is refused, and the refused callable is still dropped, closing its
    // socket.
    EXPECT_FALSE(threads.Start(GatedRun(late, gate), &OwnerA));
    EXPECT_TRUE(late.ServerClosed(0));
}

TEST_F(ServerThreadsTest, ManyShortRunsStartedAndReapedFromSeveralThreads) {
    TServerThreads threads(16);
    TGate open_gate;
    open_gate.Open();
    constexpr int StarterCount = 4;
    std::vector<std::jthread> starters;
    starters.reserve(StarterCount);
    for (int starter = 0; starter < StarterCount; ++starter)
        starters.emplace_back([&] {
            for (int run = 0; run < 50; ++run) {
                TSocketPair pair;
                threads.Start(GatedRun(pair, open_gate), &OwnerA);
                threads.ReapFinished();
            }
        });
    // Clearing the vector joins each starter, so every start has been made before StopAndWait.
    starters.clear();
    threads.StopAndWait(&OwnerA);
    EXPECT_EQ(threads.RunningCount(), 0U);
}

} // namespace
