// Natural numbers as arrays of Digits, least significant first, with the
// digit count passed to every operation. Outputs come first. No operation
// allocates; temporaries are fixed local arrays, wiped before returning.
//
// In place: NatCopy, NatSub, NatAddMulDigit, NatSubMulDigit and the shifts
// may write into the array they read (never a partly overlapping one).
// NatMul, NatModMul and NatModPow may write over any input. NatDivMod's
// quotient or remainder may be the dividend's or the divisor's array (not
// each other's); NatMod's output may be its input.
#pragma once

#include "bignum/digit.h"

namespace vesk {

void NatDecode(Digit* a, unsigned digits, const unsigned char* bytes, unsigned byteCount) noexcept;
void NatEncode(unsigned char* bytes, unsigned byteCount, const Digit* a, unsigned digits) noexcept;
void NatCopy(Digit* a, const Digit* b, unsigned digits) noexcept;
void NatZero(Digit* a, unsigned digits) noexcept;

// a = b - c mod 2^(32 * digits); returns the borrow, 0 or 1.
Digit NatSub(Digit* a, const Digit* b, const Digit* c, unsigned digits) noexcept;
// a = b + c * d over at most NAT_MAX_DIGITS digits; returns the digit
// above. With c = 0 nothing is written.
Digit NatAddMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept;
// a = b - c * d; returns what is still owed by the digit above.
Digit NatSubMulDigit(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits) noexcept;
// a (2 * digits digits) = b * c.
void NatMul(Digit* a, const Digit* b, const Digit* c, unsigned digits) noexcept;
// a (2 * digits digits) = b * b, each cross product formed once.
void NatSquare(Digit* a, const Digit* b, unsigned digits) noexcept;

// The one-digit rows behind NatAddMulDigit and NatSubMulDigit, for loops
// that run many rows: `scratch` (kNatRowScratch digits) holds a row's
// products and is the caller's to wipe, once, after the last row.
// At most NAT_MAX_DIGITS digits.
constexpr unsigned kNatRowScratch = 2 * NAT_MAX_DIGITS + 1;
Digit NatAddMulRow(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits,
                   Digit* scratch) noexcept;
Digit NatSubMulRow(Digit* a, const Digit* b, Digit c, const Digit* d, unsigned digits,
                   Digit* scratch) noexcept;

// Shifts by s < 32 bits; s >= 32 writes nothing and returns 0. The result
// holds the bits pushed out (low bits for the left shift, top bits for the
// right shift).
Digit NatShiftLeft(Digit* a, const Digit* b, unsigned s, unsigned digits) noexcept;
Digit NatShiftRight(Digit* a, const Digit* b, unsigned s, unsigned digits) noexcept;

int NatCompare(const Digit* a, const Digit* b, unsigned digits) noexcept;
unsigned NatDigitCount(const Digit* a, unsigned digits) noexcept;

// Dividend up to 2 * NAT_MAX_DIGITS digits, divisor up to NAT_MAX_DIGITS.
// The quotient has cDigits digits, the remainder dDigits. A zero divisor
// writes neither.
void NatDivMod(Digit* a, Digit* b, const Digit* c, unsigned cDigits, const Digit* d,
               unsigned dDigits) noexcept;
void NatMod(Digit* a, const Digit* b, unsigned bDigits, const Digit* m, unsigned mDigits) noexcept;
void NatModMul(Digit* a, const Digit* b, const Digit* c, const Digit* m, unsigned digits) noexcept;
// a = b^e mod m; b must be below m.
void NatModPow(Digit* a, const Digit* b, const Digit* e, unsigned eDigits, const Digit* m,
               unsigned mDigits) noexcept;

}  // namespace vesk
