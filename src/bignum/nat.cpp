// Conversions, additive operations, shifts and comparison.
#include "bignum/nat.h"

namespace vesk {

void NatDecode(Digit* a, unsigned digits, const unsigned char* bytes, unsigned byteCount) noexcept {
    unsigned j = byteCount;
    for (unsigned i = 0; i < digits; ++i) {
        Digit t = 0;
        for (unsigned u = 0; j > 0 && u < kDigitBits; u += 8) t |= static_cast<Digit>(bytes[--j]) << u;
        a[i] = t;
    }
}

void NatEncode(unsigned char* bytes, unsigned byteCount, const Digit* a, unsigned digits) noexcept {
    unsigned j = byteCount;
    for (unsigned i = 0; i < digits && j > 0; ++i) {
        const Digit t = a[i];
        for (unsigned u = 0; j > 0 && u < kDigitBits; u += 8) bytes[--j] = static_cast<unsigned char>(t >> u);
    }
    while (j > 0) bytes[--j] = 0;
}

void NatCopy(Digit* a, const Digit* b, unsigned digits) noexcept {
    for (unsigned i = 0; i < digits; ++i) a[i] = b[i];
}

void NatZero(Digit* a, unsigned digits) noexcept {
    for (unsigned i = 0; i < digits; ++i) a[i] = 0;
}

Digit NatSub(Digit* a, const Digit* b, const Digit* c, unsigned digits) noexcept {
    Digit borrow = 0;
    for (unsigned i = 0; i < digits; ++i) {
        const Digit bi = b[i], ci = c[i];
        const Digit t = bi - borrow;
        borrow = (t > bi ? 1u : 0u);
        const Digit u = t - ci;
        borrow += (u > t ? 1u : 0u);
        a[i] = u;
    }
    return borrow;
}

Digit NatAddMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept {
    if (c == 0) return 0;
    Digit carry = 0;
    Digit product[2];
    for (unsigned i = 0; i < digits; ++i) {
        DigitProduct(product, c, d[i]);
        Digit t = b[i] + carry;
        carry = t < carry ? 1u : 0u;
        t += product[0];
        carry += (t < product[0] ? 1u : 0u) + product[1];
        a[i] = t;
    }
    return carry;
}

Digit NatSubMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept {
    if (c == 0) return 0;
    Digit borrow = 0;
    Digit product[2];
    for (unsigned i = 0; i < digits; ++i) {
        DigitProduct(product, c, d[i]);
        const Digit bi = b[i];
        Digit t = bi - borrow;
        borrow = t > bi ? 1u : 0u;
        const Digit u = t - product[0];
        borrow += (u > t ? 1u : 0u) + product[1];
        a[i] = u;
    }
    return borrow;
}

Digit NatShiftLeft(Digit* a, const Digit* b, unsigned s, unsigned digits) noexcept {
    if (s >= kDigitBits) return 0;
    if (s == 0) {
        NatCopy(a, b, digits);
        return 0;
    }
    Digit carry = 0;
    for (unsigned i = 0; i < digits; ++i) {
        const Digit bi = b[i];
        a[i] = (bi << s) | carry;
        carry = bi >> (kDigitBits - s);
    }
    return carry;
}

Digit NatShiftRight(Digit* a, const Digit* b, unsigned s, unsigned digits) noexcept {
    if (s >= kDigitBits) return 0;
    if (s == 0) {
        NatCopy(a, b, digits);
        return 0;
    }
    Digit carry = 0;
    for (unsigned i = digits; i-- > 0;) {
        const Digit bi = b[i];
        a[i] = (bi >> s) | carry;
        carry = bi << (kDigitBits - s);
    }
    return carry;
}

int NatCompare(const Digit* a, const Digit* b, unsigned digits) noexcept {
    for (unsigned i = digits; i-- > 0;) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

unsigned NatDigitCount(const Digit* a, unsigned digits) noexcept {
    unsigned count = digits;
    while (count > 0 && a[count - 1] == 0) --count;
    return count;
}

}  // namespace vesk
