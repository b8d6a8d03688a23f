// Conversions between the host's RSA key records and PKCS #1 DER.
#pragma once

#include <cstdint>

#include "vesk.h"

namespace vesk {

// The longest encodings the records can give: every field full, its top bit
// set (so each INTEGER takes a sign byte). A buffer of this size holds any
// encoding of a record; callers check theirs with static_assert.
constexpr uint32_t DerHeaderSize(uint32_t contentLength) {
    return contentLength < 0x80 ? 2 : contentLength < 0x100 ? 3 : 4;
}
constexpr uint32_t DerIntegerMax(uint32_t fieldBytes) {
    return DerHeaderSize(fieldBytes + 1) + fieldBytes + 1;
}
constexpr uint32_t DerSequenceSize(uint32_t contentLength) {
    return DerHeaderSize(contentLength) + contentLength;
}
constexpr uint32_t kPublicKeyDerMax = DerSequenceSize(2 * DerIntegerMax(256));
constexpr uint32_t kPrivateKeyDerMax =
    DerSequenceSize(3 /* version 0 */ + 3 * DerIntegerMax(256) + 5 * DerIntegerMax(128));
static_assert(kPublicKeyDerMax == 526 && kPrivateKeyDerMax == 1450);

// RSAPublicKey of the record's modulus and publicExponent. `output` may be
// null to learn the length only; it is not a capacity, the buffer must hold
// the whole encoding (kPublicKeyDerMax bytes always suffice). fieldLength:
// bytes taken from each 256-byte field (callers pass 256; above 256 is
// refused).
// 0, or -1: no record, a field all zero, no memory, bad fieldLength.
int PublicKeyRecordToDer(const RsaPublicKeyRecord* record, unsigned char* output,
                         uint32_t* outputLength, uint32_t fieldLength) noexcept;

// RSAPrivateKey (version 0) of the whole record; kPrivateKeyDerMax bytes
// always suffice.
int PrivateKeyRecordToDer(const RsaPrivateKeyRecord* record, unsigned char* output,
                          uint32_t* outputLength, uint32_t fieldLength) noexcept;

// Fills modulus and publicExponent from an RSAPublicKey; bits stays 0.
// 0; -1 no record or no memory; -2 length 0 or below; -5 malformed.
int DerToPublicKeyRecord(RsaPublicKeyRecord* record, const unsigned char* der,
                         int32_t derLength) noexcept;

}  // namespace vesk
