// The frame: finding the token, the handle, the pass-through exports and
// the six exports that only return 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_fixture.h"
#include "interface/handle.h"

namespace {

using ztfake::CallsOf;

// Reads the slot number that the handle stores.
uint32_t SlotOf(VESK_HANDLE handle) { return vesk::AsHandle(handle)->slot; }

TEST(Initialize, ChoosesTheFirstSlotReportingAToken) {
    struct Case {
        const char* present;  // '1' where a token sits, slots 0 to 7
        uint32_t written;     // state bytes the token library writes
        int32_t result;
        uint32_t slot;
    };
    // Slots are scanned from 0 upward, and the first one the state bytes mark as present is the
    // one connected.
    const Case cases[] = {
        {"10000000", 8, VESK_OK, 0},
        {"00100000", 8, VESK_OK, 2},
        {"00010001", 8, VESK_OK, 3},
        {"00000001", 8, VESK_OK, 7},
        {"00000000", 8, VESK_E_NO_TOKEN, 0},
        // Bytes the token library leaves unwritten never count as a token.
        {"01000000", 2, VESK_OK, 1},
        {"00010000", 3, VESK_E_NO_TOKEN, 0},
        {"10000000", 0, VESK_E_NO_TOKEN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.present) + ", " + std::to_string(c.written) + " written");
        ztfake::Reset();
        // Limits how many of the eight state bytes the fake writes; a token in a slot beyond them
        // is never found, as the cases with 2, 3 and 0 bytes show.
        ztfake::SetDevStateBytes(c.written);
        for (uint32_t slot = 0; slot < 8; ++slot) {
            ztfake::TokenAt(slot).present = c.present[slot] == '1';
        }
        VESK_HANDLE handle = nullptr;
        ASSERT_EQ(VESK_Initialize(&handle), c.result);
        const auto connects = CallsOf("ZT_ConnectDidu");
        // A failed Initialize leaves the handle null and connects to nothing.
        if (c.result != VESK_OK) {
            EXPECT_EQ(handle, nullptr);
            EXPECT_TRUE(connects.empty());
            continue;
        }
        EXPECT_EQ(SlotOf(handle), c.slot);
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0].num[0], c.slot);
        // The device state is requested as 8 bytes, one per slot.
        EXPECT_EQ(CallsOf("ZT_GetDevState")[0].num[0], 8);
        const unsigned char* reserved = vesk::AsHandle(handle)->reserved;
        // The handle's 64 reserved bytes start zeroed.
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(reserved[i], 0);
        }
        // Initialize closes the connection it opened, so none stays open between calls.
        EXPECT_EQ(ztfake::OpenConnections(), 0);
        VESK_Finalize(handle);
    }
}

TEST(Initialize, FailsWhenTheDeviceStateOrTheFirstConnectFails) {
    ztfake::Reset();
    ztfake::TokenAt(3).present = true;
    ztfake::FailCall("ZT_ConnectDidu", 1);
    VESK_HANDLE handle = nullptr;
    EXPECT_EQ(VESK_Initialize(&handle), VESK_E_NO_TOKEN);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(CallsOf("ZT_ConnectDidu").size(), 1u) << "later slots are not tried";

    ztfake::Reset();
    ztfake::FailCall("ZT_GetDevState");
    EXPECT_EQ(VESK_Initialize(&handle), VESK_E_NO_TOKEN);
    // A failed device-state query stops Initialize before any connect.
    EXPECT_TRUE(CallsOf("ZT_ConnectDidu").empty());

    EXPECT_EQ(VESK_Initialize(nullptr), VESK_E_NO_TOKEN);
}

// Parameter 13 is set with the value 13 as four bytes, low byte first. Its failure does not fail
// Initialize, and the calls come in the order state query, connect, set, disconnect.
TEST(Initialize, SetsParameter13AndIgnoresItsFailure) {
    ztfake::Reset();
    ztfake::FailCall("ZT_SetDiduParam");
    VESK_HANDLE handle = nullptr;
    ASSERT_EQ(VESK_Initialize(&handle), VESK_OK);
    const auto set = CallsOf("ZT_SetDiduParam");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].num[1], 13);  // parameter id
    EXPECT_EQ(set[0].num[2], 4);   // value length
    EXPECT_EQ(set[0].num[3], 0);
    EXPECT_EQ(set[0].data[0], (ztfake::Bytes{13, 0, 0, 0}));
    EXPECT_EQ(ztfake::CallNames(),
              (std::vector<std::string>{"ZT_GetDevState", "ZT_ConnectDidu", "ZT_SetDiduParam",
                                        "ZT_DisconnectDidu"}));
    EXPECT_EQ(VESK_Finalize(handle), VESK_OK);
}

TEST(Finalize, AcceptsANullHandle) { EXPECT_EQ(VESK_Finalize(nullptr), VESK_OK); }

using Frame = FakeTokenTest;

// The six names are called both with no arguments and with four, and neither form reaches the
// token library.
TEST_F(Frame, SixNamesReturnZeroWithoutTouchingTheToken) {
    for (auto fn : {VESK_Encrypt, VESK_Decrypt, VESK_GenerateSessionKey, VESK_GetKeyStatus,
                    VESK_DeleteKey, VESK_C_Digest}) {
        EXPECT_EQ(fn(), VESK_OK);
    }
    // Callers pass arguments through prototypes of their own; any are ignored.
    auto withArguments = reinterpret_cast<int32_t (*)(void*, int, int, int)>(
        reinterpret_cast<void (*)()>(&VESK_Encrypt));
    EXPECT_EQ(withArguments(handle_, 1, 2, 3), VESK_OK);
    EXPECT_TRUE(ztfake::Calls().empty());
}

// The name goes to the token library as given, with mode 1; a second create of the same name is
// refused with VESK_E_REFUSED.
TEST_F(Frame, CreateContainerPassesTheNameUnchangedWithMode1) {
    ASSERT_EQ(VESK_CreateContainer(handle_, "abc.sig"), VESK_OK);
    const auto create = CallsOf("ZT_CreateContainer");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].text, "abc.sig");
    EXPECT_EQ(create[0].num[1], 1);
    EXPECT_EQ(ztfake::TokenAt(0).containers.count("abc.sig"), 1u);

    EXPECT_EQ(VESK_CreateContainer(handle_, "abc.sig"), VESK_E_REFUSED) << "exists already";
}

// The serial is read as parameter 3 into 20 bytes; when the library refuses, the call returns
// VESK_E_REFUSED after still passing 20.
TEST_F(Frame, GetICSNOffers20BytesAndReportsARefusal) {
    unsigned char serial[32] = {};
    ASSERT_EQ(VESK_GetICSN(handle_, serial), VESK_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(serial), "FAKE000000000001");
    EXPECT_EQ(CallsOf("ZT_GetDiduParam")[0].num[1], 3);
    EXPECT_EQ(CallsOf("ZT_GetDiduParam")[0].num[2], 20);

    ztfake::FailCall("ZT_GetDiduParam");
    EXPECT_EQ(VESK_GetICSN(handle_, serial), VESK_E_REFUSED);
    EXPECT_EQ(CallsOf("ZT_GetDiduParam")[1].num[2], 20);
}

// The byte count reaches the library unchanged, and its refusal becomes VESK_E_REFUSED.
TEST_F(Frame, GenerateRandomBytesPassesBufferAndCountThrough) {
    unsigned char buffer[16] = {};
    ASSERT_EQ(VESK_GenerateRandomBytes(handle_, buffer, sizeof buffer), VESK_OK);
    EXPECT_EQ(CallsOf("ZT_GenRandom")[0].num[1], 16);
    ztfake::FailCall("ZT_GenRandom");
    EXPECT_EQ(VESK_GenerateRandomBytes(handle_, buffer, sizeof buffer), VESK_E_REFUSED);
}

// A failed connect gives VESK_E_FAILED from all three calls.
TEST_F(Frame, ConnectFailureAndBadArgumentsGiveMinus6) {
    unsigned char buffer[32];
    ztfake::FailCall("ZT_ConnectDidu");
    EXPECT_EQ(VESK_CreateContainer(handle_, "a"), VESK_E_FAILED);
    EXPECT_EQ(VESK_GetICSN(handle_, buffer), VESK_E_FAILED);
    EXPECT_EQ(VESK_GenerateRandomBytes(handle_, buffer, 4), VESK_E_FAILED);
    ztfake::ClearFailures();
    // Clearing the call log lets the check below show that null arguments fail before any token
    // call is made.
    ztfake::ClearCalls();

    EXPECT_EQ(VESK_CreateContainer(nullptr, "a"), VESK_E_FAILED);
    EXPECT_EQ(VESK_CreateContainer(handle_, nullptr), VESK_E_FAILED);
    EXPECT_EQ(VESK_GetICSN(handle_, nullptr), VESK_E_FAILED);
    EXPECT_EQ(VESK_GenerateRandomBytes(handle_, nullptr, 4), VESK_E_FAILED);
    EXPECT_TRUE(ztfake::Calls().empty());
}

}  // namespace
