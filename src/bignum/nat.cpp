// Conversions, additive steps (including the one-digit multiply rows),
// shifts and comparison.
#include "bignum/nat.h"
#include "bignum/byte_ops.h"

namespace vesk {

void NatDecode(Digit* a, unsigned digits, const unsigned char* bytes, unsigned byteCount) noexcept {
    unsigned j = byteCount;
    for (unsigned i = 0; i < digits; ++i) {
        Digit t = 0;
        for (unsigned u = 0; j > 0 && u < kDigitBits; u += 8) {
            t |= static_cast<Digit>(bytes[--j]) << u;
        }
        a[i] = t;
    }
}

void NatEncode(unsigned char* bytes, unsigned byteCount, const Digit* a, unsigned digits) noexcept {
    unsigned j = byteCount;
    for (unsigned i = 0; i < digits && j > 0; ++i) {
        const Digit t = a[i];
        for (unsigned u = 0; j > 0 && u < kDigitBits; u += 8) {
            bytes[--j] = static_cast<unsigned char>(t >> u);
        }
    }
    while (j > 0) {
        bytes[--j] = 0;
    }
}

void NatCopy(Digit* a, const Digit* b, unsigned digits) noexcept {
    for (unsigned i = 0; i < digits; ++i) {
        a[i] = b[i];
    }
}

void NatZero(Digit* a, unsigned digits) noexcept {
    for (unsigned i = 0; i < digits; ++i) {
        a[i] = 0;
    }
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
// eight digits' halves at once; elsewhere the plain loop serves. Not under
// ThreadSanitizer: the loader runs the clone picker while relocating,
// before the sanitizer's runtime is ready for instrumented code.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define VESK_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VESK_ROW_CLONES
#endif
// The passes of a row are inlined into the row itself, one clone per row
// function, so that a row costs one call.
#define VESK_ROW_PASS inline __attribute__((always_inline))

// From this many digits on, rows take the mask pass below: at least as
// fast as the serial chain at 32 digits and faster at 64; shorter rows
// keep the chain, whose start costs less.
constexpr unsigned kMaskRow = 32;

// A row in two passes, each free of a serial chain so that it can run in
// parallel lanes. The first forms t[i] = b[i] + low(c * d[i]) and keeps
// the high digit plus the overflow of that sum as hUp[i + 1] (hUp[0] = 0);
// the high digit of a product is at most 0xFFFFFFFE, so it cannot overflow.
VESK_ROW_PASS void AddRowProducts(Digit* __restrict t, Digit* __restrict hUp, const Digit* b,
                                  Digit c, const Digit* __restrict d, unsigned n) noexcept {
    hUp[0] = 0;
    for (unsigned i = 0; i < n; ++i) {
        Digit product[2];
        DigitProduct(product, c, d[i]);
        const Digit sum = b[i] + product[0];
        t[i] = sum;
        hUp[i + 1] = product[1] + (sum < product[0] ? 1u : 0u);
    }
}

// The same for a subtraction: t[i] = b[i] - low, hUp[i + 1] = high + borrow.
VESK_ROW_PASS void SubRowProducts(Digit* __restrict t, Digit* __restrict hUp, const Digit* b,
                                  Digit c, const Digit* __restrict d, unsigned n) noexcept {
    hUp[0] = 0;
    for (unsigned i = 0; i < n; ++i) {
        Digit product[2];
        DigitProduct(product, c, d[i]);
        const Digit bi = b[i];
        const Digit diff = bi - product[0];
        t[i] = diff;
        hUp[i + 1] = product[1] + (diff > bi ? 1u : 0u);
    }
}

// The second pass adds hUp[i] to t[i]. That sum overflows at most once,
// and a carry bit coming from below then runs on only through digits that
// are all ones. So the carry bits of 32 digits come out of one addition
// of two masks, the generated carries shifted up plus the all-ones
// digits: a digit is reached by a carry where the sum differs from the
// all-ones mask. The result is what goes to the digit above the row.
VESK_ROW_PASS Digit AddCarries(Digit* a, Digit* __restrict t, const Digit* __restrict hUp,
                               unsigned n) noexcept {
    Digit in = 0, out = 0;
    for (unsigned g = 0; g < n; g += kDigitBits) {
        const unsigned m = n - g < kDigitBits ? n - g : kDigitBits;
        Digit* __restrict tg = t + g;
        const Digit* __restrict hg = hUp + g;
        Digit generate = 0, propagate = 0;
        for (unsigned j = 0; j < m; ++j) {
            const Digit s = tg[j] + hg[j];
            generate |= static_cast<Digit>(s < hg[j]) << j;
            propagate |= static_cast<Digit>(s == 0xFFFFFFFFu) << j;
            tg[j] = s;
        }
        // A digit cannot both generate and propagate, so the addition
        // carries out of bit 31 exactly when a carry runs through digit 31.
        const Digit x = ((generate << 1) | in) + propagate;
        const Digit carries = x ^ propagate;
        Digit* ag = a + g;
        for (unsigned j = 0; j < m; ++j) {
            ag[j] = tg[j] + ((carries >> j) & 1u);
        }
        in = (generate >> 31) | (x < propagate ? 1u : 0u);
        out = m < kDigitBits ? (carries >> m) & 1u : in;
    }
    return hUp[n] + out;
}

// The same for borrows: a borrow runs on through digits that are zero.
VESK_ROW_PASS Digit SubBorrows(Digit* a, Digit* __restrict t, const Digit* __restrict hUp,
                               unsigned n) noexcept {
    Digit in = 0, out = 0;
    for (unsigned g = 0; g < n; g += kDigitBits) {
        const unsigned m = n - g < kDigitBits ? n - g : kDigitBits;
        Digit* __restrict tg = t + g;
        const Digit* __restrict hg = hUp + g;
        Digit generate = 0, propagate = 0;
        for (unsigned j = 0; j < m; ++j) {
            const Digit ti = tg[j];
            const Digit s = ti - hg[j];
            generate |= static_cast<Digit>(s > ti) << j;
            propagate |= static_cast<Digit>(s == 0) << j;
            tg[j] = s;
        }
        const Digit x = ((generate << 1) | in) + propagate;
        const Digit borrows = x ^ propagate;
        Digit* ag = a + g;
        for (unsigned j = 0; j < m; ++j) {
            ag[j] = tg[j] - ((borrows >> j) & 1u);
        }
        in = (generate >> 31) | (x < propagate ? 1u : 0u);
        out = m < kDigitBits ? (borrows >> m) & 1u : in;
    }
    return hUp[n] + out;
}

// Short rows: the serial chains, four digits a turn, one add and one
// compare per digit, with h[i] the high part that goes to digit i + 1.
VESK_ROW_PASS Digit AddChain(Digit* a, const Digit* t, const Digit* h, unsigned n) noexcept {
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

VESK_ROW_PASS Digit SubChain(Digit* a, const Digit* t, const Digit* h, unsigned n) noexcept {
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

VESK_ROW_CLONES
Digit NatAddMulRow(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits,
                   Digit* scratch) noexcept {
    if (c == 0 || digits == 0) {
        return 0;
    }
    Digit* t = scratch;
    Digit* hUp = scratch + NAT_MAX_DIGITS;
    AddRowProducts(t, hUp, b, c, d, digits);
    return digits < kMaskRow ? AddChain(a, t, hUp + 1, digits) : AddCarries(a, t, hUp, digits);
}

VESK_ROW_CLONES
Digit NatSubMulRow(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits,
                   Digit* scratch) noexcept {
    if (c == 0 || digits == 0) {
        return 0;
    }
    Digit* t = scratch;
    Digit* hUp = scratch + NAT_MAX_DIGITS;
    SubRowProducts(t, hUp, b, c, d, digits);
    return digits < kMaskRow ? SubChain(a, t, hUp + 1, digits) : SubBorrows(a, t, hUp, digits);
}

Digit NatAddMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept {
    if (c == 0) {
        return 0;
    }
    WipedArray<Digit, kNatRowScratch> scratch;
    return NatAddMulRow(a, b, c, d, digits, scratch.v);
}

Digit NatSubMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept {
    if (c == 0) {
        return 0;
    }
    WipedArray<Digit, kNatRowScratch> scratch;
    return NatSubMulRow(a, b, c, d, digits, scratch.v);
}

Digit NatShiftLeft(Digit* a, const Digit* b, unsigned s, unsigned digits) noexcept {
    if (s >= kDigitBits) {
        return 0;
    }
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
    if (s >= kDigitBits) {
        return 0;
    }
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
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

unsigned NatDigitCount(const Digit* a, unsigned digits) noexcept {
    unsigned count = digits;
    while (count > 0 && a[count - 1] == 0) {
        --count;
    }
    return count;
}

}  // namespace vesk
