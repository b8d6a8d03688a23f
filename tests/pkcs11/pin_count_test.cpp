// The bridge's wrong-PIN count across processes: a check whose process
// stopped while the module had the PIN counts as a wrong one.
#include <gtest/gtest.h>

#include "own_session.h"
#include "pin_lock.h"
#include "test_token.h"
#include "ztkey_lib.h"

namespace {

int32_t Verify(ZT_HANDLE c, const char* pin) { return ZT_VerifyPin(c, pin, 4, ZT_PIN_USER); }

TEST(PinCount, ACheckLeftInFlightByAStoppedProcessCountsAsWrong) {
    SKIP_UNLESS(Token().lockKeeper == PinLockKeeper::kLibrary,
                "the token counts wrong PINs itself; this is the bridge's own count");
    if (!Token().scratchTokenPerProcess) {
        FormatToken();
    }
    ZT_HANDLE c = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &c), 0);
    ASSERT_EQ(ZT_UnlockPin(c, "482916", 6, "7395", 4, 0), 0);
    for (int i = 0; i < 9; ++i) {
        ASSERT_GT(Verify(c, "0000"), 0);  // refused by the module itself
    }
    // Nine wrong: the right PIN still passes, and clears the count.
    EXPECT_EQ(Verify(c, "7395"), 0);
    for (int i = 0; i < 9; ++i) {
        ASSERT_GT(Verify(c, "0000"), 0);
    }
    // Nine wrong and one left in flight, as a killed process leaves it.
    {
        OwnSession own;
        CK_SESSION_INFO session{};
        ASSERT_EQ(own.fn()->C_GetSessionInfo(own.get(), &session), CKR_OK);
        CK_TOKEN_INFO info{};
        ASSERT_EQ(own.fn()->C_GetTokenInfo(session.slotID, &info), CKR_OK);
        ztp11::PinLock lock(ztp11::TokenIdentity(info));
        lock.MarkPending();
    }
    EXPECT_EQ(Verify(c, "7395"), -7);  // locked
    ASSERT_EQ(ZT_UnlockPin(c, "482916", 6, "7395", 4, 0), 0);
    EXPECT_EQ(Verify(c, "7395"), 0);
    EXPECT_EQ(ZT_DisconnectDidu(c), 0);
}

}  // namespace
