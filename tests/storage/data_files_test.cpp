// The three data files, and the containers a write of the index requests.
#include <gtest/gtest.h>

#include <string>

#include "fake_fixture.h"
#include "index_image.h"

namespace {

using storage_test::IndexImage;
using storage_test::kIndexSize;
using storage_test::NameOffset;
using ztfake::Bytes;
using ztfake::CallsOf;

using DataFiles = FakeTokenTest;

// Passes the whole vector. An empty Bytes gives length 0, which the first test shows succeeds.
int32_t Write(VESK_HANDLE handle, const char* name, const Bytes& data) {
    return VESK_WriteData(handle, name, data.data(), static_cast<uint32_t>(data.size()));
}

// Names of the containers requested for creation, in order; each must use
// mode 1.
std::vector<std::string> CreationRequests() {
    std::vector<std::string> names;
    for (const auto& call : CallsOf("ZT_CreateContainer")) {
        // Any request that does not pass 1 fails the test. Names are kept in call order, so
        // callers can check the order too.
        EXPECT_EQ(call.num[1], 1) << call.text;
        names.push_back(call.text);
    }
    return names;
}

// Only these three exact names map, to file ids 1, 2 and 3. Case changes, a trailing space or
// newline, truncations and extra suffixes all fail with VESK_E_FAILED before any token call, for
// reads and writes alike.
TEST_F(DataFiles, NamesMapExactlyToTheirFileIds) {
    const struct {
        const char* name;
        int64_t fileId;
    } known[] = {{"file_CSP", 1}, {"NOTES_ID", 2}, {"NOTES_DATA", 3}};
    for (const auto& k : known) {
        SCOPED_TRACE(k.name);
        ztfake::ClearCalls();
        // An empty write still opens the file, so the file id it used can be read from the call
        // record.
        ASSERT_EQ(Write(handle_, k.name, Bytes{}), VESK_OK);
        EXPECT_EQ(CallsOf("ZT_CreateUserFile")[0].num[1], k.fileId);
    }
    const char* unknown[] = {"FILE_CSP", "file_csp", "file_CSP ", "file_CS",   "NOTES_DATA2",
                             "Notes_ID", "NOTES_I",  "",          "file_CSP\n"};
    unsigned char buffer[16];
    for (const char* name : unknown) {
        SCOPED_TRACE(name);
        ztfake::ClearCalls();
        uint32_t length = sizeof buffer;
        EXPECT_EQ(Write(handle_, name, Bytes{1, 2}), VESK_E_FAILED);
        EXPECT_EQ(VESK_ReadData(handle_, name, buffer, &length), VESK_E_FAILED);
        EXPECT_TRUE(ztfake::Calls().empty());
    }
}

// The first write of 300 bytes opens with 5, and that call succeeds. The second write, of 40
// bytes, tries 5 first, which now fails, then retries with 9. That makes three ZT_CreateUserFile
// calls in all, each carrying the size being written.
TEST_F(DataFiles, FirstWriteCreatesSecondOpensAndReadGivesTheBytesBack) {
    const Bytes first(300, 0x11), second(40, 0x22);
    ASSERT_EQ(Write(handle_, "NOTES_DATA", first), VESK_OK);
    ASSERT_EQ(Write(handle_, "NOTES_DATA", second), VESK_OK);
    const auto opens = CallsOf("ZT_CreateUserFile");
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ((std::vector<int64_t>{opens[0].num[2], opens[0].num[3]}),
              (std::vector<int64_t>{300, 5}));
    EXPECT_EQ(opens[0].result, 0);
    EXPECT_EQ((std::vector<int64_t>{opens[1].num[2], opens[1].num[3]}),
              (std::vector<int64_t>{40, 5}));
    EXPECT_NE(opens[1].result, 0);
    EXPECT_EQ((std::vector<int64_t>{opens[2].num[2], opens[2].num[3]}),
              (std::vector<int64_t>{40, 9}));
    // The second write sends exactly its own 40 bytes.
    EXPECT_EQ(CallsOf("ZT_WriteUserFile")[1].data[0], second);

    ztfake::ClearCalls();
    Bytes buffer(64, 0xEE);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    // The read opens file 3 with the buffer's size, 64, and 9. Length then drops to the 40 bytes
    // stored, and the bytes past them are not compared.
    ASSERT_EQ(VESK_ReadData(handle_, "NOTES_DATA", buffer.data(), &length), VESK_OK);
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), second);
    const auto open = CallsOf("ZT_CreateUserFile")[0];
    EXPECT_EQ((std::vector<int64_t>{open.num[1], open.num[2], open.num[3]}),
              (std::vector<int64_t>{3, 64, 9}));
}

// Each case writes NOTES_ID once, then fails one call in the next read or write. Whatever fails,
// no connection stays open and connects equal disconnects. Reads report a refused open as
// VESK_E_REFUSED; every other failure listed gives VESK_E_FAILED.
TEST_F(DataFiles, FailuresGiveTheirCodesAndDisconnect) {
    struct Case {
        const char* what;
        const char* failing;
        int nth;
        bool read;  // else a write
        int32_t result;
        const char* absent;  // a call that must not be made
    };
    const Case cases[] = {
        {"write, no connection", "ZT_ConnectDidu", 0, false, VESK_E_FAILED, "ZT_CreateUserFile"},
        {"write, neither create nor open", "ZT_CreateUserFile", 0, false, VESK_E_FAILED,
         "ZT_WriteUserFile"},
        {"write refused", "ZT_WriteUserFile", 0, false, VESK_E_FAILED, nullptr},
        {"read, no connection", "ZT_ConnectDidu", 0, true, VESK_E_FAILED, "ZT_CreateUserFile"},
        {"read, open refused", "ZT_CreateUserFile", 0, true, VESK_E_REFUSED, "ZT_ReadUserFile"},
        {"read refused", "ZT_ReadUserFile", 0, true, VESK_E_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh handle on a freshly reset fake, so every case starts from the
        // same token.
        ztfake::Reset();
        VESK_HANDLE handle = nullptr;
        ASSERT_EQ(VESK_Initialize(&handle), VESK_OK);
        ASSERT_EQ(Write(handle, "NOTES_ID", Bytes{1, 2, 3}), VESK_OK);
        ztfake::ClearCalls();
        ztfake::FailCall(c.failing, c.nth);
        unsigned char buffer[8];
        uint32_t length = sizeof buffer;
        const int32_t rc = c.read ? VESK_ReadData(handle, "NOTES_ID", buffer, &length)
                                  : Write(handle, "NOTES_ID", Bytes{4});
        EXPECT_EQ(rc, c.result);
        if (c.absent != nullptr) {
            EXPECT_TRUE(CallsOf(c.absent).empty());
        }
        EXPECT_EQ(ztfake::OpenConnections(), 0);
        EXPECT_EQ(ztfake::Connects(), ztfake::Disconnects());
        VESK_Finalize(handle);
    }
    // Reset again, so no token, file or injected failure from these cases is left for the next
    // test.
    ztfake::Reset();
}

TEST_F(DataFiles, NullPointersAreRefusedWithoutATokenCall) {
    unsigned char buffer[8] = {};
    uint32_t length = sizeof buffer;
    EXPECT_EQ(VESK_WriteData(handle_, nullptr, buffer, 1), VESK_E_FAILED);
    EXPECT_EQ(VESK_WriteData(handle_, "NOTES_ID", nullptr, 4), VESK_E_FAILED);
    EXPECT_EQ(VESK_ReadData(handle_, nullptr, buffer, &length), VESK_E_FAILED);
    EXPECT_EQ(VESK_ReadData(handle_, "NOTES_ID", nullptr, &length), VESK_E_FAILED);
    EXPECT_EQ(VESK_ReadData(handle_, "NOTES_ID", buffer, nullptr), VESK_E_FAILED);
    EXPECT_TRUE(ztfake::Calls().empty());
    // The null handle is checked after the no-call assertion, so whether it reaches the token is
    // not tested here.
    EXPECT_EQ(VESK_ReadData(nullptr, "NOTES_ID", buffer, &length), VESK_E_FAILED);
}

// Writing file_CSP makes the bridge request one container for each named entry, in entry order,
// whatever the magic holds. Unterminated, truncated and extra bytes change which names count.
TEST_F(DataFiles, IndexWriteRequestsTheListedContainersInOrder) {
    Bytes unterminated = IndexImage({"", "a"});
    // Fills 136 bytes from entry 2's name onward with 'u' and no NUL, so that name never ends in
    // its field and is skipped, while entry 1's "a" still counts.
    std::fill_n(&unterminated[NameOffset(2)], 136, 'u');  // runs into entry 3
    Bytes longRecord = IndexImage({"", "", "", "", "", "", "last"});
    // The 100 bytes past kIndexSize are stored with the file but play no part in choosing
    // containers.
    longRecord.resize(kIndexSize + 100, 'x');
    // A magic of 0x12345678 shows the magic value is not checked.
    const Bytes named = IndexImage({"", "one", "", "", "four"}, 0x12345678u);
    struct Case {
        const char* what;
        Bytes image;
        std::vector<std::string> requested;
    };
    const Case cases[] = {
        {"entries 1 and 4, any magic", named, {"one", "four"}},
        {"all empty", IndexImage({}), {}},
        {"all seven",
         IndexImage({"0", "1", "2", "3", "4", "5", "6"}),
         {"0", "1", "2", "3", "4", "5", "6"}},
        {"119-byte name", IndexImage({std::string(119, 'n')}), {std::string(119, 'n')}},
        {"name with no NUL in its field is skipped", unterminated, {"a"}},
        {"longer than the record: bytes after 956 ignored", longRecord, {"last"}},
        {"short: the last entry cut short counts empty",
         Bytes(named.begin(), named.begin() + NameOffset(4) + 2),
         {"one"}},
        {"short: whole entries still count",
         Bytes(named.begin(), named.begin() + 4 + 136 * 5),
         {"one", "four"}},
        {"shorter than the magic", Bytes{0xA4, 0xA3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ztfake::Reset();
        VESK_HANDLE handle = nullptr;
        ASSERT_EQ(VESK_Initialize(&handle), VESK_OK);
        ztfake::ClearCalls();
        EXPECT_EQ(Write(handle, "file_CSP", c.image), VESK_OK);
        EXPECT_EQ(CreationRequests(), c.requested);
        EXPECT_EQ(ztfake::TokenAt(0).files[1], c.image) << "the file holds every byte written";
        // The requests follow the write, within the same connection.
        const auto names = ztfake::CallNames();
        EXPECT_EQ(names.back(), "ZT_DisconnectDidu");
        // On a fresh fake, the connect and one file open come first, so index 2 is the file write
        // itself.
        EXPECT_EQ(names[2], "ZT_WriteUserFile");
        VESK_Finalize(handle);
    }
    ztfake::Reset();
}

// Containers are requested even when one of them ("one") already exists, and its refused request
// does not change the VESK_OK result. They are requested even when the file write fails, and then
// the write's VESK_E_FAILED is returned.
TEST_F(DataFiles, IndexWriteRequestsContainersEvenWhenTheyExistOrTheWriteFails) {
    const Bytes image = IndexImage({"", "one", "", "", "four"});
    ztfake::TokenAt(0).containers["one"];
    EXPECT_EQ(Write(handle_, "file_CSP", image), VESK_OK) << "a refused request is not reported";
    EXPECT_EQ(CreationRequests(), (std::vector<std::string>{"one", "four"}));

    ztfake::ClearCalls();
    ztfake::TokenAt(0).containers.clear();
    ztfake::FailCall("ZT_WriteUserFile");
    EXPECT_EQ(Write(handle_, "file_CSP", image), VESK_E_FAILED);
    EXPECT_EQ(CreationRequests(), (std::vector<std::string>{"one", "four"}));
}

// Only file_CSP is read as an index. The same image written as NOTES_ID or NOTES_DATA requests no
// container.
TEST_F(DataFiles, NotesFilesNeverCreateContainers) {
    const Bytes image = IndexImage({"a", "b", "c"});
    ASSERT_EQ(Write(handle_, "NOTES_ID", image), VESK_OK);
    ASSERT_EQ(Write(handle_, "NOTES_DATA", image), VESK_OK);
    EXPECT_TRUE(CallsOf("ZT_CreateContainer").empty());
}

}  // namespace
