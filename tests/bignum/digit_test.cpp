// The half-digit primitives against 64-bit arithmetic.
#include <gtest/gtest.h>

#include <random>

#include "bignum/digit.h"

namespace vesk {
namespace {

// Joins a two-digit little-endian pair into one 64-bit value, low digit first.
uint64_t Join(Digit low, Digit high) { return uint64_t(high) << 32 | low; }

TEST(DigitProduct, MatchesWideMultiplication) {
    // A fixed seed makes the random cases the same on every run, so a failing case reproduces.
    std::mt19937 rng(7);
    // Fixed edge cases come first: zero, and the largest product 0xFFFFFFFE00000001. Then products
    // at the half-digit boundary, such as 0xFFFF * 0xFFFF = 0xFFFE0001 and 0x10000 * 0x10000 =
    // 2^32, and operands with mixed halves.
    std::vector<std::pair<Digit, Digit>> cases = {{0, 0},
                                                  {1, 0xFFFFFFFF},
                                                  {0xFFFFFFFF, 0xFFFFFFFF},
                                                  {0xFFFF, 0xFFFF},
                                                  {0x10000, 0x10000},
                                                  {0xFFFF0000, 0x0000FFFF},
                                                  {0x8000FFFF, 0xFFFF8000}};
    for (int i = 0; i < 100000; ++i) {
        cases.emplace_back(rng(), rng());
    }
    for (auto [x, y] : cases) {
        Digit product[2];
        DigitProduct(product, x, y);
        // product[0] must hold the low 32 bits and product[1] the high 32.
        ASSERT_EQ(Join(product[0], product[1]), uint64_t(x) * y) << std::hex << x << " * " << y;
    }
}

TEST(DigitQuotient, ExactFloorOverItsDomain) {
    struct Case {
        Digit low, high, c;
    };
    // Every case keeps the divisor's top bit set and high below c, so the exact quotient fits in
    // one digit. For example, 0x7FFFFFFF:FFFFFFFF / 0x80000000 = 0xFFFFFFFF.
    std::vector<Case> cases = {
        {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000},  // quotient 0xFFFFFFFF
        {0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF},  // top half of c is 0xFFFF
        {0, 0, 0x80000000},
        {0xFFFFFFFF, 0xFFFEFFFF, 0xFFFF0000},
        {0x12345678, 0x8000FFFF, 0x80010000},
        {0xFFFFFFFF, 0x80000000, 0x80000001},
    };
    std::mt19937 rng(11);
    for (int i = 0; i < 100000; ++i) {
        Digit c = rng() | 0x80000000u;
        if (i % 4 == 0) {
            c |= 0xFFFF0000u;  // the cH = 0xFFFF estimate path
        }
        // high = rng() % c keeps high below c, the bound that keeps the quotient under 2^32.
        cases.push_back({static_cast<Digit>(rng()), static_cast<Digit>(rng() % c), c});
    }
    for (const Case& k : cases) {
        const Digit dividend[2] = {k.low, k.high};
        Digit q = 0;
        DigitQuotient(&q, dividend, k.c);
        // Join(low, high) / k.c is the exact floor that the half-digit division must reproduce.
        ASSERT_EQ(q, Join(k.low, k.high) / k.c)
            << std::hex << k.high << ":" << k.low << " / " << k.c;
    }
}

// The long division corrects a low estimate upwards, so a wrong estimate
// shows only here, not in its results.
TEST(QuotientDigitEstimate, IsTheTopTwoDigitsOverTheTopDivisorDigitPlusOne) {
    struct Case {
        Digit low, high, t;
    };
    std::vector<Case> cases = {
        {0, 0, 0x80000000},
        {0xFFFFFFFF, 0x80000000, 0x80000000},  // high == t
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // t + 1 = 2^32: the top digit
        {0x00000000, 0xFFFFFFFE, 0xFFFFFFFF},
        {0x12345678, 0xFFFEFFFF, 0xFFFEFFFF},
        {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000},
    };
    std::mt19937 rng(13);
    for (int i = 0; i < 100000; ++i) {
        Digit t = rng() | 0x80000000u;
        if (i % 8 == 0) {
            t = 0xFFFFFFFFu;
        }
        // high runs from 0 to t inclusive; since high < t + 1, dividing by t + 1 still leaves a
        // quotient below 2^32.
        const Digit high = static_cast<Digit>(uint64_t(rng()) % (uint64_t(t) + 1));
        cases.push_back({static_cast<Digit>(rng()), high, t});
    }
    for (const Case& k : cases) {
        const Digit top[2] = {k.low, k.high};
        // For t = 0xFFFFFFFF the divisor t + 1 is 2^32, which no digit holds. So 0 is passed as
        // the reciprocal, and the expected estimate is just high.
        const Digit reciprocal = k.t == 0xFFFFFFFFu ? 0 : DigitReciprocal(k.t + 1);
        ASSERT_EQ(QuotientDigitEstimate(top, k.t, reciprocal),
                  Join(k.low, k.high) / (uint64_t(k.t) + 1))
            << std::hex << k.high << ":" << k.low << " / (" << k.t << " + 1)";
    }
}

// DigitQuotient, checked against 64-bit division above, serves as the reference for the reciprocal
// path.
TEST(DigitQuotientBy, SameQuotientAsDigitQuotient) {
    struct Case {
        Digit low, high, c;
    };
    std::vector<Case> cases = {
        {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000}, {0, 0, 0x80000000},
        {0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFE}, {0, 0x80000000, 0x80000001},
        {0xFFFFFFFF, 0, 0x80000000},          {0x80000000, 0x7FFFFFFF, 0x80000000},
        {0xFFFFFFFF, 0xFFFEFFFF, 0xFFFF0000}, {0, 0xFFFFFFFE, 0xFFFFFFFF},
    };
    std::mt19937 rng(13);
    for (int i = 0; i < 200000; ++i) {
        // Divisors are drawn as in the DigitQuotient test, plus runs of the smallest divisors with
        // the top bit set and of high = c - 1.
        Digit c = rng() | 0x80000000u;
        if (i % 4 == 0) {
            c |= 0xFFFF0000u;
        }
        if (i % 8 == 1) {
            c = 0x80000000u + (rng() & 0xFF);  // smallest divisors, largest quotients
        }
        Digit high = static_cast<Digit>(rng() % c);
        if (i % 8 == 2) {
            high = c - 1;  // quotients near 0xFFFFFFFF
        }
        cases.push_back({static_cast<Digit>(rng()), high, c});
    }
    for (const Case& k : cases) {
        const Digit dividend[2] = {k.low, k.high};
        Digit want = 0;
        DigitQuotient(&want, dividend, k.c);
        ASSERT_EQ(DigitQuotientBy(dividend, k.c, DigitReciprocal(k.c)), want)
            << std::hex << k.high << ":" << k.low << " / " << k.c;
    }
}

TEST(DigitBitCount, HighestSetBitPlusOne) {
    // Zero counts 0 bits, and a power of two 2^k counts k + 1; for example, 0x10000 = 2^16 gives
    // 17.
    const std::pair<Digit, unsigned> cases[] = {
        {0, 0},        {1, 1},           {2, 2},           {3, 2},          {0xFFFF, 16},
        {0x10000, 17}, {0x7FFFFFFF, 31}, {0x80000000, 32}, {0xFFFFFFFF, 32}};
    for (auto [x, bits] : cases) {
        EXPECT_EQ(DigitBitCount(x), bits) << std::hex << x;
    }
}

}  // namespace
}  // namespace vesk
