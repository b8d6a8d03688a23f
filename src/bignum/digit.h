// Digits of the multi-precision numbers and the two-digit primitives.
// Products and quotients are built from 16-bit halves with 32-bit
// operations only. They are inline so that the digit loops can keep them in
// registers; a call per digit would halve the speed of the whole operation.
#pragma once

#include <cstdint>

namespace vesk {

using Digit = uint32_t;
using HalfDigit = uint16_t;

constexpr unsigned NAT_MAX_DIGITS = 81;
constexpr unsigned kDigitBits = 32;

inline HalfDigit HighHalf(Digit x) noexcept { return static_cast<HalfDigit>(x >> 16); }
inline HalfDigit LowHalf(Digit x) noexcept { return static_cast<HalfDigit>(x & 0xFFFFu); }

// The product of two halves; widened first so 0xFFFF * 0xFFFF cannot
// overflow a signed int after promotion.
inline Digit HalfProduct(HalfDigit x, HalfDigit y) noexcept {
    return static_cast<Digit>(x) * static_cast<Digit>(y);
}

// product[0] (low) and product[1] (high) = x * y.
inline void DigitProduct(Digit product[2], Digit x, Digit y) noexcept {
    const HalfDigit xL = LowHalf(x), xH = HighHalf(x), yL = LowHalf(y), yH = HighHalf(y);
    const Digit ll = HalfProduct(xL, yL);
    const Digit lh = HalfProduct(xL, yH);
    const Digit hl = HalfProduct(xH, yL);
    const Digit hh = HalfProduct(xH, yH);
    const Digit middle = lh + hl;
    const Digit middleCarry = middle < lh ? 0x10000u : 0u;
    const Digit low = ll + (middle << 16);
    const Digit lowCarry = low < ll ? 1u : 0u;
    product[0] = low;
    product[1] = hh + (middle >> 16) + middleCarry + lowCarry;
}

// *quotient = floor((dividend[1]:dividend[0]) / c). Requires the top bit of
// c to be set and dividend[1] < c, so the quotient fits one digit. Each
// half is estimated by dividing by cH + 1, which never overshoots, and then
// corrected upwards.
inline void DigitQuotient(Digit* quotient, const Digit dividend[2], Digit c) noexcept {
    const Digit cH = HighHalf(c), cL = LowHalf(c);
    const Digit cShiftedLow = c << 16, cShiftedHigh = c >> 16;  // c * 2^16
    Digit high = dividend[1], low = dividend[0];

    Digit h = cH == 0xFFFFu ? (high >> 16) : high / (cH + 1);
    // rest -= h * c * 2^16, with h * c = hcH * 2^16 + hcL.
    Digit hcL = h * cL, hcH = h * cH;
    Digit take = hcL << 16;
    high -= (hcL >> 16) + hcH + (low < take ? 1u : 0u);
    low -= take;
    while (high > cShiftedHigh || (high == cShiftedHigh && low >= cShiftedLow)) {
        high -= cShiftedHigh + (low < cShiftedLow ? 1u : 0u);
        low -= cShiftedLow;
        ++h;
    }

    // The rest is now below c * 2^16, so high < 2^16.
    const Digit middle = (high << 16) | (low >> 16);
    Digit l = cH == 0xFFFFu ? (high & 0xFFFFu) : middle / (cH + 1);
    Digit lcL = l * cL, lcH = l * cH;
    take = lcL + (lcH << 16);
    high -= (lcH >> 16) + (take < lcL ? 1u : 0u) + (low < take ? 1u : 0u);
    low -= take;
    while (high != 0 || low >= c) {
        high -= low < c ? 1u : 0u;
        low -= c;
        ++l;
    }

    *quotient = ((h & 0xFFFFu) << 16) + (l & 0xFFFFu);
}

// The reciprocal of a normalised c for DigitQuotientBy: floor((2^64 - 1)
// / c) - 2^32, which is the quotient of (~c):0xFFFFFFFF by c.
inline Digit DigitReciprocal(Digit c) noexcept {
    const Digit dividend[2] = {0xFFFFFFFFu, ~c};
    Digit v;
    DigitQuotient(&v, dividend, c);
    return v;
}

// The same floor quotient as DigitQuotient, for a divisor that stays while
// many quotients are taken: one two-digit product with its reciprocal v
// and at most two corrections take the place of two divisions (Moller and
// Granlund's division by an invariant integer). Requires the same
// (normalised c, dividend[1] < c) and v = DigitReciprocal(c).
inline Digit DigitQuotientBy(const Digit dividend[2], Digit c, Digit v) noexcept {
    const Digit u1 = dividend[1], u0 = dividend[0];
    Digit q[2];
    DigitProduct(q, v, u1);
    q[0] += u0;
    q[1] += u1 + 1 + (q[0] < u0 ? 1u : 0u);
    Digit r = u0 - q[1] * c;
    if (r > q[0]) {
        --q[1];
        r += c;
    }
    if (r >= c) {
        ++q[1];
    }
    return q[1];
}

// One quotient digit of the long division, estimated from the remainder's
// top two digits top[1]:top[0] and the normalised divisor's top digit t:
// floor(top / (t + 1)), where t + 1 = 2^32 means taking top[1]. Requires
// top[1] <= t and, unless t is 0xFFFFFFFF, reciprocal = DigitReciprocal(t +
// 1). Dividing by t + 1 never overshoots the true digit, so the division
// only ever corrects upwards; a worse estimate would still give the right
// result, only slower, which is why it is tested on its own.
inline Digit QuotientDigitEstimate(const Digit top[2], Digit t, Digit reciprocal) noexcept {
    if (t == 0xFFFFFFFFu) {
        return top[1];
    }
    if (top[1] == 0 && top[0] <= t) {
        return 0;  // what the division by t + 1 would give, without it
    }
    return DigitQuotientBy(top, t + 1, reciprocal);
}

// Position of the highest set bit plus one; 0 for 0.
inline unsigned DigitBitCount(Digit x) noexcept {
    unsigned count = 0;
    while (x != 0) {
        ++count;
        x >>= 1;
    }
    return count;
}

}  // namespace vesk
