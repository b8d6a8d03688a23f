// Conversions, additive steps (including the one-digit multiply rows),
// shifts and comparison.
#include "bignum/byte_ops.h"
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
        const Digit bi = b[i];
        const Digit t = bi - c[i];
        const Digit k = t > bi ? 1u : 0u;  // off the borrow chain
        const Digit u = t - borrow;
        borrow = k + (u > t ? 1u : 0u);
        a[i] = u;
    }
    return borrow;
}

namespace {

// Rows are worked in blocks: the products of a block are formed first, apart
// from the carry chain, so that they can be computed in parallel lanes.
constexpr unsigned kRowBlock = 32;

// Where the loader can pick a clone at run time, an AVX2 clone multiplies
// eight digits' halves at once; elsewhere the plain loop serves.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void BlockProducts(Digit* __restrict low, Digit* __restrict high, Digit c, const Digit* __restrict d,
                   unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i) {
        Digit product[2];
        DigitProduct(product, c, d[i]);
        low[i] = product[0];
        high[i] = product[1];
    }
}

}  // namespace

Digit NatAddMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept {
    if (c == 0) return 0;
    WipedArray<Digit, 2 * kRowBlock> products;
    Digit* low = products.v;
    Digit* high = products.v + kRowBlock;
    Digit carry = 0;
    for (unsigned start = 0; start < digits; start += kRowBlock) {
        const unsigned n = digits - start < kRowBlock ? digits - start : kRowBlock;
        BlockProducts(low, high, c, d + start, n);
        // b + low is formed off the carry chain; the chain itself is one
        // add and one compare per digit. h cannot overflow: the high digit
        // of a product is at most 0xFFFFFFFE.
        for (unsigned i = 0; i < n; ++i) {
            const Digit t = b[start + i] + low[i];
            const Digit h = high[i] + (t < low[i] ? 1u : 0u);
            const Digit u = t + carry;
            carry = h + (u < carry ? 1u : 0u);
            a[start + i] = u;
        }
    }
    return carry;
}

Digit NatSubMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept {
    if (c == 0) return 0;
    WipedArray<Digit, 2 * kRowBlock> products;
    Digit* low = products.v;
    Digit* high = products.v + kRowBlock;
    Digit borrow = 0;
    for (unsigned start = 0; start < digits; start += kRowBlock) {
        const unsigned n = digits - start < kRowBlock ? digits - start : kRowBlock;
        BlockProducts(low, high, c, d + start, n);
        for (unsigned i = 0; i < n; ++i) {
            const Digit bi = b[start + i];
            const Digit t = bi - low[i];
            const Digit h = high[i] + (t > bi ? 1u : 0u);
            const Digit u = t - borrow;
            borrow = h + (u > t ? 1u : 0u);
            a[start + i] = u;
        }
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
