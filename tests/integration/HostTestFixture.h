#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host/U_PluginHost.h"
#include "settings/U_Settings.h"
#include "support/TempFolder.h"

// A host with a configuration folder of its own, on ephemeral ports, trusting one domain; after each test its
// listeners are stopped, its plugin unloaded and the host freed.
class THostTestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FHost = std::make_unique<TPluginHost>();
        FHost->Settings().Server_RPC().SetPort(0);
        FHost->Settings().Server_SSL().SetPort(0);
        FHost->Settings().Server().SetDomains("trusted.example");
    }
    void TearDown() override {
        FHost->StopServers();
        FHost->UnloadPlugin();
        FHost.reset();
    }

    TTempFolder FFolder;
    TScopedEnv FConfigHome{"XDG_CONFIG_HOME", FFolder.Path().c_str()};
    std::unique_ptr<TPluginHost> FHost;
};
