// Conversions, additive steps (including the one-digit multiply rows),
// shifts and comparison.
#include "bignum/bytes.h"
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

// Where the loader can pick a clone at run time, an AVX2 clone multiplies
// eight digits' halves at once; elsewhere the plain loop serves.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
#define VESK_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VESK_ROW_CLONES
#endif

// Everything of a row that does not depend on the carry, in one pass that
// can run in parallel lanes: t[i] = b[i] + low(c * d[i]) and h[i] = the
// high digit plus the overflow of that sum. h cannot overflow: the high
// digit of a product is at most 0xFFFFFFFE.
VESK_ROW_CLONES
void AddRowProducts(Digit* __restrict t, Digit* __restrict h, const Digit* b, Digit c,
                    const Digit* __restrict d, unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i) {
        Digit product[2];
        DigitProduct(product, c, d[i]);
        const Digit sum = b[i] + product[0];
        t[i] = sum;
        h[i] = product[1] + (sum < product[0] ? 1u : 0u);
    }
}

// The same for a subtraction: t[i] = b[i] - low, h[i] = high + the borrow.
VESK_ROW_CLONES
void SubRowProducts(Digit* __restrict t, Digit* __restrict h, const Digit* b, Digit c,
                    const Digit* __restrict d, unsigned n) noexcept {
    for (unsigned i = 0; i < n; ++i) {
        Digit product[2];
        DigitProduct(product, c, d[i]);
        const Digit bi = b[i];
        const Digit diff = bi - product[0];
        t[i] = diff;
        h[i] = product[1] + (diff > bi ? 1u : 0u);
    }
}

// The carry chains, four digits a turn: one add and one compare per digit.
Digit AddChain(Digit* a, const Digit* t, const Digit* h, unsigned n) noexcept {
    Digit carry = 0;
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        Digit u = t[i] + carry;
        carry = h[i] + (u < carry ? 1u : 0u);
        a[i] = u;
        u = t[i + 1] + carry;
        carry = h[i + 1] + (u < carry ? 1u : 0u);
        a[i + 1] = u;
        u = t[i + 2] + carry;
        carry = h[i + 2] + (u < carry ? 1u : 0u);
        a[i + 2] = u;
        u = t[i + 3] + carry;
        carry = h[i + 3] + (u < carry ? 1u : 0u);
        a[i + 3] = u;
    }
    for (; i < n; ++i) {
        const Digit u = t[i] + carry;
        carry = h[i] + (u < carry ? 1u : 0u);
        a[i] = u;
    }
    return carry;
}

Digit SubChain(Digit* a, const Digit* t, const Digit* h, unsigned n) noexcept {
    Digit borrow = 0;
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        Digit u = t[i] - borrow;
        borrow = h[i] + (u > t[i] ? 1u : 0u);
        a[i] = u;
        u = t[i + 1] - borrow;
        borrow = h[i + 1] + (u > t[i + 1] ? 1u : 0u);
        a[i + 1] = u;
        u = t[i + 2] - borrow;
        borrow = h[i + 2] + (u > t[i + 2] ? 1u : 0u);
        a[i + 2] = u;
        u = t[i + 3] - borrow;
        borrow = h[i + 3] + (u > t[i + 3] ? 1u : 0u);
        a[i + 3] = u;
    }
    for (; i < n; ++i) {
        const Digit u = t[i] - borrow;
        borrow = h[i] + (u > t[i] ? 1u : 0u);
        a[i] = u;
    }
    return borrow;
}

}  // namespace

Digit NatAddMulRow(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits,
                   Digit* scratch) noexcept {
    if (c == 0) return 0;
    Digit* t = scratch;
    Digit* h = scratch + NAT_MAX_DIGITS;
    AddRowProducts(t, h, b, c, d, digits);
    return AddChain(a, t, h, digits);
}

Digit NatSubMulRow(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits,
                   Digit* scratch) noexcept {
    if (c == 0) return 0;
    Digit* t = scratch;
    Digit* h = scratch + NAT_MAX_DIGITS;
    SubRowProducts(t, h, b, c, d, digits);
    return SubChain(a, t, h, digits);
}

Digit NatAddMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept {
    if (c == 0) return 0;
    WipedArray<Digit, kNatRowScratch> scratch;
    return NatAddMulRow(a, b, c, d, digits, scratch.v);
}

Digit NatSubMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept {
    if (c == 0) return 0;
    WipedArray<Digit, kNatRowScratch> scratch;
    return NatSubMulRow(a, b, c, d, digits, scratch.v);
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
