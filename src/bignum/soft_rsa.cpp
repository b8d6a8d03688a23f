#include "bignum/soft_rsa.h"

#include "bignum/byte_ops.h"
#include "bignum/nat.h"
#include "bignum/soft_rsa_key.h"

namespace vesk {
namespace {

uint32_t BlockLength(const SoftRsaPublicKey& key) { return (key.bits + 7) / 8; }

// Input bytes in front of the last SOFT_RSA_FIELD_LEN are above anything a
// modulus field can hold, so any non-zero one puts the input above it.
bool HasBytesAboveField(const unsigned char* input, uint32_t inputLength) {
    for (uint32_t i = 0; i + SOFT_RSA_FIELD_LEN < inputLength; ++i) {
        if (input[i] != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int SoftRsaApplyPublicKey(unsigned char* output, uint32_t* outputLength, const unsigned char* input,
                          uint32_t inputLength, const SoftRsaPublicKey* key) noexcept {
    WipedArray<Digit, NAT_MAX_DIGITS> c;
    WipedArray<Digit, NAT_MAX_DIGITS> a;
    Digit n[NAT_MAX_DIGITS], e[NAT_MAX_DIGITS];
    NatDecode(c.v, NAT_MAX_DIGITS, input, inputLength);
    NatDecode(n, NAT_MAX_DIGITS, key->modulus, SOFT_RSA_FIELD_LEN);
    NatDecode(e, NAT_MAX_DIGITS, key->exponent, SOFT_RSA_FIELD_LEN);
    const unsigned nd = NatDigitCount(n, NAT_MAX_DIGITS);
    const unsigned ed = NatDigitCount(e, NAT_MAX_DIGITS);

    // The whole input takes part: digits above the modulus's significant
    // ones must be zero, or two inputs would give the same block.
    if (HasBytesAboveField(input, inputLength) || NatCompare(c.v, n, NAT_MAX_DIGITS) >= 0) {
        return kSoftRsaNotBelowModulus;
    }
    NatModPow(a.v, c.v, e, ed, n, nd);
    *outputLength = BlockLength(*key);
    NatEncode(output, *outputLength, a.v, nd);
    return kSoftRsaOk;
}

int SoftRsaVerify(unsigned char* output, const uint32_t* copyCount, const unsigned char* input,
                  uint32_t inputLength, const unsigned char* der, uint32_t derLength) noexcept {
    SoftRsaPublicKey key;
    if (SoftRsaParsePublicKey(der, derLength, &key) != kSoftRsaOk) {
        return kSoftRsaBadKey;
    }
    if (inputLength != BlockLength(key)) {
        return kSoftRsaBadLength;
    }
    // The copy comes from the fixed result area; a count beyond it is a
    // length the operation cannot serve.
    if (*copyCount > SOFT_RSA_FIELD_LEN) {
        return kSoftRsaBadLength;
    }

    // Zeroed first, so a count beyond the block copies zeros after it.
    WipedArray<unsigned char, SOFT_RSA_FIELD_LEN> result;
    BytesFill(result.v, 0, sizeof result.v);
    uint32_t blockLength = 0;
    const int status = SoftRsaApplyPublicKey(result.v, &blockLength, input, inputLength, &key);
    if (status != kSoftRsaOk) {
        return status;
    }
    BytesCopy(output, result.v, *copyCount);
    return kSoftRsaOk;
}

}  // namespace vesk
