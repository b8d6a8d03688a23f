// The extension calls, checked through the ZT_ and ZTX_ functions alone,
// against the fake and the PKCS#11 bridge alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend.h"
#include "openssl_keys.h"
#include "ztkey_ext.h"

namespace {

class Extension : public ::testing::Test {
protected:
    void SetUp() override {
        FreshToken();
        ASSERT_EQ(ZT_ConnectDidu(0, &conn_), 0);
        // On a token whose objects are private (the TPM's) containers are
        // made and listed only after a login.
        if (!Token().objectsWithoutLogin) {
            LogIn();
        }
    }
    void TearDown() override { EXPECT_EQ(ZT_DisconnectDidu(conn_), 0); }

    void LogIn() { ASSERT_EQ(ZT_VerifyPin(conn_, "7395", 4, ZT_PIN_USER), 0); }
    ZT_HANDLE Make(const char* name) {
        ZT_HANDLE h = 0;
        EXPECT_EQ(ZT_CreateContainer(conn_, name, &h, ZT_CONTAINER_CREATE), 0) << name;
        return h;
    }
    std::vector<std::string> Names() {
        char buffer[1024];
        uint32_t length = sizeof buffer;
        EXPECT_EQ(ZTX_ListContainers(conn_, buffer, &length), 0);
        std::vector<std::string> names;
        for (size_t at = 0; at < length;) {
            names.emplace_back(buffer + at);
            at += names.back().size() + 1;
        }
        return names;
    }
    // Empty when the container holds no such key.
    static Bytes PublicDer(ZT_HANDLE container, uint32_t type) {
        Bytes der(600);
        uint32_t n = static_cast<uint32_t>(der.size());
        if (ZT_ReadRSAPubKey(container, der.data(), &n, type) != 0) {
            return {};
        }
        der.resize(n);
        return der;
    }
    static Bytes Cert(ZT_HANDLE container, uint32_t type) {
        Bytes der(1024);
        uint32_t n = static_cast<uint32_t>(der.size());
        if (ZT_ReadCert(container, der.data(), &n, type) != 0) {
            return {};
        }
        der.resize(n);
        return der;
    }
    // An OpenSSL key in one slot (a generated one where the token takes no
    // imported keys), a generated one in the other, and a certificate
    // beside each.
    void Fill(ZT_HANDLE c, const DerPair& pair) {
        if (Token().keyImport) {
            ASSERT_EQ(
                ZT_WriteRSAKey(c, pair.publicDer.data(), size(pair.publicDer),
                               pair.privateDer.data(), size(pair.privateDer), ZT_KEY_EXCHANGE),
                0);
        } else {
            ASSERT_EQ(ZT_GenRSAKey(c, ZT_KEY_EXCHANGE), 0);
        }
        ASSERT_EQ(ZT_GenRSAKey(c, ZT_KEY_SIGNATURE), 0);
        for (uint32_t type : {ZT_KEY_EXCHANGE, ZT_KEY_SIGNATURE}) {
            const Bytes cert = {0x30, 0x03, 0x02, 0x01, static_cast<uint8_t>(type)};
            ASSERT_EQ(ZT_WriteCert(c, cert.data(), size(cert), type), 0);
        }
    }
    static uint32_t size(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

    ZT_HANDLE conn_ = 0;
};

TEST_F(Extension, ListsContainersSortedWithTheBufferRules) {
    char buffer[64];
    uint32_t length = sizeof buffer;
    ASSERT_EQ(ZTX_ListContainers(conn_, buffer, &length), 0);
    EXPECT_EQ(length, 0u);
    for (const char* name : {"b", "a", "work key"}) {
        Make(name);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "work key"}));

    length = 5;  // "a\0b\0work key\0" is 13 bytes
    EXPECT_NE(ZTX_ListContainers(conn_, buffer, &length), 0);
    EXPECT_EQ(length, 13u);
    length = 0;
    EXPECT_NE(ZTX_ListContainers(conn_, nullptr, &length), 0);
    EXPECT_EQ(length, 13u);
    EXPECT_NE(ZTX_ListContainers(conn_, buffer, nullptr), 0);
    ZT_HANDLE closed = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &closed), 0);
    ASSERT_EQ(ZT_DisconnectDidu(closed), 0);
    length = sizeof buffer;
    EXPECT_NE(ZTX_ListContainers(closed, buffer, &length), 0);
}

// Each deletion removes exactly its objects: the container's other key,
// the certificates and other containers stay as they were.
TEST_F(Extension, DeleteKeyAndCertTakeOnlyTheirOwnType) {
    const DerPair pair = MakeRsaPair(1024);
    const ZT_HANDLE a = Make("a");
    const ZT_HANDLE b = Make("b");
    LogIn();
    Fill(a, pair);
    Fill(b, pair);
    const Bytes generated = PublicDer(a, ZT_KEY_SIGNATURE);
    ASSERT_FALSE(generated.empty());
    const Bytes bExchange = PublicDer(b, ZT_KEY_EXCHANGE);
    ASSERT_FALSE(bExchange.empty());
    if (Token().keyImport) {
        EXPECT_EQ(bExchange, pair.publicDer);
    }

    ASSERT_EQ(ZTX_DeleteKey(a, ZT_KEY_EXCHANGE), 0);
    EXPECT_TRUE(PublicDer(a, ZT_KEY_EXCHANGE).empty());
    EXPECT_EQ(PublicDer(a, ZT_KEY_SIGNATURE), generated);
    EXPECT_EQ(PublicDer(b, ZT_KEY_EXCHANGE), bExchange);
    EXPECT_EQ(Cert(a, ZT_KEY_EXCHANGE).back(), ZT_KEY_EXCHANGE);
    unsigned char block[128] = {0, 1}, out[256];
    uint32_t n = sizeof out;
    EXPECT_NE(ZT_RSASign(a, block, 128, out, &n, ZT_KEY_EXCHANGE | ZT_FULL_BLOCK), 0);
    EXPECT_NE(ZTX_DeleteKey(a, ZT_KEY_EXCHANGE), 0) << "nothing left to delete";

    ASSERT_EQ(ZTX_DeleteCert(a, ZT_KEY_SIGNATURE), 0);
    EXPECT_TRUE(Cert(a, ZT_KEY_SIGNATURE).empty());
    EXPECT_EQ(Cert(a, ZT_KEY_EXCHANGE).back(), ZT_KEY_EXCHANGE);
    EXPECT_EQ(PublicDer(a, ZT_KEY_SIGNATURE), generated);
    EXPECT_NE(ZTX_DeleteCert(a, ZT_KEY_SIGNATURE), 0);

    for (uint32_t badType : {0u, 3u, ZT_KEY_SIGNATURE | ZT_FULL_BLOCK}) {
        EXPECT_NE(ZTX_DeleteKey(b, badType), 0) << badType;
        EXPECT_NE(ZTX_DeleteCert(b, badType), 0) << badType;
    }
    EXPECT_EQ(PublicDer(b, ZT_KEY_EXCHANGE), bExchange);
    EXPECT_EQ(Cert(b, ZT_KEY_SIGNATURE).back(), ZT_KEY_SIGNATURE);
}

// Without the user PIN nothing is deleted, and a wrong PIN ends the login.
TEST_F(Extension, DeletionNeedsTheUserPin) {
    const ZT_HANDLE a = Make("a");
    LogIn();
    Fill(a, MakeRsaPair(1024));
    ASSERT_NE(ZT_VerifyPin(conn_, "0000", 4, ZT_PIN_USER), 0);
    EXPECT_NE(ZTX_DeleteKey(a, ZT_KEY_SIGNATURE), 0);
    EXPECT_NE(ZTX_DeleteCert(a, ZT_KEY_SIGNATURE), 0);
    EXPECT_NE(ZTX_DeleteContainer(conn_, "a"), 0);
    // Private objects (the TPM's) are looked at after a new login.
    if (!Token().objectsWithoutLogin) {
        LogIn();
    }
    EXPECT_FALSE(PublicDer(a, ZT_KEY_SIGNATURE).empty());
    EXPECT_FALSE(Cert(a, ZT_KEY_SIGNATURE).empty());
    EXPECT_EQ(Names(), std::vector<std::string>{"a"});
}

TEST_F(Extension, DeleteContainerTakesItsKeysAndCertsButNotTheFiles) {
    const DerPair pair = MakeRsaPair(1024);
    const ZT_HANDLE a = Make("a");
    const ZT_HANDLE b = Make("b");
    ZT_HANDLE file = 0;
    ASSERT_EQ(ZT_CreateUserFile(conn_, 2, 3, ZT_FILE_CREATE, &file), 0);
    LogIn();
    Fill(a, pair);
    Fill(b, pair);
    const Bytes bExchange = PublicDer(b, ZT_KEY_EXCHANGE);
    if (Token().keyImport) {
        EXPECT_EQ(bExchange, pair.publicDer);
    }

    ASSERT_EQ(ZTX_DeleteContainer(conn_, "a"), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"b"});
    ZT_HANDLE h = 0;
    EXPECT_NE(ZT_CreateContainer(conn_, "a", &h, ZT_CONTAINER_OPEN), 0);
    EXPECT_TRUE(PublicDer(a, ZT_KEY_EXCHANGE).empty()) << "the old handle reaches nothing";
    EXPECT_NE(ZTX_DeleteContainer(conn_, "a"), 0);
    EXPECT_NE(ZTX_DeleteContainer(conn_, ""), 0);
    EXPECT_NE(ZTX_DeleteContainer(conn_, nullptr), 0);

    // A container made again under the name starts empty.
    const ZT_HANDLE again = Make("a");
    for (uint32_t type : {ZT_KEY_EXCHANGE, ZT_KEY_SIGNATURE}) {
        EXPECT_TRUE(PublicDer(again, type).empty()) << type;
        EXPECT_TRUE(Cert(again, type).empty()) << type;
    }
    EXPECT_EQ(PublicDer(b, ZT_KEY_EXCHANGE), bExchange);
    EXPECT_EQ(Cert(b, ZT_KEY_EXCHANGE).back(), ZT_KEY_EXCHANGE);
    ZT_HANDLE reopened = 0;
    EXPECT_EQ(ZT_CreateUserFile(conn_, 2, 0, ZT_FILE_OPEN, &reopened), 0);
}

// The token of slot 0 is reachable; an index without a token is told apart.
// Wrong PINs show where the token library counts them; a right one clears
// the count. A token with a counter of its own shows its flags only.
TEST_F(Extension, PinStateFollowsWrongAndRightPins) {
    uint32_t flags = 0, wrong = 0, limit = 0;
    ASSERT_EQ(ZTX_PinState(conn_, &flags, &wrong, &limit), 0);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(flags & ZTX_PIN_USER_LOCKED, 0u);
    EXPECT_NE(ZT_VerifyPin(conn_, "0000", 4, ZT_PIN_USER), 0);
    EXPECT_NE(ZT_VerifyPin(conn_, "0001", 4, ZT_PIN_USER), 0);
    ASSERT_EQ(ZTX_PinState(conn_, &flags, &wrong, &limit), 0);
    if (flags & ZTX_PIN_LIBRARY_COUNTS) {
        EXPECT_EQ(wrong, 2u);
        EXPECT_EQ(limit, 10u);
    } else {
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(limit, 0u);
    }
    LogIn();
    ASSERT_EQ(ZTX_PinState(conn_, nullptr, &wrong, nullptr), 0);
    EXPECT_EQ(wrong, 0u);
    EXPECT_NE(ZTX_PinState(0, &flags, &wrong, &limit), 0);
}

TEST_F(Extension, DiagnoseTellsAReachableTokenFromAMissingSlot) {
    uint32_t status = 99;
    char detail[512];
    uint32_t length = sizeof detail;
    ASSERT_EQ(ZTX_Diagnose(0, &status, detail, &length), 0);
    EXPECT_EQ(status, ZTX_STATUS_OK);
    ASSERT_GT(length, 1u);
    EXPECT_EQ(detail[length - 1], '\0');
    EXPECT_EQ(std::string(detail).size(), length - 1);

    length = 0;
    ASSERT_EQ(ZTX_Diagnose(5, &status, nullptr, &length), 0);
    EXPECT_EQ(status, ZTX_STATUS_NO_SUCH_SLOT);
    EXPECT_GT(length, 1u);
    length = 1;
    EXPECT_NE(ZTX_Diagnose(0, &status, detail, &length), 0);
    EXPECT_GT(length, 1u) << "the length needed";
    EXPECT_NE(ZTX_Diagnose(0, nullptr, detail, &length), 0);
}

}  // namespace
