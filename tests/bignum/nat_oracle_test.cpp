// Multiplication, division and modular operations against OpenSSL's BIGNUM
// on random operands, with outputs also written over the inputs where that
// is allowed.
#include <gtest/gtest.h>

#include "bn_oracle.h"

namespace vesk {
namespace {

using test::Bn;
using test::BnCtx;
using test::FromDigits;
using test::RandomBits;
using test::RandomUnsigned;
using test::ToDigits;
using Digits = std::vector<Digit>;

// A random number of `digits` digits whose significant part has a random
// length, so leading zero digits are common; some top digits are all ones.
Digits RandomNumber(unsigned digits) {
    // The significant length is drawn from 0 up to `digits`, and RandomBits fills only that many
    // low digits, so leading zero digits (and, for length 0, an all-zero number) come up often.
    const unsigned significant = RandomUnsigned(digits + 1);
    Digits out = ToDigits(RandomBits(static_cast<int>(32 * significant), false).get(), digits);
    // About one call in four sets the top significant digit to all ones, so carries and quotient
    // estimates meet their largest digit.
    if (significant > 0 && RandomUnsigned(4) == 0) {
        out[significant - 1] = 0xFFFFFFFF;
    }
    return out;
}

// Rebuilds the digit array through FromDigits with its full length and compares it by value, so
// leading zeros in `digits` do not affect the result.
bool SameNumber(const Digits& digits, const BIGNUM* expected) {
    return BN_cmp(FromDigits(digits.data(), static_cast<unsigned>(digits.size())).get(),
                  expected) == 0;
}

class NatOracle : public ::testing::Test {
protected:
    // Each test gets its own context, which every BN_mul, BN_div, BN_mod_mul and BN_mod_exp call
    // below needs.
    BnCtx ctx{BN_CTX_new()};
};

TEST_F(NatOracle, MulMatchesAndMayOverwriteAFactor) {
    for (int round = 0; round < 300; ++round) {
        // The `1 +` keeps at least one digit, so the sizes run from one digit up to
        // NAT_MAX_DIGITS.
        const unsigned n = 1 + RandomUnsigned(NAT_MAX_DIGITS);
        Digits b = RandomNumber(n), c = RandomNumber(n);
        Bn want = test::NewBn();
        BN_mul(want.get(), FromDigits(b.data(), n).get(), FromDigits(c.data(), n).get(), ctx.get());

        // The product of two n-digit numbers takes 2n digits; pre-filling with 0xAAAAAAAA makes
        // any digit NatMul fails to write show up in the comparison.
        Digits a(2 * n, 0xAAAAAAAA);
        NatMul(a.data(), b.data(), c.data(), n);
        ASSERT_TRUE(SameNumber(a, want.get())) << "digits " << n;

        b.resize(2 * n);  // the product written over its first factor
        // The first factor is both input and output here; the result must equal the product
        // written to the separate buffer `a`.
        NatMul(b.data(), b.data(), c.data(), n);
        ASSERT_EQ(b, a);
    }
}

TEST_F(NatOracle, DivModSatisfiesTheDivisionIdentity) {
    for (int round = 0; round < 400; ++round) {
        // The dividend may have up to twice as many digits as the divisor, as a product from
        // NatMul would.
        const unsigned cDigits = 1 + RandomUnsigned(2 * NAT_MAX_DIGITS);
        const unsigned dDigits = 1 + RandomUnsigned(NAT_MAX_DIGITS);
        Digits c = RandomNumber(cDigits), d = RandomNumber(dDigits);
        // An all-zero divisor is replaced by a nonzero low digit, because a zero divisor writes
        // nothing and would leave q and r as the 0xAA filler.
        if (NatDigitCount(d.data(), dDigits) == 0) {
            d[0] = 1 + RandomUnsigned(0xFFFFFFFF);
        }
        // The quotient gets as many digits as the dividend and the remainder as many as the
        // divisor, both pre-filled so unwritten digits are caught.
        Digits q(cDigits, 0xAAAAAAAA), r(dDigits, 0xAAAAAAAA);
        NatDivMod(q.data(), r.data(), c.data(), cDigits, d.data(), dDigits);

        Bn cBn = FromDigits(c.data(), cDigits), dBn = FromDigits(d.data(), dDigits);
        Bn qBn = FromDigits(q.data(), cDigits), rBn = FromDigits(r.data(), dDigits);
        Bn back = test::NewBn();
        // Checking c = q*d + r together with r < d pins down both q and r, since only one pair
        // satisfies both.
        BN_mul(back.get(), qBn.get(), dBn.get(), ctx.get());
        BN_add(back.get(), back.get(), rBn.get());
        ASSERT_EQ(BN_cmp(back.get(), cBn.get()), 0) << cDigits << " / " << dDigits;
        ASSERT_LT(BN_cmp(rBn.get(), dBn.get()), 0);
        Bn wantQ = test::NewBn(), wantR = test::NewBn();
        BN_div(wantQ.get(), wantR.get(), cBn.get(), dBn.get(), ctx.get());
        ASSERT_EQ(BN_cmp(qBn.get(), wantQ.get()), 0);

        // Quotient over the dividend, remainder over the divisor.
        NatDivMod(c.data(), d.data(), c.data(), cDigits, d.data(), dDigits);
        ASSERT_EQ(c, q);
        ASSERT_EQ(d, r);
    }
}

TEST_F(NatOracle, DivisorWithAllOnesTopDigit) {
    for (unsigned dDigits : {1u, 2u, 5u, 64u, NAT_MAX_DIGITS}) {
        Digits d = RandomNumber(dDigits);
        // Forcing the top digit to 0xFFFFFFFF gives the largest possible top digit, where a
        // quotient estimate taken from the top digit is most likely to be off.
        d[dDigits - 1] = 0xFFFFFFFF;
        // A dividend of twice the divisor's length gives a quotient as long as the divisor.
        const unsigned cDigits = 2 * dDigits;
        Digits c = ToDigits(RandomBits(static_cast<int>(32 * cDigits)).get(), cDigits);
        Digits q(cDigits), r(dDigits);
        NatDivMod(q.data(), r.data(), c.data(), cDigits, d.data(), dDigits);
        Bn wantQ = test::NewBn(), wantR = test::NewBn();
        BN_div(wantQ.get(), wantR.get(), FromDigits(c.data(), cDigits).get(),
               FromDigits(d.data(), dDigits).get(), ctx.get());
        EXPECT_TRUE(SameNumber(q, wantQ.get())) << dDigits;
        EXPECT_TRUE(SameNumber(r, wantR.get())) << dDigits;
    }
}

TEST_F(NatOracle, ModMulMatchesAndMayOverwriteItsInputs) {
    for (int round = 0; round < 200; ++round) {
        const unsigned n = 1 + RandomUnsigned(NAT_MAX_DIGITS);
        Digits m = RandomNumber(n);
        // A zero modulus writes nothing, so it is replaced by 3 to keep every round meaningful.
        if (NatDigitCount(m.data(), n) == 0) {
            m[0] = 3;
        }
        Bn mBn = FromDigits(m.data(), n);
        // The base is drawn below the modulus, the range the modular operations work in.
        Digits b = ToDigits(test::RandomBelow(mBn.get()).get(), n);
        Bn want = test::NewBn();
        Bn bBn = FromDigits(b.data(), n);
        BN_mod_mul(want.get(), bBn.get(), bBn.get(), mBn.get(), ctx.get());

        // All three of output, factor and factor point at one buffer, so this computes b*b mod m
        // in place.
        NatModMul(b.data(), b.data(), b.data(), m.data(), n);  // a square in place
        ASSERT_TRUE(SameNumber(b, want.get())) << "digits " << n;
        Digits r = b;
        // The product is already below m, so reducing it again in place must leave it unchanged.
        NatMod(r.data(), r.data(), n, m.data(), n);
        ASSERT_EQ(r, b);
    }
}

// Holds one exponent to test, with `name` used only to label failure messages.
struct PowCase {
    const char* name;
    Bn exponent;
};

TEST_F(NatOracle, ModPowMatchesModExp) {
    std::vector<PowCase> exponents;
    exponents.push_back({"0", test::NewBn()});
    for (const char* hex :
         {"1", "2", "3", "11", "10001", "100000001", "FFFFFFFF", "10000000000000000"}) {
        BIGNUM* e = nullptr;
        // With `e` null, BN_hex2bn allocates a new BIGNUM for the parsed value, which Bn then
        // owns.
        BN_hex2bn(&e, hex);
        exponents.push_back({hex, Bn(e)});
    }
    for (int bits : {33, 64, 200, 1024, 2048}) {
        // Random exponents of 33 to 2048 bits exercise multi-digit exponents beyond the fixed
        // ones.
        exponents.push_back({"random", RandomBits(bits)});
    }

    for (const PowCase& e : exponents) {
        for (unsigned mBits : {32u, 100u, 512u, 1000u, 2048u, 32 * NAT_MAX_DIGITS}) {
            // Exponents over 1024 bits are skipped only for the largest modulus size,
            // NAT_MAX_DIGITS digits when that exceeds 2048 bits.
            if (BN_num_bits(e.exponent.get()) > 1024 && mBits > 2048) {
                continue;  // keeps the run short
            }
            // Rounds the bit length up to whole 32-bit digits: 100 bits give (100 + 31) / 32 = 4
            // digits.
            const unsigned mDigits = (mBits + 31) / 32;
            Bn mBn = RandomBits(static_cast<int>(mBits));
            Bn bBn = test::RandomBelow(mBn.get());
            // One digit more than the exponent needs, so a zero top digit is always present; a
            // 3-byte exponent such as 10001 gives (3 + 3) / 4 + 1 = 2 digits, and one with no
            // bytes still gets 1 digit.
            const unsigned eDigits =
                static_cast<unsigned>(BN_num_bytes(e.exponent.get()) + 3) / 4 + 1;
            Digits m = ToDigits(mBn.get(), mDigits), b = ToDigits(bBn.get(), mDigits);
            Digits ex = ToDigits(e.exponent.get(), eDigits);
            Bn want = test::NewBn();
            BN_mod_exp(want.get(), bBn.get(), e.exponent.get(), mBn.get(), ctx.get());

            Digits a(mDigits);
            NatModPow(a.data(), b.data(), ex.data(), eDigits, m.data(), mDigits);
            EXPECT_TRUE(SameNumber(a, want.get()))
                << "exponent " << e.name << ", modulus bits " << mBits;
            // The base buffer is reused as output and must give the same digits as the separate
            // run.
            NatModPow(b.data(), b.data(), ex.data(), eDigits, m.data(), mDigits);
            EXPECT_EQ(b, a) << "result over the base";
        }
    }
}

TEST_F(NatOracle, ModPowResultIsBelowAModulusOfOne) {
    // b^0 is 1, but modulo 1 every residue is 0, so the result must be all zeros rather than 1 or
    // the pre-filled 7s.
    const Digits m = {1, 0}, b = {0, 0}, zero = {0};
    Digits a = {7, 7};
    NatModPow(a.data(), b.data(), zero.data(), 1, m.data(), 2);
    EXPECT_EQ(a, (Digits{0, 0}));
}

}  // namespace
}  // namespace vesk
