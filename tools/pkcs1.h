// PKCS #1 v1.5 blocks the tool builds itself, so that the token applies
// its key raw to a whole block: DigestInfo for signatures (type 1) and
// random padding for encryption (type 2).
#pragma once

#include <string>

#include "bytes.h"

namespace vtool {

enum class Digest { kSha1, kSha256 };

Digest ParseDigest(const std::string& name);  // "sha256" or "sha1"
const char* DigestName(Digest digest);
// DER DigestInfo: the algorithm identifier and the hash of the message.
Bytes DigestInfo(Digest digest, const Bytes& message);
// 00 01 FF..FF 00 T, k bytes long (at least 8 bytes of FF).
Bytes SignatureBlock(const Bytes& digestInfo, size_t k);
// 00 02 PS 00 M, k bytes long, PS at least 8 random nonzero bytes.
Bytes EncryptionBlock(const Bytes& message, size_t k);

}  // namespace vtool
