// A data-file write stopped between making the new version and destroying
// the old one loses nothing: the newest complete version is read, and the
// next write clears what was left behind. Reaches inside the bridge to stop
// the write there.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "attributes.h"
#include "bridge_error.h"
#include "module.h"
#include "own_session.h"
#include "store.h"
#include "test_hooks.h"
#include "test_token.h"
#include "ztkey_lib.h"

namespace {

auto* const g_token = ::testing::AddGlobalTestEnvironment(new TestTokenEnvironment);

class FileCrash : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Token().scratchTokenPerProcess) {
            FormatToken();
        }
        ASSERT_EQ(ZT_ConnectDidu(0, &conn_), 0);
        if (!Token().objectsWithoutLogin) {
            ASSERT_EQ(ZT_VerifyPin(conn_, "7395", 4, ZT_PIN_USER), 0);
        }
        ZT_HANDLE f = 0;
        if (ZT_CreateUserFile(conn_, 2, 0, ZT_FILE_CREATE, &f) != 0) {
            ASSERT_EQ(ZT_CreateUserFile(conn_, 2, 0, ZT_FILE_OPEN, &f), 0);
        }
        ASSERT_EQ(Write("old"), 0);
    }
    void TearDown() override {
        ztp11::testhooks::g_betweenFileWriteSteps = nullptr;
        EXPECT_EQ(ZT_DisconnectDidu(conn_), 0);
    }
    int32_t Write(const std::string& text) {
        ZT_HANDLE f = 0;
        EXPECT_EQ(ZT_CreateUserFile(conn_, 2, 0, ZT_FILE_OPEN, &f), 0);
        return ZT_WriteUserFile(f, reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<uint32_t>(text.size()));
    }
    std::string Read() {
        ZT_HANDLE f = 0;
        EXPECT_EQ(ZT_CreateUserFile(conn_, 2, 0, ZT_FILE_OPEN, &f), 0);
        unsigned char buf[64];
        uint32_t n = sizeof buf;
        EXPECT_EQ(ZT_ReadUserFile(f, buf, &n), 0);
        return std::string(reinterpret_cast<char*>(buf), n);
    }
    // The versions of file 2 on the token, seen on a session of our own.
    static std::vector<ztp11::FileVersion> Versions() {
        OwnSession own;
        ztp11::Objects objects(own.fn(), own.get());
        return ztp11::FileVersions(objects, 2);
    }
    // Each version's number and content, in the order the token finds them.
    static std::map<uint64_t, std::string> ContentByNumber(size_t* count) {
        OwnSession own;
        ztp11::Objects objects(own.fn(), own.get());
        const std::vector<ztp11::FileVersion> versions = ztp11::FileVersions(objects, 2);
        *count = versions.size();
        std::map<uint64_t, std::string> byNumber;
        for (const ztp11::FileVersion& v : versions) {
            const ztp11::Bytes value = objects.Get(v.object, CKA_VALUE);
            byNumber[v.number] = std::string(value.begin(), value.end());
        }
        return byNumber;
    }

    ZT_HANDLE conn_ = 0;
};

TEST_F(FileCrash, StopBetweenTheStepsKeepsTheNewContent) {
    ztp11::testhooks::g_betweenFileWriteSteps = [] { throw ztp11::Failure{ztp11::kInternal}; };
    EXPECT_NE(Write("new"), 0);
    ztp11::testhooks::g_betweenFileWriteSteps = nullptr;
    SKIP_UNLESS(Token().distinctHandles, Token().whyHandlesShared)
        << " (both versions are there; which one a read finds is not checked)";
    // Both versions are on the token, the new one under the higher number:
    // which one a read takes must not depend on the order the token finds
    // them in.
    size_t count = 0;
    const std::map<uint64_t, std::string> byNumber = ContentByNumber(&count);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(byNumber.size(), 2u) << "two versions under one number";
    EXPECT_EQ(byNumber.begin()->second, "old");
    EXPECT_EQ(byNumber.rbegin()->second, "new");
    EXPECT_EQ(Read(), "new");
    ASSERT_EQ(Write("third"), 0);
    EXPECT_EQ(Read(), "third");
    EXPECT_EQ(Versions().size(), 1u);  // the leftover is gone
}

TEST_F(FileCrash, AWriteRefusedBeforeTheNewVersionLeavesTheOld) {
    EXPECT_NE(Write(std::string(ztp11::kMaxFileSize + 1, 'x')), 0);
    EXPECT_EQ(Read(), "old");
    EXPECT_EQ(Versions().size(), 1u);
}

}  // namespace
