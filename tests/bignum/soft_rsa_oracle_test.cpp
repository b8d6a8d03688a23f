// SoftRsaVerify against OpenSSL: BN_mod_exp on random moduli and exponents,
// and the raw RSA public operation on generated keys, byte for byte.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <string>

#include "bignum/soft_rsa.h"
#include "bn_oracle.h"
#include "der_builder.h"

namespace vesk {
namespace {

using test::Bn;
using test::Bytes;

// Moduli of up to 64 bytes use a 64-byte block, up to 128 bytes a 128-byte block, and anything
// longer 256; a 777-bit modulus has 98 bytes and so a 128-byte block.
uint32_t BlockLength(size_t modulusBytes) {
    return modulusBytes <= 64 ? 64 : modulusBytes <= 128 ? 128 : 256;
}

// The full block of SoftRsaVerify (copy count = block length).
Bytes SoftBlock(const Bytes& der, const Bytes& input, int* result) {
    // The output and the copy count are both the input's length, so the whole block is copied out.
    Bytes out(input.size());
    const uint32_t count = static_cast<uint32_t>(out.size());
    *result = SoftRsaVerify(out.data(), &count, input.data(), static_cast<uint32_t>(input.size()),
                            der.data(), static_cast<uint32_t>(der.size()));
    return out;
}

TEST(SoftRsaOracle, RandomModuliAndExponents) {
    test::BnCtx ctx(BN_CTX_new());
    const int modulusBits[] = {512, 777, 1000, 1024, 1025, 1536, 2047, 2048};
    for (int bits : modulusBits) {
        for (int round = 0; round < 6; ++round) {
            Bn n = test::RandomBits(bits);
            // Setting bit 0 makes every modulus odd.
            BN_set_bit(n.get(), 0);  // odd, as an RSA modulus is
            Bn e = test::NewBn();
            switch (round) {
            case 0: BN_set_word(e.get(), 3); break;
            case 1: BN_set_word(e.get(), 17); break;
            case 2: BN_set_word(e.get(), 65537); break;
            // Rounds 3 to 5 draw an exponent of at least 32 bits and fewer than the modulus's bit
            // count.
            default: e = test::RandomBits(32 + static_cast<int>(test::RandomUnsigned(bits - 32)));
            }
            // The modulus and exponent go into the key with no leading zero bytes.
            const Bytes modulus =
                test::ToBytes(n.get(), static_cast<size_t>(BN_num_bytes(n.get())));
            const Bytes exponent =
                test::ToBytes(e.get(), static_cast<size_t>(BN_num_bytes(e.get())));
            const uint32_t length = BlockLength(modulus.size());
            // The input is drawn below the modulus and padded to the block length, as
            // SoftRsaVerify requires.
            Bn x = test::RandomBelow(n.get());
            const Bytes input = test::ToBytes(x.get(), length);
            Bn want = test::NewBn();
            BN_mod_exp(want.get(), x.get(), e.get(), n.get(), ctx.get());

            int result = -1;
            const Bytes got = SoftBlock(test::PublicKeyDer(modulus, exponent), input, &result);
            ASSERT_EQ(result, kSoftRsaOk) << bits << " bits, round " << round;
            // The expected value is padded with leading zeros to the block length, matching the
            // block returned.
            ASSERT_EQ(got, test::ToBytes(want.get(), length)) << bits << " bits, round " << round;
        }
    }
}

// Moduli and inputs at the edges of the carries and of the quotient
// estimate, at the three sizes the benchmark measures.
TEST(SoftRsaOracle, WorstCaseModuliAndInputs) {
    test::BnCtx ctx(BN_CTX_new());
    struct ModulusShape {
        const char* name;
        unsigned char first, rest, last;
    };
    const ModulusShape shapes[] = {
        {"all ones", 0xFF, 0xFF, 0xFF},  // top digit 0xFFFFFFFF: estimates from the top digit alone
        {"top bit and 1", 0x80, 0x00, 0x01},  // the smallest normalised top digit
        {"top bit, then ones", 0x80, 0xFF, 0xFF},
        {"0xC3 stripes", 0xC3, 0x3C, 0xC3},
    };
    // 128 bytes uses a 128-byte block; 192 and 256 bytes both use 256-byte blocks, so 192 adds 64
    // leading zero bytes to the input.
    for (size_t bytes : {128u, 192u, 256u}) {
        for (const ModulusShape& shape : shapes) {
            Bytes modulus(bytes, shape.rest);
            modulus.front() = shape.first;
            modulus.back() = shape.last;
            Bn n = test::FromBytes(modulus);
            // n - 1 is the largest allowed input and floor(n / 2) a midpoint; both, with 1 and a
            // random value, go through each shape.
            Bn nMinusOne = test::FromBytes(modulus), half = test::NewBn();
            BN_sub_word(nMinusOne.get(), 1);
            BN_rshift1(half.get(), n.get());
            Bn random = test::RandomBelow(n.get());
            const uint32_t length = BlockLength(bytes);
            // 65537 and 3 are the two exponents applied to each input.
            for (unsigned long e : {65537ul, 3ul}) {
                Bn eBn = test::NewBn();
                BN_set_word(eBn.get(), e);
                const Bytes exponent =
                    test::ToBytes(eBn.get(), static_cast<size_t>(BN_num_bytes(eBn.get())));
                const Bytes der = test::PublicKeyDer(modulus, exponent);
                const BIGNUM* const inputs[] = {nMinusOne.get(), half.get(), BN_value_one(),
                                                random.get()};
                for (const BIGNUM* x : inputs) {
                    const Bytes input = test::ToBytes(x, length);
                    Bn want = test::NewBn();
                    BN_mod_exp(want.get(), x, eBn.get(), n.get(), ctx.get());
                    int result = -1;
                    EXPECT_EQ(SoftBlock(der, input, &result), test::ToBytes(want.get(), length))
                        << shape.name << ", " << 8 * bytes << " bits, e = " << e;
                    EXPECT_EQ(result, kSoftRsaOk);
                }
            }
        }
    }
}

TEST(SoftRsaOracle, RawPublicOperationOfGeneratedKeys) {
    for (unsigned bits : {1024u, 2048u}) {
        test::Pkey key(EVP_RSA_gen(bits));
        ASSERT_NE(key, nullptr);
        // With a null pointer i2d_PublicKey returns only the encoded length; the second call
        // writes the encoding and advances `p`, which is why a separate pointer is passed.
        const int derLength = i2d_PublicKey(key.get(), nullptr);
        Bytes der(static_cast<size_t>(derLength));
        unsigned char* p = der.data();
        i2d_PublicKey(key.get(), &p);
        BIGNUM* n = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n), 1);
        Bn modulus(n);
        EVP_PKEY_CTX* raw = EVP_PKEY_CTX_new(key.get(), nullptr);
        ASSERT_EQ(EVP_PKEY_verify_recover_init(raw), 1);
        // With no padding, verify-recover yields the raw input^e mod n, the same value
        // SoftRsaVerify returns as a block.
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(raw, RSA_NO_PADDING), 1);

        for (int round = 0; round < 10; ++round) {
            // Inputs are drawn below the modulus and written as bits / 8 bytes, the full block for
            // 1024- and 2048-bit keys.
            const Bytes input = test::ToBytes(test::RandomBelow(modulus.get()).get(), bits / 8);
            Bytes want(bits / 8);
            size_t wantLength = want.size();
            ASSERT_EQ(
                EVP_PKEY_verify_recover(raw, want.data(), &wantLength, input.data(), input.size()),
                1);
            // The recovered value's length comes back in wantLength; the resize keeps the buffer
            // at that size for the comparison.
            want.resize(wantLength);
            int result = -1;
            EXPECT_EQ(SoftBlock(der, input, &result), want) << bits << " bits";
            EXPECT_EQ(result, kSoftRsaOk);
        }
        EVP_PKEY_CTX_free(raw);
    }
}

}  // namespace
}  // namespace vesk
