// Multiplication, long division and the modular operations built on them.
#include "bignum/byte_ops.h"
#include "bignum/nat.h"

namespace vesk {

void NatMul(Digit* a, const Digit* b, const Digit* c, unsigned digits) noexcept {
    WipedArray<Digit, 2 * NAT_MAX_DIGITS> product;
    WipedArray<Digit, kNatRowScratch> scratch;
    NatZero(product.v, 2 * digits);
    const unsigned bd = NatDigitCount(b, digits);
    const unsigned cd = NatDigitCount(c, digits);
    for (unsigned i = 0; i < bd; ++i) {
        product.v[i + cd] += NatAddMulRow(product.v + i, product.v + i, b[i], c, cd, scratch.v);
    }
    NatCopy(a, product.v, 2 * digits);
}

void NatSquare(Digit* a, const Digit* b, unsigned digits) noexcept {
    WipedArray<Digit, 2 * NAT_MAX_DIGITS> product;
    WipedArray<Digit, kNatRowScratch> scratch;
    NatZero(product.v, 2 * digits);
    const unsigned bd = NatDigitCount(b, digits);
    // Each cross product b[i] * b[j], j > i, once: row i goes in at 2i + 1.
    // Its carry lands on a digit no earlier row has reached.
    for (unsigned i = 0; i + 1 < bd; ++i) {
        const unsigned n = bd - 1 - i;
        Digit* row = product.v + 2 * i + 1;
        row[n] = NatAddMulRow(row, row, b[i], b + i + 1, n, scratch.v);
    }
    // Twice the cross products plus the squares b[i]^2 at 2i, in one pass.
    // The square fits 2 * bd digits, so nothing is left over at the end.
    Digit shiftIn = 0, carry = 0;
    for (unsigned i = 0; i < bd; ++i) {
        Digit square[2];
        DigitProduct(square, b[i], b[i]);
        const Digit x0 = product.v[2 * i], x1 = product.v[2 * i + 1];
        Digit y0 = (x0 << 1) | shiftIn;
        Digit y1 = (x1 << 1) | (x0 >> 31);
        shiftIn = x1 >> 31;
        y0 += carry;
        Digit c0 = y0 < carry ? 1u : 0u;
        y0 += square[0];
        c0 += y0 < square[0] ? 1u : 0u;
        y1 += c0;
        Digit c1 = y1 < c0 ? 1u : 0u;
        y1 += square[1];
        c1 += y1 < square[1] ? 1u : 0u;
        carry = c1;
        product.v[2 * i] = y0;
        product.v[2 * i + 1] = y1;
    }
    NatCopy(a, product.v, 2 * digits);
}

void NatDivMod(Digit* a, Digit* b, const Digit* c, unsigned cDigits, const Digit* d,
               unsigned dDigits) noexcept {
    const unsigned dd = NatDigitCount(d, dDigits);
    if (dd == 0) {
        return;
    }
    const unsigned shift = kDigitBits - DigitBitCount(d[dd - 1]);

    // Both copies are made before either output is written, so the outputs
    // may share the inputs' arrays.
    WipedArray<Digit, 2 * NAT_MAX_DIGITS + 1> r;
    WipedArray<Digit, NAT_MAX_DIGITS> v;
    NatZero(r.v, dd);
    r.v[cDigits] = NatShiftLeft(r.v, c, shift, cDigits);
    NatShiftLeft(v.v, d, shift, dd);
    const Digit t = v.v[dd - 1];

    WipedArray<Digit, kNatRowScratch> scratch;
    // The divisor t + 1 stays for the whole division: its reciprocal, taken
    // once with DigitQuotient, gives each estimate without dividing.
    const Digit reciprocal = t == 0xFFFFFFFFu ? 0 : DigitReciprocal(t + 1);
    NatZero(a, cDigits);
    for (unsigned i = cDigits + 1; i-- > dd;) {
        Digit* rest = r.v + (i - dd);
        const Digit top[2] = {rest[dd - 1], rest[dd]};
        Digit q = QuotientDigitEstimate(top, t, reciprocal);
        rest[dd] -= NatSubMulRow(rest, rest, q, v.v, dd, scratch.v);
        // The top digits nearly always settle the comparison without a call.
        while (rest[dd] != 0 || (rest[dd - 1] >= t && NatCompare(rest, v.v, dd) >= 0)) {
            ++q;
            rest[dd] -= NatSub(rest, rest, v.v, dd);
        }
        a[i - dd] = q;
    }

    NatZero(b, dDigits);
    NatShiftRight(b, r.v, shift, dd);
}

void NatMod(Digit* a, const Digit* b, unsigned bDigits, const Digit* m, unsigned mDigits) noexcept {
    WipedArray<Digit, 2 * NAT_MAX_DIGITS> quotient;
    NatDivMod(quotient.v, a, b, bDigits, m, mDigits);
}

void NatModMul(Digit* a, const Digit* b, const Digit* c, const Digit* m, unsigned digits) noexcept {
    WipedArray<Digit, 2 * NAT_MAX_DIGITS> product;
    if (b == c) {
        NatSquare(product.v, b, digits);
    } else {
        NatMul(product.v, b, c, digits);
    }
    NatMod(a, product.v, 2 * digits, m, digits);
}

}  // namespace vesk
