// Fixed cases for the digit-array operations: conversions, additive steps,
// shifts, counts and the corners of division.
#include <gtest/gtest.h>

#include <vector>

#include "bignum/nat.h"

namespace vesk {
namespace {

using Digits = std::vector<Digit>;
using Bytes = std::vector<unsigned char>;

// Decoding reads the bytes as one big-endian number and stores it least significant digit first;
// extra digits become zero and bytes above the last digit are dropped, so {1,2,3,4,5} into two
// digits gives 0x02030405 then 0x00000001.
TEST(NatDecode, BigEndianBytesIntoDigits) {
    struct Case {
        Bytes bytes;
        unsigned digits;
        Digits want;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, 2, {0x02030405, 0x00000001}},
        {{1, 2, 3, 4, 5}, 1, {0x02030405}},  // the front byte does not fit
        {{0xAB}, 3, {0xAB, 0, 0}},
        {{}, 2, {0, 0}},
        {{0xFF, 0, 0, 0, 0, 0, 0, 0x01}, 2, {0x01, 0xFF000000}},
    };
    for (const Case& k : cases) {
        // Pre-filled with 0xDEADBEEF so each digit that is not written shows up against `want`.
        Digits got(k.digits, 0xDEADBEEF);
        NatDecode(got.data(), k.digits, k.bytes.data(), static_cast<unsigned>(k.bytes.size()));
        EXPECT_EQ(got, k.want);
    }
}

// Encoding writes the low `byteCount` bytes of the number big-endian, right-aligned, with zeros in
// front; a short buffer keeps only the lowest bytes, so 0xABCD into one byte gives 0xCD.
TEST(NatEncode, LowBytesRightAlignedZerosInFront) {
    struct Case {
        Digits number;
        unsigned byteCount;
        Bytes want;
    };
    const Case cases[] = {
        {{0xABCD}, 3, {0x00, 0xAB, 0xCD}},
        {{0xABCD}, 1, {0xCD}},
        {{0x02030405, 0x01}, 5, {1, 2, 3, 4, 5}},
        {{0x02030405, 0x01}, 7, {0, 0, 1, 2, 3, 4, 5}},
        {{}, 2, {0, 0}},
    };
    for (const Case& k : cases) {
        // Pre-filled with 0xEE so bytes left unwritten show up.
        Bytes got(k.byteCount, 0xEE);
        NatEncode(got.data(), k.byteCount, k.number.data(), static_cast<unsigned>(k.number.size()));
        EXPECT_EQ(got, k.want);
    }
}

// NatSub returns the borrow out of the top digit; in the first case 0 - 1 over two digits wraps to
// all ones and returns 1, while empty arrays give borrow 0.
TEST(NatSub, BorrowPropagatesAndIsReturned) {
    struct Case {
        Digits b, c, want;
        Digit borrow;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, 1},
        {{0, 1}, {1, 0}, {0xFFFFFFFF, 0}, 0},
        {{5, 7}, {5, 7}, {0, 0}, 0},
        {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 1}, {0, 0xFFFFFFFF}, 1},
        {{}, {}, {}, 0},
    };
    for (const Case& k : cases) {
        const unsigned n = static_cast<unsigned>(k.b.size());
        Digits got(n);
        EXPECT_EQ(NatSub(got.data(), k.b.data(), k.c.data(), n), k.borrow);
        EXPECT_EQ(got, k.want);
        // Subtracting into the first operand must give the same digits as the separate output.
        Digits inPlace = k.b;  // a may be b
        NatSub(inPlace.data(), inPlace.data(), k.c.data(), n);
        EXPECT_EQ(inPlace, k.want);
    }
}

// NatAddMulDigit sets a = b + c*d and NatSubMulDigit a = b - c*d, each returning the high digit
// that does not fit; in the last case 0 - 0x10000 * (0x10000 + 0x10000 * 2^32) = -(2^64 + 2^32)
// leaves {0, 0xFFFFFFFF} with 2 returned, so the borrow can exceed one.
TEST(NatMulDigit, AddAndSubtractWithCarryOut) {
    struct Case {
        Digits b;
        Digit c;
        Digits d, sum;
        Digit carry;
        Digits difference;
        Digit borrow;
    };
    const Case cases[] = {
        {{0xFFFFFFFF, 0xFFFFFFFF},
         0xFFFFFFFF,
         {0xFFFFFFFF, 0xFFFFFFFF},
         {0, 0xFFFFFFFF},
         0xFFFFFFFF,
         {0xFFFFFFFE, 0},
         0xFFFFFFFE},
        {{1, 0}, 2, {3, 0}, {7, 0}, 0, {0xFFFFFFFB, 0xFFFFFFFF}, 1},
        {{0, 0}, 0x10000, {0x10000, 0x10000}, {0, 1}, 1, {0, 0xFFFFFFFF}, 2},
    };
    for (const Case& k : cases) {
        const unsigned n = static_cast<unsigned>(k.b.size());
        Digits got = k.b;
        EXPECT_EQ(NatAddMulDigit(got.data(), got.data(), k.c, k.d.data(), n), k.carry);
        EXPECT_EQ(got, k.sum);
        got = k.b;
        EXPECT_EQ(NatSubMulDigit(got.data(), got.data(), k.c, k.d.data(), n), k.borrow);
        EXPECT_EQ(got, k.difference);
    }
}

TEST(NatMulDigit, ZeroMultiplierWritesNothing) {
    const Digits b = {1, 2}, d = {3, 4};
    Digits a = {0xAAAAAAAA, 0xAAAAAAAA};
    // A zero multiplier returns 0 and leaves `a` as it was, even though `b` differs from it and is
    // not copied across.
    EXPECT_EQ(NatAddMulDigit(a.data(), b.data(), 0, d.data(), 2), 0u);
    EXPECT_EQ(NatSubMulDigit(a.data(), b.data(), 0, d.data(), 2), 0u);
    EXPECT_EQ(a, (Digits{0xAAAAAAAA, 0xAAAAAAAA}));
}

// Left shifts return the bits pushed out of the top in the low end of a digit; right shifts return
// the bits pushed out of the bottom in the high end, so 0x12345678 shifted right by 4 returns
// 0x80000000.
TEST(NatShift, BitsMovedAndPushedOut) {
    struct Case {
        Digits b;
        unsigned s;
        Digits left;
        Digit leftOut;
        Digits right;
        Digit rightOut;
    };
    const Case cases[] = {
        {{0x80000001, 0x80000001},
         1,
         {0x00000002, 0x00000003},
         1,
         {0xC0000000, 0x40000000},
         0x80000000},
        {{0x12345678, 0x9ABCDEF0},
         4,
         {0x23456780, 0xABCDEF01},
         0x9,
         {0x01234567, 0x09ABCDEF},
         0x80000000},
        {{0x12345678, 0x9ABCDEF0}, 0, {0x12345678, 0x9ABCDEF0}, 0, {0x12345678, 0x9ABCDEF0}, 0},
        {{0xFFFFFFFF}, 31, {0x80000000}, 0x7FFFFFFF, {0x00000001}, 0xFFFFFFFE},
    };
    for (const Case& k : cases) {
        const unsigned n = static_cast<unsigned>(k.b.size());
        // The buffer is both source and destination.
        Digits got = k.b;  // in place, as the division uses them
        EXPECT_EQ(NatShiftLeft(got.data(), got.data(), k.s, n), k.leftOut);
        EXPECT_EQ(got, k.left);
        got = k.b;
        EXPECT_EQ(NatShiftRight(got.data(), got.data(), k.s, n), k.rightOut);
        EXPECT_EQ(got, k.right);
    }
}

TEST(NatShift, ThirtyTwoBitsOrMoreWritesNothing) {
    const Digits b = {1, 2};
    // Any shift of 32 or more returns 0 and leaves the output unwritten.
    for (unsigned s : {32u, 33u, 1000u}) {
        Digits a = {7, 7};
        EXPECT_EQ(NatShiftLeft(a.data(), b.data(), s, 2), 0u);
        EXPECT_EQ(NatShiftRight(a.data(), b.data(), s, 2), 0u);
        EXPECT_EQ(a, (Digits{7, 7}));
    }
}

// NatCompare gives the sign of a - b, decided by the highest differing digit, and NatDigitCount is
// the index of the highest nonzero digit plus one, so {9, 1, 0} counts 2 and {0, 0, 1} outranks
// {0xFFFFFFFF, 0xFFFFFFFF, 0}.
TEST(NatCompareAndCount, TopDigitsDecide) {
    struct Case {
        Digits a, b;
        int sign;
        unsigned aCount;
    };
    const Case cases[] = {
        {{}, {}, 0, 0},
        {{0, 0, 0}, {0, 0, 0}, 0, 0},
        {{5, 0, 0}, {4, 0, 0}, 1, 1},
        {{0, 0, 1}, {0xFFFFFFFF, 0xFFFFFFFF, 0}, 1, 3},
        {{9, 1, 0}, {0, 2, 0}, -1, 2},
    };
    for (const Case& k : cases) {
        const unsigned n = static_cast<unsigned>(k.a.size());
        EXPECT_EQ(NatCompare(k.a.data(), k.b.data(), n), k.sign);
        // Swapping the operands must flip the sign, which also checks that equal arrays give 0
        // both ways.
        EXPECT_EQ(NatCompare(k.b.data(), k.a.data(), n), -k.sign);
        EXPECT_EQ(NatDigitCount(k.a.data(), n), k.aCount);
    }
}

TEST(NatDivMod, SmallDividendIsTheRemainder) {
    // The dividend 0xFFFFFFFF * 2^32 + 0x1234 is below the divisor 2^64, so the quotient is zero
    // and the remainder is the dividend in the divisor's three digits.
    const Digits c = {0x1234, 0xFFFFFFFF, 0, 0}, d = {0, 0, 1};
    Digits q(4, 0xAA), r(3, 0xAA);
    NatDivMod(q.data(), r.data(), c.data(), 4, d.data(), 3);
    EXPECT_EQ(q, Digits(4, 0));
    EXPECT_EQ(r, (Digits{0x1234, 0xFFFFFFFF, 0}));
}

TEST(NatDivMod, ZeroDivisorWritesNothing) {
    const Digits c = {1, 2}, d = {0, 0};
    // A zero divisor makes NatDivMod, NatMod and NatModMul return without writing, which the 7s
    // show.
    Digits q = {7, 7}, r = {7, 7};
    NatDivMod(q.data(), r.data(), c.data(), 2, d.data(), 2);
    EXPECT_EQ(q, (Digits{7, 7}));
    EXPECT_EQ(r, (Digits{7, 7}));
    Digits m = {7, 7};
    NatMod(m.data(), c.data(), 2, d.data(), 2);
    NatModMul(m.data(), c.data(), c.data(), d.data(), 2);
    EXPECT_EQ(m, (Digits{7, 7}));
}

}  // namespace
}  // namespace vesk
