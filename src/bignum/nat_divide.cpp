// Multiplication, long division and the modular operations built on them.
#include "bignum/byte_ops.h"
#include "bignum/nat.h"

namespace vesk {

void NatMul(Digit* a, const Digit* b, const Digit* c, unsigned digits) noexcept {
    WipedArray<Digit, 2 * NAT_MAX_DIGITS> product;
    NatZero(product.v, 2 * digits);
    const unsigned bd = NatDigitCount(b, digits);
    const unsigned cd = NatDigitCount(c, digits);
    for (unsigned i = 0; i < bd; ++i) {
        product.v[i + cd] += NatAddMulDigit(product.v + i, product.v + i, b[i], c, cd);
    }
    NatCopy(a, product.v, 2 * digits);
}

void NatDivMod(Digit* a, Digit* b, const Digit* c, unsigned cDigits, const Digit* d,
               unsigned dDigits) noexcept {
    const unsigned dd = NatDigitCount(d, dDigits);
    if (dd == 0) return;
    const unsigned shift = kDigitBits - DigitBitCount(d[dd - 1]);

    // Both copies are made before either output is written, so the outputs
    // may share the inputs' arrays.
    WipedArray<Digit, 2 * NAT_MAX_DIGITS + 1> r;
    WipedArray<Digit, NAT_MAX_DIGITS> v;
    NatZero(r.v, dd);
    r.v[cDigits] = NatShiftLeft(r.v, c, shift, cDigits);
    NatShiftLeft(v.v, d, shift, dd);
    const Digit t = v.v[dd - 1];

    NatZero(a, cDigits);
    for (unsigned i = cDigits + 1; i-- > dd;) {
        Digit* rest = r.v + (i - dd);
        const Digit top[2] = {rest[dd - 1], rest[dd]};
        Digit q = QuotientDigitEstimate(top, t);
        rest[dd] -= NatSubMulDigit(rest, rest, q, v.v, dd);
        while (rest[dd] != 0 || NatCompare(rest, v.v, dd) >= 0) {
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
    NatMul(product.v, b, c, digits);
    NatMod(a, product.v, 2 * digits, m, digits);
}

}  // namespace vesk
