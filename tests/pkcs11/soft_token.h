// A fresh SoftHSM2 token for one test process: a temporary directory made
// by scripts/softtoken, with SOFTHSM2_CONF pointing at it. Registering the
// environment is enough; it runs before the first test, so before the
// PKCS#11 module is first loaded.
#pragma once

#include <gtest/gtest.h>

#include <string>

class SoftTokenEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static const std::string& Directory();
};
