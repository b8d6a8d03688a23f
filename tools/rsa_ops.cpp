/*
 * Decides, by key size, whether the tool pads a block itself or leaves padding to the token, and
 * checks signatures in software. SignMessage and EncryptMessage read the modulus size from the
 * token. For 128- or 256-byte keys they send a complete padded block from pkcs1; for other sizes
 * they send the bare DigestInfo or message. VerifySignature compares the library's soft-route
 * output with the expected block, then uses a full OpenSSL recovery when that output cannot cover
 * the whole block.
 */
#include "rsa_ops.h"

#include <openssl/rsa.h>

#include <algorithm>

#include "errors.h"
#include "key_convert.h"
#include "vesk.h"

namespace vtool {
namespace {

constexpr size_t kSoftRouteBytes = 128;

// These are the input sizes that make the token apply its key raw.
bool WholeBlockSize(size_t k) { return k == 128 || k == 256; }

// An empty reply from the token is treated as a failure rather than returned.
Bytes NonEmpty(Bytes result, const char* what) {
    if (result.empty()) {
        Fail(std::string("the token gave no ") + what);
    }
    return result;
}

// Applies the public key with no padding, so the whole k-byte block inside the signature comes
// back, padding included, for a byte-for-byte comparison.
Bytes RecoverWithOpenSsl(const RsaPublicKeyRecord& key, const Bytes& signature) {
    const PKey pkey = KeyFromPublicRecord(key);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(pkey.get(), nullptr), EVP_PKEY_CTX_free);
    Bytes block(ModulusBytes(key));
    size_t length = block.size();
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0 ||
        EVP_PKEY_verify_recover(ctx.get(), block.data(), &length, signature.data(),
                                signature.size()) <= 0) {
        throw ToolError(kExitBadSignature, "bad signature: OpenSSL could not recover a block");
    }
    block.resize(length);
    return block;
}

[[noreturn]] void BadSignature() {
    throw ToolError(kExitBadSignature,
                    "bad signature: the block it recovers does not match the data");
}

}  // namespace

Signed SignMessage(Token& token, const std::string& keyName, Digest digest, const Bytes& message) {
    // k is the modulus length in bytes, for example 256 for a 2048-bit key.
    const size_t k = ModulusBytes(token.PublicKey(keyName));
    const Bytes info = DigestInfo(digest, message);
    if (WholeBlockSize(k)) {
        return {NonEmpty(token.Sign(keyName, SignatureBlock(info, k)), "signature"), true};
    }
    return {NonEmpty(token.Sign(keyName, info), "signature"), false};
}

// The block goes to the token as given; no size is checked here.
Bytes SignRaw(Token& token, const std::string& keyName, const Bytes& block) {
    return NonEmpty(token.Sign(keyName, block), "signature");
}

Encrypted EncryptMessage(Token& token, const std::string& keyName, const Bytes& message) {
    const size_t k = ModulusBytes(token.PublicKey(keyName));
    if (WholeBlockSize(k)) {
        return {NonEmpty(token.Encrypt(keyName, EncryptionBlock(message, k)), "ciphertext"), true};
    }
    if (WholeBlockSize(message.size())) {
        // The library would mark a 128- or 256-byte input as a whole raw block.
        Fail("a " + std::to_string(message.size()) + "-byte input cannot be encrypted with a " +
             std::to_string(k * 8) + "-bit key through the library");
    }
    return {NonEmpty(token.Encrypt(keyName, message), "ciphertext"), false};
}

Bytes EncryptRaw(Token& token, const std::string& keyName, const Bytes& block) {
    const size_t k = ModulusBytes(token.PublicKey(keyName));
    // Both the key and the block must have a whole raw size, so a 1024-bit key takes exactly 128
    // bytes. Keys of any other size are refused outright.
    if (!WholeBlockSize(k) || block.size() != k) {
        Fail("--raw takes one whole block of the key's size, 128 or 256 bytes (this key: " +
             std::to_string(k) + ")");
    }
    return NonEmpty(token.Encrypt(keyName, block), "ciphertext");
}

Bytes ExpectedBlock(const RsaPublicKeyRecord& key, Digest digest, const Bytes& message) {
    return SignatureBlock(DigestInfo(digest, message), ModulusBytes(key));
}

Verified VerifySignature(const RsaPublicKeyRecord& key, const Bytes& expectedBlock,
                         const Bytes& signature, const Output& output) {
    const size_t k = ModulusBytes(key);
    if (expectedBlock.size() != k) {
        Fail("the expected block must be " + std::to_string(k) + " bytes for this key");
    }
    if (signature.size() != k) {
        throw ToolError(kExitBadSignature,
                        "bad signature: it is " + std::to_string(signature.size()) +
                            " bytes long, the key's blocks " + std::to_string(k));
    }
    // The library takes blocks of its size classes (64, 128 or 256 bytes);
    // leading zeros carry a block of another size into the next class.
    const size_t width = VESK_SIZE_CLASS_BITS(k) / 8;
    // The signature and the expected block get the same width - k leading zeros, so both line up
    // with the block the library returns.
    const Bytes zeros(width - k, 0);
    Bytes input = zeros;
    input.insert(input.end(), signature.begin(), signature.end());
    Bytes expected = zeros;
    expected.insert(expected.end(), expectedBlock.begin(), expectedBlock.end());
    const Bytes head = SoftVerify(key, input, output);
    // For a 2048-bit key the width is 256, but at most 128 bytes come back. Only that head is
    // compared here, and OpenSSL checks the rest. A head shorter than the width also falls through
    // to OpenSSL.
    const size_t compared = std::min({width, kSoftRouteBytes, head.size()});
    if (!std::equal(head.begin(), head.begin() + compared, expected.begin())) {
        BadSignature();
    }
    // The library's bytes covered the whole widened block, so no second check is needed.
    if (compared == width) {
        return {true};
    }
    // OpenSSL gets the signature without the added zeros, and its result is compared with the
    // expected block without them, both k bytes long.
    if (RecoverWithOpenSsl(key, signature) != expectedBlock) {
        BadSignature();
    }
    return {false};
}

}  // namespace vtool
