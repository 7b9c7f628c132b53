#pragma once

#include <optional>
#include <string_view>

// Raw-data resources carried inside the program: byte strings that the build embeds and that are looked up by
// name. The build generates the implementation with the resources (library orvane_tls_material).
std::optional<std::string_view> FindRawResource(std::string_view Name);
