// What every implementation of the token library must do, checked through
// the ZT_ functions alone. The same source runs against the in-memory fake
// and against the PKCS#11 bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backend.h"
#include "openssl_keys.h"
#include "ztkey_lib.h"

namespace {

// Must match the PINs FreshToken gives the token. The ChangePin and UnlockPin calls below pass
// lengths as literals (6 for the SO PIN, 4 for the user PIN), so changing these strings means
// changing those counts too.
constexpr char kSo[] = "482916";
constexpr char kUser[] = "7395";

// The length comes from pin.size(), so an empty string is sent with length 0 rather than as a null
// pointer.
int32_t Verify(ZT_HANDLE c, const std::string& pin, uint32_t type) {
    return ZT_VerifyPin(c, pin.data(), static_cast<uint32_t>(pin.size()), type);
}

// Each test starts on a token reset by FreshToken, with conn_ connected to slot 0; any helper
// failure is recorded but still returns, so a test goes on with a zero handle.
class Contract : public ::testing::Test {
protected:
    void SetUp() override {
        FreshToken();
        ASSERT_EQ(ZT_ConnectDidu(0, &conn_), 0);
        ASSERT_NE(conn_, 0u);
    }
    // conn_ is 0 only when Reconnect failed after disconnecting, so the connection is never closed
    // twice.
    void TearDown() override {
        if (conn_ != 0) {
            EXPECT_EQ(ZT_DisconnectDidu(conn_), 0);
        }
    }
    ZT_HANDLE Open(const char* name, uint32_t mode = ZT_CONTAINER_OPEN) {
        ZT_HANDLE h = 0;
        EXPECT_EQ(ZT_CreateContainer(conn_, name, &h, mode), 0) << name;
        return h;
    }
    // The create result is ignored so the helper works whether or not the container exists; the
    // handle always comes from the open that follows.
    ZT_HANDLE NewKey(const char* name, uint32_t type) {
        ZT_HANDLE h = 0;
        ZT_CreateContainer(conn_, name, &h, ZT_CONTAINER_CREATE);
        h = Open(name);
        EXPECT_EQ(ZT_GenRSAKey(h, type), 0);
        return h;
    }
    // n goes in as the buffer's capacity and comes back as the length written, so the resize trims
    // the 600 bytes down to the key's DER.
    Bytes PublicDer(ZT_HANDLE container, uint32_t type) {
        Bytes der(600);
        uint32_t n = static_cast<uint32_t>(der.size());
        EXPECT_EQ(ZT_ReadRSAPubKey(container, der.data(), &n, type), 0);
        der.resize(n);
        return der;
    }
    // Opens with size 0, yet the tests expect the stored length back: after creating file 3 with
    // size 5, this returns five zero bytes.
    Bytes ReadFile(uint32_t id) {
        ZT_HANDLE f = 0;
        EXPECT_EQ(ZT_CreateUserFile(conn_, id, 0, ZT_FILE_OPEN, &f), 0);
        Bytes out(4096);
        uint32_t n = static_cast<uint32_t>(out.size());
        EXPECT_EQ(ZT_ReadUserFile(f, out.data(), &n), 0);
        out.resize(n);
        return out;
    }
    // conn_ is cleared between the two steps so that TearDown skips the disconnect if the new
    // connect fails. Container and file handles from the old connection stop working, as
    // ClosedUnknownAndMismatchedHandlesAreRefused checks.
    void Reconnect() {
        ASSERT_EQ(ZT_DisconnectDidu(conn_), 0);
        conn_ = 0;
        ASSERT_EQ(ZT_ConnectDidu(0, &conn_), 0);
    }
    // For a test of something else than logins, on a token whose objects
    // are private (the TPM's): the user logged in first.
    void LoginIfObjectsNeedIt() {
        if (!Token().objectsWithoutLogin) {
            ASSERT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);
        }
    }

    ZT_HANDLE conn_ = 0;
};

// Each character of the state stands for a slot, and only slot 0 holds a token, so only '1' leads.
// Connecting to slots 1 to 9 must fail, and so must null output pointers.
TEST_F(Contract, DeviceStateShowsTheOneTokenAndOnlyItsSlotConnects) {
    char state[8] = {};
    uint32_t length = 8;
    ASSERT_EQ(ZT_GetDevState(state, &length), 0);
    EXPECT_EQ(std::string(state, 8), "10000000");
    for (uint32_t slot = 1; slot < 10; ++slot) {
        ZT_HANDLE c = 0;
        EXPECT_NE(ZT_ConnectDidu(slot, &c), 0) << slot;
    }
    EXPECT_NE(ZT_GetDevState(nullptr, &length), 0);
    EXPECT_NE(ZT_ConnectDidu(0, nullptr), 0);
}

// Every function given a handle that is closed, unknown or of another kind
// fails and nothing crashes.
TEST_F(Contract, ClosedUnknownAndMismatchedHandlesAreRefused) {
    // The login comes first so that the key and the file can be made on every token, including one
    // whose objects are private.
    ASSERT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);
    ZT_HANDLE container = NewKey("k", ZT_KEY_SIGNATURE);
    ZT_HANDLE file = 0;
    ASSERT_EQ(ZT_CreateUserFile(conn_, 2, 4, ZT_FILE_CREATE, &file), 0);
    ZT_HANDLE closed = 0;
    // A handle that was valid and then disconnected, so refusing it needs more than a zero check.
    ASSERT_EQ(ZT_ConnectDidu(0, &closed), 0);
    ASSERT_EQ(ZT_DisconnectDidu(closed), 0);

    unsigned char buf[256] = {};
    uint32_t n = sizeof buf;
    FormatParams params{};
    // The lambdas share buf and n by reference. Each call with an in/out length sets n again
    // first, so an earlier call's written length never shrinks the capacity. The numeric arguments
    // do not matter here: every call must fail on its handle alone.
    const std::vector<std::pair<const char*, std::function<int32_t(ZT_HANDLE)>>> calls = {
        {"Disconnect", [](ZT_HANDLE h) { return ZT_DisconnectDidu(h); }},
        {"SetParam",
         [](ZT_HANDLE h) {
             uint32_t v = 13;
             return ZT_SetDiduParam(h, 13, &v, 4, 0);
         }},
        {"GetParam",
         [&](ZT_HANDLE h) {
             n = 20;
             return ZT_GetDiduParam(h, 3, buf, &n, 0);
         }},
        {"Container",
         [&](ZT_HANDLE h) {
             ZT_HANDLE o;
             return ZT_CreateContainer(h, "k", &o, 2);
         }},
        {"Random", [&](ZT_HANDLE h) { return ZT_GenRandom(h, buf, 8); }},
        {"Sign",
         [&](ZT_HANDLE h) {
             n = 256;
             return ZT_RSASign(h, buf, 128, buf, &n, 0x102);
         }},
        {"Decrypt",
         [&](ZT_HANDLE h) {
             n = 256;
             return ZT_RSADecrypt(h, buf, 128, buf, &n, 2);
         }},
        {"Encrypt",
         [&](ZT_HANDLE h) {
             n = 256;
             return ZT_RSAEncrypt(h, buf, 128, buf, &n, 0x102);
         }},
        {"ReadPub",
         [&](ZT_HANDLE h) {
             n = 256;
             return ZT_ReadRSAPubKey(h, buf, &n, 2);
         }},
        {"WriteKey", [&](ZT_HANDLE h) { return ZT_WriteRSAKey(h, buf, 4, buf, 4, 2); }},
        {"GenKey", [](ZT_HANDLE h) { return ZT_GenRSAKey(h, 2); }},
        {"Verify", [](ZT_HANDLE h) { return ZT_VerifyPin(h, kUser, 4, 2); }},
        {"Change", [](ZT_HANDLE h) { return ZT_ChangePin(h, kUser, 4, kUser, 4, 2); }},
        {"Unlock", [](ZT_HANDLE h) { return ZT_UnlockPin(h, kSo, 6, kUser, 4, 0); }},
        {"CreateFile",
         [&](ZT_HANDLE h) {
             ZT_HANDLE o;
             return ZT_CreateUserFile(h, 2, 4, 9, &o);
         }},
        {"ReadFile",
         [&](ZT_HANDLE h) {
             n = 256;
             return ZT_ReadUserFile(h, buf, &n);
         }},
        {"WriteFile", [&](ZT_HANDLE h) { return ZT_WriteUserFile(h, buf, 4); }},
        {"ReadCert",
         [&](ZT_HANDLE h) {
             n = 256;
             return ZT_ReadCert(h, buf, &n, 2);
         }},
        {"WriteCert", [&](ZT_HANDLE h) { return ZT_WriteCert(h, buf, 4, 2); }},
        {"Format", [&](ZT_HANDLE h) { return ZT_FormatDidu(h, &params); }},
        {"Blank", [](ZT_HANDLE h) { return ZT_BlankDidu(h); }},
    };
    for (const auto& [name, call] : calls) {
        // Every call is tried with 0, the disconnected handle and 0x7FFFFFF0; the streamed name
        // and handle show which one was not refused.
        for (ZT_HANDLE bad : {ZT_HANDLE{0}, closed, ZT_HANDLE{0x7FFFFFF0}}) {
            EXPECT_NE(call(bad), 0) << name << " with handle " << bad;
        }
    }
    // A container or file handle is no connection, and a connection no container.
    EXPECT_NE(ZT_GenRandom(container, buf, 8), 0);
    EXPECT_NE(ZT_GenRandom(file, buf, 8), 0);
    // n is set again because the refused calls above may have changed it.
    n = sizeof buf;
    EXPECT_NE(ZT_ReadCert(conn_, buf, &n, 2), 0);
    EXPECT_NE(ZT_ReadUserFile(container, buf, &n), 0);
    // Handles made on a connection die with it.
    Reconnect();
    EXPECT_NE(ZT_GenRSAKey(container, 2), 0);
    n = sizeof buf;
    EXPECT_NE(ZT_ReadUserFile(file, buf, &n), 0);
}

TEST_F(Contract, SerialAndParameters) {
    unsigned char serial[ZT_SERIAL_MAX] = {};
    uint32_t n = sizeof serial;
    ASSERT_EQ(ZT_GetDiduParam(conn_, ZT_PARAM_SERIAL, serial, &n, 0), 0);
    ASSERT_GT(n, 0u);
    ASSERT_LE(n, ZT_SERIAL_MAX);
    // Kept because n is overwritten by the calls below.
    const uint32_t full = n;
    // Too small: refused, and the cell tells the length needed.
    n = full - 1;
    EXPECT_NE(ZT_GetDiduParam(conn_, ZT_PARAM_SERIAL, serial, &n, 0), 0);
    EXPECT_EQ(n, full);
    // The serial stays the same across connections.
    unsigned char again[ZT_SERIAL_MAX] = {};
    Reconnect();
    n = sizeof again;
    ASSERT_EQ(ZT_GetDiduParam(conn_, ZT_PARAM_SERIAL, again, &n, 0), 0);
    EXPECT_EQ(Bytes(serial, serial + full), Bytes(again, again + n));
    // Parameter 99 is unknown; n still holds the serial's length from the read before.
    EXPECT_NE(ZT_GetDiduParam(conn_, 99, again, &n, 0), 0);
    const uint32_t thirteen = 13;
    // Setting parameter 13 with a 4-byte value must be accepted.
    EXPECT_EQ(ZT_SetDiduParam(conn_, 13, &thirteen, 4, 0), 0);
}

TEST_F(Contract, ContainerModes) {
    LoginIfObjectsNeedIt();
    ZT_HANDLE h = 0;
    struct Case {
        const char* name;
        uint32_t mode;
        bool accepted;
    };
    // The rows run in order against one token, so each depends on the ones before: the third
    // CREATE fails only because the second made "abc".
    const Case cases[] = {
        {"abc", ZT_CONTAINER_OPEN, false},  // not there yet
        {"abc", ZT_CONTAINER_CREATE, true},
        {"abc", ZT_CONTAINER_CREATE, false},  // exists, even with no key in it
        {"abc", ZT_CONTAINER_OPEN, true},
        {"abc.sig", ZT_CONTAINER_OPEN, false},  // names are whole strings
        {"abc.sig", ZT_CONTAINER_CREATE, true},
        {"", ZT_CONTAINER_CREATE, false},
        {"", ZT_CONTAINER_OPEN, false},
        {"abc", 3, false},
    };
    for (const Case& c : cases) {
        // Comparing with == 0 makes every nonzero error code count as a refusal.
        EXPECT_EQ(ZT_CreateContainer(conn_, c.name, &h, c.mode) == 0, c.accepted)
            << "'" << c.name << "' mode " << c.mode;
    }
    EXPECT_NE(ZT_CreateContainer(conn_, nullptr, &h, ZT_CONTAINER_CREATE), 0);
    // A container outlives the connection that made it.
    Reconnect();
    EXPECT_EQ(ZT_CreateContainer(conn_, "abc", &h, ZT_CONTAINER_OPEN), 0);
}

TEST_F(Contract, PinsVerifyChangeAndUnlock) {
    EXPECT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);
    // A second right verify while already logged in still succeeds.
    EXPECT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);  // again, already logged in
    EXPECT_NE(Verify(conn_, "0000", ZT_PIN_USER), 0);
    EXPECT_NE(Verify(conn_, "", ZT_PIN_USER), 0);
    EXPECT_EQ(Verify(conn_, kSo, ZT_PIN_SO), 0);
    EXPECT_NE(Verify(conn_, "000000", ZT_PIN_SO), 0);
    // The right user PIN under the unknown PIN type 3 is still refused.
    EXPECT_NE(Verify(conn_, kUser, 3), 0);
    // A right PIN before the count of wrong ones reaches a token's own
    // limit (3 on opencryptoki).
    EXPECT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);

    EXPECT_NE(ZT_ChangePin(conn_, "1111", 4, "2468", 4, ZT_PIN_USER), 0);
    // ASSERT, because every check after this depends on the PIN now being 2468.
    ASSERT_EQ(ZT_ChangePin(conn_, kUser, 4, "2468", 4, ZT_PIN_USER), 0);
    EXPECT_NE(Verify(conn_, kUser, ZT_PIN_USER), 0);
    EXPECT_EQ(Verify(conn_, "2468", ZT_PIN_USER), 0);

    EXPECT_NE(ZT_UnlockPin(conn_, "000000", 6, "1357", 4, 0), 0);
    EXPECT_EQ(Verify(conn_, "2468", ZT_PIN_USER), 0);  // a refused unlock changes nothing
    // The last argument is passed as 0. A successful unlock replaces the user PIN, so the old 2468
    // stops working.
    ASSERT_EQ(ZT_UnlockPin(conn_, kSo, 6, "1357", 4, 0), 0);
    EXPECT_NE(Verify(conn_, "2468", ZT_PIN_USER), 0);
    EXPECT_EQ(Verify(conn_, "1357", ZT_PIN_USER), 0);
}

// The profile's count of wrong user PINs in a row (verify or change; 10
// where the library counts) locks the user PIN, the right one included,
// for every connection, until the SO unlocks it.
TEST_F(Contract, WrongUserPinsLockUntilUnlock) {
    // The profile's lockout now applies. With limit 10 and a right PIN that clears the count: 9
    // wrong, 1 right, 9 wrong, and the wrong ChangePin is the tenth in a row.
    UseRealLockout();
    const int limit = Token().wrongUserPinsToLock;
    if (Token().rightPinClearsCount) {
        for (int i = 0; i < limit - 1; ++i) {
            ASSERT_NE(Verify(conn_, "0000", ZT_PIN_USER), 0);
        }
        // Without this reset, the second loop would pass the limit early and lock before the
        // ChangePin below.
        ASSERT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);  // a right PIN starts the count again
    }
    for (int i = 0; i < limit - 1; ++i) {
        ASSERT_NE(Verify(conn_, "0000", ZT_PIN_USER), 0);
    }
    ASSERT_NE(ZT_ChangePin(conn_, "0000", 4, "1111", 4, ZT_PIN_USER), 0);
    // Locked now, so even the right PIN is refused, by verify and by change alike.
    EXPECT_NE(Verify(conn_, kUser, ZT_PIN_USER), 0);
    EXPECT_NE(ZT_ChangePin(conn_, kUser, 4, "1111", 4, ZT_PIN_USER), 0);
    // The lock is kept on the token, not in the connection.
    Reconnect();
    EXPECT_NE(Verify(conn_, kUser, ZT_PIN_USER), 0);
    // Where the SO cannot unlock, the refusal is checked and the rest is skipped with the
    // profile's reason.
    if (!Token().soUnlocksLockedPin) {
        EXPECT_NE(ZT_UnlockPin(conn_, kSo, 6, "2468", 4, 0), 0);
    }
    SKIP_UNLESS(Token().soUnlocksLockedPin, Token().whyNoSoUnlock);
    // The unlock also sets the new user PIN, 2468.
    ASSERT_EQ(ZT_UnlockPin(conn_, kSo, 6, "2468", 4, 0), 0);
    EXPECT_EQ(Verify(conn_, "2468", ZT_PIN_USER), 0);
}

TEST_F(Contract, LoginLastsFromOneConnectionToTheNextAndAWrongPinEndsIt) {
    ASSERT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);
    NewKey("k", ZT_KEY_SIGNATURE);
    // The login made on the old connection must still hold: the sign after reopening needs no
    // verify.
    Reconnect();
    // The leading 0x00 keeps the 128-byte raw block below a 1024-bit modulus.
    unsigned char block[128] = {0x00, 0x01, 0x02};
    unsigned char out[128];
    uint32_t n = sizeof out;
    ZT_HANDLE h = Open("k");
    EXPECT_EQ(ZT_RSASign(h, block, 128, out, &n, ZT_KEY_SIGNATURE | ZT_FULL_BLOCK), 0);
    // The wrong PIN ends the login.
    EXPECT_NE(Verify(conn_, "0000", ZT_PIN_USER), 0);
    Reconnect();
    const int32_t opened = ZT_CreateContainer(conn_, "k", &h, ZT_CONTAINER_OPEN);
    // Where objects are private, nobody logged in means the container cannot even be opened, so
    // the test ends there.
    if (!Token().objectsWithoutLogin) {
        EXPECT_NE(opened, 0) << "a private container is found with nobody logged in";
        return;
    }
    ASSERT_EQ(opened, 0);
    n = sizeof out;
    EXPECT_NE(ZT_RSASign(h, block, 128, out, &n, ZT_KEY_SIGNATURE | ZT_FULL_BLOCK), 0);
}

// The private operation undone by the public one, on a generated key and on
// one imported from OpenSSL, for both key types; output cells too small are
// refused and tell the size needed.
TEST_F(Contract, RawBlocksRoundTripThroughSignAndEncrypt) {
    ASSERT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);
    const DerPair imported = MakeRsaPair(1024);
    ASSERT_FALSE(imported.publicDer.empty());
    // Generated keys run first, so a skip on the imported pass still leaves them checked.
    for (bool import : {false, true}) {
        if (import) {
            SKIP_UNLESS(Token().keyImport, Token().whyNoKeyImport)
                << " (generated keys checked, imported ones not)";
        }
        for (uint32_t type : {ZT_KEY_EXCHANGE, ZT_KEY_SIGNATURE}) {
            SCOPED_TRACE(testing::Message()
                         << "type " << type << (import ? " imported" : " generated"));
            ZT_HANDLE h = 0;
            // Joins source and type so each of the four passes gets its own container.
            const std::string name = (import ? "imp" : "gen") + std::to_string(type);
            if (import) {
                ZT_CreateContainer(conn_, name.c_str(), &h, ZT_CONTAINER_CREATE);
                h = Open(name.c_str());
                ASSERT_EQ(ZT_WriteRSAKey(h, imported.publicDer.data(),
                                         static_cast<uint32_t>(imported.publicDer.size()),
                                         imported.privateDer.data(),
                                         static_cast<uint32_t>(imported.privateDer.size()), type),
                          0);
                // The public key read back must equal the imported DER byte for byte.
                EXPECT_EQ(PublicDer(h, type), imported.publicDer);
            } else {
                h = NewKey(name.c_str(), type);
            }
            Bytes block(128);
            // i * 7 + 1 is cut to 8 bits; for example i = 40 gives 281, stored as 25.
            for (size_t i = 0; i < block.size(); ++i) {
                block[i] = static_cast<uint8_t>(i * 7 + 1);
            }
            block[0] = 0x00;  // below any 1024-bit modulus
            Bytes sig(128);
            // 10 bytes is too small: the sign is refused and n comes back as 128, which the next
            // sign then uses as its capacity.
            uint32_t n = 10;
            EXPECT_NE(ZT_RSASign(h, block.data(), 128, sig.data(), &n, type | ZT_FULL_BLOCK), 0);
            EXPECT_EQ(n, 128u);
            ASSERT_EQ(ZT_RSASign(h, block.data(), 128, sig.data(), &n, type | ZT_FULL_BLOCK), 0);
            ASSERT_EQ(n, 128u);
            EXPECT_NE(sig, block);
            Bytes back(128);
            n = 128;
            // The public operation must undo the private one exactly, giving the original block
            // back.
            ASSERT_EQ(ZT_RSAEncrypt(h, sig.data(), 128, back.data(), &n, type | ZT_FULL_BLOCK), 0);
            EXPECT_EQ(back, block);
            // The other key type of the container holds no key.
            n = 128;
            EXPECT_NE(ZT_RSASign(h, block.data(), 128, sig.data(), &n, (3 - type) | ZT_FULL_BLOCK),
                      0);
            // The type value 3 must be refused as well.
            EXPECT_NE(ZT_RSASign(h, block.data(), 128, sig.data(), &n, 3 | ZT_FULL_BLOCK), 0);
        }
    }
}

TEST_F(Contract, KeyOperationsNeedTheUserPinButReadingThePublicKeyDoesNot) {
    ASSERT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);
    ZT_HANDLE h = NewKey("k", ZT_KEY_EXCHANGE);
    const Bytes der = PublicDer(h, ZT_KEY_EXCHANGE);
    ASSERT_GT(der.size(), 128u);
    // One byte short: refused, and n comes back as the full DER length.
    uint32_t n = static_cast<uint32_t>(der.size()) - 1;
    Bytes small(n);
    EXPECT_NE(ZT_ReadRSAPubKey(h, small.data(), &n, ZT_KEY_EXCHANGE), 0);
    EXPECT_EQ(n, der.size());
    EXPECT_NE(Verify(conn_, "0000", ZT_PIN_USER), 0);  // logged out now
    // The container was opened before: its public key is read without a
    // login on every token (public key objects are public even where data
    // objects cannot be).
    EXPECT_EQ(PublicDer(h, ZT_KEY_EXCHANGE), der);
    unsigned char block[128] = {};
    unsigned char out[128];
    n = sizeof out;
    // Signing and decrypting both need the login that the wrong PIN just ended.
    EXPECT_NE(ZT_RSASign(h, block, 128, out, &n, ZT_KEY_EXCHANGE | ZT_FULL_BLOCK), 0);
    n = sizeof out;
    EXPECT_NE(ZT_RSADecrypt(h, block, 128, out, &n, ZT_KEY_EXCHANGE), 0);
}

TEST_F(Contract, DataFilesCreateOpenReadWrite) {
    LoginIfObjectsNeedIt();
    ZT_HANDLE f = 0;
    EXPECT_NE(ZT_CreateUserFile(conn_, 3, 0, ZT_FILE_OPEN, &f), 0);
    // File ids 0 and 4 are refused; ids 1 to 3 are the ones used in these tests.
    for (uint32_t bad : {0u, 4u}) {
        EXPECT_NE(ZT_CreateUserFile(conn_, bad, 8, ZT_FILE_CREATE, &f), 0) << bad;
    }
    ASSERT_EQ(ZT_CreateUserFile(conn_, 3, 5, ZT_FILE_CREATE, &f), 0);
    EXPECT_EQ(ReadFile(3), Bytes(5, 0));  // a new file holds zeros until written
    // A file that already exists can't be created again, and mode 7 is not a known mode.
    EXPECT_NE(ZT_CreateUserFile(conn_, 3, 5, ZT_FILE_CREATE, &f), 0);
    EXPECT_NE(ZT_CreateUserFile(conn_, 3, 5, 7, &f), 0);

    const Bytes first = {'n', 'o', 't', 'e', 's'};
    ASSERT_EQ(ZT_CreateUserFile(conn_, 3, 5, ZT_FILE_OPEN, &f), 0);
    ASSERT_EQ(ZT_WriteUserFile(f, first.data(), 5), 0);
    // A longer, then a shorter write: the file is what was written last.
    const Bytes longer(300, 0xA5);
    // A 300-byte write to a file created with 5 bytes is accepted, so writes resize the file.
    ASSERT_EQ(ZT_WriteUserFile(f, longer.data(), 300), 0);
    EXPECT_EQ(ReadFile(3), longer);
    ASSERT_EQ(ZT_WriteUserFile(f, first.data(), 5), 0);
    Reconnect();
    // The 5-byte content written last survives a reconnect.
    EXPECT_EQ(ReadFile(3), first);
    // Too small a buffer: refused with the length needed.
    ASSERT_EQ(ZT_CreateUserFile(conn_, 3, 0, ZT_FILE_OPEN, &f), 0);
    unsigned char buf[4];
    uint32_t n = sizeof buf;
    // The file holds 5 bytes and buf has 4: refused, with 5 written back into n.
    EXPECT_NE(ZT_ReadUserFile(f, buf, &n), 0);
    EXPECT_EQ(n, 5u);
    // The files are separate.
    EXPECT_NE(ZT_CreateUserFile(conn_, 2, 0, ZT_FILE_OPEN, &f), 0);
}

TEST_F(Contract, CertificatesPerContainerAndKeyType) {
    LoginIfObjectsNeedIt();
    ZT_HANDLE a = 0;
    ASSERT_EQ(ZT_CreateContainer(conn_, "a", &a, ZT_CONTAINER_CREATE), 0);
    ZT_HANDLE b = 0;
    ASSERT_EQ(ZT_CreateContainer(conn_, "b", &b, ZT_CONTAINER_CREATE), 0);
    // The 700-byte certificate is larger than buffers such as the 256 used elsewhere; the 5-byte
    // one is a short DER sequence.
    const Bytes sigCert(700, 0x30), exCert = {0x30, 0x03, 0x02, 0x01, 0x05};
    unsigned char buf[1024];
    uint32_t n = sizeof buf;
    EXPECT_NE(ZT_ReadCert(a, buf, &n, ZT_KEY_SIGNATURE), 0);
    ASSERT_EQ(ZT_WriteCert(a, sigCert.data(), 700, ZT_KEY_SIGNATURE), 0);
    ASSERT_EQ(ZT_WriteCert(a, exCert.data(), 5, ZT_KEY_EXCHANGE), 0);
    // An empty certificate is refused.
    EXPECT_NE(ZT_WriteCert(a, exCert.data(), 0, ZT_KEY_EXCHANGE), 0);
    n = sizeof buf;
    // Container b stays without a certificate after a's writes.
    EXPECT_NE(ZT_ReadCert(b, buf, &n, ZT_KEY_SIGNATURE), 0);

    // One byte short: refused, with 700 written back.
    n = 699;
    EXPECT_NE(ZT_ReadCert(a, buf, &n, ZT_KEY_SIGNATURE), 0);
    EXPECT_EQ(n, 700u);
    n = sizeof buf;
    ASSERT_EQ(ZT_ReadCert(a, buf, &n, ZT_KEY_SIGNATURE), 0);
    EXPECT_EQ(Bytes(buf, buf + n), sigCert);
    n = sizeof buf;
    ASSERT_EQ(ZT_ReadCert(a, buf, &n, ZT_KEY_EXCHANGE), 0);
    EXPECT_EQ(Bytes(buf, buf + n), exCert);
    // A second write replaces the first.
    ASSERT_EQ(ZT_WriteCert(a, exCert.data(), 5, ZT_KEY_SIGNATURE), 0);
    n = sizeof buf;
    ASSERT_EQ(ZT_ReadCert(a, buf, &n, ZT_KEY_SIGNATURE), 0);
    EXPECT_EQ(Bytes(buf, buf + n), exCert);
}

TEST_F(Contract, RandomBytes) {
    Bytes a(64), b(64);
    ASSERT_EQ(ZT_GenRandom(conn_, a.data(), 64), 0);
    ASSERT_EQ(ZT_GenRandom(conn_, b.data(), 64), 0);
    // Two 64-byte draws that came out equal would mean the output does not change.
    EXPECT_NE(a, b);
    // A zero-length request succeeds, while a null buffer with a nonzero length is refused.
    EXPECT_EQ(ZT_GenRandom(conn_, a.data(), 0), 0);
    EXPECT_NE(ZT_GenRandom(conn_, nullptr, 8), 0);
}

TEST_F(Contract, BlankNeedsTheSoAndErasesEverything) {
    ASSERT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);
    NewKey("k", ZT_KEY_SIGNATURE);
    ZT_HANDLE f = 0;
    ASSERT_EQ(ZT_CreateUserFile(conn_, 1, 4, ZT_FILE_CREATE, &f), 0);
    // The wrong PIN logs the user out, so nobody is logged in for the blank below.
    ASSERT_NE(Verify(conn_, "0000", ZT_PIN_USER), 0);
    EXPECT_NE(ZT_BlankDidu(conn_), 0);  // nobody logged in
    ASSERT_EQ(Verify(conn_, kSo, ZT_PIN_SO), 0);
    // Only after the SO login does blanking succeed.
    ASSERT_EQ(ZT_BlankDidu(conn_), 0);
    ZT_HANDLE h = 0;
    // The container and the file made before the blank are both gone.
    EXPECT_NE(ZT_CreateContainer(conn_, "k", &h, ZT_CONTAINER_OPEN), 0);
    EXPECT_NE(ZT_CreateUserFile(conn_, 1, 4, ZT_FILE_OPEN, &f), 0);
}

// The sequence a format makes, all on one connection.
TEST_F(Contract, FormatSequenceOnOneConnection) {
    ASSERT_EQ(Verify(conn_, kUser, ZT_PIN_USER), 0);
    NewKey("old", ZT_KEY_SIGNATURE);
    // Zeroed first so the bytes after each memcpy stay zero, since the copies carry no terminator.
    FormatParams p{};
    std::memcpy(p.label, "FORMATTED", 9);
    std::memcpy(p.soPin, kSo, 6);
    std::memcpy(p.userPin, "2468", 4);
    p.soPinLength = 6;
    p.userPinLength = 4;
    // The SO login precedes the blank, as BlankNeedsTheSoAndErasesEverything requires.
    ASSERT_EQ(Verify(conn_, kSo, ZT_PIN_SO), 0);
    ASSERT_EQ(ZT_BlankDidu(conn_), 0);
    ASSERT_EQ(ZT_FormatDidu(conn_, &p), 0);
    // The format sets the user PIN from p, so 7395 no longer works and 2468 does.
    EXPECT_NE(Verify(conn_, kUser, ZT_PIN_USER), 0);
    ASSERT_EQ(Verify(conn_, "2468", ZT_PIN_USER), 0);
    ZT_HANDLE h = 0;
    ASSERT_EQ(ZT_CreateContainer(conn_, "0", &h, ZT_CONTAINER_CREATE), 0);
    ZT_HANDLE f = 0;
    // A 956-byte file 1 is created and filled on the same connection as the format, with no
    // reconnect in between.
    ASSERT_EQ(ZT_CreateUserFile(conn_, 1, 956, ZT_FILE_CREATE, &f), 0);
    const Bytes index(956, 0x11);
    ASSERT_EQ(ZT_WriteUserFile(f, index.data(), 956), 0);
    // The container made before the format is gone.
    EXPECT_NE(ZT_CreateContainer(conn_, "old", &h, ZT_CONTAINER_OPEN), 0);
    Reconnect();
    // The file written after the format survives a reconnect.
    EXPECT_EQ(ReadFile(1), index);
    // A null parameter block is refused.
    EXPECT_EQ(ZT_FormatDidu(conn_, nullptr) == 0, false);
}

}  // namespace
