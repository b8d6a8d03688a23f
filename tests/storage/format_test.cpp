// The format: its fixed order, its records byte for byte, a code for every
// step, and the token it leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "fake_fixture.h"
#include "index_image.h"
#include "storage/index_lookup.h"

namespace {

using ztfake::Bytes;
using ztfake::CallsOf;

using Format = FakeTokenTest;

// Copies the text and pads it with zero bytes up to `width`; a longer text would be cut to `width`
// by the resize. For example, Text("7395", 17) gives the four digits followed by 13 zero bytes.
Bytes Text(const std::string& text, size_t width) {
    Bytes field(text.begin(), text.end());
    field.resize(width, 0);
    return field;
}

// Appends the parts in the order given. It builds the parameter block that ZT_FormatDidu must
// receive, so the order of the parts is the order of the bytes.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The exact block VESK_Format must pass to ZT_FormatDidu. It is three 17-byte text fields around
// an 8-byte run, then one zero byte and 24 bytes of integers: 17 + 8 + 17 + 17 + 1 + 24 = 84,
// which the test asserts before comparing. The first field is the label the token carries
// afterwards. The other two fields hold the PINs that the two ZT_VerifyPin calls send.
const Bytes kFormatParams = Concat({
    Text("AAQF_JEOSMMS", 17),
    {0x5A, 0xC3, 0x19, 0xE7, 0x40, 0xB2, 0x6D, 0x8F},
    Text("482916", 17),
    Text("7395", 17),
    {0x00},
    {0x0E, 0, 0, 0, 0x06, 0, 0, 0, 0x04, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0},
});

// The 956-byte index that VESK_Format writes and ZT_ReadData on "file_CSP" later returns. It is
// all zeros except for the runs below. The run at 0 is the magic with its lowest byte first, as
// IndexImage writes it. The run at 156 is NameOffset(1) = 4 + 136 + 16, so entry 1 is named "0"
// and ends with its zero byte.
Bytes InitialIndex() {
    Bytes index(956, 0);
    const std::pair<size_t, Bytes> runs[] = {
        {0, {0xA4, 0xA3, 0xA2, 0xA1}}, {140, {0x01, 0, 0, 0}},    {144, {0xFF, 0, 0, 0}},
        {148, {0x00, 0x04, 0, 0}},     {152, {0x00, 0x04, 0, 0}}, {156, {0x30, 0x00}},
    };
    // Each run is copied over the zeros at its offset. No two runs overlap, so their order does
    // not matter.
    for (const auto& [offset, bytes] : runs) {
        std::copy(bytes.begin(), bytes.end(), index.begin() + offset);
    }
    return index;
}

TEST_F(Format, FormatsInTheFixedOrderWithByteExactRecords) {
    // operator[] creates an empty "old" container, and file 2 and the user PIN get stale values.
    // The checks at the end show that the format removed the container and the file and replaced
    // the PIN.
    ztfake::TokenAt(0).containers["old"];
    ztfake::TokenAt(0).files[2] = {1, 2, 3};
    ztfake::TokenAt(0).userPin = "999999";
    ASSERT_EQ(VESK_Format(), VESK_OK);
    // The whole sequence must match. The first connection only sets a parameter and disconnects;
    // the second verifies the SO PIN, blanks, formats, verifies the new user PIN and then builds
    // container "0" and its index file.
    EXPECT_EQ(
        ztfake::CallNames(),
        (std::vector<std::string>{
            "ZT_GetDevState", "ZT_ConnectDidu", "ZT_SetDiduParam", "ZT_DisconnectDidu",
            "ZT_ConnectDidu", "ZT_VerifyPin", "ZT_BlankDidu", "ZT_FormatDidu", "ZT_VerifyPin",
            "ZT_CreateContainer", "ZT_CreateUserFile", "ZT_WriteUserFile", "ZT_DisconnectDidu"}));
    // The two verifies differ in their third number. The first uses 1 with the six-digit PIN
    // before blanking, and the second uses 2 with the four-digit PIN that the format set.
    const auto verify = CallsOf("ZT_VerifyPin");
    EXPECT_EQ(verify[0].data[0], (Bytes{'4', '8', '2', '9', '1', '6'}));
    EXPECT_EQ(verify[0].num[2], 1);
    EXPECT_EQ(verify[1].data[0], (Bytes{'7', '3', '9', '5'}));
    EXPECT_EQ(verify[1].num[2], 2);
    // The size is checked first, so that a table built wrongly fails here with a clear message
    // instead of inside a long byte comparison.
    ASSERT_EQ(kFormatParams.size(), 84u);
    EXPECT_EQ(CallsOf("ZT_FormatDidu")[0].data[0], kFormatParams);
    const auto create = CallsOf("ZT_CreateContainer")[0];
    EXPECT_EQ(create.text, "0");
    EXPECT_EQ(create.num[1], 1);
    const auto file = CallsOf("ZT_CreateUserFile")[0];
    // The file is created with 956 as its second number, which is the size of the index image
    // written into it right after.
    EXPECT_EQ((std::vector<int64_t>{file.num[1], file.num[2], file.num[3]}),
              (std::vector<int64_t>{1, 956, 5}));
    EXPECT_EQ(CallsOf("ZT_WriteUserFile")[0].data[0], InitialIndex());

    const ztfake::FakeToken& token = ztfake::TokenAt(0);
    EXPECT_EQ(token.label, "AAQF_JEOSMMS");
    EXPECT_EQ(token.userPin, "7395");
    EXPECT_EQ(token.containers.size(), 1u);
    EXPECT_EQ(token.containers.count("0"), 1u);
    // Blanking removed file 2, which the test created before formatting.
    EXPECT_EQ(token.files.count(2), 0u);
}

TEST_F(Format, TheFormattedTokenServesTheOtherExports) {
    ASSERT_EQ(VESK_Format(), VESK_OK);

    // The buffer is prefilled with 0xEE, so any byte the read leaves unwritten differs from
    // InitialIndex and fails the comparison.
    Bytes buffer(956, 0xEE);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(VESK_ReadData(handle_, "file_CSP", buffer.data(), &length), VESK_OK);
    EXPECT_EQ(length, 956u);
    EXPECT_EQ(buffer, InitialIndex());

    // The entry starts at 99, so an output that is never written cannot pass as entry 1.
    uint32_t entry = 99;
    char container[vesk::kCertContainerBuffer] = {};
    // The key name's part before the dot, "0", is found as the name of entry 1, the one written at
    // offset 156 by the format.
    ASSERT_EQ(vesk::FindContainerInIndex(handle_, "0.sig", &entry, container), VESK_OK);
    EXPECT_EQ(entry, 1u);
    EXPECT_EQ(std::string(container), "0");

    const Bytes cert = {0x30, 0x03, 0x02, 0x01, 0x07};
    ASSERT_EQ(
        VESK_SetPublicKeyCert(handle_, "0.sig", cert.data(), static_cast<uint32_t>(cert.size())),
        VESK_OK);
    Bytes read(16, 0);
    length = static_cast<uint32_t>(read.size());
    // The certificate is read back under a different name than the one it was stored under, and
    // the test expects the same bytes.
    ASSERT_EQ(VESK_GetPublicKeyCert(handle_, "any.sig", read.data(), &length), VESK_OK);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + length), cert);
    // The user PIN that the format set opens the token without any further step.
    EXPECT_EQ(VESK_VerifyPin(handle_, 0, "7395", 4), VESK_OK);
}

TEST_F(Format, WithoutATokenGivesTheInitializeCodeAndNoOtherCall) {
    ztfake::TokenAt(0).present = false;
    // A missing token stops the export after the state query. No connect follows, so there is
    // nothing to disconnect.
    EXPECT_EQ(VESK_Format(), VESK_E_NO_TOKEN);
    EXPECT_EQ(ztfake::CallNames(), (std::vector<std::string>{"ZT_GetDevState"}));
}

TEST_F(Format, ARefusedSoPinChangesNothing) {
    // The fake's SO PIN differs from the one VESK_Format sends, so the first verify is refused
    // before any destructive step and the existing container survives.
    ztfake::TokenAt(0).soPin = "111111";
    ztfake::TokenAt(0).containers["kept"];
    EXPECT_EQ(VESK_Format(), VESK_E_REFUSED);
    EXPECT_TRUE(CallsOf("ZT_BlankDidu").empty());
    EXPECT_TRUE(CallsOf("ZT_FormatDidu").empty());
    EXPECT_EQ(ztfake::TokenAt(0).containers.count("kept"), 1u);
}

// Each row fails the nth call of one step. The first connect gives the no-token code, while the
// second connect, after the parameter is set, gives the generic failure.
TEST_F(Format, EachFailingStepGivesItsCodeAndStops) {
    struct Case {
        const char* failing;
        int nth;
        int32_t result;
    };
    const Case cases[] = {
        {"ZT_GetDevState", 1, VESK_E_NO_TOKEN},
        {"ZT_ConnectDidu", 1, VESK_E_NO_TOKEN},
        {"ZT_ConnectDidu", 2, VESK_E_FAILED},
        {"ZT_VerifyPin", 1, VESK_E_REFUSED},
        {"ZT_BlankDidu", 1, VESK_E_READ_OR_ERASE},
        {"ZT_FormatDidu", 1, VESK_E_FORMAT_FORMAT},
        {"ZT_VerifyPin", 2, VESK_E_FORMAT_USER_PIN},
        {"ZT_CreateContainer", 1, VESK_E_FORMAT_CONTAINER},
        {"ZT_CreateUserFile", 1, VESK_E_FORMAT_INDEX},
        {"ZT_WriteUserFile", 1, VESK_E_FORMAT_INDEX_WRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + " #" + std::to_string(c.nth));
        // Each case starts from a fresh fake, so failures and the call log from the previous case
        // do not carry over.
        ztfake::Reset();
        ztfake::FailCall(c.failing, c.nth);
        EXPECT_EQ(VESK_Format(), c.result);
        // Nothing follows the failed call but the disconnect.
        const auto& calls = ztfake::Calls();
        // The scan finds the first call with a nonzero result, which must be the injected one. The
        // ASSERT stops the case if no call failed at all.
        size_t failed = 0;
        while (failed < calls.size() && calls[failed].result == 0) {
            ++failed;
        }
        ASSERT_LT(failed, calls.size());
        EXPECT_EQ(calls[failed].function, c.failing);
        // After the failure only disconnects may follow. The two checks below then require that
        // every connection opened was also closed.
        for (size_t i = failed + 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].function, "ZT_DisconnectDidu");
        }
        EXPECT_EQ(ztfake::OpenConnections(), 0);
        EXPECT_EQ(ztfake::Connects(), ztfake::Disconnects());
    }
    // The fake is reset after the last case, so it is not left holding that case's injected
    // failure.
    ztfake::Reset();
}

}  // namespace
