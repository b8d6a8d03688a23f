// The little DER the bridge needs: PKCS #1 RSA keys in and out, and the
// issuer, serial number and subject of an X.509 certificate. Separate from
// the library's codec on purpose: the token library shares no objects
// with the library that calls it, and it reads certificates too.
#pragma once

#include <cstddef>
#include <optional>

#include "attributes.h"

namespace ztp11 {

// One element read from DER: its tag, whole encoding and contents.
struct Element {
    unsigned char tag = 0;
    const unsigned char* start = nullptr;  // the tag byte
    const unsigned char* contents = nullptr;
    size_t length = 0;  // of the contents
    const unsigned char* end() const { return contents + length; }
    Bytes Encoding() const { return Bytes(start, end()); }
};

// Reads elements one after the other from [cursor, end).
class DerReader {
public:
    DerReader(const unsigned char* begin, const unsigned char* end) : cursor_(begin), end_(end) {}
    explicit DerReader(const Element& e) : DerReader(e.contents, e.end()) {}

    std::optional<Element> Next();
    // The next element if it has `tag`; nothing is consumed otherwise.
    std::optional<Element> Next(unsigned char tag);
    bool AtEnd() const { return cursor_ == end_; }

private:
    const unsigned char* cursor_;
    const unsigned char* end_;
};

struct RsaPublic {
    Bytes modulus, exponent;  // unsigned big-endian, no leading zeros
};

struct RsaPrivate {
    RsaPublic pub;
    Bytes d, p, q, dp, dq, qinv;
    ~RsaPrivate();
};

// Both refuse anything but one whole well-formed structure.
std::optional<RsaPublic> ReadRsaPublicKey(const unsigned char* der, size_t length);
std::optional<RsaPrivate> ReadRsaPrivateKey(const unsigned char* der, size_t length);
Bytes WriteRsaPublicKey(const RsaPublic& key);

struct CertificateNames {
    Bytes issuer, serial, subject;  // whole DER encodings
};
std::optional<CertificateNames> ReadCertificateNames(const unsigned char* der, size_t length);

}  // namespace ztp11
