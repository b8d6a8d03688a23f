// RSA keys made and used by OpenSSL, the independent oracle of the key
// tests: the records a host would pass, the DER a token would hold, and the
// raw public-key operation.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vesk.h"

namespace testrsa {

using Bytes = std::vector<uint8_t>;

class Key {
public:
    // A fresh key pair of `bits` bits, exponent 65537.
    static Key Generate(int bits);
    // A public key with the given big-endian modulus and exponent; any
    // values, not only those of a real key pair.
    static Key FromParts(const Bytes& modulus, const Bytes& exponent);
    // The key of a PKCS #1 RSAPublicKey encoding.
    static Key FromPublicDer(const Bytes& der);

    RsaPrivateKeyRecord PrivateRecord() const;  // bits, n, e, d, p, q, dp, dq, qinv
    RsaPublicKeyRecord PublicRecord() const;
    Bytes PublicDer() const;   // PKCS #1 RSAPublicKey
    Bytes PrivateDer() const;  // PKCS #1 RSAPrivateKey
    Bytes Modulus() const;     // minimal big-endian
    Bytes Exponent() const;
    int Bits() const;

    // A random block of the modulus's byte length whose number is below it.
    Bytes RandomBlockBelowModulus() const;
    // input ^ e mod n, as many bytes as the modulus (no padding).
    Bytes RawPublic(const Bytes& input) const;

private:
    explicit Key(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}
    Bytes Param(const char* name) const;
    std::shared_ptr<EVP_PKEY> key_;
};

// A random big-endian number of exactly `bits` bits (top bit set, odd).
Bytes RandomNumber(int bits);

// Right-aligns `value` in a field of `width` bytes.
void PutField(unsigned char* field, size_t width, const Bytes& value);

}  // namespace testrsa
