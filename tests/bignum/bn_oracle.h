// OpenSSL as the independent oracle: conversions between BIGNUMs and digit
// arrays, random numbers and keys.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

#include "bignum/nat.h"

namespace vesk::test {

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct BnCtxFree {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Bn NewBn() { return Bn(BN_new()); }

// The digits of a number (little-endian digit order), padded to `digits`.
inline std::vector<Digit> ToDigits(const BIGNUM* bn, unsigned digits) {
    std::vector<unsigned char> bytes(digits * 4);
    BN_bn2lebinpad(bn, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<Digit> out(digits);
    for (unsigned i = 0; i < digits; ++i) {
        out[i] = Digit(bytes[4 * i]) | Digit(bytes[4 * i + 1]) << 8 |
                 Digit(bytes[4 * i + 2]) << 16 | Digit(bytes[4 * i + 3]) << 24;
    }
    return out;
}

inline Bn FromDigits(const Digit* a, unsigned digits) {
    std::vector<unsigned char> bytes(digits * 4 + 1);
    for (unsigned i = 0; i < digits; ++i) {
        for (unsigned b = 0; b < 4; ++b) {
            bytes[4 * i + b] = static_cast<unsigned char>(a[i] >> (8 * b));
        }
    }
    return Bn(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

inline Bn FromBytes(const std::vector<unsigned char>& bigEndian) {
    return Bn(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
}

inline std::vector<unsigned char> ToBytes(const BIGNUM* bn, size_t length) {
    std::vector<unsigned char> out(length);
    BN_bn2binpad(bn, out.data(), static_cast<int>(length));
    return out;
}

// A random number of exactly `bits` bits (top bit set), or below `bits`
// bits when `exact` is false.
inline Bn RandomBits(int bits, bool exact = true) {
    Bn bn = NewBn();
    BN_rand(bn.get(), bits, exact ? BN_RAND_TOP_ONE : BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    return bn;
}

inline Bn RandomBelow(const BIGNUM* limit) {
    Bn bn = NewBn();
    BN_rand_range(bn.get(), limit);
    return bn;
}

inline unsigned RandomUnsigned(unsigned below) {
    unsigned value = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value);
    return value % below;
}

}  // namespace vesk::test
