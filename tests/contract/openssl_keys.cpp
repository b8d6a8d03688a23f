/*
 * Builds RSA key pairs with OpenSSL and writes each out as DER public and private keys. It also
 * reads a public DER key back to run the raw public operation, PKCS #1 v1.5 encryption or
 * signature recovery on it. Every OpenSSL object sits in a unique_ptr with its free function as
 * deleter, so each early return releases it. Each public operation follows OpenSSL's two-call
 * pattern: a call with a null output buffer asks for the size, then a second call fills a buffer
 * of that size.
 */
#include "openssl_keys.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// Lets Pkey free its key with EVP_PKEY_free on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// Runs an i2d-style encoder, which allocates `out` itself, then copies its n bytes into a vector
// and frees OpenSSL's buffer. A count of zero or less gives empty bytes.
template <class Encode>
Bytes Der(EVP_PKEY* key, Encode encode) {
    unsigned char* out = nullptr;
    const int n = encode(key, &out);
    if (n <= 0) {
        return {};
    }
    Bytes der(out, out + n);
    OPENSSL_free(out);
    return der;
}

Pkey PublicFrom(const Bytes& der) {
    // d2i_PublicKey advances the pointer it is given, so it gets a local copy and `der` stays as
    // it was.
    const unsigned char* p = der.data();
    return Pkey(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
}

// One operation with the public key of `publicDer` and `padding`: the
// output's size asked first, then the output; empty on any failure.
Bytes PublicKeyOp(const Bytes& publicDer, const Bytes& input, int padding,
                  int (*init)(EVP_PKEY_CTX*),
                  int (*op)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t)) {
    Pkey key = PublicFrom(publicDer);
    if (!key) {
        return {};
    }
    Ctx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t n = 0;
    if (!ctx || init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0 ||
        op(ctx.get(), nullptr, &n, input.data(), input.size()) <= 0) {
        return {};
    }
    // The size query gives an upper bound, so the resize below trims the buffer to the length
    // actually written.
    Bytes out(n);
    if (op(ctx.get(), out.data(), &n, input.data(), input.size()) <= 0) {
        return {};
    }
    out.resize(n);
    return out;
}

}  // namespace

// If generation fails, both DER halves come back empty.
DerPair MakeRsaPair(int bits) {
    Pkey key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    if (!key) {
        return {};
    }
    return {Der(key.get(), [](EVP_PKEY* k, unsigned char** o) { return i2d_PublicKey(k, o); }),
            Der(key.get(), [](EVP_PKEY* k, unsigned char** o) { return i2d_PrivateKey(k, o); })};
}

// Recovery with no padding computes s^e mod n and returns the whole block, so callers compare it
// against the block they raised to the private exponent.
Bytes RawPublicOp(const Bytes& publicDer, const Bytes& block) {
    return PublicKeyOp(publicDer, block, RSA_NO_PADDING, EVP_PKEY_verify_recover_init,
                       EVP_PKEY_verify_recover);
}

Bytes Pkcs1Encrypt(const Bytes& publicDer, const Bytes& message) {
    return PublicKeyOp(publicDer, message, RSA_PKCS1_PADDING, EVP_PKEY_encrypt_init,
                       EVP_PKEY_encrypt);
}

// Recovers the PKCS #1 v1.5 payload from the signature and compares it byte for byte with
// `digestInfo`. Because nothing is hashed here, the caller must pass the complete DER DigestInfo.
bool VerifyPkcs1(const Bytes& publicDer, const Bytes& digestInfo, const Bytes& signature) {
    Pkey key = PublicFrom(publicDer);
    if (!key) {
        return false;
    }
    Ctx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t n = 0;
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_verify_recover(ctx.get(), nullptr, &n, signature.data(), signature.size()) <= 0) {
        return false;
    }
    Bytes recovered(n);
    if (EVP_PKEY_verify_recover(ctx.get(), recovered.data(), &n, signature.data(),
                                signature.size()) <= 0) {
        return false;
    }
    recovered.resize(n);
    // A difference in either length or content gives false.
    return recovered == digestInfo;
}
