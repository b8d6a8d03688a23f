// The bridge over a PKCS#11 token: the process's token comes from the
// profile (a scratch SoftHSM2 token, or the one the environment points
// at); between tests a format puts it back in its first state.
#include <gtest/gtest.h>

#include <cstring>

#include "backend.h"
#include "test_token.h"
#include "ztkey_lib.h"

namespace {
auto* const g_token = ::testing::AddGlobalTestEnvironment(new TestTokenEnvironment);
}

void FreshToken() {
    FormatParams p{};
    std::memcpy(p.label, "contract", 8);
    std::memcpy(p.soPin, "482916", 6);
    std::memcpy(p.userPin, "7395", 4);
    p.soPinLength = 6;
    p.userPinLength = 4;
    ZT_HANDLE c = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &c), 0);
    EXPECT_EQ(ZT_VerifyPin(c, "482916", 6, ZT_PIN_SO), 0);
    EXPECT_EQ(ZT_FormatDidu(c, &p), 0);
    EXPECT_EQ(ZT_DisconnectDidu(c), 0);
}
