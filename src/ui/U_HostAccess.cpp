/*
 * Manages the global PluginHost: creating it replaces any existing host, and freeing it leaves
 * nullptr.
 */
#include "ui/U_HostAccess.h"

#include <memory>

#include "host/U_PluginHost.h"

TPluginHost* CurrentHost() { return PluginHost.get(); }

void CreatePluginHost() { PluginHost = std::make_unique<TPluginHost>(); }

void FreePluginHost() { PluginHost.reset(); }
