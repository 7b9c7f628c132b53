#pragma once

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/U_PluginHost.h"
#include "libmanager/OvLibUtils.h"
#include "logging/U_LogFile.h"
#include "plugins/TestPluginHooks.h"
#include "support/HostLogCapture.h"
#include "unit/logging/LogTestSupport.h"

// Helpers for the tests of the plugin bridge: where the plugins are, their test hooks, and reference digests.
namespace plugintest {

inline const std::string BinDir = std::string(ORVANE_BINARY_DIR) + "/bin";

// The folder of a test plugin (tests/plugins), named like the real one.
inline std::string TestPluginDir(const std::string& Kind) {
    return BinDir + "/testplugins/" + Kind;
}

// An export of the plugin the host has loaded; null when none is loaded.
template <class TFunction> TFunction LoadedExport(const char* Name) {
    const std::lock_guard lock(LibManagerLock());
    const TOvDynLibrary* lib = LibManager().LibList().Find(PluginLibraryName);
    return lib ? reinterpret_cast<TFunction>(ModuleSymbol(lib->Handle(), Name)) : nullptr;
}

inline TTestPluginCounters Counters() {
    TTestPluginCounters counters{};
    const auto read = LoadedExport<TTestPlugin_Counters>("TestPlugin_Counters");
    EXPECT_NE(read, nullptr);
    if (read) {
        read(&counters);
    }
    return counters;
}

inline std::string Base64(const std::string& Bytes) {
    std::string text(4 * ((Bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<int>(Bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

inline std::string HexDigest(const EVP_MD* Method, const std::string& Bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(Bytes.data(), Bytes.size(), digest, &size, Method, nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0f];
    }
    return hex;
}

// A host whose plugin is looked for in one folder first, with the host log in a scratch file;
// unloads whatever a test left loaded.
class PluginHostTest : public ::testing::Test {
protected:
    void TearDown() override {
        while (Host.IsPluginLoaded() && Host.UnloadPlugin()) {
        }
        LibManager().Paths().clear();
    }
    void UseTestPlugin(const std::string& Kind) { LibManager().Paths() = {TestPluginDir(Kind)}; }
    // The texts of the host log's records of one kind ("Error" or "Message"), in order.
    std::vector<std::string> Logged(const std::string& DataID) const {
        std::vector<std::string> texts;
        if (logtest::ReadBytes(LogFile).empty()) {
            return texts;
        }
        for (const auto& record : logtest::ReadTraceLog(LogFile).Records) {
            if (record.Header("DataID") == DataID) {
                texts.push_back(record.Field("Value"));
            }
        }
        return texts;
    }
    bool WasLogged(const std::string& DataID, const std::string& Text) const {
        const auto texts = Logged(DataID);
        return std::find(texts.begin(), texts.end(), Text) != texts.end();
    }
    bool AllSlotsNull() const {
        return !Host.WS_Initialize.load() && !Host.WS_Execute.load() && !Host.WS_ExecuteEx.load() &&
               !Host.WS_Shutdown.load();
    }

    THostLogCapture LogCapture;
    const std::string LogFile = LogCapture.FileName();
    TPluginHost Host;
};

} // namespace plugintest
