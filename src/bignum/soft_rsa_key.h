// The RSA public key held during one software operation, and the steps
// that SoftRsaVerify chains.
#pragma once

#include <cstdint>

namespace vesk {

constexpr uint32_t SOFT_RSA_FIELD_LEN = 319;

// Numbers unsigned big-endian, right-aligned in their fields, zero in front.
struct SoftRsaPublicKey {
    uint32_t bits;  // size class: 512, 1024 or 2048, from the modulus's byte count
    unsigned char modulus[SOFT_RSA_FIELD_LEN];
    unsigned char exponent[SOFT_RSA_FIELD_LEN];
};

// Reads a PKCS #1 RSAPublicKey: 0, or 1 when it cannot be read (also for a
// modulus above 256 bytes or an exponent wider than its field).
int SoftRsaParsePublicKey(const unsigned char* der, uint32_t derLength,
                          SoftRsaPublicKey* key) noexcept;

// Raises input to the exponent modulo the modulus and writes the block,
// (bits + 7) / 8 bytes, to output. 1025 when the input, as a whole number,
// is not below the modulus; then neither output nor *outputLength is written.
int SoftRsaApplyPublicKey(unsigned char* output, uint32_t* outputLength, const unsigned char* input,
                          uint32_t inputLength, const SoftRsaPublicKey* key) noexcept;

}  // namespace vesk
