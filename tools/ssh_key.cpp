/*
 * Writes an RSA public key the way OpenSSH does. The key's exponent and modulus are packed into a
 * blob: the name "ssh-rsa", then e, then n, each with a 4-byte big-endian length in front. The
 * blob is base64-encoded for the authorized_keys line, or hashed with SHA-256 for the fingerprint.
 */
#include "ssh_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

#include "bytes.h"
#include "errors.h"

namespace vtool {
namespace {

void PutString(Bytes& out, const Bytes& value) {
    const auto n = static_cast<uint32_t>(value.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(n >> shift));
    }
    out.insert(out.end(), value.begin(), value.end());
}

// An mpint: big-endian, with a zero byte in front when the top bit is set.
Bytes MpInt(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &raw)) {
        Fail("not an RSA key");
    }
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(raw, BN_free);
    Bytes value(static_cast<size_t>(BN_num_bytes(bn.get())) + 1, 0);
    BN_bn2bin(bn.get(), value.data() + 1);
    if (value.size() > 1 && (value[1] & 0x80) == 0) {
        value.erase(value.begin());
    }
    return value;
}

Bytes Blob(const EVP_PKEY* key) {
    Bytes blob;
    PutString(blob, ToBytes("ssh-rsa"));
    PutString(blob, MpInt(key, OSSL_PKEY_PARAM_RSA_E));
    PutString(blob, MpInt(key, OSSL_PKEY_PARAM_RSA_N));
    return blob;
}

std::string Base64(const Bytes& data) {
    // Base64 makes four characters for every three bytes started, plus one byte for the
    // terminating NUL that EVP_EncodeBlock writes. The returned count leaves that NUL out.
    std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                  static_cast<int>(data.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace

std::string OpenSshLine(const EVP_PKEY* key, const std::string& comment) {
    return "ssh-rsa " + Base64(Blob(key)) + (comment.empty() ? "" : " " + comment);
}

std::string SshFingerprint(const EVP_PKEY* key) {
    const Bytes blob = Blob(key);
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(blob.data(), blob.size(), digest.data());
    std::string text = Base64(digest);
    // A 32-byte digest encodes to 44 characters ending in one '='. Stripping it leaves the 43 that
    // are shown.
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    return "SHA256:" + text;
}

}  // namespace vtool
