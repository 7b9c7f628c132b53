#pragma once

#include <optional>
#include <string>
#include <string_view>

// The commands of the sample plugin. A request is one UTF-8 JSON object with a "cmd" member:
//   {"cmd":"version"}                                   -> {"ok":true,"name":...,"version":...}
//   {"cmd":"echo","data":<any JSON value>}               -> {"ok":true,"data":<the same value>}
//   {"cmd":"digest","alg":"sha256"|"sha512","data":<base64>} -> {"ok":true,"alg":...,"digest":<lower-case hex>}
// An unknown command or bad arguments give {"ok":false,"error":<text>}.
// Returns no reply when the request is not such an object (not JSON, not an object, "cmd" not a text).
// Never throws.
std::optional<std::string> RunPluginCommand(std::string_view Request);
