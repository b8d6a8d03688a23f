#include "certificate.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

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

Cert Parse(const Bytes& der) {
    const unsigned char* p = der.data();
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert || p != der.data() + der.size()) {
        return nullptr;
    }
    return cert;
}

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

Bytes Name(const std::string& commonName) {
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    if (!name || !X509_NAME_add_entry_by_txt(
                     name.get(), "CN", MBSTRING_UTF8,
                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0)) {
        Fail("the certificate name could not be made");
    }
    return Der(name.get(), [](const X509_NAME* n, unsigned char** out) {
        return i2d_X509_NAME(n, out);
    });
}

Bytes Time(long offsetSeconds) {
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(
        X509_time_adj_ex(nullptr, 0, offsetSeconds, nullptr), ASN1_TIME_free);
    if (!time) {
        Fail("the certificate's validity could not be made");
    }
    return Der(time.get(), [](const ASN1_TIME* t, unsigned char** out) {
        return i2d_ASN1_TIME(t, out);
    });
}

Bytes Serial(Token& token) {
    Bytes serial = token.Random(8);
    serial[0] = static_cast<unsigned char>((serial[0] & 0x7f) | 0x01);  // positive, minimal
    return Tlv(0x02, serial);
}

}  // namespace

Bytes CertificateDer(const Bytes& file) {
    Bio bio(BIO_new_mem_buf(file.data(), static_cast<int>(file.size())), BIO_free);
    if (bio) {
        Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (cert) {
            return Der(cert.get(), [](const X509* x, unsigned char** out) {
                return i2d_X509(x, out);
            });
        }
    }
    if (!Parse(file)) {
        Fail("not an X.509 certificate in PEM or DER");
    }
    return file;
}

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

std::string CertificateSubject(const Bytes& der) {
    const Cert cert = Parse(der);
    if (!cert) {
        return "";
    }
    char text[256] = {};
    X509_NAME_oneline(X509_get_subject_name(cert.get()), text, sizeof text);
    return text;
}

bool CertificateSignedBy(const Bytes& der, const RsaPublicKeyRecord& key) {
    const Cert cert = Parse(der);
    const PKey pkey = KeyFromPublicRecord(key);
    return cert && X509_verify(cert.get(), pkey.get()) == 1;
}

Bytes MakeSelfSignedCertificate(Token& token, const std::string& keyName,
                                const std::string& commonName, int days) {
    const PKey publicKey = KeyFromPublicRecord(token.PublicKey(keyName));
    const Bytes name = Name(commonName);
    const Bytes tbs = Tlv(
        0x30,
        Concat({Tlv(0xa0, Tlv(0x02, {0x02})),  // version 3
                Serial(token), kSha256WithRsa, name,
                Tlv(0x30, Concat({Time(0), Time(static_cast<long>(days) * 24 * 3600)})), name,
                Der(publicKey.get(), [](const EVP_PKEY* k, unsigned char** out) {
                    return i2d_PUBKEY(k, out);
                })}));
    Bytes bits{0x00};  // no unused bits
    const Bytes signature = SignMessage(token, keyName, Digest::kSha256, tbs).signature;
    bits.insert(bits.end(), signature.begin(), signature.end());
    Bytes der = Tlv(0x30, Concat({tbs, kSha256WithRsa, Tlv(0x03, bits)}));
    if (!Parse(der)) {
        Fail("the certificate made did not parse");
    }
    return der;
}

}  // namespace vtool
