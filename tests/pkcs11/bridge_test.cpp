// Behaviour of the PKCS#11 bridge beyond the common contract: real RSA
// checked against OpenSSL, exact full-block lengths, key sizes, the wrong
// PIN counter, what a format and a blank leave behind.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "openssl_keys.h"
#include "test_token.h"
#include "ztkey_lib.h"

namespace {

auto* const g_token = ::testing::AddGlobalTestEnvironment(new TestTokenEnvironment);

constexpr char kSo[] = "482916";
constexpr char kUser[] = "7395";

int32_t Verify(ZT_HANDLE c, const std::string& pin, uint32_t type = ZT_PIN_USER) {
    return ZT_VerifyPin(c, pin.data(), static_cast<uint32_t>(pin.size()), type);
}

FormatParams Params(const char* userPin) {
    FormatParams p{};
    std::memcpy(p.label, "bridge", 6);
    std::memcpy(p.soPin, kSo, 6);
    p.soPinLength = 6;
    p.userPinLength = static_cast<uint32_t>(std::strlen(userPin));
    std::memcpy(p.userPin, userPin, p.userPinLength);
    return p;
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZT_ConnectDidu(0, &conn_), 0);
        const FormatParams p = Params(kUser);
        ASSERT_EQ(ZT_FormatDidu(conn_, &p), 0);
        ASSERT_EQ(Verify(conn_, kUser), 0);
    }
    void TearDown() override { EXPECT_EQ(ZT_DisconnectDidu(conn_), 0); }

    ZT_HANDLE KeyIn(const char* name, uint32_t type) {
        ZT_HANDLE h = 0;
        ZT_CreateContainer(conn_, name, &h, ZT_CONTAINER_CREATE);
        EXPECT_EQ(ZT_CreateContainer(conn_, name, &h, ZT_CONTAINER_OPEN), 0);
        EXPECT_EQ(ZT_GenRSAKey(h, type), 0);
        return h;
    }
    static Bytes PublicDer(ZT_HANDLE h, uint32_t type) {
        Bytes der(600);
        uint32_t n = static_cast<uint32_t>(der.size());
        EXPECT_EQ(ZT_ReadRSAPubKey(h, der.data(), &n, type), 0);
        der.resize(n);
        return der;
    }
    static Bytes Run(decltype(&ZT_RSASign) op, ZT_HANDLE h, const Bytes& in, uint32_t type,
                     int32_t* rc) {
        Bytes out(512);
        uint32_t n = static_cast<uint32_t>(out.size());
        *rc = op(h, in.data(), static_cast<uint32_t>(in.size()), out.data(), &n, type);
        out.resize(*rc == 0 ? n : 0);
        return out;
    }

    ZT_HANDLE conn_ = 0;
};

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 31);
    }
    b[0] = 0;  // below the modulus
    return b;
}

// Raw blocks must be exactly the modulus size, for 1024-bit keys and for
// 2048-bit ones (chosen by ZTKEY_RSA_BITS); OpenSSL undoes the signature.
TEST_F(Bridge, FullBlockIsExactlyOneModulusAndMatchesOpenSsl) {
    struct Case {
        const char* bits;
        size_t block;
    };
    for (const Case& c : {Case{nullptr, 128}, Case{"2048", 256}}) {
        SCOPED_TRACE(c.block);
        if (c.bits != nullptr) {
            setenv("ZTKEY_RSA_BITS", c.bits, 1);
        }
        const std::string name = "k" + std::to_string(c.block);
        ZT_HANDLE h = KeyIn(name.c_str(), ZT_KEY_SIGNATURE);
        unsetenv("ZTKEY_RSA_BITS");
        const Bytes pub = PublicDer(h, ZT_KEY_SIGNATURE);
        int32_t rc = 0;
        for (size_t length : {c.block - 1, c.block + 1, size_t{128 + 256 - c.block}}) {
            Run(&ZT_RSASign, h, Pattern(length, 3), ZT_KEY_SIGNATURE | ZT_FULL_BLOCK, &rc);
            EXPECT_NE(rc, 0) << length;
            Run(&ZT_RSAEncrypt, h, Pattern(length, 3), ZT_KEY_SIGNATURE | ZT_FULL_BLOCK, &rc);
            EXPECT_NE(rc, 0) << length;
        }
        const Bytes block = Pattern(c.block, 5);
        const Bytes sig = Run(&ZT_RSASign, h, block, ZT_KEY_SIGNATURE | ZT_FULL_BLOCK, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(sig.size(), c.block);
        EXPECT_EQ(RawPublicOp(pub, sig), block);
    }
}

TEST_F(Bridge, Pkcs1SignatureAndEncryptionWithoutTheFlag) {
    ZT_HANDLE h = KeyIn("p", ZT_KEY_EXCHANGE);
    const Bytes pub = PublicDer(h, ZT_KEY_EXCHANGE);
    // A SHA-1 DigestInfo.
    Bytes digestInfo = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                        0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    for (int i = 0; i < 20; ++i) {
        digestInfo.push_back(static_cast<uint8_t>(i * 13));
    }
    int32_t rc = 0;
    const Bytes sig = Run(&ZT_RSASign, h, digestInfo, ZT_KEY_EXCHANGE, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(VerifyPkcs1(pub, digestInfo, sig));

    const Bytes secret = {'s', 'e', 'c', 'r', 'e', 't'};
    const Bytes sealed = Run(&ZT_RSAEncrypt, h, secret, ZT_KEY_EXCHANGE, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(sealed.size(), 128u);
    EXPECT_EQ(Run(&ZT_RSADecrypt, h, sealed, ZT_KEY_EXCHANGE, &rc), secret);
    EXPECT_EQ(rc, 0);
    // Too long for PKCS #1 v1.5 padding in a 1024-bit block.
    Run(&ZT_RSASign, h, Bytes(118, 1), ZT_KEY_EXCHANGE, &rc);
    EXPECT_NE(rc, 0);
    // Decryption never takes the flag.
    Run(&ZT_RSADecrypt, h, sealed, ZT_KEY_EXCHANGE | 0x200, &rc);
    EXPECT_NE(rc, 0);
}

// Offset of the index-th element (from 0) inside the outer SEQUENCE of a
// DER private key.
size_t OffsetOfElement(const Bytes& der, int index) {
    auto lengthAt = [&](size_t* at) {
        size_t n = der[(*at)++];
        if (n & 0x80) {
            size_t count = n & 0x7F;
            n = 0;
            while (count-- > 0) {
                n = (n << 8) | der[(*at)++];
            }
        }
        return n;
    };
    size_t at = 1;
    lengthAt(&at);
    for (int i = 0; i < index; ++i) {
        ++at;  // tag
        at += lengthAt(&at);
    }
    return at;
}

TEST_F(Bridge, ImportRefusesHalvesOfDifferentKeysAndBrokenDer) {
    ZT_HANDLE h = 0;
    ASSERT_EQ(ZT_CreateContainer(conn_, "imp", &h, ZT_CONTAINER_CREATE), 0);
    const DerPair a = MakeRsaPair(1024), b = MakeRsaPair(1024);
    auto write = [&](const Bytes& pub, const Bytes& priv) {
        return ZT_WriteRSAKey(h, pub.data(), static_cast<uint32_t>(pub.size()), priv.data(),
                              static_cast<uint32_t>(priv.size()), ZT_KEY_SIGNATURE);
    };
    EXPECT_NE(write(a.publicDer, b.privateDer), 0);
    // Every truncation of either half is refused.
    for (size_t cut = 0; cut < a.publicDer.size(); ++cut) {
        EXPECT_NE(write(Bytes(a.publicDer.begin(), a.publicDer.begin() + cut), a.privateDer), 0);
    }
    for (size_t cut = 0; cut < a.privateDer.size(); cut += 7) {
        EXPECT_NE(write(a.publicDer, Bytes(a.privateDer.begin(), a.privateDer.begin() + cut)), 0);
    }
    SKIP_UNLESS(Token().keyImport, Token().whyNoKeyImport)
        << " (the broken halves were refused; a whole pair is not imported)";
    ASSERT_EQ(write(a.publicDer, a.privateDer), 0);
    // Importing again replaces the key.
    ASSERT_EQ(write(b.publicDer, b.privateDer), 0);
    EXPECT_EQ(PublicDer(h, ZT_KEY_SIGNATURE), b.publicDer);
    // Parts that do not belong together (d and the CRT coefficient altered,
    // n and e intact) would sign wrongly: refused, and the pair in place stays.
    Bytes broken = a.privateDer;
    broken[OffsetOfElement(broken, 3) + 20] ^= 0x01;  // inside d
    broken.back() ^= 0x01;                            // inside qinv
    EXPECT_NE(write(a.publicDer, broken), 0);
    EXPECT_EQ(PublicDer(h, ZT_KEY_SIGNATURE), b.publicDer);
    int32_t rc = 0;
    const Bytes block = Pattern(128, 9);
    EXPECT_EQ(
        RawPublicOp(b.publicDer, Run(&ZT_RSASign, h, block, ZT_KEY_SIGNATURE | ZT_FULL_BLOCK, &rc)),
        block);
}

// A format closes every session of the token: connections other than the
// caller's stay usable, though what they opened is gone.
TEST_F(Bridge, FormatKeepsOtherConnectionsUsable) {
    ZT_HANDLE other = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &other), 0);
    ZT_HANDLE h = 0;
    ASSERT_EQ(ZT_CreateContainer(other, "c", &h, ZT_CONTAINER_CREATE), 0);
    const FormatParams p = Params("2468");
    ASSERT_EQ(ZT_FormatDidu(conn_, &p), 0);
    unsigned char buf[8];
    EXPECT_EQ(ZT_GenRandom(other, buf, 8), 0);
    EXPECT_NE(ZT_GenRSAKey(h, ZT_KEY_SIGNATURE), 0);
    EXPECT_EQ(Verify(other, "2468"), 0);
    EXPECT_EQ(ZT_DisconnectDidu(other), 0);
    // The format sets the label, blank-padded, and keeps the serial.
    FormatParams wrongSo = Params("2468");
    std::memcpy(wrongSo.soPin, "000000", 6);
    EXPECT_NE(ZT_FormatDidu(conn_, &wrongSo), 0);
    FormatParams tooLong = Params("2468");
    tooLong.userPinLength = 17;
    EXPECT_NE(ZT_FormatDidu(conn_, &tooLong), 0);
}

// A blank under the user's login erases every object and leaves the PINs;
// under SO authority alone it re-initialises the token, which clears the
// user PIN until an unlock or a format sets one.
TEST_F(Bridge, BlankUnderUserOrSo) {
    KeyIn("k", ZT_KEY_SIGNATURE);
    ASSERT_EQ(ZT_BlankDidu(conn_), 0);
    ZT_HANDLE h = 0;
    EXPECT_NE(ZT_CreateContainer(conn_, "k", &h, ZT_CONTAINER_OPEN), 0);
    EXPECT_EQ(Verify(conn_, kUser), 0);

    KeyIn("k", ZT_KEY_SIGNATURE);
    ASSERT_EQ(Verify(conn_, kSo, ZT_PIN_SO), 0);
    ASSERT_EQ(ZT_BlankDidu(conn_), 0);
    EXPECT_NE(Verify(conn_, kUser), 0);
    ASSERT_EQ(ZT_UnlockPin(conn_, kSo, 6, kUser, 4, 0), 0);
    ASSERT_EQ(Verify(conn_, kUser), 0);
    EXPECT_NE(ZT_CreateContainer(conn_, "k", &h, ZT_CONTAINER_OPEN), 0);
}

TEST_F(Bridge, ContainerNamesUpTo255Bytes) {
    ZT_HANDLE h = 0;
    EXPECT_EQ(ZT_CreateContainer(conn_, std::string(255, 'n').c_str(), &h, ZT_CONTAINER_CREATE), 0);
    EXPECT_NE(ZT_CreateContainer(conn_, std::string(256, 'n').c_str(), &h, ZT_CONTAINER_CREATE), 0);
}

TEST(BridgeModule, AModuleThatDoesNotLoadFailsEveryCall) {
    // Checked in a child process: the module is chosen once per process.
    const std::string command = std::string("ZTKEY_PKCS11_MODULE=/nonexistent/module.so ") + PROBE +
                                " state >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
}

// The first line that the probe prints when it runs `what` (with the flag
// file's path) over the stuck module wrapping the module in use, with
// `options` (the wrapper's variables) set.
std::string OverStuckModule(const std::string& options, const std::string& what) {
    const std::string flag =
        (std::filesystem::temp_directory_path() / ("vesk-stuck-" + std::to_string(getpid())))
            .string();
    const std::string command =
        options + " STUCK_MODULE_REAL='" + ModuleInUse() + "' STUCK_MODULE_FLAG='" + flag +
        "' ZTKEY_PKCS11_MODULE=" + STUCK_MODULE + " " + PROBE + " " + what + " '" + flag + "'";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return "";
    }
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_TRUE(read) << command;
    return line;
}

// A module left failing every call, or one that learnt no slot when it was
// initialised, is restarted when no connection is open, and the token is
// found again.
TEST(BridgeModule, AModuleThatLostItsStateIsRestarted) {
    for (const char* blind : {"", "STUCK_MODULE_BLIND=1"}) {
        SCOPED_TRACE(blind);
        EXPECT_EQ(OverStuckModule(blind, "stuck"), "10000000 10000000\n");
    }
}

// A PIN check meets a module that lost its state, on a connection made
// before: the module is restarted under that connection, which goes on
// working, also when the restarted module numbers the token's slot anew.
TEST(BridgeModule, APinCheckRestartsAModuleThatLostItsState) {
    for (const char* renumber : {"", "STUCK_MODULE_RENUMBER=1"}) {
        SCOPED_TRACE(renumber);
        EXPECT_EQ(OverStuckModule(renumber, "stuckpin"), "0 0\n");
    }
}

// A module that lost its state while the user was logged in (between two
// connections) is restarted when the token is next looked for, and the user
// logged in again with the PIN that opened the login (a restart ends the
// module's logins): the process does not lose its login to a module's
// failure.
TEST(BridgeModule, ALoginOutlivesARestart) {
    for (const char* renumber : {"", "STUCK_MODULE_RENUMBER=1"}) {
        SCOPED_TRACE(renumber);
        EXPECT_EQ(OverStuckModule(renumber, "stucklogin"), "1 0 0\n");
    }
}

}  // namespace
