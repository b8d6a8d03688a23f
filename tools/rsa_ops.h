// Signing, encryption and software verification as the tool does them.
//
// The library passes blocks to the token unchanged, and a 128- or 256-byte
// input makes the token apply its key raw. So for keys of 1024 or 2048 bits
// the tool builds the PKCS #1 v1.5 block itself and has the token apply
// the key to the whole block; for other sizes it hands the DigestInfo (or
// the message) to the token, which pads it in its PKCS #1 v1.5 mode.
// Either way the result is a standard PKCS #1 v1.5 signature or
// ciphertext, as `openssl dgst -verify` and `openssl pkeyutl` expect.
#pragma once

#include <string>

#include "bytes.h"
#include "pkcs1.h"
#include "token.h"

namespace vtool {

struct Signed {
    Bytes signature;
    bool paddedByTool;
};

Signed SignMessage(Token& token, const std::string& keyName, Digest digest, const Bytes& message);
Bytes SignRaw(Token& token, const std::string& keyName, const Bytes& block);

struct Encrypted {
    Bytes ciphertext;
    bool paddedByTool;
};
Encrypted EncryptMessage(Token& token, const std::string& keyName, const Bytes& message);
Bytes EncryptRaw(Token& token, const std::string& keyName, const Bytes& block);

// Checks a signature with the library's software route of VESK_Verify,
// which gives the first 128 bytes of a block of 64, 128 or 256 bytes. For
// keys whose block is not wholly inside those 128 bytes, OpenSSL recovers
// the whole block as well, so that the digest at its end is checked too.
// Throws kExitBadSignature on a mismatch or a signature of the wrong size.
struct Verified {
    bool checkedWholeBlockByLibrary;
};
Verified VerifySignature(const RsaPublicKeyRecord& key, const Bytes& expectedBlock,
                         const Bytes& signature, const Output& output);
// The block a good signature of `message` recovers to under `key`.
Bytes ExpectedBlock(const RsaPublicKeyRecord& key, Digest digest, const Bytes& message);

}  // namespace vtool
