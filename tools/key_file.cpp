#include "key_file.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>

#include "errors.h"

namespace vtool {
namespace {

using P12 = std::unique_ptr<PKCS12, decltype(&PKCS12_free)>;

// A passphrase wiped when it goes.
struct Passphrase {
    std::string text;
    ~Passphrase() { OPENSSL_cleanse(text.data(), text.size()); }
};

bool Contains(const Bytes& file, std::string_view text) {
    return std::string_view(reinterpret_cast<const char*>(file.data()), file.size()).find(text) !=
           std::string_view::npos;
}

template <class T, T* (*Decode)(T**, const unsigned char**, long), void (*Free)(T*)>
bool DerParses(const Bytes& file) {
    const unsigned char* p = file.data();
    T* object = Decode(nullptr, &p, static_cast<long>(file.size()));
    const bool whole = object != nullptr && p == file.data() + file.size();
    Free(object);
    return whole;
}

bool IsCertificate(const Bytes& file) {
    return Contains(file, "-----BEGIN CERTIFICATE-----") ||
           DerParses<X509, d2i_X509, X509_free>(file);
}

bool IsEncrypted(const Bytes& file) {
    return Contains(file, "-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
           Contains(file, "Proc-Type: 4,ENCRYPTED") ||
           DerParses<X509_SIG, d2i_X509_SIG, X509_SIG_free>(file);
}

// Any private key OpenSSL reads, of any type; null when none.
PKey Decode(const Bytes& file, int selection, const std::string* passphrase) {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, nullptr, selection, nullptr, nullptr),
        OSSL_DECODER_CTX_free);
    if (!ctx) {
        return nullptr;
    }
    if (passphrase != nullptr) {
        OSSL_DECODER_CTX_set_passphrase(ctx.get(),
                                        reinterpret_cast<const unsigned char*>(passphrase->data()),
                                        passphrase->size());
    }
    const unsigned char* data = file.data();
    size_t length = file.size();
    if (!OSSL_DECODER_from_data(ctx.get(), &data, &length)) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return PKey(key);
}

// The PEM reader skips blocks before the key, such as the EC PARAMETERS
// that 'openssl ecparam -genkey' writes first; it never asks for a
// passphrase here.
PKey PemKeyAfterOtherBlocks(const Bytes& file) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(file.data(), static_cast<int>(file.size())), BIO_free);
    pem_password_cb* noPassphrase = [](char*, int, int, void*) { return 0; };
    return PKey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
}

// A decoder asked for a key pair may still hand back a public key alone.
bool HasPrivatePart(const EVP_PKEY* key) {
    for (const char* name : {OSSL_PKEY_PARAM_RSA_D, OSSL_PKEY_PARAM_PRIV_KEY}) {
        BIGNUM* bn = nullptr;
        if (EVP_PKEY_get_bn_param(key, name, &bn)) {
            BN_clear_free(bn);
            return true;
        }
    }
    size_t length = 0;
    return EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PRIV_KEY, nullptr, 0, &length) &&
           length != 0;
}

PKey RequireRsa(PKey key) {
    if (!EVP_PKEY_is_a(key.get(), "RSA")) {
        Fail(std::string("this is an ") + EVP_PKEY_get0_type_name(key.get()) +
             " private key; the token holds RSA keys only");
    }
    return key;
}

Bytes CertificateBytes(X509* cert) {
    unsigned char* data = nullptr;
    const int n = i2d_X509(cert, &data);
    if (n <= 0) {
        return {};
    }
    Bytes der(data, data + n);
    OPENSSL_free(data);
    return der;
}

KeyFile FromPkcs12(PKCS12* p12, const PassphraseSource& ask) {
    // An unprotected bundle (empty or absent password) is opened without asking.
    Passphrase pass;
    if (!PKCS12_verify_mac(p12, "", 0) && !PKCS12_verify_mac(p12, nullptr, 0)) {
        pass.text = ask();
        if (!PKCS12_verify_mac(p12, pass.text.c_str(), static_cast<int>(pass.text.size()))) {
            Fail("the passphrase does not open this PKCS #12 file");
        }
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (!PKCS12_parse(p12, pass.text.c_str(), &key, &cert, &chain)) {
        Fail("the PKCS #12 file could not be read (a cipher OpenSSL lacks?)");
    }
    sk_X509_pop_free(chain, X509_free);
    KeyFile result{PKey(key), cert ? CertificateBytes(cert) : Bytes()};
    X509_free(cert);
    if (!result.key) {
        Fail("the PKCS #12 file holds no private key");
    }
    result.key = RequireRsa(std::move(result.key));
    return result;
}

}  // namespace

KeyFile ReadKeyFile(const Bytes& file, const PassphraseSource& passphrase) {
    const unsigned char* p = file.data();
    P12 p12(d2i_PKCS12(nullptr, &p, static_cast<long>(file.size())), PKCS12_free);
    if (p12) {
        return FromPkcs12(p12.get(), passphrase);
    }
    if (IsCertificate(file)) {
        Fail(
            "this is a certificate, not a private key: a certificate goes in with 'vesk-tool "
            "cert set', after its key");
    }
    if (IsEncrypted(file)) {
        const Passphrase pass{passphrase()};
        PKey key = Decode(file, EVP_PKEY_KEYPAIR, &pass.text);
        if (!key) {
            Fail("the passphrase does not open this encrypted key");
        }
        return {RequireRsa(std::move(key)), {}};
    }
    PKey key = Decode(file, EVP_PKEY_KEYPAIR, nullptr);
    if (!key) {
        key = PemKeyAfterOtherBlocks(file);
    }
    if (key && HasPrivatePart(key.get())) {
        return {RequireRsa(std::move(key)), {}};
    }
    if (key || Decode(file, EVP_PKEY_PUBLIC_KEY, nullptr)) {
        Fail("this is a public key; importing needs the private key");
    }
    Fail(
        "not a private key: PEM or DER (PKCS #1 or PKCS #8, encrypted or not) or PKCS #12 "
        "expected");
}

}  // namespace vtool
