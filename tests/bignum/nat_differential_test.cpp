// The squaring, the one-digit rows and the exponentiation against two
// references on random and worst-case operands: OpenSSL, and the general
// product with both tables made up front (the way results were computed
// before the squaring and the on-demand table), digit for digit.
#include <gtest/gtest.h>

#include <string>

#include "bn_oracle.h"

namespace vesk {
namespace {

using test::Bn;
using test::FromDigits;
using test::RandomUnsigned;
using test::ToDigits;
using Digits = std::vector<Digit>;

// RandomUnsigned(0xFFFFFFFF) yields 0 to 0xFFFFFFFE; adding 0 or 1 lets 0xFFFFFFFF occur as well.
Digit RandomDigit() { return RandomUnsigned(0xFFFFFFFFu) + RandomUnsigned(2); }

// Operands that stress the carries, the half products and the quotient
// estimate: all ones, a lone top bit, all-ones top digits, half-digit
// stripes, holes of zero digits.
enum class Shape {
    kRandom,
    kAllOnes,
    kTopAllOnes,
    kLoneTopBit,
    kTopBitAndOne,
    kSparse,
    kStripes,
    kHalves,
    // kOne is the value 1 only at one digit. For n > 1, Make gives its zero top digit a random
    // value and leaves the low digit 1.
    kOne
};
constexpr Shape kShapes[] = {Shape::kRandom,     Shape::kAllOnes,      Shape::kTopAllOnes,
                             Shape::kLoneTopBit, Shape::kTopBitAndOne, Shape::kSparse,
                             Shape::kStripes,    Shape::kHalves,       Shape::kOne};

const char* Name(Shape s) {
    switch (s) {
    case Shape::kRandom: return "random";
    case Shape::kAllOnes: return "all ones";
    case Shape::kTopAllOnes: return "top digit all ones";
    case Shape::kLoneTopBit: return "lone top bit";
    case Shape::kTopBitAndOne: return "top bit and 1";
    case Shape::kSparse: return "top and bottom digits only";
    case Shape::kStripes: return "all-ones and zero digits";
    case Shape::kHalves: return "half-digit stripes";
    case Shape::kOne: return "one";
    }
    return "?";
}

// A number of exactly `n` significant digits (n >= 1) of the given shape.
Digits Make(Shape s, unsigned n) {
    // Digits are little-endian: d[0] is the lowest digit and d[n - 1] the top digit that several
    // shapes treat specially.
    Digits d(n, 0);
    for (unsigned i = 0; i < n; ++i) {
        switch (s) {
        case Shape::kRandom: d[i] = RandomDigit(); break;
        case Shape::kAllOnes: d[i] = 0xFFFFFFFF; break;
        case Shape::kTopAllOnes: d[i] = i + 1 == n ? 0xFFFFFFFF : RandomDigit(); break;
        case Shape::kLoneTopBit: d[i] = i + 1 == n ? 0x80000000 : 0; break;
        case Shape::kTopBitAndOne: d[i] = i + 1 == n ? 0x80000000 : i == 0 ? 1 : 0; break;
        case Shape::kSparse: d[i] = i + 1 == n || i == 0 ? 0xFFFFFFFF : 0; break;
        case Shape::kStripes: d[i] = i % 2 == 0 ? 0xFFFFFFFF : 0; break;
        case Shape::kHalves: d[i] = i % 2 == 0 ? 0xFFFF0000 : 0x0000FFFF; break;
        case Shape::kOne: d[i] = i == 0 ? 1 : 0; break;
        }
    }
    // Shapes that end in a zero digit get a top digit of 1 to 0xFFFF; these include kStripes with
    // even n and kOne with n > 1. For example, kStripes with n = 2 becomes {0xFFFFFFFF, r}.
    if (d[n - 1] == 0) {
        d[n - 1] = 1 + RandomUnsigned(0xFFFF);  // keep n significant digits
    }
    return d;
}

Digits Padded(Digits d, unsigned n) {
    // Appends zero digits up to n; callers pass an n of at least d.size().
    d.resize(n, 0);
    return d;
}

// Compares by value through OpenSSL, so leading zero digits in digits do not affect the result.
bool Same(const Digits& digits, const BIGNUM* expected) {
    return BN_cmp(FromDigits(digits.data(), static_cast<unsigned>(digits.size())).get(),
                  expected) == 0;
}

class NatDifferential : public ::testing::Test {
protected:
    // A BN_CTX for the OpenSSL calls that need scratch space, made fresh for each test.
    test::BnCtx ctx{BN_CTX_new()};
};

TEST_F(NatDifferential, SquareEqualsProductAndOpenSsl) {
    for (unsigned n = 1; n <= NAT_MAX_DIGITS; ++n) {
        for (Shape s : kShapes) {
            // Leading zero digits as well: the loops work over significant digits only.
            const unsigned digits =
                n + (s == Shape::kRandom ? RandomUnsigned(NAT_MAX_DIGITS - n + 1) : 0);
            // For kRandom the operand gets between 0 and NAT_MAX_DIGITS - n leading zero digits;
            // every other shape uses exactly n digits.
            Digits b = Padded(Make(s, n), digits);
            // Different fill patterns in the two outputs make any digit that only one routine
            // writes show up as a mismatch.
            Digits square(2 * digits, 0xAAAAAAAA), product(2 * digits, 0x55555555);
            NatSquare(square.data(), b.data(), digits);
            NatMul(product.data(), b.data(), b.data(), digits);
            ASSERT_EQ(square, product) << Name(s) << ", " << n << " of " << digits << " digits";
            Bn want = test::NewBn();
            // Checking the square against OpenSSL as well means the two routines merely agreeing
            // with each other is not taken as a pass.
            ASSERT_EQ(BN_sqr(want.get(), FromDigits(b.data(), digits).get(), ctx.get()), 1);
            ASSERT_TRUE(Same(square, want.get())) << Name(s) << ", " << n << " digits";

            b.resize(2 * digits, 0xAAAAAAAA);  // the square written over its factor
            // The output aliases the input, and the result must match the out-of-place square
            // exactly.
            NatSquare(b.data(), b.data(), digits);
            ASSERT_EQ(b, square) << Name(s) << ", " << n << " digits, in place";
        }
    }
    // A zero operand into an output filled with 0xAAAAAAAA checks that all 2n digits are written,
    // the upper n as zero.
    Digits zero(5, 0), out(10, 0xAAAAAAAA);
    NatSquare(out.data(), zero.data(), 5);
    EXPECT_EQ(out, Digits(10, 0));
}

TEST_F(NatDifferential, MultiplyRowsCarryAndBorrowAtEveryLength) {
    const Digit multipliers[] = {1, 0xFFFF, 0x10000, 0xFFFFFFFF, 0x80000000};
    for (unsigned n = 1; n <= NAT_MAX_DIGITS; ++n) {
        for (Shape s : kShapes) {
            // multipliers[n % 5] cycles the edge multipliers over the lengths, and RandomDigit() |
            // 1 adds an odd multiplier that is never zero.
            for (Digit c : {multipliers[n % 5], RandomDigit() | 1}) {
                const Digits d = Make(s, n);
                // b is all ones at even n, which maximises carries out of the top, and random at
                // odd n.
                const Digits b = Make(n % 2 == 0 ? Shape::kAllOnes : Shape::kRandom, n);
                Bn bBn = FromDigits(b.data(), n), cd = FromDigits(d.data(), n);
                ASSERT_EQ(BN_mul_word(cd.get(), c), 1);
                Bn top = test::NewBn();  // 2^(32 n)
                // top = 2^(32n) weights the carry digit: the exact sum is sum + carry * top.
                BN_set_bit(top.get(), static_cast<int>(32 * n));

                Digits sum(n, 0xAAAAAAAA);
                // sum starts as a fill pattern, so every one of its n digits must be written.
                const Digit carry = NatAddMulDigit(sum.data(), b.data(), c, d.data(), n);
                Bn got = FromDigits(sum.data(), n), want = test::NewBn();
                Bn high = test::NewBn();
                BN_set_word(high.get(), carry);
                BN_mul(high.get(), high.get(), top.get(), ctx.get());
                BN_add(got.get(), got.get(), high.get());
                BN_add(want.get(), bBn.get(), cd.get());
                ASSERT_EQ(BN_cmp(got.get(), want.get()), 0)
                    << Name(s) << ", " << n << " digits, add";
                Digits inPlace = b;
                // With the output aliasing b, the call must return the same carry and the same
                // digits.
                ASSERT_EQ(NatAddMulDigit(inPlace.data(), inPlace.data(), c, d.data(), n), carry);
                ASSERT_EQ(inPlace, sum);

                // b - c * d = difference - borrow * 2^(32 n)
                Digits difference(n, 0xAAAAAAAA);
                const Digit borrow = NatSubMulDigit(difference.data(), b.data(), c, d.data(), n);
                Bn lhs = FromDigits(difference.data(), n), rhs = test::NewBn();
                // Both sides gain c*d, checking difference + c*d == b + borrow * 2^(32n), so no
                // negative number arises.
                BN_add(lhs.get(), lhs.get(), cd.get());
                BN_set_word(high.get(), borrow);
                BN_mul(high.get(), high.get(), top.get(), ctx.get());
                BN_add(rhs.get(), bBn.get(), high.get());
                ASSERT_EQ(BN_cmp(lhs.get(), rhs.get()), 0)
                    << Name(s) << ", " << n << " digits, subtract";
                inPlace = b;
                ASSERT_EQ(NatSubMulDigit(inPlace.data(), inPlace.data(), c, d.data(), n), borrow);
                ASSERT_EQ(inPlace, difference);
            }
        }
    }
}

// A carry that runs the whole length of a row, across the 32-digit groups
// in which carries are resolved together, and out of the top.
TEST_F(NatDifferential, CarryAndBorrowRunThroughEveryDigit) {
    // Lengths just below, at and above multiples of 32, plus the largest, so a run crosses every
    // group boundary.
    for (unsigned n : {1u, 2u, 31u, 32u, 33u, 40u, 63u, 64u, 65u, 80u, NAT_MAX_DIGITS}) {
        const Digits one = Padded({1}, n);
        Digits a(n, 0xAAAAAAAA);
        // n digits of all ones plus 1 wrap each digit to zero and carry 1 out of the top.
        EXPECT_EQ(NatAddMulDigit(a.data(), Digits(n, 0xFFFFFFFF).data(), 1, one.data(), n), 1u)
            << n;
        EXPECT_EQ(a, Digits(n, 0)) << n;
        // 0 - 1 borrows through every digit, leaving all ones and a borrow of 1.
        EXPECT_EQ(NatSubMulDigit(a.data(), Digits(n, 0).data(), 1, one.data(), n), 1u) << n;
        EXPECT_EQ(a, Digits(n, 0xFFFFFFFF)) << n;

        // A run that starts in the middle and stops one digit short of the top.
        Digits b(n, 0xFFFFFFFF);
        b[0] = 0;
        b[n - 1] = 0x7FFFFFFF;
        Digits d = Padded({0, 1}, n);
        // For n = 1, Padded cuts d to {0}, so the mid-row run needs at least two digits.
        if (n >= 2) {
            Digits want(n, 0);
            want[n - 1] = 0x80000000;
            // d is 2^32, so adding it wraps digits 1 to n - 2 to zero and turns the top 0x7FFFFFFF
            // into 0x80000000, with no carry out. With n = 2 it is just 0x7FFFFFFF + 1.
            EXPECT_EQ(NatAddMulDigit(a.data(), b.data(), 1, d.data(), n), 0u) << n;
            EXPECT_EQ(a, want) << n;
            // Subtracting d from want borrows back along the same run and restores b.
            EXPECT_EQ(NatSubMulDigit(a.data(), want.data(), 1, d.data(), n), 0u) << n;
            EXPECT_EQ(a, b) << n;
        }
    }
}

TEST_F(NatDifferential, ModularSquareEqualsModularProduct) {
    for (unsigned n : {1u, 2u, 3u, 4u, 5u, 17u, 32u, 33u, 48u, 64u, 80u, NAT_MAX_DIGITS}) {
        for (Shape ms : kShapes) {
            // kOne is skipped as a modulus at every length; at n = 1 it would be the modulus 1.
            if (ms == Shape::kOne) {
                continue;
            }
            const Digits m = Make(ms, n);
            Bn mBn = FromDigits(m.data(), n);
            for (Shape bs : kShapes) {
                Digits b = Make(bs, n);
                Bn bBn = FromDigits(b.data(), n);
                // The base is reduced by OpenSSL first, so every case has b < m.
                BN_mod(bBn.get(), bBn.get(), mBn.get(), ctx.get());
                b = ToDigits(bBn.get(), n);
                const Digits copy = b;
                Digits square(n), product(n);
                NatModMul(square.data(), b.data(), b.data(), m.data(),
                          n);  // one array: the squaring
                NatModMul(product.data(), b.data(), copy.data(), m.data(),
                          n);  // two arrays: the product
                // The same-array and two-array calls must give the same digits, and both must
                // match BN_mod_sqr.
                ASSERT_EQ(square, product)
                    << "modulus " << Name(ms) << ", base " << Name(bs) << ", " << n;
                Bn want = test::NewBn();
                BN_mod_sqr(want.get(), bBn.get(), mBn.get(), ctx.get());
                ASSERT_TRUE(Same(square, want.get()))
                    << "modulus " << Name(ms) << ", base " << Name(bs);
            }
        }
    }
}

// b^e mod m with both table entries made first and every product, squares
// included, taken by NatMul and reduced by NatMod.
Digits EagerTableModPow(const Digits& b, const Digits& e, const Digits& m) {
    const unsigned n = static_cast<unsigned>(m.size());
    auto modMul = [&](const Digits& x, const Digits& y) {
        Digits product(2 * n), out(n);
        NatMul(product.data(), x.data(), y.data(), n);
        NatMod(out.data(), product.data(), 2 * n, m.data(), n);
        return out;
    };
    // p holds b, b^2 and b^3, so a 2-bit window value v from 1 to 3 multiplies by p[v - 1].
    const Digits p[3] = {b, modMul(b, b), modMul(modMul(b, b), b)};
    Digits x(n, 0);
    // x starts as 1, or as 0 when m is 1, since everything is 0 mod 1.
    if (!(NatDigitCount(m.data(), n) == 1 && m[0] == 1)) {
        x[0] = 1;
    }
    const unsigned ed = NatDigitCount(e.data(), static_cast<unsigned>(e.size()));
    for (unsigned j = ed; j-- > 0;) {
        Digit w = e[j];
        unsigned bits = 32;
        // Leading zero windows are skipped only in the top digit. e = 0xB leaves windows 10 and
        // 11, giving x = b^2, then (b^2)^4 * b^3 = b^11.
        while (j == ed - 1 && (w >> 30) == 0) {
            w <<= 2;
            bits -= 2;
        }
        for (; bits > 0; bits -= 2, w <<= 2) {
            // Two squarings per window raise x to the fourth power, shifting the exponent built so
            // far two bits left.
            x = modMul(x, x);
            x = modMul(x, x);
            if ((w >> 30) != 0) {
                x = modMul(x, p[(w >> 30) - 1]);
            }
        }
    }
    return x;
}

TEST_F(NatDifferential, ModPowEqualsEagerTablesAndOpenSsl) {
    // Exponents whose pairs first ask for b^2, for b^3, for neither, or
    // for both, and some without pattern.
    std::vector<std::pair<std::string, Digits>> exponents = {
        {"0", {0}},           {"1", {1}},
        {"2", {2}},           {"3", {3}},
        {"0xB", {0xB}},       {"0xE", {0xE}},
        {"65537", {0x10001}}, {"0xFFFFFFFF", {0xFFFFFFFF}},
        {"2^32 + 1", {1, 1}}, {"2^63", {0, 0x80000000}},
    };
    // Two-digit random exponents whose upper digit is shifted right by 0, 8, 16 or 24 bits, so the
    // top window starts at different bit positions.
    for (int k = 0; k < 4; ++k) {
        exponents.push_back({"random", {RandomDigit(), RandomDigit() >> (8 * k)}});
    }
    for (unsigned n : {1u, 2u, 7u, 32u, 48u, 64u, NAT_MAX_DIGITS}) {
        for (Shape ms : kShapes) {
            // kOne stays only for n = 1, where it is the modulus 1 after the odd adjustment.
            if (ms == Shape::kOne && n > 1) {
                continue;
            }
            Digits m = Make(ms, n);
            m[0] |= 1;  // odd, as an RSA modulus is
            Bn mBn = FromDigits(m.data(), n);
            Bn minusOne = FromDigits(m.data(), n);
            BN_sub_word(minusOne.get(), 1);
            // The bases are m - 1, a random value below m, zero and 2. Any base not below m, such
            // as 2 for modulus 1, is skipped below.
            const Digits bases[] = {ToDigits(minusOne.get(), n),
                                    ToDigits(test::RandomBelow(mBn.get()).get(), n), Digits(n, 0),
                                    Padded({2}, n)};
            for (const Digits& b : bases) {
                if (BN_cmp(FromDigits(b.data(), n).get(), mBn.get()) >= 0) {
                    continue;
                }
                for (const auto& [name, e] : exponents) {
                    if (n == NAT_MAX_DIGITS && name == "random") {
                        continue;  // keeps the run short
                    }
                    const unsigned eDigits = static_cast<unsigned>(e.size());
                    // The fill pattern makes any digit NatModPow leaves unwritten show up as a
                    // mismatch.
                    Digits a(n, 0xAAAAAAAA);
                    NatModPow(a.data(), b.data(), e.data(), eDigits, m.data(), n);
                    ASSERT_EQ(a, EagerTableModPow(b, e, m))
                        << "modulus " << Name(ms) << ", exponent " << name;
                    Bn want = test::NewBn();
                    // BN_mod_exp gives an answer independent of both NatModPow and the eager-table
                    // reference.
                    BN_mod_exp(want.get(), FromDigits(b.data(), n).get(),
                               FromDigits(e.data(), eDigits).get(), mBn.get(), ctx.get());
                    ASSERT_TRUE(Same(a, want.get()))
                        << "modulus " << Name(ms) << ", exponent " << name;
                    Digits over = b;
                    // The result written over the base array must equal the out-of-place result.
                    NatModPow(over.data(), over.data(), e.data(), eDigits, m.data(), n);
                    ASSERT_EQ(over, a) << "result over the base";
                }
            }
        }
    }
}

}  // namespace
}  // namespace vesk
