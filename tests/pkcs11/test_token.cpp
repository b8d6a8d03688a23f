/*
 * Picks the test token from VESK_TEST_TOKEN once per process. For a scratch token it hands setup
 * and teardown to the SoftHSM2 environment; otherwise it only checks that ZTKEY_PKCS11_MODULE
 * names a module. When the token's PINs are guarded by the TPM's dictionary-attack lockout, a
 * listener relaxes the lockout before each test and teardown makes it strict again. g_realLockout
 * records the current mode, so the lockout script runs only when the mode has to change.
 */
#include "test_token.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ztkey_lib.h"

namespace {

// An unset or empty variable selects SoftHSM2. An unknown name ends the process with status 2, so
// no test runs against a token nobody asked for.
const TokenProfile& FromEnvironment() {
    const char* name = std::getenv("VESK_TEST_TOKEN");
    if (name == nullptr || *name == '\0') {
        return kSoftHsmProfile;
    }
    for (const TokenProfile* profile : {&kSoftHsmProfile, &kOpenCryptokiProfile, &kTpm2Profile}) {
        if (std::strcmp(profile->name, name) == 0) {
            return *profile;
        }
    }
    std::fprintf(stderr, "VESK_TEST_TOKEN=%s: no such token (softhsm, opencryptoki, tpm2)\n", name);
    std::exit(2);
}

// Runs scripts/tokens/tpm2 lockout MODE; its output on failure.
bool SetLockout(const char* mode, std::string* output) {
    const std::string command = std::string(TOKEN_SCRIPTS) + "/tpm2 lockout " + mode + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *output = "cannot run " + command;
        return false;
    }
    char buf[512];
    size_t n = 0;
    // Collects everything the script prints, with stderr merged in by 2>&1, so a failing assertion
    // can show it.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        output->append(buf, n);
    }
    // Success means the script exited with status zero; pclose returns the child's wait status.
    return pclose(pipe) == 0;
}

bool g_realLockout = true;  // as scripts/tokens/tpm2 up leaves the TPM

void RelaxLockout() {
    if (Token().lockKeeper != PinLockKeeper::kTpmDictionaryAttack || !g_realLockout) {
        return;
    }
    std::string output;
    ASSERT_TRUE(SetLockout("relaxed", &output)) << output;
    // On failure, ASSERT_TRUE has already returned, so the flag stays true and the next test start
    // tries to relax the lockout again.
    g_realLockout = false;
}

// Before every test: the TPM's lockout relaxed and its count cleared.
class RelaxBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { RelaxLockout(); }
};

}  // namespace

const TokenProfile& Token() {
    // A function-local static, so the environment is read on the first call only and every later
    // call returns the same profile.
    static const TokenProfile& profile = FromEnvironment();
    return profile;
}

void UseRealLockout() {
    if (Token().lockKeeper != PinLockKeeper::kTpmDictionaryAttack) {
        return;
    }
    std::string output;
    ASSERT_TRUE(SetLockout("strict", &output)) << output;
    g_realLockout = true;
}

void TestTokenEnvironment::SetUp() {
    if (Token().scratchTokenPerProcess) {
        scratch_.SetUp();
        return;
    }
    const char* module = std::getenv("ZTKEY_PKCS11_MODULE");
    ASSERT_TRUE(module != nullptr && *module != '\0')
        << "VESK_TEST_TOKEN=" << Token().name << " but ZTKEY_PKCS11_MODULE is not set: bring the "
        << "token up first (eval \"$(scripts/tokens/" << Token().name << " up DIR)\")";
    if (Token().lockKeeper == PinLockKeeper::kTpmDictionaryAttack) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new RelaxBeforeEachTest);
    }
}

void TestTokenEnvironment::TearDown() {
    if (Token().scratchTokenPerProcess) {
        scratch_.TearDown();
        return;
    }
    UseRealLockout();  // the TPM as the next user expects it
}

std::string ModuleInUse() {
    const char* module = std::getenv("ZTKEY_PKCS11_MODULE");
    return module != nullptr && *module != '\0' ? module : "/usr/lib/softhsm/libsofthsm2.so";
}

void FormatToken() {
    FormatParams p{};
    std::memcpy(p.label, "vesk token", 10);
    std::memcpy(p.soPin, "482916", 6);
    std::memcpy(p.userPin, "7395", 4);
    p.soPinLength = 6;
    p.userPinLength = 4;
    ZT_HANDLE c = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &c), 0);
    // Logs in as SO with the same SO PIN the format sets, so the token can be formatted again and
    // again.
    EXPECT_EQ(ZT_VerifyPin(c, "482916", 6, ZT_PIN_SO), 0);
    EXPECT_EQ(ZT_FormatDidu(c, &p), 0);
    EXPECT_EQ(ZT_DisconnectDidu(c), 0);
}
