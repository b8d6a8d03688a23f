// Modular exponentiation with a fixed 2-bit window, left to right.
#include "bignum/byte_ops.h"
#include "bignum/nat.h"

namespace vesk {

void NatModPow(Digit* a, const Digit* b, const Digit* e, unsigned eDigits, const Digit* m,
               unsigned mDigits) noexcept {
    // powers.v + k * NAT_MAX_DIGITS holds b^(k + 1) mod m (b^1 unreduced).
    WipedArray<Digit, 3 * NAT_MAX_DIGITS> powers;
    Digit* p1 = powers.v;
    NatCopy(p1, b, mDigits);
    // b^2 and b^3 are made when a bit pair first asks for them: 65537 never
    // does, and they would be two of its nineteen full-size products.
    unsigned made = 1;

    WipedArray<Digit, NAT_MAX_DIGITS> x;
    NatZero(x.v, mDigits);
    // 1 mod m: a modulus of 1 leaves 0, so every result is below m.
    if (mDigits > 0 && !(m[0] == 1 && NatDigitCount(m, mDigits) == 1)) {
        x.v[0] = 1;
    }

    const unsigned ed = NatDigitCount(e, eDigits);
    for (unsigned j = ed; j-- > 0;) {
        Digit w = e[j];
        unsigned n = kDigitBits;
        if (j == ed - 1) {
            // Skip leading zero bit pairs; the top significant digit is not 0.
            while ((w & 0xC0000000u) == 0) {
                w <<= 2;
                n -= 2;
            }
        }
        for (unsigned pair = 0; pair < n / 2; ++pair) {
            NatModMul(x.v, x.v, x.v, m, mDigits);
            NatModMul(x.v, x.v, x.v, m, mDigits);
            const Digit s = w >> 30;
            for (; made < s; ++made) {
                NatModMul(powers.v + made * NAT_MAX_DIGITS, powers.v + (made - 1) * NAT_MAX_DIGITS,
                          b, m, mDigits);
            }
            if (s != 0) {
                NatModMul(x.v, x.v, powers.v + (s - 1) * NAT_MAX_DIGITS, m, mDigits);
            }
            w <<= 2;
        }
    }
    NatCopy(a, x.v, mDigits);
}

}  // namespace vesk
