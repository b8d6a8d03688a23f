// Conversions between the host's RSA key records and PKCS #1 DER.
#pragma once

#include <cstdint>

#include "vesk.h"

namespace vesk {

// RSAPublicKey of the record's modulus and publicExponent. `output` may be
// null to learn the length only; it is not a capacity, the buffer must hold
// the whole encoding (526 bytes always suffice). fieldLength: bytes taken
// from each 256-byte field (callers pass 256; above 256 is refused).
// 0, or -1: no record, a field all zero, no memory, bad fieldLength.
int PublicKeyRecordToDer(const RsaPublicKeyRecord* record, unsigned char* output,
                         uint32_t* outputLength, uint32_t fieldLength) noexcept;

// RSAPrivateKey (version 0) of the whole record; 1450 bytes always suffice.
int PrivateKeyRecordToDer(const RsaPrivateKeyRecord* record, unsigned char* output,
                          uint32_t* outputLength, uint32_t fieldLength) noexcept;

// Fills modulus and publicExponent from an RSAPublicKey; bits stays 0.
// 0; -1 no record or no memory; -2 length 0 or below; -5 malformed.
int DerToPublicKeyRecord(RsaPublicKeyRecord* record, const unsigned char* der,
                         int32_t derLength) noexcept;

}  // namespace vesk
