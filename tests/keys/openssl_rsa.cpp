/*
 * Wraps OpenSSL's EVP_PKEY in a Key value that tests obtain by generation, from a raw modulus and
 * exponent, or from PKCS #1 DER, and then read back as host records, as DER, or through the
 * unpadded public operation. A Key holds its EVP_PKEY in a shared_ptr, so copies share one key,
 * and the last owner frees it. Each OpenSSL result is passed to Check, which turns a failure into
 * std::runtime_error naming the failed step. Numbers stay big-endian throughout, and PutField
 * places them right-aligned in the zeroed fixed-width fields of the records.
 */
#include "openssl_rsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <stdexcept>

namespace testrsa {

namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// BN_bin2bn reads the bytes as a big-endian number, and an empty vector gives zero.
BnPtr ToBn(const Bytes& value) {
    return BnPtr(BN_bin2bn(value.data(), static_cast<int>(value.size()), nullptr), BN_free);
}

// BN_num_bytes gives the minimal length, so 65537 becomes {0x01, 0x00, 0x01} and zero becomes an
// empty vector.
Bytes FromBn(const BIGNUM* bn) {
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
}

// The exception text is the name of the OpenSSL step that failed, or the parameter name when it
// comes from Param.
void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

}  // namespace

Key Key::Generate(int bits) {
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    Check(key != nullptr, "EVP_RSA_gen");
    return Key(key);
}

// The modulus and exponent are imported with the public-key selection only. No private part is
// needed, and the modulus need not be a real RSA product, which lets tests build keys from random
// numbers of any width. The builder, the params and the context are freed on every path, including
// when Check throws.
Key Key::FromParts(const Bytes& modulus, const Bytes& exponent) {
    BnPtr n = ToBn(modulus);
    BnPtr e = ToBn(exponent);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                          OSSL_PARAM_BLD_free);
    Check(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) == 1 &&
              OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) == 1,
          "OSSL_PARAM_BLD_push_BN");
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    Check(ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
              EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) == 1,
          "EVP_PKEY_fromdata");
    return Key(key);
}

Key Key::FromPublicDer(const Bytes& der) {
    // d2i_PublicKey advances the pointer it is given past the bytes it parsed, so it gets a copy
    // and not der.data() itself.
    const unsigned char* cursor = der.data();
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
    Check(key != nullptr, "d2i_PublicKey");
    return Key(key);
}

// get_bn_param allocates a new BIGNUM, which belongs to the caller. It is freed with BN_clear_free
// because the private exponent and the primes also pass through here.
Bytes Key::Param(const char* name) const {
    BIGNUM* bn = nullptr;
    Check(EVP_PKEY_get_bn_param(key_.get(), name, &bn) == 1, name);
    Bytes out = FromBn(bn);
    BN_clear_free(bn);
    return out;
}

Bytes Key::Modulus() const { return Param(OSSL_PKEY_PARAM_RSA_N); }
Bytes Key::Exponent() const { return Param(OSSL_PKEY_PARAM_RSA_E); }
int Key::Bits() const { return EVP_PKEY_get_bits(key_.get()); }

// The record starts zeroed. PutField throws if the modulus or the exponent is wider than its
// field.
RsaPublicKeyRecord Key::PublicRecord() const {
    RsaPublicKeyRecord record{};
    record.bits = static_cast<uint32_t>(Bits());
    PutField(record.modulus, sizeof record.modulus, Modulus());
    PutField(record.publicExponent, sizeof record.publicExponent, Exponent());
    return record;
}

// The memcpy copies the public record onto the front of the private one, so it relies on
// RsaPrivateKeyRecord beginning with the same bits, modulus and exponent layout. The remaining
// parts use fixed widths of 256 and 128 bytes, and PutField throws for any part wider than that.
RsaPrivateKeyRecord Key::PrivateRecord() const {
    RsaPrivateKeyRecord record{};
    const RsaPublicKeyRecord pub = PublicRecord();
    std::memcpy(&record, &pub, sizeof pub);
    PutField(record.privateExponent, 256, Param(OSSL_PKEY_PARAM_RSA_D));
    PutField(record.prime1, 128, Param(OSSL_PKEY_PARAM_RSA_FACTOR1));
    PutField(record.prime2, 128, Param(OSSL_PKEY_PARAM_RSA_FACTOR2));
    PutField(record.exponent1, 128, Param(OSSL_PKEY_PARAM_RSA_EXPONENT1));
    PutField(record.exponent2, 128, Param(OSSL_PKEY_PARAM_RSA_EXPONENT2));
    PutField(record.coefficient, 128, Param(OSSL_PKEY_PARAM_RSA_COEFFICIENT1));
    return record;
}

Bytes Key::PublicDer() const {
    unsigned char* der = nullptr;
    // With *der null, i2d_PublicKey allocates the encoding itself. It is copied out and then
    // released with OPENSSL_free.
    const int length = i2d_PublicKey(key_.get(), &der);
    Check(length > 0, "i2d_PublicKey");
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

Bytes Key::PrivateDer() const {
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(key_.get(), &der);
    Check(length > 0, "i2d_PrivateKey");
    Bytes out(der, der + length);
    // The private encoding is wiped as it is freed, unlike the public one.
    OPENSSL_clear_free(der, static_cast<size_t>(length));
    return out;
}

// BN_rand_range gives 0 <= r < n. Padding to the modulus's byte length keeps leading zero bytes,
// so a 1024-bit key always yields 128 bytes.
Bytes Key::RandomBlockBelowModulus() const {
    BnPtr n = ToBn(Modulus());
    BnPtr r(BN_new(), BN_free);
    Check(BN_rand_range(r.get(), n.get()) == 1, "BN_rand_range");
    Bytes out(static_cast<size_t>(BN_num_bytes(n.get())));
    BN_bn2binpad(r.get(), out.data(), static_cast<int>(out.size()));
    return out;
}

// With RSA_NO_PADDING the input must be exactly as long as the modulus and below it in value. The
// first encrypt call, with a null buffer, only reports the size, and the second fills the buffer.
// The resize keeps the length actually written.
Bytes Key::RawPublic(const Bytes& input) const {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    Check(ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1,
          "EVP_PKEY_encrypt_init");
    size_t length = 0;
    Check(EVP_PKEY_encrypt(ctx.get(), nullptr, &length, input.data(), input.size()) == 1,
          "EVP_PKEY_encrypt length");
    Bytes out(length);
    Check(EVP_PKEY_encrypt(ctx.get(), out.data(), &length, input.data(), input.size()) == 1,
          "EVP_PKEY_encrypt");
    out.resize(length);
    return out;
}

Bytes RandomNumber(int bits) {
    BnPtr r(BN_new(), BN_free);
    // TOP_ONE sets the highest bit, so the number has exactly `bits` bits, and BOTTOM_ODD sets the
    // lowest one. For example, 513 bits come back as 65 bytes whose first byte is 0x01.
    Check(BN_rand(r.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD) == 1, "BN_rand");
    return FromBn(r.get());
}

// For width 256 and a 3-byte value, bytes 0 to 252 are zeroed and the value fills bytes 253 to
// 255. An empty value leaves the field all zero, and an oversized one throws before the field is
// written.
void PutField(unsigned char* field, size_t width, const Bytes& value) {
    Check(value.size() <= width, "value wider than its field");
    std::memset(field, 0, width);
    if (!value.empty()) {
        std::memcpy(field + width - value.size(), value.data(), value.size());
    }
}

}  // namespace testrsa
