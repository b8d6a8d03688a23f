/*
 * Builds and reads X.509 certificates and PKCS #10 requests. Reading, PEM conversion and the
 * checks use OpenSSL objects parsed from DER. Building assembles the to-be-signed DER by hand from
 * Tlv pieces, plus names, times and public keys encoded by OpenSSL. The token then signs it
 * through SignMessage, so the private key is used only on the token. A made certificate is parsed
 * back, and a made request is also verified, before either is returned.
 */
#include "certificate.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <vector>

#include "errors.h"
#include "key_convert.h"
#include "rsa_ops.h"

namespace vtool {
namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// AlgorithmIdentifier of sha256WithRSAEncryption with its NULL parameters.
const Bytes kSha256WithRsa = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                              0xf7, 0x0d, 0x01, 0x01, 0x0b, 0x05, 0x00};

// Returns null unless d2i consumes every byte, so trailing data after a certificate is refused
// along with malformed input.
Cert Parse(const Bytes& der) {
    const unsigned char* p = der.data();
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert || p != der.data() + der.size()) {
        return nullptr;
    }
    return cert;
}

// DER tag-length-value. Lengths under 128 take one byte; longer ones take 0x80 plus the count of
// big-endian length bytes, then those bytes. For example, 300 bytes of content gives the length
// bytes 82 01 2c.
Bytes Tlv(unsigned char tag, const Bytes& content) {
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else {
        Bytes length;
        for (size_t rest = n; rest != 0; rest >>= 8) {
            length.insert(length.begin(), static_cast<unsigned char>(rest & 0xff));
        }
        out.push_back(static_cast<unsigned char>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Runs an OpenSSL i2d-style encoder, which allocates its own buffer when handed a null output
// pointer. The bytes are copied out and the buffer is freed. A length of zero or less counts as
// failure.
template <typename T, typename Encode>
Bytes Der(const T* object, Encode encode) {
    unsigned char* data = nullptr;
    const int length = encode(object, &data);
    if (length <= 0) {
        Fail("a certificate field could not be encoded");
    }
    Bytes out(data, data + length);
    OPENSSL_free(data);
    return out;
}

// A Name with a single UTF-8 CN entry. The -1 length tells OpenSSL the text runs to its
// terminating zero.
Bytes Name(const std::string& commonName) {
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    if (!name || !X509_NAME_add_entry_by_txt(
                     name.get(), "CN", MBSTRING_UTF8,
                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0)) {
        Fail("the certificate name could not be made");
    }
    return Der(name.get(),
               [](const X509_NAME* n, unsigned char** out) { return i2d_X509_NAME(n, out); });
}

// The current time plus offsetSeconds, encoded as whichever ASN1_TIME type OpenSSL chooses for
// that date.
Bytes Time(long offsetSeconds) {
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(
        X509_time_adj_ex(nullptr, 0, offsetSeconds, nullptr), ASN1_TIME_free);
    if (!time) {
        Fail("the certificate's validity could not be made");
    }
    return Der(time.get(),
               [](const ASN1_TIME* t, unsigned char** out) { return i2d_ASN1_TIME(t, out); });
}

// Eight random bytes from the token. Clearing the top bit keeps the INTEGER positive, and setting
// the low bit keeps the first byte nonzero, so no leading zero is needed. For example, 0x00
// becomes 0x01 and 0xff becomes 0x7f.
Bytes Serial(Token& token) {
    Bytes serial = token.Random(8);
    serial[0] = static_cast<unsigned char>((serial[0] & 0x7f) | 0x01);  // positive, minimal
    return Tlv(0x02, serial);
}

// SEQUENCE { tbs, sha256WithRSAEncryption, BIT STRING signature }, the
// shape of both a certificate and a certificate request.
Bytes SignedByToken(Token& token, const std::string& keyName, const Bytes& tbs) {
    // A BIT STRING's content starts with its count of unused bits, which is zero for a whole-byte
    // signature.
    Bytes bits{0x00};  // no unused bits
    const Bytes signature = SignMessage(token, keyName, Digest::kSha256, tbs).signature;
    bits.insert(bits.end(), signature.begin(), signature.end());
    return Tlv(0x30, Concat({tbs, kSha256WithRsa, Tlv(0x03, bits)}));
}

// Prints the name in RFC 2253 style with short field names and ", " separators into a memory BIO.
// The empty string stands for any failure.
std::string NameText(const X509_NAME* name) {
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio ||
        X509_NAME_print_ex(bio.get(), name, 0,
                           XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_RFC2253 | XN_FLAG_FN_SN) < 0) {
        return "";
    }
    char* data = nullptr;
    // The pointer is into the BIO's own buffer; building the std::string copies it before the BIO
    // is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string TimeText(const ASN1_TIME* time) {
    // Formats the time as UTC ISO 8601 text. The result is empty when the time is missing or
    // cannot be converted.
    std::tm tm{};
    if (time == nullptr || !ASN1_TIME_to_tm(time, &tm)) {
        return "";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// "/CN=a/O=b" split at unescaped slashes into "CN=a", "O=b".
std::vector<std::string> NameParts(const std::string& text) {
    // Starts with one empty part, so empty text yields one empty part, which NameFromText rejects.
    // A leading slash is skipped, and a backslash keeps whatever character follows it; a trailing
    // lone backslash stays as text. "/CN=a\/b/O=c" gives "CN=a/b" and "O=c", while a trailing
    // slash adds an empty part.
    std::vector<std::string> parts(1);
    for (size_t i = text.size() > 0 && text[0] == '/' ? 1 : 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text[++i];
        } else if (text[i] == '/') {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

}  // namespace

// Every part needs a nonempty type before its '='. A failed X509_NAME_new is reported with the
// same usage message. Entries are added in the order given, so the DER keeps that order.
Bytes NameFromText(const std::string& text) {
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    for (const std::string& part : NameParts(text)) {
        const size_t eq = part.find('=');
        if (!name || eq == std::string::npos || eq == 0) {
            Usage("a subject is written /TYPE=value/TYPE=value, such as /CN=name/O=org");
        }
        const std::string type = part.substr(0, eq);
        if (!X509_NAME_add_entry_by_txt(
                name.get(), type.c_str(), MBSTRING_UTF8,
                reinterpret_cast<const unsigned char*>(part.c_str() + eq + 1), -1, -1, 0)) {
            Usage("unknown name type '" + type + "' in the subject (CN, O, OU, C, L, ST, ...)");
        }
    }
    return Der(name.get(),
               [](const X509_NAME* n, unsigned char** out) { return i2d_X509_NAME(n, out); });
}

// Empty strings inside the result mean a field could not be printed, not that the bytes were no
// certificate.
std::optional<CertificateInfo> ReadCertificateInfo(const Bytes& der) {
    const Cert cert = Parse(der);
    if (!cert) {
        return std::nullopt;
    }
    return CertificateInfo{
        NameText(X509_get_subject_name(cert.get())), NameText(X509_get_issuer_name(cert.get())),
        TimeText(X509_get0_notBefore(cert.get())), TimeText(X509_get0_notAfter(cert.get()))};
}

// A parse failure gives false. Otherwise the result is true only when EVP_PKEY_eq finds the
// certificate's key equal to key.
bool CertificateMatchesKey(const Bytes& der, const EVP_PKEY* key) {
    const Cert cert = Parse(der);
    return cert && EVP_PKEY_eq(X509_get0_pubkey(cert.get()), key) == 1;
}

// The CertificationRequestInfo holds version 0, the subject Name, the token key's
// SubjectPublicKeyInfo and an empty [0] attribute set. The signed request is parsed back and
// verified under that same public key, which catches a token signature that does not match.
Bytes MakeCertificateRequest(Token& token, const std::string& keyName, const Bytes& name) {
    const PKey publicKey = KeyFromPublicRecord(token.PublicKey(keyName));
    const Bytes info = Tlv(
        0x30, Concat({Tlv(0x02, {0x00}), name,
                      Der(publicKey.get(), [](const EVP_PKEY* k,
                                              unsigned char** out) { return i2d_PUBKEY(k, out); }),
                      Tlv(0xa0, {})}));  // no attributes
    Bytes der = SignedByToken(token, keyName, info);
    const unsigned char* p = der.data();
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> request(
        d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())), X509_REQ_free);
    if (!request || X509_REQ_verify(request.get(), publicKey.get()) != 1) {
        Fail("the certificate request made does not verify under the token key");
    }
    return der;
}

// Re-parses the DER so that OpenSSL can write the PEM block.
Bytes CertificateRequestPem(const Bytes& der) {
    const unsigned char* p = der.data();
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> request(
        d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())), X509_REQ_free);
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!request || !bio || !PEM_write_bio_X509_REQ(bio.get(), request.get())) {
        Fail("the certificate request could not be written as PEM");
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return Bytes(data, data + length);
}

// Tries PEM first and falls back to DER. PEM input comes back re-encoded as DER, taken from the
// first certificate in the file. DER input comes back as given once it parses completely.
Bytes CertificateDer(const Bytes& file) {
    Bio bio(BIO_new_mem_buf(file.data(), static_cast<int>(file.size())), BIO_free);
    if (bio) {
        Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (cert) {
            return Der(cert.get(),
                       [](const X509* x, unsigned char** out) { return i2d_X509(x, out); });
        }
    }
    if (!Parse(file)) {
        Fail("not an X.509 certificate in PEM or DER");
    }
    return file;
}

// Non-X.509 bytes are refused, with --der suggested as the way to get the raw bytes.
Bytes CertificatePem(const Bytes& der) {
    const Cert cert = Parse(der);
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!cert) {
        Fail("the stored certificate is not X.509 (use --der for its bytes)");
    }
    if (!bio || !PEM_write_bio_X509(bio.get(), cert.get())) {
        Fail("the certificate could not be written as PEM");
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return Bytes(data, data + length);
}

// X509_NAME_oneline writes into a fixed 256-byte buffer, so long subjects are cut short. The
// result is empty when the bytes do not parse.
std::string CertificateSubject(const Bytes& der) {
    const Cert cert = Parse(der);
    if (!cert) {
        return "";
    }
    char text[256] = {};
    X509_NAME_oneline(X509_get_subject_name(cert.get()), text, sizeof text);
    return text;
}

// False both when the bytes do not parse and when the signature does not check.
bool CertificateSignedBy(const Bytes& der, const RsaPublicKeyRecord& key) {
    const Cert cert = Parse(der);
    const PKey pkey = KeyFromPublicRecord(key);
    return cert && X509_verify(cert.get(), pkey.get()) == 1;
}

Bytes MakeSelfSignedCertificate(Token& token, const std::string& keyName,
                                const std::string& commonName, int days) {
    return MakeSelfSignedCertificate(token, keyName, Name(commonName), days);
}

// The TBSCertificate holds: [0] version value 2 (v3), a random serial, the signature algorithm,
// the issuer Name, validity from now to now plus days, a subject equal to the issuer, and the
// token key's SubjectPublicKeyInfo. No extensions are added. With days 365, notAfter is 31,536,000
// seconds after notBefore.
Bytes MakeSelfSignedCertificate(Token& token, const std::string& keyName, const Bytes& name,
                                int days) {
    const PKey publicKey = KeyFromPublicRecord(token.PublicKey(keyName));
    const Bytes tbs =
        Tlv(0x30, Concat({Tlv(0xa0, Tlv(0x02, {0x02})),  // version 3
                          Serial(token), kSha256WithRsa, name,
                          Tlv(0x30, Concat({Time(0), Time(static_cast<long>(days) * 24 * 3600)})),
                          name, Der(publicKey.get(), [](const EVP_PKEY* k, unsigned char** out) {
                              return i2d_PUBKEY(k, out);
                          })}));
    Bytes der = SignedByToken(token, keyName, tbs);
    if (!Parse(der)) {
        Fail("the certificate made did not parse");
    }
    return der;
}

}  // namespace vtool
