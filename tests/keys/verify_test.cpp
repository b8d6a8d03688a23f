// Verification in software: the host's public key record applied to a
// block without a token, checked against OpenSSL's raw public operation.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "keys_fixture.h"

namespace {

using keystest::Bytes;
using keystest::KeysTest;
using keystest::SharedKey;

// Output buffers are prefilled with this value, so any byte the export writes, or leaves alone,
// can be seen.
constexpr uint8_t kSentinel = 0xC3;

// A null handle and a null key name select verification in software, driven by the record alone.
int32_t VerifyInSoftware(const RsaPublicKeyRecord& record, const Bytes& input, Bytes& output,
                         uint32_t& outputLength) {
    return VESK_Verify(nullptr, nullptr, 0, &record, input.data(),
                       static_cast<uint32_t>(input.size()), output.data(), &outputLength);
}

// base ^ exponent mod modulus, as many bytes as the modulus.
Bytes ModPow(const Bytes& base, const Bytes& exponent, const Bytes& modulus) {
    auto bn = [](const Bytes& b) {
        return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr);
    };
    BIGNUM* b = bn(base);
    BIGNUM* e = bn(exponent);
    BIGNUM* m = bn(modulus);
    BIGNUM* r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    // BN_mod_exp's result is padded to the modulus's byte length, so leading zero bytes are kept
    // in the output.
    BN_mod_exp(r, b, e, m, ctx);
    Bytes out(modulus.size());
    BN_bn2binpad(r, out.data(), static_cast<int>(out.size()));
    BN_CTX_free(ctx);
    for (BIGNUM* x : {b, e, m, r}) {
        BN_free(x);
    }
    return out;
}

TEST_F(KeysTest, SoftwareVerifyEqualsTheRawPublicOperationWithoutAToken) {
    // With no token present, any token call would fail, so success shows the token is not used.
    ztfake::TokenAt(0).present = false;
    // Three key sizes with eight random blocks each. The reported length is always 128: a 512-bit
    // key compares only its 64-byte block, and a 2048-bit key compares the first 128 of its 256
    // bytes.
    for (int bits : {512, 1024, 2048}) {
        const testrsa::Key& key = SharedKey(bits);
        const RsaPublicKeyRecord record = key.PublicRecord();
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(std::to_string(bits) + " round " + std::to_string(round));
            const Bytes input = key.RandomBlockBelowModulus();
            const Bytes block = key.RawPublic(input);
            Bytes output(300, kSentinel);
            uint32_t outputLength = 0;
            ASSERT_EQ(VerifyInSoftware(record, input, output, outputLength), VESK_OK);
            EXPECT_EQ(outputLength, 128u);
            // A 2048-bit block hands back its most significant half; what
            // follows a 512-bit block in the 128 bytes is left open.
            const auto compared = static_cast<std::ptrdiff_t>(std::min<size_t>(block.size(), 128));
            EXPECT_EQ(Bytes(output.begin(), output.begin() + compared),
                      Bytes(block.begin(), block.begin() + compared));
            // Bytes 128 to 299 of the 300-byte buffer, 172 in all, must still hold the sentinel.
            EXPECT_EQ(Bytes(output.begin() + 128, output.end()), Bytes(172, kSentinel));
        }
    }
    EXPECT_TRUE(Names().empty()) << "the software route touches no token";
}

TEST_F(KeysTest, SoftwareVerifyRefusesInputsWithTheOutputUntouched) {
    const RsaPublicKeyRecord small = SharedKey(1024).PublicRecord();
    // PutField right-aligned the 1024-bit modulus in the 256-byte field, so its 128 bytes are the
    // last half.
    const Bytes modulus(small.modulus + 128, small.modulus + 256);
    Bytes modulusPlusOne = modulus;
    // Adds one with carry from the last byte. The loop stops at the first byte that does not wrap
    // to zero, so ...0x12, 0xFF becomes ...0x13, 0x00.
    for (size_t i = modulusPlusOne.size(); i-- > 0 && ++modulusPlusOne[i] == 0;) {
    }
    const struct {
        const char* what;
        int bits;
        Bytes input;
    } cases[] = {
        {"127 bytes for a 1024-bit key", 1024, Bytes(127, 0x01)},
        {"129 bytes for a 1024-bit key", 1024, Bytes(129, 0x01)},
        {"128 bytes for a 2048-bit key", 2048, Bytes(128, 0x01)},
        {"input equal to the modulus", 1024, modulus},
        {"input above the modulus", 1024, modulusPlusOne},
        {"all ones", 1024, Bytes(128, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes output(128, kSentinel);
        uint32_t outputLength = 128;
        EXPECT_EQ(VerifyInSoftware(SharedKey(c.bits).PublicRecord(), c.input, output, outputLength),
                  VESK_E_REFUSED);
        EXPECT_EQ(output, Bytes(128, kSentinel));
    }
    EXPECT_TRUE(Names().empty());
}

TEST_F(KeysTest, SoftwareVerifyRefusesRecordsThatDoNotFitItsDerBuffer) {
    // A 2048-bit modulus with an exponent of k bytes (top bit clear)
    // encodes in 267 + k bytes: 33 bytes still fit the 300-byte buffer.
    const Bytes modulus = testrsa::RandomNumber(2048);
    const struct {
        const char* what;
        Bytes exponent;
        Bytes modulus;
        int32_t expected;
    } cases[] = {
        {"exponent of 33 bytes, DER of 300", Bytes(33, 0x7F), modulus, VESK_OK},
        {"exponent of 34 bytes, DER of 301", Bytes(34, 0x7F), modulus, VESK_E_FAILED},
        {"exponent filling its field", Bytes(256, 0xFF), modulus, VESK_E_FAILED},
        {"exponent all zero", Bytes{}, modulus, VESK_E_FAILED},
        {"modulus all zero", Bytes{0x01, 0x00, 0x01}, Bytes{}, VESK_E_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RsaPublicKeyRecord record{};
        record.bits = 2048;
        testrsa::PutField(record.modulus, sizeof record.modulus, c.modulus);
        testrsa::PutField(record.publicExponent, sizeof record.publicExponent, c.exponent);
        // The value 2 is below any 2048-bit modulus, since RandomNumber sets its top bit, so only
        // the record decides the result.
        Bytes input(256, 0x00);
        input[255] = 0x02;
        Bytes output(128, kSentinel);
        // 77 is a recognisable starting value, so a failure that writes the length cell is caught.
        uint32_t outputLength = 77;
        ASSERT_EQ(VerifyInSoftware(record, input, output, outputLength), c.expected);
        if (c.expected == VESK_OK) {
            // On success the output is compared with the first 128 bytes of the 256-byte result.
            const Bytes block = ModPow(input, c.exponent, c.modulus);
            EXPECT_EQ(output, Bytes(block.begin(), block.begin() + 128));
        } else {
            EXPECT_EQ(outputLength, 77u) << "length cell touched";
            EXPECT_EQ(output, Bytes(128, kSentinel));
        }
    }
}

}  // namespace
