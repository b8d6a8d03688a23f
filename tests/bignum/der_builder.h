// Builds DER test keys byte by byte, independently of the code under test.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::test {

using Bytes = std::vector<unsigned char>;

// Identifier, definite length (short form below 128, else minimal long
// form), content.
inline Bytes Tlv(unsigned char tag, const Bytes& content) {
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else {
        Bytes length;
        for (size_t v = n; v != 0; v >>= 8) {
            length.insert(length.begin(), static_cast<unsigned char>(v));
        }
        out.push_back(static_cast<unsigned char>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// An INTEGER of a magnitude, with a 0x00 in front when its top bit is set.
inline Bytes DerInteger(Bytes magnitude) {
    if (magnitude.empty() || magnitude[0] & 0x80) {
        magnitude.insert(magnitude.begin(), 0x00);
    }
    return Tlv(0x02, magnitude);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes PublicKeyDer(const Bytes& modulus, const Bytes& exponent) {
    return Tlv(0x30, Concat({DerInteger(modulus), DerInteger(exponent)}));
}

// A magnitude of `length` bytes with its first byte non-zero.
inline Bytes Filled(size_t length, unsigned char first, unsigned char rest) {
    Bytes out(length, rest);
    if (length > 0) {
        out[0] = first;
    }
    return out;
}

}  // namespace vesk::test
