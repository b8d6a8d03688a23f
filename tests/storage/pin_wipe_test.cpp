// The 64-byte PIN copy that VESK_VerifyPin hands to the token must not stay
// behind in the stack the call used.
#include <gtest/gtest.h>

#include <vector>

#include "fake_fixture.h"
#include "stack_scan.h"

namespace {

using PinWipe = FakeTokenTest;

TEST_F(PinWipe, PinCopyDoesNotSurviveOnTheStack) {
#if defined(__SANITIZE_ADDRESS__)
    // A stack scan is meaningless under AddressSanitizer, because the local copy would not live on
    // the scanned stack.
    GTEST_SKIP() << "AddressSanitizer moves locals off the machine stack";
#endif
    std::vector<unsigned char> pin(64);
    for (size_t i = 0; i < pin.size(); ++i) {
        // The bytes follow a pattern derived from their index, so that a match on the stack can
        // hardly be a coincidence. The needle points 16 bytes into the PIN.
        pin[i] = static_cast<unsigned char>(0xC3 ^ (i * 29));
    }
    const unsigned char* needle = pin.data() + 16;
    // A control run first: a helper that keeps the PIN without wiping it must be detected.
    // Otherwise a passing check below would prove nothing.
    ASSERT_TRUE(stack_scan::LeavesOnStack([&] { stack_scan::LeaveUnwiped(pin.data(), pin.size()); },
                                          needle, needle))
        << "the scan cannot see the stack it should search";

    int32_t result = 0;
    const bool left = stack_scan::LeavesOnStack(
        [&] {
            result = VESK_VerifyPin(handle_, 0, reinterpret_cast<const char*>(pin.data()),
                                    static_cast<uint32_t>(pin.size()));
        },
        needle, needle);
    // The call is expected to fail because this PIN is not the fake's PIN. Only what it leaves on
    // the stack is under test.
    EXPECT_EQ(result, VESK_E_FAILED) << "the fake token's PIN is another";
    EXPECT_FALSE(left);
}

}  // namespace
