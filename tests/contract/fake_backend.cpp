#include "backend.h"
#include "fake_token.h"
#include "token_profile.h"

void FreshToken() { ztfake::Reset(); }

// The in-memory fake counts wrong user PINs itself, like the bridge over
// SoftHSM2, and keeps every object public.
const TokenProfile& Token() {
    static constexpr TokenProfile kFake{
        "fake",
        true,
        PinLockKeeper::kLibrary,
        ztfake::kMaxWrongUserPins,
        true,
        true,
        "",
        true,
        "",
        true,
        "",
        true,
        "",
        true,
        "",
    };
    return kFake;
}

void UseRealLockout() {}
