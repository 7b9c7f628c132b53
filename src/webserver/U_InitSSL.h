#pragma once

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ObjectInfo.h"

// The three pieces of TLS material, in this order.
enum TsslResource : int { sslCertCA = 0, sslCertificate = 1, sslPrivateKey = 2 };

// Names of the raw-data resources that carry them.
inline constexpr std::array<std::string_view, 3> SSLResourceNames{"SSL_CertCA", "SSL_Certificate", "SSL_PrivateKey"};

// One character of the key's passphrase: which text and which zero-based position in it.
struct TKeyPasswordEntry {
    TsslResource Resource;
    std::size_t Position;
};
inline constexpr std::size_t KeyPasswordLength = 13;

// Comes with the build's TLS material.
extern const std::array<TKeyPasswordEntry, KeyPasswordLength> KeyPasswordTable;

// The bytes of a raw-data resource; empty when the program carries none of that name.
std::string LoadResourceText(std::string_view Name);

// The private key's passphrase, assembled from the three texts by the table; a position past the end of its text
// contributes nothing.
std::string BuildKeyPassword(const std::string& CAText, const std::string& CertText, const std::string& KeyText);
std::string BuildKeyPassword(const std::array<std::string, 3>& Texts, std::span<const TKeyPasswordEntry> Table);

// PEM files that replace the embedded material; all empty means the embedded material.
struct TSSLFileSettings {
    std::string CertificateFile;        // the server certificate, optionally followed by its chain
    std::string CAFile;                 // the issuing authority's certificate(s), sent after the server certificate
    std::string PrivateKeyFile;         // the server's private key, encrypted or not
    std::string PrivateKeyPasswordFile; // the first line of this file is the passphrase of an encrypted key

    bool UsesFiles() const { return !CertificateFile.empty() || !CAFile.empty() || !PrivateKeyFile.empty(); }
};

// Reads them from the section "Server_HTTPS" of an ini file (keys "CertificateFile", "CAFile", "PrivateKeyFile",
// "PrivateKeyPasswordFile"), with the configuration variables expanded.
TSSLFileSettings ReadSSLFileSettings(const std::string& IniFileName);

// The material in memory; the passphrase is wiped when the object goes.
struct TSSLData {
    std::string CAText;
    std::string CertText;
    std::string KeyText;
    std::string KeyPassword;

    TSSLData() = default;
    TSSLData(const TSSLData&) = delete;
    TSSLData& operator=(const TSSLData&) = delete;
    ~TSSLData();
};

// Loads the material (the files when set, else the embedded resources) and builds the passphrase.
// Logs "Preparing SSL data..." and "SSL data prepared!"; false (logged) when a file cannot be read.
bool PrepareSSLData(TLogSender Sender, const TSSLFileSettings& Files, TSSLData& Data);

// True when the TLS library is initialised and usable.
bool IsSSLLoaded();

// The server context of one HTTPS listener: certificate, authority certificate and decrypted key, parsed once and
// shared by all of the listener's connections.
class TSSLContext {
public:
    struct TFree {
        void operator()(SSL_CTX* Context) const;
    };
    using THandle = std::unique_ptr<SSL_CTX, TFree>;

    // Null (logged) when the material cannot be used.
    static std::unique_ptr<TSSLContext> Create(TLogSender Sender, const TSSLData& Data);

    explicit TSSLContext(THandle Context) : FContext(std::move(Context)) {}
    SSL_CTX* Handle() const { return FContext.get(); }

private:
    THandle FContext;
};

class TSSLByteStream;

// Gives one connection its TLS session from the listener's context (none when the listener has no usable
// material). Logs "Initializing SSL connection..." and "SSL connection initialized!"; false (logged) on failure.
bool InitSSL(TSSLByteStream& Stream, const TSSLContext* Context);

// Code and text of the TLS layer's last error on this thread (clears the error queue).
std::string TakeSSLErrorText();
