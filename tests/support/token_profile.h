// Which token the token-library suites run on, and what differs between
// tokens, stated once. A test that depends on one of these facts reads it
// here; a test that cannot run on a token says so with SKIP_UNLESS and the
// profile's reason, never by disappearing.
//
// The PKCS#11 suites learn the token from VESK_TEST_TOKEN: softhsm (the
// default: every test process makes a scratch SoftHSM2 token of its own),
// opencryptoki or tpm2 (the process uses the token that the environment
// points at, brought up by scripts/tokens/NAME up DIR, and every test
// starts from a format). The contract suite against the in-memory fake has
// a profile of its own.
#pragma once

#include <gtest/gtest.h>

enum class PinLockKeeper {
    kLibrary,              // the token library counts (the fake; the bridge over SoftHSM2)
    kToken,                // the token counts and locks the PIN (opencryptoki)
    kTpmDictionaryAttack,  // the TPM's dictionary-attack protection (tpm2-pkcs11)
};

struct TokenProfile {
    const char* name;
    // softhsm: a scratch token per test process; the others: the one token
    // that the environment points at.
    bool scratchTokenPerProcess;

    // Wrong user PINs.
    PinLockKeeper lockKeeper;
    int wrongUserPinsToLock;   // in a row, verify and change alike
    bool rightPinClearsCount;  // whether a right PIN starts the count again
    bool soUnlocksLockedPin;   // whether the SO's unlock lifts the lock
    const char* whyNoSoUnlock;

    // Key pairs written from outside (ZT_WriteRSAKey / VESK_SetKeyPair).
    bool keyImport;
    const char* whyNoKeyImport;

    // Container markers, data files and certificates found with nobody
    // logged in (public key objects are public on every token).
    bool objectsWithoutLogin;
    const char* whyObjectsNeedLogin;

    // Objects that another process made or destroyed are seen by a process
    // that has the module initialised already.
    bool otherProcessesSeen;
    const char* whyOtherProcessesUnseen;

    // Two objects that exist at once never share a handle.
    bool distinctHandles;
    const char* whyHandlesShared;
};

inline constexpr TokenProfile kSoftHsmProfile{
    "softhsm", true, PinLockKeeper::kLibrary, 10, true, true, "", true, "", true, "", true, "",
    true,      "",
};

inline constexpr TokenProfile kOpenCryptokiProfile{
    "opencryptoki", false, PinLockKeeper::kToken, 3, true, true, "", true, "", true, "", true, "",
    true,           "",
};

inline constexpr TokenProfile kTpm2Profile{
    "tpm2",
    false,
    PinLockKeeper::kTpmDictionaryAttack,
    3,
    false,
    false,
    "the TPM's dictionary-attack lockout refuses the SO PIN as well (CKR_PIN_LOCKED) until "
    "its recovery time or the lockout hierarchy clears it",
    false,
    "tpm2-pkcs11 makes key pairs on the TPM only; it refuses private key objects from outside",
    false,
    "tpm2-pkcs11 allows no public data objects: container markers and data files are "
    "private, so nothing is found with nobody logged in",
    false,
    "tpm2-pkcs11 1.9 reads the token's objects when the module is initialised: what "
    "another process made or destroyed since is not seen (a known limit, ztkey/pkcs11/"
    "README.md)",
    false,
    "tpm2-pkcs11 1.9 can give a new object the handle of one that still exists after a "
    "destroy, so two versions of a file share a handle (a known limit, ztkey/pkcs11/"
    "README.md)",
};

// The token of this test process.
const TokenProfile& Token();

// The TPM's dictionary-attack protection is relaxed before every test (so
// that the wrong PINs of tests of other things lock nothing); a lockout
// test calls this first to meet the TPM's own parameters. Does nothing on
// other tokens.
void UseRealLockout();

// Ends the test as skipped, with the profile's reason, when `condition`
// does not hold on this token.
#define SKIP_UNLESS(condition, reason) \
    if (!(condition))                  \
    GTEST_SKIP() << "on " << Token().name << ": " << (reason)
