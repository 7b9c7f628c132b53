/*
 * Tests how the OS name is read from os-release text, how a machine string maps to a word size,
 * and that the running system's description is filled in.
 */
#include "platform/OsInfo.h"

#include <gtest/gtest.h>

namespace {

// PRETTY_NAME wins. Without it, NAME and VERSION are joined. Single or double quotes, backslash
// escapes and CRLF endings are removed. A key that only starts with PRETTY_NAME is ignored.
TEST(OsInfo, OsReleaseName) {
    EXPECT_EQ(ParseOsReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(ParseOsReleaseName("NAME=Fedora\nVERSION=\"39 (Workstation)\"\n"), "Fedora 39 (Workstation)");
    EXPECT_EQ(ParseOsReleaseName("NAME='Alpine'\r\n"), "Alpine");
    EXPECT_EQ(ParseOsReleaseName("PRETTY_NAME=\"A \\\"quoted\\\" name\""), "A \"quoted\" name");
    EXPECT_EQ(ParseOsReleaseName("PRETTY_NAMEX=wrong\nID=debian"), "");
    EXPECT_EQ(ParseOsReleaseName(""), "");
}

TEST(OsInfo, WordSize) {
    EXPECT_EQ(MachineWordSize("x86_64"), 64);
    EXPECT_EQ(MachineWordSize("aarch64"), 64);
    // i686 is checked only in 32-bit builds.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(MachineWordSize("i686"), 32);
    }
}

TEST(OsInfo, ThisSystem) {
    const TOsDescription os = ReadOsDescription();
    EXPECT_EQ(os.KernelName, "Linux");
    EXPECT_FALSE(os.KernelRelease.empty());
    EXPECT_FALSE(os.Machine.empty());
}

} // namespace
