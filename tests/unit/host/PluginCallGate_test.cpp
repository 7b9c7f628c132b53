/*
 * Checks the gate around plugin calls. A TPass admits a call and counts it in Running while the
 * gate is open. CloseAndDrain closes the gate and waits up to its bound for Running to reach zero,
 * and Open admits calls again.
 */
#include "host/PluginCallGate.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace {
using namespace std::chrono_literals;

TEST(PluginCallGate, DrainingAnIdleGateSucceedsAtOnceAndRefusesNewCallsUntilOpened) {
    TPluginCallGate gate;
    EXPECT_TRUE(gate.CloseAndDrain(0ms));
    {
        // A pass made while the gate is closed converts to false and is not counted.
        const TPluginCallGate::TPass refused(gate);
        EXPECT_FALSE(refused);
        EXPECT_EQ(gate.Running(), 0);
    }
    gate.Open();
    const TPluginCallGate::TPass admitted(gate);
    EXPECT_TRUE(admitted);
    EXPECT_EQ(gate.Running(), 1);
}

TEST(PluginCallGate, DrainGivesUpAfterItsBoundWhileACallIsInside) {
    TPluginCallGate gate;
    const TPluginCallGate::TPass inside(gate);
    EXPECT_FALSE(gate.CloseAndDrain(20ms));
    EXPECT_EQ(gate.Running(), 1);
}

TEST(PluginCallGate, DrainReturnsWhenTheLastCallLeaves) {
    TPluginCallGate gate;
    std::optional<TPluginCallGate::TPass> first(std::in_place, gate);
    std::optional<TPluginCallGate::TPass> second(std::in_place, gate);
    // Drains on another thread while both passes are held; releasing both lets it return true.
    auto drained = std::async(std::launch::async, [&gate] { return gate.CloseAndDrain(std::chrono::minutes(1)); });
    first.reset();
    second.reset();
    EXPECT_TRUE(drained.get());
    EXPECT_EQ(gate.Running(), 0);
}
} // namespace
