/*
 * Tests how log senders and types are named: an empty sender has no class name, and a sender's
 * name is its dynamic type with namespaces removed.
 */
#include "platform/ObjectInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
struct TSample {
    virtual ~TSample() = default;
};
struct TDerivedSample : TSample {};
} // namespace

TEST(ObjectInfo, NoneHasNoClassName) {
    TLogSender none;
    EXPECT_TRUE(none.IsNone());
    EXPECT_EQ(none.ClassName(), "");
}

TEST(ObjectInfo, ClassNameIsTheDynamicTypeWithoutNamespaces) {
    TDerivedSample derived;
    const TSample* base = &derived;
    // Through a base pointer the derived class is named, and its anonymous namespace is not shown.
    EXPECT_EQ(TLogSender(base).ClassName(), "TDerivedSample");
    EXPECT_EQ(ShortTypeName(typeid(std::runtime_error)), "runtime_error");
}
