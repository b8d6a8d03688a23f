// The RSA public-key operation in software, for verification without a
// token.
#pragma once

#include <cstdint>

namespace vesk {

constexpr int kSoftRsaOk = 0;
constexpr int kSoftRsaBadKey = 1;  // the DER key cannot be read
constexpr int kSoftRsaNotBelowModulus = 1025;
constexpr int kSoftRsaBadLength = 1030;  // input length not the key's size class

// Parses `der` (PKCS #1 RSAPublicKey), raises `input` (big-endian, exactly
// the size class's byte count) to the exponent modulo the modulus, and
// copies *copyCount bytes of the block (most significant first) to output.
int SoftRsaVerify(unsigned char* output, const uint32_t* copyCount, const unsigned char* input,
                  uint32_t inputLength, const unsigned char* der, uint32_t derLength) noexcept;

}  // namespace vesk
