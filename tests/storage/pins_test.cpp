// The user PIN and the SO PIN: what reaches the token, and when nothing does.
#include <gtest/gtest.h>

#include <string>

#include "fake_fixture.h"

namespace {

using ztfake::Bytes;
using ztfake::CallsOf;

using Pins = FakeTokenTest;

// Builds the 64-byte buffer that VESK_VerifyPin hands to the token: the PIN's bytes followed by
// zeros. A 64-byte PIN fills the whole buffer and gets no zero byte after it.
Bytes PinCopy(const std::string& pin) {
    Bytes copy(pin.begin(), pin.end());
    copy.resize(64, 0);
    return copy;
}

TEST_F(Pins, VerifyPinHandsTheTokenAZeroFilled64ByteCopy) {
    ztfake::SetPinWindow(64);
    struct Case {
        std::string pin;
        int32_t result;
    };
    // The cases are the right PIN, a wrong one, an empty one, a full 64 bytes and a 5-byte PIN
    // with a zero inside. The literal is split so that the zero escape stays separate from the
    // digits that follow it. The last case fails because the token sees 5 bytes, not "7395".
    const Case cases[] = {
        {"7395", VESK_OK},
        {"7396", VESK_E_FAILED},
        {"", VESK_E_FAILED},
        {std::string(64, 'p'), VESK_E_FAILED},  // no zero byte follows the PIN
        {std::string("73\0"
                     "95",
                     5),
         VESK_E_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin.size());
        ztfake::ClearCalls();
        EXPECT_EQ(VESK_VerifyPin(handle_, 0, c.pin.data(), static_cast<uint32_t>(c.pin.size())),
                  c.result);
        const auto verify = CallsOf("ZT_VerifyPin");
        ASSERT_EQ(verify.size(), 1u);
        // The token receives the caller's length rather than 64, together with type 2, the user
        // PIN.
        EXPECT_EQ(verify[0].num[1], static_cast<int64_t>(c.pin.size()));
        EXPECT_EQ(verify[0].num[2], 2);
        // The copy is compared whole, so the padding must be zeros and must not be cut off after
        // the caller's bytes.
        EXPECT_EQ(verify[0].data[0], PinCopy(c.pin));
    }
}

TEST_F(Pins, ReservedArgumentsHaveNoEffect) {
    // The reserved argument takes three values, including the maximum unsigned value, and every
    // call must behave the same under each.
    for (uint32_t reserved : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(reserved);
        // The loop relies on Reset restoring the fake's user PIN "7395", since each round changes
        // it to "123456".
        ztfake::Reset();
        VESK_HANDLE handle = nullptr;
        ASSERT_EQ(VESK_Initialize(&handle), VESK_OK);
        ztfake::ClearCalls();
        EXPECT_EQ(VESK_VerifyPin(handle, reserved, "7395", 4), VESK_OK);
        EXPECT_EQ(VESK_ChangePin(handle, reserved, "7395", 4, "123456", 6), VESK_OK);
        // After the first change the old PIN "7395" is no longer valid, so this change fails and
        // the PIN stays "123456".
        EXPECT_EQ(VESK_ChangePin(handle, reserved, "7395", 4, "000000", 6), VESK_E_FAILED);
        EXPECT_EQ(ztfake::TokenAt(0).userPin, "123456");
        const auto change = CallsOf("ZT_ChangePin");
        ASSERT_EQ(change.size(), 2u);
        // The numbers after the first are the old length, the new length and the PIN type.
        EXPECT_EQ(std::vector<int64_t>(change[0].num.begin() + 1, change[0].num.end()),
                  (std::vector<int64_t>{4, 6, 2}));  // lengths, then PIN type 2
        EXPECT_EQ(change[0].data[0], (Bytes{'7', '3', '9', '5'}));
        EXPECT_EQ(change[0].data[1], (Bytes{'1', '2', '3', '4', '5', '6'}));
        // Each export opens and closes its own connection, so three calls give three connect and
        // disconnect pairs.
        EXPECT_EQ(ztfake::CallNames(), (std::vector<std::string>{
                                           "ZT_ConnectDidu", "ZT_VerifyPin", "ZT_DisconnectDidu",
                                           "ZT_ConnectDidu", "ZT_ChangePin", "ZT_DisconnectDidu",
                                           "ZT_ConnectDidu", "ZT_ChangePin", "ZT_DisconnectDidu"}));
        VESK_Finalize(handle);
    }
}

TEST_F(Pins, UnblockPinUnlocksOnlyAfterTheSoPinIsAccepted) {
    // A wrong SO PIN stops before any unlock, and the user PIN is unchanged.
    EXPECT_EQ(VESK_UnblockPin(handle_, "000000", 6, "2468", 4), VESK_E_FAILED);
    EXPECT_TRUE(CallsOf("ZT_UnlockPin").empty());
    EXPECT_EQ(ztfake::TokenAt(0).userPin, "7395");

    ztfake::ClearCalls();
    ASSERT_EQ(VESK_UnblockPin(handle_, "482916", 6, "2468", 4), VESK_OK);
    EXPECT_EQ(ztfake::CallNames(), (std::vector<std::string>{"ZT_ConnectDidu", "ZT_VerifyPin",
                                                             "ZT_UnlockPin", "ZT_DisconnectDidu"}));
    // The SO PIN is verified as type 1, the same type VESK_Format uses for it.
    EXPECT_EQ(CallsOf("ZT_VerifyPin")[0].num[2], 1);
    const auto unlock = CallsOf("ZT_UnlockPin")[0];
    // The unlock receives the SO PIN length, the new user PIN length and a trailing 0.
    EXPECT_EQ(unlock.num[1], 6);
    EXPECT_EQ(unlock.num[2], 4);
    EXPECT_EQ(unlock.num[3], 0);
    EXPECT_EQ(ztfake::TokenAt(0).userPin, "2468");

    // With the unlock made to fail, even the right SO PIN gives the generic failure.
    ztfake::FailCall("ZT_UnlockPin");
    EXPECT_EQ(VESK_UnblockPin(handle_, "482916", 6, "1111", 4), VESK_E_FAILED);
}

// Argument errors must fail before any token call. A failing connect must be the only call made
// and give the same code.
TEST_F(Pins, BadArgumentsAndAMissingTokenGiveMinus6) {
    const std::string tooLong(65, 'p');
    struct Case {
        const char* what;
        bool connectFails;
        // Every case receives the handle and a 65-byte PIN, but only the first case uses the PIN.
        int32_t (*call)(VESK_HANDLE, const std::string&);
    };
    const Case cases[] = {
        {"verify, PIN over 64 bytes", false,
         [](VESK_HANDLE h, const std::string& p) {
             return VESK_VerifyPin(h, 0, p.data(), static_cast<uint32_t>(p.size()));
         }},
        {"verify, null PIN", false,
         [](VESK_HANDLE h, const std::string&) { return VESK_VerifyPin(h, 0, nullptr, 0); }},
        {"change, null old PIN", false,
         [](VESK_HANDLE h, const std::string&) {
             return VESK_ChangePin(h, 0, nullptr, 0, "1", 1);
         }},
        {"change, null new PIN", false,
         [](VESK_HANDLE h, const std::string&) {
             return VESK_ChangePin(h, 0, "7395", 4, nullptr, 0);
         }},
        {"unblock, null SO PIN", false,
         [](VESK_HANDLE h, const std::string&) { return VESK_UnblockPin(h, nullptr, 0, "1", 1); }},
        {"unblock, null user PIN", false,
         [](VESK_HANDLE h, const std::string&) {
             return VESK_UnblockPin(h, "482916", 6, nullptr, 0);
         }},
        {"verify, null handle", false,
         [](VESK_HANDLE, const std::string&) { return VESK_VerifyPin(nullptr, 0, "7395", 4); }},
        {"verify, no token", true,
         [](VESK_HANDLE h, const std::string&) { return VESK_VerifyPin(h, 0, "7395", 4); }},
        {"change, no token", true,
         [](VESK_HANDLE h, const std::string&) { return VESK_ChangePin(h, 0, "7395", 4, "1", 1); }},
        {"unblock, no token", true,
         [](VESK_HANDLE h, const std::string&) { return VESK_UnblockPin(h, "482916", 6, "1", 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ztfake::ClearCalls();
        // Failures are cleared for every case, so that the connect failure of one "no token" case
        // does not reach the next.
        ztfake::ClearFailures();
        if (c.connectFails) {
            ztfake::FailCall("ZT_ConnectDidu");
        }
        EXPECT_EQ(c.call(handle_, tooLong), VESK_E_FAILED);
        const std::vector<std::string> expected = c.connectFails
                                                      ? std::vector<std::string>{"ZT_ConnectDidu"}
                                                      : std::vector<std::string>{};
        EXPECT_EQ(ztfake::CallNames(), expected);
    }
}

}  // namespace
