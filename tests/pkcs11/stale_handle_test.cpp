// The bridge remembers key handles; a key destroyed or made again behind
// its back (by another process, say) is searched for again, never used
// stale.
#include <gtest/gtest.h>

#include "attributes.h"
#include "own_session.h"
#include "store.h"
#include "test_token.h"
#include "ztkey_lib.h"

namespace {

TEST(StaleHandles, AKeyReplacedBehindTheBridgeIsFoundAgain) {
    if (!Token().scratchTokenPerProcess) {
        FormatToken();
    }
    ZT_HANDLE c = 0, h = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &c), 0);
    ASSERT_EQ(ZT_VerifyPin(c, "7395", 4, ZT_PIN_USER), 0);
    ASSERT_EQ(ZT_CreateContainer(c, "s", &h, ZT_CONTAINER_CREATE), 0);
    ASSERT_EQ(ZT_GenRSAKey(h, ZT_KEY_SIGNATURE), 0);
    const unsigned char block[128] = {0x00, 0x11};
    unsigned char first[128], out[128];
    uint32_t n = sizeof first;
    ASSERT_EQ(ZT_RSASign(h, block, 128, first, &n, ZT_KEY_SIGNATURE | ZT_FULL_BLOCK), 0);

    // Destroy the private key on a session of our own.
    {
        OwnSession own;
        ztp11::Objects objects(own.fn(), own.get());
        const auto keys = ztp11::FindById(objects, CKO_PRIVATE_KEY, ztp11::KeyId("s", 2));
        ASSERT_EQ(keys.size(), 1u);
        objects.Destroy(keys.front());
    }
    n = sizeof out;
    EXPECT_NE(ZT_RSASign(h, block, 128, out, &n, ZT_KEY_SIGNATURE | ZT_FULL_BLOCK), 0);

    // Import a key under the same id on our own session: the bridge finds it.
    {
        OwnSession own;
        CK_OBJECT_HANDLE pub = 0, priv = 0;
        CK_ULONG bits = 1024;
        CK_BBOOL yes = CK_TRUE;
        unsigned char id[] = {'s', 2};
        CK_ATTRIBUTE pubT[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_TOKEN, &yes, 1}};
        CK_ATTRIBUTE privT[] = {
            {CKA_ID, id, 2}, {CKA_TOKEN, &yes, 1}, {CKA_SIGN, &yes, 1}, {CKA_PRIVATE, &yes, 1}};
        CK_MECHANISM gen{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        ASSERT_EQ(own.fn()->C_GenerateKeyPair(own.get(), &gen, pubT, 2, privT, 4, &pub, &priv),
                  CKR_OK);
    }
    n = sizeof out;
    ASSERT_EQ(ZT_RSASign(h, block, 128, out, &n, ZT_KEY_SIGNATURE | ZT_FULL_BLOCK), 0);
    EXPECT_NE(0, memcmp(out, first, 128));
    EXPECT_EQ(ZT_DisconnectDidu(c), 0);
}

}  // namespace
