// Key generation and key import into a token container.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "keys_fixture.h"

namespace {

using keystest::KeysTest;
using keystest::SharedKey;
using ztfake::CallsOf;
using CallList = std::vector<std::string>;

// Each name uses container k; only a part after the first '.' that is exactly sig gives key type
// 2.
const struct {
    const char* keyName;
    uint32_t keyType;
} kNames[] = {{"k.sig", 2}, {"k.x", 1}, {"k.sig.old", 1}};

TEST_F(KeysTest, SetKeyPairWritesPublicDerFirstThenPrivateDer) {
    for (int bits : {1024, 2048}) {
        // Each size uses the same shared key and takes its expected encodings from it.
        const testrsa::Key& key = SharedKey(bits);
        const RsaPrivateKeyRecord record = key.PrivateRecord();
        const keystest::Bytes publicDer = key.PublicDer();
        const keystest::Bytes privateDer = key.PrivateDer();
        for (const auto& n : kNames) {
            SCOPED_TRACE(std::to_string(bits) + " " + n.keyName);
            ztfake::ClearCalls();
            // The container is created first. The record is then converted to DER and written in
            // one ZT_WriteRSAKey call carrying the public encoding and its length, then the
            // private encoding, then the key type.
            ASSERT_EQ(VESK_SetKeyPair(handle_, n.keyName, 0, &record), VESK_OK);
            EXPECT_EQ(Names(), (CallList{"ZT_ConnectDidu", "ZT_CreateContainer", "ZT_WriteRSAKey",
                                         "ZT_DisconnectDidu"}));
            EXPECT_EQ(CallsOf("ZT_CreateContainer")[0].text, "k");
            const auto write = CallsOf("ZT_WriteRSAKey")[0];
            EXPECT_EQ(write.num[1], static_cast<int64_t>(publicDer.size()));
            EXPECT_EQ(write.num[2], static_cast<int64_t>(privateDer.size()));
            EXPECT_EQ(write.num[3], n.keyType);
            EXPECT_EQ(write.data[0], publicDer);
            EXPECT_EQ(write.data[1], privateDer);
        }
    }
}

TEST_F(KeysTest, SetKeyPairRefusesRecordsThatDoNotConvertBeforeOpeningTheContainer) {
    const struct {
        const char* field;
        size_t offset;
        size_t length;
    } zeroed[] = {
        {"modulus", offsetof(RsaPrivateKeyRecord, modulus), 256},
        {"publicExponent", offsetof(RsaPrivateKeyRecord, publicExponent), 256},
        {"privateExponent", offsetof(RsaPrivateKeyRecord, privateExponent), 256},
        {"prime2", offsetof(RsaPrivateKeyRecord, prime2), 128},
        {"coefficient", offsetof(RsaPrivateKeyRecord, coefficient), 128},
    };
    for (const auto& z : zeroed) {
        SCOPED_TRACE(z.field);
        RsaPrivateKeyRecord record = SharedKey(1024).PrivateRecord();
        // Only the chosen field is zeroed, in a copy of a valid record.
        std::memset(reinterpret_cast<unsigned char*>(&record) + z.offset, 0, z.length);
        const RsaPrivateKeyRecord before = record;
        ztfake::ClearCalls();
        // The conversion fails, so the call connects and disconnects but creates no container,
        // writes nothing and returns VESK_E_FAILED.
        EXPECT_EQ(VESK_SetKeyPair(handle_, "k.sig", 0, &record), VESK_E_FAILED);
        EXPECT_EQ(Names(), (CallList{"ZT_ConnectDidu", "ZT_DisconnectDidu"}));
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "the record is only read";
    }
}

TEST_F(KeysTest, GenerateKeyPairAsksForTheNamedKeyAndItCanBeRead) {
    for (const auto& n : kNames) {
        SCOPED_TRACE(n.keyName);
        // Clearing the container's keys makes each name generate into an empty container.
        ztfake::TokenAt(0).containers["k"].keys.clear();
        ztfake::ClearCalls();
        ASSERT_EQ(VESK_GenerateKeyPair(handle_, n.keyName), VESK_OK);
        const auto generate = CallsOf("ZT_GenRSAKey");
        ASSERT_EQ(generate.size(), 1u);
        // The generate call carries the key type chosen by the name.
        EXPECT_EQ(generate[0].num[1], n.keyType);

        RsaPublicKeyRecord record{};
        ASSERT_EQ(VESK_GetPublicKey(handle_, n.keyName, 0, &record), VESK_OK);
        // The record read back must match the public DER that the fake generated for that
        // container and type, decoded on its own.
        const RsaPublicKeyRecord expected =
            testrsa::Key::FromPublicDer(ztfake::GeneratedPublicDer("k", n.keyType)).PublicRecord();
        EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
    }
}

}  // namespace
