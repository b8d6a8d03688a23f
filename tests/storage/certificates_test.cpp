// Certificates: the index lookup that chooses the container, the key type
// that ".sig" selects, and the fixed container of every read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_fixture.h"
#include "index_image.h"
#include "storage/index_lookup.h"

namespace {

using storage_test::IndexImage;
using ztfake::Bytes;
using ztfake::CallsOf;

class Certificates : public FakeTokenTest {
protected:
    // Puts an index and its containers on the token, as a host would.
    void StoreIndex(std::initializer_list<std::string> names) {
        // File id 1 holds the index. Indexing containers with operator[] creates an empty
        // container for each listed name; empty entries get no container.
        ztfake::TokenAt(0).files[1] = IndexImage(names);
        for (const std::string& name : names) {
            if (!name.empty()) {
                ztfake::TokenAt(0).containers[name];
            }
        }
        // Container "0" is always created, because every certificate read goes to it.
        ztfake::TokenAt(0).containers["0"];
    }
    int32_t Set(const char* keyName) {
        return VESK_SetPublicKeyCert(handle_, keyName, cert_.data(),
                                     static_cast<uint32_t>(cert_.size()));
    }
    // Five arbitrary bytes. They are compared byte for byte after each write and read.
    const Bytes cert_{0x30, 0x82, 0x01, 0x0A, 0xC3};
};

// Entry 3 is "k" and entries 4 to 6 are all "dup", so the lookup must return 4, the first of them.
// Matching uses the text before the first dot and is exact and case-sensitive, so "K", "kk" and
// "du" all miss.
TEST_F(Certificates, LookupFindsTheLowestEntryWithTheName) {
    StoreIndex({"", "", "", "k", "dup", "dup", "dup"});
    struct Case {
        const char* keyName;
        uint32_t entry;  // 99: not found
    };
    // ".sig" has an empty name before its dot; it must not match the empty entries 0 to 2.
    const Case cases[] = {
        {"k.sig", 3},   {"k.x", 3},     {"dup.sig", 4}, {"K.sig", 99},
        {"kk.sig", 99}, {"du.sig", 99}, {".sig", 99},  // empty entries never match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyName);
        ztfake::ClearCalls();
        uint32_t entry = 99;
        char container[vesk::kCertContainerBuffer];
        // Filling the buffer with '#' shows whether a miss leaves it untouched.
        std::memset(container, '#', sizeof container);
        ASSERT_EQ(vesk::FindContainerInIndex(handle_, c.keyName, &entry, container), VESK_OK);
        EXPECT_EQ(entry, c.entry);
        if (c.entry == 99) {
            EXPECT_EQ(container[0], '#') << "left as it was";
        } else {
            // On a hit, the container is the key name up to its first dot; for example, "dup.sig"
            // gives "dup".
            EXPECT_EQ(std::string(container), std::string(c.keyName, std::strchr(c.keyName, '.')));
        }
        const auto open = CallsOf("ZT_CreateUserFile");
        ASSERT_EQ(open.size(), 1u);
        // The recorded index open has file 1, size 956 and 9 as its arguments, and the read that
        // follows asks for all 956 bytes.
        EXPECT_EQ((std::vector<int64_t>{open[0].num[1], open[0].num[2], open[0].num[3]}),
                  (std::vector<int64_t>{1, 956, 9}));
        EXPECT_EQ(CallsOf("ZT_ReadUserFile")[0].num[1], 956);
    }
}

TEST_F(Certificates, LookupReadsAShortIndexFileAsZeroFilled) {
    // 158 bytes: the magic, entry 0, and entry 1 up to the end of its name
    // "0"; the rest of entry 1 is missing from the file.
    ztfake::Bytes image = storage_test::IndexImage({"", "0"});
    // NameOffset(1) + 2 keeps the name byte '0' and its NUL. The missing rest of the record must
    // read as zeros, so entry 1 is still found.
    image.resize(storage_test::NameOffset(1) + 2);
    ztfake::TokenAt(0).files[1] = image;
    uint32_t entry = 99;
    char container[vesk::kCertContainerBuffer] = {};
    ASSERT_EQ(vesk::FindContainerInIndex(handle_, "0.sig", &entry, container), VESK_OK);
    EXPECT_EQ(entry, 1u);
    EXPECT_STREQ(container, "0");
}

// All the cases fit one rule: key type 2 when the name contains ".sig", otherwise 1. So "k.sig2",
// "k.sigsig" and "k..sig" give 2, while "k.SIG" and "k.xsig" give 1. The container is always the
// text before the first dot.
TEST_F(Certificates, SetWritesIntoTheListedContainerWithTheKeyTypeOfSig) {
    StoreIndex({"", "", "", "k"});
    struct Case {
        const char* keyName;
        const char* container;
        uint32_t keyType;
    };
    const Case cases[] = {
        {"k.sig", "k", 2}, {"k.x", "k", 1},    {"k.x.sig", "k", 2},  {"k.sig2", "k", 2},
        {"k.SIG", "k", 1}, {"k.xsig", "k", 1}, {"k.sigsig", "k", 2}, {"k..sig", "k", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyName);
        ztfake::ClearCalls();
        // Clearing the container's certificates first means the check below sees only this case's
        // write.
        ztfake::TokenAt(0).containers[c.container].certificates.clear();
        ASSERT_EQ(Set(c.keyName), VESK_OK);
        const auto open = CallsOf("ZT_CreateContainer");
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].text, c.container);
        // The certificate write opens its container with 2, unlike the 1 an index write uses when
        // it requests containers.
        EXPECT_EQ(open[0].num[1], 2);
        EXPECT_EQ(CallsOf("ZT_WriteCert")[0].num[2], c.keyType);
        EXPECT_EQ(ztfake::TokenAt(0).containers[c.container].certificates[c.keyType], cert_);
        EXPECT_EQ(CallsOf("ZT_ConnectDidu").size(), 2u) << "the lookup and the write connect apart";

        // Reading selects the key type the same way, always from container "0".
        ztfake::TokenAt(0).containers["0"].certificates[c.keyType] = cert_;
        ztfake::ClearCalls();
        // A 32-byte buffer holds the 5-byte certificate. Length comes back as the number of bytes
        // copied.
        Bytes buffer(32, 0);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(VESK_GetPublicKeyCert(handle_, c.keyName, buffer.data(), &length), VESK_OK);
        EXPECT_EQ(CallsOf("ZT_CreateContainer")[0].text, "0");
        EXPECT_EQ(CallsOf("ZT_ReadCert")[0].num[2], c.keyType);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), cert_);
    }
}

// "other" has no index entry, so Set opens a container with the empty name. No such container
// exists, so the call fails with VESK_E_CONTAINER and writes nothing.
TEST_F(Certificates, AnUnlistedContainerLeadsToTheEmptyName) {
    StoreIndex({"k"});
    ztfake::ClearCalls();
    EXPECT_EQ(Set("other.sig"), VESK_E_CONTAINER);
    const auto open = CallsOf("ZT_CreateContainer");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, "");
    EXPECT_TRUE(CallsOf("ZT_WriteCert").empty());
}

// Set connects twice: the first connection is the index lookup's and the second is the write's.
// Any failure ends the sequence with its own code. OpenConnections being 0 shows that every
// connection opened was closed on the way out.
TEST_F(Certificates, SetFailuresGiveTheirCodesAndStop) {
    StoreIndex({"k"});
    struct Case {
        const char* failing;
        int nth;
        int32_t result;
        bool containerOpened;
    };
    const Case cases[] = {
        {"ZT_ConnectDidu", 1, VESK_E_FAILED, false},
        {"ZT_CreateUserFile", 1, VESK_E_REFUSED, false},
        {"ZT_ReadUserFile", 1, VESK_E_READ_OR_ERASE, false},
        {"ZT_ConnectDidu", 2, VESK_E_FAILED, false},
        {"ZT_CreateContainer", 1, VESK_E_CONTAINER, true},
        {"ZT_WriteCert", 1, VESK_E_FAILED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + " #" + std::to_string(c.nth));
        ztfake::ClearCalls();
        // The previous case's injected failure is cleared, so only one failure is active in each
        // case.
        ztfake::ClearFailures();
        ztfake::FailCall(c.failing, c.nth);
        EXPECT_EQ(Set("k.sig"), c.result);
        EXPECT_EQ(CallsOf("ZT_CreateContainer").empty(), !c.containerOpened);
        EXPECT_EQ(CallsOf("ZT_WriteCert").empty(), std::string(c.failing) != "ZT_WriteCert");
        EXPECT_EQ(ztfake::OpenConnections(), 0);
    }
}

TEST_F(Certificates, GetFailuresGiveTheirCodes) {
    Bytes buffer(8, 0);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(VESK_GetPublicKeyCert(handle_, "k.sig", buffer.data(), &length), VESK_E_CONTAINER)
        << "no container 0";
    EXPECT_TRUE(CallsOf("ZT_ReadCert").empty());
    ztfake::TokenAt(0).containers["0"];
    EXPECT_EQ(VESK_GetPublicKeyCert(handle_, "nodot", buffer.data(), &length), VESK_E_FAILED)
        << "no certificate stored";
    EXPECT_EQ(length, buffer.size()) << "no certificate: the cell is left as it was";
    // A buffer too small gives the same code; the cell tells it apart.
    ztfake::TokenAt(0).containers["0"].certificates[1] = Bytes(20, 0x30);  // the exchange key's
    EXPECT_EQ(VESK_GetPublicKeyCert(handle_, "k.x", buffer.data(), &length), VESK_E_FAILED);
    EXPECT_EQ(length, 20u) << "too small: the cell holds the size needed";
    // With the connect failing, the read reports VESK_E_FAILED, not a container error.
    ztfake::FailCall("ZT_ConnectDidu");
    EXPECT_EQ(VESK_GetPublicKeyCert(handle_, "k.sig", buffer.data(), &length), VESK_E_FAILED);
}

// A key name may have at most 127 characters before ".sig"; 128 are refused. Names with no dot,
// empty names, null names and null data, buffer, length or entry pointers are also refused, all
// before any token call.
TEST_F(Certificates, BadKeyNamesAndNullPointersAreRefusedWithoutATokenCall) {
    StoreIndex({std::string(119, 'c')});
    ztfake::ClearCalls();
    const std::string longest = std::string(127, 'c') + ".sig";
    const std::string tooLong = std::string(128, 'c') + ".sig";
    unsigned char buffer[8];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(Set("nodot"), VESK_E_FAILED);
    EXPECT_EQ(Set(""), VESK_E_FAILED);
    EXPECT_EQ(Set(tooLong.c_str()), VESK_E_FAILED);
    EXPECT_EQ(Set(nullptr), VESK_E_FAILED);
    EXPECT_EQ(VESK_SetPublicKeyCert(handle_, "k.sig", nullptr, 4), VESK_E_FAILED);
    EXPECT_EQ(VESK_GetPublicKeyCert(handle_, nullptr, buffer, &length), VESK_E_FAILED);
    EXPECT_EQ(VESK_GetPublicKeyCert(handle_, "k.sig", nullptr, &length), VESK_E_FAILED);
    EXPECT_EQ(VESK_GetPublicKeyCert(handle_, "k.sig", buffer, nullptr), VESK_E_FAILED);
    uint32_t entry = 0;
    char container[vesk::kCertContainerBuffer];
    EXPECT_EQ(vesk::FindContainerInIndex(handle_, "k.sig", nullptr, container), VESK_E_FAILED);
    // ClearCalls ran after StoreIndex, so an empty record proves that none of the refused calls
    // above reached the token.
    EXPECT_TRUE(ztfake::Calls().empty());

    // 127 bytes fit; no index name can be that long, so it is not listed.
    EXPECT_EQ(Set(longest.c_str()), VESK_E_CONTAINER);
    // 119 characters is the longest name an index entry holds. It is found in entry 0 and copied
    // out in full.
    EXPECT_EQ(vesk::FindContainerInIndex(handle_, (std::string(119, 'c') + ".x").c_str(), &entry,
                                         container),
              VESK_OK);
    EXPECT_EQ(entry, 0u);
    EXPECT_EQ(std::string(container), std::string(119, 'c'));
}

}  // namespace
