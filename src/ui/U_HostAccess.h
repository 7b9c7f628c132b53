#pragma once

class TPluginHost;

// The host object the window drives: PluginHost, or nullptr while there is none.
TPluginHost* CurrentHost();
// Creates PluginHost (which loads the settings); the window does this when it is created.
void CreatePluginHost();
// Frees PluginHost; its destructor stops the listeners.
void FreePluginHost();
