// A connection's session is kept when the connection ends and serves the
// next one; a session whose connection saw a call fail is closed instead,
// since the failure may have left an operation active in it.
#include <gtest/gtest.h>

#include "module.h"
#include "registry.h"
#include "test_token.h"
#include "ztkey_lib.h"

namespace {

CK_SESSION_HANDLE SessionOf(ZT_HANDLE connection) {
    return ztp11::FindEntry(connection, ztp11::Kind::kConnection).connection->session;
}

bool Open(CK_SESSION_HANDLE session) {
    CK_SESSION_INFO info{};
    return ztp11::Module()->C_GetSessionInfo(session, &info) == CKR_OK;
}

TEST(SessionReuse, AnEndedConnectionsSessionServesTheNextUnlessACallFailed) {
    if (!Token().scratchTokenPerProcess) {
        FormatToken();
    }
    ZT_HANDLE first = 0, second = 0, third = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &first), 0);
    const CK_SESSION_HANDLE kept = SessionOf(first);
    ASSERT_EQ(ZT_DisconnectDidu(first), 0);
    EXPECT_TRUE(Open(kept));

    ASSERT_EQ(ZT_ConnectDidu(0, &second), 0);
    EXPECT_EQ(SessionOf(second), kept);
    unsigned char random[8];
    EXPECT_NE(ZT_GenRandom(second, nullptr, sizeof random), 0);  // fails inside the call
    ASSERT_EQ(ZT_DisconnectDidu(second), 0);
    EXPECT_FALSE(Open(kept));

    ASSERT_EQ(ZT_ConnectDidu(0, &third), 0);
    EXPECT_EQ(ZT_GenRandom(third, random, sizeof random), 0);
    EXPECT_EQ(ZT_DisconnectDidu(third), 0);
}

}  // namespace
