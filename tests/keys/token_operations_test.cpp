// The call pattern of every token key export, and the key type and
// full-block flag that the RSA operations hand to the token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys_fixture.h"

namespace {

using keystest::KeyExports;
using keystest::KeysTest;
using keystest::Pattern;
using ztfake::CallsOf;
using CallList = std::vector<std::string>;

// takesFullBlockFlag marks the exports whose token call gets ZT_FULL_BLOCK when the input is
// exactly a whole block. For PrivateDecrypt the flag is false.
struct RsaExport {
    const char* name;
    const char* tokenCall;
    bool takesFullBlockFlag;
    int32_t (*call)(VESK_HANDLE, const char*, const unsigned char*, uint32_t, unsigned char*,
                    uint32_t*);
};

// Verify through a token key is checked against ZT_RSAEncrypt, the same token call as
// PublicEncrypt.
const RsaExport kRsaExports[] = {
    {"Sign", "ZT_RSASign", true,
     [](VESK_HANDLE h, const char* n, const unsigned char* in, uint32_t len, unsigned char* out,
        uint32_t* outLen) { return VESK_Sign(h, n, 0, in, len, out, outLen); }},
    {"PrivateDecrypt", "ZT_RSADecrypt", false,
     [](VESK_HANDLE h, const char* n, const unsigned char* in, uint32_t len, unsigned char* out,
        uint32_t* outLen) { return VESK_PrivateDecrypt(h, n, 0, in, len, out, outLen); }},
    {"PublicEncrypt", "ZT_RSAEncrypt", true,
     [](VESK_HANDLE h, const char* n, const unsigned char* in, uint32_t len, unsigned char* out,
        uint32_t* outLen) { return VESK_PublicEncrypt(h, n, 0, nullptr, in, len, out, outLen); }},
    // With a key name the record is not read: an all-zero one would not
    // even convert.
    {"Verify", "ZT_RSAEncrypt", true,
     [](VESK_HANDLE h, const char* n, const unsigned char* in, uint32_t len, unsigned char* out,
        uint32_t* outLen) {
         // A non-null record satisfies the argument check, while the key name sends the call to
         // the token.
         static const RsaPublicKeyRecord zero{};
         return VESK_Verify(h, n, 0, &zero, in, len, out, outLen);
     }},
};

// The loops give 4 exports × 3 names × 7 lengths, 84 cases. Only 128 and 256 count as whole
// blocks, while 127, 129, 255, 257 and 36 do not. The flag is ORed onto the key type, so Sign with
// "k.sig" at 256 bytes gives 2 | ZT_FULL_BLOCK, and PrivateDecrypt always passes the bare type.
TEST_F(KeysTest, RsaOperationsPassKeyTypeFlagAndBuffersThrough) {
    const struct {
        const char* keyName;
        uint32_t keyType;
    } names[] = {{"k.sig", 2}, {"k.enc", 1}, {"k.sig.old", 1}};
    const struct {
        uint32_t length;
        bool wholeBlock;
    } lengths[] = {{36, false},  {127, false}, {128, true}, {129, false},
                   {255, false}, {256, true},  {257, false}};

    for (const RsaExport& e : kRsaExports) {
        for (const auto& n : names) {
            for (const auto& l : lengths) {
                SCOPED_TRACE(std::string(e.name) + " " + n.keyName + " " +
                             std::to_string(l.length));
                ztfake::ClearCalls();
                const keystest::Bytes input = Pattern(l.length);
                keystest::Bytes output(300);
                // A capacity of 300 exceeds the longest input, 257, so the capacity never limits
                // the output here.
                uint32_t outputLength = 300;
                ASSERT_EQ(e.call(handle_, n.keyName, input.data(), l.length, output.data(),
                                 &outputLength),
                          VESK_OK);
                EXPECT_EQ(Names(), (CallList{"ZT_ConnectDidu", "ZT_CreateContainer", e.tokenCall,
                                             "ZT_DisconnectDidu"}));
                // The container is opened by the part of the name before the dot, with
                // ZT_CONTAINER_OPEN as the mode.
                const auto open = CallsOf("ZT_CreateContainer")[0];
                EXPECT_EQ(open.text, "k");
                EXPECT_EQ(open.num[1], ZT_CONTAINER_OPEN);
                const auto op = CallsOf(e.tokenCall)[0];
                EXPECT_EQ(op.num[1], l.length);
                EXPECT_EQ(op.num[2], 300) << "the host's capacity reaches the token";
                const uint32_t flag = e.takesFullBlockFlag && l.wholeBlock ? ZT_FULL_BLOCK : 0;
                EXPECT_EQ(op.num[3], n.keyType | flag);
                EXPECT_EQ(op.data[0], input);
                // The fake's transform XORs every byte with 0x5A.
                ASSERT_EQ(outputLength, l.length);
                for (uint32_t i = 0; i < l.length; ++i) {
                    ASSERT_EQ(output[i], input[i] ^ 0x5A) << "byte " << i;
                }
            }
        }
    }
}

// Every export in the table, called on "k.sig", must make exactly these four token calls in this
// order and open the container in ZT_CONTAINER_OPEN mode.
TEST_F(KeysTest, EveryKeyExportFollowsTheCallPattern) {
    for (const auto& e : KeyExports()) {
        SCOPED_TRACE(e.name);
        ztfake::ClearCalls();
        ASSERT_EQ(e.call(handle_, "k.sig"), VESK_OK);
        EXPECT_EQ(Names(), (CallList{"ZT_ConnectDidu", "ZT_CreateContainer", e.tokenCall,
                                     "ZT_DisconnectDidu"}));
        EXPECT_EQ(CallsOf("ZT_CreateContainer")[0].num[1], ZT_CONTAINER_OPEN);
    }
}

// Only the connect call is logged, so after a failed connect no disconnect follows. Each export
// reports its own connectFailure code.
TEST_F(KeysTest, FailedConnectIsReportedWithNothingElseCalled) {
    for (const auto& e : KeyExports()) {
        SCOPED_TRACE(e.name);
        ztfake::ClearCalls();
        ztfake::FailCall("ZT_ConnectDidu", 1);
        EXPECT_EQ(e.call(handle_, "k.sig"), e.connectFailure);
        EXPECT_EQ(Names(), CallList{"ZT_ConnectDidu"});
    }
}

// The container "absent" does not exist, so the open fails. The export still disconnects, but
// makes no key call.
TEST_F(KeysTest, ContainerThatDoesNotOpenGivesMinus3AndNoKeyCall) {
    for (const auto& e : KeyExports()) {
        SCOPED_TRACE(e.name);
        ztfake::ClearCalls();
        EXPECT_EQ(e.call(handle_, "absent.sig"), VESK_E_CONTAINER);
        EXPECT_EQ(Names(), (CallList{"ZT_ConnectDidu", "ZT_CreateContainer", "ZT_DisconnectDidu"}));
    }
}

// The failing token call still appears in the log. It is followed by the disconnect, and the
// export returns its own refused code.
TEST_F(KeysTest, RefusedTokenCallIsReportedAfterTheContainerOpened) {
    for (const auto& e : KeyExports()) {
        SCOPED_TRACE(e.name);
        ztfake::ClearCalls();
        ztfake::FailCall(e.tokenCall, 1);
        EXPECT_EQ(e.call(handle_, "k.sig"), e.refused);
        EXPECT_EQ(Names(), (CallList{"ZT_ConnectDidu", "ZT_CreateContainer", e.tokenCall,
                                     "ZT_DisconnectDidu"}));
    }
}

// With the PIN not verified, Sign and PrivateDecrypt must return VESK_E_REFUSED and leave the 0xEE
// output bytes as they were. The two exports backed by ZT_RSAEncrypt are skipped.
TEST_F(KeysTest, PrivateKeyOperationWithoutTheUserPinFails) {
    ztfake::TokenAt(0).userLoggedIn = false;
    const keystest::Bytes input = Pattern(128);
    const keystest::Bytes untouched(128, 0xEE);
    for (const RsaExport& e : kRsaExports) {
        if (std::string(e.tokenCall) == "ZT_RSAEncrypt") {
            continue;  // the public key needs no PIN
        }
        SCOPED_TRACE(e.name);
        keystest::Bytes output = untouched;
        uint32_t outputLength = 128;
        EXPECT_EQ(e.call(handle_, "k.sig", input.data(), 128, output.data(), &outputLength),
                  VESK_E_REFUSED);
        EXPECT_EQ(output, untouched);
    }
}

// Each case must fail before any token call, so Names() stays empty. Most exports answer -6, while
// GetPublicKey answers -2 for bad arguments, the same code as its failed connect. A null key name
// with a record chooses software verification, and a null name with no record is refused.
TEST_F(KeysTest, BadArgumentsAreRefusedBeforeTheToken) {
    const keystest::Bytes input = Pattern(128);
    unsigned char output[128];
    uint32_t length = sizeof output;
    const RsaPrivateKeyRecord* noPrivate = nullptr;
    RsaPublicKeyRecord publicRecord = keystest::SharedKey(1024).PublicRecord();
    RsaPublicKeyRecord* noPublic = nullptr;
    // The container part is 256 bytes long, which the cases treat as too long.
    const std::string overLong = std::string(256, 'c') + ".sig";
    const unsigned char* in = input.data();

    const struct {
        const char* what;
        std::function<int32_t()> call;
        int32_t expected;
    } cases[] = {
        {"Sign, null handle",
         [&] { return VESK_Sign(nullptr, "k.sig", 0, in, 128, output, &length); }, -6},
        {"Sign, name without dot",
         [&] { return VESK_Sign(handle_, "ksig", 0, in, 128, output, &length); }, -6},
        {"Sign, null name",
         [&] { return VESK_Sign(handle_, nullptr, 0, in, 128, output, &length); }, -6},
        {"Sign, container part of 256 bytes",
         [&] { return VESK_Sign(handle_, overLong.c_str(), 0, in, 128, output, &length); }, -6},
        {"Sign, null input",
         [&] { return VESK_Sign(handle_, "k.sig", 0, nullptr, 128, output, &length); }, -6},
        {"Sign, null output",
         [&] { return VESK_Sign(handle_, "k.sig", 0, in, 128, nullptr, &length); }, -6},
        {"Sign, null length cell",
         [&] { return VESK_Sign(handle_, "k.sig", 0, in, 128, output, nullptr); }, -6},
        {"PrivateDecrypt, null output",
         [&] { return VESK_PrivateDecrypt(handle_, "k.x", 0, in, 128, nullptr, &length); }, -6},
        {"PublicEncrypt, null length cell",
         [&] { return VESK_PublicEncrypt(handle_, "k.x", 0, nullptr, in, 128, output, nullptr); },
         -6},
        {"Verify, neither key name nor record",
         [&] { return VESK_Verify(handle_, nullptr, 0, nullptr, in, 128, output, &length); }, -6},
        {"Verify by token, null input",
         [&] { return VESK_Verify(handle_, "k.x", 0, nullptr, nullptr, 128, output, &length); },
         -6},
        {"Verify in software, null input",
         [&] {
             return VESK_Verify(handle_, nullptr, 0, &publicRecord, nullptr, 128, output, &length);
         },
         -6},
        {"Verify in software, null output",
         [&] { return VESK_Verify(handle_, nullptr, 0, &publicRecord, in, 128, nullptr, &length); },
         -6},
        {"Verify in software, null length cell",
         [&] { return VESK_Verify(handle_, nullptr, 0, &publicRecord, in, 128, output, nullptr); },
         -6},
        {"GenerateKeyPair, name without dot", [&] { return VESK_GenerateKeyPair(handle_, "k"); },
         -6},
        {"SetKeyPair, null record", [&] { return VESK_SetKeyPair(handle_, "k.sig", 0, noPrivate); },
         -6},
        {"GetPublicKey, null record",
         [&] { return VESK_GetPublicKey(handle_, "k.sig", 0, noPublic); }, -2},
        {"GetPublicKey, null handle",
         [&] { return VESK_GetPublicKey(nullptr, "k.sig", 0, &publicRecord); }, -2},
        {"GetPublicKey, name without dot",
         [&] { return VESK_GetPublicKey(handle_, "k", 0, &publicRecord); }, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ztfake::ClearCalls();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_TRUE(Names().empty());
    }
}

}  // namespace
