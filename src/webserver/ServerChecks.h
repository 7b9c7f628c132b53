#pragma once

#include <string>
#include <string_view>

// Whether the plugin host name resolves; Address receives its first IPv4 address, or is emptied.
bool ResolvePluginHostName(std::string& Address);
bool IsPluginHostNameAvailable();
// "Адрес <name> (<address>) доступен!" or "Адрес <name> НЕ доступен!" for the plugin host name,
// worked out on the first call and the same for the rest of the process.
std::string AddressStatusText();
// The same line for any name, worked out now.
std::string AddressStatusTextFor(std::string_view HostName);

// True when a listener could bind and listen on Port (decimal text) on "localhost"; the port is left free.
bool TestPort(const std::string& Port);

// Which OpenSSL libraries are loaded, from where and in which version; worked out on the first call.
std::string OpenSSLStatusText();
