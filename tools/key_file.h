// A private key file to import, whatever form it comes in: PEM or DER,
// PKCS #1 or PKCS #8, encrypted or not, or a PKCS #12 bundle with its
// certificate. Each kind of file that cannot be used gets its own message.
#pragma once

#include <functional>
#include <string>

#include "bytes.h"
#include "key_convert.h"

namespace vtool {

struct KeyFile {
    PKey key;           // an RSA key pair
    Bytes certificate;  // DER; from a PKCS #12 file only, else empty
};

// Asked only when the file turns out to be encrypted.
using PassphraseSource = std::function<std::string()>;

KeyFile ReadKeyFile(const Bytes& file, const PassphraseSource& passphrase);

}  // namespace vtool
