/*
 * Reads and writes the small amount of DER needed for PKCS #1 RSA keys and certificate names.
 * DerReader walks a byte range one element at a time. Next(tag) reads on a copy, so a mismatch
 * consumes nothing. Each top-level reader first requires one SEQUENCE that fills the whole input,
 * then reads its children with a nested reader over that SEQUENCE's contents. INTEGERs are read as
 * non-negative magnitudes without leading zeros, and PutInteger turns such a magnitude back into
 * an INTEGER.
 */
#include "der.h"

#include "shared/secure_wipe.h"

namespace ztp11 {
namespace {

constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kVersionTag = 0xA0;  // [0] EXPLICIT in a TBSCertificate

// A non-negative INTEGER's magnitude without leading zero bytes.
std::optional<Bytes> Unsigned(const std::optional<Element>& e) {
    // Refuses empty contents and negative INTEGERs (top bit of the first contents byte set); a
    // failed Next arrives here as nullopt and is refused too.
    if (!e || e->tag != kInteger || e->length == 0 || (e->contents[0] & 0x80) != 0) {
        return std::nullopt;
    }
    const unsigned char* p = e->contents;
    // Zero (02 01 00) comes out empty; contents 00 80 01 come out as 80 01.
    while (p < e->end() && *p == 0) {
        ++p;
    }
    return Bytes(p, e->end());
}

void PutLength(Bytes& out, size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<unsigned char>(length));
        return;
    }
    // For the long form, the length's bytes are collected least significant first, then written
    // after 0x80|count most significant first; 300 becomes 82 01 2C.
    unsigned char bytes[sizeof(size_t)];
    int n = 0;
    for (size_t l = length; l != 0; l >>= 8) {
        bytes[n++] = static_cast<unsigned char>(l);
    }
    out.push_back(static_cast<unsigned char>(0x80 | n));
    while (n > 0) {
        out.push_back(bytes[--n]);
    }
}

void PutInteger(Bytes& out, const Bytes& magnitude) {
    // The value must start with a zero top bit to read as non-negative, so a magnitude starting
    // 0xC3 is written with a 00 byte in front, and an empty magnitude (zero) becomes 02 01 00.
    const bool pad = magnitude.empty() || (magnitude[0] & 0x80) != 0;
    out.push_back(kInteger);
    PutLength(out, magnitude.size() + (pad ? 1 : 0));
    if (pad) {
        out.push_back(0);
    }
    out.insert(out.end(), magnitude.begin(), magnitude.end());
}

// The single SEQUENCE filling [der, der + length).
std::optional<Element> WholeSequence(const unsigned char* der, size_t length) {
    if (der == nullptr) {
        return std::nullopt;
    }
    DerReader outer(der, der + length);
    std::optional<Element> seq = outer.Next(kSequence);
    // Any bytes after the SEQUENCE make the whole input refused.
    if (!seq || !outer.AtEnd()) {
        return std::nullopt;
    }
    return seq;
}

}  // namespace

std::optional<Element> DerReader::Next() {
    const unsigned char* p = cursor_;
    // A tag and at least one length byte must remain; on this and every other failure cursor_ is
    // left where it was.
    if (end_ - p < 2) {
        return std::nullopt;
    }
    Element e;
    e.start = p;
    e.tag = *p++;
    if ((e.tag & 0x1F) == 0x1F) {
        return std::nullopt;  // multi-byte tags appear in nothing read here
    }
    size_t length = *p++;
    if (length & 0x80) {
        const size_t count = length & 0x7F;
        // Refuses indefinite length (0x80), lengths of more than four bytes, and a length field
        // that runs past the end.
        if (count == 0 || count > 4 || static_cast<size_t>(end_ - p) < count) {
            return std::nullopt;
        }
        length = 0;
        for (size_t i = 0; i < count; ++i) {
            length = (length << 8) | *p++;
        }
    }
    // The contents must fit in what is left, so every Element returned lies inside the reader's
    // range.
    if (static_cast<size_t>(end_ - p) < length) {
        return std::nullopt;
    }
    e.contents = p;
    e.length = length;
    cursor_ = p + length;
    return e;
}

std::optional<Element> DerReader::Next(unsigned char tag) {
    DerReader probe = *this;
    std::optional<Element> e = probe.Next();
    if (!e || e->tag != tag) {
        return std::nullopt;
    }
    *this = probe;
    return e;
}

RsaPrivate::~RsaPrivate() {
    // Only the private parts are wiped, not the public modulus and exponent; this also runs when
    // ReadRsaPrivateKey gives up part way, wiping the fields already filled.
    for (Bytes* b : {&d, &p, &q, &dp, &dq, &qinv}) {
        vesk::SecureWipe(b->data(), b->size());
    }
}

std::optional<RsaPublic> ReadRsaPublicKey(const unsigned char* der, size_t length) {
    std::optional<Element> seq = WholeSequence(der, length);
    if (!seq) {
        return std::nullopt;
    }
    DerReader r(*seq);
    std::optional<Bytes> n = Unsigned(r.Next());
    std::optional<Bytes> e = Unsigned(r.Next());
    // An empty magnitude means zero, which neither the modulus nor the exponent may be; extra
    // elements after the exponent also refuse the key.
    if (!n || !e || n->empty() || e->empty() || !r.AtEnd()) {
        return std::nullopt;
    }
    return RsaPublic{std::move(*n), std::move(*e)};
}

std::optional<RsaPrivate> ReadRsaPrivateKey(const unsigned char* der, size_t length) {
    std::optional<Element> seq = WholeSequence(der, length);
    if (!seq) {
        return std::nullopt;
    }
    DerReader r(*seq);
    // Version 0 comes back from Unsigned as an empty magnitude.
    std::optional<Bytes> version = Unsigned(r.Next());
    if (!version || !version->empty()) {
        return std::nullopt;  // two-prime keys only: version 0
    }
    RsaPrivate key;
    // The fields are read in RSAPrivateKey order, and each must be present and nonzero.
    for (Bytes* field : {&key.pub.modulus, &key.pub.exponent, &key.d, &key.p, &key.q, &key.dp,
                         &key.dq, &key.qinv}) {
        std::optional<Bytes> value = Unsigned(r.Next());
        if (!value || value->empty()) {
            return std::nullopt;
        }
        *field = std::move(*value);
    }
    if (!r.AtEnd()) {
        return std::nullopt;
    }
    return key;
}

Bytes WriteRsaPublicKey(const RsaPublic& key) {
    Bytes body;
    PutInteger(body, key.modulus);
    PutInteger(body, key.exponent);
    Bytes out{kSequence};
    PutLength(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<CertificateNames> ReadCertificateNames(const unsigned char* der, size_t length) {
    std::optional<Element> cert = WholeSequence(der, length);
    if (!cert) {
        return std::nullopt;
    }
    DerReader c(*cert);
    std::optional<Element> tbs = c.Next(kSequence);
    if (!tbs) {
        return std::nullopt;
    }
    DerReader t(*tbs);
    // When there is no version, Next(tag) consumes nothing, so a v1 certificate goes straight on
    // to the serial number.
    t.Next(kVersionTag);  // optional
    std::optional<Element> serial = t.Next(kInteger);
    std::optional<Element> signature = t.Next(kSequence);
    std::optional<Element> issuer = t.Next(kSequence);
    std::optional<Element> validity = t.Next(kSequence);
    std::optional<Element> subject = t.Next(kSequence);
    if (!serial || !signature || !issuer || !validity || !subject) {
        return std::nullopt;
    }
    // Encoding keeps the tag and length bytes, so issuer and subject are whole Name SEQUENCEs and
    // serial is a whole INTEGER.
    return CertificateNames{issuer->Encoding(), serial->Encoding(), subject->Encoding()};
}

}  // namespace ztp11
