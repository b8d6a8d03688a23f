// Conversions between OpenSSL keys and the library's key records: numbers
// unsigned big-endian, right-aligned in fixed fields.
#pragma once

#include <openssl/evp.h>

#include <memory>

#include "bytes.h"
#include "vesk.h"

namespace vtool {

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

// A private RSA key in PEM or DER, PKCS #1 or PKCS #8 (unencrypted).
PKey ReadPrivateKey(const Bytes& file);
// A public RSA key in PEM or DER, SubjectPublicKeyInfo or PKCS #1.
PKey ReadPublicKey(const Bytes& file);

// Refuses keys whose numbers do not fit the record's fields (above 2048 bits).
RsaPrivateKeyRecord PrivateRecordFromKey(const EVP_PKEY* key);
RsaPublicKeyRecord PublicRecordFromKey(const EVP_PKEY* key);
PKey KeyFromPublicRecord(const RsaPublicKeyRecord& record);

enum class KeyEncoding { kPem, kDer };
enum class KeyStructure { kSubjectPublicKeyInfo, kPkcs1 };
Bytes EncodePublicKey(const EVP_PKEY* key, KeyEncoding encoding, KeyStructure structure);

// The modulus's length in bytes, leading zero bytes not counted.
size_t ModulusBytes(const RsaPublicKeyRecord& record);

}  // namespace vtool
