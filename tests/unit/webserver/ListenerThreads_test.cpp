#include "webserver/ListenerThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "webserver/HttpLimits.h"

namespace {

using TGrowth = TListenerThreads::TGrowth;
using TClock = TListenerThreads::TClock;
constexpr std::size_t Eager = HttpLimits::EagerConnectionThreads;

// The last waiting thread takes a connection.
TGrowth TakeLast(TListenerThreads& Threads) {
    Threads.BeginWait();
    return Threads.EndWait(true, false);
}

TEST(ListenerThreads, SparesStartAtOnceUpToTheEagerNumberThenOneWatch) {
    TListenerThreads threads;
    for (std::size_t count = 1; count < Eager; ++count)
        EXPECT_EQ(TakeLast(threads), TGrowth::Spare) << count;
    EXPECT_EQ(TakeLast(threads), TGrowth::Watch);
    EXPECT_EQ(TakeLast(threads), TGrowth::None) << "one watch at a time";

    threads.NotStarted(TGrowth::Watch);
    EXPECT_EQ(TakeLast(threads), TGrowth::Watch) << "a watch that did not start is asked for again";
    threads.SpareEnded();
    EXPECT_EQ(TakeLast(threads), TGrowth::Spare) << "a spare that ended leaves room for another";
    threads.NotStarted(TGrowth::Spare);
    EXPECT_EQ(TakeLast(threads), TGrowth::Spare) << "a spare that did not start is not counted";
}

TEST(ListenerThreads, NothingStartsWhileAnotherWaitsWithoutAConnectionOrWhenStopping) {
    TListenerThreads threads;
    threads.BeginWait();
    threads.BeginWait();
    EXPECT_TRUE(threads.OthersWaiting());
    EXPECT_EQ(threads.EndWait(true, false), TGrowth::None) << "another still waits";
    EXPECT_EQ(threads.EndWait(false, false), TGrowth::None) << "the wait ran out";
    EXPECT_FALSE(threads.OthersWaiting());
    threads.BeginWait();
    EXPECT_EQ(threads.EndWait(true, true), TGrowth::None) << "the listener stops";
}

TEST(ListenerThreads, ConnectionsHeldPastTheStallWaitCallForThreadsBeyondTheEagerNumber) {
    TListenerThreads threads;
    while (TakeLast(threads) == TGrowth::Spare) {
    }
    const TClock::time_point now = TClock::now();
    const TClock::time_point longAgo = now - std::chrono::seconds(10);

    std::vector<std::unique_ptr<TListenerThreads::TServing>> quick;
    for (std::size_t i = 0; i < Eager; ++i)
        quick.push_back(std::make_unique<TListenerThreads::TServing>(threads, now));
    EXPECT_EQ(threads.Missing(now), 0U) << "busy threads that keep finishing connections are enough";

    std::vector<std::unique_ptr<TListenerThreads::TServing>> held;
    for (std::size_t i = 0; i < 3; ++i)
        held.push_back(std::make_unique<TListenerThreads::TServing>(threads, longAgo));
    EXPECT_EQ(threads.Missing(now), 3U);
    held.clear();
    EXPECT_EQ(threads.Missing(now), 0U) << "the held connections ended";
}

} // namespace
