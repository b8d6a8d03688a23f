// Key files in every form a user may bring, read back as the key OpenSSL
// made, with the passphrase asked for only when needed; and the refusals,
// each in its own words.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "container_index.h"
#include "errors.h"
#include "key_file.h"

using namespace vtool;

namespace {

// Serialises the parts chosen by `selection`. A passphrase switches on AES-256-CBC encryption:
// with "EncryptedPrivateKeyInfo" this gives encrypted PKCS #8, and with "type-specific" PEM it
// gives the encrypted PKCS #1 PEM form.
Bytes Encode(const EVP_PKEY* key, int selection, const char* type, const char* structure,
             const char* passphrase = nullptr) {
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, selection, type, structure, nullptr);
    if (passphrase != nullptr) {
        OSSL_ENCODER_CTX_set_cipher(ctx, "AES-256-CBC", nullptr);
        OSSL_ENCODER_CTX_set_passphrase(ctx, reinterpret_cast<const unsigned char*>(passphrase),
                                        std::strlen(passphrase));
    }
    unsigned char* data = nullptr;
    size_t length = 0;
    EXPECT_TRUE(ctx && OSSL_ENCODER_to_data(ctx, &data, &length));
    OSSL_ENCODER_CTX_free(ctx);
    Bytes out(data, data + length);
    OPENSSL_free(data);
    return out;
}

// The version value 2 means X.509 v3. The certificate is valid from now for 3600 seconds and signs
// itself, with issuer equal to subject.
X509* SelfSigned(EVP_PKEY* key) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("bundle"), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    return cert;
}

// Because data starts null, i2d_X509 allocates the DER buffer; it is copied out and then freed.
Bytes Der(X509* cert) {
    unsigned char* data = nullptr;
    const int n = i2d_X509(cert, &data);
    Bytes out(data, data + n);
    OPENSSL_free(data);
    return out;
}

// The zeros take PKCS12_create's default algorithms, iteration counts and key usage. The key gets
// the friendly name "k", and the tests treat a bundle with the empty password as unencrypted.
Bytes Pkcs12(EVP_PKEY* key, X509* cert, const char* password) {
    PKCS12* p12 = PKCS12_create(password, "k", key, cert, nullptr, 0, 0, 0, 0, 0);
    unsigned char* data = nullptr;
    const int n = i2d_PKCS12(p12, &data);
    PKCS12_free(p12);
    Bytes out(data, data + n);
    OPENSSL_free(data);
    return out;
}

// Reads with a passphrase source that counts how often it is asked.
struct Reader {
    std::string passphrase;
    int asked = 0;
    // Every call to the passphrase callback is counted, so a test can check that the passphrase is
    // asked for once or not at all.
    KeyFile operator()(const Bytes& file) {
        return ReadKeyFile(file, [this] {
            ++asked;
            return passphrase;
        });
    }
};

// Returns the ToolError's message, or "(read)" when the file was accepted; in that case a search
// for the expected words fails and the output shows what happened.
std::string Refusal(const Bytes& file, const std::string& passphrase) {
    try {
        Reader{passphrase}(file);
    } catch (const ToolError& error) {
        return error.what();
    }
    return "(read)";
}

class KeyFiles : public ::testing::Test {
protected:
    // One 1024-bit key and its certificate serve every test in the suite; they are made once and
    // freed after the last test.
    static void SetUpTestSuite() {
        key_ = EVP_RSA_gen(1024);
        cert_ = SelfSigned(key_);
    }
    static void TearDownTestSuite() {
        X509_free(cert_);
        EVP_PKEY_free(key_);
    }
    static EVP_PKEY* key_;
    static X509* cert_;
};
EVP_PKEY* KeyFiles::key_ = nullptr;
X509* KeyFiles::cert_ = nullptr;

TEST_F(KeyFiles, EveryFormReadsBackAsTheSameKey) {
    struct Form {
        const char* name;
        Bytes file;
        bool encrypted;
        bool hasCertificate;
    };
    const Form forms[] = {
        {"PEM PKCS #1", Encode(key_, EVP_PKEY_KEYPAIR, "PEM", "type-specific"), false, false},
        {"DER PKCS #1", Encode(key_, EVP_PKEY_KEYPAIR, "DER", "type-specific"), false, false},
        {"PEM PKCS #8", Encode(key_, EVP_PKEY_KEYPAIR, "PEM", "PrivateKeyInfo"), false, false},
        {"DER PKCS #8", Encode(key_, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo"), false, false},
        {"PEM encrypted PKCS #8",
         Encode(key_, EVP_PKEY_KEYPAIR, "PEM", "EncryptedPrivateKeyInfo", "pass word"), true,
         false},
        {"DER encrypted PKCS #8",
         Encode(key_, EVP_PKEY_KEYPAIR, "DER", "EncryptedPrivateKeyInfo", "pass word"), true,
         false},
        {"PEM encrypted PKCS #1",
         Encode(key_, EVP_PKEY_KEYPAIR, "PEM", "type-specific", "pass word"), true, false},
        {"PKCS #12 with a password", Pkcs12(key_, cert_, "pass word"), true, true},
        {"PKCS #12 without one", Pkcs12(key_, cert_, ""), false, true},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        // The same passphrase is offered to every form, and for unencrypted forms the count must
        // stay 0.
        Reader read{"pass word"};
        const KeyFile got = read(form.file);
        EXPECT_EQ(EVP_PKEY_eq(got.key.get(), key_), 1);
        EXPECT_EQ(read.asked, form.encrypted ? 1 : 0);
        // Only the PKCS #12 forms carry the certificate, which comes back as DER; for the other
        // forms it must be empty.
        EXPECT_EQ(got.certificate, form.hasCertificate ? Der(cert_) : Bytes());
    }
}

TEST_F(KeyFiles, EachUnusableFileIsNamed) {
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    // Cases without a passphrase use the empty string. The PEM certificate case has only a header
    // and a stub body, yet must still be named as a certificate.
    const struct {
        const char* name;
        Bytes file;
        std::string passphrase;
        const char* words;
    } cases[] = {
        {"EC key", Encode(ec, EVP_PKEY_KEYPAIR, "PEM", "PrivateKeyInfo"), "", "an EC private key"},
        {"certificate PEM", ToBytes("-----BEGIN CERTIFICATE-----\nMIIB\n"), "", "a certificate"},
        {"certificate DER", Der(cert_), "", "a certificate"},
        {"public key", Encode(key_, EVP_PKEY_PUBLIC_KEY, "PEM", "SubjectPublicKeyInfo"), "",
         "a public key"},
        {"text", ToBytes("hello\n"), "", "not a private key"},
        {"empty", Bytes(), "", "not a private key"},
        {"PKCS #12, wrong password", Pkcs12(key_, cert_, "right"), "wrong",
         "does not open this PKCS #12 file"},
        {"encrypted key, wrong passphrase",
         Encode(key_, EVP_PKEY_KEYPAIR, "PEM", "EncryptedPrivateKeyInfo", "right"), "wrong",
         "does not open this encrypted key"},
    };
    for (const auto& c : cases) {
        // Refusal runs the read a second time only to put the message in the failure output.
        EXPECT_NE(Refusal(c.file, c.passphrase).find(c.words), std::string::npos)
            << c.name << ": " << Refusal(c.file, c.passphrase);
    }
    EVP_PKEY_free(ec);
}

// An entry freed by RemoveContainer is all zero again and the next
// container added takes it; the other entries do not move.
TEST(ContainerIndexRemoval, FreesExactlyTheEntriesOfTheName) {
    int entry = 0;
    // "a", "b" and "c" take entries 0, 1 and 2 in turn.
    Bytes image = AddContainer({}, "a", &entry);
    image = AddContainer(image, "b", &entry);
    image = AddContainer(image, "c", &entry);
    std::vector<int> entries;
    const Bytes removed = RemoveContainer(image, "b", &entries);
    EXPECT_EQ(entries, std::vector<int>{1});
    ASSERT_EQ(removed.size(), kIndexSize);
    // Entry 1 spans bytes 4 + 136 up to 4 + 272, which must all be zero again, while the bytes
    // before and after stay unchanged.
    EXPECT_TRUE(std::all_of(removed.begin() + 4 + 136, removed.begin() + 4 + 272,
                            [](unsigned char c) { return c == 0; }));
    EXPECT_TRUE(std::equal(removed.begin(), removed.begin() + 4 + 136, image.begin()));
    EXPECT_TRUE(std::equal(removed.begin() + 4 + 272, removed.end(), image.begin() + 4 + 272));
    // A name sits 16 bytes into its entry, so "d" at 4 + 136 + 16 shows it took the freed entry 1.
    EXPECT_EQ(AddContainer(removed, "d", &entry)[4 + 136 + 16], 'd');
    EXPECT_EQ(entry, 1);

    entries.clear();
    // A name that is not in the index gives back the same image and no entries.
    EXPECT_EQ(RemoveContainer(image, "zz", &entries), image);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
