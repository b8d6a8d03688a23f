// The token a PKCS#11 test process runs on (see token_profile.h): a
// scratch SoftHSM2 token of its own, or the token that the environment
// points at. Registering the environment is enough; it runs before the
// first test, so before the PKCS#11 module is first loaded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "soft_token.h"
#include "token_profile.h"

class TestTokenEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    SoftTokenEnvironment scratch_;
};

// The PKCS#11 module the bridge loads, for cross-checks from outside.
std::string ModuleInUse();

// The token back in its first state through a format (SO PIN 482916, user
// PIN 7395, nothing stored, nobody logged in), for tests that do not start
// from one anyway.
void FormatToken();
