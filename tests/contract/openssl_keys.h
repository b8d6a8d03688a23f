// RSA key pairs made by OpenSSL, as the PKCS #1 DER the token library takes,
// and OpenSSL's raw public operation as an independent check.
#pragma once

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct DerPair {
    Bytes publicDer;
    Bytes privateDer;
};

DerPair MakeRsaPair(int bits);
// m = s^e mod n with the DER public key; empty when OpenSSL refuses.
Bytes RawPublicOp(const Bytes& publicDer, const Bytes& block);
// PKCS #1 v1.5 encryption of `message`; empty when OpenSSL refuses.
Bytes Pkcs1Encrypt(const Bytes& publicDer, const Bytes& message);
// PKCS #1 v1.5 signature check of `digestInfo` (already DER, no hashing).
bool VerifyPkcs1(const Bytes& publicDer, const Bytes& digestInfo, const Bytes& signature);
