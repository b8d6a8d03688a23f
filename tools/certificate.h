// X.509 certificates: reading PEM or DER, writing PEM, and making a
// self-signed certificate for a token key, signed by that key on the token.
#pragma once

#include <optional>
#include <string>

#include "bytes.h"
#include "key_convert.h"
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

// The certificate's subject, issuer and validity, for listings; nothing
// when the bytes are not a certificate.
struct CertificateInfo {
    std::string subject, issuer;
    std::string notBefore, notAfter;  // 2026-12-31T23:59:59Z
};
std::optional<CertificateInfo> ReadCertificateInfo(const Bytes& der);
// True when the certificate certifies `key`.
bool CertificateMatchesKey(const Bytes& der, const EVP_PKEY* key);

// The DER Name of a subject written as openssl's -subj takes it:
// "/CN=name/O=org" (the first slash optional, "\/" a slash in a value).
Bytes NameFromText(const std::string& text);

// A self-signed certificate for a token key: OpenSSL builds the
// certificate body, the token signs it (sha256WithRSAEncryption).
Bytes MakeSelfSignedCertificate(Token& token, const std::string& keyName,
                                const std::string& commonName, int days);
Bytes MakeSelfSignedCertificate(Token& token, const std::string& keyName, const Bytes& name,
                                int days);
// A PKCS #10 certificate request signed by the token key, SHA-256.
Bytes MakeCertificateRequest(Token& token, const std::string& keyName, const Bytes& name);
Bytes CertificateRequestPem(const Bytes& der);

}  // namespace vtool
