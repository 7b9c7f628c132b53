/*
 * Tests how the program finds its own path, the path of the module holding an address or dlopen
 * handle, and loaded libraries by name, checking each against /proc, dladdr and dlopen. It also
 * checks the process id, host name and program load address.
 */
#include "platform/ProcessInfo.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace {

// A function whose address lies in the executable itself.
int AFunctionInTheProgram() { return 1; }

TEST(ProcessInfo, ProgramPathIsTheRunningExecutable) {
    const std::string path = ExecutablePath();
    EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());
    // A null handle stands for the main program.
    EXPECT_EQ(ModulePathOfHandle(nullptr), path);
    EXPECT_EQ(ModulePathOfAddress(reinterpret_cast<const void*>(&AFunctionInTheProgram)), path);
}

TEST(ProcessInfo, ModulePathOfCodeInASharedLibrary) {
    // A libc function that no sanitizer replaces with one of its own.
    void* libc_function = dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
    ASSERT_NE(libc_function, nullptr);
    const std::string libc = ModulePathOfAddress(libc_function);
    EXPECT_NE(libc.find("libc"), std::string::npos) << libc;
    EXPECT_EQ(libc.front(), '/');
    // Finding libc by one of its addresses and by its name gives the same absolute path.
    EXPECT_EQ(libc, LoadedModulePath("libc.so.6"));
    EXPECT_EQ(ModulePathOfAddress(nullptr), "");
}

// The RTLD_NOLOAD dlopen shows that looking up libz.so.1 did not load it. An empty name finds
// nothing.
TEST(ProcessInfo, LoadedModulesByNameWithoutLoadingAny) {
    EXPECT_NE(LoadedModulePath("libc.so.6").find("libc"), std::string::npos);
    EXPECT_EQ(LoadedModulePath("libz.so.1"), "");
    EXPECT_EQ(dlopen("libz.so.1", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(LoadedModulePath(""), "");
}

TEST(ProcessInfo, ModulePathOfADlopenHandle) {
    void* handle = dlopen("libc.so.6", RTLD_LAZY);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ModulePathOfHandle(handle), LoadedModulePath("libc.so.6"));
    dlclose(handle);
}

// gethostname gets one byte less than the buffer, so the zeroed last byte keeps the name
// terminated. The load address must equal the base dladdr reports for code in the program.
TEST(ProcessInfo, ProcessFacts) {
    EXPECT_EQ(ProcessId(), static_cast<std::uint32_t>(getpid()));
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    EXPECT_EQ(HostName(), name);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&AFunctionInTheProgram), &info), 0);
    EXPECT_EQ(ProgramLoadAddress(), reinterpret_cast<std::uintptr_t>(info.dli_fbase));
}

} // namespace
