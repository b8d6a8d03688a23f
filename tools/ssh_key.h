// RSA public keys as OpenSSH writes them: the "ssh-rsa" line of
// authorized_keys, and its SHA256 fingerprint as ssh-keygen -l shows it.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace vtool {

std::string OpenSshLine(const EVP_PKEY* key, const std::string& comment);
// "SHA256:" and the unpadded base64 of the SHA-256 of the key's blob.
std::string SshFingerprint(const EVP_PKEY* key);

}  // namespace vtool
