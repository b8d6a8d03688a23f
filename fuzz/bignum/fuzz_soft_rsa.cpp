// SoftRsaVerify on arbitrary DER and input bytes. Layout of a fuzz input:
// byte 0 picks the copy count (twice its value, so counts beyond the
// 319-byte result area occur), bytes 1-2 the DER length (modulo what is
// left), then the DER, then the input block.
//
// Checks: the result is one of 0, 1, 1025, 1030; on failure the output is
// untouched; on success the copied bytes equal OpenSSL's BN_mod_exp of the
// key that was read, zeros after the block, and nothing written past the
// count; a key that OpenSSL reads as canonical DER is read the same way.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bignum/soft_rsa.h"
#include "bignum/soft_rsa_key.h"

namespace {

constexpr unsigned char kUntouched = 0xA5;
constexpr size_t kOutputSize = 520;

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

std::vector<unsigned char> FieldOf(const BIGNUM* bn) {
    std::vector<unsigned char> out(vesk::SOFT_RSA_FIELD_LEN);
    BN_bn2binpad(bn, out.data(), static_cast<int>(out.size()));
    return out;
}

// When OpenSSL decodes the DER as an RSA public key and re-encodes it to the
// same bytes, the key is plain DER and both readers must agree on it.
void CompareWithOpenSslReader(const unsigned char* der, uint32_t derLength, int parsed,
                              const vesk::SoftRsaPublicKey& key) {
    const unsigned char* p = der;
    EVP_PKEY* pkey = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, derLength);
    if (pkey == nullptr) {
        return;
    }
    unsigned char* again = nullptr;
    const int againLength = i2d_PublicKey(pkey, &again);
    BIGNUM *n = nullptr, *e = nullptr;
    const bool canonical = againLength == static_cast<int>(derLength) &&
                           std::memcmp(again, der, derLength) == 0 &&
                           EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                           EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e) == 1 &&
                           !BN_is_negative(n) && !BN_is_negative(e);
    if (canonical && BN_num_bytes(n) <= 256 &&
        BN_num_bytes(e) <= static_cast<int>(vesk::SOFT_RSA_FIELD_LEN)) {
        Check(parsed == vesk::kSoftRsaOk);
        Check(FieldOf(n) ==
              std::vector<unsigned char>(key.modulus, key.modulus + vesk::SOFT_RSA_FIELD_LEN));
        Check(FieldOf(e) ==
              std::vector<unsigned char>(key.exponent, key.exponent + vesk::SOFT_RSA_FIELD_LEN));
    }
    BN_free(n);
    BN_free(e);
    OPENSSL_free(again);
    EVP_PKEY_free(pkey);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const uint32_t copyCount = 2u * data[0];
    const size_t rest = size - 3;
    const uint32_t derLength = static_cast<uint32_t>(((data[1] << 8) | data[2]) % (rest + 1));
    // Separate heap copies, so that reading past either one is caught.
    std::vector<unsigned char> der(data + 3, data + 3 + derLength);
    std::vector<unsigned char> input(data + 3 + derLength, data + size);

    std::vector<unsigned char> output(kOutputSize, kUntouched);
    const int result =
        vesk::SoftRsaVerify(output.data(), &copyCount, input.data(),
                            static_cast<uint32_t>(input.size()), der.data(), derLength);
    Check(result == vesk::kSoftRsaOk || result == vesk::kSoftRsaBadKey ||
          result == vesk::kSoftRsaNotBelowModulus || result == vesk::kSoftRsaBadLength);

    vesk::SoftRsaPublicKey key;
    const int parsed = vesk::SoftRsaParsePublicKey(der.data(), derLength, &key);
    CompareWithOpenSslReader(der.data(), derLength, parsed, key);
    if (result != vesk::kSoftRsaOk) {
        Check(output == std::vector<unsigned char>(kOutputSize, kUntouched));
        return 0;
    }

    Check(parsed == vesk::kSoftRsaOk);
    const size_t blockLength = (key.bits + 7) / 8;
    BIGNUM* n = BN_bin2bn(key.modulus, vesk::SOFT_RSA_FIELD_LEN, nullptr);
    BIGNUM* e = BN_bin2bn(key.exponent, vesk::SOFT_RSA_FIELD_LEN, nullptr);
    BIGNUM* x = BN_bin2bn(input.data(), static_cast<int>(input.size()), nullptr);
    BIGNUM* r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    Check(BN_cmp(x, n) < 0);
    Check(BN_mod_exp(r, x, e, n, ctx) == 1);
    std::vector<unsigned char> want(kOutputSize, kUntouched);
    std::vector<unsigned char> block(blockLength);
    BN_bn2binpad(r, block.data(), static_cast<int>(blockLength));
    for (size_t i = 0; i < copyCount; ++i) {
        want[i] = i < blockLength ? block[i] : 0;
    }
    Check(output == want);
    BN_CTX_free(ctx);
    BN_free(r);
    BN_free(x);
    BN_free(e);
    BN_free(n);
    return 0;
}
