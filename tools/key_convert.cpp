#include "key_convert.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/param_build.h>

#include "errors.h"

namespace vtool {
namespace {

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

PKey Decode(const Bytes& file, int selection, const char* what) {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, "RSA", selection, nullptr, nullptr),
        OSSL_DECODER_CTX_free);
    const unsigned char* data = file.data();
    size_t length = file.size();
    if (!ctx || !OSSL_DECODER_from_data(ctx.get(), &data, &length) || key == nullptr) {
        EVP_PKEY_free(key);
        Fail(std::string("not ") + what + " in PEM or DER");
    }
    return PKey(key);
}

Bn Param(const EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn)) {
        Fail(std::string("the key has no ") + name);
    }
    return Bn(bn);
}

template <size_t N>
void Put(const EVP_PKEY* key, const char* name, unsigned char (&field)[N]) {
    const Bn bn = Param(key, name);
    if (BN_bn2binpad(bn.get(), field, static_cast<int>(N)) < 0) {
        Fail("the key is too large for the token's key record (2048 bits at most)");
    }
}

uint32_t Bits(const EVP_PKEY* key) { return static_cast<uint32_t>(EVP_PKEY_get_bits(key)); }

}  // namespace

PKey ReadPrivateKey(const Bytes& file) {
    return Decode(file, EVP_PKEY_KEYPAIR, "an RSA private key");
}

PKey ReadPublicKey(const Bytes& file) {
    return Decode(file, EVP_PKEY_PUBLIC_KEY, "an RSA public key");
}

RsaPrivateKeyRecord PrivateRecordFromKey(const EVP_PKEY* key) {
    RsaPrivateKeyRecord record{};
    record.bits = Bits(key);
    Put(key, OSSL_PKEY_PARAM_RSA_N, record.modulus);
    Put(key, OSSL_PKEY_PARAM_RSA_E, record.publicExponent);
    Put(key, OSSL_PKEY_PARAM_RSA_D, record.privateExponent);
    Put(key, OSSL_PKEY_PARAM_RSA_FACTOR1, record.prime1);
    Put(key, OSSL_PKEY_PARAM_RSA_FACTOR2, record.prime2);
    Put(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, record.exponent1);
    Put(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, record.exponent2);
    Put(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, record.coefficient);
    return record;
}

RsaPublicKeyRecord PublicRecordFromKey(const EVP_PKEY* key) {
    RsaPublicKeyRecord record{};
    record.bits = Bits(key);
    Put(key, OSSL_PKEY_PARAM_RSA_N, record.modulus);
    Put(key, OSSL_PKEY_PARAM_RSA_E, record.publicExponent);
    return record;
}

PKey KeyFromPublicRecord(const RsaPublicKeyRecord& record) {
    const Bn n(BN_bin2bn(record.modulus, sizeof record.modulus, nullptr));
    const Bn e(BN_bin2bn(record.publicExponent, sizeof record.publicExponent, nullptr));
    if (!n || !e || BN_is_zero(n.get()) || BN_is_zero(e.get())) {
        Fail("the public key record holds no key");
    }
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                          OSSL_PARAM_BLD_free);
    if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
        Fail("out of memory");
    }
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        Fail("the public key record did not convert");
    }
    return PKey(key);
}

Bytes EncodePublicKey(const EVP_PKEY* key, KeyEncoding encoding, KeyStructure structure) {
    std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(
            key, EVP_PKEY_PUBLIC_KEY, encoding == KeyEncoding::kPem ? "PEM" : "DER",
            structure == KeyStructure::kPkcs1 ? "type-specific" : "SubjectPublicKeyInfo", nullptr),
        OSSL_ENCODER_CTX_free);
    unsigned char* data = nullptr;
    size_t length = 0;
    if (!ctx || !OSSL_ENCODER_to_data(ctx.get(), &data, &length)) {
        Fail("the public key could not be encoded");
    }
    Bytes bytes(data, data + length);
    OPENSSL_free(data);
    return bytes;
}

size_t ModulusBytes(const RsaPublicKeyRecord& record) {
    size_t skip = 0;
    while (skip < sizeof record.modulus && record.modulus[skip] == 0) {
        ++skip;
    }
    return sizeof record.modulus - skip;
}

}  // namespace vtool
