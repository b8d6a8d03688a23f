/*
 * Builds PKCS #1 v1.5 blocks by hand. DigestInfo hashes a message with OpenSSL and puts a fixed
 * DER header before the hash. SignatureBlock wraps that in type-1 padding, and EncryptionBlock
 * wraps a message in type-2 padding of random nonzero bytes. Both block builders refuse inputs
 * that would leave fewer than eight padding bytes.
 */
#include "pkcs1.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "errors.h"

namespace vtool {
namespace {

// DER of AlgorithmIdentifier and the OCTET STRING header that precede the hash.
const Bytes kSha1Prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                           0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const Bytes kSha256Prefix = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                             0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

constexpr size_t kMinPadding = 8;
// The two leading marker bytes and the zero separator make three, plus eight padding bytes:
// eleven.
constexpr size_t kOverhead = kMinPadding + 3;

}  // namespace

Digest ParseDigest(const std::string& name) {
    if (name == "sha256") {
        return Digest::kSha256;
    }
    if (name == "sha1") {
        return Digest::kSha1;
    }
    Usage("unknown digest '" + name + "' (sha256 or sha1)");
}

const char* DigestName(Digest digest) { return digest == Digest::kSha1 ? "sha1" : "sha256"; }

Bytes DigestInfo(Digest digest, const Bytes& message) {
    const bool sha1 = digest == Digest::kSha1;
    // The 15-byte SHA-1 header and 20-byte hash give 35 bytes; the 19-byte SHA-256 header and
    // 32-byte hash give 51.
    Bytes info = sha1 ? kSha1Prefix : kSha256Prefix;
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(message.data(), message.size(), hash, &length, sha1 ? EVP_sha1() : EVP_sha256(),
                    nullptr)) {
        Fail("hashing failed");
    }
    info.insert(info.end(), hash, hash + length);
    return info;
}

Bytes SignatureBlock(const Bytes& digestInfo, size_t k) {
    if (digestInfo.size() + kOverhead > k) {
        Fail("the key is too small for this digest");
    }
    Bytes block(k, 0xff);
    block[0] = 0x00;
    block[1] = 0x01;
    // Example: with k = 128 and a 51-byte SHA-256 DigestInfo, the zero lands at index 76, leaving
    // indices 2 to 75, which is 74 bytes, as FF.
    const size_t separator = k - digestInfo.size() - 1;
    block[separator] = 0x00;
    std::copy(digestInfo.begin(), digestInfo.end(), block.begin() + separator + 1);
    return block;
}

Bytes EncryptionBlock(const Bytes& message, size_t k) {
    if (message.size() + kOverhead > k) {
        Fail("the input is too long: at most " + std::to_string(k - kOverhead) +
             " bytes for this key");
    }
    Bytes block(k, 0x00);
    block[1] = 0x02;
    // Example: k = 128 allows at most 117 bytes. A 117-byte message puts the separator at index
    // 10, leaving exactly eight padding bytes at indices 2 to 9. block[0] stays zero from the
    // initial fill.
    const size_t separator = k - message.size() - 1;
    for (size_t i = 2; i < separator; ++i) {
        // Each padding byte is drawn again until it is nonzero, since a zero would be read as the
        // separator.
        do {
            if (RAND_bytes(&block[i], 1) != 1) {
                Fail("no random bytes for padding");
            }
        } while (block[i] == 0);
    }
    std::copy(message.begin(), message.end(), block.begin() + separator + 1);
    return block;
}

}  // namespace vtool
