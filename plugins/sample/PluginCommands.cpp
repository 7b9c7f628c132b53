/*
 * Runs one JSON command and returns its reply as JSON text. RunPluginCommand rejects input that is
 * not an object with a text "cmd", and turns any exception into no reply. Run answers "version",
 * "echo" and "digest", and reports unknown commands and bad arguments as an error object rather
 * than no reply. Digest decodes the base64 data with OpenSSL's EVP decoder, hashes it with
 * EVP_Digest, and gives the result as lower-case hex.
 */
#include "PluginCommands.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <climits>
#include <memory>
#include <vector>

#include "BuildConfig.h"

namespace {
using nlohmann::json;

constexpr char PluginName[] = "npOrvanePlugin";

json ErrorReply(const std::string& Text) {
    return {{"ok", false}, {"error", Text}};
}

std::optional<std::string> DecodeBase64(const std::string& Text) {
    // OpenSSL's decoder takes an int length, so longer texts are refused before the cast.
    if (Text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> context(EVP_ENCODE_CTX_new(), EVP_ENCODE_CTX_free);
    if (!context) {
        return std::nullopt;
    }
    // Three bytes for every four characters, plus 3 to spare. Eight characters get 9 bytes, of
    // which 6 are used, and the resize below trims the rest.
    std::string decoded(Text.size() / 4 * 3 + 3, '\0');
    int written = 0;
    int final_written = 0;
    EVP_DecodeInit(context.get());
    auto* out = reinterpret_cast<unsigned char*>(decoded.data());
    if (EVP_DecodeUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(Text.data()),
                         static_cast<int>(Text.size())) < 0 ||
        EVP_DecodeFinal(context.get(), out + written, &final_written) < 0) {
        return std::nullopt;
    }
    decoded.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(final_written));
    return decoded;
}

std::string ToHex(const unsigned char* Bytes, unsigned int Count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(static_cast<std::size_t>(Count) * 2);
    for (unsigned int i = 0; i < Count; ++i) {
        // High nibble first, so the byte 0xa5 becomes "a5".
        hex += digits[Bytes[i] >> 4];
        hex += digits[Bytes[i] & 0x0f];
    }
    return hex;
}

const EVP_MD* DigestByName(const std::string& Name) {
    if (Name == "sha256") {
        return EVP_sha256();
    }
    if (Name == "sha512") {
        return EVP_sha512();
    }
    // The names are matched exactly, so "SHA256" or any other name gets no digest.
    return nullptr;
}

json Digest(const json& Request) {
    const auto alg = Request.find("alg");
    const auto data = Request.find("data");
    if (alg == Request.end() || !alg->is_string() || data == Request.end() || !data->is_string()) {
        return ErrorReply("digest needs \"alg\" and \"data\" texts");
    }
    const EVP_MD* method = DigestByName(alg->get<std::string>());
    if (!method) {
        return ErrorReply("unsupported digest algorithm");
    }
    const auto bytes = DecodeBase64(data->get<std::string>());
    if (!bytes) {
        return ErrorReply("\"data\" is not base64");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(bytes->data(), bytes->size(), digest, &digest_size, method, nullptr) != 1) {
        return ErrorReply("digest failed");
    }
    // The algorithm is echoed as the request gave it.
    return {{"ok", true}, {"alg", *alg}, {"digest", ToHex(digest, digest_size)}};
}

json Run(const json& Request) {
    // at() cannot throw here, because RunPluginCommand has already checked that "cmd" exists and
    // is a text.
    const std::string command = Request.at("cmd").get<std::string>();
    if (command == "version") {
        return {{"ok", true}, {"name", PluginName}, {"version", ORVANE_VERSION}};
    }
    if (command == "echo") {
        const auto data = Request.find("data");
        // A missing "data" is echoed as null.
        return {{"ok", true}, {"data", data == Request.end() ? json() : *data}};
    }
    if (command == "digest") {
        return Digest(Request);
    }
    return ErrorReply("unknown command");
}
} // namespace

std::optional<std::string> RunPluginCommand(std::string_view Request) {
    // A JSON text never holds a raw zero byte, and the parser would take one as the end of its input.
    if (Request.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    try {
        // With exceptions off, a parse failure gives a discarded value instead of throwing.
        const json request = json::parse(Request, nullptr, false);
        if (request.is_discarded() || !request.is_object()) {
            return std::nullopt;
        }
        const auto command = request.find("cmd");
        if (command == request.end() || !command->is_string()) {
            return std::nullopt;
        }
        // Replace invalid UTF-8 rather than fail: an echoed text may come from anywhere.
        return Run(request).dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (...) {
        return std::nullopt;
    }
}
