/*
 * Gives each settings test its own scratch folder, made with mkdtemp under TMPDIR or /tmp and
 * removed afterwards. It also offers helpers that write and read whole files in binary mode.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A private scratch folder per test, removed afterwards; the developer's own settings are never touched.
class SettingsFolder : public testing::Test {
protected:
    void SetUp() override {
        const char* Base = std::getenv("TMPDIR");
        std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/orvane-settings-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable buffer; a null
        // result fails SetUp.
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        FDir = Template;
    }
    void TearDown() override {
        std::error_code Ignored;
        // Owner permissions are restored first so remove_all can enter the folder again. Errors
        // are ignored so cleanup never fails a test.
        std::filesystem::permissions(FDir, std::filesystem::perms::owner_all, Ignored);
        std::filesystem::remove_all(FDir, Ignored);
    }

    const std::filesystem::path& Dir() const { return FDir; }

    static void WriteFile(const std::filesystem::path& Path, const std::string& Text) {
        // Missing parent folders are created, so tests can write into nested profile paths.
        std::filesystem::create_directories(Path.parent_path());
        std::ofstream(Path, std::ios::binary) << Text;
    }
    static std::string ReadFile(const std::filesystem::path& Path) {
        std::ifstream In(Path, std::ios::binary);
        return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path FDir;
};
