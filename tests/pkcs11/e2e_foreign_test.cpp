// Key pairs and certificates that another tool put on the token are
// containers too, named by their label or the hex of their id: they sign,
// decrypt and export through the library, and nothing of theirs is written.
#include <algorithm>
#include <cstdio>

#include "e2e_support.h"
#include "openssl_keys.h"
#include "ztkey_ext.h"
#include "ztkey_lib.h"

namespace {

class Foreign : public EndToEnd {
protected:
    void SetUp() override {
        // The pair is made by pkcs11-tool, another process.
        SKIP_UNLESS(Token().otherProcessesSeen, Token().whyOtherProcessesUnseen);
        EndToEnd::SetUp();
        ASSERT_EQ(Verify(kFormatUserPin), 0);
        int status = 0;
        const std::string out =
            RunCommand(Pkcs11Tool() + " --login --pin " + kFormatUserPin +
                           " --keypairgen --key-type rsa:2048 --id 01 --label 'Signature key' 2>&1",
                       &status);
        ASSERT_EQ(status, 0) << out;
    }

    static std::string ForeignNames() {
        ZT_HANDLE c = 0;
        EXPECT_EQ(ZT_ConnectDidu(0, &c), 0);
        char names[256];
        uint32_t n = sizeof names;
        EXPECT_EQ(ZTX_ListForeignPairs(c, names, &n), 0);
        EXPECT_EQ(ZT_DisconnectDidu(c), 0);
        std::string out(names, n);
        std::replace(out.begin(), out.end(), '\0', '|');
        return out;
    }

    RsaPublicKeyRecord Public(const char* key, int32_t* rc) {
        RsaPublicKeyRecord r{};
        *rc = VESK_GetPublicKey(handle_, key, 0, &r);
        return r;
    }
};

TEST_F(Foreign, APairMadeByPkcs11ToolSignsAndExportsByLabelAndById) {
    const std::string before = ListObjects();
    EXPECT_EQ(ForeignNames(), "Signature key|");
    Bytes block(256);
    for (size_t i = 1; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 13);
    }
    for (const char* key : {"Signature key.sig", "01.sig", "Signature key.x"}) {
        SCOPED_TRACE(key);
        int32_t rc = 0;
        const RsaPublicKeyRecord record = Public(key, &rc);
        ASSERT_EQ(rc, 0);
        Bytes sig(256);
        uint32_t n = 256;
        ASSERT_EQ(VESK_Sign(handle_, key, 0, block.data(), 256, sig.data(), &n), 0);
        EXPECT_EQ(RawPublicOp(PublicDerOf(record), sig), block);
    }
    // The pair may decrypt too (pkcs11-tool allows it): it serves as the
    // exchange key, for what OpenSSL encrypted to its public key.
    const Bytes message = {'t', 'o', ' ', 't', 'h', 'e', ' ', 'p', 'a', 'i', 'r'};
    for (const char* key : {"Signature key.enc", "01.enc"}) {
        SCOPED_TRACE(key);
        int32_t rc = 0;
        const RsaPublicKeyRecord record = Public(key, &rc);
        ASSERT_EQ(rc, 0);
        const Bytes sealed = Pkcs1Encrypt(PublicDerOf(record), message);
        ASSERT_EQ(sealed.size(), 256u);
        Bytes opened(256);
        uint32_t n = 256;
        ASSERT_EQ(VESK_PrivateDecrypt(handle_, key, 0, sealed.data(), 256, opened.data(), &n), 0);
        opened.resize(n);
        EXPECT_EQ(opened, message);
    }
    // The name is taken; nothing of ours goes into the pair.
    EXPECT_NE(VESK_GenerateKeyPair(handle_, "Signature key.sig"), 0);
    EXPECT_NE(VESK_GenerateKeyPair(handle_, "01.sig"), 0);
    ZT_HANDLE c = 0, h = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &c), 0);
    EXPECT_EQ(ZT_CreateContainer(c, "Signature key", &h, ZT_CONTAINER_CREATE), -4);
    ASSERT_EQ(ZT_CreateContainer(c, "01", &h, ZT_CONTAINER_OPEN), 0);
    const unsigned char cert[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(ZT_WriteCert(h, cert, sizeof cert, ZT_KEY_SIGNATURE), -11);
    EXPECT_EQ(ListObjects(), before);

    // A certificate that the other tool stored beside the pair is the
    // container's certificate.
    const std::string file = ::testing::TempDir() + "foreign-cert.der";
    int status = 0;
    RunCommand(
        "openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj /CN=elsewhere "
        "-days 1 -outform DER -out '" +
            file + "' 2>&1 && " + Pkcs11Tool() + " --login --pin " + kFormatUserPin +
            " --write-object '" + file + "' --type cert --id 01 --label 'Signature key' 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    unsigned char buf[2048];
    uint32_t n = sizeof buf;
    ASSERT_EQ(ZT_ReadCert(h, buf, &n, ZT_KEY_SIGNATURE), 0);
    FILE* in = std::fopen(file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    Bytes stored(4096);
    stored.resize(std::fread(stored.data(), 1, stored.size(), in));
    std::fclose(in);
    EXPECT_EQ(Bytes(buf, buf + n), stored);
    EXPECT_EQ(ZT_DisconnectDidu(c), 0);
}

TEST_F(Foreign, ATwiceUsedLabelIsNeverResolvedToOneOfThePairs) {
    int status = 0;
    RunCommand(Pkcs11Tool() + " --login --pin " + kFormatUserPin +
                   " --keypairgen --key-type rsa:1024 --id 02 --label 'Signature key' 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    int32_t rc = 0;
    Public("Signature key.sig", &rc);
    EXPECT_NE(rc, 0);
    Public("01.sig", &rc);
    EXPECT_EQ(rc, 0);
    Public("02.sig", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ForeignNames(), "01|02|");
}

}  // namespace
