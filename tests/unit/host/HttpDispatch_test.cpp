/*
 * Checks the table that maps a request method and path to a processor. A path counts as registered
 * in any letter case, but FindProcessor matches only the exact method and path it was registered
 * with. The default table serves preflight on "*" and commands on "/".
 */
#include "webserver/HttpDispatch.h"

#include <gtest/gtest.h>

namespace {

TEST(ProcessorTable, PathsAreKnownInAnyCaseButLookedUpExactly) {
    TProcessorTable table;
    table.RegisterProcessor({"GET", "HEAD"}, [](TProcessorArgs&) {}, {"/Status", "*"});
    EXPECT_TRUE(table.IsPathRegistered("/status"));
    EXPECT_TRUE(table.IsPathRegistered("*"));
    EXPECT_FALSE(table.IsPathRegistered("/Stat"));
    EXPECT_FALSE(table.IsPathRegistered("Status"));
    EXPECT_TRUE(table.FindProcessor("GET", "/Status"));
    EXPECT_TRUE(table.FindProcessor("HEAD", "*"));
    EXPECT_FALSE(table.FindProcessor("GET", "/status"));
    EXPECT_FALSE(table.FindProcessor("get", "/Status"));
    EXPECT_FALSE(table.FindProcessor("POST", "/Status"));
}

TEST(ProcessorTable, DefaultTableHoldsPreflightAndCommand) {
    EXPECT_TRUE(Processors().FindProcessor("OPTIONS", "*"));
    EXPECT_TRUE(Processors().FindProcessor("POST", "/"));
    EXPECT_FALSE(Processors().FindProcessor("OPTIONS", "/"));
}

} // namespace
