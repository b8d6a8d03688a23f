// How the tool names a token key to a person: size and fingerprint.
#pragma once

#include <string>

#include "bytes.h"
#include "output.h"
#include "vesk.h"

namespace vtool {

// "RSA 2048, SHA256:..." for a key record or a PKCS #1 RSAPublicKey DER.
std::string KeySummary(const RsaPublicKeyRecord& key);
std::string KeySummary(const Bytes& publicDer);
// The key's members of a report: key, type, bits, fingerprint.
void ReportKey(const std::string& keyName, const RsaPublicKeyRecord& key, Output& output);

}  // namespace vtool
