// The bridge over a PKCS#11 token: the process's token comes from the
// profile (a scratch SoftHSM2 token, or the one the environment points
// at); between tests a format puts it back in its first state.
#include <gtest/gtest.h>

#include "backend.h"
#include "test_token.h"
#include "ztkey_lib.h"

namespace {
auto* const g_token = ::testing::AddGlobalTestEnvironment(new TestTokenEnvironment);
}

// The same format as every PKCS#11 suite's (test_token.h).
void FreshToken() { FormatToken(); }
