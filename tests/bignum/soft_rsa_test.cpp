// SoftRsaVerify and SoftRsaApplyPublicKey on fixed keys: result codes,
// block shape, copy counts, and the whole-input range check.
#include <gtest/gtest.h>

#include "bignum/soft_rsa.h"
#include "bignum/soft_rsa_key.h"
#include "bn_oracle.h"
#include "der_builder.h"

namespace vesk {
namespace {

using test::Bytes;
using test::Filled;
using test::PublicKeyDer;

// Filler for output buffers; any byte still equal to it after a call was not written.
constexpr unsigned char kUntouched = 0xEE;

struct Outcome {
    int result;
    // Holds the result code returned by SoftRsaVerify.
    Bytes output;  // the whole output buffer afterwards
};

// The output buffer is 400 bytes by default, larger than any copy count used here, so writes past
// the count stay visible.
Outcome Verify(const Bytes& der, const Bytes& input, uint32_t copyCount, size_t outputSize = 400) {
    Outcome out{0, Bytes(outputSize, kUntouched)};
    const uint32_t count = copyCount;
    out.result =
        SoftRsaVerify(out.output.data(), &count, input.data(), static_cast<uint32_t>(input.size()),
                      der.data(), static_cast<uint32_t>(der.size()));
    // The copy count read after the call must still equal the one passed in.
    EXPECT_EQ(count, copyCount);
    return out;
}

// input^e mod modulus as `length` big-endian bytes.
Bytes Expected(const Bytes& input, const Bytes& exponent, const Bytes& modulus, size_t length) {
    test::BnCtx ctx(BN_CTX_new());
    test::Bn r = test::NewBn();
    BN_mod_exp(r.get(), test::FromBytes(input).get(), test::FromBytes(exponent).get(),
               test::FromBytes(modulus).get(), ctx.get());
    // The result is padded with leading zeros to `length` bytes.
    return test::ToBytes(r.get(), length);
}

// `prefix` bytes followed by `rest`.
Bytes Join(const Bytes& prefix, const Bytes& rest) {
    Bytes out = prefix;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes Untouched(size_t n) { return Bytes(n, kUntouched); }

// The public exponent 65537, big-endian.
const Bytes kF4 = {0x01, 0x00, 0x01};

TEST(SoftRsaVerify, FailuresLeaveTheOutputUntouched) {
    const Bytes m128 = Filled(128, 0xC5, 0x3B);
    struct Case {
        const char* name;
        Bytes der, input;
        uint32_t copyCount;
        int result;
    };
    // Each case fails before writing: an unparseable key, an input length other than the block
    // length, an input not below the modulus (a zero modulus has no input below it), or a copy
    // count beyond SOFT_RSA_FIELD_LEN.
    const Case cases[] = {
        {"unreadable key", {0x30, 0x00}, Bytes(128, 1), 128, kSoftRsaBadKey},
        {"127-byte input, class 1024", PublicKeyDer(m128, kF4), Bytes(127, 1), 128,
         kSoftRsaBadLength},
        {"129-byte input, class 1024", PublicKeyDer(m128, kF4), Bytes(129, 0), 128,
         kSoftRsaBadLength},
        {"input equal to the modulus", PublicKeyDer(m128, kF4), m128, 128, kSoftRsaNotBelowModulus},
        {"input above the modulus", PublicKeyDer(m128, kF4), Bytes(128, 0xFF), 128,
         kSoftRsaNotBelowModulus},
        {"all-zero modulus", PublicKeyDer({0x00}, kF4), Bytes(64, 0), 64, kSoftRsaNotBelowModulus},
        {"copy count beyond the result area", PublicKeyDer(m128, kF4), Bytes(128, 1),
         SOFT_RSA_FIELD_LEN + 1, kSoftRsaBadLength},
    };
    for (const Case& k : cases) {
        const Outcome got = Verify(k.der, k.input, k.copyCount);
        EXPECT_EQ(got.result, k.result) << k.name;
        EXPECT_EQ(got.output, Untouched(got.output.size())) << k.name;
    }
}

TEST(SoftRsaVerify, BlockIsCopiedByTheCount) {
    const Bytes m128 = Filled(128, 0xC5, 0x3B), m256 = Filled(256, 0xE1, 0x77),
                m64 = Filled(64, 0xB2, 0x19);
    const Bytes in128 = Filled(128, 0x42, 0x05), in256 = Filled(256, 0x13, 0x99),
                in64 = Filled(64, 0x01, 0x88);
    // Lowering the last byte by one gives an input just under the modulus, the top of the allowed
    // range.
    Bytes belowModulus = m128;
    belowModulus.back() -= 1;
    struct Case {
        const char* name;
        Bytes modulus, exponent, input;
        uint32_t copyCount;
        // Each expectation ends with one untouched byte, showing nothing is written past the copy
        // count.
        Bytes want;  // the first copyCount + 1 output bytes
    };
    // Computed once because two cases share the same 2048-bit block.
    const Bytes block256 = Expected(in256, kF4, m256, 256);
    // Counts below the block length take the block's leading bytes; counts above it pad with zeros
    // up to the count; count 0 writes nothing; exponent 1 returns the input and exponent 0 returns
    // the value 1 in the last block byte.
    const Case cases[] = {
        {"1024 whole block", m128, kF4, in128, 128,
         Join(Expected(in128, kF4, m128, 128), Untouched(1))},
        {"modulus minus one", m128, kF4, belowModulus, 128,
         Join(Expected(belowModulus, kF4, m128, 128), Untouched(1))},
        {"2048 gives its top half", m256, kF4, in256, 128,
         Join(Bytes(block256.begin(), block256.begin() + 128), Untouched(1))},
        {"2048 whole block", m256, kF4, in256, 256, Join(block256, Untouched(1))},
        {"512 padded with zeros", m64, kF4, in64, 128,
         Join(Join(Expected(in64, kF4, m64, 64), Bytes(64, 0)), Untouched(1))},
        {"whole result area", m64, kF4, in64, SOFT_RSA_FIELD_LEN,
         Join(Join(Expected(in64, kF4, m64, 64), Bytes(SOFT_RSA_FIELD_LEN - 64, 0)), Untouched(1))},
        {"count 0", m128, kF4, in128, 0, Untouched(1)},
        {"exponent 1", m128, {0x01}, in128, 128, Join(in128, Untouched(1))},
        {"exponent 0", m128, {0x00}, in128, 128, Join(Join(Bytes(127, 0), {0x01}), Untouched(1))},
        {"exponent 3",
         m256,
         {0x03},
         in256,
         256,
         Join(Expected(in256, {0x03}, m256, 256), Untouched(1))},
    };
    for (const Case& k : cases) {
        const Outcome got = Verify(PublicKeyDer(k.modulus, k.exponent), k.input, k.copyCount);
        ASSERT_EQ(got.result, kSoftRsaOk) << k.name;
        EXPECT_EQ(Bytes(got.output.begin(), got.output.begin() + k.want.size()), k.want) << k.name;
    }
}

// A 113-byte modulus sits in class 1024: the input has 128 bytes, of which
// the front 12 must be zero for the input to lie below the modulus.
TEST(SoftRsaVerify, WholeInputMustLieBelowTheModulus) {
    const Bytes m113 = Filled(113, 0x9D, 0x6B);
    // Three zero bytes plus 113 bytes make the 116 low bytes of the 128-byte input.
    const Bytes low = Join(Bytes(3, 0x00), Filled(113, 0x9C, 0x6B));  // below the modulus
    const Bytes der = PublicKeyDer(m113, kF4);
    const Bytes block = Expected(low, kF4, m113, 128);

    // Twelve zero bytes in front give exactly the 128-byte block, which must be accepted.
    const Outcome zeroFront = Verify(der, Join(Bytes(12, 0x00), low), 128);
    ASSERT_EQ(zeroFront.result, kSoftRsaOk);
    EXPECT_EQ(Bytes(zeroFront.output.begin(), zeroFront.output.begin() + 128), block);

    // Each front is nonzero somewhere (all 0xAA, a 1 in its last byte, or the top bit of the first
    // byte), so the full input exceeds the modulus and must be rejected without writing.
    for (const Bytes& front :
         {Bytes(12, 0xAA), Join(Bytes(11, 0x00), {0x01}), Join({0x80}, Bytes(11, 0x00))}) {
        const Outcome got = Verify(der, Join(front, low), 128);
        EXPECT_EQ(got.result, kSoftRsaNotBelowModulus);
        EXPECT_EQ(got.output, Untouched(got.output.size()));
    }
}

TEST(SoftRsaApplyPublicKey, InputLongerThanTheFieldCountsWhole) {
    SoftRsaPublicKey key;
    const Bytes der = PublicKeyDer(Filled(256, 0xD0, 0x21), kF4);
    // A return value of 0 means the key parsed.
    ASSERT_EQ(SoftRsaParsePublicKey(der.data(), static_cast<uint32_t>(der.size()), &key), 0);
    const Bytes low = Filled(255, 0x01, 0x02);
    for (unsigned char front : {0x00, 0x01}) {
        // A 400-byte input, longer than the 256-byte field: 145 leading bytes, then the 255 low
        // bytes.
        Bytes input = Join(Bytes(400 - low.size(), 0), low);
        // A front byte of 1 puts a nonzero byte far above the modulus, which the range check must
        // catch even outside the field.
        input[0] = front;
        Bytes out(256, kUntouched);
        // Starting at 7 shows whether the call sets the length: success sets 256, rejection leaves
        // it at 7.
        uint32_t length = 7;
        const int result = SoftRsaApplyPublicKey(out.data(), &length, input.data(),
                                                 static_cast<uint32_t>(input.size()), &key);
        if (front == 0) {
            EXPECT_EQ(result, kSoftRsaOk);
            EXPECT_EQ(length, 256u);
            // The test reads the modulus back as the 256 bytes at offsets 63 through 318 of
            // key.modulus.
            EXPECT_EQ(out, Expected(low, kF4, Bytes(key.modulus + 63, key.modulus + 319), 256));
        } else {
            EXPECT_EQ(result, kSoftRsaNotBelowModulus);
            EXPECT_EQ(length, 7u);
            EXPECT_EQ(out, Untouched(256));
        }
    }
}

}  // namespace
}  // namespace vesk
