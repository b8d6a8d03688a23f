// X.509 certificates: reading PEM or DER, writing PEM, and making a
// self-signed certificate for a token key, signed by that key on the token.
#pragma once

#include <string>

#include "bytes.h"
#include "token.h"

namespace vtool {

// The DER of a certificate given in PEM or DER; refuses anything else.
Bytes CertificateDer(const Bytes& file);
Bytes CertificatePem(const Bytes& der);
// "CN=..." of the subject, for reports.
std::string CertificateSubject(const Bytes& der);
// True when the certificate's signature checks under the token key's
// public key.
bool CertificateSignedBy(const Bytes& der, const RsaPublicKeyRecord& key);

// A self-signed certificate for a token key: OpenSSL builds the
// certificate body, the token signs it (sha256WithRSAEncryption).
Bytes MakeSelfSignedCertificate(Token& token, const std::string& keyName,
                                const std::string& commonName, int days);

}  // namespace vtool
