#include "webserver/U_InitSSL.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "BuildConfig.h"

namespace {

struct TFreeKey {
    void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};
struct TFreeCert {
    void operator()(X509* Cert) const { X509_free(Cert); }
};
struct TFreeBio {
    void operator()(BIO* Bio) const { BIO_free(Bio); }
};

std::unique_ptr<X509, TFreeCert> ParseCertificate(const std::string& Text) {
    std::unique_ptr<BIO, TFreeBio> Bio(BIO_new_mem_buf(Text.data(), static_cast<int>(Text.size())));
    return std::unique_ptr<X509, TFreeCert>(PEM_read_bio_X509(Bio.get(), nullptr, nullptr, nullptr));
}

int PasswordFrom(char* Buffer, int Size, int, void* User) {
    const auto* Password = static_cast<const std::string*>(User);
    if (Password->size() > static_cast<std::size_t>(Size)) {
        return -1;
    }
    Password->copy(Buffer, Password->size());
    return static_cast<int>(Password->size());
}

std::unique_ptr<EVP_PKEY, TFreeKey> ParseKey(const std::string& Text, std::string Password) {
    std::unique_ptr<BIO, TFreeBio> Bio(BIO_new_mem_buf(Text.data(), static_cast<int>(Text.size())));
    return std::unique_ptr<EVP_PKEY, TFreeKey>(PEM_read_bio_PrivateKey(Bio.get(), nullptr, PasswordFrom, &Password));
}

std::string EmbeddedPassword() {
    return BuildKeyPassword(LoadResourceText("SSL_CertCA"), LoadResourceText("SSL_Certificate"),
                            LoadResourceText("SSL_PrivateKey"));
}

const std::filesystem::path TlsDir = std::filesystem::path(ORVANE_BINARY_DIR) / "tls";

class TTempDir {
public:
    TTempDir() : FPath(std::filesystem::temp_directory_path() / ("initssl-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(FPath);
    }
    ~TTempDir() { std::filesystem::remove_all(FPath); }
    std::string Write(const std::string& Name, const std::string& Text) const {
        std::ofstream(FPath / Name, std::ios::binary) << Text;
        return (FPath / Name).string();
    }

private:
    std::filesystem::path FPath;
};

} // namespace

TEST(LoadResourceText, GivesTheEmbeddedPemTextsAndNothingForAnUnknownName) {
    EXPECT_TRUE(LoadResourceText("SSL_CertCA").starts_with("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_TRUE(LoadResourceText("SSL_Certificate").starts_with("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_TRUE(LoadResourceText("SSL_PrivateKey")
                    .starts_with("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,"));
    EXPECT_EQ(LoadResourceText("SSL_Unknown"), "");
    EXPECT_EQ(LoadResourceText("ssl_certca"), "");
}

TEST(BuildKeyPassword, TakesOneCharacterPerEntryInTableOrder) {
    const std::array<std::string, 3> Texts{"abc", "XYZ", "012"};
    const std::array<TKeyPasswordEntry, 4> Table{
        {{sslPrivateKey, 2}, {sslCertCA, 0}, {sslCertificate, 1}, {sslCertCA, 0}}};
    EXPECT_EQ(BuildKeyPassword(Texts, Table), "2aYa");
}

TEST(BuildKeyPassword, SkipsPositionsPastTheEndOfTheirText) {
    const std::array<std::string, 3> Texts{"abc", "", "012"};
    const std::array<TKeyPasswordEntry, 3> Table{{{sslCertCA, 3}, {sslCertificate, 0}, {sslPrivateKey, 0}}};
    EXPECT_EQ(BuildKeyPassword(Texts, Table), "0");
}

TEST(BuildKeyPassword, OpensTheEmbeddedKeyWhichMatchesTheCertificate) {
    const std::string Password = EmbeddedPassword();
    ASSERT_EQ(Password.size(), KeyPasswordLength);
    const auto Key = ParseKey(LoadResourceText("SSL_PrivateKey"), Password);
    ASSERT_TRUE(Key);
    EXPECT_EQ(EVP_PKEY_get_base_id(Key.get()), EVP_PKEY_RSA);
    const auto Cert = ParseCertificate(LoadResourceText("SSL_Certificate"));
    ASSERT_TRUE(Cert);
    EXPECT_EQ(X509_check_private_key(Cert.get(), Key.get()), 1);

    std::string Wrong = Password;
    Wrong.back() = Wrong.back() == 'x' ? 'y' : 'x';
    EXPECT_FALSE(ParseKey(LoadResourceText("SSL_PrivateKey"), Wrong));
    ERR_clear_error();
}

TEST(EmbeddedMaterial, CertificateNamesThePluginHostAndIsIssuedByTheAuthority) {
    const auto Cert = ParseCertificate(LoadResourceText("SSL_Certificate"));
    const auto CA = ParseCertificate(LoadResourceText("SSL_CertCA"));
    ASSERT_TRUE(Cert && CA);
    EXPECT_EQ(X509_check_host(Cert.get(), ORVANE_PLUGIN_HOST_NAME, 0, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr),
              1);
    char CommonName[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(Cert.get()), NID_commonName, CommonName, sizeof(CommonName));
    EXPECT_STREQ(CommonName, ORVANE_PLUGIN_HOST_NAME);
    EXPECT_EQ(X509_check_issued(CA.get(), Cert.get()), X509_V_OK);
    EXPECT_EQ(X509_verify(Cert.get(), X509_get0_pubkey(CA.get())), 1);
    EXPECT_EQ(X509_check_ca(CA.get()), 1);
}

TEST(EmbeddedMaterial, IsTheMaterialLeftInTheBuildTree) {
    std::ifstream File(TlsDir / "ca.pem", std::ios::binary);
    const std::string Text((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Text, LoadResourceText("SSL_CertCA"));
}

TEST(PrepareSSLData, WithoutFilesTakesTheEmbeddedMaterial) {
    TSSLData Data;
    ASSERT_TRUE(PrepareSSLData(nullptr, {}, Data));
    EXPECT_EQ(Data.CAText, LoadResourceText("SSL_CertCA"));
    EXPECT_EQ(Data.CertText, LoadResourceText("SSL_Certificate"));
    EXPECT_EQ(Data.KeyText, LoadResourceText("SSL_PrivateKey"));
    EXPECT_EQ(Data.KeyPassword, EmbeddedPassword());
    EXPECT_TRUE(TSSLContext::Create(nullptr, Data));
}

TEST(PrepareSSLData, ConfiguredFilesReplaceTheEmbeddedMaterial) {
    TTempDir Dir;
    TSSLFileSettings Files;
    Files.CertificateFile = Dir.Write("cert.pem", LoadResourceText("SSL_Certificate"));
    Files.CAFile = Dir.Write("ca.pem", LoadResourceText("SSL_CertCA"));
    Files.PrivateKeyFile = Dir.Write("key.pem", LoadResourceText("SSL_PrivateKey"));
    Files.PrivateKeyPasswordFile = Dir.Write("password", EmbeddedPassword() + "\n");
    TSSLData Data;
    ASSERT_TRUE(PrepareSSLData(nullptr, Files, Data));
    EXPECT_EQ(Data.KeyPassword, EmbeddedPassword());
    EXPECT_TRUE(TSSLContext::Create(nullptr, Data));
}

TEST(PrepareSSLData, FailsForAFileThatCannotBeRead) {
    TSSLFileSettings Files;
    Files.CertificateFile = "/nonexistent/cert.pem";
    Files.PrivateKeyFile = "/nonexistent/key.pem";
    TSSLData Data;
    EXPECT_FALSE(PrepareSSLData(nullptr, Files, Data));
}

TEST(TSSLContext, RefusesAKeyWithoutItsPassphraseOrNotMatchingTheCertificate) {
    TSSLData NoPassword;
    ASSERT_TRUE(PrepareSSLData(nullptr, {}, NoPassword));
    NoPassword.KeyPassword.clear();
    EXPECT_FALSE(TSSLContext::Create(nullptr, NoPassword));

    TSSLData NoCertificate;
    ASSERT_TRUE(PrepareSSLData(nullptr, {}, NoCertificate));
    NoCertificate.CertText.clear();
    EXPECT_FALSE(TSSLContext::Create(nullptr, NoCertificate));

    TSSLData KeyOfAnother;
    ASSERT_TRUE(PrepareSSLData(nullptr, {}, KeyOfAnother));
    KeyOfAnother.CertText = KeyOfAnother.CAText;
    EXPECT_FALSE(TSSLContext::Create(nullptr, KeyOfAnother));
}

TEST(IsSSLLoaded, IsTrueWithTheLinkedLibrary) {
    EXPECT_TRUE(IsSSLLoaded());
}

TEST(ReadSSLFileSettings, ReadsTheHttpsSectionAndIsEmptyWithoutIt) {
    TTempDir Dir;
    const std::string Ini = Dir.Write("host.ini", "[Server_HTTPS]\r\nPort=11755\r\nCertificateFile=/etc/host/cert.pem\r\n"
                                                  "CAFile=/etc/host/ca.pem\r\nPrivateKeyFile=/etc/host/key.pem\r\n"
                                                  "PrivateKeyPasswordFile=/etc/host/key.pass\r\n");
    const TSSLFileSettings Files = ReadSSLFileSettings(Ini);
    EXPECT_EQ(Files.CertificateFile, "/etc/host/cert.pem");
    EXPECT_EQ(Files.CAFile, "/etc/host/ca.pem");
    EXPECT_EQ(Files.PrivateKeyFile, "/etc/host/key.pem");
    EXPECT_EQ(Files.PrivateKeyPasswordFile, "/etc/host/key.pass");
    EXPECT_TRUE(Files.UsesFiles());

    EXPECT_FALSE(ReadSSLFileSettings(Dir.Write("empty.ini", "[Server_HTTPS]\r\nPort=1\r\n")).UsesFiles());
    EXPECT_FALSE(ReadSSLFileSettings("/nonexistent/host.ini").UsesFiles());
}
