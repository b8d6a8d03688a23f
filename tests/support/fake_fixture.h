// A test fixture over the recording fake token: a fresh token in slot 0, a
// handle from VESK_Initialize, an empty call log. After every test it checks
// that each connect met exactly one disconnect and that no call named a
// closed handle, so every test of an export checks the call pattern too.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_token.h"
#include "vesk.h"

class FakeTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ztfake::Reset();
        ASSERT_EQ(VESK_Initialize(&handle_), VESK_OK);
        ztfake::ClearCalls();
    }
    void TearDown() override {
        VESK_Finalize(handle_);
        EXPECT_EQ(ztfake::OpenConnections(), 0) << "a connection was left open";
        EXPECT_EQ(ztfake::Connects(), ztfake::Disconnects()) << "connects and disconnects differ";
        EXPECT_EQ(ztfake::BadHandleUses(), 0) << "a call used a closed or unknown handle";
    }
    // Names of the calls made since SetUp, connects and disconnects included.
    static std::vector<std::string> Names() { return ztfake::CallNames(); }

    VESK_HANDLE handle_ = nullptr;
};
