// Processes guessing the user PIN at the same time: the count of wrong PINs
// (the bridge's, or the token's own: the profile's limit) must hold across
// them, so that no more than the limit of guesses ever reaches the module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "token_profile.h"
#include "ztkey_lib.h"

namespace {

int32_t Verify(ZT_HANDLE c, const char* pin) {
    return ZT_VerifyPin(c, pin, static_cast<uint32_t>(std::strlen(pin)), ZT_PIN_USER);
}

TEST(PinGuesses, EightProcessesAtOnceGetNoMoreThanTheLimitToTheModule) {
    SKIP_UNLESS(Token().lockKeeper != PinLockKeeper::kTpmDictionaryAttack,
                "the TPM answers every guess itself (CKR_PIN_LOCKED once locked out): no count "
                "stands between the guesses and the module");
    UseRealLockout();
    const int limit = Token().wrongUserPinsToLock;
    ZT_HANDLE c = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &c), 0);
    ASSERT_EQ(ZT_UnlockPin(c, "482916", 6, "7395", 4, 0), 0);

    std::vector<FILE*> guessers;
    for (int i = 0; i < 8; ++i) {
        FILE* p = popen((std::string(PROBE) + " guess 0000 5").c_str(), "r");
        ASSERT_NE(p, nullptr);
        guessers.push_back(p);
    }
    int reached = 0;
    for (FILE* p : guessers) {
        int n = 0;
        EXPECT_EQ(std::fscanf(p, "%d", &n), 1);
        EXPECT_EQ(pclose(p), 0);
        reached += n;
    }
    // 40 guesses in all: exactly the limit reached the module, the rest
    // were refused by the count (or, on SoftHSM2, caught its token file
    // being rewritten and were not checked at all).
    EXPECT_EQ(reached, limit);
    EXPECT_NE(Verify(c, "7395"), 0);
    ASSERT_EQ(ZT_UnlockPin(c, "482916", 6, "7395", 4, 0), 0);
    EXPECT_EQ(Verify(c, "7395"), 0);
    EXPECT_EQ(ZT_DisconnectDidu(c), 0);
}

}  // namespace
