/*
 * Turns PEM text into the OpenSSL server context of the HTTPS listener. PrepareSSLData fills a
 * TSSLData, either from the PEM files named by ReadSSLFileSettings or from the embedded raw-data
 * resources, whose key passphrase BuildKeyPassword assembles from the three texts.
 * TSSLContext::Create then parses that data once into an SSL_CTX, and InitSSL gives each
 * connection's stream its session from that context. Failures are logged through the host log and
 * come back as false or null rather than as exceptions; TakeSSLErrorText drains OpenSSL's error
 * queue into the log text.
 */
#include "webserver/U_InitSSL.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "logging/U_LogFile.h"
#include "platform/RawResources.h"
#include "systools/OvSysTools.h"
#include "webserver/SSLByteStream.h"

namespace {

// Deleters that let the unique_ptr aliases below free each OpenSSL object with its matching free
// call.
struct TBioFree {
    void operator()(BIO* Bio) const { BIO_free(Bio); }
};
struct TX509Free {
    void operator()(X509* Cert) const { X509_free(Cert); }
};
struct TKeyFree {
    void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};
using TBioPtr = std::unique_ptr<BIO, TBioFree>;
using TX509Ptr = std::unique_ptr<X509, TX509Free>;
using TKeyPtr = std::unique_ptr<EVP_PKEY, TKeyFree>;

TBioPtr MemoryBio(const std::string& Text) {
    // BIO_new_mem_buf takes an int length, so text longer than INT_MAX is refused with an
    // exception rather than cut short by the cast.
    if (Text.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error("TLS material too large");
    }
    // The BIO reads Text's buffer in place, so Text must outlive it; a null BIO comes back as an
    // empty pointer, which callers test.
    return TBioPtr(BIO_new_mem_buf(Text.data(), static_cast<int>(Text.size())));
}

// Never let OpenSSL fall back to prompting on the terminal: an encrypted key without a passphrase fails.
int SupplyPassword(char* Buffer, int Size, int /*Writing*/, void* User) {
    const auto* Password = static_cast<const std::string*>(User);
    // Returning -1 refuses the read: no password, an empty one, or one longer than OpenSSL's
    // buffer (Size 1024 and a 1025-byte password fails).
    if (Password == nullptr || Password->empty() || Password->size() > static_cast<std::size_t>(Size)) {
        return -1;
    }
    std::copy_n(Password->data(), Password->size(), Buffer); // OpenSSL takes the length, not a terminator
    return static_cast<int>(Password->size());
}

// Every certificate of a PEM text, in order; stops quietly at the end of the text.
std::vector<TX509Ptr> ReadCertificates(const std::string& Text) {
    std::vector<TX509Ptr> Certs;
    TBioPtr Bio = MemoryBio(Text);
    // A null BIO from MemoryBio gives an empty list.
    while (Bio) {
        TX509Ptr Cert(PEM_read_bio_X509(Bio.get(), nullptr, SupplyPassword, nullptr));
        // A null read means either the end of the text or a block that does not parse; either way
        // the certificates read before it are kept.
        if (!Cert) {
            break;
        }
        Certs.push_back(std::move(Cert));
    }
    // The read that hits the end of the text leaves an error in the queue; clearing it keeps
    // TakeSSLErrorText from reporting it later.
    ERR_clear_error();
    return Certs;
}

std::string ReadWholeFile(const std::string& FileName) {
    std::ifstream File(FileName, std::ios::binary);
    if (!File) {
        throw std::runtime_error("Cannot read " + FileName);
    }
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

std::string ReadFirstLine(const std::string& FileName) {
    std::string Text = ReadWholeFile(FileName);
    // Keeps the text before the first CR or LF; without a line break find_first_of gives npos and
    // the whole text stays ("secret\r\n" gives "secret").
    Text = Text.substr(0, Text.find_first_of("\r\n"));
    return Text;
}

void LoadFiles(const TSSLFileSettings& Files, TSSLData& Data) {
    // Only the CA file and the password file may be left unnamed; an unreadable or unnamed
    // certificate or key file throws, and PrepareSSLData logs it.
    Data.CAText = Files.CAFile.empty() ? std::string() : ReadWholeFile(Files.CAFile);
    Data.CertText = ReadWholeFile(Files.CertificateFile);
    Data.KeyText = ReadWholeFile(Files.PrivateKeyFile);
    Data.KeyPassword = Files.PrivateKeyPasswordFile.empty() ? std::string() : ReadFirstLine(Files.PrivateKeyPasswordFile);
}

void LoadEmbedded(TSSLData& Data) {
    // A resource the program lacks gives an empty text, which ConfigureContext then refuses as
    // having no server certificate.
    Data.CAText = LoadResourceText(SSLResourceNames[sslCertCA]);
    Data.CertText = LoadResourceText(SSLResourceNames[sslCertificate]);
    Data.KeyText = LoadResourceText(SSLResourceNames[sslPrivateKey]);
    // The passphrase is built from all three texts, so it can only be built once they are loaded.
    Data.KeyPassword = BuildKeyPassword(Data.CAText, Data.CertText, Data.KeyText);
}

// Installs the server certificate, the chain after it and the key; false with the TLS error queue set.
bool ConfigureContext(SSL_CTX* Context, const TSSLData& Data, std::string& Problem) {
    // The first certificate of CertText is the server's; any after it, then every certificate of
    // CAText, form the chain in that order.
    std::vector<TX509Ptr> Chain = ReadCertificates(Data.CertText);
    if (Chain.empty()) {
        Problem = "no server certificate";
        return false;
    }
    for (TX509Ptr& Cert : ReadCertificates(Data.CAText)) {
        Chain.push_back(std::move(Cert));
    }
    if (SSL_CTX_use_certificate(Context, Chain.front().get()) != 1) {
        Problem = "server certificate refused";
        return false;
    }
    // The release follows only a call that returned 1, so on failure Chain still owns the
    // certificate and frees it.
    for (std::size_t I = 1; I < Chain.size(); ++I) {
        if (SSL_CTX_add_extra_chain_cert(Context, Chain[I].get()) != 1) {
            Problem = "chain certificate refused";
            return false;
        }
        static_cast<void>(Chain[I].release()); // the context owns it now
    }
    TBioPtr KeyBio = MemoryBio(Data.KeyText);
    // SupplyPassword only reads the string; the cast is needed because the callback's user data is
    // a plain void pointer.
    auto* Password = const_cast<std::string*>(&Data.KeyPassword); // NOLINT: OpenSSL's callback data is not const
    // A null BIO skips the read and counts as an unreadable key.
    TKeyPtr Key(KeyBio ? PEM_read_bio_PrivateKey(KeyBio.get(), nullptr, SupplyPassword, Password) : nullptr);
    if (!Key) {
        Problem = "private key cannot be read";
        return false;
    }
    // The check pairs the key with the certificate installed above; the right passphrase on the
    // wrong key still fails here.
    if (SSL_CTX_use_PrivateKey(Context, Key.get()) != 1 || SSL_CTX_check_private_key(Context) != 1) {
        Problem = "private key does not match the certificate";
        return false;
    }
    // Clients are never asked for a certificate.
    SSL_CTX_set_verify(Context, SSL_VERIFY_NONE, nullptr);
    // Takes what the socket holds in one read rather than a record header and then its body; the client's
    // last handshake message and its request usually arrive together.
    SSL_CTX_set_read_ahead(Context, 1);
    // Every connection carries one request, so the browser's next connection resumes the session with the
    // ticket of this one and gets a fresh one: one ticket is all it uses, and each costs the server its work.
    SSL_CTX_set_num_tickets(Context, 1);
    return true;
}

} // namespace

std::string LoadResourceText(std::string_view Name) {
    const std::optional<std::string_view> Bytes = FindRawResource(Name);
    // A missing resource gives an empty string, not an error.
    return Bytes ? std::string(*Bytes) : std::string();
}

// Each table entry adds at most one character; an entry whose resource index or position falls
// outside the texts adds nothing, so a position 5 in a 3-byte text is skipped and the result can
// be shorter than the table.
std::string BuildKeyPassword(const std::array<std::string, 3>& Texts, std::span<const TKeyPasswordEntry> Table) {
    std::string Password;
    for (const TKeyPasswordEntry& Entry : Table) {
        const auto Index = static_cast<std::size_t>(Entry.Resource);
        if (Index < Texts.size() && Entry.Position < Texts[Index].size()) {
            Password += Texts[Index][Entry.Position];
        }
    }
    return Password;
}

std::string BuildKeyPassword(const std::string& CAText, const std::string& CertText, const std::string& KeyText) {
    // The array order follows TsslResource: the CA text at 0, the certificate at 1, the key at 2.
    return BuildKeyPassword({CAText, CertText, KeyText}, KeyPasswordTable);
}

TSSLFileSettings ReadSSLFileSettings(const std::string& IniFileName) {
    // Each key defaults to empty, so an absent key leaves its file unnamed.
    const auto Read = [&IniFileName](std::string_view Key) {
        return ExpandConfigVars(ReadIniString(IniFileName, "Server_HTTPS", Key, ""));
    };
    TSSLFileSettings Files;
    Files.CertificateFile = Read("CertificateFile");
    Files.CAFile = Read("CAFile");
    Files.PrivateKeyFile = Read("PrivateKeyFile");
    Files.PrivateKeyPasswordFile = Read("PrivateKeyPasswordFile");
    return Files;
}

TSSLData::~TSSLData() {
    // Overwrites the passphrase's bytes before the string releases its memory.
    if (!KeyPassword.empty()) {
        OPENSSL_cleanse(KeyPassword.data(), KeyPassword.size());
    }
}

bool PrepareSSLData(TLogSender Sender, const TSSLFileSettings& Files, TSSLData& Data) {
    try {
        HostLog(Sender, "Preparing SSL data...", lkInfo);
        // UsesFiles ignores the password file, so naming only a password file still selects the
        // embedded material.
        if (Files.UsesFiles()) {
            LoadFiles(Files, Data);
        } else {
            LoadEmbedded(Data);
        }
        HostLog(Sender, "SSL data prepared!", lkInfo);
        return true;
    } catch (const std::exception& E) {
        HostLogException(Sender, "Preparing SSL data", E);
    } catch (...) {
        HostLogCurrentException(Sender, "Preparing SSL data");
    }
    return false;
}

bool IsSSLLoaded() {
    // OPENSSL_init_ssl returns 1 when the library initialised.
    return OPENSSL_init_ssl(0, nullptr) == 1;
}

void TSSLContext::TFree::operator()(SSL_CTX* Context) const {
    SSL_CTX_free(Context);
}

std::unique_ptr<TSSLContext> TSSLContext::Create(TLogSender Sender, const TSSLData& Data) {
    try {
        // TLS_server_method lets the context negotiate any protocol version the library allows.
        THandle Context(SSL_CTX_new(TLS_server_method()));
        if (!Context) {
            HostLog(Sender, "Error while creating SSL context", lkError, TakeSSLErrorText());
            return nullptr;
        }
        std::string Problem;
        // Problem names the step that failed; the error queue's text goes into the same log entry.
        if (!ConfigureContext(Context.get(), Data, Problem)) {
            HostLog(Sender, "Error while loading SSL data: " + Problem, lkError, TakeSSLErrorText());
            return nullptr;
        }
        // Each early return above frees the SSL_CTX through THandle; only here does ownership move
        // into the TSSLContext.
        return std::make_unique<TSSLContext>(std::move(Context));
    } catch (const std::exception& E) {
        HostLogException(Sender, "Creating SSL context", E);
    } catch (...) {
        HostLogCurrentException(Sender, "Creating SSL context");
    }
    return nullptr;
}

bool InitSSL(TSSLByteStream& Stream, const TSSLContext* Context) {
    try {
        HostLog(&Stream, "Initializing SSL connection...", lkInfo);
        // Without a context every connection fails here, logged with a fixed text.
        if (Context == nullptr) {
            HostLog(&Stream, "Error while initializing SSL connection", lkError, "No usable TLS material");
            return false;
        }
        if (!Stream.Init(*Context)) {
            HostLog(&Stream, "Error while initializing SSL connection", lkError, Stream.LastErrorText());
            return false;
        }
        HostLog(&Stream, "SSL connection initialized!", lkInfo);
        return true;
    } catch (const std::exception& E) {
        HostLogException(&Stream, "Initializing SSL connection", E);
    } catch (...) {
        HostLogCurrentException(&Stream, "Initializing SSL connection");
    }
    return false;
}

std::string TakeSSLErrorText() {
    std::string Text;
    // ERR_get_error returns 0 once the queue is empty, so an empty queue gives an empty string;
    // entries are joined with CRLF, each cut to fit the 256-byte buffer.
    while (const unsigned long Code = ERR_get_error()) {
        char Buffer[256];
        ERR_error_string_n(Code, Buffer, sizeof(Buffer));
        if (!Text.empty()) {
            Text += "\r\n";
        }
        Text += Buffer;
    }
    return Text;
}
