// Public key export: the token's DER public key as the host's record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "keys_fixture.h"

namespace {

using keystest::KeysTest;
using keystest::SharedKey;
using ztfake::CallsOf;
using CallList = std::vector<std::string>;

// Reaches the key of the given type in container "k" of fake token 0, the container the fixture
// prepares.
ztfake::Key& TokenKey(uint32_t keyType) { return ztfake::TokenAt(0).containers["k"].keys[keyType]; }

::testing::AssertionResult SameRecord(const RsaPublicKeyRecord& a, const RsaPublicKeyRecord& b) {
    // Bits are compared first only to give a clearer message. The memcmp then covers the whole
    // struct, so bytes outside the modulus and exponent must match as well.
    if (a.bits != b.bits) {
        return ::testing::AssertionFailure() << "bits " << a.bits << " vs " << b.bits;
    }
    if (std::memcmp(&a, &b, sizeof a) != 0) {
        return ::testing::AssertionFailure() << "modulus or exponent differ";
    }
    return ::testing::AssertionSuccess();
}

// Three names cover both key types. "k.sig" reads the signature key (type 2), while "k.pub" and
// "k.sig.old" both read the exchange key (type 1). The record is prefilled with 0xA5, so any byte
// the export leaves unwritten makes SameRecord fail.
TEST_F(KeysTest, GetPublicKeyReadsTheNamedKey) {
    TokenKey(ZT_KEY_SIGNATURE).publicDer = SharedKey(2048).PublicDer();
    TokenKey(ZT_KEY_EXCHANGE).publicDer = SharedKey(1024).PublicDer();
    const struct {
        const char* keyName;
        uint32_t keyType;
        int bits;
    } cases[] = {{"k.sig", 2, 2048}, {"k.pub", 1, 1024}, {"k.sig.old", 1, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyName);
        ztfake::ClearCalls();
        RsaPublicKeyRecord record;
        std::memset(&record, 0xA5, sizeof record);
        ASSERT_EQ(VESK_GetPublicKey(handle_, c.keyName, 0, &record), VESK_OK);
        EXPECT_EQ(Names(), (CallList{"ZT_ConnectDidu", "ZT_CreateContainer", "ZT_ReadRSAPubKey",
                                     "ZT_DisconnectDidu"}));
        const auto read = CallsOf("ZT_ReadRSAPubKey")[0];
        // num[1] is the capacity the export offers the token for the DER, and num[2] is the bare
        // key type.
        EXPECT_EQ(read.num[1], 500) << "DER buffer capacity";
        EXPECT_EQ(read.num[2], c.keyType) << "no flag on a key read";
        EXPECT_TRUE(SameRecord(record, SharedKey(c.bits).PublicRecord()));
        EXPECT_EQ(record.bits, static_cast<uint32_t>(c.bits));
    }
}

// The reported bits are the modulus size rounded up to a size class: at most 512 bits gives 512,
// 513 to 1024 gives 1024, and 1025 to 2048 gives 2048. For example, a 1000-bit modulus reports
// 1024 while its modulus bytes are passed through unchanged. RandomNumber sets the top bit, so
// each modulus has exactly the listed width.
TEST_F(KeysTest, GetPublicKeyGivesTheModulusSizeClassAsBits) {
    const struct {
        int modulusBits;
        uint32_t sizeClass;
    } cases[] = {{256, 512},   {512, 512},   {513, 1024},  {1000, 1024},
                 {1024, 1024}, {1025, 2048}, {1536, 2048}, {2048, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modulusBits);
        const testrsa::Key key =
            testrsa::Key::FromParts(testrsa::RandomNumber(c.modulusBits), {0x01, 0x00, 0x01});
        TokenKey(ZT_KEY_EXCHANGE).publicDer = key.PublicDer();
        RsaPublicKeyRecord expected = key.PublicRecord();
        expected.bits = c.sizeClass;
        RsaPublicKeyRecord record{};
        ASSERT_EQ(VESK_GetPublicKey(handle_, "k.x", 0, &record), VESK_OK);
        EXPECT_TRUE(SameRecord(record, expected));
    }
}

// The codes run -2 for a failed connect, -3 for an absent container, -4 for a failed or oversized
// read and -5 for DER that cannot be converted. Only the DER failures may leave a partly written
// record. Every case except the failed connect must end with a disconnect.
TEST_F(KeysTest, GetPublicKeyFailuresAndWhatTheyLeaveInTheRecord) {
    const auto setKeyDer = [](keystest::Bytes der) {
        return [der] { TokenKey(ZT_KEY_EXCHANGE).publicDer = der; };
    };
    const struct {
        const char* what;
        const char* keyName;
        std::function<void()> setUp;
        int32_t expected;
    } cases[] = {
        {"connect fails", "k.x", [] { ztfake::FailCall("ZT_ConnectDidu", 1); }, -2},
        {"container absent", "absent.x", [] {}, -3},
        {"no such key", "k.x",
         [] { ztfake::TokenAt(0).containers["k"].keys.erase(ZT_KEY_EXCHANGE); }, -4},
        {"read refused", "k.x", [] { ztfake::FailCall("ZT_ReadRSAPubKey", 1); }, -4},
        {"DER larger than 500 bytes", "k.x",
         setKeyDer(testrsa::Key::FromParts(testrsa::RandomNumber(4096), {3}).PublicDer()), -4},
        // The widest key a record holds (526 bytes of DER) from a token that
        // fills the 500-byte buffer, succeeds and reports all 526: the length
        // must not be believed, or 26 bytes past the buffer are read as key.
        {"token reports more than the buffer while succeeding", "k.x",
         [] {
             // A 2048-bit modulus with a 2048-bit exponent gives the 526-byte encoding the case
             // relies on, which the assertion then confirms.
             TokenKey(ZT_KEY_EXCHANGE).publicDer =
                 testrsa::Key::FromParts(testrsa::RandomNumber(2048), testrsa::RandomNumber(2048))
                     .PublicDer();
             ASSERT_EQ(TokenKey(ZT_KEY_EXCHANGE).publicDer.size(), 526u);
             ztfake::SetOverstateLengths(true);
         },
         -5},
        {"not a SEQUENCE", "k.x", setKeyDer({0x04, 0x02, 0x01, 0x02}), -5},
        {"modulus wider than the record", "k.x",
         setKeyDer(testrsa::Key::FromParts(testrsa::RandomNumber(2560), {3}).PublicDer()), -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ztfake::ClearFailures();
        // Failures and overstated lengths are reset for each case, since the overstating case
        // switches them on and they would otherwise carry into later cases.
        ztfake::SetOverstateLengths(false);
        c.setUp();
        // Cleared after setUp, so Names() holds only the calls of this export.
        ztfake::ClearCalls();
        RsaPublicKeyRecord record;
        std::memset(&record, 0xA5, sizeof record);
        const RsaPublicKeyRecord before = record;
        EXPECT_EQ(VESK_GetPublicKey(handle_, c.keyName, 0, &record), c.expected);
        if (c.expected != VESK_E_PUBKEY_DER) {
            EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "record touched";
        }
        if (c.expected != VESK_E_CONNECT_PUBKEY) {
            ASSERT_FALSE(Names().empty());
            EXPECT_EQ(Names().back(), "ZT_DisconnectDidu")
                << "nothing reaches the token after the read";
        }
    }
}

TEST_F(KeysTest, SetKeyPairThenGetPublicKeyGivesTheRecordBack) {
    for (int bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        const testrsa::Key& key = SharedKey(bits);
        const RsaPrivateKeyRecord written = key.PrivateRecord();
        // 1024 and 2048 are the upper bounds of their size classes, so the bits read back equal
        // the key's real size.
        ASSERT_EQ(VESK_SetKeyPair(handle_, "k.sig", 0, &written), VESK_OK);
        RsaPublicKeyRecord read{};
        ASSERT_EQ(VESK_GetPublicKey(handle_, "k.sig", 0, &read), VESK_OK);
        EXPECT_EQ(read.bits, static_cast<uint32_t>(bits));
        EXPECT_EQ(std::memcmp(read.modulus, written.modulus, sizeof read.modulus), 0);
        EXPECT_EQ(
            std::memcmp(read.publicExponent, written.publicExponent, sizeof read.publicExponent),
            0);
    }
}

}  // namespace
