# Writes the TLS material (see TlsMaterial.cmake) as C++ byte strings looked up by name.
# Run as: cmake -DIN_DIR=<build>/tls -DOUT_FILE=<generated .cpp> -P
cmake_minimum_required(VERSION 3.25)

function(as_literal file out)
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    set(${out} "\"${escaped}\"sv" PARENT_SCOPE)
endfunction()

as_literal(${IN_DIR}/ca.pem ca)
as_literal(${IN_DIR}/server.pem cert)
as_literal(${IN_DIR}/server-key.pem key)
file(READ ${IN_DIR}/key-table.inc table)

file(WRITE ${OUT_FILE}.tmp "// Made by the build from ${IN_DIR}; do not edit.
#include <array>
#include <optional>
#include <string_view>

#include \"platform/RawResources.h\"
#include \"webserver/U_InitSSL.h\"

using namespace std::string_view_literals;

namespace {
struct TNamedResource {
    std::string_view Name;
    std::string_view Bytes;
};

constexpr std::array<TNamedResource, 3> Resources = {{
    {\"SSL_CertCA\"sv, ${ca}},
    {\"SSL_Certificate\"sv, ${cert}},
    {\"SSL_PrivateKey\"sv, ${key}},
}};
} // namespace

const std::array<TKeyPasswordEntry, KeyPasswordLength> KeyPasswordTable = {{
${table}}};

std::optional<std::string_view> FindRawResource(std::string_view Name) {
    for (const auto& Resource : Resources) {
        if (Resource.Name == Name) {
            return Resource.Bytes;
        }
    }
    return std::nullopt;
}
")
file(RENAME ${OUT_FILE}.tmp ${OUT_FILE})
