/*
 * Tests TEvent, a manual-reset event, and WaitForAnyEvent, which returns the index of a set event
 * or -1 on timeout. A zero timeout only checks without waiting, and waiting does not reset the
 * event.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(EventTest, StaysSetUntilReset) {
    TEvent Event;
    EXPECT_FALSE(Event.IsSet());
    Event.Set();
    Event.Set();
    EXPECT_TRUE(Event.IsSet());
    // Waiting does not clear the event; only Reset does.
    EXPECT_EQ(WaitForAnyEvent({&Event}, 0), 0);
    EXPECT_TRUE(Event.IsSet());
    Event.Reset();
    EXPECT_FALSE(Event.IsSet());
    EXPECT_EQ(WaitForAnyEvent({&Event}, 0), -1);
}

TEST(EventTest, WaitReportsTheFirstSetEventInListOrder) {
    TEvent First;
    TEvent Second;
    Second.Set();
    // When more than one event is set, the lowest index in the list is reported.
    EXPECT_EQ(WaitForAnyEvent({&First, &Second}), 1);
    First.Set();
    EXPECT_EQ(WaitForAnyEvent({&First, &Second}), 0);
}

TEST(EventTest, WaitEndsWhenAnotherThreadSets) {
    TEvent Idle;
    TEvent Wake;
    std::thread Setter([&] { Wake.Set(); });
    EXPECT_EQ(WaitForAnyEvent({&Idle, &Wake}), 1);
    Setter.join();
}

TEST(EventTest, WaitTimesOut) {
    TEvent Event;
    EXPECT_EQ(WaitForAnyEvent({&Event}, 20), -1);
}

} // namespace
